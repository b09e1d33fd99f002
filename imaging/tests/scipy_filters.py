"""Reference filters and backgrounds for the image filter tests: SciPy's
ndimage and signal filters and scikit-image's rolling ball.

Usage: scipy_filters.py MODE INPUT.txt OUTPUT.txt   (MODE is "filters")

Each input line is one case: OP, its parameters, then WIDTH HEIGHT and the
WIDTH * HEIGHT pixel values. Each output line holds the WIDTH * HEIGHT
values of the result, rounded to the nearest integer (halves up):

  median SIZE         ndimage.median_filter, mode "reflect"
  mean SIZE P1000     the power mean with exponent P1000 / 1000 from
                      ndimage.uniform_filter (mode "reflect") of the powers
  weighted SIZE       binomial weights through ndimage.correlate1d on both axes
  contra SIZE Q1000   uniform_filter of v^(Q+1) over uniform_filter of v^Q
  wiener SIZE         signal.wiener with the noise taken as the mean of the
                      local variances of the image mirrored at its edges
                      (zero padding of its own: only the inside compares)
  ball R              restoration.rolling_ball (floored as it returns it)
  roller R            ndimage.grey_dilation of that background with the
                      ball's surface as the structure (inside only)

Exit status 3 means NumPy, SciPy or scikit-image is missing.
"""
import sys

try:
    import numpy as np
    from scipy import ndimage, signal
    from skimage.restoration import rolling_ball
except ImportError:
    sys.exit(3)


def rounded(values):
    return np.floor(np.asarray(values, dtype=np.float64) + 0.5).astype(np.int64)


def power_mean(a, size, p):
    if p == 0:
        with np.errstate(divide="ignore"):
            logs = np.where(a > 0, np.log(np.maximum(a, 1)), 0.0)
        zeros = ndimage.uniform_filter((a == 0).astype(np.float64), size, mode="reflect")
        out = np.exp(ndimage.uniform_filter(logs, size, mode="reflect"))
        return np.where(zeros > 1e-9, 0.0, out)
    with np.errstate(divide="ignore"):
        powers = np.where(a > 0, np.power(np.maximum(a, 1), p), 0.0)
    mean = ndimage.uniform_filter(powers, size, mode="reflect")
    out = np.power(np.maximum(mean, 0), 1.0 / p)
    if p < 0:
        zeros = ndimage.uniform_filter((a == 0).astype(np.float64), size, mode="reflect")
        out = np.where(zeros > 1e-9, 0.0, out)
    return out


def weighted(a, size):
    weights = np.array([1.0])
    for _ in range(size - 1):
        weights = np.convolve(weights, [1.0, 1.0])
    out = ndimage.correlate1d(a, weights, axis=0, mode="reflect")
    out = ndimage.correlate1d(out, weights, axis=1, mode="reflect")
    return out / weights.sum() ** 2


def contra(a, size, q):
    # Zero pixels: 0^0 is 1; a zero under a negative power makes the window 0.
    with np.errstate(divide="ignore"):
        upper = np.where(a > 0, np.power(np.maximum(a, 1), q + 1), 1.0 if q + 1 == 0 else 0.0)
        lower = np.where(a > 0, np.power(np.maximum(a, 1), q), 1.0 if q == 0 else 0.0)
    su = ndimage.uniform_filter(upper, size, mode="reflect")
    sl = ndimage.uniform_filter(lower, size, mode="reflect")
    with np.errstate(divide="ignore", invalid="ignore"):
        out = np.where(sl > 0, su / sl, 0.0)
    if q < 0:
        zeros = ndimage.uniform_filter((a == 0).astype(np.float64), size, mode="reflect")
        out = np.where(zeros > 1e-9, 0.0, out)
    return out


def wiener(a, size):
    mean = ndimage.uniform_filter(a, size, mode="reflect")
    var = ndimage.uniform_filter(a * a, size, mode="reflect") - mean * mean
    noise = np.mean(np.maximum(var, 0))
    # Its zero padding leaves windows without variance at the edges, which
    # the comparison leaves out.
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.nan_to_num(signal.wiener(a, size, noise))


def ball_surface(r):
    coords = np.arange(-r, r + 1)
    yy, xx = np.meshgrid(coords, coords, indexing="ij")
    d2 = xx * xx + yy * yy
    inside = d2 <= r * r
    surface = np.where(inside, np.sqrt(np.maximum(r * r - d2, 0)) - r, 0.0)
    return inside, surface


def run(numbers):
    op = numbers[0]
    if op in ("median", "weighted", "wiener", "ball", "roller"):
        params, rest = numbers[1:2], numbers[2:]
    else:
        params, rest = numbers[1:3], numbers[3:]
    width, height = int(rest[0]), int(rest[1])
    a = np.array(rest[2:2 + width * height], dtype=np.float64).reshape(height, width)
    size = int(params[0])
    if op == "median":
        out = ndimage.median_filter(a.astype(np.int64), size=size, mode="reflect")
    elif op == "mean":
        out = power_mean(a, size, int(params[1]) / 1000.0)
    elif op == "weighted":
        out = weighted(a, size)
    elif op == "contra":
        out = contra(a, size, int(params[1]) / 1000.0)
    elif op == "wiener":
        out = wiener(a, size)
    elif op == "ball":
        out = rolling_ball(a.astype(np.uint16), radius=size)
    elif op == "roller":
        background = rolling_ball(a.astype(np.uint16), radius=size).astype(np.float64)
        inside, surface = ball_surface(size)
        out = np.floor(ndimage.grey_dilation(background, footprint=inside, structure=surface,
                                             mode="reflect"))
    else:
        raise ValueError(op)
    return rounded(out).ravel().tolist()


def main():
    _, _mode, in_path, out_path = sys.argv
    lines = []
    with open(in_path) as f:
        for text in f:
            fields = text.split()
            if not fields:
                continue
            numbers = [fields[0]] + [int(v) for v in fields[1:]]
            lines.append(" ".join(str(v) for v in run(numbers)))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
