"""Seeded gels made otherwise than testing/synthetic_gels.h, to judge the detection by.

Run with Debian's system python3:
    /usr/bin/python3 testing/gel_generator_scipy.py gel INPUT OUTPUT

INPUT holds "key value" lines: "width", "height", "spots", "seed", "tiff"
(the path the gel is written to, a 16-bit grey TIFF, minimum is black) and
optionally "raw PATH" (the same pixels as little-endian 16-bit words, the
top row first), "dark 1" (dark spots on a light background), "correlated 1"
(noise blurred a little, as a scanner's optics give it) and "faint 1" (a
tenth of the contrast). OUTPUT receives one line a true spot,
"x,y,sd_x,sd_y,height,volume": pixels (the centre of pixel i at i + 0.5, y
from the top row), the profile's standard deviations along x and y, its
height above the background and its volume (the sum of its pixels). Exit
status 3 when NumPy, SciPy or tifffile is missing.

The spots differ from the C++ generator's on purpose: profiles
exp(-(q / 2)^(p / 2)) with q the squared standardised distance and p from
1.8 to 2.2 (slightly peaked or flat-topped, never exactly Gaussian), turned
by up to 15 degrees, widths log-normal, a share of them in horizontal trains
(a protein's charge isoforms) and in close pairs; the background is a
quadratic surface, a smooth random field and a dye front; the noise is
Poisson counts of a gain plus read noise.
"""
import sys

# The scripts run from the source tree: no bytecode is written beside them.
sys.dont_write_bytecode = True
from gel_script_input import read_input  # noqa: E402

try:
    import numpy as np
    import tifffile
    from scipy import ndimage as ndi
except ImportError:
    sys.exit(3)

GAIN = 4.0            # image values per counted event
READ_NOISE = 4.0      # s.d. of the read noise, image values
BACKGROUND = 800.0    # mean background level
MIN_SD, MAX_SD = 1.4, 10.6
TOP = 65535


def draw_spots(rng, w, h, n):
    """Centres, standard deviations, turn, exponent and height of n spots."""
    spots = []
    margin = 3.5 * MAX_SD

    def shape():
        sd = float(np.clip(np.exp(rng.normal(np.log(2.6), 0.5)), MIN_SD, MAX_SD))
        ratio = float(np.exp(rng.uniform(np.log(0.7), np.log(1.5))))
        sdy = float(np.clip(sd * ratio, MIN_SD, MAX_SD))
        height = float(np.exp(rng.normal(np.log(1500.0), np.log(100.0) / 4)))
        height = float(np.clip(height, 30.0, 40000.0))
        return sd, sdy, float(rng.uniform(-15, 15)) * np.pi / 180, float(rng.uniform(1.8, 2.2)), height

    # Centres and mean standard deviations of the placed spots, for the
    # distance checks.
    placed = np.zeros((n + 8, 3))

    def free(x, y, sx, sy, skip=()):
        m = len(spots)
        if m == 0:
            return True
        p = placed[:m]
        d = np.hypot(x - p[:, 0], y - p[:, 1])
        near = d < 1.25 * (0.5 * (sx + sy) + p[:, 2]) * np.sqrt(2)
        for k in skip:
            near[k] = False
        return not near.any()

    def add(spot):
        placed[len(spots)] = (spot[0], spot[1], 0.5 * (spot[2] + spot[3]))
        spots.append(spot)

    attempts = 0
    while len(spots) < n and attempts < 100 * n:
        attempts += 1
        kind = rng.uniform()
        sx, sy, turn, p, height = shape()
        x, y = rng.uniform(margin, w - margin), rng.uniform(margin, h - margin)
        if kind < 0.06 and n - len(spots) >= 3:
            # A train of three to five isoforms along x, heights falling off.
            count = int(min(rng.integers(3, 6), n - len(spots)))
            step = rng.uniform(2.2, 3.2) * sx
            train = []
            for k in range(count):
                tx = x + k * step
                ty = y + rng.normal(0, 0.3 * sy)
                th = height * rng.uniform(0.3, 1.0)
                train.append((tx, ty, sx * rng.uniform(0.9, 1.1), sy * rng.uniform(0.9, 1.1), turn, p, th))
            if all(margin < t[0] < w - margin for t in train) and all(free(t[0], t[1], t[2], t[3]) for t in train):
                for t in train:
                    add(t)
            continue
        if kind < 0.22 and spots:
            # A close pair: a new spot on another's flank.
            k = int(rng.integers(0, len(spots)))
            t = spots[k]
            angle = rng.uniform(0, 2 * np.pi)
            d = rng.uniform(0.8, 2.1) * 0.5 * (sx + sy + t[2] + t[3])
            x, y = t[0] + d * np.cos(angle), t[1] + d * np.sin(angle)
            height = float(np.clip(height, t[6] / 4, t[6] * 4))
            if margin < x < w - margin and margin < y < h - margin and free(x, y, sx, sy, skip=(k,)):
                add((x, y, sx, sy, turn, p, height))
            continue
        if free(x, y, 1.3 * sx, 1.3 * sy):
            add((x, y, sx, sy, turn, p, height))
    return spots


def paint(img, spot):
    """Adds the spot's profile; its volume and standard deviations as painted."""
    x, y, sdx, sdy, turn, p, height = spot
    h, w = img.shape
    reach = 6.0 * max(sdx, sdy)
    x0, x1 = max(0, int(x - reach)), min(w, int(x + reach) + 1)
    y0, y1 = max(0, int(y - reach)), min(h, int(y + reach) + 1)
    yy, xx = np.mgrid[y0:y1, x0:x1]
    dx, dy = xx + 0.5 - x, yy + 0.5 - y
    c, s = np.cos(turn), np.sin(turn)
    u, v = (c * dx + s * dy) / sdx, (-s * dx + c * dy) / sdy
    q = u * u + v * v
    prof = height * np.exp(-np.power(q / 2.0, p / 2.0))
    img[y0:y1, x0:x1] += prof
    vol = float(prof.sum())
    mx = float((prof * dx).sum()) / vol
    my = float((prof * dy).sum()) / vol
    sx = np.sqrt(float((prof * (dx - mx) ** 2).sum()) / vol)
    sy = np.sqrt(float((prof * (dy - my) ** 2).sum()) / vol)
    return x, y, sx, sy, height, vol


def background(rng, w, h):
    """A quadratic surface, a smooth random field and a dye front."""
    yy, xx = np.mgrid[0:h, 0:w]
    u, v = xx / w - 0.5, yy / h - 0.5
    bg = BACKGROUND * (1.0 + 0.25 * u - 0.15 * v + 0.3 * u * u + 0.2 * u * v + 0.25 * v * v)
    field = ndi.gaussian_filter(rng.normal(0, 1, (h // 8 + 1, w // 8 + 1)), 12)
    field = ndi.zoom(field / max(1e-9, field.std()), 8, order=1)[:h, :w]
    bg += 0.08 * BACKGROUND * field
    front = rng.uniform(0.05, 0.12) * h
    bg += 0.5 * BACKGROUND * np.exp(-((yy - front) / (0.01 * h)) ** 2)
    return bg


def scanned(rng, mean, keys):
    """The image of the mean: counted noise (optionally correlated), clipped,
    written to keys["tiff"] (and keys["raw"])."""
    counts = rng.poisson(mean / GAIN)
    read = rng.normal(0, READ_NOISE, mean.shape)
    noise = GAIN * counts - mean + read
    if keys.get("correlated") == "1":
        # Optics blur the noise a little; keep its s.d.
        sd = noise.std()
        noise = ndi.gaussian_filter(noise, 0.6)
        noise *= sd / max(1e-9, noise.std())
    img = np.clip(np.rint(mean + noise), 0, TOP)
    if keys.get("dark") == "1":
        img = TOP - img
    tifffile.imwrite(keys["tiff"], img.astype(np.uint16))
    if "raw" in keys:
        img.astype("<u2").tofile(keys["raw"])


def make_gel(keys):
    w, h = int(keys["width"]), int(keys["height"])
    n = int(keys["spots"])
    rng = np.random.default_rng(int(keys.get("seed", "1")))
    bg = background(rng, w, h)
    signal = np.zeros((h, w))
    truth = [paint(signal, s) for s in draw_spots(rng, w, h, n)]
    scale = 0.1 if keys.get("faint") == "1" else 1.0
    signal *= scale
    scanned(rng, bg + signal, keys)
    return [(x, y, sx, sy, hh * scale, vol * scale) for x, y, sx, sy, hh, vol in truth]


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "gel":
        print(__doc__, file=sys.stderr)
        return 2
    truth = make_gel(read_input(sys.argv[2]))
    with open(sys.argv[3], "w") as f:
        for t in truth:
            f.write("%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n" % t)
    return 0


if __name__ == "__main__":
    sys.exit(main())
