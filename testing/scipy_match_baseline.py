"""Spot lists of warped members and a SciPy matcher to judge matching by.

Run with Debian's system python3 (numpy and scipy only):
  /usr/bin/python3 testing/scipy_match_baseline.py make FOLDER SPOTS SEED MEMBERS [TURN]
      writes FOLDER/master.csv and, for each member k from 1, memberK.csv
      (x,y,height) and truthK.csv (master row, member row of every spot both
      hold). Members are the master under a smooth warp of their own (a small
      rotation, scale and shift, and a thin-plate spline through displaced
      control points), with jitter, a tenth of the spots dropped and a tenth
      added. TURN (rot90, rot180, rot270, mirror-x, mirror-y) turns every
      member besides.
  /usr/bin/python3 testing/scipy_match_baseline.py match MASTER.csv MEMBER.csv
      prints "master,member" and the pairs, as gv_match_spots does: tile
      displacement voting, thin-plate refinement (a stiff spline through a sample
      of the pairs first, then local ones), mutual nearest neighbours.
  /usr/bin/python3 testing/scipy_match_baseline.py score TRUTH.csv PAIRS.csv
      prints "pairs correct truth precision recall".
Exits with 3 when NumPy or SciPy is missing.
"""
import sys

try:
    import numpy as np
    from scipy.interpolate import RBFInterpolator
    from scipy.spatial import cKDTree
except ImportError:
    sys.exit(3)

WIDTH, HEIGHT = 2000.0, 2500.0
MIN_DISTANCE = 6.0


def master_spots(n, rng):
    # Spots in bands and blobs (as proteins gather by pI and mass) and a
    # uniform share, no two nearer than a detector would tell apart.
    pts = []
    cells = {}
    centres = rng.uniform([100, 100], [WIDTH - 100, HEIGHT - 100], size=(8 + n // 150, 2))
    widths = rng.uniform(40, 220, size=len(centres))
    while len(pts) < n:
        if rng.uniform() < 0.4:
            p = rng.uniform([15, 15], [WIDTH - 15, HEIGHT - 15])
        else:
            k = rng.integers(len(centres))
            p = centres[k] + rng.normal(0, widths[k], size=2) * [1.6, 0.7]
            if not (15 <= p[0] <= WIDTH - 15 and 15 <= p[1] <= HEIGHT - 15):
                continue
        cx, cy = int(p[0] // MIN_DISTANCE), int(p[1] // MIN_DISTANCE)
        near = [q for i in (-1, 0, 1) for j in (-1, 0, 1) for q in cells.get((cx + i, cy + j), [])]
        if any(np.hypot(*(p - q)) < MIN_DISTANCE for q in near):
            continue
        cells.setdefault((cx, cy), []).append(p)
        pts.append(p)
    heights = np.exp(rng.normal(np.log(500), 1.0, size=n))
    return np.array(pts), heights


def warp(points, rng):
    angle = np.radians(rng.uniform(-1.5, 1.5))
    scale = rng.uniform(0.97, 1.03, size=2)
    shift = rng.uniform(-40, 40, size=2)
    centre = np.array([WIDTH / 2, HEIGHT / 2])
    rot = np.array([[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]])
    controls = np.array([[x, y] for x in np.linspace(0, WIDTH, 4) for y in np.linspace(0, HEIGHT, 5)])
    bend = RBFInterpolator(controls, rng.normal(0, 12, size=controls.shape), kernel="thin_plate_spline")
    moved = (points - centre) @ rot.T * scale + centre + shift + bend(points)
    return moved + rng.normal(0, 0.7, size=points.shape)


def turn(points, how):
    x, y = points[:, 0], points[:, 1]
    table = {
        "rot180": (WIDTH - x, HEIGHT - y),
        "mirror-x": (WIDTH - x, y),
        "mirror-y": (x, HEIGHT - y),
        "rot90": (HEIGHT - y, x),
        "rot270": (y, WIDTH - x),
    }
    u, v = table[how]
    return np.column_stack([u, v])


def write_spots(path, xy, h):
    with open(path, "w") as f:
        f.write("x,y,height\n")
        for (x, y), v in zip(xy, h):
            f.write(f"{x:.3f},{y:.3f},{v:.2f}\n")


def make(folder, n, seed, members, how=None):
    rng = np.random.default_rng(seed)
    xy, h = master_spots(n, rng)
    write_spots(f"{folder}/master.csv", xy, h)
    for k in range(1, members + 1):
        keep = np.flatnonzero(rng.uniform(size=n) >= 0.1)
        moved = warp(xy[keep], rng)
        mh = h[keep] * np.exp(rng.normal(0, 0.2, size=len(keep)))
        extra = n // 10
        exy, _ = master_spots(extra, rng)
        allxy = np.vstack([moved, exy])
        allh = np.concatenate([mh, np.exp(rng.normal(np.log(500), 1.0, size=extra))])
        inside = (allxy[:, 0] > 0) & (allxy[:, 1] > 0) & (allxy[:, 0] < WIDTH) & (allxy[:, 1] < HEIGHT)
        order = rng.permutation(np.flatnonzero(inside))
        if how:
            allxy = turn(allxy, how)
        write_spots(f"{folder}/member{k}.csv", allxy[order], allh[order])
        row = {int(o): r for r, o in enumerate(order)}
        with open(f"{folder}/truth{k}.csv", "w") as f:
            f.write("master,member\n")
            for j, m in enumerate(keep):
                if j in row:
                    f.write(f"{m},{row[j]}\n")


def read_spots(path):
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    return data[:, :2], data[:, 2]


def mutual_pairs(pred, member, radius):
    mt, bt = cKDTree(pred), cKDTree(member)
    d, j = bt.query(pred, distance_upper_bound=radius)
    _, back = mt.query(member)
    return [(i, int(j[i])) for i in range(len(pred)) if np.isfinite(d[i]) and back[j[i]] == i]


def vote_shift(master, member, box, reach, strongest):
    # The displacement most pairs of a tile's strongest spots agree on.
    ms = master[strongest]
    inside = (ms[:, 0] >= box[0]) & (ms[:, 0] < box[2]) & (ms[:, 1] >= box[1]) & (ms[:, 1] < box[3])
    ms = ms[inside][:80]
    if len(ms) < 5:
        return None
    tree = cKDTree(member)
    shifts = []
    for p in ms:
        for j in tree.query_ball_point(p, reach):
            shifts.append(member[j] - p)
    if not shifts:
        return None
    s = np.array(shifts)
    bins = np.arange(-reach, reach + 6, 6.0)
    hist, xe, ye = np.histogram2d(s[:, 0], s[:, 1], bins=[bins, bins])
    # Votes of neighbouring bins count too: a tile's warp spreads them.
    padded = np.pad(hist, 1)
    hist = sum(padded[1 + i:1 + i + hist.shape[0], 1 + j:1 + j + hist.shape[1]] for i in (-1, 0, 1) for j in (-1, 0, 1))
    i, j = np.unravel_index(np.argmax(hist), hist.shape)
    near = (np.abs(s[:, 0] - (xe[i] + 3)) < 9) & (np.abs(s[:, 1] - (ye[j] + 3)) < 9)
    return np.median(s[near], axis=0)


def match(master, mh, member, bh):
    tiles, reach = 6, 120.0
    lo, hi = master.min(axis=0), master.max(axis=0) + 1e-6
    strongest = np.argsort(-mh)
    strong_member = member
    centres, shifts = [], []
    for tx in range(tiles):
        for ty in range(tiles):
            box = [lo[0] + (hi[0] - lo[0]) * tx / tiles, lo[1] + (hi[1] - lo[1]) * ty / tiles,
                   lo[0] + (hi[0] - lo[0]) * (tx + 1) / tiles, lo[1] + (hi[1] - lo[1]) * (ty + 1) / tiles]
            s = vote_shift(master, strong_member, box, reach, strongest)
            if s is not None:
                centres.append([(box[0] + box[2]) / 2, (box[1] + box[3]) / 2])
                shifts.append(s)
    if len(shifts) < 3:
        return []
    # A tile that disagrees with its neighbours takes their median.
    centres, shifts = np.array(centres), np.array(shifts)
    tree = cKDTree(centres)
    step = max((hi[0] - lo[0]), (hi[1] - lo[1])) / tiles * 1.5
    fixed = shifts.copy()
    for k, c in enumerate(centres):
        around = [i for i in tree.query_ball_point(c, step) if i != k]
        if around:
            m = np.median(shifts[around], axis=0)
            if np.hypot(*(shifts[k] - m)) > 15:
                fixed[k] = m
    shifts = fixed
    field = RBFInterpolator(centres, shifts, kernel="thin_plate_spline", smoothing=float(len(shifts)))
    pairs = mutual_pairs(master + field(master), member, 12.0)
    # The first rounds fit one stiff spline to a sample of all pairs, which a
    # region of wrong pairs cannot bend; the later ones follow the warp locally.
    rounds = [(12.0, 1000.0, None), (8.0, 100.0, None), (6.0, 10.0, 40), (None, 10.0, 40), (None, 10.0, 40)]
    sample = np.random.default_rng(0)
    for radius, smoothing, neighbors in rounds:
        if len(pairs) < 10:
            return pairs
        a = np.array([p[0] for p in pairs])
        b = np.array([p[1] for p in pairs])
        if neighbors is None and len(a) > 600:
            keep = sample.choice(len(a), 600, replace=False)
            a, b = a[keep], b[keep]
        shift = member[b] - master[a]
        for _ in range(2):
            # Pairs far from the spline of the others are left out of the next fit.
            tps = RBFInterpolator(master[a], shift, kernel="thin_plate_spline", smoothing=smoothing,
                                  neighbors=None if neighbors is None else min(neighbors, len(a)))
            r = np.hypot(*(tps(master[a]) - shift).T)
            keep = r <= 3 * np.median(r) + 0.5
            a, shift = a[keep], shift[keep]
        # Last, the radius follows the pairs' own scatter about the spline.
        scatter = np.median(r[keep]) / 1.1774
        pairs = mutual_pairs(master + tps(master), member, radius or max(3.5 * scatter, 1.5))
    return pairs


def score(truth_path, pairs_path):
    truth = {tuple(r) for r in np.loadtxt(truth_path, delimiter=",", skiprows=1, dtype=int, ndmin=2)}
    got = np.loadtxt(pairs_path, delimiter=",", skiprows=1, dtype=int, ndmin=2)
    got = {tuple(r) for r in got} if got.size else set()
    correct = len(got & truth)
    precision = correct / len(got) if got else 0.0
    print(len(got), correct, len(truth), f"{precision:.4f}", f"{correct / max(len(truth), 1):.4f}")


def main():
    mode = sys.argv[1]
    if mode == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]),
             sys.argv[6] if len(sys.argv) > 6 else None)
    elif mode == "match":
        master, mh = read_spots(sys.argv[2])
        member, bh = read_spots(sys.argv[3])
        out = ["master,member"] + [f"{a},{b}" for a, b in match(master, mh, member, bh)]
        sys.stdout.write("\n".join(out) + "\n")
    elif mode == "score":
        score(sys.argv[2], sys.argv[3])
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
