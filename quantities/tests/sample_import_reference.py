"""What Python's csv module reads from a sample import file.

Usage: sample_import_reference.py read <input> <output>. The input holds
one case a line: the delimiter ("tab" or "comma") and the file's path, a
tab between. For each case the output has a block:

    case <n>
    layout image|sample            (or "wrong format", "no samples")
    attributes <a>|<b>|...         (the named attribute columns)
    refused <line number>          (the first line that cannot be imported)
    value <sample>\t<attribute>\t<value>   (sorted, one per value set)
    samples <count>                (distinct sample names)

The rules are the importer's: blanks before a cell dropped; an empty cell
leaves its attribute unset; non-empty cells past the last attribute column,
an empty sample name, or an image line of one cell refuse the line; blank
lines (no non-empty cell) are skipped; sample names are cut to 40 characters;
a line longer than 4095 characters is refused.
"""
import csv
import sys

NAME_CHARS = 40
LINE_CHARS = 4095


def read_case(delimiter, path):
    out = []
    with open(path, newline="", encoding="latin-1") as f:
        physical = f.read()
    # The line numbers the user sees: any of LF, CR, CR LF ends a line.
    lengths = [len(line) for line in physical.replace("\r\n", "\n").replace("\r", "\n").split("\n")]
    with open(path, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f, delimiter=delimiter, skipinitialspace=True, quoting=csv.QUOTE_NONE))
    if not rows:
        return ["layout wrong format"]
    header = list(rows[0])
    while header and header[-1] == "":
        header.pop()
    if not header or header[0] not in ("image", "Image", "sample", "Sample"):
        return ["layout wrong format"]
    image = header[0] in ("image", "Image")
    if image and len(header) < 2:
        return ["layout no samples"]
    out.append("layout " + ("image" if image else "sample"))
    columns = header[2:] if image else header[1:]
    out.append("attributes " + "|".join(c for c in columns if c))
    values = {}
    samples = set()
    for number, row in enumerate(rows[1:], start=2):
        if lengths[number - 1] > LINE_CHARS:
            out.append("refused %d" % number)
            break
        if not any(cell for cell in row):
            continue
        if image and len(row) < 2:
            out.append("refused %d" % number)
            break
        first = 1 if image else 0
        name = row[first][:NAME_CHARS]
        cells = row[first + 1:]
        if not name or any(cell for cell in cells[len(columns):]):
            out.append("refused %d" % number)
            break
        samples.add(name)
        for column, cell in zip(columns, cells):
            if column and cell:
                values[(name, column)] = cell
    out.extend("value %s\t%s\t%s" % (s, a, v) for (s, a), v in sorted(values.items()))
    out.append("samples %d" % len(samples))
    return out


def main():
    mode, source, target = sys.argv[1:4]
    assert mode == "read"
    lines = []
    with open(source, encoding="utf-8") as f:
        for n, case in enumerate(line for line in f.read().split("\n") if line):
            delimiter, path = case.split("\t", 1)
            lines.append("case %d" % n)
            lines.extend(read_case("\t" if delimiter == "tab" else ",", path))
    with open(target, "w", encoding="latin-1", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
