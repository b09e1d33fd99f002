"""Reads an exported TIFF with tifffile and writes what an independent reader
sees: one line "width height bits samples photometric xdpi ydpi colormap",
then the pixel values top row first (every sample), one a line.

usage: read_tiff_export.py read <input: a file naming the TIFF> <output>
"""
import sys

try:
    import tifffile
except ImportError:
    sys.exit(3)


def dpi(tags, name):
    if name not in tags:
        return -1.0
    num, den = tags[name].value
    return num / den if den else -1.0


def main():
    mode, src, out = sys.argv[1:4]
    if mode != "read":
        sys.exit(2)
    path = open(src).read().strip()
    with tifffile.TiffFile(path) as tif:
        page = tif.pages[0]
        a = page.asarray()
        tags = page.tags
        with open(out, "w") as f:
            f.write("%d %d %d %d %d %.3f %.3f %d\n" % (
                page.imagewidth, page.imagelength, page.bitspersample, page.samplesperpixel,
                int(page.photometric), dpi(tags, "XResolution"), dpi(tags, "YResolution"),
                1 if "ColorMap" in tags else 0))
            for v in a.reshape(-1):
                f.write("%d\n" % int(v))


main()
