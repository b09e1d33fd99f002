# Reads the first image's width and height from a TIFF file's first image
# directory (tags 256 and 257) and writes them as "<width> <height>".
import struct
import sys


def main():
    _, _mode, source, target = sys.argv
    with open(source, "rb") as f:
        data = f.read()
    order = "<" if data[:2] == b"II" else ">"
    (offset,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[offset:offset + 2])
    size = {}
    for i in range(count):
        entry = data[offset + 2 + 12 * i: offset + 14 + 12 * i]
        tag, kind, _n = struct.unpack(order + "HHI", entry[:8])
        if tag in (256, 257):
            value = struct.unpack(order + ("H" if kind == 3 else "I"), entry[8:10] if kind == 3 else entry[8:12])[0]
            size[tag] = value
    with open(target, "w") as out:
        out.write("%d %d" % (size.get(256, 0), size.get(257, 0)))


main()
