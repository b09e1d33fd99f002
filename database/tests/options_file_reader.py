"""Reads a database options file with Python's own XML parser and writes
what it holds, one value a line, for the C++ test to compare.

Usage: options_file_reader.py MODE INPUT OUTPUT (MODE is not used)."""
import sys
import xml.etree.ElementTree as ET


def main():
    _, _mode, source, target = sys.argv
    with open(source, "rb") as f:
        head = f.read(100)
    root = ET.parse(source).getroot()
    lines = ["declaration " + head.split(b"?>")[0].decode("ascii") + "?>", "top " + root.tag]
    login = root.find("login")
    lines.append("login %s|%s" % (login.get("username"), login.get("database")))
    for d in root.find("databases").findall("database"):
        lines.append("database " + (d.text or ""))
    for e in root.find("selected"):
        lines.append("selected %s %s|%s" % (e.tag, e.get("name"), e.get("pk")))
    image = root.find("image")
    lines.append("image " + " ".join(image.get(k) for k in ("type", "jpeg_quality", "tiff_bit_depth", "tiff_dpi")))
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


main()
