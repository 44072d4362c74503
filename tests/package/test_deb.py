"""The Debian package: scripts/package.sh builds it from a Release build of
its own (lintian errors fail the script), and the package, unpacked with
dpkg-deb -x into a temporary root, holds exactly what it should, in the form
Debian wants, and its programs run from there."""
import gzip
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pty"))
from ptyutil import PtyRun, screen_lines  # noqa: E402
from zb_package import BIN, BUILD, SOURCE, files_under, project_version  # noqa: E402

CONTENTS = sorted("usr/" + p for p in [
    "bin/zingbat",
    "bin/zingbat-render",
    "lib/zingbat/zingbat-render-catalogue.so",
    "lib/zingbat/zingbat-render-device.so",
    "share/bash-completion/completions/zingbat-render",
    "share/doc/zingbat/README.md.gz",
    "share/doc/zingbat/changelog.gz",
    "share/doc/zingbat/copyright",
    "share/man/man1/zingbat-render.1.gz",
    "share/man/man1/zingbat.1.gz",
])
GZIPPED = [p for p in CONTENTS if p.endswith(".gz")]


def deb_field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                          check=True, timeout=30).stdout.strip()


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A build of its own beside the test build; the test environment's
        # sanitizer settings must not reach it.
        cls.build = BUILD / "package-test"
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ASAN_", "UBSAN_", "LSAN_")) and k not in ("CXXFLAGS", "LDFLAGS")}
        env.setdefault("ZB_JOBS", "2")
        cls.made = subprocess.run([str(SOURCE / "scripts" / "package.sh"), str(cls.build)],
                                  env=env, capture_output=True, text=True, timeout=1500)
        if cls.made.returncode != 0:
            raise AssertionError(f"scripts/package.sh failed:\n{cls.made.stderr}")
        cls.deb = pathlib.Path(cls.made.stdout.strip().splitlines()[-1])
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = pathlib.Path(cls.tmp.name)
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True, timeout=60)
        print(cls.made.stderr, file=sys.stderr)  # lintian's findings, for the log

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_file_name_and_control_fields(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
        version = project_version()
        self.assertEqual(self.deb, self.build / f"zingbat_{version}_{arch}.deb")
        self.assertEqual(deb_field(self.deb, "Package"), "zingbat")
        self.assertEqual(deb_field(self.deb, "Version"), version)
        self.assertEqual(deb_field(self.deb, "Section"), "sound")
        # Found by dpkg-shlibdeps from what the programs link.
        depends = deb_field(self.deb, "Depends")
        for library in ("libc6", "libsdl2-2.0-0", "libsndfile1", "libstdc++6"):
            self.assertIn(library + " (>= ", depends)
        description = deb_field(self.deb, "Description").splitlines()
        self.assertGreater(len(description), 5)

    def test_holds_exactly_its_files(self):
        self.assertEqual(files_under(self.root), CONTENTS)

    def test_compressed_as_debian_wants(self):
        for path in GZIPPED:
            with self.subTest(path=path):
                data = (self.root / path).read_bytes()
                # gzip -9n: no file name (flag bit 3) and no time stamp.
                self.assertEqual(data[:3], b"\x1f\x8b\x08")
                self.assertEqual(data[3] & 0x08, 0)
                self.assertEqual(data[4:8], b"\0\0\0\0")
                self.assertEqual(data[8], 2)  # the best compression
        for page in ("zingbat.1", "zingbat-render.1"):
            data = gzip.decompress((self.root / f"usr/share/man/man1/{page}.gz").read_bytes())
            self.assertEqual(data, (SOURCE / "man" / page).read_bytes())

    def test_changelog_and_copyright(self):
        changelog = self.root / "usr/share/doc/zingbat/changelog.gz"
        parsed = subprocess.run(["dpkg-parsechangelog", "-l", str(changelog), "-S", "Version"],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual((parsed.returncode, parsed.stdout.strip()), (0, project_version()),
                         parsed.stderr)
        entries = gzip.decompress(changelog.read_bytes()).decode().count(") unstable; ")
        self.assertEqual(entries, (SOURCE / "CHANGELOG.md").read_text().count("\n## "))
        copyright = (self.root / "usr/share/doc/zingbat/copyright").read_text()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nLicense: Expat\n Permission is hereby granted, free of charge,", copyright)

    def test_programs_carry_no_sanitizer_runtime(self):
        for program in ("zingbat", "zingbat-render"):
            with self.subTest(program=program):
                dynamic = subprocess.run(["readelf", "-d", str(self.root / "usr/bin" / program)],
                                         capture_output=True, text=True, check=True).stdout
                self.assertNotIn("libasan", dynamic)
                self.assertNotIn("libubsan", dynamic)

    def test_zingbat_shows_its_help_screen_in_a_terminal(self):
        run = PtyRun([str(self.root / "usr/bin/zingbat"), "?"], env={"ZINGBAT_AUDIO": "none",
                                                                     "SDL_AUDIODRIVER": "dummy"})
        self.addCleanup(run.close)
        self.assertEqual(run.wait(), (0, None))
        lines = screen_lines(run.output)
        self.assertEqual(len(lines), 20, lines)
        self.assertIn(b"MIT licence", lines[0])

    def test_render_tool_version_and_a_short_render(self):
        render = str(self.root / "usr/bin/zingbat-render")
        done = subprocess.run([render, "--version"], capture_output=True, timeout=30)
        self.assertEqual((done.returncode, done.stdout),
                         (0, f"zingbat-render {project_version()}\n".encode()))
        with tempfile.TemporaryDirectory() as d:
            wav = pathlib.Path(d) / "s11.wav"
            options = ["--sound", "11", "--state", "1234", "--trace", "-"]
            done = subprocess.run([render, *options, "--wav", str(wav)], capture_output=True,
                                  timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(done.stdout.endswith(b" end 0\n"), done.stdout[-200:])
            self.assertEqual(wav.read_bytes()[:4], b"RIFF")
            self.assertGreater(wav.stat().st_size, 48000)
            # The packaged build renders what the tested build renders, and
            # names the same location in an error report (made from source
            # file names, which the package's build flags also map).
            tested = subprocess.run([str(BIN / "zingbat-render"), *options], capture_output=True,
                                    timeout=120)
            self.assertEqual(done.stdout, tested.stdout)
        overflow = ["--trace", "-", "--", "40000"]
        packaged = subprocess.run([render, *overflow], capture_output=True, timeout=30)
        tested = subprocess.run([str(BIN / "zingbat-render"), *overflow], capture_output=True,
                                timeout=30)
        self.assertEqual(packaged.returncode, 6)
        self.assertIn(b" at address ", packaged.stdout)
        self.assertEqual(packaged.stdout, tested.stdout)

    def test_man_pages_read_cleanly_from_the_package(self):
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        for page in ("zingbat.1", "zingbat-render.1"):
            with self.subTest(page=page):
                done = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l",
                                       str(self.root / "usr/share/man/man1" / (page + ".gz"))],
                                      env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertIn("EXIT STATUS", done.stdout)


if __name__ == "__main__":
    unittest.main()
