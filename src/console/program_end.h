// The program end that every run goes through, once.
#pragma once
#include <functional>
#include <vector>

#include "console/console.h"
#include "console/errors.h"

namespace zb {

// Clean-up steps registered at start; each runs once, in the order they were
// registered, before the key wait and before anything is set back.
class EndHooks {
 public:
  void register_end_hook(std::function<void()> hook) { hooks_.push_back(std::move(hook)); }
  void run_all();

 private:
  std::vector<std::function<void()>> hooks_;
  bool ran_ = false;
};

// Writes the report of an error, runs the end hooks, waits for a key after
// an error at the console, and returns the exit status: 0 for a normal end
// and the end of redirected input, the error's code after a run-time error
// (the original always gave 0, which reported failures as success).
int finish_run(const ProgramEnd& end, Console& console, EndHooks& hooks);

}  // namespace zb
