// zingbat: the program a user runs. Real terminal, real clock, real sound.
#include "control/program.h"
#include "host/audio/device/audio_device.h"
#include "host/audio/unheard_sound.h"
#include "host/file_size_signal.h"
#include "host/standard_fds.h"
#include "host/system_clock.h"
#include "host/terminal/terminal_console.h"

int main(int argc, char** argv) {
  zb::hold_standard_descriptors();
  zb::ignore_file_size_signal();
  zb::TerminalConsole console(argc, argv);
  zb::SystemClock clock;
  auto speaker = zb::open_speaker([&console](const std::string& why) {
    zb::unheard_sound().notice_said(why);
    console.host_notice(why);
  });
  // Key waits sleep in the sound layer's poll, which looks after the stream.
  console.set_input_waiter(
      [&speaker](int fd, int ms, const sigset_t* mask) { speaker->wait_for_input(fd, ms, mask); });
  zb::ProgramParts parts(speaker.get(), nullptr);
  zb::Services services = parts.services(console, clock);
  const int status = zb::run_zingbat(services);  // the end hooks have run
  console.set_input_waiter(nullptr);
  console.restore();
  // The notice row is blank by now: a run that went without sound, in part
  // or all, says so where it stays.
  const std::string unheard = zb::unheard_sound().summary();
  if (!unheard.empty()) console.say_on_standard_error(unheard);
  return console.finish_output(status);
}
