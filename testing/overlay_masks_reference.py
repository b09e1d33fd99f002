"""Reference masks of outlines and contours, with matplotlib and SciPy.

Run with Debian's system python3:
  /usr/bin/python3 testing/overlay_masks_reference.py masks INPUT OUTPUT
INPUT holds one case a line:
  "lasso L B R T n x0 y0 ... x(n-1) y(n-1)": the corners of a closed outline
      and the pixel box {left, bottom, right, top} it lies in; OUTPUT gets
      "mask ROWS", "edge ROWS" and "centroid X Y", where ROWS are the box's
      rows bottom first, each a string of 0 and 1 left first, joined by "/".
      Mask: Path.contains_points at pixel centres; edge: mask minus its 3x3
      erosion; centroid: the floored means of the pixels inside.
  "contour W H T PX PY v...": an image (rows bottom first), a level and a
      pixel; OUTPUT gets "mask ROWS" over the whole image: the 4-connected
      component of pixels >= T holding (PX, PY), holes filled.
Exits with 3 when NumPy, SciPy or matplotlib is missing.
"""
import sys

try:
    import numpy as np
    from matplotlib.path import Path
    from scipy import ndimage
except ImportError:
    sys.exit(3)


def rows(mask):
    return "/".join("".join("1" if v else "0" for v in row) for row in mask)


def lasso(parts):
    left, bottom, right, top, n = (int(v) for v in parts[:5])
    pts = np.array([float(v) for v in parts[5:5 + 2 * n]]).reshape(n, 2)
    path = Path(np.vstack([pts, pts[:1]]), closed=True)
    xs, ys = np.meshgrid(np.arange(left, right + 1), np.arange(bottom, top + 1))
    centres = np.column_stack([xs.ravel() + 0.5, ys.ravel() + 0.5])
    mask = path.contains_points(centres).reshape(xs.shape)
    edge = mask & ~ndimage.binary_erosion(mask, structure=np.ones((3, 3), bool), border_value=0)
    out = ["mask " + rows(mask), "edge " + rows(edge)]
    if mask.any():
        out.append("centroid %d %d" % (int(np.floor(xs[mask].mean())), int(np.floor(ys[mask].mean()))))
    else:
        out.append("centroid none")
    return out


def contour(parts):
    w, h, t, px, py = (int(v) for v in parts[:5])
    img = np.array([int(v) for v in parts[5:5 + w * h]]).reshape(h, w)
    labels, _ = ndimage.label(img >= t, structure=[[0, 1, 0], [1, 1, 1], [0, 1, 0]])
    comp = labels == labels[py, px]
    return ["mask " + rows(ndimage.binary_fill_holes(comp))]


def main():
    mode, source, target = sys.argv[1:4]
    if mode != "masks":
        sys.exit(2)
    out = []
    with open(source) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            out += lasso(parts[1:]) if parts[0] == "lasso" else contour(parts[1:])
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


main()
