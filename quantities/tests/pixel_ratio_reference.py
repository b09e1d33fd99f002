"""Reference results of SciPy and NumPy for the ratio histogram and the
pixel-volume tests.

Usage (Debian's system python3):
  /usr/bin/python3 quantities/tests/pixel_ratio_reference.py MODE INPUT OUTPUT

INPUT is JSON; exit status 3 means NumPy or SciPy is missing (the test
skips).

Modes:
  normfit  {"values"}: scipy.stats.norm.fit of the values, "mean sd".
  boxes    {"size": [w, h], "image0", "image1", ... (pixels row by row),
           "table", "percent": [p], "scales", "boxes": image, x, y, hw, hh
           five numbers a box}:
           first a line with each image's background level (the first value
           whose cumulative count exceeds round(percent / 100 x pixels),
           less one above 0), then one line per box: the scale times the sum
           of table[p] - table[level] over its pixels above the level.
"""
import json
import sys

MISSING = 3


def main():
    mode, source, target = sys.argv[1:4]
    try:
        import numpy as np
        from scipy import stats
    except ImportError:
        sys.exit(MISSING)
    with open(source) as f:
        data = json.load(f)
    out = []
    if mode == "normfit":
        mean, sd = stats.norm.fit(np.asarray(data[0]["values"], dtype=float))
        out.append("%.17g %.17g" % (mean, sd))
    elif mode == "boxes":
        data = data[0]
        w, h = int(data["size"][0]), int(data["size"][1])
        table = np.asarray(data["table"], dtype=np.float64)
        images = []
        while "image%d" % len(images) in data:
            images.append(np.asarray(data["image%d" % len(images)], dtype=np.int64).reshape(h, w))
        percent = data["percent"][0]
        levels = []
        for img in images:
            if percent > 0:
                counts = np.bincount(img.ravel(), minlength=65536)
                limit = np.round(percent * 0.01 * img.size)
                v = int(np.argmax(np.cumsum(counts) > limit))
                levels.append(v - 1 if v > 0 else 0)
            else:
                levels.append(0)
        out.append(" ".join(str(v) for v in levels))
        b = [int(v) for v in data["boxes"]]
        for k, x, y, hw, hh in zip(b[0::5], b[1::5], b[2::5], b[3::5], b[4::5]):
            img, level = images[k], levels[k]
            box = img[y - hh:y + hh + 1, x - hw:x + hw + 1]
            above = box > level
            total = (table[box[above]] - table[level]).sum()
            out.append("%.17g" % (data["scales"][k] * total))
    else:
        sys.exit(2)
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
