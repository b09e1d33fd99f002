"""NumPy's answers for the relief tests of the three-dimensional view.

Usage: relief_oracle.py MODE INPUT.txt OUTPUT.txt
Exit status 3 means NumPy is missing (the test then skips).

The input's first number is n, then the n x n heights row by row.
  mesh: the vertices (x, height, z) centred on the grid (x = j - (n-1)/2,
        z = (n-1)/2 - i), the two triangles of each cell, (v, v+1, v+n+1)
        and (v+n+1, v+n, v), and the unit vertex normals: numpy.cross per
        triangle scaled to unit length, their mean at each vertex scaled to
        unit length. Output: the triangle count, then 3 n^2 vertex numbers,
        then 3 n^2 normal numbers.
  time: the same computation, timed; prints the best of five in seconds.
"""
import sys
import time


def relief(np, heights, n):
    half = (n - 1) / 2.0
    j, i = np.meshgrid(np.arange(n, dtype=np.float32), np.arange(n, dtype=np.float32))
    vertices = np.stack([j - np.float32(half), heights.astype(np.float32), np.float32(half) - i],
                        axis=-1).reshape(-1, 3)
    v = (np.arange(n - 1)[:, None] * n + np.arange(n - 1)[None, :]).ravel()
    first = np.stack([v, v + 1, v + n + 1], axis=1)
    second = np.stack([v + n + 1, v + n, v], axis=1)
    triangles = np.stack([first, second], axis=1).reshape(-1, 3)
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


def main():
    mode, inp, out = sys.argv[1:4]
    try:
        import numpy as np
    except ImportError as error:
        sys.stderr.write("missing module: %s\n" % error)
        return 3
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
