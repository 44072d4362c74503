// zingbat: the program a user runs. Real terminal, real clock, real sound.
#include <csignal>

#include "control/program.h"
#include "host/audio/device/audio_device.h"
#include "host/audio/unheard_sound.h"
#include "host/standard_fds.h"
#include "host/system_clock.h"
#include "host/terminal/terminal_console.h"

int main(int argc, char** argv) {
  zb::hold_standard_descriptors();
  // A file-size limit on redirected output is a write that fails, said and
  // ended with status 1 like a full disk, not a SIGXFSZ that kills the run
  // with the terminal raw.
  std::signal(SIGXFSZ, SIG_IGN);
  zb::TerminalConsole console(argc, argv);
  zb::SystemClock clock;
  auto speaker = zb::open_speaker([&console](const std::string& why) {
    zb::unheard_sound().notice_said(why);
    console.host_notice(why);
  });
  // Key waits sleep in the sound layer's poll, which looks after the stream.
  console.set_input_waiter(
      [&speaker](int fd, int ms, const sigset_t* mask) { speaker->wait_for_input(fd, ms, mask); });
  zb::ToneEngine engine(speaker.get(), nullptr);
  zb::Random random;
  zb::Variables variables;
  zb::MusicPlayer music(engine, variables);
  zb::SoundContext sounds = zb::make_sound_context(random, engine, music, variables);
  zb::EndHooks hooks;
  zb::Services services{console, clock, engine, sounds, hooks};
  const int status = zb::run_zingbat(services);  // the end hooks have run
  console.set_input_waiter(nullptr);
  console.restore();
  // The notice row is blank by now: a run that went without sound, in part
  // or all, says so where it stays.
  const std::string unheard = zb::unheard_sound().summary();
  if (!unheard.empty()) console.say_on_standard_error(unheard);
  return console.finish_output(status);
}
