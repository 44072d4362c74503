"""The alarm's place in the desktop's mixer, on both servers (sound_server.py:
PulseAudio with module-stream-restore, as every desktop's default.pa loads it;
PipeWire, where WirePlumber restores streams): every path names the program
the same way; another program's event sound muted or turned down before the
run leaves the run at full volume, in an entry of its own; a run whose own
entry is muted or nearly silent says so once (zingbat on its notice row and,
at the end, as sound that went unheard); a sink held suspended while sound is
due is said, and not taken for a lost device."""

import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "pty"))
from ptyutil import PtyRun  # noqa: E402
import zb_audio as za  # noqa: E402
from sound_server import SoundServer, Recorder, client_env, on_each_server, paths  # noqa: E402

SP = za.sound_path
TONE = ["--tone", "440:40"]  # 2.2 s: long enough to be looked at in the mixer


def sink_inputs(server):
    """The server's sink inputs as {index: (mute, [channel volumes in %],
    properties)}."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], env=server.env, capture_output=True,
                         text=True, timeout=30).stdout
    found = {}
    for block in out.split("Sink Input #")[1:]:
        index = int(block.split("\n", 1)[0])
        mute = re.search(r"\n\s*Mute: (\w+)", block).group(1) == "yes"
        volume = [int(v) for v in re.findall(r"(\d+)%", re.search(r"\n\s*Volume: (.*)", block).group(1))]
        props = dict(re.findall(r'\n\s+([\w.\-]+) = "(.*)"', block))
        found[index] = (mute, volume, props)
    return found


def wait_for_input(server, pid, timeout=10.0):
    """The sink input of process `pid`, once the server lists it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for index, (mute, volume, props) in sink_inputs(server).items():
            if props.get("application.process.id") == str(pid):
                return index, mute, volume, props
        time.sleep(0.02)
    raise AssertionError("no sink input of process %d: %s" % (pid, sink_inputs(server)))


def settled(server, index, want, timeout=5.0):
    """The (mute, volumes) of sink input `index` once it is `want`, or as it
    is at the deadline. WirePlumber restores a stream's volume and its
    channels' in two steps, so the mixer may show a product of the two for
    a moment just after the stream appears."""
    deadline = time.monotonic() + timeout
    while True:
        state = sink_inputs(server).get(index, (None, None))[:2]
        if state == want or time.monotonic() > deadline:
            return state
        time.sleep(0.02)


def restore_id(server):
    """The entry the alarm's volume is kept in, as the server names it."""
    # PulseAudio takes the stream's own id; WirePlumber keys on the role.
    return SP.RESTORE_ID if server.kind == "pulseaudio" else "sink-input-by-media-role:" + SP.ROLE


class MixerTest:
    def setUp(self):
        if self.kind == "pipewire_alone":
            # The mixer is worked through the pulse front (pactl); the
            # PipeWire sink's identity on PipeWire alone is checked in
            # test_waits_and_choices.
            self.skipTest("no pulse front to work the mixer through")
        self.server = SoundServer(self.kind)
        self.addCleanup(self.server.stop)
        self.server.start()
        self.wav = os.path.join(self.server.dir.name, "event.wav")
        with wave.open(self.wav, "wb") as w:  # 4 s of a quiet 440 Hz
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(48000)
            w.writeframes(b"".join(struct.pack("<h", int(3000 * math.sin(i * 2 * math.pi * 440 / 48000)))
                                   for i in range(48000 * 4)))

    def pactl(self, *args):
        subprocess.run(["pactl"] + list(args), env=self.server.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL)

    def set_entry(self, props, mute, percent):
        """Plays the event sound with `props`, and turns that stream's
        volume in the mixer to `percent` (muted if `mute`), as a user does
        with another program's sound: its restore entry keeps that."""
        p = subprocess.Popen(["paplay"] + ["--property=%s=%s" % kv for kv in props.items()] +
                             [self.wav], env=self.server.env, stdin=subprocess.DEVNULL)
        try:
            index, *_ = wait_for_input(self.server, p.pid)
            if percent != 100:
                self.pactl("set-sink-input-volume", str(index), "%d%%" % percent)
            if mute:
                self.pactl("set-sink-input-mute", str(index), "1")
            deadline = time.monotonic() + 10
            while sink_inputs(self.server)[index][:2] != (mute, [percent]):
                self.assertLess(time.monotonic(), deadline, "the mixer did not take it")
                time.sleep(0.02)
            time.sleep(0.2)  # WirePlumber saves the entry on its own time
        finally:
            p.kill()
            p.wait()

    def start(self, args, sink, driver):
        return subprocess.Popen([za.render_bin(), "--play"] + args,
                                env=client_env(self.server, sink, driver), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def finish(self, p, status=0):
        _, err = p.communicate(timeout=60)
        err = err.decode(errors="replace")
        self.assertEqual(p.returncode, status, err)
        return err


@on_each_server
class Mixer(MixerTest):
    def test_every_path_names_the_program_the_same_way(self):
        want = {
            "application.name": SP.APP_NAME,
            "application.id": SP.APP_ID,
            "application.icon_name": SP.ICON_NAME,
            "application.process.binary": "zingbat-render",
            "media.name": SP.STREAM_PREFIX + "tones",
            "media.role": SP.ROLE,
            "module-stream-restore.id": restore_id(self.server),
        }
        for sink, driver in paths(self.kind):
            with self.subTest(sink=sink, driver=driver):
                p = self.start(TONE, sink, driver)
                try:
                    _, _, _, props = wait_for_input(self.server, p.pid)
                finally:
                    err = self.finish(p)
                self.assertEqual({k: props.get(k) for k in want}, want)
                self.assertEqual(err, "")

    def test_event_sounds_muted_leave_the_alarm_at_full_volume(self):
        self.event_sounds_turned_down(True, 100)

    def test_event_sounds_at_20_percent_leave_the_alarm_at_full_volume(self):
        self.event_sounds_turned_down(False, 20)

    def event_sounds_turned_down(self, mute, percent):
        # The event sounds' entry is muted, or at 20 %, by another program's
        # stream; the next event stream starts so (the entry is there), and
        # the alarm starts unmuted at full volume in its own entry, and is
        # recorded as loud as rendered.
        event = {"media.role": "event", "application.name": "other"}
        self.set_entry(event, mute, percent)
        p = subprocess.Popen(["paplay", "--property=media.role=event", self.wav],
                             env=self.server.env, stdin=subprocess.DEVNULL)
        try:
            index, *_ = wait_for_input(self.server, p.pid)
            self.assertEqual(settled(self.server, index, (mute, [percent])), (mute, [percent]),
                             "the event sounds' entry")
        finally:
            p.kill()
            p.wait()
        for sink, driver in paths(self.kind):
            with self.subTest(mute=mute, percent=percent, sink=sink, driver=driver):
                with tempfile.TemporaryDirectory() as tmp:
                    rec = Recorder(self.server, os.path.join(tmp, "monitor.raw"))
                    try:
                        p = self.start(TONE, sink, driver)
                        try:
                            index, _, _, props = wait_for_input(self.server, p.pid)
                            state = settled(self.server, index, (False, [100]))
                        finally:
                            err = self.finish(p)
                        time.sleep(0.3)
                    finally:
                        rec.stop()
                    x = za.read_f32(rec.path)
                self.assertEqual(state, (False, [100]))
                self.assertEqual(props.get("module-stream-restore.id"), restore_id(self.server))
                self.assertEqual(err, "")
                # Heard whole at full volume: the tone (0.5 of full scale)
                # is one stretch above a quarter, as long as rendered.
                runs = za.sound_runs(x)
                self.assertEqual(len(runs), 1, runs)
                self.assertAlmostEqual((runs[0][1] - runs[0][0]) / self.server.rate,
                                       za.tone_ticks(40) * za.TICK_PERIODS / za.TIMER_HZ,
                                       delta=0.02)
                self.assertGreater(max(abs(v) for v in x), 0.45, "heard at full volume")

    def test_a_muted_start_is_said_once(self):
        self.own_entry_turned_down(True, 100, SP.MUTED)

    def test_a_nearly_silent_start_is_said_once(self):
        self.own_entry_turned_down(False, 20, SP.QUIET_LEAD)

    def own_entry_turned_down(self, mute, percent, says):
        # The alarm's own entry, muted or turned down in the mixer by the
        # user: the next run starts so, on every path, and says it once (the
        # render tool's notices go to standard error).
        own = {"application.id": SP.APP_ID, "media.role": SP.ROLE,
               "module-stream-restore.id": SP.RESTORE_ID}
        self.set_entry(own, mute, percent)
        for sink, driver in paths(self.kind):
            with self.subTest(mute=mute, percent=percent, sink=sink, driver=driver):
                p = self.start(["--tone", "440:9", "--tone", "0:5", "--tone", "660:9"], sink,
                               driver)
                try:
                    index, *_ = wait_for_input(self.server, p.pid)
                    state = settled(self.server, index, (mute, [percent]))
                finally:
                    # Not heard: said at the end, and the status tells it.
                    err = self.finish(p, za.NOT_HEARD_STATUS)
                self.assertEqual(state, (mute, [percent]))
                lines = err.splitlines()
                self.assertEqual(len(lines), 2, err)
                self.assertIn(says, lines[0])
                self.assertRegex(lines[1], "^zingbat-render: " + za.UNHEARD)

    def test_zingbat_says_a_muted_start_on_its_notice_row_and_at_the_end(self):
        # The program itself, in a terminal: the notice on the last row, and
        # once the terminal is put back the sound that went unheard, with
        # the mute as its reason.
        self.set_entry({"application.id": SP.APP_ID, "media.role": SP.ROLE,
                        "module-stream-restore.id": SP.RESTORE_ID}, True, 100)
        run = PtyRun([os.path.join(os.environ["ZB_BIN_DIR"], "zingbat"), "2"],
                     env=client_env(self.server, "pulse"))
        self.addCleanup(run.close)
        self.assertEqual(run.wait(60), (0, None))
        notices = re.findall(rb"\x1b7\x1b\[25;1H\x1b\[K([^\x1b]+)\x1b8", run.output)
        self.assertEqual(notices, [SP.MUTED.encode()])
        self.assertRegex(run.output, b"zingbat: " + za.UNHEARD.encode() +
                         re.escape(SP.MUTED.encode()))

    def test_a_suspended_output_is_said_and_not_taken_for_lost(self):
        # The sink suspended by hand three seconds into a tone, for two seconds:
        # PulseAudio holds the stream meanwhile, and the run says so, once,
        # and no loss; after the resume it plays on and ends normally.
        # PipeWire keeps a sink that has a stream running: nothing is held,
        # and nothing is said.
        # SDL does not say why its device takes nothing: said as not asking.
        says = {"pulse": SP.HELD_SUSPENDED, "sdl": SP.HELD_NOT_ASKING}
        for sink, driver in paths(self.kind):
            with self.subTest(sink=sink, driver=driver):
                p = self.start(["--tone", "440:120"], sink, driver)  # 6.6 s
                try:
                    wait_for_input(self.server, p.pid)
                    time.sleep(3.0)  # past PulseAudio's null sink's 2 s start
                    self.pactl("suspend-sink", "@DEFAULT_SINK@", "1")
                    time.sleep(2.0)
                finally:
                    self.pactl("suspend-sink", "@DEFAULT_SINK@", "0")
                    err = self.finish(p)
                held = self.kind == "pulseaudio"
                self.assertEqual(err.splitlines(), ["zingbat-render: " + says[sink]] if held else [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
