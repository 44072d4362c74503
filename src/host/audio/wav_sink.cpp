#include "host/audio/wav_sink.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zb {

namespace {
// The synthesizer's samples are converted once this many are ready, while
// they are still in the first-level cache, ...
constexpr std::size_t kConvertSamples = 1024;
// ... and written in pieces of this many (128 KB): the file system's cost
// per write call is far above its cost per byte, and was most of a render's
// time with 8 KB pieces.
constexpr std::size_t kWriteSamples = 65536;

// Full scale is 32767, rounded half away from zero. The synthesizer's
// output stays below 1 in size (+-0.5 and its ringing), far inside an int's
// range, so the float converts to int safely; the clamp only guards the
// 16 bits. Written without libm calls (fmin, fmax and nearbyint are calls
// that cost more than the synthesis).
inline short to_pcm16(float x) {
  int v = static_cast<int>(x * 32767.0f + std::copysign(0.5f, x));
  v = v < -32768 ? -32768 : v;
  v = v > 32767 ? 32767 : v;
  return static_cast<short>(v);
}

void to_pcm16_portable(const float* in, short* out, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // The same, eight at a time in SSE2 registers (every x86-64 has them):
  // the same multiply, the same add of +-0.5, truncation, and a pack to 16
  // bits that saturates, which is the clamp.
  const __m128 scale = _mm_set1_ps(32767.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  for (; i + 8 <= n; i += 8) {
    const __m128 a = _mm_loadu_ps(in + i);
    const __m128 b = _mm_loadu_ps(in + i + 4);
    const __m128 ra = _mm_add_ps(_mm_mul_ps(a, scale), _mm_or_ps(_mm_and_ps(a, sign), half));
    const __m128 rb = _mm_add_ps(_mm_mul_ps(b, scale), _mm_or_ps(_mm_and_ps(b, sign), half));
    const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(ra), _mm_cvttps_epi32(rb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
  }
#endif
  for (; i < n; ++i) out[i] = to_pcm16(in[i]);
}

#if ZB_SYNTH_AVX2
// Sixteen at a time where the processor has AVX2 (the synthesizer asks).
// The pack works within each 128-bit half, so the halves are put back in
// order after it.
__attribute__((target("avx2"))) void to_pcm16_avx2(const float* in, short* out, std::size_t n) {
  std::size_t i = 0;
  const __m256 scale = _mm256_set1_ps(32767.0f);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  for (; i + 16 <= n; i += 16) {
    const __m256 a = _mm256_loadu_ps(in + i);
    const __m256 b = _mm256_loadu_ps(in + i + 8);
    const __m256 ra =
        _mm256_add_ps(_mm256_mul_ps(a, scale), _mm256_or_ps(_mm256_and_ps(a, sign), half));
    const __m256 rb =
        _mm256_add_ps(_mm256_mul_ps(b, scale), _mm256_or_ps(_mm256_and_ps(b, sign), half));
    const __m256i packed = _mm256_packs_epi32(_mm256_cvttps_epi32(ra), _mm256_cvttps_epi32(rb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_permute4x64_epi64(packed, 0xD8));
  }
  for (; i < n; ++i) out[i] = to_pcm16(in[i]);
}
#endif

void to_pcm16(const float* in, short* out, std::size_t n) {
#if ZB_SYNTH_AVX2
  static const bool avx2 = SquareSynth::has_avx2();
  if (avx2) return to_pcm16_avx2(in, out, n);
#endif
  to_pcm16_portable(in, out, n);
}
}  // namespace

WavSink::WavSink(SNDFILE* file, int sample_rate, int fd)
    : synth_(sample_rate), file_(file), fd_(fd), shorts_(kWriteSamples) {}

WavSink::~WavSink() { close(); }

void WavSink::speaker_tick(std::uint16_t divisor) {
  synth_.tick(divisor);
  if (synth_.readable() >= kConvertSamples) convert(false);
}

void WavSink::convert(bool all) {
  while (synth_.readable() >= (all ? 1 : kConvertSamples)) {
    const std::size_t n = std::min(synth_.readable(), kWriteSamples - held_);
    to_pcm16(synth_.peek(), shorts_.data() + held_, n);
    synth_.consume(n);
    held_ += n;
    if (held_ == kWriteSamples) write_held();
  }
}

void WavSink::reserve_ahead(std::size_t bytes) {
#if defined(__linux__)
  // Room for the next few megabytes in one request, rather than the file
  // system finding blocks page by page as they fill: a 10 MB render
  // spent 2.4 ms in the kernel writing, 1.7 ms so. The room past the end
  // is given back at the close. A file system that cannot (or a pipe) is
  // simply written.
  constexpr off_t kReserveBytes = 4 << 20;
  constexpr off_t kHeaderRoom = 4096;  // the header lies ahead of the samples
  if (fd_ < 0 || kHeaderRoom + written_ + static_cast<off_t>(bytes) <= reserved_) return;
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, reserved_, kReserveBytes) != 0) {
    fd_ = -1;
    return;
  }
  reserved_ += kReserveBytes;
#else
  (void)bytes;
#endif
}

void WavSink::give_back_reserve() {
#if defined(__linux__)
  struct stat st;
  if (reserved_ > 0 && ::fstat(fd_, &st) == 0) {
    if (::ftruncate(fd_, st.st_size) != 0) {
      // Only room past the end stays taken; the file is whole.
    }
  }
#endif
}

void WavSink::write_held() {
  const std::size_t n = held_;
  held_ = 0;
  if (!file_ || n == 0) return;
  reserve_ahead(n * sizeof(short));
  written_ += static_cast<off_t>(n * sizeof(short));
  const sf_count_t done = sf_write_short(file_, shorts_.data(), static_cast<sf_count_t>(n));
  if (done != static_cast<sf_count_t>(n) && write_error_.empty()) {
    write_error_ = sf_strerror(file_);
  }
}

void WavSink::close() {
  if (!file_) return;
  synth_.finish_at_tick_end();
  convert(true);
  write_held();
  give_back_reserve();  // the header is rewritten in place, at the same length
  if (sf_close(file_) != 0 && write_error_.empty()) write_error_ = "the file could not be closed";
  file_ = nullptr;
}

std::unique_ptr<SpeakerSink> make_wav_sink(const std::string& path, int sample_rate,
                                           std::string& error) {
  if (sample_rate < 8000 || sample_rate > 384000) {
    error = "sample rate " + std::to_string(sample_rate) + " is outside 8000..384000";
    return nullptr;
  }
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // Opened here, and handed to libsndfile (which closes it), so that the
  // sink can reserve room in the file ahead of its writes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!f) {
    error = path + ": " + sf_strerror(nullptr);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<WavSink>(f, sample_rate, fd);
}

}  // namespace zb
