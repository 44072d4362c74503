// What the render tool's catalogue and its pictures module
// (catalogue/plugin.cpp) agree on. The module holds everything the
// catalogue needs of FFTW, libpng and libsndfile's reading, so that no
// other use of the tool loads them. Both come from one build; kPicturesAbi
// guards against a module left over from another.
#pragma once
#include <cstddef>
#include <string>

#define ZB_RENDER_PICTURES zb_render_pictures

namespace zb::render {

// The module's file name, found as the device module is (module.h).
inline constexpr const char* kPicturesModule = "zingbat-render-catalogue.so";
inline constexpr int kPicturesAbi = 1;

// What the page says of one sound's file and picture.
struct SoundPicture {
  std::size_t frames = 0;
  int rate_hz = 0;
  int width = 0;  // of the spectrogram, in pixels
  double seconds_per_column = 0;
};

struct Pictures {
  int abi = kPicturesAbi;
  // Reads the sound's (mono) WAV file and writes its spectrogram as PNG.
  // Empty, or why not.
  std::string (*draw_sound)(const std::string& wav_path, const std::string& png_path,
                            SoundPicture& out) = nullptr;
  // Writes the colour scale of the spectrograms as PNG. Empty, or why not.
  std::string (*draw_legend)(const std::string& png_path, int width, int height) = nullptr;
};

using PicturesFn = const Pictures* (*)();

}  // namespace zb::render
