// Spot detection on seeded 2000 x 2500 gels, case by case: 1,500, 3,000 and
// 5,000 spots (widths 2-15 px, elongated, heights over two decades, 30 % of them
// overlapping a neighbour), 1,500 wide spots (standard deviations 4-20 px),
// the 1,500-spot gel as 8-bit, 12-bit-in-16 and
// dark-on-light data, background and noise alone, one lone spot, gels
// that testing/gel_generator_scipy.py made otherwise (spots that are not
// quite Gaussian, another background) and gels of spots far from Gaussian
// (heavy flanks, flat tops: testing/gel_generator_tails.py), and as 8-bit
// scans background and noise alone, a gel whose noise is over a level, and
// the SciPy-made and far-from-Gaussian gels of 1,500 spots; beside those,
// the 16-bit gels they are as far as noise goes (the 1,500-spot and SciPy
// gels with the white noise of their 8-bit rounding added, the gel with
// its read noise raised). Each case reports precision, recall
// and F (one to one, nearest first, within max(3 px, 0.75 (sd_x + sd_y))),
// recall of overlapping and isolated spots and by height decile, the median
// centre and volume errors, spots per million pixels, and the time; beside
// it scikit-image's peak_local_max after the background is taken off and
// photutils' deblended segmentation on the same images
// (testing/gel_reference_detectors.py), Debian's beads on its own default
// parameters (bench/detection_peers.sh puts them side by side), and the time against the image's
// size. Everything runs on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "testing/detected_spots.h"
#include "testing/python_runner.h"
#include "testing/scipy_gels.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "workset/scans/image_access.h"

namespace {

enum BdCase : int {
  kBd1500,
  kBd3000,
  kBd1500Bits8,
  kBd1500Bits12,
  kBd1500Dark16,
  kBd1500Dark8,
  kBdPureNoise,
  kBdLoneSpot,
  kBdScipy1500,
  kBdScipy3000,
  kBdTails1500,
  kBdPureNoiseBits8,
  kBd1500NoisyBits8,
  kBdScipy1500Bits8,
  kBdTails1500Bits8,
  kBd1500RoundingNoise16,
  kBdScipy1500RoundingNoise16,
  kBd1500Noisy16,
  kBd5000,
  kBdWide1500,
  kBd1500Noise4,
  kBdCaseCount,
};
const char* const kBdCaseNames[kBdCaseCount] = {"1500",       "3000",  "1500_8bit", "1500_12bit",
                                                "1500_dark16", "1500_dark8", "pure_noise", "lone_spot",
                                                "scipy_1500", "scipy_3000", "tails_1500", "pure_noise_8bit",
                                                "1500_noisy_8bit", "scipy_1500_8bit", "tails_1500_8bit",
                                                "1500_rounding_noise16", "scipy_1500_rounding_noise16", "1500_noisy16",
                                                "5000", "wide_1500", "1500_noise_x4"};
constexpr int kBdWidth = 2000, kBdHeight = 2500;
constexpr double kBdLoneHeight = 6000, kBdLoneSigma = 4;
// An 8-bit scan whose noise is a level and more (the seeded gel's read
// noise raised to 80 of its values, about a level once stretched).
constexpr double kBdNoisyReadNoise = 80;
// Wide spots: standard deviations from 4 to 20 px (the generator's widths
// are 1/e distances, sqrt(2) of them), drawn evenly rather than mostly small.
constexpr double kBdSqrt2 = 1.4142135623730951;
constexpr double kBdWideLeast = 4 * kBdSqrt2, kBdWideMost = 20 * kBdSqrt2, kBdWideSkew = 1;
// The noise's standard deviation, read and shot, four times the generator's.
constexpr double kBdNoiseFactor = 4;
// The seed of the rounding's noise added to a 16-bit gel.
constexpr uint64_t kBdRoundingNoiseSeed = 0x8b17;

struct BdFixture {
  TempDir dir{"detection_bench"};
  std::map<int, gvtest::SyntheticGel> gels;
  std::map<int, double> skimageSeconds;
  BdFixture() {
    constexpr std::size_t kPool = std::size_t(1) << 30;
    if (!qvm_is_setup()) qvm_setup(kPool, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr);
  }
};

BdFixture& bd_fixture() {
  static BdFixture f;
  return f;
}

std::string bd_tiff_path(int c) { return bd_fixture().dir.path(std::string(kBdCaseNames[c]) + ".tif"); }

// The 16-bit case that a case made from another is made from: an 8-bit
// form, or the 16-bit gel with its 8-bit rounding's noise.
int bd_source_case(int c) {
  switch (c) {
    case kBd1500NoisyBits8: return kBd1500Noisy16;
    case kBdScipy1500Bits8:
    case kBdScipy1500RoundingNoise16: return kBdScipy1500;
    case kBdTails1500Bits8: return kBdTails1500;
    default: return kBd1500;
  }
}

// The case's gel (made once), its TIFF beside it; null when the outside
// generator is missing.
const gvtest::SyntheticGel* bd_gel(int c, benchmark::State& state) {
  BdFixture& f = bd_fixture();
  auto it = f.gels.find(c);
  if (it != f.gels.end()) return &it->second;
  gvtest::SyntheticGel gel;
  auto made = [](int spots, uint64_t seed) {
    gvtest::SyntheticGelOptions o;
    o.spot_count = spots;
    o.seed = seed;
    return gvtest::makeSyntheticGel(o);
  };
  switch (c) {
    case kBd1500: gel = made(1500, 1); break;
    case kBd3000: gel = made(3000, 2); break;
    case kBd5000: gel = made(5000, 3); break;
    case kBdWide1500: {
      gvtest::SyntheticGelOptions o;
      o.spot_count = 1500;
      o.seed = 4;
      o.min_sigma = kBdWideLeast;
      o.max_sigma = kBdWideMost;
      o.sigma_skew = kBdWideSkew;
      gel = gvtest::makeSyntheticGel(o);
      break;
    }
    case kBd1500Bits8: gel = gvtest::convertSyntheticGel(made(1500, 1), gvtest::GelForm::Bits8); break;
    case kBd1500Bits12: gel = gvtest::convertSyntheticGel(made(1500, 1), gvtest::GelForm::Bits12In16); break;
    case kBd1500Dark16: gel = gvtest::convertSyntheticGel(made(1500, 1), gvtest::GelForm::Dark16); break;
    case kBd1500Dark8: gel = gvtest::convertSyntheticGel(made(1500, 1), gvtest::GelForm::Dark8); break;
    case kBdPureNoise: gel = gvtest::makePureNoiseGel(kBdWidth, kBdHeight, 3); break;
    case kBdLoneSpot: gel = gvtest::makeLoneSpotGel(kBdWidth, kBdHeight, kBdLoneHeight, kBdLoneSigma, 4); break;
    case kBdPureNoiseBits8:
      gel = gvtest::convertSyntheticGel(gvtest::makePureNoiseGel(kBdWidth, kBdHeight, 3), gvtest::GelForm::Bits8);
      break;
    case kBd1500Noise4: {
      gvtest::SyntheticGelOptions o;
      o.spot_count = 1500;
      o.seed = 1;
      o.read_noise *= kBdNoiseFactor;
      o.shot_noise *= kBdNoiseFactor * kBdNoiseFactor;
      gel = gvtest::makeSyntheticGel(o);
      break;
    }
    case kBd1500Noisy16: {
      gvtest::SyntheticGelOptions o;
      o.spot_count = 1500;
      o.seed = 1;
      o.read_noise = kBdNoisyReadNoise;
      gel = gvtest::makeSyntheticGel(o);
      break;
    }
    case kBd1500NoisyBits8:
    case kBdScipy1500Bits8:
    case kBdTails1500Bits8:
    case kBd1500RoundingNoise16:
    case kBdScipy1500RoundingNoise16: {
      const gvtest::SyntheticGel* made16 = bd_gel(bd_source_case(c), state);
      if (!made16) return nullptr;
      gel = c == kBd1500RoundingNoise16 || c == kBdScipy1500RoundingNoise16
                ? gvtest::withEightBitRoundingNoise(*made16, kBdRoundingNoiseSeed)
                : gvtest::convertSyntheticGel(*made16, gvtest::GelForm::Bits8);
      break;
    }
    case kBdScipy1500:
    case kBdScipy3000:
    case kBdTails1500: {
      gvtest::ScipyGelRequest r;
      r.width = kBdWidth;
      r.height = kBdHeight;
      r.spots = c == kBdScipy3000 ? 3000 : 1500;
      r.seed = c == kBdScipy1500 ? 5 : (c == kBdScipy3000 ? 6 : 7);
      if (c == kBdTails1500) r.script = gvtest::kTailsGelGenerator;
      std::string why;
      if (gvtest::makeScipyGel(r, bd_tiff_path(c), &gel, &why) != pyrun::kOk) {
        state.SkipWithError(why.c_str());
        return nullptr;
      }
      break;
    }
    default: state.SkipWithError("no such case"); return nullptr;
  }
  if (c != kBdScipy1500 && c != kBdScipy3000 && c != kBdTails1500) gvtest::writeSyntheticGelTiff(gel, bd_tiff_path(c));
  return &f.gels.emplace(c, std::move(gel)).first->second;
}

void bd_score(benchmark::State& state, const gvtest::SyntheticGel& gel,
              const std::vector<gvtest::DetectedSpot>& found) {
  const double megapixels = double(gel.width) * double(gel.height) * 1e-6;
  state.counters["detected"] = double(found.size());
  state.counters["per_megapixel"] = double(found.size()) / megapixels;
  if (gel.spots.empty()) return;
  const gvtest::DetectionScore s = gvtest::scoreDetection(gel.spots, found);
  state.counters["true_spots"] = s.truth;
  state.counters["precision"] = s.precision;
  state.counters["recall"] = s.recall;
  state.counters["F"] = s.f_measure;
  state.counters["recall_overlapping"] = s.recall_overlapping;
  state.counters["recall_isolated"] = s.recall_isolated;
  state.counters["overlapping_share"] = s.truth ? double(s.overlapping) / s.truth : 0;
  state.counters["median_centre_error_px"] = s.median_centre_error;
  state.counters["median_volume_error"] = s.median_volume_error;
  if (s.truth >= 10)
    for (int d = 0; d < 10; ++d) state.counters["recall_h" + std::to_string(d)] = s.recall_by_height_decile[d];
}

// The service's road, as gv_detect_spots takes it: the default parameters
// (polarity decided from the image), peak analysis, fits, deblending.
void BM_Detection(benchmark::State& state) {
  const int c = int(state.range(0));
  state.SetLabel(kBdCaseNames[c]);
  const gvtest::SyntheticGel* gel = bd_gel(c, state);
  if (!gel) return;
  std::unique_ptr<ImageAccess> image = gvtest::syntheticGelImage(*gel);
  std::vector<gvtest::DetectedSpot> found;
  DetectionOutcome outcome;
  for (auto _ : state) {
    GelSpotsPtr gs(gsp_create());
    det_detect_spots_in_image(*image, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), gs.get(), &outcome);
    state.PauseTiming();
    found = gvtest::detectedSpotsInPixels(*gs, *image);
    state.ResumeTiming();
  }
  bd_score(state, *gel, found);
  state.counters["polarity_right"] =
      (outcome.polarity == (gel->dark_spots ? DET_POLARITY_DARK : DET_POLARITY_LIGHT)) ? 1 : 0;
  state.counters["noise"] = outcome.noise;
  auto sk = bd_fixture().skimageSeconds.find(c);
  if (sk != bd_fixture().skimageSeconds.end() && sk->second > 0) {
    // Filled in by BM_ScikitImage, which runs first.
    state.counters["time_x_skimage"] = benchmark::Counter(sk->second, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
}

// An outside detector on the case's TIFF: its own time (the file read
// excluded) and its score.
void bd_reference(benchmark::State& state, const char* mode) {
  const int c = int(state.range(0));
  state.SetLabel(kBdCaseNames[c]);
  const gvtest::SyntheticGel* gel = bd_gel(c, state);
  if (!gel) return;
  const std::string input = "tiff " + bd_tiff_path(c) + "\ndark " + (gel->dark_spots ? "1" : "0") + "\n";
  std::vector<gvtest::DetectedSpot> found;
  double seconds = 0;
  for (auto _ : state) {
    std::string out, why;
    if (pyrun::run(pyrun::source_file("testing/gel_reference_detectors.py"), mode, input, &out, &why) != pyrun::kOk) {
      state.SkipWithError(why.c_str());
      return;
    }
    std::istringstream lines(out);
    std::string line;
    found.clear();
    while (std::getline(lines, line)) {
      gvtest::DetectedSpot d;
      if (std::sscanf(line.c_str(), "seconds %lf", &seconds) == 1) continue;
      if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &d.x, &d.y, &d.volume) == 3) found.push_back(d);
    }
    state.SetIterationTime(seconds);
  }
  bd_score(state, *gel, found);
  if (std::string(mode) == "skimage") bd_fixture().skimageSeconds[c] = seconds;
}

void BM_ScikitImage(benchmark::State& state) { bd_reference(state, "skimage"); }
void BM_Photutils(benchmark::State& state) { bd_reference(state, "photutils"); }
void BM_Beads(benchmark::State& state) { bd_reference(state, "beads"); }

void bd_all_cases(benchmark::internal::Benchmark* b) {
  for (int c = 0; c < kBdCaseCount; ++c) b->Arg(c);
}
void bd_main_cases(benchmark::internal::Benchmark* b) {
  for (int c : {kBd1500, kBd3000, kBd5000, kBdWide1500, kBd1500Noise4, kBdScipy1500, kBdScipy3000, kBdTails1500})
    b->Arg(c);
}

BENCHMARK(BM_ScikitImage)->Apply(bd_all_cases)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// Wall time, as the outside detectors' own clocks measure theirs: on a busy
// core a ratio of CPU time to their wall time flatters the detection.
BENCHMARK(BM_Detection)->Apply(bd_all_cases)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Photutils)->Apply(bd_main_cases)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Beads)->Apply(bd_main_cases)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The time against the image's size at the density of 1,500 spots on
// 2000 x 2500: the argument is the side factor in tenths (5: 1000 x 1250,
// 20: 4000 x 5000); "ns_per_pixel" should stay level.
void BM_DetectionScaling(benchmark::State& state) {
  const double f = double(state.range(0)) / 10;
  const int w = int(kBdWidth * f), h = int(kBdHeight * f);
  const gvtest::SyntheticGel gel = gvtest::makeSyntheticGel(gvtest::syntheticGelAtDensity(w, h, 1500, 9));
  std::unique_ptr<ImageAccess> image = gvtest::syntheticGelImage(gel);
  for (auto _ : state) {
    GelSpotsPtr gs(gsp_create());
    benchmark::DoNotOptimize(
        det_detect_spots_in_image(*image, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), gs.get()));
  }
  state.counters["pixels"] = double(w) * double(h);
  state.counters["ns_per_pixel"] =
      benchmark::Counter(double(w) * double(h) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectionScaling)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// Ten passes that read every pixel and write a float per pixel.
void BM_TenPlainPasses(benchmark::State& state) {
  const gvtest::SyntheticGel* gel = bd_gel(kBd1500, state);
  if (!gel) return;
  std::vector<float> out(gel->pixels.size());
  for (auto _ : state) {
    for (int pass = 0; pass < 10; ++pass) {
      const float k = 1.0f + float(pass);
      for (std::size_t i = 0; i < gel->pixels.size(); ++i) out[i] = float(gel->pixels[i]) * k;
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_TenPlainPasses)->Unit(benchmark::kMillisecond);

}  // namespace
