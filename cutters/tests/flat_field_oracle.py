# The reference of the flat field: the mean of every cell rectangle by
# scipy.ndimage.mean, rounded (halves up), and the illumination of every
# pixel interpolated linearly between the cell centres by
# scipy.interpolate.RegularGridInterpolator, the query points clamped into
# the centres' hull.
#   flat_field_oracle.py cells INPUT OUTPUT
# INPUT: "width height border columns rows cell_width cell_height image
# means references"; image holds the 16-bit pixels (little-endian, row by
# row); means and references receive little-endian doubles (cells row by
# row, then pixels row by row). OUTPUT receives "ok".
import sys

try:
    import numpy as np
    from scipy import ndimage
    from scipy.interpolate import RegularGridInterpolator
except ImportError:
    sys.exit(3)


def main():
    words = open(sys.argv[2]).read().split()
    width, height, border, columns, rows, cell_w, cell_h = (int(w) for w in words[:7])
    image_path, means_path, references_path = words[7:10]
    image = np.fromfile(image_path, dtype="<u2").reshape(height, width).astype(float)
    labels = np.zeros((height, width), dtype=int)
    for j in range(rows):
        for i in range(columns):
            y0, x0 = border + j * cell_h, border + i * cell_w
            labels[y0:y0 + cell_h, x0:x0 + cell_w] = j * columns + i + 1
    means = np.array(ndimage.mean(image, labels, index=np.arange(1, rows * columns + 1)))
    rounded = np.floor(means + 0.5)
    xs = border + np.arange(columns) * cell_w + cell_w // 2
    ys = border + np.arange(rows) * cell_h + cell_h // 2
    interpolate = RegularGridInterpolator((ys, xs), rounded.reshape(rows, columns), method="linear")
    yy, xx = np.mgrid[0:height, 0:width]
    query = np.stack([np.clip(yy, ys[0], ys[-1]), np.clip(xx, xs[0], xs[-1])], axis=-1).astype(float)
    references = interpolate(query.reshape(-1, 2))
    rounded.astype("<f8").tofile(means_path)
    references.astype("<f8").tofile(references_path)
    open(sys.argv[3], "w").write("ok\n")


if __name__ == "__main__":
    main()
