# Reference layout of the cuts planned in a drawn box, from the rules alone.
#   cut_plan_reference.py plan <cases> <output>
#     each case line: left bottom width height tip_mm max_cuts (the box
#     corners as 32-bit floats); each output line the cuts "x,y" joined by
#     ";", in the order they are made.
import math
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(3)

LARGEST = 11  # the options' largest count of cuts per spot
f32 = np.float32


def nint(v):
    return int(round(v))  # halves to the even neighbour


def line(cx, cy, vertical, n, r):
    out = []
    for i in range(n):
        if n % 2 == 0:
            k = 2 * (i // 2) + 1
            off = -k if i % 2 == 0 else k
        else:
            k = 2 * ((i + 1) // 2)
            off = 0 if i == 0 else (k if i % 2 == 1 else -k)
        d = off * r
        out.append((cx, float(f32(cy + d))) if vertical else (float(f32(cx + d)), cy))
    return out


def lattice_places(lines, places):
    half = lines // 2
    return (half + 1) * (places - 1) + half * places if lines % 2 else (2 * places - 1) * half


def plan(left, bottom, right, top, tip, m):
    m = min(m & 0xFFFF, LARGEST)
    cx = float(f32((f32(left) + f32(right)) / f32(2)))
    cy = float(f32((f32(top) + f32(bottom)) / f32(2)))
    h = float(top) - float(bottom)
    w = float(right) - float(left)
    r = float(f32(tip) * f32(10))
    d, s = 2 * r, math.sqrt(2.0) * r
    if m < 2 or h == 0 or w == 0 or not r > 0:
        return [(cx, cy)]
    aspect = h / w
    rows_fit = max(1, nint((h - d) / s))
    cols_fit = max(1, nint((w - d) / s))
    if (m < 5 and aspect > 1) or cols_fit < 2:
        cuts = line(cx, cy, True, min(max(1, nint(h / d)), m), r)
    elif (m < 5 and aspect <= 1) or rows_fit < 2:
        cuts = line(cx, cy, False, min(max(1, nint(w / d)), m), r)
    else:
        wide = aspect < 1
        q = aspect if wide else 1 / aspect
        lines_fit, places_fit = (rows_fit, cols_fit) if wide else (cols_fit, rows_fit)
        lines = min(lines_fit, nint(math.sqrt(m * q)))
        if lines <= 1:
            length = w if wide else h
            n = m if lines == 1 else min(max(1, nint(length / (2 * r))), m)
            cuts = line(cx, cy, not wide, n, r)
        else:
            places = nint(math.sqrt(m / q))
            while places < places_fit and lattice_places(lines, places) < m:
                places += 1
            lines, places = min(lines, lines_fit), min(places, places_fit)
            cand = []
            for j in range(lines):
                odd = j % 2 == 1
                for i in range(places if odd else places - 1):
                    k = 2 * i if odd else 2 * i + 1
                    cand.append((r + k * s, r + j * s))
            cuts = []
            if cand:
                mx = sum(a for a, _ in cand) / len(cand)
                my = sum(b for _, b in cand) / len(cand)
                cand.sort(key=lambda p: (p[0] - mx) * (p[0] - mx) + (p[1] - my) * (p[1] - my))
                for a, b in cand[:m]:
                    along, across = a - mx, b - my
                    if wide:
                        cuts.append((float(f32(cx + along)), float(f32(cy + across))))
                    else:
                        cuts.append((float(f32(cx + across)), float(f32(cy + along))))
    inside = [(x, y) for x, y in cuts if left <= x <= right and bottom <= y <= top]
    return inside or [(cx, cy)]


mode, source, target = sys.argv[1:4]
with open(source) as f, open(target, "w") as out:
    for text in f:
        if not text.strip():
            continue
        left, bottom, width, height, tip, m = text.split()
        left, bottom = float(left), float(bottom)
        right = float(f32(f32(left) + f32(width)))
        top = float(f32(f32(bottom) + f32(height)))
        cuts = plan(left, bottom, right, top, float(tip), int(m))
        out.write(";".join("%.9g,%.9g" % c for c in cuts) + "\n")
