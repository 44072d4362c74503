#!/usr/bin/python3
"""Holes in the web edition's sound on a slow CPU: runs of a seeded run of
sounds in a fresh headless Chromium with its CPU slowed by DevTools
(Emulation.setCPUThrottlingRate), the worklet's output recorded by the
page's tap, and that recording laid against the render tool's WAV of the
same run: silence in the recording where the render has sound is a hole
(the worklet had nothing whole to play). Prints, per rate, how many runs
had holes, each hole's start and length, and the longest.

    bench/bench-web-holes.py [--runs N] [--rates 1,4,6] [--sounds N] [WEB_DIR]
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))

STATE = 4242
RATE = 48000
QUANTUM = 1.5 / 32768  # the WAV's 16-bit steps


def read_wav(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        return [v / 32768.0 for v in struct.unpack("<%dh" % (len(frames) // 2), frames)]


def holes(heard, want):
    """(start s, length s) of each run of silence in `heard` inserted where
    `want` sounds; `heard` is `want` with such runs put in, and ends early
    (what was unheard when the run ended is dropped, as the native program
    drops it)."""
    found = []
    i = j = 0
    while i < len(heard) and abs(heard[i]) < QUANTUM:
        i += 1  # the lead before the first sample
    while j < len(want) and abs(want[j]) < QUANTUM:
        j += 1
    while i < len(heard) and j < len(want):
        if abs(heard[i] - want[j]) < QUANTUM:
            i += 1
            j += 1
        elif abs(heard[i]) < QUANTUM:
            start = i
            while i < len(heard) and abs(heard[i]) < QUANTUM:
                i += 1
            if i < len(heard):  # not the run's end, where the unheard rest is dropped
                found.append((j / RATE, (i - start) / RATE))
        else:
            i += 1
            j += 1
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=16)
    ap.add_argument("--rates", default="1,4,6")
    ap.add_argument("--sounds", default="6")
    ap.add_argument("--seconds", type=int, default=12, help="the tap's length")
    ap.add_argument("web_dir", nargs="?")
    a = ap.parse_args()
    if a.web_dir:
        os.environ["ZB_WEB_DIR"] = os.path.abspath(a.web_dir)
    import zb_web  # noqa: E402  (reads ZB_WEB_DIR)

    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "run.wav")
        subprocess.run([zb_web.RENDER, "--state", str(STATE), "--wav", wav, "--", a.sounds],
                       check=True, stdin=subprocess.DEVNULL, timeout=300)
        want = read_wav(wav)
    print(f"web edition: {zb_web.WEB_DIR}; run {a.sounds} at state {STATE}, {len(want) / RATE:.1f} s; "
          f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    server = zb_web.StaticServer()
    try:
        for rate in [float(r) for r in a.rates.split(",")]:
            with_holes, longest, lines = 0, 0.0, []
            for run in range(a.runs):
                browser = zb_web.Browser()
                try:
                    browser.cdp("Emulation.setCPUThrottlingRate", {"rate": rate})
                    browser.open(server.base + f"index.html?state={STATE}&arg={a.sounds}&tap={a.seconds}")
                    browser.wait_for("window.zingbatCapture !== undefined", 600, poll=0.5)
                    heard = browser.js("return window.zingbatCapture.samples")
                finally:
                    browser.quit()
                found = holes(heard, want)
                if found:
                    with_holes += 1
                    longest = max(longest, max(length for _, length in found))
                    lines.append(f"    run {run + 1}: " + ", ".join(
                        f"{length * 1000:.0f} ms at {start:.2f} s" for start, length in found))
            print(f"CPU {rate:g}x slower: {with_holes} of {a.runs} runs had holes; "
                  f"longest {longest * 1000:.0f} ms")
            for line in lines:
                print(line)
    finally:
        server.stop()


if __name__ == "__main__":
    main()
