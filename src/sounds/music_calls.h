// What the scale and the tunes hand the music interpreter besides their
// notes: an octave command and the call of a text variable.
#pragma once
#include <cstdint>

#include "console/numbers/conversions.h"
#include "console/numbers/variables.h"
#include "console/text.h"

namespace zb {

// "O", then integer_text's blank and digits: "O 3".
inline Text octave_text(std::int16_t octave) { return concat("O", integer_text(octave)); }

// "X" and the three-byte reference: plays the variable's text.
inline Text sub_text_call(std::uint16_t variable) { return concat("X", text_reference(variable)); }

}  // namespace zb
