"""Density traces and cross-sections of seeded scans by NumPy.

usage: trace_reference.py MODE INPUT OUTPUT

MODE trace: INPUT holds "seed width height bits column". The scan is drawn
from numpy.random.RandomState(seed) (image[row, column], 0 .. 2^bits - 1)
with the quantity table t[v] = rint(65535 (v / top)^2.2). OUTPUT gets four
lines of integers: the pixels row by row, the table, the traced column
t[image[:, column]] and its integer 1-2-1 smoothing (ends the halved sum of
their pair, interior (a + 2 b + c) // 4).

MODE section: INPUT holds "width height", the pixels row by row, the
length of the scan's quantity table and the table, then the pixel
"column row"; OUTPUT gets table[image[row, :]] and table[image[:, column]],
one line each.
"""
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(3)


def smooth121(v):
    v = v.astype(np.int64)
    out = np.empty_like(v)
    out[0] = (v[0] + v[1]) // 2
    out[-1] = (v[-2] + v[-1]) // 2
    out[1:-1] = (v[:-2] + 2 * v[1:-1] + v[2:]) // 4
    return out


def line(values):
    return " ".join(str(int(x)) for x in values)


def trace(words):
    seed, width, height, bits, column = (int(w) for w in words)
    top = (1 << bits) - 1
    rng = np.random.RandomState(seed)
    image = rng.randint(0, top + 1, size=(height, width))
    # A few dark bands so that the trace has peaks over a background.
    image[height // 3: height // 3 + 4, :] = top
    table = np.rint(65535.0 * (np.arange(top + 1) / top) ** 2.2).astype(np.int64)
    traced = table[image[:, column]]
    return [line(image.ravel()), line(table), line(traced), line(smooth121(traced))]


def section(words):
    values = [int(w) for w in words]
    width, height = values[0], values[1]
    at = 2 + width * height
    image = np.array(values[2:at]).reshape(height, width)
    length = values[at]
    table = np.array(values[at + 1:at + 1 + length])
    column, row = values[at + 1 + length:at + 3 + length]
    return [line(table[image[row, :]]), line(table[image[:, column]])]


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("trace", "section"):
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[2]) as f:
        words = f.read().split()
    lines = trace(words) if sys.argv[1] == "trace" else section(words)
    with open(sys.argv[3], "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
