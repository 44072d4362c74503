"""Never a stuck tone: the real zingbat (and zingbat-render --play) in a
pseudo-terminal on ZINGBAT_AUDIO=speaker, writing into a FIFO the test
reads (speaker_fifo.py). Whatever ends or stops the process, at whatever
moment, the last event the device was told is silence: every end signal
at random moments while the tones change, a stop (and the tone again
after the continue), crash signals, the terminal going away, a run-time
error while a tone sounds, and the normal ends.
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "pty"))
import zb_audio as za  # noqa: E402
from ptyutil import PtyRun, bin_path  # noqa: E402
from speaker_fifo import SpeakerFifo  # noqa: E402

END_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE,
               signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPWR)


def sounding(events):
    return any(e.value for e in events)


class SpeakerCase(unittest.TestCase):
    def setUp(self):
        self.spk = SpeakerFifo()
        self.addCleanup(self.spk.close)
        self.env = {"ZINGBAT_AUDIO": "speaker", "ZINGBAT_SPEAKER": self.spk.path}

    def run_zingbat(self, args, own_session=True):
        run = PtyRun([bin_path("zingbat"), *args], env=self.env, own_session=own_session)
        self.addCleanup(run.close)
        return run

    def assert_silent_at_last(self, what):
        values = self.spk.values()
        self.assertTrue(values, what + ": the device was never opened")
        self.assertEqual(values[-1], 0, "%s: the last events %r" % (what, values[-8:]))
        return values


class EndSignals(SpeakerCase):
    def test_each_end_signal_at_random_moments_while_tones_change(self):
        # A fixed seed: the same moments every time, spread over the first
        # second of sound (changes every few milliseconds, sleeps between).
        moments = random.Random(20)
        for i in range(18):
            sig = END_SIGNALS[i % len(END_SIGNALS)]
            with self.subTest(round=i, sig=sig.name):
                before = len(self.spk.events())
                run = self.run_zingbat([])
                self.spk.wait_for(lambda ev: sounding(ev[before:]))
                time.sleep(moments.uniform(0.0, 1.0))
                run.kill(sig)
                self.assertEqual(run.wait(), (None, sig))
                self.spk.settled()
                self.assert_silent_at_last(sig.name)
                run.close()

    def test_an_end_signal_before_the_first_tone(self):
        # POUNCE waits silently for a key: the device is open and silent.
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig=sig.name):
                before = len(self.spk.events())
                run = self.run_zingbat(["pounce"])
                self.spk.wait_for(lambda ev: len(ev) > before)
                run.kill(sig)
                self.assertEqual(run.wait(), (None, sig))
                # Silence at the open, and the handler's, which is always written.
                self.assertEqual({e.value for e in self.spk.settled()[before:]}, {0})

    def test_the_terminal_going_away_silences_it(self):
        run = self.run_zingbat([])
        self.spk.wait_for(sounding)
        time.sleep(0.3)
        os.close(run.master)  # the window closed: SIGHUP from the kernel
        run.master = os.open("/dev/null", os.O_RDONLY)  # for close()
        self.assertEqual(run.wait(), (None, signal.SIGHUP))
        self.spk.settled()
        self.assert_silent_at_last("hang-up")


class Crashes(SpeakerCase):
    def test_a_crash_signal_silences_it_before_the_crash_goes_on(self):
        for sig in (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGXCPU):
            with self.subTest(sig=sig.name):
                before = len(self.spk.events())
                run = self.run_zingbat([])
                self.spk.wait_for(lambda ev: sounding(ev[before:]))
                time.sleep(0.2)
                run.kill(sig)
                status, killed = run.wait()
                # The sanitizer's report ends some of them with a status of
                # its own; either way the process is gone.
                self.assertTrue(killed == sig or status not in (None, 0), (status, killed))
                self.spk.settled()
                self.assert_silent_at_last(sig.name)
                run.close()


class StopAndContinue(SpeakerCase):
    def test_a_stop_silences_it_and_the_continue_sounds_the_tone_again(self):
        # Job control needs the child in a process group of the test's session.
        run = self.run_zingbat([], own_session=False)
        self.spk.wait_for(sounding)
        for i in range(3):
            with self.subTest(stop=i):
                time.sleep(0.3 + 0.2 * i)
                run.kill(signal.SIGTSTP)
                self.assertTrue(run.wait_stopped(), "not stopped")
                stopped = self.spk.settled()
                self.assertEqual(stopped[-1].value, 0, "silent while stopped")
                # What sounded when the stop came (the tone the mute cut).
                playing = stopped[-2].value
                run.kill(signal.SIGCONT)
                n = len(stopped)
                after = [e.value for e in self.spk.wait_for(lambda ev: len(ev) > n + 5)]
                # The same tone again; or, where the stop came as the main
                # flow was about to write the next tone, that one, which
                # the main flow then writes itself.
                self.assertTrue(after[n] == playing or after[n] == after[n + 1],
                                "resumed %r after %r" % (after[n:n + 2], playing))
        run.kill(signal.SIGTERM)
        self.assertEqual(run.wait(), (None, signal.SIGTERM))
        self.spk.settled()
        self.assert_silent_at_last("the end after the stops")


class Ends(SpeakerCase):
    def test_every_end_of_a_run_is_silent(self):
        cases = [
            (["2"], 0),       # a counted run: the exit hint
            (["40000"], 6),   # "Overflow" before any tone, then a key
        ]
        for args, code in cases:
            with self.subTest(args=args):
                before = len(self.spk.events())
                run = self.run_zingbat(args)
                if code:
                    run.expect(b"Hit any key")
                    time.sleep(0.6)  # past the pause in which typed keys are thrown away
                    run.send(b"x")
                self.assertEqual(run.wait(60), (code, None))
                values = [e.value for e in self.spk.settled()[before:]]
                self.assertEqual(values[-1], 0, values[-8:])
                if code:
                    self.assertEqual(values, [0], "no tone before the error")
                run.close()

    def test_a_run_time_error_while_a_tone_sounds(self):
        # tone(5, 1) waits until the first tone nears its end with the
        # second queued, then raises error 5: the end cuts the tone off.
        env = dict(os.environ, **self.env)
        p = subprocess.run([za.render_bin(), "--play", "--tone", "440:5", "--tone", "880:5",
                            "--tone", "5:1"],
                           env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 5, p.stderr)
        self.assertEqual([e.value for e in self.spk.settled()], [0, 440, 0])


class RenderTool(SpeakerCase):
    def render(self, args, trace):
        env = dict(os.environ, **self.env)
        # A process group of its own, whose parent (this test) is in another
        # group of the same session: the kernel drops SIGTSTP sent to an
        # orphaned group, as the test's own group may be.
        return subprocess.Popen([za.render_bin(), "--play", "--trace", trace, *args], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, process_group=0)

    def wait_stopped(self, p):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            pid, st = os.waitpid(p.pid, os.WUNTRACED | os.WNOHANG)
            if pid and os.WIFSTOPPED(st):
                return True
            time.sleep(0.02)
        return False

    def test_an_end_signal_silences_it_and_leaves_no_unfinished_file(self):
        # The render tool's own handler (its unfinished files removed) still
        # runs after the one that silences the device.
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig.name), tempfile.TemporaryDirectory() as tmp:
                before = len(self.spk.events())
                p = self.render(["--state", "7", "--ticks", "20000", "--", "100"],
                                os.path.join(tmp, "run.trace"))
                self.addCleanup(p.kill)
                self.spk.wait_for(lambda ev: sounding(ev[before:]))
                time.sleep(0.5)
                p.send_signal(sig)
                self.assertEqual(p.wait(20), -sig)
                self.spk.settled()
                self.assert_silent_at_last(sig.name)
                self.assertEqual(os.listdir(tmp), [], "no trace file, whole or not")

    def test_a_stop_silences_it_and_the_continue_sounds_it_again(self):
        with tempfile.TemporaryDirectory() as tmp:
            p = self.render(["--tone", "440:36"], os.path.join(tmp, "tone.trace"))
            self.addCleanup(p.kill)
            self.spk.wait_for(lambda ev: [e.value for e in ev] == [0, 440])
            p.send_signal(signal.SIGTSTP)
            self.assertTrue(self.wait_stopped(p), "not stopped")
            self.assertEqual([e.value for e in self.spk.settled()], [0, 440, 0])
            p.send_signal(signal.SIGCONT)
            self.spk.wait_for(lambda ev: len(ev) == 4)
            p.send_signal(signal.SIGTERM)
            self.assertEqual(p.wait(20), -signal.SIGTERM)
            self.assertEqual([e.value for e in self.spk.settled()], [0, 440, 0, 440, 0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
