"""The tone device's events against the render tool's trace of the same
seeded run: zingbat-render --play on ZINGBAT_AUDIO=speaker writes into a
FIFO that the test reads (speaker_fifo.py), for 60 s.

Every take and every stop of the trace is one event, in order, with the
frequency of its divisor, and the run's trace is the trace of the same run
in virtual time, byte for byte.

Each event should arrive at its tick: the event of the trace line at tick
n at T0 + (n - 1) x 2048 / 1193180 s, T0 being where the timeline starts.
The offsets (arrival - n x tick) are measured over the whole run. Only
lateness is possible (an event is written once its tick has come, and the
reader takes it after), so T0 is estimated from the earliest tenth of the
offsets, and:

- drift: the earliest-tenth offset of each of the six 10 s stretches of the
  run, against the first's, within 1 ms. Absolute sleeps on CLOCK_MONOTONIC
  keep it near 0 (measured: within 0.03 ms); a timeline that started again
  from "now" after each late wake-up would gain a wake-up's lateness per
  event, tens of milliseconds over the run.
- punctuality: at least 90 % of the events within 3 ms of their tick, and
  the median within 1 ms. On a quiet machine all of them are (measured: a
  median of 0.05-0.08 ms, the slowest 1.9 ms, in the sanitizer build);
  asking this of every event would fail on a loaded two-core machine,
  where the writer may wait for a processor now and then, but such waits
  are rare and short, so the statistics hold there too (measured on two
  cores beside four busy loops: 95.7 % within 3 ms, a median of 0.014 ms;
  beside eight, with the reader at a real-time priority: 93.3 %, 0.027 ms),
  while a sink that wrote ahead of time or a tick late misses them.

The reader asks for a real-time priority (speaker_fifo.py), which root
gets, so that the reader's own waits for a processor are not counted as
the program's; without it (beside eight busy loops on two cores) the
median was the reader's 2.6 ms.

The figures are printed, for the record.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import zb_audio as za  # noqa: E402
from speaker_fifo import SpeakerFifo, tone_hz  # noqa: E402

TICK_NS = 2048 * 1_000_000_000 / 1193180
STATE = "1234"
TICKS = 34957  # 60.0 s
RUN = ["--state", STATE, "--ticks", str(TICKS), "--", "1000"]


def changes_of(trace):
    """(tick, divisor) of every take and stop line; 0 for a stop."""
    out = []
    for line in trace.splitlines():
        words = line.split()
        if words[1] == "take":
            out.append((int(words[0]), int(words[4])))
        elif words[1] == "stop":
            out.append((int(words[0]), 0))
    return out


class SpeakerTiming(unittest.TestCase):
    def test_a_minute_of_events_each_at_its_tick(self):
        with tempfile.TemporaryDirectory() as tmp:
            reference = os.path.join(tmp, "reference.trace")
            played = os.path.join(tmp, "played.trace")
            subprocess.run([za.render_bin(), "--trace", reference, *RUN], check=True,
                           stdin=subprocess.DEVNULL, timeout=120)
            with SpeakerFifo(realtime_reader=True) as spk:
                env = dict(os.environ, ZINGBAT_AUDIO="speaker", ZINGBAT_SPEAKER=spk.path)
                p = subprocess.run([za.render_bin(), "--play", "--trace", played, *RUN], env=env,
                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=180)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr, b"", "no notice: the speaker played")
                events = spk.settled()
                values = spk.values()
            with open(reference) as f:
                trace = f.read()
            with open(played) as f:
                self.assertEqual(f.read(), trace, "the speaker does not change the run")

        changes = changes_of(trace)
        self.assertGreater(len(changes), 5000)
        # The first event is the silence that opened the device.
        self.assertEqual(values[0], 0)
        self.assertEqual(values[1:], [tone_hz(d) if d else 0 for _, d in changes])
        self.assertEqual(values[-1], 0)

        offsets = [e.arrived_ns - tick * TICK_NS for e, (tick, _) in zip(events[1:], changes)]
        early = sorted(offsets)[len(offsets) // 10]
        lateness_ms = sorted((o - early) / 1e6 for o in offsets)
        n = len(lateness_ms)
        stretch = n // 6
        floors_ms = [(sorted(offsets[i * stretch:(i + 1) * stretch])[stretch // 10] - early) / 1e6
                     for i in range(6)]
        drift_ms = max(abs(f - floors_ms[0]) for f in floors_ms)
        within_3ms = sum(1 for x in lateness_ms if abs(x) <= 3.0) / n
        median_ms = statistics.median(lateness_ms)
        print("reader at a real-time priority: %s" % ("yes" if spk.reader_is_realtime else "no"))
        print("%d events over %.1f s: lateness median %.3f ms, 90th %.3f ms, 99th %.3f ms, "
              "most %.3f ms; %.2f %% within 3 ms; drift over the run %.3f ms (stretches %s)"
              % (n, TICKS * TICK_NS / 1e9, median_ms, lateness_ms[n * 9 // 10],
                 lateness_ms[n * 99 // 100], lateness_ms[-1], 100 * within_3ms, drift_ms,
                 " ".join("%.3f" % f for f in floors_ms)))
        self.assertLessEqual(drift_ms, 1.0)
        self.assertLessEqual(abs(median_ms), 1.0)
        self.assertGreaterEqual(within_3ms, 0.90)


if __name__ == "__main__":
    unittest.main(verbosity=2)
