// The page is one file of HTML with its style inside it, the sounds and
// pictures beside it, and nothing fetched from elsewhere, so it works
// opened straight from the file system. Nothing in any file depends on the
// time or the machine: a seeded catalogue is the same to the byte.
#include "catalogue.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/numbers/random.h"
#include "host/audio/wav_sink.h"
#include "host/file_size_signal.h"
#include "host/files/output_file.h"
#include "host/files/output_folder.h"
#include "host/unique_fd.h"
#include "host/write_all.h"
#include "module.h"
#include "pictures_abi.h"
#include "reach.h"
#include "sounds/sound_table.h"
#include "spectrogram.h"

namespace zb::render {

namespace {

// Exit statuses: 2 is returned when the output folder cannot be opened, before any sound is
// rendered, and 1 for the other failures.
constexpr int kCannotCreate = 2;
constexpr int kFailed = 1;
// The same width and height go to draw_legend and into the page's img tag, so the browser shows
// the colour scale unscaled.
constexpr int kLegendWidth = 360;
constexpr int kLegendHeight = 14;
constexpr int kLegendStepDb = 20;
// The axis labels print hz / 1000 in whole numbers, so this step must stay a multiple of 1000.
constexpr int kAxisStepHz = 5000;

// Pads to the width that catalogue_file expects: 7 gives "07", so the file is sound-07.wav. A name
// with more digits would not be recognised when the catalogue is next replaced.
std::string two_digits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Each input character is looked at once, so the ampersand of an entity just added is not escaped
// again. Both kinds of quote are covered, because the result also goes inside a quoted href.
std::string html_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A zigzag of a sweep on a dark square: the tab's icon, inside the page so
// the browser asks for no file.
constexpr const char* kIcon =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'%3E"
    "%3Crect width='16' height='16' rx='3' fill='%23200b30'/%3E"
    "%3Cpath d='M2 12 5 4 8 12 11 4 14 12' fill='none' stroke='%23f58c1e' stroke-width='2'/%3E"
    "%3C/svg%3E";

// The picture row stretches its items, so the axis is as tall as the image beside it and a label's
// top percentage falls at the matching frequency. The translateY(-50%) centres the text on that
// height.
constexpr const char* kStyle = R"(
body { background: #111; color: #ddd; font: 15px/1.4 sans-serif; margin: 1.5em; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
a { color: #f5a04a; }
.legend { display: inline-block; margin: .5em 0 1em; }
.legend img { display: block; }
.ticks { display: flex; justify-content: space-between; font-size: 12px; }
ol { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 1.6em 2.5em; }
li { min-width: 20em; }
h2 { font-size: 1.1em; margin: 0; }
.family { color: #aaa; margin: 0 0 .3em; }
audio { display: block; margin: 0 0 .4em; }
.picture { display: flex; align-items: stretch; }
.axis { position: relative; width: 4.5em; font-size: 12px; color: #aaa; }
.axis span { position: absolute; right: .5em; transform: translateY(-50%); white-space: nowrap; }
.picture img { border: 1px solid #444; image-rendering: pixelated; }
)";

// What the page needs of a sound once its files are written: the figures only. The pixels live in
// a separate Picture that is dropped after each turn of the loop.
struct Rendered {
  SoundId id;
  SoundPicture picture;
};

// Builds the whole page in memory from the figures gathered while rendering, so it can run only
// after every sound has been drawn. It reads no clock, and the sounds appear in the order of the
// vector.
std::string page(const Options& o, const std::vector<Rendered>& sounds) {
  std::ostringstream h;
  const std::uint32_t state = o.state.value_or(Random::kStartState);
  h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<title>ZINGBAT: the " << kSoundCount << " sounds</title>\n"
    << "<link rel=\"icon\" href=\"" << kIcon << "\">\n"
    << "<style>" << kStyle << "</style>\n</head>\n<body>\n"
    << "<h1>ZINGBAT: the " << kSoundCount << " sounds</h1>\n"
    << "<p>Each sound as <code>zingbat-render --sound N --state " << state
    << "</code> renders it: generator state " << state << (o.state ? "" : " (the start state)")
    << " before the routine runs, the music settings as at program start. "
    << "In a run the draws differ each time; the length range given for each sound is "
       "what its routine can take with any draws.</p>\n";
  if (o.web_link) {
    h << "<p><a href=\"" << html_escaped(*o.web_link)
      << "\">Play ZINGBAT in the browser: the web edition</a></p>\n";
  }
  h << "<p>Spectrograms: time across, 0 to 20 kHz up; the level of each 100 Hz band in dB of "
       "full scale:</p>\n<div class=\"legend\"><img src=\"legend.png\" width=\""
    << kLegendWidth << "\" height=\"" << kLegendHeight << "\" alt=\"colour scale\">\n"
    << "<div class=\"ticks\">";
  // The ticks are spread evenly by the style, so they match the colour scale only while the floor
  // is a multiple of the step. In that case the last one is 0, the only one that carries the unit.
  for (int db = static_cast<int>(kFloorDb); db <= 0; db += kLegendStepDb) {
    h << "<span>" << db << (db == 0 ? " dB" : "") << "</span>";
  }
  h << "</div></div>\n<ol>\n";
  for (const Rendered& r : sounds) {
    const SoundRow& row = sound_row(r.id);
    const std::string nn = two_digits(r.id);
    const SoundReach reach = sound_reach(r.id);
    // The length comes from the frames read back from the WAV file: 22050 frames at 44100 Hz show
    // as "0.50 s".
    const double seconds = static_cast<double>(r.picture.frames) / r.picture.rate_hz;
    char len[32];
    std::snprintf(len, sizeof len, "%.2f s", seconds);
    h << "<li id=\"sound-" << r.id << "\">\n<h2>" << r.id << " "
      << html_escaped(std::string(row.name)) << "</h2>\n"
      << "<p class=\"family\">" << family_name(row.family) << "; this render " << len
      << "; the sound takes " << reach_text(reach) << "</p>\n"
      << "<audio controls preload=\"metadata\" src=\"sound-" << nn << ".wav\"></audio>\n"
      << "<div class=\"picture\"><div class=\"axis\">";
    for (int hz = static_cast<int>(kTopHz); hz >= 0; hz -= kAxisStepHz) {
      // Percentages count down from the top of the picture: with a 20 kHz top, 15 kHz gives 100 -
      // 75 = 25%, and 0 Hz lands at 100%.
      h << "<span style=\"top:" << 100 - hz * 100 / static_cast<int>(kTopHz) << "%\">" << hz / 1000
        << " kHz</span>";
    }
    char scale[64];
    std::snprintf(scale, sizeof scale, "%.0f ms a column", r.picture.seconds_per_column * 1000);
    // The height is one pixel per frequency band: 20000 / 100 = 200 with the range and band the
    // legend text gives.
    h << "</div><img src=\"sound-" << nn << ".png\" width=\"" << r.picture.width << "\" height=\""
      << static_cast<int>(kTopHz) / kRowHz << "\" alt=\"spectrogram of sound " << r.id
      << "\" title=\"" << scale << "\"></div>\n</li>\n";
  }
  h << "</ol>\n</body>\n</html>\n";
  return h.str();
}

// The catalogue's own files, which it replaces; a folder holding anything
// else is not a catalogue to replace.
bool catalogue_file(std::string_view name) {
  if (name == "index.html" || name == "legend.png") return true;
  // Twelve characters is "sound-" (6), two digits and a four-character extension. Checking the
  // size first keeps the fixed positions read below inside the name.
  if (name.size() != 12 || name.substr(0, 6) != "sound-") return false;
  if (name.substr(8) != ".wav" && name.substr(8) != ".png") return false;
  const char high = name[6];
  const char low = name[7];
  if (high < '0' || high > '9' || low < '0' || low > '9') return false;
  const int id = (high - '0') * 10 + (low - '0');
  // Two digits can still name no sound: "sound-00.wav" is refused, as is any number above the
  // count.
  return id >= 1 && id <= kSoundCount;
}

// Hands the status back so that a caller can report and return in one statement; a notice that is
// no failure passes 0.
int say(const std::string& line, int status) {
  std::fprintf(stderr, "zingbat-render: --catalogue: %s\n", line.c_str());
  return status;
}

// The page links the web edition by an http(s) address or one relative to
// the page, never by a scheme that runs something (javascript:, data:).
// Browsers drop blanks, tabs and newlines from an address (java\tscript:
// is javascript:), so an address with any of them, or a control, is refused.
bool web_link_allowed(std::string_view link) {
  for (const char c : link) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  const std::size_t end = link.find_first_of(":/?#");
  if (end == std::string_view::npos || link[end] != ':') return true;  // relative
  std::string scheme(link.substr(0, end));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

// The files written into the new folder, and what is said when one fails:
// the file as the user will know it, what went wrong in the system's words,
// and that the folder given is as it was.
struct Catalogue {
  // Both are borrowed: the folder and the module's table must outlive this object.
  OutputFolder& folder;
  const Pictures& pictures;

  // Trailing slashes are dropped before joining, so "out/" and "out" both give "out/index.html".
  std::string shown(const std::string& name) const {
    std::string dir = folder.path();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + name;
  }

  // The one way out once the folder is open and something fails: it gives up the new folder first,
  // then says what became of the old one.
  int failed(const std::string& what) const {
    folder.abandon();
    return say(what + "; '" + folder.path() + "' is " +
                   (folder.replaces() ? "left as it was" : "not made"),
               kFailed);
  }

  int cannot_write(const std::string& name, int error_number) const {
    return failed("cannot write '" + shown(name) + "': " + std::strerror(error_number));
  }

  // 0, or the errno of what failed.
  int write_file(const std::string& name, std::string_view bytes) const {
    UniqueFd fd(folder.create(name));
    if (!fd.valid()) return errno;
    const int e = write_all(fd.get(), bytes);
    const int closed = fd.close();
    return e != 0 ? e : closed;
  }

  int write_picture(const std::string& name, const Picture& picture) const {
    UniqueFd fd(folder.create(name));
    if (!fd.valid()) return errno;
    const int e = pictures.write_png(fd.get(), picture);
    const int closed = fd.close();
    return e != 0 ? e : closed;
  }
};

}  // namespace

int write_catalogue(const Options& o, SoundRun run) {
  // A signal that ends the tool takes the unfinished folder with it.
  ignore_file_size_signal();
  remove_unfinished_outputs_on_signals();

  if (o.web_link && !web_link_allowed(*o.web_link)) {
    return say(
        "--web-link wants an http:// or https:// address, or one relative to the page, not '" +
            *o.web_link + "'",
        kFailed);
  }
  // Before anything is written: without its pictures there is no page.
  std::string why;
  const auto pictures_of = reinterpret_cast<PicturesFn>(
      module_entry(kPicturesModule, ZB_STRINGIFY(ZB_RENDER_PICTURES), why));
  const Pictures* pictures = pictures_of ? pictures_of() : nullptr;
  if (!pictures) {
    // The package only recommends the module's libraries.
    return say("the pictures module cannot be loaded (" + why +
                   "); it needs FFTW, libpng and libsndfile (on Debian: apt install "
                   "libfftw3-double3 libpng16-16 libsndfile1)",
               kFailed);
  }
  if (pictures->abi != kPicturesAbi) {
    return say(std::string("the pictures module ") + kPicturesModule + " is not this tool's",
               kFailed);
  }

  const std::unique_ptr<OutputFolder> folder =
      OutputFolder::open(o.catalogue_dir, catalogue_file, why);
  if (!folder) return say(why, kCannotCreate);
  Catalogue c{*folder, *pictures};

  std::vector<Rendered> sounds;
  for (SoundId id = 1; id <= kSoundCount; ++id) {
    const std::string nn = two_digits(id);
    const std::string wav = "sound-" + nn + ".wav";
    UniqueFd fd(folder->create(wav));
    if (!fd.valid()) return c.cannot_write(wav, errno);
    int e = 0;
    const std::unique_ptr<WavSink> sink = make_wav_sink(fd.get(), o.rate_hz, e);
    std::string report;
    const int status = sink ? run(id, o.state, *sink, report) : 0;
    if (sink) {
      sink->close();
      e = sink->write_errno();
    }
    Rendered r{id, {}};
    Picture picture;
    std::string unread;
    if (e == 0 && status == 0) unread = pictures->draw_sound(fd.get(), picture, r.picture);
    if (const int closed = fd.close(); e == 0) e = closed;
    if (e != 0) return c.cannot_write(wav, e);
    if (status != 0) {
      return c.failed("sound " + std::to_string(id) + " ended in a run-time error (" + report +
                      ")");
    }
    if (!unread.empty()) return c.failed("cannot read back '" + c.shown(wav) + "': " + unread);
    const std::string png = "sound-" + nn + ".png";
    if (const int pe = c.write_picture(png, picture)) return c.cannot_write(png, pe);
    sounds.push_back(r);
  }
  if (const int pe =
          c.write_picture("legend.png", pictures->draw_legend(kLegendWidth, kLegendHeight))) {
    return c.cannot_write("legend.png", pe);
  }
  if (const int he = c.write_file("index.html", page(o, sounds))) {
    return c.cannot_write("index.html", he);
  }
  std::string left;
  if (!folder->commit(why, left)) return c.failed(why);
  if (!left.empty()) {
    say("files put into the old folder while the catalogue was written are kept in '" + left + "'",
        0);
  }
  return 0;
}

}  // namespace zb::render
