"""Shapes described by signed distance functions, and an image to paint them into.

A shape is drawn in design units; an image paints it at a scale (pixels per unit), sampling
each pixel at its centre. Without antialiasing a pixel takes the colour when its centre lies
inside the shape, which gives the hard edges of a small palette; with antialiasing the
coverage is estimated from the distance at the centre, for the smooth renderings of the
scalable icon. The basic shapes that SVG can express also write themselves as SVG elements,
so one description yields both the scalable icon and its renderings.
"""

import math

TRANSPARENT = (0, 0, 0, 0)


def _fmt(v):
    text = ("%.3f" % v).rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def _hex(colour):
    return "#%02x%02x%02x" % tuple(colour[:3])


class Shape:
    def sdf(self, x, y):
        raise NotImplementedError

    def bbox(self):
        raise NotImplementedError

    def svg(self, colour):
        raise NotImplementedError("%s has no SVG form" % type(self).__name__)

    # Combinators, for readable drawing code.
    def grow(self, d):
        return Offset(self, d)

    def __or__(self, other):
        return Union(self, other)

    def __and__(self, other):
        return Intersect(self, other)

    def __sub__(self, other):
        return Difference(self, other)


class Circle(Shape):
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def sdf(self, x, y):
        return math.hypot(x - self.cx, y - self.cy) - self.r

    def bbox(self):
        return (self.cx - self.r, self.cy - self.r, self.cx + self.r, self.cy + self.r)

    def offset(self, d):
        return Circle(self.cx, self.cy, self.r + d)

    def svg(self, colour):
        return '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (
            _fmt(self.cx), _fmt(self.cy), _fmt(self.r), _hex(colour))


class Ellipse(Shape):
    """Axis-aligned ellipse (rotate it with Rotate); the distance is a close estimate."""

    def __init__(self, cx, cy, rx, ry):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, ry

    def sdf(self, x, y):
        px, py = x - self.cx, y - self.cy
        k0 = math.hypot(px / self.rx, py / self.ry)
        k1 = math.hypot(px / (self.rx * self.rx), py / (self.ry * self.ry))
        if k1 == 0:
            return -min(self.rx, self.ry)
        return k0 * (k0 - 1.0) / k1

    def bbox(self):
        return (self.cx - self.rx, self.cy - self.ry, self.cx + self.rx, self.cy + self.ry)


class Box(Shape):
    """Rectangle from (x0, y0) to (x1, y1) with corners rounded by radius r."""

    def __init__(self, x0, y0, x1, y1, r=0.0):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r

    def sdf(self, x, y):
        cx, cy = (self.x0 + self.x1) / 2, (self.y0 + self.y1) / 2
        hx, hy = (self.x1 - self.x0) / 2 - self.r, (self.y1 - self.y0) / 2 - self.r
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - self.r

    def bbox(self):
        return (self.x0, self.y0, self.x1, self.y1)

    def offset(self, d):
        return Box(self.x0 - d, self.y0 - d, self.x1 + d, self.y1 + d, max(self.r + d, 0.0))

    def svg(self, colour):
        rounded = ' rx="%s"' % _fmt(self.r) if self.r > 0 else ""
        return '<rect x="%s" y="%s" width="%s" height="%s"%s fill="%s"/>' % (
            _fmt(self.x0), _fmt(self.y0), _fmt(self.x1 - self.x0), _fmt(self.y1 - self.y0),
            rounded, _hex(colour))


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


class Stroke(Shape):
    """A polyline of width w with round caps and joins."""

    def __init__(self, points, w):
        self.points, self.w = list(points), w

    def sdf(self, x, y):
        pts = self.points
        if len(pts) == 1:
            return math.hypot(x - pts[0][0], y - pts[0][1]) - self.w / 2
        return min(_segment_distance(x, y, *pts[i], *pts[i + 1])
                   for i in range(len(pts) - 1)) - self.w / 2

    def bbox(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        h = self.w / 2
        return (min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h)

    def offset(self, d):
        return Stroke(self.points, self.w + 2 * d)

    def svg(self, colour):
        pts = " ".join("%s,%s" % (_fmt(x), _fmt(y)) for x, y in self.points)
        return ('<polyline points="%s" fill="none" stroke="%s" stroke-width="%s" '
                'stroke-linecap="round" stroke-linejoin="round"/>' % (pts, _hex(colour), _fmt(self.w)))


def Line(x0, y0, x1, y1, w):
    return Stroke([(x0, y0), (x1, y1)], w)


class Polygon(Shape):
    def __init__(self, points):
        self.points = list(points)

    def sdf(self, x, y):
        pts = self.points
        n = len(pts)
        d = min(_segment_distance(x, y, *pts[i], *pts[(i + 1) % n]) for i in range(n))
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -d if inside else d

    def bbox(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        return (min(xs), min(ys), max(xs), max(ys))

    def svg(self, colour):
        pts = " ".join("%s,%s" % (_fmt(x), _fmt(y)) for x, y in self.points)
        return '<polygon points="%s" fill="%s"/>' % (pts, _hex(colour))


class Arc(Shape):
    """A stroke of width w along the circle (cx, cy, r) from angle a0 to a1 (degrees,
    clockwise on screen, 0 pointing right), with round caps."""

    def __init__(self, cx, cy, r, a0, a1, w):
        self.cx, self.cy, self.r, self.a0, self.a1, self.w = cx, cy, r, a0, a1, w

    def _end(self, a):
        t = math.radians(a)
        return self.cx + self.r * math.cos(t), self.cy + self.r * math.sin(t)

    def sdf(self, x, y):
        a = math.degrees(math.atan2(y - self.cy, x - self.cx))
        while a < self.a0:
            a += 360
        while a >= self.a0 + 360:
            a -= 360
        if a <= self.a1:
            d = abs(math.hypot(x - self.cx, y - self.cy) - self.r)
        else:
            d = min(math.hypot(x - ex, y - ey) for ex, ey in (self._end(self.a0), self._end(self.a1)))
        return d - self.w / 2

    def bbox(self):
        e = self.r + self.w / 2
        return (self.cx - e, self.cy - e, self.cx + e, self.cy + e)


class Offset(Shape):
    def __init__(self, shape, d):
        self.shape, self.d = shape, d

    def sdf(self, x, y):
        return self.shape.sdf(x, y) - self.d

    def bbox(self):
        x0, y0, x1, y1 = self.shape.bbox()
        return (x0 - self.d, y0 - self.d, x1 + self.d, y1 + self.d)

    def svg(self, colour):
        if hasattr(self.shape, "offset"):
            return self.shape.offset(self.d).svg(colour)
        return super().svg(colour)


class Union(Shape):
    def __init__(self, *shapes):
        self.shapes = shapes

    def sdf(self, x, y):
        return min(s.sdf(x, y) for s in self.shapes)

    def bbox(self):
        boxes = [s.bbox() for s in self.shapes]
        return (min(b[0] for b in boxes), min(b[1] for b in boxes),
                max(b[2] for b in boxes), max(b[3] for b in boxes))

    def svg(self, colour):
        return "\n".join(s.svg(colour) for s in self.shapes)


class Intersect(Shape):
    def __init__(self, a, b):
        self.a, self.b = a, b

    def sdf(self, x, y):
        return max(self.a.sdf(x, y), self.b.sdf(x, y))

    def bbox(self):
        a, b = self.a.bbox(), self.b.bbox()
        return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


class Difference(Shape):
    def __init__(self, a, b):
        self.a, self.b = a, b

    def sdf(self, x, y):
        return max(self.a.sdf(x, y), -self.b.sdf(x, y))

    def bbox(self):
        return self.a.bbox()


class Rotate(Shape):
    """The shape turned by `angle` degrees (clockwise on screen) about (cx, cy)."""

    def __init__(self, shape, angle, cx, cy):
        self.shape, self.cx, self.cy = shape, cx, cy
        t = math.radians(angle)
        self.c, self.s = math.cos(t), math.sin(t)

    def sdf(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        # Inverse rotation brings the point into the shape's own frame.
        return self.shape.sdf(self.cx + dx * self.c + dy * self.s, self.cy - dx * self.s + dy * self.c)

    def bbox(self):
        x0, y0, x1, y1 = self.shape.bbox()
        xs, ys = [], []
        for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
            dx, dy = x - self.cx, y - self.cy
            xs.append(self.cx + dx * self.c - dy * self.s)
            ys.append(self.cy + dx * self.s + dy * self.c)
        return (min(xs), min(ys), max(xs), max(ys))


class Translate(Shape):
    def __init__(self, shape, dx, dy):
        self.shape, self.dx, self.dy = shape, dx, dy

    def sdf(self, x, y):
        return self.shape.sdf(x - self.dx, y - self.dy)

    def bbox(self):
        x0, y0, x1, y1 = self.shape.bbox()
        return (x0 + self.dx, y0 + self.dy, x1 + self.dx, y1 + self.dy)


class Image:
    def __init__(self, width, height, background=TRANSPARENT):
        self.width, self.height = width, height
        self.pixels = [_rgba(background)] * (width * height)

    def get(self, x, y):
        return self.pixels[y * self.width + x]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = _rgba(colour)

    def fill(self, shape, colour, scale=1.0, aa=False, dx=0.0, dy=0.0):
        """Paint `shape` (design units, shifted by dx, dy) at `scale` pixels per unit."""
        colour = _rgba(colour)
        x0, y0, x1, y1 = shape.bbox()
        i0 = max(0, int(math.floor((x0 + dx) * scale)) - 1)
        j0 = max(0, int(math.floor((y0 + dy) * scale)) - 1)
        i1 = min(self.width, int(math.ceil((x1 + dx) * scale)) + 1)
        j1 = min(self.height, int(math.ceil((y1 + dy) * scale)) + 1)
        for j in range(j0, j1):
            uy = (j + 0.5) / scale - dy
            for i in range(i0, i1):
                d = shape.sdf((i + 0.5) / scale - dx, uy)
                if aa:
                    coverage = min(1.0, max(0.0, 0.5 - d * scale))
                    if coverage > 0:
                        self._blend(i, j, colour, coverage)
                elif d <= 1e-9:
                    self.pixels[j * self.width + i] = colour

    def _blend(self, x, y, colour, coverage):
        k = y * self.width + x
        r, g, b, a = self.pixels[k]
        sa = colour[3] / 255.0 * coverage
        da = a / 255.0
        oa = sa + da * (1 - sa)
        if oa <= 0:
            return
        mix = [(colour[c] * sa + (r, g, b)[c] * da * (1 - sa)) / oa for c in range(3)]
        self.pixels[k] = tuple(int(round(v)) for v in mix) + (int(round(oa * 255)),)

    def blit(self, other, x, y, transparent=None):
        for j in range(other.height):
            for i in range(other.width):
                p = other.get(i, j)
                if p[3] == 0 or (transparent is not None and p[:3] == tuple(transparent[:3])):
                    continue
                self.set(x + i, y + j, p)


def _rgba(colour):
    return tuple(colour) + (255,) if len(colour) == 3 else tuple(colour)
