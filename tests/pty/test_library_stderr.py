"""While the terminal is the program's, what a library writes to standard
error does not land on the screen: it is caught and shown on the notice row,
and said whole once the terminal is put back. libpulse is the library here:
PULSE_LOG=4 has it log its connection's steps to standard error, as it
would its warnings."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import PtyRun, bin_path  # noqa: E402

ROW = re.compile(rb"\x1b7\x1b\[25;1H\x1b\[K([^\x1b]*)\x1b8")
LEAVE = b"\x1b7\x1b[25;1H\x1b[K\x1b[1;25r\x1b8\x1b[?12l\x1b[?25h"
LIBRARY_LINE = b"Trying to connect to unix:/nonexistent/zingbat-test..."


class LibraryStderr(unittest.TestCase):
    def run_with_chatter(self, args, cols=80):
        """Five sounds (one may, by its draws, play nothing) with no server:
        the notice comes, and libpulse writes at every retry."""
        run = PtyRun([bin_path("zingbat"), *args], cols=cols, env={
            "ZINGBAT_AUDIO": "pulse", "PULSE_SERVER": "unix:/nonexistent/zingbat-test",
            "PULSE_LOG": "4"})
        self.addCleanup(run.close)
        self.assertEqual(run.wait(60), (0, None))
        screen, _, after = run.output.partition(LEAVE)
        return screen, after

    def test_a_library_s_lines_go_to_the_notice_row_and_then_to_standard_error(self):
        for cols in (80, 40):
            with self.subTest(cols=cols):
                screen, after = self.run_with_chatter(["5"], cols)
                # Nothing of the library's outside the notice row's writes.
                self.assertNotIn(b"Trying to connect", ROW.sub(b"", screen), screen)
                rows = ROW.findall(screen)
                self.assertTrue(any(r.startswith(b"A library wrote (Trying to conn") for r in rows),
                                rows)
                self.assertTrue(all(len(r.decode()) < cols for r in rows), rows)
                # Said whole where it stays, with zingbat's own name.
                self.assertIn(b"zingbat: A library wrote (" + LIBRARY_LINE + b").\r\n", after)
                # The program's own notice keeps the row once it is there:
                # the retries' chatter after it is kept for the end.
                self.assertTrue(rows[-1].startswith(b"No sound device."), rows)

    def test_standard_error_is_given_back_at_the_end(self):
        # The closing line is written to the terminal itself, not lost in
        # the pipe that caught the library.
        _, after = self.run_with_chatter(["5"])
        self.assertRegex(after, rb"zingbat: \d+\.\d s of sound went unheard; ")
        self.assertTrue(after.endswith(b"\r\n"), after[-100:])

    def test_not_caught_when_standard_error_is_not_the_screen(self):
        # Standard error to a file, the screen a terminal (script(1) makes
        # it): the library's lines go to the file as they always did, and the
        # program's notices are lines beside them.
        with tempfile.TemporaryFile() as err:
            p = subprocess.run(["script", "-qec", "%s 1 2>&%d" % (bin_path("zingbat"), err.fileno()),
                                "/dev/null"], pass_fds=(err.fileno(),), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, timeout=60, env=dict(
                                   os.environ, TERM="xterm", ZINGBAT_AUDIO="pulse",
                                   PULSE_SERVER="unix:/nonexistent/zingbat-test", PULSE_LOG="4"))
            self.assertEqual(p.returncode, 0)
            err.seek(0)
            text = err.read()
        self.assertIn(LIBRARY_LINE + b"\n", text)
        self.assertNotIn(b"A library wrote", text)
        self.assertIn(b"zingbat: No sound device (", text)


if __name__ == "__main__":
    unittest.main()
