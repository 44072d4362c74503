// The number services' conversions: rounding to 16-bit integers, reading
// numbers from texts, writing integers as texts, storing into 32-bit reals,
// and the real functions, each with the errors it raises.
#pragma once
#include <cstdint>
#include <source_location>

#include "console/text.h"

namespace zb {

// Nearest integer, halves to even; "Overflow" outside -32768..32767 or NaN.
std::int16_t round_to_int(double x, std::source_location where = std::source_location::current());

// The value of the number at the start of a text (decimal or &H/&O radix
// form, with the type marks # ! % &); "Overflow", "Type mismatch".
double number_value(const Text& text, std::source_location where = std::source_location::current());

// A blank or "-", then the digits: 3 -> " 3", -12 -> "-12".
Text integer_text(std::int16_t value);

// The real functions with their error rules: "Illegal function call" for no
// real result, a pole or total loss of precision, "Overflow" for a result
// too large.
double real_sin(double x, std::source_location where = std::source_location::current());
double real_tan(double x, std::source_location where = std::source_location::current());
double real_pow(double x, double y, std::source_location where = std::source_location::current());

// A double stored into a 32-bit real variable: rounded to nearest;
// "Overflow" when it is too large for a 32-bit real or not a number.
float store_single(double x, std::source_location where = std::source_location::current());

}  // namespace zb
