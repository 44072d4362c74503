/*
 * Prints the sound table as aligned columns, joining each row with its computed length range, and
 * reports output failure through the exit status.
 */
#include "list.h"

#include <string>

#include "reach.h"
#include "sounds/sound_table.h"

namespace zb::render {

int list_sounds(std::FILE* out) {
  for (SoundId id = 1; id <= kSoundCount; ++id) {
    const SoundRow& row = sound_row(id);
    const std::string family(family_name(row.family));
    const std::string name(row.name);
    std::fprintf(out, "%2d  %-12s  %-24s  %s\n", id, family.c_str(), name.c_str(),
                 reach_text(sound_reach(id)).c_str());
  }
  // Buffered output may fail only at the flush, while ferror remembers earlier failures.
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fprintf(stderr, "zingbat-render: the list could not be written in full\n");
  return 1;
}

}  // namespace zb::render
