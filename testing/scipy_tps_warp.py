"""Warps points with a thin-plate spline through SciPy's RBFInterpolator.

Run with Debian's system python3:
  /usr/bin/python3 testing/scipy_tps_warp.py warp INPUT OUTPUT
INPUT holds lines "c x y u v" (a control point at (x, y) that moves to
(u, v)) and lines "q x y" (a point to warp). OUTPUT gets one line "u v" per
query point, in input order. A line "w" starts another warp of its own
control and query points (SciPy's import costs more than a spline): OUTPUT
then holds the points of each warp in turn. Exits with 3 when NumPy or
SciPy is missing.
"""
import sys

try:
    import numpy as np
    from scipy.interpolate import RBFInterpolator
except ImportError:
    sys.exit(3)


def warped(controls, moved, queries):
    spline = RBFInterpolator(np.array(controls), np.array(moved), kernel="thin_plate_spline")
    q = np.array(queries)
    return q + spline(q)


def main():
    mode, source, target = sys.argv[1:4]
    if mode != "warp":
        sys.exit(2)
    warps = [([], [], [])]
    with open(source) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            controls, moved, queries = warps[-1]
            if parts[0] == "w":
                if controls or queries:
                    warps.append(([], [], []))
            elif parts[0] == "c":
                x, y, u, v = map(float, parts[1:5])
                controls.append((x, y))
                moved.append((u - x, v - y))
            elif parts[0] == "q":
                queries.append((float(parts[1]), float(parts[2])))
    with open(target, "w") as f:
        for controls, moved, queries in warps:
            for u, v in warped(controls, moved, queries):
                f.write("%.9f %.9f\n" % (u, v))


if __name__ == "__main__":
    main()
