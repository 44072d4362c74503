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

// Whether `name` in the folder `parent` is the folder open on `dir` (not
// another that took its name meanwhile).
bool is_folder(int parent, const std::string& name, int dir) {
  struct stat there {
  }, ours{};
  return ::fstatat(parent, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(dir, &ours) == 0 && S_ISDIR(there.st_mode) && there.st_dev == ours.st_dev &&
         there.st_ino == ours.st_ino;
}

// Removes the entries of the folder open on `dir` that are `ours` (all of
// them for null; a link is removed, never followed), then the folder
// itself, `name` in `parent`, if that is still it; true when it is gone.
// Every step goes by the descriptors: whatever has been renamed meanwhile,
// nothing is removed from any other folder.
bool remove_folder(int parent, const std::string& name, int dir, OutputFolder::Names ours) {
  for (const std::string& entry : names_in(dir)) {
    if (!ours || ours(entry)) ::unlinkat(dir, entry.c_str(), 0);
  }
  return is_folder(parent, name, dir) && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// Two names in `parent` swapped, or `from` put at `to` where nothing is.
bool exchange(int parent, const std::string& from, const std::string& to) {
  return ::renameat2(parent, from.c_str(), parent, to.c_str(), RENAME_EXCHANGE) == 0;
}
bool put_in_place(int parent, const std::string& from, const std::string& to) {
  if (::renameat2(parent, from.c_str(), parent, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot say "only where nothing is": check, then
  // rename (an empty folder that came meanwhile would be replaced).
  struct stat st {};
  if (::fstatat(parent, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(parent, from.c_str(), parent, to.c_str()) == 0;
}

}  // namespace

OutputFolder::OutputFolder(std::string path, std::string target, std::string temp, int fd,
                           int parent_fd, int old_fd, mode_t mode, Names ours)
    : path_(std::move(path)),
      target_(std::move(target)),
      temp_(std::move(temp)),
      fd_(fd),
      parent_fd_(parent_fd),
      old_fd_(old_fd),
      replaces_(old_fd >= 0),
      mode_(mode),
      ours_(ours) {}

std::unique_ptr<OutputFolder> OutputFolder::open(const std::string& path, Names ours,
                                                 std::string& error) {
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // The old folder and the parent, held from here: the commit swaps and
  // removes by them, not by names that may have changed hands meanwhile.
  int old_fd = -1;
  int parent_fd = -1;
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } close_old{old_fd}, close_parent{parent_fd};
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
    old_fd = open_folder(target);
    if (old_fd < 0 || ::access(target.c_str(), W_OK) != 0) {
      const int e = errno;
      return refused(std::strerror(e));
    }
    const std::string stranger = stranger_in(old_fd, ours);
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
  parent_fd = open_folder(folder_of(target));
  if (parent_fd < 0) return refused(std::strerror(errno));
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
  auto folder = std::unique_ptr<OutputFolder>(
      new OutputFolder(path, target, temp, fd, parent_fd, old_fd, mode, ours));
  old_fd = parent_fd = -1;  // the folder's now
  return folder;
}

OutputFolder::~OutputFolder() {
  abandon();
  if (old_fd_ >= 0) ::close(old_fd_);
  if (parent_fd_ >= 0) ::close(parent_fd_);
}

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
  // between the two. Only the folder that had the name at the start is
  // swapped out: one that took its place meanwhile is someone else's.
  const std::string name = name_of(target_);
  const std::string temp_name = name_of(temp_);
  std::string old_name = temp_name;
  {
    SignalsHeld held({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT});
    bool in_place = false;
    if (!replaces_) {
      in_place = put_in_place(parent_fd_, temp_name, name);
    } else if (!is_folder(parent_fd_, name, old_fd_)) {
      errno = 0;  // said below
    } else {
      in_place = exchange(parent_fd_, temp_name, name);
      if (!in_place && (errno == EINVAL || errno == ENOSYS)) {
        // An empty folder beside it, which the old one replaces.
        std::string aside = folder_of(target_) + "/." + name + ".XXXXXX";
        const bool made = ::mkdtemp(aside.data()) != nullptr;
        old_name = name_of(aside);
        if (made && ::renameat(parent_fd_, name.c_str(), parent_fd_, old_name.c_str()) == 0) {
          in_place = ::renameat(parent_fd_, temp_name.c_str(), parent_fd_, name.c_str()) == 0;
          const int e = errno;
          if (!in_place) ::renameat(parent_fd_, old_name.c_str(), parent_fd_, name.c_str());
          errno = e;
        } else if (made) {
          const int e = errno;
          ::unlinkat(parent_fd_, old_name.c_str(), AT_REMOVEDIR);
          errno = e;
        }
      }
      // Another folder slipped in between the look and the swap: put back.
      if (in_place && !is_folder(parent_fd_, old_name, old_fd_)) {
        if (old_name == temp_name) {
          exchange(parent_fd_, temp_name, name);
        } else {
          ::renameat(parent_fd_, name.c_str(), parent_fd_, temp_name.c_str());
          ::renameat(parent_fd_, old_name.c_str(), parent_fd_, name.c_str());
        }
        in_place = false;
        errno = 0;
      }
    }
    if (!in_place) {
      error = "cannot put the folder '" + path_ + "' in place: " +
              (errno != 0 ? std::strerror(errno)
                          : "another folder took its name while the new one was written");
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
  (void)::fsync(parent_fd_);  // the new name on the disk; nothing to undo if not
  if (replaces_ && !remove_folder(parent_fd_, old_name, old_fd_, ours_)) {
    left = folder_of(target_) + "/" + old_name;
  }
  return true;
}

void OutputFolder::abandon() {
  if (done_) return;
  done_ = true;
  // All of it: only the writer made files there.
  remove_folder(parent_fd_, name_of(temp_), fd_, nullptr);
  ::close(fd_);
  fd_ = -1;
  unfinished::release(temp_);
}

}  // namespace zb
