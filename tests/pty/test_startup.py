"""The real zingbat binary started in a pseudo-terminal: the help screen, the
exit hint, the run-time error report and its key wait, redirected input and
output, and the terminal put back as it was after every kind of end."""
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyutil import (PtyRun, SDL_NOTICE_ON_ROW, bin_path, child_env, no_device_notice,  # noqa: E402
                     screen_lines, unheard_line)

ENV = {"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "dummy"}
ZINGBAT = bin_path("zingbat")

HELP_LINES_3_TO_17 = [
    b"",
    b"ZINGBAT accepts, as a command line argument, the number of ",
    b"Wild-N-Wacky sounds you wish it to make. For example:",
    b"for 2 sounds, enter:         Zingbat 2 ",
    b"for 7 sounds, enter:         Zingbat 7   ",
    b"As you have alreay found out, entering no command line data causes",
    b"ZINGBAT to run until a key is pressed. Are you irritated yet?",
    b"",
    b"Alternate command line shenanigans:",
    b"Entering POUNCE causes the program to wait for any keypress, and run",
    b"until any key is pressed.",
    b"Entering LOUDLOCK causes the same thing, with secret key exit (a very vocal",
    b"security device). You will be prompted for the secret key.",
    b"",
    b"If you like this program, drop a note to:",
]
EXIT_HINT = b"Enter ZINGBAT ? for help/info (good stuff!)"
REPORT = re.compile(rb"(Overflow|Type mismatch) in module ZINGBAT  at address [0-9A-F]{4}:[0-9A-F]{4}")
HIT_ANY_KEY = b"Hit any key to return to system"


def raw_flags_of(settings):
    iflag, _, _, lflag = settings[0], settings[1], settings[2], settings[3]
    return {
        "ECHO": bool(lflag & termios.ECHO),
        "ICANON": bool(lflag & termios.ICANON),
        "ISIG": bool(lflag & termios.ISIG),
        "IEXTEN": bool(lflag & termios.IEXTEN),
        "IXON": bool(iflag & termios.IXON),
        "ICRNL": bool(iflag & termios.ICRNL),
    }


class PtyTest(unittest.TestCase):
    def start(self, *args, **kw):
        run = PtyRun([ZINGBAT, *args], env=ENV, **kw)
        self.addCleanup(run.close)
        return run


class HelpAndExitHint(PtyTest):
    def test_help_screen(self):
        run = self.start("?")
        self.assertEqual(run.wait(), (0, None))
        lines = screen_lines(run.output)
        self.assertEqual(len(lines), 20, lines)
        self.assertEqual(lines[2:17], HELP_LINES_3_TO_17)
        self.assertEqual(lines[18], b"")
        self.assertTrue(lines[0].startswith(b"ZINGBAT"), lines[0])
        self.assertNotIn(EXIT_HINT, run.output)
        # The start-up clear: scroll region for the text area, cursor home,
        # blank screen, as xterm's terminfo entry has them (ptyutil sets TERM).
        self.assertIn(b"\x1b[1;24r\x1b[H\x1b[2J", run.output)
        self.assertEqual(run.settings(), run.settings_at_start)

    def test_no_sound_gives_the_exit_hint(self):
        for arg in ("0", "-3", "hello"):
            with self.subTest(arg=arg):
                run = self.start(arg)
                self.assertEqual(run.wait(), (0, None))
                self.assertEqual(screen_lines(run.output), [EXIT_HINT])
                self.assertEqual(run.settings(), run.settings_at_start)

    def test_text_area_follows_the_window_size(self):
        run = self.start("?", rows=12, cols=40)
        self.assertEqual(run.wait(), (0, None))
        self.assertIn(b"\x1b[1;11r", run.output)


class HostNotice(PtyTest):
    # SDL with a driver that does not exist: no device, so the notice and
    # the bell.
    NO_SOUND = {"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "nosuchdriver"}
    WHY = "SDL: Audio target 'nosuchdriver' not available"
    NOTICE = re.compile(rb"\x1b7\x1b\[25;1H\x1b\[K([^\x1b]+)\x1b8")
    # After the terminal is put back: the notice whole (the row had room
    # for its short form only), then how much went unheard, and why.
    UNHEARD = re.compile(unheard_line(WHY) + rb"\r\n")
    AFTER = re.compile(re.escape(b"zingbat: " + no_device_notice(WHY) + b"\r\n") + UNHEARD.pattern +
                       rb"\Z")
    LEAVE = b"\x1b7\x1b[25;1H\x1b[K\x1b[1;25r\x1b8\x1b[?12l\x1b[?25h"

    def test_notice_comes_with_the_first_sound_and_the_row_is_cleared(self):
        # A counted run of five sounds (one may, by its draws, play nothing):
        # the notice once, before the first bell; the last row blanked at
        # the end.
        run = PtyRun([ZINGBAT, "5"], env=self.NO_SOUND)
        self.addCleanup(run.close)
        self.assertEqual(run.wait(), (0, None))
        notices = self.NOTICE.findall(run.output)
        self.assertEqual(len(notices), 1, run.output)
        # 80 columns: what failed and what to do, and the row's last column
        # stays free.
        self.assertEqual(notices[0], SDL_NOTICE_ON_ROW[79])
        self.assertIn(run.output.count(b"\x07"), range(1, 6))
        self.assertLess(self.NOTICE.search(run.output).start(), run.output.index(b"\x07"))
        screen, left = run.output.split(self.LEAVE)
        self.assertRegex(left, self.AFTER)
        self.assertEqual(screen_lines(screen.replace(b"\x07", b"")), [EXIT_HINT])

    def test_one_bell_per_sound(self):
        # Single sounds of the render tool: a bell for a sound that plays,
        # none for one whose draws give it nothing to play, none for plain
        # tones; on a terminal only.
        render = bin_path("zingbat-render")
        # The status is 1 where something sounded unheard, 0 where nothing
        # was to be heard.
        for args, bells, status in ((["--sound", "1"], 1, 1), (["--sound", "12"], 1, 1),
                                    (["--sound", "9", "--state", "1000"], 0, 0),
                                    (["--tone", "440:2"], 0, 1)):
            with self.subTest(args=args):
                run = PtyRun([render, "--play", *args], env=self.NO_SOUND)
                self.addCleanup(run.close)
                self.assertEqual(run.wait(), (status, None))
                self.assertEqual(run.output.count(b"\x07"), bells, run.output)
        done = subprocess.run([render, "--play", "--sound", "1"], capture_output=True,
                              env=child_env(self.NO_SOUND), timeout=30)
        self.assertEqual(done.stdout, b"")

    def test_narrow_screen_keeps_what_to_do(self):
        for cols in (40, 30):
            with self.subTest(cols=cols):
                run = PtyRun([ZINGBAT, "5"], env=self.NO_SOUND, cols=cols)
                self.addCleanup(run.close)
                self.assertEqual(run.wait(), (0, None))
                notices = self.NOTICE.findall(run.output)
                self.assertEqual(notices, [SDL_NOTICE_ON_ROW[cols - 1]], run.output)
                self.assertRegex(run.output.split(self.LEAVE)[1], self.AFTER)

    def test_a_run_that_plays_nothing_says_nothing(self):
        for arg in ("0", "?", "hello"):
            with self.subTest(arg=arg):
                run = PtyRun([ZINGBAT, arg], env=self.NO_SOUND)
                self.addCleanup(run.close)
                self.assertEqual(run.wait(), (0, None))
                self.assertIsNone(self.NOTICE.search(run.output), run.output)
                self.assertNotIn(b"\x07", run.output)

    def test_without_sdl_the_bell_rings(self):
        # A machine without SDL, as a library that cannot be loaded: the
        # run says why, rings the bell and keeps its timing.
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "libSDL2-2.0.so.0"), "wb"):
                pass
            # Wide enough for the whole notice, whatever the temporary folder.
            run = PtyRun([ZINGBAT, "5"], env={"ZINGBAT_AUDIO": "sdl", "LD_LIBRARY_PATH": d},
                         cols=300)
            self.addCleanup(run.close)
            self.assertEqual(run.wait(), (0, None))
        notices = self.NOTICE.findall(run.output)
        why = "SDL: %s/libSDL2-2.0.so.0: file too short" % d
        self.assertEqual(notices, [no_device_notice(why)], run.output)
        self.assertIn(run.output.count(b"\x07"), range(1, 6))

    def test_a_run_silent_on_purpose_leaves_no_trace(self):
        run = PtyRun([ZINGBAT, "3"], env={"ZINGBAT_AUDIO": "none"})
        self.addCleanup(run.close)
        self.assertEqual(run.wait(), (0, None))
        self.assertTrue(run.output.endswith(self.LEAVE), run.output[-200:])
        self.assertNotIn(b"\x07", run.output)

    def test_notice_to_standard_error_when_it_is_no_terminal(self):
        # Standard output a pipe, the keyboard and standard error the
        # terminal: the notice is a line on standard error, and no bell goes
        # into the pipe.
        r, w = os.pipe()
        run = PtyRun([ZINGBAT, "5"], env=self.NO_SOUND, stdout=w)
        self.addCleanup(run.close)
        os.close(w)
        self.assertEqual(run.wait(), (0, None))
        out = os.read(r, 65536)
        os.close(r)
        self.assertEqual(out, EXIT_HINT + b"\r\n")
        notice, unheard = run.output.split(b"\r\n", 1)
        self.assertEqual(notice, b"zingbat: " + no_device_notice(self.WHY))
        self.assertRegex(unheard, self.UNHEARD)


class ErrorReport(PtyTest):
    def error_run(self, arg, message, status, key):
        run = self.start(arg)
        m = run.expect(REPORT)
        self.assertEqual(m.group(1), message)
        run.expect(HIT_ANY_KEY)
        # Raw while the run waits, and the wait does not end on its own.
        flags = raw_flags_of(run.settings())
        self.assertEqual(flags, dict.fromkeys(flags, False), flags)
        time.sleep(0.6)
        self.assertIsNone(run.poll(), "ended without a key")
        run.send(key)
        self.assertEqual(run.wait(), (status, None))
        # A line end, the report, a line end; then a line end, the prompt,
        # and after the key a last line end.
        lines = screen_lines(run.output)
        self.assertEqual(lines[-4:], [b"", m.group(0), b"", HIT_ANY_KEY], lines)
        self.assertEqual(screen_lines(run.output.split(HIT_ANY_KEY)[-1]), [b""])
        self.assertEqual(run.settings(), run.settings_at_start)

    def test_overflow_waits_for_a_key_and_ends_with_6(self):
        # Ctrl-C is an ordinary key: it ends the wait, it does not kill.
        self.error_run("40000", b"Overflow", 6, b"\x03")

    def test_type_mismatch_ends_with_13(self):
        # Ctrl-Z and Ctrl-\ do not stop or kill either; the key after them counts.
        self.error_run("40000%", b"Type mismatch", 13, b"\x1a")

    def test_escape_ends_the_wait_after_its_timeout(self):
        self.error_run("40000", b"Overflow", 6, b"\x1b")


class Redirected(unittest.TestCase):
    def run_redirected(self, *args):
        with open(os.devnull, "rb") as devnull:
            return subprocess.run([ZINGBAT, *args], stdin=devnull, capture_output=True,
                                  env=child_env(ENV), timeout=30)

    def test_error_report_without_control_codes_or_key_wait(self):
        start = time.monotonic()
        done = self.run_redirected("40000")
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(done.returncode, 6, done)
        self.assertNotIn(b"\x1b", done.stdout)
        self.assertRegex(done.stdout, rb"\A\r\nOverflow in module ZINGBAT  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\Z")

    def test_help_lines_end_with_cr_lf(self):
        done = self.run_redirected("?")
        self.assertEqual(done.returncode, 0)
        self.assertNotIn(b"\x1b", done.stdout)
        self.assertTrue(done.stdout.endswith(b"\r\n"))
        lines = done.stdout.split(b"\r\n")[:-1]
        self.assertEqual(len(lines), 20)
        self.assertEqual(lines[2:17], HELP_LINES_3_TO_17)
        self.assertNotIn(b"\n", b"".join(lines))

    def test_empty_input_ends_a_pounce_wait_silently(self):
        done = self.run_redirected("pounce")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"")

    def test_stdout_pipe_with_the_keyboard_a_terminal(self):
        # Keys still come from the terminal; the screen output has no control codes.
        r, w = os.pipe()
        run = PtyRun([ZINGBAT, "40000"], env=ENV, stdout=w)
        self.addCleanup(run.close)
        os.close(w)
        status = run.wait()
        out = os.read(r, 65536)
        os.close(r)
        self.assertEqual(status, (6, None))  # no key wait: the output is not the console
        self.assertNotIn(b"\x1b", out)
        self.assertEqual(run.settings(), run.settings_at_start)


class LostOutput(unittest.TestCase):
    """Standard output that cannot be written: said once on standard error,
    exit status 1 (a run-time error keeps its own code); a closed reader
    ends the run quietly."""
    NO_SPACE = b"zingbat: cannot write to standard output: No space left on device\n"

    def run_to(self, stdout, *args, **kw):
        with open(os.devnull, "rb") as devnull:
            return subprocess.run([ZINGBAT, *args], stdin=devnull, stdout=stdout,
                                  stderr=subprocess.PIPE, env=child_env(ENV), timeout=30, **kw)

    def test_a_full_device_is_reported_once(self):
        for arg, status in (("?", 1), ("0", 1), ("40000", 6)):
            with self.subTest(arg=arg), open("/dev/full", "wb") as full:
                done = self.run_to(full, arg)
                self.assertEqual((done.returncode, done.stderr), (status, self.NO_SPACE))

    def test_a_file_size_limit_is_reported_like_a_full_disk(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))
        with tempfile.TemporaryFile() as out:
            done = self.run_to(out, "?", preexec_fn=limit)
        self.assertEqual((done.returncode, done.stderr),
                         (1, b"zingbat: cannot write to standard output: File too large\n"))

    def test_a_closed_reader_ends_the_run_quietly(self):
        # By SIGPIPE as usual, or with status 1 when SIGPIPE is ignored.
        for ignored, want in ((False, -signal.SIGPIPE), (True, 1)):
            with self.subTest(sigpipe_ignored=ignored):
                r, w = os.pipe()
                os.close(r)
                pre = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None
                done = self.run_to(w, "?", preexec_fn=pre)
                os.close(w)
                self.assertEqual((done.returncode, done.stderr), (want, b""))

    def test_keyboard_a_terminal_and_output_lost(self):
        with open("/dev/full", "wb") as full:
            run = PtyRun([ZINGBAT, "?"], env=ENV, stdout=full.fileno())
            self.addCleanup(run.close)
            self.assertEqual(run.wait(), (1, None))
        self.assertEqual(run.output.count(b"zingbat: cannot write to standard output"), 1)
        self.assertEqual(run.settings(), run.settings_at_start)


class PutBack(PtyTest):
    def wait_in_error(self, **kw):
        run = self.start("40000", **kw)
        run.expect(HIT_ANY_KEY)
        time.sleep(0.5)  # past the pause in which typed keys are thrown away
        self.assertNotEqual(run.settings(), run.settings_at_start)
        return run

    def test_end_signals_put_the_terminal_back_and_kill_by_that_signal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1,
                    signal.SIGALRM):
            with self.subTest(sig=sig):
                run = self.wait_in_error()
                run.kill(sig)
                self.assertEqual(run.wait(), (None, sig))
                self.assertEqual(run.settings(), run.settings_at_start)
                # Scroll region reset, cursor shown, cursor kept where it was.
                self.assertIn(b"\x1b7\x1b[25;1H\x1b[K\x1b[1;25r\x1b8\x1b[?12l\x1b[?25h", run.output.split(HIT_ANY_KEY)[-1])

    def test_crash_signals_put_the_terminal_back(self):
        # The signal then goes on to its earlier handler: the default action,
        # or a sanitizer's report in a sanitizer build.
        for sig in (signal.SIGSEGV, signal.SIGABRT):
            with self.subTest(sig=sig):
                run = self.wait_in_error()
                run.kill(sig)
                status, killed_by = run.wait()
                self.assertTrue(killed_by == sig or status not in (0, 6), (status, killed_by))
                self.assertEqual(run.settings(), run.settings_at_start)

    def test_stop_and_continue_from_outside(self):
        run = self.wait_in_error(own_session=False)
        raw = run.settings()
        run.kill(signal.SIGTSTP)
        self.assertTrue(run.wait_stopped(), "not stopped")
        self.assertEqual(run.settings(), run.settings_at_start)
        run.kill(signal.SIGCONT)
        deadline = time.monotonic() + 10
        while run.settings() != raw and time.monotonic() < deadline:
            run.read_some(0.05)
        self.assertEqual(run.settings(), raw)
        run.send(b"k")
        self.assertEqual(run.wait(), (6, None))
        self.assertEqual(run.settings(), run.settings_at_start)


class KeyViewer(unittest.TestCase):
    def test_keys_on_the_terminal(self):
        run = PtyRun([bin_path("zingbat-render"), "--keys"])
        self.addCleanup(run.close)
        run.expect(b"three times")
        run.send(b"\x1bOP")
        run.expect(b"003b F1\r\n")
        run.send(b"\x1b[1;5D")
        run.expect(b"0073 Ctrl-Left\r\n")
        run.send(b"\x1b")
        run.expect(b"1b Escape\r\n")
        run.send(b"\x03\x1a\x1c\x13\x11")
        run.expect(b"03 Ctrl-C\r\n1a Ctrl-Z\r\n1c Ctrl-\\\r\n13 Ctrl-S\r\n11 Ctrl-Q\r\n")
        self.assertIsNone(run.poll())
        run.send(b"aaa")
        self.assertEqual(run.wait(), (0, None))
        self.assertEqual(run.settings(), run.settings_at_start)

    def test_piped_sequences(self):
        cases = [
            (b"\x1bOP", b"003b F1\n"),
            (b"\x1b", b"1b Escape\n"),
            (b"\x1b[7~\x1b[8~", b"0047 Home\n004f End\n"),
            (b"\xc3\xa9\x7f\r", b"82 \xc3\xa9\n08 Backspace\n0d Enter\n"),
            (b"xxxy", b"78 x\n78 x\n78 x\n"),
        ]
        for data, want in cases:
            with self.subTest(data=data):
                done = subprocess.run([bin_path("zingbat-render"), "--keys"], input=data,
                                      capture_output=True, env=child_env(), timeout=30)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stdout, want)

    def test_output_that_cannot_be_written(self):
        with open("/dev/full", "wb") as full:
            done = subprocess.run([bin_path("zingbat-render"), "--keys"], input=b"abc",
                                  stdout=full, stderr=subprocess.PIPE, env=child_env(), timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.endswith(
            b"zingbat-render: cannot write to standard output: No space left on device\n"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
