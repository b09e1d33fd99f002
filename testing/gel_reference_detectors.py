"""Spot detectors of other projects on a gel TIFF, timed, for the detection benchmark.

Run with Debian's system python3:
    /usr/bin/python3 testing/gel_reference_detectors.py MODE INPUT OUTPUT

MODE is "skimage" (scikit-image's peak_local_max after the background is
taken off), "photutils" (photutils' segmentation with deblending) or "beads"
(Debian's beads, a 2-D gel spot detector, as its own process on its own
parameters: light spots, its default configuration). INPUT is
a text file of "key value" lines: "tiff PATH" (an 8- or 16-bit grey TIFF) and
"dark 0|1" (spots darker than the background). OUTPUT receives "seconds S"
(the detection alone, the file read excluded) and then one line "x,y,volume"
a spot (pixels, the centre of pixel i at i + 0.5, y from the top row; volume
0 where the detector gives none). Exit status 3 when a package is missing.
"""
import sys
import time

# The scripts run from the source tree: no bytecode is written beside them.
sys.dont_write_bytecode = True
from gel_script_input import read_input  # noqa: E402

try:
    import numpy as np
    import tifffile
    from scipy import ndimage as ndi
except ImportError:
    sys.exit(3)

PACKAGE_MISSING = 3
# The smoothing of the candidate filter (a Gaussian's s.d., px), the least
# distance of two peaks and the threshold in noise units of the smoothed
# image: the best of a small grid on gels of testing/gel_generator_scipy.py.
SMOOTH_SD = 1.5
MIN_DISTANCE = 4
THRESHOLD_SDS = 8.0
# Background: a grey opening wider than the widest spot, then smoothed.
OPENING_SIZE = 61
OPENING_SMOOTH_SD = 15.0


def background_off(img):
    bg = ndi.gaussian_filter(ndi.grey_opening(img, size=(OPENING_SIZE, OPENING_SIZE)), OPENING_SMOOTH_SD)
    flat = img - bg
    # The opening follows the noise's lower envelope: the level of the
    # background is the median of what is left.
    return flat - float(np.median(flat[::4, ::4]))


def noise_sd(img):
    # Median absolute difference of horizontal neighbours, as a normal's s.d.
    d = np.abs(np.diff(img[::2, :], axis=1))
    return 1.4826 * float(np.median(d)) / np.sqrt(2.0)


def detect_skimage(img):
    try:
        from skimage.feature import peak_local_max
        from skimage.filters import gaussian
    except ImportError:
        sys.exit(PACKAGE_MISSING)
    flat = background_off(img)
    sm = gaussian(flat, SMOOTH_SD, preserve_range=True)
    # Noise of the smoothed image: the pixel noise times the kernel's root
    # sum of squares (1 / (2 sqrt(pi) sd) for a 2-D Gaussian).
    sd = noise_sd(img) / (2.0 * np.sqrt(np.pi) * SMOOTH_SD)
    peaks = peak_local_max(sm, min_distance=MIN_DISTANCE, threshold_abs=THRESHOLD_SDS * sd, exclude_border=3)
    return [(float(c) + 0.5, float(r) + 0.5, 0.0) for r, c in peaks]


def detect_photutils(img):
    try:
        from photutils.background import Background2D, MedianBackground
        from photutils.segmentation import (SourceCatalog, deblend_sources, detect_sources,
                                            make_2dgaussian_kernel)
        from astropy.convolution import convolve
    except ImportError:
        sys.exit(PACKAGE_MISSING)
    bkg = Background2D(img, (64, 64), filter_size=(3, 3), bkg_estimator=MedianBackground())
    data = img - bkg.background
    kernel = make_2dgaussian_kernel(2.0, size=9)
    conv = convolve(data, kernel)
    threshold = 3.0 * bkg.background_rms
    segm = detect_sources(conv, threshold, npixels=10)
    if segm is None:
        return []
    segm = deblend_sources(conv, segm, npixels=10, nlevels=32, contrast=0.001, progress_bar=False)
    cat = SourceCatalog(data, segm, convolved_data=conv)
    out = []
    for x, y, flux in zip(cat.xcentroid, cat.ycentroid, cat.segment_flux):
        if np.isfinite(x) and np.isfinite(y):
            out.append((float(x) + 0.5, float(y) + 0.5, float(flux)))
    return out


def detect_beads(img):
    import os
    import shutil
    import subprocess
    import tempfile
    import xml.etree.ElementTree as ET
    if shutil.which("beads") is None:
        sys.exit(PACKAGE_MISSING)
    with tempfile.TemporaryDirectory() as d:
        tiff = os.path.join(d, "gel.tif")
        tifffile.imwrite(tiff, np.clip(img, 0, 65535).astype(np.uint16))
        out = os.path.join(d, "spots.xml")
        # Its first run writes its default parameter file beside it.
        subprocess.run(["beads", "-i", tiff, "-o", out, "--inverse", "false"], cwd=d, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        if not os.path.exists(out):
            return []
        spots = []
        for sg in ET.parse(out).getroot().iter("spotGel"):
            x, y, vol = sg.findtext("x"), sg.findtext("y"), sg.findtext("sc/vol")
            if x is not None and y is not None:
                spots.append((float(x) + 0.5, float(y) + 0.5, float(vol or 0)))
        return spots


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    mode, inp, outp = sys.argv[1:]
    keys = read_input(inp)
    img = tifffile.imread(keys["tiff"]).astype(np.float64)
    if keys.get("dark", "0") == "1":
        img = img.max() - img
    detect = {"skimage": detect_skimage, "photutils": detect_photutils, "beads": detect_beads}.get(mode)
    if detect is None:
        print("unknown mode " + mode, file=sys.stderr)
        return 2
    start = time.perf_counter()
    spots = detect(img)
    seconds = time.perf_counter() - start
    with open(outp, "w") as f:
        f.write("seconds %.6f\n" % seconds)
        for x, y, v in spots:
            f.write("%.3f,%.3f,%.3f\n" % (x, y, v))
    return 0


if __name__ == "__main__":
    sys.exit(main())
