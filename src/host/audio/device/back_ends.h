// The ways to play, one row each: the word ZINGBAT_AUDIO chooses it by, how
// it is opened, its place when nothing is chosen, and how its failure reads
// in the notice. The choice (audio_device.cpp), its notices, and through the
// tests' sound_path module the man page's list all come from this table, so
// a new way to play is one row here and its sink.
#pragma once
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/audio/real_time_sink.h"

namespace zb {

struct SpeakerOptions;

// What opening one way gave.
struct Opened {
  // Null: nothing to play through. Otherwise the sink plays now
  // (`playing`), or it keeps trying to reach its device.
  std::unique_ptr<RealTimeSink> sink;
  bool playing = false;
  // Why it does not play (one line); `unasked`: worth saying when this way
  // was not chosen but only tried in turn.
  std::string why;
  bool unasked = true;
  // For a sink that keeps trying: `line` is said when the first tone is
  // about to sound.
  std::function<void(const std::string& line)> owe_notice;
};

struct BackEnd {
  std::string_view word;  // ZINGBAT_AUDIO's value that chooses it
  // Its failure reads "<label>: <why>" in the notice (empty: the why
  // names its place itself), followed, when it was chosen, by `todo`, what
  // a user can do next (sound_path.h).
  std::string_view label;
  std::string_view todo;
  // How a notice that lists the ways tried in turn names it.
  std::string_view spoken;
  // When nothing is chosen, the ways are tried in this order, the first
  // that plays taken (0: only when chosen).
  int place;
  // When nothing is chosen and none plays, this one's sink stays and keeps
  // trying (one row has it).
  bool last_resort;
  // Its reason goes first in a notice that joins every way's (a device
  // that is there but refused is the one the user can mend).
  bool said_first;
  Opened (*open)(const NoticeFn& notice, const SpeakerOptions& options);
};

std::span<const BackEnd> back_ends();

}  // namespace zb
