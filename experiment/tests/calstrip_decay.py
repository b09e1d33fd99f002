"""The decay correction of a calibration strip, in closed form.

Run with Debian's system python3:
  /usr/bin/python3 experiment/tests/calstrip_decay.py decay INPUT OUTPUT
INPUT holds lines "hc hg r g s t": the half-lives in days of the strip's
isotope and of the gel's, the strip's reference date, the gel run date and
the exposure start in seconds since 1970, and the exposure length in days.
OUTPUT gets for each line the factor from strip counts to quantity: the
activity the strip gave during the exposure, per count and times 0.0001,
over the activity the gel's isotope gave in the same exposure.
"""
import math
import sys


def exposed(half_life, length, elapsed):
    lam = math.log(2) / half_life
    return (1 - math.exp(-lam * length)) / lam * math.exp(-lam * elapsed)


def main():
    mode, source, target = sys.argv[1:4]
    if mode != "decay":
        sys.exit(2)
    out = []
    with open(source) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            hc, hg, r, g, s, t = (float(p) for p in parts)
            r, g, s = r / 86400, g / 86400, s / 86400
            out.append(exposed(hc, t, s - r) * 0.0001 / exposed(hg, t, s - g))
    with open(target, "w") as f:
        for v in out:
            f.write("%.17g\n" % v)


if __name__ == "__main__":
    main()
