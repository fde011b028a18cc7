#!/usr/bin/env python3
"""Packs PNG pictures into one Windows icon file. Each entry is stored as a 32-bit RGBA PNG (the
form of an icon entry that Windows reads since Vista; palette PNGs it does not take there). The
icon of pebblecast.exe is made this way from the hicolor pictures at build time.

    python3 res/art/make_ico.py OUTPUT.ico PICTURE.png...
"""

import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pngfile  # noqa: E402


def rgba_png(width, height, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter
        raw += b"".join(bytes(p) for p in pixels[y * width:(y + 1) * width])
    return (pngfile.SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    pictures = []
    for path in argv[2:]:
        width, height, pixels = pngfile.read(path)
        if not (0 < width <= 256 and 0 < height <= 256):
            sys.exit("%s: %dx%d does not fit an icon entry (at most 256x256)" % (path, width, height))
        pictures.append(((width, height), rgba_png(width, height, pixels)))
    pictures.sort(key=lambda p: p[0])
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries, blobs = b"", b""
    for (width, height), data in pictures:
        # 256 is written as 0; colour count 0 and 32 bits a pixel for a true-colour picture.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    with open(argv[1], "wb") as f:
        f.write(header + entries + blobs)


if __name__ == "__main__":
    main(sys.argv)
