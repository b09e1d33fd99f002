"""Gel images of a master and warped members, to judge matching on detected spots.

Run with Debian's system python3 (numpy, scipy and tifffile):
  /usr/bin/python3 testing/warped_gel_members.py make FOLDER SPOTS SEED MEMBERS
      writes FOLDER/master.tif and, for each member k from 1, memberK.tif:
      2000 x 2500 16-bit gels of testing/gel_generator_scipy.py's spots,
      backgrounds and noise. A member holds the master's spots moved by
      testing/scipy_match_baseline.py's warps (a small rotation, scale and
      shift and a thin-plate spline of its own, with jitter), their heights
      varied, a tenth of them dropped and a tenth new ones added; it is
      painted afresh on a background and with noise of its own. Beside each
      image NAME_truth.csv holds its true spots ("x,y,sd_x,sd_y", pixels, the
      centre of pixel i at i + 0.5) and pairsK.csv the true pairs
      ("master,member", rows of the two truth files).
  /usr/bin/python3 testing/warped_gel_members.py score FOLDER K FOUND_MASTER FOUND_MEMBER PAIRS
      judges PAIRS ("master,member", rows of the two detected spot lists
      FOUND_MASTER and FOUND_MEMBER, CSV with columns x and y) against member
      K of FOLDER. A detected spot stands for the true spot it is assigned to,
      one to one, nearest first, within max(3, 0.75 (sd_x + sd_y)) px. The
      true pairs that count are those whose both spots were detected; a pair
      is correct when it is one of them. A pair is judged when it is correct
      or when the right answer of one of its spots is known: a detected true
      spot whose partner was detected too, or that has none in the other gel,
      and within whose reach lies no true spot that no detected spot stands
      for. A pair of spots that are each false, or whose partners the
      detection lost, or that may stand for two true spots at once (two close
      spots found as one) is not judged. Prints "judged correct truth
      precision recall unjudged", the first five as scipy_match_baseline.py's
      score.
  /usr/bin/python3 testing/warped_gel_members.py turn IN.tif OUT.tif HOW
      writes the gel IN.tif turned 180 degrees (HOW rot180) or mirrored left
      to right (mirror-x), as a member scanned the wrong way round.
Exits with 3 when NumPy, SciPy or tifffile is missing.
"""
import sys

# The scripts run from the source tree: no bytecode is written beside them.
sys.dont_write_bytecode = True

try:
    import numpy as np
    from scipy.spatial import cKDTree
    import gel_generator_scipy as gels
    import scipy_match_baseline as lists
except ImportError:
    sys.exit(3)

WIDTH, HEIGHT = int(lists.WIDTH), int(lists.HEIGHT)
DROPPED = 0.1           # share of the master's spots a member lacks
ADDED = 0.1             # new spots of a member, as a share of the master's
HEIGHT_SPREAD = 0.2     # s.d. of the log of a member spot's height ratio
EDGE = 5.0              # a moved spot nearer the edge than this is lost
MIN_REACH = 3.0         # the least distance a detected spot may lie off its truth
REACH_PER_SD = 0.75     # and how it grows with the spot's width


def painted(folder, name, spots, rng):
    """Paints the spots on a new background with its own noise."""
    bg = gels.background(rng, WIDTH, HEIGHT)
    signal = np.zeros((HEIGHT, WIDTH))
    truth = [gels.paint(signal, s) for s in spots]
    gels.scanned(rng, bg + signal, {"tiff": f"{folder}/{name}.tif"})
    with open(f"{folder}/{name}_truth.csv", "w") as f:
        f.write("x,y,sd_x,sd_y\n")
        for x, y, sx, sy, _, _ in truth:
            f.write(f"{x:.4f},{y:.4f},{sx:.4f},{sy:.4f}\n")


def crowding(spot):
    """The distance another spot's centre keeps from this one's (the generator's rule)."""
    return 1.25 * 0.5 * (spot[2] + spot[3]) * np.sqrt(2)


def make(folder, n, seed, members):
    rng = np.random.default_rng(seed)
    master = gels.draw_spots(rng, WIDTH, HEIGHT, n)
    painted(folder, "master", master, rng)
    centres = np.array([s[:2] for s in master])
    for k in range(1, members + 1):
        keep = np.flatnonzero(rng.uniform(size=len(master)) >= DROPPED)
        moved = lists.warp(centres[keep], rng)
        spread = np.exp(rng.normal(0, HEIGHT_SPREAD, size=len(keep)))
        spots, rows = [], []
        for m, (x, y), f in zip(keep, moved, spread):
            if EDGE < x < WIDTH - EDGE and EDGE < y < HEIGHT - EDGE:
                s = master[m]
                spots.append((x, y) + tuple(s[2:6]) + (s[6] * f,))
                rows.append(int(m))
        # New spots where they leave the moved ones apart.
        tree = cKDTree([s[:2] for s in spots])
        widest = max(crowding(s) for s in spots)
        for s in gels.draw_spots(rng, WIDTH, HEIGHT, int(n * ADDED)):
            near = tree.query_ball_point(s[:2], crowding(s) + widest)
            if all(np.hypot(s[0] - spots[j][0], s[1] - spots[j][1]) >= crowding(s) + crowding(spots[j]) for j in near):
                spots.append(s)
        order = rng.permutation(len(spots))
        painted(folder, f"member{k}", [spots[i] for i in order], rng)
        with open(f"{folder}/pairs{k}.csv", "w") as f:
            f.write("master,member\n")
            for r, i in enumerate(order):
                if i < len(rows):
                    f.write(f"{rows[i]},{r}\n")


def read_columns(path, names):
    with open(path) as f:
        header = f.readline().strip().split(",")
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    if data.size == 0:
        return np.zeros((0, len(names)))
    return data[:, [header.index(c) for c in names]]


def assigned(truth_path, found_path):
    """The truth row each detected row stands for (-1 for none), one to one,
    nearest first, and the detected rows within reach of a true spot that
    none stands for (two close spots found as one)."""
    truth = read_columns(truth_path, ["x", "y", "sd_x", "sd_y"])
    found = read_columns(found_path, ["x", "y"])
    reach = np.maximum(MIN_REACH, REACH_PER_SD * (truth[:, 2] + truth[:, 3]))
    owner = np.full(len(found), -1)
    if len(found) == 0:
        return owner, set()
    candidates = []
    tree = cKDTree(found)
    for t, (p, r) in enumerate(zip(truth[:, :2], reach)):
        for j in tree.query_ball_point(p, r):
            candidates.append((float(np.hypot(*(found[j] - p))), t, j))
    taken = set()
    for _, t, j in sorted(candidates):
        if owner[j] < 0 and t not in taken:
            owner[j] = t
            taken.add(t)
    merged = {j for _, t, j in candidates if t not in taken}
    return owner, merged


def read_pairs(path):
    got = np.loadtxt(path, delimiter=",", skiprows=1, dtype=int, ndmin=2)
    return [tuple(r) for r in got] if got.size else []


def score(folder, k, found_master, found_member, pairs_path):
    a, a_merged = assigned(f"{folder}/master_truth.csv", found_master)
    b, b_merged = assigned(f"{folder}/member{k}_truth.csv", found_member)
    master_of = {int(t): j for j, t in enumerate(a) if t >= 0}
    member_of = {int(t): j for j, t in enumerate(b) if t >= 0}
    true_pairs = read_pairs(f"{folder}/pairs{k}.csv")
    truth = {(master_of[m], member_of[v]) for m, v in true_pairs if m in master_of and v in member_of}
    # A detected spot's right answer is known when it stands for a true spot
    # whose partner was detected too, or that has no partner at all, and no
    # true spot that none stands for lies within its reach.
    partner_lost = ({master_of[m] for m, v in true_pairs if m in master_of and v not in member_of},
                    {member_of[v] for m, v in true_pairs if v in member_of and m not in master_of})
    known = ({j for j, t in enumerate(a) if t >= 0} - partner_lost[0] - a_merged,
             {j for j, t in enumerate(b) if t >= 0} - partner_lost[1] - b_merged)
    got = read_pairs(pairs_path)
    judged = [p for p in got if p in truth or p[0] in known[0] or p[1] in known[1]]
    correct = sum(1 for p in judged if p in truth)
    precision = correct / len(judged) if judged else 0.0
    print(len(judged), correct, len(truth), f"{precision:.4f}", f"{correct / max(len(truth), 1):.4f}",
          len(got) - len(judged))


def turn(source, target, how):
    img = gels.tifffile.imread(source)
    turned = {"rot180": lambda a: a[::-1, ::-1], "mirror-x": lambda a: a[:, ::-1]}[how](img)
    gels.tifffile.imwrite(target, np.ascontiguousarray(turned))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "make" and len(sys.argv) == 6:
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif mode == "turn" and len(sys.argv) == 5 and sys.argv[4] in ("rot180", "mirror-x"):
        turn(sys.argv[2], sys.argv[3], sys.argv[4])
    elif mode == "score" and len(sys.argv) == 7:
        score(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
