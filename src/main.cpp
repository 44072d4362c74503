// zingbat: the program a user runs. Real terminal, real clock, real sound.
#include "control/program.h"
#include "host/audio/audio_device.h"
#include "host/system_clock.h"
#include "host/terminal/terminal_console.h"

int main(int argc, char** argv) {
  zb::TerminalConsole console(argc, argv);
  zb::SystemClock clock;
  auto speaker = zb::open_speaker([&console](const std::string& why) { console.host_notice(why); });
  // Key waits sleep in the sound layer's poll, which looks after the stream.
  console.set_input_waiter([&speaker](int fd, int ms) { speaker->wait_for_input(fd, ms); });
  zb::ToneEngine engine(speaker.get(), nullptr);
  zb::Random random;
  zb::Variables variables;
  zb::MusicPlayer music(engine, variables);
  zb::SoundContext sounds = zb::make_sound_context(random, engine, music, variables);
  zb::EndHooks hooks;
  zb::Services services{console, clock, engine, sounds, hooks};
  const int status = zb::run_zingbat(services);
  console.set_input_waiter(nullptr);
  console.restore();
  return status;
}
