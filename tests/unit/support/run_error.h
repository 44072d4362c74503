// What a call ends the run with, for tests of the services that raise
// run-time errors.
#pragma once
#include <gtest/gtest.h>

#include "console/errors.h"

namespace zb::test {

// The code of the run-time error that `f` raises, or 0 when it returns.
template <class F>
int error_of(F&& f) {
  try {
    f();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.why, ProgramEnd::Why::Error);
    return end.code;
  }
  return 0;
}

}  // namespace zb::test
