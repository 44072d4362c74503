#include "sounds/sound_table.h"

#include "console/numbers/conversions.h"

namespace zb {

namespace {

using F = SoundFamily;

// Row n's routine is sound_NN, and every row has a name: so a row left out,
// doubled or put in another's place does not build, instead of moving
// every sound after it to another pick.
constexpr std::string_view kRoutineNames[] = {
#define ZB_SOUND_ROUTINE_NAME(routine, family, name) #routine,
    ZB_SOUND_ROWS(ZB_SOUND_ROUTINE_NAME)
#undef ZB_SOUND_ROUTINE_NAME
};

constexpr bool names_its_place(std::string_view routine, int place) {
  constexpr std::string_view kPrefix = "sound_";
  if (routine.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view digits = routine.substr(kPrefix.size());
  if (digits.size() < 2) return false;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n == place;
}

constexpr bool rows_in_place() {
  for (int place = 1; place <= kSoundCount; ++place) {
    if (!names_its_place(kRoutineNames[place - 1], place)) return false;
    if (sound_row(place).name.empty()) return false;
  }
  return true;
}

static_assert(rows_in_place(), "sound table: row N must be sound_NN's, with a name");

}  // namespace

std::string_view family_name(SoundFamily family) {
  switch (family) {
    case F::Burst: return "burst";
    case F::Sweep: return "sweep";
    case F::MirrorSweep: return "mirror sweep";
    case F::Fall: return "fall";
    case F::Arpeggio: return "arpeggio";
    case F::Scale: return "scale";
    case F::Tune: return "tune";
    case F::Curve: return "curve";
  }
  return "?";
}

bool plays_music(SoundFamily family) { return family == F::Scale || family == F::Tune; }

std::int16_t sound_pick(float draw) {
  return round_to_int(static_cast<double>(draw) * kSoundCount);
}

void play_sound(SoundContext& ctx, int pick) {
  if (pick == 0) pick = 1;
  ctx.tone.mark_sound_start();
  if (pick >= 1 && pick <= kSoundCount) sound_row(pick).routine(ctx);
}

}  // namespace zb
