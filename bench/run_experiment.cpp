// The whole processing of a new experiment of ten 2000 x 2500 gels (the
// master image and nine members of its spots under thin-plate warps of
// their own, 16-bit, light spots on dark) as the wizard's Finish runs it:
// detection of every gel, the master, the matching of the nine members, the
// save, inside the program on the headless screen. Beside it the parts it
// is made of as the command-line tools run them: gv_detect_spots' detection
// on each of the ten TIFF files and gv_match_spots' engine on the nine pairs
// (master image, member), each detection's spots passed on as the tool's
// CSV. Counters: pipeline and parts (seconds), ratio (pipeline / parts),
// and the pipeline's recall and precision of true pairs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "detection/detection_memory.h"
#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "detection/spot_pixel_rows.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_run.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "matching/engine/spot_csv.h"
#include "matching/engine/vessa_matcher.h"
#include "testing/experiment_gels.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/tiff/tiff_reader.h"
#include "bench/tools/scan_access.h"

namespace {

constexpr int kBreMembers = 9;  // and the master image: ten gels
constexpr uint64_t kBreSeed = 2026;

// The gels, written once for every run.
struct BreGels {
  TempDir dir;
  gvtest::ExperimentGels gels;
  std::vector<std::string> files;
  BreGels() {
    gvtest::ExperimentGelsOptions o;
    o.width = 2000;
    o.height = 2500;
    o.members = kBreMembers;
    o.seed = kBreSeed;
    gels = gvtest::makeExperimentGels(o);
    files.push_back(dir.path("master.tif"));
    gvtest::writeSyntheticGelTiff(gels.master, files.back());
    for (int k = 0; k < kBreMembers; ++k) {
      files.push_back(dir.path("member" + std::to_string(k + 1) + ".tif"));
      gvtest::writeSyntheticGelTiff(gels.members[std::size_t(k)].gel, files.back());
    }
  }
};

BreGels& bre_gels() {
  static BreGels gels;
  return gels;
}

double bre_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// gv_detect_spots on one file: its memory pool, the TIFF read, the image in
// an access of its own, the detection at the default parameters, the rows
// written as its CSV. False when any step fails.
bool bre_detect(const std::string& dir, const std::string& name, const std::string& csv) {
  uint32_t width = 0, height = 0;
  int bytes = 2;
  if (!tiff_read_dimensions(dir.c_str(), name.c_str(), &width, &height, &bytes)) return false;
  const DetMemoryPlan plan = det_memory_plan(width, height, bytes);
  // The tool's own pool, unless the program's runs left theirs up.
  const bool own = !qvm_is_setup();
  if (own && qvm_setup(plan.pool_bytes, "/tmp", nullptr, nullptr, nullptr, nullptr)) return false;
  bool ok = false;
  {
    std::unique_ptr<ScanImage> scan(tiff_read_scan(dir.c_str(), name.c_str()));
    const int h = scan->h.nypix;
    std::unique_ptr<ImageAccess> access = scan_access_copy(*scan);
    if (!access) return false;
    ImageAccess& image = *access;
    scan.reset();
    GelSpotsPtr gs(gsp_create());
    DetectionParameters params;
    DetectionOutcome outcome;
    if (gs && det_detect_spots_in_image(image, nullptr, DET_MODE_WHOLE_IMAGE, params, gs.get(), &outcome) >= 0) {
      const SpotPixelFrame frame = scan_access_frame(image, h);
      std::string text = "x,y,sigma_x,sigma_y,height,volume\n";
      for (int i = 0; i < gs->totspots; ++i)
        if (gs->mIsValidSpot(i)) text += spot_pixel_fields(gsp_spot_in_pixels(*gs, i, frame)) + "\n";
      std::ofstream(csv) << text;
      ok = true;
    }
  }
  if (own) qvm_shutdown();
  return ok;
}

// gv_match_spots on one pair of those CSV files.
bool bre_match(const std::string& masterCsv, const std::string& memberCsv) {
  std::vector<VessaSpotPoint> master, member;
  std::string error;
  if (!vessa_read_spot_csv(masterCsv, master, error) || !vessa_read_spot_csv(memberCsv, member, error)) return false;
  VessaMatcher matcher;
  matcher.mSetMasterSpots(master);
  matcher.mSetMemberSpots(member);
  matcher.mRun(nullptr);
  return !vessa_pairs_csv(matcher).empty();
}

// The parts: ten detections and nine matches; their seconds, or -1.
double bre_parts(const BreGels& g) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> csv;
  for (std::size_t k = 0; k < g.files.size(); ++k) {
    csv.push_back(g.dir.path("spots" + std::to_string(k) + ".csv"));
    const std::string& f = g.files[k];
    if (!bre_detect(f.substr(0, f.rfind('/')), f.substr(f.rfind('/') + 1), csv.back())) return -1;
  }
  for (std::size_t k = 1; k < csv.size(); ++k)
    if (!bre_match(csv[0], csv[k])) return -1;
  return bre_seconds_since(start);
}

void BM_PipelineBesideParts(benchmark::State& state) {
  BreGels& g = bre_gels();
  int run = 0;
  for (auto _ : state) {
    const double parts = bre_parts(g);
    if (parts < 0) {
      state.SkipWithError("the detection or matching of the parts failed");
      return;
    }
    ExperimentRunRequest request;
    request.images = g.files;
    request.directory = g.dir.mkdir("lab" + std::to_string(run));
    request.name = "bench";
    ExperimentRunResult result;
    const auto start = std::chrono::steady_clock::now();
    double pipeline = 0;
    const gvtest::ProgramRun program = gvtest::run_in_program(g.dir.path("program" + std::to_string(run)), [&] {
      result = experiment_run(request, g.files);
      return result.processed;
    });
    for (const auto& [stage, seconds] : result.stages)
      if (stage == "processing") pipeline = seconds;
    if (!program.ran || result.processed != EXP_PROCESS_DONE || !result.reopened) {
      state.SkipWithError(("the pipeline failed: " + result.error).c_str());
      return;
    }
    state.SetIterationTime(bre_seconds_since(start));
    const gvtest::ExperimentPairScore score = gvtest::scoreExperimentRows(g.gels, result.reopened_rows);
    state.counters["parts"] = parts;
    state.counters["pipeline"] = pipeline;
    state.counters["ratio"] = pipeline / parts;
    state.counters["recall"] = score.recall();
    state.counters["precision"] = score.precision();
    ++run;
  }
}
BENCHMARK(BM_PipelineBesideParts)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
