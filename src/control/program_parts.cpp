/*
 * Builds one run's parts, then lends them out as references that must not outlive them.
 */
#include "control/program.h"

namespace zb {

// Members initialise in declaration order, so music and sounds must stay declared after their
// arguments.
ProgramParts::ProgramParts(SpeakerSink* sink, Trace* trace)
    : engine(sink, trace),
      music(engine, variables),
      sounds(make_sound_context(random, engine, music, variables)) {}

Services ProgramParts::services(Console& console, const Clock& clock, bool fixed_state) {
  return Services{console, clock, engine, sounds, hooks, fixed_state};
}

}  // namespace zb
