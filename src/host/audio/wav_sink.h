// The speaker's sound as a WAV file: mono, 16-bit, at a chosen sample rate.
// Sample n lies n / rate seconds after the start of the first tick; every
// tick (silent ones too) lasts 2048 / 1193180 s, and the file ends where the
// last tick stepped ends.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tone/sink.h"
#include "tone/synth.h"

typedef struct sf_private_tag SNDFILE;

namespace zb {

class WavSink final : public SpeakerSink {
 public:
  // Use make_wav_sink, which reports a file that cannot be created.
  // `write_error`: a write that already failed (a stream's header).
  // `file_fd`: the file under `file`, when it can be rewritten in place (it
  // becomes RF64 at the close if it passed 4 GiB); closed at the close when
  // `owns_fd`.
  WavSink(SNDFILE* file, int sample_rate, std::string write_error = {}, int file_fd = -1,
          bool owns_fd = false);
  ~WavSink() override;  // closes the file if close() was not called
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override {}  // the file's timeline goes on in silence
  void close() override;

  // Empty while every sample so far reached the file; otherwise why not.
  const std::string& write_error() const { return write_error_; }

 private:
  // Converts the synthesizer's readable samples to 16 bits (all of them, or
  // while a good block is ready), writing each full piece.
  void convert(bool all);
  void write_held();  // writes the converted samples held so far
  // Room in the file reserved ahead of the writes, and what is left of it
  // given back at the close (file_fd_ only).
  void reserve_ahead(std::size_t bytes);
  void give_back_reserve();
  void write_back_early();  // starts the disk's writing of what is written
  static void promote_past_riff(int fd, int sample_rate, std::string& error);

  SquareSynth synth_;
  SNDFILE* file_;
  std::vector<short> shorts_;  // converted, not yet written
  std::size_t held_ = 0;
  off_t written_ = 0;   // sample bytes written
  off_t reserved_ = 0;  // the file's first bytes reserved so far
  bool reserve_ok_ = true;
  off_t written_back_ = 0;  // bytes whose writing to disk has been started
  bool write_back_ok_ = true;
  std::string write_error_;
  int sample_rate_;
  int file_fd_;
  bool owns_fd_;
};

class OutputFile;

// Writes the WAV file into `out`, which outlives the sink; whoever opened
// `out` commits it once the sink is closed and its write_error() is empty.
// A file that can be rewritten in place gets its sizes at the end, as the
// plain 44-byte PCM WAV, or as RF64 once it passes 4 GiB, where RIFF's
// 32-bit sizes end.
// A stream (a pipe) gets a plain PCM header whose sizes say "unknown"
// (0xFFFFFFFF), as players expect of a WAV on a pipe, and then the samples.
// On failure returns null and sets `error` to one line saying why.
std::unique_ptr<SpeakerSink> make_wav_sink(OutputFile& out, int sample_rate, std::string& error);

// The same, straight into the file at `path`, created or truncated (for
// benchmarks and tests).
std::unique_ptr<SpeakerSink> make_wav_sink(const std::string& path, int sample_rate,
                                           std::string& error);

}  // namespace zb
