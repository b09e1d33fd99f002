"""Reference values for the numerics tests, computed with NumPy and SciPy.

Usage: scipy_oracle.py COMMAND INPUT.json OUTPUT.txt

INPUT is a JSON object whose fields depend on the command; OUTPUT receives
whitespace-separated numbers ("nan" where SciPy has no value) in the order the
command documents. Exit status 3 means NumPy or SciPy is missing.
"""
import json
import sys
import warnings

try:
    import numpy as np
    import scipy
    from scipy import interpolate, optimize, stats
except ImportError:  # the test skips on exit status 3
    sys.exit(3)

warnings.simplefilter("ignore")
LEVELS = [0.10, 0.05, 0.02, 0.01]
# The exact p of a critical statistic can equal the level itself (1/20 * 2 for
# U = 0 with samples of 1 and 19); a relative margin keeps such ties in.
MARGIN = 1 + 1e-9


def t_table(args):
    """Per row [significance, df, table value]: the exact quantile and the
    two-tailed p of the table value."""
    out = []
    for sig, df, value in args["rows"]:
        out.append(stats.t.ppf(1 - sig / 2, df))
        out.append(2 * stats.t.sf(value, df))
    return out


def u_samples(n, m, u):
    """Samples of n and m values whose Mann-Whitney U (for the first) is u."""
    y = list(range(m))
    x = []
    rest = u
    for _ in range(n):
        c = min(m, rest)
        rest -= c
        x.append(c - 0.5)
    return x, y


def largest_significant(p_of, top):
    """Per level, the largest statistic in 0..top whose p is within the level
    (-1 when none); p_of is non-decreasing, so each level is a bisection."""
    cache = {}

    def p(s):
        if s not in cache:
            cache[s] = p_of(s)
        return cache[s]

    crit = []
    for level in LEVELS:
        lo, hi = -1, top + 1
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if p(mid) <= level * MARGIN:
                lo = mid
            else:
                hi = mid
        crit.append(lo)
    return crit


def mann_whitney_table(args):
    """Per [n, m]: the critical U at 0.10, 0.05, 0.02, 0.01 (-1 when none).
    The p of every U up to the top comes from one call, a row of samples
    each: one call per table cell instead of one per step of each level's
    bisection."""
    out = []
    for n, m in args["sizes"]:
        top = n * m // 2
        rows = [u_samples(n, m, u) for u in range(top + 1)]
        p = stats.mannwhitneyu(np.array([x for x, _ in rows]), np.array([y for _, y in rows]), method="exact",
                               alternative="two-sided", axis=1).pvalue
        out.extend(largest_significant(lambda u: p[u], top))
    return out


def signed_differences(n, t):
    """n differences with ranks 1..n whose negative ones sum to rank t."""
    negative = set()
    rest = t
    for r in range(n, 0, -1):
        if r <= rest:
            negative.add(r)
            rest -= r
    return [-r if r in negative else r for r in range(1, n + 1)]


def wilcoxon_table(args):
    """Per n: the critical T at 0.10, 0.05, 0.02, 0.01 (-1 when none)."""
    out = []
    for n in args["sizes"]:
        def p_of(t):
            return stats.wilcoxon(signed_differences(n, t), method="exact").pvalue
        out.extend(largest_significant(p_of, n * (n + 1) // 4))
    return out


def two_sample(args):
    """Per case {a, b}: p of ttest_ind, mannwhitneyu, wilcoxon (nan when SciPy
    gives none or refuses)."""
    out = []
    for case in args["cases"]:
        a = np.array(case["a"], dtype=np.float32).astype(float)
        b = np.array(case["b"], dtype=np.float32).astype(float)
        try:
            out.append(stats.ttest_ind(a, b).pvalue)
        except Exception:
            out.append(float("nan"))
        try:
            out.append(stats.mannwhitneyu(a, b, alternative="two-sided").pvalue)
        except Exception:
            out.append(float("nan"))
        try:
            out.append(stats.wilcoxon(a, b).pvalue if len(a) == len(b) else float("nan"))
        except Exception:
            out.append(float("nan"))
    return out


def wilcoxon_omit(args):
    """Per case {a, b} (null for a missing value): the signed-rank statistic
    and two-sided p of scipy.stats.wilcoxon with the incomplete pairs left
    out."""
    out = []
    for case in args["cases"]:
        a = np.array([np.nan if v is None else v for v in case["a"]], dtype=np.float32)
        b = np.array([np.nan if v is None else v for v in case["b"]], dtype=np.float32)
        result = stats.wilcoxon(a.astype(float), b.astype(float), nan_policy="omit")
        out.extend([result.statistic, result.pvalue])
    return out


def thin_plate(args):
    """Thin-plate spline through source -> target, at the query points (x, y each)."""
    rbf = interpolate.RBFInterpolator(np.array(args["source"]), np.array(args["target"]),
                                      kernel="thin_plate_spline")
    return rbf(np.array(args["query"])).ravel().tolist()


def polynomial(args):
    """Least-squares polynomial of the degree: coefficients low to high, R^2."""
    x, y = np.array(args["x"]), np.array(args["y"])
    c = np.polyfit(x, y, args["degree"])
    fit = np.polyval(c, x)
    r2 = 1 - np.sum((y - fit) ** 2) / np.sum((y - y.mean()) ** 2)
    return list(c[::-1]) + [r2]


def polynomial_fit(args):
    """Per case {x, y, degree}: the least-squares polynomial fitted on x mapped
    to [-1, 1] (well conditioned wherever x lies): its values at x, then R^2."""
    out = []
    for case in args["cases"]:
        x, y = np.array(case["x"]), np.array(case["y"])
        fit = np.polynomial.Polynomial.fit(x, y, case["degree"])(x)
        out.extend(fit)
        out.append(1 - np.sum((y - fit) ** 2) / np.sum((y - y.mean()) ** 2))
    return out


def logistic(args):
    """Four-parameter logistic by curve_fit: A, B, C, D, then the fit at query."""
    x, y = np.array(args["x"]), np.array(args["y"])

    def model(x, a, b, c, d):
        return (a - d) / (1 + (x / c) ** b) + d

    order = np.argsort(x)
    p0 = [y[order[0]], 1.0, float(np.median(x)), y[order[-1]]]
    p, _ = optimize.curve_fit(model, x, y, p0=p0, maxfev=20000)
    return list(p) + list(model(np.array(args["query"]), *p))


def spline(args):
    """Natural cubic spline through the points, at query."""
    x, y = np.array(args["x"]), np.array(args["y"])
    order = np.argsort(x)
    cs = interpolate.CubicSpline(x[order], y[order], bc_type="natural")
    return list(cs(np.array(args["query"])))


def point_to_point(args):
    x, y = np.array(args["x"]), np.array(args["y"])
    order = np.argsort(x)
    return list(np.interp(np.array(args["query"]), x[order], y[order]))


def elder_southern(args):
    """(y - Y0)(x - X0) = K as x y = Y0 x + X0 y + (K - X0 Y0): X0, Y0, K."""
    x, y = np.array(args["x"]), np.array(args["y"])
    design = np.column_stack([x, y, np.ones_like(x)])
    (y0, x0, _), *_ = np.linalg.lstsq(design, x * y, rcond=None)
    k = np.mean((x - x0) * (y - y0))
    return [x0, y0, k]


def gaussian_sum(args):
    """Least squares (trust region reflective, the bounds as the C++ fit's) of
    b + sum h exp(-((x - cx)/sx)^2 - ((y - cy)/sy)^2) over a window of data:
    the fitted (cx, cy, sx, sy, h) of each component, then b, then the
    residual sum of squares."""
    nx, ny = args["nx"], args["ny"]
    data = np.array(args["data"]).reshape(ny, nx)
    x = args["x0"] + np.arange(nx)[None, :]
    y = args["y0"] + np.arange(ny)[:, None]
    start = np.array(args["start"], dtype=float)
    k = (len(start) - 1) // 5

    def model(p):
        m = np.full((ny, nx), p[-1])
        for c in range(k):
            cx, cy, sx, sy, h = p[5 * c:5 * c + 5]
            m = m + h * np.exp(-((x - cx) / sx) ** 2 - ((y - cy) / sy) ** 2)
        return m

    lo = [-np.inf] * len(start)
    hi = [np.inf] * len(start)
    for c in range(k):
        lo[5 * c + 2] = lo[5 * c + 3] = args["min_sigma"]
        hi[5 * c + 2] = hi[5 * c + 3] = args["max_sigma"]
        lo[5 * c + 4] = 0
    fit = optimize.least_squares(lambda p: (model(p) - data).ravel(), start, bounds=(lo, hi),
                                 x_scale="jac", xtol=1e-12, ftol=1e-12, gtol=1e-12, max_nfev=2000)
    return list(fit.x) + [float(np.sum((model(fit.x) - data) ** 2))]


COMMANDS = {
    "gaussian_sum": gaussian_sum,
    "t_table": t_table,
    "mann_whitney_table": mann_whitney_table,
    "wilcoxon_table": wilcoxon_table,
    "two_sample": two_sample,
    "wilcoxon_omit": wilcoxon_omit,
    "thin_plate": thin_plate,
    "polynomial": polynomial,
    "polynomial_fit": polynomial_fit,
    "logistic": logistic,
    "spline": spline,
    "point_to_point": point_to_point,
    "elder_southern": elder_southern,
}


def main():
    command, source, target = sys.argv[1:4]
    with open(source) as f:
        args = json.load(f)
    values = COMMANDS[command](args)
    with open(target, "w") as f:
        f.write(" ".join(repr(float(v)) for v in values) + "\n")


if __name__ == "__main__":
    main()
