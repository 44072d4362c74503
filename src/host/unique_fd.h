// A descriptor this code owns: closed when its owner goes, moved but never
// copied, so it is closed exactly once.
#pragma once

namespace zb {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held (a failure unseen) and holds `fd` instead.
  void reset(int fd = -1) noexcept;
  // Closes it now: 0, or the errno of a close that failed, which for a file
  // just written can be the first news of a write that did not reach it.
  // Async-signal-safe, as reset() is.
  int close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace zb
