// The render tool's sound device, as a module that the tool loads only for
// --play (play_device.cpp): the device libraries (SDL and what it brings)
// would cost every render their loading time, and a render that writes a
// file needs none of them. Built from the same sinks as zingbat's.
#include "host/audio/device/audio_device.h"
#include "host/audio/speaker_sink.h"
#include "host/audio/unheard_sound.h"
#include "host/terminal/terminal_signals.h"
#include "play_device_abi.h"

extern "C" __attribute__((visibility("default"))) zb::SpeakerSink* ZB_RENDER_OPEN_DEVICE(
    zb::render::DeviceRequest* request) {
  if (request->abi != zb::render::kDeviceAbi) return nullptr;
  zb::SpeakerOptions options;
  options.sample_rate = request->sample_rate;
  if (request->plays) options.plays = *request->plays;
  // Every notice goes to the tally of unheard sound, as zingbat's do: the
  // tool's exit status tells a play that was not heard in full.
  auto sink = zb::open_speaker(
      [notice = *request->notice](const std::string& line) {
        zb::unheard_sound().notice_said(line);
        notice(line);
      },
      options);
  request->unheard = [] { return zb::unheard_sound().summary(); };
  // A tone device sounds on after the process unless told to stop: the
  // signals that stop or end the tool silence it, through this module's
  // own handlers (its sinks' state is the module's, not the tool's). The
  // tool's handlers that were there before still run after ours.
  if (dynamic_cast<zb::SpeakerDeviceSink*>(sink.get())) zb::install_terminal_signal_handlers();
  return sink.release();
}
