#!/usr/bin/python3
"""A WAV file that passes 4 GiB is RF64, its sizes in 64 bits; below, RIFF.

Writes 4.35 GB (a whole run of 3.3 million driver ticks at 384000 Hz), so
CTest runs it alone, and it is skipped where the temporary folder has not
10 GiB free.
"""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_render_files import render, riff_chunks  # noqa: E402


class LargeWav(unittest.TestCase):
    # Past 4 GiB: 3.3 million ticks at 384000 Hz is 4.35 GB of samples.
    LARGE_TICKS = 3_300_000
    LARGE_RATE = 384000
    LARGE_ROOM = 10 * 2**30

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zb_render_large_"))
        self.addCleanup(shutil.rmtree, self.dir)

    def test_past_4_gib_the_file_is_rf64(self):
        if shutil.disk_usage(self.dir).free < self.LARGE_ROOM:
            self.skipTest(f"needs {self.LARGE_ROOM >> 30} GiB free in {self.dir}")
        wav = self.dir / "large.wav"
        done = render(["--rate", str(self.LARGE_RATE), "--wav", str(wav), "--state", "1",
                       "--ticks", str(self.LARGE_TICKS), "--"])
        self.assertEqual(done.returncode, 0, done.stderr)
        size = wav.stat().st_size
        with open(wav, "rb") as f:
            head = f.read(4096)
        self.assertEqual(head[:4] + head[8:12], b"RF64WAVE")
        offset, _ = riff_chunks(head)[b"ds64"]
        riff_size, data_size, frames = struct.unpack("<QQQ", head[offset:offset + 24])
        data_offset, _ = riff_chunks(head)[b"data"]
        samples = self.LARGE_TICKS * 2048 * self.LARGE_RATE / 1193180
        self.assertGreater(data_size, 2**32)
        self.assertEqual((riff_size, data_size), (size - 8, size - data_offset))
        self.assertEqual(frames, data_size // 2)
        self.assertLessEqual(abs(frames - samples), 1)
        # The samples moved up whole to make room for ds64: they start as a
        # short render of the same run does.
        short = self.dir / "short.wav"
        done = render(["--rate", str(self.LARGE_RATE), "--wav", str(short), "--state", "1",
                       "--ticks", "2000", "--"])
        self.assertEqual(done.returncode, 0, done.stderr)
        short_data = short.read_bytes()[44:]
        self.assertEqual(head[data_offset:], short_data[:4096 - data_offset])
        print(f"large WAV: {size / 1e9:.2f} GB, RF64, {frames} frames", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
