#!/usr/bin/python3
"""Draws the second cutter model's plate carrier as the plate loading panel
shows it (StrenixPlateCarrier.jpg): the tray seen from above with its four
plate places, front right, back right, front left and back left, whose
corners are the ones the panel outlines (picture pixels from the top left;
the fourth corner of each is the plate's well A1).

    data/pictures/carrier.py | cjpeg -quality 92 -optimize > data/pictures/carrier.jpg

Writes a binary PPM to standard output; only the standard library is used.
"""
import sys

WIDTH, HEIGHT = 270, 215
TRAY = (176, 180, 186)
TRAY_EDGE = (96, 100, 108)
PLACE = (236, 238, 240)
WELL = (200, 204, 210)

# The panel's outlines, in its position order.
PLACES = [
    [(257, 45), (244, 129), (151, 129), (141, 51)],
    [(242, 146), (234, 197), (158, 198), (151, 146)],
    [(123, 54), (134, 131), (42, 134), (10, 58)],
    [(137, 148), (143, 198), (67, 201), (48, 149)],
]
WELL_ROWS, WELL_COLUMNS = 8, 12


def inside(x, y, quad):
    """Even-odd rule on the quadrilateral's edges."""
    hit = False
    for i in range(len(quad)):
        (x0, y0), (x1, y1) = quad[i], quad[(i + 1) % len(quad)]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def wells(quad):
    """Well centres spread over the place between its corners."""
    centres = []
    for r in range(WELL_ROWS):
        for c in range(WELL_COLUMNS):
            u, v = (c + 0.5) / WELL_COLUMNS, (r + 0.5) / WELL_ROWS
            top = lerp(quad[3], quad[0], u)
            bottom = lerp(quad[2], quad[1], u)
            centres.append(lerp(top, bottom, v))
    return centres


def main():
    pixels = [[TRAY] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if x < 2 or y < 2 or x >= WIDTH - 2 or y >= HEIGHT - 2:
                pixels[y][x] = TRAY_EDGE
            elif any(inside(x + 0.5, y + 0.5, q) for q in PLACES):
                pixels[y][x] = PLACE
    for quad in PLACES:
        for cx, cy in wells(quad):
            for y in range(int(cy) - 1, int(cy) + 2):
                for x in range(int(cx) - 1, int(cx) + 2):
                    if 0 <= x < WIDTH and 0 <= y < HEIGHT:
                        pixels[y][x] = WELL
    out = sys.stdout.buffer
    out.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
    for row in pixels:
        out.write(bytes(v for p in row for v in p))


if __name__ == "__main__":
    main()
