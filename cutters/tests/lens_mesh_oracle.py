# The reference of the lens correction: every output pixel takes the value
# that scipy.ndimage.map_coordinates (order 1) interpolates in the camera
# image at the camera position the mesh gives for its centre (pixel centres
# at i + 0.5, so the array index is the position - 0.5).
#   lens_mesh_oracle.py resample INPUT OUTPUT
# INPUT: "width height bytes image points result"; image holds the pixels
# (little-endian, row by row), points the camera position of every output
# pixel (x, y pairs of little-endian doubles); result receives the values
# as little-endian doubles. OUTPUT receives "ok".
import sys

try:
    import numpy as np
    from scipy.ndimage import map_coordinates
except ImportError:
    sys.exit(3)


def main():
    words = open(sys.argv[2]).read().split()
    width, height, depth = (int(w) for w in words[:3])
    image_path, points_path, result_path = words[3:6]
    kind = "<u2" if depth == 2 else "u1"
    image = np.fromfile(image_path, dtype=kind).reshape(height, width).astype(float)
    points = np.fromfile(points_path, dtype="<f8").reshape(height, width, 2)
    coords = [points[:, :, 1] - 0.5, points[:, :, 0] - 0.5]
    values = map_coordinates(image, coords, order=1, mode="nearest")
    values.astype("<f8").tofile(result_path)
    open(sys.argv[3], "w").write("ok\n")


main()
