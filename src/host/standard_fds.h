// The three standard descriptors held from the start, so that no file the
// program or a library opens later is given one of their numbers.
#pragma once

namespace zb {

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed. Call
// first thing in main, before anything opens a file: a descriptor opened
// later (libpulse's wake-up pipe, an output file) would otherwise take the
// lowest free number, and then the keyboard poll would read that pipe, or
// the messages for standard error would go into that file.
//
// /dev/null is opened for reading only, on all three: a closed input reads
// as its end (as </dev/null does), and writing to a closed output still
// fails with EBADF, as it did when it was closed, so a lost standard output
// is still reported as one.
void hold_standard_descriptors() noexcept;

}  // namespace zb
