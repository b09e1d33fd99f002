"""The quantitative set's rule, written plainly over exported quantities.

usage: quant_set_reference.py select INPUT OUTPUT

INPUT is JSON: {"quantities": "<tsv path>", "cases": [{"a": k, "b": k,
"method": 1-4, "upper": u, "lower": l}, ...]}. The TSV file has a header
line, then one line a master spot: the spot index, then for each gel its
quantity and a 0/1 column of whether it is matched to the master. A spot
unmatched in either gel is a qualitative change and is never selected here
(the sets compared leave qualitative changes out). OUTPUT gets one line a
case: the selected spot indexes, space-separated.
"""
import json
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(3)


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "select":
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[2]) as f:
        request = json.load(f)
    table = np.loadtxt(request["quantities"], delimiter="\t", skiprows=1, ndmin=2)
    spots = table[:, 0].astype(int)
    lines = []
    for case in request["cases"]:
        a, b = case["a"], case["b"]
        qa = table[:, 1 + 2 * (a - 1)].astype(np.float32).astype(np.float64)
        qb = table[:, 1 + 2 * (b - 1)].astype(np.float32).astype(np.float64)
        matched = (table[:, 2 + 2 * (a - 1)] == 1) & (table[:, 2 + 2 * (b - 1)] == 1)
        u = float(np.float32(case["upper"]))
        low = float(np.float32(case["lower"]))
        method = case["method"]
        if method == 1:
            chosen = qb > u * qa
        elif method == 2:
            chosen = qb < low * qa
        elif method == 3:
            chosen = (low * qa <= qb) & (qb <= u * qa)
        else:
            chosen = (qb < low * qa) | (qb > u * qa)
        chosen &= matched
        lines.append(" ".join(str(s) for s in spots[chosen]))
    with open(sys.argv[3], "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
