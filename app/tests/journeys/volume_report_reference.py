"""What the volume report of a gel should say, from the gel's own pixels.

Run as: volume_report_reference.py MODE INPUT OUTPUT

mode "volumes": INPUT is JSON {"tiff": path, "mm_per_pixel": d, "volumes":
[{"name", "box": [left, top, right, bottom] (file pixels from the top left,
inclusive), "concentration": c (0 for an Unknown)}]}. The program keeps a
gel whose ground is dark as the file holds it, and with Global background
and no Background volumes a volume's adjusted volume is its pixels' sum
times the pixel's area. OUTPUT gets, per volume, "edge NAME M" (the largest
value on the box's border: 0 says a pixel more or less in the box changes
nothing) and "volume NAME SUM ADJUSTED"; per Unknown "concentration NAME C",
the straight line of concentration on adjusted volume through the
Standards (np.polyfit of degree 1) at its adjusted volume.

mode "csv": INPUT holds the path of a comma-separated export; OUTPUT gets
each row as Python's csv module reads it (blanks after the commas
skipped), its cells joined by tabs.
"""
import csv
import json
import sys

try:
    import numpy as np
    import tifffile
except ImportError:
    sys.exit(3)


def volumes(plate):
    pixels = tifffile.imread(plate["tiff"]).astype(np.int64)
    area = plate["mm_per_pixel"] ** 2
    lines = []
    standards_x, standards_y, unknowns = [], [], []
    for v in plate["volumes"]:
        left, top, right, bottom = v["box"]
        box = pixels[top:bottom + 1, left:right + 1]
        border = np.concatenate([box[0, :], box[-1, :], box[:, 0], box[:, -1]])
        lines.append("edge %s %d" % (v["name"], int(border.max())))
        total = int(box.sum())
        adjusted = total * area
        lines.append("volume %s %d %.17g" % (v["name"], total, adjusted))
        if v["concentration"] > 0:
            standards_x.append(adjusted)
            standards_y.append(v["concentration"])
        else:
            unknowns.append((v["name"], adjusted))
    line = np.polyfit(np.array(standards_x), np.array(standards_y), 1)
    for name, adjusted in unknowns:
        lines.append("concentration %s %.17g" % (name, float(np.polyval(line, adjusted))))
    return lines


def rows(path):
    with open(path, newline="") as f:
        return ["\t".join(row) for row in csv.reader(f, skipinitialspace=True)]


def main():
    mode, source, target = sys.argv[1:4]
    with open(source) as f:
        text = f.read()
    if mode == "volumes":
        lines = volumes(json.loads(text))
    elif mode == "csv":
        lines = rows(text.strip())
    else:
        sys.exit("unknown mode " + mode)
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
