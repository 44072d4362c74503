"""What the install, man page and package tests share: the tree, the build,
the project's one version, and the files an install must hold."""
import os
import pathlib
import re
import urllib.parse

SOURCE = pathlib.Path(os.environ["ZB_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["ZB_BUILD_DIR"])
BIN = pathlib.Path(os.environ["ZB_BIN_DIR"])
CMAKE = os.environ.get("ZB_CMAKE", "cmake")
MAN_PAGES = ["zingbat.1", "zingbat-render.1"]


def project_version():
    """The VERSION of project(...) in the top CMakeLists.txt."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    m = re.search(r"^project\(zingbat VERSION ([0-9.]+)\b", text, re.M)
    if not m:
        raise ValueError("no project(zingbat VERSION ...) in CMakeLists.txt")
    return m.group(1)


def files_under(root):
    """Every file and symlink below root, as paths relative to it."""
    root = pathlib.Path(root)
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())


# A bare ? after a command is a shell pattern; every example quotes it.
BARE_QUESTION_MARK = re.compile(r"(?:\bzingbat(?:-render)?|\./run|--)[^\n'\"]*?\s\?(?=\s|$|`)", re.M)


# Where a document can send its reader: [text](target) and ![alt](target).
_LINK = re.compile(r"!?\[[^\]\n]*\]\(([^)\s]+)\)")


def broken_links(doc, root):
    """The links of the Markdown file `doc` that lead to no file: relative
    targets (without their #anchor) resolved from the file's folder, and
    kept within `root`. Web addresses and anchors in the same file are not
    followed."""
    doc = pathlib.Path(doc)
    root = pathlib.Path(root).resolve()
    broken = []
    for target in _LINK.findall(doc.read_text()):
        if re.match(r"[a-z]+:", target) or target.startswith("#"):
            continue
        path = (doc.parent / urllib.parse.unquote(target.split("#")[0])).resolve()
        if root not in path.parents or not path.is_file():
            broken.append(target)
    return broken
