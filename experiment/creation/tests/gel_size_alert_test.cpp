// The gel size dialog as the size edit runs it: the scan shown in an image
// window of the gel's proportions, the width entry that refuses unusable
// values and warns of untypical ones, and the count of members the width
// goes to.
#include "experiment/creation/gel_size_alert_panel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detection/tests/gel_window_fixture.h"
#include "shell/text_inputs.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/gel_tiff.h"
#include "testing/panel_run.h"
#include "shell/item_list.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

// The Apply button the size edit gives the dialog.
constexpr int kApplyIndex = 0;

class GelSizeAlert : public gwtest::GelWindowTest {
 protected:
  void TearDown() override {
    // Giving up the last hold deletes a scan, as closing its document does.
    for (Wsitem* item : scans_) item->mReleaseClaim(&held, this);
    scans_.clear();
    GelWindowTest::TearDown();
  }

  // A camera scan of a gel in the workset: pixels of a small gel, the
  // physical size given.
  WsScnFileItem* camera_scan(int columns, int rows, float width_mm, float height_mm) {
    std::unique_ptr<ScanImage> s(scn_new(columns, rows, 2, width_mm, height_mm));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) s->pix16[size_t(y) * size_t(columns) + size_t(x)] = gvtest::gelValue(x, y, columns, rows);
    s->mReleasePixels(true, true);
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, "camera gel", 1, 1, 1);
    item->mAttachToRoot(false);
    // Held as the size edit holds the scans it opens.
    item->mAddClaim(&held, this, WS_CLAIM_HOLD, "test");
    scans_.push_back(item);
    return item;
  }

  // Runs the dialog as the size edit does; the step runs while it is up.
  static int run(CGelSizeAlertPanel& panel, std::function<void(CGelSizeAlertPanel&)> step) {
    panel.mAddButton("Apply", ALERT_ICON_APPLY, kApplyIndex, true);
    panel.mShowCancel(true);
    atest::once_running([&panel, step] {
      step(panel);
      plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + kApplyIndex));
    });
    return panel.mRun();
  }

  // Types the text into the width entry and commits it, as leaving the
  // entry does.
  static void enter_width(CGelSizeAlertPanel& panel, const char* text) {
    shell_input_show(&panel, GSA_ID_WIDTH, text);
    ptest::deliver(panel.mGetRecord(), CE_TEXT_COMMIT, GSA_ID_WIDTH);
  }

  static void held(int, Wsitem*, void*) {}
  std::vector<Wsitem*> scans_;
};

}  // namespace

TEST_F(GelSizeAlert, TheScanIsShownInAWindowOfTheGelsProportionsWithItsWidth) {
  const struct {
    float width, height;
    int window_width, window_height;
  } cases[] = {
      {200, 250, 200, 250},  // taller than wide: the width is the short side
      {300, 150, 400, 200},
      {120, 120, 200, 200},
      {0, 0, 200, 200},  // a scan without a size shows square
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    WsScnFileItem* scan = camera_scan(160, 200, c.width, c.height);
    CGelSizeAlertPanel panel(scan, 1, nullptr);
    EXPECT_EQ(panel.mMessage(), "Please enter the width in mm of the area on the gel\nthat is visible in the window below.");
    EXPECT_EQ(panel.mMessageIcon(), ALERT_ICON_QUERY);
    Wsitem* shown = nullptr;
    std::string width_text;
    int w = 0, h = 0;
    bool count_line = true;
    EXPECT_EQ(run(panel,
                  [&](CGelSizeAlertPanel& p) {
                    Gvrwin* window = p.mGetControlWindow(GSA_ID_IMAGE);
                    ASSERT_NE(window, nullptr);
                    shown = gvrwin_slot_item(window);
                    p.mGetControlWindowSize(GSA_ID_IMAGE, &w, &h);
                    width_text = p.mGetWidthText();
                    count_line = pnl_find(p.mGetRecord(), GSA_ID_MEMBER_COUNT) != nullptr;
                  }),
              kApplyIndex);
    EXPECT_EQ(shown, scan);
    EXPECT_EQ(w, c.window_width);
    EXPECT_EQ(h, c.window_height);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2f", double(c.width));
    EXPECT_EQ(width_text, expected);
    EXPECT_FALSE(count_line) << "one member needs no count";
    EXPECT_FLOAT_EQ(panel.mGetWidth(), c.width);
  }
}

TEST_F(GelSizeAlert, SeveralMembersAreToldHowManyTakeTheSize) {
  WsScnFileItem* scan = camera_scan(160, 200, 80, 100);
  CGelSizeAlertPanel panel(scan, 3, nullptr);
  std::string line;
  run(panel, [&](CGelSizeAlertPanel& p) {
    if (pel* e = pnl_find(p.mGetRecord(), GSA_ID_MEMBER_COUNT); e && e->text) line = e->text;
  });
  EXPECT_EQ(line, "Size will be applied to 3 selected members.");
}

TEST_F(GelSizeAlert, TheWidthEntryRefusesUnusableValuesAndWarnsOfUntypicalOnes) {
  const struct {
    const char* typed;
    const char* alert;  // null: none
    float width;        // the width after the entry; 80 is the scan's
    const char* shown;  // what the entry shows afterwards
  } cases[] = {
      {"5", "This value is too small to be usable (< 10).", 80, "80.00"},
      {"9.99", "This value is too small to be usable (< 10).", 80, "80.00"},
      {"gel", "This value is too small to be usable (< 10).", 80, "80.00"},
      {"1500", "This value is too large to be usable(> 1000).", 80, "80.00"},
      {"450", "This value is outside the typical range for gels (40-400)", 450, "450.00"},
      {"30", "This value is outside the typical range for gels (40-400)", 30, "30.00"},
      {"10", "This value is outside the typical range for gels (40-400)", 10, "10.00"},
      {"120.5", nullptr, 120.5f, "120.50"},
      {"400", nullptr, 400, "400.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    WsScnFileItem* scan = camera_scan(160, 200, 80, 100);
    CGelSizeAlertPanel panel(scan, 1, nullptr);
    alert_answers::shown().clear();
    run(panel, [&](CGelSizeAlertPanel& p) {
      if (c.alert) alert_answers::answer_next(0);
      enter_width(p, c.typed);
    });
    // The entry's text as the panel left it.
    const std::string after = panel.mGetWidthText();
    if (c.alert) EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{c.alert});
    else EXPECT_TRUE(alert_answers::shown().empty());
    EXPECT_FLOAT_EQ(panel.mGetWidth(), c.width);
    EXPECT_EQ(after, c.shown);
  }
}
