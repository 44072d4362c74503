// The key sequences of the current terminal, from its terminfo description.
#pragma once
#include <vector>

#include "console/key_decoder.h"

namespace zb {

// The sequences that $TERM's terminfo entry names for the function keys,
// the cursor keys and their modified forms, each with its KeyText (empty
// for a combination the PC has no code for). Empty when there is no TERM
// or no entry. `fd` is the terminal's descriptor (any, for a pipe).
std::vector<KeySequence> terminfo_key_sequences(int fd);

}  // namespace zb
