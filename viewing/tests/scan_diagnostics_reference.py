"""NumPy reference of the scan checks, from the definitions of the checks.

Usage: scan_diagnostics_reference.py MODE INPUT OUTPUT

INPUT holds whitespace-separated integers: width, height, top of the value
range, the box (x0, y0, x1, y1, inclusive) and the pixels row by row (row
r at r * width). MODE:
  saturated   the number of pixels of the box above the threshold
  even_odd    the line averages, the even and odd averages, then the
              maximum and average difference in percent, or "na na"
  line_shift  the eleven errors of shifts -5 to +5, or "none"
"""
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(3)


def half_up(x):
    return np.floor(np.asarray(x, dtype=np.float64) + 0.5).astype(np.int64)


def main():
    mode, source, target = sys.argv[1:4]
    values = np.array(open(source).read().split(), dtype=np.int64)
    width, height, top, x0, y0, x1, y1 = values[:7]
    image = values[7:7 + width * height].reshape(height, width)
    box = image[y0:y1 + 1, x0:x1 + 1]
    out = []
    if mode == "saturated":
        threshold = min(top - 1, int(half_up(0.99 * top)))
        out.append(str(int(np.count_nonzero(box > threshold))))
    elif mode == "even_odd":
        lines = half_up(box.sum(axis=1) / box.shape[1])
        even, odd = lines[0::2], lines[1::2]
        even_avg, odd_avg = int(half_up(even.mean())), int(half_up(odd.mean()))
        pairs = len(lines) // 2
        d = np.abs(lines[0:2 * pairs:2] - lines[1:2 * pairs:2])
        out += [str(int(v)) for v in lines] + [str(even_avg), str(odd_avg)]
        if even_avg == 0:
            out += ["na", "na"]
        else:
            out += [repr(d.max() * 100.0 / even_avg), repr(d.sum() * 100.0 / (pairs * even_avg))]
    elif mode == "line_shift":
        w = x1 - x0 + 1
        img = image.astype(np.float64)
        errors = np.zeros(11)
        used = 0
        for y in range(y0, y1, 2):
            a = np.sum(img[y, x0:x1 + 1] ** 2)
            if a == 0:
                continue
            used += 1
            for i, s in enumerate(range(-5, 6)):
                b = np.sum((img[y, x0:x1 + 1] - img[y + 1, x0 + s:x1 + 1 + s]) ** 2)
                errors[i] += b / (w * a)
        out += ["none"] if used == 0 else [repr(e * 100.0 / used) for e in errors]
    else:
        sys.exit(2)
    open(target, "w").write(" ".join(out) + "\n")


main()
