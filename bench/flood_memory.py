#!/usr/bin/python3
"""Resident memory of zingbat under a typing flood, and of the key viewer fed
a flood on a pipe: the goal is below 20 MB whatever is typed, for any time.

    bench/flood_memory.py [BIN_DIR] [SECONDS]     (default build/bench/src, 30 s)

A used-up LOUDLOCK run in a pty is fed keys as fast as the terminal takes
them; /proc gives VmRSS and VmHWM (the peak). The key viewer is fed
SECONDS x 10 MB through a pipe.
"""
import os
import pathlib
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "pty"))
os.environ.setdefault("ZB_BIN_DIR", sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build/bench/src"))
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0

from ptyutil import PtyRun, bin_path, child_env  # noqa: E402
from test_type_ahead import flood, memory_kb  # noqa: E402


def lock_run():
    run = PtyRun([bin_path("zingbat"), "LOUDLOCK"], env={"SDL_AUDIODRIVER": "dummy"})
    try:
        run.expect(b" the minimum.)")
        run.send(b"k")
        time.sleep(0.3)
        run.send(b"tu")
        time.sleep(1.0)
        before = memory_kb(run.proc.pid, "VmRSS")
        sent = flood(run, SECONDS)
        peak = memory_kb(run.proc.pid, "VmHWM")
        print(f"zingbat LOUDLOCK, {SECONDS:.0f} s of flood ({sent / 1e6:.1f} MB typed): "
              f"VmRSS {before / 1024:.1f} MB before, peak {peak / 1024:.1f} MB")
    finally:
        run.close()


def key_viewer():
    size = int(SECONDS * 10e6)
    keys = (b"ab\x1b[Ac" * (size // 6 + 1))[:size // 6 * 6]
    proc = subprocess.Popen([bin_path("zingbat-render"), "--keys"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=child_env())
    time.sleep(0.3)
    before = memory_kb(proc.pid, "VmRSS")
    feeder = threading.Thread(target=lambda: (proc.stdin.write(keys), proc.stdin.close()))
    start = time.monotonic()
    feeder.start()
    peak = before
    while proc.stdout.read1(1 << 16):
        try:
            peak = memory_kb(proc.pid, "VmHWM")
        except (FileNotFoundError, AssertionError):
            pass
    feeder.join()
    proc.wait()
    print(f"zingbat-render --keys, {size / 1e6:.0f} MB on a pipe in {time.monotonic() - start:.1f} s: "
          f"VmRSS {before / 1024:.1f} MB before, peak {peak / 1024:.1f} MB")


if __name__ == "__main__":
    lock_run()
    key_viewer()
