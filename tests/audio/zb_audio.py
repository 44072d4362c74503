"""Helpers for the audio tests: running zingbat-render, reading raw sound
back, and measuring tones (lengths from half-level crossings, pitches from
zero crossings; a square wave has no use for a rough spectral estimate)."""

import array
import os
import subprocess
import sys
import time

# The sound path's notices and retry timings, as the build wrote them from
# the sinks' own header (tests/audio/sound_path_py.cpp) into BUILD/tests/python,
# which the tests' PYTHONPATH names: NO_DEVICE_WHAT, LOST_WHAT, NO_DEVICE and
# LOST (%s: the reason), BACK, RETRY_S, ATTEMPT_S, QUIET_S, ANSWER_S, and the
# server stream's SERVER_HOLDS_S, SERVER_REFILL_S, LEAD_IN_S, and SDL's
# RING_LOW_S, DEVICE_BUFFER_S and SDL_SERVER_BUFFER_S.
import sound_path  # noqa: F401 (za.sound_path)

# The line that ends a play not heard in full (its status is then 1), after
# zingbat-render's "zingbat-render: ", as a regex.
UNHEARD = r"\d+\.\d s of sound went unheard; the cause that held longest: "
NOT_HEARD_STATUS = 1

TIMER_HZ = 1193180
TICK_PERIODS = 2048


def render_bin():
    bin_dir = os.environ.get("ZB_BIN_DIR")
    if not bin_dir:
        sys.exit("ZB_BIN_DIR is not set")
    path = os.path.join(bin_dir, "zingbat-render")
    if not os.access(path, os.X_OK):
        sys.exit(path + " is missing")
    return path


def ticks_to_samples(ticks, rate):
    return ticks * TICK_PERIODS * rate / TIMER_HZ


def tone_ticks(duration):
    """Driver ticks of tone(f, duration): 22 units a clock tick, halves to
    even, then units + units // 2."""
    import struct
    d = struct.unpack("f", struct.pack("f", duration))[0]  # as a 32-bit real
    units = min(65535, round(d * 22))
    return min(65535, units + units // 2)


def play(args, env_extra, timeout=60):
    """Runs zingbat-render --play ARGS; returns (exit status, stderr, seconds)."""
    env = dict(os.environ)
    env.update(env_extra)
    start = time.monotonic()
    p = subprocess.run([render_bin(), "--play"] + args, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return p.returncode, p.stderr.decode(errors="replace"), time.monotonic() - start


def read_f32(path):
    a = array.array("f")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    if sys.byteorder != "little":
        a.byteswap()
    return a


def read_s16(path):
    a = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    a.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        a.byteswap()
    return [v / 32768.0 for v in a]


def sound_runs(x, level=0.25, min_gap=8):
    """The stretches where the sound is above `level` in size, as (start,
    end) positions interpolated where the size crosses `level`. A band-
    limited step of height 0.5 crosses 0.25 exactly at its edge. Gaps
    shorter than `min_gap` samples (zero crossings inside a tone) do not
    split a stretch."""
    loud = [i for i, v in enumerate(x) if abs(v) > level]
    if not loud:
        return []
    runs = []
    start = loud[0]
    prev = loud[0]
    for i in loud[1:]:
        if i - prev > min_gap:
            runs.append((start, prev))
            start = i
        prev = i
    runs.append((start, prev))

    def cross(i, j):  # between samples i and j, one on each side of the level
        a, b = abs(x[i]), abs(x[j])
        return i + (a - level) / (a - b) * (j - i) if a != b else float(i)

    out = []
    for s, e in runs:
        start = cross(s, s - 1) if s > 0 else float(s)
        end = cross(e, e + 1) if e + 1 < len(x) else float(e)
        out.append((start, end))
    return out


def pitch_hz(x, start, end, rate):
    """Frequency from the upward zero crossings within [start, end)."""
    ups = []
    for i in range(max(1, int(start)), min(len(x), int(end))):
        a, b = x[i - 1], x[i]
        if a < 0 <= b:
            ups.append(i - 1 + a / (a - b))
    if len(ups) < 3:
        return 0.0
    return (len(ups) - 1) * rate / (ups[-1] - ups[0])


def zero_runs(x, start, end, longest_allowed):
    """Stretches of exact zeros longer than `longest_allowed` samples within
    [start, end): inside a tone those can only be dropped sound."""
    found = []
    run = 0
    for i in range(int(start), int(end)):
        if x[i] == 0.0:
            run += 1
        else:
            if run > longest_allowed:
                found.append((i - run, run))
            run = 0
    return found


def holes(x, start, end):
    """Dropped sound within [start, end): runs of exact zeros, except a
    sample or two at a zero crossing, which a 16-bit sink makes exactly 0
    (the null sink holds 16-bit samples)."""
    import math
    found = []
    for i, n in zero_runs(x, math.ceil(start), math.floor(end), 0):
        crossing = n <= 2 and i > 0 and i + n < len(x) and x[i - 1] * x[i + n] < 0
        if not crossing:
            found.append((i, n))
    return found


def read_wav_mono(path):
    """The render tool's WAV (16-bit PCM, mono) as floats."""
    import wave
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2, path
        data = w.readframes(w.getnframes())
    a = array.array("h")
    a.frombytes(data)
    if sys.byteorder != "little":
        a.byteswap()
    return [v / 32768.0 for v in a]


def first_and_last_sound(x, level=0.1):
    loud = [i for i, v in enumerate(x) if abs(v) > level]
    return (loud[0], loud[-1]) if loud else (None, None)


def assert_recorded_equals(test, x, want, rate):
    """A recording `x` of the monitor holds the rendered `want`: the same
    length of sound within 20 ms, a correlation of at least 0.99 once the
    two are lined up, and no silence cut into any tone."""
    import math
    r0, r1 = first_and_last_sound(x)
    w0, w1 = first_and_last_sound(want)
    test.assertIsNotNone(r0, "nothing recorded")
    test.assertAlmostEqual((r1 - r0) / rate, (w1 - w0) / rate, delta=0.020,
                           msg="the length of the sound")
    n = w1 - w0 + 1

    def corr(lag):
        a = x[r0 + lag: r0 + lag + n]
        b = want[w0: w0 + len(a)]
        sab = sum(p * q for p, q in zip(a, b))
        saa = sum(p * p for p in a)
        sbb = sum(q * q for q in b)
        return sab / math.sqrt(saa * sbb) if saa and sbb else 0.0

    best = max(corr(lag) for lag in range(-3, 4))
    test.assertGreaterEqual(best, 0.99, "recorded as rendered")
    for s, e in sound_runs(want):
        test.assertEqual(holes(x, r0 + s - w0 + 2, r0 + e - w0 - 2), [],
                         "no silence inside the tone at %.3f s" % ((s - w0) / rate))
