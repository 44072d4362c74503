"""Which sink plays, and what is said: the real zingbat (and the render
tool's --play, whose single sounds ring a known number of bells) in a wide
pseudo-terminal, so that each notice fits its row whole.

- ZINGBAT_AUDIO=speaker with a path that is no speaker (a file, a link to
  one, /dev/null, a folder, a socket, a terminal, a FIFO nobody reads) or
  cannot be opened: one notice that says why (and, where write access was
  refused, how to get it), the bell at each sound, and nothing changed.
- Discovery by capability on this machine, which has no tone device: with
  ZINGBAT_AUDIO=speaker the notice says so; unset, the next choice is
  taken and the speaker is not mentioned.
- Unset, with neither a sound server nor an SDL device: a speaker device
  that can be written plays (a FIFO named by ZINGBAT_SPEAKER), and where
  SDL opens a device the speaker is not even opened.
"""
import os
import socket
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "pty"))
from ptyutil import PtyRun, bin_path  # noqa: E402
from speaker_fifo import SpeakerFifo  # noqa: E402
import zb_audio as za  # noqa: E402

EXIT_HINT = b"Enter ZINGBAT ? for help/info (good stuff!)"
NO_DEVICE = za.sound_path.NO_DEVICE
NO_SPEAKER = za.sound_path.NO_DEVICE_SPEAKER  # ZINGBAT_AUDIO=speaker, and none found
HOW = "; write access comes with the input group or a udev rule, see zingbat(1)"
# Neither a sound server nor an SDL device answers.
NOTHING_ELSE = {"PULSE_SERVER": "unix:/nonexistent/zingbat-test", "SDL_AUDIODRIVER": "nosuch"}


def machine_has_tone_device():
    """A tone device here (its capabilities readable by anyone in sysfs)."""
    base = "/sys/class/input"
    try:
        names = os.listdir(base)
    except OSError:
        return False
    for name in names:
        try:
            with open(os.path.join(base, name, "device", "capabilities", "snd")) as f:
                words = f.read().split()
        except OSError:
            continue
        if words and int(words[-1], 16) & (1 << 2):  # SND_TONE
            return True
    return False


class Choice(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def run_sounds(self, env):
        """zingbat 5: one of them may, by its draws, play nothing. The
        output up to the terminal's return: a line after it that says how
        much went unheard repeats the reason."""
        run = PtyRun([bin_path("zingbat"), "5"], env=env, cols=400)
        self.addCleanup(run.close)
        self.assertEqual(run.wait(60), (0, None))
        self.assertIn(EXIT_HINT, run.output)
        return run.output.partition(b"zingbat: ")[0]

    def run_one_sound(self, env, status=za.NOT_HEARD_STATUS):
        """Sound 1, which plays: one bell where there is no sound, and the
        status that says it was not heard (0 where it was)."""
        run = PtyRun([bin_path("zingbat-render"), "--play", "--sound", "1"], env=env, cols=400)
        self.addCleanup(run.close)
        self.assertEqual(run.wait(60), (status, None))
        return run.output

    def assert_notice_and_bells(self, output, reason, bells=range(1, 2)):
        self.assertEqual(output.count((NO_SPEAKER % reason).encode()), 1, output)
        self.assertIn(output.count(b"\a"), bells, "the bell once per sound that plays")
        self.assertLess(output.index(b"No sound device"), output.index(b"\a"))


class Unopenable(Choice):
    def test_every_kind_of_path_against_its_bytes_and_the_notice(self):
        """Only a FIFO with its reader (or a tone device, a console) takes
        the events; everything else is refused with its reason, and nothing
        named is changed, created or written."""
        tmp = self.tmp.name
        text = os.path.join(tmp, "notes.txt")
        with open(text, "w") as f:
            f.write("line\n")
        link = os.path.join(tmp, "link")
        os.symlink(text, link)
        no_reader = os.path.join(tmp, "no-reader")
        os.mkfifo(no_reader)
        missing = os.path.join(tmp, "missing")
        sock_path = os.path.join(tmp, "socket")
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.bind(sock_path)
        self.addCleanup(sock.close)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        os.set_blocking(master, False)
        pty_name = os.ttyname(slave)
        rows = [
            ("a regular file", text, "a regular file, not a tone device"),
            ("a link to a regular file", link, "a regular file, not a tone device"),
            ("/dev/null", "/dev/null", "not a tone device"),
            ("/dev/zero", "/dev/zero", "not a tone device"),
            ("/proc/self/comm", "/proc/self/comm", "a regular file, not a tone device"),
            ("a folder", tmp, "Is a directory"),
            ("missing", missing, "No such file or directory"),
            ("a FIFO nobody reads", no_reader, "no program reads this FIFO"),
            ("a socket", sock_path, "not a tone device"),
            ("a pseudo-terminal", pty_name, "plays no tones"),
        ]
        for what, path, why in rows:
            with self.subTest(what=what):
                out = self.run_one_sound({"ZINGBAT_AUDIO": "speaker", "ZINGBAT_SPEAKER": path})
                self.assert_notice_and_bells(out, "speaker: %s: %s" % (path, why))
        with open(text) as f:
            self.assertEqual(f.read(), "line\n", "the file untouched")
        self.assertTrue(os.path.islink(link))
        self.assertFalse(os.path.exists(missing), "nothing created")
        with self.assertRaises(BlockingIOError, msg="nothing written to the terminal"):
            os.read(master, 64)
        with SpeakerFifo() as spk:
            out = self.run_one_sound({"ZINGBAT_AUDIO": "speaker", "ZINGBAT_SPEAKER": spk.path}, 0)
            values = spk.settled() and spk.values()
        self.assertNotIn(b"No sound device", out)
        self.assertEqual((values[0], values[-1]), (0, 0), "opened silent, closed silent")
        self.assertTrue(any(values), "the sound's tones")

    def test_write_access_refused_says_how_to_get_it(self):
        # A FIFO with its reader that this user may not open: as root, the
        # run is made as nobody, who may not even look into the folder.
        locked = os.path.join(self.tmp.name, "locked")
        os.mkfifo(locked, 0)
        reader = os.open(locked, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        as_nobody = None
        if os.geteuid() == 0:
            def as_nobody():
                os.setgid(65534)
                os.setuid(65534)
        run = PtyRun([bin_path("zingbat-render"), "--play", "--sound", "1"], cols=400,
                     env={"ZINGBAT_AUDIO": "speaker", "ZINGBAT_SPEAKER": locked},
                     preexec=as_nobody)
        self.addCleanup(run.close)
        self.assertEqual(run.wait(60), (za.NOT_HEARD_STATUS, None), run.output)
        self.assert_notice_and_bells(run.output, "speaker: " + locked + ": Permission denied" + HOW)

    def test_unset_a_named_path_that_cannot_be_opened_is_said_with_the_rest(self):
        missing = os.path.join(self.tmp.name, "missing")
        out = self.run_one_sound(dict(NOTHING_ELSE, ZINGBAT_SPEAKER=missing))
        self.assertIn(b"(speaker: " + missing.encode() + b": No such file or directory; ", out)
        self.assertIn(b"; SDL: Audio target 'nosuch' not available).", out)
        self.assertEqual(out.count(b"\a"), 1)


@unittest.skipIf(machine_has_tone_device(), "this machine has a tone device")
class ThisMachine(Choice):
    def test_asked_for_the_speaker_says_there_is_none(self):
        out = self.run_sounds({"ZINGBAT_AUDIO": "speaker"})
        self.assert_notice_and_bells(
            out, "speaker: no input device plays tones, and the terminal is not a Linux console",
            bells=range(1, 6))

    def test_unset_the_next_choice_is_taken_without_a_word_of_the_speaker(self):
        out = self.run_sounds(dict(NOTHING_ELSE))
        self.assertEqual(out.count(NO_DEVICE.split("%s")[0].encode()), 1)
        self.assertNotIn(b"speaker:", out, "the reasons name no speaker")
        self.assertIn(out.count(b"\a"), range(1, 6))


class UnsetChoice(Choice):
    def test_the_speaker_plays_where_nothing_else_answers(self):
        with SpeakerFifo() as spk:
            out = self.run_sounds(dict(NOTHING_ELSE, ZINGBAT_SPEAKER=spk.path))
            spk.settled()
            values = spk.values()
        self.assertNotIn(b"No sound device", out)
        self.assertNotIn(b"\a", out, "it has sound: no bell")
        self.assertEqual(values[0], 0, "opened silent")
        self.assertGreater(sum(1 for v in values if v), 2, "the sounds' tones")
        self.assertEqual(values[-1], 0)

    def test_where_sdl_opens_a_device_the_speaker_is_not_opened(self):
        with SpeakerFifo() as spk:
            env = dict(NOTHING_ELSE, SDL_AUDIODRIVER="dummy", ZINGBAT_SPEAKER=spk.path)
            out = self.run_sounds(env)
            self.assertEqual(spk.settled(), [])
        self.assertNotIn(b"No sound device", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
