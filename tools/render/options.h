// The render tool's command line: what to run and where the results go.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "console/numbers/clock.h"

namespace zb::render {

enum class Mode {
  WholeRun,  // the program itself; `-- ARG...` is its command tail
  Sound,     // one sound routine, then drain
  Music,     // one play_music, then drain
  Tones,     // tone calls in order, then drain
  Keys,      // the key viewer
  Help,
  Version,
  List,       // the sounds, one a line
  Catalogue,  // the sounds as a page: players and spectrograms
};

struct ToneCall {
  std::int16_t frequency = 0;  // hertz, as `tone` takes it
  float duration = 0;          // clock ticks, a 32-bit real
};

struct Options {
  Mode mode = Mode::WholeRun;
  std::vector<std::string> args;  // whole run: the words after `--`
  int sound_id = 0;
  std::string music_text;
  std::vector<ToneCall> tones;

  std::optional<std::uint32_t> state;  // generator state, 0..16777215
  std::optional<LocalTime> time;       // what seed_from_clock reads
  std::vector<ScriptedKey> keys;       // in command-line order
  std::optional<std::uint64_t> tick_limit;

  std::optional<std::string> trace_path;  // "-" is standard output
  std::optional<std::string> wav_path;
  int rate_hz = 48000;
  bool play = false;  // real-time sound device instead of a file

  std::string catalogue_dir;            // --catalogue: where the page goes
  std::optional<std::string> web_link;  // the page links the web edition here
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

ParseResult parse_options(const std::vector<std::string>& words);

// The text of --help.
const std::string& usage_text();

// The command tail of a whole run: the words joined by single blanks.
std::string join_words(const std::vector<std::string>& words);

}  // namespace zb::render
