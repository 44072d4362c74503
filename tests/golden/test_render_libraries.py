#!/usr/bin/python3
"""The render tool starts without the libraries only some uses need: a render
that writes a file loads no SDL, sound server or X library, and none of the
catalogue's pictures (FFTW, libpng); they cost every start more than some
renders take. --play loads the device's from the tool's device module (and
SDL only when its sink is wanted), --catalogue the pictures' from its
pictures module; with a module missing
the tool says which and fails, writing nothing. The dynamic loader lists
what a program loads when asked to (LD_TRACE_LOADED_OBJECTS, as ldd does),
without running it."""
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

# The sound path's notice texts, as the build wrote them from the sinks' own
# header (BUILD/tests/python, on the tests' PYTHONPATH).
import sound_path

BIN_DIR = pathlib.Path(os.environ["ZB_BIN_DIR"])
DEVICE_LIBRARIES = ("libSDL2", "libpulse", "libasound", "libX11", "libwayland")
PICTURE_LIBRARIES = ("libfftw3", "libpng", "libsndfile")


def loaded(binary):
    env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
    done = subprocess.run([str(binary)], env=env, capture_output=True, timeout=60)
    return done.stdout.decode(errors="replace")


def linked(module):
    done = subprocess.run(["ldd", str(module)], capture_output=True, timeout=60)
    return done.stdout.decode(errors="replace")


class RenderLibraries(unittest.TestCase):
    def test_render_tool_loads_no_device_or_picture_library(self):
        listing = loaded(BIN_DIR / "zingbat-render")
        self.assertIn("libc.so", listing)  # the listing is real
        for lib in DEVICE_LIBRARIES + PICTURE_LIBRARIES:
            self.assertNotIn(lib, listing)

    def test_the_modules_and_zingbat_carry_them_but_sdl(self):
        # SDL, with the display libraries it brings, is loaded only when
        # its sink is wanted.
        zingbat = loaded(BIN_DIR / "zingbat")
        self.assertIn("libpulse", zingbat)
        for module, libs in (("zingbat-render-device.so", ("libpulse",)),
                             ("zingbat-render-pictures.so",
                              PICTURE_LIBRARIES)):
            path = BIN_DIR / module
            self.assertTrue(path.exists(), module)
            listing = linked(path)
            for lib in libs:
                self.assertIn(lib, listing, module)
        for listing in (zingbat, linked(BIN_DIR / "zingbat-render-device.so")):
            for lib in ("libSDL2", "libwayland"):
                self.assertNotIn(lib, listing)

    def test_sdl_is_loaded_for_its_sink_only_and_missed_with_a_reason(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            (tmp / "empty").mkdir()
            (tmp / "empty" / "libSDL2-2.0.so.0").write_bytes(b"")
            (tmp / "other").mkdir()
            shutil.copy2("/lib/x86_64-linux-gnu/libm.so.6", tmp / "other" / "libSDL2-2.0.so.0")
            no_server = {"PULSE_SERVER": "unix:" + str(tmp / "no-server")}
            # The environment, whether SDL is looked for, and what the
            # notice's reason ends with (None: no notice; a notice is
            # followed by what went unheard, and status 1).
            cases = [
                ({"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "dummy"}, True, None),
                ({"ZINGBAT_AUDIO": "none"}, False, None),
                (dict(no_server, ZINGBAT_AUDIO="pulse"), False, ")"),
                ({"ZINGBAT_AUDIO": "sdl", "LD_LIBRARY_PATH": str(tmp / "empty")}, True,
                 "(SDL: %s: file too short)" % (tmp / "empty" / "libSDL2-2.0.so.0")),
                (dict(no_server, LD_LIBRARY_PATH=str(tmp / "other")), True,
                 "; SDL: libSDL2-2.0.so.0 has no SDL_InitSubSystem)"),
            ]
            for extra, sdl, said in cases:
                with self.subTest(extra=extra):
                    env = dict(os.environ, LD_DEBUG="files",
                               LD_DEBUG_OUTPUT=str(tmp / "ld"), **extra)
                    done = subprocess.run([str(BIN_DIR / "zingbat-render"), "--play", "--tone",
                                           "440:1"], env=env, capture_output=True, text=True,
                                          timeout=60)
                    self.assertEqual(done.returncode, 0 if said is None else 1, done.stderr)
                    files = "".join(p.read_text() for p in tmp.glob("ld.*"))
                    for p in tmp.glob("ld.*"):
                        p.unlink()
                    self.assertEqual("file=libSDL2-2.0.so.0 [0];  dynamically loaded" in files,
                                     sdl)
                    if said is None:
                        self.assertEqual(done.stderr, "")
                    else:
                        self.assertRegex(done.stderr, r"\Azingbat-render: " +
                                         re.escape(sound_path.NO_DEVICE_WHAT) + r" [^\n]*" +
                                         re.escape(said) + r"\. [^\n]*\nzingbat-render: " +
                                         r"\d+\.\d s of sound went unheard; [^\n]*\n\Z")

    def test_pipewire_is_loaded_for_its_sink_only_and_missed_with_a_reason(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            (tmp / "empty").mkdir()
            (tmp / "empty" / "libpipewire-0.3.so.0").write_bytes(b"")
            nothing = str(tmp / "no-daemon")
            no_server = {"PULSE_SERVER": "unix:" + nothing, "PIPEWIRE_REMOTE": nothing}
            # The environment, whether libpipewire is looked for, and what
            # the notice ends with (None: no notice).
            cases = [
                ({"ZINGBAT_AUDIO": "none"}, False, None),
                ({"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "dummy"}, False, None),
                (dict(no_server, ZINGBAT_AUDIO="pulse"), False, ")"),
                (dict(no_server, ZINGBAT_AUDIO="pipewire"), True,
                 "(PipeWire: the daemon at %s: nothing listens there)" % nothing),
                ({"ZINGBAT_AUDIO": "pipewire", "LD_LIBRARY_PATH": str(tmp / "empty")}, True,
                 "(PipeWire: %s: file too short)" % (tmp / "empty" / "libpipewire-0.3.so.0")),
            ]
            for extra, pipewire, said in cases:
                with self.subTest(extra=extra):
                    env = dict(os.environ, LD_DEBUG="files",
                               LD_DEBUG_OUTPUT=str(tmp / "ld"), **extra)
                    done = subprocess.run([str(BIN_DIR / "zingbat-render"), "--play", "--tone",
                                           "440:1"], env=env, capture_output=True, text=True,
                                          timeout=60)
                    # A play that was not heard ends with status 1.
                    self.assertEqual(done.returncode, 0 if said is None else 1, done.stderr)
                    files = "".join(p.read_text() for p in tmp.glob("ld.*"))
                    for p in tmp.glob("ld.*"):
                        p.unlink()
                    self.assertEqual("file=libpipewire-0.3.so.0 [0];  dynamically loaded" in files,
                                     pipewire)
                    if said is None:
                        self.assertEqual(done.stderr, "")
                    else:
                        self.assertRegex(done.stderr, r"\Azingbat-render: " +
                                         re.escape(sound_path.NO_DEVICE_WHAT) + r" [^\n]*" +
                                         re.escape(said) + r"\. [^\n]*\nzingbat-render: " +
                                         r"\d+\.\d s of sound went unheard; [^\n]*\n\Z")

    def test_a_missing_module_is_named_and_nothing_is_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            alone = tmp / "bin" / "zingbat-render"  # no module beside it, no ../lib/zingbat
            alone.parent.mkdir()
            shutil.copy2(BIN_DIR / "zingbat-render", alone)
            cases = [
                (["--catalogue", tmp / "page"], "--catalogue: the pictures module cannot be "
                 "loaded", "zingbat-render-pictures.so"),
                (["--play", "--tone", "440:1"], "--play: the sound device module cannot be "
                 "loaded", "zingbat-render-device.so"),
            ]
            for args, said, module in cases:
                with self.subTest(args=args[0]):
                    done = subprocess.run([str(alone), *map(str, args)], capture_output=True,
                                          text=True, timeout=60)
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(said, done.stderr)
                    self.assertIn(module, done.stderr)
                    self.assertEqual(done.stdout, "")
            self.assertFalse((tmp / "page").exists())

    def test_a_module_whose_library_is_missing_names_what_to_install(self):
        # Installed, the module lies in ../lib/zingbat; FFTW there cannot be
        # loaded (a file that is no library stands in for a missing one).
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            tool = tmp / "bin" / "zingbat-render"
            (tmp / "bin").mkdir()
            (tmp / "lib" / "zingbat").mkdir(parents=True)
            (tmp / "broken").mkdir()
            (tmp / "broken" / "libfftw3.so.3").write_bytes(b"")
            shutil.copy2(BIN_DIR / "zingbat-render", tool)
            shutil.copy2(BIN_DIR / "zingbat-render-pictures.so", tmp / "lib" / "zingbat")
            done = subprocess.run([str(tool), "--catalogue", str(tmp / "page")],
                                  capture_output=True, text=True, timeout=60,
                                  env=dict(os.environ, LD_LIBRARY_PATH=str(tmp / "broken")))
            self.assertEqual(done.returncode, 1)
            self.assertIn("libfftw3.so.3: file too short", done.stderr)
            self.assertIn("apt install libfftw3-double3 libpng16-16 libsndfile1", done.stderr)
            self.assertFalse((tmp / "page").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
