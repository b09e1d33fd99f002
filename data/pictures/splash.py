#!/usr/bin/python3
"""Draws the two start-up pictures as 8-bit device-independent bitmaps with a
colour table (the form the splash window reads):

    data/pictures/splash.py data/pictures

splash_2211.bmp is the usual picture, splash_2212.bmp the one the preference
"splash screen" asks for: the same gel and name on a dark ground. Only the
standard library is used; the letters come from about.py.
"""
import math
import os
import random
import struct
import sys

from about import FONT

WIDTH, HEIGHT = 360, 200


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def draw(top, bottom, name_colour):
    image = []
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        image.append([mix(top, bottom, t)] * WIDTH)
    gx, gy, gw, gh = 18, 30, 130, 140
    rng = random.Random(2211)
    spots = [(rng.uniform(6, gw - 6), rng.uniform(6, gh - 6), 0.8 + 2.6 * rng.random() ** 2,
              0.25 + 0.7 * rng.random() ** 1.5) for _ in range(120)]
    for y in range(gh):
        row = list(image[gy + y])
        for x in range(gw):
            ink = 0.0
            for sx, sy, size, depth in spots:
                d2 = ((x - sx) ** 2) / (size * 1.4) ** 2 + ((y - sy) ** 2) / size ** 2
                if d2 < 12:
                    ink += depth * math.exp(-d2 / 2)
            row[gx + x] = mix((236, 232, 220), (28, 30, 52), min(1.0, ink))
        image[gy + y] = row

    def text(s, x, y, scale, colour):
        for ch in s:
            for r, bits in enumerate(FONT[ch]):
                for c, bit in enumerate(bits):
                    if bit != '1':
                        continue
                    for dy in range(scale):
                        row = list(image[y + r * scale + dy])
                        for dx in range(scale):
                            row[x + c * scale + dx] = colour
                        image[y + r * scale + dy] = row
            x += 6 * scale

    text("GELVARA", 162, 70, 4, name_colour)
    text("2-D GEL ANALYSIS", 164, 110, 2, name_colour)
    return image


def quantise(image):
    """A colour table of at most 256 entries (4 bits a channel, then merged)."""
    table, index = [], {}
    rows = []
    for row in image:
        out = []
        for r, g, b in row:
            key = (r >> 4, g >> 4, b >> 4)
            if key not in index:
                index[key] = len(table)
                table.append(((r >> 4) * 17, (g >> 4) * 17, (b >> 4) * 17))
            out.append(index[key])
        rows.append(out)
    if len(table) > 256:
        raise SystemExit("too many colours: %d" % len(table))
    return table, rows


def write_bmp(path, image):
    table, rows = quantise(image)
    stride = (WIDTH + 3) & ~3
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in table)
    offset = 14 + 40 + len(palette)
    size = offset + stride * HEIGHT
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", size, 0, 0, offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, stride * HEIGHT, 3780, 3780,
                            len(table), 0))
        f.write(palette)
        for row in reversed(rows):  # bottom row first
            f.write(bytes(row) + b"\0" * (stride - WIDTH))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    write_bmp(os.path.join(folder, "splash_2211.bmp"), draw((70, 96, 140), (246, 247, 250), (255, 255, 255)))
    write_bmp(os.path.join(folder, "splash_2212.bmp"), draw((12, 14, 30), (60, 66, 96), (250, 214, 120)))


if __name__ == "__main__":
    main()
