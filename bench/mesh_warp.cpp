// The mesh warp of a seeded 2000 x 2500 16-bit synthetic gel by a 10 x 10
// mesh whose target nodes follow a smooth displacement (tables built and
// both passes run each iteration), beside scipy.ndimage.map_coordinates
// (order 1) on the same image with a coordinate field of the same kind,
// timed once at start under Debian's python3 (best of its runs; building
// the coordinates not timed). The counter "ratio" is our time over
// SciPy's (0 when SciPy is missing); the target is at most 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testing/synthetic_gels.h"
#include "viewing/mesh_warp.h"

namespace {

constexpr int kMeshLines = 10;

// Tens of pixels of smooth shift over the gel, as between two runs.
void displacement(double x, double y, double* dx, double* dy) {
  *dx = 14 * std::sin(x / 400.0 + 0.3) * std::cos(y / 600.0) + 0.01 * y;
  *dy = -11 * std::cos(x / 500.0 - y / 350.0) + 0.008 * x;
}

constexpr const char* kScipyScript = R"PY(
import sys, time
try:
    import numpy as np
    from scipy.ndimage import map_coordinates
except ImportError:
    sys.exit(3)
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
image = np.fromfile(path, dtype="<u2", count=width * height).reshape(height, width)
y, x = np.mgrid[0:height, 0:width].astype(float)
dx = 14 * np.sin(x / 400.0 + 0.3) * np.cos(y / 600.0) + 0.01 * y
dy = -11 * np.cos(x / 500.0 - y / 350.0) + 0.008 * x
coords = np.array([y - dy, x - dx])
map_coordinates(image[:64, :64], coords[:, :64, :64], order=1)
best = None
for _ in range(3):
    start = time.perf_counter()
    map_coordinates(image, coords, order=1, mode="nearest")
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
)PY";

struct Reference {
  gvtest::SyntheticGel gel;
  MeshNodeTable nodes;
  double scipy_seconds = 0;
};

double time_scipy(const gvtest::SyntheticGel& gel) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  const std::string raw = dir + "/gv_bench_mesh_warp.raw", script = dir + "/gv_bench_mesh_warp.py";
  double seconds = 0;
  {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(raw.c_str(), "wb"), &std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> py(std::fopen(script.c_str(), "w"), &std::fclose);
    if (!out || !py) return 0;
    std::vector<unsigned char> bytes;
    bytes.reserve(gel.pixels.size() * 2);
    for (uint16_t v : gel.pixels) {
      bytes.push_back(static_cast<unsigned char>(v & 0xff));
      bytes.push_back(static_cast<unsigned char>(v >> 8));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) return 0;
    if (std::fputs(kScipyScript, py.get()) < 0) return 0;
  }
  const std::string cmd = "/usr/bin/python3 '" + script + "' '" + raw + "' " + std::to_string(gel.width) + " " +
                          std::to_string(gel.height) + " 2>/dev/null";
  {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
    if (p && std::fscanf(p.get(), "%lf", &seconds) != 1) seconds = 0;
  }
  std::remove(raw.c_str());
  std::remove(script.c_str());
  return seconds;
}

Reference& reference() {
  static Reference r = [] {
    Reference x;
    x.gel = gvtest::makeSyntheticGel(gvtest::SyntheticGelOptions{});
    MeshNodeTable& n = x.nodes;
    n.rows = n.columns = kMeshLines;
    for (int row = 0; row < kMeshLines; ++row)
      for (int c = 0; c < kMeshLines; ++c) {
        // One node at the centre of each cell.
        const double sx = (c + 0.5) * x.gel.width / kMeshLines, sy = (row + 0.5) * x.gel.height / kMeshLines;
        double dx = 0, dy = 0;
        displacement(sx, sy, &dx, &dy);
        n.source_x.push_back(sx), n.source_y.push_back(sy);
        n.target_x.push_back(sx + dx), n.target_y.push_back(sy + dy);
      }
    x.scipy_seconds = time_scipy(x.gel);
    return x;
  }();
  return r;
}

void BM_MeshWarp16(benchmark::State& state) {
  Reference& r = reference();
  const int w = r.gel.width, h = r.gel.height;
  std::vector<uint16_t> out(std::size_t(w) * h);
  WarpPlane in{r.gel.pixels.data(), 2, w, h, std::ptrdiff_t(w) * 2};
  WarpPlane to{out.data(), 2, w, h, std::ptrdiff_t(w) * 2};
  MeshWarp warp;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!warp.mSetupNodes(r.nodes, w, h, w, h) || !warp.mWarp(in, to)) state.SkipWithError("warp failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
  }
  const double ours = total / double(state.iterations());
  state.counters["scipy_ms"] = r.scipy_seconds * 1000;
  state.counters["ratio"] = r.scipy_seconds > 0 ? ours / r.scipy_seconds : 0.0;
}
BENCHMARK(BM_MeshWarp16)->Unit(benchmark::kMillisecond);

}  // namespace
