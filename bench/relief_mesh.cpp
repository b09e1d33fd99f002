// The three-dimensional view's relief of a 512 x 512 region (the seeded
// ramp and bumps): the mesh's arrays made, its vertices and triangles built
// and its vertex normals computed, beside the same computation vectorised
// in NumPy (testing/relief_oracle.py, best of five, timed once at start
// under Debian's python3). The counter "ratio" is our time over NumPy's (0
// when NumPy is missing); the target is at most 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "testing/python_runner.h"
#include "testing/seeded_relief.h"
#include "viewing/view_3d.h"

namespace {

constexpr int kSide = 512;

struct Reference {
  std::vector<uint16_t> heights;
  double numpy_seconds = 0;
};

Reference& reference() {
  static Reference r = [] {
    Reference x;
    x.heights = gvtest::relief_heights(kSide);
    std::ostringstream input;
    input << kSide << "\n";
    for (uint16_t h : x.heights) input << h << " ";
    std::string out, why;
    if (pyrun::run(pyrun::source_file("testing/relief_oracle.py"), "time", input.str(), &out, &why) ==
        pyrun::kOk)
      std::istringstream(out) >> x.numpy_seconds;
    return x;
  }();
  return r;
}

void BM_ReliefMeshAndNormals(benchmark::State& state) {
  Reference& r = reference();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    SurfaceMesh mesh(r.heights.data(), kSide);
    mesh.mBuild();
    if (!mesh.mComputeNormals()) state.SkipWithError("normals failed");
    benchmark::DoNotOptimize(mesh.mNormals());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double ours = total / double(state.iterations());
  state.counters["numpy_ms"] = r.numpy_seconds * 1000;
  state.counters["ratio"] = r.numpy_seconds > 0 ? ours / r.numpy_seconds : 0.0;
}
BENCHMARK(BM_ReliefMeshAndNormals)->Unit(benchmark::kMillisecond);

}  // namespace
