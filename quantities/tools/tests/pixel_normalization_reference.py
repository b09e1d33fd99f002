"""Reference results of NumPy and Python's csv module for the pixel-based
normalisation panel's tests.

Usage (Debian's system python3):
  /usr/bin/python3 quantities/tools/tests/pixel_normalization_reference.py MODE INPUT OUTPUT

Exit status 3 means NumPy is missing (the test skips).

Modes:
  cv   INPUT is JSON {"values": rows of one value per member (null where
       the spot is missing), "subsets": lists of columns}: for each subset a
       line "cv0 count cv1 count", the mean over the rows present in every
       column of the subset of 100 x numpy.std(ddof) / mean (0 where the
       mean is not above 0 or the subset has one column), for ddof 0 and 1.
  csv  INPUT is the path of a tab-separated file: each record that
       csv.reader reads from it (newline=''), its fields joined by "|", one
       a line; then a line "CRLF n" with the number of line ends that are
       CR LF and "LF n" with those that are a lone LF.
"""
import csv
import json
import sys

MISSING = 3


def mean_cv(values, columns, ddof):
    import numpy as np
    cvs = []
    for row in values:
        picked = [row[c] for c in columns]
        if any(v is None for v in picked):
            continue
        a = np.array(picked, dtype=np.float64)
        mean = a.mean()
        if len(a) < 2 or not mean > 0:
            cvs.append(0.0)
        else:
            cvs.append(100.0 * a.std(ddof=ddof) / mean)
    return (float(np.mean(cvs)) if cvs else 0.0), len(cvs)


def main():
    mode, source, target = sys.argv[1:4]
    out = []
    if mode == "cv":
        try:
            import numpy  # noqa: F401
        except ImportError:
            sys.exit(MISSING)
        with open(source) as f:
            data = json.load(f)
        for columns in data["subsets"]:
            cv0, n0 = mean_cv(data["values"], columns, 0)
            cv1, n1 = mean_cv(data["values"], columns, 1)
            out.append("%.17g %d %.17g %d" % (cv0, n0, cv1, n1))
    elif mode == "csv":
        with open(source) as f:
            path = f.read().strip()
        with open(path, newline="") as f:
            for record in csv.reader(f, delimiter="\t"):
                out.append("|".join(record))
        with open(path, "rb") as f:
            raw = f.read()
        crlf = raw.count(b"\r\n")
        out.append("CRLF %d" % crlf)
        out.append("LF %d" % (raw.count(b"\n") - crlf))
    else:
        sys.exit(2)
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
