"""Seeded gels of a third kind, to judge the detection by: spots whose
profiles are far from Gaussian.

Run with Debian's system python3:
    /usr/bin/python3 testing/gel_generator_tails.py gel INPUT OUTPUT

INPUT holds "key value" lines: "width", "height", "spots", "seed", "tiff"
(the path the gel is written to, a 16-bit grey TIFF, minimum is black) and
optionally "raw PATH" (the same pixels as little-endian 16-bit words, the
top row first). OUTPUT receives one line a true spot,
"x,y,sd_x,sd_y,height,volume": pixels (the centre of pixel i at i + 0.5, y
from the top row), the profile's standard deviations along x and y, its
height above the background and its volume (the sum of its pixels). Exit
status 3 when NumPy or tifffile is missing.

Half the spots have heavy flanks (Moffat profiles (1 + q / a^2)^-beta, beta
from 2.5 to 5, of a Gaussian's half width), half are flat-topped (a
Gaussian clipped at 55-85 % of its height, as a stain that saturates
gives); a quarter sit on another's flank. The background rises across the
gel and undulates down it, with lane streaks and short horizontal smears;
the noise is Poisson counts of a gain plus read noise.
"""
import sys

# The scripts run from the source tree: no bytecode is written beside them.
sys.dont_write_bytecode = True
from gel_script_input import read_input  # noqa: E402

try:
    import numpy as np
    import tifffile
except ImportError:
    sys.exit(3)

GAIN = 3.0            # image values per counted event
READ_NOISE = 5.0      # s.d. of the read noise, image values
BACKGROUND = 1500.0   # background level at the left edge
MIN_SD, MAX_SD = 1.3, 9.0
MARGIN = 40
TOP = 65535


def draw_spots(rng, w, h, n):
    """Centres, standard deviations, height, shape and its parameter."""
    spots = []
    placed = np.zeros((0, 3))
    tries = 0
    while len(spots) < n and tries < 50 * n:
        tries += 1
        sd = float(np.clip(np.exp(rng.normal(np.log(2.8), 0.45)), MIN_SD, MAX_SD))
        sdy = sd * float(np.exp(rng.uniform(np.log(0.7), np.log(1.4))))
        height = float(np.clip(np.exp(rng.normal(np.log(2000.0), np.log(100.0) / 4)), 40.0, 50000.0))
        flat = rng.uniform() < 0.5
        shape = rng.uniform(0.55, 0.85) if flat else rng.uniform(2.5, 5.0)
        partner = rng.uniform() < 0.25 and spots
        if partner:
            t = spots[int(rng.integers(0, len(spots)))]
            angle = rng.uniform(0, 2 * np.pi)
            d = rng.uniform(0.9, 2.2) * 0.5 * (sd + sdy + t[2] + t[3])
            x, y = t[0] + d * np.cos(angle), t[1] + d * np.sin(angle)
            height = float(np.clip(height, t[4] / 4, t[4] * 4))
        else:
            x, y = rng.uniform(MARGIN, w - MARGIN), rng.uniform(MARGIN, h - MARGIN)
        if not (MARGIN < x < w - MARGIN and MARGIN < y < h - MARGIN):
            continue
        s = 0.5 * (sd + sdy)
        if len(placed):
            d = np.hypot(x - placed[:, 0], y - placed[:, 1])
            apart = 0.8 if partner else 1.6
            if (d < apart * (s + placed[:, 2])).any():
                continue
        placed = np.vstack([placed, [x, y, s]])
        spots.append((x, y, sd, sdy, height, flat, shape))
    return spots


def paint(img, spot):
    """Adds the spot's profile; its volume and standard deviations as painted."""
    x, y, sd, sdy, height, flat, shape = spot
    h, w = img.shape
    reach = int(8 * max(sd, sdy)) + 2
    x0, x1 = max(0, int(x) - reach), min(w, int(x) + reach + 1)
    y0, y1 = max(0, int(y) - reach), min(h, int(y) + reach + 1)
    yy, xx = np.mgrid[y0:y1, x0:x1]
    dx, dy = xx + 0.5 - x, yy + 0.5 - y
    q = (dx / sd) ** 2 + (dy / sdy) ** 2
    if flat:
        prof = height / shape * np.minimum(shape, np.exp(-q / 2))
    else:
        a2 = 2 * np.log(2) / (2 ** (1 / shape) - 1)
        prof = height * (1 + q / a2) ** (-shape)
    img[y0:y1, x0:x1] += prof
    vol = float(prof.sum())
    sx = np.sqrt(float((prof * dx * dx).sum()) / vol)
    sy = np.sqrt(float((prof * dy * dy).sum()) / vol)
    return x, y, sx, sy, float(prof.max()), vol


def make_gel(keys):
    w, h = int(keys["width"]), int(keys["height"])
    rng = np.random.default_rng(int(keys.get("seed", "1")) + 1000)
    yy, xx = np.mgrid[0:h, 0:w]
    bg = BACKGROUND + 400 * (xx / w) + 300 * np.sin(yy / h * 3.0)
    for _ in range(6):
        cx, width = rng.uniform(0, w), rng.uniform(3, 15)
        bg += rng.uniform(20, 120) * np.exp(-((xx - cx) / width) ** 2)
    for _ in range(3):
        cy, width = rng.uniform(0, h), rng.uniform(2, 8)
        bg += rng.uniform(20, 80) * np.exp(-((yy - cy) / width) ** 2) * (xx > rng.uniform(0, w / 2))
    signal = np.zeros((h, w))
    truth = [paint(signal, s) for s in draw_spots(rng, w, h, int(keys["spots"]))]
    mean = bg + signal
    img = rng.poisson(mean / GAIN) * GAIN + rng.normal(0, READ_NOISE, mean.shape)
    img = np.clip(np.rint(img), 0, TOP)
    tifffile.imwrite(keys["tiff"], img.astype(np.uint16))
    if "raw" in keys:
        img.astype("<u2").tofile(keys["raw"])
    return truth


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
