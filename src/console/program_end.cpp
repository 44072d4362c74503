/*
 * Ends a run in a fixed order: error report, hooks, key wait, exit status.
 */
#include "console/program_end.h"

namespace zb {

void EndHooks::run_all() {
  if (ran_) return;
  // Set before the loop, so a hook that calls run_all again starts nothing.
  ran_ = true;
  for (auto& hook : hooks_) hook();
}

int finish_run(const ProgramEnd& end, Console& console, EndHooks& hooks) {
  if (end.why == ProgramEnd::Why::Error) {
    console.write_error_report(error_report_line(end.code, end.site));
  }
  hooks.run_all();
  if (end.code != 0 && console.input_is_console() && console.output_is_console()) {
    console.hit_any_key();
  }
  return end.code;
}

}  // namespace zb
