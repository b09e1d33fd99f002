"""Outside checks of experiment archives with Python's zipfile.

Usage: archive_reference.py MODE INPUT OUTPUT
  verify  INPUT: the archive's path, then the folder its entries came from.
          OUTPUT: "bad CRC NAME" when zipfile's test fails, then one line per
          entry, "NAME<TAB>SIZE<TAB>same" or "differs" against the file.
  make    INPUT: the archive's path, then NAME<TAB>TEXT lines, stored under
          their names exactly as given.
  tree    INPUT: a folder. OUTPUT: "PATH<TAB>SHA-256" of every file below it,
          sorted, with "/" between folders.
"""
import hashlib
import os
import sys
import zipfile


def verify(lines):
    archive, base = lines[0], lines[1]
    out = []
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad is not None:
            out.append("bad CRC " + bad)
        for info in z.infolist():
            data = z.read(info)
            path = os.path.join(base, info.filename)
            same = os.path.isfile(path) and open(path, "rb").read() == data
            out.append("%s\t%d\t%s" % (info.filename, info.file_size, "same" if same else "differs"))
    return out


def make(lines):
    with zipfile.ZipFile(lines[0], "w", zipfile.ZIP_DEFLATED) as z:
        for line in lines[1:]:
            name, _, text = line.partition("\t")
            z.writestr(zipfile.ZipInfo(name), text)
    return []


def tree(lines):
    top = lines[0]
    out = []
    for folder, _, files in os.walk(top):
        for name in files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, top).replace(os.sep, "/")
            out.append("%s\t%s" % (rel, hashlib.sha256(open(path, "rb").read()).hexdigest()))
    return sorted(out)


def main():
    mode, source, target = sys.argv[1:4]
    lines = open(source, encoding="utf-8").read().splitlines()
    result = {"verify": verify, "make": make, "tree": tree}[mode](lines)
    with open(target, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in result))


if __name__ == "__main__":
    main()
