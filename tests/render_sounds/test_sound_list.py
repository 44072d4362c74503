#!/usr/bin/python3
"""zingbat-render --list: every sound one a line, in order, each with a
family, a name of its own and the length range the routine can take; as
many lines as the sounds --sound takes and --help names.

The ranges are checked against the tool's own renders: every sound rendered
from a spread of generator states must lie inside its range, and the ends
the range claims are met by states chosen for their draws (a sound 9 that
repeats nothing is silent; sound 15 with a step of 1 Hz is the longest of
all). Options that make no sense with --list or --catalogue are refused,
and a list that cannot be written out ends with status 1.
"""
import re
import subprocess
import sys

from render_util import BIN, SECONDS_PER_TICK, draws, render_ticks, tool

FAMILIES = {"burst", "sweep", "mirror sweep", "fall", "arpeggio", "scale", "tune", "curve"}
# Fixed states spread over the generator's range, and the start state (None).
STATES = [None, 0, 1, 2, 255, 4242, 65535, 327681, 1193180, 5000000, 8388608, 11111111,
          12345678, 16777214, 16777215]
RANGE = re.compile(r"^(0|\d+\.\d+)(?:-(\d+\.\d+))?(?: s)?$")


def first_state(wanted):
    """The first generator state whose draws `wanted` accepts."""
    return next(s for s in range(1 << 24) if wanted(draws(s, 3)))


def seconds(text):
    return 0.0 if text == "0" else float(text)


def main():
    failures = []
    out = tool("--list").stdout
    lines = out.splitlines()
    count = len(lines)
    if f"sound ID (1..{count})" not in tool("--help").stdout:
        failures.append(f"{count} lines, but --help does not give --sound 1..{count}")
    r = tool("--sound", count + 1, "--trace", "-", check=False)
    if r.returncode != 2 or f"1..{count}," not in r.stderr:
        failures.append(f"--sound {count + 1}, past the list: status {r.returncode}, {r.stderr!r}")
    ranges, names = {}, set()
    for n, line in enumerate(lines, start=1):
        fields = re.split(r"\s{2,}", line.strip())
        if len(fields) != 4 or fields[0] != str(n):
            failures.append(f"line {n} does not read as number, family, name, range: {line!r}")
            continue
        _, family, name, length = fields
        if family not in FAMILIES:
            failures.append(f"sound {n}: family {family!r}")
        if name in names:
            failures.append(f"sound {n}: name {name!r} given twice")
        names.add(name)
        m = RANGE.match(length)
        if not m:
            failures.append(f"sound {n}: length {length!r}")
            continue
        lo = seconds(m.group(1))
        ranges[n] = (lo, float(m.group(2)) if m.group(2) else lo)

    # The printed figures are rounded to hundredths (thousandths below 0.1 s).
    slack = 0.0051
    for n, (lo, hi) in ranges.items():
        for s in STATES:
            t = render_ticks(n, s) * SECONDS_PER_TICK
            if not lo - slack <= t <= hi + slack:
                failures.append(f"sound {n} from state {s}: {t:.3f} s, outside {lo}-{hi} s")

    # The ends the list claims are real plays.
    silent_9 = first_state(lambda d: round(d[0] * 4) == 0)  # no repeats at all
    if render_ticks(9, silent_9) != 0 or ranges.get(9, (1,))[0] != 0:
        failures.append("sound 9 with no repeats should render nothing and list 0 as its least")
    long_15 = first_state(lambda d: round(d[1] * 77 + 1) == 1)  # 1 Hz steps
    t = render_ticks(15, long_15) * SECONDS_PER_TICK
    if abs(t - ranges.get(15, (0, 0))[1]) > slack:
        failures.append(f"sound 15 in 1 Hz steps lasts {t:.3f} s; the list says "
                        f"{ranges.get(15)}")
    # Sounds 19..21 draw nothing: one length, the render's.
    for n in (19, 20, 21):
        t = render_ticks(n) * SECONDS_PER_TICK
        if ranges.get(n) != (round(t, 2), round(t, 2)):
            failures.append(f"sound {n} always lasts {t:.3f} s; the list says {ranges.get(n)}")

    refused = [
        ["--list", "--state", "1"],
        ["--list", "--sound", "3"],
        ["--list", "--wav", "x.wav"],
        ["--web-link", "x.html", "--sound", "3"],
        ["--catalogue", "dir", "--wav", "x.wav"],
        ["--catalogue", "dir", "--play"],
        ["--catalogue", "dir", "--list"],
        ["--catalogue"],
    ]
    for args in refused:
        r = tool(*args, check=False)
        if r.returncode != 2 or "zingbat-render:" not in r.stderr:
            failures.append(f"{args}: status {r.returncode}, {r.stderr!r}")
    r = subprocess.run([str(BIN), "--list"], stdout=open("/dev/full", "w"), stderr=subprocess.PIPE,
                       text=True)
    if r.returncode != 1 or "could not be written" not in r.stderr:
        failures.append(f"--list to a full disk: status {r.returncode}, {r.stderr!r}")
    help_text = tool("--help").stdout
    for option in ("--list", "--catalogue", "--web-link"):
        if option not in help_text:
            failures.append(f"--help does not name {option}")

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
