#!/usr/bin/python3
"""How soon SIGTERM and SIGHUP end a run, in each state a run can be in
(the goal: within 100 ms in every one), measured from the kill to the
process's end as its parent sees it:

  - playing on the speaker (a FIFO the script reads);
  - a POUNCE wait, silent, asleep in its key wait;
  - stopped by SIGSTOP and continued in the background, the shell holding
    the terminal;
  - on a terminal that holds its output (tcflow TCOOFF, as Scroll Lock),
    after a resize the run has to write out;
  - without a sound device, ringing the bell, on a held terminal.

  bench/end-signal-figures.py BUILD_DIR [ROUNDS]
      BUILD_DIR/src holds the programs and BUILD_DIR/tests/python the sound
      path's module (a build with the tests, as the default is); ROUNDS per
      state and signal, 10 by default. Prints the median and the worst in ms.
"""
import fcntl
import os
import signal
import statistics
import struct
import sys
import termios
import time

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
here = os.path.dirname(os.path.abspath(__file__))
os.environ["ZB_BIN_DIR"] = os.path.join(build, "src")
os.environ["PYTHONPATH"] = os.path.join(build, "tests", "python")  # the job shell's too
sys.path[:0] = [os.path.join(build, "tests", "python"), os.path.join(here, "..", "tests", "pty"),
                os.path.join(here, "..", "tests", "audio")]
from job_shell import JobShell  # noqa: E402
from ptyutil import PtyRun, bin_path  # noqa: E402
from speaker_fifo import SpeakerFifo  # noqa: E402

ZINGBAT = bin_path("zingbat")
NO_DEVICE = {"ZINGBAT_AUDIO": "sdl", "SDL_AUDIODRIVER": "nosuchdriver"}


def sounding(spk, before):
    spk.wait_for(lambda ev: any(e.value for e in ev[before:]))


def end_of(pid, sig, reap):
    """ms from the kill to the end, the end seen by `reap` (blocking)."""
    start = time.monotonic()
    os.kill(pid, sig)
    reap()
    return (time.monotonic() - start) * 1000


def playing(spk, sig):
    before = len(spk.events())
    run = PtyRun([ZINGBAT], env={"ZINGBAT_AUDIO": "speaker", "ZINGBAT_SPEAKER": spk.path})
    sounding(spk, before)
    time.sleep(0.3)
    ms = end_of(run.proc.pid, sig, run.proc.wait)
    run.close()
    return ms


def pounce(spk, sig):
    run = PtyRun([ZINGBAT, "pounce"], env=NO_DEVICE)
    run.expect(b"\x1b[2J")
    time.sleep(0.3)
    ms = end_of(run.proc.pid, sig, run.proc.wait)
    run.close()
    return ms


def background(spk, sig):
    before = len(spk.events())
    job = JobShell([ZINGBAT], env={"ZINGBAT_AUDIO": "speaker", "ZINGBAT_SPEAKER": spk.path})
    sounding(spk, before)
    os.kill(job.pid, signal.SIGSTOP)
    job.wait_state("T")
    job.take_terminal()
    n = len(spk.events())
    os.kill(job.pid, signal.SIGCONT)
    spk.wait_for(lambda ev: len(ev) > n + 3)

    def reap():
        while open("/proc/%d/stat" % job.pid).read().rpartition(")")[2].split()[0] != "Z":
            time.sleep(0.0005)
    ms = end_of(job.pid, sig, reap)
    job.close()
    return ms


def held(spk, sig, env=None):
    before = len(spk.events())
    run = PtyRun([ZINGBAT], env=env or {"ZINGBAT_AUDIO": "speaker", "ZINGBAT_SPEAKER": spk.path})
    if env:
        run.expect(b"\x07")
    else:
        sounding(spk, before)
    termios.tcflow(run.slave, termios.TCOOFF)
    fcntl.ioctl(run.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    time.sleep(0.3)
    ms = end_of(run.proc.pid, sig, run.proc.wait)
    termios.tcflow(run.slave, termios.TCOON)
    run.close()
    return ms


def held_bells(spk, sig):
    return held(spk, sig, env=NO_DEVICE)


STATES = [("playing on the speaker", playing), ("a POUNCE wait", pounce),
          ("continued in the background", background), ("a held terminal", held),
          ("ringing bells on a held terminal", held_bells)]

with SpeakerFifo() as spk:
    print("%-36s %-8s %8s %8s" % ("state", "signal", "median", "worst"))
    for name, measure in STATES:
        for sig in (signal.SIGTERM, signal.SIGHUP):
            times = [measure(spk, sig) for _ in range(rounds)]
            print("%-36s %-8s %6.1f ms %6.1f ms" % (name, sig.name, statistics.median(times),
                                                   max(times)), flush=True)
