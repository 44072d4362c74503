// zingbat-render: the program and its tone output in virtual time, with the
// speaker driver's work written as a trace (docs/RENDER.md).
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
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
#include "host/files/output_file.h"
#include "host/standard_fds.h"
#include "host/system_clock.h"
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

// Everything one run uses, wired as zingbat's main wires it, with the
// scripted console in place of the terminal.
struct Rig {
  Rig(const Options& o, SpeakerSink* sink, Trace* trace)
      : engine(sink, trace),
        console(join_words(o.args), o.keys, trace),
        music(engine, variables),
        sounds(make_sound_context(random, engine, music, variables)),
        fixed_clock(o.time.value_or(LocalTime{})) {
    console.attach_time(&engine);
    if (o.tick_limit) engine.set_tick_limit(*o.tick_limit);
    if (o.state) random.set_state(*o.state);
    // A run that only a key ends, with no tick limit: once its keys are
    // used up it ends as at the end of redirected input, never polls on
    // for ever.
    if (o.mode == Mode::WholeRun && !o.tick_limit &&
        only_a_key_ends(normalise_command_tail(join_words(o.args)))) {
      console.end_polls_without_keys();
    }
  }

  ToneEngine engine;
  MemoryConsole console;
  Random random;
  Variables variables;
  MusicPlayer music;
  SoundContext sounds;
  EndHooks hooks;
  SystemClock system_clock;
  FixedClock fixed_clock;
};

int whole_run(const Options& o, Rig& rig) {
  const Clock& clock = o.time ? static_cast<const Clock&>(rig.fixed_clock) : rig.system_clock;
  Services services{rig.console, clock, rig.engine, rig.sounds, rig.hooks};
  services.fixed_state = o.state.has_value();
  return run_zingbat(services);
}

// --sound, --music and --tone: the services prepare themselves as at
// program start, then the one piece runs and the queue drains; no seeding
// and no clear screen.
int single_run(Rig& rig, const std::function<void()>& piece) {
  Services services{rig.console, rig.fixed_clock, rig.engine, rig.sounds, rig.hooks};
  return run_to_end(services, [&] {
    piece();
    rig.engine.drain();  // closing the device plays out what it holds
  });
}

std::function<void()> piece_of(const Options& o, Rig& rig) {
  switch (o.mode) {
    case Mode::Sound:
      return [&o, &rig] {
        // The options take only ids of the sound table, 1..kSoundCount.
        play_sound(rig.sounds, o.sound_id);
      };
    case Mode::Music: return [&o, &rig] { call_play_music(rig.music, o.music_text); };
    case Mode::Tones:
      return [&o, &rig] {
        for (const ToneCall& t : o.tones) call_tone(rig.engine, t.frequency, t.duration);
      };
    default: return [] {};
  }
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
  Rig rig(one, &sink, nullptr);
  const int status = single_run(rig, piece_of(one, rig));
  const auto& events = rig.console.events();
  if (status != 0 && !events.empty()) {
    const std::string& last = events.back();  // the report is the last thing written
    report = last.substr(last.rfind("print ", 0) == 0 ? 6 : 0);
  }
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
      const int fd = ::dup(out->fd());
      file_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
      if (!file_) {
        if (fd >= 0) ::close(fd);
        return "cannot write the trace file '" + out->path() + "': " + std::strerror(errno);
      }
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

int render(const Options& o) {
  // A file-size limit (ulimit -f) is a write that fails, reported like a
  // full disk, not a SIGXFSZ that kills the tool with its files half done.
  std::signal(SIGXFSZ, SIG_IGN);
  remove_unfinished_outputs_on_signals();

  std::unique_ptr<OutputFile> trace_out;
  std::unique_ptr<OutputFile> wav_out;
  std::string why;
  if (o.trace_path && !(trace_out = OutputFile::open(*o.trace_path, why))) {
    return bad_option("cannot write the trace file: " + why);
  }
  if (o.wav_path && !(wav_out = OutputFile::open(*o.wav_path, why))) {
    return bad_option("--wav: " + why);
  }
  if (trace_out && wav_out && trace_out->same_file_as(*wav_out)) {
    // One would lose the other, or the two would mix in one pipe.
    return bad_option("--trace " + trace_out->path() + " and --wav " + wav_out->path() +
                      " are one file");
  }
  if (wav_out && wav_out->is_stdout() && ::isatty(STDOUT_FILENO)) {
    return bad_option("--wav -: standard output is a terminal; send it to a pipe or a file");
  }
  TraceFile trace_file;
  if (std::string e = trace_file.open(trace_out.get()); !e.empty()) return bad_option(e);

  std::unique_ptr<SpeakerSink> sink;
  if (wav_out) {
    sink = make_wav_sink(*wav_out, o.rate_hz, why);
    if (!sink) return bad_option("--wav: " + why);
  }
  std::function<std::string()> unheard;
  if (o.play) {
    std::string why;
    PlayDevice device = open_play_device(
        [](const std::string& line) { std::fprintf(stderr, "zingbat-render: %s\n", line.c_str()); },
        o.rate_hz, what_plays(o), why);
    sink = std::move(device.sink);
    unheard = std::move(device.unheard);
    if (!sink) {
      std::fprintf(stderr, "zingbat-render: --play: %s\n", why.c_str());
      return kOutputFailed;
    }
  }

  Trace* trace = trace_file.trace();
  // A device plays on whatever happens to the trace; files end with it.
  EndOnFailedWrite guarded(sink.get(), dynamic_cast<WavSink*>(sink.get()), trace_file);
  Rig rig(o, o.play ? sink.get() : &guarded, trace);
  guarded.attach(rig.engine);
  int status = o.mode == Mode::WholeRun ? whole_run(o, rig) : single_run(rig, piece_of(o, rig));
  if (trace) trace->event(rig.engine.now(), end_event(status));

  // Without the trace on standard output nobody would see why the run
  // failed: the report line goes to standard error as well.
  const auto& events = rig.console.events();
  if (status != 0 && !trace_file.on_stdout() && !events.empty()) {
    const std::string& last = events.back();  // the report is the last thing written
    std::fprintf(stderr, "%s\n", last.substr(last.rfind("print ", 0) == 0 ? 6 : 0).c_str());
  }
  // The run's end closed the device: a play not heard in full says so, and
  // a script can tell it by the status, as by paplay's.
  if (unheard) {
    if (const std::string u = unheard(); !u.empty()) {
      std::fprintf(stderr, "zingbat-render: %s\n", u.c_str());
      if (status == 0) status = kNotHeard;
    }
  }
  // A trace or a WAV file cut short must not pass for a good render: the
  // files take their names only when every one of them is complete (should
  // the trace's rename work and the WAV file's fail, the trace stays: it is
  // whole).
  bool written = true;
  if (std::string e = trace_file.close(); !e.empty()) {
    std::fprintf(stderr, "zingbat-render: %s: the trace could not be written in full: %s\n",
                 shown_name(*trace_out).c_str(), e.c_str());
    written = false;
  }
  auto* wav = dynamic_cast<WavSink*>(sink.get());
  if (wav) wav->close();  // the run's end closed it already; its writer has finished
  if (wav && !wav->write_error().empty()) {
    std::fprintf(stderr, "zingbat-render: %s: the WAV file could not be written in full: %s\n",
                 shown_name(*wav_out).c_str(), wav->write_error().c_str());
    written = false;
  }
  // Both files go to the disk at once: the trace's flush would otherwise
  // wait for its own journal commit before the WAV file's writing began.
  if (written) {
    for (OutputFile* out : {trace_out.get(), wav_out.get()}) {
      if (out) out->start_write_back();
    }
  }
  for (OutputFile* out : {trace_out.get(), wav_out.get()}) {
    if (!out) continue;
    if (!written) {
      out->abandon();
    } else if (std::string e; !out->commit(e)) {
      std::fprintf(stderr, "zingbat-render: %s\n", e.c_str());
      written = false;
    }
  }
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
