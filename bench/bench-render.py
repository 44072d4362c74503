#!/usr/bin/python3
"""Whole-process render speed of zingbat-render, as a user runs it.

    bench/bench-render.py [--runs N] [--core C | --cores C,C] [--states S,S,...]
                            [--hour] [BINARY ...]

Each BINARY (default: build/release/src/zingbat-render) renders
    BINARY --state S --wav F --trace T -- 200
to fresh files (a file name used once: truncating an old file costs the file
system more than writing a new one) in a temporary directory beside the
build, pinned to one core (or to the cores of --cores, for the WAV
writer's thread). The binaries take turns run by run, so a second
binary (a copy of an older build, say) is measured side by side under the
same load. Printed per binary and state: the best wall time and CPU time
(user + system of the child) of N runs, and the multiple of real time from
the wall time; the sound's length comes from the WAV file's sample count.

--hour adds a 6200-sound run (about an hour of sound) with its peak
resident memory, and the same run at 620 sounds: memory that stays flat
is the same for both.
"""
import argparse
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def wav_seconds(path):
    with open(path, "rb") as f:
        head = f.read(44)
    rate = struct.unpack_from("<I", head, 24)[0]
    data_bytes = os.path.getsize(path) - 44
    return data_bytes / 2 / rate


def run_once(binary, state, count, tmp, serial):
    wav = os.path.join(tmp, f"r{serial}.wav")
    trace = os.path.join(tmp, f"r{serial}.trace")
    argv = [binary, "--state", str(state), "--wav", wav, "--trace", trace, "--", str(count)]
    start = time.perf_counter()
    pid = os.posix_spawn(binary, argv, os.environ)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{binary} failed: status {status}")
    seconds = wav_seconds(wav)
    os.unlink(wav)
    os.unlink(trace)
    return wall, usage.ru_utime + usage.ru_stime, seconds


def peak_rss_kb(binary, state, count, tmp):
    """The peak resident memory, from GNU time: a child spawned from this
    (large) Python process would report Python's own peak as its start."""
    wav = os.path.join(tmp, "rss.wav")
    out = os.path.join(tmp, "rss.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out, binary, "--state", str(state),
                    "--wav", wav, "--trace", os.devnull, "--", str(count)], check=True)
    os.unlink(wav)
    with open(out) as f:
        return int(f.read().split()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--core", type=int, default=5)
    ap.add_argument("--cores", help="pin to these cores instead, e.g. 6,7")
    ap.add_argument("--states", default="1234,4242424,11111111")
    ap.add_argument("--hour", action="store_true")
    ap.add_argument("binaries", nargs="*")
    a = ap.parse_args()
    binaries = a.binaries or [str(ROOT / "build" / "release" / "src" / "zingbat-render")]
    cores = {int(c) for c in a.cores.split(",")} if a.cores else {a.core}
    os.sched_setaffinity(0, cores)
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}; "
          f"cores {','.join(map(str, sorted(cores)))}; best of {a.runs}")
    tmp_root = ROOT / "build"
    tmp_root.mkdir(exist_ok=True)
    serial = 0
    with tempfile.TemporaryDirectory(dir=tmp_root) as tmp:
        for state in (int(s) for s in a.states.split(",")):
            best = {b: None for b in binaries}
            for _ in range(a.runs):
                for b in binaries:
                    serial += 1
                    wall, cpu, seconds = run_once(b, state, 200, tmp, serial)
                    old = best[b]
                    best[b] = (min(wall, old[0]), min(cpu, old[1]), seconds) if old else (
                        wall, cpu, seconds)
            for b in binaries:
                wall, cpu, seconds = best[b]
                print(f"state {state:>8} 200 sounds ({seconds:6.1f} s of sound)  "
                      f"wall {wall * 1e3:6.2f} ms  cpu {cpu * 1e3:6.2f} ms  "
                      f"{seconds / wall:7.0f}x real time  {b}")
            if len(binaries) == 2:
                print(f"  ratio of wall times: {best[binaries[0]][0] / best[binaries[1]][0]:.2f}")
        if a.hour:
            for b in binaries:
                for count in (620, 6200):
                    runs = [run_once(b, 1234, count, tmp, serial + i) for i in range(3)]
                    serial += 3
                    wall = min(r[0] for r in runs)
                    cpu = min(r[1] for r in runs)
                    rss = peak_rss_kb(b, 1234, count, tmp)
                    print(f"state 1234 {count:>5} sounds ({runs[0][2]:7.1f} s of sound)  "
                          f"wall {wall * 1e3:7.1f} ms  cpu {cpu * 1e3:7.1f} ms  "
                          f"peak RSS {rss / 1024:5.1f} MB  {b}")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
