#include "host/audio/wav_sink.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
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

WavSink::WavSink(SNDFILE* file, int sample_rate, std::string write_error, int file_fd,
                 bool owns_fd)
    : synth_(sample_rate),
      file_(file),
      shorts_(kChunkSamples),
      write_error_(std::move(write_error)),
      sample_rate_(sample_rate),
      file_fd_(file_fd),
      owns_fd_(owns_fd) {}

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
  if (file_fd_ >= 0 && write_error_.empty()) promote_past_riff(file_fd_, sample_rate_, write_error_);
  if (owns_fd_ && ::close(file_fd_) != 0 && write_error_.empty()) write_error_ = std::strerror(errno);
  file_fd_ = -1;
}

namespace {

bool rate_ok(int sample_rate, std::string& error) {
  if (sample_rate >= 8000 && sample_rate <= 384000) return true;
  error = "sample rate " + std::to_string(sample_rate) + " is outside 8000..384000";
  return false;
}

// The plain 44-byte PCM WAV that every reader takes (Python's wave module
// among them); libsndfile writes it and goes back for its sizes at the end.
SF_INFO file_info(int sample_rate) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  return info;
}

std::unique_ptr<SpeakerSink> sink_for(SNDFILE* f, int fd, bool owns_fd, const std::string& name,
                                      int sample_rate, std::string& error) {
  if (!f) {
    error = name + ": " + sf_strerror(nullptr);
    if (owns_fd) ::close(fd);
    return nullptr;
  }
  return std::make_unique<WavSink>(f, sample_rate, std::string{}, fd, owns_fd);
}

void put_le(std::string& out, std::uint64_t v, int bytes) {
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

// The fmt chunk of mono 16-bit PCM, header included.
std::string pcm_fmt_chunk(int sample_rate) {
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  std::string h = "fmt ";
  put_le(h, 16, 4);        // fmt chunk size
  put_le(h, 1, 2);         // PCM
  put_le(h, 1, 2);         // mono
  put_le(h, rate, 4);
  put_le(h, rate * 2, 4);  // bytes a second
  put_le(h, 2, 2);         // bytes a frame
  put_le(h, 16, 2);        // bits a sample
  return h;
}

bool pwrite_all(int fd, const char* p, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, p, n, at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
    at += done;
  }
  return true;
}

bool pread_all(int fd, char* p, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t done = ::pread(fd, p, n, at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
    at += done;
  }
  return true;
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

// RIFF counts its sizes in 32 bits, and its size takes in the 36 bytes of
// header after it: samples past this many bytes need RF64 (EBU Tech 3306).
// A render only knows its length at the end, and RF64's ds64 chunk must come
// first, so a file that grew past the limit is moved up by the 36 bytes the
// ds64 chunk takes and given its RF64 header then: one more pass over the
// file, and only for renders over three hours at 48 kHz. Every smaller file
// stays the plain WAV it always was.
void WavSink::promote_past_riff(int fd, int sample_rate, std::string& error) {
  constexpr off_t kWavHeader = 44;
  constexpr std::uint64_t kRiffDataLimit = 0xFFFFFFFFull - 36;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    return;
  }
  const auto data_bytes = static_cast<std::uint64_t>(st.st_size - kWavHeader);
  if (st.st_size < kWavHeader || data_bytes <= kRiffDataLimit) return;

  std::string head = "RF64";
  put_le(head, 0xFFFFFFFF, 4);  // the sizes are in ds64
  head += "WAVEds64";
  put_le(head, 28, 4);
  std::string fmt = pcm_fmt_chunk(sample_rate);
  const std::uint64_t header_bytes = head.size() + 28 + fmt.size() + 8;
  const off_t shift = static_cast<off_t>(header_bytes) - kWavHeader;
  put_le(head, header_bytes - 8 + data_bytes, 8);  // RIFF size: all after its own field
  put_le(head, data_bytes, 8);
  put_le(head, data_bytes / 2, 8);  // frames
  put_le(head, 0, 4);               // no table of other chunk sizes
  head += fmt;
  head += "data";
  put_le(head, 0xFFFFFFFF, 4);

  // From the end backwards, so no byte is overwritten before it is moved.
  std::vector<char> block(1 << 20);
  for (off_t end = st.st_size; end > kWavHeader;) {
    const off_t n = std::min<off_t>(static_cast<off_t>(block.size()), end - kWavHeader);
    const off_t from = end - n;
    if (!pread_all(fd, block.data(), static_cast<std::size_t>(n), from) ||
        !pwrite_all(fd, block.data(), static_cast<std::size_t>(n), from + shift)) {
      error = errno ? std::strerror(errno) : "the file could not be rewritten as RF64";
      return;
    }
    end = from;
  }
  if (!pwrite_all(fd, head.data(), head.size(), 0)) error = std::strerror(errno);
}

std::unique_ptr<SpeakerSink> make_wav_sink(OutputFile& out, int sample_rate, std::string& error) {
  if (!rate_ok(sample_rate, error)) return nullptr;
  const std::string name = out.is_stdout() ? "standard output" : out.path();
  if (out.seekable()) {
    SF_INFO info = file_info(sample_rate);
    return sink_for(sf_open_fd(out.fd(), SFM_WRITE, &info, SF_FALSE), out.fd(), false, name,
                    sample_rate, error);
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
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  SF_INFO info = file_info(sample_rate);
  return sink_for(sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE), fd, true, path, sample_rate, error);
}

}  // namespace zb
