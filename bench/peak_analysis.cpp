// The peak analysis of a seeded synthetic gel of 2000 x 2500 16-bit pixels
// with 1,500 known spots: the whole run (line peaks of every column and row,
// chains, crossings, spot measurements with centroids), its line reading on
// its own, and ten plain passes over the image, the memory-bound floor. The
// run reports how many true spots it found within 3 pixels (peak analysis
// alone, before any fit) for a few sensitivities.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "detection/peak_analysis.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "imaging/image_line_reader.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "workset/scans/image_access.h"

namespace {

// The gel in a scan of its own, set up once for every benchmark here.
struct PeakBenchGel {
  TempDir dir{"peak_bench"};
  gvtest::SyntheticGel gel;
  std::unique_ptr<ImageAccess> image;

  PeakBenchGel() {
    constexpr std::size_t kPool = std::size_t(512) << 20;
    qvm_setup(kPool, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    gel = gvtest::makeSyntheticGel(gvtest::SyntheticGelOptions{});
    // Pixels of 0.1 mm.
    image = std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(uint32_t(gel.width), uint32_t(gel.height)),
                                          CRealSize(gel.width * 0.01f, gel.height * 0.01f));
    image->mClaimBuffer(ACCESS_WRITE);
    for (int y = 0; y < gel.height; ++y)
      std::copy_n(gel.pixels.data() + std::size_t(y) * std::size_t(gel.width), gel.width,
                  static_cast<uint16_t*>(image->mRow(y)));
    image->mReleaseBuffer(true);
  }
};

PeakBenchGel& peak_bench_gel() {
  static PeakBenchGel gel;
  return gel;
}

void BM_PeakAnalysisSyntheticGel(benchmark::State& state) {
  PeakBenchGel& g = peak_bench_gel();
  PeakAnalysisParams params;
  params.sensitivity = float(state.range(0));
  params.size_scale = 3;
  params.min_peak = 0;
  params.min_chain_factor = 0.3f;
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  for (auto _ : state) {
    engine.mRunInRegion(*g.image, nullptr, params, LINE_WIDTH_THREE, false, true);
    benchmark::DoNotOptimize(engine.mSpotCount());
  }
  std::vector<gvtest::DetectedSpot> found;
  for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it) {
    const CRealPoint sigma = (*it)->mSigma();
    found.push_back({(*it)->mCentroidX(), (*it)->mCentroidY(), sigma.m_x, sigma.m_y, (*it)->mValue(),
                     3.14159265358979 * sigma.m_x * sigma.m_y * (*it)->mValue()});
  }
  const gvtest::DetectionScore score = gvtest::scoreDetection(g.gel.spots, found, 3.0);
  state.counters["spots"] = double(engine.mSpotCount());
  state.counters["column_chains"] = double(engine.mColumnChains().size());
  state.counters["row_chains"] = double(engine.mRowChains().size());
  state.counters["precision"] = score.precision;
  state.counters["recall"] = score.recall;
  state.counters["median_centre_error_px"] = score.median_centre_error;
}
BENCHMARK(BM_PeakAnalysisSyntheticGel)->Arg(3)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

// Every column and row read through a caching reader, as the run reads them.
void BM_PeakLineReads(benchmark::State& state) {
  PeakBenchGel& g = peak_bench_gel();
  for (auto _ : state) {
    ImageReadClaim claim(g.image.get());
    ImageLineReader reader;
    reader.mAttach(g.image.get(), LINE_WIDTH_THREE, false);
    reader.mSetCaching(true);
    for (int x = 1; x < g.gel.width - 1; ++x) reader.mReadColumn(x);
    for (int y = 1; y < g.gel.height - 1; ++y) reader.mReadRow(y);
    benchmark::DoNotOptimize(reader.mBuffer());
  }
}
BENCHMARK(BM_PeakLineReads)->Unit(benchmark::kMillisecond);

// Ten passes that read every pixel and write a float per pixel.
void BM_PeakTenPlainPasses(benchmark::State& state) {
  PeakBenchGel& g = peak_bench_gel();
  std::vector<float> out(g.gel.pixels.size());
  for (auto _ : state) {
    for (int pass = 0; pass < 10; ++pass) {
      const float k = 1.0f + float(pass);
      for (std::size_t i = 0; i < g.gel.pixels.size(); ++i) out[i] = float(g.gel.pixels[i]) * k;
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_PeakTenPlainPasses)->Unit(benchmark::kMillisecond);

}  // namespace
