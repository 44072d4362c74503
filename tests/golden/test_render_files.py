#!/usr/bin/python3
"""zingbat-render's output files: they appear only complete.

A short disk (a file-size limit) leaves no file, and an old file of the
same name as it was; a good render replaces the old file whole, with its
mode; a killed render leaves nothing behind; devices and symbolic links are
written through, never replaced; "-" is standard output, a pipe getting a
WAV header with unknown sizes, and so is a pipe named as a descriptor
(/dev/fd/N, /proc/self/fd/N); two outputs that are one file are refused.
(Past 4 GiB: test_render_large_wav.py.)

Every render ends: a run whose scripted keys are used up ends as at the
end of input, a key or a limit too late to reach is refused, and a write
that fails (a file-size limit, a full disk) ends the run at once.
"""
import os
import pathlib
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

BIN = pathlib.Path(os.environ["ZB_BIN_DIR"]) / "zingbat-render"
SOUND = ["--sound", "11"]  # about 0.6 s of sound: 58 KB of WAV at 48000 Hz
OLD = b"an older file of the same name\n"


def render(args, limit_bytes=None, cpus=None, **kw):
    """The tool's run; `limit_bytes` a file-size limit, `cpus` the processors
    it may run on."""
    def before():
        if limit_bytes:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))
        if cpus:
            os.sched_setaffinity(0, cpus)
    kw.setdefault("stdout", subprocess.PIPE)
    return subprocess.run([str(BIN)] + args, stderr=subprocess.PIPE, timeout=300,
                          stdin=subprocess.DEVNULL,
                          preexec_fn=before if limit_bytes or cpus else None, **kw)


# A run that nothing but --ticks ends, for as long as a render could take.
ENDLESS = ["--ticks", "100000000000", "--"]


def riff_chunks(data):
    """{tag: (offset of the body, size)} of a RIFF or RF64 file's chunks."""
    chunks, at = {}, 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks[tag] = (at + 8, size)
        if size == 0xFFFFFFFF:
            break  # RF64's data chunk, or a stream's: it runs to the end
        at += 8 + size + (size & 1)
    return chunks


def samples_of(data):
    offset, size = riff_chunks(data)[b"data"]
    return data[offset:] if size == 0xFFFFFFFF else data[offset:offset + size]


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zb_render_files_"))
        self.addCleanup(shutil.rmtree, self.dir)

    def names(self):
        return sorted(p.name for p in self.dir.iterdir())

    def test_a_short_disk_leaves_no_file_and_the_old_one_as_it_was(self):
        # 20 KB: the trace fits, the WAV file does not. Neither appears.
        for old in (True, False):
            with self.subTest(old_files=old):
                for p in self.dir.iterdir():
                    p.unlink()
                wav, trace = self.dir / "s.wav", self.dir / "s.trace"
                if old:
                    wav.write_bytes(OLD)
                    trace.write_bytes(OLD)
                done = render(SOUND + ["--wav", str(wav), "--trace", str(trace)],
                              limit_bytes=20_000)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(b"s.wav: the WAV file could not be written in full: ", done.stderr)
                self.assertEqual(self.names(), ["s.trace", "s.wav"] if old else [])
                if old:
                    self.assertEqual((wav.read_bytes(), trace.read_bytes()), (OLD, OLD))

    def test_one_processor_or_more_write_the_same(self):
        # With a second processor the WAV file is written by a thread of its
        # own while the main flow renders on; with one, by the main flow.
        # Either way the same bytes, and the same report of a disk that runs
        # short in the middle of the samples (a second's worth is some 96 KB).
        mine = sorted(os.sched_getaffinity(0))
        if len(mine) < 2:
            self.skipTest("needs two processors")
        runs = {}
        for name, cpus in (("one", {mine[0]}), ("all", set(mine))):
            wav, trace = self.dir / f"{name}.wav", self.dir / f"{name}.trace"
            done = render(["--state", "1234", "--wav", str(wav), "--trace", str(trace),
                           "--", "30"], cpus=cpus)
            self.assertEqual(done.returncode, 0, done.stderr)
            runs[name] = (wav.read_bytes(), trace.read_bytes())
            short = render(["--state", "1234", "--wav", str(self.dir / "short.wav"), "--", "30"],
                           limit_bytes=300_000, cpus=cpus)
            self.assertEqual(short.returncode, 1, short.stderr)
            self.assertEqual(short.stderr, b"zingbat-render: " + bytes(self.dir / "short.wav") +
                             b": the WAV file could not be written in full: "
                             b"System error : File too large.\n")
        self.assertGreater(len(runs["one"][0]), 1_000_000)  # many blocks
        self.assertEqual(runs["one"], runs["all"])
        self.assertNotIn("short.wav", self.names())

    def test_a_short_disk_under_the_trace(self):
        trace = self.dir / "t.trace"
        trace.write_bytes(OLD)
        done = render(["--state", "1", "--trace", str(trace), "--", "20"], limit_bytes=4096)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(b"t.trace: the trace could not be written in full: File too large",
                      done.stderr)
        self.assertEqual((self.names(), trace.read_bytes()), (["t.trace"], OLD))

    def test_a_good_render_replaces_the_old_file_whole_keeping_its_mode(self):
        wav = self.dir / "g.wav"
        wav.write_bytes(OLD)
        wav.chmod(0o640)
        done = render(SOUND + ["--wav", str(wav)])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.names(), ["g.wav"])
        self.assertEqual(stat.S_IMODE(wav.stat().st_mode), 0o640)
        self.assertEqual(wav.read_bytes()[:4], b"RIFF")
        self.assertEqual(len(samples_of(wav.read_bytes())), 2 * 29248)

    def test_a_killed_render_leaves_nothing(self):
        wav = self.dir / "k.wav"
        wav.write_bytes(OLD)
        p = subprocess.Popen([str(BIN), "--wav", str(wav), "--ticks", "100000000000", "--"],
                             stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while len(self.names()) < 2 and time.monotonic() < deadline:
                time.sleep(0.01)  # until the temporary file is there
            self.assertEqual(len(self.names()), 2, self.names())
            time.sleep(0.2)
            p.send_signal(signal.SIGTERM)
            self.assertEqual(p.wait(30), -signal.SIGTERM)
        finally:
            p.kill()
            p.wait()
        self.assertEqual((self.names(), wav.read_bytes()), (["k.wav"], OLD))

    def test_devices_and_links_are_written_through(self):
        done = render(SOUND + ["--wav", "/dev/null", "--trace", "/dev/null"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
        real, link = self.dir / "real.wav", self.dir / "link.wav"
        real.write_bytes(OLD)
        link.symlink_to("real.wav")
        done = render(SOUND + ["--wav", str(link)])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(link.is_symlink())
        self.assertEqual(real.read_bytes()[:4], b"RIFF")
        self.assertEqual(self.names(), ["link.wav", "real.wav"])

    def test_standard_output(self):
        wav = self.dir / "f.wav"
        self.assertEqual(render(SOUND + ["--wav", str(wav)]).returncode, 0)
        from_file = wav.read_bytes()
        # A pipe: a plain PCM header with unknown sizes, then the same samples.
        piped = render(SOUND + ["--wav", "-"])
        self.assertEqual(piped.returncode, 0, piped.stderr)
        data = piped.stdout
        self.assertEqual(data[:4] + data[8:16], b"RIFFWAVEfmt ")
        self.assertEqual(struct.unpack("<IHHIIHH", data[16:36]), (16, 1, 1, 48000, 96000, 2, 16))
        self.assertEqual(data[36:44], b"data\xff\xff\xff\xff")
        self.assertEqual(samples_of(data), samples_of(from_file))
        # Redirected to a file: the same file as --wav FILE.
        with open(self.dir / "o.wav", "wb") as out:
            self.assertEqual(render(SOUND + ["--wav", "-"], stdout=out).returncode, 0)
        self.assertEqual((self.dir / "o.wav").read_bytes(), from_file)
        # Appended to a file (>>): it cannot be rewritten in place, so it is
        # written as a stream after what the file held.
        with open(self.dir / "a.wav", "wb") as out:
            out.write(b"before")
        with open(self.dir / "a.wav", "ab") as out:
            done = render(SOUND + ["--wav", "-"], stdout=out)
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((self.dir / "a.wav").read_bytes(), b"before" + data)

    def test_standard_output_that_cannot_be_written(self):
        for option in ("--wav", "--trace"):
            with self.subTest(option=option), open("/dev/full", "wb") as full:
                done = render(SOUND + [option, "-"], stdout=full)
                self.assertEqual(done.returncode, 1)
                self.assertRegex(done.stderr, rb"^zingbat-render: standard output: the (WAV file|trace)"
                                              rb" could not be written in full: No space left on device\n$")

    def test_no_wav_to_a_terminal(self):
        master, slave = os.openpty()
        try:
            done = render(SOUND + ["--wav", "-"], stdout=slave)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"standard output is a terminal", done.stderr)

    def test_two_outputs_that_are_one_file_are_refused(self):
        real, link = self.dir / "one", self.dir / "link"
        real.write_bytes(OLD)
        link.symlink_to("one")
        rows = [
            ("one name", ["--trace", str(real), "--wav", str(real)], None),
            ("a link to it", ["--trace", str(real), "--wav", str(link)], None),
            ("a new name", ["--trace", str(self.dir / "new"), "--wav", str(self.dir / "new")], None),
            ("standard output by its descriptor", ["--trace", "-", "--wav", "/dev/fd/1"],
             subprocess.PIPE),
        ]
        for what, args, stdout in rows:
            with self.subTest(what=what):
                done = render(SOUND + args, stdout=stdout)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(b" are one file", done.stderr)
                self.assertEqual(done.stdout or b"", b"")
        self.assertEqual((self.names(), real.read_bytes()), (["link", "one"], OLD))

    def test_pipes_named_as_descriptors_are_written_as_pipes(self):
        piped = render(SOUND + ["--wav", "-"]).stdout
        for name in ("/dev/fd/%d", "/proc/self/fd/%d", "/dev/stdout"):
            with self.subTest(name=name):
                read, write = os.pipe()
                path = name % write if "%" in name else name
                p = subprocess.Popen([str(BIN)] + SOUND + ["--wav", path], pass_fds=(write,),
                                     stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     stdout=write if name == "/dev/stdout" else subprocess.DEVNULL)
                os.close(write)
                with os.fdopen(read, "rb") as r:
                    got = r.read()
                self.assertEqual(p.wait(60), 0, p.stderr.read())
                p.stderr.close()
                self.assertEqual(got, piped)

    def test_a_run_whose_keys_are_used_up_ends_as_at_the_end_of_input(self):
        rows = [
            ("pounce, one key", ["--key", "0:78", "--", "pounce"]),
            ("pounce, a key while it waits", ["--key", "100:78", "--", "POUNCE"]),
            ("loudlock, a wrong trip key", ["--key", "0:78", "--key", "50:61", "--", "loudlock"]),
            ("endless, its key at once", ["--key", "0:78", "--"]),
        ]
        for what, args in rows:
            with self.subTest(what=what):
                wav = self.dir / "k.wav"
                done = subprocess.run([str(BIN), "--state", "1", "--trace", "-", "--wav", str(wav)]
                                      + args, capture_output=True, timeout=60,
                                      stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout.splitlines()[-1], rb"^\d+ end 0$")
                self.assertLess(wav.stat().st_size, 10 << 20)

    def test_a_key_or_a_limit_too_late_to_reach_is_refused(self):
        for args in (["--key", "18446744073709551615:78", "--", "pounce"],
                     ["--ticks", "18446744073709551615", "--"],
                     ["--key", "1099511627777:78", "--"]):
            with self.subTest(args=args):
                done = render(["--trace", str(self.dir / "t")] + args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertRegex(done.stderr, rb"at most 1099511627776 \(about 60 years\)")
                self.assertEqual(self.names(), [])

    def test_a_failed_write_ends_the_run_at_once(self):
        for option, limit in (("--wav", 1 << 20), ("--trace", 64 << 10)):
            with self.subTest(option=option, limit="file size"):
                done = render([option, str(self.dir / "f")] + ENDLESS, limit_bytes=limit)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(b"could not be written in full: ", done.stderr)
                self.assertEqual(self.names(), [])

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "a tmpfs needs root")
    def test_a_full_disk_ends_the_run_at_once(self):
        # A 1 MB tmpfs of its own, in a mount namespace of its own.
        disk = self.dir / "disk"
        disk.mkdir()
        for option in ("--wav", "--trace"):
            with self.subTest(option=option):
                script = 'mount -t tmpfs -o size=1m zb-full "$1" && shift && exec "$@"'
                done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(disk), str(BIN),
                                       option, str(disk / "f")] + ENDLESS,
                                      capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(b"No space left on device", done.stderr)
        self.assertEqual(list(disk.iterdir()), [], "the tmpfs went with its namespace")


if __name__ == "__main__":
    unittest.main(verbosity=2)
