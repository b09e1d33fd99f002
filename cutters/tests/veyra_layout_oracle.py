"""Reads the second cutter model's status page and setup block by their
published layouts, independently of the C++ readers: the page is
little-endian, the block big-endian.

    veyra_layout_oracle.py page|block <input file> <output file>
"""
import struct
import sys


def page(data):
    fields = struct.unpack_from("<ffffiHhHHHHHHHH", data, 0)
    names = ["x", "y", "z", "a", "block", "inbuf", "error", "status", "hal_lux", "switches",
             "x_enc", "y_enc", "z_enc", "uv_lux", "status2"]
    lines = ["%s %s" % (n, ("%.4f" % v) if isinstance(v, float) else v) for n, v in zip(names, fields)]
    lines.append("fw %s" % data[58:63].decode("latin-1"))
    return lines


def block(data):
    n = data[0]
    if n == 0 or n >= 128:
        return ["serial invalid"]
    at = 1
    lines = ["serial %s" % data[at:at + n].decode("latin-1")]
    at += n
    lines.append("setpoint %d" % struct.unpack_from(">h", data, at)[0])
    at += 2
    for name in ("dark", "saturated", "hot"):
        if at >= len(data):
            lines.append("%s 0" % name)
            continue
        count = data[at]
        at += 1
        pixels = [struct.unpack_from(">HH", data, at + 4 * i) for i in range(count)]
        at += 4 * count
        lines.append("%s %d%s" % (name, count, "".join(" %d,%d" % p for p in pixels)))
    return lines


def main():
    mode, source, target = sys.argv[1:4]
    with open(source, "rb") as f:
        data = f.read()
    lines = page(data) if mode == "page" else block(data)
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
