#!/usr/bin/env python3
"""Draws every picture of Pebblecast into res/: the board, the stone strip, the button icons,
the logo, the application icon (as SVG and in the hicolor sizes), each picture at its own size
and again at twice the resolution for high-density screens.

    python3 res/art/make_art.py [output-dir]

The output directory defaults to res/. The run is deterministic: it rewrites the committed
files with the same pixels. The board and the stones follow exact pixel rules, which
check.py verifies; everything else is drawn from shapes in a 16-colour palette.
"""

import math
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pngfile  # noqa: E402
from shapes import (Arc, Box, Circle, Ellipse, Image, Line, Polygon, Rotate,  # noqa: E402
                    Stroke, Translate)

# The sixteen colours of the classic display palette; nothing but these is drawn, except in
# the smooth renderings of the scalable application icon.
BLACK = (0, 0, 0)
MAROON = (128, 0, 0)
GREEN = (0, 128, 0)
OLIVE = (128, 128, 0)
NAVY = (0, 0, 128)
PURPLE = (128, 0, 128)
TEAL = (0, 128, 128)
GREY = (128, 128, 128)
SILVER = (192, 192, 192)
RED = (255, 0, 0)
LIME = (0, 255, 0)
YELLOW = (255, 255, 0)
BLUE = (0, 0, 255)
FUCHSIA = (255, 0, 255)
AQUA = (0, 255, 255)
WHITE = (255, 255, 255)


# ---------------------------------------------------------------------------------------
# Board picture: the grid of the view's 20-pixel cells, drawn pixel by pixel.

BOARD_SIZE = 380
CELL = 20
LINES = 19
MARGIN = 9
STAR_LINES = (3, 9, 15)


def board(scale):
    """The board picture at `scale` (1 or 2). Everything is in units of 1/scale pixel, so the
    2x picture has the same design with 2-pixel lines. A grid line k is a light ridge at
    20k + 9 with its black shadow at 20k + 10; where two lines cross, the light pixels win, so
    both light lines run through and the crossing's centre is the light pixel (20k+9, 20j+9)."""
    n = BOARD_SIZE * scale
    s = scale
    first, last = MARGIN * s, (BOARD_SIZE - MARGIN) * s - 1  # 9 .. 370 at 1x
    light = set()
    dark = set()
    for k in range(LINES):
        light.update(range((CELL * k + MARGIN) * s, (CELL * k + MARGIN + 1) * s))
        dark.update(range((CELL * k + MARGIN + 1) * s, (CELL * k + MARGIN + 2) * s))
    img = Image(n, n, OLIVE)
    for y in range(first, last + 1):
        for x in range(first, last + 1):
            if x in light or y in light:
                colour = SILVER
            elif x in dark or y in dark:
                colour = BLACK
            else:
                colour = GREEN
            img.set(x, y, colour)
    for k in STAR_LINES:
        for j in STAR_LINES:
            for x, y in star_point(k, j, scale):
                img.set(x, y, SILVER)
    return img


def star_point(k, j, scale):
    """The pixels of the star point at the crossing of lines k and j."""
    if scale == 1:
        cx, cy = CELL * k + MARGIN, CELL * j + MARGIN
        return [(cx + dx, cy + dy) for dy in range(-2, 3) for dx in range(-2, 3)
                if not (abs(dx) == 2 and abs(dy) == 2)]
    # At higher resolution the same 5-pixel point is a round dot of the same extent,
    # centred on the crossing's light block.
    half = 2.6 * scale
    cx, cy = (CELL * k + MARGIN + 0.5) * scale, (CELL * j + MARGIN + 0.5) * scale
    lo = int(math.floor(cx - half))
    return [(x, y) for y in range(int(cy - half) - 1, int(cy + half) + 1)
            for x in range(lo - 1, int(cx + half) + 1)
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= half * half]


# ---------------------------------------------------------------------------------------
# Stone strip: four images of one disc, on blue that the program treats as transparent.

STONE = 20
# Radius squared that gives the 256-pixel disc inside columns and rows 1..18 at 1x, and the
# matching disc inside 2..37 at 2x.
DISC_R2 = {1: 78.5, 2: 17.6 ** 2}


def disc(scale):
    """The set of (x, y) pixels of the stone disc in one image at `scale`."""
    size = STONE * scale
    c = size / 2
    r2 = DISC_R2[scale]
    return {(x, y) for y in range(size) for x in range(size)
            if (x + 0.5 - c) ** 2 + (y + 0.5 - c) ** 2 <= r2}


def _edge(pixels, width):
    """Pixels of the set within `width` pixels (4-neighbour steps) of its outside."""
    edge = set()
    frontier = {p for p in pixels
                if any((p[0] + dx, p[1] + dy) not in pixels
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))}
    for _ in range(width):
        edge |= frontier
        frontier = {p for p in pixels - edge
                    if any((p[0] + dx, p[1] + dy) in edge
                           for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))}
    return edge


def stone_image(kind, marked, scale):
    """Image `kind` (0 white, 1 black) of size 20*scale, with the marker when `marked`."""
    size = STONE * scale
    c = size / 2
    img = Image(size, size, BLUE)
    shape = disc(scale)
    rim = _edge(shape, scale)
    for x, y in shape:
        px, py = (x + 0.5 - c) / scale, (y + 0.5 - c) / scale  # design units from the centre
        if kind == 0:
            if (x, y) in rim:
                colour = BLACK
            else:
                # Light falls from the upper left: a grey crescent at the lower right, a
                # silver band inside it, the rest white.
                d = math.hypot(px + 1.6, py + 1.6)
                colour = GREY if d > 8.4 else SILVER if d > 7.2 else WHITE
        else:
            if (x, y) in rim:
                colour = GREY
            else:
                # A short glint along the rim at the upper left.
                u, w = (px + py) / math.sqrt(2), (px - py) / math.sqrt(2)
                d = math.hypot(u + 4.6, w / 2.6)
                colour = (WHITE if d < 0.45 else SILVER if d < 1.0 else GREY if d < 1.4
                          else BLACK)
        img.set(x, y, colour)
    if marked:
        for x, y in marker(scale):
            img.set(x, y, MAROON if x >= size // 2 - scale or y >= size // 2 - scale else RED)
    return img


def marker(scale):
    """Pixels of the marker: the disc's upper left quadrant."""
    half = STONE * scale // 2
    return {(x, y) for x, y in disc(scale) if x < half and y < half}


def stones(scale):
    img = Image(4 * STONE * scale, STONE * scale, BLUE)
    for i in range(4):
        img.blit(stone_image(i % 2, i >= 2, scale), i * STONE * scale, 0)
    return img


# ---------------------------------------------------------------------------------------
# Button icons: 32 units square, drawn at 32 and at 64 pixels.

ICON = 32


def outlined(img, s, shape, colour, line=BLACK, width=1.0):
    """The shape in `colour` with an outline of `width` units around it."""
    img.fill(shape.grow(width), line, s)
    img.fill(shape, colour, s)


def white_stone(img, s, cx, cy, r):
    img.fill(Circle(cx, cy, r), BLACK, s)
    img.fill(Circle(cx, cy, r - 1), GREY, s)
    img.fill(Circle(cx - 0.5, cy - 0.5, r - 1.7), SILVER, s)
    img.fill(Circle(cx - 1.0, cy - 1.0, r - 2.8), WHITE, s)


def black_stone(img, s, cx, cy, r):
    img.fill(Circle(cx, cy, r), GREY, s)
    img.fill(Circle(cx, cy, r - 1), BLACK, s)
    # A glint along the rim at the upper left.
    gx, gy = cx - 0.5 * r, cy - 0.5 * r
    img.fill(Rotate(Ellipse(gx, gy, 0.75, 0.28 * r), 45, gx, gy), GREY, s)
    img.fill(Rotate(Ellipse(gx, gy, 0.45, 0.2 * r), 45, gx, gy), SILVER, s)


def mouse(img, s):
    """A two-button mouse at the right, its cable running up and off the top edge."""
    body = Box(17, 12, 30, 30, 6)
    img.fill(Stroke([(23.5, 12), (23.5, 8.5), (25, 5.5), (27.5, 4), (32, 3.5)], 1), BLACK, s)
    outlined(img, s, body, GREY)
    img.fill(body & Translate(body, -1, -1), SILVER, s)
    img.fill(body & Box(18.5, 20, 22.5, 28, 2), WHITE, s)
    # The buttons: a seam across and the split between them; the left one lit, as the
    # left button places the stone.
    img.fill(body & Box(17, 12, 23, 19), WHITE, s)
    img.fill(body & Line(16, 19.5, 31, 19.5, 1), BLACK, s)
    img.fill(Line(23.5, 12, 23.5, 19.5, 1), BLACK, s)


def icon_colour(black):
    def draw(img, s):
        if black:
            black_stone(img, s, 9.5, 20.5, 8.5)
        else:
            white_stone(img, s, 9.5, 20.5, 8.5)
        mouse(img, s)
    return draw


def hand(img, s):
    """An open hand sweeping to the right, with speed lines trailing behind it."""
    for y, x0, x1 in ((9.5, 3.5, 8.5), (14.5, 0.5, 7.5), (19.5, 2.5, 6.5)):
        img.fill(Line(x0, y, x1, y, 1), NAVY, s)
    angle, px, py = 16, 20, 22

    def turned(shape):
        return Translate(Rotate(shape, angle, px, py), 1.5, 0)

    palm = turned(Box(14, 16, 26, 27, 3.5))
    fingers = [turned(Line(x, 18, x, top, w)) for x, top, w in
               ((15.5, 9.5, 3), (18.5, 7, 3), (21.5, 8, 3), (24.5, 11, 2.8))]
    thumb = turned(Line(15, 24, 10, 18.5, 3.2))
    cuff = turned(Box(15, 26.5, 25, 31, 1))
    outlined(img, s, cuff, BLUE)
    img.fill(cuff & turned(Box(14, 26, 26, 27.5)), NAVY, s)
    for part in [palm, thumb] + fingers:
        img.fill(part.grow(1), BLACK, s)
        img.fill(part, SILVER, s)
        img.fill(part & Translate(part, -0.9, -0.6), WHITE, s)
    # The palm again over the finger roots, so the fingers join it without seams.
    img.fill(palm & Translate(palm, -0.9, -0.6), WHITE, s)
    img.fill(palm - Translate(palm, -0.9, -0.6), SILVER, s)


def balloon(img, s):
    """A speech balloon with three lines of text."""
    body = Box(3, 5, 29, 22, 5)
    tail = Polygon([(8.5, 20), (15, 20), (6, 28.5)])
    for part in (body, tail):
        img.fill(part.grow(1), BLACK, s)
    for part in (body, tail):
        img.fill(part, SILVER, s)
    img.fill(body & Translate(body, -1, -1), WHITE, s)
    img.fill(tail & Translate(tail, -1, -0.5), WHITE, s)
    # Words on three lines.
    for y, words in ((9.5, ((7.5, 12.5), (15.5, 24.5))), (13.5, ((7.5, 16.5), (19.5, 22.5))),
                     (17.5, ((7.5, 9.5), (12.5, 18.5)))):
        for x0, x1 in words:
            img.fill(Line(x0, y, x1, y, 1), NAVY, s)


def computer(img, s):
    """A monitor on a desktop case, left of centre to leave room for a cable."""
    case = Box(1, 21, 24, 28, 1)
    outlined(img, s, case, SILVER)
    img.fill(Box(1, 26, 24, 28, 1), GREY, s)
    img.fill(Line(14.5, 24.5, 21.5, 24.5, 1), BLACK, s)
    img.fill(Box(3, 24, 5, 25), LIME, s)
    outlined(img, s, Box(9.5, 19, 15.5, 21), GREY)
    monitor = Box(3, 2, 22, 18.5, 1.5)
    outlined(img, s, monitor, SILVER)
    img.fill(monitor & Translate(monitor, -1, -1) & Box(0, 0, 32, 3.5), WHITE, s)
    img.fill(monitor & Box(0, 17, 32, 19), GREY, s)
    screen = Box(6, 5, 19, 15.5)
    outlined(img, s, screen, NAVY, line=GREY)
    img.fill(screen & Polygon([(6, 5), (11, 5), (6, 10)]), BLUE, s)
    for y, x1 in ((7.5, 12.5), (9.5, 16.5), (11.5, 14.5), (13.5, 10.5)):
        img.fill(Line(8.5, y, x1, y, 1), AQUA, s)


def icon_online(img, s):
    computer(img, s)
    # A yellow network cable leaving the back of the case, with its plug, and running down
    # off the edge of the icon.
    cable = Stroke([(25.5, 23.5), (27.5, 23.5), (29.5, 25.5), (29.5, 33)], 2)
    img.fill(cable.grow(1), BLACK, s)
    img.fill(cable, YELLOW, s)
    outlined(img, s, Box(24, 22, 26, 25), GREY)


def icon_offline(img, s):
    computer(img, s)


def icon(draw, scale):
    img = Image(ICON * scale, ICON * scale)
    draw(img, scale)
    return img


# ---------------------------------------------------------------------------------------
# Application icon: a black and a white stone on a green square. The same list of shapes is
# painted with hard edges for the 16-colour icon, smoothly for the desktop sizes, and
# written out as the scalable SVG.

def app_layers():
    layers = [(Box(0, 0, 32, 32, 3), BLACK), (Box(1, 1, 31, 31, 2), GREEN)]
    # Two grid lines each way, light with a dark shadow as on the board, crossing under the
    # stones' centres.
    for p in (11, 19):
        layers += [(Box(p + 1, 1, p + 2, 31), BLACK), (Box(1, p + 1, 31, p + 2), BLACK)]
        layers += [(Box(p, 1, p + 1, 31), SILVER), (Box(1, p, 31, p + 1), SILVER)]
    wx, wy, bx, by, r = 11.5, 11.5, 19.5, 19.5, 7.5
    layers += [(Circle(wx, wy, r), BLACK), (Circle(wx, wy, r - 1), GREY),
               (Circle(wx - 0.5, wy - 0.5, r - 1.7), SILVER),
               (Circle(wx - 1.0, wy - 1.0, r - 2.8), WHITE)]
    layers += [(Circle(bx, by, r), GREY), (Circle(bx, by, r - 1), BLACK),
               (Circle(bx - 3.2, by - 3.2, 1.3), GREY), (Circle(bx - 3.2, by - 3.2, 0.8), SILVER)]
    return layers


def app16_layers():
    """The same picture for small sizes, drawn on a 16-unit grid: smaller stones, and two grid
    lines through them without shadows, so that nothing thinner than a pixel is left."""
    layers = [(Box(0, 0, 16, 16, 1.5), BLACK), (Box(1, 1, 15, 15, 0.5), GREEN)]
    for p in (5, 10):
        layers += [(Box(p, 1, p + 1, 15), SILVER), (Box(1, p, 15, p + 1), SILVER)]
    layers += [(Circle(5.5, 5.5, 3.6), BLACK), (Circle(5.5, 5.5, 2.6), GREY),
               (Circle(5.1, 5.1, 2.3), WHITE)]
    layers += [(Circle(10.5, 10.5, 3.6), GREY), (Circle(10.5, 10.5, 2.6), BLACK),
               (Circle(9.5, 9.5, 0.6), SILVER)]
    return layers


def paint(layers, size, units, aa):
    img = Image(size, size)
    for shape, colour in layers:
        img.fill(shape, colour, size / units, aa=aa)
    return img


def app_svg():
    body = "\n".join("  " + shape.svg(colour) for shape, colour in app_layers())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
            'viewBox="0 0 32 32">\n'
            '  <title>Pebblecast</title>\n%s\n</svg>\n' % body)


# ---------------------------------------------------------------------------------------
# Logo: the name in red letters under a white and a black stone, on teal, 64 x 32 units.

# Letters of the name, at 1x (one-pixel strokes) and at 2x (two-pixel strokes, rounder
# curves). Each glyph stands on the baseline; its height is its row count.
FONT = {1: {
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "e": [".##.", "#..#", "####", "#...", ".###"],
    "b": ["#...", "#...", "###.", "#..#", "#..#", "#..#", "###."],
    "l": ["#", "#", "#", "#", "#", "#", "#"],
    "c": [".###", "#...", "#...", "#...", ".###"],
    "a": [".##.", "...#", ".###", "#..#", ".###"],
    "s": [".###", "#...", ".##.", "...#", "###."],
    "t": [".#.", "###", ".#.", ".#.", ".#.", "..#"],
}, 2: {
    "P": ["########..", "#########.", "##.....###", "##......##", "##......##", "##.....###",
          "#########.", "########..", "##........", "##........", "##........", "##........",
          "##........", "##........"],
    "e": ["..####..", ".######.", "###..###", "##....##", "########", "########", "##......",
          "###.....", ".#######", "..######"],
    "b": ["##......", "##......", "##......", "##......", "##.###..", "#######.", "###..###",
          "##....##", "##....##", "##....##", "##....##", "###..###", "#######.", "##.###.."],
    "l": ["##"] * 14,
    "c": ["..######", ".#######", "###.....", "##......", "##......", "##......", "##......",
          "###.....", ".#######", "..######"],
    "a": [".#####..", ".######.", ".....###", "......##", "..######", ".#######", "###...##",
          "##...###", "########", ".####.##"],
    "s": ["..######", ".#######", "##......", "###.....", ".#####..", "..#####.", ".....###",
          "......##", "#######.", "######.."],
    "t": [".##...", ".##...", "######", "######", ".##...", ".##...", ".##...", ".##...",
          ".##...", ".##...", ".####.", "..###."],
}}
NAME = "Pebblecast"


def text_pixels(scale, left, baseline):
    """Pixels of the name set from `left` with its baseline on row `baseline`."""
    pixels = set()
    x = left
    for ch in NAME:
        rows = FONT[scale][ch]
        top = baseline - len(rows) + 1
        for j, row in enumerate(rows):
            for i, bit in enumerate(row):
                if bit == "#":
                    pixels.add((x + i, top + j))
        x += len(rows[0]) + scale
    return pixels


def logo(scale):
    s = scale
    img = Image(64 * s, 32 * s, TEAL)
    white_stone(img, s, 25.5, 10.5, 7.5)
    black_stone(img, s, 38.5, 10.5, 7.5)
    width = sum(len(FONT[s][ch][0]) for ch in NAME) + s * (len(NAME) - 1)
    letters = text_pixels(s, (64 * s - width) // 2, 28 * s + s - 1)
    edge = {(x + dx, y + dy) for x, y in letters
            for dx in range(-s, s + 1) for dy in range(-s, s + 1)}
    for x, y in edge:
        img.set(x, y, BLACK)
    for x, y in letters:
        img.set(x, y, RED)
    return img


# ---------------------------------------------------------------------------------------
# Output

HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def outputs():
    """Name and image of every file, in writing order."""
    files = [
        ("board.png", lambda: board(1)),
        ("board@2x.png", lambda: board(2)),
        ("stones.png", lambda: stones(1)),
        ("stones@2x.png", lambda: stones(2)),
    ]
    for name, draw in (("white", icon_colour(False)), ("black", icon_colour(True)),
                       ("clear", hand), ("send", balloon), ("online", icon_online),
                       ("offline", icon_offline)):
        files.append((name + ".png", lambda d=draw: icon(d, 1)))
        files.append((name + "@2x.png", lambda d=draw: icon(d, 2)))
    files += [
        ("app.png", lambda: paint(app_layers(), 32, 32, False)),
        ("app@2x.png", lambda: paint(app_layers(), 64, 32, False)),
        ("app16.png", lambda: paint(app16_layers(), 16, 16, False)),
        ("logo.png", lambda: logo(1)),
        ("logo@2x.png", lambda: logo(2)),
        ("pebblecast.svg", app_svg),
    ]
    # The desktop sizes: the 16-pixel picture as it is, the small design smoothed up to 24,
    # the full design smoothly from 32 on.
    for n in HICOLOR_SIZES:
        if n == 16:
            make = (lambda: paint(app16_layers(), 16, 16, False))
        elif n < 32:
            make = (lambda n=n: paint(app16_layers(), n, 16, True))
        else:
            make = (lambda n=n: paint(app_layers(), n, 32, True))
        files.append(("hicolor/%dx%d/pebblecast.png" % (n, n), make))
    return files


def main(argv):
    out = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for name, make in outputs():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        img = make()
        if isinstance(img, str):
            with open(path, "w", encoding="utf-8") as f:
                f.write(img)
        else:
            pngfile.write(path, img.width, img.height, img.pixels)
        print(name)


if __name__ == "__main__":
    main(sys.argv)
