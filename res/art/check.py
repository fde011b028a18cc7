#!/usr/bin/env python3
"""Checks the committed artwork in res/ against the rules the program relies on.

    python3 res/art/check.py [res-dir]

The board view draws stones at 20-pixel cells over the board picture and masks the stone
strip with pure blue, so those two pictures must hold exact pixels; every picture must have
its size and its twice-resolution partner; the resource file must name them all; and the
generator must still reproduce every committed file; the Windows icon packed from the hicolor
pictures must hold them exactly. Exits 1 and lists what failed.
"""

import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)

import pngfile  # noqa: E402

OLIVE = (128, 128, 0, 255)
SILVER = (192, 192, 192, 255)
BLACK = (0, 0, 0, 255)
GREEN = (0, 128, 0, 255)
BLUE = (0, 0, 255, 255)
RED = (255, 0, 0, 255)
MAROON = (128, 0, 0, 255)
WHITE = (255, 255, 255, 255)
GREY = (128, 128, 128, 255)
TEAL = (0, 128, 128, 255)
PALETTE16 = {(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
             (0, 128, 128), (128, 128, 128), (192, 192, 192), (255, 0, 0), (0, 255, 0),
             (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)}
STARS = (69, 189, 309)

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)
    return condition


class Picture:
    def __init__(self, path):
        self.width, self.height, self.pixels = pngfile.read(path)

    def at(self, x, y):
        return self.pixels[y * self.width + x]


def board_rule(x, y):
    """Colour of board pixel (x, y) at 1x from the grid description, star points aside:
    light lines at 20k+9, their black shadows at 20k+10, from 9 to 370; light wins where
    lines cross; olive margin; green fields."""
    if not (9 <= x <= 370 and 9 <= y <= 370):
        return OLIVE
    if x % 20 == 9 or y % 20 == 9:
        return SILVER
    if x % 20 == 10 or y % 20 == 10:
        return BLACK
    return GREEN


def star_pixels(cx, cy):
    return {(cx + dx, cy + dy) for dx in range(-2, 3) for dy in range(-2, 3)
            if not (abs(dx) == 2 and abs(dy) == 2)}


def check_board(res):
    pic = Picture(os.path.join(res, "board.png"))
    if not expect((pic.width, pic.height) == (380, 380), "board.png is not 380x380"):
        return
    stars = set()
    for cx in STARS:
        for cy in STARS:
            stars |= star_pixels(cx, cy)
    wrong = [(x, y) for y in range(380) for x in range(380)
             if pic.at(x, y) != (SILVER if (x, y) in stars else board_rule(x, y))]
    expect(not wrong, "board.png: %d pixels break the grid rule, first at %s"
           % (len(wrong), wrong[:3]))
    # The facts the view depends on, spelled out.
    for k in range(19):
        c = 20 * k + 9
        expect(pic.at(c, c) == SILVER, "board.png: crossing (%d,%d) centre not light" % (k, k))
        if c not in STARS:
            expect(pic.at(c + 1, c + 1) == BLACK,
                   "board.png: crossing (%d,%d) shadow not black" % (k, k))
        expect(pic.at(c, 200) in (SILVER,) and pic.at(c + 1, 215) == BLACK,
               "board.png: vertical line %d not light-then-black" % k)
    for cx in STARS:
        for cy in STARS:
            corners = [pic.at(cx + dx, cy + dy) for dx in (-2, 2) for dy in (-2, 2)]
            expect(all(c == GREEN for c in corners),
                   "board.png: star point at (%d,%d) has its corners filled" % (cx, cy))
    for x, y in ((0, 0), (8, 200), (371, 200), (200, 379)):
        expect(pic.at(x, y) == OLIVE, "board.png: margin pixel (%d,%d) not olive" % (x, y))
    expect(pic.at(20 * 4 + 15, 20 * 7 + 15) == GREEN, "board.png: field not green")


def check_board_2x(res):
    pic = Picture(os.path.join(res, "board@2x.png"))
    if not expect((pic.width, pic.height) == (760, 760), "board@2x.png is not 760x760"):
        return
    # Outside the star points the 2x picture is the 1x grid with every pixel doubled.
    near_star = lambda v: any(abs(v - (2 * s + 1)) <= 6 for s in STARS)  # noqa: E731
    wrong = [(x, y) for y in range(760) for x in range(760)
             if not (near_star(x) and near_star(y)) and pic.at(x, y) != board_rule(x // 2, y // 2)]
    expect(not wrong, "board@2x.png: %d pixels break the doubled grid, first at %s"
           % (len(wrong), wrong[:3]))
    shapes = set()
    for sx in STARS:
        for sy in STARS:
            cx, cy = 2 * sx, 2 * sy  # top left of the crossing's 2x2 light block
            star = frozenset((x - cx, y - cy) for y in range(cy - 6, cy + 8)
                             for x in range(cx - 6, cx + 8) if pic.at(x, y) == SILVER
                             and not (x // 2 % 20 == 9 or y // 2 % 20 == 9))
            shapes.add(star)
            expect(all(pic.at(cx + dx, cy + dy) == SILVER for dx in range(-2, 4)
                       for dy in range(-2, 4) if abs(dx - 0.5) + abs(dy - 0.5) < 4),
                   "board@2x.png: star point at (%d,%d) is not solid" % (sx, sy))
            for x, y in star:
                expect(-4 <= x <= 5 and -4 <= y <= 5,
                       "board@2x.png: star point at (%d,%d) exceeds 10x10" % (sx, sy))
                expect((1 - x, y) in star and (x, 1 - y) in star and (y, x) in star,
                       "board@2x.png: star point at (%d,%d) not symmetric" % (sx, sy))
    expect(len(shapes) == 1, "board@2x.png: star points differ in shape")


def stone_masks(pic, size):
    """The non-blue pixel set of each of the four images, in image coordinates."""
    masks = []
    for i in range(4):
        masks.append({(x, y) for y in range(size) for x in range(size)
                      if pic.at(i * size + x, y) != BLUE})
    return masks


def check_stones(res, name, scale):
    size = 20 * scale
    pic = Picture(os.path.join(res, name))
    if not expect((pic.width, pic.height) == (4 * size, size),
                  "%s is not %dx%d" % (name, 4 * size, size)):
        return
    colours = set(pic.pixels)
    expect(all(c[3] == 255 and c[:3] in PALETTE16 for c in colours),
           "%s: colours outside the 16-colour palette or not opaque" % name)
    masks = stone_masks(pic, size)
    disc = masks[0]
    expect(all(m == disc for m in masks), "%s: the four images cover different pixels" % name)
    if scale == 1:
        expect(len(disc) == 256, "%s: disc has %d pixels, not 256" % (name, len(disc)))
    else:
        expect(abs(len(disc) - 4 * 256) < 0.06 * 4 * 256,
               "%s: disc of %d pixels is not the 1x disc at twice the size" % (name, len(disc)))
    lo, hi = scale, size - 1 - scale
    expect(all(lo <= x <= hi and lo <= y <= hi for x, y in disc),
           "%s: disc leaves columns/rows %d..%d" % (name, lo, hi))
    expect(all((size - 1 - x, y) in disc and (x, size - 1 - y) in disc and (y, x) in disc
               for x, y in disc), "%s: disc is not symmetric" % name)
    for y in range(size):
        row = sorted(x for x, yy in disc if yy == y)
        expect(not row or row[-1] - row[0] + 1 == len(row), "%s: disc row %d has a gap" % (name, y))
    for i in range(4):
        outside = [(x, y) for y in range(size) for x in range(size)
                   if (x, y) not in disc and pic.at(i * size + x, y) != BLUE]
        expect(not outside, "%s: image %d paints outside the disc" % (name, i))
    plain = [{p: pic.at(i * size + p[0], p[1]) for p in disc} for i in range(2)]
    expect(WHITE in plain[0].values() and BLACK in plain[0].values()
           and RED not in plain[0].values(), "%s: image 0 is not a white stone" % name)
    expect(sum(1 for c in plain[1].values() if c == BLACK) > len(disc) // 2
           and GREY in plain[1].values() and RED not in plain[1].values(),
           "%s: image 1 is not a black stone" % name)
    expect(plain[1][(size // 2, 0 + scale)] != BLACK, "%s: black stone has no rim" % name)
    half = size // 2
    for i in (2, 3):
        for p in disc:
            colour = pic.at(i * size + p[0], p[1])
            if p[0] < half and p[1] < half:
                edge = p[0] >= half - scale or p[1] >= half - scale
                want = MAROON if edge else RED
                if not expect(colour == want, "%s: image %d marker pixel %s is %s, not %s"
                              % (name, i, p, colour[:3], want[:3])):
                    break
            elif not expect(colour == plain[i - 2][p],
                            "%s: image %d differs from image %d outside the marker at %s"
                            % (name, i, i - 2, p)):
                break


def check_sizes(res):
    sizes = {"app.png": (32, 32), "app16.png": (16, 16), "logo.png": (64, 32)}
    for icon in ("white", "black", "clear", "send", "online", "offline"):
        sizes[icon + ".png"] = (32, 32)
    for name, (w, h) in list(sizes.items()):
        if name != "app16.png":
            sizes[name.replace(".png", "@2x.png")] = (2 * w, 2 * h)
    for name, size in sorted(sizes.items()):
        path = os.path.join(res, name)
        if not expect(os.path.exists(path), "%s is missing" % name):
            continue
        pic = Picture(path)
        expect((pic.width, pic.height) == size, "%s is %dx%d, not %dx%d"
               % (name, pic.width, pic.height, size[0], size[1]))
        solid = {c[:3] for c in pic.pixels if c[3] == 255}
        expect(all(c[3] in (0, 255) for c in pic.pixels) and solid <= PALETTE16,
               "%s: not drawn in the 16-colour palette with hard edges" % name)
        expect(len({c for c in pic.pixels if c[3] == 255}) >= 3, "%s is nearly blank" % name)
    for name in ("logo.png", "logo@2x.png"):
        pic = Picture(os.path.join(res, name))
        expect(all(c[3] == 255 for c in pic.pixels), "%s is not opaque" % name)
        counts = {c: pic.pixels.count(c) for c in (TEAL, RED, WHITE, BLACK)}
        expect(counts[TEAL] > len(pic.pixels) // 2 and all(counts.values()),
               "%s: not red letters and stones on teal (%s)" % (name, counts))
    for n in (16, 22, 24, 32, 48, 64, 128, 256):
        path = os.path.join(res, "hicolor", "%dx%d" % (n, n), "pebblecast.png")
        if expect(os.path.exists(path), "hicolor %dx%d icon is missing" % (n, n)):
            pic = Picture(path)
            expect((pic.width, pic.height) == (n, n), "hicolor %d has the wrong size" % n)
    expect(os.path.exists(os.path.join(res, "pebblecast.svg")), "pebblecast.svg is missing")


def check_qrc(res):
    root = ET.parse(os.path.join(res, "pebblecast.qrc")).getroot()
    entries = {}
    for resource in root.iter("qresource"):
        prefix = resource.get("prefix", "/")
        for f in resource.iter("file"):
            entries[(prefix.rstrip("/") + "/" + (f.get("alias") or f.text)).lstrip("/")] = f.text
    for alias, path in entries.items():
        expect(os.path.exists(os.path.join(res, path)), "qrc names missing file %s" % path)
    for name in ("board", "stones", "app", "app16", "logo", "white", "black", "clear", "send",
                 "online", "offline"):
        expect(entries.get("res/%s.png" % name) == "%s.png" % name,
               "qrc lacks :/res/%s.png" % name)
        if name != "app16":
            expect(entries.get("res/%s@2x.png" % name) == "%s@2x.png" % name,
                   "qrc lacks :/res/%s@2x.png" % name)


def check_reproducible(res):
    import make_art
    for name, make in make_art.outputs():
        path = os.path.join(res, name)
        if not expect(os.path.exists(path), "%s is missing" % name):
            continue
        made = make()
        if isinstance(made, str):
            with open(path, encoding="utf-8") as f:
                expect(f.read() == made, "%s differs from what the generator writes" % name)
            continue
        pic = Picture(path)
        expect((pic.width, pic.height, pic.pixels) == (made.width, made.height, made.pixels),
               "%s differs from what the generator draws" % name)


def check_windows_icon(res):
    """The icon of pebblecast.exe as make_ico.py packs it: every hicolor picture, smallest
    first, each entry a 32-bit RGBA PNG (what Windows reads) with the same pixels, and the
    directory's sizes and offsets pointing at exactly those bytes."""
    import struct
    import subprocess
    import tempfile
    sizes = (16, 22, 24, 32, 48, 64, 128, 256)
    pictures = [os.path.join(res, "hicolor", "%dx%d" % (n, n), "pebblecast.png") for n in reversed(sizes)]
    with tempfile.TemporaryDirectory() as tmp:
        ico = os.path.join(tmp, "pebblecast.ico")
        subprocess.run([sys.executable, os.path.join(HERE, "make_ico.py"), ico] + pictures, check=True)
        with open(ico, "rb") as f:
            data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if not expect((reserved, kind, count) == (0, 1, len(sizes)), "icon header %r" % ((reserved, kind, count),)):
        return
    end = 6 + 16 * count
    for i, n in enumerate(sizes):
        w, h, colours, _, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        expect((w or 256, h or 256, colours, planes, bits) == (n, n, 0, 1, 32),
               "icon entry %d: %r for %dx%d" % (i, (w, h, colours, planes, bits), n, n))
        expect(offset == end, "icon entry %d starts at %d, not right after the one before (%d)" % (i, offset, end))
        end = offset + length
        png = data[offset:end]
        expect(png[25:26] == b"\x06", "icon entry %dx%d is not an RGBA PNG" % (n, n))
        width, height, pixels = pngfile.decode(png)
        original = Picture(os.path.join(res, "hicolor", "%dx%d" % (n, n), "pebblecast.png"))
        expect((width, height, pixels) == (original.width, original.height, original.pixels),
               "icon entry %dx%d differs from the hicolor picture" % (n, n))
    expect(end == len(data), "the icon file has %d bytes after its last entry" % (len(data) - end))


def main(argv):
    res = argv[1] if len(argv) > 1 else os.path.dirname(HERE)
    checks = [check_board, check_board_2x, lambda r: check_stones(r, "stones.png", 1),
              lambda r: check_stones(r, "stones@2x.png", 2), check_sizes, check_qrc,
              check_reproducible, check_windows_icon]
    for check in checks:
        try:
            check(res)
        except (OSError, ValueError, ET.ParseError) as e:
            failures.append("%s: %s" % (getattr(check, "__name__", "check"), e))
    for f in failures:
        print("FAIL:", f)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
