// The key reader on a real pipe: what a poll makes of held escape bytes.
#include "host/terminal/key_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace zb {
namespace {

class KeyReaderPipe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fds_[2] = {-1, -1};
};

TEST_F(KeyReaderPipe, ALoneEscapeHeldByAPollIsSettledAtOnce) {
  KeyReader reader(fds_[0], KeyDecoder{});
  send("\x1b");
  reader.read_ready();
  EXPECT_FALSE(reader.has_key());  // it may still be the start of a sequence
  reader.settle_held(5);
  ASSERT_TRUE(reader.has_key());
  EXPECT_EQ(reader.take_key(), KeyText("\x1b"));
}

TEST_F(KeyReaderPipe, ASequenceWhoseRestFollowsIsNotSplit) {
  KeyReader reader(fds_[0], KeyDecoder{});
  send("\x1b");
  reader.read_ready();
  send("[A");  // the rest of arrow up, there before the poll settles
  reader.settle_held(5);
  ASSERT_TRUE(reader.has_key());
  EXPECT_EQ(reader.take_key(), KeyText("\0H", 2));
  EXPECT_FALSE(reader.has_key());
}

TEST_F(KeyReaderPipe, NothingHeldMeansNoWait) {
  KeyReader reader(fds_[0], KeyDecoder{});
  reader.read_ready();
  reader.settle_held(5);
  EXPECT_FALSE(reader.has_key());
}

}  // namespace
}  // namespace zb
