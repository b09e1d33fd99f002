"""Times scipy.spatial.Delaunay on the 100,000 points of bench/delaunay.cpp.

Run with Debian's system python3: /usr/bin/python3 testing/scipy_delaunay.py
"""
import time

import numpy as np
from scipy.spatial import Delaunay

POINTS = 100000


def points():
    state = 4242
    out = np.empty((POINTS, 2))
    for i in range(POINTS):
        state = (state * 1103515245 + 12345) % 2147483648
        x = 2000.0 * state / 2147483648.0
        state = (state * 1103515245 + 12345) % 2147483648
        y = 2500.0 * state / 2147483648.0
        out[i] = (x, y)
    return out


def main():
    pts = points()
    best = None
    for _ in range(5):
        start = time.perf_counter()
        tri = Delaunay(pts)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("scipy.spatial.Delaunay: %d points, %d triangles, best of 5 %.1f ms"
          % (POINTS, len(tri.simplices), best * 1000))


if __name__ == "__main__":
    main()
