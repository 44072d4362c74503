"""Both programs started with standard input, output or error closed.

A closed standard descriptor is held by /dev/null from the start, so no file
opened later takes its number: not libpulse's wake-up pipe (which the
keyboard poll would read, or into which standard error's messages would go),
not the render tool's output files (into which its trace or its messages
would go). A closed input is the end of the input, as </dev/null is; a closed
output is one that cannot be written, as it always was.

zingbat plays through the sound server's sink with no server to be found,
so that libpulse's main loop and its pipe are there throughout the run.
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import PtyRun, bin_path, child_env  # noqa: E402

ZINGBAT = bin_path("zingbat")
RENDER = bin_path("zingbat-render")
HIT_ANY_KEY = b"Hit any key to return to system"
LOST_OUTPUT = b"zingbat: cannot write to standard output: Bad file descriptor"

# mode, the keys that end it once it waits (None: it ends by itself),
# whether it stays in a wait long enough to look at its descriptors.
MODES = [
    ("", b"x", True),            # endless: a key ends it
    ("pounce", b"xx", True),     # the first key starts the alarm, the next ends it
    ("loudlock", b"ss", True),   # secret key s, and s as the first shot
    ("1", None, False),
    ("?", None, False),
    ("0", None, False),
    ("40000", None, False),      # the run-time error report
]


def descriptors(pid):
    """fd -> what it is, as /proc shows it ("/dev/null", "pipe:[...]")."""
    out = {}
    folder = f"/proc/{pid}/fd"
    for name in os.listdir(folder):
        try:
            out[int(name)] = os.readlink(os.path.join(folder, name))
        except OSError:
            pass  # closed meanwhile
    return out


def close_in_child(fds):
    return lambda: [os.close(fd) for fd in fds]


class Zingbat(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="zb_closed_")
        self.addCleanup(tmp.cleanup)
        self.env = {"ZINGBAT_AUDIO": "pulse",
                    "PULSE_SERVER": "unix:" + os.path.join(tmp.name, "no-server-here")}

    def test_a_closed_input_is_the_end_of_the_input_in_every_mode(self):
        # Output to pipes, and output to the terminal: the same bytes and
        # status as with </dev/null.
        for mode, _, _ in MODES:
            args = [ZINGBAT] + ([mode] if mode else [])
            with self.subTest(mode=mode, output="pipes"):
                runs = []
                for pre in (None, close_in_child([0])):
                    runs.append(subprocess.run(
                        args, stdin=subprocess.DEVNULL, capture_output=True,
                        env=child_env(self.env), preexec_fn=pre, timeout=60))
                closed, devnull = runs[1], runs[0]
                self.assertEqual((closed.returncode, closed.stdout, closed.stderr),
                                 (devnull.returncode, devnull.stdout, devnull.stderr))
            with self.subTest(mode=mode, output="terminal"):
                ends = []
                for kw in ({"stdin": subprocess.DEVNULL}, {"closed": (0,)}):
                    run = PtyRun(args, env=self.env, **kw)
                    self.addCleanup(run.close)
                    ends.append((run.wait(60), run.output))
                self.assertEqual(ends[1], ends[0])

    def test_a_closed_output_or_error_is_held_by_dev_null(self):
        for closed in ((1,), (2,), (1, 2)):
            for mode, keys, waits in MODES:
                with self.subTest(closed=closed, mode=mode):
                    run = PtyRun([ZINGBAT] + ([mode] if mode else []), env=self.env,
                                 closed=closed)
                    self.addCleanup(run.close)
                    if waits:
                        # Once libpulse's pipe is open the terminal is raw
                        # and the run waits.
                        deadline = time.monotonic() + 20
                        while not any(v.startswith("pipe:")
                                      for v in descriptors(run.proc.pid).values()):
                            self.assertLess(time.monotonic(), deadline, "no pipe opened")
                            run.read_some(0.05)
                        fds = descriptors(run.proc.pid)
                        self.assertEqual({fd: fds.get(fd) for fd in closed},
                                         {fd: "/dev/null" for fd in closed})
                        run.send(keys)
                    elif mode == "40000" and 1 not in closed:
                        run.expect(HIT_ANY_KEY)  # the keyboard and the screen are the console
                        time.sleep(0.5)  # past the pause that drops keys typed early
                        run.send(b"k")
                    status, sig = run.wait(60)
                    self.assertEqual((status, sig),
                                     (6 if mode == "40000" else 1 if 1 in closed else 0, None))
                    if closed == (1, 2):
                        self.assertEqual(run.output, b"")
                    else:
                        self.assertEqual(LOST_OUTPUT in run.output, 1 in closed, run.output)


class Render(unittest.TestCase):
    # Every run kind that writes files; the error run reports on standard error.
    KINDS = {
        "whole run": ["--state", "5", "--", "2"],
        "error run": ["--", "40000"],
        "sound": ["--sound", "11"],
        "music": ["--music", "T200L16CDEFG"],
        "tone": ["--tone", "440:9"],
    }

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="zb_closed_render_")
        self.addCleanup(tmp.cleanup)
        self.dir = pathlib.Path(tmp.name)

    def render(self, args, closed=()):
        return subprocess.run([RENDER, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              preexec_fn=close_in_child(closed) if closed else None, timeout=60)

    def test_output_files_hold_only_their_own_bytes(self):
        for kind, args in self.KINDS.items():
            ref = self.dir / "ref"
            ref.mkdir()
            done = self.render(["--wav", ref / "s.wav", "--trace", ref / "s.trace"] + args)
            want = {p.name: p.read_bytes() for p in ref.iterdir()}
            self.assertEqual(sorted(want), ["s.trace", "s.wav"])
            for fd in (0, 2):
                with self.subTest(kind=kind, closed=fd):
                    out = self.dir / f"closed-{fd}"
                    out.mkdir()
                    got = self.render(["--wav", out / "s.wav", "--trace", out / "s.trace"] + args,
                                      closed=[fd])
                    self.assertEqual(got.returncode, done.returncode, got.stderr)
                    self.assertEqual({p.name: p.read_bytes() for p in out.iterdir()}, want)
            with self.subTest(kind=kind, closed=1):
                # The trace to a closed standard output cannot be written, so
                # the WAV file is not made either; before, the trace went into it.
                out = self.dir / "closed-1"
                out.mkdir()
                got = self.render(["--wav", out / "s.wav", "--trace", "-"] + args, closed=[1])
                self.assertEqual(got.returncode, done.returncode or 1)
                self.assertIn(b"zingbat-render: standard output: the trace could not be written "
                              b"in full: Bad file descriptor\n", got.stderr)
                self.assertEqual(list(out.iterdir()), [])
            for p in self.dir.glob("*/*"):
                p.unlink()
            for p in self.dir.iterdir():
                p.rmdir()


if __name__ == "__main__":
    unittest.main()
