// gv_match_spots as a user runs it, a process of its own: the pairs of two
// spot lists of a few thousand spots go to standard output, and an output
// that cannot be written (a full disk) is a failure that says so. The tool
// is built with the benchmarks: without them the tests skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/synthetic_spot_pairs.h"
#include "testing/temp_dir.h"
#include "testing/tool_run.h"

namespace {

// Enough spots that their pairs fill more than one buffer of standard
// output, so that the write fails before the last flush.
constexpr int kMstSpots = 3000;
constexpr uint32_t kMstSeed = 7;
// The member: the master moved by a few pixels.
constexpr double kMstShiftX = 5, kMstShiftY = -3;

std::string mst_csv(const std::vector<synth::Spot>& spots, double dx, double dy) {
  std::string csv = "x,y,height\n";
  char line[96];
  for (const synth::Spot& s : spots) {
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f\n", s.x + dx, s.y + dy, s.height);
    csv += line;
  }
  return csv;
}

// Before, a full disk took the pairs and the tool ended with 0.
TEST(MatchSpotsTool, AnOutputThatCannotBeWrittenIsAFailureThatSaysSo) {
  const std::string tool = gvtest::buildTool("gv_match_spots");
  if (tool.empty()) GTEST_SKIP() << "gv_match_spots is built with the benchmarks (GELVARA_BENCH=ON), not in this build";
  TempDir dir("match_spots_tool");
  const std::vector<synth::Spot> spots = synth::master_spots(kMstSpots, kMstSeed);
  const std::string master = dir.write("master.csv", mst_csv(spots, 0, 0));
  const std::string member = dir.write("member.csv", mst_csv(spots, kMstShiftX, kMstShiftY));
  const gvtest::ToolRun written = gvtest::runTool(tool, {master, member});
  ASSERT_EQ(written.status, 0) << written.err;
  ASSERT_GT(written.out.size(), std::size_t(BUFSIZ)) << "the pairs fit one buffer";
  const gvtest::ToolRun full = gvtest::runTool(tool, {master, member}, "/dev/full");
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_NE(full.err.find("the pairs could not be written"), std::string::npos) << full.err;
}

// Before, a member turned against the master got about 200 pairs at random
// and the tool ended with 0.
TEST(MatchSpotsTool, AMemberTurnedOrMirroredGetsNoPairsAndEndsWithThreeSayingHowItLies) {
  const std::string tool = gvtest::buildTool("gv_match_spots");
  if (tool.empty()) GTEST_SKIP() << "gv_match_spots is built with the benchmarks (GELVARA_BENCH=ON), not in this build";
  TempDir dir("match_spots_turned");
  constexpr int kSpots = 1500;
  constexpr int kNoPairs = 3;
  std::vector<synth::Spot> spots = synth::master_spots(kSpots, kMstSeed);
  const std::string master = dir.write("master.csv", mst_csv(spots, 0, 0));
  struct Case {
    const char* name;
    double sx, sy;  // the member's x and y as multiples of the master's
    const char* words;
  } cases[] = {{"turned.csv", -1, -1, "turned 180 degrees"}, {"mirrored.csv", -1, 1, "mirrored left to right"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<synth::Spot> turned = spots;
    for (synth::Spot& s : turned) s.x = c.sx * s.x + synth::kFrameWidth, s.y = c.sy * s.y + synth::kFrameHeight;
    const gvtest::ToolRun run = gvtest::runTool(tool, {master, dir.write(c.name, mst_csv(turned, 0, 0))});
    EXPECT_EQ(run.status, kNoPairs) << run.err;
    EXPECT_EQ(run.out, "master,member\n");
    EXPECT_NE(run.err.find("no consistent warp"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
  }
}

}  // namespace
