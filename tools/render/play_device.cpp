#include "play_device.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "play_device_abi.h"

#define ZB_STRINGIFY2(x) #x
#define ZB_STRINGIFY(x) ZB_STRINGIFY2(x)

namespace zb::render {

namespace {

std::string tool_folder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<std::size_t>(n));
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

std::unique_ptr<SpeakerSink> open_play_device(std::function<void(const std::string&)> notice,
                                              int sample_rate, std::string& error) {
  const std::string folder = tool_folder();
  const std::vector<std::string> places = {folder + "/" + kDeviceModule,
                                           folder + "/../lib/zingbat/" + kDeviceModule};
  void* module = nullptr;
  std::string why;
  for (const std::string& place : places) {
    // Never closed: the sink's code lives in it until the process ends.
    module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) break;
    if (why.empty()) why = dlerror();
  }
  if (!module) {
    error = "the sound device module cannot be loaded (" + why + ")";
    return nullptr;
  }
  const auto open = reinterpret_cast<OpenDeviceFn>(
      dlsym(module, ZB_STRINGIFY(ZB_RENDER_OPEN_DEVICE)));
  DeviceRequest request;
  request.sample_rate = sample_rate;
  request.notice = &notice;
  SpeakerSink* sink = open ? open(&request) : nullptr;
  if (!sink) {
    error = std::string("the sound device module ") + kDeviceModule + " is not this tool's";
    return nullptr;
  }
  return std::unique_ptr<SpeakerSink>(sink);
}

}  // namespace zb::render
