// What the render tool's catalogue and its pictures module
// (pictures/plugin.cpp) agree on. The module holds everything the
// catalogue needs of FFTW, libpng and libsndfile's reading, so that no
// other use of the tool loads them. Both come from one build; kPicturesAbi
// guards against a module left over from another.
#pragma once
#include <cstddef>
#include <string>

#include "spectrogram.h"

#define ZB_RENDER_PICTURES zb_render_pictures

namespace zb::render {

// The module's file name, found as the device module is (module.h).
inline constexpr const char* kPicturesModule = "zingbat-render-pictures.so";
inline constexpr int kPicturesAbi = 2;

// What the page says of one sound's file and picture.
struct SoundPicture {
  std::size_t frames = 0;
  int rate_hz = 0;
  int width = 0;  // of the spectrogram, in pixels
  double seconds_per_column = 0;
};

// The files are the catalogue's, opened by it; the module only reads and
// writes them, so what a failure is called is the catalogue's to say.
struct Pictures {
  int abi = kPicturesAbi;
  // The spectrogram of the (mono) WAV file open on `wav_fd`, read from its
  // start, and what the page says of it. Empty, or why the file could not
  // be read back.
  std::string (*draw_sound)(int wav_fd, Picture& picture, SoundPicture& out) = nullptr;
  // The colour scale of the spectrograms.
  Picture (*draw_legend)(int width, int height) = nullptr;
  // Writes `picture` as PNG to `fd`: 0, or the errno of the write that
  // failed.
  int (*write_png)(int fd, const Picture& picture) = nullptr;
};

using PicturesFn = const Pictures* (*)();

}  // namespace zb::render
