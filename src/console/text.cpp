/*
 * Checks the limits first, then builds the text; raise_error gets the caller's location.
 */
#include "console/text.h"

#include "console/errors.h"

namespace zb {

Text concat(const Text& a, const Text& b, std::source_location where) {
  if (a.size() + b.size() > kMaxTextLength) raise_error(kIllegalFunctionCall, where);
  return a + b;
}

Text char_text(int code, std::source_location where) {
  // Tested before the cast, which would turn 256 into 0.
  if (code < 0 || code > 255) raise_error(kIllegalFunctionCall, where);
  return Text(1, static_cast<char>(code));
}

}  // namespace zb
