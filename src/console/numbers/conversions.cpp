#include "console/numbers/conversions.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/errors.h"

namespace zb {

namespace {

// Reading numbers from texts.
constexpr std::size_t kExaminedChars = 255;  // the reader looks no further
constexpr int kSignificantDigits = 18;       // beyond these, digits only move the point
constexpr int kMaxExponent = 32767;          // a longer written exponent counts as this
// Bounds of the power of ten. Any mantissa of 1..18 digits times 10^314 is
// beyond the largest 64-bit real, and times 10^-346 below the smallest one,
// so clamping changes no result; it only keeps the arithmetic small.
constexpr int kMinPowerOfTen = -346;
constexpr int kMaxPowerOfTen = 314;
constexpr int kEnd = -1;  // no character left to examine

// Halfway between the largest finite real of a width and the next power of
// two: from there on, rounding to nearest (ties to even; the largest finite
// value has an odd significand) gives infinity.
constexpr double kSingleOverflow = 0x1.ffffffp127;
constexpr long double kDoubleOverflow = 0x1.fffffffffffff8p1023L;

// Beyond this the angle's own last bit is a whole radian (with the 64-bit
// significand of expressions), so a sine or tangent would have no correct
// digit: that is the "total loss of precision". It is also the argument
// range of the PC's own sine and tangent instructions. The sounds' angles
// stay below 100.
constexpr double kAngleLimit = 0x1p63;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of base 16, or 16 when it is none.
int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 16;
}

// The part of a text that reading examines: from the first character that is
// not a blank, tab or line feed, at most 255 characters.
std::string_view examined(const Text& text) {
  std::size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t' || text[first] == '\n'))
    ++first;
  return std::string_view(text).substr(first, kExaminedChars);
}

// Type marks that end a number: "#" and "!" change nothing; "%" and "&" ask
// for a number that fits a 16-bit or a 32-bit integer, and a number with no
// digit at all fits neither.
bool is_fitting_mark(int end, bool fits_16, bool fits_32) {
  if (end == '%') return fits_16;
  if (end == '&') return fits_32;
  return true;
}

// --- Decimal form --------------------------------------------------------

struct DecimalNumber {
  bool negative = false;
  std::uint64_t mantissa = 0;  // the first 18 significant digits
  int significant = 0;         // digits in `mantissa`, leading zeros not counted
  int digits = 0;              // every mantissa digit read
  int point_shift = 0;         // power of ten from the point and the dropped digits
  bool point = false;
  bool exponent_letter = false;
  bool exponent_negative = false;
  int exponent = 0;  // magnitude as written, at most 32767
  int end = kEnd;    // the character that ended the number

  bool plain_integer() const { return digits > 0 && !point && !exponent_letter; }
};

class DecimalReader {
 public:
  explicit DecimalReader(std::string_view s) : s_(s) {}

  DecimalNumber read() {
    DecimalNumber n;
    int c = peek();
    if (c == '+' || c == '-') {
      n.negative = c == '-';
      c = take();
    }
    for (;;) {
      if (is_digit(c)) {
        add_digit(n, c - '0');
      } else if (c == '.' && !n.point) {
        n.point = true;  // a second point ends the number
      } else {
        break;
      }
      c = take();
    }
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      n.exponent_letter = true;  // with no digits it stands for 10^0
      c = take();
      if (c == '+' || c == '-') {
        n.exponent_negative = c == '-';
        c = take();
      }
      while (is_digit(c)) {
        n.exponent = std::min(n.exponent * 10 + (c - '0'), kMaxExponent);
        c = take();
      }
    }
    n.end = c;
    return n;
  }

 private:
  // Blanks, tabs, line feeds and carriage returns do not count anywhere in
  // the decimal form.
  int peek() {
    while (next_ < s_.size() &&
           (s_[next_] == ' ' || s_[next_] == '\t' || s_[next_] == '\n' || s_[next_] == '\r'))
      ++next_;
    return next_ < s_.size() ? static_cast<unsigned char>(s_[next_]) : kEnd;
  }
  int take() {
    ++next_;
    return peek();
  }

  static void add_digit(DecimalNumber& n, int digit) {
    ++n.digits;
    if (n.significant == kSignificantDigits) {
      if (!n.point) ++n.point_shift;
      return;
    }
    if (n.point) --n.point_shift;
    if (n.significant == 0 && digit == 0) return;  // leading zero
    n.mantissa = n.mantissa * 10 + static_cast<std::uint64_t>(digit);
    ++n.significant;
  }

  std::string_view s_;
  std::size_t next_ = 0;
};

// mantissa * 10^e, rounded to the nearest 64-bit real. A correctly rounded
// decimal conversion is used rather than 80-bit long double arithmetic: it
// gives the nearest 64-bit real on every host, where products with inexact
// powers of ten above 10^27 would be off by a unit now and then.
double decimal_magnitude(const DecimalNumber& n) {
  if (n.mantissa == 0) return 0.0;
  const int written = n.exponent_negative ? -n.exponent : n.exponent;
  const int e = std::clamp(written + n.point_shift, kMinPowerOfTen, kMaxPowerOfTen);
  const std::string digits = std::to_string(n.mantissa) + 'e' + std::to_string(e);
  // No decimal point in the string, so the locale cannot change its reading.
  return std::strtod(digits.c_str(), nullptr);
}

double decimal_value(const DecimalNumber& n, const std::source_location& where) {
  const double magnitude = decimal_magnitude(n);
  const double value = n.negative ? -magnitude : magnitude;
  const bool fits_16 = n.plain_integer() && value >= -32768.0 && value <= 32767.0;
  const bool fits_32 = n.plain_integer() && value >= -2147483648.0 && value <= 2147483647.0;
  // The mark is judged first: "1E999%" is a mismatch whatever its size.
  if (!is_fitting_mark(n.end, fits_16, fits_32)) raise_error(kTypeMismatch, where);
  // Not below the largest 64-bit real after rounding, so a text that rounds
  // to that largest value fails too.
  if (magnitude >= DBL_MAX) raise_error(kOverflow, where);
  return magnitude == 0.0 ? 0.0 : value;  // never minus 0
}

// --- Radix form ----------------------------------------------------------

struct RadixNumber {
  bool negative = false;
  std::uint64_t low32 = 0;  // the digits' value, its low 32 bits
  bool above_32 = false;    // the digits' value passed 32 bits
  int digits = 0;
  int end = kEnd;
};

// `s` starts with "&". Nothing is skipped inside the radix form.
RadixNumber read_radix(std::string_view s) {
  RadixNumber n;
  std::size_t next = 1;
  auto at = [&s](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : kEnd; };
  int base = 8;
  if (at(next) == 'H' || at(next) == 'h') {
    base = 16;
    ++next;
  } else if (at(next) == 'O' || at(next) == 'o') {
    ++next;
  }  // any other character is read as the first digit of base 8
  if (at(next) == '+' || at(next) == '-') {
    n.negative = at(next) == '-';
    ++next;
  }
  for (int digit = hex_digit(at(next)); digit < base; digit = hex_digit(at(next))) {
    n.low32 = n.low32 * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (n.low32 >> 32) {
      n.above_32 = true;
      n.low32 &= 0xFFFFFFFFu;
    }
    ++n.digits;
    ++next;
  }
  n.end = at(next);
  return n;
}

// Up to hexadecimal FFFF the digits are a 16-bit two's-complement integer,
// above it a 32-bit one. Digits beyond 32 bits keep their low 32 bits, the
// way a 32-bit register shifting them in would.
double radix_value(const RadixNumber& n, const std::source_location& where) {
  const bool fits_16 = n.digits > 0 && !n.above_32 && n.low32 <= 0xFFFF;
  const bool fits_32 = n.digits > 0 && !n.above_32 && n.low32 < 0x80000000u;
  if (!is_fitting_mark(n.end, fits_16, fits_32)) raise_error(kTypeMismatch, where);
  double value = 0;
  if (n.end == '&') {
    value = static_cast<double>(n.low32);  // the mark asks for 32 bits: FFFF& is 65535
  } else if (fits_16) {
    value = static_cast<std::int16_t>(n.low32);
  } else {
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(n.low32));
  }
  if (value == 0.0) return 0.0;  // never minus 0
  return n.negative ? -value : value;
}

// A long double result as a 64-bit real: not a number is "Illegal function
// call", too large for a 64-bit real is "Overflow".
double function_result(long double r, const std::source_location& where) {
  if (std::isnan(r)) raise_error(kIllegalFunctionCall, where);
  if (std::fabs(r) >= kDoubleOverflow) raise_error(kOverflow, where);
  return static_cast<double>(r);
}

// An angle for sine or tangent; not a number is an invalid operation.
void check_angle(double x, const std::source_location& where) {
  if (std::isnan(x)) raise_error(kOverflow, where);
  if (!(std::fabs(x) < kAngleLimit)) raise_error(kIllegalFunctionCall, where);
}

}  // namespace

std::int16_t round_to_int(double x, std::source_location where) {
  // -32768.5 goes (to even) to -32768 and 32767.5 to 32768; NaN fails both tests.
  if (!(x >= -32768.5 && x < 32767.5)) raise_error(kOverflow, where);
  // The process keeps the default rounding, to nearest with halves to even.
  return static_cast<std::int16_t>(std::nearbyint(x));
}

double number_value(const Text& text, std::source_location where) {
  const std::string_view s = examined(text);
  if (!s.empty() && s.front() == '&') return radix_value(read_radix(s), where);
  return decimal_value(DecimalReader(s).read(), where);
}

Text integer_text(std::int16_t value) {
  Text out(1, value < 0 ? '-' : ' ');
  const int magnitude = value < 0 ? -static_cast<int>(value) : value;
  out += std::to_string(magnitude);
  return out;
}

double real_sin(double x, std::source_location where) {
  check_angle(x, where);
  return function_result(std::sin(static_cast<long double>(x)), where);
}

// No binary angle is an odd multiple of pi/2, so the pole itself is never
// met; near it the result stays finite (about 1.6E16 at the closest).
double real_tan(double x, std::source_location where) {
  check_angle(x, where);
  return function_result(std::tan(static_cast<long double>(x)), where);
}

// The power keeps a bounded relative error for every finite result, so it
// has no loss-of-precision limit of its own; too large is "Overflow".
double real_pow(double x, double y, std::source_location where) {
  if (std::isnan(x) || std::isnan(y)) raise_error(kOverflow, where);
  if (x < 0 && std::isfinite(y) && y != std::trunc(y)) {
    raise_error(kIllegalFunctionCall, where);  // no real result
  }
  if (x == 0 && y < 0) raise_error(kIllegalFunctionCall, where);  // the pole at 0
  return function_result(std::pow(static_cast<long double>(x), static_cast<long double>(y)), where);
}

float store_single(double x, std::source_location where) {
  if (!(std::fabs(x) < kSingleOverflow)) raise_error(kOverflow, where);
  return static_cast<float>(x);
}

}  // namespace zb
