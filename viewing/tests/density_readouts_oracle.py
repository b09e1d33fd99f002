"""NumPy's answers for the density readout tests.

Usage: density_readouts_oracle.py MODE INPUT.json OUTPUT.txt
Exit status 3 means NumPy is missing (the test then skips).

The input holds a scan: its width and height, its pixels row by row from
row 0, its quantity table, its quantity scale and its size in mm.
  box:       for every box [x0, y0, x1, y1] (inclusive, maybe over the
             border) one line: area, left, bottom, right, top (mm), volume,
             average quantity, pixel count, total and average encoding,
             total and average raw code, over the box clipped to the scan.
  histogram: the counts of the pixels of the box "visible" over the bin
             edges "edges", one line.
The output is whitespace-separated numbers.
"""
import json
import sys


def main():
    mode, inp, out = sys.argv[1:4]
    try:
        import numpy as np
    except ImportError as error:
        sys.stderr.write("missing module: %s\n" % error)
        return 3
    with open(inp) as f:
        scan = json.load(f)
    w, h = scan["width"], scan["height"]
    pixels = np.array(scan["pixels"], dtype=np.int64).reshape(h, w)
    lines = []
    if mode == "box":
        table = np.array(scan["table"], dtype=np.float64)
        a = np.float64(np.float32(scan["width_mm"])) / w
        b = np.float64(np.float32(scan["height_mm"])) / h
        scale = scan["scale"]
        for x0, y0, x1, y1 in scan["boxes"]:
            x0, y0 = max(x0, 0), max(y0, 0)
            x1, y1 = min(x1, w - 1), min(y1, h - 1)
            raw = pixels[y0:y1 + 1, x0:x1 + 1]
            n = raw.size
            enc = table[np.minimum(raw, len(table) - 1)].sum()
            rsum = raw.sum()
            left, bottom, right, top = a * x0, b * y0, a * (x1 + 1), b * (y1 + 1)
            area = (right - left) * (top - bottom)
            volume = enc * a * b * scale
            lines.append([area, left, bottom, right, top, volume, enc / n * scale, n, enc, enc / n,
                          rsum, rsum / n])
    elif mode == "histogram":
        x0, y0, x1, y1 = scan["visible"]
        visible = pixels[y0:y1 + 1, x0:x1 + 1].ravel()
        counts, _ = np.histogram(visible, bins=np.array(scan["edges"], dtype=np.float64))
        lines.append(counts.tolist())
    else:
        sys.stderr.write("unknown mode %s\n" % mode)
        return 1
    with open(out, "w") as f:
        for line in lines:
            f.write(" ".join(repr(float(v)) for v in line) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
