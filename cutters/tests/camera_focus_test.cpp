// The focus run and its panel: the views' size for the screen, the search
// the panel starts, an exposure typed during a pass, the toggle and Done.
#include "cutters/camera_focus_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutters/camera_control.h"
#include "cutters/tests/focus_run.h"
#include "foundation/exceptions.h"
#include "platform/headless.h"
#include "testing/window_fixture.h"
#include "window/windows/gvrwin.h"

namespace {

// The limits belong to the smaller size: a height of 800 still gives 400 and 900 still gives 500,
// and from 901 on the side is 600.
TEST(CameraFocusPanel, TheViewsGrowWithTheScreen) {
  struct Case {
    int screen_height, side;
  };
  for (const Case& c : std::vector<Case>{{600, 400}, {800, 400}, {801, 500}, {900, 500}, {901, 600}, {1200, 600}})
    EXPECT_EQ(CCameraFocusPanel::sViewSide(c.screen_height), c.side) << c.screen_height;
}

// Runs the focus loop on a screen 800 high, the tallest that still gives views of 400, the side
// expected further down. The memory is started after the window layer and stopped before it.
class CameraFocus : public WindowTest, public cutter_test::FocusRun {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    plat::headless::setScreenSize({1280, 800});
    start_memory();
  }
  void TearDown() override {
    stop_memory();
    WindowTest::TearDown();
  }
};

TEST_F(CameraFocus, ThePanelsSearchStartsAtAHundredthOfTheExposure) {
  struct Case {
    uint32_t exposure, first;
  };
  // The hundredth is cut, not rounded, and is never less than 1 ms: 150 gives 1, 5000 gives 50,
  // and 10, whose hundredth is 0.1, gives 1.
  for (const Case& c : std::vector<Case>{{150, 1}, {5000, 50}, {10, 1}}) {
    make();
    control_->mSetExposureTime(c.exposure);
    steps_.clear();
    during_pass(1, [](CCameraFocusPanel& p) { press(p, FOCUS_DONE); });
    run(3000, 5000);
    ASSERT_FALSE(camera_->exposures.empty()) << c.exposure;
    EXPECT_EQ(camera_->exposures[0], c.first) << c.exposure;
    EXPECT_EQ(camera_->exposures.size(), 1u) << "Done ends the run after its pass";
    EXPECT_EQ(control_->mGetFocusPanel(), nullptr) << "the run closes its panel";
  }
}

// The steps given to during_pass act on the panel while the run is under way. What they read is
// kept in locals and compared after the run, when the panel no longer exists.
TEST_F(CameraFocus, APassShowsItsMeasuresAndATypedExposureWaitsForTheNext) {
  make();
  control_->mSetExposureTime(100);  // the panel's search starts at 1 ms: 30 counts
  std::vector<std::string> seen;
  int side = 0, histogram_height = 0;
  during_pass(2, [&](CCameraFocusPanel& p) {
    // The first image's measures are shown; the search stepped on.
    seen = {text(p, FOCUS_TIME), text(p, FOCUS_CEILING), text(p, FOCUS_TARGET), text(p, FOCUS_LEVELS)};
    EXPECT_TRUE(p.mIsChecked(FOCUS_AUTO_EXPOSE));
    // The view is square, so one variable takes both its width and its height.
    p.mGetControlWindowSize(FOCUS_IMAGE, &side, &side);
    int width = 0;
    p.mGetControlWindowSize(FOCUS_HISTOGRAM, &width, &histogram_height);
    EXPECT_EQ(width, 400);
    type(p, FOCUS_TIME, "25");
  });
  during_pass(3, [](CCameraFocusPanel& p) {
    EXPECT_EQ(text(p, FOCUS_TIME), "25") << "the typed exposure was not replaced by the search";
    toggle(p, FOCUS_AUTO_EXPOSE, false);  // turning it off does nothing
  });
  during_pass(4, [](CCameraFocusPanel& p) { press(p, FOCUS_DONE); });
  EXPECT_TRUE(run(3000, 5000));
  // The time is already that of the pass under way, 100 ms, while the ceiling of 30 and the single
  // level are those of the 1 ms image before it.
  EXPECT_EQ(seen, (std::vector<std::string>{"100", "30", "3000", "1"}));
  EXPECT_EQ(side, 400);
  EXPECT_EQ(histogram_height, 66);
  // 1 ms gave 30 counts, so the search asked for 100 ms; the typed 25 ms
  // came during that pass and the step after it was skipped.
  EXPECT_EQ(camera_->exposures, (std::vector<uint32_t>{1, 100, 25, 100}));
  // The third pass at 25 ms gives 750 counts, and 25 * 3000 / 750 is 100 ms again. That fourth
  // exposure also shows that the search was still running after the toggle was turned off.
  EXPECT_EQ(control_->mGetExposureTime(), 100u);
}

TEST_F(CameraFocus, ClosingThePanelEndsTheRunAndTheToggleRestartsTheSearchAt1Ms) {
  make();
  during_pass(1, [](CCameraFocusPanel& p) {
    // The box starts out checked, so it is cleared first to make the toggle a change from off to
    // on.
    p.mSetChecked(FOCUS_AUTO_EXPOSE, false);
    toggle(p, FOCUS_AUTO_EXPOSE, true);
  });
  during_pass(2, [](CCameraFocusPanel& p) { ptest::deliver(p.mGetRecord(), CE_ESCAPE, 0); });
  run(3000, 5000);
  EXPECT_EQ(camera_->exposures.size(), 2u);
  EXPECT_EQ(camera_->exposures[0], 1u);
  // The user focuses again with the same camera: the run takes images again.
  during_pass(3, [](CCameraFocusPanel& p) { press(p, FOCUS_DONE); });
  run(3000, 5000);
  EXPECT_EQ(camera_->exposures.size(), 3u) << "a second focus run took no image";
}

// The colour is read after each drawing, so the list shows when it moves on: it changes with the
// second drawing, stays during the third while the grid is hidden, and is back at the first one's
// with the fourth.
TEST_F(CameraFocus, TheGridAlternatesItsColourWithEveryDrawingWhileItIsShown) {
  make();
  std::vector<int> colours;
  during_pass(2, [&](CCameraFocusPanel& p) {
    Gvrwin* view = p.mGetControlWindow(FOCUS_IMAGE);
    ASSERT_TRUE(view && view->gc);
    auto draw = [&] {
      p.mDrawImage(view->gc);
      colours.push_back(p.mNextGridColour());
    };
    draw();
    draw();
    toggle(p, FOCUS_SHOW_GRID, false);
    EXPECT_FALSE(p.mShowsGrid());
    draw();
    toggle(p, FOCUS_SHOW_GRID, true);
    draw();
    press(p, FOCUS_DONE);
  });
  run(3000, 5000);
  // An ASSERT inside the step leaves only the step, not the test, so the count is checked here
  // before the list is indexed.
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_NE(colours[0], colours[1]);
  EXPECT_EQ(colours[2], colours[1]) << "no grid drawn, no colour taken";
  EXPECT_EQ(colours[3], colours[0]);
  for (int c : colours) EXPECT_TRUE(c == 221 || c == 224) << c;
}

TEST_F(CameraFocus, ACameraFailureClosesThePanelAndLeavesTheRun) {
  make();
  // The first image is read normally; the fault is set during the second pass, whose exposure is
  // therefore the last one recorded.
  during_pass(2, [this](CCameraFocusPanel&) { camera_->readout_fails = true; });
  try {
    run(3000, 5000);
    ADD_FAILURE() << "the failure was not passed on";
  } catch (const CTLCameraException& e) {
    EXPECT_STREQ(e.text(), "Camera readout failed.");
  }
  EXPECT_EQ(control_->mGetFocusPanel(), nullptr);
  EXPECT_EQ(camera_->exposures.size(), 2u);
}

}  // namespace
