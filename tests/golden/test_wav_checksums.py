#!/usr/bin/python3
"""zingbat-render's WAV files, pinned byte for byte by their SHA-256.

The traces pin what the speaker driver does; these pin the sound made of
it: the synthesizer's edges and their band-limited steps, the level, the
16-bit conversion and the file's layout. Any change to how samples are
computed or written, however small (one float rounded differently near an
edge), changes a sum here. The sums were taken before the render path was
made faster, so a faster path must give the very same files.

Each case renders to a fresh file in a temporary directory.
"""
import hashlib
import os
import pathlib
import subprocess
import tempfile
import unittest

BIN = pathlib.Path(os.environ["ZB_BIN_DIR"]) / "zingbat-render"

# options before --wav, the command tail (or None), file size, SHA-256
CASES = [
    (["--state", "1234"], "200", 10402220,
     "908af09877468431089b4f6348c484443bed2b52e473508552cd4962eedf6459"),
    (["--state", "4242424"], "200", 10697004,
     "880a87cfca491e62f40473ac47ed8f727014d5806ad6ae95d89f6282c2482300"),
    (["--state", "11111111", "--rate", "44100"], "200", 10005758,
     "578ce620936ca4d9a2f7f189a1013b8d950498b44fa4afb6a5ae5b7f797e30ce"),
    # The lowest and the highest rates.
    (["--state", "1193180", "--rate", "8000"], "30", 230182,
     "fac599e844a10ac95f9cfef0a8baf477eb29f0f2b9c3ec245896f5b4d5672557"),
    (["--state", "16777215", "--rate", "384000"], "30", 12898748,
     "db8b9819c71487170624c7d09025b86145de3277468ce33c3b4b60a75cda42d0"),
    # Pitches above half the rate, long low and short tones, silence and
    # a change of pitch without silence between.
    (["--tone", "32767:5", "--tone", "19560:5", "--tone", "440:3", "--tone", "0:2",
      "--tone", "8000:2", "--tone", "37:9", "--tone", "15000:1", "--tone", "441:0.5"],
     None, 149662, "33fc56d8b752cbfe66407a52aebbdaeb10641a195bfe126be1ece202a22a0e52"),
    (["--state", "5", "--sound", "11"], None, 58540,
     "5783112ee349a3b1b842cd09c6f1cbde909c9b7cb0efec4b99bb4f8cd676caea"),
    (["--music", "T200L16O6CDEFGAB>CDEFGP8<<<C"], None, 107150,
     "d2656c01cdfacf5c91745ca7b6d11b7b9cfe800b6e1112dc4684c562a1955212"),
]


class WavChecksums(unittest.TestCase):
    def test_files_match_their_checksums(self):
        with tempfile.TemporaryDirectory() as tmp:
            for i, (options, tail, size, digest) in enumerate(CASES):
                with self.subTest(options=options, tail=tail):
                    wav = pathlib.Path(tmp) / f"case{i}.wav"
                    argv = [str(BIN), *options, "--wav", str(wav), "--trace", os.devnull]
                    if tail is not None:
                        argv += ["--", tail]
                    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                                          timeout=300)
                    self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                    data = wav.read_bytes()
                    self.assertEqual(len(data), size)
                    self.assertEqual(hashlib.sha256(data).hexdigest(), digest)


if __name__ == "__main__":
    unittest.main(verbosity=2)
