#include "play_device.h"

#include <string>

#include "module.h"
#include "play_device_abi.h"

namespace zb::render {

std::unique_ptr<SpeakerSink> open_play_device(std::function<void(const std::string&)> notice,
                                              int sample_rate, const std::string& plays,
                                              std::string& error) {
  std::string why;
  const auto open = reinterpret_cast<OpenDeviceFn>(
      module_entry(kDeviceModule, ZB_STRINGIFY(ZB_RENDER_OPEN_DEVICE), why));
  if (!open) {
    error = "the sound device module cannot be loaded (" + why + ")";
    return nullptr;
  }
  DeviceRequest request;
  request.sample_rate = sample_rate;
  request.plays = &plays;
  request.notice = &notice;
  SpeakerSink* sink = open(&request);
  if (!sink) {
    error = std::string("the sound device module ") + kDeviceModule + " is not this tool's";
    return nullptr;
  }
  return std::unique_ptr<SpeakerSink>(sink);
}

}  // namespace zb::render
