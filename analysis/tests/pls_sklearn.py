# Reference partial least squares fits by scikit-learn for the tests of the
# PLS model: usage pls_sklearn.py <mode> <input> <output>.
#
# Mode "fit": the input holds one case per line, "samples variables
# components" and then the values sample by sample and the responses; the
# output holds, per case, one line of the coefficients on the raw values
# followed by the intercept and one line of the predictions of the samples.
import sys

try:
    import numpy as np
    from sklearn.cross_decomposition import PLSRegression
except ImportError:
    sys.exit(3)


def fit(line):
    numbers = line.split()
    samples, variables, components = (int(v) for v in numbers[:3])
    values = np.array([float(v) for v in numbers[3:]])
    x = values[: samples * variables].reshape(samples, variables)
    y = values[samples * variables:]
    model = PLSRegression(n_components=components, scale=True).fit(x, y)
    # The coefficients' units differ between releases; the raw-value
    # coefficients follow from the predictions of unit steps.
    base = model.predict(np.zeros((1, variables))).ravel()[0]
    steps = model.predict(np.eye(variables)).ravel() - base
    predictions = model.predict(x).ravel()
    return [list(steps) + [base], list(predictions)]


def main():
    mode, source, target = sys.argv[1:4]
    if mode != "fit":
        sys.exit(2)
    out = []
    with open(source) as f:
        for line in f:
            if line.strip():
                for row in fit(line):
                    out.append(" ".join(repr(float(v)) for v in row))
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


main()
