#!/usr/bin/python3
"""Reads a text defaults file with Python's own INI parser and lists every
section's keys, one "section|KEY=value" line each, sections and keys in file
order: an independent reading of what the program wrote."""
import configparser
import sys


def main():
    mode, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
    if mode != "sections":
        return 2
    with open(source, encoding="latin-1") as f:
        path = f.read().strip()
    parser = configparser.ConfigParser(delimiters=("=",), interpolation=None,
                                       strict=True, empty_lines_in_values=False)
    parser.optionxform = str  # keys keep their case
    with open(path, encoding="latin-1") as f:
        parser.read_file(f)
    lines = []
    for section in parser.sections():
        for key, value in parser.items(section):
            lines.append("%s|%s=%s" % (section, key, value))
    with open(target, "w", encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
