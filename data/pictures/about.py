#!/usr/bin/python3
"""Draws the about picture (about.jpg): a small two-dimensional gel with its
protein spots beside the product name, light along the bottom where the
program writes its version line: the gel ends (row 104) above that band
(light from row 108), so that the line, centred with its baseline 20 rows
above the bottom, never crosses it however long the build text is.

    data/pictures/about.py | cjpeg -quality 92 -optimize > data/pictures/about.jpg

Writes a binary PPM to standard output; only the standard library is used.
"""
import math
import random
import sys

WIDTH, HEIGHT = 400, 150

# 5 x 7 letters, one string of five columns' bits per row, top row first.
FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'Y': ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '-': ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    ' ': ["00000"] * 7,
}


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def main():
    top, bottom = (70, 96, 140), (246, 247, 250)
    image = []
    for y in range(HEIGHT):
        # Dark blue at the top, fading to almost white where the version
        # line goes.
        t = min(1.0, max(0.0, (y - 86) / 22.0))
        row = [mix(top, bottom, t * t * (3 - 2 * t))] * WIDTH
        image.append(list(row))

    # The gel: a pale slab with spots, darker and larger towards the middle.
    gx, gy, gw, gh = 14, 10, 94, 94
    rng = random.Random(1907)
    spots = []
    for _ in range(110):
        x = rng.uniform(6, gw - 6)
        y = rng.uniform(6, gh - 6)
        # Mostly small, faint spots; a few large, dark ones.
        size = 0.8 + 2.4 * rng.random() ** 2
        depth = 0.25 + 0.7 * rng.random() ** 1.5
        spots.append((x, y, size, depth))
    for y in range(gh):
        for x in range(gw):
            ink = 0.0
            for sx, sy, size, depth in spots:
                d2 = ((x - sx) ** 2) / (size * 1.4) ** 2 + ((y - sy) ** 2) / size ** 2
                if d2 < 12:
                    ink += depth * math.exp(-d2 / 2)
            # A faint streak down the lanes and a darker band at the front.
            ink += 0.08 * math.exp(-((y - gh + 8) ** 2) / 18.0)
            ink = min(1.0, ink)
            slab = (236, 232, 220)
            image[gy + y][gx + x] = mix(slab, (28, 30, 52), ink)
    for x in range(gx - 1, gx + gw + 1):
        image[gy - 1][x] = image[gy + gh][x] = (40, 44, 70)
    for y in range(gy - 1, gy + gh + 1):
        image[y][gx - 1] = image[y][gx + gw] = (40, 44, 70)

    def text(s, x, y, scale, colour):
        for ch in s:
            rows = FONT[ch]
            for r, bits in enumerate(rows):
                for c, bit in enumerate(bits):
                    if bit != '1':
                        continue
                    for dy in range(scale):
                        for dx in range(scale):
                            px, py = x + c * scale + dx, y + r * scale + dy
                            if 0 <= px < WIDTH and 0 <= py < HEIGHT:
                                image[py][px] = colour
            x += 6 * scale

    text("GELVARA", 150, 24, 5, (255, 255, 255))
    text("2-D GEL ANALYSIS", 151, 70, 2, (225, 232, 248))

    out = sys.stdout.buffer
    out.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
    out.write(bytes(v for row in image for px in row for v in px))


if __name__ == "__main__":
    main()
