#!/usr/bin/python3
"""The render tool starts without the sound device's libraries: a render
that writes a file loads no SDL, sound server or X library (they cost every
start some milliseconds, more than the render); --play loads them from the
tool's device module. The dynamic loader lists what a program loads when
asked to (LD_TRACE_LOADED_OBJECTS, as ldd does), without running it."""
import os
import pathlib
import subprocess
import unittest

BIN_DIR = pathlib.Path(os.environ["ZB_BIN_DIR"])
DEVICE_LIBRARIES = ("libSDL2", "libpulse", "libasound", "libX11", "libwayland")


def loaded(binary):
    env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
    done = subprocess.run([str(binary)], env=env, capture_output=True, timeout=60)
    return done.stdout.decode(errors="replace")


class RenderLibraries(unittest.TestCase):
    def test_render_tool_loads_no_device_library(self):
        listing = loaded(BIN_DIR / "zingbat-render")
        self.assertIn("libsndfile", listing)  # the listing is real
        for lib in DEVICE_LIBRARIES:
            self.assertNotIn(lib, listing)

    def test_the_device_module_and_zingbat_carry_them(self):
        self.assertIn("libSDL2", loaded(BIN_DIR / "zingbat"))
        module = BIN_DIR / "zingbat-render-device.so"
        self.assertTrue(module.exists())
        done = subprocess.run(["ldd", str(module)], capture_output=True, timeout=60)
        self.assertIn("libSDL2", done.stdout.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
