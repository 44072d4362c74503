#include "host/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/files/path_parts.h"
#include "host/files/unfinished.h"

namespace zb {

namespace {

std::string why(const std::string& what, int error_number) {
  return what + ": " + std::strerror(error_number);
}

// The mode a new file gets from open(): 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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
  // What the name leads to, links followed (the magic ones of /dev/fd and
  // /proc/self/fd too): a pipe or a device there is written as it stands.
  // Such a link's own text ("pipe:[N]") is no file name.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return open_as_it_stands(path, error);
  }
  // A symbolic link keeps pointing where it did: the file it names is the
  // target.
  std::string target = path;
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
  if (exists && !S_ISREG(st.st_mode)) return open_as_it_stands(path, error);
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
  unfinished::hold(temp, unfinished::Kind::File);
  return std::unique_ptr<OutputFile>(new OutputFile(path, fd, temp, target, true));
}

std::unique_ptr<OutputFile> OutputFile::open_as_it_stands(const std::string& path,
                                                          std::string& error) {
  // A device or a FIFO (/dev/null, a named pipe, a shell's pipe): nothing
  // to rename over.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    error = why(path, errno);
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(path, fd, {}, {}, rewritable(fd)));
}

OutputFile::Identity OutputFile::identity() const {
  Identity id;
  struct stat st {};
  if (!temp_.empty()) {
    // Renamed over the target at the end: the target is the file, or where
    // it will be.
    if (::stat(target_.c_str(), &st) == 0) {
      id.known = true;
      id.dev = st.st_dev;
      id.ino = st.st_ino;
    } else if (::stat(folder_of(target_).c_str(), &st) == 0) {
      id.known = true;
      id.dev = st.st_dev;
      id.ino = st.st_ino;
      id.name = name_of(target_);
    }
    return id;
  }
  if (::fstat(fd_, &st) != 0 || S_ISCHR(st.st_mode)) return id;
  id.known = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

bool OutputFile::same_file_as(const OutputFile& other) const {
  const Identity a = identity();
  const Identity b = other.identity();
  return a.known && b.known && a.dev == b.dev && a.ino == b.ino && a.name == b.name;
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
  unfinished::release(temp_);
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
  unfinished::release(temp_);
  ::unlink(temp_.c_str());
}

}  // namespace zb
