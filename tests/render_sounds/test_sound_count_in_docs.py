#!/usr/bin/python3
"""The documents' count of the sounds is the sound table's.

The program and the tool take the count from the table; the prose cannot,
so this holds every place that states it (how many sounds, the range of
their numbers) to the count --list gives. A sound added to the table then
fails here once for each sentence to update, by file and line. The
changelogs are history and keep the count of their day.
"""
import os
import pathlib
import re
import sys

from render_util import sound_numbers

SOURCE = pathlib.Path(os.environ["ZB_SOURCE_DIR"])
DOCUMENTS = ["README.md", "docs/RENDER.md", "docs/ARCHITECTURE.md", "man/zingbat.1",
             "man/zingbat-render.1"]
# Each way the prose states the count: the number is the first group.
STATEMENTS = [
    re.compile(r"\b(?:all|the) (\d+) sounds\b"),
    re.compile(r"\bThere are (\d+) of them\b"),
    re.compile(r"\((?:0?1 to |1\.\.)(\d+)\)"),
    re.compile(r"\border 0?1 to (\d+)\b"),
]


def main():
    count = len(sound_numbers())
    failures, stated = [], 0
    for name in DOCUMENTS:
        for number, line in enumerate((SOURCE / name).read_text().splitlines(), 1):
            for statement in STATEMENTS:
                for m in statement.finditer(line):
                    stated += 1
                    if int(m.group(1)) != count:
                        failures.append(f"{name}:{number}: says {m.group(1)}, the table has "
                                        f"{count} sounds: {line.strip()!r}")
    if stated == 0:
        failures.append("no document states the count: the patterns here no longer match")
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    print(f"{stated} statements of the count checked against {count} sounds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
