// The render tool's calls into the tone output and the music interpreter.
#pragma once
#include <cstdint>

#include "console/text.h"
#include "tone/engine.h"
#include "tone/music.h"

namespace zb::render {

void call_tone(ToneEngine& engine, std::int16_t frequency, float duration);
void call_play_music(MusicPlayer& music, const Text& text);

}  // namespace zb::render
