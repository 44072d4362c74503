/*
 * Keeps up to four paths in static slots and, when an ending signal arrives, removes what they
 * name before the process dies by that same signal. Ordinary code fills and clears the slots
 * through hold and release, and the handler walks the same array. Nothing is removed until
 * remove_unfinished_outputs_on_signals has installed that handler.
 */
#include "host/files/unfinished.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstring>

#include "host/files/output_file.h"
#include "host/raise_default.h"
#include "host/unique_fd.h"

namespace zb {

namespace unfinished {

namespace {

constexpr std::size_t kSlots = 4;  // a render writes two files at most, a catalogue one folder
struct Slot {
  std::array<char, PATH_MAX> path{};
  Kind kind = Kind::File;
  volatile std::sig_atomic_t used = 0;
};
std::array<Slot, kSlots> slots;

// The files in a folder of our own: only system calls, the names read into
// a buffer on the handler's stack.
void remove_files_in(const char* path) {
  // O_NOFOLLOW makes the open fail when the path itself is a symbolic link, so files in a folder
  // it points to are not touched.
  const UniqueFd dir(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return;
  alignas(dirent64) char buf[4096];
  for (;;) {
    const ssize_t n = ::getdents64(dir.get(), buf, sizeof buf);
    if (n <= 0) break;
    // One read returns several records of differing length, so d_reclen is the step to the next.
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        ::unlinkat(dir.get(), e->d_name, 0);
      }
    }
  }
}

void remove_folder(const char* path) {
  remove_files_in(path);
  ::rmdir(path);
}

void on_end_signal(int sig) {
  for (Slot& s : slots) {
    if (!s.used) continue;
    if (s.kind == Kind::Folder) {
      remove_folder(s.path.data());
    } else {
      ::unlink(s.path.data());
    }
  }
  set_default_and_raise(sig);
}

}  // namespace

void hold(const std::string& path, Kind kind) {
  if (path.size() >= PATH_MAX) return;
  for (Slot& slot : slots) {
    if (slot.used) continue;
    // The length check above leaves room for the terminating zero copied here.
    std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
    slot.kind = kind;
    slot.used = 1;
    return;
  }
}

// Clears only the first match: a path held twice needs two releases.
void release(const std::string& path) {
  for (Slot& slot : slots) {
    if (slot.used && path == slot.path.data()) {
      slot.used = 0;
      return;
    }
  }
}

}  // namespace unfinished

void remove_unfinished_outputs_on_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    // A signal ignored at the start, as SIGHUP is under nohup, stays ignored.
    if (before.sa_handler == SIG_IGN && !(before.sa_flags & SA_SIGINFO)) continue;
    struct sigaction sa {};
    sa.sa_handler = unfinished::on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace zb
