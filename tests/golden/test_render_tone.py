#!/usr/bin/python3
"""zingbat-render's traces for tone sequences, tick limits and scripted keys,
compared byte for byte with the files in tests/golden/tone/.

The files marked "by hand" below were worked out from the timing rules
(a step is now + 1 and then one driver tick; a call waits while the pending
tones or the remaining ticks are 2 or more; the driver takes the next entry
at the tick its remaining ticks run out) and are never rewritten. The
others are snapshots of the tool: ZB_UPDATE_GOLDEN=1 rewrites them.

Also: bad options, --sound's range as the sound table gives it, and runs
that would write nothing and play nothing, end with exit status 2 and a
message, --help names the options the man page heads and every exit status
within 80 columns, --version gives the project's version, the trace written
to a file is the same as on standard output, and --wav writes a WAV file that
ends where the run ends.
"""
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile

BIN = pathlib.Path(os.environ["ZB_BIN_DIR"]) / "zingbat-render"
GOLDEN = pathlib.Path(os.environ["ZB_SOURCE_DIR"]) / "tests" / "golden" / "tone"
UPDATE = os.environ.get("ZB_UPDATE_GOLDEN") == "1"

BY_HAND, SNAPSHOT = "by hand", "snapshot"

# name, options, exit status, kind
CASES = [
    # Second call: pending 1, nothing sounding yet, so no wait. Third call:
    # waits until the first has one tick left (tick 33). 0.1 clock ticks is
    # 2 tone units, 3 driver ticks; 0.33 is 7 units, 10 ticks, frequency 0
    # gives divisor 18.
    ("join_and_silence", ["--tone", "440:1", "--tone", "1000:0.1", "--tone", "0:0.33"], 0, BY_HAND),
    # The fourth call has duration 0: everything stops at once, at tick 33
    # where the third call's wait ended.
    ("zero_duration_stops",
     ["--tone", "440:1", "--tone", "440:1", "--tone", "440:1", "--tone", "440:0"], 0, BY_HAND),
    # The limit ends the run during the drain; tone_close cuts the tone.
    ("tick_limit_cuts", ["--ticks", "20", "--tone", "2000:1", "--tone", "2000:1"], 0, BY_HAND),
    # The limit ends the run inside the fourth call's wait.
    ("tick_limit_in_wait",
     ["--ticks", "100", "--tone", "440:2", "--tone", "440:2", "--tone", "440:2", "--tone", "440:2"],
     0, BY_HAND),
    # 36 Hz is refused only after the wait; the report, then the cut, then
    # the end with the error's code.
    ("bad_frequency_after_wait",
     ["--tone", "440:2", "--tone", "440:2", "--tone", "36:1"], 5, BY_HAND),
    # Minus zero is refused before any wait; the driver was started but has
    # not ticked, so closing it still writes a stop.
    ("minus_zero_before_wait", ["--tone", "440:5", "--tone", "440:-0"], 5, BY_HAND),
    # A pounce run waits for a key; with none scripted the run ends as at
    # the end of redirected input.
    ("pounce_no_keys", ["--state", "1", "--", "pounce"], 0, BY_HAND),
    # The key would come at tick 100, but the limit ends the wait at 40.
    ("pounce_tick_limit", ["--state", "1", "--ticks", "40", "--key", "100:78", "--", "pounce"], 0,
     BY_HAND),
    # A longer series through the frequency table and the length rules:
    # 5 and -1 Hz with no tone unit, and 2^-133, do nothing; 3000 clock
    # ticks is capped at 65535 driver ticks; 0.5 is 11 units, 16 ticks.
    ("tone_series",
     ["--tone", "440:1", "--tone", "37:0.8", "--tone", "32767:0.33", "--tone", "0:0.1",
      "--tone", "19560:0.05", "--tone", "5:0.02", "--tone", "-1:0.01", "--tone", "7400:0.03",
      "--tone", "1000:2", "--tone", "2000:0x1p-133", "--tone", "15000:10", "--tone", "27812:3000",
      "--tone", "1000:0.5"], 0, BY_HAND),
    # A whole pounce run: the first key starts it, the F1 key ends it.
    # The sound routines make this one; rewrite it when they change.
    ("pounce_with_keys",
     ["--state", "4660", "--key", "10:78", "--key", "3000:003b", "--", "pounce"], 0, SNAPSHOT),
]

BAD_OPTIONS = [
    ["--bogus"],
    ["stray"],
    ["--sound"],
    ["--sound", "0", "--trace", "-"],
    ["--sound", "x"],
    ["--state", "16777216"],
    ["--state", "-1"],
    ["--time", "24:00:00.00"],
    ["--time", "1:2:3"],
    ["--key", "5:7"],
    ["--key", "5:0g"],
    ["--key", "x:78"],
    ["--key", "5:001122"],
    ["--ticks", "-1"],
    ["--tone", "440"],
    ["--tone", "40000:1"],
    ["--tone", "440:abc"],
    ["--tone", "440:1e39"],
    ["--rate", "100"],
    ["--sound", "1", "--music", "C"],
    ["--tone", "440:1", "--", "5"],
    ["--keys", "--trace", "-"],
    ["--keys", "--rate", "8000"],
    ["--list", "--rate", "48000"],
    ["--play", "--wav", "x.wav"],
    ["--trace", "/nonexistent-dir/t.trace", "--tone", "440:1"],
    # An endless whole run that nothing could end.
    [],
    ["--state", "1", "--trace", "-"],
    ["--", " "],
]
# Runs that would write nothing and play nothing.
NO_OUTPUT = [
    ["--sound", "11"],
    ["--", "3"],
    ["--music", "CDE"],
    ["--tone", "440:2", "--state", "5"],
    ["--ticks", "100", "--rate", "8000"],
]

MAN_PAGE = pathlib.Path(os.environ["ZB_SOURCE_DIR"]) / "man" / "zingbat-render.1"

TICK_SECONDS = 2048 / 1193180

failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, file=sys.stderr)


def run(args, **kw):
    return subprocess.run([str(BIN)] + args, capture_output=True, timeout=120,
                          stdin=subprocess.DEVNULL, **kw)


def check_cases():
    for name, options, status, kind in CASES:
        path = GOLDEN / (name + ".trace")
        r = run(["--trace", "-"] + options)
        if r.returncode != status:
            fail(f"{name}: exit status {r.returncode}, expected {status}; stderr: {r.stderr!r}")
        if kind == SNAPSHOT and UPDATE:
            path.write_bytes(r.stdout)
            continue
        want = path.read_bytes()
        if r.stdout != want:
            got_lines, want_lines = r.stdout.splitlines(), want.splitlines()
            first = next((i for i, (a, b) in enumerate(zip(got_lines, want_lines)) if a != b),
                         min(len(got_lines), len(want_lines)))
            fail(f"{name} ({kind}): trace differs at line {first + 1}: "
                 f"got {got_lines[first:first + 1]!r}, expected {want_lines[first:first + 1]!r}")
        if not r.stdout.endswith(b" end %d\n" % status):
            fail(f"{name}: the last line is not the end line")


def check_trace_file_and_stderr():
    with tempfile.TemporaryDirectory() as d:
        trace = pathlib.Path(d) / "t.trace"
        options = ["--tone", "440:2", "--tone", "440:2", "--tone", "36:1"]
        r = run(options + ["--trace", str(trace)])
        if trace.read_bytes() != (GOLDEN / "bad_frequency_after_wait.trace").read_bytes():
            fail("--trace FILE: not the same trace as on standard output")
        if r.returncode != 5 or r.stdout != b"":
            fail(f"--trace FILE: exit {r.returncode}, stdout {r.stdout!r}")
        # Nobody sees the trace, so the report goes to standard error too.
        if b"Illegal function call in module ZINGBAT  at address " not in r.stderr:
            fail(f"--trace FILE: the report is not on standard error: {r.stderr!r}")


def check_bad_options():
    for options in BAD_OPTIONS:
        r = run(options)
        if r.returncode != 2 or not r.stderr.startswith(b"zingbat-render: ") or r.stdout:
            fail(f"bad option {options}: exit {r.returncode}, "
                 f"stdout {r.stdout!r}, stderr {r.stderr!r}")
    for options in NO_OUTPUT:
        r = run(options)
        said = r.stderr.decode(errors="replace").splitlines()
        if (r.returncode != 2 or r.stdout or not said or
                not all(o in said[0] for o in ("--trace", "--wav", "--play"))):
            fail(f"no output {options}: exit {r.returncode}, "
                 f"stdout {r.stdout!r}, stderr {r.stderr!r}")


def check_sound_range():
    """--sound takes 1 to the table's last sound, and refuses the next one
    for its range, with a trace to write so that nothing else refuses it."""
    listed = run(["--list"]).stdout.decode().splitlines()
    count = len(listed)
    if count < 1:
        fail("--list lists no sound")
        return
    for sound in ("1", str(count)):
        r = run(["--sound", sound, "--trace", os.devnull])
        if r.returncode != 0:
            fail(f"--sound {sound}: exit {r.returncode}, stderr {r.stderr!r}")
    r = run(["--sound", str(count + 1), "--trace", "-"])
    if (r.returncode != 2 or r.stdout or
            f"--sound wants a sound number 1..{count}, not '{count + 1}'".encode() not in r.stderr):
        fail(f"--sound {count + 1}: exit {r.returncode}, stdout {r.stdout!r}, stderr {r.stderr!r}")


def check_help():
    r = run(["--help"])
    text = r.stdout.decode()
    if r.returncode != 0:
        fail(f"--help: exit {r.returncode}")
    # The man page's option headings and --help (made from the tool's
    # option table) name the same options.
    documented = set()
    lines = MAN_PAGE.read_text().splitlines()
    for before, line in zip(lines, lines[1:]):
        if before == ".TP" and re.match(r"\.B[IR]? ", line):
            documented.update(o.replace("\\-", "-")
                              for o in re.findall(r"(?:\\-){1,2}[a-z][a-z\\-]*", line))
    in_help = set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", text))
    if not documented:
        fail(f"no option headings found in {MAN_PAGE}")
    for option in sorted(documented - in_help):
        fail(f"--help does not describe {option}, which the man page does")
    for option in sorted(in_help - documented):
        fail(f"the man page has no heading for {option}, which --help names")
    if "needs --key or --ticks" not in " ".join(text.split()):
        fail("--help does not say that an endless run needs --key or --ticks")
    # A terminal of 80 columns shows it unwrapped.
    for line in text.splitlines():
        if len(line) > 80:
            fail(f"--help line wider than 80 columns: {line!r}")
    statuses = text[text.find("Exit status"):]
    for status in ("0", "1", "2", "5", "6", "7", "11", "13"):
        if not re.search(rf"(?<![\w.]){status}(?![\w.])", statuses):
            fail(f"--help does not name exit status {status}")


def check_version():
    cmake = (pathlib.Path(os.environ["ZB_SOURCE_DIR"]) / "CMakeLists.txt").read_text()
    version = re.search(r"^project\(zingbat VERSION ([0-9.]+)\b", cmake, re.M).group(1)
    r = run(["--version"])
    if (r.returncode, r.stdout) != (0, f"zingbat-render {version}\n".encode()):
        fail(f"--version: exit {r.returncode}, {r.stdout!r}; expected zingbat-render {version}")


def wav_frames(data):
    """(channels, rate, bits, frames) of a PCM WAV file, read chunk by chunk."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    at, fmt, frames = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            frames = size
        at += 8 + size + (size & 1)
    if fmt is None or frames is None:
        raise ValueError("no fmt or data chunk")
    _, channels, rate, _, align, bits = fmt
    return channels, rate, bits, frames // align


def check_wav():
    with tempfile.TemporaryDirectory() as d:
        wav = pathlib.Path(d) / "t.wav"
        options = ["--tone", "440:1", "--tone", "1000:0.1", "--tone", "0:0.33"]
        r = run(["--wav", str(wav), "--rate", "8000", "--trace", "-"] + options)
        if r.returncode != 0:
            fail(f"--wav: exit {r.returncode}, stderr {r.stderr!r}")
            return
        if r.stdout != (GOLDEN / "join_and_silence.trace").read_bytes():
            fail("--wav changes the trace")
        try:
            channels, rate, bits, frames = wav_frames(wav.read_bytes())
        except (OSError, ValueError) as e:
            fail(f"--wav: {e}")
            return
        # The run ends at tick 47, so the file lasts 47 ticks.
        want = 47 * TICK_SECONDS * 8000
        if (channels, rate, bits) != (1, 8000, 16) or abs(frames - want) > 1:
            fail(f"--wav: {channels} channels, {rate} Hz, {bits} bits, {frames} frames; "
                 f"expected mono 8000 Hz 16 bits, about {want:.1f} frames")


def main():
    if not BIN.exists():
        print(f"{BIN} is not built", file=sys.stderr)
        return 1
    check_cases()
    check_trace_file_and_stderr()
    check_bad_options()
    check_sound_range()
    check_help()
    check_version()
    check_wav()
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("all render tone checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
