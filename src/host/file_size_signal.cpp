/*
 * Sets one signal's disposition for the whole process, all threads included.
 */
#include "host/file_size_signal.h"

#include <csignal>

namespace zb {

// SIG_IGN, unlike a handler, also survives exec into child programs.
void ignore_file_size_signal() noexcept { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace zb
