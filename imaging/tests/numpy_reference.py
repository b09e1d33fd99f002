"""Reference results for the image processing tests, computed with NumPy.

Usage: numpy_reference.py MODE INPUT.txt OUTPUT.txt

Each input line is one case of whitespace-separated integers; each output
line answers the case on the same line. Images are given as WIDTH HEIGHT and
WIDTH * HEIGHT values, rows from the bottom of the image upwards, so array
row 0 is the bottom row: shown by NumPy (row 0 on top) the image is upside
down, and its turning directions are the other way round.

Modes:
  orient   OP WIDTH HEIGHT VALUES  -> WIDTH HEIGHT VALUES of the result, for
           OP 0 quarter turn counter-clockwise, 1 clockwise, 2 half turn,
           3 vertical flip, 4 horizontal flip (every row mirrored)
  box      WIDTH HEIGHT X0 Y0 X1 Y1 VALUES -> COUNT SUM MIN MAX MEAN of the
           box limited to the image (MEAN rounded half to even)
  regions  WIDTH HEIGHT TOP VALUES -> 1 when more of the 10 x 3 cells hold
           more values 0..TOP at or above their mean than at or below it
  lookup   WIDTH HEIGHT VALUES LENGTH TABLE -> the values mapped through the
           table (indices beyond it take its last entry)

Exit status 3 means NumPy is missing.
"""
import sys

try:
    import numpy as np
except ImportError:  # the test skips on exit status 3
    sys.exit(3)


def image(numbers):
    width, height = numbers[0], numbers[1]
    values = np.array(numbers[2:2 + width * height], dtype=np.int64)
    return values.reshape(height, width), numbers[2 + width * height:]


def orient(numbers):
    op = numbers[0]
    a, _ = image(numbers[1:])
    if op == 0:
        r = np.rot90(a, -1)
    elif op == 1:
        r = np.rot90(a, 1)
    elif op == 2:
        r = np.rot90(a, 2)
    elif op == 3:
        r = np.flipud(a)
    else:
        r = np.fliplr(a)
    return [r.shape[1], r.shape[0]] + r.ravel().tolist()


def rounded_mean(cell):
    return int(np.round(cell.sum() / cell.size)) if cell.size else 0


def box(numbers):
    width, height, x0, y0, x1, y1 = numbers[:6]
    a, _ = image([width, height] + numbers[6:])
    if width <= 0 or height <= 0 or x0 > x1 or y0 > y1:
        return [0, 0, 0, 0, 0]
    x0, x1 = np.clip([x0, x1], 0, width - 1)
    y0, y1 = np.clip([y0, y1], 0, height - 1)
    cell = a[y0:y1 + 1, x0:x1 + 1]
    return [cell.size, int(cell.sum()), int(cell.min()), int(cell.max()), rounded_mean(cell)]


def regions(numbers):
    width, height, top = numbers[:3]
    a, _ = image([width, height] + numbers[3:])
    high = 0
    for r in range(3):
        for c in range(10):
            cell = a[r * height // 3:(r + 1) * height // 3, c * width // 10:(c + 1) * width // 10]
            if cell.size == 0:
                continue
            m = rounded_mean(cell)
            counted = cell[cell <= top]
            if np.count_nonzero(counted >= m) > np.count_nonzero(counted <= m):
                high += 1
    return [1 if high > 30 - high else 0]


def lookup(numbers):
    a, rest = image(numbers)
    table = np.array(rest[1:1 + rest[0]], dtype=np.int64)
    return [int(v) for v in table[np.clip(a, 0, len(table) - 1)].ravel()]


def main():
    mode, source, target = sys.argv[1:4]
    answer = {"orient": orient, "box": box, "regions": regions, "lookup": lookup}[mode]
    with open(source) as f, open(target, "w") as out:
        for line in f:
            if line.strip():
                out.write(" ".join(str(v) for v in answer([int(t) for t in line.split()])) + "\n")


main()
