/*
 * Reads the time of day from CLOCK_REALTIME but measures and sleeps by CLOCK_MONOTONIC, so setting
 * the system's time neither stretches nor cuts a wait.
 */
#include "host/system_clock.h"

#include <cerrno>
#include <ctime>

namespace zb {

LocalTime SystemClock::local_time() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // The last field is in hundredths of a second: 987,654,321 ns gives 98.
  return LocalTime{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_nsec / (10 * kNsPerMs))};
}

std::int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

timespec timespec_of_ns(std::int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  t.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return t;
}

timespec timespec_of_ms(int ms) { return timespec_of_ns(std::int64_t{ms} * kNsPerMs); }

void sleep_until_ns(std::int64_t deadline_ns) {
  const timespec t = timespec_of_ns(deadline_ns);
  // The deadline is absolute, so sleeping again after a signal adds no delay.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

}  // namespace zb
