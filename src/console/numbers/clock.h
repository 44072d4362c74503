// The host's clock, as the number services read it.
#pragma once

namespace zb {

struct LocalTime {
  int hours = 0;       // 0..23
  int minutes = 0;     // 0..59
  int seconds = 0;     // 0..59
  int hundredths = 0;  // 0..99
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime local_time() const = 0;
};

// A clock that always reads the same time: tests and the render tool.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalTime t) : t_(t) {}
  LocalTime local_time() const override { return t_; }

 private:
  LocalTime t_;
};

}  // namespace zb
