"""Piecewise-linear interpolation through standards with NumPy.

Run with Debian's system python3:
  /usr/bin/python3 experiment/tests/numpy_interp.py interp INPUT OUTPUT
INPUT holds lines "s p v" (a standard of value v at position p, positions
ascending), "q p" (a position between the outermost standards: numpy.interp)
and "e p" (a position beyond them: the straight line through the two
standards at that end, from numpy.polyfit). OUTPUT gets one value a line
for each q and e line, in input order. Exits with 3 when NumPy is missing.
"""
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(3)


def main():
    mode, source, target = sys.argv[1:4]
    if mode != "interp":
        sys.exit(2)
    ps, vs, queries = [], [], []
    with open(source) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "s":
                ps.append(float(parts[1]))
                vs.append(float(parts[2]))
            else:
                queries.append((parts[0], float(parts[1])))
    ps, vs = np.array(ps), np.array(vs)
    low = np.polyfit(ps[:2], vs[:2], 1)
    high = np.polyfit(ps[-2:], vs[-2:], 1)
    with open(target, "w") as f:
        for kind, p in queries:
            if kind == "q":
                v = np.interp(p, ps, vs)
            else:
                v = np.polyval(low if p < ps[0] else high, p)
            f.write("%.12g\n" % v)


if __name__ == "__main__":
    main()
