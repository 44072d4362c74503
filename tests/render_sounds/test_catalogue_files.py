#!/usr/bin/python3
"""zingbat-render --catalogue DIR, its files read back.

A seeded catalogue is the same to the byte when made twice; each player's
WAV is byte for byte what `--sound N --state S --wav` writes (and without
--state, what `--sound N` writes); the page names its files in sound order
and fetches nothing from elsewhere; the PNGs hold only their pixels; and a
spectrogram shows a tone where it is: sound 12 plays one square-wave tone,
whose fundamental must light the row of its pitch at the level a square
wave of half full scale has (2/pi, -3.9 dB), with no row louder and its
third harmonic there too. The README's picture is the catalogue's sound 36
from state 1234.
"""
import math
import os
import pathlib
import re
import sys
import tempfile

from render_util import (SECONDS_PER_TICK, png_chunks, png_pixels, render_ticks,
                            sound_numbers, tool)

STATE = 777
SOUNDS = sound_numbers()
EXPECTED_FILES = sorted(["index.html", "legend.png"] +
                        [f"sound-{n:02d}.{ext}" for n in SOUNDS for ext in ("wav", "png")])
FLOOR_DB = -80


def files_of(d):
    return {p.name: p.read_bytes() for p in sorted(d.iterdir())}


def level_of(pixel, legend_row):
    """The dB the legend gives the colour nearest to `pixel`."""
    best = min(range(len(legend_row)),
               key=lambda x: sum((a - b) ** 2 for a, b in zip(legend_row[x], pixel)))
    return FLOOR_DB + best * -FLOOR_DB / (len(legend_row) - 1)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        a, b, plain = tmp / "a", tmp / "b" / "nested", tmp / "plain"
        tool("--state", STATE, "--catalogue", a)
        tool("--catalogue", b, "--state", STATE)
        tool("--catalogue", plain, "--web-link", 'edition/index.html?x=1&y="2"')
        fa, fb, fp = files_of(a), files_of(b), files_of(plain)

        if sorted(fa) != EXPECTED_FILES:
            failures.append(f"files: {sorted(fa)}")
        if fa != fb:
            failures.append(f"two catalogues from state {STATE} differ: "
                            f"{[k for k in fa if fa.get(k) != fb.get(k)]}")

        for n in SOUNDS:
            own = tmp / f"own-{n}.wav"
            tool("--sound", n, "--state", STATE, "--wav", own)
            if own.read_bytes() != fa.get(f"sound-{n:02d}.wav"):
                failures.append(f"sound {n}: the catalogue's WAV is not --sound {n}'s")
            tool("--sound", n, "--wav", own)
            if own.read_bytes() != fp.get(f"sound-{n:02d}.wav"):
                failures.append(f"sound {n}: without --state, not --sound {n}'s")

        html = fa["index.html"].decode("utf-8")
        audio = re.findall(r'<audio [^>]*src="([^"]+)"', html)
        images = re.findall(r'<img [^>]*src="([^"]+)"', html)
        if audio != [f"sound-{n:02d}.wav" for n in SOUNDS]:
            failures.append(f"players: {audio}")
        if images != ["legend.png"] + [f"sound-{n:02d}.png" for n in SOUNDS]:
            failures.append(f"pictures: {images}")
        if re.search(r'(src|href)="(https?:)?//', html) or "<script" in html or "@import" in html:
            failures.append("the page fetches something from elsewhere")
        if 'rel="icon" href="data:' not in html:
            failures.append("the page has no icon of its own (the browser would ask for one)")
        if "<a " in html:
            failures.append("a link to the web edition without --web-link")
        link = 'href="edition/index.html?x=1&amp;y=&quot;2&quot;"'
        if link not in fp["index.html"].decode("utf-8"):
            failures.append("--web-link's address is not on the page, escaped")

        for name, data in fa.items():
            if name.endswith(".png"):
                kinds = [k for k, _ in png_chunks(data)]
                if set(kinds) != {"IHDR", "IDAT", "IEND"}:
                    failures.append(f"{name}: chunks {kinds}")

        # Sound 12 from a state whose one tone is long: pitch and level.
        state12 = next(s for s in range(0, 4000, 7) if render_ticks(12, s) > 150)
        trace = tool("--sound", 12, "--state", state12, "--trace", "-").stdout.splitlines()
        divisor = int(trace[0].split()[4])
        hz = 1193180 / divisor
        end_s = int(trace[-1].split()[0]) * SECONDS_PER_TICK
        one = tmp / "one"
        tool("--state", state12, "--catalogue", one)
        width, height, rows = png_pixels((one / "sound-12.png").read_bytes())
        _, _, legend = png_pixels((one / "legend.png").read_bytes())
        if height != 200 or width != math.ceil(end_s * 48000 / 240 - 1e-9):
            failures.append(f"sound 12: {width}x{height} for {end_s:.3f} s")
        column = width // 2
        row = 199 - int(hz // 100)
        db = level_of(rows[row][column], legend[0])
        if abs(db - 20 * math.log10(2 / math.pi)) > 2:
            failures.append(f"sound 12: {hz:.0f} Hz shows at {db:.1f} dB in row {row}")
        louder = [r for r in range(height)
                  if level_of(rows[r][column], legend[0]) > db + 1]
        if louder:
            failures.append(f"sound 12: rows {louder} louder than the fundamental at row {row}")
        third = 199 - int(3 * hz // 100)
        if 3 * hz < 20000 and level_of(rows[third][column], legend[0]) < db - 13:
            failures.append(f"sound 12: the third harmonic ({3 * hz:.0f} Hz) is missing")
        print(f"sound 12 from state {state12}: {hz:.0f} Hz at {db:.1f} dB, {width} columns")

        # The README's picture is the catalogue's own, and stays so.
        readme = tmp / "readme"
        tool("--state", 1234, "--catalogue", readme)
        committed = pathlib.Path(os.environ["ZB_SOURCE_DIR"]) / "docs" / "images" / "sound-36.png"
        if committed.read_bytes() != (readme / "sound-36.png").read_bytes():
            failures.append(f"{committed} is not sound 36 of the catalogue from state 1234")

        r = tool("--catalogue", tmp / "a" / "index.html" / "x", check=False)
        if r.returncode != 2 or "cannot create" not in r.stderr:
            failures.append(f"a folder that cannot be made: status {r.returncode} {r.stderr!r}")

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
