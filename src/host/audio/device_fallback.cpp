/*
 * Creates the silent timeline on a loss and destroys it on a return, with said_ carried between
 * the two so that the return is announced only to a user who heard of the loss.
 */
#include "host/audio/device_fallback.h"

#include "host/audio/sound_path.h"

namespace zb {

void DeviceFallback::lost(std::int64_t now, std::int64_t heard_until_ns, bool idle,
                          const std::string& line) {
  silent_.emplace(now);
  if (heard_until_ns != 0) silent_->make_up_from(heard_until_ns, now);
  silent_->set_bell(true);
  if (idle) silent_->speaker_idle();
  if (line.empty()) return;
  if (!idle) {
    said_ = true;  // lost while a tone sounds: said at once
    if (notice_) notice_(line);
  } else {
    owe_notice(line);  // said if a tone is about to sound
  }
}

void DeviceFallback::owe_notice(const std::string& line) {
  if (!silent_) return;
  silent_->owe_notice(
      [this](const std::string& l) {
        // Set when the line is given, not when it is owed: a device back before the next tone
        // returns without a word.
        said_ = true;
        if (notice_) notice_(l);
      },
      line);
}

std::int64_t DeviceFallback::found() {
  const std::int64_t at = silent_ ? silent_->position_ns() : 0;
  silent_.reset();
  if (said_ && notice_) notice_(std::string(sound_path::kBackNotice));
  said_ = false;
  return at;
}

}  // namespace zb
