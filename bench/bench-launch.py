#!/usr/bin/python3
"""Time from launching zingbat to the first sound it hands to its device.

    bench/bench-launch.py [--runs N] [--cores 4-14] [--audio pulse|sdl|default]
                            [BINARY ...]

A private PulseAudio server (a null sink, as the audio tests start it) is
the device. Each BINARY (default build/release/src/zingbat) is started as
`BINARY 1` with the launch probe preloaded (bench/probe, built with
-DZB_BENCH=ON), which notes the moment the program first hands samples to
the sound server (pa_stream_write) or returns from its SDL audio callback,
and the first moment one of those samples is not zero. The moment of the
launch is taken just before the process is spawned. The binaries take turns
run by run; the program is ended (SIGTERM, by its PID) as soon as its first
audible samples are noted. Printed: the best and the median of N runs.
"""
import argparse
import os
import pathlib
import pty
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "audio"))
from sound_server import SoundServer as PulseServer  # noqa: E402


def parse_cores(text):
    cores = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cores.update(range(int(lo), int(hi or lo) + 1))
    return cores


def one_launch(binary, env, probe_out):
    if os.path.exists(probe_out):
        os.unlink(probe_out)
    # A pseudo-terminal, as a user's: redirected input would end the run
    # before its first sound.
    master, slave = pty.openpty()
    os.set_blocking(master, False)
    actions = [(os.POSIX_SPAWN_DUP2, slave, 0), (os.POSIX_SPAWN_DUP2, slave, 1),
               (os.POSIX_SPAWN_DUP2, slave, 2)]
    t0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    pid = os.posix_spawn(binary, [binary, "1"], env, file_actions=actions, setsid=True)
    os.close(slave)
    marks = {}
    deadline = time.monotonic() + 5.0
    while time.monotonic() < deadline and "audible" not in marks:
        time.sleep(0.002)
        try:
            os.read(master, 65536)  # what it draws
        except (BlockingIOError, OSError):
            pass
        try:
            with open(probe_out) as f:
                for line in f:
                    what, ns = line.split()
                    marks[what] = (int(ns) - t0) / 1e6
        except FileNotFoundError:
            pass
    try:
        os.kill(pid, 15)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(master)
    return marks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--cores", default="4-14")
    ap.add_argument("--audio", default="default", choices=["default", "pulse", "sdl"])
    ap.add_argument("--probe", default=str(ROOT / "build" / "release" / "bench" /
                                           "libzb_launch_probe.so"))
    ap.add_argument("binaries", nargs="*")
    a = ap.parse_args()
    binaries = a.binaries or [str(ROOT / "build" / "release" / "src" / "zingbat")]
    if not os.path.exists(a.probe):
        sys.exit(f"no launch probe at {a.probe}: build with -DZB_BENCH=ON")
    os.sched_setaffinity(0, parse_cores(a.cores))
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}; "
          f"cores {a.cores}; {a.runs} runs each")
    server = PulseServer()
    server.start()
    try:
        with tempfile.TemporaryDirectory() as tmp:
            probe_out = os.path.join(tmp, "probe.txt")
            env = dict(server.env)
            env.update({"LD_PRELOAD": a.probe, "ZB_PROBE_OUT": probe_out})
            if a.audio == "default":
                env.pop("ZINGBAT_AUDIO", None)
            else:
                env["ZINGBAT_AUDIO"] = a.audio
            # SDL's own choice of driver, for a binary that plays through SDL.
            env.setdefault("SDL_AUDIODRIVER", "pulseaudio")
            env.setdefault("TERM", "xterm")
            results = {b: {"first": [], "audible": []} for b in binaries}
            for _ in range(a.runs):
                for b in binaries:
                    marks = one_launch(b, env, probe_out)
                    for k in ("first", "audible"):
                        if k in marks:
                            results[b][k].append(marks[k])
            for b in binaries:
                for k in ("first", "audible"):
                    v = results[b][k]
                    if not v:
                        print(f"{k:>8}: no samples noted  {b}")
                        continue
                    print(f"{k:>8}: best {min(v):6.2f} ms  median {statistics.median(v):6.2f} ms"
                          f"  ({len(v)} runs)  {b}")
    finally:
        server.stop()
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
