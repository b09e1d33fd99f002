"""Times scipy.optimize.curve_fit on the profiles of bench/profile_fits.cpp.

Run with Debian's system python3: /usr/bin/python3 testing/scipy_profile_fits.py
"""
import math
import time

import numpy as np
from scipy.optimize import curve_fit

PROFILES = 10000
POINTS = 64


def gaussian(x, h, c, w):
    return h * np.exp(-((x - c) / w) ** 2)


def profiles():
    state = 12345
    x = np.arange(POINTS, dtype=float)
    for k in range(PROFILES):
        h, c, w = 100 + (k % 50) * 10, 20 + (k % 24), 3 + (k % 7) * 0.5
        y = np.empty(POINTS)
        for i in range(POINTS):
            state = (state * 1103515245 + 12345) % 2147483648
            y[i] = h * math.exp(-((i - c) / w) ** 2) + (2 * state / 2147483648.0 - 1) * 2
        yield x, y, (0.9 * h, c + 1.5, 1.2 * w)


def main():
    data = list(profiles())
    for method in ("lm", "trf"):
        start = time.perf_counter()
        for x, y, p0 in data:
            curve_fit(gaussian, x, y, p0=p0, method=method)
        elapsed = time.perf_counter() - start
        print("curve_fit method=%s: %d fits in %.2f s, %.0f fits/s"
              % (method, PROFILES, elapsed, PROFILES / elapsed))


if __name__ == "__main__":
    main()
