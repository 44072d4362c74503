// play_music on any text: it plays, or it raises "Illegal function call",
// "Out of memory" or "Type mismatch"; nothing else, and never a crash, a
// hang or a leak.
//
// Input: the main text, then optionally a line feed and the text of the
// first variable below, so that sub-text calls reach a text the fuzzer
// shapes too. The other variables are fixed and their ids known (the first
// is 0x0100), so the seeds can refer to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/errors.h"
#include "console/numbers/variables.h"
#include "tone/engine.h"
#include "tone/music.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string main_text = input.substr(0, split);
  const std::string sub_text = split == std::string::npos ? "" : input.substr(split + 1);

  zb::Variables vars;
  vars.add_text(sub_text);   // 0x0100
  vars.add_text("CDEFGAB");  // 0x0101
  vars.add_text(             // 0x0102
      "T200L64MLC#DD#EFF#GG#AA#B>CC#DD#EFP8.<C#DD#EFF#GG#AA#B>CC#DD#EFFED#DC#C<BA#AG#GGF#FED#"
      "DC#");
  vars.add_text("");                        // 0x0103
  vars.add_number(zb::kTypeInteger, 3);     // 0x0104
  vars.add_number(zb::kTypeSingle, 120.5);  // 0x0105
  vars.add_number(zb::kTypeDouble, -2.5);   // 0x0106
  vars.add_number(zb::kTypeDouble, 1e9);    // 0x0107
  vars.add_number(zb::kTypeInteger, 300);   // 0x0108

  zb::ToneEngine engine(nullptr, nullptr);
  engine.reserve_queue();
  zb::MusicPlayer music(engine, vars);
  music.init_music_state();
  try {
    music.play_music(main_text);
    // Whatever the first text left set, a plain tune still plays.
    music.play_music("CDE");
  } catch (const zb::ProgramEnd& end) {
    const bool expected = end.why == zb::ProgramEnd::Why::Error &&
                          (end.code == zb::kIllegalFunctionCall || end.code == zb::kOutOfMemory ||
                           end.code == zb::kTypeMismatch);
    if (!expected) std::abort();
  }
  const zb::MusicState& s = music.state();
  if (s.tempo < 32 || s.default_length < 1 || s.default_length > 64 || s.octave > 6) std::abort();
  engine.drain();
  return 0;
}
