// The sounds listed (--list) and shown as a page (--catalogue DIR).
#pragma once
#include <cstdio>

#include "options.h"

namespace zb::render {

// One line a sound: number, family, name, the length range it can take.
int list_sounds(std::FILE* out);

// Renders each sound as `--sound N` (and the options' --state) would, with
// `render`, into DIR/sound-NN.wav, draws DIR/sound-NN.png from that file
// and writes DIR/legend.png and DIR/index.html. Exit status as a render's.
using Renderer = int (*)(const Options&);
int write_catalogue(const Options& o, Renderer render);

}  // namespace zb::render
