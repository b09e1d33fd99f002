"""Maps points piecewise linearly over the Delaunay triangulation of matched
pairs, with SciPy's LinearNDInterpolator.

Run with Debian's system python3:
  /usr/bin/python3 testing/scipy_linear_map.py map INPUT OUTPUT
INPUT holds lines "p x y u v" (a pair: (x, y) on the first gel is (u, v) on
the second) and lines "q x y" (a point to map). OUTPUT gets one line "u v"
per query point, in input order ("nan nan" outside the pairs' hull). Exits
with 3 when NumPy or SciPy is missing.
"""
import sys

try:
    import numpy as np
    from scipy.interpolate import LinearNDInterpolator
except ImportError:
    sys.exit(3)


def main():
    mode, source, target = sys.argv[1:4]
    if mode != "map":
        sys.exit(2)
    pairs, moved, queries = [], [], []
    with open(source) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "p":
                x, y, u, v = map(float, parts[1:5])
                pairs.append((x, y))
                moved.append((u, v))
            elif parts[0] == "q":
                queries.append((float(parts[1]), float(parts[2])))
    mapped = LinearNDInterpolator(np.array(pairs), np.array(moved))(np.array(queries))
    with open(target, "w") as out:
        for u, v in mapped:
            out.write("%.9g %.9g\n" % (u, v))


if __name__ == "__main__":
    main()
