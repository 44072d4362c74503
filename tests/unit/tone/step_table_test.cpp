// The step table the program carries is the one its kernel gives, bit for
// bit: a table written out and read back with one float rounded otherwise
// would change the sound near every edge.
#include "tone/step_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>

namespace zb {
namespace {

TEST(StepTable, BuiltInTableIsTheComputedOneBitForBit) {
  const auto computed = std::make_unique<StepTable>(compute_step_table());
  const StepTable& built_in = step_table();
  int differing = 0;
  for (int p = 0; p < kPhases; ++p) {
    for (int k = 0; k < kPadded; ++k) {
      const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
      if (bits(built_in.phase[p].row[k]) != bits(computed->phase[p].row[k]) ||
          bits(built_in.phase[p].slope[k]) != bits(computed->phase[p].slope[k])) {
        if (++differing <= 5) ADD_FAILURE() << "phase " << p << " tap " << k << " differs";
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(StepTable, ResidualIsTheStepLessTheIdealOneWithZerosEitherSide) {
  // At phase 0 tap kHalfTaps lies exactly on the edge: the windowed-sinc
  // step is half way up there, so the residual is -1/2; far from the edge
  // both steps agree and the residual vanishes.
  const StepTable& t = step_table();
  EXPECT_FLOAT_EQ(t.phase[0].row[kPad + kHalfTaps], -0.5f);
  EXPECT_EQ(t.phase[0].row[kPad], 0.0f);
  EXPECT_NEAR(t.phase[kPhases - 1].row[kPad + kTaps - 1], 0.0f, 1e-6f);
  for (const StepTable::Phase& ph : t.phase) {
    for (int k = 0; k < kPad; ++k) {
      ASSERT_EQ(ph.row[k], 0.0f);
      ASSERT_EQ(ph.slope[k], 0.0f);
      ASSERT_EQ(ph.row[kPad + kTaps + k], 0.0f);
      ASSERT_EQ(ph.slope[kPad + kTaps + k], 0.0f);
    }
  }
}

}  // namespace
}  // namespace zb
