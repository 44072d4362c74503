#!/usr/bin/python3
"""zingbat-render --catalogue DIR over an old catalogue, and where it fails.

The catalogue is written into a new folder beside DIR and takes DIR's place
only when every file is complete: a run that fails part-way (a file-size
limit, a full disk) leaves the old catalogue as it was, byte for byte, and
nothing beside it. Links inside DIR are never followed: the files they point
to stay as they were. A folder that holds files the catalogue would not have
written is not replaced, nor one that cannot be written. Every failure is
one line that names the file or folder and says why in the system's words.
"""
import os
import pathlib
import re
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_util import BIN, sound_numbers  # noqa: E402

NOBODY = 65534


def as_user(user, argv):
    return ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *argv]


def catalogue(folder, state, preexec=None, user=None, tool=BIN):
    argv = [str(tool), "--state", str(state), "--catalogue", str(folder)]
    if user is not None:
        argv = as_user(user, argv)
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                          preexec_fn=preexec, timeout=300)


def tool_for(user, folder):
    """A copy of the render tool and its pictures module in `folder`, which
    `user` may enter: the build's own may lie in a folder only its owner
    enters (a clone in /root, or made with umask 077). None when `user`
    still cannot run it, with the reason."""
    folder.chmod(0o755)
    for name in (BIN.name, "zingbat-render-pictures.so"):
        shutil.copyfile(BIN.parent / name, folder / name)
        (folder / name).chmod(0o755)
    tool = folder / BIN.name
    tried = subprocess.run(as_user(user, [str(tool), "--version"]), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60)
    if tried.returncode != 0:
        return None, f"user {user} cannot run {tool}: {tried.stderr.strip()}"
    return tool, None


def snapshot(folder):
    """Every entry of a folder: name -> (kind, bytes or link target, mode)."""
    out = {}
    for p in sorted(folder.iterdir()):
        st = p.lstat()
        if stat.S_ISLNK(st.st_mode):
            out[p.name] = ("link", os.readlink(p), None)
        else:
            out[p.name] = ("file", p.read_bytes(), stat.S_IMODE(st.st_mode))
    return out


def write_order():
    """The catalogue's files in the order the tool writes them."""
    names = []
    for n in sound_numbers():
        names += [f"sound-{n:02d}.wav", f"sound-{n:02d}.png"]
    return names + ["legend.png", "index.html"]


class Replace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The two catalogues every test compares with, made once.
        cls.refs = tempfile.TemporaryDirectory(prefix="zb_cat_refs_")
        cls.ref = {}
        for state in (1, 2):
            folder = pathlib.Path(cls.refs.name) / f"state-{state}"
            done = catalogue(folder, state)
            assert done.returncode == 0, done.stderr
            cls.ref[state] = snapshot(folder)

    @classmethod
    def tearDownClass(cls):
        cls.refs.cleanup()

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="zb_cat_replace_")
        self.addCleanup(tmp.cleanup)
        self.tmp = pathlib.Path(tmp.name)

    def case_folder(self, name):
        parent = self.tmp / name
        parent.mkdir()
        return parent

    def old_catalogue(self, parent=None):
        folder = (parent or self.tmp) / "cat"
        shutil.copytree(pathlib.Path(self.refs.name) / "state-1", folder)
        self.assertEqual(snapshot(folder), self.ref[1])
        return folder

    def assert_alone(self, parent, names):
        """Nothing but `names` in `parent`: no unfinished folder left."""
        self.assertEqual(sorted(p.name for p in parent.iterdir()), sorted(names))

    def test_a_good_run_replaces_the_old_catalogue_whole(self):
        folder = self.old_catalogue()
        folder.chmod(0o750)
        done = catalogue(folder, 2)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(snapshot(folder), self.ref[2])
        self.assertEqual(stat.S_IMODE(folder.stat().st_mode), 0o750)  # the old folder's mode
        self.assert_alone(self.tmp, ["cat"])

    def test_a_run_that_fails_part_way_leaves_the_old_catalogue_as_it_was(self):
        # A file-size limit that the first files fit and a later one does not.
        order = write_order()
        sizes = [len(self.ref[2][name][1]) for name in order]
        for k in range(len(order) // 2, 0, -1):
            limit = max(sizes[:k])
            if any(s > limit for s in sizes[k:]):
                break
        failing = next(name for name, s in zip(order, sizes) if s > limit)
        self.assertGreater(order.index(failing), 1)

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        for old in (True, False):
            with self.subTest(old_catalogue=old):
                parent = self.case_folder(f"old-{old}")
                folder = self.old_catalogue(parent) if old else parent / "cat"
                done = catalogue(folder, 2, preexec=small_files)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(),
                                 f"zingbat-render: --catalogue: cannot write '{folder}/{failing}':"
                                 f" File too large; '{folder}' is "
                                 f"{'left as it was' if old else 'not made'}\n")
                if old:
                    self.assertEqual(snapshot(folder), self.ref[1])
                self.assert_alone(parent, ["cat"] if old else [])

    def test_a_full_disk_leaves_the_old_catalogue_as_it_was(self):
        # A small tmpfs: the old catalogue, and a file that leaves room for
        # a few of the new files only (written over the old ones one by one,
        # a catalogue would stop part-way).
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root; the file-size limit test "
                          "shows the same without it")
        disk = self.tmp / "disk"
        disk.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m,mode=0755", "tmpfs",
                                  str(disk)], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest(f"tmpfs cannot be mounted here: {mounted.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["umount", str(disk)], check=True)
        folder = self.old_catalogue(disk)
        (disk / "filler").write_bytes(b"\0" * (shutil.disk_usage(disk).free - 120_000))
        free = shutil.disk_usage(disk).free
        done = catalogue(folder, 2)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr.decode(),
                         rf"^zingbat-render: --catalogue: cannot write '{re.escape(str(folder))}/"
                         r"(sound-\d\d\.(wav|png)|legend\.png|index\.html)': No space left on "
                         rf"device; '{re.escape(str(folder))}' is left as it was\n$")
        self.assertEqual(snapshot(folder), self.ref[1])
        self.assert_alone(disk, ["cat", "filler"])
        self.assertEqual(shutil.disk_usage(disk).free, free)  # the new files are gone

    def test_links_inside_the_folder_are_not_followed(self):
        folder = self.old_catalogue()
        elsewhere = self.tmp / "elsewhere"
        elsewhere.mkdir()
        for name in ("index.html", "legend.png", "sound-01.wav", "sound-01.png"):
            (elsewhere / name).write_bytes(b"not the catalogue's")
            (folder / name).unlink()
            (folder / name).symlink_to(elsewhere / name)
        (folder / "sound-02.wav").unlink()
        (folder / "sound-02.wav").symlink_to(elsewhere / "not-there-yet.wav")
        before = snapshot(elsewhere)
        done = catalogue(folder, 2)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(snapshot(elsewhere), before)
        self.assertEqual(snapshot(folder), self.ref[2])  # plain files now, links gone
        self.assert_alone(self.tmp, ["cat", "elsewhere"])

    def test_a_link_to_the_folder_keeps_pointing_there(self):
        real = self.old_catalogue()
        link = self.tmp / "link"
        link.symlink_to("cat")
        done = catalogue(link, 2)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(os.readlink(link), "cat")
        self.assertEqual(snapshot(real), self.ref[2])
        self.assert_alone(self.tmp, ["cat", "link"])

    def test_a_folder_holding_other_files_is_not_replaced(self):
        for name, make in (("notes.txt", lambda p: p.write_text("mine")),
                           ("sound-01.png", lambda p: p.mkdir()),
                           (f"sound-{len(sound_numbers()) + 1:02d}.wav",
                            lambda p: p.write_text("mine"))):
            with self.subTest(stranger=name):
                parent = self.case_folder(name)
                folder = self.old_catalogue(parent)
                target = folder / name
                if target.exists():
                    target.unlink()
                make(target)
                before = snapshot(folder) if not target.is_dir() else None
                done = catalogue(folder, 2)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr.decode(),
                                 f"zingbat-render: --catalogue: cannot replace the folder "
                                 f"'{folder}': it holds '{name}', which would be lost\n")
                if before is not None:
                    self.assertEqual(snapshot(folder), before)
                self.assertTrue(target.exists())
                self.assert_alone(parent, ["cat"])

    def test_a_folder_that_cannot_be_written_is_named_as_such(self):
        # Run as a user whom permissions bind: root's runs go as nobody.
        user, tool = None, BIN
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("running as root, and no setpriv to run as another user")
            user = NOBODY
            os.chown(self.tmp, NOBODY, NOBODY)
            tool, why = tool_for(user, self.case_folder("tool"))
            if tool is None:
                self.skipTest(why)
        cases = [
            # (what is read-only, whether an old catalogue is there, the verb)
            ("the parent", False, "create"),
            ("the parent", True, "replace"),
            ("the folder", True, "replace"),
        ]
        for i, (read_only, old, verb) in enumerate(cases):
            with self.subTest(read_only=read_only, old=old):
                parent = self.case_folder(f"case-{i}")
                folder = self.old_catalogue(parent) if old else parent / "cat"
                if user is not None:
                    for p in [parent, *parent.rglob("*")]:
                        os.lchown(p, NOBODY, NOBODY)
                (parent if read_only == "the parent" else folder).chmod(0o555)
                done = catalogue(folder, 2, user=user, tool=tool)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr.decode(),
                                 f"zingbat-render: --catalogue: cannot {verb} the folder "
                                 f"'{folder}': Permission denied\n")
                if old:
                    self.assertEqual(snapshot(folder), self.ref[1])
                self.assert_alone(parent, ["cat"] if old else [])
                for p in (parent, folder):
                    if p.exists():
                        p.chmod(0o755)  # so that the clean-up can remove them


if __name__ == "__main__":
    unittest.main()
