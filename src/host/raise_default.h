// Ending (or stopping) the process by a signal as if no handler had been
// there: the signal's default action is put back and the signal raised
// again. Async-signal-safe, for the end of a handler.
#pragma once

namespace zb {

void set_default_and_raise(int sig) noexcept;

}  // namespace zb
