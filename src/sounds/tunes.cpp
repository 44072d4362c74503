// The tunes, 23..32: music texts played through the interpreter at a drawn
// octave. The interpreter keeps tempo, length and articulation from one
// music sound to the next.
#include "sounds/draws.h"
#include "sounds/music_calls.h"
#include "sounds/sound_table.h"

namespace zb {

namespace {

// The tunes as stored; lower-case letters are part of the data.
constexpr const char* kTune23 = "T255L32mlDGD<G>DGDDGDGBAGF#EE";
constexpr const char* kTune24 = "T255L64MLBCADGEFEGDACBCADGEFEGDACB";
constexpr const char* kTune28 = "T240L64MLEGEGEGCFCFCFGEGEGE";
constexpr const char* kTune29 = "T255L64CDEFGABO3CDEFGABO2CDEFGAB";
constexpr const char* kTune30 = "T120L16C#.P16T255L64mlC#DD#EFF#GG#AA#BO5CC#DD#EF";
constexpr const char* kTune31 = "T255L32mlCD<CD>>CD<<CD>>CD<<CD>CD";
constexpr const char* kTune32 =
    "T200L64MLC#DD#EFF#GG#AA#B>CC#DD#EFP8.<C#DD#EFF#GG#AA#B>CC#DD#EFFED#DC#C<BA#AG#GGF#FED#DC#";

void play_tune(SoundContext& ctx, const char* tune) {
  ctx.variables.text(ctx.tune_text) = tune;         // stored before the draw
  const std::int16_t octave = draw_int(ctx, 5, 1);  // one draw: 1..6
  ctx.music.play_music(octave_text(octave));
  ctx.music.play_music(sub_text_call(ctx.tune_text));
}

}  // namespace

void sound_23(SoundContext& ctx) { play_tune(ctx, kTune23); }
void sound_24(SoundContext& ctx) { play_tune(ctx, kTune24); }
void sound_25(SoundContext& ctx) { play_tune(ctx, kTune24); }
void sound_26(SoundContext& ctx) { play_tune(ctx, kTune24); }
void sound_27(SoundContext& ctx) { play_tune(ctx, kTune24); }
void sound_28(SoundContext& ctx) { play_tune(ctx, kTune28); }
void sound_29(SoundContext& ctx) { play_tune(ctx, kTune29); }
void sound_30(SoundContext& ctx) { play_tune(ctx, kTune30); }
void sound_31(SoundContext& ctx) { play_tune(ctx, kTune31); }
void sound_32(SoundContext& ctx) { play_tune(ctx, kTune32); }

}  // namespace zb
