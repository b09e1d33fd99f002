# Reference overlaps of a cut disc with Gaussian spots, integrated by
# scipy over the disc the 15 x 15 grid of the calculator stands for (radius
# 7.5 / 7 of the cut's).
#   cut_overlap_reference.py gauss <cases> <output>
#     each case line: radius cx cy then x0 y0 sx sy height per spot; each
#     output line the overlap of every spot, then the shares, blank-separated.
import math
import sys

try:
    from scipy import integrate
except ImportError:
    sys.exit(3)

GRID_DISC = 7.5 / 7


def overlap(r, cx, cy, x0, y0, sx, sy, height):
    R = GRID_DISC * r

    def f(y, x):
        return height * math.exp(-(((cx + x - x0) / sx) ** 2 + ((cy + y - y0) / sy) ** 2))

    def half(x):
        return math.sqrt(max(R * R - x * x, 0.0))

    v, _ = integrate.dblquad(f, -R, R, lambda x: -half(x), half, epsabs=0, epsrel=1e-10)
    return v


def main():
    mode, cases, output = sys.argv[1:4]
    if mode != "gauss":
        sys.exit(2)
    lines = []
    with open(cases) as f:
        for row in f:
            v = [float(t) for t in row.split()]
            r, cx, cy, spots = v[0], v[1], v[2], v[3:]
            o = [overlap(r, cx, cy, *spots[i:i + 5]) for i in range(0, len(spots), 5)]
            total = sum(o)
            lines.append(" ".join("%.17g" % x for x in o + [x / total for x in o]))
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
