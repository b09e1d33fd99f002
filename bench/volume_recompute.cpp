// Every volume of a 1536-well plate recomputed on a 4000 x 4000 16-bit scan:
// the wells are volumes (circles and squares in turn, 48 x 32 of them) in
// the scan item's overlay tree, and each iteration puts every volume's
// statistics out of date and has the image's volume report manager
// recompute them (sum, count, extremes, spread and background ring of each
// well through its mask). Beside it SciPy reduces the same wells given as a
// label image: `scipy.ndimage.sum_labels`, `minimum` and `maximum` over
// every label (best of three under Debian's python3; writing the pixels
// not timed). The counter "ratio" is our time over SciPy's (0 when it is
// missing); the target is at most 2. SciPy's minimum and maximum sort the
// labels and take most of its time: "ratio_to_sums" sets ours beside
// sum_labels alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/python_timing.h"
#include "bench/well_plate.h"
#include "foundation/coordinates.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_mask.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_quantifier.h"
#include "overlays/volumes/volume_report_manager.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/workset_install.h"

namespace {

constexpr int kSide = 4000;
// A 1536-well plate of wells 82 pixels apart, 35 in radius.
constexpr int kWells = kPlateWells;
constexpr WellPlateGeometry kPlate{82, 60, 35};
constexpr float kCmPerPixel = 0.01f;
constexpr std::size_t kPool = std::size_t(512) << 20;

// The reference's script: sum_labels, with minimum and maximum when `all`.
std::string labels_script(bool all) {
  return std::string(R"PY(
import sys, time
try:
    import numpy as np
    from scipy import ndimage
except ImportError:
    sys.exit(3)
side, wells = 4000, 1536
data = np.fromfile(sys.argv[1], dtype=np.uint8)
img = data[:side * side * 2].view(np.uint16).reshape(side, side)
labels = data[side * side * 2:].view(np.int32).reshape(side, side)
index = np.arange(1, wells + 1)
best = None
for _ in range(3):
    start = time.perf_counter()
    sums = ndimage.sum_labels(img, labels, index)
    if ALL:
        low = ndimage.minimum(img, labels, index)
        high = ndimage.maximum(img, labels, index)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
)PY").replace(0, 0, std::string("ALL = ") + (all ? "True" : "False"));
}

struct Plate {
  Wsitem* item = nullptr;
  CVolumeReportManager* manager = nullptr;
  std::vector<CVolumeOverlay*> wells;
  std::vector<uint16_t> pixels;  // row y (upwards) at y * kSide
  std::vector<int32_t> labels;   // 1-based well, 0 outside every well
  double scipy = 0;      // the three reductions
  double scipySums = 0;  // sum_labels alone
};

Plate* plate() {
  static Plate* p = [] {
    const char* tmp = std::getenv("TMPDIR");
    if (!qvm_is_setup() && qvm_setup(kPool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr))
      std::abort();
    ws_install_services();
    auto* made = new Plate;
    ImageAccess access(1, UNIT_COUNTS, CImageSize(kSide, kSide), CRealSize(kSide * kCmPerPixel, kSide * kCmPerPixel));
    access.mClaimBuffer(ACCESS_WRITE);
    made->pixels.resize(std::size_t(kSide) * kSide);
    std::mt19937 rng(1536);
    std::uniform_int_distribution<int> value(0, 65535);
    for (int y = 0; y < kSide; ++y) {
      auto* row = static_cast<uint16_t*>(access.mRow(y));
      for (int x = 0; x < kSide; ++x) row[x] = made->pixels[std::size_t(y) * kSide + std::size_t(x)] = uint16_t(value(rng));
    }
    access.mReleaseBuffer(true);
    made->item = access.mMakeItem(nullptr, false);
    CRootOverlay* root = made->item ? COverlayFindRoot(made->item) : nullptr;
    made->manager = root ? root->mGetContainer()->mGetManager() : nullptr;
    if (!made->manager) std::abort();
    made->manager->mSetBatch(true);
    for (int i = 0; i < kWells; ++i) made->wells.push_back(bench_plate_well(root, i, kPlate));
    made->manager->mEndBatch();
    made->labels.assign(made->pixels.size(), 0);
    for (int i = 0; i < kWells; ++i) {
      if (!made->wells[std::size_t(i)]) std::abort();
      const CMask* mask = made->wells[std::size_t(i)]->mGetMask();
      const CImageRect& b = mask->mGetBounds();
      for (int y = b.m_bottom; y <= b.m_top; ++y)
        for (int x = b.m_left; x <= b.m_right; ++x)
          if (mask->mInside(CImagePoint(x, y))) made->labels[std::size_t(y) * kSide + std::size_t(x)] = i + 1;
    }
    const auto write = [&](FILE* out) {
      return std::fwrite(made->pixels.data(), sizeof(uint16_t), made->pixels.size(), out) == made->pixels.size() &&
             std::fwrite(made->labels.data(), sizeof(int32_t), made->labels.size(), out) == made->labels.size();
    };
    made->scipy = bench_python_seconds("volume_labels", labels_script(true).c_str(), write);
    made->scipySums = bench_python_seconds("volume_sums", labels_script(false).c_str(), write);
    return made;
  }();
  return p;
}

// Whether every well's count, sum and extremes are those of its label.
bool wells_match_labels(const Plate& p) {
  std::vector<uint64_t> sums(kWells + 1, 0), counts(kWells + 1, 0);
  std::vector<uint16_t> low(kWells + 1, 65535), high(kWells + 1, 0);
  for (std::size_t i = 0; i < p.pixels.size(); ++i) {
    const auto l = std::size_t(p.labels[i]);
    const uint16_t v = p.pixels[i];
    sums[l] += v;
    ++counts[l];
    low[l] = std::min(low[l], v);
    high[l] = std::max(high[l], v);
  }
  const double scale = p.manager->mQuantifier()->mPixelScale();
  for (std::size_t i = 1; i <= std::size_t(kWells); ++i) {
    CVolumeOverlay* v = p.wells[i - 1];
    if (v->mGetPixelCount() != counts[i] || v->mGetRawSum() != scale * double(sums[i]) ||
        v->mGetMinimum() != scale * low[i] || v->mGetMaximum() != scale * high[i])
      return false;
  }
  return true;
}

void BM_RecomputeVolumesOf1536Wells(benchmark::State& state) {
  Plate* p = plate();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    p->manager->mInvalidate(true);
    p->manager->mRecompute();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (!wells_match_labels(*p)) state.SkipWithError("a well's quantities differ from its label's");
  const double ours = total / double(state.iterations());
  state.counters["scipy_ms"] = p->scipy * 1000;
  state.counters["ratio"] = p->scipy > 0 ? ours / p->scipy : 0.0;
  state.counters["scipy_sums_ms"] = p->scipySums * 1000;
  state.counters["ratio_to_sums"] = p->scipySums > 0 ? ours / p->scipySums : 0.0;
}
BENCHMARK(BM_RecomputeVolumesOf1536Wells)->Unit(benchmark::kMillisecond);

}  // namespace
