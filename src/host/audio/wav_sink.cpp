#include "host/audio/wav_sink.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <utility>

#include "host/files/output_file.h"
#include "host/signals_held.h"
#include "host/write_all.h"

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

// A writer thread pays only where it can run beside the main flow: on one
// processor it would only add two switches a block.
bool second_processor() {
#if defined(__linux__)
  cpu_set_t cpus;
  return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
#else
  return false;
#endif
}

// The writer takes no signal from outside: they go to the main flow, as
// everywhere else. Those its own calls raise (a pipe with no reader, a
// fault) stay its own, and end the process as they did.
template <typename Start>
std::thread start_without_signals(Start start) {
  SignalsHeld held({SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL});
  return std::thread(start);
}
}  // namespace

WavSink::WavSink(int fd, int sample_rate, off_t header_at, UniqueFd owned, int header_errno)
    : synth_(sample_rate),
      fd_(fd),
      header_at_(header_at),
      write_error_(header_errno != 0 ? std::strerror(header_errno) : ""),
      write_errno_(header_errno),
      sample_rate_(sample_rate),
      owned_(std::move(owned)) {
  blocks_[0].resize(kWriteSamples);
  if (second_processor()) {
    for (std::vector<short>& b : blocks_) b.resize(kWriteSamples);
    writer_ = start_without_signals([this] { writer_loop(); });
  }
}

WavSink::~WavSink() { close(); }

void WavSink::speaker_tick(std::uint16_t divisor) {
  synth_.tick(divisor);
  if (synth_.readable() >= kConvertSamples) convert(false);
}

void WavSink::convert(bool all) {
  while (synth_.readable() >= (all ? 1 : kConvertSamples)) {
    const std::size_t n = std::min(synth_.readable(), kWriteSamples - held_);
    to_pcm16(synth_.peek(), filling().data() + held_, n);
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
  if (!rewritable() || !reserve_ok_) return;
  if (kHeaderRoom + written_ + static_cast<off_t>(bytes) <= reserved_) return;
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, reserved_, kReserveBytes) != 0) {
    reserve_ok_ = false;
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

// The words the file's write errors have always been reported in.
void WavSink::note_error(int error_number) {
  if (write_error_.empty()) {
    write_error_ = std::string("System error : ") + std::strerror(error_number) + ".";
    write_errno_ = error_number;
    write_failed_.store(true, std::memory_order_relaxed);
  }
}

namespace {
// The writer is woken once this many blocks wait for it (or at the end).
constexpr std::uint64_t kWakeWriterAt = 4;
}  // namespace

void WavSink::write_held() {
  const std::size_t n = held_;
  held_ = 0;
  if (!open_ || n == 0) return;
  if (!writer_.joinable()) return write_block(blocks_[0].data(), n);  // filled_count_ stays 0
  std::unique_lock<std::mutex> lock(ring_);
  block_n_[filled_count_ % kBlocks] = n;
  ++filled_count_;
  if (writer_asleep_ && filled_count_ - written_count_ >= kWakeWriterAt) filled_.notify_one();
  // The next block to fill must be one the writer is done with.
  main_waiting_ = true;
  freed_.wait(lock, [this] { return filled_count_ - written_count_ < kBlocks; });
  main_waiting_ = false;
}

void WavSink::writer_loop() {
  std::unique_lock<std::mutex> lock(ring_);
  for (;;) {
    if (written_count_ == filled_count_) {
      writer_asleep_ = true;
      filled_.wait(
          lock, [this] { return filled_count_ - written_count_ >= kWakeWriterAt || writer_stop_; });
      writer_asleep_ = false;
      if (written_count_ == filled_count_) return;  // stopped, and nothing left
    }
    const std::size_t at = written_count_ % kBlocks;
    lock.unlock();
    write_block(blocks_[at].data(), block_n_[at]);
    lock.lock();
    ++written_count_;
    if (main_waiting_) freed_.notify_one();
  }
}

void WavSink::stop_writer() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(ring_);
    writer_stop_ = true;
    filled_.notify_one();
  }
  writer_.join();  // after the last block it was handed
}

void WavSink::write_block(short* samples, std::size_t n) {
  // After a write failed the file is not wanted: nothing more is written.
  if (!write_error_.empty()) return;
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint16_t>(samples[i]);
      samples[i] = static_cast<short>((v >> 8) | (v << 8));  // WAV is little-endian
    }
  }
  reserve_ahead(n * sizeof(short));
  const std::size_t bytes = n * sizeof(short);
  if (const int failed = write_all(fd_, {reinterpret_cast<const char*>(samples), bytes})) {
    note_error(failed);
    return;
  }
  written_ += static_cast<off_t>(bytes);
  write_back_early();
}

void WavSink::write_back_early() {
#if defined(__linux__)
  // The finished file is flushed to the disk before it takes its name;
  // started here, megabyte by megabyte, the disk writes while the render
  // goes on, and the flush at the end waits for the last piece only (a
  // 10 MB render waited 4.7 ms for it, otherwise).
  // Only for an output file's descriptor (it is the output file that
  // flushes): a file the sink opened itself (benchmarks, tests) is not
  // flushed, and writing it back early would only make the render wait.
  constexpr off_t kWriteBackBytes = 1 << 20;
  if (!rewritable() || owned_.valid() || !write_back_ok_) return;
  const off_t end = written_;  // the header before them is rewritten at the end anyway
  if (end - written_back_ < kWriteBackBytes) return;
  if (::sync_file_range(fd_, written_back_, end - written_back_, SYNC_FILE_RANGE_WRITE) != 0) {
    write_back_ok_ = false;
    return;
  }
  written_back_ = end;
#endif
}

void WavSink::close() {
  if (!open_) return;
  synth_.finish_at_tick_end();
  convert(true);
  write_held();
  stop_writer();
  open_ = false;
  if (rewritable()) {
    give_back_reserve();
    if (write_error_.empty()) write_sizes();
  }
  if (const int failed = owned_.close(); failed != 0 && write_error_.empty()) {
    write_errno_ = failed;
    write_error_ = std::strerror(write_errno_);
  }
  fd_ = -1;
}

namespace {

bool rate_ok(int sample_rate, std::string& error) {
  if (sample_rate >= 8000 && sample_rate <= 384000) return true;
  error = "sample rate " + std::to_string(sample_rate) + " is outside 8000..384000";
  return false;
}

void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The fmt chunk of mono 16-bit PCM, header included.
std::string pcm_fmt_chunk(int sample_rate) {
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  std::string h = "fmt ";
  put_le(h, 16, 4);  // fmt chunk size
  put_le(h, 1, 2);   // PCM
  put_le(h, 1, 2);   // mono
  put_le(h, rate, 4);
  put_le(h, rate * 2, 4);  // bytes a second
  put_le(h, 2, 2);         // bytes a frame
  put_le(h, 16, 2);        // bits a sample
  return h;
}

// The canonical 44-byte PCM header, mono 16-bit, that every reader takes
// (Python's wave module among them), for `data_bytes` of samples. A stream
// gives 0xFFFFFFFF for both sizes: not known while the samples flow.
constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
constexpr off_t kWavHeader = 44;
std::string wav_header(int sample_rate, std::uint32_t riff_bytes, std::uint32_t data_bytes) {
  std::string h = "RIFF";
  put_le(h, riff_bytes, 4);
  h += "WAVE";
  h += pcm_fmt_chunk(sample_rate);
  h += "data";
  put_le(h, data_bytes, 4);
  return h;
}

std::string stream_header(int sample_rate) { return wav_header(sample_rate, kUnknown, kUnknown); }

// The header of a file holding `data_bytes` of samples: RIFF's size counts
// what follows its own field.
std::string file_header(int sample_rate, std::uint32_t data_bytes) {
  return wav_header(sample_rate, static_cast<std::uint32_t>(kWavHeader - 8) + data_bytes,
                    data_bytes);
}

// pread or pwrite of all `n` bytes at `at`, across short transfers and
// interrupted calls.
template <typename Buffer, typename Transfer>
bool transfer_all(Transfer transfer, int fd, Buffer* p, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t done = transfer(fd, p, n, at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    p += done;
    n -= static_cast<std::size_t>(done);
    at += done;
  }
  return true;
}

bool pwrite_all(int fd, const char* p, std::size_t n, off_t at) {
  return transfer_all(::pwrite, fd, p, n, at);
}

bool pread_all(int fd, char* p, std::size_t n, off_t at) {
  return transfer_all(::pread, fd, p, n, at);
}

// RIFF counts its sizes in 32 bits, and its size takes in the 36 bytes of
// header after it: samples past this many bytes need RF64.
constexpr std::uint64_t kRiffDataLimit = 0xFFFFFFFFull - 36;

}  // namespace

void WavSink::write_sizes() {
  if (static_cast<std::uint64_t>(written_) > kRiffDataLimit) return promote_past_riff();
  const std::string head = file_header(sample_rate_, static_cast<std::uint32_t>(written_));
  if (!pwrite_all(fd_, head.data(), head.size(), header_at_)) note_error(errno);
}

// A render only knows its length at the end, and RF64's ds64 chunk must come
// first (EBU Tech 3306), so a file that grew past RIFF's limit is moved up by
// the 36 bytes the ds64 chunk takes and given its RF64 header then: one more
// pass over the file, and only for renders over three hours at 48 kHz. Every
// smaller file stays the plain WAV it always was.
void WavSink::promote_past_riff() {
  const auto data_bytes = static_cast<std::uint64_t>(written_);
  const off_t data_at = header_at_ + kWavHeader;
  std::string head = "RF64";
  put_le(head, 0xFFFFFFFF, 4);  // the sizes are in ds64
  head += "WAVEds64";
  put_le(head, 28, 4);
  std::string fmt = pcm_fmt_chunk(sample_rate_);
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
  for (off_t end = data_at + written_; end > data_at;) {
    const off_t n = std::min<off_t>(static_cast<off_t>(block.size()), end - data_at);
    const off_t from = end - n;
    if (!pread_all(fd_, block.data(), static_cast<std::size_t>(n), from) ||
        !pwrite_all(fd_, block.data(), static_cast<std::size_t>(n), from + shift)) {
      note_error(errno);
      return;
    }
    end = from;
  }
  if (!pwrite_all(fd_, head.data(), head.size(), header_at_)) note_error(errno);
}

namespace {

// The header goes out first, where the descriptor stands: for a file, with
// no samples yet, to be given its sizes at the close; for a stream, the
// header of unknown sizes. A file whose header cannot be written cannot be
// created; a stream's header that fails is a write error of the run, like
// any later one.
std::unique_ptr<SpeakerSink> sink_on(int fd, bool rewritable, UniqueFd owned,
                                     const std::string& name, int sample_rate, std::string& error) {
  const off_t at = rewritable ? ::lseek(fd, 0, SEEK_CUR) : -1;
  const int failed =
      write_all(fd, rewritable ? file_header(sample_rate, 0) : stream_header(sample_rate));
  if (failed != 0 && rewritable) {
    error = name + ": System error : " + std::strerror(failed) + ".";
    return nullptr;  // closing what it owns
  }
  return std::make_unique<WavSink>(fd, sample_rate, at, std::move(owned), failed);
}

}  // namespace

std::unique_ptr<SpeakerSink> make_wav_sink(OutputFile& out, int sample_rate, std::string& error) {
  if (!rate_ok(sample_rate, error)) return nullptr;
  const std::string name = out.is_stdout() ? "standard output" : out.path();
  return sink_on(out.fd(), out.seekable(), UniqueFd(), name, sample_rate, error);
}

std::unique_ptr<WavSink> make_wav_sink(int fd, int sample_rate, int& error_number) {
  std::string bad_rate;
  error_number = rate_ok(sample_rate, bad_rate) ? 0 : EINVAL;
  const off_t at = error_number == 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
  if (error_number == 0 && at < 0) error_number = errno;
  if (error_number == 0) error_number = write_all(fd, file_header(sample_rate, 0));
  if (error_number != 0) return nullptr;
  return std::make_unique<WavSink>(fd, sample_rate, at, UniqueFd());
}

std::unique_ptr<SpeakerSink> make_wav_sink(const std::string& path, int sample_rate,
                                           std::string& error) {
  if (!rate_ok(sample_rate, error)) return nullptr;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  const int raw = fd.get();
  return sink_on(raw, true, std::move(fd), path, sample_rate, error);
}

}  // namespace zb
