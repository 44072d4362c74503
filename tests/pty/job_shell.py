"""An interactive shell's job control, as much of it as the tests need: a
session of its own with a fresh pseudo-terminal as its controlling
terminal, the program as a job in a process group of its own, and the
terminal handed to the job (fg) or taken back by the shell (as a shell
does when a job stops, or for bg).

    with JobShell([bin_path("zingbat")], env={...}) as job:
        os.kill(job.pid, signal.SIGSTOP)
        job.wait_state("T")
        job.take_terminal()          # the shell's prompt: the job is in the background
        os.kill(job.pid, signal.SIGCONT)
        job.give_terminal()          # fg
        status, sig = job.wait()

The shell is this file run as a program (a process of its own, so that the
job's group has a parent in another group of the session: the kernel stops
only a group that someone could continue). It reads one command a line
and answers one line: "fg", "shell", "wait".
"""
import fcntl
import os
import signal
import struct
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from ptyutil import child_env  # noqa: E402


def process_state(pid):
    """The state letter of /proc/PID/stat: R, S, T (stopped), Z, ..."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rpartition(")")[2].split()[0]


class JobShell:
    def __init__(self, argv, env=None):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.slave_name = os.ttyname(slave)
        self.settings_at_start = termios.tcgetattr(slave)
        os.close(slave)
        self.proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), self.slave_name, *argv],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=child_env(env),
            start_new_session=True, close_fds=True, text=True)
        self.pid = int(self.proc.stdout.readline())
        self.output = b""
        os.set_blocking(self.master, False)

    def _ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def give_terminal(self):
        self._ask("fg")

    def take_terminal(self):
        self._ask("shell")

    def settings(self):
        """The terminal's settings now, as the shell reads them."""
        return eval(self._ask("settings"))

    def read_output(self):
        try:
            while True:
                self.output += os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            pass
        return self.output

    def wait_state(self, letters, timeout_s=20.0):
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            self.read_output()
            if process_state(self.pid) in letters:
                return True
            time.sleep(0.01)
        return False

    def wait(self, timeout_s=20.0):
        """(status, None) after an exit, (None, signal) after a death;
        AssertionError when it is still running after `timeout_s`."""
        deadline = time.monotonic() + timeout_s
        while process_state(self.pid) not in "Z":
            if time.monotonic() > deadline:
                raise AssertionError("still running (%s)" % process_state(self.pid))
            time.sleep(0.01)
        kind, value = self._ask("wait").split()
        self.read_output()
        return (int(value), None) if kind == "exited" else (None, int(value))

    def close(self):
        if self.master < 0:
            return
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.stdin.close()
        self.proc.wait()
        self.proc.stdout.close()
        os.close(self.master)
        self.master = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def shell(slave_name, argv):
    # The shell's own tcsetpgrp from the background is allowed.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    tty = os.open(slave_name, os.O_RDWR)  # a session leader's first terminal: its own
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        # As a shell starts a job: Python's own ignored signals back too.
        for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(sig, signal.SIG_DFL)
        for fd in (0, 1, 2):
            os.dup2(tty, fd)
        os.execvp(argv[0], argv)
    # Both sides set the group, as shells do, so that it holds whichever runs
    # first; once the child has run exec the parent may not (EACCES), but by
    # then the child's own call has done it.
    try:
        os.setpgid(pid, pid)
    except PermissionError:
        pass
    os.tcsetpgrp(tty, pid)
    print(pid, flush=True)
    for line in sys.stdin:
        command = line.strip()
        if command == "fg":
            os.tcsetpgrp(tty, pid)
            print("ok", flush=True)
        elif command == "shell":
            os.tcsetpgrp(tty, os.getpgrp())
            print("ok", flush=True)
        elif command == "settings":
            print(repr(termios.tcgetattr(tty)), flush=True)
        elif command == "wait":
            _, status = os.waitpid(pid, 0)
            if os.WIFEXITED(status):
                print("exited", os.WEXITSTATUS(status), flush=True)
            else:
                print("killed", os.WTERMSIG(status), flush=True)


if __name__ == "__main__":
    shell(sys.argv[1], sys.argv[2:])
