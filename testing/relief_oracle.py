"""NumPy's answers for the relief tests of the three-dimensional view.

Usage: relief_oracle.py MODE INPUT.txt OUTPUT.txt
Exit status 3 means NumPy (or for depth SciPy) is missing (the test then
skips).

The input's first number is n, then the n x n heights row by row.
  mesh: the vertices (x, height, z) centred on the grid (x = j - (n-1)/2,
        z = (n-1)/2 - i), the two triangles of each cell, (v, v+1, v+n+1)
        and (v+n+1, v+n, v), and the unit vertex normals: numpy.cross per
        triangle scaled to unit length, their mean at each vertex scaled to
        unit length. Output: the triangle count, then 3 n^2 vertex numbers,
        then 3 n^2 normal numbers.
  time: the same computation, timed; prints the best of five in seconds.

  depth: (with SciPy) a rendered relief checked; the input is JSON: n and
         the heights and the base they stand on (the lowest; 0 when not
         given), the vertical scale s, the camera (pan_x, pan_y,
         distance, rotation_x/y/z in degrees), the frame's width and
         height, the depth buffer's bits and its values (rows from the
         bottom, as OpenGL reads them; 1 where nothing was drawn). The
         projection is a perspective of 55 degrees vertically, aspect
         width / height, near 1 and far 1500; the model view translates by
         (-pan_x, -2 pan_y, -2 distance) and turns about x, y and z in that
         order; the surface between the vertices is the triangles. Every
         covered pixel's depth unprojected through the pixel centre must
         lie on the surface y = s (height(x, z) - base) within the height that STEPS
         steps of the depth buffer span there (pixels at silhouettes left
         out). Output: covered pixels, pixels off the surface, the largest
         excess over the tolerance, pixels whose coverage differs from the
         projected triangles more than one pixel from the footprint's
         border, and the footprint's pixel count.
"""
import json
import sys
import time

# The depth buffer steps a covered pixel may be off by.
STEPS = 3
# Grid units between neighbouring pixels' points that make a silhouette.
JUMP = 2.0


def grid_triangles(np, n):
    """The two triangles of each cell, (v, v+1, v+n+1) and (v+n+1, v+n, v)."""
    v = (np.arange(n - 1)[:, None] * n + np.arange(n - 1)[None, :]).ravel()
    first = np.stack([v, v + 1, v + n + 1], axis=1)
    second = np.stack([v + n + 1, v + n, v], axis=1)
    return np.stack([first, second], axis=1).reshape(-1, 3)


def relief(np, heights, n):
    half = (n - 1) / 2.0
    j, i = np.meshgrid(np.arange(n, dtype=np.float32), np.arange(n, dtype=np.float32))
    vertices = np.stack([j - np.float32(half), heights.astype(np.float32), np.float32(half) - i],
                        axis=-1).reshape(-1, 3)
    triangles = grid_triangles(np, n)
    p0, p1, p2 = (vertices[triangles[:, k]] for k in range(3))
    faces = np.cross(p1 - p0, p2 - p0)
    length = np.linalg.norm(faces, axis=1)
    faces = faces / np.where(length == 0, 1, length)[:, None]
    total = np.zeros((n * n, 3))
    count = np.zeros(n * n)
    for k in range(3):
        for axis in range(3):
            total[:, axis] += np.bincount(triangles[:, k], weights=faces[:, axis], minlength=n * n)
        count += np.bincount(triangles[:, k], minlength=n * n)
    mean = total / count[:, None]
    length = np.linalg.norm(mean, axis=1)
    normals = mean / np.where(length == 0, 1, length)[:, None]
    return vertices, triangles, normals


def check_depth(np, ndimage, d):
    """The depth mode's line."""
    n = d["n"]
    # The relief stands on its base height.
    h = np.array(d["heights"], dtype=np.float64).reshape(n, n) - d.get("base", 0)
    s = d["scale"]
    w, ht = d["width"], d["height"]
    depth = np.array(d["depth"], dtype=np.float64).reshape(ht, w)
    near, far = 1.0, 1500.0
    f = 1.0 / np.tan(np.radians(55.0) / 2)
    projection = np.array([[f / (w / ht), 0, 0, 0], [0, f, 0, 0],
                           [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)],
                           [0, 0, -1, 0]])

    def rotation(deg, axis):
        c, si = np.cos(np.radians(deg)), np.sin(np.radians(deg))
        r = np.eye(4)
        a, b = [(1, 2), (2, 0), (0, 1)][axis]
        r[a, a], r[a, b], r[b, a], r[b, b] = c, -si, si, c
        return r

    translate = np.eye(4)
    translate[:3, 3] = [-d["pan_x"], -2 * d["pan_y"], -2 * d["distance"]]
    model = translate @ rotation(d["rotation_x"], 0) @ rotation(d["rotation_y"], 1) @ rotation(d["rotation_z"], 2)
    inverse = np.linalg.inv(projection @ model)
    half = (n - 1) / 2.0

    def unproject(px, py, z):
        ndc = np.stack([2 * (px + 0.5) / w - 1, 2 * (py + 0.5) / ht - 1, 2 * z - 1, np.ones_like(z)])
        p = inverse @ ndc
        return p[:3] / p[3]

    def surface(x, z):
        # Heights of the triangles, in display units.
        j, i = x + half, half - z
        j = np.clip(j, 0, n - 1 - 1e-9)
        i = np.clip(i, 0, n - 1 - 1e-9)
        j0, i0 = np.floor(j).astype(int), np.floor(i).astype(int)
        fj, fi = j - j0, i - i0
        h00, h01 = h[i0, j0], h[i0, j0 + 1]
        h10, h11 = h[i0 + 1, j0], h[i0 + 1, j0 + 1]
        upper = h00 + fj * (h01 - h00) + fi * (h11 - h01)
        lower = h00 + fi * (h10 - h00) + fj * (h11 - h10)
        return s * np.where(fj >= fi, upper, lower)

    py, px = np.nonzero(depth < 1.0)
    z = depth[py, px]
    step = 1.0 / (2 ** d["depth_bits"] - 1)
    p = unproject(px, py, z)
    q = unproject(px, py, np.minimum(z + step, 1.0))
    r = p[1] - surface(p[0], p[2])
    rq = q[1] - surface(q[0], q[2])
    # One step moves the point along its ray: up or down by the change of
    # the residual, and by its own length where the ray grazes the
    # surface (a step there slides along the relief). llvmpipe's 16-bit
    # depth buffer holds depths interpolated in about its own precision,
    # off by up to 2.3 of its steps here, so the tolerance is STEPS steps.
    tolerance = STEPS * (np.abs(rq - r) + np.linalg.norm(q - p, axis=0))
    excess = np.abs(r) - tolerance
    # Within a pixel of a silhouette the rasteriser's snapping of the
    # vertices to its subpixel grid decides which surface a pixel centre
    # sees, and a triangle's depth plane may reach a little past its
    # edge: pixels next to a jump of the depth (more than JUMP grid units
    # between neighbouring points) or to the background are left out.
    cloud = np.full((3, ht, w), np.nan)
    cloud[:, py, px] = p
    jump = np.zeros((ht, w), dtype=bool)
    for axis in (1, 2):
        gap = np.linalg.norm(np.diff(cloud, axis=axis), axis=0)
        far_apart = ~(gap <= JUMP)
        if axis == 1:
            jump[:-1, :] |= far_apart
            jump[1:, :] |= far_apart
        else:
            jump[:, :-1] |= far_apart
            jump[:, 1:] |= far_apart
    jump = ndimage.binary_dilation(jump, np.ones((3, 3)))
    excess[jump[py, px]] = 0
    off = int(np.count_nonzero(excess > 0))
    worst = float(excess.max()) if excess.size else 0.0
    # The footprint: the projected triangles rasterised at pixel centres.
    jj, ii = np.meshgrid(np.arange(n), np.arange(n))
    vertices = np.stack([jj.ravel() - half, s * h.ravel(), half - ii.ravel(), np.ones(n * n)])
    clip = projection @ model @ vertices
    wx = (clip[0] / clip[3] + 1) / 2 * w - 0.5
    wy = (clip[1] / clip[3] + 1) / 2 * ht - 0.5
    triangles = grid_triangles(np, n)
    mask = np.zeros((ht, w), dtype=bool)
    for a, b, c in triangles:
        xs, ys = wx[[a, b, c]], wy[[a, b, c]]
        x0, x1 = int(max(np.floor(xs.min()), 0)), int(min(np.ceil(xs.max()), w - 1))
        y0, y1 = int(max(np.floor(ys.min()), 0)), int(min(np.ceil(ys.max()), ht - 1))
        if x0 > x1 or y0 > y1:
            continue
        gx, gy = np.meshgrid(np.arange(x0, x1 + 1), np.arange(y0, y1 + 1))
        area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0])
        if area == 0:
            continue
        e0 = ((xs[1] - xs[0]) * (gy - ys[0]) - (ys[1] - ys[0]) * (gx - xs[0])) / area
        e1 = ((xs[2] - xs[1]) * (gy - ys[1]) - (ys[2] - ys[1]) * (gx - xs[1])) / area
        e2 = ((xs[0] - xs[2]) * (gy - ys[2]) - (ys[0] - ys[2]) * (gx - xs[2])) / area
        inside = (e0 >= 0) & (e1 >= 0) & (e2 >= 0)
        mask[y0:y1 + 1, x0:x1 + 1] |= inside
    covered = depth < 1.0
    border = ndimage.binary_dilation(mask, np.ones((3, 3))) & ~ndimage.binary_erosion(mask, np.ones((3, 3)))
    far_off = int(np.count_nonzero((covered != mask) & ~border))
    return "%d %d %.6g %d %d" % (len(z), off, worst, far_off, int(mask.sum()))


def main():
    mode, inp, out = sys.argv[1:4]
    try:
        import numpy as np
    except ImportError as error:
        sys.stderr.write("missing module: %s\n" % error)
        return 3
    if mode == "depth":
        try:
            from scipy import ndimage
        except ImportError as error:
            sys.stderr.write("missing module: %s\n" % error)
            return 3
        with open(inp) as f:
            line = check_depth(np, ndimage, json.load(f))
        with open(out, "w") as f:
            f.write(line + "\n")
        return 0
    with open(inp) as f:
        data = np.array(f.read().split(), dtype=np.int64)
    n = int(data[0])
    heights = data[1:1 + n * n].reshape(n, n)
    if mode == "mesh":
        vertices, triangles, normals = relief(np, heights, n)
        with open(out, "w") as f:
            f.write("%d\n" % len(triangles))
            f.write(" ".join("%.7g" % x for x in vertices.ravel()) + "\n")
            f.write(" ".join("%.7g" % x for x in normals.ravel()) + "\n")
    elif mode == "time":
        best = 1e9
        for _ in range(5):
            start = time.perf_counter()
            relief(np, heights, n)
            best = min(best, time.perf_counter() - start)
        with open(out, "w") as f:
            f.write("%.9f\n" % best)
    return 0


if __name__ == "__main__":
    sys.exit(main())
