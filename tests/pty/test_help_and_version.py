"""`zingbat --help` and `zingbat --version` answer as programs on this
system do, in any case; every other tail keeps the meaning the program
gives it (a counted run of 0 sounds: the exit hint)."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import PtyRun, bin_path  # noqa: E402

EXIT_HINT = b"Enter ZINGBAT ? for help/info (good stuff!)\r\n"
HELP_FIRST = b"ZINGBAT is free software under the MIT licence"


def project_version():
    with open(os.path.join(os.environ["ZB_SOURCE_DIR"], "CMakeLists.txt")) as f:
        for line in f:
            if line.startswith("project(zingbat VERSION "):
                return line.split()[2]
    raise AssertionError("no project version in CMakeLists.txt")


class HelpAndVersion(unittest.TestCase):
    def run_plain(self, *args):
        p = subprocess.run([bin_path("zingbat"), *args], stdin=subprocess.DEVNULL,
                           capture_output=True, env=dict(os.environ, ZINGBAT_AUDIO="none"),
                           timeout=30)
        return p.returncode, p.stdout, p.stderr

    def test_the_two_tails_in_any_case(self):
        version = ("zingbat %s\n" % project_version()).encode()
        for args, want in [
            (["--help"], "help"),
            (["--HELP"], "help"),
            (["  --Help"], "help"),
            (["--version"], version),
            (["--VERSION"], version),
        ]:
            with self.subTest(args=args):
                status, out, err = self.run_plain(*args)
                self.assertEqual((status, err), (0, b""))
                if want == "help":
                    lines = out.split(b"\n")
                    self.assertTrue(lines[0].startswith(HELP_FIRST), out)
                    self.assertEqual(len(lines), 21, "the 20 lines and a final line end")
                else:
                    self.assertEqual(out, want)

    def test_every_other_tail_keeps_its_meaning(self):
        for args in (["-h"], ["-V"], ["--help", "x"], ["--help "], ["help"], ["--versions"]):
            with self.subTest(args=args):
                status, out, err = self.run_plain(*args)
                self.assertEqual(status, 0)
                self.assertEqual(out, EXIT_HINT)

    def test_help_on_a_terminal_leaves_the_screen_alone(self):
        # The answer is plain lines: no clear, no scroll region, no raw mode.
        run = PtyRun([bin_path("zingbat"), "--help"], env={"ZINGBAT_AUDIO": "none"})
        self.addCleanup(run.close)
        self.assertEqual(run.wait(), (0, None))
        self.assertNotIn(b"\x1b", run.output)
        self.assertIn(HELP_FIRST, run.output)
        self.assertEqual(run.settings(), run.settings_at_start)

    def test_unwritable_output_is_said(self):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([bin_path("zingbat"), "--version"], stdout=full,
                               stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"zingbat: cannot write to standard output: No space left on device", p.stderr)


if __name__ == "__main__":
    unittest.main()
