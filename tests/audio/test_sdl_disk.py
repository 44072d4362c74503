"""The real-time device sink through SDL's own `disk` driver, which writes
whatever the device was given (32-bit float, mono) to a file at the pace of
a real device. The file is read back: pitches, lengths and the gaps between
tones to a fraction of a sample, no sound dropped, and the run paced by
the device."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zb_audio as za  # noqa: E402


class SdlDiskDriver(unittest.TestCase):
    def run_disk(self, tones, rate=48000):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "device.raw")
            args = []
            for f, d in tones:
                args += ["--tone", "%d:%s" % (f, d)]
            if rate != 48000:
                args += ["--rate", str(rate)]
            status, err, seconds = za.play(
                args, {"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": out})
            self.assertEqual(status, 0, err)
            self.assertEqual(err, "", "no notice: the disk device opens")
            return za.read_f32(out), seconds

    def test_tones_keep_pitch_length_and_gaps(self):
        # 440 Hz for 600 driver ticks, 66 ticks of silence (a frequency-0
        # tone), 1000 Hz for 300, 7400 Hz for 33.
        tones = [(440, "18.2"), (0, "2"), (1000, "9.1"), (7400, "1")]
        for rate in (48000, 44100):
            with self.subTest(rate=rate):
                x, seconds = self.run_disk(tones, rate)
                runs = za.sound_runs(x)
                self.assertEqual(len(runs), 2, runs)  # 1000 and 7400 Hz are joined
                ticks = [za.tone_ticks(float(d)) for _, d in tones]
                self.assertEqual(ticks, [600, 66, 300, 33])
                first, second = runs
                # Lengths from the edges, to a tenth of a sample.
                self.assertAlmostEqual(first[1] - first[0], za.ticks_to_samples(600, rate), delta=0.1)
                self.assertAlmostEqual(second[0] - first[0], za.ticks_to_samples(666, rate), delta=0.1)
                self.assertAlmostEqual(second[1] - second[0], za.ticks_to_samples(333, rate), delta=0.1)
                # Pitches: 1193180 / floor(1193180 / f).
                mid = first[0] + za.ticks_to_samples(966, rate)
                for lo, hi, f in ((first[0] + 50, first[1] - 50, 440),
                                  (second[0] + 50, mid - 50, 1000),
                                  (mid + 50, second[1] - 50, 7400)):
                    want = za.TIMER_HZ / (za.TIMER_HZ // f)
                    self.assertAlmostEqual(za.pitch_hz(x, lo, hi, rate), want, delta=want * 1e-4)
                # Nothing dropped inside the tones (a late main flow would
                # leave runs of silence).
                self.assertEqual(za.zero_runs(x, first[0], first[1], 0), [])
                self.assertEqual(za.zero_runs(x, second[0], second[1], 0), [])
                # The device is the clock: the run lasted as long as its sound.
                sound_s = (600 + 66 + 333) * 2048 / za.TIMER_HZ
                self.assertGreater(seconds, sound_s - 0.05)
                self.assertLess(seconds, sound_s + 1.5)

    def test_nothing_before_the_tone_delays_it(self):
        # A short tone: the device holds a few buffers of silence at most
        # before it (SDL's start), never the idle time of the run.
        x, _ = self.run_disk([(2000, "3")])
        runs = za.sound_runs(x)
        self.assertEqual(len(runs), 1, runs)
        self.assertLess(runs[0][0], 48000 * 0.05)
        self.assertAlmostEqual(runs[0][1] - runs[0][0], za.ticks_to_samples(99, 48000), delta=0.1)

    def test_run_ending_mid_tone_is_heard_to_its_end(self):
        # --ticks 300 ends the run as a program end while the tone sounds:
        # what was made up to tick 300 is heard in full, and nothing after.
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "device.raw")
            status, err, _ = za.play(["--ticks", "300", "--tone", "440:18.2"],
                                     {"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "disk",
                                      "SDL_DISKAUDIOFILE": out})
            self.assertEqual(status, 0, err)
            x = za.read_f32(out)
        runs = za.sound_runs(x)
        self.assertEqual(len(runs), 1, runs)
        heard_ticks = (runs[0][1] - runs[0][0]) / za.ticks_to_samples(1, 48000)
        self.assertAlmostEqual(heard_ticks, 300, delta=0.01)


class NoDevice(unittest.TestCase):
    def test_no_device_runs_silently_paced_with_one_notice(self):
        # A driver that cannot open (no such driver; ALSA without a card):
        # one line on standard error and no chatter from the libraries, then
        # what went unheard (status 1); the run still takes its real time.
        for driver in ("no-such-driver", "alsa"):
            with self.subTest(driver=driver):
                status, err, seconds = za.play(["--tone", "440:18.2"],
                                               {"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": driver})
                self.assertEqual(status, za.NOT_HEARD_STATUS, err)
                lines = err.splitlines()
                self.assertEqual(len(lines), 2, err)
                self.assertIn(za.sound_path.NO_DEVICE_WHAT, lines[0])
                self.assertRegex(lines[1], "^zingbat-render: " + za.UNHEARD)
                self.assertNotIn("ALSA lib", err)
                self.assertGreater(seconds, 600 * 2048 / za.TIMER_HZ - 0.05)


if __name__ == "__main__":
    unittest.main(verbosity=2)
