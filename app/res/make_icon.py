#!/usr/bin/env python3
"""Draws the program's icon (a photo pressed between two arrows) and writes
ZURAvozodoz.png (256 x 256, the window icon) and ZURAvozodoz.ico (16, 24,
32, 48 and 256 pixels, PNG-compressed entries) beside this script. Run it
again after changing the drawing; both results are committed."""
import os
import struct
import zlib

SUPER = 4  # samples per pixel and axis


def inside(x, y):
    """Colour (r, g, b, a) of the drawing at (x, y) in the unit square."""
    # Two arrows, top and bottom, pointing at the photo.
    for top in (True, False):
        tip = 0.30 if top else 0.70
        base = 0.04 if top else 0.96
        t = (y - base) / (tip - base)
        if 0 <= t <= 1:
            # A shaft, then a head narrowing to the tip.
            half = 0.06 if t <= 0.55 else 0.17 * (1 - t) / 0.45
            if abs(x - 0.5) <= half:
                return (205, 55, 40, 255)
    # The photo: a white card with a dark edge, sky, sun and a green hill.
    if 0.12 <= x <= 0.88 and 0.30 <= y <= 0.70:
        if x < 0.15 or x > 0.85 or y < 0.33 or y > 0.67:
            return (250, 250, 250, 255) if (0.13 <= x <= 0.87 and 0.31 <= y <= 0.69) else (60, 60, 70, 255)
        if (x - 0.68) ** 2 + (y - 0.42) ** 2 <= 0.05 ** 2:
            return (250, 200, 40, 255)
        hill = 0.67 - 0.22 * max(0.0, 1 - abs(x - 0.38) / 0.30)
        if y >= hill:
            return (60, 150, 60, 255)
        return (120, 180, 235, 255)
    return (0, 0, 0, 0)


def render(size):
    rows = []
    n = size * SUPER
    for py in range(size):
        row = bytearray([0])  # PNG filter type: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    r, g, b, a = inside((px * SUPER + sx + 0.5) / n, (py * SUPER + sy + 0.5) / n)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3]
            if alpha:
                row += bytes((acc[0] // alpha, acc[1] // alpha, acc[2] // alpha, alpha // (SUPER * SUPER)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


here = os.path.dirname(os.path.abspath(__file__))
images = [(s, render(s)) for s in (16, 24, 32, 48, 256)]
with open(os.path.join(here, "ZURAvozodoz.ico"), "wb") as f:
    f.write(ico(images))
with open(os.path.join(here, "ZURAvozodoz.png"), "wb") as f:
    f.write(images[-1][1])
