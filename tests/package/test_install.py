"""cmake --install with a prefix and DESTDIR: exactly the two programs, their
man pages, the bash completions of both, the icon and the documents, in the
places the prefix gives; the installed programs run from there, the completions offer
what the programs take, and every link of the installed documents leads to
a file installed beside them."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zb_package import (BUILD, CMAKE, SOURCE, broken_links, files_under,  # noqa: E402
                        project_version)

PREFIX = "opt/zingbat-test"
EXPECTED = sorted(f"{PREFIX}/{p}" for p in [
    "bin/zingbat",
    "bin/zingbat-render",
    "lib/zingbat/zingbat-render-pictures.so",
    "lib/zingbat/zingbat-render-device.so",
    "share/bash-completion/completions/zingbat",
    "share/bash-completion/completions/zingbat-render",
    "share/doc/zingbat/CHANGELOG.md",
    "share/doc/zingbat/LICENSE",
    "share/doc/zingbat/README.md",
    "share/doc/zingbat/docs/ARCHITECTURE.md",
    "share/doc/zingbat/docs/PERFORMANCE.md",
    "share/doc/zingbat/docs/RENDER.md",
    "share/doc/zingbat/docs/images/sound-36.png",
    "share/icons/hicolor/48x48/apps/zingbat.png",
    "share/icons/hicolor/scalable/apps/zingbat.svg",
    "share/man/man1/zingbat-render.1",
    "share/man/man1/zingbat.1",
])


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dest = cls.tmp.name
        env = dict(os.environ, DESTDIR=cls.dest)
        cls.done = subprocess.run([CMAKE, "--install", str(BUILD), "--prefix", "/" + PREFIX],
                                  env=env, capture_output=True, text=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_installs_exactly_the_programs_pages_completion_and_documents(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)
        self.assertEqual(files_under(self.dest), EXPECTED)

    def test_files_are_the_tree_s_own(self):
        root = os.path.join(self.dest, PREFIX)
        pairs = [("share/man/man1/zingbat.1", "man/zingbat.1"),
                 ("share/man/man1/zingbat-render.1", "man/zingbat-render.1"),
                 ("share/bash-completion/completions/zingbat-render",
                  "tools/render/zingbat-render.bash-completion"),
                 ("share/bash-completion/completions/zingbat", "src/zingbat.bash-completion"),
                 ("share/doc/zingbat/LICENSE", "LICENSE"),
                 ("share/doc/zingbat/docs/images/sound-36.png", "docs/images/sound-36.png"),
                 ("share/icons/hicolor/scalable/apps/zingbat.svg",
                  "src/host/web/page/favicon.svg")]
        for installed, tree in pairs:
            with self.subTest(installed=installed):
                with open(os.path.join(root, installed), "rb") as a, open(SOURCE / tree, "rb") as b:
                    self.assertEqual(a.read(), b.read())
        for program in ("zingbat", "zingbat-render"):
            self.assertTrue(os.access(os.path.join(root, "bin", program), os.X_OK), program)

    def test_the_icon_is_the_one_the_sound_streams_name(self):
        # The mixer looks the streams' icon name up in the hicolor theme.
        import sound_path
        icons = os.path.join(self.dest, PREFIX, "share/icons/hicolor")
        with open(os.path.join(icons, "48x48/apps", sound_path.ICON_NAME + ".png"), "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")),
                         (48, 48))
        self.assertTrue(os.path.exists(os.path.join(icons, "scalable/apps",
                                                    sound_path.ICON_NAME + ".svg")))

    def test_the_installed_documents_link_to_installed_files(self):
        doc = os.path.join(self.dest, PREFIX, "share/doc/zingbat")
        for name in ("README.md", "docs/RENDER.md"):
            with self.subTest(name=name):
                self.assertEqual(broken_links(os.path.join(doc, name), doc), [])
                with open(os.path.join(doc, name)) as f:
                    self.assertNotRegex(f.read(), r"(?m)^ {4}build/release/src/")
        # The tree's own README links to the tree's files, some of which are
        # not installed: the check above sees a difference.
        self.assertIn("man/zingbat.1", broken_links(SOURCE / "README.md", doc))

    def test_installed_render_tool_runs(self):
        render = os.path.join(self.dest, PREFIX, "bin", "zingbat-render")
        done = subprocess.run([render, "--version"], capture_output=True, timeout=30)
        self.assertEqual((done.returncode, done.stdout),
                         (0, f"zingbat-render {project_version()}\n".encode()))

    def sounds(self):
        """The installed render tool's sound numbers, as its --list gives them."""
        render = os.path.join(self.dest, PREFIX, "bin", "zingbat-render")
        done = subprocess.run([render, "--list"], capture_output=True, text=True, timeout=120,
                              check=True)
        return [line.split()[0] for line in done.stdout.splitlines()]

    def test_installed_render_tool_finds_its_catalogue_module(self):
        # In lib/zingbat of the prefix, not beside the tool as in the build tree.
        render = os.path.join(self.dest, PREFIX, "bin", "zingbat-render")
        with tempfile.TemporaryDirectory() as page:
            done = subprocess.run([render, "--state", "5", "--catalogue", page],
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            last = int(self.sounds()[-1])
            self.assertTrue(os.path.exists(os.path.join(page, f"sound-{last:02d}.png")))

    def completions(self):
        return os.path.join(self.dest, PREFIX, "share/bash-completion/completions")

    def test_completion_offers_the_tool_s_options(self):
        # The installed file, as bash-completion loads it: it finds
        # zingbat's beside it for the run's words.
        completion = os.path.join(self.completions(), "zingbat-render")
        render = os.path.join(self.dest, PREFIX, "bin", "zingbat-render")
        cases = [  # words on the line, the last being completed -> what is offered
            (["--ver"], ["--version"]),
            (["--sound", "4"], [n for n in self.sounds() if n.startswith("4")]),
            (["--state", ""], []),
            # After -- the words are the run's, as zingbat takes them.
            (["--", "--ver"], []),
            (["--", ""], ["pounce", "loudlock", "'?'"]),
            (["--state", "5", "--", "LO"], ["LOUDLOCK"]),
            (["--", "?"], ["'?'"]),
            (["--", '"?'], ["?"]),
            (["--", "5", ""], []),  # one argument only
        ]
        for words, offered in cases:
            with self.subTest(words=words):
                script = (f'source "{completion}"\n'
                          'COMP_WORDS=(zingbat-render "$@"); COMP_CWORD=$#\n'
                          f'_zingbat_render "{render}" "${{COMP_WORDS[COMP_CWORD]}}" '
                          '"${COMP_WORDS[COMP_CWORD-1]}"\n'
                          'printf "%s\\n" "${COMPREPLY[@]}"\n')
                done = subprocess.run(["bash", "-c", script, "bash", *words],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.split(), offered)

    def test_zingbat_completion_offers_its_words(self):
        completion = os.path.join(self.completions(), "zingbat")
        cases = [  # words on the line, the last being completed -> what is offered
            ([""], ["pounce", "loudlock", "'?'"]),
            (["p"], ["pounce"]),
            (["LO"], ["LOUDLOCK"]),
            (["?"], ["'?'"]),
            # Inside an open double quote: the shell closes it after the ?.
            (['"?'], ["?"]),
            (['"'], ["?"]),
            (['"p'], []),
            (["5"], []),
            (["5", "p"], []),  # one argument only
        ]
        for words, offered in cases:
            with self.subTest(words=words):
                script = (f'source "{completion}"\n'
                          'COMP_WORDS=(zingbat "$@"); COMP_CWORD=$#\n'
                          '_zingbat\n'
                          'printf "%s\\n" "${COMPREPLY[@]}"\n')
                done = subprocess.run(["bash", "-c", script, "bash", *words],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.split(), offered)


    def test_a_quoted_question_mark_completes_in_bash_itself(self):
        # Readline's own handling of the open quote, in an interactive bash
        # on a terminal: `zingbat "?<Tab>` becomes `zingbat "?" `, and after
        # zingbat-render's -- the same.
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pty"))
        from ptyutil import PtyRun
        for line, want in (('zingbat "?', b'zingbat "?" '),
                           ('zingbat-render -- "?', b'zingbat-render -- "?" '),
                           ("zingbat-render -- lo", b"zingbat-render -- loudlock ")):
            with self.subTest(line=line):
                run = PtyRun(["bash", "--norc", "--noprofile", "-i"],
                             env={"PS1": "$ ", "HISTFILE": "/dev/null", "INPUTRC": "/dev/null"})
                self.addCleanup(run.close)
                for name in ("zingbat", "zingbat-render"):
                    run.send(('source "%s"\n' % os.path.join(self.completions(), name)).encode())
                run.send(b"echo ready\n")
                run.expect(b"ready\r\n")
                run.send(line.encode() + b"\t")
                run.expect(want)
                run.send(b"\x15exit\n")  # the line dropped, then out
                run.wait()


if __name__ == "__main__":
    unittest.main()
