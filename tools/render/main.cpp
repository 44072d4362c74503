// zingbat-render: the program and its tone output in virtual time, with the
// speaker driver's work written as a trace (docs/RENDER.md).
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls.h"
#include "catalogue.h"
#include "console/memory_console.h"
#include "console/program_end.h"
#include "control/program.h"
#include "host/audio/stream_identity.h"
#include "host/audio/wav_sink.h"
#include "host/file_size_signal.h"
#include "host/files/output_file.h"
#include "host/standard_fds.h"
#include "host/system_clock.h"
#include "host/unique_fd.h"
#include "keys.h"
#include "list.h"
#include "options.h"
#include "play_device.h"

namespace zb::render {

namespace {

constexpr int kBadOption = 2;
constexpr int kOutputFailed = 1;  // the run went well, its trace or WAV file did not
constexpr int kNotHeard = 1;      // the run went well, its --play was not heard in full

int bad_option(const std::string& why) {
  std::fprintf(stderr, "zingbat-render: %s\nTry 'zingbat-render --help'.\n", why.c_str());
  return kBadOption;
}

// One render: the program's parts with the scripted console in place of
// the terminal, and the clock the options name.
struct RenderRun {
  RenderRun(const Options& o, SpeakerSink* sink, Trace* trace)
      : parts(sink, trace),
        console(join_words(o.args), o.keys, trace),
        fixed_clock(o.time.value_or(LocalTime{})) {
    console.attach_time(&parts.engine);
    if (o.tick_limit) parts.engine.set_tick_limit(*o.tick_limit);
    if (o.state) parts.random.set_state(*o.state);
    // A run that only a key ends, with no tick limit: once its keys are
    // used up it ends as at the end of redirected input, never polls on
    // for ever.
    if (o.mode == Mode::WholeRun && !o.tick_limit &&
        only_a_key_ends(normalise_command_tail(join_words(o.args)))) {
      console.end_polls_without_keys();
    }
  }

  ProgramParts parts;
  MemoryConsole console;
  SystemClock system_clock;
  FixedClock fixed_clock;
};

int whole_run(const Options& o, RenderRun& run) {
  const Clock& clock = o.time ? static_cast<const Clock&>(run.fixed_clock) : run.system_clock;
  Services services = run.parts.services(run.console, clock, o.state.has_value());
  return run_zingbat(services);
}

// --sound, --music and --tone: the services prepare themselves as at
// program start, then the one piece runs and the queue drains; no seeding
// and no clear screen.
int single_run(RenderRun& run, const std::function<void()>& piece) {
  Services services = run.parts.services(run.console, run.fixed_clock);
  return run_to_end(services, [&] {
    piece();
    run.parts.engine.drain();  // closing the device plays out what it holds
  });
}

std::function<void()> piece_of(const Options& o, ProgramParts& parts) {
  switch (o.mode) {
    case Mode::Sound:
      return [&o, &parts] {
        // The options take only ids of the sound table, 1..kSoundCount.
        play_sound(parts.sounds, o.sound_id);
      };
    case Mode::Music: return [&o, &parts] { call_play_music(parts.music, o.music_text); };
    case Mode::Tones:
      return [&o, &parts] {
        for (const ToneCall& t : o.tones) call_tone(parts.engine, t.frequency, t.duration);
      };
    default: return [] {};
  }
}

int run_of(const Options& o, RenderRun& run) {
  return o.mode == Mode::WholeRun ? whole_run(o, run) : single_run(run, piece_of(o, run.parts));
}

// A failed run's report: the last thing it wrote, without the console's
// "print " (empty when it wrote nothing).
std::string report_line(const MemoryConsole& console) {
  const auto& events = console.events();
  if (events.empty()) return {};
  const std::string& last = events.back();
  return last.substr(last.rfind("print ", 0) == 0 ? 6 : 0);
}

// What --play plays, for the stream's name in the desktop's mixer.
std::string what_plays(const Options& o) {
  switch (o.mode) {
    case Mode::Sound:
      return "sound " + std::to_string(o.sound_id) + ", " + std::string(sound_row(o.sound_id).name);
    case Mode::Music: return "a music text";
    case Mode::Tones: return "tones";
    default: return std::string(stream_identity::kRunPlays);
  }
}

// The catalogue's sounds: each as --sound renders it, into the catalogue's
// own WAV sink.
int catalogue_sound(int id, std::optional<std::uint32_t> state, SpeakerSink& sink,
                    std::string& report) {
  Options one;
  one.mode = Mode::Sound;
  one.sound_id = id;
  one.state = state;
  RenderRun run(one, &sink, nullptr);
  const int status = run_of(one, run);
  if (status != 0) report = report_line(run.console);
  return status;
}

class TraceFile {
 public:
  ~TraceFile() {
    if (file_ && file_ != stdout) std::fclose(file_);
  }
  // Empty, or why the file cannot be written.
  std::string open(OutputFile* out) {
    if (!out) return {};
    if (out->is_stdout()) {
      file_ = stdout;
    } else {
      // Its own descriptor: the stream closes it, the output file keeps its own.
      UniqueFd fd(::dup(out->fd()));
      file_ = fd.valid() ? ::fdopen(fd.get(), "wb") : nullptr;
      if (!file_) {
        return "cannot write the trace file '" + out->path() + "': " + std::strerror(errno);
      }
      fd.release();  // the stream's now
      // Large writes: a whole run's trace is hundreds of KB. (The C library
      // takes a size only together with a buffer.)
      buffer_.resize(1 << 16);
      std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    }
    trace_ = std::make_unique<FileTrace>(file_);
    return {};
  }
  Trace* trace() const { return trace_.get(); }
  bool on_stdout() const { return file_ == stdout; }
  // A write of the stream has failed: the trace cannot be whole any more.
  bool write_failed() const { return file_ && std::ferror(file_); }
  // Empty when the trace was written out in full; otherwise why not.
  std::string close() {
    if (!file_) return {};
    std::string why;
    if (std::fflush(file_) != 0) {
      why = std::strerror(errno);
    } else if (std::ferror(file_)) {
      why = "a write failed";
    }
    if (file_ != stdout && std::fclose(file_) != 0 && why.empty()) why = std::strerror(errno);
    file_ = nullptr;
    return why;
  }

 private:
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;  // the stream's, until it is closed
  std::unique_ptr<FileTrace> trace_;
};

// Between the engine and the WAV sink (or no sink): a render whose trace
// or WAV file can no longer be written whole (a full disk, a file-size
// limit) ends at that step, as at a tick limit; going on could keep
// nothing more, and a run that only keys end would go on for ever.
class EndOnFailedWrite final : public SpeakerSink {
 public:
  EndOnFailedWrite(SpeakerSink* sink, const WavSink* wav, const TraceFile& trace)
      : sink_(sink), wav_(wav), trace_(trace) {}
  void attach(ToneEngine& engine) { engine_ = &engine; }

  void speaker_tick(std::uint16_t divisor) override {
    if (sink_) sink_->speaker_tick(divisor);
    if ((wav_ && wav_->write_failed()) || trace_.write_failed()) {
      engine_->set_tick_limit(engine_->now());  // checked at the end of this step
    }
  }
  void speaker_sets(std::uint16_t divisor, bool stops) override {
    if (sink_) sink_->speaker_sets(divisor, stops);
  }
  void speaker_idle() override {
    if (sink_) sink_->speaker_idle();
  }
  void sound_starts() override {
    if (sink_) sink_->sound_starts();
  }
  void close() override {
    if (sink_) sink_->close();
  }

 private:
  SpeakerSink* sink_;
  const WavSink* wav_;
  const TraceFile& trace_;
  ToneEngine* engine_ = nullptr;
};

std::string shown_name(const OutputFile& out) {
  return out.is_stdout() ? "standard output" : out.path();
}

// What a render writes to: the output files, the trace over one of them
// and the sink (the WAV file's, --play's device, or none).
struct Outputs {
  std::unique_ptr<OutputFile> trace_out;
  std::unique_ptr<OutputFile> wav_out;
  TraceFile trace_file;
  std::unique_ptr<SpeakerSink> sink;
  // --play's: what of the play was not heard, asked once the device is closed.
  std::function<std::string()> unheard;
};

// The first phase: every output opened before anything runs. Returns 0, or
// the exit status of a refusal (said on standard error).
int open_outputs(const Options& o, Outputs& out) {
  std::string why;
  if (o.trace_path && !(out.trace_out = OutputFile::open(*o.trace_path, why))) {
    return bad_option("cannot write the trace file: " + why);
  }
  if (o.wav_path && !(out.wav_out = OutputFile::open(*o.wav_path, why))) {
    return bad_option("--wav: " + why);
  }
  if (out.trace_out && out.wav_out && out.trace_out->same_file_as(*out.wav_out)) {
    // One would lose the other, or the two would mix in one pipe.
    return bad_option("--trace " + out.trace_out->path() + " and --wav " + out.wav_out->path() +
                      " are one file");
  }
  if (out.wav_out && out.wav_out->is_stdout() && ::isatty(STDOUT_FILENO)) {
    return bad_option("--wav -: standard output is a terminal; send it to a pipe or a file");
  }
  if (std::string e = out.trace_file.open(out.trace_out.get()); !e.empty()) return bad_option(e);
  if (out.wav_out) {
    out.sink = make_wav_sink(*out.wav_out, o.rate_hz, why);
    if (!out.sink) return bad_option("--wav: " + why);
  }
  if (o.play) {
    PlayDevice device = open_play_device(
        [](const std::string& line) { std::fprintf(stderr, "zingbat-render: %s\n", line.c_str()); },
        o.rate_hz, what_plays(o), why);
    out.sink = std::move(device.sink);
    out.unheard = std::move(device.unheard);
    if (!out.sink) {
      std::fprintf(stderr, "zingbat-render: --play: %s\n", why.c_str());
      return kOutputFailed;
    }
  }
  return 0;
}

// The last phase. A trace or a WAV file cut short must not pass for a good
// render: the files take their names only when every one of them is
// complete (should the trace's rename work and the WAV file's fail, the
// trace stays: it is whole). Returns whether all were written.
bool close_outputs(Outputs& out) {
  bool written = true;
  if (std::string e = out.trace_file.close(); !e.empty()) {
    std::fprintf(stderr, "zingbat-render: %s: the trace could not be written in full: %s\n",
                 shown_name(*out.trace_out).c_str(), e.c_str());
    written = false;
  }
  auto* wav = dynamic_cast<WavSink*>(out.sink.get());
  if (wav) wav->close();  // the run's end closed it already; its writer has finished
  if (wav && !wav->write_error().empty()) {
    std::fprintf(stderr, "zingbat-render: %s: the WAV file could not be written in full: %s\n",
                 shown_name(*out.wav_out).c_str(), wav->write_error().c_str());
    written = false;
  }
  const std::initializer_list<OutputFile*> files = {out.trace_out.get(), out.wav_out.get()};
  // Both files go to the disk at once: the trace's flush would otherwise
  // wait for its own journal commit before the WAV file's writing began.
  if (written) {
    for (OutputFile* f : files) {
      if (f) f->start_write_back();
    }
  }
  for (OutputFile* f : files) {
    if (!f) continue;
    if (!written) {
      f->abandon();
    } else if (std::string e; !f->commit(e)) {
      std::fprintf(stderr, "zingbat-render: %s\n", e.c_str());
      written = false;
    }
  }
  return written;
}

int render(const Options& o) {
  ignore_file_size_signal();
  remove_unfinished_outputs_on_signals();

  Outputs out;
  if (const int refused = open_outputs(o, out); refused != 0) return refused;

  Trace* trace = out.trace_file.trace();
  // A device plays on whatever happens to the trace; files end with it.
  EndOnFailedWrite guarded(out.sink.get(), dynamic_cast<WavSink*>(out.sink.get()), out.trace_file);
  RenderRun run(o, o.play ? out.sink.get() : &guarded, trace);
  guarded.attach(run.parts.engine);
  int status = run_of(o, run);
  if (trace) trace->event(run.parts.engine.now(), end_event(status));
  // Without the trace on standard output nobody would see why the run
  // failed: the report line goes to standard error as well.
  if (status != 0 && !out.trace_file.on_stdout()) {
    if (const std::string line = report_line(run.console); !line.empty()) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  // The run's end closed the device: a play not heard in full says so, and
  // a script can tell it by the status, as by paplay's.
  if (out.unheard) {
    if (const std::string u = out.unheard(); !u.empty()) {
      std::fprintf(stderr, "zingbat-render: %s\n", u.c_str());
      if (status == 0) status = kNotHeard;
    }
  }

  const bool written = close_outputs(out);
  return status == 0 && !written ? kOutputFailed : status;
}

}  // namespace

}  // namespace zb::render

int main(int argc, char** argv) {
  zb::hold_standard_descriptors();
  using namespace zb::render;
  const ParseResult parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) return bad_option(parsed.error);
  const Options& o = parsed.options;
  if (o.mode == Mode::Help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (o.mode == Mode::Version) {
    // The one version of the project, set in its top CMakeLists.txt.
    std::printf("zingbat-render %s\n", ZB_VERSION);
    return 0;
  }
  if (o.mode == Mode::Keys) return run_key_viewer();
  try {
    if (o.mode == Mode::List) return list_sounds(stdout);
    if (o.mode == Mode::Catalogue) return write_catalogue(o, catalogue_sound);
    return render(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zingbat-render: internal failure: %s\n", e.what());
    return 1;
  }
}
