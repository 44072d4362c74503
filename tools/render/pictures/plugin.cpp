// The catalogue's pictures, as a module that the render tool loads only for
// --catalogue: FFTW, libpng and libsndfile (with its codec libraries) would
// cost every other start their loading time.
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pictures_abi.h"
#include "spectrogram.h"

namespace zb::render {

namespace {

// The samples of a WAV file, as the page's player will have them. Empty,
// or why they could not be read.
std::string read_wav(int fd, std::vector<float>& samples, int& rate_hz) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::strerror(errno);
  SF_INFO info{};
  SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (!f) return "not a WAV file";
  if (info.channels != 1) {
    sf_close(f);
    return "not a mono WAV file";
  }
  samples.resize(static_cast<std::size_t>(info.frames));
  const sf_count_t got = sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  rate_hz = info.samplerate;
  return got == info.frames ? "" : "shorter than its header says";
}

std::string draw_sound(int wav_fd, Picture& picture, SoundPicture& out) {
  std::vector<float> samples;
  if (std::string e = read_wav(wav_fd, samples, out.rate_hz); !e.empty()) return e;
  out.frames = samples.size();
  picture = spectrogram(samples, out.rate_hz, out.seconds_per_column);
  out.width = picture.width;
  return {};
}

}  // namespace

}  // namespace zb::render

extern "C" __attribute__((visibility("default"))) const zb::render::Pictures* ZB_RENDER_PICTURES() {
  static const zb::render::Pictures pictures{zb::render::kPicturesAbi, zb::render::draw_sound,
                                             zb::render::level_legend, zb::render::write_png};
  return &pictures;
}
