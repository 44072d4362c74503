"""The real zingbat against each sound server desktops run (sound_server.py): a key wait costs
nothing (the stream is corked, the process sleeps), and ZINGBAT_AUDIO
chooses the sink: pulse, sdl, none, or unset for the server first."""

import os
import re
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
from sound_server import SoundServer, Recorder, client_env, native_sink, on_each_server  # noqa: E402
from ptyutil import PtyRun, bin_path  # noqa: E402

EXIT_HINT = b"Enter ZINGBAT ? for help/info (good stuff!)"


def sink_inputs(server):
    """The server's playback streams, as {"corked": bool, "app": name}."""
    return server.streams()


def context_switches(pid):
    """Voluntary and involuntary context switches of all the process's threads."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


class Server:
    def setUp(self):
        self.server = SoundServer(self.kind)
        self.addCleanup(self.server.stop)
        self.server.start()
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def pty(self, args, extra=None):
        env = dict(self.server.env)
        env.update(extra or {})
        run = PtyRun([bin_path("zingbat"), *args], env=env)
        self.addCleanup(run.close)
        return run


class PounceWait(Server):
    def test_the_wait_is_corked_and_asleep_and_the_alarm_starts_at_once(self):
        path = os.path.join(self.tmp.name, "pounce.raw")
        rec = Recorder(self.server, path)
        self.addCleanup(rec.stop)
        run = self.pty(["POUNCE"], {"ZINGBAT_AUDIO": native_sink(self.kind)})
        time.sleep(1.0)
        self.assertEqual(sink_inputs(self.server), [{"corked": True, "app": "ZINGBAT"}])
        before = context_switches(run.proc.pid)
        time.sleep(3.0)
        woke = context_switches(run.proc.pid) - before
        self.assertLessEqual(woke, 6, "at most 2 wake-ups a second while waiting")
        run.send(b"x")
        time.sleep(1.0)
        self.assertEqual(sink_inputs(self.server), [{"corked": False, "app": "ZINGBAT"}])
        run.send(b"y")
        self.assertEqual(run.wait(60), (0, None))
        self.assertIn(EXIT_HINT, run.output)
        rec.stop()
        x = za.read_f32(path)
        runs = za.sound_runs(x)
        self.assertTrue(runs, "the alarm was heard")
        # Nothing before the key: the first sound within the second after it.
        self.assertGreater(runs[0][0] / rec.rate, 0.9)


class StopFromOutside(Server):
    def test_sigtstp_corks_at_once_and_sigcont_plays_on(self):
        # An endless run stopped three times by SIGTSTP (and once by
        # SIGSTOP, which no program sees): corked while stopped, playing
        # again after each continue, and the recording has sound after the
        # last one.
        path = os.path.join(self.tmp.name, "stops.raw")
        env = dict(self.server.env, ZINGBAT_AUDIO=native_sink(self.kind))
        run = PtyRun([bin_path("zingbat")], env=env, own_session=False)
        self.addCleanup(run.close)
        time.sleep(1.0)
        for sig in (signal.SIGTSTP, signal.SIGTSTP, signal.SIGSTOP, signal.SIGTSTP):
            with self.subTest(sig=sig):
                run.kill(sig)
                self.assertTrue(run.wait_stopped(), "not stopped")
                if sig == signal.SIGTSTP:
                    self.assertEqual(sink_inputs(self.server), [{"corked": True, "app": "ZINGBAT"}])
                time.sleep(0.5)
                run.kill(signal.SIGCONT)
                time.sleep(0.5)
                self.assertIsNone(run.poll())
                self.assertEqual(sink_inputs(self.server), [{"corked": False, "app": "ZINGBAT"}])
        rec = Recorder(self.server, path)
        self.addCleanup(rec.stop)
        time.sleep(1.0)
        run.send(b"x")
        self.assertEqual(run.wait(60), (0, None))
        rec.stop()
        self.assertTrue(za.sound_runs(za.read_f32(path)), "sound after the last continue")


class ThreeSounds(Server):
    def test_a_counted_run_in_a_terminal_says_nothing_about_the_sound(self):
        # A fresh stock sink takes its time to start the stream: that is no
        # lost device, and the notice row stays empty.
        run = self.pty(["3"])
        self.assertEqual(run.wait(60), (0, None))
        self.assertIn(EXIT_HINT, run.output)
        for word in (b"No sound", b"lost", b"Sound is back"):
            self.assertNotIn(word, run.output)


class Choices(Server):
    def play(self, extra, clock_ticks="9.1"):
        env = dict(self.server.env)
        env.update(extra)
        start = time.monotonic()
        p = subprocess.Popen([za.render_bin(), "--play", "--tone", "440:" + clock_ticks], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        time.sleep(0.25)
        streams = sink_inputs(self.server)
        _, err = p.communicate(timeout=30)
        return p.returncode, err.decode(errors="replace"), streams, time.monotonic() - start

    def test_each_choice_and_unset(self):
        disk = os.path.join(self.tmp.name, "disk.raw")
        sdl_disk = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": disk}
        nothing = os.path.join(self.tmp.name, "nothing-here")
        no_server = {"PULSE_SERVER": "unix:" + nothing, "PIPEWIRE_REMOTE": nothing}
        # What standard error says, line by line, as regexes.
        notice = re.escape("zingbat-render: " + za.sound_path.NO_DEVICE.split("%s")[0])
        unheard = r"zingbat-render: \d+\.\d s of sound went unheard; "
        server = [{"corked": False, "app": "ZINGBAT"}]
        # Each sound server sink plays where its protocol is spoken: the
        # pulse protocol by PulseAudio and PipeWire's pulse front, PipeWire's
        # own by PipeWire with or without it.
        speaks = {"pulse": self.kind != "pipewire_alone", "pipewire": self.kind != "pulseaudio"}

        def played_by(word):
            return (server, [], 0) if speaks[word] else ([], [notice, unheard], 1)

        cases = [
            # name, environment, streams on the server while it plays,
            # what standard error says, the status (1: not heard in full)
            ("unset", {}, server, [], 0),
            ("pulse", {"ZINGBAT_AUDIO": "pulse"}, *played_by("pulse")),
            ("pipewire", {"ZINGBAT_AUDIO": "pipewire"}, *played_by("pipewire")),
            ("sdl", dict(sdl_disk, ZINGBAT_AUDIO="sdl"), [], [], 0),
            ("none", {"ZINGBAT_AUDIO": "none"}, [], [], 0),
            ("unset, no server: SDL", dict(sdl_disk, **no_server), [], [], 0),
            ("pulse, no server", dict(no_server, ZINGBAT_AUDIO="pulse"), [], [notice, unheard], 1),
            ("pipewire, no server", dict(no_server, ZINGBAT_AUDIO="pipewire"), [],
             [notice, unheard], 1),
            ("unset, neither", dict(no_server, SDL_AUDIODRIVER="nosuchdriver"), [],
             [notice, unheard], 1),
        ]
        # A word it does not take is said, with the words it takes (the
        # table's), and the run plays as with it unset.
        w = za.sound_path.AUDIO_WORDS
        words = ", ".join(w[:-1]) + " or " + w[-1]
        for word in ("speakers", "PULSE", "bogus"):
            cases.append(("unknown " + word, {"ZINGBAT_AUDIO": word}, server,
                          [re.escape("zingbat-render: ZINGBAT_AUDIO=%s is not a choice. "
                                     "Use %s, or leave it unset; " % (word, words))], 0))
        sound_s = za.tone_ticks(9.1) * za.TICK_PERIODS / za.TIMER_HZ
        for name, extra, streams, said, want_status in cases:
            with self.subTest(name):
                if os.path.exists(disk):
                    os.unlink(disk)
                status, err, seen, seconds = self.play(extra)
                self.assertEqual(status, want_status, err)
                self.assertEqual(seen, streams)
                lines = err.splitlines()
                self.assertEqual(len(lines), len(said), err)
                for line, start in zip(lines, said):
                    self.assertRegex(line, "^" + start)
                self.assertGreater(seconds, sound_s - 0.05, "every choice keeps the real time")
                if "SDL_DISKAUDIOFILE" in extra:
                    self.assertEqual(len(za.sound_runs(za.read_f32(disk))), 1)


class SdlServerBuffer(Server):
    """SDL's sound-server driver would have the server hold one 10 ms device
    buffer; the SDL sink asks libpulse for 40 ms, unless the user chose."""

    def setUp(self):
        if self.kind == "pipewire_alone":
            self.skipTest("SDL's sound-server driver needs the pulse front")
        super().setUp()

    def readings(self, driver, extra, clock_ticks, read, looks, after_s=0.0, first_only=False):
        """Plays a tone through SDL's `driver` and reads `pactl list
        sink-inputs` `looks` times, 0.1 s apart, after `after_s`: what
        `read` finds in each, together."""
        env = client_env(self.server, "sdl", driver)
        env.update(extra)
        p = subprocess.Popen([za.render_bin(), "--play", "--tone", "440:" + clock_ticks], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        found = []
        time.sleep(after_s)
        for _ in range(looks):
            out = subprocess.run(["pactl", "list", "sink-inputs"], env=self.server.env,
                                 capture_output=True, text=True, check=True).stdout
            found += read(out)
            if found and first_only:
                break
            time.sleep(0.1)
        _, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, 0, err)
        return found

    def buffer_ms(self, extra):
        """The most sound the server held for the stream over a second of
        playing (pactl's "Buffer Latency" is what it holds at the moment)."""
        if self.kind == "pipewire":
            # pipewire-pulse reports no buffer latency; it turns the
            # request into the graph's cycle, a quarter of the target.
            def read(out):
                return [4000 * int(n) / int(d) for n, d in
                        re.findall(r'node\.latency = "(\d+)/(\d+)"', out)]
        else:
            def read(out):
                return [int(v) / 1000 for v in re.findall(r"Buffer Latency: (\d+) usec", out)]
        held = self.readings("pulseaudio", extra, "36", read, looks=10, after_s=0.3)
        self.assertTrue(held, "the stream was seen")
        return max(held)

    def test_the_server_holds_more_than_one_buffer_and_the_users_choice_is_kept(self):
        # About the target less one request: some 30 ms for the 40 asked,
        # 10 ms or less for one device buffer.
        asked = self.buffer_ms({})
        self.assertGreater(asked, 20)
        self.assertLess(asked, 60)
        self.assertGreater(self.buffer_ms({"PULSE_LATENCY_MSEC": "100"}), asked + 15,
                           "the user's own setting is kept")

    def node_latency(self, extra):
        """What SDL's pipewire driver asked the graph for, as the stream's
        node.latency (frames/rate)."""
        return self.readings("pipewire", extra, "18",
                             lambda out: re.findall(r'node\.latency = "([^"]*)"', out),
                             looks=20, first_only=True)

    def test_sdl_pipewire_driver_asks_for_the_whole_buffer(self):
        # SDL's pipewire driver asks the graph for one device buffer a
        # cycle: 40 ms, unless the user chose with PIPEWIRE_LATENCY.
        if self.kind != "pipewire":
            self.skipTest("PipeWire's own driver")
        self.assertEqual(self.node_latency({}), ["1920/48000"])
        self.assertEqual(self.node_latency({"PIPEWIRE_LATENCY": "960/48000"}), ["960/48000"])

for case in (PounceWait, StopFromOutside, ThreeSounds, Choices):
    on_each_server(case)


on_each_server(SdlServerBuffer)

if __name__ == "__main__":
    unittest.main(verbosity=2)
