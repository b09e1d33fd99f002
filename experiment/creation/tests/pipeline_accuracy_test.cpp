// The whole processing of a new experiment, run inside the program on the
// headless screen as the wizard's Finish runs it, on seeded gels whose
// truth is known: member gels of the master's spots under thin-plate warps,
// with spots gone and added, in 16-, 12- and 8-bit forms, light spots on
// dark and dark on light. The experiment must be saved and read back to the
// same rows, and its matches must find the true pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_run.h"
#include "foundation/address_poisoning.h"
#include "testing/experiment_gels.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"

namespace {

struct PipelineCase {
  const char* name;
  uint64_t seed;
  gvtest::GelForm form;
  bool warp;
};

// What the pipeline must reach on gels like these.
constexpr double kLeastRecall = 0.9;
constexpr double kLeastPrecision = 0.95;
// The sanitized build checks every pixel the filters and the detection
// touch: there the gels are half the area, of the same spot density, the
// same forms and warps.
constexpr int kGelWidth = GV_ADDRESS_SANITIZER ? 420 : 600, kGelHeight = GV_ADDRESS_SANITIZER ? 490 : 700;

class PipelineAccuracy : public ::testing::TestWithParam<PipelineCase> {
 protected:
  // The master and member gels as TIFF files, the master first.
  std::vector<std::string> write_gels(const gvtest::ExperimentGels& gels) {
    std::vector<std::string> files{dir_.path("master.tif")};
    EXPECT_TRUE(gvtest::writeSyntheticGelTiff(gels.master, files[0]));
    for (std::size_t k = 0; k < gels.members.size(); ++k) {
      files.push_back(dir_.path("member" + std::to_string(k + 1) + ".tif"));
      EXPECT_TRUE(gvtest::writeSyntheticGelTiff(gels.members[k].gel, files.back()));
    }
    return files;
  }

  TempDir dir_;
};

TEST_P(PipelineAccuracy, TheSavedExperimentReadsBackTheSameAndItsMatchesFindTheTruePairs) {
  const PipelineCase& c = GetParam();
  gvtest::ExperimentGelsOptions options;
  options.seed = c.seed;
  options.form = c.form;
  options.width = kGelWidth, options.height = kGelHeight;
  const gvtest::ExperimentGels gels = gvtest::makeExperimentGels(options);
  const std::vector<std::string> files = write_gels(gels);

  ExperimentRunRequest request;
  request.images = files;
  request.directory = dir_.mkdir("lab");
  request.name = "accuracy";
  request.warp = c.warp;
  ExperimentRunResult result;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    result = experiment_run(request, files);
    return result.processed;
  });
  ASSERT_TRUE(run.ran) << "the program did not start: " << run.program_status;
  for (const auto& [stage, seconds] : result.stages) std::printf("%s: %s %.2f s\n", c.name, stage.c_str(), seconds);
  std::string alerts;
  for (const std::string& a : run.alerts) alerts += a + "\n";
  EXPECT_EQ(alerts, "");
  ASSERT_EQ(result.processed, EXP_PROCESS_DONE) << result.error << "\n" << result.log;
  ASSERT_TRUE(result.reopened) << result.error;

  // What was saved is what the processing left.
  EXPECT_EQ(experiment_spot_rows_csv(result.reopened_rows), experiment_spot_rows_csv(result.processed_rows));

  // Every gel has spots; the master image's own member is the master's copy,
  // spot for spot.
  const std::vector<ExperimentSpotRow>& rows = result.reopened_rows;
  std::vector<int> perGel(files.size() + 1, 0);
  int copies = 0, gelOneRows = 0;
  for (const ExperimentSpotRow& r : rows) {
    ASSERT_GE(r.gel, 0);
    ASSERT_LT(r.gel, int(perGel.size()));
    ++perGel[std::size_t(r.gel)];
    EXPECT_EQ(r.file, files[r.gel == 0 ? 0 : std::size_t(r.gel - 1)]);
    if (r.gel == 0) {
      EXPECT_EQ(r.master_spot, -1);
    } else if (r.gel == 1) {
      ++gelOneRows;
      copies += r.master_spot == r.spot;
    }
  }
  for (std::size_t g = 0; g < perGel.size(); ++g) EXPECT_GT(perGel[g], 0) << "gel " << g;
  EXPECT_EQ(perGel[0], perGel[1]);
  std::printf("%s: spots per gel", c.name);
  for (int n : perGel) std::printf(" %d", n);
  std::printf(" (the master image holds %zu)\n", gels.master.spots.size());
  EXPECT_EQ(copies, gelOneRows);

  const gvtest::ExperimentPairScore score = gvtest::scoreExperimentRows(gels, rows);
  std::printf("%s: %d true pairs, %d found (recall %.3f); %d matched, %d right (precision %.3f)\n", c.name,
              score.true_pairs, score.found, score.recall(), score.matched, score.right, score.precision());
  EXPECT_GT(score.true_pairs, 0);
  EXPECT_GE(score.recall(), kLeastRecall);
  EXPECT_GE(score.precision(), kLeastPrecision);
}

INSTANTIATE_TEST_SUITE_P(
    Gels, PipelineAccuracy,
    ::testing::Values(PipelineCase{"Bits16", 11, gvtest::GelForm::Bits16, false},
                      PipelineCase{"Bits16Warped", 11, gvtest::GelForm::Bits16, true},
                      PipelineCase{"Bits12In16", 37, gvtest::GelForm::Bits12In16, false},
                      PipelineCase{"Dark16", 41, gvtest::GelForm::Dark16, false},
                      PipelineCase{"Bits8", 53, gvtest::GelForm::Bits8, false},
                      PipelineCase{"Dark8Warped", 53, gvtest::GelForm::Dark8, true}),
    [](const ::testing::TestParamInfo<PipelineCase>& info) { return std::string(info.param.name); });

}  // namespace
