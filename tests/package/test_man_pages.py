"""The man pages in the tree: clean under groff -ww and man --warnings, with
the sections that sox, beep and paplay have, the project's version in the
footer, every option of zingbat-render --help documented, and '?' quoted in
every example (a bare ? is a shell pattern)."""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zb_package import BARE_QUESTION_MARK, BIN, MAN_PAGES, SOURCE, project_version  # noqa: E402

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
            "EXAMPLES", "SEE ALSO"]
EXTRA_SECTIONS = {"zingbat.1": ["SIGNALS", "DEVICES"], "zingbat-render.1": ["TRACE"]}
# The run-time error codes, and the statuses each page must explain.
STATUSES = {"zingbat.1": ["0", "1", "5", "6", "7", "11", "13"],
            "zingbat-render.1": ["0", "1", "2", "5", "6", "7", "11", "13"]}


def rendered(page):
    """man's own rendering at 80 columns, and what it said on standard error."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    done = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", str(SOURCE / "man" / page)],
                          env=env, capture_output=True, text=True, timeout=60)
    return done


class ManPages(unittest.TestCase):
    def test_groff_finds_nothing_to_warn_about(self):
        for page in MAN_PAGES:
            with self.subTest(page=page):
                done = subprocess.run(["groff", "-ww", "-z", "-man", str(SOURCE / "man" / page)],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_man_finds_nothing_to_warn_about(self):
        for page in MAN_PAGES:
            with self.subTest(page=page):
                done = rendered(page)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                # Rendered at 80 columns, no line runs past them.
                self.assertLessEqual(max(len(line) for line in done.stdout.splitlines()), 80)

    def test_no_word_is_hyphenated(self):
        # At any width: a word broken by hyphenation ends its line with
        # U+2010 in UTF-8 (the page's own hyphens are ASCII there), as man
        # shows the page and as groff's man macros do by themselves.
        for page in MAN_PAGES:
            for width in range(30, 101, 7):
                with self.subTest(page=page, width=width):
                    env = dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8")
                    shown = subprocess.run(["man", "-l", str(SOURCE / "man" / page)], env=env,
                                           capture_output=True, text=True, timeout=60).stdout
                    plain = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=%dn" % width,
                                            str(SOURCE / "man" / page)], capture_output=True,
                                           text=True, timeout=60).stdout
                    for text in (shown, plain):
                        self.assertGreater(len(text), 1000)
                        self.assertEqual(re.findall(r"\S*\u2010\n", text), [])

    def test_sections_in_order(self):
        for page in MAN_PAGES:
            with self.subTest(page=page):
                text = (SOURCE / "man" / page).read_text()
                headings = re.findall(r'^\.SH "?([^"\n]+)"?$', text, re.M)
                for name in SECTIONS + EXTRA_SECTIONS[page]:
                    self.assertIn(name, headings)
                self.assertEqual([h for h in headings if h in SECTIONS], SECTIONS)

    def test_footer_carries_the_project_version(self):
        for page in MAN_PAGES:
            with self.subTest(page=page):
                th = re.search(r"^\.TH .*$", (SOURCE / "man" / page).read_text(), re.M).group(0)
                self.assertIn(f'"zingbat {project_version()}"', th)

    def test_exit_statuses_are_explained(self):
        for page in MAN_PAGES:
            with self.subTest(page=page):
                text = rendered(page).stdout
                section = text[text.index("\nEXIT STATUS\n"):]
                section = section[:re.search(r"\n[A-Z][A-Z ]+\n", section[1:]).start() + 1]
                # The tags of the section's paragraphs, at the first indent.
                tags = " ".join(re.findall(r"(?m)^ {7}(\S.*?)(?:  |$)", section))
                self.assertLessEqual(set(STATUSES[page]), set(re.findall(r"\b\d+\b", tags)))

    def test_the_render_tool_s_options_and_the_page_s_agree(self):
        usage = subprocess.run([str(BIN / "zingbat-render"), "--help"], capture_output=True,
                               text=True, timeout=30).stdout
        options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", usage))
        page = rendered("zingbat-render.1").stdout
        # The page's option paragraphs, tagged at the first indent; and
        # the other way round, so the page names no option the tool lacks.
        documented = set(re.findall(r"(?m)^ {7}(--[a-z][a-z-]*)", page))
        self.assertGreater(len(options), 10)
        self.assertEqual(documented, options)

    def test_every_way_to_play_is_on_the_page(self):
        # ZINGBAT_AUDIO's words on zingbat's page are the table's, no more.
        import sound_path
        text = (SOURCE / "man" / "zingbat.1").read_text()
        head = ".TP\n.B ZINGBAT_AUDIO\n"
        entry = text[text.index(head) + len(head):]
        # The list, before what unset and other values do.
        entry = entry[:entry.index("\n.TP")].split("\nUnset")[0]
        self.assertEqual(set(re.findall(r"(?m)^\.B (\w+)$", entry)), set(sound_path.AUDIO_WORDS))

    def test_question_mark_is_quoted_everywhere(self):
        texts = {page: rendered(page).stdout for page in MAN_PAGES}
        texts["README.md"] = (SOURCE / "README.md").read_text()
        for name, text in texts.items():
            with self.subTest(name=name):
                self.assertEqual(BARE_QUESTION_MARK.findall(text), [])
        self.assertIn("zingbat '?'", texts["zingbat.1"])


if __name__ == "__main__":
    unittest.main()
