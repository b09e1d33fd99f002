"""Grey TIFF files of one small gel, written and read back with tifffile.

Usage: tiff_polarity.py write INPUT.txt OUTPUT.txt
       tiff_polarity.py read INPUT.txt OUTPUT.txt

write: INPUT.txt holds the folder to write into. For 8 and 16 bits, dark
spots on a light background and light spots on a dark one, each stored
min-is-black and min-is-white, the script writes NAME.tif and then reads it
back with tifffile.

read: INPUT.txt holds the paths of TIFF files to read, one a line.

Each output line is

  NAME BITS MINISWHITE WIDTH HEIGHT VALUES

with MINISWHITE 1 when the file's value 0 is white, and the values as
tifffile reads them, rows from the top of the picture.

Exit status 3 means NumPy or tifffile is missing.
"""
import os
import sys

try:
    import numpy as np
    import tifffile
except ImportError:  # the test skips on exit status 3
    sys.exit(3)

WIDTH, HEIGHT = 40, 30


def appearance(dark_spots):
    """Brightness 0 (black) .. 1 (white) of the picture as a viewer shows it."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    spots = np.zeros((HEIGHT, WIDTH))
    for cx, cy, r in [(8, 8, 2.5), (22, 10, 3.5), (31, 21, 2.0), (12, 22, 3.0)]:
        spots += np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * r * r))
    spots = np.clip(spots, 0, 1)
    ramp = 0.05 * x / WIDTH
    if dark_spots:
        return 0.8 + ramp - 0.65 * spots
    return 0.1 + ramp + 0.75 * spots


def described(path):
    """The output line of one file as tifffile reads it."""
    with tifffile.TiffFile(path) as tif:
        page = tif.pages[0]
        read = page.asarray()
        white = int(page.photometric == tifffile.PHOTOMETRIC.MINISWHITE)
        bits = page.bitspersample
    return " ".join([os.path.basename(path), str(bits), str(white), str(read.shape[1]),
                     str(read.shape[0])] + [str(int(v)) for v in read.ravel()])


def main():
    mode, input_path, output_path = sys.argv[1:4]
    if mode == "read":
        paths = [p for p in open(input_path).read().splitlines() if p]
        with open(output_path, "w") as out:
            out.write("".join(described(p) + "\n" for p in paths))
        return
    if mode != "write":
        sys.exit("unknown mode " + mode)
    folder = open(input_path).read().strip()
    lines = []
    for bits, dtype in [(8, np.uint8), (16, np.uint16)]:
        top = (1 << bits) - 1
        for dark_spots in (True, False):
            a = appearance(dark_spots)
            for white_is_zero in (False, True):
                shown = 1 - a if white_is_zero else a
                values = np.rint(shown * top).astype(dtype)
                name = "%s_%d_%s.tif" % ("dark" if dark_spots else "light", bits,
                                         "miniswhite" if white_is_zero else "minisblack")
                path = os.path.join(folder, name)
                tifffile.imwrite(path, values,
                                 photometric="miniswhite" if white_is_zero else "minisblack")
                lines.append(described(path))
    with open(output_path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
