// Writes the synthesizer's step table as a C++ source file, so that the
// program carries it ready made (src/tone/step_table.h). Run by the build:
//   zb-step-table OUTPUT.cpp
// Every float is written as a hexadecimal literal, which reads back to the
// very same bits.
#include <cstdio>
#include <memory>

#include "tone/step_table.h"

namespace {

void write_floats(std::FILE* f, const std::array<float, zb::kPadded>& v) {
  std::fputs("{{", f);
  for (int k = 0; k < zb::kPadded; ++k) {
    if (k) std::fputs(k % 8 == 0 ? ",\n    " : ",", f);
    std::fprintf(f, "%af", static_cast<double>(v[k]));
  }
  std::fputs("}}", f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zb-step-table OUTPUT.cpp\n");
    return 2;
  }
  const auto table = std::make_unique<zb::StepTable>(zb::compute_step_table());
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs("// Written by zb-step-table (tools/step_table) at build time.\n"
             "#include \"tone/step_table.h\"\n\n"
             "namespace zb {\n\n"
             "namespace {\n"
             "constinit const StepTable kTable = {{{\n",
             f);
  for (int p = 0; p < zb::kPhases; ++p) {
    std::fprintf(f, "  // phase %d\n  {", p);
    write_floats(f, table->phase[p].row);
    std::fputs(",\n   ", f);
    write_floats(f, table->phase[p].slope);
    std::fputs("},\n", f);
  }
  std::fputs("}}};\n"
             "}  // namespace\n\n"
             "const StepTable& step_table() { return kTable; }\n\n"
             "}  // namespace zb\n",
             f);
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
