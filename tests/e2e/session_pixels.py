#!/usr/bin/env python3
"""Pixel counts in a screenshot for the session end-to-end test.

  session_pixels.py count IMAGE.ppm X Y W H R,G,B
      Prints how many pixels of the rectangle have exactly that colour.
  session_pixels.py ink IMAGE.ppm X Y W H
      Prints "COUNT LOWEST": how many pixels of the rectangle are not white, and the lowest
      row (relative to Y) that holds one, -1 if none.
  session_pixels.py bands IMAGE.ppm X Y W H
      Prints "TOP HEIGHT" (TOP relative to Y), one line each, of every run of rows of the
      rectangle that hold a pixel other than its background (its most common colour): the
      rows of text of a text box.
  session_pixels.py repeat IMAGE.ppm X Y W H
      Prints "PITCH INK" when the last two rows of text in the rectangle are drawn alike: the
      smallest PITCH (8 to 48 pixels) for which the PITCH rows that end at the lowest row with a
      pixel other than the background (the most common colour) equal the PITCH rows above
      them, and how many such pixels those rows hold. Exit status 1 if there is none.
  session_pixels.py differ IMAGE.ppm X Y1 Y2 W H
      Prints how many pixels of the W x H rectangle at (X, Y1) differ from those at (X, Y2).
  session_pixels.py differ2 IMAGE1.ppm X1 Y1 IMAGE2.ppm X2 Y2 W H TOLERANCE
      Prints "COUNT MAX": how many pixels of the W x H rectangle at (X1, Y1) of IMAGE1 differ
      by more than TOLERANCE in some channel from those at (X2, Y2) of IMAGE2, and the largest
      difference of a channel seen.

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


def rows(path, x, y, w, h):
    width, height, raster = read_ppm(path)
    out = []
    for row in range(y, y + h):
        i = (row * width + x) * 3
        out.append(bytes(raster[i:i + w * 3]) if 0 <= row < height else b"")
    return out


def most_common_colour(lines):
    counts = {}
    for line in lines:
        for i in range(0, len(line), 3):
            counts[line[i:i + 3]] = counts.get(line[i:i + 3], 0) + 1
    return max(counts, key=counts.get)


def bands(path, x, y, w, h):
    lines = rows(path, x, y, w, h)
    background = most_common_colour(lines)
    found, top = [], None
    for number, line in enumerate(lines + [b""]):
        inked = any(line[i:i + 3] != background for i in range(0, len(line), 3))
        if inked and top is None:
            top = number
        elif not inked and top is not None:
            found.append((top, number - top))
            top = None
    return found


def repeat(path, x, y, w, h):
    lines = rows(path, x, y, w, h)
    background = most_common_colour(lines)
    ink = [sum(1 for i in range(0, len(line), 3) if line[i:i + 3] != background) for line in lines]
    inked = [n for n, k in enumerate(ink) if k]
    if not inked:
        return None
    bottom = inked[-1]
    for pitch in range(8, 49):
        if bottom - 2 * pitch + 1 < 0:
            break
        last = range(bottom - pitch + 1, bottom + 1)
        if all(lines[n] == lines[n - pitch] for n in last):
            return pitch, sum(ink[n] for n in last)
    return None


def main(argv):
    if len(argv) == 7 and argv[1] == "repeat":
        found = repeat(argv[2], *(int(v) for v in argv[3:7]))
        if found is None:
            return 1
        print(*found)
        return 0
    if len(argv) == 7 and argv[1] == "bands":
        for top, height in bands(argv[2], *(int(v) for v in argv[3:7])):
            print(top, height)
        return 0
    if len(argv) == 8 and argv[1] == "differ":
        x, y1, y2, w, h = (int(v) for v in argv[3:8])
        first, second = rows(argv[2], x, y1, w, h), rows(argv[2], x, y2, w, h)
        print(sum(1 for a, b in zip(first, second) for i in range(0, max(len(a), len(b)), 3)
                  if a[i:i + 3] != b[i:i + 3]))
        return 0
    if len(argv) == 11 and argv[1] == "differ2":
        x1, y1 = int(argv[3]), int(argv[4])
        x2, y2, w, h, tolerance = (int(v) for v in argv[6:11])
        first, second = rows(argv[2], x1, y1, w, h), rows(argv[5], x2, y2, w, h)
        count, largest = 0, 0
        for a, b in zip(first, second):
            for i in range(0, max(len(a), len(b)), 3):
                pa, pb = a[i:i + 3], b[i:i + 3]
                if len(pa) != 3 or len(pb) != 3:
                    count += 1
                    continue
                d = max(abs(pa[k] - pb[k]) for k in range(3))
                largest = max(largest, d)
                count += d > tolerance
        print(count, largest)
        return 0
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
