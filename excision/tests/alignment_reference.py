# Reference values of the cutter image alignment, in float64 NumPy.
#   alignment_reference.py corr <input> <output>
#     input: "image W H PITCH" followed by a line of W * H values (row 0
#     first) for the gel image, then the same for the cutter image, a line
#     "crop X Y W H" (the data box cut out of the cutter image), then one
#     line "P_X P_Y Q_X Q_Y HALF" per window; output: numpy.corrcoef of the
#     nearest-pixel samples of each window at steps of one real unit.
#   alignment_reference.py lstsq <input> <output>
#     input: one line "X Y U V" per matched pair; output: the least-squares
#     coefficients c0 c1 c2 of U, then of V, over (1, X, Y).
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(3)


def read_image(lines, at):
    _, w, h, pitch = lines[at].split()
    w, h = int(w), int(h)
    values = np.array(lines[at + 1].split(), dtype=np.float64).reshape(h, w)
    return values, float(pitch), at + 2


def samples(image, pitch, px, py, half):
    offsets = np.arange(-half, half + 1, dtype=np.float64)
    rows = np.floor((py + offsets) / pitch + 0.5).astype(int)
    cols = np.floor((px + offsets) / pitch + 0.5).astype(int)
    return image[np.ix_(rows, cols)].ravel()


def corr(lines):
    gel, gel_pitch, at = read_image(lines, 0)
    cutter, cutter_pitch, at = read_image(lines, at)
    _, x, y, w, h = lines[at].split()
    x, y, w, h = int(x), int(y), int(w), int(h)
    copy = cutter[y:y + h, x:x + w]
    out = []
    for line in lines[at + 1:]:
        px, py, qx, qy, half = (float(v) for v in line.split())
        p = samples(gel, gel_pitch, px, py, int(half))
        q = samples(copy, cutter_pitch, qx, qy, int(half))
        out.append("%.17g" % np.corrcoef(p, q)[0, 1])
    return out


def lstsq(lines):
    pairs = np.array([[float(v) for v in line.split()] for line in lines], dtype=np.float64)
    a = np.column_stack([np.ones(len(pairs)), pairs[:, 0], pairs[:, 1]])
    cu = np.linalg.lstsq(a, pairs[:, 2], rcond=None)[0]
    cv = np.linalg.lstsq(a, pairs[:, 3], rcond=None)[0]
    return [" ".join("%.17g" % c for c in cu), " ".join("%.17g" % c for c in cv)]


def main():
    mode, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(source) as f:
        lines = [line for line in f.read().splitlines() if line.strip()]
    out = corr(lines) if mode == "corr" else lstsq(lines)
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


main()
