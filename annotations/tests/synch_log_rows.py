#!/usr/bin/python3
"""Reads a synchronisation log with xml.etree, as a reader outside the
program would, and writes one line per record of its last "synch":
  spot <ssp>|<hit_id>|<sample_id>|<ambrova_status>|<status>
  category <num>|<name>|<selected>
  export-error <text> / import-error <text>
  synchs <count>
Usage: synch_log_rows.py rows <log file> <output file>"""
import sys
import xml.etree.ElementTree as ET


def main():
    _, _, source, target = sys.argv
    root = ET.parse(source).getroot()
    synchs = root.findall("synch")
    out = ["synchs %d" % len(synchs)]
    last = synchs[-1]
    for spot in last.findall("import/spots/spot"):
        out.append("spot " + "|".join(spot.get(a, "?") for a in ("ssp", "hit_id", "sample_id", "ambrova_status",
                                                                 "status")))
    for category in last.findall("import/categories/category"):
        out.append("category %s|%s|%s" % (category.get("num"), category.get("name"), category.get("selected")))
    for error in last.findall("export/error"):
        out.append("export-error " + (error.text or ""))
    for error in last.findall("import/error"):
        out.append("import-error " + (error.text or ""))
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
