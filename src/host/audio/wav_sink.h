// The speaker's sound as a WAV file: mono, 16-bit, at a chosen sample rate.
// Sample n lies n / rate seconds after the start of the first tick; every
// tick (silent ones too) lasts 2048 / 1193180 s, and the file ends where the
// last tick stepped ends.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/unique_fd.h"
#include "tone/sink.h"
#include "tone/synth.h"

namespace zb {

class WavSink final : public SpeakerSink {
 public:
  // Use make_wav_sink, which writes the header and reports a file that
  // cannot be created. The samples go to `fd` from where it stands. When
  // `header_at` is not negative the file can be rewritten in place: its
  // header, at that offset, gets its sizes at the close (it becomes RF64 if
  // it passed 4 GiB). `header_errno`: a write that already failed (the
  // header). `owned` holds `fd` when the sink is to close it at the close,
  // and nothing when the descriptor is the caller's.
  WavSink(int fd, int sample_rate, off_t header_at, UniqueFd owned, int header_errno = 0);
  ~WavSink() override;  // closes the file if close() was not called
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override {}  // the file's timeline goes on in silence
  void close() override;

  // After the close: empty when every sample reached the file; otherwise
  // why not (the first write that failed).
  const std::string& write_error() const { return write_error_; }
  // The same as an errno: 0, or the first failed write's.
  int write_errno() const { return write_errno_; }
  // At any time, from the main flow: a write has failed (the file cannot
  // be whole any more; the render need not go on).
  bool write_failed() const { return write_failed_.load(std::memory_order_relaxed); }

 private:
  bool rewritable() const { return header_at_ >= 0; }
  // Converts the synthesizer's readable samples to 16 bits (all of them, or
  // while a good block is ready), writing each full piece.
  void convert(bool all);
  std::vector<short>& filling() { return blocks_[filled_count_ % kBlocks]; }
  void write_held();  // hands the converted samples held so far on to be written
  void write_block(short* samples, std::size_t n);  // on the writer's side
  void writer_loop();
  void stop_writer();
  // Room in the file reserved ahead of the writes, and what is left of it
  // given back at the close (rewritable files only).
  void reserve_ahead(std::size_t bytes);
  void give_back_reserve();
  void write_back_early();  // starts the disk's writing of what is written
  void write_sizes();       // the header's sizes, at the close (rewritable files)
  void promote_past_riff();
  void note_error(int error_number);  // keeps the first write error

  SquareSynth synth_;
  int fd_;
  bool open_ = true;
  off_t header_at_;  // -1: a stream
  // Converted samples wait in a ring of blocks for the writer (without a
  // writer the main flow writes the one block as it fills).
  static constexpr std::size_t kBlocks = 8;
  std::vector<short> blocks_[kBlocks];
  std::size_t block_n_[kBlocks] = {};
  std::size_t held_ = 0;  // converted into the block being filled

  // The writer thread, where a second processor can run it: the write calls
  // (the kernel's copy into its page cache, and starting the disk's
  // writing) overlap the synthesis. It is woken only once a few blocks wait,
  // and the main flow waits only on a full ring: a wake-up costs more than
  // writing a block.
  std::thread writer_;
  std::mutex ring_;
  std::condition_variable filled_;   // blocks for the writer, or its end
  std::condition_variable freed_;    // room in the ring again
  std::uint64_t filled_count_ = 0;   // blocks handed on; the next one filled is this one
  std::uint64_t written_count_ = 0;  // blocks the writer is done with
  bool writer_asleep_ = false;
  bool main_waiting_ = false;
  bool writer_stop_ = false;

  // The writing's own state: the writer's while it runs, the main flow's
  // after it has ended.
  off_t written_ = 0;   // sample bytes written
  off_t reserved_ = 0;  // the file's first bytes reserved so far
  bool reserve_ok_ = true;
  off_t written_back_ = 0;  // bytes whose writing to disk has been started
  bool write_back_ok_ = true;
  std::string write_error_;
  int write_errno_ = 0;
  std::atomic<bool> write_failed_{false};  // the one part of it read meanwhile
  int sample_rate_;
  UniqueFd owned_;  // fd_, when it is this sink's own
};

class OutputFile;

// Writes the WAV file into `out`, which outlives the sink; whoever opened
// `out` commits it once the sink is closed and its write_error() is empty.
// A file that can be rewritten in place gets its sizes at the end, as the
// plain 44-byte PCM WAV, or as RF64 once it passes 4 GiB, where RIFF's
// 32-bit sizes end.
// A stream (a pipe) gets a plain PCM header whose sizes say "unknown"
// (0xFFFFFFFF), as players expect of a WAV on a pipe, and then the samples.
// On failure returns null and sets `error` to one line saying why.
std::unique_ptr<SpeakerSink> make_wav_sink(OutputFile& out, int sample_rate, std::string& error);

// The same into `fd`, a regular file that the caller keeps open and closes,
// written from where it stands. On failure returns null and sets
// `error_number` to the errno of the header's write.
std::unique_ptr<WavSink> make_wav_sink(int fd, int sample_rate, int& error_number);

// The same, straight into the file at `path`, created or truncated (for
// benchmarks and tests).
std::unique_ptr<SpeakerSink> make_wav_sink(const std::string& path, int sample_rate,
                                           std::string& error);

}  // namespace zb
