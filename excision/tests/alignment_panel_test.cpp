// The alignment panel's rules without a window: its options kept in their
// settings file (defaults, every key, other keys of the file kept), the
// pane size by the screen, the walk of "Jump and confirm" at thresholds 1.0
// and 0, and when Proceed asks first.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "excision/alignment_panel.h"
#include "foundation/exceptions.h"
#include "foundation/settings.h"
#include "shell/install_paths.h"
#include "testing/temp_dir.h"

namespace {

class AlignmentPanelSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = install_paths();
    install_paths().user_prm_dir = dir_.root();
  }
  void TearDown() override { install_paths() = saved_; }

  static std::string file_text() {
    std::ifstream in(CAlignmentPanelSettings::sPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir dir_{"alignment_panel"};

 private:
  InstallPaths saved_;
};

TEST_F(AlignmentPanelSettingsTest, OptionsStartAtTheirDefaultsAndComeBackAsSaved) {
  AlignmentPanelOptions options;
  CAlignmentPanelSettings settings(&options);
  settings.mLoad();  // no file yet
  EXPECT_EQ(options, AlignmentPanelOptions{});
  EXPECT_EQ(options.threshold, 1.0);
  EXPECT_FALSE(options.draw_overlaps);

  // Another tool's key in the same file survives.
  {
    CSettingsSection other(kAlignmentSettingsSection, CAlignmentPanelSettings::sPath());
    other.mLoad();
    other.mSetString("someoneElse", "kept");
    other.mSave();
  }
  options.draw_cut_area = false;
  options.draw_cut_marks = false;
  options.draw_overlaps = true;
  options.draw_point_pairs = false;
  options.auto_zoom = false;
  options.draw_multi_cuts = false;
  options.draw_data_box = false;
  options.threshold = 0.35;
  settings.mSave();
  const std::string text = file_text();
  EXPECT_NE(text.find("[ImageAlignmentPanel]"), std::string::npos) << text;
  for (const char* key : {"drawCutArea", "drawCutMarks", "drawPointPairs", "autoZoomImage", "drawMultiCuts",
                          "drawDataBox"})
    EXPECT_NE(text.find(std::string(key) + " = 0"), std::string::npos) << key << "\n" << text;
  EXPECT_NE(text.find("drawOverlaps = 1"), std::string::npos) << text;
  EXPECT_NE(text.find("someoneElse"), std::string::npos) << text;

  AlignmentPanelOptions again;
  CAlignmentPanelSettings(&again).mLoad();
  EXPECT_EQ(again, options);

  EXPECT_THROW(CAlignmentPanelSettings(nullptr), CTLException);
}

TEST(AlignmentPanelRules, PaneSizeFollowsTheScreen) {
  struct Case {
    int w, h;
    std::pair<int, int> pane;
  };
  // Wider than 1401 and taller than 1000 give 600; 1000 high is not taller.
  const Case cases[] = {
      {1920, 1200, {600, 600}}, {1402, 1001, {600, 600}}, {1280, 1024, {540, 600}},
      {1300, 1000, {550, 600}}, {1024, 768, {412, 368}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(alignment_pane_size(c.w, c.h), c.pane);
  }
}

TEST(AlignmentPanelRules, JumpAndConfirmVisitsTheCutsAtOrBelowTheThreshold) {
  const std::vector<float> confidences = {0.95f, 0.2f, 0.0f, -1.0f, 1.0f, 0.6f};
  struct Case {
    float threshold;
    std::vector<int> visited;
  };
  const Case cases[] = {
      {1.0f, {0, 1, 2, 3, 4, 5}},  // every cut counts as below
      {0.0f, {2, 3}},              // only confidence 0 or less
      {0.6f, {1, 2, 3, 5}},        // at the threshold counts as below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    std::vector<int> visited;
    for (int at = alignment_next_unconfirmed(confidences, c.threshold, 0); at >= 0;
         at = alignment_next_unconfirmed(confidences, c.threshold, at + 1))
      visited.push_back(at);
    EXPECT_EQ(visited, c.visited);
  }
  EXPECT_EQ(alignment_next_unconfirmed({}, 1.0f, 0), -1);
  EXPECT_EQ(alignment_spot_text(2, 5), "Spot 2 of 5");

  // Proceed asks only while low cuts wait unvisited.
  EXPECT_TRUE(alignment_proceed_asks(false, 3));
  EXPECT_FALSE(alignment_proceed_asks(true, 3));
  EXPECT_FALSE(alignment_proceed_asks(false, 0));
}

}  // namespace
