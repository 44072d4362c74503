/*
 * Checks over a separate libpulse connection whether the sound server responds, and reads the
 * mixer level of this process's streams. Requests are only queued by ask() and ask_mixer_level();
 * their replies are dispatched when answered() iterates the loop, so it must be called regularly,
 * on the same thread. The callbacks leave their results in flags and a string that later calls
 * read.
 */
#include "host/audio/device/server_probe.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <string>

#include "host/audio/sound_path.h"

namespace zb {

ServerProbe::ServerProbe() : loop_(pa_mainloop_new()) {}

ServerProbe::~ServerProbe() {
  drop();
  if (loop_) pa_mainloop_free(loop_);
}

void ServerProbe::connect() {
  drop();
  if (!loop_) return;
  context_ = pa_context_new(pa_mainloop_get_api(loop_), "ZINGBAT probe");
  if (!context_) return;
  pa_context_set_state_callback(context_, &ServerProbe::context_state, this);
  // Without autospawn, a missing server makes the attempt fail instead of being started by the
  // probe.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) drop();
}

void ServerProbe::drop() {
  ready_ = false;
  if (!context_) return;
  // Cleared first, since disconnecting changes the state and would call back into this object.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void ServerProbe::context_state(pa_context* c, void* self) {
  auto* p = static_cast<ServerProbe*>(self);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      p->ready_ = true;
      p->answer_ = true;
      if (p->level_wanted_) p->send_level_ask();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: p->ready_ = false; break;
    default: break;
  }
}

void ServerProbe::ask() {
  // A handshake still under way also counts as not ready, so asking again abandons it and starts
  // over.
  if (!ready_ || !context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) {
    connect();
    return;
  }
  const auto info = [](pa_context*, const pa_server_info*, void* self) {
    static_cast<ServerProbe*>(self)->answer_ = true;
  };
  if (pa_operation* op = pa_context_get_server_info(context_, info, this)) {
    pa_operation_unref(op);
  } else {
    connect();
  }
}

void ServerProbe::ask_mixer_level() {
  level_wanted_ = true;
  if (ready_) {
    send_level_ask();
  } else if (!context_) {
    // With a context already there, the flag alone is enough: context_state() sends the request on
    // reaching READY.
    connect();
  }
}

void ServerProbe::send_level_ask() {
  level_wanted_ = false;
  // The client libraries name the process's id on every stream they make.
  const auto each = [](pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    // The list ends with a call that has eol set and no info.
    if (eol != 0 || !info) return;
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || std::to_string(getpid()) != pid) return;
    static_cast<ServerProbe*>(self)->level_notice_ = sound_path::level_notice(
        info->mute != 0, pa_sw_volume_to_dB(pa_cvolume_max(&info->volume)));
  };
  if (pa_operation* op = pa_context_get_sink_input_info_list(context_, each, this)) {
    pa_operation_unref(op);
  }
}

bool ServerProbe::answered() {
  if (loop_) {
    // Stops once nothing is dispatched or on an error; 16 rounds at most keep a busy connection
    // from holding up the caller.
    for (int i = 0; i < 16 && pa_mainloop_iterate(loop_, 0, nullptr) > 0; ++i) {
    }
  }
  const bool a = answer_;
  answer_ = false;
  return a;
}

}  // namespace zb
