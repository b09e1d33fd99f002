"""NumPy's results for the spot quantity source tests: averaged cells and
their coefficients of variation, row maxima, trends and ratios worked out
from the member quantities and flags alone.

Usage (Debian's system python3):
  /usr/bin/python3 quantities/tests/spot_quantity_reference.py rows INPUT OUTPUT

INPUT is a JSON list of rows {"values", "saturated", "unmatched", "operand"
(the column of each member), "columns", "average", "satmethod",
"unmatmethod", "ddof", "reference" (column, -1 none)}. OUTPUT gets one line
a row: for every cell in column order its value, count, CV, saturated and
unmatched flags and ratio; then the row maximum and the trend. Exit status
3 means NumPy is missing (the test skips).
"""
import json
import sys

MISSING = 3


def cells_of(row, np):
    values = np.asarray(row["values"], dtype=np.float32)
    saturated = np.asarray(row["saturated"], dtype=bool)
    unmatched = np.asarray(row["unmatched"], dtype=bool)
    operand = np.asarray(row["operand"], dtype=int)
    columns = []
    for c in range(row["columns"]):
        members = np.flatnonzero(operand == c)
        if row["average"] == 0:
            columns.append([(values[m], 0, 0.0, saturated[m], unmatched[m]) for m in members])
            continue
        # Saturated values are set aside before unmatched ones.
        out_sat = saturated[members] & (row["satmethod"] != 0)
        out_unm = unmatched[members] & ~out_sat & (row["unmatmethod"] != 0)
        kept = values[members][~out_sat & ~out_unm].astype(np.float64)
        sat = values[members][saturated[members]].astype(np.float64)
        unm = values[members][unmatched[members] & ~out_sat].astype(np.float64)
        if kept.size:
            mean = kept.mean()
            cv = kept.std(ddof=row["ddof"]) / mean * 100 if kept.size >= 2 and mean > 0 else 0.0
            columns.append([(np.float32(mean), kept.size, cv, sat.size > 0, unm.size > 0)])
        elif sat.size:
            columns.append([(np.float32(sat.mean()), 0, 0.0, True, False)])
        else:
            columns.append([(np.float32(unm.mean()) if unm.size else np.float32(0), 0, 0.0, False, True)])
    return columns


def flagged(cell, row):
    return (cell[3] and row["satmethod"] != 0) or (cell[4] and row["unmatmethod"] != 0)


def missing(cell, row):
    # An unmatched cell left out that averages no value holds a background,
    # never a quantity to take a ratio of or against.
    return cell[1] == 0 and cell[4] and not cell[3] and row["unmatmethod"] != 0


def rows(cases):
    try:
        import numpy as np
    except ImportError as error:
        sys.stderr.write("missing module: %s\n" % error)
        sys.exit(MISSING)
    out = []
    for row in cases:
        columns = cells_of(row, np)
        cells = [cell for column in columns for cell in column]
        averaged = row["average"] == 1
        tops = [float(c[0]) * (float(np.float32(c[2])) * 0.01 + 1) if averaged else float(c[0]) for c in cells]
        best = max([t for t in tops if t > 0], default=None)
        maximum = float(cells[tops.index(best)][0]) if best is not None else 0.0
        reference = np.float32(maximum if maximum >= 1 else 1)
        points = [np.float32(c[0]) / reference for c in cells if averaged or not flagged(c, row)]
        trend = np.polyfit(np.arange(len(points)), np.asarray(points, dtype=np.float64), 1)[0] if len(points) >= 2 else 0.0
        line = []
        for column in columns:
            for k, c in enumerate(column):
                ratio = 0.0
                r = row["reference"]
                if r >= 0 and k < len(columns[r]):
                    a = columns[r][k][0]
                    if a > 0 and (averaged or not flagged(c, row)) and not missing(columns[r][k], row) \
                            and not missing(c, row):
                        ratio = float(np.float32(c[0]) / np.float32(a))
                line += [float(c[0]), c[1], float(c[2]), int(c[3]), int(c[4]), ratio]
        line += [maximum, float(trend)]
        out.append(line)
    return out


def main():
    mode, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(source) as f:
        cases = json.load(f)
    if mode != "rows":
        sys.stderr.write("unknown mode %s\n" % mode)
        sys.exit(1)
    with open(target, "w") as f:
        for line in rows(cases):
            f.write(" ".join("%.17g" % v for v in line) + "\n")


if __name__ == "__main__":
    main()
