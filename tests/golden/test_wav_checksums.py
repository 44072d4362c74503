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
Each case renders to a fresh file in a temporary directory.
"""
import hashlib
import os
import pathlib
import struct
import subprocess
import tempfile
import unittest

BIN = pathlib.Path(os.environ["ZB_BIN_DIR"]) / "zingbat-render"

# options before --wav, the command tail (or None), rate, samples, SHA-256 of the data chunk
CASES = [
    (["--state", "1234"], "200", 48000, 5201088,
     "df0fcf222f21ae10369a0d745b2935c98902057e5caeb2b0316eaf4ca9e91982"),
    (["--state", "4242424"], "200", 48000, 5348480,
     "3b42d9e9e9dbfddb7cb4774bf163c6dbddc10e116703d927d067d19e9c1c0455"),
    (["--state", "11111111", "--rate", "44100"], "200", 44100, 5002857,
     "dd79957f035508dfd4ab8515f0ef22909d3a763835110a2f48b29ab051498850"),
    # The lowest and the highest rates.
    (["--state", "1193180", "--rate", "8000"], "30", 8000, 115069,
     "aa05edd7ed214d7ab6bf7113534fc99c7734daa2f369301ccf036b3a4cc1e109"),
    (["--state", "16777215", "--rate", "384000"], "30", 384000, 6449352,
     "0faacbb0a2fdef614ffd11a63ab1997cfcfefcb13bf6a9d5f425749dde8762f4"),
    # Pitches above half the rate, long low and short tones, silence and
    # a change of pitch without silence between.
    (["--tone", "32767:5", "--tone", "19560:5", "--tone", "440:3", "--tone", "0:2",
      "--tone", "8000:2", "--tone", "37:9", "--tone", "15000:1", "--tone", "441:0.5"],
     None, 48000, 74809, "61cca468a9eaa01cc6983287d722f0c24dc0f07969d07eb995800d5f81b57fd7"),
    (["--state", "5", "--sound", "11"], None, 48000, 29248,
     "52a871c453144d25486885b6454262775e7597883b86d204438073f60a01f6c9"),
    (["--music", "T200L16O6CDEFGAB>CDEFGP8<<<C"], None, 48000, 53553,
     "d450766364720f3a8d148b9894e9a29ed6280a4e89c71fdcd49379b1f6c73838"),
]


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
        with tempfile.TemporaryDirectory() as tmp:
            for i, (options, tail, rate, samples, digest) in enumerate(CASES):
                with self.subTest(options=options, tail=tail):
                    wav = pathlib.Path(tmp) / f"case{i}.wav"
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
                    self.assertEqual(len(found[b"data"]), 2 * samples)
                    self.assertEqual(hashlib.sha256(found[b"data"]).hexdigest(), digest)


if __name__ == "__main__":
    unittest.main(verbosity=2)
