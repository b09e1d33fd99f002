// The second model's service tests against the simulated cutter behind its
// real HID port, the camera's part given by the test: the grid point order,
// the validation test's draws and deposits, the grid accuracy test's file,
// the bulb test's file, and the diagnostic tool's cycles and tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_puck_placement.h"
#include "cutters/veyra_service_runs.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_status_page.h"
#include "excision/spot_cutter.h"
#include "shell/install_paths.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "testing/file_text.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_simulated_cutter.h"

namespace {

using veyra_sim::CVeyraCutterSim;

constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
// Stage y grows upwards while the cutter counts y down from this height, so conversions in both
// directions subtract from it.
constexpr float kStageTopMm = 306;
constexpr float kCutterUnitsPerMm = 0.1f;
// Fixed so that every run of the tests draws the same sequence. A test that needs the sequence
// again builds a second `CServiceDraws` from it.
constexpr uint64_t kSeed = 20261221;
// Without a calibration the 1600 x 1200 image spans the cutting area
// (x 238 to 585 mm): pixels 300 to 1300 lie inside the validation's narrowed
// area (283 to 540 mm), pixels below 150 and above 1450 outside it.
constexpr float kImageWidth = 1600, kImageHeight = 1200;

// Gives the exact text the cutter sends for a move, as the tests compare whole lines. The stage
// point (421.5, 160) becomes "G1 X42.150 Y14.600", because (306 - 160) x 0.1 is 14.6.
std::string move_line(const CRealPoint& p) {
  char text[64];
  std::snprintf(text, sizeof text, "G1 X%.3f Y%.3f", double(p.m_x * kCutterUnitsPerMm),
                double((kStageTopMm - p.m_y) * kCutterUnitsPerMm));
  return text;
}
// Heights are scaled like x and y but not flipped: 20 mm becomes "G1 Z2.000".
std::string z_line(float mm) {
  char text[32];
  std::snprintf(text, sizeof text, "G1 Z%.3f", double(mm * kCutterUnitsPerMm));
  return text;
}

std::vector<std::string> file_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = read_file_text(path), line;
  for (const char c : text) {
    // Empty lines are kept, since the bulb test's file begins with one. A newline at the very end
    // adds no further line, and a last line without one is still returned.
    if (c == '\n') lines.push_back(line), line.clear();
    else line += c;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The 384-well plate's name of a well counted row by row.
std::string well_name(int well) {
  // Well 0 is A01, well 24 is B01 and well 383 is P24: 383 / 24 gives row 15, and the remainder 23
  // gives column 24.
  constexpr int kColumns = 24;
  char text[8];
  std::snprintf(text, sizeof text, "%c%02d", 'A' + well / kColumns, well % kColumns + 1);
  return text;
}

// Tests run a service against a cutter from `make()` and then judge it by the lines the simulator
// received. `first_line_` marks where the interesting lines begin, and `sent()` and `count_sent()`
// look no further back than that, so `mark()` must be called before each part that is counted on
// its own.
class VeyraServiceRuns : public cutter_test::CutterFolderTest {
 protected:
  void SetUp() override {
    CutterFolderTest::SetUp();
    // The lamp logs go to the installation folder.
    install_paths().install_dir = tmp_.mkdir("install");
  }
  std::unique_ptr<CVeyraSpotCutter> make(int model = kGelHead) {
    // The switch is cleared before the cutter is made, so that the simulated device already
    // reports the membrane head when the cutter first talks to it. The cast is needed because `~`
    // widens its operand to int.
    if (model == CSpotCutterTypes::kModelStrenixMembraneHead) sim_.mSwitches() &= uint16_t(~kVeyraSwitchGelHead);
    auto cutter = rig_.make(model);
    // Whatever the cutter sends while it is being made stays out of the counts.
    first_line_ = sim_.mReceivedLines().size();
    return cutter;
  }

  std::vector<std::string> sent() const {
    const auto& lines = sim_.mReceivedLines();
    // A copy, so a caller can go through it while the simulator receives more lines.
    return {lines.begin() + long(first_line_), lines.end()};
  }
  int count_sent(const std::string& line) const {
    int n = 0;
    // Whole lines are compared, so a move with an extra field does not count.
    for (const std::string& s : sent()) n += s == line;
    return n;
  }
  void mark() { first_line_ = sim_.mReceivedLines().size(); }

  // inside image points within the narrowed area, outside ones beyond it.
  static std::vector<CRealPoint> grid_image(int inside, int outside) {
    // The inside points start at x 300 and stay below 1300, with y running from 100 to 1000 in
    // steps of 100. With 30 of them they lie 33.3 pixels apart in x.
    std::vector<CRealPoint> points;
    for (int i = 0; i < inside; ++i)
      points.emplace_back(300 + 1000.0f * float(i) / float(inside), 100 + float(i % 10) * 100);
    // The outside points alternate between the left and right margins at mid height. For 20 of
    // them the left ones run from 50 to 68 and the right ones from 1539 down to 1521, clear of the
    // limits at 150 and 1450.
    for (int i = 0; i < outside; ++i)
      points.emplace_back(i % 2 ? kImageWidth - 60 - float(i) : 50 + float(i), kImageHeight / 2);
    return points;
  }

  veyra_sim::SimulatedCutter rig_;
  // Refers into `rig_`, which therefore has to be declared above it.
  CVeyraCutterSim& sim_ = rig_.sim;
  VeyraServiceCamera camera_;
  // Index into the simulator's received lines, moved forward by `make()` and `mark()`. The
  // simulator's list itself is never cleared.
  std::size_t first_line_ = 0;
};

TEST(VeyraGridPoints, PointsCloserThanTwoPixelsInXFormAColumnOrderedByY) {
  struct Case {
    const char* what;
    // At 1.5 apart the points share a column, so y 10 comes before y 50 although its x is larger.
    // At exactly 2.0 they are separate columns and x decides, so the limit itself does not join.
    // The third case mixes two columns, each spread over 1.5 or less, to show that the input order
    // does not matter.
    std::vector<CRealPoint> in, out;
  } cases[] = {
      {"1.5 apart: by y", {{100.0f, 50}, {101.5f, 10}}, {{101.5f, 10}, {100.0f, 50}}},
      {"2.0 apart: by x", {{102.0f, 10}, {100.0f, 50}}, {{100.0f, 50}, {102.0f, 10}}},
      {"two columns of three",
       {{201, 30}, {100, 20}, {101, 10}, {200, 10}, {99.5f, 30}, {200.5f, 20}},
       {{101, 10}, {100, 20}, {99.5f, 30}, {200, 10}, {200.5f, 20}, {201, 30}}},
  };
  for (const Case& c : cases) {
    std::vector<CRealPoint> points = c.in;
    veyra_order_grid_points(points);
    EXPECT_EQ(points, c.out) << c.what;
  }
}

TEST(VeyraServiceDraws, EveryDrawLiesInItsRangeAndASeedRepeatsTheRun) {
  constexpr int kDraws = 10000, kCount = 30;
  // Every draw is checked as it is made and also stored, so that a second generator with the same
  // seed can be held against the whole sequence afterwards.
  CServiceDraws draws(kSeed);
  std::set<int> indexes;
  std::vector<double> taken;
  bool low_bit = false, high_bit = false;
  for (int i = 0; i < kDraws; ++i) {
    // The upper bound is excluded here, as an index needs, while `mReal` may return either end of
    // its range.
    const int index = draws.mIndex(kCount);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, kCount);
    indexes.insert(index);
    const float rate = draws.mReal(CVeyraToolCycle::kRateLow, CVeyraToolCycle::kRateHigh);
    ASSERT_GE(rate, CVeyraToolCycle::kRateLow);
    ASSERT_LE(rate, CVeyraToolCycle::kRateHigh);
    const float x = draws.mReal(0, 590), y = draws.mReal(0, 306);
    ASSERT_TRUE(x >= 0 && x <= 590 && y >= 0 && y <= 306) << x << ", " << y;
    const float step = draws.mReal(CVeyraToolCycle::kPuckStepLow, CVeyraToolCycle::kPuckStepHigh);
    ASSERT_TRUE(step >= 2 && step <= 4) << step;
    (draws.mBit() ? high_bit : low_bit) = true;
    // Five values a round, in the order they were drawn. The replay below steps by five and relies
    // on this order. A float survives the way through double unchanged, so exact comparison is
    // right.
    taken.insert(taken.end(), {double(index), rate, x, y, step});
  }
  // Uniform: every candidate is drawn, both bits come up.
  EXPECT_EQ(indexes.size(), size_t(kCount));
  EXPECT_TRUE(low_bit && high_bit);
  CServiceDraws again(kSeed);
  for (size_t i = 0; i < taken.size(); i += 5) {
    ASSERT_EQ(again.mIndex(kCount), int(taken[i]));
    ASSERT_EQ(again.mReal(CVeyraToolCycle::kRateLow, CVeyraToolCycle::kRateHigh), float(taken[i + 1]));
    ASSERT_EQ(again.mReal(0, 590), float(taken[i + 2]));
    ASSERT_EQ(again.mReal(0, 306), float(taken[i + 3]));
    ASSERT_EQ(again.mReal(2, 4), float(taken[i + 4]));
    // The result is of no interest, but the call has to be made: the first generator drew a bit in
    // each round, and leaving it out could put the two sequences out of step.
    again.mBit();
  }
  // The wide range makes it very unlikely that two different seeds give the same first index. As
  // both seeds are fixed, the outcome does not change from run to run.
  EXPECT_NE(CServiceDraws(kSeed + 1).mIndex(1 << 30), CServiceDraws(kSeed).mIndex(1 << 30));
}

TEST(VeyraValidationWells, PointsFillFourPlatesFromTheLastWellAndFromTheFirst) {
  struct Case {
    int point;
    int carrier;
    // Points go round the four carrier positions, and the well changes after every fourth point.
    // Even rounds count back from the last well, odd rounds count up from the first. Point 8 is
    // round 2, so one back from P24 is P23; point 383 is round 95, the 48th from the front, hence
    // B24 on carrier 4.
    const char* well;
  } cases[] = {{0, 1, "P24"}, {1, 2, "P24"}, {2, 3, "P24"}, {3, 4, "P24"}, {4, 1, "A01"},
               {7, 4, "A01"}, {8, 1, "P23"}, {9, 2, "P23"}, {12, 1, "A02"}, {383, 4, "B24"}};
  for (const Case& c : cases) {
    const VeyraValidationWell w = veyra_validation_well(c.point);
    EXPECT_EQ(w.carrier_position, c.carrier) << c.point;
    EXPECT_EQ(well_name(w.well), c.well) << c.point;
  }
}

TEST_F(VeyraServiceRuns, AValidationRunTargetsAsManyCandidatesAsThereAreAndDepositsThemInTurn) {
  auto cutter = make();
  // Twenty of the fifty points lie outside the narrowed area and must not become candidates, which
  // leaves fewer candidates than the 100 points asked for.
  camera_.grid_points = [] { return grid_image(30, 20); };
  CServiceDraws draws(kSeed);
  VeyraValidationOptions options;  // 100 points asked
  std::vector<VeyraValidationPass> passes;
  ASSERT_TRUE(veyra_run_validation(*cutter, camera_, draws, options, &passes));
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].candidates, 30);
  ASSERT_EQ(passes[0].targets.size(), 30u);
  // Every candidate once.
  std::set<std::pair<float, float>> expected, drawn;
  // The inside points do not depend on the number of outside ones, so this gives the same thirty
  // as the camera. They go through the cutter's own conversion, which lets the sets be compared
  // without a tolerance.
  for (const CRealPoint& p : grid_image(30, 0)) {
    const CRealPoint s = cutter->mImageToStage(p);
    expected.insert({s.m_x, s.m_y});
  }
  for (const CRealPoint& p : passes[0].targets) drawn.insert({p.m_x, p.m_y});
  // Thirty targets whose set equals thirty distinct candidates leave no room for a repeated or a
  // missing one.
  EXPECT_EQ(drawn, expected);
  // Each point is cut, then deposited into its well, in drawing order.
  const CVeyraSpotCutterSettings& s = cutter->mVeyraSettings();
  // One descent to 2 mm above the stage height for each target.
  EXPECT_EQ(count_sent(z_line(s.mHeightStage + 2.0f)), 30);
  size_t next = 0;
  bool cut = false;
  for (const std::string& line : sent()) {
    // The lines go on after the last deposit, and without this stop `targets[next]` would be read
    // past its end.
    if (next == passes[0].targets.size()) break;
    if (line == move_line(passes[0].targets[next])) cut = true;
    const VeyraValidationWell w = veyra_validation_well(int(next));
    // A move to the well counts only after the move to its own target, and `next` advances only
    // then. A deposit that is early, missing or in the wrong well leaves `next` behind and fails
    // the check after the loop.
    if (cut && line == move_line(cutter->mGetWellPosition(2, w.carrier_position, 1, w.well))) ++next, cut = false;
  }
  EXPECT_EQ(next, passes[0].targets.size());
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
}

TEST_F(VeyraServiceRuns, TheMembraneHeadCutsThePointsWithoutFillingOrDepositing) {
  auto cutter = make(CSpotCutterTypes::kModelStrenixMembraneHead);
  camera_.grid_points = [] { return grid_image(12, 3); };
  CServiceDraws draws(kSeed);
  VeyraValidationOptions options;
  options.points = 5;
  std::vector<VeyraValidationPass> passes;
  ASSERT_TRUE(veyra_run_validation(*cutter, camera_, draws, options, &passes));
  ASSERT_EQ(passes.at(0).targets.size(), 5u);
  // The membrane head makes the same cutting descent as the gel head; what has to be absent is
  // checked below.
  EXPECT_EQ(count_sent(z_line(cutter->mVeyraSettings().mHeightStage + 2.0f)), 5);
  for (int i = 0; i < 5; ++i) {
    const VeyraValidationWell w = veyra_validation_well(i);
    EXPECT_EQ(count_sent(move_line(cutter->mGetWellPosition(2, w.carrier_position, 1, w.well))), 0) << i;
  }
  // Not one line may carry an A field. The blank in front keeps the search to a separate word of
  // the line.
  for (const std::string& line : sent()) EXPECT_EQ(line.find(" A"), std::string::npos) << line;
}

TEST_F(VeyraServiceRuns, RepetitionsTargetTheSamePointsOnlyWhenAskedAndASeedRepeatsTheDraws) {
  auto cutter = make();
  camera_.grid_points = [] { return grid_image(40, 5); };
  struct Case {
    bool same;
    bool repeats;
  } cases[] = {{true, true}, {false, false}};
  std::vector<CRealPoint> first_of_seed;
  for (const Case& c : cases) {
    // Built anew for each case, so both cases start from the same place in the sequence and their
    // first repetitions must agree, whatever `same_points` says.
    CServiceDraws draws(kSeed);
    VeyraValidationOptions options;
    options.points = 10;
    options.repetitions = 2;
    options.same_points = c.same;
    options.no_eject = true;
    std::vector<std::string> texts;
    options.repetition_text = [&](const std::string& t) { texts.push_back(t); };
    std::vector<VeyraValidationPass> passes;
    ASSERT_TRUE(veyra_run_validation(*cutter, camera_, draws, options, &passes));
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(texts, (std::vector<std::string>{"Test 1 of 2", "Test 2 of 2"}));
    ASSERT_EQ(passes[0].targets.size(), 10u);
    // The vectors are compared in order, so repeating the same points means the same sequence too,
    // not merely the same set.
    EXPECT_EQ(passes[0].targets == passes[1].targets, c.repeats) << c.same;
    // The same seed draws the same first repetition.
    if (first_of_seed.empty()) first_of_seed = passes[0].targets;
    EXPECT_EQ(passes[0].targets, first_of_seed);
  }
}

TEST_F(VeyraServiceRuns, TheGridAccuracyTestWritesAPixelSizeLinePerRepetition) {
  auto cutter = make();
  std::vector<int> images;
  // The camera step records its argument, which shows that the images are numbered from 1.
  camera_.lens_step = [&](int image_number) { images.push_back(image_number); };
  struct Case {
    int repetitions;
    std::vector<int> images;
    std::vector<std::string> progress;
    std::string file;
  } cases[] = {
      {0, {}, {}, ""},
      {2, {1, 2}, {"1 of 2", "2 of 2"}, "1.0000\t1.0000\n1.0000\t1.0000\n"},
  };
  for (const Case& c : cases) {
    images.clear();
    // A path for each case, because the files are opened for appending and would otherwise collect
    // the lines of both.
    const std::string path = tmp_.path("grid" + std::to_string(c.repetitions) + ".xls");
    FILE* file = std::fopen(path.c_str(), "a");
    ASSERT_NE(file, nullptr);
    std::vector<std::string> progress;
    VeyraGridAccuracyOptions options;
    options.repetitions = c.repetitions;
    mark();
    EXPECT_TRUE(veyra_run_grid_accuracy(*cutter, camera_, options, file, [&](const std::string& t) {
      progress.push_back(t);
    }));
    // The run leaves the file open for its caller. It has to be closed before it is read back, or
    // buffered text could be missing.
    std::fclose(file);
    EXPECT_EQ(images, c.images);
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(read_file_text(path), c.file);
    if (c.repetitions == 0) {
      EXPECT_TRUE(sent().empty());
    }
  }
  // A failing repetition is written, shown and ends the run.
  camera_.lens_step = [](int) { throw CTLException("Grid not found."); };
  const std::string path = tmp_.path("failed.xls");
  FILE* file = std::fopen(path.c_str(), "a");
  VeyraGridAccuracyOptions options;
  options.repetitions = 3;
  // The empty progress callback is deliberate: the run has to do without one. Three repetitions
  // are asked for, and the single error line in the file shows that the first failure ended it.
  EXPECT_FALSE(veyra_run_grid_accuracy(*cutter, camera_, options, file, {}));
  std::fclose(file);
  EXPECT_EQ(read_file_text(path), "ERROR\tGrid not found.\n");
  EXPECT_EQ(alerts_.alerts, (std::vector<std::string>{"Cutter error|Grid not found."}));
}

TEST_F(VeyraServiceRuns, TheTargetingTestVisitsTheGridPointsInsideTheCuttingAreaInColumnOrder) {
  auto cutter = make();
  // Given out of order. The points at x 200 and 201 are less than 2 pixels apart and form one
  // column, in which y 100 comes before y 300; the point at x -500 converts to a place off the
  // cutting area.
  const std::vector<CRealPoint> image = {{900, 600}, {200, 300}, {201, 100}, {-500, 600}};
  camera_.grid_points = [&] { return image; };
  VeyraGridAccuracyOptions options;
  options.mode = kVeyraGridModeTargeting;
  options.wash = false;
  options.lower = true;
  const std::string path = tmp_.path("targeting.xls");
  FILE* file = std::fopen(path.c_str(), "a");
  EXPECT_TRUE(veyra_run_grid_accuracy(*cutter, camera_, options, file, {}));
  std::fclose(file);
  std::vector<std::string> visits;
  // Outer loop over the lines, inner over the points, so `visits` keeps the order in which the
  // cutter was sent there.
  for (const std::string& line : sent())
    for (const CRealPoint& p : image)
      if (line == move_line(cutter->mImageToStage(p))) visits.push_back(line);
  // The column at 200 by y, then 900; the point off the area is not visited.
  EXPECT_EQ(visits, (std::vector<std::string>{move_line(cutter->mImageToStage(image[2])),
                                              move_line(cutter->mImageToStage(image[1])),
                                              move_line(cutter->mImageToStage(image[0]))}));
  // With `lower` set the head goes down to the load height once at each of the three visited
  // points.
  EXPECT_EQ(count_sent(z_line(cutter->mVeyraSettings().mGetHeights(1, 2).load)), 3);
  EXPECT_EQ(read_file_text(path), "1.0000\t1.0000\n");
}

TEST(VeyraImageLevels, TheDeviationIsTakenFromTheRoundedMean) {
  struct Case {
    std::vector<uint16_t> pixels;
    double mean, deviation;
  } cases[] = {{{}, 0, 0}, {{0, 10, 11}, 7, 14.0 / 3}, {{1, 2}, 1.5, 0.5}, {{65535, 65535}, 65535, 0}};
  // The deviation is a mean absolute one: 0, 10 and 11 have the mean 7, and (7 + 3 + 4) / 3 gives
  // 14 / 3. An empty image yields zeros instead of a division by zero. Two pixels of 65535 add up
  // to 131070, so the sum must not be kept in 16 bits.
  for (const Case& c : cases) {
    const VeyraImageLevel level = veyra_image_level(c.pixels);
    EXPECT_DOUBLE_EQ(level.mean, c.mean);
    EXPECT_NEAR(level.deviation, c.deviation, 1e-12);
  }
}

TEST_F(VeyraServiceRuns, TheBulbTestWritesOneExposureLineAndFiveLevelLines) {
  auto cutter = make();
  camera_.optimize_exposure = [] { return 1234u; };
  int images = 0;
  camera_.raw_image = [&] {
    ++images;
    return std::vector<uint16_t>{100, 200, 301};
  };
  const std::string path = tmp_.path("SC_BulbTest.xls");
  FILE* file = std::fopen(path.c_str(), "a");
  // Set to a value that differs from the optimised 1234, so that a restored exposure can be told
  // from one left behind by the test.
  cutter->mSetExposureTime(250);
  const unsigned exposure = cutter->mGetExposureTime();
  ASSERT_EQ(exposure, 250u);
  ASSERT_TRUE(veyra_run_bulb_test(*cutter, camera_, "Osram", file));
  std::fclose(file);
  EXPECT_EQ(cutter->mGetExposureTime(), exposure);
  EXPECT_EQ(images, 5);
  const std::vector<std::string> lines = file_lines(path);
  // An empty line, the exposure line and five level lines.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Osram\tExpos=1234");
  const int levels[] = {100, 75, 50, 25, 20};
  int lux_per_level = -1;
  for (int i = 0; i < 5; ++i) {
    char name[32];
    int level = 0, lux = 0;
    double mean = 0, deviation = 0;
    // The name is read up to the tab, at most 31 characters for the buffer of 32. All five fields
    // have to convert, or the checks below would compare the zeros set above.
    ASSERT_EQ(std::sscanf(lines[size_t(i + 2)].c_str(), "%31[^\t]\t %d\t %d\t %lf\t %lf", name, &level, &lux, &mean,
                          &deviation), 5)
        << lines[size_t(i + 2)];
    EXPECT_EQ(level, levels[i]);
    // The lux the cutter's sensor read at that level.
    EXPECT_GT(lux, 0);
    // Taken from the first line, at level 100, and then applied to the others: the simulated lamp
    // is linear. If the division left a remainder, the next check would already fail on this first
    // line.
    if (lux_per_level < 0) lux_per_level = lux / level;
    EXPECT_EQ(lux, lux_per_level * level);
    EXPECT_NEAR(mean, 601.0 / 3, 1e-6);
    // From the rounded mean 200 the deviations are 100, 0 and 101. From the exact mean 200.33 the
    // result would be about 67.11 instead of 67, well outside the tolerance.
    EXPECT_NEAR(deviation, (100 + 0 + 101) / 3.0, 1e-6);
  }
  // A failing image is shown and the exposure kept.
  int left = 2;
  camera_.raw_image = [&]() -> std::vector<uint16_t> {
    if (--left < 0) throw CTLException("Camera readout failed.");
    return {1};
  };
  file = std::fopen(path.c_str(), "a");
  EXPECT_FALSE(veyra_run_bulb_test(*cutter, camera_, "Osram", file));
  std::fclose(file);
  // The exposure has to come back on the failing path as well as on the successful one.
  EXPECT_EQ(cutter->mGetExposureTime(), exposure);
  EXPECT_EQ(alerts_.alerts, (std::vector<std::string>{"Test failed.|Camera readout failed."}));
  // Appending keeps the seven lines of the first run. The failed run adds its empty line, its
  // exposure line and the two levels that were read before the failure.
  EXPECT_EQ(file_lines(path).size(), 7u + 4u);
}

TEST(VeyraFixedPoints, FiveShrinkingRingsOfEightAndTheCentreLast) {
  // The arguments are top, left, right and bottom, as the expected points show: the first ring
  // runs from 283 = 238 + 45 to 540 = 585 - 45 in x and from 25 to 275 in y.
  const CRealRect area(300, 238, 585, 0);
  const std::vector<CRealPoint> points = veyra_fixed_points(area);
  // Five rings of eight points and the centre make 41.
  ASSERT_EQ(points.size(), 41u);
  EXPECT_EQ(points.back(), CRealPoint(411.5f, 150));
  // The first ring: the area less 45 mm in x and 25 mm in y; each next ring
  // (150 - 45) x 0.2 and (150 - 25) x 0.2 further in.
  for (int ring = 0; ring < 5; ++ring) {
    // Both sides move in by 21 a ring, so the innermost ring runs from 367 to 456, still centred
    // on 411.5.
    const float left = 283 + 21.0f * float(ring), right = 540 - 21.0f * float(ring);
    const float bottom = 25 + 25.0f * float(ring), top = 275 - 25.0f * float(ring);
    // Each ring starts at the bottom left, goes up the left side, along the top, down the right
    // side and ends at the middle of the bottom. The order matters, as the points are compared by
    // index.
    const std::vector<CRealPoint> expected = {{left, bottom},    {left, 150},   {left, top},      {411.5f, top},
                                              {right, top},      {right, 150},  {right, bottom},  {411.5f, bottom}};
    for (size_t k = 0; k < 8; ++k) {
      EXPECT_NEAR(points[size_t(ring) * 8 + k].m_x, expected[k].m_x, 1e-3) << ring << " " << k;
      EXPECT_NEAR(points[size_t(ring) * 8 + k].m_y, expected[k].m_y, 1e-3) << ring << " " << k;
    }
  }
}

TEST_F(VeyraServiceRuns, TheToolRunsItsIterationsAndStopsAtTheLimit) {
  auto cutter = make();
  CServiceDraws draws(kSeed);
  // One tool serves all the cases below, because its counter carries over from one start to the
  // next and the second case depends on that.
  CVeyraToolCycle tool(*cutter, draws);
  tool.mOptions().head = true;
  const std::string pin_out = "M111";
  struct Case {
    int iterations;
    int cycles;
    // The limit is checked before the test: with 3 iterations the cycles counted 1 and 2 test the
    // head, and the one that brings the counter to 3 stops without testing. Hence two pin codes
    // for three cycles.
    std::vector<bool> running;
    int tested;
  } cases[] = {
      {3, 3, {true, true, false}, 2},
      // Started again with the counter at 3: it stops at once.
      {3, 1, {false}, 0},
      // No limit: it runs until stopped.
      {0, 12, std::vector<bool>(12, true), 12},
  };
  for (const Case& c : cases) {
    // Neither this call nor the start puts the counter back to zero.
    tool.mSetIterations(c.iterations);
    tool.mStart();
    mark();
    std::vector<bool> running;
    for (int i = 0; i < c.cycles; ++i) running.push_back(tool.mCycle());
    EXPECT_EQ(running, c.running) << c.iterations;
    EXPECT_EQ(count_sent(pin_out), c.tested) << c.iterations;
  }
  tool.mStop();
  mark();
  // A stopped tool still returns true. False marks just the cycle in which the limit was reached,
  // so it must not be read as "not running".
  EXPECT_TRUE(tool.mCycle());
  EXPECT_TRUE(sent().empty());
  // The three cases add 3, 1 and 12 cycles; the idle cycle after the stop is not counted.
  EXPECT_EQ(tool.mCounter(), 3 + 1 + 12);
}

TEST_F(VeyraServiceRuns, TheToolClampsTheIntensityAndSkipsTheUvLightWithTheDoorOpen) {
  auto cutter = make();
  CServiceDraws draws(kSeed);
  CVeyraToolCycle tool(*cutter, draws);
  const struct {
    int typed, kept;
  } intensities[] = {{150, 100}, {-5, 0}, {40, 40}};
  for (const auto& c : intensities) {
    tool.mSetIntensity(c.typed);
    EXPECT_EQ(tool.mIntensity(), c.kept) << c.typed;
  }
  tool.mSetIntensity(60);
  std::vector<std::string> shown;
  // The tool reports every text with its frame. Those for other frames are dropped, so `shown`
  // holds the light texts alone, with the final empty one that clears the field.
  tool.show = [&](int frame, const std::string& text) {
    if (frame == kVeyraFrameLight) shown.push_back(text);
  };
  struct Case {
    bool door_open;
    std::vector<std::string> shown;
    // An open door removes the UV text and both of its codes, while the halogen light is still
    // tested and the field is still cleared.
    int uv_on;
  } cases[] = {{false, {"halogen light on", "UV light on", ""}, 1}, {true, {"halogen light on", ""}, 0}};
  for (const Case& c : cases) {
    // The door is opened by changing the simulator's switch word directly, so the tool can learn
    // of it only from the device.
    if (c.door_open) sim_.mSwitches() |= kVeyraSwitchDoorOpen;
    else sim_.mSwitches() &= uint16_t(~kVeyraSwitchDoorOpen);
    shown.clear();
    mark();
    tool.mLightTest();
    EXPECT_EQ(shown, c.shown) << c.door_open;
    EXPECT_EQ(count_sent("S60"), 1) << c.door_open;
    EXPECT_EQ(count_sent("M103"), c.uv_on) << c.door_open;
    EXPECT_EQ(count_sent("M104"), c.uv_on) << c.door_open;
  }
  // Valves, pumps and the door lock switch on and off in turn.
  mark();
  tool.mPumpTest();
  tool.mDoorTest();
  std::vector<std::string> codes;
  for (const std::string& line : sent())
    if (line.size() == 4 && line[0] == 'M') codes.push_back(line);
  // The whole sequence is compared, so each code must be followed at once by its partner and the
  // pump test's codes must come before the door test's. The filter above leaves out all lines that
  // are not an M with three digits.
  EXPECT_EQ(codes, (std::vector<std::string>{"M105", "M106", "M107", "M108", "M115", "M116", "M117", "M118"}));
}

TEST_F(VeyraServiceRuns, TheToolsRandomMovesStayOnTheStage) {
  auto cutter = make();
  CServiceDraws draws(kSeed);
  CVeyraToolCycle tool(*cutter, draws);
  tool.mOptions().xyz = true;
  std::vector<std::string> shown;
  // The frame is ignored here, so the texts of one step arrive in order: the x and y move first,
  // the heights after it.
  tool.show = [&](int, const std::string& text) { shown.push_back(text); };
  const CRealRect stage = cutter->mGetStageArea();
  struct Case {
    VeyraXyzMode mode;
    int steps;
  } cases[] = {{VeyraXyzMode::random, 40}, {VeyraXyzMode::limits, 12}};
  for (const Case& c : cases) {
    tool.mOptions().mode = c.mode;
    std::set<std::pair<float, float>> corners;
    for (int i = 0; i < c.steps; ++i) {
      shown.clear();
      tool.mXyzStep();
      ASSERT_FALSE(shown.empty());
      // Starting values outside the allowed ranges, so that a field that was not read fails its
      // check.
      float x = -1, y = -1, rate = 0;
      const int fields = std::sscanf(shown[0].c_str(), "X = %f  Y = %f  rate = %f", &x, &y, &rate);
      // Two fields are enough in general, as the rate is required in the random mode alone.
      ASSERT_GE(fields, 2) << shown[0];
      EXPECT_TRUE(x >= stage.m_left && x <= stage.m_right && y >= stage.m_bottom && y <= stage.m_top) << shown[0];
      if (c.mode == VeyraXyzMode::random) {
        ASSERT_EQ(fields, 3);
        EXPECT_TRUE(rate >= 228.6f && rate <= 762.0f) << shown[0];
        // A step may show several heights or none; each one shown has to be readable and between 0
        // and 28.
        for (size_t k = 1; k < shown.size(); ++k) {
          float z = -1;
          ASSERT_EQ(std::sscanf(shown[k].c_str(), "Z = %f", &z), 1) << shown[k];
          EXPECT_TRUE(z >= 0 && z <= 28) << shown[k];
        }
      } else {
        corners.insert({x, y});
      }
    }
    if (c.mode == VeyraXyzMode::limits) {
      // Twelve steps have to reach four different points. As each has both coordinates on an edge
      // of the stage, these can only be its four corners.
      EXPECT_EQ(corners.size(), 4u);
      for (const auto& [x, y] : corners) {
        EXPECT_TRUE(x == stage.m_left || x == stage.m_right);
        EXPECT_TRUE(y == stage.m_bottom || y == stage.m_top);
      }
    }
  }
}

TEST_F(VeyraServiceRuns, PuckDamageStepsWalkTheCircleAndFixedPointsHomeOncePerRound) {
  auto cutter = make();
  CServiceDraws draws(kSeed);
  CVeyraToolCycle tool(*cutter, draws);
  // Setup asks the user to place the puck and leaves the tool ready; the steps below rely on it.
  tool.mPuckSetup();
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Position puck under head.|"});
  EXPECT_TRUE(tool.mPuckReady());
  const CRealPoint centre(411.5f, 150);
  // The puck starts at three quarters of a turn and goes round the centre on a circle of 80 mm
  // radius.
  const double kTurn = 2 * 3.14159265358979323846;
  double angle = tool.mPuckAngle();
  EXPECT_DOUBLE_EQ(angle, 0.75 * kTurn);
  // Enough steps to pass the full turn, however short they are.
  for (int i = 0; i < 80; ++i) {
    tool.mPuckStep();
    double step = tool.mPuckAngle() - angle;
    // After the wrap the new angle is smaller than the old one, and adding a full turn gives the
    // true step.
    if (step < 0) step += kTurn;
    // An arc of 2 to 4 mm on the 80 mm circle.
    EXPECT_GE(step, std::asin(2.0 / 80) - 1e-9) << i;
    EXPECT_LE(step, std::asin(4.0 / 80) + 1e-9) << i;
    EXPECT_LE(tool.mPuckAngle(), kTurn);
    angle = tool.mPuckAngle();
    // The head's position is meaningful only when the simulator has finished the move. Read
    // earlier, it could still be on its way from the previous point.
    cutter->mLink().mWaitUntilDone(-1, false);
    // Back from the cutter's units to stage millimetres, with y flipped as in `move_line()`.
    const CRealPoint head(sim_.mX() * 10, kStageTopMm - sim_.mY() * 10);
    EXPECT_NEAR(std::hypot(head.m_x - centre.m_x, head.m_y - centre.m_y), 80, 0.01) << i;
  }
  // Past the full turn it wraps.
  EXPECT_LT(angle, 0.75 * kTurn);

  tool.mOptions().mode = VeyraXyzMode::fixed;
  tool.mOptions().home = true;
  mark();
  // Two full rounds of 41 points and the first step of a third. That makes three initialisations,
  // but only two visits to the centre, which closes each round.
  for (int i = 0; i < 2 * 41 + 1; ++i) tool.mXyzStep();
  EXPECT_EQ(tool.mFixedPoints().size(), 41u);
  // Each round through the list starts with the cutter's initialisation.
  EXPECT_EQ(count_sent("^"), 3);
  EXPECT_EQ(count_sent(move_line(tool.mFixedPoints().back())), 2);
}

TEST(VeyraToolStatus, EveryFieldOfTheStatusPageIsShownInItsForm) {
  VeyraStatusPage page;
  // Positions are shown without decimals: 12.6 becomes 13, 3.2 becomes 3, 1.5 becomes 2 and 0.4
  // becomes 0.
  page.x = 12.6f, page.y = 3.2f, page.z = 1.5f, page.a = 0.4f;
  // Larger than 16 bits can hold, so a field cut short on the way through the page would show. The
  // message below is negative to check its sign, and the z encoder is at 65535 to check that it is
  // shown as unsigned.
  page.block = 70000;
  page.free_bytes = 2048;
  page.message = -3;
  page.status = 0x1a03;
  page.status2 = 0;
  page.halogen_lux = 350, page.uv_lux = 12;
  page.switches = 0x8001;
  page.x_encoder = 1, page.y_encoder = 2, page.z_encoder = 65535;
  std::snprintf(page.firmware, sizeof page.firmware, "V1.23");
  page.bad_status = 'B';
  // The page goes through its byte form and back before it is shown, so the test covers encoding,
  // decoding and the texts together.
  uint8_t bytes[kVeyraStatusPageBytes] = {};
  veyra_encode_status_page(page, bytes);
  const std::vector<VeyraShownField> fields = veyra_status_fields(veyra_decode_status_page(bytes));
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {158, "13"},   {160, "3"},      {162, "2"},   {164, "0"},     {166, "70000"}, {168, "2048"},
      {170, "-3"},   {172, "0x1a03"}, {174, "0x0"}, {188, "350"},   {190, "12"},    {192, "0x8001"},
      {211, "1"},    {213, "2"},      {215, "65535"}, {217, "V1.23"}, {219, "B"}};
  ASSERT_EQ(fields.size(), expected.size());
  // Compared by position, so the order of the fields is fixed as well as their idents.
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].ident, expected[i].first) << fields[i].label;
    EXPECT_EQ(fields[i].text, expected[i].second) << fields[i].label;
  }
  // A zero has to give an empty text instead of a character with code 0.
  page.bad_status = 0;
  EXPECT_EQ(veyra_status_fields(page).back().text, "");
}

TEST(VeyraToolStatus, IndicatorsFollowTheirBitsAndTheInvertedOnesTheirClearBits) {
  // The indicators on for a word of all zeros, and for each single bit the
  // one that changes.
  const std::set<int32_t> inverted_on = {194, 195, 196, 197, 199, 200, 202, 203, 205, 207, 208, 209};
  VeyraStatusPage page;
  std::set<int32_t> on;
  for (const VeyraShownBit& b : veyra_switch_bits(page))
    if (b.on) on.insert(b.ident);
  EXPECT_EQ(on, inverted_on);
  for (const VeyraShownBit& b : veyra_status_bits(page)) EXPECT_FALSE(b.on) << b.label;
  const int32_t switch_of_bit[16] = {194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
  // A zero stands for a bit without an indicator: bits 3, 7, 13, 14 and 15 must light nothing.
  const int32_t status_of_bit[16] = {176, 177, 178, 0, 179, 180, 181, 0, 182, 183, 184, 185, 186, 0, 0, 0};
  for (int bit = 0; bit < 16; ++bit) {
    // Both words get the same single bit, so one pass checks the two sets of indicators side by
    // side.
    page.switches = page.status = uint16_t(1u << bit);
    std::set<int32_t> switches_changed, status_on;
    for (const VeyraShownBit& b : veyra_switch_bits(page))
      if (b.on != inverted_on.count(b.ident)) switches_changed.insert(b.ident);
    for (const VeyraShownBit& b : veyra_status_bits(page))
      if (b.on) status_on.insert(b.ident);
    EXPECT_EQ(switches_changed, std::set<int32_t>{switch_of_bit[bit]}) << bit;
    EXPECT_EQ(status_on, status_of_bit[bit] ? std::set<int32_t>{status_of_bit[bit]} : std::set<int32_t>{}) << bit;
  }
}

TEST(VeyraPuckStatistics, MeansSpreadsAndTheFirstLargestOfEachPuck) {
  struct Case {
    const char* what;
    std::vector<CRealPoint> points;
    // The largest offsets keep their sign, while size alone decides which is largest. In "negative
    // first" the x offsets are 0, -2 and 2; the tie goes to the earlier one, so the result is -2
    // at index 1.
    float mean_x, mean_y, mean_abs_dx, max_dx, max_dy;
    int dx_index, dy_index, distance_index;
  } cases[] = {
      // The -0.5 of index 2 does not exceed the 0.5 of index 1.
      {"three cycles", {{1.0f, 2.0f}, {1.5f, 2.0f}, {0.5f, 2.75f}}, 1.0f, 2.25f, 1.0f / 3, 0.5f, 0.5f, 1, 2, 2},
      {"one cycle", {{4.0f, 5.0f}}, 4.0f, 5.0f, 0, 0, 0, 0, 0, 0},
      {"negative first", {{0, 0}, {-2.0f, 0}, {2.0f, 0}}, 0, 0, 4.0f / 3, -2.0f, 0, 1, 0, 1},
  };
  // In "three cycles" the means are 1 and 2.25. The x offsets 0, 0.5 and -0.5 average 1/3 in size,
  // and the last point lies farthest out at about 0.71, so its distance index is 2 although its x
  // offset is not the first largest.
  for (const Case& c : cases) {
    VeyraPuckResult r;
    r.points = c.points;
    veyra_puck_statistics(r);
    EXPECT_NEAR(r.mean_x, c.mean_x, 1e-6) << c.what;
    EXPECT_NEAR(r.mean_y, c.mean_y, 1e-6) << c.what;
    EXPECT_NEAR(r.mean_abs_dx, c.mean_abs_dx, 1e-4) << c.what;
    EXPECT_FLOAT_EQ(r.max_dx, c.max_dx) << c.what;
    EXPECT_FLOAT_EQ(r.max_dy, c.max_dy) << c.what;
    EXPECT_EQ(r.max_dx_index, c.dx_index) << c.what;
    EXPECT_EQ(r.max_dy_index, c.dy_index) << c.what;
    EXPECT_EQ(r.max_distance_index, c.distance_index) << c.what;
  }
  // Without points there is no largest distance, and the index -1 says so.
  VeyraPuckResult none;
  veyra_puck_statistics(none);
  EXPECT_EQ(none.max_distance_index, -1);
}

TEST(VeyraPuckTestInputs, DragTargetsHomingIntervalsAndTheFileName) {
  const CRealPoint centre(411.5f, 150);
  const struct {
    CRealPoint from, to;
  } drags[] = {{{411.5f, 150}, {421.5f, 160}}, {{451.5f, 110}, {441.5f, 120}}, {{371.5f, 190}, {381.5f, 180}}};
  // Each axis moves 10 mm towards the centre. A coordinate above the centre's goes down, any other
  // goes up, so a puck exactly at the centre moves by +10 in both.
  for (const auto& d : drags) EXPECT_EQ(veyra_puck_drag_target(d.from, centre), d.to);
  const struct {
    const char* typed;
    bool taken;
    int interval;
  } intervals[] = {{"5", true, 5}, {"1", true, 1}, {"0", false, 0}, {"-3", false, 0},
                   {"", false, 0}, {"x", false, 0}, {"2.5", false, 0}};
  for (const auto& c : intervals) {
    // A value no input produces. It shows that a refused text leaves the caller's interval
    // untouched. "2.5" is refused too, so the whole text has to be a whole number.
    int interval = -7;
    EXPECT_EQ(veyra_parse_homing_interval(c.typed, &interval), c.taken) << c.typed;
    EXPECT_EQ(interval, c.taken ? c.interval : -7) << c.typed;
  }
  // Blank, slash, backslash and dots are dropped from the identifier, which leaves VY00123. The
  // time is the current one, so the checks below are limited to its length of 14 and its digits.
  const std::string name = veyra_puck_test_file_name("VY 00/1\\23..", std::time(nullptr));
  ASSERT_EQ(name.size(), std::string("PuckPlacementTest_VY00123_yyyymmddhhmmss.xls").size()) << name;
  EXPECT_EQ(name.substr(0, 26), "PuckPlacementTest_VY00123_") << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".xls");
  EXPECT_EQ(name.substr(26, 14).find_first_not_of("0123456789"), std::string::npos) << name;
}

// Nine pucks 40 mm apart around the centre of the cutting area; the camera
// stand-in finds each in every cycle at a position that moves with the
// cycle, except a hidden one.
class VeyraPuckPlacement : public VeyraServiceRuns {
 protected:
  static constexpr float kPitch = 40;
  // Rows and columns count from 1 here, with the centre puck at (2, 2): (1, 1) is (371.5, 110) and
  // (3, 3) is (451.5, 190).
  static CRealPoint position(int row, int col) { return {411.5f + kPitch * float(col - 2), 150 + kPitch * float(row - 2)}; }
  // The image position of a puck in a cycle: cycle c is off by c/4 pixel in x
  // and, for row 3, by c/2 in y.
  static CRealPoint seen(int row, int col, int cycle) {
    // The puck at (3, 3) is seen in cycle 2 at (300.5, 301), while one in row 1 or 2 moves in x
    // alone.
    return {100.0f * float(col) + 0.25f * float(cycle), 100.0f * float(row) + (row == 3 ? 0.5f * float(cycle) : 0)};
  }
  void SetUp() override {
    VeyraServiceRuns::SetUp();
    camera_.place_pucks = [] {
      std::vector<CRealPoint> p;
      for (int row = 1; row <= 3; ++row)
        for (int col = 1; col <= 3; ++col) p.push_back(position(row, col));
      return p;
    };
    camera_.find_pucks = [this](const std::string& name) {
      names_.push_back(name);
      std::vector<CalibrationPoint> found;
      for (int row = 1; row <= 3; ++row)
        for (int col = 1; col <= 3; ++col) {
          // A hidden puck is simply absent from the list, so the run has to match pucks by row and
          // column and not by position in the list.
          if (row == hidden_.first && col == hidden_.second) continue;
          // The calibration counts rows and columns from 0.
          CalibrationPoint p;
          p.row = int16_t(row - 1), p.col = int16_t(col - 1);
          p.robotPt = position(row, col);
          p.cameraPt = seen(row, col, cycle_);
          found.push_back(p);
        }
      // Never set back within a test, so a second run on the same fixture sees the pucks shifted
      // further.
      ++cycle_;
      return found;
    };
  }
  std::pair<int, int> hidden_{2, 2};
  int cycle_ = 0;
  std::vector<std::string> names_;
};

TEST_F(VeyraPuckPlacement, HomingComesBeforeTheCyclesOfEachIntervalOnly) {
  auto cutter = make();
  struct Case {
    bool homing;
    int interval, cycles;
    // The refinement homes once a cycle besides.
    int homes;
  } cases[] = {{true, 5, 3, 3 + 1}, {false, 5, 3, 3}, {true, 1, 3, 3 + 3}, {true, 2, 5, 5 + 3}};
  for (const Case& c : cases) {
    VeyraPuckOptions options;
    options.homing = c.homing;
    options.interval = c.interval;
    options.cycles = c.cycles;
    const std::string path = tmp_.path("homing.xls");
    // Opened for writing, so each case starts with an empty file and the heading searched for
    // below cannot come from the case before.
    FILE* file = std::fopen(path.c_str(), "w");
    CVeyraPuckPlacementRun run(*cutter, camera_);
    mark();
    run.mRun(options, file);
    std::fclose(file);
    EXPECT_EQ(count_sent("^"), c.homes) << c.interval << " " << c.homing;
    const std::string text = read_file_text(path);
    EXPECT_EQ(text.find("Home heads every " + std::to_string(c.interval) + " repetitions\n") != std::string::npos,
              c.homing);
  }
}

TEST_F(VeyraPuckPlacement, APuckNeverFoundHasNoResultAndTheReportAveragesTheOthers) {
  auto cutter = make();
  VeyraPuckOptions options;
  options.cycles = 3;
  options.save_images = true;
  const std::string path = tmp_.path("pucks.xls");
  FILE* file = std::fopen(path.c_str(), "w");
  CVeyraPuckPlacementRun run(*cutter, camera_);
  std::vector<std::string> shown;
  run.show = [&](const std::string& test, const std::string& cycle) { shown.push_back(test + " " + cycle); };
  mark();
  run.mRun(options, file);
  std::fclose(file);
  EXPECT_EQ(shown, (std::vector<std::string>{"standard 1 of 3", "standard 2 of 3", "standard 3 of 3"}));
  // The two numbers in the image name are the test and the cycle, both counted from 0.
  EXPECT_EQ(names_, (std::vector<std::string>{"PuckPlaceTestImage(0,0)", "PuckPlaceTestImage(0,1)",
                                              "PuckPlaceTestImage(0,2)"}));
  // The centre puck is dragged +10 mm in both axes, once a cycle.
  EXPECT_EQ(count_sent(move_line({421.5f, 160})), 3);
  // The puck placed at (451.5, 110) is dragged 10 mm towards the centre on both axes, down in x
  // and up in y.
  EXPECT_EQ(count_sent(move_line({441.5f, 120})), 3);
  EXPECT_EQ(run.mResults().size(), 8u);
  // `mFind` takes the test and then row and column from 0, so (1, 1) is the hidden centre puck and
  // (2, 2) below is the corner in row 3, column 3.
  EXPECT_EQ(run.mFind(0, 1, 1), nullptr);
  const VeyraPuckResult* corner = run.mFind(0, 2, 2);
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->points.size(), 3u);
  // Cycles 0, 1, 2 off by (0, 0), (0.25, 0.5), (0.5, 1.0): the largest
  // distance, 0.25 x sqrt(5) from the mean, is reached first by cycle 0.
  EXPECT_EQ(corner->max_distance_index, 0);
  EXPECT_NEAR(corner->max_distance, 0.25 * std::sqrt(5.0), 1e-5);
  const VeyraPuckResult* top = run.mFind(0, 0, 0);
  ASSERT_NE(top, nullptr);
  // In the first row only x moves, by 0, 0.25 and 0.5. Cycles 0 and 2 are equally far from the
  // mean, and the earlier one is kept.
  EXPECT_NEAR(top->max_distance, 0.25, 1e-5);
  EXPECT_EQ(top->max_distance_index, 0);

  const std::vector<std::string> lines = file_lines(path);
  int cycle_lines = 0, summaries = 0;
  bool errors_heading = false, summary_heading = false;
  for (const std::string& line : lines) {
    int kind, cycle, row, col;
    float rx, ry, cx, cy;
    // A puck line is recognised by its eight leading numbers. Summary lines can begin the same
    // way, but carry 999999 in place of the cycle and are counted separately.
    if (std::sscanf(line.c_str(), "%d\t%d\t%d\t%d\t%f\t%f\t%f\t%f", &kind, &cycle, &row, &col, &rx, &ry, &cx, &cy) ==
            8 &&
        cycle != 999999)
      ++cycle_lines;
    if (line.rfind("0\t999999\t", 0) == 0) ++summaries;
    errors_heading |= line == "errors: test 0";
    summary_heading |= line == "summary test 0";
  }
  // Three cycles with eight pucks found in each; the hidden one gets neither cycle lines nor a
  // summary.
  EXPECT_EQ(cycle_lines, 3 * 8);
  EXPECT_EQ(summaries, 8);
  EXPECT_TRUE(errors_heading && summary_heading);
  EXPECT_EQ(lines[0], "Test name: standard");
  // The corner's means are 300.25 and 300.5. Its mean offsets are (0.25 + 0 + 0.25) / 3 = 0.1667
  // and (0.5 + 0 + 0.5) / 3 = 0.3333, and the largest, both first reached in cycle 0, keep their
  // minus sign.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0\t999999\t2\t2\t300.2500\t300.5000\t0.1667\t0.3333\t-0.2500\t-0.5000\t0\t0"),
            lines.end());

  const VeyraPuckReportText t = veyra_puck_report_text(run, "VY00123", false, "5", "3", std::time(nullptr));
  EXPECT_EQ(t.cycles_home, "n.a.");
  // The report has a line for all nine places: the puck without a result keeps its row and column
  // and shows dashes.
  ASSERT_EQ(t.lines.size(), 9u);
  EXPECT_EQ(t.lines[4], (std::array<std::string, 4>{"2", "2", "--", "--"}));
  // The report counts cycles from 1, so index 0 appears as 1. Distances are multiplied by 230:
  // 0.25 x sqrt(5) x 230 is 128.57, and 0.25 x 230 is 57.50.
  EXPECT_EQ(t.lines[8], (std::array<std::string, 4>{"3", "3", "1", "128.57"}));
  EXPECT_EQ(t.lines[0], (std::array<std::string, 4>{"1", "1", "1", "57.50"}));
  // Rows 1 and 2 (five found) spread 0.25, row 3 (three) 0.25 x sqrt(5).
  char average[32];
  // The sum is divided by the eight pucks that have results, not by nine, which gives 84.15.
  std::snprintf(average, sizeof average, "%.2f", (5 * 0.25 + 3 * 0.25 * std::sqrt(5.0)) * 230 / 8);
  EXPECT_EQ(t.average, average);
  EXPECT_EQ(t.maximum, "128.57");
  EXPECT_EQ(veyra_puck_report_text(run, "VY00123", true, "5", "3", std::time(nullptr)).cycles_home, "5");
  // A run that was never started has no results. Its report must show dashes instead of dividing
  // by zero.
  CVeyraPuckPlacementRun nothing(*cutter, camera_);
  const VeyraPuckReportText empty = veyra_puck_report_text(nothing, "", true, "5", "3", std::time(nullptr));
  EXPECT_EQ(empty.average, "--");
  EXPECT_EQ(empty.maximum, "--");
}

}  // namespace
