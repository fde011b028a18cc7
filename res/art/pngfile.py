"""Minimal PNG reading and writing with the standard library only.

Images are handled as (width, height, pixels) with pixels a flat row-major list of
(r, g, b, a) tuples. Writing picks the smallest faithful encoding: a 4-bit palette for up
to 16 colours, an 8-bit palette for up to 256, RGBA otherwise; a palette image carries a
tRNS chunk only when some pixel is not opaque. Reading accepts every non-interlaced 8-bit
or palette/grey PNG of lower depth, which covers what this generator writes and what
common tools produce.
"""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _pack_bits(indices, depth):
    if depth == 8:
        return bytes(indices)
    per_byte = 8 // depth
    out = bytearray()
    for i in range(0, len(indices), per_byte):
        group = indices[i:i + per_byte]
        value = 0
        for k in range(per_byte):
            value <<= depth
            if k < len(group):
                value |= group[k]
        out.append(value)
    return bytes(out)


def encode(width, height, pixels):
    """Return the bytes of a PNG file holding the image."""
    assert len(pixels) == width * height
    colours = sorted(set(pixels), key=lambda c: (c[3] != 0, c))  # transparent first
    if len(colours) <= 256:
        depth = 4 if len(colours) <= 16 else 8
        index = {c: i for i, c in enumerate(colours)}
        ihdr = struct.pack(">IIBBBBB", width, height, depth, 3, 0, 0, 0)
        plte = b"".join(bytes(c[:3]) for c in colours)
        chunks = [_chunk(b"IHDR", ihdr), _chunk(b"PLTE", plte)]
        alphas = [c[3] for c in colours]
        if any(a != 255 for a in alphas):
            last = max(i for i, a in enumerate(alphas) if a != 255)
            chunks.append(_chunk(b"tRNS", bytes(alphas[:last + 1])))
        raw = bytearray()
        for y in range(height):
            raw.append(0)
            raw += _pack_bits([index[p] for p in pixels[y * width:(y + 1) * width]], depth)
    else:
        ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
        chunks = [_chunk(b"IHDR", ihdr)]
        raw = bytearray()
        prev = bytes(width * 4)
        for y in range(height):
            row = b"".join(bytes(p) for p in pixels[y * width:(y + 1) * width])
            # Filter "Up" suits the smooth shapes of the rendered icons.
            raw.append(2)
            raw += bytes((row[i] - prev[i]) & 0xFF for i in range(len(row)))
            prev = row
    chunks.append(_chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
    chunks.append(_chunk(b"IEND", b""))
    return SIGNATURE + b"".join(chunks)


def write(path, width, height, pixels):
    with open(path, "wb") as f:
        f.write(encode(width, height, pixels))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    """Return (width, height, pixels) of PNG bytes; raises ValueError on what it cannot read."""
    if data[:8] != SIGNATURE:
        raise ValueError("not a PNG file")
    pos = 8
    idat = bytearray()
    palette = []
    trns = b""
    header = None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("no IHDR")
    width, height, depth, ctype, _, _, interlace = header
    if interlace:
        raise ValueError("interlaced PNG not supported")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    if depth == 16 or (ctype not in (0, 3) and depth != 8):
        raise ValueError("unsupported bit depth %d" % depth)
    bits = channels * depth
    stride = (width * bits + 7) // 8
    bpp = max(1, bits // 8)
    raw = zlib.decompress(bytes(idat))
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        base = y * (stride + 1)
        ftype = raw[base]
        line = bytearray(raw[base + 1:base + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 0xFF
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xFF
            elif ftype == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif ftype == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 0xFF
            elif ftype != 0:
                raise ValueError("bad filter type %d" % ftype)
        rows.append(line)
        prev = line
    pixels = []
    for line in rows:
        if depth < 8:
            per_byte = 8 // depth
            mask = (1 << depth) - 1
            samples = []
            for byte in line:
                for k in range(per_byte):
                    samples.append((byte >> (8 - depth * (k + 1))) & mask)
            samples = samples[:width]
        else:
            samples = line
        for x in range(width):
            if ctype == 3:
                i = samples[x]
                r, g, b = palette[i]
                pixels.append((r, g, b, trns[i] if i < len(trns) else 255))
            elif ctype == 0:
                v = samples[x] * 255 // ((1 << depth) - 1)
                pixels.append((v, v, v, 255))
            elif ctype == 4:
                v, a = samples[2 * x], samples[2 * x + 1]
                pixels.append((v, v, v, a))
            elif ctype == 2:
                pixels.append(tuple(samples[3 * x:3 * x + 3]) + (255,))
            else:
                pixels.append(tuple(samples[4 * x:4 * x + 4]))
    return width, height, pixels


def read(path):
    with open(path, "rb") as f:
        return decode(f.read())
