"""Times the outside counterparts of the image filters on the same image as
bench/image_filters.cpp: scipy.ndimage.median_filter and uniform_filter,
and skimage.restoration.rolling_ball (its default threads, and one).

Usage: /usr/bin/python3 testing/scipy_image_filters.py RAW WIDTH HEIGHT
RAW holds WIDTH * HEIGHT little-endian 16-bit values. Prints one line a
measurement: NAME PARAMETER SECONDS (the best of the runs). Exit status 3
when SciPy or scikit-image is missing.
"""
import sys
import time

try:
    import numpy as np
    from scipy import ndimage
    from skimage.restoration import rolling_ball
except ImportError:
    sys.exit(3)


def best(runs, work):
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        work()
        elapsed = time.perf_counter() - start
        result = elapsed if result is None else min(result, elapsed)
    return result


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    image = np.fromfile(path, dtype="<u2", count=width * height).reshape(height, width)
    # A first call pays for the imports' own set-up.
    ndimage.uniform_filter(image[:64, :64], 3)
    for size in (3, 5, 7, 9):
        print("uniform", size, best(5, lambda: ndimage.uniform_filter(image, size)))
    for size in (3, 5, 7, 9):
        print("median", size, best(2 if size < 7 else 1, lambda: ndimage.median_filter(image, size)))
    print("rolling_ball", 35, best(1, lambda: rolling_ball(image, radius=35)))
    print("rolling_ball_1_thread", 35, best(1, lambda: rolling_ball(image, radius=35, num_threads=1)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
