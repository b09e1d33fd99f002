# Reference principal component analyses for the tests of the PCA model:
# usage pca_sklearn.py <mode> <input> <output>.
#
# Mode "fit": the input holds "samples variables" and then the centred,
# scaled table sample by sample. The output holds, one line each, from
# scikit-learn's PCA: the percent of variance per component, the explained
# variance, the unit sample scores (sample by sample) and the squared
# cosines of the variables with the components (component by component);
# then from numpy.linalg.svd: the singular values and the unit sample scores.
# Each component's sign makes its largest loading (by magnitude) positive.
import sys

try:
    import numpy as np
    from sklearn.decomposition import PCA
except ImportError:
    sys.exit(3)


def signs(loadings):
    # loadings: components x variables
    rows = np.arange(loadings.shape[0])
    largest = np.argmax(np.abs(loadings), axis=1)
    return np.where(loadings[rows, largest] < 0, -1.0, 1.0)


def fit(numbers):
    samples, variables = int(numbers[0]), int(numbers[1])
    x = np.array([float(v) for v in numbers[2:]]).reshape(samples, variables)
    pca = PCA(n_components=min(samples, variables), svd_solver="full").fit(x)
    s = pca.singular_values_
    flip = signs(pca.components_)
    scores = pca.transform(x) * flip
    with np.errstate(divide="ignore", invalid="ignore"):
        unit = np.where(s > 0, scores / s, 0.0)
    norms = (x * x).sum(axis=0)
    cosines = (pca.components_ * s[:, None]) ** 2 / norms[None, :]
    u, d, vt = np.linalg.svd(x, full_matrices=False)
    numpy_unit = u * signs(vt)
    return [pca.explained_variance_ratio_ * 100, pca.explained_variance_, unit.ravel(), cosines.ravel(), d,
            numpy_unit.ravel()]


def main():
    mode, source, target = sys.argv[1:4]
    if mode != "fit":
        sys.exit(2)
    with open(source) as f:
        rows = fit(f.read().split())
    with open(target, "w") as f:
        for row in rows:
            f.write(" ".join(repr(float(v)) for v in row) + "\n")


main()
