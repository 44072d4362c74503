"""A window of any size costs the program no memory: a lock or an endless run
resized to 10000 x 10000 and then to 65535 x 65535 (the most a terminal can
tell), or started at 10000 x 10000, keeps its peak memory where it was and goes
on until its own end. Where the build can run under an address-space limit
(not under AddressSanitizer, whose shadow memory needs terabytes of address
space), the runs are made under `ulimit -v 1048576` as well, in which a
screen kept as a rows x cols grid would end them with std::bad_alloc."""
import fcntl
import os
import resource
import struct
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import PtyRun, bin_path, child_env  # noqa: E402

ENV = {"ZINGBAT_AUDIO": "none"}
ZINGBAT = bin_path("zingbat")
LOCK_LAST = b" the minimum.)"
EXIT_HINT = b"Enter ZINGBAT ? for help/info (good stuff!)"
LIMIT_BYTES = 1 << 30
# What the run may add to its peak memory over a resize: far below the 100 MB
# a 10000 x 10000 grid takes.
GROWTH_KB = 16 * 1024


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT_BYTES, LIMIT_BYTES))


def limit_usable():
    """Whether this build starts at all under the address-space limit."""
    done = subprocess.run([ZINGBAT, "?"], stdin=subprocess.DEVNULL, capture_output=True,
                          env=child_env(ENV), preexec_fn=limit_address_space, timeout=60)
    return done.returncode == 0 and b"ZINGBAT accepts" in done.stdout


def resize(run, rows, cols):
    fcntl.ioctl(run.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


def region(rows):
    """The scroll region the program sets for a window of `rows` rows."""
    return b"\x1b[1;%dr" % (rows - 1)


class LargeWindows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.limited = limit_usable()
        if not cls.limited:
            print("this build cannot run under an address-space limit (AddressSanitizer): "
                  "peak memory alone is checked", file=sys.stderr)

    def start(self, *args, rows=25, cols=80):
        run = PtyRun([ZINGBAT, *args], env=ENV, rows=rows, cols=cols,
                     preexec=limit_address_space if self.limited else None)
        self.addCleanup(run.close)
        return run

    def resize_and_follow(self, run, rows, cols, base_kb, timeout_s=45):
        mark = len(run.output)
        resize(run, rows, cols)
        deadline = time.monotonic() + timeout_s
        while region(rows) not in run.output[mark:]:
            self.assertIsNone(run.poll(), run.output[mark:])
            self.assertLess(time.monotonic(), deadline, "the new size was not followed")
            run.read_some(0.1)
        self.assertLess(peak_kb(run.proc.pid) - base_kb, GROWTH_KB, (rows, cols))

    def test_a_lock_holds_through_resizes_to_the_largest_window(self):
        run = self.start("loudlock")
        run.expect(LOCK_LAST)
        base = peak_kb(run.proc.pid)
        self.resize_and_follow(run, 10000, 10000, base)
        run.send(b"s")  # the secret key; then the wait mode's blank screen
        run.expect(b"\x1b[1;9999r\x1b[H\x1b[2J")
        self.resize_and_follow(run, 65535, 65535, base)
        self.resize_and_follow(run, 24, 80, base)
        run.send(b"s")  # the first shot
        self.assertEqual(run.wait(), (0, None))
        self.assertIn(EXIT_HINT, run.output)

    def test_an_endless_run_holds_through_resizes_to_the_largest_window(self):
        run = self.start()
        run.expect(b"\x1b[2J")
        base = peak_kb(run.proc.pid)
        self.resize_and_follow(run, 10000, 10000, base)
        self.resize_and_follow(run, 65535, 65535, base)
        run.send(b"x")  # ends the run after its sound
        self.assertEqual(run.wait(45), (0, None))
        self.assertIn(EXIT_HINT, run.output)

    def test_a_lock_started_in_a_large_window(self):
        small = self.start("loudlock")
        small.expect(LOCK_LAST)
        run = self.start("loudlock", rows=10000, cols=10000)
        run.expect(LOCK_LAST)
        self.assertLess(peak_kb(run.proc.pid) - peak_kb(small.proc.pid), GROWTH_KB)
        run.send(b"s")
        run.expect(region(10000) + b"\x1b[H\x1b[2J")
        run.send(b"s")
        self.assertEqual(run.wait(), (0, None))


if __name__ == "__main__":
    unittest.main()
