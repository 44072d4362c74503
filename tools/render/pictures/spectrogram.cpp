// The transform is FFTW's real-input one, planned with FFTW_ESTIMATE: a
// measured plan may pick a different algorithm on the next run, and with it
// different last bits, which would make a seeded catalogue differ from
// itself. The PNG goes through libpng at a fixed compression level.
#include "spectrogram.h"

#include <fftw3.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <numbers>

#include "host/write_all.h"

namespace zb::render {

namespace {

constexpr int kWindow = 2048;  // 23 Hz bins at 48 kHz, 43 ms: pitch over time resolution

struct Rgb {
  double r, g, b;
};

// Dark to light through purple, red and orange: louder reads as brighter
// whatever the screen.
constexpr std::array<Rgb, 6> kScale = {
    {{0, 0, 4}, {40, 11, 84}, {120, 28, 109}, {200, 56, 76}, {245, 140, 30}, {252, 255, 164}}};

// t in [0, 1] along the scale.
void colour_at(double t, std::uint8_t* out) {
  t = std::clamp(t, 0.0, 1.0) * (kScale.size() - 1);
  const auto i = std::min(static_cast<std::size_t>(t), kScale.size() - 2);
  const double f = t - static_cast<double>(i);
  const Rgb& a = kScale[i];
  const Rgb& b = kScale[i + 1];
  out[0] = static_cast<std::uint8_t>(std::lround(a.r + (b.r - a.r) * f));
  out[1] = static_cast<std::uint8_t>(std::lround(a.g + (b.g - a.g) * f));
  out[2] = static_cast<std::uint8_t>(std::lround(a.b + (b.b - a.b) * f));
}

void level_colour(double db, std::uint8_t* out) { colour_at((db - kFloorDb) / -kFloorDb, out); }

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};
struct PlanFree {
  void operator()(fftw_plan p) const { fftw_destroy_plan(p); }
};

}  // namespace

Picture spectrogram(std::span<const float> samples, int rate_hz, double& seconds_per_column) {
  const std::size_t frames = samples.size();
  std::size_t hop = static_cast<std::size_t>(rate_hz / kColumnsPerSecond);
  if ((frames + hop - 1) / hop > kMaxWidth) hop = (frames + kMaxWidth - 1) / kMaxWidth;
  seconds_per_column = static_cast<double>(hop) / rate_hz;

  Picture p;
  p.width = static_cast<int>(std::max<std::size_t>(1, (frames + hop - 1) / hop));
  p.height = static_cast<int>(kTopHz) / kRowHz;
  p.rgb.assign(static_cast<std::size_t>(p.width) * p.height * 3, 0);

  std::unique_ptr<double, FftwFree> in(fftw_alloc_real(kWindow));
  std::unique_ptr<fftw_complex, FftwFree> out(fftw_alloc_complex(kWindow / 2 + 1));
  std::unique_ptr<std::remove_pointer_t<fftw_plan>, PlanFree> plan(
      fftw_plan_dft_r2c_1d(kWindow, in.get(), out.get(), FFTW_ESTIMATE));

  // A Hann window; its sum turns a bin's magnitude into the sine's amplitude.
  std::vector<double> window(kWindow);
  double window_sum = 0;
  for (int i = 0; i < kWindow; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kWindow);
    window_sum += window[i];
  }
  const double bin_hz = static_cast<double>(rate_hz) / kWindow;

  std::vector<double> row_level(static_cast<std::size_t>(p.height));
  for (int c = 0; c < p.width; ++c) {
    // The window is centred on the middle of the column's stretch of time.
    const long centre = static_cast<long>(c * hop + hop / 2);
    for (int i = 0; i < kWindow; ++i) {
      const long n = centre - kWindow / 2 + i;
      const double s = n >= 0 && n < static_cast<long>(frames) ? samples[n] : 0.0;
      in.get()[i] = s * window[i];
    }
    fftw_execute(plan.get());
    // Each row shows the loudest bin in its 100 Hz, so a thin tone stays
    // as bright as it is.
    std::fill(row_level.begin(), row_level.end(), 0.0);
    for (int k = 0; k <= kWindow / 2; ++k) {
      const double hz = k * bin_hz;
      if (hz >= kTopHz) break;
      const double re = out.get()[k][0];
      const double im = out.get()[k][1];
      const double amplitude = 2 * std::sqrt(re * re + im * im) / window_sum;
      const auto row = static_cast<std::size_t>(hz / kRowHz);
      row_level[row] = std::max(row_level[row], amplitude);
    }
    for (int r = 0; r < p.height; ++r) {
      const double a = row_level[static_cast<std::size_t>(p.height - 1 - r)];
      const double db = a > 0 ? 20 * std::log10(a) : kFloorDb;
      level_colour(db, &p.rgb[(static_cast<std::size_t>(r) * p.width + c) * 3]);
    }
  }
  return p;
}

Picture level_legend(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int x = 0; x < width; ++x) {
    std::uint8_t c[3];
    colour_at(width > 1 ? static_cast<double>(x) / (width - 1) : 1.0, c);
    for (int y = 0; y < height; ++y) std::copy(c, c + 3, &p.rgb[(y * width + x) * 3]);
  }
  return p;
}

namespace {

// libpng's output goes to the descriptor; the first write that fails ends
// the picture, its errno kept.
struct PngOut {
  int fd;
  int error = 0;
};

void png_write(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
  out->error = write_all(out->fd, {reinterpret_cast<const char*>(data), n});
  if (out->error != 0) png_longjmp(png, 1);
}

void png_flush(png_structp) {}

// libpng's own failures end the picture too, and nothing is printed.
[[noreturn]] void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

// The encoding, apart from `out` so that what the writes left in it is
// still there after a failure jumps back here.
bool encode(png_structp png, png_infop info, const Picture& p) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < p.height; ++y) {
    png_write_row(png, &p.rgb[static_cast<std::size_t>(y) * p.width * 3]);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

int write_png(int fd, const Picture& p) {
  PngOut out{fd};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool done = false;
  if (png && info) {
    png_set_write_fn(png, &out, png_write, png_flush);
    done = encode(png, info, p);
  }
  png_destroy_write_struct(&png, &info);
  if (done) return 0;
  return out.error != 0 ? out.error : ENOMEM;  // libpng fails only for want of memory
}

}  // namespace zb::render
