// These are the calls a run-time error report names when a --tone or
// --music run fails: the report's location is this file's name, hashed, and
// the line of the call. Keep the two calls on the lines they are on, since
// expected traces name them; the build makes source names relative to the
// tree (-fmacro-prefix-map), so the figures are the same on every checkout.
//
#include "calls.h"

namespace zb::render {

void call_tone(ToneEngine& engine, std::int16_t frequency, float duration) {
  engine.tone(frequency, duration);
}

void call_play_music(MusicPlayer& music, const Text& text) { music.play_music(text); }

}  // namespace zb::render
