// Every sound routine over many generator states, in virtual time: one
// hash of the traces per sound. Built natively and for the web edition;
// the two must print the same, which shows that the web edition's number
// services (its own libm, and 128-bit long doubles where the PC build has
// 80-bit ones) give the same pitches and lengths.
#include <cstdint>
#include <cstdio>

#include "console/memory_console.h"
#include "control/program.h"

namespace {

constexpr int kCurveStates = 16384;  // the curve sounds use the real functions
constexpr int kOtherStates = 512;

std::uint64_t fnv(std::uint64_t h, const std::string& text) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

int main() {
  using namespace zb;
  for (int id = 1; id <= kSoundCount; ++id) {
    const int states = sound_row(id).family == SoundFamily::Curve ? kCurveStates : kOtherStates;
    std::uint64_t hash = 1469598103934665603ull;
    for (int k = 0; k < states; ++k) {
      StringTrace trace;
      ProgramParts parts(nullptr, &trace);
      MemoryConsole console("", {}, &trace);
      console.attach_time(&parts.engine);
      parts.random.set_state(static_cast<std::uint32_t>(k) * 16411u +
                             static_cast<std::uint32_t>(id));
      FixedClock clock(LocalTime{});
      Services services = parts.services(console, clock);
      const int status = run_to_end(services, [&] {
        play_sound(parts.sounds, id);
        parts.engine.drain();
      });
      trace.event(parts.engine.now(), end_event(status));
      hash = fnv(hash, trace.text());
    }
    std::printf("sound %d: %d states, traces %016llx\n", id, states,
                static_cast<unsigned long long>(hash));
  }
  return 0;
}
