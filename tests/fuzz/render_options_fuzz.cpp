// The render tool's command line on any words: parse_options either refuses
// them with a message or gives options that keep every bound --help states,
// and good options written back out as words parse to the same options.
//
// Input: the words, split at NUL bytes (a word of a real command line can
// hold any byte but NUL).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "fuzz_words.h"
#include "options.h"
#include "sounds/sound_table.h"

namespace {

using zb::render::Mode;
using zb::render::Options;
using zb::render::ParseResult;

void check(bool ok) {
  if (!ok) std::abort();
}

std::string hex_of(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string two_digits(int v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02d", v);
  return s;
}

// A 32-bit real as words carry it without loss: hexadecimal, or inf / nan.
std::string real_text(float v) {
  char s[64];
  std::snprintf(s, sizeof s, "%a", static_cast<double>(v));
  return s;
}

// The options as a command line: each option once, in a fixed order, the
// run kind last and a whole run's words after `--`.
std::vector<std::string> words_of(const Options& o) {
  std::vector<std::string> w;
  if (o.mode == Mode::Keys) w.push_back("--keys");
  if (o.mode == Mode::List) w.push_back("--list");
  if (o.mode == Mode::Catalogue) w.insert(w.end(), {"--catalogue", o.catalogue_dir});
  if (o.web_link) w.insert(w.end(), {"--web-link", *o.web_link});
  if (o.state) w.insert(w.end(), {"--state", std::to_string(*o.state)});
  if (o.time) {
    const zb::LocalTime& t = *o.time;
    w.insert(w.end(), {"--time", two_digits(t.hours) + ":" + two_digits(t.minutes) + ":" +
                                     two_digits(t.seconds) + "." + two_digits(t.hundredths)});
  }
  for (const zb::ScriptedKey& k : o.keys) {
    w.insert(w.end(), {"--key", std::to_string(k.tick) + ":" + hex_of(k.key)});
  }
  if (o.tick_limit) w.insert(w.end(), {"--ticks", std::to_string(*o.tick_limit)});
  if (o.trace_path) w.insert(w.end(), {"--trace", *o.trace_path});
  if (o.wav_path) w.insert(w.end(), {"--wav", *o.wav_path});
  if (o.rate_hz != Options{}.rate_hz) w.insert(w.end(), {"--rate", std::to_string(o.rate_hz)});
  if (o.play) w.push_back("--play");
  switch (o.mode) {
    case Mode::Sound: w.insert(w.end(), {"--sound", std::to_string(o.sound_id)}); break;
    case Mode::Music: w.insert(w.end(), {"--music", o.music_text}); break;
    case Mode::Tones:
      for (const zb::render::ToneCall& t : o.tones) {
        w.insert(w.end(), {"--tone", std::to_string(t.frequency) + ":" + real_text(t.duration)});
      }
      break;
    case Mode::WholeRun:
      if (!o.args.empty()) {
        w.push_back("--");
        w.insert(w.end(), o.args.begin(), o.args.end());
      }
      break;
    default: break;
  }
  return w;
}

// The same duration: the same bits, or both not a number with the same
// sign (words carry no NaN payload, and `tone` reads only the sign).
bool same_duration(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  }
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const Options& a, const Options& b) {
  if (a.tones.size() != b.tones.size() || a.keys.size() != b.keys.size()) return false;
  for (std::size_t i = 0; i < a.tones.size(); ++i) {
    if (a.tones[i].frequency != b.tones[i].frequency ||
        !same_duration(a.tones[i].duration, b.tones[i].duration)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.keys.size(); ++i) {
    if (a.keys[i].tick != b.keys[i].tick || a.keys[i].key != b.keys[i].key) return false;
  }
  const auto same_time = [](const std::optional<zb::LocalTime>& x,
                            const std::optional<zb::LocalTime>& y) {
    if (!x || !y) return !x && !y;
    return x->hours == y->hours && x->minutes == y->minutes && x->seconds == y->seconds &&
           x->hundredths == y->hundredths;
  };
  return a.mode == b.mode && a.args == b.args && a.sound_id == b.sound_id &&
         a.music_text == b.music_text && a.state == b.state && same_time(a.time, b.time) &&
         a.tick_limit == b.tick_limit && a.trace_path == b.trace_path && a.wav_path == b.wav_path &&
         a.rate_hz == b.rate_hz && a.play == b.play && a.catalogue_dir == b.catalogue_dir &&
         a.web_link == b.web_link;
}

bool at_defaults_but_mode(Options o) {
  o.mode = Mode::WholeRun;
  return same(o, Options{});
}

// The catalogue takes the generator state and the link besides its folder.
bool catalogue_only(Options o) {
  o.mode = Mode::WholeRun;
  o.state.reset();
  o.web_link.reset();
  o.catalogue_dir.clear();
  return same(o, Options{});
}

// The bounds of good options, as --help states them.
void check_bounds(const Options& o) {
  check(o.rate_hz >= 8000 && o.rate_hz <= 384000);
  // --help and --version print their text whatever else is given; the rest
  // is never used.
  if (o.mode == Mode::Help || o.mode == Mode::Version) return;
  if (o.mode == Mode::Sound) check(o.sound_id >= 1 && o.sound_id <= zb::kSoundCount);
  check(o.mode == Mode::Tones ? !o.tones.empty() : o.tones.empty());
  if (o.mode != Mode::Music) check(o.music_text.empty());
  if (o.mode != Mode::WholeRun) check(o.args.empty());
  if (o.state) check(*o.state <= 16777215);
  if (o.time) {
    check(o.time->hours >= 0 && o.time->hours <= 23 && o.time->minutes >= 0 &&
          o.time->minutes <= 59 && o.time->seconds >= 0 && o.time->seconds <= 59 &&
          o.time->hundredths >= 0 && o.time->hundredths <= 99);
  }
  for (const zb::ScriptedKey& k : o.keys) check(k.key.size() == 1 || k.key.size() == 2);
  if (o.trace_path) check(!o.trace_path->empty());
  if (o.wav_path) check(!o.wav_path->empty());
  check(!(o.play && o.wav_path));
  check(!(o.trace_path == "-" && o.wav_path == "-"));  // one standard output
  // A whole run has something to end it: a key, a tick limit, or a count.
  if (o.mode == Mode::WholeRun) {
    check(!o.keys.empty() || o.tick_limit ||
          !zb::normalise_command_tail(zb::render::join_words(o.args)).empty());
  }
  if (o.mode == Mode::Keys || o.mode == Mode::List) check(at_defaults_but_mode(o));
  if (o.mode == Mode::Catalogue) {
    check(!o.catalogue_dir.empty() && catalogue_only(o));
  } else {
    check(o.catalogue_dir.empty() && !o.web_link);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = words_of_input(data, size);

  const ParseResult first = zb::render::parse_options(words);
  if (!first.error.empty()) return 0;  // refused, with a message
  const Options& o = first.options;
  check_bounds(o);
  if (o.mode == Mode::Help || o.mode == Mode::Version) return 0;  // the rest is unused

  const std::vector<std::string> again = words_of(o);
  const ParseResult second = zb::render::parse_options(again);
  check(second.error.empty());
  check(same(second.options, o));
  check(words_of(second.options) == again);
  return 0;
}
