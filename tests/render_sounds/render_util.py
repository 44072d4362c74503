"""Helpers for the tests of the render tool's sound list (--list) and
catalogue page (--catalogue), which render every sound: the render tool,
the generator's draws, and PNG files read back with nothing but zlib."""
import functools
import os
import pathlib
import struct
import subprocess
import zlib

BIN = pathlib.Path(os.environ["ZB_BIN_DIR"]) / "zingbat-render"
SECONDS_PER_TICK = 2048 / 1193180


def tool(*args, check=True):
    return subprocess.run([str(BIN), *map(str, args)], check=check, capture_output=True,
                          text=True)


@functools.cache
def sound_numbers():
    """The sounds' numbers in order, as --list gives them."""
    return [int(line.split()[0]) for line in tool("--list").stdout.splitlines()]


def render_ticks(sound, state=None):
    """Driver ticks of one sound as --sound renders it: the end line's tick."""
    args = ["--sound", sound, "--trace", "-"]
    if state is not None:
        args += ["--state", state]
    return int(tool(*args).stdout.splitlines()[-1].split()[0])


def draws(state, count):
    """The generator's next `count` draws from `state`, as a sound sees them."""
    out = []
    for _ in range(count):
        state = (state * 16598013 + 12820163) & 0xFFFFFF
        out.append(state / (1 << 24))
    return out


def png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        chunks.append((data[at + 4:at + 8].decode("ascii"), data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def png_pixels(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB PNG."""
    chunks = png_chunks(data)
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    assert (depth, colour) == (8, 2), "not 8-bit RGB"
    raw = zlib.decompress(b"".join(body for name, body in chunks if name == "IDAT"))
    stride, bpp = width * 3, 3
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, 3)])
        prev = line
    return width, height, rows
