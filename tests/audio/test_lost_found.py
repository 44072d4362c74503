"""The device sinks when the server goes away and comes back, and when the
program itself is stopped: on each sound server desktops run, with its
stock sink, recorded from the sink's monitor. A lost server gives one notice, the run keeps its
real time, and the sound comes back at the current position within a second
of the server answering, with one notice; a stopped program is not a lost
server, and every continue plays again at once with nothing dropped."""

import math
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import zb_audio as za  # noqa: E402
from sound_server import SoundServer, Recorder, client_env, on_each_server  # noqa: E402

LOST = za.sound_path.LOST
BACK = za.sound_path.BACK
RETRY_S = za.sound_path.RETRY_S
LEAD_IN_S = za.sound_path.LEAD_IN_S


def ahead_s(env):
    """How far the run's timeline may be ahead of what the ear hears on the
    path `env` takes, which a server that goes loses, and which a stream
    that starts holds ahead of the sound: through the sound server sink,
    what the server holds and one more step; through SDL, its ring filled
    to one device buffer above the low mark, and what SDL has the server
    hold (through its pipewire driver, whose device buffer is that, one
    device buffer); through the PipeWire sink, its ring (the low mark
    rounded up to whole graph cycles, and two cycles above it) and the
    graph's own cycle: at most four of the 40 ms cycles it asks for."""
    sp = za.sound_path
    if env["ZINGBAT_AUDIO"] == "pulse":
        return sp.SERVER_HOLDS_S + sp.SERVER_REFILL_S
    if env["ZINGBAT_AUDIO"] == "pipewire":
        return 4 * sp.SERVER_HOLDS_S
    buffer = sp.SDL_SERVER_BUFFER_S if env.get("SDL_AUDIODRIVER") == "pipewire" else sp.DEVICE_BUFFER_S
    return (math.ceil(sp.RING_LOW_S / buffer - 1e-9) + 1) * buffer + sp.SDL_SERVER_BUFFER_S


def lead_in_s(env):
    """The silence the sound server sink and the PipeWire sink write ahead
    of a stream's start (SDL writes its own, within what ahead_s() allows)."""
    return LEAD_IN_S if env["ZINGBAT_AUDIO"] in ("pulse", "pipewire") else 0.0


def return_lag_s(env):
    """How much later than its timeline says a tone may end after a
    return: behind what the server holds of the stream. Through SDL, the
    new device's first buffers are silence, and the main flow waits for
    them up to SDL_PRIME_WAIT_S; a sink that has mixed ahead (as a null
    sink does once restarted or resumed) asks for none of them that soon,
    and the tone's timeline stands still for that wait (about 0.2 s late
    in every such return: the program's, not the server's)."""
    sp = za.sound_path
    if env["ZINGBAT_AUDIO"] == "pulse":
        return sp.SERVER_HOLDS_S
    if env["ZINGBAT_AUDIO"] == "pipewire":
        return ahead_s(env)  # what the ring and the graph hold
    return sp.SDL_SERVER_BUFFER_S + sp.SDL_PRIME_WAIT_S


def ticks_s(ticks):
    return ticks * za.TICK_PERIODS / za.TIMER_HZ


class Run:
    """zingbat-render --play of one long 440 Hz tone, in the background."""

    # A process group of its own, whose parent (this test) is in another
    # group of the same session: the kernel drops SIGTSTP sent to an
    # orphaned group, as the test's own group may be when run from a
    # script.
    def __init__(self, env, clock_ticks):
        e = dict(env)
        self.env = e
        self.ticks = za.tone_ticks(float(clock_ticks))
        self.start = time.monotonic()
        self.proc = subprocess.Popen([za.render_bin(), "--play", "--tone", "440:%s" % clock_ticks],
                                     env=e, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, process_group=0)
        self.lines = []  # (when, line) as they come
        self.reader = threading.Thread(target=self.read_lines, daemon=True)
        self.reader.start()

    def read_lines(self):
        prefix = "zingbat-render: "
        for raw in self.proc.stderr:
            line = raw.decode(errors="replace").rstrip("\n")
            if line.startswith(prefix):
                line = line[len(prefix):]
            self.lines.append((time.monotonic(), line))

    def said_at(self, line):
        return next(t for t, l in self.lines if l == line)

    def wait_said(self, line, timeout=10.0):
        """Until the run has said `line`; when it did."""
        deadline = time.monotonic() + timeout
        while not any(l == line for _, l in self.lines):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                break
            time.sleep(0.01)
        return self.said_at(line)

    def finish(self, timeout=60):
        self.proc.wait(timeout=timeout)
        self.seconds = time.monotonic() - self.start
        self.reader.join(timeout=5)
        self.proc.stderr.close()
        return self.proc.returncode, "".join(l + "\n" for _, l in self.lines)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class LostAndFound:
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.server = SoundServer(self.kind)
        self.addCleanup(self.server.stop)
        self.recorders = []
        self.addCleanup(self.stop_recorders)

    def stop_recorders(self):
        for r in self.recorders:
            r.stop()

    def record(self, name):
        """A recording of the sink from now, and when its first sample is
        heard (earliest, latest; see SoundServer.heard_at): the sink mixes
        ahead of the clock, and a recording starts where the mixing is, not
        where the ear is. Its later samples follow in the sink's time."""
        path = os.path.join(self.tmp.name, name)
        asked = time.monotonic()
        rec = Recorder(self.server, path)
        self.recorders.append(rec)
        return rec, path, self.server.heard_at(asked)

    def launch(self, env, clock_ticks):
        """The run, recorded from before its launch; once its stream plays
        on the server: when the sound it wrote first comes out (earliest,
        latest), to time what the test does to it. A fresh null sink has
        mixed up to two seconds ahead, which the stream waits behind
        (paplay too): the server's wait, not the run's. Also how long the
        launch took to open the device and play, which a return does
        again (see each_path)."""
        first = self.record("first.raw")
        run = Run(env, clock_ticks)
        self.addCleanup(run.kill)
        since = self.server.wait_for_stream(run.start)
        run.opened_s = time.monotonic() - run.start
        return run, first, self.server.heard_at(since)

    def first_heard(self, recording):
        """When the tone was first heard (earliest, latest), found in the
        recording made from before the launch: SDL's stream plays silence
        from the device's opening until SDL first asks for our sound, in
        SDL's own time, so the stream's start does not say it."""
        rec, path, origin = recording
        rec.stop()
        runs = za.sound_runs(za.read_f32(path))
        self.assertTrue(runs, "the tone was heard before the server went")
        return tuple(o + runs[0][0] / self.server.rate for o in origin)

    def check_resumed(self, run, path, origin, up_at, back, back_within=RETRY_S, ends=None):
        """The stream is back within a retry interval (`back_within`) of the
        server answering at `up_at`; the sound written then is heard as
        soon as the sink plays it (`back`: when, as heard_at() found it
        after the notice); the recording (its first sample heard at
        `origin`) holds the tone unbroken until the tone ends, at `ends`
        (earliest, latest), or after its whole length from the launch at
        least."""
        self.assertLess(run.said_at(BACK) - up_at, back_within, "sound back within a retry interval")
        x = za.read_f32(path)
        rate = self.server.rate
        runs = za.sound_runs(x)
        self.assertEqual(len(runs), 1, runs)
        start, end = runs[0]
        # Behind the lead-in of silence that goes ahead of a stream's start,
        # and what the path holds ahead of the sound.
        self.assertLess(origin[0] + start / rate,
                        back[1] + lead_in_s(run.env) + ahead_s(run.env),
                        "heard again as soon as the sink plays the stream")
        self.assertEqual(za.holes(x, start, end), [], "nothing dropped after the return")
        f = za.pitch_hz(x, start + 100, end - 100, rate)
        self.assertAlmostEqual(f, za.TIMER_HZ / (za.TIMER_HZ // 440), delta=0.05)
        if ends is None:
            # Heard to the tone's end: its length after the launch, or later.
            self.assertGreater(origin[1] + end / rate, run.start + ticks_s(run.ticks))
            return
        # No time lost to the retries: the tone ends where its timeline
        # says, which went on on the clock while the server was gone. What
        # the server held when it went may be lost with it.
        self.assertGreater(origin[1] + end / rate, ends[0] - ahead_s(run.env), "nothing skipped")
        self.assertLess(origin[0] + end / rate, ends[1] + return_lag_s(run.env),
                        "no time lost to the retries")

    def fresh_server(self):
        """A new server for each path tried in one test."""
        self.stop_recorders()
        self.recorders.clear()
        self.server.stop()
        self.server = SoundServer(self.kind)
        self.addCleanup(self.server.stop)  # its processes end with the test

    def each_path(self, check):
        """check(env) once per path, each on a fresh server."""
        from sound_server import paths
        for i, (sink, driver) in enumerate(paths(self.kind)):
            with self.subTest(sink=sink, driver=driver):
                if i:
                    self.fresh_server()
                check(client_env(self.server, sink, driver))

    def back_within(self, run):
        """How soon after the server answers the sound is back: the next
        try, within a retry interval. SDL's reopener then starts SDL's
        audio part afresh, opens a device (SDL's driver does it in its own
        time, with round trips to the server) and primes it, as the launch
        did: so, through SDL, also what the launch took from its start to
        its stream playing on the server, measured in the same run."""
        return RETRY_S + (run.opened_s if run.env["ZINGBAT_AUDIO"] == "sdl" else 0.0)

    def test_server_killed_and_restarted_mid_run(self):
        # The reason is the sink's own: a connection terminated, SDL's
        # report, or a server that no longer answers the sink's question.
        self.each_path(lambda env: self.killed_and_restarted(env, None))

    def killed_and_restarted(self, env, why):
        self.server.start()
        run, first, heard_from = self.launch(env, "91")  # 3003 ticks, 5.15 s
        time.sleep(max(0.0, heard_from[1] - time.monotonic()) + 1.0)  # a second into the tone
        self.server.kill_hard()
        first = self.first_heard(first)  # its recorder died with the server
        self.recorders.clear()
        time.sleep(0.3)
        self.server.start()
        self.heard_again(run, first, time.monotonic(), LOST % why if why else None)

    def test_server_paused_for_two_seconds(self):
        # The server's processes stopped: they neither die nor answer. For
        # SDL, its device thread is stuck on the stopped server, so closing
        # the lost device waits for the server; the reopener waits, the main
        # flow goes on silently.
        self.each_path(self.paused_for_two_seconds)

    def paused_for_two_seconds(self, env):
        self.server.start()
        run, first, heard_from = self.launch(env, "137")  # 4521 ticks, 7.76 s
        time.sleep(max(0.0, heard_from[1] - time.monotonic()) + 1.0)  # a second into the tone
        first = self.first_heard(first)
        self.server.pause()
        try:
            time.sleep(2.0)
        finally:
            self.server.resume()
        up_at = time.monotonic()
        # What the server held when it stopped comes out first; the tone
        # that comes back is recorded from here.
        time.sleep(0.3)
        self.heard_again(run, first, up_at, LOST % "the sound server stopped answering")

    def heard_again(self, run, first, up_at, lost_line):
        """After the server came back at `up_at`: one notice for the loss
        (`lost_line`, or any), one for the return, and the tone heard again
        to its end, where its timeline ends: first heard at `first`, on the
        clock while the server was gone, behind the sink's own wait again
        at the return and the lead-in of that start."""
        rec, path, origin = self.record("after.raw")
        back_within = self.back_within(run)
        back_at = run.wait_said(BACK, timeout=back_within + 5)
        back = self.server.heard_at(back_at)
        status, err = run.finish()
        rec.stop()
        # What went unheard in the gap is said last, and the status tells it.
        self.assertEqual(status, za.NOT_HEARD_STATUS, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 3, err)
        self.assertTrue(lines[0].startswith(LOST.split("%s")[0]), err)
        if lost_line:
            self.assertEqual(lines[0], lost_line)
        self.assertEqual(lines[1], BACK)
        self.assertRegex(lines[2], "^" + za.UNHEARD + re.escape(za.sound_path.LOST_WHAT + " ("))
        self.assertGreater(run.seconds, ticks_s(run.ticks) - 0.05)
        length = lead_in_s(run.env) + ticks_s(run.ticks)
        ends = tuple(h + length + b - back_at for h, b in zip(first, back))
        self.check_resumed(run, path, origin, up_at, back, back_within, ends)

    def test_server_started_late(self):
        # No server at the start: the notice comes as the tone starts, the
        # run goes on silently, and the tone is heard once the server is up.
        run = Run(client_env(self.server), "91")
        self.addCleanup(run.kill)
        time.sleep(1.5)
        self.server.start()
        up_at = time.monotonic()
        rec, path, origin = self.record("late.raw")
        back = self.server.heard_at(run.wait_said(BACK, timeout=RETRY_S + 5))
        status, err = run.finish()
        rec.stop()
        self.assertEqual(status, za.NOT_HEARD_STATUS, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 3, err)
        self.assertTrue(lines[0].startswith(za.sound_path.NO_DEVICE.split("%s")[0]),
                        err)
        self.assertEqual(lines[1], BACK)
        self.assertRegex(lines[2], "^" + za.UNHEARD + re.escape(za.sound_path.NO_DEVICE_WHAT + " ("))
        self.check_resumed(run, path, origin, up_at, back)

    def stop_and_continue(self, stop_signal, env):
        """Three stops of 0.7 s (longer than anything the server holds)
        during a 5.15 s tone, once it is heard: after each continue the tone
        goes on where it stopped, so the recording holds the whole tone in
        four pieces."""
        self.server.start()
        run, (rec, path, origin), heard_from = self.launch(env, "91")
        time.sleep(max(0.0, heard_from[1] - time.monotonic()))  # until the tone is heard
        stopped = 0.0
        for _ in range(3):
            time.sleep(0.8)
            stopped_at = time.monotonic()
            os.kill(run.proc.pid, stop_signal)
            time.sleep(0.7)
            os.kill(run.proc.pid, signal.SIGCONT)
            stopped += time.monotonic() - stopped_at
        status, err = run.finish()
        time.sleep(0.2)
        rec.stop()
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "", "a stopped program has not lost its device")
        x = za.read_f32(path)
        rate = self.server.rate
        runs = za.sound_runs(x)
        if self.kind == "pulseaudio" and env["ZINGBAT_AUDIO"] == "sdl":
            # A stop that no handler sees leaves the stream playing, so it
            # runs dry; after each continue PulseAudio's rewinding sink
            # drops a few milliseconds of the stream SDL writes (paplay
            # loses about 11 ms a stop the same way), and SDL gives us no
            # say in what it writes first. Heard but for those.
            heard = sum(b - a for a, b in runs)
            self.assertGreater(heard, za.ticks_to_samples(run.ticks, rate) - 3 * 0.025 * rate)
            return
        if rate != 48000:
            # A resampling server keeps its filter's last few samples of a
            # stream that ran dry, and may give them out when the stream
            # plays again, ahead of the lead-in of silence: not a piece.
            runs = [(a, b) for a, b in runs if b - a > 0.0005 * rate]
        self.assertEqual(len(runs), 4, runs)
        for (a0, a1), (b0, b1) in zip(runs, runs[1:]):
            self.assertGreater((b0 - a1) / rate, 0.6, "silent while stopped")
        heard = sum(b - a for a, b in runs)
        # Nothing dropped and nothing made twice: each piece starts with a
        # fresh edge or ends with the buffer run dry, within a few samples
        # (more where the server resamples: its filter's few samples at
        # each end of a stream that ran dry).
        want = za.ticks_to_samples(run.ticks, rate)
        delta = 8 if rate == 48000 else 16 + 3 * 12
        # SDL's pipewire driver makes each graph cycle's buffer when the
        # cycle asks for it; a stop that lands while it does (likelier on a
        # loaded machine) has cost that one cycle at the stop's edge, 1024
        # samples of the stock graph, in about one loaded round in ten.
        # Not ours to mend: SDL's driver, stopped mid-cycle.
        short = 3 * 1024 if env.get("SDL_AUDIODRIVER") == "pipewire" else 0
        self.assertLessEqual(heard, want + delta, "nothing made twice")
        self.assertGreaterEqual(heard, want - delta - short, "nothing dropped")
        for a, b in runs:
            self.assertEqual(za.holes(x, a, b), [])
        # Heard to the end where the tone's timeline ends: its length and
        # the stops after its first sound (both in the recording, on the
        # sink's clock), each continue behind its lead-in, and within what
        # the path holds ahead, which a stop may catch as it is written.
        self.assertLess((runs[-1][1] - runs[0][0]) / rate,
                        ticks_s(run.ticks) + stopped + 3 * lead_in_s(env) + ahead_s(env),
                        "no time lost to the stops")

    def test_sigstop_and_sigcont_of_the_program(self):
        # The render tool has no stop handler: SIGTSTP stops it as SIGSTOP
        # does. zingbat's own handling of SIGTSTP is tested in
        # test_waits_and_choices.
        self.each_path(lambda env: self.stop_and_continue(signal.SIGSTOP, env))


on_each_server(LostAndFound)


if __name__ == "__main__":
    unittest.main(verbosity=2)
