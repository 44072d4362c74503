// The catalogue: the sounds as a page to hear and see (--catalogue DIR).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "options.h"
#include "tone/sink.h"

namespace zb::render {

// Plays sound `id` as `--sound ID` (with `--state` when `state` is given)
// renders it, into `sink`. The run's exit status, and in `report` the
// run-time error report when it ended in one.
using SoundRun = int (*)(int id, std::optional<std::uint32_t> state, SpeakerSink& sink,
                         std::string& report);

// Renders each sound with `run` into DIR/sound-NN.wav, draws DIR/sound-NN.png
// from that file and writes DIR/legend.png and DIR/index.html, all into a
// new folder that takes DIR's place only when every file is complete (an
// old catalogue there is replaced whole, or left as it was). Exit status 0;
// 2 when DIR cannot be made or replaced; 1 when a file cannot be written or
// a sound does not render.
int write_catalogue(const Options& o, SoundRun run);

}  // namespace zb::render
