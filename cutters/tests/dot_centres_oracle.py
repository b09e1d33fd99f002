# The centres of the bright dots of a camera image by
# scipy.ndimage.center_of_mass: the background (the image's median) taken
# off, the dots the connected regions above half the brightest level, each
# centre weighted by its pixels' values above the background.
#   dot_centres_oracle.py centres INPUT OUTPUT
# INPUT: "width height image"; image holds the 16-bit pixels (little-endian,
# row by row). OUTPUT receives one line "x y" per dot, in the convention
# that pixel i covers [i, i + 1).
import sys

try:
    import numpy as np
    from scipy import ndimage
except ImportError:
    sys.exit(3)

# Centres of mass count pixel i's centre as i; ours lies at i + 0.5.
PIXEL_CENTRE = 0.5


def main():
    words = open(sys.argv[2]).read().split()
    width, height = int(words[0]), int(words[1])
    image = np.fromfile(words[2], dtype="<u2").reshape(height, width).astype(float)
    signal = np.clip(image - np.median(image), 0, None)
    labels, count = ndimage.label(signal > signal.max() / 2)
    # Grow each dot by its rim so that its edge pixels weigh in too.
    grown = ndimage.grey_dilation(labels, size=(5, 5))
    centres = ndimage.center_of_mass(signal, grown, range(1, count + 1))
    with open(sys.argv[3], "w") as out:
        for y, x in centres:
            out.write("%.4f %.4f\n" % (x + PIXEL_CENTRE, y + PIXEL_CENTRE))


if __name__ == "__main__":
    main()
