# Reference partial least squares fits by scikit-learn for the tests of the
# PLS model: usage pls_sklearn.py <mode> <input> <output>.
#
# Mode "fit": the input holds one case per line, "samples variables
# components" and then the values sample by sample and the responses; the
# output holds, per case, one line of the coefficients on the raw values
# followed by the intercept and one line of the predictions of the samples.
#
# Mode "cv": one case per line, "samples variables components groupA
# prefilter" and then the values sample by sample (the first groupA samples
# form group A, response -1; the rest +1). Leave-one-out, every fold refitted
# from scratch on its training samples alone: the variables that vary (the
# model's 2 % rule) and, with a prefilter level above 0, whose pooled t-test
# (ttest_ind on the values as single-precision floats) has p below it,
# autoscaled and fitted by PLSRegression. The output holds, per case, one
# line of the left-out predictions and one of the percent predicted on the
# right side of 0.
import sys

try:
    import numpy as np
    from scipy import stats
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


def varies(x):
    n = len(x)
    m = x.mean()
    size = abs(m)
    with np.errstate(divide="ignore", invalid="ignore"):
        near = np.sum(np.abs(x - m) * (1.0 / size) * 100 < 2)
        flat = np.sqrt(np.sum((x - m) ** 2)) / n / size * 100 < 2
    zeros = np.sum(x == 0.0)
    return not (flat or near + 1 >= n or zeros + 1 >= n)


def kept(x, y, prefilter):
    """The columns a fit on these samples keeps."""
    columns = []
    for j in range(x.shape[1]):
        col = x[:, j]
        if not varies(col):
            continue
        if prefilter > 0:
            single = col.astype(np.float32).astype(float)
            p = stats.ttest_ind(single[y < 0], single[y > 0]).pvalue
            if not np.isnan(p) and p >= prefilter:
                continue
        columns.append(j)
    return columns


def cv(line):
    numbers = line.split()
    samples, variables, components, group_a = (int(v) for v in numbers[:4])
    prefilter = float(numbers[4])
    x = np.array([float(v) for v in numbers[5:]]).reshape(samples, variables)
    y = np.where(np.arange(samples) < group_a, -1.0, 1.0)
    predictions = []
    for left in range(samples):
        train = np.arange(samples) != left
        columns = kept(x[train], y[train], prefilter)
        if not columns:
            predictions.append(y[train].mean())
            continue
        model = PLSRegression(n_components=min(components, len(columns)), scale=True)
        model.fit(x[train][:, columns], y[train])
        predictions.append(model.predict(x[left : left + 1, columns]).ravel()[0])
    right = sum(1 for p, c in zip(predictions, y) if p * c > 0)
    return [predictions, [100.0 * right / samples]]


def main():
    mode, source, target = sys.argv[1:4]
    modes = {"fit": fit, "cv": cv}
    if mode not in modes:
        sys.exit(2)
    out = []
    with open(source) as f:
        for line in f:
            if line.strip():
                for row in modes[mode](line):
                    out.append(" ".join(repr(float(v)) for v in row))
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


main()
