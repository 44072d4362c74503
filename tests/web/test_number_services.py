"""The web edition's number services give the native program's pitches and
lengths: every sound routine over many generator states (16384 for each
curve sound, whose pitches come from sine, tangent and powers), once from
the native build and once from the web edition's build of the same source,
must leave the same traces. The web build has its own libm and 128-bit long
doubles where the PC build has 80-bit ones, so their results may differ in
the last bit of a double; the sounds must not."""
import os
import pathlib
import subprocess
import unittest

NATIVE = os.environ.get("ZB_SOUND_TRACES", "")
WEB = os.environ.get("ZB_SOUND_TRACES_WEB", "")
RENDER = pathlib.Path(os.environ.get("ZB_BIN_DIR", "")) / "zingbat-render"


class NumberServices(unittest.TestCase):
    def test_every_sound_is_the_same_in_the_web_build(self):
        native = subprocess.run([NATIVE], capture_output=True, text=True, timeout=600, check=True)
        # Debian's node 20 fetches the module unless told not to.
        web = subprocess.run(["node", "--no-experimental-fetch", WEB], capture_output=True,
                             text=True, timeout=600, check=True)
        sounds = subprocess.run([RENDER, "--list"], capture_output=True, text=True, timeout=120,
                                check=True).stdout.count("\n")
        self.assertEqual(native.stdout.count("\n"), sounds)
        self.assertEqual(web.stdout, native.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
