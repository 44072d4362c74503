#!/usr/bin/python3
"""The cost of starting and ending a process: each BINARY run with ARGS
(default: --version, which loads everything a render loads and does nothing)
N times, the binaries taking turns, pinned to one core. Printed: the best and
the median wall time of each, from just before the spawn to the reaped exit.

    bench/bench-start.py [--runs N] [--core C] [--args "ARGS"] BINARY ...
"""
import argparse
import os
import shlex
import statistics
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=300)
    ap.add_argument("--core", type=int, default=5)
    ap.add_argument("--args", default="--version")
    ap.add_argument("binaries", nargs="+")
    a = ap.parse_args()
    os.sched_setaffinity(0, {a.core})
    args = shlex.split(a.args)
    null = os.open(os.devnull, os.O_WRONLY)
    times = {b: [] for b in a.binaries}
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}; "
          f"core {a.core}; {a.runs} runs each")
    for _ in range(a.runs):
        for b in a.binaries:
            start = time.perf_counter()
            pid = os.posix_spawn(b, [b, *args], os.environ,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
            _, status = os.waitpid(pid, 0)
            times[b].append(time.perf_counter() - start)
            if status != 0:
                raise SystemExit(f"{b} failed: status {status}")
    for b, t in times.items():
        print(f"best {min(t) * 1e3:6.3f} ms  median {statistics.median(t) * 1e3:6.3f} ms  {b}")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
