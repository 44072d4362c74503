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

std::string take_all(KeyReader& reader) {
  std::string keys;
  while (reader.has_key()) keys += reader.take_key();
  return keys;
}

TEST_F(KeyReaderPipe, FifteenKeysWaitAndTheRestAreReadAndDropped) {
  KeyReader reader(fds_[0], KeyDecoder{});
  send("abcdefghijklmnopqrst");  // 20 keys
  reader.read_ready();
  EXPECT_EQ(reader.keystrokes(), 20u);
  EXPECT_EQ(take_all(reader), "abcdefghijklmno");
  send("u\x1b[Av");  // taken keys make room again, in typing order
  reader.read_ready();
  EXPECT_EQ(take_all(reader), std::string("u\0Hv", 4));
}

TEST_F(KeyReaderPipe, TheViewersReaderLeavesKeysUnreadUntilThoseReadAreTaken) {
  KeyReader reader(fds_[0], KeyDecoder{}, KeyReader::WhenFull::Wait);
  // The first chunk ends inside arrow up: its rest is still unread when
  // the chunk's keys are taken, and must not be split from it.
  std::string flood(KeyReader::kChunkBytes - 1, 'a');
  send(flood + "\x1b[A" + "zz");
  reader.read_ready();
  reader.read_ready();  // keys wait: nothing more is read
  EXPECT_EQ(reader.keystrokes(), flood.size());
  EXPECT_EQ(take_all(reader), flood);
  reader.wait(0);
  EXPECT_EQ(take_all(reader), std::string("\0Hzz", 4));
  EXPECT_EQ(reader.keystrokes(), flood.size() + 3);
}

TEST_F(KeyReaderPipe, TheEndOfInputSettlesWhatIsHeld) {
  for (auto when_full : {KeyReader::WhenFull::Drop, KeyReader::WhenFull::Wait}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    KeyReader reader(fds[0], KeyDecoder{}, when_full);
    ASSERT_EQ(::write(fds[1], "x\x1b", 2), 2);
    ::close(fds[1]);
    std::string keys;
    while (!reader.ended()) {
      reader.wait(-1);
      keys += take_all(reader);
    }
    keys += take_all(reader);
    EXPECT_EQ(keys, "x\x1b");
    ::close(fds[0]);
  }
}

}  // namespace
}  // namespace zb
