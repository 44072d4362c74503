#include "host/files/output_file.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/raise_default.h"

namespace zb {

namespace {

std::string why(const std::string& what, int error_number) {
  return what + ": " + std::strerror(error_number);
}

// The temporary files a signal handler removes: fixed slots of static
// storage, so the handler reads them with no allocation or lock. A slot is
// filled before it is marked used and unmarked before its file goes.
constexpr std::size_t kTempSlots = 4;  // a render writes two at most
struct TempSlot {
  std::array<char, PATH_MAX> path{};
  volatile std::sig_atomic_t used = 0;
};
std::array<TempSlot, kTempSlots> temp_slots;

void hold_for_signals(const std::string& temp) {
  if (temp.size() >= PATH_MAX) return;  // too long to hold: only the handler misses it
  for (TempSlot& slot : temp_slots) {
    if (slot.used) continue;
    std::memcpy(slot.path.data(), temp.c_str(), temp.size() + 1);
    slot.used = 1;
    return;
  }
}

void release_for_signals(int slot) {
  if (slot >= 0) temp_slots[static_cast<std::size_t>(slot)].used = 0;
}

int slot_of(const std::string& temp) {
  for (std::size_t i = 0; i < kTempSlots; ++i) {
    if (temp_slots[i].used && temp == temp_slots[i].path.data()) return static_cast<int>(i);
  }
  return -1;
}

void on_end_signal(int sig) {
  for (TempSlot& s : temp_slots) {
    if (s.used) ::unlink(s.path.data());
  }
  set_default_and_raise(sig);
}

// The mode a new file gets from open(): 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool rewritable(int fd) {
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) &&
         ::lseek(fd, 0, SEEK_CUR) >= 0;
}

}  // namespace

OutputFile::OutputFile(std::string path, int fd, std::string temp, std::string target,
                       bool seekable)
    : path_(std::move(path)),
      fd_(fd),
      temp_(std::move(temp)),
      target_(std::move(target)),
      seekable_(seekable) {}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "an empty file name";
    return nullptr;
  }
  if (path == "-") {
    return std::unique_ptr<OutputFile>(new OutputFile(path, 1, {}, {}, rewritable(1)));
  }
  // A symbolic link keeps pointing where it did: the file it names is the
  // target.
  std::string target = path;
  struct stat st {};
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
      target = resolved;
    } else {
      // A link to a file not yet there: the file is made where it points.
      const ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
      if (n <= 0) {
        error = why(path, errno);
        return nullptr;
      }
      target.assign(resolved, static_cast<std::size_t>(n));
      if (target[0] != '/') target = folder_of(path) + "/" + target;
    }
    exists = ::stat(target.c_str(), &st) == 0;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    error = path + ": is a folder";
    return nullptr;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO (/dev/null, a named pipe): nothing to rename over.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      error = why(path, errno);
      return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(path, fd, {}, {}, rewritable(fd)));
  }
  // A file that could not be written stays refused, though its folder
  // would let it be replaced.
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    error = why(path, errno);
    return nullptr;
  }
  if (!exists && errno != ENOENT) {
    error = why(path, errno);
    return nullptr;
  }
  std::string temp = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = why(path, errno);
    return nullptr;
  }
  // The finished file has the mode the old one had, or a new file's.
  const mode_t mode = exists ? (st.st_mode & 07777) : new_file_mode();
  if (::fchmod(fd, mode) != 0) {
    error = why(path, errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  hold_for_signals(temp);
  return std::unique_ptr<OutputFile>(new OutputFile(path, fd, temp, target, true));
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::commit(std::string& error) {
  if (done_) return true;
  done_ = true;
  if (temp_.empty()) {
    if (is_stdout()) return true;
    if (::close(fd_) != 0) {
      error = why(path_, errno);
      return false;
    }
    return true;
  }
  // On the disk before it takes the name: a crash just after the rename
  // must not leave an empty file under it. The data and what finds it (the
  // size, the blocks) is what counts; its times need not wait.
  const bool written = ::fdatasync(fd_) == 0 || errno == EINVAL;
  const int write_errno = errno;
  const bool closed = ::close(fd_) == 0;
  const int close_errno = errno;
  const bool renamed = written && closed && ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!renamed) {
    error = why(path_, !written ? write_errno : !closed ? close_errno : errno);
  }
  release_for_signals(slot_of(temp_));
  if (!renamed) ::unlink(temp_.c_str());
  return renamed;
}

void OutputFile::start_write_back() {
#if defined(__linux__)
  // Only files that commit flushes; a file system that cannot is flushed
  // by the commit all the same.
  if (!done_ && !temp_.empty()) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void OutputFile::abandon() {
  if (done_) return;
  done_ = true;
  if (!is_stdout()) ::close(fd_);
  if (temp_.empty()) return;
  release_for_signals(slot_of(temp_));
  ::unlink(temp_.c_str());
}

void remove_unfinished_outputs_on_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    if (before.sa_handler == SIG_IGN && !(before.sa_flags & SA_SIGINFO)) continue;
    struct sigaction sa {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace zb
