// The program's named variables that music texts can refer to.
//
// A text reference is three bytes: a type code (2 integer, 3 text, 4 single
// real, 8 double real), then a 16-bit number, low byte first, that leads
// back to the variable. Here that number is the variable's slot id.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "console/text.h"

namespace zb {

inline constexpr int kTypeInteger = 2;
inline constexpr int kTypeText = 3;
inline constexpr int kTypeSingle = 4;
inline constexpr int kTypeDouble = 8;

class Variables {
 public:
  // A new text variable, its id.
  std::uint16_t add_text(Text initial = {});
  // A new numeric variable of the given type code (2, 4 or 8). The
  // programs make text variables only, so there a music text's `=`
  // reference to a number can only end in an error (no such variable, or
  // one of another type); the tests make numbers, which holds the
  // interpreter's reading of one (its rounding and range) to the rules.
  std::uint16_t add_number(int type_code, double value);

  Text& text(std::uint16_t id);  // the id must name a text variable
  const Text* find_text(std::uint16_t id) const;
  // The variable's value when `id` names a numeric variable of this type.
  std::optional<double> find_number(std::uint16_t id, int type_code) const;
  // The type code of the variable `id` names, or 0 when it names none.
  int type_of(std::uint16_t id) const;

 private:
  struct Slot {
    int type = 0;
    Text text;
    double number = 0;
  };
  std::uint16_t add(Slot slot);

  // Ids start away from 0 so that a zero reference never names a variable.
  static constexpr std::uint16_t kFirstId = 0x0100;
  std::vector<Slot> slots_;
};

// "\x03", low byte, high byte: the reference of text variable `id`.
Text text_reference(std::uint16_t id);

}  // namespace zb
