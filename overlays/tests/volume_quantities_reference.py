"""Reference quantities of volumes, with NumPy and SciPy.

Run with Debian's system python3:
  /usr/bin/python3 overlays/tests/volume_quantities_reference.py MODE INPUT OUTPUT
INPUT is one JSON object; OUTPUT gets one number a line (repr precision).

"quantities": {"width", "height", "pixels" (rows bottom first), "table",
    "scale", "area", "volumes": [{"type", "box": [left, bottom, right,
    top], "mask": rows bottom first of "0"/"1"}]}. Per volume: raw sum,
    pixel count, minimum, maximum, numpy.std (ddof 0) of the table values
    inside times the scale, then the ring (binary_dilation of the mask by
    a 3 x 3 square minus the mask, clipped to the image): its sum times the
    scale and its count. Then the global background per pixel (the
    Background volumes' raw sums over their counts), and per volume the
    Global and the Local adjusted volumes.
"curves": {"x", "y", "query", "degree" or "interp": true}: numpy.polyfit of
    that degree evaluated at the queries, or numpy.interp at them.
Exits with 3 when NumPy or SciPy is missing.
"""
import json
import sys

try:
    import numpy as np
    from scipy import ndimage
except ImportError:
    sys.exit(3)

BACKGROUND = 2
MARGIN = 2


def quantities(case):
    w, h = case["width"], case["height"]
    stored = np.array(case["pixels"], dtype=np.int64).reshape(h, w)
    table = np.array(case["table"], dtype=np.int64)
    values = table[stored]
    s, a = case["scale"], case["area"]
    out, rows = [], []
    for vol in case["volumes"]:
        left, bottom, right, top = vol["box"]
        # The mask on a canvas wider than the image, so that mask pixels off
        # the image still give ring pixels on it.
        canvas = np.zeros((h + 2 * MARGIN, w + 2 * MARGIN), dtype=bool)
        for j, row in enumerate(vol["mask"]):
            for i, bit in enumerate(row):
                x, y = left + i, bottom + j
                if bit == "1" and -MARGIN <= x < w + MARGIN and -MARGIN <= y < h + MARGIN:
                    canvas[y + MARGIN, x + MARGIN] = True
        ring = ndimage.binary_dilation(canvas, structure=np.ones((3, 3), bool)) & ~canvas
        inside = canvas[MARGIN:MARGIN + h, MARGIN:MARGIN + w]
        ring = ring[MARGIN:MARGIN + h, MARGIN:MARGIN + w]
        v = values[inside]
        raw = s * float(v.sum())
        n = int(v.size)
        ring_sum = s * float(values[ring].sum())
        ring_n = int(ring.sum())
        out += [raw, n, s * float(v.min()) if n else 0.0, s * float(v.max()) if n else 0.0,
                s * float(np.std(v.astype(np.float64))) if n else 0.0, ring_sum, ring_n]
        rows.append((vol["type"], raw, n, ring_sum, ring_n))
    bg_raw = sum(r[1] for r in rows if r[0] == BACKGROUND)
    bg_n = sum(r[2] for r in rows if r[0] == BACKGROUND)
    g = bg_raw / bg_n if bg_n else 0.0
    out.append(g)
    for _, raw, n, ring_sum, ring_n in rows:
        local = ring_sum / ring_n if ring_n else 0.0
        out += [a * (raw - g * n), a * (raw - local * n)]
    return out


def curves(case):
    x, y, q = np.array(case["x"]), np.array(case["y"]), np.array(case["query"])
    if case.get("interp"):
        return list(np.interp(q, x, y))
    return list(np.polyval(np.polyfit(x, y, case["degree"]), q))


def main():
    mode, source, target = sys.argv[1:4]
    with open(source) as f:
        case = json.load(f)
    if mode == "quantities":
        out = quantities(case)
    elif mode == "curves":
        out = curves(case)
    else:
        sys.exit(2)
    with open(target, "w") as f:
        f.write("".join(repr(float(v)) + "\n" for v in out))


if __name__ == "__main__":
    main()
