# Reference readings of the experiment text exports.
#   export_reference.py tab|comma <export> <output>
#     reads the export with Python's csv module and writes each row's fields
#     joined by the unit separator (0x1f), one row a line.
#   export_reference.py stdev <values> <output>
#     for each line of blank-separated values: statistics.stdev, pstdev and
#     mean, in repr form, one line each.
import csv
import statistics
import sys

mode, source, target = sys.argv[1:4]
with open(target, "w", encoding="utf-8", newline="\n") as out:
    if mode in ("tab", "comma"):
        with open(source, newline="", encoding="utf-8") as f:
            for row in csv.reader(f, delimiter="\t" if mode == "tab" else ","):
                out.write("\x1f".join(row) + "\n")
    else:
        with open(source) as f:
            for line in f:
                values = [float(v) for v in line.split()]
                if values:
                    out.write("%r %r %r\n" % (statistics.stdev(values), statistics.pstdev(values),
                                              statistics.mean(values)))
