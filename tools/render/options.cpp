/*
 * Turns the command line's words into an Options value or one error message, and builds the usage
 * text. The small parse_ functions each read one value strictly and give nullopt for anything they
 * cannot take. Parser walks the words, looks each up in the kOptionRows table and lets the row's
 * take function store the value; after the last word it checks which options go together, since
 * they may come in any order. The first error stops the walk and is the one reported, so the
 * options count only when the error is empty. The usage text's option list is made from the same
 * table.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

#include "console/console.h"
#include "sounds/sound_table.h"

namespace zb::render {

namespace {

constexpr std::uint64_t kMaxState = 16777215;  // the generator has 24 bits
// Sample rates the WAV writer and the sound device both take.
constexpr int kMinRateHz = 8000;
constexpr int kMaxRateHz = 384000;
// The latest virtual tick a key or --ticks may name: 2^40 ticks, about 60
// years of virtual time. Idle time steps at some 5e8 ticks a second, so
// the longest wait still ends within the hour; a tick near 2^64 would keep
// the tool stepping for thousands of years.
constexpr std::uint64_t kMaxTick = std::uint64_t{1} << 40;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Plain decimal digits only: no sign, no blanks, no radix prefix, so that a
// typing slip is refused instead of read as something else.
std::optional<std::uint64_t> parse_unsigned(const std::string& s, std::uint64_t max) {
  // 20 digits are enough for the largest 64-bit number, 18446744073709551615; a longer word is
  // refused even when its extra digits are leading zeros.
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v never passes max and never wraps. With max 16777215 and v at
    // 1677721, a next digit 5 gives (16777215 - 5) / 10 = 1677721 and is taken; a 6 gives 1677720
    // and is refused. The subtraction is unsigned, so max must be at least 9.
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::int16_t> parse_int16(const std::string& s) {
  const bool negative = !s.empty() && s[0] == '-';
  // The negative side reaches one further: "-32768" is taken, "32768" is not. A lone "-" leaves an
  // empty string, which parse_unsigned refuses.
  const auto magnitude = parse_unsigned(negative ? s.substr(1) : s, negative ? 32768 : 32767);
  if (!magnitude) return std::nullopt;
  const long v = negative ? -static_cast<long>(*magnitude) : static_cast<long>(*magnitude);
  return static_cast<std::int16_t>(v);
}

// A 32-bit real as strtof reads it (decimal, hexadecimal like 0x1p-133,
// inf, nan), rounded once to nearest. A finite number too large for a
// 32-bit real is refused rather than turned into infinity.
std::optional<float> parse_real32(const std::string& s) {
  // strtof skips leading blanks by itself, so a leading space or tab has to be turned down before
  // the call.
  if (s.empty() || s[0] == ' ' || s[0] == '\t') return std::nullopt;
  // strtof sets errno on a range error but does not clear it on success, so a value left from an
  // earlier call would mislead the test below.
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  // The number must fill the whole word: "1.5x" stops at the x and is refused.
  if (end != s.c_str() + s.size()) return std::nullopt;
  // Both conditions are needed. A written "inf" gives infinity without ERANGE and is taken; a tiny
  // value such as 0x1p-133 may set ERANGE but is not infinite, and is taken too.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  return v;
}

// Either case of letter is read: '3' and 'b' give 3 * 16 + 11 = 59.
std::optional<std::uint8_t> parse_hex_byte(char hi, char lo) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int h = nibble(hi);
  const int l = nibble(lo);
  if (h < 0 || l < 0) return std::nullopt;
  return static_cast<std::uint8_t>(h * 16 + l);
}

// TICK:HEX, HEX being one or two bytes (2 or 4 hex digits).
std::optional<ScriptedKey> parse_key(const std::string& s) {
  const auto colon = s.find(':');
  if (colon == std::string::npos) return std::nullopt;
  // Any 64-bit tick is read here; the limit kMaxTick is applied later by check_virtual_time, whose
  // message can then name the tick and the limit.
  const auto tick = parse_unsigned(s.substr(0, colon), UINT64_MAX);
  const std::string hex = s.substr(colon + 1);
  // The length test also keeps hex[i + 1] below inside the string.
  if (!tick || (hex.size() != 2 && hex.size() != 4)) return std::nullopt;
  ScriptedKey key;
  key.tick = *tick;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto b = parse_hex_byte(hex[i], hex[i + 1]);
    if (!b) return std::nullopt;
    // The bytes are appended in the order written, and a zero byte counts: "250:003b" gives tick
    // 250 and a two-byte key, 00 then 3b.
    key.key += static_cast<char>(*b);
  }
  return key;
}

// HH:MM:SS.CC, two digits each.
std::optional<LocalTime> parse_time(const std::string& s) {
  // The length comes first: it makes each fixed index here and in two() valid.
  if (s.size() != 11 || s[2] != ':' || s[5] != ':' || s[8] != '.') return std::nullopt;
  auto two = [&s](std::size_t at) -> int {
    if (!is_digit(s[at]) || !is_digit(s[at + 1])) return -1;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
  };
  LocalTime t{two(0), two(3), two(6), two(9)};
  // A pair that is not two digits came back as -1 and fails the lower bounds. The hundredths need
  // no upper bound, as two digits give at most 99.
  if (t.hours < 0 || t.hours > 23 || t.minutes < 0 || t.minutes > 59 || t.seconds < 0 ||
      t.seconds > 59 || t.hundredths < 0) {
    return std::nullopt;
  }
  return t;
}

// F:D for --tone.
std::optional<ToneCall> parse_tone(const std::string& s) {
  // Splits at the first colon: "440:18.2" gives frequency 440 and duration 18.2. A second colon
  // stays in the duration part, where parse_real32 refuses it.
  const auto colon = s.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto f = parse_int16(s.substr(0, colon));
  const auto d = parse_real32(s.substr(colon + 1));
  if (!f || !d) return std::nullopt;
  return ToneCall{*f, *d};
}

// Declared ahead because the parser and the table need each other: a row's take function works on
// a Parser, and Parser looks its words up in the rows.
class Parser;

// One option of the command line: its spelling, the name of its value in
// the usage text (null: it takes none), its lines under "Options:" in the
// usage text (null: told in the synopsis only), and what it does with the
// value. The parser, the usage text and so the completion (which reads
// --help) all come from this table.
struct OptionRow {
  const char* name;
  const char* alias;  // another spelling, or null
  // Also decides the parsing: when this is not null, the word after the option is consumed as its
  // value.
  const char* value;
  const char* help;  // lines joined by '\n'
  // A plain function pointer, so the table's lambdas can capture nothing and reach the parser
  // through p. An option without a value gets its own spelling as typed instead.
  void (*take)(Parser& p, const std::string& value);
};

// Declared here for Parser::word and defined below the class, because the lambdas in the rows call
// Parser's members and need the complete class.
extern const OptionRow kOptionRows[];
extern const std::size_t kOptionCount;

// Serves one command line: run is called once, and the parser keeps a reference to the words, so
// they must outlive it. The rows' take functions work through the public members.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& words) : words_(words) {}

  ParseResult run() {
    while (error_.empty() && at_ < words_.size()) word(words_[at_++]);
    if (error_.empty()) check_combination();
    return ParseResult{opts_, error_};
  }

  void fail(std::string why) {
    // Keeps the first message. Callers may therefore go on after a failure, as a row does when
    // set_mode has failed and its value is bad as well.
    if (error_.empty()) error_ = std::move(why);
  }

  void set_mode(Mode m, const std::string& name) {
    // mode_set_ tells a chosen run kind from the one Options starts with. Both tests must come
    // before opts_.mode is overwritten. Tones may repeat, since each --tone adds one more call to
    // the list.
    if (mode_set_ && opts_.mode != m) fail(name + " cannot be combined with another run kind");
    if (mode_set_ && opts_.mode == m && m != Mode::Tones) fail(name + " given twice");
    opts_.mode = m;
    mode_set_ = true;
  }

  Options& options() { return opts_; }

  // These are flags, not modes, so that they can be combined with a run kind and win over it:
  // "--sound 3 --help" shows the help. An error in any word still comes first, because
  // check_combination is then not reached.
  bool help = false;
  bool version = false;
  // --rate given, even at the default: the run kinds that make no sound
  // refuse it rather than ignore it.
  bool rate_given = false;

 private:
  // On entry at_ already points past w, at the word that would be its value.
  void word(const std::string& w) {
    if (w == "--") {
      // One look at mode_set_ is enough here: each word after "--" is a program argument, so no
      // run kind can follow it.
      if (mode_set_) fail("'--' (a whole run) cannot be combined with another run kind");
      opts_.args.assign(words_.begin() + static_cast<std::ptrdiff_t>(at_), words_.end());
      // Moving to the end stops the loop in run.
      at_ = words_.size();
      return;
    }
    for (std::size_t i = 0; i < kOptionCount; ++i) {
      const OptionRow& row = kOptionRows[i];
      // The whole word must match, so "--rate=8000" is an unknown option; the value is a word of
      // its own.
      if (w != row.name && !(row.alias && w == row.alias)) continue;
      if (!row.value) return row.take(*this, w);
      if (at_ >= words_.size()) return fail(w + " needs a value");
      // The next word is taken whatever it looks like. That lets "-" stand for standard output and
      // a negative frequency follow --tone, but "--trace --wav" names a file "--wav".
      return row.take(*this, words_[at_++]);
    }
    // Tests for a leading dash. A lone "-" that is not an option's value ends up here too.
    if (w.rfind("-", 0) == 0) {
      fail("unknown option '" + w + "'");
    } else {
      fail("unexpected word '" + w + "' (program arguments go after '--')");
    }
  }

  void check_combination() {
    if (help) {
      opts_.mode = Mode::Help;
      return;
    }
    if (version) {
      opts_.mode = Mode::Version;
      return;
    }
    // A --web-link beside --keys is not in this list; check_sound_pages refuses it.
    if (opts_.mode == Mode::Keys &&
        (opts_.play || opts_.trace_path || opts_.wav_path || opts_.state || opts_.time ||
         !opts_.keys.empty() || opts_.tick_limit || rate_given)) {
      return fail("--keys takes no other options");
    }
    check_virtual_time();
    if (opts_.play && opts_.wav_path) fail("--play and --wav cannot be combined");
    // An option that was not given compares unequal to "-", so both must be present. Two equal
    // file names are not looked for here: open_outputs compares the opened files.
    if (opts_.trace_path == "-" && opts_.wav_path == "-") {
      fail("--trace - and --wav - cannot both go to standard output");
    }
    // Nothing could end it: the alert loop's polls never wait, so it would
    // spin without end and without a line of output.
    if (opts_.mode == Mode::WholeRun && opts_.keys.empty() && !opts_.tick_limit &&
        normalise_command_tail(join_words(opts_.args)).empty()) {
      fail("a whole run with no program argument plays until a key: give --key TICK:HEX "
           "for the key, or --ticks N to end it after N driver ticks");
    }
    // A render that writes nothing and plays nothing would only take time
    // and end well, which looks like work done.
    const bool renders = opts_.mode == Mode::WholeRun || opts_.mode == Mode::Sound ||
                         opts_.mode == Mode::Music || opts_.mode == Mode::Tones;
    // The other modes are left out because they write output of their own: the viewer, the list
    // and the catalogue.
    if (renders && !opts_.trace_path && !opts_.wav_path && !opts_.play) {
      fail("nothing would be written or heard: give --trace FILE, --wav FILE or --play");
    }
    check_sound_pages();
  }

  // Every run ends within a time the machine can step through.
  void check_virtual_time() {
    const std::string most = std::to_string(kMaxTick);
    for (const ScriptedKey& k : opts_.keys) {
      // The limit itself, 1099511627776, is still allowed.
      if (k.tick > kMaxTick) {
        return fail("--key: a TICK of at most " + most + " (about 60 years), not " +
                    std::to_string(k.tick));
      }
    }
    if (opts_.tick_limit && *opts_.tick_limit > kMaxTick) {
      fail("--ticks: at most " + most + " (about 60 years), not " +
           std::to_string(*opts_.tick_limit));
    }
  }

  // --list takes nothing else; --catalogue only the generator state and
  // the link to the web edition.
  void check_sound_pages() {
    const Options& o = opts_;
    // The state and the web link are kept out of this test, since the catalogue allows them; the
    // list refuses them separately below.
    const bool others = o.play || o.trace_path || o.wav_path || o.time || !o.keys.empty() ||
                        o.tick_limit || rate_given;
    if (o.mode == Mode::List && (others || o.state || o.web_link))
      return fail("--list takes no other options");
    if (o.mode == Mode::Catalogue && others)
      return fail("--catalogue takes only --state and --web-link");
    if (o.web_link && o.mode != Mode::Catalogue) fail("--web-link goes with --catalogue");
  }

  const std::vector<std::string>& words_;
  std::size_t at_ = 0;
  Options opts_;
  std::string error_;
  bool mode_set_ = false;
};

// In the order the usage text lists them.
const OptionRow kOptionRows[] = {
    {"--sound", nullptr, "ID", nullptr,
     [](Parser& p, const std::string& s) {
       // The run kind is set before the value is read, so a clash of run kinds is reported ahead
       // of a bad number.
       p.set_mode(Mode::Sound, "--sound");
       const auto id = parse_unsigned(s, kSoundCount);
       // parse_unsigned checks the upper end only, so 0 has to be refused here.
       if (!id || *id < 1)
         return p.fail("--sound wants a sound number 1.." + std::to_string(kSoundCount) +
                       ", not '" + s + "'");
       p.options().sound_id = static_cast<int>(*id);
     }},
    {"--music", nullptr, "TEXT", nullptr,
     [](Parser& p, const std::string& s) {
       p.set_mode(Mode::Music, "--music");
       p.options().music_text = s;
     }},
    {"--state", nullptr, "N",
     "the generator state is N (0..16777215) where the program\n"
     "would seed from the clock; with --sound/--music/--tone,\n"
     "the state before the run (default there: 327680)",
     [](Parser& p, const std::string& s) {
       const auto n = parse_unsigned(s, kMaxState);
       if (!n) return p.fail("--state wants a number 0..16777215, not '" + s + "'");
       // Given twice, the last value stands; --key and --tone add to a list instead.
       p.options().state = static_cast<std::uint32_t>(*n);
     }},
    {"--time", nullptr, "HH:MM:SS.CC",
     "the time of day that the seeding reads (whole runs);\n"
     "--state wins. Without both, a whole run seeds from the\n"
     "local time",
     [](Parser& p, const std::string& s) {
       const auto t = parse_time(s);
       if (!t) return p.fail("--time wants HH:MM:SS.CC (e.g. 13:05:09.42), not '" + s + "'");
       p.options().time = *t;
     }},
    {"--key", nullptr, "TICK:HEX",
     "a keystroke arriving at virtual tick TICK; HEX is the key\n"
     "text, one or two bytes in hex (78 is \"x\", 003b is F1);\n"
     "repeatable, same-TICK keys keep their command-line order.\n"
     "A key wait with no key left ends the run as at the end\n"
     "of redirected input",
     [](Parser& p, const std::string& s) {
       const auto k = parse_key(s);
       if (!k)
         return p.fail(
             "--key wants TICK:HEX with one or two bytes of hex (e.g. 100:78, 250:003b), not '" +
             s + "'");
       p.options().keys.push_back(*k);
     }},
    {"--ticks", nullptr, "N",
     "end the run as a program end once virtual time reaches\n"
     "N driver ticks",
     [](Parser& p, const std::string& s) {
       const auto n = parse_unsigned(s, UINT64_MAX);
       if (!n) return p.fail("--ticks wants a number of driver ticks, not '" + s + "'");
       p.options().tick_limit = *n;
     }},
    {"--trace", nullptr, "FILE", "write the trace to FILE; - is standard output",
     [](Parser& p, const std::string& s) {
       if (s.empty()) return p.fail("--trace wants a file name, or - for standard output");
       p.options().trace_path = s;
     }},
    {"--wav", nullptr, "FILE",
     "write the sound as a mono 16-bit WAV file (RF64 past\n"
     "4 GiB); - is standard output, e.g. --wav - | aplay",
     [](Parser& p, const std::string& s) {
       if (s.empty()) return p.fail("--wav wants a file name, or - for standard output");
       p.options().wav_path = s;
     }},
    {"--rate", nullptr, "HZ",
     "the WAV file's (or, with --play, the device's) sample\n"
     "rate, 8000..384000 (default 48000)",
     [](Parser& p, const std::string& s) {
       const auto n = parse_unsigned(s, kMaxRateHz);
       // The upper limit was applied in parse_unsigned; this adds the lower one.
       if (!n || *n < kMinRateHz) {
         return p.fail("--rate wants a sample rate 8000..384000 in Hz, not '" + s + "'");
       }
       p.options().rate_hz = static_cast<int>(*n);
       p.rate_given = true;
     }},
    {"--tone", nullptr, "F:D",
     "one tone call: F an integer frequency in Hz\n"
     "(-32768..32767), D a 32-bit real duration in clock ticks\n"
     "(18.2065 a second; hex form like 0x1p-133, inf and nan\n"
     "are read too); repeatable; a run kind of its own",
     [](Parser& p, const std::string& s) {
       p.set_mode(Mode::Tones, "--tone");
       const auto t = parse_tone(s);
       if (!t) {
         return p.fail(
             "--tone wants FREQUENCY:DURATION (an integer -32768..32767 and a 32-bit real), not '" +
             s + "'");
       }
       p.options().tones.push_back(*t);
     }},
    {"--play", nullptr, nullptr,
     "send the sound to the sound device in real time instead\n"
     "of a file, e.g.  zingbat-render --play --tone 440:18.2\n"
     "    zingbat-render --play --music \"T120L8CDEFGAB>C\"",
     [](Parser& p, const std::string&) { p.options().play = true; }},
    {"--keys", nullptr, nullptr, "the key viewer (no other options)",
     [](Parser& p, const std::string& w) { p.set_mode(Mode::Keys, w); }},
    {"--list", nullptr, nullptr, "each sound: number, family, name, length range",
     [](Parser& p, const std::string& w) { p.set_mode(Mode::List, w); }},
    {"--catalogue", nullptr, "DIR",
     "write DIR/index.html with every sound's player and\n"
     "spectrogram, each as --sound N (and --state) renders it",
     [](Parser& p, const std::string& s) {
       p.set_mode(Mode::Catalogue, "--catalogue");
       if (s.empty()) return p.fail("--catalogue wants a folder name");
       p.options().catalogue_dir = s;
     }},
    {"--web-link", nullptr, "URL", "with --catalogue: the page links the web edition at URL",
     [](Parser& p, const std::string& s) { p.options().web_link = s; }},
    {"--help", "-h", nullptr, "this text", [](Parser& p, const std::string&) { p.help = true; }},
    {"--version", nullptr, nullptr, "print \"zingbat-render VERSION\"",
     [](Parser& p, const std::string&) { p.version = true; }},
};
// Counted from the array, so a new row needs no change here.
const std::size_t kOptionCount = std::size(kOptionRows);

// The usage text's "Options:" lines: each row's spelling and value in a
// column of 18, its help beside it.
std::string options_section() {
  constexpr std::size_t kColumn = 18;
  // Continuation lines start under the first help line: 2 blanks, the column of 18 and 2 more make
  // 22.
  const std::string indent(2 + kColumn + 2, ' ');
  std::string out = "Options:\n";
  for (const OptionRow& row : kOptionRows) {
    if (!row.help) continue;
    std::string left = row.name;
    if (row.alias) left += std::string(", ") + row.alias;
    if (row.value) left += std::string(" ") + row.value;
    // "--time HH:MM:SS.CC" is exactly 18 long and gets no padding; "--ticks N" is 9 long and gets
    // 9. The comparison guards the unsigned subtraction, which would wrap for a longer spelling.
    out += "  " + left + std::string(left.size() < kColumn ? kColumn - left.size() : 0, ' ') + "  ";
    for (const char* c = row.help; *c; ++c) {
      out += *c;
      if (*c == '\n') out += indent;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

ParseResult parse_options(const std::vector<std::string>& words) { return Parser(words).run(); }

// No words give an empty string. An empty word keeps its blank: "a", "" and "b" become a and b
// with two blanks between them. The check above and RenderRun both join through here, so they
// judge the same command tail.
std::string join_words(const std::vector<std::string>& words) {
  std::string tail;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
  }
  return tail;
}

// Built at the first call and kept until the program ends, so the returned reference stays valid.
const std::string& usage_text() {
  static const std::string count = std::to_string(kSoundCount);
  static const std::string text = R"(Usage:
  zingbat-render [OPTIONS] [-- ARG...]     a whole run; the ARG words joined by
                                           single blanks are the command tail
  zingbat-render [OPTIONS] --sound ID      sound ID (1..)" +
                                  count + R"() once, then drain
  zingbat-render [OPTIONS] --music TEXT    the music text TEXT, then drain
  zingbat-render [OPTIONS] --tone F:D ...  tone(F, D) for each --tone, drain
  zingbat-render --keys                    what the keyboard poll makes of keys
  zingbat-render --list                    the )" +
                                  count + R"( sounds, one a line
  zingbat-render [--state N] [--web-link URL] --catalogue DIR
                                           the sounds as a page to hear and see
  zingbat-render --help | --version

The run goes in virtual time: no wall clock, as fast as the machine goes,
unless --play. --sound, --music and --tone do no start-up (no seeding, no
clear screen). A whole run with no ARG (the endless run) needs --key or
--ticks to end; without either it is refused. Every run writes a trace
(--trace), a WAV file (--wav) or plays (--play); one with none is refused.

)" + options_section() + R"(
Trace lines: "<now> take tone <ticks> <divisor>", "<now> take gap <ticks>
<divisor>", "<now> stop", "<now> clear", "<now> print <text>",
"<now> end <status>". Full reference: zingbat-render(1), and RENDER.md among
the installed documents (/usr/share/doc/zingbat/docs/RENDER.md from the
package, share/doc/zingbat/docs/ under another prefix).

Output files appear only when complete: they are written under a temporary
name beside them (the catalogue in a folder) and renamed at the end, so a
failed render leaves any old file (or catalogue) as it was.

Exit status: the run's own (0, or the run-time error's code: 5, 6, 7, 11, 13);
1 when the run went well but a file could not be written in full, or the tool
failed inside; 2 for a bad option, a run with no --trace, --wav or --play, or
a file or catalogue folder that cannot be created or replaced.
)";
  return text;
}

}  // namespace zb::render
