// Spot detection on seeded synthetic gels of 2000 x 2500 pixels with 1,500
// known spots: precision, recall and F-measure of the detected spots against
// the true ones (paired one to one within 3 pixels), the median centre error
// and the median volume error, beside the time of the detection. The floor
// is ten plain passes over the same image, the memory-bound least any
// detection must spend.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "detection/peak_analysis.h"
#include "detection/pixel_spot_detection.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "imaging/image_line_reader.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "workset/image_access.h"

namespace {

const gvtest::SyntheticGel& bd_gel(uint64_t seed) {
  static std::map<uint64_t, gvtest::SyntheticGel> gels;
  auto it = gels.find(seed);
  if (it == gels.end()) {
    gvtest::SyntheticGelOptions o;
    o.seed = seed;
    it = gels.emplace(seed, gvtest::makeSyntheticGel(o)).first;
  }
  return it->second;
}

void BM_DetectSyntheticGel(benchmark::State& state) {
  const gvtest::SyntheticGel& gel = bd_gel(uint64_t(state.range(0)));
  std::vector<GaussianSpot> spots;
  PixelDetectionStats stats;
  for (auto _ : state) {
    spots = detect_spots_in_pixels(gel.pixels.data(), gel.width, gel.height, {}, &stats);
    benchmark::DoNotOptimize(spots.data());
  }
  std::vector<gvtest::DetectedSpot> found;
  for (const GaussianSpot& s : spots) found.push_back({s.x, s.y, s.sx, s.sy, s.h, s.volume()});
  const gvtest::DetectionScore score = gvtest::scoreDetection(gel.spots, found, 3.0);
  state.counters["true_spots"] = score.truth;
  state.counters["detected"] = score.detected;
  state.counters["precision"] = score.precision;
  state.counters["recall"] = score.recall;
  state.counters["F"] = score.f_measure;
  state.counters["median_centre_error_px"] = score.median_centre_error;
  state.counters["median_volume_error"] = score.median_volume_error;
  state.counters["candidates"] = stats.candidates;
  state.counters["fits"] = stats.fits;
}
BENCHMARK(BM_DetectSyntheticGel)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void bd_counters(benchmark::State& state, const gvtest::SyntheticGel& gel,
                 const std::vector<GaussianSpot>& spots, const PixelDetectionStats& stats) {
  std::vector<gvtest::DetectedSpot> found;
  for (const GaussianSpot& s : spots) found.push_back({s.x, s.y, s.sx, s.sy, s.h, s.volume()});
  const gvtest::DetectionScore score = gvtest::scoreDetection(gel.spots, found, 3.0);
  state.counters["detected"] = score.detected;
  state.counters["precision"] = score.precision;
  state.counters["recall"] = score.recall;
  state.counters["F"] = score.f_measure;
  state.counters["median_centre_error_px"] = score.median_centre_error;
  state.counters["median_volume_error"] = score.median_volume_error;
  state.counters["residual_candidates"] = stats.residual_candidates;
}

// The service's road: the peak analysis (sensitivity = the argument, size
// scale 3, line width 3, centroids) gives the candidates, whose widths come
// from their inflections; the fits and the residual search do the rest. The
// counter "engine_recall" is the share of true spots the engine's own spots
// find within 3 pixels.
void BM_DetectFromPeakAnalysis(benchmark::State& state) {
  static TempDir dir{"detection_bench"};
  if (!qvm_is_setup()) qvm_setup(std::size_t(512) << 20, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr);
  const gvtest::SyntheticGel& gel = bd_gel(1);
  ImageAccess image(1, UNIT_NONE, CImageSize(uint32_t(gel.width), uint32_t(gel.height)),
                    CRealSize(gel.width * 0.01f, gel.height * 0.01f));
  image.mClaimBuffer(ACCESS_WRITE);
  for (int y = 0; y < gel.height; ++y)
    std::copy_n(gel.pixels.data() + std::size_t(y) * std::size_t(gel.width), gel.width,
                static_cast<uint16_t*>(image.mRow(y)));
  image.mReleaseBuffer(true);
  PeakAnalysisParams params;
  params.sensitivity = float(state.range(0));
  params.size_scale = 3;
  std::vector<GaussianSpot> spots;
  PixelDetectionStats stats;
  double engineRecall = 0, engineSpots = 0;
  for (auto _ : state) {
    PeakAnalysis engine(PEAK_COORDS_PIXELS);
    engine.mRun(image, nullptr, params, LINE_WIDTH_THREE, false, true);
    std::vector<SpotCandidate> candidates;
    std::vector<gvtest::DetectedSpot> raw;
    for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it) {
      const CRealPoint sigma = (*it)->mSigma();
      SpotCandidate c;
      c.x = (*it)->mCentreX();
      c.y = (*it)->mCentreY();
      c.sx = sigma.m_x >= 1 ? sigma.m_x : 0;
      c.sy = sigma.m_y >= 1 ? sigma.m_y : 0;
      candidates.push_back(c);
      raw.push_back({c.x, c.y, 0, 0, 0, 0});
    }
    PixelSpotDetector detector;
    detector.mPrepare(gel.pixels.data(), gel.width, gel.height);
    detector.mFindCandidates();
    spots = detector.mFitCandidates(candidates);
    stats = detector.mStats();
    engineRecall = gvtest::scoreDetection(gel.spots, raw, 3.0).recall;
    engineSpots = double(candidates.size());
  }
  bd_counters(state, gel, spots, stats);
  state.counters["engine_spots"] = engineSpots;
  state.counters["engine_recall"] = engineRecall;
}
BENCHMARK(BM_DetectFromPeakAnalysis)->Arg(3)->Arg(100)->Unit(benchmark::kMillisecond);

// Ten passes that read every pixel and write a float per pixel.
void BM_TenPlainPasses(benchmark::State& state) {
  const gvtest::SyntheticGel& gel = bd_gel(1);
  std::vector<float> out(gel.pixels.size());
  for (auto _ : state) {
    for (int pass = 0; pass < 10; ++pass) {
      const float k = 1.0f + float(pass);
      for (std::size_t i = 0; i < gel.pixels.size(); ++i) out[i] = float(gel.pixels[i]) * k;
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_TenPlainPasses)->Unit(benchmark::kMillisecond);

}  // namespace
