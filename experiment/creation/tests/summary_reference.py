"""Figures of the experiment summary by SciPy and NumPy.

usage: summary_reference.py figures INPUT OUTPUT

INPUT is JSON: {"gels": [[quantity or null per master spot], ...] (gel 0
the master), "pairs": [[a, b], ...], "sets": [[gel, ...], ...]}. OUTPUT
gets, per pair, "r" and scipy.stats.pearsonr of the float32 log10
quantities of the spots where both quantities are above 0 ("nan" with
fewer than two); then per set "cv", the number of spots every gel of the
set holds and the mean over them of std(ddof=1) / mean * 100 and of
std(ddof=0) / mean * 100 (0 for a spot whose mean is not above 0), "nan"
without spots. Numbers as %.17g.
"""
import json
import sys

try:
    import numpy as np
    from scipy import stats
except ImportError:
    sys.exit(3)


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "figures":
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[2]) as f:
        data = json.load(f)
    gels = data["gels"]
    lines = []
    for a, b in data["pairs"]:
        xs, ys = [], []
        for qa, qb in zip(gels[a], gels[b]):
            if qa is not None and qb is not None and qa > 0 and qb > 0:
                xs.append(np.log10(np.float32(qa)))
                ys.append(np.log10(np.float32(qb)))
        if len(xs) < 2:
            lines.append("r nan")
        else:
            r = stats.pearsonr(np.asarray(xs, dtype=np.float64), np.asarray(ys, dtype=np.float64))[0]
            lines.append("r %.17g" % r)
    for members in data["sets"]:
        unbiased, biased = [], []
        for i in range(len(gels[0])):
            values = [gels[m][i] for m in members]
            if any(v is None for v in values):
                continue
            v = np.asarray(values, dtype=np.float64)
            mean = v.mean()
            if mean > 0 and len(v) >= 2:
                unbiased.append(v.std(ddof=1) / mean * 100)
                biased.append(v.std(ddof=0) / mean * 100)
            else:
                unbiased.append(0.0)
                biased.append(0.0)
        if unbiased:
            lines.append("cv %d %.17g %.17g" % (len(unbiased), np.mean(unbiased), np.mean(biased)))
        else:
            lines.append("cv 0 nan nan")
    with open(sys.argv[3], "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
