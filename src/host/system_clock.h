// The local time of day from the operating system.
#pragma once
#include "console/clock.h"

namespace zb {

class SystemClock final : public Clock {
 public:
  LocalTime local_time() const override;
};

}  // namespace zb
