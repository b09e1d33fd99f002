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


def main():
    warnings.simplefilter("ignore")
    mode, src, dst = sys.argv[1:4]
    data = json.load(open(src))
    log = bool(data.get("log"))
    pairs = data.get("pairs")
    lines = []
    for a_raw, b_raw in zip(data["a"], data["b"]):
        a = prepared(a_raw, log)
        b = prepared(b_raw, log)
        a_ok, b_ok = a[~np.isnan(a)], b[~np.isnan(b)]
        t = np.nan
        constant = len(a_ok) and len(b_ok) and np.ptp(a_ok) == 0 and np.ptp(b_ok) == 0
        if len(a_ok) > 1 and len(b_ok) > 1 and not constant:
            t = stats.ttest_ind(a_ok, b_ok, equal_var=True).pvalue
        u = stats.mannwhitneyu(a_ok, b_ok, method="exact", alternative="two-sided").pvalue
        w = np.nan
        if pairs is not None and len(a) == len(b) == len(pairs):
            w = signed_rank_p(a - b[np.asarray(pairs)])
        lines.append(" ".join(repr(float(x)) for x in (t, u, w)))
    with open(dst, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
