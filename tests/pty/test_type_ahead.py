"""Typing floods: however much is typed, at most 15 keys wait to be taken and
the program's memory stays the same; the key viewer shows every key of a
flood on a pipe in constant memory.

Memory is read from /proc (VmRSS before, VmHWM, the peak, after). The
limits are on the growth, so that a sanitizer build's larger start does not
matter; the figures are printed for the closing note.
"""
import os
import select
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import PtyRun, bin_path, child_env  # noqa: E402

LOCK_LAST = b" the minimum.)"
# A flood grows an unbounded queue by hundreds of megabytes; a bounded one
# by nothing. The margin covers the allocator's and the sound layer's own
# settling in the first seconds.
GROWTH_LIMIT_KB = 3 * 1024


def memory_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


def flood(run, seconds, chunk=b"xy" * 32768):
    """Types `chunk` over and over for `seconds` as fast as the terminal takes
    it; returns the bytes it took."""
    os.set_blocking(run.master, False)
    sent = 0
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        readable, writable, _ = select.select([run.master], [run.master], [], min(left, 0.1))
        if readable:
            run.read_some(0)
        if writable:
            try:
                sent += os.write(run.master, chunk)
            except BlockingIOError:
                pass
    os.set_blocking(run.master, True)
    return sent


class LockRunFlood(unittest.TestCase):
    def test_memory_stays_flat_while_a_used_up_lock_run_is_flooded(self):
        run = PtyRun([bin_path("zingbat"), "LOUDLOCK"], env={"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "dummy"})
        self.addCleanup(run.close)
        run.expect(LOCK_LAST)
        run.send(b"k")
        time.sleep(0.3)
        run.send(b"tu")  # trip and a missed second shot: no key ends it now
        time.sleep(1.0)
        before = memory_kb(run.proc.pid, "VmRSS")
        sent = flood(run, 8.0)
        peak = memory_kb(run.proc.pid, "VmHWM")
        self.assertIsNone(run.poll(), "the flood ended the run")
        print(f"lock run fed {sent / 1e6:.1f} MB: VmRSS {before / 1024:.1f} MB before, "
              f"peak {peak / 1024:.1f} MB", file=sys.stderr)
        # How much the terminal takes depends on how often the run polls (once
        # a sound, and a sound may last 14 s); the program's memory must not.
        self.assertGreater(sent, 0)
        self.assertLess(peak - before, GROWTH_LIMIT_KB)
        run.kill(15)
        self.assertEqual(run.wait(10), (None, 15))
        self.assertEqual(run.settings(), run.settings_at_start)


class KeyViewerFlood(unittest.TestCase):
    def test_a_piped_flood_is_shown_whole_in_constant_memory(self):
        # Never three of a kind in a row, so only the end of input ends it.
        keys = b"ab\x1b[Ac" * (8 * 1024 * 1024 // 6)
        lines_per_round = 4
        proc = subprocess.Popen([bin_path("zingbat-render"), "--keys"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                env=child_env())
        self.addCleanup(proc.kill)
        time.sleep(0.5)  # started and waiting for input
        start = memory_kb(proc.pid, "VmRSS")
        # The viewer writes more than it reads: feed from a thread, read here.
        feeder = threading.Thread(target=lambda: (proc.stdin.write(keys), proc.stdin.close()))
        feeder.start()
        counted = 0
        tail = b""
        peak_growth = 0
        while True:
            got = proc.stdout.read1(1 << 16)
            if not got:
                break
            counted += got.count(b"\n")
            tail = (tail + got)[-64:]
            try:
                peak_growth = max(peak_growth, memory_kb(proc.pid, "VmHWM") - start)
            except (FileNotFoundError, AssertionError):
                pass  # it has just ended
        feeder.join()
        self.assertEqual(proc.wait(30), 0)
        print(f"key viewer fed {len(keys) / 1e6:.1f} MB: peak growth {peak_growth / 1024:.1f} MB",
              file=sys.stderr)
        self.assertEqual(counted, len(keys) // 6 * lines_per_round)
        self.assertTrue(tail.endswith(b"61 a\n62 b\n0048 Up\n63 c\n"), tail)
        self.assertLess(peak_growth, GROWTH_LIMIT_KB)


if __name__ == "__main__":
    unittest.main(verbosity=2)
