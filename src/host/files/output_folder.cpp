#include "host/files/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/files/path_parts.h"
#include "host/files/unfinished.h"
#include "host/signals_held.h"

namespace zb {

namespace {

// The mode a new folder gets from mkdir(): 0777 less the umask.
mode_t new_folder_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0777 & ~mask;
}

// The names in the folder open on `dir`, without "." and "..".
std::vector<std::string> names_in(int dir) {
  std::vector<std::string> names;
  const int own = ::dup(dir);
  DIR* d = own >= 0 ? ::fdopendir(own) : nullptr;
  if (!d) {
    if (own >= 0) ::close(own);
    return names;
  }
  ::rewinddir(d);  // the descriptor's place is shared with `dir`
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(d);
  return names;
}

int open_folder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The first entry of the folder `dir` that is not a file (or a link) the
// writer could have made; empty when there is none.
std::string stranger_in(int dir, OutputFolder::Names ours) {
  for (const std::string& name : names_in(dir)) {
    struct stat st {};
    const bool file = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
    if (!file || !ours(name)) return name;
  }
  return {};
}

// Removes the entries of the folder `path` that are `ours` (all of them
// for null; a link is removed, never followed), then the folder; true when
// it is gone.
bool remove_folder(const std::string& path, OutputFolder::Names ours) {
  const int dir = open_folder(path);
  if (dir < 0) return false;
  for (const std::string& name : names_in(dir)) {
    if (!ours || ours(name)) ::unlinkat(dir, name.c_str(), 0);
  }
  ::close(dir);
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace

OutputFolder::OutputFolder(std::string path, std::string target, std::string temp, int fd,
                           bool replaces, mode_t mode, Names ours)
    : path_(std::move(path)),
      target_(std::move(target)),
      temp_(std::move(temp)),
      fd_(fd),
      replaces_(replaces),
      mode_(mode),
      ours_(ours) {}

std::unique_ptr<OutputFolder> OutputFolder::open(const std::string& path, Names ours,
                                                 std::string& error) {
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  struct stat st {};
  const bool exists = !target.empty() && ::stat(target.c_str(), &st) == 0;  // a link's folder
  const std::string cannot =
      std::string(exists ? "cannot replace" : "cannot create") + " the folder '" + path + "': ";
  auto refused = [&](const std::string& reason) {
    error = cannot + reason;
    return nullptr;
  };
  if (target.empty()) return refused("an empty name");
  if (!exists && errno != ENOENT) return refused(std::strerror(errno));
  if (exists) {
    if (!S_ISDIR(st.st_mode)) return refused(std::strerror(ENOTDIR));
    char resolved[PATH_MAX];
    if (!::realpath(target.c_str(), resolved)) return refused(std::strerror(errno));
    target = resolved;
    if (target == "/") return refused("it is the root folder");
    // A folder whose files could not be removed stays refused, though its
    // parent would let it be swapped out.
    const int dir = open_folder(target);
    if (dir < 0 || ::access(target.c_str(), W_OK) != 0) {
      const int e = errno;
      if (dir >= 0) ::close(dir);
      return refused(std::strerror(e));
    }
    const std::string stranger = stranger_in(dir, ours);
    ::close(dir);
    if (!stranger.empty()) return refused("it holds '" + stranger + "', which would be lost");
  } else {
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0) {
      return refused(std::strerror(ENOENT));  // a link to a folder that is not there
    }
    std::error_code ec;
    std::filesystem::create_directories(folder_of(target), ec);
    if (ec) return refused(ec.message());
  }
  std::string temp = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
  if (!::mkdtemp(temp.data())) return refused(std::strerror(errno));
  unfinished::hold(temp, unfinished::Kind::Folder);
  const int fd = open_folder(temp);
  if (fd < 0) {
    error = cannot + std::strerror(errno);
    unfinished::release(temp);
    ::rmdir(temp.c_str());
    return nullptr;
  }
  const mode_t mode = exists ? (st.st_mode & 07777) : new_folder_mode();
  return std::unique_ptr<OutputFolder>(
      new OutputFolder(path, target, temp, fd, exists, mode, ours));
}

OutputFolder::~OutputFolder() { abandon(); }

int OutputFolder::create(const std::string& name) const {
  return ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool OutputFolder::commit(std::string& error, std::string& left) {
  left.clear();
  if (done_) return true;
  // On the disk before the folder takes the name: a crash just after must
  // not leave empty files under it. Every file's writing is started first,
  // so they go to the disk side by side, and then each is waited for.
  std::vector<int> files;
  int failed = 0;
  for (const std::string& name : names_in(fd_)) {
    const int f = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f < 0) {
      failed = errno;
      break;
    }
#if defined(__linux__)
    (void)::sync_file_range(f, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    files.push_back(f);
  }
  for (int f : files) {
    if (::fdatasync(f) != 0 && errno != EINVAL && failed == 0) failed = errno;
    ::close(f);
  }
  if (failed == 0 && ::fsync(fd_) != 0 && errno != EINVAL) failed = errno;
  if (failed == 0 && ::fchmod(fd_, mode_) != 0) failed = errno;
  if (failed != 0) {
    error = "cannot write the folder '" + path_ + "': " + std::strerror(failed);
    abandon();
    return false;
  }

  // The old folder swapped out and the new one in, in one step where the
  // file system can, else one after the other; no signal ends the process
  // between the two.
  std::string old = temp_;
  {
    SignalsHeld held({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT});
    bool in_place = false;
    if (!replaces_) {
      in_place = ::rename(temp_.c_str(), target_.c_str()) == 0;
    } else {
      in_place =
          ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0;
      if (!in_place && (errno == EINVAL || errno == ENOSYS)) {
        // An empty folder beside it, which the old one replaces.
        std::string aside = folder_of(target_) + "/." + name_of(target_) + ".XXXXXX";
        const bool made = ::mkdtemp(aside.data()) != nullptr;
        if (made && ::rename(target_.c_str(), aside.c_str()) == 0) {
          in_place = ::rename(temp_.c_str(), target_.c_str()) == 0;
          const int e = errno;
          if (!in_place) ::rename(aside.c_str(), target_.c_str());
          errno = e;
          old = aside;
        } else if (made) {
          const int e = errno;
          ::rmdir(aside.c_str());
          errno = e;
        }
      }
    }
    if (!in_place) {
      error = "cannot put the folder '" + path_ + "' in place: " + std::strerror(errno);
      abandon();
      return false;
    }
    // What is left under the temporary name now is the old folder, or
    // nothing: no signal removes it from here on.
    unfinished::release(temp_);
  }
  done_ = true;
  ::close(fd_);
  fd_ = -1;
  const int parent = open_folder(folder_of(target_));
  if (parent >= 0) {
    (void)::fsync(parent);  // the new name on the disk; nothing to undo if not
    ::close(parent);
  }
  if (replaces_ && !remove_folder(old, ours_)) left = old;
  return true;
}

void OutputFolder::abandon() {
  if (done_) return;
  done_ = true;
  ::close(fd_);
  fd_ = -1;
  remove_folder(temp_, nullptr);  // all of it: only the writer made files there
  unfinished::release(temp_);
}

}  // namespace zb
