// An output folder that appears only complete, as OutputFile does for one
// file.
//
// Its files are written into a new folder made beside the target,
// ".NAME.XXXXXX" in the same parent, which only this user can enter while
// it is written. When the writer says it is complete its files go to the
// disk and it takes the target's name; the folder that had the name is
// swapped out in the same step and then removed. A run that fails, or is
// ended by a signal (remove_unfinished_outputs_on_signals), removes the new
// folder and leaves the old one as it was. Every file in the new folder is
// made there by the writer, so no write can go through a symbolic link to
// a file elsewhere; a link in the old folder is removed with it, never
// followed.
//
// A target that is a symbolic link to a folder keeps pointing there: the
// folder it names is replaced. The old folder and the parent are held open
// from the start, and the commit works through them: a folder that takes
// the name meanwhile is never swapped out or emptied (the commit fails),
// and the name is never taken from something that appeared in its place.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace zb {

class OutputFolder {
 public:
  // The names of the files a writer makes. An old folder holding anything
  // else is not replaced: that would be lost with it.
  using Names = bool (*)(std::string_view name);

  // Makes the new folder for `path` (and the target's parents, if need
  // be). On failure returns null and sets `error` to one line saying what
  // could not be done and why, in strerror's words where the system said
  // it ("cannot replace the folder 'x': Permission denied").
  static std::unique_ptr<OutputFolder> open(const std::string& path, Names ours,
                                            std::string& error);
  ~OutputFolder();  // abandon(), unless committed
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::string& path() const { return path_; }  // as the user gave it
  // Whether a folder had the target's name when the writing began.
  bool replaces() const { return replaces_; }

  // Creates `name` in the new folder, for reading and writing; it must not
  // be there yet. The descriptor, or -1 with errno set.
  int create(const std::string& name) const;

  // The writer is done: every file goes to the disk, then the new folder
  // takes the target's name and the old one is removed. False (and
  // `error`) when the files could not be flushed or the name not taken; the
  // target then stays as it was. Files that someone put into the old
  // folder meanwhile are kept there, under its temporary name, and `left`
  // says where (empty otherwise).
  bool commit(std::string& error, std::string& left);
  // Not wanted: the new folder and its files are removed, the target stays
  // as it was. Idempotent.
  void abandon();

 private:
  OutputFolder(std::string path, std::string target, std::string temp, int fd, int parent_fd,
               int old_fd, mode_t mode, Names ours);

  std::string path_;
  std::string target_;  // the folder replaced, links resolved
  std::string temp_;    // the new folder until the commit, then the old one
  int fd_;              // the new folder
  int parent_fd_;       // the folder that holds both, from the start
  int old_fd_;          // the folder that had the name at the start; -1: none
  bool replaces_;
  mode_t mode_;  // the finished folder's: the old one's, or a new folder's
  Names ours_;
  bool done_ = false;
};

}  // namespace zb
