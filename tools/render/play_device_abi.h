// What the render tool and its device module (device/plugin.cpp) agree on.
// Both come from one build; kDeviceAbi guards against a module left over
// from another.
#pragma once
#include <functional>
#include <string>

#include "tone/sink.h"

#define ZB_RENDER_OPEN_DEVICE zb_render_open_device

namespace zb::render {

inline constexpr int kDeviceAbi = 3;

struct DeviceRequest {
  int abi = kDeviceAbi;
  int sample_rate = 48000;
  const std::string* plays = nullptr;  // what is played, for the mixer
  const std::function<void(const std::string&)>* notice = nullptr;
  // Set by the module: what of the play went unheard, and why, once the
  // sink is closed ("" when all was heard). The tally is the module's.
  std::string (*unheard)() = nullptr;
};

using OpenDeviceFn = SpeakerSink* (*)(DeviceRequest*);

}  // namespace zb::render
