// The page is one file of HTML with its style inside it, the sounds and
// pictures beside it, and nothing fetched from elsewhere, so it works
// opened straight from the file system. Nothing in any file depends on the
// time or the machine: a seeded catalogue is the same to the byte.
#include "catalogue.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/numbers.h"
#include "module.h"
#include "pictures_abi.h"
#include "reach.h"
#include "sounds/sound_table.h"
#include "spectrogram.h"

namespace zb::render {

namespace {

constexpr int kCannotCreate = 2;
constexpr int kFailed = 1;
constexpr int kLegendWidth = 360;
constexpr int kLegendHeight = 14;
constexpr int kLegendStepDb = 20;
constexpr int kAxisStepHz = 5000;

// Hundredths, or thousandths below a tenth of a second, so the shortest
// plays (a tick is 1.7 ms) do not read as nothing.
std::string seconds_text(std::uint64_t ticks) {
  if (ticks == 0) return "0";
  const double s = static_cast<double>(ticks) * kSecondsPerTick;
  char buf[32];
  std::snprintf(buf, sizeof buf, s < 0.1 ? "%.3f" : "%.2f", s);
  return buf;
}

// "0.56 s", or "0.12-4.01 s" for a sound whose length is drawn.
std::string range_text(const SoundReach& r) {
  if (r.shortest_ticks == r.longest_ticks) return seconds_text(r.shortest_ticks) + " s";
  return seconds_text(r.shortest_ticks) + "-" + seconds_text(r.longest_ticks) + " s" +
         (r.refusals ? " (some draws end in a run-time error)" : "");
}

std::string two_digits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string html_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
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

struct Rendered {
  SoundId id;
  SoundPicture picture;
};

std::string page(const Options& o, const std::vector<Rendered>& sounds) {
  std::ostringstream h;
  const std::uint32_t state = o.state.value_or(Random::kStartState);
  h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<title>ZINGBAT: the 44 sounds</title>\n"
    << "<link rel=\"icon\" href=\"" << kIcon << "\">\n"
    << "<style>" << kStyle << "</style>\n</head>\n<body>\n"
    << "<h1>ZINGBAT: the 44 sounds</h1>\n"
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
  for (int db = static_cast<int>(kFloorDb); db <= 0; db += kLegendStepDb) {
    h << "<span>" << db << (db == 0 ? " dB" : "") << "</span>";
  }
  h << "</div></div>\n<ol>\n";
  for (const Rendered& r : sounds) {
    const SoundInfo& info = sound_info(r.id);
    const std::string nn = two_digits(r.id);
    const SoundReach reach = sound_reach(r.id);
    const double seconds = static_cast<double>(r.picture.frames) / r.picture.rate_hz;
    char len[32];
    std::snprintf(len, sizeof len, "%.2f s", seconds);
    h << "<li id=\"sound-" << r.id << "\">\n<h2>" << r.id << " "
      << html_escaped(std::string(info.name)) << "</h2>\n"
      << "<p class=\"family\">" << family_name(info.family) << "; this render " << len
      << "; the sound takes " << range_text(reach) << "</p>\n"
      << "<audio controls preload=\"metadata\" src=\"sound-" << nn << ".wav\"></audio>\n"
      << "<div class=\"picture\"><div class=\"axis\">";
    for (int hz = static_cast<int>(kTopHz); hz >= 0; hz -= kAxisStepHz) {
      h << "<span style=\"top:" << 100 - hz * 100 / static_cast<int>(kTopHz) << "%\">" << hz / 1000
        << " kHz</span>";
    }
    char scale[64];
    std::snprintf(scale, sizeof scale, "%.0f ms a column", r.picture.seconds_per_column * 1000);
    h << "</div><img src=\"sound-" << nn << ".png\" width=\"" << r.picture.width << "\" height=\""
      << static_cast<int>(kTopHz) / kRowHz << "\" alt=\"spectrogram of sound " << r.id
      << "\" title=\"" << scale << "\"></div>\n</li>\n";
  }
  h << "</ol>\n</body>\n</html>\n";
  return h.str();
}

}  // namespace

int list_sounds(std::FILE* out) {
  for (SoundId id = 1; id <= kSoundCount; ++id) {
    const SoundInfo& info = sound_info(id);
    const std::string family(family_name(info.family));
    const std::string name(info.name);
    std::fprintf(out, "%2d  %-12s  %-24s  %s\n", id, family.c_str(), name.c_str(),
                 range_text(sound_reach(id)).c_str());
  }
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fprintf(stderr, "zingbat-render: the list could not be written in full\n");
  return kFailed;
}

int write_catalogue(const Options& o, Renderer render) {
  namespace fs = std::filesystem;
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "zingbat-render: --catalogue: %s\n", why.c_str());
    return kFailed;
  };
  // Before anything is written: without its pictures there is no page.
  std::string why;
  const auto pictures_of = reinterpret_cast<PicturesFn>(
      module_entry(kPicturesModule, ZB_STRINGIFY(ZB_RENDER_PICTURES), why));
  const Pictures* pictures = pictures_of ? pictures_of() : nullptr;
  if (!pictures) return fail("the catalogue module cannot be loaded (" + why + ")");
  if (pictures->abi != kPicturesAbi) {
    return fail(std::string("the catalogue module ") + kPicturesModule + " is not this tool's");
  }

  const fs::path dir(o.catalogue_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    std::fprintf(stderr, "zingbat-render: --catalogue: cannot create the folder '%s'\n",
                 o.catalogue_dir.c_str());
    return kCannotCreate;
  }

  std::vector<Rendered> sounds;
  for (SoundId id = 1; id <= kSoundCount; ++id) {
    const std::string nn = two_digits(id);
    Options one;
    one.mode = Mode::Sound;
    one.sound_id = id;
    one.state = o.state;
    one.wav_path = (dir / ("sound-" + nn + ".wav")).string();
    if (const int status = render(one); status != 0) {
      return status == kCannotCreate ? status
                                     : fail("sound " + std::to_string(id) + " did not render");
    }
    Rendered r{id, {}};
    const std::string png = (dir / ("sound-" + nn + ".png")).string();
    if (std::string e = pictures->draw_sound(*one.wav_path, png, r.picture); !e.empty()) {
      return fail(e);
    }
    sounds.push_back(r);
  }
  if (std::string e =
          pictures->draw_legend((dir / "legend.png").string(), kLegendWidth, kLegendHeight);
      !e.empty()) {
    return fail(e);
  }
  const std::string html = page(o, sounds);
  std::ofstream index(dir / "index.html", std::ios::binary);
  index << html;
  index.close();
  if (!index) return fail("cannot write " + (dir / "index.html").string());
  return 0;
}

}  // namespace zb::render
