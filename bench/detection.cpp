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

#include "detection/gel_spots.h"
#include "detection/peak_analysis.h"
#include "detection/pixel_spot_detection.h"
#include "detection/spot_detection.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "workset/scans/image_access.h"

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

void bd_counters(benchmark::State& state, const gvtest::SyntheticGel& gel,
                 const std::vector<GaussianSpot>& spots) {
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
}

// The pixel road: the detector's own candidates.
void BM_DetectSyntheticGel(benchmark::State& state) {
  const gvtest::SyntheticGel& gel = bd_gel(uint64_t(state.range(0)));
  std::vector<GaussianSpot> spots;
  PixelDetectionStats stats;
  for (auto _ : state) {
    spots = detect_spots_in_pixels(gel.pixels.data(), gel.width, gel.height, {}, &stats);
    benchmark::DoNotOptimize(spots.data());
  }
  bd_counters(state, gel, spots);
  state.counters["residual_candidates"] = stats.residual_candidates;
  state.counters["candidates"] = stats.candidates;
  state.counters["fits"] = stats.fits;
}
BENCHMARK(BM_DetectSyntheticGel)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The service's road on the same gel in an image access: the peak analysis
// with the detection parameters (sensitivity = the argument, size scale 3),
// its spots turned into gel spots, fitted, the residual searched and the
// duplicates cancelled. The counters "engine_spots" and "engine_recall" are
// the peak analysis's own spots and the share of true spots they find
// within 3 pixels.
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
  DetectionParameters params;
  params.sensitivity = float(state.range(0));
  const CRealPoint origin = image.mPixelToRealF(CRealPoint(0, 0));
  const CRealPoint one = image.mPixelToRealF(CRealPoint(1, 1));
  const double sx = one.m_x - origin.m_x, sy = one.m_y - origin.m_y;
  std::vector<GaussianSpot> spots;
  for (auto _ : state) {
    GelSpotsPtr gs(gsp_create());
    det_detect_spots_in_image(image, nullptr, DET_MODE_WHOLE_IMAGE, params, gs.get());
    state.PauseTiming();
    spots.clear();
    for (int i = 0; i < gs->totspots; ++i)
      if (gs->mIsValidSpot(i))
        spots.push_back({(gs->xcrd[i] - origin.m_x) / sx + 0.5, (gs->ycrd[i] - origin.m_y) / sy + 0.5,
                         gs->xsig[i] / sx, gs->ysig[i] / sy, gs->hgt[i], 0});
    state.ResumeTiming();
  }
  bd_counters(state, gel, spots);
  PeakAnalysis engine(PEAK_COORDS_IMAGE);
  det_run_peak_analysis(engine, image, nullptr, DET_MODE_WHOLE_IMAGE, params);
  std::vector<gvtest::DetectedSpot> raw;
  for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it)
    raw.push_back({((*it)->mCentreX() - origin.m_x) / sx + 0.5, ((*it)->mCentreY() - origin.m_y) / sy + 0.5, 0, 0, 0, 0});
  state.counters["engine_spots"] = double(raw.size());
  state.counters["engine_recall"] = gvtest::scoreDetection(gel.spots, raw, 3.0).recall;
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
