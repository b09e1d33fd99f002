// The engine's Delaunay mesh over 100,000 random points, without and with
// edge recording. testing/scipy_delaunay.py triangulates the same points with
// scipy.spatial.Delaunay for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_lcg.h"
#include "matching/engine/delaunay_mesh.h"
#include "matching/engine/engine_tuning.h"

namespace {

constexpr int kPoints = 100000;

std::vector<GM_Point> delaunay_points() {
  BenchLcg lcg{4242};
  std::vector<GM_Point> pts;
  pts.reserve(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double x = 2000.0 * lcg.uniform();
    const double y = 2500.0 * lcg.uniform();
    pts.emplace_back(x, y, 0.0, i);
  }
  return pts;
}

FrameBox delaunay_frame(const std::vector<GM_Point>& pts) {
  FrameBox box;
  for (const GM_Point& p : pts) box.mExtend(p.x, p.y);
  return box;
}

void BM_Delaunay100000(benchmark::State& state) {
  std::vector<GM_Point> pts = delaunay_points();
  const FrameBox frame = delaunay_frame(pts);
  for (auto _ : state) {
    vessa_reset_tuning();
    DelaunayMesh mesh(frame, kEdgeModeNone, nullptr, kPoints);
    for (GM_Point& p : pts) mesh.mInsert(&p);
    benchmark::DoNotOptimize(mesh.mTriangleCount());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Delaunay100000)->Unit(benchmark::kMillisecond);

// As a spot point set builds its neighbourhood mesh: every edge recorded.
void BM_Delaunay100000Recorded(benchmark::State& state) {
  std::vector<GM_Point> pts = delaunay_points();
  const FrameBox frame = delaunay_frame(pts);
  for (auto _ : state) {
    vessa_reset_tuning();
    EdgeList edges(12 * kPoints);
    DelaunayMesh mesh(frame, kEdgeModeCrossing, &edges, kPoints);
    for (GM_Point& p : pts) mesh.mInsert(&p);
    benchmark::DoNotOptimize(edges.mCount());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Delaunay100000Recorded)->Unit(benchmark::kMillisecond);

}  // namespace
