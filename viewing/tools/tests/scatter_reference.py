"""Least-squares lines of scatter plots by SciPy and NumPy.

usage: scatter_reference.py fit INPUT OUTPUT

INPUT holds the cases as JSON: a
list of {"x": [...], "y": [...]}. OUTPUT gets one line a case:
linregress slope, intercept and r, then numpy.polyfit slope and
intercept, each as %.17g.
"""
import json
import sys

try:
    import numpy as np
    from scipy import stats
except ImportError:
    sys.exit(3)


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "fit":
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[2]) as f:
        cases = json.load(f)
    lines = []
    for case in cases:
        x = np.asarray(case["x"], dtype=float)
        y = np.asarray(case["y"], dtype=float)
        fit = stats.linregress(x, y)
        slope, intercept = np.polyfit(x, y, 1)
        lines.append(" ".join("%.17g" % v for v in (fit.slope, fit.intercept, fit.rvalue, slope, intercept)))
    with open(sys.argv[3], "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
