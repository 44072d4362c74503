"""The Debian package: scripts/package.sh builds it with dpkg-buildpackage
from debian/ in a copy of the tree (lintian --pedantic findings fail the
script), and the package, unpacked with dpkg-deb -x into a temporary root,
holds exactly what it should, in the form Debian wants, with no maintainer
scripts, depends on no SDL (it is recommended), and its programs and
documents work from there. A plain `dpkg-buildpackage -us -uc -b` in
another copy of the tree, in another folder, gives the same package to the
byte."""
import gzip
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pty"))
from ptyutil import PtyRun, screen_lines  # noqa: E402
from zb_package import (BIN, BUILD, SOURCE, broken_links, files_under,  # noqa: E402
                        project_version)

DOC = "usr/share/doc/zingbat/"
CONTENTS = sorted("usr/" + p for p in [
    "bin/zingbat",
    "bin/zingbat-render",
    "lib/zingbat/zingbat-render-pictures.so",
    "lib/zingbat/zingbat-render-device.so",
    "share/bash-completion/completions/zingbat",
    "share/bash-completion/completions/zingbat-render",
    "share/doc/zingbat/README.md",
    "share/doc/zingbat/changelog.gz",
    "share/doc/zingbat/copyright",
    "share/doc/zingbat/docs/ARCHITECTURE.md",
    "share/doc/zingbat/docs/PERFORMANCE.md",
    "share/doc/zingbat/docs/RENDER.md",
    "share/doc/zingbat/docs/images/sound-36.png",
    "share/icons/hicolor/48x48/apps/zingbat.png",
    "share/icons/hicolor/scalable/apps/zingbat.svg",
    "share/lintian/overrides/zingbat",
    "share/man/man1/zingbat-render.1.gz",
    "share/man/man1/zingbat.1.gz",
])
GZIPPED = [p for p in CONTENTS if p.endswith(".gz")]
ELF = [p for p in CONTENTS if "/bin/" in p or p.endswith(".so")]
MAINTAINER = "ZINGBAT developers <zingbat@packages.invalid>"


def deb_field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                          check=True, timeout=30).stdout.strip()


# What is no part of the tree's source: builds, git's own, Python's caches,
# and what an in-tree `dpkg-buildpackage -b` leaves (.gitignore lists the
# same), which holds links that lead nowhere once copied.
NOT_SOURCE = {
    ".": ["build", ".git", "obj-*"],
    # each package's staging folder among them
    "debian": [".debhelper", "tmp", "debhelper-build-stamp", "files", "*.substvars",
               "*.debhelper.log", "*.debhelper",
               *re.findall(r"(?m)^Package: (\S+)$", (SOURCE / "debian/control").read_text())],
}
EVERYWHERE = ["__pycache__", "*.pyc"]


def not_source(folder, names):
    """For shutil.copytree: the names in `folder` to leave out of a copy."""
    where = pathlib.Path(folder).relative_to(SOURCE).as_posix()
    return shutil.ignore_patterns(*NOT_SOURCE.get(where, []), *EVERYWHERE)(folder, names)


def clean_env():
    """The test environment without its sanitizer settings or compiler flags,
    which must not reach a package build."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("ASAN_", "UBSAN_", "LSAN_"))
           and k not in ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "DEB_BUILD_OPTIONS")}
    env.setdefault("ZB_JOBS", "2")
    return env


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A build of its own beside the test build; the test environment's
        # sanitizer settings must not reach it.
        cls.build = BUILD / "package-test"
        env = clean_env()
        env.pop("ZB_PACKAGE_MAINTAINER", None)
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
        self.assertEqual(deb_field(self.deb, "Maintainer"), MAINTAINER)
        # Found by dpkg-shlibdeps from what the programs link; SDL and
        # libpipewire, loaded when their sinks are wanted, are recommended
        # instead.
        depends = deb_field(self.deb, "Depends")
        for library in ("libc6", "libpulse0", "libstdc++6"):
            self.assertIn(library + " (>= ", depends)
        # The catalogue's libraries are the pictures module's alone, loaded
        # for --catalogue only: recommended, with SDL.
        recommends = deb_field(self.deb, "Recommends")
        self.assertTrue(recommends.startswith("libsdl2-2.0-0, libpipewire-0.3-0, "), recommends)
        for library in ("libfftw3-double3", "libpng16-16", "libsndfile1"):
            with self.subTest(library=library):
                self.assertNotIn(library, depends)
                self.assertIn(library + " (>= ", recommends)
        self.assertNotIn("sdl", depends.lower())
        self.assertNotIn("pipewire", depends.lower())
        self.assertIn("libpipewire-0.3-0, ", recommends)
        self.assertEqual(deb_field(self.deb, "Suggests"), "pulseaudio | pipewire-pulse, bash-completion")
        # Its programs run for any architecture's scripts.
        self.assertEqual(deb_field(self.deb, "Multi-Arch"), "foreign")
        # No homepage or tracker is kept: no field may point at an invented one.
        self.assertEqual(deb_field(self.deb, "Homepage"), "")
        description = deb_field(self.deb, "Description")
        self.assertGreater(len(description.splitlines()), 5)
        self.assertIn("PC speaker", description)

    def test_no_maintainer_scripts(self):
        # Nothing to run at install or removal: the modules in
        # /usr/lib/zingbat are loaded by path, not through ldconfig's cache.
        control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", str(self.deb)],
                                 capture_output=True, check=True, timeout=30).stdout
        with tempfile.TemporaryFile() as f:
            f.write(control)
            f.seek(0)
            with tarfile.open(fileobj=f) as t:
                names = sorted(n.lstrip("./") for n in t.getnames() if n not in (".", "./"))
        self.assertEqual(names, ["control", "md5sums"])

    def test_lintian_pedantic_finds_nothing(self):
        # Each tag the package must keep is overridden with its reason.
        tags = re.findall(r"(?m)^[EWIPX]: .*$", self.made.stderr)
        self.assertEqual(tags, [])
        # Each override follows a comment that gives its reason.
        reason = False
        for line in (self.root / "usr/share/lintian/overrides/zingbat").read_text().splitlines():
            if not line.strip():
                reason = False
            elif line.startswith("#"):
                reason = True
            else:
                self.assertTrue(reason, "no reason given for: " + line)

    def test_no_program_links_sdl_or_a_display_library(self):
        for path in ELF:
            with self.subTest(path=path):
                dynamic = subprocess.run(["readelf", "-d", str(self.root / path)],
                                         capture_output=True, text=True, check=True).stdout
                needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
                self.assertTrue(needed)
                for lib in needed:
                    self.assertNotRegex(lib, r"SDL|wayland|Xcursor|Xi\b|Xrandr|Xss|decor")

    def test_zingbat_rings_the_bell_where_sdl_cannot_be_loaded(self):
        # A machine without SDL: a library of its name that cannot be loaded.
        with tempfile.TemporaryDirectory() as d:
            pathlib.Path(d, "libSDL2-2.0.so.0").write_bytes(b"")
            # Five sounds: one of them plays, whatever the draws.
            run = PtyRun([str(self.root / "usr/bin/zingbat"), "5"],
                         env={"ZINGBAT_AUDIO": "sdl", "LD_LIBRARY_PATH": d}, cols=300)
            self.addCleanup(run.close)
            self.assertEqual(run.wait(), (0, None))
        self.assertIn(b"(SDL: %s/libSDL2-2.0.so.0: file too short)." % d.encode(), run.output)
        self.assertIn(b"\x07", run.output)

    def test_the_installed_documents_work(self):
        # Every link leads to a file the package holds, and the commands
        # shown are the installed ones.
        for doc in ("README.md", "docs/RENDER.md"):
            with self.subTest(doc=doc):
                path = self.root / DOC / doc
                self.assertEqual(broken_links(path, self.root / DOC), [])
                self.assertNotRegex(path.read_text(), r"(?m)^ {4}build/release/src/")
        for page in ("zingbat.1", "zingbat-render.1"):
            text = gzip.decompress((self.root / f"usr/share/man/man1/{page}.gz").read_bytes())
            self.assertNotIn(b"source tree", text, page)
        usage = subprocess.run([str(self.root / "usr/bin/zingbat-render"), "--help"],
                               capture_output=True, text=True, timeout=30).stdout
        self.assertNotIn("source tree", usage)
        self.assertIn("/usr/share/doc/zingbat/docs/RENDER.md", usage)
        self.assertTrue((self.root / DOC / "docs/RENDER.md").exists())

    def test_debian_folder_agrees_with_the_tree(self):
        # debian/changelog and debian/copyright are made from CHANGELOG.md
        # and LICENSE by the scripts; the build's dependencies are the ones
        # scripts/deps.sh installs to build.
        made = subprocess.run([str(SOURCE / "scripts/debian-changelog"),
                               str(SOURCE / "CHANGELOG.md"), "zingbat", MAINTAINER],
                              capture_output=True, text=True, check=True, timeout=30).stdout
        self.assertEqual((SOURCE / "debian/changelog").read_text(), made,
                         "debian/changelog is behind CHANGELOG.md: scripts/debian-changelog "
                         "CHANGELOG.md zingbat '%s' >debian/changelog" % MAINTAINER)
        made = subprocess.run([str(SOURCE / "scripts/debian-copyright"), str(SOURCE / "LICENSE")],
                              capture_output=True, text=True, check=True, timeout=30).stdout
        self.assertEqual((SOURCE / "debian/copyright").read_text(), made)
        control = (SOURCE / "debian/control").read_text()
        build_depends = re.search(r"^Build-Depends:(.*?)^\S", control, re.M | re.S).group(1)
        build_depends = {d.strip().split()[0] for d in build_depends.split(",") if d.strip()}
        deps = (SOURCE / "scripts/deps.sh").read_text()
        run_list = set(re.search(r'^want="([^"]*)"', deps, re.M).group(1).split())
        self.assertEqual(build_depends - {"debhelper-compat"}, run_list - {"g++"})

    def test_dpkg_buildpackage_elsewhere_makes_the_same_package(self):
        # The tree copied to another folder under another name, and the
        # package built there as a distribution builds it: the same bytes.
        with tempfile.TemporaryDirectory(dir=BUILD) as d:
            tree = pathlib.Path(d) / "another-zingbat-tree"
            shutil.copytree(SOURCE, tree, ignore=not_source)
            # A repository of the tree as it was, to see what the build leaves.
            for git in (["init", "-q"], ["add", "-A"]):
                subprocess.run(["git", *git], cwd=tree, check=True, capture_output=True)
            env = clean_env()
            done = subprocess.run(["dpkg-buildpackage", "-us", "-uc", "-b",
                                   "-j" + env["ZB_JOBS"]], cwd=tree, env=env,
                                  capture_output=True, text=True, timeout=1500)
            self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])
            # Every file the build left in the tree is one .gitignore names.
            left = subprocess.run(["git", "ls-files", "--others", "--exclude-standard"],
                                  cwd=tree, capture_output=True, text=True, check=True).stdout
            self.assertEqual(left, "", "debhelper leftovers .gitignore does not name")
            again = pathlib.Path(d) / self.deb.name
            self.assertEqual(again.read_bytes(), self.deb.read_bytes(),
                             "the package differs between two builds of one tree")

    def test_noopt_is_honoured(self):
        # DEB_BUILD_OPTIONS=noopt reaches the compiler as -O0, and no build
        # type of CMake's adds an optimisation after it; the flags the
        # sound's exactness needs stay.
        with tempfile.TemporaryDirectory(dir=BUILD) as d:
            tree = pathlib.Path(d) / "tree"
            shutil.copytree(SOURCE, tree, ignore=not_source)
            env = dict(clean_env(), DEB_BUILD_OPTIONS="noopt")
            done = subprocess.run(["debian/rules", "override_dh_auto_configure"], cwd=tree,
                                  env=env, capture_output=True, text=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])
            commands = list(tree.glob("obj-*/compile_commands.json"))
            self.assertEqual(len(commands), 1)
            for entry in json.loads(commands[0].read_text()):
                if entry["file"].endswith("src/tone/synth.cpp"):
                    flags = entry["command"].split()
                    break
            else:
                self.fail("no compile command for synth.cpp")
            optimisation = [f for f in flags if re.fullmatch(r"-O[0-9sgz]?", f)]
            self.assertEqual(optimisation, ["-O0"], flags)
            self.assertIn("-ffp-contract=off", flags)

    def test_autopkgtests_pass_against_the_package(self):
        # Each test of debian/tests/control, run from the tree as autopkgtest
        # runs it, with the package's programs first on PATH.
        control = (SOURCE / "debian/tests/control").read_text()
        names = [n for line in control.splitlines() if line.startswith("Tests:")
                 for n in line.split(":", 1)[1].split()]
        self.assertEqual(names, ["seeded-trace", "help-screen"])
        env = dict(clean_env(), PATH=str(self.root / "usr/bin") + ":" + os.environ["PATH"])
        for name in names:
            with self.subTest(name=name), tempfile.TemporaryDirectory() as tmp:
                done = subprocess.run([str(SOURCE / "debian/tests" / name)], cwd=SOURCE,
                                      env=dict(env, AUTOPKGTEST_TMP=tmp), stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=300)
                self.assertEqual((done.returncode, done.stderr), (0, ""), done.stdout)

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
