// An output file that appears only complete.
//
// A regular file (or a name not yet taken) is written under a temporary name
// beside its target, ".NAME.XXXXXX" in the same folder, and renamed over it
// only when the writer says it is complete: a render that fails, or is
// killed, leaves no file that could pass as good, and a file already there
// under that name stays as it was until the new one replaces it whole. "-"
// is standard output. A device or a FIFO is written as it stands (there is
// nothing to rename over), and so is a pipe named as a descriptor
// (/dev/fd/N, /proc/self/fd/N: a shell's >(...)).
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

namespace zb {

class OutputFile {
 public:
  // Opens the file to be written for `path`. On failure returns null and
  // sets `error` to one line saying why.
  static std::unique_ptr<OutputFile> open(const std::string& path, std::string& error);
  ~OutputFile();  // abandon(), unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }  // as the user gave it
  bool is_stdout() const { return fd_ == 1; }
  // The file can be rewritten in place (a header patched at the end): a
  // regular file not opened for appending.
  bool seekable() const { return seekable_; }
  // Both outputs end up in one file (the same name, a link to it, or a
  // descriptor of it), or write into one pipe: what one writes, the other
  // would lose or mix. Character devices are never one (/dev/null takes
  // any number of outputs).
  bool same_file_as(const OutputFile& other) const;

  // The writer is done: the disk's writing of the file is started, without
  // waiting for it. Called for every file before the first commit, the
  // files go to the disk side by side and each commit waits only for what
  // is left of its own.
  void start_write_back();
  // The writer is done and everything reached the file: it goes to the disk
  // and takes the target's name. False (and `error`) when that failed; the
  // target then stays as it was.
  bool commit(std::string& error);
  // Not wanted: the temporary file is removed, the target stays as it was.
  // Idempotent.
  void abandon();

 private:
  OutputFile(std::string path, int fd, std::string temp, std::string target, bool seekable);
  // The file or pipe this output ends in: its device and inode, or for a
  // name not yet taken its folder's and the name. `known` false: a
  // character device, or nothing to tell.
  struct Identity {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
  };
  Identity identity() const;
  static std::unique_ptr<OutputFile> open_as_it_stands(const std::string& path, std::string& error);

  std::string path_;
  int fd_;
  std::string temp_;    // empty when written as it stands
  std::string target_;  // what the temporary file is renamed to
  bool seekable_;
  bool done_ = false;
};

// A SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE that ends the process
// removes the temporary files of outputs still open, then ends it by that
// signal as before. Call once, from the main thread, before other threads
// start; signals the process was started with ignored stay ignored.
void remove_unfinished_outputs_on_signals();

}  // namespace zb
