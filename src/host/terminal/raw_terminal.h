// The keyboard's raw mode, as an RAII guard holding the settings found at
// start.
#pragma once
#include <termios.h>

namespace zb {

// `original` with every key delivered to the program as it is typed: no
// echo, no line editing, no signal keys, no flow control.
termios raw_settings(const termios& original);

class RawMode {
 public:
  // Saves the settings of terminal `fd` (recorded for the signal handlers
  // too) and switches to raw_settings. Does nothing when `fd` is no
  // terminal.
  explicit RawMode(int fd);
  ~RawMode() { restore(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  bool active() const { return active_; }
  // The settings found at start, set back. Idempotent.
  void restore();

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace zb
