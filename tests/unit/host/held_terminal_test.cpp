// A terminal that holds its output (tcflow TCOOFF, as the Linux console's
// Scroll Lock does): the bell and the unblocked writes return at once, on a
// real pseudo-terminal, and what it did not take is not rung later.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/audio/real_time_sink.h"
#include "host/unblocked_output.h"

namespace zb {
namespace {

TEST(HeldTerminal, TheBellAndTheScreensBytesNeverWait) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_EXIT(
      {
        ::dup2(slave, STDOUT_FILENO);
        ::tcflow(slave, TCOOFF);
        ::alarm(10);  // a write that waits is ended by SIGALRM: the test fails
        for (int i = 0; i < 200; ++i) ring_terminal_bell();
        const int fd = unblocked_terminal();
        if (fd < 0) std::_Exit(3);
        if (write_unblocked(fd, std::string(4096, 'x')) != 0) std::_Exit(4);
        if (write_within(fd, "leave", 40) != EAGAIN) std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::tcflow(slave, TCOON);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char got[64];
  EXPECT_EQ(::read(master, got, sizeof got), -1) << "nothing held back to come later";
  ::close(master);
  ::close(slave);
}

TEST(HeldTerminal, ATerminalThatTakesBytesGetsThemAll) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(write_within(slave, "\x1b[1;25r", 40), 0);
  char got[64];
  EXPECT_EQ(::read(master, got, sizeof got), 7);
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace zb
