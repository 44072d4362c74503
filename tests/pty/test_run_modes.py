"""The real zingbat in a pseudo-terminal: how each run mode starts and stops.

Sound goes to SDL's dummy driver, which plays in real time without a
device. The program seeds itself from the clock, so which sounds play
differs from run to run; waits allow for the longest sound.
"""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import PtyRun, bin_path, strip_controls  # noqa: E402

EXIT_HINT = b"Enter ZINGBAT ? for help/info (good stuff!)"
LOCK_FIRST = b"Enter secret key with which to exit program"
LOCK_LAST = b" the minimum.)"

# The longest single sound plays for well under a minute (sound 15 with
# step 1: 2002 tones of 4 driver ticks, about 14 s), so a run told to stop
# ends within that after its current sound.
SOUND_LIMIT_S = 45


def listen(run, seconds):
    """Collects the run's output for `seconds`."""
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        run.read_some(left)


class RunModes(unittest.TestCase):
    def setUp(self):
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.close()

    def start(self, *args):
        r = PtyRun([bin_path("zingbat"), *args], env={"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "dummy"})
        self.runs.append(r)
        return r

    def test_endless_run_stops_after_a_keypress(self):
        r = self.start()
        listen(r, 1.0)
        self.assertIsNone(r.poll(), "an endless run must keep playing")
        self.assertNotIn(EXIT_HINT, r.output)
        pressed = time.monotonic()
        r.send(b"x")
        self.assertEqual(r.wait(SOUND_LIMIT_S), (0, None))
        print(f"keypress to end: {time.monotonic() - pressed:.3f} s", file=sys.stderr)
        self.assertIn(EXIT_HINT, r.output)

    def test_ctrl_c_is_a_key_not_a_break(self):
        # In an endless run Ctrl-C is a keystroke like any other: the run ends
        # normally with the exit hint, not by a signal.
        r = self.start()
        listen(r, 0.5)
        r.send(b"\x03")
        self.assertEqual(r.wait(SOUND_LIMIT_S), (0, None))
        self.assertIn(EXIT_HINT, r.output)

    def test_pounce_waits_for_a_key_then_plays_until_the_next(self):
        r = self.start("pounce")
        listen(r, 1.0)
        self.assertIsNone(r.poll())
        r.send(b"a")  # swallowed: it only starts the alarm
        listen(r, 1.0)
        self.assertIsNone(r.poll(), "the first key must not end a pounce run")
        self.assertNotIn(EXIT_HINT, r.output)
        r.send(b"b")
        self.assertEqual(r.wait(SOUND_LIMIT_S), (0, None))
        self.assertIn(EXIT_HINT, r.output)

    def test_lock_run_opened_with_its_secret_key(self):
        r = self.start("LOUDLOCK")
        r.expect(LOCK_FIRST)
        r.expect(LOCK_LAST)
        r.send(b"k")
        listen(r, 0.5)
        self.assertIsNone(r.poll())
        after_text = strip_controls(r.output[r.output.index(LOCK_LAST) + len(LOCK_LAST):])
        self.assertNotIn(b"k", after_text, "the secret key must not be echoed")
        r.send(b"k")
        self.assertEqual(r.wait(10), (0, None))
        self.assertIn(EXIT_HINT, r.output)

    def used_up_lock(self):
        """A lock run with both shots missed: secret k, trip t, then u as the
        second shot (typed with the trip, so the first alert cycle polls it)."""
        r = self.start("LOUDLOCK")
        r.expect(LOCK_LAST)
        r.send(b"k")
        listen(r, 0.3)
        r.send(b"tu")
        listen(r, 0.5)
        return r

    def test_used_up_lock_runs_until_sigterm_and_puts_the_terminal_back(self):
        r = self.used_up_lock()
        for _ in range(3):
            r.send(b"k")
            listen(r, 0.7)
        self.assertIsNone(r.poll(), "no key may end a lock run whose shots are used up")
        self.assertNotIn(EXIT_HINT, r.output)
        r.kill(signal.SIGTERM)
        self.assertEqual(r.wait(10), (None, signal.SIGTERM))
        self.assertEqual(r.settings(), r.settings_at_start)

    def test_used_up_lock_says_how_out_and_that_way_works(self):
        # On the notice row, fitted: the way out for this terminal, the
        # README's pkill line with its name; run as shown, it ends the run.
        for cols, shown in ((80, "Lock shots used up. Close the window, or elsewhere: %s."),
                            (40, "Lock shots used up. Close the window.")):
            with self.subTest(cols=cols):
                r = PtyRun([bin_path("zingbat"), "LOUDLOCK"], cols=cols,
                           env={"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "dummy"})
                self.runs.append(r)
                name = os.ttyname(r.slave)[len("/dev/"):]
                command = "pkill -x -t %s zingbat" % name
                r.expect(LOCK_LAST)
                self.assertNotIn(b"Lock shots", r.output)
                r.send(b"k")
                listen(r, 0.3)
                r.send(b"t")
                listen(r, 0.5)
                self.assertNotIn(b"Lock shots", r.output, "one shot is left")
                r.send(b"u")
                row = (shown % command if "%s" in shown else shown).encode()
                # Polled at the next alert cycle, after the sound playing.
                r.expect(b"\x1b[25;1H\x1b[K" + row + b"\x1b8", SOUND_LIMIT_S)
                subprocess.run(command.split(), check=True, timeout=10)
                self.assertEqual(r.wait(10), (None, signal.SIGTERM))
                self.assertEqual(r.settings(), r.settings_at_start)

    def test_break_keys_do_not_stop_a_run(self):
        r = self.used_up_lock()
        for key in (b"\x03", b"\x1a", b"\x1c"):  # Ctrl-C, Ctrl-Z, Ctrl-\
            r.send(key)
            listen(r, 0.7)
            self.assertIsNone(r.poll(), f"{key!r} stopped the run")
        # Not stopped either: Ctrl-Z would leave it stopped but alive. (As a
        # session leader's group the child would have SIGTSTP from the
        # terminal dropped anyway; Ctrl-C and Ctrl-\ are the telling keys.)
        with open(f"/proc/{r.proc.pid}/stat") as f:
            self.assertNotEqual(f.read().rsplit(")", 1)[1].split()[0], "T")
        self.assertNotIn(EXIT_HINT, r.output)
        r.kill(signal.SIGTERM)
        self.assertEqual(r.wait(10), (None, signal.SIGTERM))
        self.assertEqual(r.settings(), r.settings_at_start)


if __name__ == "__main__":
    unittest.main(verbosity=2)
