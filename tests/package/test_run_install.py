"""The README's install recipe as it stands: `./run 0`, then `cmake --install`
of the build it made, run in a fresh build folder (ZB_RUN_BUILD) and into a
fresh prefix. The build `./run` makes holds all that the install takes."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zb_package import CMAKE, SOURCE, files_under  # noqa: E402
from test_install import EXPECTED, PREFIX  # noqa: E402


def readme_recipe():
    """The two command lines of the README's install recipe."""
    text = (SOURCE / "README.md").read_text()
    lines = [line.split("#")[0].strip() for line in text.splitlines()
             if line.startswith("    ./run 0") or line.startswith("    cmake --install build/release")]
    return lines


class RunThenInstall(unittest.TestCase):
    def test_the_recipe_works_from_a_fresh_build_folder(self):
        recipe = readme_recipe()
        self.assertEqual(recipe, ["./run 0", "cmake --install build/release --prefix ~/.local"])
        with tempfile.TemporaryDirectory() as tmp:
            build = os.path.join(tmp, "release")
            prefix = os.path.join(tmp, PREFIX)
            env = dict(os.environ, ZB_RUN_BUILD=build, ZINGBAT_AUDIO="none")
            ran = subprocess.run([str(SOURCE / "run"), "0"], env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=1700)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            self.assertEqual(ran.stdout, "Enter ZINGBAT ? for help/info (good stuff!)\n")
            # As the README has it, with the fresh folder and prefix.
            done = subprocess.run([CMAKE, "--install", build, "--prefix", prefix],
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(files_under(tmp + "/opt"), [p[len("opt/"):] for p in EXPECTED])
            version = subprocess.run([os.path.join(prefix, "bin", "zingbat"), "--version"],
                                     capture_output=True, text=True, timeout=30)
            self.assertEqual(version.stdout.split()[0], "zingbat")


if __name__ == "__main__":
    unittest.main()
