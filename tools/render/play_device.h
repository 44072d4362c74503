// The sound device for --play, from the render tool's device module.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "tone/sink.h"

namespace zb::render {

// The module's file name; it lies next to the tool, or in ../lib/zingbat
// from the tool's folder once installed.
inline constexpr const char* kDeviceModule = "zingbat-render-device.so";

// The speaker as zingbat opens it (a silent paced sink when no device can
// be opened, said through `notice`; `plays` names what it plays in the
// desktop's mixer), and what tells, once it is closed, what of the play
// went unheard and why ("" when all was heard). A null sink, with `error`
// set, when the module cannot be loaded.
struct PlayDevice {
  std::unique_ptr<SpeakerSink> sink;
  std::function<std::string()> unheard;
};
PlayDevice open_play_device(std::function<void(const std::string&)> notice, int sample_rate,
                            const std::string& plays, std::string& error);

}  // namespace zb::render
