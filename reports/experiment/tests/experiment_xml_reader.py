"""Reads an experiment XML document (and its TIFF files) with outside
readers, for the tests of the document writer.

  experiment_xml_reader.py document <input> <output>
      input: the document's path, then the path of the expected master
      spots ("ssp x y" lines, millimetres). Writes key=value lines: the
      counts found, the description, and how many master spots differ
      from the expected ones.
  experiment_xml_reader.py tiff <input> <output>
      input: a TIFF path. Writes "width height bits".
"""
import sys
import xml.etree.ElementTree as ET


def document(lines):
    tree = ET.parse(lines[0])
    root = tree.getroot()
    out = []
    ms = root.find("matchset")
    out.append("root=" + root.tag)
    out.append("description=" + ms.get("description"))
    out.append("member_count=" + ms.get("member_count"))
    spots = ms.find("master/spots")
    listed = spots.findall("spot")
    out.append("master_count=%s/%d" % (spots.get("count"), len(listed)))
    expected = []
    with open(lines[1], encoding="ascii") as f:
        for line in f:
            ssp, x, y = line.split()
            expected.append((ssp, float(x), float(y)))
    bad = 0
    for (ssp, x, y), s in zip(expected, listed):
        if s.get("ssp") != ssp or abs(float(s.get("x")) - x) > 0.006 or abs(float(s.get("y")) - y) > 0.006:
            bad += 1
    bad += abs(len(expected) - len(listed))
    out.append("master_mismatch=%d" % bad)
    members = ms.findall("members/member")
    out.append("members=%d" % len(members))
    counts = set()
    unmatched_with_position = 0
    unmatched = 0
    for m in members:
        sp = m.find("spots")
        found = sp.findall("spot")
        counts.add("%s/%d" % (sp.get("count"), len(found)))
        for s in found:
            if s.get("unmatched") == "yes":
                unmatched += 1
                if s.get("x") is not None:
                    unmatched_with_position += 1
    out.append("member_spot_counts=" + ",".join(sorted(counts)))
    out.append("unmatched=%d" % unmatched)
    out.append("unmatched_with_position=%d" % unmatched_with_position)
    groups = ms.findall("replicate_groups/replicate_group")
    out.append("groups=" + "|".join(g.get("name") for g in groups))
    return out


def tiff(lines):
    try:
        import tifffile
    except ImportError:
        sys.exit(3)
    with tifffile.TiffFile(lines[0]) as t:
        page = t.pages[0]
        return ["%d %d %d" % (page.imagewidth, page.imagelength, page.bitspersample)]


def main():
    mode, source, target = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    out = document(lines) if mode == "document" else tiff(lines)
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


main()
