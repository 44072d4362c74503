// A question for the sound server that a live server always answers, for a
// sink whose own connection is not ours to ask through (SDL's drivers talk
// to the server on SDL's threads). A libpulse context on a plain main loop
// that only the main flow runs, never blocking: the connection's handshake
// is the first answer, a server-info round trip each later one. The server
// is the one libpulse finds as SDL's driver does (PULSE_SERVER, the default
// socket), PipeWire's pulse front included.
#pragma once
#include <string>

struct pa_mainloop;
struct pa_context;

namespace zb {

class ServerProbe {
 public:
  ServerProbe();
  ~ServerProbe();
  ServerProbe(const ServerProbe&) = delete;
  ServerProbe& operator=(const ServerProbe&) = delete;

  // Sends the question: a round trip on a ready connection, or a new
  // connection when the last one failed or never came up.
  void ask();
  // Takes what has arrived, without waiting. True when an answer to an
  // ask came since the last call.
  bool answered();

  // Asks, once connected, for the mixer's volume and mute of this
  // process's own streams (SDL's, whatever its driver). Empty until the
  // answer came, and while they are heard; else the line to say
  // (sound_path::level_notice).
  void ask_mixer_level();
  const std::string& level_notice() const { return level_notice_; }

 private:
  void connect();
  void drop();
  static void context_state(pa_context* c, void* self);
  void send_level_ask();

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
  bool answer_ = false;
  bool level_wanted_ = false;  // asked for before the connection was ready
  std::string level_notice_;
};

}  // namespace zb
