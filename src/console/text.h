// Texts: byte strings of the PC character set, values, 0..32767 long.
#pragma once
#include <cstddef>
#include <source_location>
#include <string>

namespace zb {

using Text = std::string;

inline constexpr std::size_t kMaxTextLength = 32767;

// a followed by b; "Illegal function call" when the result would pass 32767.
Text concat(const Text& a, const Text& b,
            std::source_location where = std::source_location::current());

// The one-character text of code 0..255; "Illegal function call" otherwise.
Text char_text(int code, std::source_location where = std::source_location::current());

}  // namespace zb
