// gv_detect_spots with saved parameter sets: a set written by the tool and
// read back finds the same spots as the set it was written from, and a
// damaged or out-of-range file stops the tool with status 2 and a message
// naming the file or the field, before any spot is written. The tool is
// built with the benchmarks (the release build); elsewhere these tests skip.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "detection/detection_parameters.h"
#include "testing/file_text.h"
#include "testing/gel_tiff.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"

namespace {

// The tool beside this test program's folder in the build.
std::string dst_tool_path() {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, std::size_t(n));
  dir = dir.substr(0, dir.rfind('/'));
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/bench/gv_detect_spots";
}

struct DstRun {
  int status = -1;
  std::string out, err;
};

std::string dst_quote(const std::string& s) { return "'" + s + "'"; }

DstRun dst_run(const TempDir& dir, const std::string& arguments) {
  DstRun r;
  const std::string out = dir.path("stdout.txt"), err = dir.path("stderr.txt");
  const std::string command = dst_quote(dst_tool_path()) + " " + arguments + " >" + dst_quote(out) + " 2>" + dst_quote(err);
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file_text(out);
  r.err = read_file_text(err);
  return r;
}

class DetectSpotsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(dst_tool_path().c_str(), X_OK) != 0)
      GTEST_SKIP() << dst_tool_path() << " is not built (the benchmarks' build makes it)";
    gvtest::SyntheticGelOptions o = gvtest::smallSyntheticGelOptions(21);
    o.width = 300;
    o.height = 300;
    o.spot_count = 30;
    const gvtest::SyntheticGel gel = gvtest::makeSyntheticGel(o);
    gel_path = dir.write("gel.tif", gvtest::grey16TiffBytes(gel.width, gel.height, [&](int x, int y) {
      return gel.pixels[std::size_t(y) * std::size_t(gel.width) + std::size_t(x)];
    }));
  }
  TempDir dir{"detect_spots_tool"};
  std::string gel_path;
};

TEST_F(DetectSpotsTool, AWrittenSetReadBackFindsTheSameSpots) {
  DetectionParameters p;
  p.sensitivity = 5;
  p.size_scale = 4;
  std::string error;
  ASSERT_TRUE(p.mSaveFile(dir.path("mine.sdx"), &error)) << error;
  const DstRun first = dst_run(dir, "--params " + dst_quote(dir.path("mine.sdx")) + " --write-params " +
                                        dst_quote(dir.path("copy.sdx")) + " " + dst_quote(gel_path));
  ASSERT_EQ(first.status, 0) << first.err;
  // A header and some spots.
  ASSERT_GT(std::count(first.out.begin(), first.out.end(), '\n'), 5) << first.out;
  const DstRun again = dst_run(dir, "--params " + dst_quote(dir.path("copy.sdx")) + " " + dst_quote(gel_path));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  DetectionParameters copy;
  EXPECT_EQ(copy.mLoadFile(dir.path("copy.sdx"), &error), DET_PARAMS_LOADED) << error;
  EXPECT_EQ(copy, p);
  // Without an image the tool only writes the set (the defaults here).
  const DstRun defaults = dst_run(dir, "--write-params " + dst_quote(dir.path("defaults.sdx")));
  EXPECT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_EQ(copy.mLoadFile(dir.path("defaults.sdx"), &error), DET_PARAMS_LOADED) << error;
  EXPECT_EQ(copy, DetectionParameters());
}

TEST_F(DetectSpotsTool, DamagedOrOutOfRangeSetsStopItBeforeAnySpot) {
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
    const DstRun run = dst_run(dir, "--params " + dst_quote(path) + " --write-params " +
                                        dst_quote(dir.path("never.sdx")) + " " + dst_quote(gel_path));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(r.named), std::string::npos) << run.err;
    EXPECT_EQ(access(dir.path("never.sdx").c_str(), F_OK), -1);
  }
  const DstRun missing = dst_run(dir, "--params " + dst_quote(dir.path("none.sdx")) + " " + dst_quote(gel_path));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find(dir.path("none.sdx")), std::string::npos) << missing.err;
}

}  // namespace
