# Reads a delimited text export with Python's csv module and writes each
# row as its fields' UTF-8 bytes in hex, separated by blanks, one row a line.
#   read_csv.py comma|comma_blank|tab <input> <output>
# comma_blank reads cells written as ", \"text\"": the blank after each comma
# is skipped, so a quoted cell stays one cell.
import csv
import sys

mode, source, target = sys.argv[1:4]
with open(source, newline="", encoding="utf-8") as f:
    if mode == "comma":
        rows = list(csv.reader(f))
    elif mode == "comma_blank":
        rows = list(csv.reader(f, skipinitialspace=True))
    else:
        rows = list(csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
with open(target, "w") as out:
    for row in rows:
        out.write(" ".join(field.encode("utf-8").hex() for field in row) + "\n")
