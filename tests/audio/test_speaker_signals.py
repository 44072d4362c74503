"""Never a stuck tone: the real zingbat (and zingbat-render --play) in a
pseudo-terminal on ZINGBAT_AUDIO=speaker, writing into a FIFO the test
reads (speaker_fifo.py). Whatever ends or stops the process, at whatever
moment, the last event the device was told is silence: every end signal
at random moments while the tones change, a stop (and the tone again
after the continue), crash signals, the terminal going away, a run-time
error while a tone sounds, and the normal ends; every signal whose default
ends or stops the process, each during a tone; a stopped run continued in
the background or the foreground by a shell's job control; a FIFO whose
reader goes away.
"""
import os
import random
import fcntl
import re
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "pty"))
import zb_audio as za  # noqa: E402
from job_shell import JobShell, process_state  # noqa: E402
from ptyutil import PtyRun, bin_path  # noqa: E402
from speaker_fifo import SpeakerFifo  # noqa: E402
import sound_path  # noqa: E402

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


# Every signal whose default action ends the process, as the kernel's
# signal(7) table has it, and what the run does with it. SIGKILL reaches no
# handler; SIGXFSZ is ignored by the program (a write past a file-size
# limit fails instead of ending it).
ENDS = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE, signal.SIGALRM,
        signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGSTKFLT, signal.SIGIO,
        signal.SIGPWR, signal.SIGPROF, signal.SIGVTALRM, signal.SIGRTMIN, signal.SIGRTMIN + 7,
        signal.SIGRTMAX)
CRASHES = (signal.SIGILL, signal.SIGTRAP, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE,
           signal.SIGSEGV, signal.SIGXCPU, signal.SIGSYS)
STOPS = (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU)


def name_of(sig):
    if signal.SIGRTMIN < sig < signal.SIGRTMAX:
        return "SIGRTMIN+%d" % (sig - signal.SIGRTMIN)
    return signal.Signals(sig).name


class EverySignal(SpeakerCase):
    """Each signal once, in a foreground job of a pseudo-terminal, while a
    tone sounds: the FIFO's last value is silence, and the terminal has its
    settings back (as they were at the start, for the ends and the stops)."""

    def start(self):
        before = len(self.spk.events())
        job = JobShell([bin_path("zingbat")], env=self.env)
        self.addCleanup(job.close)
        self.spk.wait_for(lambda ev: sounding(ev[before:]))
        time.sleep(0.2)
        return job

    def test_every_ending_signal(self):
        for sig in ENDS + CRASHES:
            with self.subTest(sig=name_of(sig)):
                job = self.start()
                os.kill(job.pid, sig)
                status, killed = job.wait()
                # The sanitizer's report ends some crashes with a status of
                # its own; either way the process is gone.
                self.assertTrue(killed == sig or (sig in CRASHES and status not in (None, 0)),
                                (status, killed))
                self.spk.settled()
                self.assert_silent_at_last(name_of(sig))
                self.assertEqual(job.settings(), job.settings_at_start, "terminal put back")
                job.close()

    def test_every_stopping_signal(self):
        for sig in STOPS:
            with self.subTest(sig=sig.name):
                job = self.start()
                os.kill(job.pid, sig)
                self.assertTrue(job.wait_state("T"), "stopped")
                self.spk.settled()
                self.assert_silent_at_last(sig.name)
                self.assertEqual(job.settings(), job.settings_at_start, "terminal put back")
                n = len(self.spk.events())
                os.kill(job.pid, signal.SIGCONT)
                self.spk.wait_for(lambda ev: sounding(ev[n:]), timeout_s=10)
                self.assertNotEqual(job.settings(), job.settings_at_start, "raw again")
                os.kill(job.pid, signal.SIGTERM)
                self.assertEqual(job.wait(), (None, signal.SIGTERM))
                self.spk.settled()
                self.assert_silent_at_last(sig.name + " then SIGTERM")
                job.close()

    def test_an_ignored_file_size_signal_changes_nothing(self):
        job = self.start()
        os.kill(job.pid, signal.SIGXFSZ)
        n = len(self.spk.events())
        self.spk.wait_for(lambda ev: len(ev) > n + 3, timeout_s=10)
        self.assertNotEqual(process_state(job.pid), "Z")
        os.kill(job.pid, signal.SIGTERM)
        self.assertEqual(job.wait(), (None, signal.SIGTERM))


class ContinuedByTheShell(SpeakerCase):
    """A stopped run that the shell continues, in the background (the shell
    holds the terminal: bg, or kill -CONT from another terminal) or in the
    foreground (fg): it plays on either way, and SIGTERM ends it."""

    def test_each_stop_then_a_continue_in_the_background_or_the_foreground(self):
        for stop in (signal.SIGSTOP, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            for where in ("background", "foreground"):
                with self.subTest(stop=stop.name, where=where):
                    before = len(self.spk.events())
                    job = JobShell([bin_path("zingbat")], env=self.env)
                    self.addCleanup(job.close)
                    self.spk.wait_for(lambda ev: sounding(ev[before:]))
                    time.sleep(0.2)
                    os.kill(job.pid, stop)
                    self.assertTrue(job.wait_state("T"), "stopped")
                    job.take_terminal()  # as a shell does when its job stops
                    if where == "foreground":
                        job.give_terminal()
                    n = len(self.spk.events())
                    os.kill(job.pid, signal.SIGCONT)
                    # Plays on: tones change again, and it is not stopped.
                    self.spk.wait_for(lambda ev: len([e for e in ev[n:] if e.value]) > 3,
                                      timeout_s=10)
                    self.assertNotEqual(process_state(job.pid), "T")
                    raw = job.settings() != job.settings_at_start
                    if stop != signal.SIGSTOP:
                        # SIGSTOP reaches no handler: the raw settings stay.
                        self.assertEqual(raw, where == "foreground", "raw only in the foreground")
                    os.kill(job.pid, signal.SIGTERM)
                    self.assertEqual(job.wait(), (None, signal.SIGTERM))
                    self.spk.settled()
                    self.assert_silent_at_last("%s, %s" % (stop.name, where))
                    self.assertEqual(job.settings(), job.settings_at_start, "terminal put back")
                    job.close()


class ReaderGone(SpeakerCase):
    def test_a_reader_that_goes_away_is_a_lost_device_not_an_end(self):
        # A reader of its own that takes two events and goes: the writes
        # after it find no reader (EPIPE, and a SIGPIPE the run must not
        # die of, SIGPIPE being at its default as a shell leaves it).
        fifo = os.path.join(self.spk._dir.name, "short-lived")
        os.mkfifo(fifo)
        reader = subprocess.Popen([sys.executable, "-c",
                                   "import os; f = os.open(%r, os.O_RDONLY); os.read(f, 48)" % fifo])
        self.addCleanup(reader.wait)
        time.sleep(0.2)
        run = PtyRun([bin_path("zingbat"), "3"],
                     env={"ZINGBAT_AUDIO": "speaker", "ZINGBAT_SPEAKER": fifo}, cols=400)
        self.addCleanup(run.close)
        self.assertEqual(run.wait(60), (0, None), run.output)
        cause = "%s (%s: Broken pipe)" % (sound_path.LOST_WHAT, fifo)
        lost = sound_path.LOST_SPEAKER % (fifo + ": Broken pipe")
        shown, _, told_at_end = run.output.partition(b"zingbat: ")
        self.assertEqual(shown.count(lost.encode()), 1, run.output)
        self.assertIn(b"\a", run.output.partition(lost.encode())[2], "the bell after the loss")
        self.assertRegex(run.output, b"zingbat: " + za.UNHEARD.encode() + re.escape(cause.encode()))


class HeldTerminal(SpeakerCase):
    """A terminal that holds its output (tcflow TCOOFF, as the Linux
    console's Scroll Lock does) never holds the sound: a resize while it
    holds (the new layout is written at the next poll) and the tones go on,
    and an end signal still ends the run, the device silent."""

    def test_the_sound_goes_on_and_an_end_signal_ends_it(self):
        run = self.run_zingbat([])
        self.spk.wait_for(sounding)
        termios.tcflow(run.slave, termios.TCOOFF)
        self.addCleanup(termios.tcflow, run.slave, termios.TCOON)
        fcntl.ioctl(run.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        n = len(self.spk.events())
        self.spk.wait_for(lambda ev: len(ev) > n + 3, timeout_s=10)
        run.kill(signal.SIGTERM)
        self.assertEqual(run.wait(10), (None, signal.SIGTERM))
        self.spk.settled()
        self.assert_silent_at_last("held")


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
