"""The window resized (TIOCSWINSZ on the pty, SIGWINCH to the program): at
its next output or wait the program sets the scroll region for the new
size, blanks the new last row, puts the cursor inside the new text area,
and wraps at the new width; what is on the screen is not redrawn."""
import fcntl
import os
import re
import struct
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import PtyRun, SDL_NOTICE_ON_ROW, bin_path, screen_lines  # noqa: E402

ENV = {"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "dummy"}
LOCK_LAST = b" the minimum.)"
EXIT_HINT = b"Enter ZINGBAT ? for help/info (good stuff!)"
REGION = re.compile(rb"\x1b\[1;\d+r")


def resize(run, rows, cols):
    fcntl.ioctl(run.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class Resize(unittest.TestCase):
    def start(self, *args):
        run = PtyRun([bin_path("zingbat"), *args], env=ENV)
        self.addCleanup(run.close)
        return run

    def test_a_key_wait_follows_the_new_size(self):
        run = self.start("LOUDLOCK")
        run.expect(LOCK_LAST)  # seven lines: the cursor is on row 8
        mark = len(run.output)
        # Too small for the layout: the old size stays, nothing is written.
        resize(run, 2, 80)
        time.sleep(0.5)
        run.read_some(0.1)
        self.assertEqual(run.output[mark:], b"")
        # 8 rows: the text area is rows 1..7, the cursor comes up to row 7.
        resize(run, 8, 20)
        run.expect(b"\x1b[1;7r\x1b[8;1H\x1b[K\x1b[7;1H")
        self.assertIsNone(run.poll())
        run.send(b"k")  # the secret key; the wait mode's clear follows the new size too
        run.expect(b"\x1b[1;7r\x1b[H\x1b[2J")
        cleared = len(run.output)
        run.send(b"k")  # the first shot: the exit hint, wrapped at 20 columns
        self.assertEqual(run.wait(), (0, None))
        self.assertEqual(screen_lines(run.output[cleared:]),
                         [EXIT_HINT[:20], EXIT_HINT[20:40], EXIT_HINT[40:]])
        self.assertEqual(run.settings(), run.settings_at_start)
        # The last row of the new size blanked, the scroll region reset.
        self.assertTrue(run.output.endswith(b"\x1b7\x1b[8;1H\x1b[K\x1b[1;8r\x1b8\x1b[?12l\x1b[?25h"),
                        run.output[-40:])

    def test_a_run_that_plays_follows_the_new_size_at_its_next_poll(self):
        run = self.start()
        run.expect(b"\x1b[2J")
        mark = len(run.output)
        resize(run, 10, 30)
        time.sleep(0.2)
        run.send(b"x")  # ends the endless run after its sound
        self.assertEqual(run.wait(45), (0, None))
        after = run.output[mark:]
        # The text area set once for the new size, and the whole screen
        # given back at the end.
        self.assertEqual(REGION.findall(after), [b"\x1b[1;9r", b"\x1b[1;10r"], after)
        self.assertLess(after.index(b"\x1b[1;9r\x1b[10;1H\x1b[K\x1b[1;1H"), after.index(b"Enter"))
        self.assertEqual(screen_lines(after), [EXIT_HINT[:30], EXIT_HINT[30:]])

    def test_the_notice_moves_to_the_new_last_row(self):
        # No device: the notice comes with the first sound of an endless run.
        run = PtyRun([bin_path("zingbat")],
                     env={"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "nosuchdriver"})
        self.addCleanup(run.close)
        run.expect(b"\x1b[25;1H\x1b[K" + SDL_NOTICE_ON_ROW[79])
        resize(run, 10, 30)
        # Row 10 blanked with the notice on it, fitted to the new width with
        # what to do, the cursor back where it was.
        m = run.expect(re.compile(rb"\x1b\[1;9r\x1b\[10;1H\x1b\[K([^\x1b]+)\x1b\[1;1H"), 45)
        self.assertEqual(m.group(1), SDL_NOTICE_ON_ROW[29])
        run.kill(15)
        self.assertEqual(run.wait(), (None, 15))


if __name__ == "__main__":
    unittest.main(verbosity=2)
