"""Alarms with no terminal (cron, at, a systemd timer, `ssh host cmd`): the
process has no controlling terminal and its input is at its end.
`zingbat N` then ends at its first keyboard poll, as it always did, and says
so with what to run instead; the command the README and zingbat(1) give for
it plays the whole run through the sound server."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "pty"))
import zb_audio as za  # noqa: E402
from sound_server import SoundServer, Recorder, client_env, on_each_server  # noqa: E402
from ptyutil import bin_path  # noqa: E402

ENDED = b"zingbat: standard input ended before any sound"
UNATTENDED = ["zingbat-render", "--play", "--", "2"]  # as the README gives it


def detached(argv, env, timeout=120):
    """Runs argv as cron does: a session of its own and no terminal, input
    at its end, output to a file. Returns (status, stdout, stderr)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                           start_new_session=True, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return p.returncode, out.read(), err.read()


class NoTerminal(unittest.TestCase):
    def test_the_end_of_input_is_said_with_what_to_run(self):
        env = dict(os.environ, ZINGBAT_AUDIO="none")
        for args in (["3"], [], ["pounce"], ["loudlock"]):
            with self.subTest(args=args):
                status, out, err = detached([bin_path("zingbat"), *args], env)
                self.assertEqual(status, 0, "the end of the input ends the run as it did")
                lines = err.decode().splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].encode().startswith(ENDED), err)
                self.assertIn(" ".join(UNATTENDED[:3]), lines[0])

    def test_nothing_is_said_when_a_sound_began(self):
        # Keys on the input end the endless run after its first sound: its
        # input's end is not the reason nothing was heard.
        env = dict(os.environ, ZINGBAT_AUDIO="none")
        p = subprocess.run([bin_path("zingbat")], env=env, input=b"x", capture_output=True,
                           start_new_session=True, timeout=120)
        self.assertEqual((p.returncode, p.stderr), (0, b""))


    def test_a_play_not_heard_says_so_and_ends_with_status_1(self):
        # No sound server: the notice, then how much went unheard, and
        # nothing else (not the exit hint, which is no error report).
        env = dict(os.environ, ZINGBAT_AUDIO="pulse", PULSE_SERVER="unix:/nonexistent/zb-test")
        status, out, err = detached([bin_path("zingbat-render"), "--play", "--state", "1234",
                                     "--", "1"], env)
        self.assertEqual((status, out), (za.NOT_HEARD_STATUS, b""))
        lines = err.decode().splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertTrue(lines[0].startswith("zingbat-render: " + za.sound_path.NO_DEVICE_WHAT + " ("))
        self.assertRegex(lines[1], "^zingbat-render: " + za.UNHEARD)


class Unattended:
    def setUp(self):
        self.server = SoundServer(self.kind)
        self.addCleanup(self.server.stop)
        self.server.start()
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_the_documented_commands_play_without_a_terminal(self):
        env = client_env(self.server, "pulse")
        env.pop("ZINGBAT_AUDIO")  # as a crontab line has it: the choice left to the program
        # The counted run as given, and the endless one ended by --ticks
        # (1165 ticks, 2 s, where the README's ends after 60).
        # The counted run is seeded: unseeded, two random sounds may both be
        # ones whose draws give nothing to play, and nothing would be heard.
        # These two sound for 1.4 s.
        counted = UNATTENDED[1:-2] + ["--state", "3"] + UNATTENDED[-2:]
        for args, least_s in ((counted, 1.0), (["--play", "--ticks", "1165", "--"], 1.5)):
            with self.subTest(args=args):
                rec = Recorder(self.server, os.path.join(self.tmp.name, "rec.f32"))
                started = time.monotonic()
                status, out, err = detached([bin_path(UNATTENDED[0])] + args, env)
                took = time.monotonic() - started
                time.sleep(0.3)
                rec.stop()
                self.assertEqual((status, err), (0, b""), err)
                x = za.read_f32(rec.path)
                first, last = za.first_and_last_sound(x)
                self.assertIsNotNone(first, "the alarm was heard")
                self.assertGreater((last - first) / rec.rate, least_s, "sounds, not a click")
                self.assertGreater(took, (last - first) / rec.rate - 0.1, "played in real time")

    def test_the_wav_example_plays_through_paplay(self):
        # The README's `zingbat-render --sound 11 --wav - | paplay`: the
        # streaming WAV of a pipe, read by the desktop's own player.
        if self.kind == "pipewire_alone":
            self.skipTest("paplay speaks only PulseAudio's protocol, which PipeWire alone lacks")
        env = client_env(self.server, "pulse")
        rec = Recorder(self.server, os.path.join(self.tmp.name, "paplay.f32"))
        render = subprocess.Popen([bin_path("zingbat-render"), "--sound", "11", "--wav", "-"],
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        player = subprocess.run(["paplay"], env=env, stdin=render.stdout, capture_output=True,
                                timeout=60)
        render.stdout.close()
        self.assertEqual(render.wait(timeout=60), 0)
        time.sleep(0.3)
        rec.stop()
        self.assertEqual(player.returncode, 0, player.stderr)
        first, last = za.first_and_last_sound(za.read_f32(rec.path))
        self.assertIsNotNone(first, "the sound was heard")


on_each_server(Unattended)

if __name__ == "__main__":
    unittest.main()
