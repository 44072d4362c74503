#!/usr/bin/python3
"""zingbat-render's sound, pinned sample for sample by checksums.

The traces pin what the speaker driver does; these pin the sound made of
it: the synthesizer's edges and their band-limited steps, the level and the
16-bit conversion. Any change to how samples are computed or written,
however small (one float rounded differently near an edge), changes a sum
here. The sums were taken before the render path was made faster, so a
faster path must give the very same samples.

What is pinned is the data chunk, every sample of it, and the format
(mono, 16 bits, the rate); the header's other chunks are the file format's
business (a RIFF WAV file may carry room for RF64's sizes, for one).
Each case renders to a fresh file in a temporary directory. The sums are
data (wav_sums.txt); ZB_UPDATE_GOLDEN=1 writes them again from the current
code (scripts/regen-golden), only after a change to the sound that is meant.
"""
import hashlib
import os
import pathlib
import struct
import subprocess
import tempfile
import unittest

BIN = pathlib.Path(os.environ["ZB_BIN_DIR"]) / "zingbat-render"

SUMS = pathlib.Path(os.environ["ZB_SOURCE_DIR"]) / "tests" / "golden" / "wav_sums.txt"
UPDATE = os.environ.get("ZB_UPDATE_GOLDEN") == "1"

# name, options before --wav, the command tail (or None), rate; each case's
# samples and SHA-256 of the data chunk are in wav_sums.txt, by name.
CASES = [
    ("state-1234-200", ["--state", "1234"], "200", 48000),
    ("state-4242424-200", ["--state", "4242424"], "200", 48000),
    ("state-11111111-200-44100", ["--state", "11111111", "--rate", "44100"], "200", 44100),
    # The lowest and the highest rates.
    ("state-1193180-30-8000", ["--state", "1193180", "--rate", "8000"], "30", 8000),
    ("state-16777215-30-384000", ["--state", "16777215", "--rate", "384000"], "30", 384000),
    # Pitches above half the rate, long low and short tones, silence and
    # a change of pitch without silence between.
    ("tones", ["--tone", "32767:5", "--tone", "19560:5", "--tone", "440:3", "--tone", "0:2",
               "--tone", "8000:2", "--tone", "37:9", "--tone", "15000:1", "--tone", "441:0.5"],
     None, 48000),
    ("sound-11", ["--state", "5", "--sound", "11"], None, 48000),
    ("music", ["--music", "T200L16O6CDEFGAB>CDEFGP8<<<C"], None, 48000),
]


def read_sums():
    """{name: (samples, digest)} from wav_sums.txt."""
    sums = {}
    for line in SUMS.read_text().splitlines():
        if line and not line.startswith("#"):
            name, samples, digest = line.split()
            sums[name] = (int(samples), digest)
    return sums


def chunks(data):
    """The RIFF file's chunks: {id: payload}."""
    if data[:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        raise AssertionError("not a WAV file")
    found, at = {}, 12
    while at + 8 <= len(data):
        cid = data[at:at + 4]
        size = struct.unpack_from("<I", data, at + 4)[0]
        found[cid] = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return found


class WavChecksums(unittest.TestCase):
    def test_samples_match_their_checksums(self):
        sums = {} if UPDATE else read_sums()
        found_sums = {}
        with tempfile.TemporaryDirectory() as tmp:
            for name, options, tail, rate in CASES:
                with self.subTest(case=name):
                    wav = pathlib.Path(tmp) / f"{name}.wav"
                    argv = [str(BIN), *options, "--wav", str(wav), "--trace", os.devnull]
                    if tail is not None:
                        argv += ["--", tail]
                    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                                          timeout=300)
                    self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                    found = chunks(wav.read_bytes())
                    channels, file_rate = struct.unpack_from("<HI", found[b"fmt "], 2)
                    block, bits = struct.unpack_from("<HH", found[b"fmt "], 12)
                    self.assertEqual((channels, file_rate, block, bits), (1, rate, 2, 16))
                    samples = len(found[b"data"]) // 2
                    digest = hashlib.sha256(found[b"data"]).hexdigest()
                    found_sums[name] = (samples, digest)
                    if not UPDATE:
                        self.assertEqual((samples, digest), sums[name])
        if UPDATE:
            head = [l for l in SUMS.read_text().splitlines() if l.startswith("#")]
            SUMS.write_text("\n".join(head + [f"{n} {found_sums[n][0]} {found_sums[n][1]}"
                                               for n, *_ in CASES]) + "\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
