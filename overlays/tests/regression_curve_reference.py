"""Reference heights of a plotted standard curve, with NumPy.

Run with Debian's system python3:
  /usr/bin/python3 overlays/tests/regression_curve_reference.py heights INPUT OUTPUT
INPUT is one JSON object: "coefficients" (lowest power first), "x_max",
"samples", "pixels_per_sample", "bottom", "concentrations" (the
standards'). OUTPUT gets one pixel height a line: the polynomial at
numpy.linspace(0, x_max, samples), scaled so that the larger of its largest
value and the largest concentration spans samples x pixels_per_sample
pixels above the bottom margin.
Exits with 3 when NumPy is missing.
"""
import json
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(3)


def heights(plot):
    n = plot["samples"]
    xs = np.linspace(0.0, plot["x_max"], n)
    ys = np.polynomial.polynomial.polyval(xs, plot["coefficients"])
    top = max(ys.max(), max(plot["concentrations"]))
    return plot["bottom"] + plot["pixels_per_sample"] * ys / (top / n)


def main():
    mode, source, target = sys.argv[1:4]
    with open(source) as f:
        plot = json.load(f)
    if mode != "heights":
        sys.exit("unknown mode " + mode)
    with open(target, "w") as out:
        for h in heights(plot):
            out.write(repr(float(h)) + "\n")


if __name__ == "__main__":
    main()
