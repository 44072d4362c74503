"""The AudioWorklet delivers the program's sound: a tap node after it
records what it plays, and the pitch of that recording is the pitch of the
render tool's WAV file of the same seeded run."""
import cmath
import math
import os
import struct
import subprocess
import tempfile
import unittest
import wave

import zb_web

# (state, run) pairs whose single sound is tonal, with different pitches.
RUNS = ((5, "1"), (11, "1"), (2024, "1"))


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2
        frames = w.readframes(w.getnframes())
        return w.getframerate(), [v / 32768.0 for v in struct.unpack("<%dh" % (len(frames) // 2), frames)]


def fft(x):
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def sounding(samples):
    """The samples with the silence left out: the pauses between tones and
    any block the worklet had to leave silent."""
    return [v for v in samples if abs(v) > 1e-3]


PIECE = 4096  # samples per pitch measurement: 85 ms, bins of 11.7 Hz


def peak_hz(samples, rate, n=PIECE):
    x = samples[:n] + [0.0] * max(0, n - len(samples))
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / n) for i in range(n)]
    spectrum = fft([complex(v * w) for v, w in zip(x, window)])
    magnitudes = [abs(c) for c in spectrum[1:n // 2]]
    k = max(range(len(magnitudes)), key=magnitudes.__getitem__) + 1
    return k * rate / n


class WorkletSound(unittest.TestCase):
    def test_the_worklets_pitch_is_the_renders(self):
        with zb_web.page_session() as (server, browser), tempfile.TemporaryDirectory() as tmp:
            for state, run in RUNS:
                with self.subTest(state=state):
                    browser.open(server.base + f"index.html?state={state}&arg={run}&trace=1&tap=4")
                    status, trace = browser.wait_ended()
                    self.assertEqual(status, 0)
                    capture = browser.js("return window.zingbatCapture")
                    self.assertEqual(capture["rate"], 48000)
                    wav = os.path.join(tmp, f"{state}.wav")
                    subprocess.run([zb_web.RENDER, "--state", str(state), "--wav", wav, "--", run],
                                   check=True, stdin=subprocess.DEVNULL, timeout=120)
                    rate, rendered = read_wav(wav)
                    self.assertEqual(rate, 48000)
                    heard, want = sounding(capture["samples"]), sounding(rendered)
                    # All of the sound arrived but for what was still unheard
                    # when the program ended, which is dropped at once, as by
                    # the native program (the page keeps at most 60 ms ahead).
                    self.assertGreater(len(heard), len(want) - 0.065 * 48000)
                    self.assertLessEqual(len(heard), len(want))
                    self.assertAlmostEqual(max(abs(v) for v in heard), max(abs(v) for v in want), delta=0.05)
                    # The pitch, piece by piece, as the sound goes on.
                    bin_hz = 48000 / PIECE
                    pieces = len(heard) // PIECE
                    self.assertGreaterEqual(pieces, 2)
                    for p in range(pieces):
                        part = slice(p * PIECE, (p + 1) * PIECE)
                        self.assertAlmostEqual(peak_hz(heard[part], 48000), peak_hz(want[part], 48000),
                                               delta=1.5 * bin_hz, msg=f"piece {p}")
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
