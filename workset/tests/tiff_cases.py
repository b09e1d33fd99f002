"""Makes the TIFF files of the reader's tests with libtiff's tools and
tifffile, and for each readable one the pixels an independent reader sees
(tifffile), turned into what a scan holds: rows from the bottom, colour as
gray.

usage: tiff_cases.py make <input: folder> <output: manifest>
Manifest lines (tab-separated):
  name  ok  bytes-per-pixel  width-mm  height-mm  software  scanner
  name  error  number  text
Each readable case has <name>.ref beside it: the pixel values, one a line.
"""
import os
import struct
import subprocess
import sys

try:
    import numpy as np
    import tifffile
except ImportError:
    sys.exit(3)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def gray_of_rgb(a):
    g = np.floor(0.33 * a[..., 0] + 0.45 * a[..., 1] + 0.22 * a[..., 2]).astype(np.int64)
    return 255 - np.minimum(g, 255)


def by_hand(name, image, big, entries):
    """A TIFF of one directory, written field by field: entries are (tag,
    type, values) with type 3 (SHORT) or 4 (LONG); the pixels follow in
    strips of one row, whose offsets and byte counts are added as the type
    given for them in entries (tags 273 and 279 with values None)."""
    order = ">" if big else "<"
    h, w = image.shape
    row = w * image.itemsize
    pixels = image.astype(image.dtype.newbyteorder(order)).tobytes()
    entries = sorted(entries)
    ifd = 8
    values_at = ifd + 2 + 12 * len(entries) + 4
    size = {3: 2, 4: 4}
    out_of_line = sum(size[t] * (h if v is None else len(v)) for _, t, v in entries
                      if size[t] * (h if v is None else len(v)) > 4)
    data_at = values_at + out_of_line
    table, values = b"", b""
    for tag, kind, v in entries:
        if v is None:
            v = [data_at + r * row for r in range(h)] if tag == 273 else [row] * h
        packed = b"".join(struct.pack(order + ("H" if kind == 3 else "I"), x) for x in v)
        if len(packed) <= 4:
            field = packed.ljust(4, b"\0")
        else:
            field = struct.pack(order + "I", values_at + len(values))
            values += packed
        table += struct.pack(order + "HHI", tag, kind, len(v)) + field
    head = (b"MM" if big else b"II") + struct.pack(order + "HI", 42, ifd)
    body = struct.pack(order + "H", len(entries)) + table + struct.pack(order + "I", 0)
    with open(name, "wb") as f:
        f.write(head + body + values + pixels)


def reference(path):
    with tifffile.TiffFile(path) as t:
        page = t.pages[0]
        a = page.asarray()
        photometric = int(page.photometric)
        if a.ndim == 3 and photometric in (0, 1):
            a = a[..., 0]  # gray and an extra sample: the gray
        if photometric == 3:
            cmap = page.colormap.astype(np.float64)
            gray = np.rint(0.33 * cmap[0] + 0.45 * cmap[1] + 0.22 * cmap[2]).astype(np.int64)
            table = 255 - gray if gray.max() < 256 else 255 - (gray >> 8)
            a = table[a]
        elif photometric == 2:
            a = gray_of_rgb(a.astype(np.int64))
        elif str(page.software).startswith("Vexil"):
            # The 8-bit identity table; 16-bit samples go by their high byte.
            a = a.astype(np.int64) >> (8 if a.dtype.itemsize == 2 else 0)
    return np.flipud(np.asarray(a, dtype=np.int64))


def main():
    folder = open(sys.argv[2]).read().strip()
    out = []
    os.chdir(folder)
    w, h = 40, 30
    y, x = np.mgrid[0:h, 0:w]
    g8 = ((x * 5 + y * 3) % 250 + 3).astype(np.uint8)
    g16 = (x * 1500 + y * 97 + 11).astype(np.uint16)
    g8.tofile("g8.raw")
    g16.tofile("g16.raw")
    rgb = np.stack([g8, (g8 // 2), (255 - g8)], axis=-1).astype(np.uint8)
    rgb[0, 0] = (200, 100, 50)
    rgb.tofile("rgb.raw")

    def ok(name, bpp, wmm, hmm, software="", scanner=""):
        ref = reference(name)
        np.savetxt(name + ".ref", ref.reshape(-1), fmt="%d")
        out.append("\t".join([name, "ok", str(bpp), "%.4f" % wmm, "%.4f" % hmm, software, scanner]))

    def error(name, number, text):
        out.append("\t".join([name, "error", str(number), text.replace("\n", "\\n")]))

    px = 0.084666667
    # libtiff's tools: the directory after the data, one strip; raw2tiff
    # stores the bits of each byte lowest first (FillOrder 2).
    run("raw2tiff", "-w", str(w), "-l", str(h), "-d", "byte", "-c", "none", "g8.raw", "g8.tif")
    ok("g8.tif", 1, w * px, h * px)
    run("tiffcp", "-s", "-r", "7", "g8.tif", "g8_strips.tif")
    ok("g8_strips.tif", 1, w * px, h * px)
    run("tiffcp", "-B", "-s", "-r", "4", "g8.tif", "g8_big.tif")
    ok("g8_big.tif", 1, w * px, h * px)
    run("raw2tiff", "-w", str(w), "-l", str(h), "-d", "short", "-c", "none", "g16.raw", "g16.tif")
    ok("g16.tif", 2, w * px, h * px)
    run("tiffcp", "-B", "-s", "-r", "5", "g16.tif", "g16_big.tif")
    ok("g16_big.tif", 2, w * px, h * px)
    # Bits stored lowest first; tifffile reverses them as libtiff does.
    run("tiffcp", "-f", "lsb2msb", "g8.tif", "g8_lsb.tif")
    ok("g8_lsb.tif", 1, w * px, h * px)
    run("tiffcp", "-f", "lsb2msb", "-B", "g16.tif", "g16_lsb.tif")
    ok("g16_lsb.tif", 2, w * px, h * px)
    # An image stored turned or mirrored is refused, not shown the wrong way.
    run("tiffcp", "g8.tif", "turned.tif")
    run("tiffset", "-s", "274", "3", "turned.tif")
    error("turned.tif", 8, "turned.tif is stored turned or mirrored (orientation 3).\n"
          "  Only images stored from the top left may be loaded.\n")
    run("tiffcp", "g8.tif", "white.tif")
    run("tiffset", "-s", "262", "0", "white.tif")
    ok("white.tif", 1, w * px, h * px)
    run("raw2tiff", "-w", str(w), "-l", str(h), "-d", "byte", "-p", "rgb", "-b", "3",
        "-c", "none", "rgb.raw", "rgb.tif")
    ok("rgb.tif", 1, w * px, h * px)
    run("tiffcp", "-B", "-s", "-r", "3", "rgb.tif", "rgb_big.tif")
    ok("rgb_big.tif", 1, w * px, h * px)
    run("tiffcp", "g8.tif", "texts.tif")
    run("tiffset", "-s", "305", "GelScanner 2.1", "texts.tif")
    run("tiffset", "-s", "271", "Acme Imaging", "texts.tif")
    run("tiffset", "-s", "272", "Model 7", "texts.tif")
    ok("texts.tif", 1, w * px, h * px, "GelScanner 2.1", "Acme Imaging  Model 7")

    # tifffile: the directory before the data, resolutions, palettes, gray
    # response curves and private tags. Without a stated resolution tifffile
    # writes 1 by 1 without a unit: 100 mm wide, in proportion high.
    unitless = (100.0, h * 100.0 / w)
    tifffile.imwrite("res_inch.tif", g8, resolution=(300, 150), resolutionunit="INCH",
                     photometric="minisblack")
    ok("res_inch.tif", 1, 25.4 * w / 300, 25.4 * h / 150)
    tifffile.imwrite("res_cm.tif", g16, resolution=(100, 50), resolutionunit="CENTIMETER",
                     photometric="minisblack")
    ok("res_cm.tif", 2, 10 * w / 100, 10 * h / 50)
    tifffile.imwrite("res_none.tif", g8, resolution=(300, 150), resolutionunit="NONE",
                     photometric="minisblack")
    ok("res_none.tif", 1, 100, h * 300 * 100 / (w * 150))
    cmap = np.zeros((3, 256), dtype=np.uint16)
    cmap[0] = np.arange(256) * 257
    cmap[1] = (255 - np.arange(256)) * 257
    cmap[2] = (np.arange(256) // 2) * 257
    tifffile.imwrite("palette.tif", g8, photometric="palette", colormap=cmap)
    ok("palette.tif", 1, *unitless)
    run("tiffcp", "-B", "palette.tif", "palette_big.tif")
    ok("palette_big.tif", 1, *unitless)
    tifffile.imwrite("vexil8.tif", g8, photometric="minisblack", software="Vexil 3")
    ok("vexil8.tif", 1, *unitless, "Vexil 3")
    tifffile.imwrite("vexil16.tif", g16, photometric="minisblack", software="Vexil 3")
    ok("vexil16.tif", 1, *unitless, "Vexil 3")
    for n in (256, 1024, 4096, 65536):
        curve = (np.arange(n) * (60000 // n) + 5).astype(np.uint16)
        data = g8 if n == 256 else (g16 % n).astype(np.uint16)
        name = "grc%d.tif" % n
        tifffile.imwrite(name, data, photometric="minisblack",
                         extratags=[(291, "H", n, curve.tolist(), True), (290, "H", 1, 3, True)])
        ok(name, 1 if n == 256 else 2, *unitless)
    tifffile.imwrite("grc512.tif", g16, photometric="minisblack",
                     extratags=[(291, "H", 512, list(range(1, 513)), True)])
    error("grc512.tif", 8, "  only sizes 256, 1024, 4096, and 65536 are supported.\n")
    tifffile.imwrite("grc8.tif", g8, photometric="minisblack",
                     extratags=[(291, "H", 1024, list(range(1, 1025)), True)])
    error("grc8.tif", 8, "  an 8-bit file must have a 256 element GRC.\n")
    # Strip offsets and byte counts may be SHORT, over many strips.
    for name, image, big in (("short_strips.tif", g8, False), ("short_strips_big.tif", g16, True)):
        by_hand(name, image, big, [(256, 3, [w]), (257, 3, [h]), (258, 3, [8 * image.itemsize]),
                                   (262, 3, [1]), (273, 3, None), (277, 3, [1]), (278, 3, [1]),
                                   (279, 3, None)])
        ok(name, image.itemsize, w * px, h * px)
    # Gray with an extra sample (alpha): the gray is the image.
    for name, image in (("gray_alpha8.tif", g8), ("gray_alpha16.tif", g16)):
        alpha = np.full_like(image, np.iinfo(image.dtype).max)
        tifffile.imwrite(name, np.stack([image, alpha], axis=-1), photometric="minisblack",
                         extrasamples=["unassalpha"])
        ok(name, image.itemsize, *unitless)
    # Several pages: the first is read.
    tifffile.imwrite("pages3.tif", np.stack([g8, 255 - g8, g8 // 2]), photometric="minisblack")
    ok("pages3.tif", 1, *unitless)
    tifffile.imwrite("md.tif", g16, photometric="minisblack",
                     extratags=[(33445, "I", 1, 2, True), (33452, "s", 0, "counts", True)])
    ok("md.tif", 2, *unitless, "", "Molecular Dynamics (Imported)")
    tifffile.imwrite("melanie.tif", g8, photometric="minisblack",
                     extratags=[(36864, "B", 30, bytes([2, 0] + [0] * 28), True)])
    ok("melanie.tif", 1, *unitless, "", "Melanie File (Imported)")

    # What the reader refuses.
    for codec in ("lzw", "packbits", "zip"):
        name = codec + ".tif"
        run("tiffcp", "-c", codec, "g8.tif", name)
        error(name, 8, name + " is compressed.\n  Only uncompressed images may be loaded.\n")
    run("tiffcp", "-t", "-w", "16", "-l", "16", "g8.tif", "tiled.tif")
    error("tiled.tif", 8, "tiled.tif is stored in tiles.\n  Only images stored in strips may be loaded.\n")
    # A bilevel image without BitsPerSample has the default of 1 bit.
    tifffile.imwrite("onebit.tif", g8 > 128, photometric="minisblack")
    run("tiffset", "-u", "258", "onebit.tif")
    error("onebit.tif", 7, "onebit.tif is a 1 bit image.\n  Only 8 and 16 bit images may be loaded.\n")
    run("tiffcp", "g8.tif", "bits12.tif")
    run("tiffset", "-s", "258", "12", "bits12.tif")
    error("bits12.tif", 7, "bits12.tif is a 12 bit image.\n  Only 8 and 16 bit images may be loaded.\n")
    run("tiffcp", "g8.tif", "top_left.tif")
    run("tiffset", "-s", "274", "1", "top_left.tif")
    ok("top_left.tif", 1, w * px, h * px)
    run("tiffcp", "-p", "separate", "rgb.tif", "planar.tif")
    error("planar.tif", 8, "planar.tif stores its colour samples in separate planes.\n")
    tifffile.imwrite("signed.tif", g16.astype(np.int16), photometric="minisblack")
    error("signed.tif", 8, "signed.tif has signed or floating-point samples.\n")
    tifffile.imwrite("float.tif", g16.astype(np.float32), photometric="minisblack")
    error("float.tif", 7, "float.tif is a 32 bit image.\n")
    np.full((h, w), 7, dtype=np.uint8).tofile("flat.raw")
    run("raw2tiff", "-w", str(w), "-l", str(h), "-d", "byte", "-c", "none", "flat.raw", "blank.tif")
    error("blank.tif", 7, "blank.tif is blank.\n")

    with open(sys.argv[3], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
