#include "host/system_clock.h"

#include <ctime>

namespace zb {

LocalTime SystemClock::local_time() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return LocalTime{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

}  // namespace zb
