// The real loop of the curve sounds: a counted loop whose variable, start,
// end and step are 32-bit reals.
//
// Start, end and step are fixed when the loop is made. Every sum v + step is
// rounded to a 32-bit real, and the test compares the stored 32-bit values,
// so a loop may make one pass more or less than exact decimals would give
// (1 to 71 by 0.4 makes 175 passes, not 176); the sounds depend on that.
#pragma once
#include "console/numbers/conversions.h"

namespace zb {

class RealLoop {
 public:
  RealLoop(float start, float end, float step) : value_(start), end_(end), step_(step) {}

  // The test before a pass: by the sign of the step, inclusive bound.
  bool running() const { return step_ >= 0.0f ? value_ <= end_ : value_ >= end_; }
  float value() const { return value_; }
  // After a pass. Two 32-bit reals of the sizes these loops use add exactly
  // in a double, so store_single makes the one rounding.
  void next() { value_ = store_single(static_cast<double>(value_) + static_cast<double>(step_)); }

 private:
  float value_;
  const float end_;
  const float step_;
};

// for v = start to end step step: body(v).
template <class Body>
void for_real(float start, float end, float step, Body&& body) {
  for (RealLoop loop(start, end, step); loop.running(); loop.next()) body(loop.value());
}

}  // namespace zb
