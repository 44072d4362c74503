"""The real-time device sinks through a real sound server: a private
PulseAudio daemon with a null sink, played through the sound server sink
and through SDL's pulseaudio driver, and a recording of the sink's monitor
read back for pitch and length. Also a server that dies, and one that stops
answering, in the middle of a tone: one notice, the run goes on silently in
its real time, and ends normally."""

import os
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import zb_audio as za  # noqa: E402
from pulse_server import PulseServer, Recorder  # noqa: E402


SINKS = ("pulse", "sdl")


def client_env(server, sink="pulse"):
    env = dict(server.env)
    env["ZINGBAT_AUDIO"] = sink
    env["SDL_AUDIODRIVER"] = "pulseaudio"
    # SDL's own leak in its PulseAudio hot-plug thread, not ours.
    env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % os.path.join(HERE, "lsan.supp")
    return env


class PulseAudio(unittest.TestCase):
    def setUp(self):
        self.server = PulseServer()
        self.addCleanup(self.server.stop)  # runs even when a check fails
        self.server.start()

    def test_tones_through_the_server_keep_pitch_and_length(self):
        for sink in SINKS:
            with self.subTest(sink=sink):
                self.tones_keep_pitch_and_length(sink)

    def tones_keep_pitch_and_length(self, sink):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "monitor.raw")
            rec = Recorder(self.server, path)
            try:
                status, err, seconds = za.play(
                    ["--tone", "440:18.2", "--tone", "0:2", "--tone", "1000:9.1"],
                    client_env(self.server, sink))
                time.sleep(0.2)  # the server's own latency
            finally:
                rec.stop()
            self.assertEqual(status, 0, err)
            self.assertEqual(err, "")
            x = za.read_f32(path)
        runs = za.sound_runs(x)
        self.assertEqual(len(runs), 2, runs)
        (a0, a1), (b0, b1) = runs
        rate = 48000
        # Starts from silence are clean edges: to a tenth of a sample. An
        # end may follow a very short last half period: to a sample.
        self.assertAlmostEqual(b0 - a0, za.ticks_to_samples(666, rate), delta=0.1)
        self.assertAlmostEqual(a1 - a0, za.ticks_to_samples(600, rate), delta=1.0)
        self.assertAlmostEqual(b1 - b0, za.ticks_to_samples(300, rate), delta=1.0)
        for lo, hi, f in ((a0, a1, 440), (b0, b1, 1000)):
            want = za.TIMER_HZ / (za.TIMER_HZ // f)
            self.assertAlmostEqual(za.pitch_hz(x, lo + 50, hi - 50, rate), want, delta=want * 1e-4)
        self.assertEqual(za.holes(x, a0, a1), [], "nothing dropped")
        self.assertEqual(za.holes(x, b0, b1), [], "nothing dropped")
        sound_s = 966 * 2048 / za.TIMER_HZ
        self.assertGreater(seconds, sound_s - 0.05)

    def lose_server_mid_tone(self, lose, restore=lambda: None, sink="pulse"):
        """Plays 54.6 clock ticks (1800 driver ticks, 3.09 s) of 440 Hz, does
        `lose` to the server a second in, and checks that the run says so in
        one line, goes on silently and still takes its real time."""
        import subprocess
        env = client_env(self.server, sink)
        start = time.monotonic()
        p = subprocess.Popen([za.render_bin(), "--play", "--tone", "440:54.6"], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            time.sleep(1.0)
            lose()
            _, err = p.communicate(timeout=30)
        finally:
            restore()
            if p.poll() is None:
                p.kill()
                p.wait()
        seconds = time.monotonic() - start
        err = err.decode(errors="replace")
        self.assertEqual(p.returncode, 0, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertIn("sound device was lost", lines[0])
        tone_s = 1800 * 2048 / za.TIMER_HZ
        self.assertGreater(seconds, tone_s - 0.1)
        self.assertLess(seconds, tone_s + 3.0)

    def test_server_dying_mid_tone_gives_one_notice_and_the_run_goes_on(self):
        # SDL's sink: no server comes back here, so it stays silent.
        self.lose_server_mid_tone(self.server.kill_hard, sink="sdl")

    def test_server_dying_for_good_gives_one_notice_and_retries_quietly(self):
        # The sound server sink tries again once a second, without a word.
        self.lose_server_mid_tone(self.server.kill_hard, sink="pulse")

    def test_server_that_stops_answering_is_given_up_after_half_a_second(self):
        # SIGSTOP: the server neither dies nor takes sound, so SDL's device
        # thread blocks. The sink notices that nothing is consumed, says so
        # once, goes on silently and ends without waiting for that thread
        # (its reopener, still closing the device inside SDL, is left to the
        # exit).
        # The half second of waiting is not made up.
        import signal
        pid = self.server.proc.pid
        self.lose_server_mid_tone(lambda: os.kill(pid, signal.SIGSTOP),
                                  restore=lambda: os.kill(pid, signal.SIGCONT),  # so stop() can end it
                                  sink="sdl")


if __name__ == "__main__":
    unittest.main(verbosity=2)
