// gv_detect_spots as a user runs it, on TIFF files the test writes: the
// columns it documents (the model's sigma, or with --std-sigma standard
// deviations), the polarity it takes and says on standard error (from the
// image, from the file's WhiteIsZero, from the command line), its usage
// text, the end of a gel of more spots than gel spots hold, and saved
// parameter sets: a set written by the tool and read back finds the same
// spots, a damaged or out-of-range file stops it with status 2 naming the
// file or the field before any spot is written. The tool is built with the
// benchmarks: without them the tests skip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "detection/detection_parameters.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "testing/tool_run.h"

namespace {

std::vector<gvtest::DetectedSpot> dst_rows(const std::string& csv, std::string* header) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, *header);
  std::vector<gvtest::DetectedSpot> out;
  while (std::getline(in, line)) {
    gvtest::DetectedSpot d;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &d.x, &d.y, &d.sx, &d.sy, &d.h, &d.volume) == 6)
      out.push_back(d);
  }
  return out;
}

class DetectSpotsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = gvtest::buildTool("gv_detect_spots");
    if (tool.empty()) GTEST_SKIP() << "gv_detect_spots is built with the benchmarks (GELVARA_BENCH=ON), not in this build";
  }
  std::string tool;
  TempDir dir{"detect_spots_tool"};
  const gvtest::SyntheticGel gel = gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(31));
};

TEST_F(DetectSpotsTool, TheWidthColumnsAreTheModelsSigmaOrWithStdSigmaStandardDeviations) {
  const std::string path = dir.path("gel.tif");
  ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gel, path));
  const gvtest::ToolRun sigma = gvtest::runTool(tool, {path});
  ASSERT_EQ(sigma.status, 0) << sigma.err;
  std::string header;
  const std::vector<gvtest::DetectedSpot> spots = dst_rows(sigma.out, &header);
  EXPECT_EQ(header, "x,y,sigma_x,sigma_y,height,volume");
  // Positions with y from the top row, widths as the generator's 1/e ones.
  const gvtest::DetectionScore s = gvtest::scoreDetection(gel.spots, spots);
  EXPECT_GE(s.f_measure, 0.95);
  EXPECT_LE(s.median_volume_error, 0.03);
  const gvtest::ToolRun sd = gvtest::runTool(tool, {"--std-sigma", path});
  ASSERT_EQ(sd.status, 0) << sd.err;
  const std::vector<gvtest::DetectedSpot> sds = dst_rows(sd.out, &header);
  EXPECT_EQ(header, "x,y,sd_x,sd_y,height,volume");
  ASSERT_EQ(sds.size(), spots.size());
  for (std::size_t i = 0; i < sds.size(); ++i) {
    EXPECT_NEAR(sds[i].sx * std::sqrt(2.0), spots[i].sx, 0.002) << i;
    EXPECT_NEAR(sds[i].sy * std::sqrt(2.0), spots[i].sy, 0.002) << i;
    EXPECT_EQ(sds[i].volume, spots[i].volume) << i;
  }
}

TEST_F(DetectSpotsTool, ThePolarityTakenIsSaidOnStandardError) {
  const gvtest::SyntheticGel dark = gvtest::convertSyntheticGel(gel, gvtest::GelForm::Dark16);
  ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gel, dir.path("light.tif")));
  ASSERT_TRUE(gvtest::writeSyntheticGelTiff(dark, dir.path("dark.tif")));
  ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gel, dir.path("white_is_zero.tif"), gvtest::kTiffWhiteIsZero));
  const struct Case {
    std::vector<std::string> args;
    const char* said;
    bool finds;  // the spots are found
  } cases[] = {
      {{dir.path("light.tif")}, "spots taken as lighter than the background (decided from the image)", true},
      {{dir.path("dark.tif")}, "spots taken as darker than the background (decided from the image)", true},
      {{dir.path("white_is_zero.tif")},
       "spots taken as lighter than the background (as the file's PhotometricInterpretation (WhiteIsZero) says)", true},
      {{"--dark-spots", dir.path("dark.tif")}, "spots taken as darker than the background (as the command line says)", true},
      {{"--light-spots", dir.path("dark.tif")}, "spots taken as lighter than the background (as the command line says)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.args.front());
    const gvtest::ToolRun r = gvtest::runTool(tool, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    std::string header;
    const gvtest::DetectionScore s = gvtest::scoreDetection(gel.spots, dst_rows(r.out, &header));
    if (c.finds) {
      EXPECT_GE(s.f_measure, 0.95);
    } else {
      EXPECT_LT(s.recall, 0.5);
    }
  }
  const gvtest::ToolRun both = gvtest::runTool(tool, {"--dark-spots", "--light-spots", dir.path("dark.tif")});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("usage: gv_detect_spots"), std::string::npos);
}

TEST_F(DetectSpotsTool, TheUsageTextSaysWhatTheColumnsHold) {
  const gvtest::ToolRun help = gvtest::runTool(tool, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"x,y,sigma_x,sigma_y,height,volume", "sqrt(2) times the standard deviation", "--std-sigma",
                           "--dark-spots", "--light-spots", "Too many spots were found."})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  const gvtest::ToolRun missing = gvtest::runTool(tool, {dir.path("none.tif")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.tif: not an image file this program reads"), std::string::npos) << missing.err;
}

TEST_F(DetectSpotsTool, AGelOfMoreSpotsThanGelSpotsHoldEndsWithStatusOneAndTheText) {
  const gvtest::SyntheticGel crowded = gvtest::makeSpotGridGel(185, 11);
  ASSERT_TRUE(gvtest::writeSyntheticGelTiff(crowded, dir.path("crowded.tif")));
  const gvtest::ToolRun r = gvtest::runTool(tool, {dir.path("crowded.tif")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("crowded.tif: Too many spots were found. ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("more than the 32767 a gel holds)"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(DetectSpotsTool, AWrittenSetReadBackFindsTheSameSpots) {
  const std::string gel_path = dir.path("gel.tif");
  ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gel, gel_path));
  DetectionParameters p;
  p.sensitivity = 5;
  p.size_scale = 4;
  std::string error;
  ASSERT_TRUE(p.mSaveFile(dir.path("mine.sdx"), &error)) << error;
  const gvtest::ToolRun first =
      gvtest::runTool(tool, {"--params", dir.path("mine.sdx"), "--write-params", dir.path("copy.sdx"), gel_path});
  ASSERT_EQ(first.status, 0) << first.err;
  // A header and some spots.
  ASSERT_GT(std::count(first.out.begin(), first.out.end(), '\n'), 5) << first.out;
  const gvtest::ToolRun again = gvtest::runTool(tool, {"--params", dir.path("copy.sdx"), gel_path});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  DetectionParameters copy;
  EXPECT_EQ(copy.mLoadFile(dir.path("copy.sdx"), &error), DET_PARAMS_LOADED) << error;
  EXPECT_EQ(copy, p);
  // Without an image the tool only writes the set (the defaults here).
  const gvtest::ToolRun defaults = gvtest::runTool(tool, {"--write-params", dir.path("defaults.sdx")});
  EXPECT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_EQ(copy.mLoadFile(dir.path("defaults.sdx"), &error), DET_PARAMS_LOADED) << error;
  EXPECT_EQ(copy, DetectionParameters());
}

TEST_F(DetectSpotsTool, DamagedOrOutOfRangeSetsStopItBeforeAnySpot) {
  const std::string gel_path = dir.path("gel.tif");
  ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gel, gel_path));
  struct Row {
    const char* file;
    const char* content;
    const char* named;  // what the message must name besides the file
  };
  const Row rows[] = {
      {"damaged.sdx", "<spot_detection_parameters sensitivity=", "damaged"},
      {"radius.sdx", "<spot_detection_parameters background_radius=\"0\"/>", "\"background_radius\""},
      {"huge.sdx", "<spot_detection_parameters background_radius=\"1000000000\"/>", "\"background_radius\""},
      {"negative.sdx", "<spot_detection_parameters sensitivity=\"-2\"/>", "\"sensitivity\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string path = dir.write(r.file, r.content);
    const gvtest::ToolRun run =
        gvtest::runTool(tool, {"--params", path, "--write-params", dir.path("never.sdx"), gel_path});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(r.named), std::string::npos) << run.err;
    // The tool stops: the file is refused, no defaults are used instead.
    EXPECT_NE(run.err.find(path + ": the parameter file is refused"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("default"), std::string::npos) << run.err;
    EXPECT_EQ(access(dir.path("never.sdx").c_str(), F_OK), -1);
  }
  const gvtest::ToolRun missing = gvtest::runTool(tool, {"--params", dir.path("none.sdx"), gel_path});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find(dir.path("none.sdx")), std::string::npos) << missing.err;
}

}  // namespace
