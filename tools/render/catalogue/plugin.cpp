// The catalogue's pictures, as a module that the render tool loads only for
// --catalogue: FFTW, libpng and libsndfile (with its codec libraries) would
// cost every other start their loading time.
#include <sndfile.h>

#include <string>
#include <vector>

#include "pictures_abi.h"
#include "spectrogram.h"

namespace zb::render {

namespace {

// The samples of a WAV file, as the page's player will have them.
bool read_wav(const std::string& path, std::vector<float>& samples, int& rate_hz) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return false;
  samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  rate_hz = info.samplerate;
  return got == info.frames && info.channels == 1;
}

std::string draw_sound(const std::string& wav_path, const std::string& png_path,
                       SoundPicture& out) {
  std::vector<float> samples;
  if (!read_wav(wav_path, samples, out.rate_hz)) return "cannot read " + wav_path;
  out.frames = samples.size();
  const Picture p = spectrogram(samples, out.rate_hz, out.seconds_per_column);
  out.width = p.width;
  return write_png(png_path, p);
}

std::string draw_legend(const std::string& png_path, int width, int height) {
  return write_png(png_path, level_legend(width, height));
}

}  // namespace

}  // namespace zb::render

extern "C" __attribute__((visibility("default"))) const zb::render::Pictures* ZB_RENDER_PICTURES() {
  static const zb::render::Pictures pictures{zb::render::kPicturesAbi, zb::render::draw_sound,
                                             zb::render::draw_legend};
  return &pictures;
}
