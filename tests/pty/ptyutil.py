"""Helpers for the pseudo-terminal tests of the real binaries.

    from ptyutil import PtyRun, bin_path, screen_lines

    run = PtyRun([bin_path("zingbat"), "40000"], env={"SDL_AUDIODRIVER": "dummy"})
    run.expect(b"Hit any key")           # bytes or a compiled bytes regex
    before = run.settings_at_start       # termios.tcgetattr list, taken before the start
    now = run.settings()                 # the pty's settings at this moment
    run.send(b"x")
    status, sig = run.wait()             # exit status, or None and the signal
    run.close()

The child runs in a session of its own with the pty as its controlling
terminal (standard input, output and error by default). With
own_session=False it runs instead in a process group of its own inside the
test's session: the kernel ignores SIGTSTP for a session leader's group
(an orphaned group, which nobody could continue), so tests of job control
need this form; the pty is then not its controlling terminal. The test keeps the
pty's slave side open, so its settings can be read at any time, also after
the child has ended. Output is collected as it comes (run.output), so the
child never blocks on a full pty.
"""
import fcntl
import os
import re
import resource
import select
import signal
import struct
import subprocess
import termios
import time

# The sound path's notice texts, as the build wrote them from the sinks' own
# header (BUILD/tests/python, on the tests' PYTHONPATH).
import sound_path

DEFAULT_TIMEOUT_S = 20.0


def no_device_notice(why):
    """The notice of a run with ZINGBAT_AUDIO=sdl that found no device,
    whole, as bytes."""
    return (sound_path.NO_DEVICE_SDL % why).encode()


# That notice's short form on the notice row, by the row's room (its width
# less the last column): what failed and as much of what to do as fits.
SDL_NOTICE_ON_ROW = {
    79: b"No sound device. Check SDL_AUDIODRIVER, or install libsdl2-2.0-0.",
    39: b"No sound device. Check SDL_AUDIODRIVER.",
    29: b"No sound device.",
}


def unheard_line(why):
    """The closing line of a run that went without sound for want of a
    device, as a regex of bytes."""
    return (rb"zingbat: \d+\.\d s of sound went unheard; the cause that held longest: " +
            re.escape(("%s (%s)." % (sound_path.NO_DEVICE_WHAT, why)).encode()))


def bin_path(name):
    """A binary in $ZB_BIN_DIR (the folder holding zingbat and zingbat-render)."""
    return os.path.join(os.environ["ZB_BIN_DIR"], name)


def child_env(extra=None):
    """The test's environment with a fixed terminal type, plus `extra` (a
    value of None takes the variable away)."""
    env = dict(os.environ)
    env["TERM"] = "xterm"
    for name, value in (extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


class PtyRun:
    """One child process on a fresh pseudo-terminal of `rows` x `cols`.

    stdin / stdout: None for the pty, or an open file (or fd) to use instead.
    Standard error always goes to the pty. `closed`: standard descriptors
    (0, 1, 2) the child starts with closed. `preexec`: called in the child
    just before the program starts (a resource limit, say).
    """

    def __init__(self, argv, env=None, rows=25, cols=80, stdin=None, stdout=None,
                 own_session=True, closed=(), preexec=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.settings_at_start = termios.tcgetattr(self.slave)
        self.output = b""
        self.status = None
        self.signal = None

        def prepare_child():
            # Tests kill children by crash signals too: no core files.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if own_session:
                fcntl.ioctl(2, termios.TIOCSCTTY, 0)  # fd 2 is the pty in every case
            for fd in closed:
                os.close(fd)
            if preexec:
                preexec()

        placement = dict(start_new_session=True) if own_session else dict(process_group=0)
        self.proc = subprocess.Popen(
            argv,
            stdin=self.slave if stdin is None else stdin,
            stdout=self.slave if stdout is None else stdout,
            stderr=self.slave,
            env=child_env(env),
            close_fds=True,
            preexec_fn=prepare_child,
            **placement,
        )

    def settings(self):
        """The pty's terminal settings now (termios.tcgetattr list)."""
        return termios.tcgetattr(self.slave)

    def send(self, data):
        os.write(self.master, data)

    def read_some(self, timeout_s):
        """Collects output for at most `timeout_s`; returns what came."""
        got = b""
        ready, _, _ = select.select([self.master], [], [], max(timeout_s, 0))
        if ready:
            try:
                got = os.read(self.master, 65536)
            except OSError:
                got = b""
        self.output += got
        return got

    def expect(self, pattern, timeout_s=DEFAULT_TIMEOUT_S):
        """Waits until the output holds `pattern` (bytes or compiled regex);
        returns the match, or raises AssertionError with the output so far."""
        deadline = time.monotonic() + timeout_s
        while True:
            if isinstance(pattern, bytes):
                if pattern in self.output:
                    return pattern
            else:
                m = pattern.search(self.output)
                if m:
                    return m
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r in output %r" % (pattern, self.output))
            if self.read_some(min(left, 0.1)) == b"" and self.poll() is not None:
                self.read_some(0.05)  # whatever is left in the pty
                if not (pattern in self.output if isinstance(pattern, bytes) else pattern.search(self.output)):
                    raise AssertionError("child ended without %r: %r" % (pattern, self.output))

    def poll(self):
        """The child's end as (status, signal), or None while it runs."""
        if self.status is None and self.signal is None:
            if self.proc.poll() is None:
                return None
            rc = self.proc.returncode
            if rc < 0:
                self.signal = -rc
            else:
                self.status = rc
        return (self.status, self.signal)

    def wait(self, timeout_s=DEFAULT_TIMEOUT_S):
        """Waits for the end, collecting output; returns (status, signal):
        (code, None) after an exit, (None, signum) after death by a signal.
        Raises AssertionError when the child is still running at the end."""
        deadline = time.monotonic() + timeout_s
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError("child still running; output %r" % self.output)
            self.read_some(0.05)
        self.read_some(0.05)
        return (self.status, self.signal)

    def wait_stopped(self, timeout_s=DEFAULT_TIMEOUT_S):
        """Waits until the child is stopped (job control); True if it is."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            pid, st = os.waitpid(self.proc.pid, os.WUNTRACED | os.WNOHANG)
            if pid and os.WIFSTOPPED(st):
                return True
            self.read_some(0.02)
        return False

    def kill(self, sig):
        os.kill(self.proc.pid, sig)

    def close(self):
        if self.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


_CURSOR_KEPT = re.compile(rb"\x1b7.*?\x1b8", re.S)  # a notice on the last row, cursor kept
_CONTROL = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[78]")


def strip_controls(data):
    """The output without terminal control sequences (and without what was
    written between saving and restoring the cursor)."""
    return _CONTROL.sub(b"", _CURSOR_KEPT.sub(b"", data))


def screen_lines(data):
    """The printed lines: control sequences removed, split at CR LF. The
    pty's own output processing (ONLCR, left on as on any terminal) turns
    the program's CR LF into CR CR LF; that is undone first."""
    text = strip_controls(data).replace(b"\r\r\n", b"\r\n")
    lines = text.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines
