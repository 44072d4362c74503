// How the program names itself in the desktop's mixer, the same on every
// path to a sound server (the sound server sink, SDL's pulseaudio and
// pipewire drivers): one place, read by every sink.
//
// The role and the restore entry. Both servers keep a stream's volume and
// mute in an entry they key on its properties, and a new stream starts with
// its entry's. PulseAudio's module-stream-restore takes the stream's own
// `module-stream-restore.id` first, then its role, then the application's
// id; WirePlumber (behind pipewire-pulse) ignores that id and keys on the
// role first, then the application's id. Desktop event sounds share the role
// "event" (WirePlumber's "Notification"), so a stream with that role took
// the volume and mute of whatever event sound was turned down last. So:
// - the role is "Alert": no desktop sound uses it, neither server takes it
//   for a role it handles (PulseAudio's are video, music, game, event,
//   phone, animation, production, a11y, test; pipewire-pulse turns those into
//   PipeWire's and passes any other as it is), so the stream goes to the
//   default output like any other and is never corked nor ducked for a
//   call; and where WirePlumber's role-based policy is on, "Alert" is its
//   alarm, played over everything else;
// - the restore id, for PulseAudio, is the application's own entry, which
//   no other program's stream shares. On PipeWire the entry is the role's
//   ("Output/Audio:media.role:Alert").
#pragma once
#include <string>
#include <string_view>

namespace zb::stream_identity {

inline constexpr const char* kAppName = "ZINGBAT";
inline constexpr const char* kAppId = "zingbat";
// The icon the package installs in the hicolor theme.
inline constexpr const char* kIconName = "zingbat";
inline constexpr const char* kRole = "Alert";
inline constexpr const char* kRestoreId = "sink-input-by-application-id:zingbat";

// What zingbat itself plays; the render tool names its piece instead.
inline constexpr std::string_view kRunPlays = "Wild-N-Wacky sounds";

// "ZINGBAT: <what it plays>", the stream's name in the mixer.
inline std::string stream_name(std::string_view plays) {
  return std::string(kAppName) + ": " + std::string(plays);
}

}  // namespace zb::stream_identity
