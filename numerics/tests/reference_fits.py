"""Reference results of SciPy, statsmodels and NumPy for the numerics tests.

Usage: reference_fits.py MODE INPUT.json OUTPUT.txt
Exit status 3 means a module is missing (the test then skips).
The output is whitespace-separated numbers.
"""
import json
import sys


def gauss_sum(x, *p):
    import numpy as np
    y = np.zeros_like(x)
    for k in range(0, len(p), 3):
        h, c, w = p[k:k + 3]
        y = y + h * np.exp(-((x - c) / w) ** 2)
    return y


def main():
    mode, inp, out = sys.argv[1:4]
    try:
        import numpy as np
        if mode == "curve_fit":
            from scipy.optimize import curve_fit
        elif mode == "lowess":
            from statsmodels.nonparametric.smoothers_lowess import lowess
    except ImportError as error:
        sys.stderr.write("missing module: %s\n" % error)
        return 3
    with open(inp) as f:
        data = json.load(f)
    results = []
    if mode == "curve_fit":
        # Each case: x, y, p0; the result is the fitted parameters.
        for case in data:
            x = np.asarray(case["x"], dtype=float)
            y = np.asarray(case["y"], dtype=float)
            p, _ = curve_fit(gauss_sum, x, y, p0=case["p0"], method="lm", maxfev=20000)
            results.append(" ".join("%.17g" % v for v in p))
    elif mode == "lowess":
        for case in data:
            ys = lowess(case["y"], case["x"], frac=case["frac"], it=case["it"],
                        delta=case["delta"], return_sorted=False, is_sorted=True)
            results.append(" ".join("%.17g" % v for v in ys))
    elif mode == "polyfit":
        for case in data:
            x = np.asarray(case["x"], dtype=float)
            y = np.asarray(case["y"], dtype=float)
            slope, intercept = np.polyfit(x, y, 1)
            r = np.corrcoef(x, y)[0, 1]
            results.append("%.17g %.17g %.17g" % (slope, intercept, r))
    else:
        sys.stderr.write("unknown mode %s\n" % mode)
        return 2
    with open(out, "w") as f:
        f.write("\n".join(results) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
