#include "host/terminal/caught_stderr.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace zb {

namespace {

constexpr int kErr = STDERR_FILENO;

// The sanitizers' reports are not a library's complaint: they go to the
// standard error found at start, where the tests and the user read them.
void send_reports_to(int fd) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<long>(fd)));
#else
  (void)fd;
#endif
}

}  // namespace

CaughtStderr::CaughtStderr() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  saved_ = ::fcntl(kErr, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || ::dup2(ends[1], kErr) < 0) {
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  ::close(ends[1]);  // descriptor 2 holds it; dup2 left 2 without O_CLOEXEC
  read_ = ends[0];
  send_reports_to(saved_);
}

CaughtStderr::~CaughtStderr() {
  give_back();
  if (read_ >= 0) ::close(read_);
}

void CaughtStderr::read_ready() {
  if (read_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // empty (EAGAIN), or every write end closed
  }
}

std::vector<std::string> CaughtStderr::take_lines() {
  read_ready();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) lines.push_back(pending_.substr(start, end - start));
  }
  pending_.erase(0, start);
  // After give_back nothing more can come: an unfinished last line is whole.
  if (saved_ < 0 && !pending_.empty()) {
    lines.push_back(pending_);
    pending_.clear();
  }
  return lines;
}

void CaughtStderr::give_back() {
  if (saved_ < 0) return;
  ::dup2(saved_, kErr);  // also closes the pipe's last write end of ours
  send_reports_to(kErr);
  ::close(saved_);
  saved_ = -1;
  read_ready();
}

}  // namespace zb
