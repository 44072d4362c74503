/*
 * Asks the device module for a speaker sink and hands it over owned, with either failure becoming
 * a null sink and an error text.
 */
#include "play_device.h"

#include <string>

#include "module.h"
#include "play_device_abi.h"

namespace zb::render {

PlayDevice open_play_device(std::function<void(const std::string&)> notice, int sample_rate,
                            const std::string& plays, std::string& error) {
  std::string why;
  const auto open = reinterpret_cast<OpenDeviceFn>(
      module_entry(kDeviceModule, ZB_STRINGIFY(ZB_RENDER_OPEN_DEVICE), why));
  if (!open) {
    error = "the sound device module cannot be loaded (" + why + ")";
    return {};
  }
  DeviceRequest request;
  request.sample_rate = sample_rate;
  request.plays = &plays;
  // This points at the function's own by-value parameter, so it is good only until the return.
  request.notice = &notice;
  SpeakerSink* sink = open(&request);
  if (!sink || !request.unheard) {
    error = std::string("the sound device module ") + kDeviceModule + " is not this tool's";
    return {};
  }
  // Both the sink and unheard run module code, so the module must stay loaded while they are in
  // use.
  return {std::unique_ptr<SpeakerSink>(sink), request.unheard};
}

}  // namespace zb::render
