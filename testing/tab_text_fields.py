# Reads a tab-separated text file with Python's csv module (double quotes,
# doubled quotes inside them) and writes its fields back one row a line,
# the fields parted by the unit separator, for a test to compare with.
import csv
import sys


def main():
    _, _mode, source, target = sys.argv
    with open(source, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f, delimiter="\t", quotechar='"', doublequote=True))
    with open(target, "w", encoding="latin-1", newline="") as out:
        for row in rows:
            out.write("\x1f".join(row) + "\n")


main()
