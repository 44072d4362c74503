// Pictures of a sound: a spectrogram (time across, 0..20 kHz up, a colour
// for each level in dB) and the colour scale beside it, written as PNG.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zb::render {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

inline constexpr double kTopHz = 20000;  // the top row of a spectrogram
inline constexpr double kFloorDb = -80;  // this level and below: the darkest colour
inline constexpr int kColumnsPerSecond = 200;
inline constexpr int kRowHz = 100;      // each row spans 100 Hz, so 200 rows
inline constexpr int kMaxWidth = 1200;  // longer sounds get wider columns

// Levels are dB of full scale: a sine from -1 to 1 shows as 0 dB. Columns
// are kColumnsPerSecond a second unless the sound would be wider than
// kMaxWidth; `seconds_per_column` says what was used.
Picture spectrogram(std::span<const float> samples, int rate_hz, double& seconds_per_column);

// The colour scale from kFloorDb (left) to 0 dB (right).
Picture level_legend(int width, int height);

// Writes `p` to `fd` as an 8-bit RGB PNG with nothing in it but the pixels
// (no time, no text chunks), so the same picture gives the same bytes. 0,
// or the errno of the write that failed.
int write_png(int fd, const Picture& p);

}  // namespace zb::render
