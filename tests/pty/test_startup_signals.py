"""Signals at start-up, in a loop: the handlers are in place before the
terminal is set raw, and again before it is set raw once more after a stop,
so a signal that comes the moment the terminal turns raw still puts it back.

The test watches the pty's settings and sends the signal the moment they
turn raw, which is as early as anything outside could send it.
"""
import os
import signal
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import PtyRun, bin_path  # noqa: E402

ROUNDS = 25
ENV = {"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "dummy"}


def is_raw(settings):
    return not settings[3] & termios.ICANON


def wait_raw(run, timeout_s=20.0):
    deadline = time.monotonic() + timeout_s
    while not is_raw(run.settings()):
        if time.monotonic() > deadline or run.poll() is not None:
            raise AssertionError(f"never raw: {run.poll()} {run.output!r}")


class SignalsAtStartUp(unittest.TestCase):
    def test_end_signal_as_the_terminal_turns_raw(self):
        for program in (["zingbat", "pounce"], ["zingbat-render", "--keys"]):
            for i in range(ROUNDS):
                sig = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)[i % 3]
                with self.subTest(program=program[0], round=i, sig=sig):
                    run = PtyRun([bin_path(program[0]), *program[1:]], env=ENV)
                    try:
                        wait_raw(run)
                        run.kill(sig)
                        self.assertEqual(run.wait(), (None, sig))
                        self.assertEqual(run.settings(), run.settings_at_start)
                    finally:
                        run.close()

    def test_end_signal_as_the_terminal_turns_raw_again_after_a_stop(self):
        # Job control needs the child in a process group of the test's session.
        for i in range(ROUNDS):
            with self.subTest(round=i):
                run = PtyRun([bin_path("zingbat"), "pounce"], env=ENV, own_session=False)
                try:
                    wait_raw(run)
                    run.kill(signal.SIGTSTP)
                    self.assertTrue(run.wait_stopped(), "not stopped")
                    self.assertEqual(run.settings(), run.settings_at_start)
                    run.kill(signal.SIGCONT)
                    wait_raw(run)
                    run.kill(signal.SIGINT)
                    self.assertEqual(run.wait(), (None, signal.SIGINT))
                    self.assertEqual(run.settings(), run.settings_at_start)
                finally:
                    run.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
