"""Times SciPy's RBFInterpolator on the data of bench/thin_plate_warp.cpp.

Usage: /usr/bin/python3 thin_plate_warp_scipy.py [--single-thread]
Prints the time to build the interpolator from 500 and from 2,000 control
points (the best of a few runs), the time to map every 10th row and column of
a 2000 x 2500 grid through the 500-point interpolator (and that time scaled
to the full grid), and the BLAS library SciPy solves with.

The benchmark it is compared with runs on one thread. --single-thread limits
a threaded BLAS (OpenBLAS, BLIS, MKL) to one thread as well; the reference
BLAS is single-threaded either way.
"""
import math
import os
import sys
import time

if "--single-thread" in sys.argv[1:]:
    for variable in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS",
                     "BLIS_NUM_THREADS"):
        os.environ[variable] = "1"

import numpy as np  # noqa: E402 (after the thread limits)
from scipy.interpolate import RBFInterpolator  # noqa: E402

MASK = (1 << 64) - 1
WIDTH, HEIGHT, STRIDE = 2000, 2500, 10
COUNTS = (500, 2000)
RUNS = 5


class Lcg:
    def __init__(self):
        self.state = 20261215

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & MASK
        return (self.state >> 11) / 9007199254740992.0


def control_points(count):
    r = Lcg()
    source, target = [], []
    for _ in range(count):
        x, y = r.next() * WIDTH, r.next() * HEIGHT
        tx = x + 15 * math.sin(y / 300) + 0.01 * x + 4 * (r.next() - 0.5)
        ty = y + 10 * math.cos(x / 400) - 0.005 * y + 4 * (r.next() - 0.5)
        source.append((x, y))
        target.append((tx, ty))
    return np.array(source), np.array(target)


def blas_libraries():
    """The BLAS and LAPACK libraries mapped into this process (not SciPy's
    own wrapper modules)."""
    names = set()
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            base = os.path.basename(path)
            if base.startswith("lib") and any(key in base for key in ("blas", "lapack", "blis",
                                                                      "mkl")):
                names.add(os.path.realpath(path))
    return sorted(names)


def main():
    threads = {v: os.environ[v] for v in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS")
               if v in os.environ}
    for count in COUNTS:
        source, target = control_points(count)
        best = math.inf
        for _ in range(RUNS if count <= 500 else 3):
            start = time.perf_counter()
            rbf = RBFInterpolator(source, target, kernel="thin_plate_spline")
            best = min(best, time.perf_counter() - start)
        print("build %d points: %.1f ms" % (count, best * 1e3))

    source, target = control_points(COUNTS[0])
    rbf = RBFInterpolator(source, target, kernel="thin_plate_spline")
    ys, xs = np.mgrid[0:HEIGHT:STRIDE, 0:WIDTH:STRIDE]
    grid = np.column_stack([xs.ravel(), ys.ravel()]).astype(float)
    start = time.perf_counter()
    mapped = rbf(grid)
    elapsed = time.perf_counter() - start
    print("map %d points: %.1f ms; full grid (x%d): %.2f s"
          % (len(grid), elapsed * 1e3, STRIDE * STRIDE, elapsed * STRIDE * STRIDE))
    print("checksum %.6f" % mapped.sum())
    print("BLAS: %s; thread limits: %s" % (", ".join(blas_libraries()) or "unknown",
                                          threads or "none"))


if __name__ == "__main__":
    main()
