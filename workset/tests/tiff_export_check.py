"""Reads a TIFF file with tifffile and writes what an independent reader
sees: the first line "width height bits", then the pixel values top row
first, one a line.

usage: tiff_export_check.py read <input: a file naming the TIFF> <output>
"""
import sys

try:
    import tifffile
except ImportError:
    sys.exit(3)


def main():
    mode, src, out = sys.argv[1:4]
    if mode != "read":
        sys.exit(2)
    path = open(src).read().strip()
    with tifffile.TiffFile(path) as tif:
        page = tif.pages[0]
        a = page.asarray()
        bits = page.bitspersample
    with open(out, "w") as f:
        f.write("%d %d %d\n" % (a.shape[1], a.shape[0], bits))
        for v in a.reshape(-1):
            f.write("%d\n" % int(v))


main()
