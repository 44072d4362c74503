"""Whole seeded runs rendered in virtual time, compared byte for byte with
the traces kept in tests/golden/runs.

A file state-<N>-<ARG>.trace holds the trace of
    zingbat-render --state N --trace - -- ARG
scripts/regen-golden writes them all again after a deliberate change.
"""
import os
import re
import subprocess
import unittest

SOURCE_DIR = os.environ.get("ZB_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN_DIR = os.environ.get("ZB_BIN_DIR", os.path.join(SOURCE_DIR, "build", "src"))
RENDER = os.path.join(BIN_DIR, "zingbat-render")
RUNS = os.path.join(SOURCE_DIR, "tests", "golden", "runs")
NAME = re.compile(r"^state-(\d+)-(\d+)\.trace$")


def golden_runs():
    if not os.path.isdir(RUNS):
        return []
    return sorted(n for n in os.listdir(RUNS) if NAME.match(n))


class GoldenRuns(unittest.TestCase):
    def test_there_are_golden_runs(self):
        names = golden_runs()
        self.assertTrue(names, "no golden traces: run scripts/regen-golden")
        self.assertTrue(any(NAME.match(n).group(2) == "200" for n in names),
                        "a 200-sound run is among the golden traces")

    def test_runs_match_their_golden_traces(self):
        for name in golden_runs():
            state, count = NAME.match(name).groups()
            with self.subTest(run=name):
                done = subprocess.run(
                    [RENDER, "--state", state, "--trace", "-", "--", count],
                    stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                with open(os.path.join(RUNS, name), "rb") as f:
                    golden = f.read()
                if done.stdout != golden:
                    self.fail(first_difference(name, golden, done.stdout))
                # A counted run ends with its exit hint and a normal end.
                self.assertTrue(golden.endswith(b" end 0\n"))
                self.assertIn(b" print Enter ZINGBAT ? for help/info (good stuff!)\n", golden)


def first_difference(name, golden, got):
    a, b = golden.split(b"\n"), got.split(b"\n")
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f"{name}: line {i + 1} differs: golden {x!r}, rendered {y!r}"
    return f"{name}: golden has {len(a)} lines, rendered {len(b)}"


if __name__ == "__main__":
    unittest.main(verbosity=2)
