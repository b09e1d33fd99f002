"""Reference answers for the point-pattern engine's tests.

Run with Debian's system python3:
  /usr/bin/python3 engine_reference.py MODE INPUT OUTPUT

predicates: INPUT is a stream of cases, each a byte 'o' followed by six
  little-endian doubles (ax ay bx by cx cy) or 'i' followed by eight (with
  dx dy). OUTPUT gets one byte per case, '+', '-' or '0': the sign of the
  orientation or in-circle determinant in exact rational arithmetic (every
  double is a dyadic rational; each case is scaled to integers by its
  smallest power of two).
delaunay: INPUT is lines "x y" (as float.hex or decimal); OUTPUT gets the
  edges of scipy.spatial.Delaunay as lines "i j" with i < j, sorted.
"""
import struct
import sys

PACKAGE_MISSING = 3


def scaled(values):
    """The values as integers times one common power of two."""
    ratios = [v.as_integer_ratio() for v in values]
    den = max(d for _, d in ratios)
    return [n * (den // d) for n, d in ratios]


def sign(v):
    return b"+" if v > 0 else (b"-" if v < 0 else b"0")


def predicates(data):
    out = bytearray()
    pos = 0
    orient = struct.Struct("<6d")
    circle = struct.Struct("<8d")
    n = len(data)
    while pos < n:
        kind = data[pos:pos + 1]
        pos += 1
        if kind == b"o":
            ax, ay, bx, by, cx, cy = scaled(orient.unpack_from(data, pos))
            pos += orient.size
            out += sign((ax - cx) * (by - cy) - (ay - cy) * (bx - cx))
        elif kind == b"i":
            ax, ay, bx, by, cx, cy, dx, dy = scaled(circle.unpack_from(data, pos))
            pos += circle.size
            adx, ady = ax - dx, ay - dy
            bdx, bdy = bx - dx, by - dy
            cdx, cdy = cx - dx, cy - dy
            det = ((adx * adx + ady * ady) * (bdx * cdy - cdx * bdy)
                   + (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy)
                   + (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady))
            out += sign(det)
        else:
            raise ValueError("bad case kind at byte %d" % (pos - 1))
    return bytes(out)


def delaunay(text):
    try:
        import numpy as np
        from scipy.spatial import Delaunay
    except ImportError:
        sys.exit(PACKAGE_MISSING)
    pts = []
    for line in text.split("\n"):
        if line.strip():
            x, y = line.split()
            pts.append((float.fromhex(x), float.fromhex(y)))
    tri = Delaunay(np.array(pts, dtype=float))
    # Each triangle's three sides, each as (lower, higher) once, in order.
    s = tri.simplices
    sides = np.concatenate((s[:, [0, 1]], s[:, [1, 2]], s[:, [2, 0]]))
    sides.sort(axis=1)
    keys = np.unique(sides[:, 0].astype(np.int64) * len(pts) + sides[:, 1])
    return "".join("%d %d\n" % divmod(k, len(pts)) for k in keys.tolist()).encode()


def main():
    mode, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(src, "rb") as f:
        data = f.read()
    if mode == "predicates":
        result = predicates(data)
    elif mode == "delaunay":
        result = delaunay(data.decode())
    else:
        sys.exit("unknown mode " + mode)
    with open(dst, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main()
