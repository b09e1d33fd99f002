"""Reference results of R, statsmodels and NumPy for the normalisation tests.

Usage (Debian's system python3):
  /usr/bin/python3 quantities/tests/normalization_reference.py MODE INPUT OUTPUT

INPUT is JSON. OUTPUT gets one line of whitespace-separated numbers per
case. Exit status 3 means a tool or module is missing (the test skips).

Modes:
  statsmodels  cases {"x", "y"}: statsmodels' lowess with f 2/3, 3
               robustness iterations and delta 1 % of the x range.
  r            the same cases: R's lowess(x, y) with its own defaults.
  curve        cases {"x", "y", "at"}: the values at "at" of the curve
               through the points: numpy.interp inside, beyond either end
               the line through the end point with the numpy.polyfit slope
               of the six end points.
  logratio     cases {"r", "q"}: 10 ** mean(log10(q / r)).
  sums         cases {"values"}: their sum.
"""
import json
import os
import subprocess
import sys
import tempfile

MISSING = 3


def lowess_statsmodels(cases):
    try:
        import numpy as np
        from statsmodels.nonparametric.smoothers_lowess import lowess
    except ImportError as error:
        sys.stderr.write("missing module: %s\n" % error)
        sys.exit(MISSING)
    rows = []
    for case in cases:
        x = np.asarray(case["x"], dtype=float)
        y = np.asarray(case["y"], dtype=float)
        delta = 0.01 * (x.max() - x.min())
        ys = lowess(y, x, frac=2.0 / 3.0, it=3, delta=delta, return_sorted=False, is_sorted=True)
        rows.append(ys)
    return rows


def lowess_r(cases):
    rscript = "/usr/bin/Rscript"
    if not os.access(rscript, os.X_OK):
        sys.stderr.write("missing tool: %s\n" % rscript)
        sys.exit(MISSING)
    # One R for every case: its arguments are pairs of input and output files.
    program = ("a <- commandArgs(TRUE); for (k in seq(1, length(a), 2)) { t <- read.table(a[k]); "
               "r <- lowess(t$V1, t$V2); write(sprintf('%.17g', r$y), a[k + 1], ncolumns=1) }")
    with tempfile.TemporaryDirectory() as work:
        files = []
        for k, case in enumerate(cases):
            points = os.path.join(work, "points%d" % k)
            with open(points, "w") as f:
                for x, y in zip(case["x"], case["y"]):
                    f.write("%.17g %.17g\n" % (x, y))
            files += [points, os.path.join(work, "fitted%d" % k)]
        subprocess.run([rscript, "-e", program] + files, check=True, stdout=subprocess.DEVNULL)
        rows = []
        for k in range(len(cases)):
            with open(files[2 * k + 1]) as f:
                rows.append([float(v) for v in f.read().split()])
    return rows


def curve(cases):
    try:
        import numpy as np
    except ImportError:
        sys.exit(MISSING)
    rows = []
    for case in cases:
        x = np.asarray(case["x"], dtype=float)
        y = np.asarray(case["y"], dtype=float)
        # The end lines have the slope of the six end points and pass
        # through the end point itself.
        low = np.polyfit(x[:6], y[:6], 1)[0]
        high = np.polyfit(x[-6:], y[-6:], 1)[0]
        out = []
        for at in case["at"]:
            if at < x[0]:
                out.append(y[0] - (x[0] - at) * low)
            elif at > x[-1]:
                out.append(y[-1] + (at - x[-1]) * high)
            else:
                out.append(np.interp(at, x, y))
        rows.append(out)
    return rows


def logratio(cases):
    try:
        import numpy as np
    except ImportError:
        sys.exit(MISSING)
    return [[10 ** np.mean(np.log10(np.asarray(c["q"], dtype=float) / np.asarray(c["r"], dtype=float)))]
            for c in cases]


def sums(cases):
    try:
        import numpy as np
    except ImportError:
        sys.exit(MISSING)
    return [[np.sum(np.asarray(c["values"], dtype=np.float64))] for c in cases]


def main():
    mode, source, target = sys.argv[1:4]
    with open(source) as f:
        cases = json.load(f)
    modes = {"statsmodels": lowess_statsmodels, "r": lowess_r, "curve": curve,
             "logratio": logratio, "sums": sums}
    if mode not in modes:
        sys.exit(2)
    rows = modes[mode](cases)
    with open(target, "w") as f:
        for row in rows:
            f.write(" ".join("%.17g" % v for v in row) + "\n")


if __name__ == "__main__":
    main()
