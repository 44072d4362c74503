// The output folder on a real file system: what a signal leaves, and what
// becomes of files put into the old folder while the new one was written.
// (The render tool's catalogue tests cover the rest through the tool.)
#include "host/files/output_folder.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "host/files/output_file.h"
#include "host/write_all.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

bool ours(std::string_view name) { return name == "a.txt" || name == "b.txt"; }

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zb_folder_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    fs::create_directory(root_ / "cat");
    write(root_ / "cat" / "a.txt", "old a");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes `text` as `name` into the new folder.
  static void put(const OutputFolder& f, const std::string& name, const std::string& text) {
    const int fd = f.create(name);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_all(fd, text), 0);
    close(fd);
  }

  fs::path root_;
};

TEST_F(OutputFolderTest, AnEndingSignalTakesTheUnfinishedFolderAndLeavesTheOldOne) {
  const std::string cat = (root_ / "cat").string();
  EXPECT_EXIT(
      {
        remove_unfinished_outputs_on_signals();
        std::string error;
        auto f = OutputFolder::open(cat, ours, error);
        if (!f) std::_Exit(3);
        put(*f, "a.txt", "new a");
        put(*f, "b.txt", "new b");
        std::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(names(root_), std::set<std::string>{"cat"});
  EXPECT_EQ(names(root_ / "cat"), std::set<std::string>{"a.txt"});
  EXPECT_EQ(read(root_ / "cat" / "a.txt"), "old a");
}

TEST_F(OutputFolderTest, FilesPutIntoTheOldFolderMeanwhileAreKeptAndNamed) {
  std::string error, left;
  auto f = OutputFolder::open((root_ / "cat").string(), ours, error);
  ASSERT_TRUE(f) << error;
  EXPECT_TRUE(f->replaces());
  put(*f, "a.txt", "new a");
  write(root_ / "cat" / "mine.txt", "someone's");  // after the folder was checked
  ASSERT_TRUE(f->commit(error, left)) << error;
  EXPECT_EQ(names(root_ / "cat"), std::set<std::string>{"a.txt"});
  EXPECT_EQ(read(root_ / "cat" / "a.txt"), "new a");
  // The old folder keeps what was not ours to remove, and only that.
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(names(left), std::set<std::string>{"mine.txt"});
  EXPECT_EQ(read(fs::path(left) / "mine.txt"), "someone's");
  EXPECT_EQ(names(root_), (std::set<std::string>{"cat", fs::path(left).filename().string()}));
}

// The folder that had the name at the start is the one replaced and
// emptied, whatever has been renamed meanwhile: another folder that takes
// its place is left alone and the commit fails; one that appears where
// there was none is not replaced.
TEST_F(OutputFolderTest, AFolderThatTookTheNameMeanwhileIsLeftAlone) {
  std::string error, left;
  auto f = OutputFolder::open((root_ / "cat").string(), ours, error);
  ASSERT_TRUE(f) << error;
  put(*f, "a.txt", "new a");
  fs::rename(root_ / "cat", root_ / "cat-aside");
  fs::create_directory(root_ / "cat");
  write(root_ / "cat" / "a.txt", "a user's file of that name");
  EXPECT_FALSE(f->commit(error, left));
  EXPECT_EQ(error, "cannot put the folder '" + (root_ / "cat").string() +
                       "' in place: another folder took its name while the new one was written");
  EXPECT_EQ(read(root_ / "cat" / "a.txt"), "a user's file of that name");
  EXPECT_EQ(read(root_ / "cat-aside" / "a.txt"), "old a");
  EXPECT_EQ(names(root_), (std::set<std::string>{"cat", "cat-aside"})) << "nothing left behind";
}

TEST_F(OutputFolderTest, AFolderThatAppearedWhereThereWasNoneIsNotReplaced) {
  std::string error, left;
  auto f = OutputFolder::open((root_ / "new").string(), ours, error);
  ASSERT_TRUE(f) << error;
  EXPECT_FALSE(f->replaces());
  put(*f, "a.txt", "new a");
  fs::create_directory(root_ / "new");  // empty: a plain rename would replace it
  EXPECT_FALSE(f->commit(error, left));
  EXPECT_EQ(error,
            "cannot put the folder '" + (root_ / "new").string() + "' in place: File exists");
  EXPECT_EQ(names(root_ / "new"), std::set<std::string>{});
  EXPECT_EQ(names(root_), (std::set<std::string>{"cat", "new"}));
}

TEST_F(OutputFolderTest, TheOldFolderRenamedAfterTheSwapIsStillTheOneEmptied) {
  // The parent renamed meanwhile: the commit works in the folder it was
  // given, through the descriptors it holds.
  std::string error, left;
  auto f = OutputFolder::open((root_ / "cat").string(), ours, error);
  ASSERT_TRUE(f) << error;
  put(*f, "a.txt", "new a");
  fs::rename(root_, root_.string() + "-moved");
  const fs::path moved = root_.string() + "-moved";
  fs::create_directories(root_ / "cat");
  write(root_ / "cat" / "a.txt", "a user's file of that name");
  ASSERT_TRUE(f->commit(error, left)) << error;
  EXPECT_EQ(read(moved / "cat" / "a.txt"), "new a");
  EXPECT_EQ(names(moved), std::set<std::string>{"cat"});
  EXPECT_EQ(read(root_ / "cat" / "a.txt"), "a user's file of that name");
  fs::remove_all(moved);
}

}  // namespace
}  // namespace zb
