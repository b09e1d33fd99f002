// The lens correction of a 1600 x 1200 16-bit camera image (the second
// cutter model's sensor) through a 13 x 17 mesh of a lens whose barrel
// distortion moves the corners 6 pixels, beside
// scipy.ndimage.map_coordinates (order 1) at the same camera positions,
// timed under Debian's python3 (best of its runs; the positions not
// timed). The counter "ratio" is our time over SciPy's (0 when SciPy is
// missing); the target is at most 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_lcg.h"
#include "bench/python_timing.h"
#include "cutters/lens_mesh.h"
#include "foundation/coordinates.h"

namespace {

// Times mResamplePlane on a whole image and sets the mean pass against SciPy's best. reference()
// runs once: it draws a ruled, noisy image, fills the mesh with barrel-distorted nodes, then asks
// that mesh for the camera position of each output pixel and hands image and positions to the
// script. The mesh must therefore be filled before the positions are written. The benchmark reuses
// the same image and mesh.
constexpr int kWidth = 1600, kHeight = 1200;
constexpr int kMeshRows = 13, kMeshColumns = 17;
// The corners move this many pixels.
constexpr double kCornerShift = 6;

// Pushes a point outwards by 6 * (r / corner)^3 pixels, where corner is hypot(800, 600) = 1000:
// 0.75 pixels at r = 500, 6 at the corners, none at the centre. Edge nodes land outside the image:
// (0, 0) goes to (-4.8, -3.6).
CRealPoint barrel(const CRealPoint& p) {
  const double cx = kWidth / 2.0, cy = kHeight / 2.0, corner = std::hypot(cx, cy);
  const double dx = p.m_x - cx, dy = p.m_y - cy, r = std::hypot(dx, dy);
  const double scale = 1 + kCornerShift / corner * (r / corner) * (r / corner);
  return CRealPoint(float(cx + dx * scale), float(cy + dy * scale));
}

struct Reference {
  std::vector<uint16_t> image;
  CLensMesh mesh;
  double scipy_seconds = 0;
};

std::string scipy_script() {
  // Points come as x, y with pixel centres at halves; map_coordinates wants row before column and
  // centres at whole numbers, hence the swap and the - 0.5. mode='nearest' gives positions beyond
  // the edge the border's value. The small first call is an untimed warm-up.
  return "import sys, time\n"
         "try:\n"
         "    import numpy as np\n"
         "    from scipy.ndimage import map_coordinates\n"
         "except ImportError:\n"
         "    sys.exit(3)\n"
         "w, h = " + std::to_string(kWidth) + ", " + std::to_string(kHeight) + "\n"
         "raw = np.fromfile(sys.argv[1], dtype='u1')\n"
         "image = raw[:w * h * 2].view('<u2').reshape(h, w)\n"
         "points = raw[w * h * 2:].view('<f8').reshape(h, w, 2)\n"
         "coords = np.array([points[:, :, 1] - 0.5, points[:, :, 0] - 0.5])\n"
         "map_coordinates(image[:64, :64], coords[:, :64, :64], order=1)\n"
         "best = None\n"
         "for _ in range(3):\n"
         "    start = time.perf_counter()\n"
         "    map_coordinates(image, coords, order=1, mode='nearest')\n"
         "    elapsed = time.perf_counter() - start\n"
         "    best = elapsed if best is None else min(best, elapsed)\n"
         "print(best)\n";
}

Reference& reference() {
  static Reference r = [] {
    Reference x;
    BenchLcg random{7};
    x.image.resize(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int c = 0; c < kWidth; ++c) {
        const bool line = c % 50 < 3 || y % 50 < 3;
        x.image[std::size_t(y) * kWidth + c] = uint16_t((line ? 9000 : 30000) + 2000 * random.uniform());
      }
    x.mesh.mCreate(kMeshRows, kMeshColumns);
    for (int row = 0; row < kMeshRows; ++row)
      for (int c = 0; c < kMeshColumns; ++c) {
        // Nodes 100 pixels apart span the image exactly: 16 steps make 1600 across, 12 make 1200
        // down. Changing the image or mesh size means changing this spacing too.
        const CRealPoint ideal(float(c * 100), float(row * 100));
        x.mesh.mSetPoint(row, c, ideal, barrel(ideal));
      }
    const std::string script = scipy_script();
    x.scipy_seconds = bench_python_seconds("lens_mesh", script.c_str(), [&](FILE* out) {
      if (std::fwrite(x.image.data(), sizeof(uint16_t), x.image.size(), out) != x.image.size()) return false;
      // Holds one row of x, y pairs, 3200 doubles, matching the script's '<f8' and its (h, w, 2)
      // shape.
      std::vector<double> row(std::size_t(kWidth) * 2);
      for (int y = 0; y < kHeight; ++y) {
        for (int c = 0; c < kWidth; ++c) {
          const CRealPoint s = x.mesh.mSourcePoint(CRealPoint(float(c + 0.5), float(y + 0.5)));
          row[std::size_t(c) * 2] = s.m_x;
          row[std::size_t(c) * 2 + 1] = s.m_y;
        }
        if (std::fwrite(row.data(), sizeof(double), row.size(), out) != row.size()) return false;
      }
      return true;
    });
    return x;
  }();
  return r;
}

void BM_LensCorrection16(benchmark::State& state) {
  Reference& r = reference();
  std::vector<uint16_t> out(r.image.size());
  // The last value is the row length in bytes, 1600 x 2 = 3200. Input and output are separate
  // blocks, and the output is allocated before the loop to keep that cost out of the timing.
  const LensPlane in{r.image.data(), 2, kWidth, kHeight, std::ptrdiff_t(kWidth) * 2};
  const LensPlane to{out.data(), 2, kWidth, kHeight, std::ptrdiff_t(kWidth) * 2};
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!r.mesh.mResamplePlane(in, to)) state.SkipWithError("the mesh was refused");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
  }
  // Mean seconds for one whole image, comparable to one map_coordinates call: 30 ms against 20 ms
  // would give a ratio of 1.5.
  const double ours = total / double(state.iterations());
  state.counters["scipy_ms"] = r.scipy_seconds * 1000;
  state.counters["ratio"] = r.scipy_seconds > 0 ? ours / r.scipy_seconds : 0.0;
}
BENCHMARK(BM_LensCorrection16)->Unit(benchmark::kMillisecond);

}  // namespace
