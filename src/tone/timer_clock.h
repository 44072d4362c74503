// The timer clock that paces the speaker: its rate, and how many of its
// periods make one driver tick.
#pragma once
#include <cstdint>

namespace zb {

inline constexpr std::uint32_t kTimerHz = 1193180;  // the PC's 8253 timer input clock
// The driver's timer is reloaded with 2048, so it ticks 32 times as often as
// the normal clock tick of 65536 periods.
inline constexpr std::uint32_t kDriverTickPeriods = 2048;

}  // namespace zb
