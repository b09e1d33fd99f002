"""Reference p values of the statistical sets' tests, spot by spot.

Usage: statistical_sets_reference.py MODE INPUT OUTPUT

INPUT is JSON: {"a": [[...] per spot], "b": [[...] per spot], "pairs": [...],
"log": bool}. With "log" a value of 0 or below has no logarithm and is left
out (for the paired test its pair is left out). "pairs"[k] is the index in b
of the sample paired with a[k].

MODE "p" writes, one line per spot, the two-sided p of scipy's pooled
ttest_ind, of mannwhitneyu(method="exact") and of the exact signed-rank test
(every sign assignment of the ranks 1..n enumerated in numpy, after the zero
differences are dropped, a half rank sum from ties taken at the next whole
number); "nan" where a test has no value. Two samples that are each
constant have no t statistic (SciPy then divides rounding noise by
rounding noise): their t p is "nan".
"""
import json
import sys
import warnings

try:
    import numpy as np
    from scipy import stats
except ImportError:
    sys.exit(3)


def prepared(values, log):
    v = np.asarray(values, dtype=float)
    if not log:
        return v
    out = np.full(v.shape, np.nan)
    out[v > 0] = np.log(v[v > 0])
    return out


_SIGNS = {}


def signed_rank_p(d):
    d = d[~np.isnan(d)]
    d = d[d != 0]
    n = len(d)
    if n == 0:
        return float("nan")
    ranks = stats.rankdata(np.abs(d))
    # Tied differences give a rank sum of a half; a table of whole critical
    # values reads it as the next whole number.
    t = np.ceil(min(ranks[d > 0].sum(), ranks[d < 0].sum()))
    if n not in _SIGNS:
        grid = (np.arange(2 ** n)[:, None] >> np.arange(n)[None, :]) & 1
        plus = grid @ np.arange(1, n + 1)
        total = n * (n + 1) / 2
        _SIGNS[n] = np.minimum(plus, total - plus)
    return float(np.mean(_SIGNS[n] <= t + 1e-9))


def unpaired_p(a_rows, b_rows):
    """The t and Mann-Whitney p of every spot. Neither test minds the order
    of a sample's values, so the spots whose samples have the same sizes are
    tested together, a row each: one call of SciPy for thousands of spots."""
    t = np.full(len(a_rows), np.nan)
    u = np.full(len(a_rows), np.nan)
    sizes = {}
    for i, (a, b) in enumerate(zip(a_rows, b_rows)):
        sizes.setdefault((len(a), len(b)), []).append(i)
    for (na, nb), rows in sizes.items():
        if na == 0 or nb == 0:
            for i in rows:
                u[i] = stats.mannwhitneyu(a_rows[i], b_rows[i], method="exact", alternative="two-sided").pvalue
            continue
        a = np.array([a_rows[i] for i in rows]).reshape(len(rows), na)
        b = np.array([b_rows[i] for i in rows]).reshape(len(rows), nb)
        u[rows] = stats.mannwhitneyu(a, b, method="exact", alternative="two-sided", axis=1).pvalue
        if na > 1 and nb > 1:
            p = stats.ttest_ind(a, b, equal_var=True, axis=1).pvalue
            p[(np.ptp(a, axis=1) == 0) & (np.ptp(b, axis=1) == 0)] = np.nan
            t[rows] = p
    return t, u


def main():
    warnings.simplefilter("ignore")
    mode, src, dst = sys.argv[1:4]
    data = json.load(open(src))
    log = bool(data.get("log"))
    pairs = data.get("pairs")
    a_all = [prepared(v, log) for v in data["a"]]
    b_all = [prepared(v, log) for v in data["b"]]
    t, u = unpaired_p([a[~np.isnan(a)] for a in a_all], [b[~np.isnan(b)] for b in b_all])
    lines = []
    for i, (a, b) in enumerate(zip(a_all, b_all)):
        w = np.nan
        if pairs is not None and len(a) == len(b) == len(pairs):
            w = signed_rank_p(a - b[np.asarray(pairs)])
        lines.append(" ".join(repr(float(x)) for x in (t[i], u[i], w)))
    with open(dst, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
