"""The screen follows TERM: zingbat in a pseudo-terminal writes each screen
operation as the terminal's terminfo entry spells it (read back here with
infocmp), and where the entry lacks what the layout needs (dumb, a name with
no entry, no TERM at all, entries made without a scroll region or with a
cursor that wraps at once, or whose sequences are too long for the signal
handlers to put the screen back) it writes plain lines with no escape sequence,
and its notices go to standard error as lines."""
import fcntl
import os
import re
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import PtyRun, SDL_NOTICE_ON_ROW, bin_path, no_device_notice, unheard_line  # noqa: E402

ZINGBAT = bin_path("zingbat")
NO_SOUND = {"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "nosuchdriver"}
EXIT_HINT = b"Enter ZINGBAT ? for help/info (good stuff!)"
WHY = "SDL: Audio target 'nosuchdriver' not available"
NOTICE_LINE = no_device_notice(WHY)
NOTICE_ON_ROW = SDL_NOTICE_ON_ROW[79]
UNHEARD = unheard_line(WHY)
HIT_ANY_KEY = b"Hit any key to return to system"

# Entries made for the test (tic), each lacking one thing the layout needs
# (or with sequences longer than the signal handlers keep to put the
# screen back: a 152-byte save of the cursor).
MADE_ENTRIES = """\
zb-no-scroll-region|xterm without a scroll region,
\tcsr@, use=xterm,
zb-wraps-at-once|xterm whose cursor wraps as soon as it writes the last column,
\txenl@, use=xterm,
zb-long-save|xterm whose cursor save is 152 bytes long,
\tsc=\\E7""" + "\\E[m" * 50 + """, use=xterm,
"""

# name, TERM (None: unset), laid out
TERMINALS = [
    ("xterm-256color", "xterm-256color", True),
    ("screen", "screen", True),
    ("linux", "linux", True),
    ("vt100 (padded)", "vt100", True),
    ("dumb", "dumb", False),
    ("an unknown name", "zb-no-such-terminal", False),
    ("no TERM", None, False),
    ("no scroll region", "zb-no-scroll-region", False),
    ("wraps at once", "zb-wraps-at-once", False),
    ("sequences too long to put back", "zb-long-save", False),
]


def decode(value):
    """A terminfo string as infocmp writes it, as bytes."""
    simple = {"E": b"\x1b", "e": b"\x1b", "n": b"\n", "r": b"\r", "t": b"\t", "b": b"\b",
              "f": b"\f", "s": b" ", "^": b"^", "\\": b"\\", ",": b",", ":": b":", "l": b"\n"}
    out, i = b"", 0
    while i < len(value):
        c = value[i]
        if c == "\\":
            nxt = value[i + 1]
            if nxt in simple:
                out += simple[nxt]
                i += 2
            elif nxt.isdigit():
                out += bytes([int(value[i + 1:i + 4], 8) or 0x80])
                i += 4
            else:
                raise ValueError("escape \\%s in %r" % (nxt, value))
        elif c == "^":
            out += b"\x7f" if value[i + 1] == "?" else bytes([ord(value[i + 1]) & 0x1F])
            i += 2
        else:
            out += c.encode()
            i += 1
    return out


def without_padding(cap):
    return re.sub(rb"\$<[0-9.*/]+>", b"", cap)


def expand(cap, *params):
    """cup and csr's parameters, for the forms these entries use (%i, %pN,
    %d); anything else fails the test rather than guessing."""
    params = list(params)
    stack, out, i = [], b"", 0
    while i < len(cap):
        if cap[i:i + 1] != b"%":
            out += cap[i:i + 1]
            i += 1
            continue
        op = cap[i + 1:i + 2]
        if op == b"i":
            params[0] += 1
            params[1] += 1
        elif op == b"p":
            stack.append(params[int(cap[i + 2:i + 3]) - 1])
            i += 1
        elif op == b"d":
            out += str(stack.pop()).encode()
        elif op == b"%":
            out += b"%"
        else:
            raise ValueError("parameter %%%s in %r" % (op.decode(), cap))
        i += 2
    return without_padding(out)


def entry(term, env):
    """The string capabilities of `term`'s entry, as infocmp reads them."""
    text = subprocess.run(["infocmp", "-1", term], capture_output=True, text=True, env=env,
                          check=True, timeout=30).stdout
    caps = {}
    for line in text.splitlines():
        m = re.match(r"\t([A-Za-z0-9_]+)=(.*),$", line)
        if m:
            caps[m.group(1)] = decode(m.group(2))
    return caps


class Terminals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        source = os.path.join(cls.tmp.name, "made.src")
        with open(source, "w") as f:
            f.write(MADE_ENTRIES)
        cls.terminfo = os.path.join(cls.tmp.name, "terminfo")
        subprocess.run(["tic", "-o", cls.terminfo, source], check=True, timeout=30,
                       capture_output=True)
        # Found, and each an xterm but for the one thing.
        env = dict(os.environ, TERMINFO=cls.terminfo)
        used = ("clear", "cup", "csr", "sc", "rc", "el", "cnorm")
        xterm = {k: v for k, v in entry("xterm", env).items() if k in used}
        no_region = {k: v for k, v in entry("zb-no-scroll-region", env).items() if k in used}
        assert no_region == {k: v for k, v in xterm.items() if k != "csr"}, no_region
        assert {k: v for k, v in entry("zb-wraps-at-once", env).items() if k in used} == xterm
        flags = subprocess.run(["infocmp", "-1", "zb-wraps-at-once"], capture_output=True,
                               text=True, env=env, check=True, timeout=30).stdout
        assert "\tam,\n" in flags and "\txenl,\n" not in flags, flags

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_on(self, term, args, **kw):
        env = dict(NO_SOUND, TERM=term, TERMINFO=self.terminfo)
        run = PtyRun([ZINGBAT, *args], env=env, **kw)
        self.addCleanup(run.close)
        return run

    def test_a_run_with_a_notice_uses_the_entry_or_nothing(self):
        # Five sounds without a device (some 4 % of sounds play nothing, by
        # their draws; five leave no doubt that one plays): the start-up
        # clear, the notice on the last row, the bells, the exit hint, the
        # terminal put back, and the line that says how much went unheard.
        for name, term, laid_out in TERMINALS:
            with self.subTest(name):
                run = self.run_on(term, ["5"])
                self.assertEqual(run.wait(60), (0, None))
                if laid_out:
                    c = entry(term, dict(os.environ, TERMINFO=self.terminfo))
                    fixed = {k: without_padding(c[k]) for k in ("clear", "sc", "rc", "el")}
                    cup = lambda row: expand(c["cup"], row - 1, 0)  # noqa: E731
                    csr = lambda bottom: expand(c["csr"], 0, bottom - 1)  # noqa: E731
                    start = (csr(24) + fixed["clear"] + fixed["sc"] + cup(25) + fixed["el"] +
                             NOTICE_ON_ROW + fixed["rc"])
                    leave = (fixed["sc"] + cup(25) + fixed["el"] + csr(25) + fixed["rc"] +
                             without_padding(c.get("cnorm", b"")))
                    want = (re.escape(start) + rb"\x07{0,5}" + re.escape(EXIT_HINT + b"\r\r\n") +
                            re.escape(leave) + re.escape(b"zingbat: " + NOTICE_LINE + b"\r\n") +
                            UNHEARD + rb"\r\n")
                else:
                    self.assertNotIn(b"\x1b", run.output)
                    want = (re.escape(b"zingbat: " + NOTICE_LINE + b"\r\n") + rb"\x07{0,5}" +
                            re.escape(EXIT_HINT + b"\r\r\n") + UNHEARD + rb"\r\n")
                self.assertRegex(run.output, re.compile(want + rb"\Z"))
                self.assertEqual(run.settings(), run.settings_at_start)

    def test_plain_lines_keep_the_text_its_order_and_the_key_wait(self):
        # The help screen line by line, and the error report's key wait on
        # the terminal, raw, put back at the end.
        for name, term, laid_out in TERMINALS:
            if laid_out:
                continue
            with self.subTest(name):
                run = self.run_on(term, ["?"])
                self.assertEqual(run.wait(), (0, None))
                lines = run.output.split(b"\r\r\n")
                self.assertEqual(len(lines), 21, lines)  # 20 lines and what follows the last
                self.assertTrue(lines[0].startswith(b"ZINGBAT"), lines[0])
                self.assertEqual(lines[20], b"")
                self.assertNotIn(b"\x1b", run.output)

                run = self.run_on(term, ["40000"])
                run.expect(HIT_ANY_KEY)
                time.sleep(0.5)
                self.assertIsNone(run.poll(), "ended without a key")
                self.assertNotEqual(run.settings(), run.settings_at_start)
                run.send(b"k")
                self.assertEqual(run.wait(), (6, None))
                self.assertRegex(run.output, rb"\A\r\r\nOverflow in module ZINGBAT  at address "
                                             rb"[0-9A-F]{4}:[0-9A-F]{4}\r\r\n\r\r\n" +
                                 re.escape(HIT_ANY_KEY) + rb"\r\r\n\Z")
                self.assertEqual(run.settings(), run.settings_at_start)

    def test_a_resize_writes_nothing_where_nothing_is_laid_out(self):
        for name, term, laid_out in TERMINALS:
            if laid_out:
                continue
            with self.subTest(name):
                run = self.run_on(term, ["LOUDLOCK"])
                run.expect(b" the minimum.)")
                time.sleep(0.2)
                run.read_some(0.1)
                mark = len(run.output)
                fcntl.ioctl(run.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 10, 30, 0, 0))
                time.sleep(0.5)
                run.read_some(0.1)
                self.assertEqual(run.output[mark:], b"")
                run.kill(15)
                self.assertEqual(run.wait(), (None, 15))
                self.assertNotIn(b"\x1b", run.output)

    def test_the_end_by_a_signal_puts_back_what_the_entry_set(self):
        for name, term, laid_out in TERMINALS:
            with self.subTest(name):
                run = self.run_on(term, ["40000"])
                run.expect(HIT_ANY_KEY)
                run.kill(15)
                self.assertEqual(run.wait(), (None, 15))
                self.assertEqual(run.settings(), run.settings_at_start)
                tail = run.output.split(HIT_ANY_KEY)[-1]
                if laid_out:
                    c = entry(term, dict(os.environ, TERMINFO=self.terminfo))
                    self.assertTrue(tail.endswith(without_padding(c["rc"]) +
                                                  without_padding(c.get("cnorm", b""))), tail)
                    self.assertIn(expand(c["csr"], 0, 24), tail)
                else:
                    self.assertEqual(tail, b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
