#!/usr/bin/python3
"""Reads a delimited text file with Python's csv module and writes its rows,
one line a row, the fields separated by the unit separator (0x1f), line
ends inside a field written as \\r and \\n.
mode "tab": tab-delimited, quote '"'; mode "comma": comma-delimited."""
import csv
import sys


def main():
    mode, source, target = sys.argv[1:4]
    delimiter = "\t" if mode == "tab" else ","
    with open(source, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f, delimiter=delimiter, quotechar='"'))
    with open(target, "w", encoding="latin-1", newline="") as f:
        for row in rows:
            fields = [v.replace("\r", "\\r").replace("\n", "\\n") for v in row]
            f.write("\x1f".join(fields) + "\n")


if __name__ == "__main__":
    main()
