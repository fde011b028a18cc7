#!/usr/bin/env python3
"""Pixel counts in a screenshot for the session end-to-end test.

  session_pixels.py count IMAGE.ppm X Y W H R,G,B
      Prints how many pixels of the rectangle have exactly that colour.
  session_pixels.py ink IMAGE.ppm X Y W H
      Prints "COUNT LOWEST": how many pixels of the rectangle are not white, and the lowest
      row (relative to Y) that holds one, -1 if none.

IMAGE is a binary PPM (P6, maxval 255), as ImageMagick writes with "ppm:".
"""

import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit("not an 8-bit binary PPM: " + path)
    return int(fields[1]), int(fields[2]), data[pos:]


def pixels(path, x, y, w, h):
    width, height, raster = read_ppm(path)
    for row in range(max(y, 0), min(y + h, height)):
        for col in range(max(x, 0), min(x + w, width)):
            i = (row * width + col) * 3
            yield row - y, tuple(raster[i:i + 3])


def main(argv):
    if len(argv) == 8 and argv[1] == "count":
        colour = tuple(int(c) for c in argv[7].split(","))
        x, y, w, h = (int(v) for v in argv[3:7])
        print(sum(1 for _, p in pixels(argv[2], x, y, w, h) if p == colour))
        return 0
    if len(argv) == 7 and argv[1] == "ink":
        x, y, w, h = (int(v) for v in argv[3:7])
        count, lowest = 0, -1
        for row, p in pixels(argv[2], x, y, w, h):
            if p != (255, 255, 255):
                count += 1
                lowest = max(lowest, row)
        print(count, lowest)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
