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
  // `fd`: the file's descriptor, open until the sink is closed, so that room
  // can be reserved ahead of the writes; -1 for none.
  WavSink(SNDFILE* file, int sample_rate, int fd = -1);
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
  void reserve_ahead(std::size_t bytes);
  void give_back_reserve();

  SquareSynth synth_;
  SNDFILE* file_;
  int fd_;
  off_t written_ = 0;   // sample bytes written
  off_t reserved_ = 0;  // the file's first bytes reserved so far
  std::vector<short> shorts_;  // converted, not yet written
  std::size_t held_ = 0;
  std::string write_error_;
};

// Creates (or truncates) the file at `path`. On failure returns null and
// sets `error` to one line saying why.
std::unique_ptr<SpeakerSink> make_wav_sink(const std::string& path, int sample_rate,
                                           std::string& error);

}  // namespace zb
