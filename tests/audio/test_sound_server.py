"""The real-time device sinks through the sound servers desktops run, each
with its stock sink (sound_server.py): played through the sound server
sink and through SDL's drivers for that server, and a recording of the
sink's monitor read back for pitch and length, and against the render
tool's own WAV of the same seeded run. Also a server that dies, and one
that stops answering, in the middle of a tone: one notice, the run goes on
silently in its real time, and ends normally."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import zb_audio as za  # noqa: E402
from sound_server import SoundServer, Recorder, client_env, on_each_server, paths  # noqa: E402


class ServerTest:
    def setUp(self):
        self.server = SoundServer(self.kind)
        self.addCleanup(self.server.stop)  # runs even when a check fails
        self.server.start()

    def record(self, args, env, settle=0.3):
        """Plays `args` while the sink's monitor is recorded; returns
        (status, stderr, seconds, samples)."""
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "monitor.raw")
            rec = Recorder(self.server, path)
            try:
                status, err, seconds = za.play(args, env)
                time.sleep(settle)  # the server's own latency
            finally:
                rec.stop()
            return status, err, seconds, za.read_f32(path)


@on_each_server
class Tones(ServerTest):
    def test_tones_through_the_server_keep_pitch_and_length(self):
        for sink, driver in paths(self.kind):
            with self.subTest(sink=sink, driver=driver):
                self.tones_keep_pitch_and_length(client_env(self.server, sink, driver))

    def tones_keep_pitch_and_length(self, env):
        status, err, seconds, x = self.record(
            ["--tone", "440:18.2", "--tone", "0:2", "--tone", "1000:9.1"], env)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")
        runs = za.sound_runs(x)
        self.assertEqual(len(runs), 2, runs)
        (a0, a1), (b0, b1) = runs
        rate = self.server.rate
        # Starts from silence are clean edges: to a fifth of a sample at the
        # sink's own rate (PipeWire's conversion moves an edge by a tenth),
        # a sample where the server resamples. An end may follow a very
        # short last half period: to a sample, two resampled.
        exact = rate == 48000
        self.assertAlmostEqual(b0 - a0, za.ticks_to_samples(666, rate), delta=0.2 if exact else 1)
        self.assertAlmostEqual(a1 - a0, za.ticks_to_samples(600, rate), delta=1.0 if exact else 2)
        self.assertAlmostEqual(b1 - b0, za.ticks_to_samples(300, rate), delta=1.0 if exact else 2)
        for lo, hi, f in ((a0, a1, 440), (b0, b1, 1000)):
            want = za.TIMER_HZ / (za.TIMER_HZ // f)
            self.assertAlmostEqual(za.pitch_hz(x, lo + 50, hi - 50, rate), want, delta=want * 1e-4)
        self.assertEqual(za.holes(x, a0, a1), [], "nothing dropped")
        self.assertEqual(za.holes(x, b0, b1), [], "nothing dropped")
        sound_s = 966 * 2048 / za.TIMER_HZ
        self.assertGreater(seconds, sound_s - 0.05)

    def test_recorded_equals_rendered_on_every_path(self):
        # A seeded run of five sounds and a tune: what the monitor recorded
        # is the render tool's WAV of the same run, whole, in time, with no
        # silence cut into a tone and no notice.
        runs = [["--state", "1234", "--", "5"], ["--music", "T180L8CDEFGAB>C"]]
        with tempfile.TemporaryDirectory() as tmp:
            for args in runs:
                wav = os.path.join(tmp, "render.wav")
                subprocess.run([za.render_bin(), "--rate", str(self.server.rate), "--wav", wav] + args,
                               check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                want = za.read_wav_mono(wav)
                for sink, driver in paths(self.kind):
                    with self.subTest(args=args, sink=sink, driver=driver):
                        status, err, _, x = self.record(
                            args, client_env(self.server, sink, driver))
                        self.assertEqual(status, 0, err)
                        self.assertEqual(err, "", "no notice")
                        za.assert_recorded_equals(self, x, want, self.server.rate)

    def lose_server_mid_tone(self, lose, restore=lambda: None, sink="pulse", driver=None):
        """Plays 54.6 clock ticks (1800 driver ticks, 3.09 s) of 440 Hz, does
        `lose` to the server a second in, and checks that the run says so in
        one line, goes on silently and still takes its real time, and ends
        saying what went unheard."""
        env = client_env(self.server, sink, driver)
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
        # One notice, and at the end what went unheard, which the status tells.
        self.assertEqual(p.returncode, za.NOT_HEARD_STATUS, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertIn(za.sound_path.LOST_WHAT, lines[0])
        self.assertRegex(lines[1], "^zingbat-render: " + za.UNHEARD)
        tone_s = 1800 * 2048 / za.TIMER_HZ
        self.assertGreater(seconds, tone_s - 0.1)
        # The wait that found the loss is made up, but the server's own
        # start (two seconds for a fresh null sink) is not.
        self.assertLess(seconds, tone_s + 3.0)

    def test_server_dying_mid_tone_gives_one_notice_and_the_run_goes_on(self):
        # SDL's sink (no server comes back here, so it stays silent), and
        # the sound server sink, which tries again once a second without a
        # word.
        for sink, driver in paths(self.kind):
            with self.subTest(sink=sink, driver=driver):
                if not self.server.daemons():
                    self.server.start()
                self.lose_server_mid_tone(self.server.kill_hard, sink=sink, driver=driver)

    def test_server_that_stops_answering_is_given_up(self):
        # SIGSTOP: the server neither dies nor takes sound, so SDL's device
        # thread blocks. The sink asks the server, has no answer, says so
        # once, goes on silently and ends without waiting for that thread
        # (its reopener, still closing the device inside SDL, is left to the
        # exit). The second of waiting is made up.
        for sink, driver in paths(self.kind)[1:]:
            with self.subTest(sink=sink, driver=driver):
                self.lose_server_mid_tone(self.server.pause, restore=self.server.resume,
                                          sink=sink, driver=driver)

    def test_sdl_s_alsa_driver_through_the_server_is_not_taken_for_lost(self):
        # The default device of ALSA is the sound server where one runs
        # (Debian's ALSA configuration), whose fresh stream can take nothing
        # for over a second while the server starts its sink: the server
        # answers for it. Seven short plays, each heard, none said lost.
        if self.kind == "pipewire_alone":
            # ALSA reaches a sound server through its pulse plugin, and
            # PipeWire alone has no pulse front: no device there to test.
            self.skipTest("ALSA's pulse plugin needs the pulse front")
        env = client_env(self.server, "sdl", "alsa")
        for i in range(7):
            with self.subTest(play=i):
                # The tone, what the sink has mixed ahead (a stream waits
                # behind it), and leeway.
                limit = 0.3 + self.server.sink_latency() + 1.0
                status, err, seconds = za.play(["--tone", "440:5.46"], env)
                self.assertEqual((status, err), (0, ""))
                self.assertLess(seconds, limit)


if __name__ == "__main__":
    unittest.main(verbosity=2)
