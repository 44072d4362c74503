// What libraries write to standard error while the terminal is the
// program's. SDL's ALSA driver, libpulse and ncurses write their complaints
// straight to descriptor 2, which is then the terminal, over the screen.
// While a CaughtStderr lives, descriptor 2 is instead the write end of a
// pipe that the main flow reads at its outputs and key waits, and the
// console shows each line as a notice. The pipe's write end never blocks:
// a library that writes more than the pipe holds between two looks loses
// the rest, rather than stopping its thread (SDL's is the sound's).
#pragma once
#include <string>
#include <vector>

namespace zb {

class CaughtStderr {
 public:
  // Takes descriptor 2 over; where no pipe can be made, leaves it alone.
  CaughtStderr();
  ~CaughtStderr();  // give_back()
  CaughtStderr(const CaughtStderr&) = delete;
  CaughtStderr& operator=(const CaughtStderr&) = delete;

  // The lines written since the last call, without their line ends; a
  // line still unfinished waits for its end (or for give_back).
  std::vector<std::string> take_lines();

  // Descriptor 2 as it was. The lines caught and not yet taken stay for
  // the next take_lines. Idempotent.
  void give_back();

 private:
  void read_ready();

  int saved_ = -1;  // descriptor 2 as found
  int read_ = -1;   // the pipe's read end
  std::string pending_;
};

}  // namespace zb
