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
    elif mode == "r_lowess":
        # R's lowess is Cleveland's own clowess routine.
        import os
        import subprocess
        import tempfile
        rscript = "/usr/bin/Rscript"
        if not os.access(rscript, os.X_OK):
            sys.stderr.write("missing tool: %s\n" % rscript)
            return 3
        program = ("a <- commandArgs(TRUE); t <- read.table(a[1]); "
                   "r <- lowess(t$V1, t$V2, f=as.numeric(a[2]), iter=as.integer(a[3]), "
                   "delta=as.numeric(a[4])); write(sprintf('%.17g', r$y), a[5], ncolumns=1)")
        with tempfile.TemporaryDirectory() as work:
            for case in data:
                points = os.path.join(work, "points")
                fitted = os.path.join(work, "fitted")
                with open(points, "w") as f:
                    for xv, yv in zip(case["x"], case["y"]):
                        f.write("%.17g %.17g\n" % (xv, yv))
                subprocess.run([rscript, "-e", program, points, "%.17g" % case["frac"],
                                "%d" % case["it"], "%.17g" % case["delta"], fitted],
                               check=True, stdout=subprocess.DEVNULL)
                with open(fitted) as f:
                    results.append(" ".join(f.read().split()))
    elif mode == "fourier":
        # The same padding and parabolic window, with NumPy's transform.
        for case in data:
            v = [int(s) for s in case["samples"]]
            length = len(v)
            n = 1
            while n < length:
                n *= 2
            diff = v[0] - v[-1]
            step = abs(diff) // (n - length + 1) * (1 if diff >= 0 else -1)
            line = np.array(v + [v[-1] + (k + 1) * step for k in range(n - length)], dtype=float)
            spectrum = np.fft.fft(line)
            j = np.arange(n)
            f = np.where(j < n // 2, j, n - j).astype(float)
            factor = np.maximum(0.0, 1.0 - (case["x"] / n) ** 2 * f * f)
            factor[0] = 1.0
            smooth = np.fft.ifft(spectrum * factor).real[:length]
            rounded = np.sign(smooth) * np.floor(np.abs(smooth) + 0.5)
            clamped = np.clip(rounded, 0, case["maximum"])
            results.append(" ".join("%d" % s for s in clamped))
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
