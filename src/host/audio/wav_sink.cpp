#include "host/audio/wav_sink.h"

#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/files/output_file.h"


namespace zb {

namespace {
// Written in pieces of this many samples: large enough that libsndfile's
// per-call cost vanishes, small enough to stay in cache.
constexpr std::size_t kChunkSamples = 4096;

// Full scale is 32767, rounded half away from zero. The synthesizer's
// output stays below 1 in size (+-0.5 and its ringing), far inside an int's
// range, so the float converts to int safely; the clamp only guards the
// 16 bits. Written without libm calls (fmin, fmax and nearbyint are calls
// that cost more than the synthesis) and without branches, so the loop
// over a block vectorises at -O2.
inline short to_pcm16(float x) {
  int v = static_cast<int>(x * 32767.0f + std::copysign(0.5f, x));
  v = v < -32768 ? -32768 : v;
  v = v > 32767 ? 32767 : v;
  return static_cast<short>(v);
}
}  // namespace

WavSink::WavSink(SNDFILE* file, int sample_rate, std::string write_error)
    : synth_(sample_rate), file_(file), shorts_(kChunkSamples), write_error_(std::move(write_error)) {}

WavSink::~WavSink() { close(); }

void WavSink::speaker_tick(std::uint16_t divisor) {
  synth_.tick(divisor);
  if (synth_.readable() >= kChunkSamples) write_out(false);
}

void WavSink::write_out(bool all) {
  while (synth_.readable() >= (all ? 1 : kChunkSamples)) {
    const std::size_t n = std::min(synth_.readable(), kChunkSamples);
    const float* in = synth_.peek();
    // Whole blocks of a fixed size, so that the compiler's cheapest
    // vectorising (-O2) takes the loop; then the rest one by one.
    constexpr std::size_t kBlock = 16;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
      for (std::size_t k = 0; k < kBlock; ++k) shorts_[i + k] = to_pcm16(in[i + k]);
    }
    for (; i < n; ++i) shorts_[i] = to_pcm16(in[i]);
    synth_.consume(n);
    if (!file_) continue;
    const sf_count_t done = sf_write_short(file_, shorts_.data(), static_cast<sf_count_t>(n));
    if (done != static_cast<sf_count_t>(n) && write_error_.empty()) {
      write_error_ = sf_strerror(file_);
    }
  }
}

void WavSink::close() {
  if (!file_) return;
  synth_.finish_at_tick_end();
  write_out(true);
  if (sf_close(file_) != 0 && write_error_.empty()) write_error_ = "the file could not be closed";
  file_ = nullptr;
}

namespace {

bool rate_ok(int sample_rate, std::string& error) {
  if (sample_rate >= 8000 && sample_rate <= 384000) return true;
  error = "sample rate " + std::to_string(sample_rate) + " is outside 8000..384000";
  return false;
}

// Mono 16-bit PCM that is RIFF WAV up to 4 GiB and RF64 beyond.
SF_INFO file_info(int sample_rate) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
  return info;
}

std::unique_ptr<SpeakerSink> sink_for(SNDFILE* f, const std::string& name, int sample_rate,
                                      std::string& error) {
  if (!f) {
    error = name + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  // RF64 only where it is needed: libsndfile writes RIFF WAV at the close
  // when the file stayed below 4 GiB.
  sf_command(f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  return std::make_unique<WavSink>(f, sample_rate);
}

void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The canonical 44-byte PCM header, mono 16-bit, with the RIFF and data
// sizes 0xFFFFFFFF: not known while the samples stream.
std::string stream_header(int sample_rate) {
  constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  std::string h = "RIFF";
  put_le(h, kUnknown, 4);
  h += "WAVEfmt ";
  put_le(h, 16, 4);        // fmt chunk size
  put_le(h, 1, 2);         // PCM
  put_le(h, 1, 2);         // mono
  put_le(h, rate, 4);
  put_le(h, rate * 2, 4);  // bytes a second
  put_le(h, 2, 2);         // bytes a frame
  put_le(h, 16, 2);        // bits a sample
  h += "data";
  put_le(h, kUnknown, 4);
  return h;
}

void write_all_or_say(int fd, const std::string& bytes, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::unique_ptr<SpeakerSink> make_wav_sink(OutputFile& out, int sample_rate, std::string& error) {
  if (!rate_ok(sample_rate, error)) return nullptr;
  const std::string name = out.is_stdout() ? "standard output" : out.path();
  if (out.seekable()) {
    SF_INFO info = file_info(sample_rate);
    return sink_for(sf_open_fd(out.fd(), SFM_WRITE, &info, SF_FALSE), name, sample_rate, error);
  }
  // libsndfile writes no WAV to a pipe (it cannot go back for the sizes):
  // the header is ours, the samples go out as its raw 16-bit little-endian.
  // A header that cannot be written is a write error of the run, like any
  // later one, not a file that cannot be created.
  std::string header_error;
  write_all_or_say(out.fd(), stream_header(sample_rate), header_error);
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  SNDFILE* f = sf_open_fd(out.fd(), SFM_WRITE, &info, SF_FALSE);
  if (!f) {
    error = name + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  return std::make_unique<WavSink>(f, sample_rate, header_error);
}

std::unique_ptr<SpeakerSink> make_wav_sink(const std::string& path, int sample_rate,
                                           std::string& error) {
  if (!rate_ok(sample_rate, error)) return nullptr;
  SF_INFO info = file_info(sample_rate);
  return sink_for(sf_open(path.c_str(), SFM_WRITE, &info), path, sample_rate, error);
}

}  // namespace zb
