"""Times SciPy's RBFInterpolator on the data of bench/thin_plate_warp.cpp.

Usage: /usr/bin/python3 thin_plate_warp_scipy.py
Prints the time to build the interpolator from 500 control points and the
time to map every 10th row and column of a 2000 x 2500 grid (and that time
scaled to the full grid).
"""
import math
import time

import numpy as np
from scipy.interpolate import RBFInterpolator

MASK = (1 << 64) - 1


class Lcg:
    def __init__(self):
        self.state = 20261215

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & MASK
        return (self.state >> 11) / 9007199254740992.0


def main():
    width, height, stride, count = 2000, 2500, 10, 500
    r = Lcg()
    source, target = [], []
    for _ in range(count):
        x, y = r.next() * width, r.next() * height
        tx = x + 15 * math.sin(y / 300) + 0.01 * x + 4 * (r.next() - 0.5)
        ty = y + 10 * math.cos(x / 400) - 0.005 * y + 4 * (r.next() - 0.5)
        source.append((x, y))
        target.append((tx, ty))
    source, target = np.array(source), np.array(target)

    start = time.perf_counter()
    rbf = RBFInterpolator(source, target, kernel="thin_plate_spline")
    built = time.perf_counter() - start

    ys, xs = np.mgrid[0:height:stride, 0:width:stride]
    grid = np.column_stack([xs.ravel(), ys.ravel()]).astype(float)
    start = time.perf_counter()
    mapped = rbf(grid)
    elapsed = time.perf_counter() - start
    print("build: %.1f ms" % (built * 1e3))
    print("map %d points: %.1f ms; full grid (x%d): %.2f s"
          % (len(grid), elapsed * 1e3, stride * stride, elapsed * stride * stride))
    print("checksum %.6f" % mapped.sum())


if __name__ == "__main__":
    main()
