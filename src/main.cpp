// zingbat: the program a user runs. Real terminal, real clock, real sound.
#include <unistd.h>

#include <cstring>
#include <string>

#include "control/program.h"
#include "host/audio/device/audio_device.h"
#include "host/audio/unheard_sound.h"
#include "host/file_size_signal.h"
#include "host/standard_fds.h"
#include "host/system_clock.h"
#include "host/terminal/terminal_console.h"
#include "host/write_all.h"

namespace {

// Said when the end of redirected input ended a run before it sounded:
// cron, at, a systemd timer and `ssh host zingbat 3 </dev/null` all give
// an input at its end, and the run then ends at its first keyboard poll.
constexpr const char* kInputEndedNotice =
    "standard input ended before any sound, and its end ends the run; for an alarm "
    "without a terminal (cron, a timer, ssh) run zingbat-render --play -- 3 "
    "(zingbat(1), UNATTENDED ALARMS)";

// `zingbat --help` and `zingbat --version`, in any case, answer as programs
// on this system do, before the terminal is touched; every other tail
// keeps its meaning. Returns the exit status, or -1 for a tail that runs.
int answer_option(const zb::Text& tail) {
  std::string out;
  if (tail == "--HELP") {
    for (const char* line : zb::help_lines()) out += std::string(line) + "\n";
  } else if (tail == "--VERSION") {
    // The one version of the project, set in its top CMakeLists.txt.
    out = "zingbat " ZB_VERSION "\n";
  } else {
    return -1;
  }
  const int e = zb::write_all(STDOUT_FILENO, out);
  if (e == 0) return 0;
  if (e != EPIPE)
    zb::write_all(STDERR_FILENO, std::string("zingbat: cannot write to standard output: ") +
                                     std::strerror(e) + "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  zb::hold_standard_descriptors();
  zb::ignore_file_size_signal();
  if (const int status =
          answer_option(zb::normalise_command_tail(zb::host_tail_of_arguments(argc, argv)));
      status >= 0)
    return status;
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
  // The notice row is blank by now: what it showed, in short, is said
  // whole where it stays, and a run that went without sound, in part or
  // all, says so.
  for (const std::string& line : console.notices_shown()) console.say_on_standard_error(line);
  const std::string unheard = zb::unheard_sound().summary();
  if (!unheard.empty()) console.say_on_standard_error(unheard);
  if (console.input_ended() && !parts.engine.sound_begun())
    console.say_on_standard_error(kInputEndedNotice);
  return console.finish_output(status);
}
