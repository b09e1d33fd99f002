// The spot review tool: the default graph area, the fit on a small screen
// (which once never ended), the pages of every sort (DSN on a master with
// a DSN grid, refused without one), selecting spots, and Save Selections
// giving an analysis set that, read back from its file, holds the selected
// spots' SSPs and shows them when the tool takes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_install.h"
#include "analysis/analysis_set.h"
#include "analysis/analysis_set_file.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_dsn.h"
#include "experiment/experiment_services.h"
#include "matching/tools/tests/adder_fixture.h"
#include "platform/headless.h"
#include "quantities/quan_graph_page.h"
#include "shell/preferences.h"
#include "viewing/tools/spot_review_tool.h"
#include "viewing/tools/tests/alert_sink.h"
#include "viewing/tools/viewing_tools_install.h"
#include "window/windows/native_windows.h"

namespace {

// The width of the DSN bands of the test's grid.
constexpr float kDsnBandUnits = 60;

TEST(SpotReviewGraphSize, SeventyFivePercentOfTheBoundingSideAtThePageAspect) {
  struct Case {
    int areaW, areaH, w, h;
  };
  for (const Case c : {Case{1280, 1024, 593, 768}, Case{600, 1000, 450, 582}, Case{900, 600, 347, 450},
                       Case{0, 600, 0, 0}}) {
    int w = -1, h = -1;
    spot_review_default_graph_size(c.areaW, c.areaH, &w, &h);
    EXPECT_EQ(w, c.w) << c.areaW << "x" << c.areaH;
    EXPECT_EQ(h, c.h) << c.areaW << "x" << c.areaH;
  }
}

// Keeps the flagged spots under the proposed name, without asking.
struct SavedAsProposed : ExperimentSpotSetServices {
  AnalysisSet* mSaveSpotsAsAnalysisSet(MatchSet* experiment, uint32_t mask, const PlacementDesc* placement,
                                       const std::string&, const std::string&) override {
    ++calls;
    return aset_save_spots_as_set(experiment, mask, placement, name, "picked in the review");
  }
  std::string name = "Reviewed";
  int calls = 0;
};

class SpotReviewTest : public addtest::AdderTest {
 protected:
  void SetUp() override {
    AdderTest::SetUp();
    analysis_install_services();
    viewing_tools_install_services();
    skel_register_function_table();
    saved_prefs_ = user_preferences().gel;
    experiment_set_spot_set_services(&saver_);
  }
  void TearDown() override {
    delete tool_;
    tool_ = nullptr;
    sink_.mStop();
    experiment_set_spot_set_services(nullptr);
    experiment_set_review_services(nullptr);
    analysis_uninstall_services();
    user_preferences().gel = saved_prefs_;
    screen(1280, 1024);
    AdderTest::TearDown();
  }
  // A master of n spots (with a DSN grid, its spots numbered in it, when
  // asked) and two members that keep them all.
  void experiment(int n = 57, bool dsnGrid = false) {
    make_experiment();
    GelSpots* ms = master(addtest::with_quantities(msmtest::grid_spots(n)));
    if (dsnGrid) {
      // Bands of 60 units across the grid of spots, rows in y, columns in x.
      for (int k = 0; k < kDsnBands; ++k)
        ms->dsn_grid[kDsnRowHalf + k] = ms->dsn_grid[kDsnColumnHalf + k] = 130 + kDsnBandUnits * float(k);
      for (int i = 0; i < n; ++i) ASSERT_GT(ms->mAssignDsn(i), 0) << i;
    }
    member(addtest::with_quantities(msmtest::grid_spots(n, 2, 1)));
    member(addtest::with_quantities(msmtest::grid_spots(n, -1, 2)));
    for (int m = 1; m <= 2; ++m)
      for (int s = 0; s < n; ++s) master_list(m)->mSetMatch(s, s, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    // Spot 0 of the master is matched nowhere: not reviewed.
    for (int m = 1; m <= 2; ++m) master_list(m)->mClearMatch(0);
    show(3);
  }
  // The screen of the given size; the work area is read anew.
  static void screen(int width, int height) {
    plat::headless::setScreenSize({width, height});
    gfx_sys_colors_changed();
  }
  SpotReviewTool* open(bool configure) {
    user_preferences().gel.pog_config = configure;
    sink_.mStart();
    tool_ = new SpotReviewTool(set_.get(), kSpotReviewCmd);
    tool_->mShow(0x202);
    settle();
    return tool_;
  }
  int pages_expected() const {
    const int per = std::max(tool_->mPage()->mPlotsPerPage(), 1);
    return std::max(1, (int(tool_->mSpots().size()) + per - 1) / per);
  }

  SpotReviewTool* tool_ = nullptr;
  alert_sink::Sink sink_;
  SavedAsProposed saver_;
  GelDisplayPrefs saved_prefs_{};
};

TEST_F(SpotReviewTest, WithoutTheWindowSetUpTheGraphAreaIsThreeQuartersOfTheScreenAndPagesCoverEverySort) {
  screen(1280, 1024);
  experiment(57, true);
  open(false);
  int w = 0, h = 0;
  tool_->mGraphSize(&w, &h);
  EXPECT_EQ(w, 593);
  EXPECT_EQ(h, 768);
  EXPECT_FALSE(tool_->mWindowMoved());
  ASSERT_NE(tool_->mPage(), nullptr);
  EXPECT_EQ(tool_->mSpots().size(), 56u) << "the unmatched master spot is left out";
  EXPECT_EQ(std::count(tool_->mSpots().begin(), tool_->mSpots().end(), 0), 0);
  EXPECT_TRUE(tool_->mIsEnabled(SRT_SORT_DSN));
  GelSpots* ms = set_->mGetGelSpots(0);
  for (int32_t sort : {SRT_SORT_SSP, SRT_SORT_DSN, SRT_SORT_TREND, SRT_SORT_QUANTITY}) {
    SCOPED_TRACE(sort);
    ControlEvent e{};
    e.ident = sort;
    PlacementDesc p{};
    tool_->mOnControlEvent(e, p);
    EXPECT_EQ(tool_->mSort(), sort);
    EXPECT_EQ(tool_->mPage()->mSelectedCount(), 56);
    EXPECT_GT(pages_expected(), 1);
    EXPECT_EQ(tool_->mPage()->mPageCount(), pages_expected());
    EXPECT_EQ(tool_->mPage()->mCurrentPage(), 1);
    EXPECT_EQ(std::string(tool_->mPageText()), "1 of " + std::to_string(pages_expected()));
    // The numbers the graphs follow.
    const int32_t* key = sort == SRT_SORT_SSP ? ms->sspnum : sort == SRT_SORT_DSN ? ms->dsn : nullptr;
    for (int i = 1; key && i < 56; ++i)
      EXPECT_LE(key[tool_->mPage()->mGetSelectedSpot(i - 1)], key[tool_->mPage()->mGetSelectedSpot(i)]) << i;
  }
  // No analysis sets: the mode stays all spots.
  EXPECT_EQ(tool_->mMode(), SRT_ALL_SPOTS);
  EXPECT_FALSE(tool_->mIsEnabled(SRT_ANALYSIS_SET));
}

TEST_F(SpotReviewTest, WithoutADsnGridDsnSortingIsRefusedAndSspStays) {
  experiment(20);
  ASSERT_FALSE(set_->mGetGelSpots(0)->mHasDsnGrid());
  open(false);
  EXPECT_FALSE(tool_->mIsEnabled(SRT_SORT_DSN));
  ControlEvent e{};
  e.ident = SRT_SORT_DSN;
  PlacementDesc p{};
  sink_.mStart();
  tool_->mOnControlEvent(e, p);
  EXPECT_EQ(tool_->mSort(), SRT_SORT_SSP);
  EXPECT_EQ(sink_.mTexts(), std::vector<std::string>{"No DSN's defined."});
}

TEST_F(SpotReviewTest, TheFitFillsTheScreensHeightAndStopsAtTheLeastGraphArea) {
  // 640 x 480: the graph area takes the height the panel leaves.
  screen(640, 480);
  experiment(12);
  open(true);
  int w = 0, h = 0;
  tool_->mGraphSize(&w, &h);
  EXPECT_GE(h, kSrtMinGraphHeight);
  EXPECT_LE(tool_->mInitialHeight(), 480);
  EXPECT_GE(w, kSrtMinGraphWidth);
  EXPECT_TRUE(tool_->mWindowMoved());
  delete tool_;
  tool_ = nullptr;
  // A screen lower than the panel's controls: the shrinking stops at the
  // least graph area instead of running on.
  screen(320, 90);
  open(true);
  tool_->mGraphSize(&w, &h);
  EXPECT_EQ(h, kSrtMinGraphHeight);
  EXPECT_GE(w, kSrtMinGraphWidth);
  EXPECT_LT(w, tool_->mInitialWidth()) << "no wider than the panel's controls";
}

TEST_F(SpotReviewTest, SelectedSpotsAreSavedAsAnAnalysisSetThatReopensWithThem) {
  experiment(30);
  open(false);
  PlacementDesc p{};
  // Nothing selected: the explanation, nothing saved.
  sink_.mStart();
  tool_->mSaveSelections(&p);
  ASSERT_FALSE(sink_.mTexts().empty());
  EXPECT_EQ(sink_.mTexts().back().substr(0, 29), "No graphs have been selected.");
  EXPECT_EQ(saver_.calls, 0);
  EXPECT_FALSE(tool_->mIsEnabled(SRT_SAVE));
  // The same spot twice: selected, then not.
  tool_->mShowSpot(7);
  EXPECT_EQ(tool_->mSelectedCount(), 1);
  EXPECT_TRUE(tool_->mIsEnabled(SRT_SAVE));
  tool_->mShowSpot(7);
  EXPECT_EQ(tool_->mSelectedCount(), 0);
  EXPECT_FALSE(tool_->mIsEnabled(SRT_CLEAR));
  tool_->mShowSpot(4);
  tool_->mShowSpot(21);
  sink_.mStart();
  tool_->mSaveSelections(&p);
  ASSERT_EQ(saver_.calls, 1);
  EXPECT_EQ(item_->audits.back(), "6034/403 | Save Selections | Analysis Set: Reviewed");
  // Read back from the file the experiment keeps its sets in: the SSPs
  // of the spots picked.
  AnalysisSetManager* sets = aset_manager_of(set_.get());
  ASSERT_NE(sets, nullptr);
  ASSERT_EQ(sets->mSave(), 0);
  std::unique_ptr<AnalysisSetManager> reread = aset_read_file(sets->mBuildFilePath(), set_.get());
  ASSERT_NE(reread, nullptr);
  AnalysisSet* set = reread->mFindSetByName("Reviewed", 0);
  ASSERT_NE(set, nullptr);
  GelSpots* ms = set_->mGetGelSpots(0);
  const auto ssps = [ms](const std::vector<int>& spots) {
    std::vector<std::string> out;
    for (int spot : spots) out.push_back(ms->mGetSspText(spot));
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> picked = ssps({4, 21});
  EXPECT_EQ(ssps(std::vector<int>(set->mGetSpotListBegin(), set->mGetSpotListEnd())), picked);

  // The tool shows the set: its title, its two spots.
  tool_->mSelectSet(set);
  tool_->mReload(true, true);
  EXPECT_EQ(tool_->mMode(), SRT_ANALYSIS_SET);
  EXPECT_EQ(std::string(tool_->mSetTitleText()), "Reviewed (2 spots)");
  EXPECT_EQ(ssps(tool_->mSpots()), picked);
  // Clear Selections: nothing selected any more.
  tool_->mClearSelections();
  EXPECT_EQ(tool_->mSelectedCount(), 0);
}

}  // namespace
