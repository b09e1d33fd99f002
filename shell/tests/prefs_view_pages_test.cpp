// The Display and Toolbars tabs (and the lane settings, which this product
// does not show): numbers held to their ranges with the old value kept,
// radio buttons that stand for two preferences or a bit of one.
#include "shell/prefs_view_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/prefs_pages.h"
#include "shell/tests/prefs_dialog_fixture.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_element_state.h"

namespace {

using prefs_dialog_test::PrefsWorld;

// Works the Display and Toolbars tabs by typing into fields and choosing buttons, then compares
// the dialog's working copy, the text shown and the alerts recorded. Values reach
// user_preferences() with OK and are dropped with Cancel, and each test ends with one of the two.
// The view pages are added after the window and the preferences' folders are set up, and are reset
// after each test.
class PrefsViewPages : public WindowTest, public PrefsWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    prefs_add_view_pages();
  }
  void TearDown() override {
    tear_down();
    prefs_pages_reset();
    panel_base_reset();
    WindowTest::TearDown();
  }
  // Switches the radio button on and then presses it, in that order, as the tests expect the
  // preference to follow. The last argument is true here, where the check box in the tool help
  // test passes false.
  static void choose(CSkelParamPrefs* d, int32_t ident) {
    panel_set_element_on(d->mGetRecord(), ident, true, false, true);
    press(d, ident);
  }
  static std::string shown(CSkelParamPrefs* d, int32_t ident) {
    const char* t = panel_find_pel(d->mGetRecord(), ident)->text;
    return t ? t : "";
  }
};

TEST_F(PrefsViewPages, DisplayNumbersKeepTheirRangeAndTheRadiosTheirPreferences) {
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_DISPLAY);
  EXPECT_EQ(shown(d, PREFS_DISPLAY_ZOOM), "10.0");
  // One value below the range, one above, one that is no number and one empty; each must leave
  // 10.0 both stored and shown.
  for (const char* bad : {"0.5", "100.5", "ten", ""}) {
    commands.alerts.clear();
    type(d, PREFS_DISPLAY_ZOOM, bad);
    EXPECT_EQ(commands.alerts, (std::vector<std::string>{"Please enter a numeric value\nbetween 1.0 and 100.0.|"}))
        << bad;
    EXPECT_FLOAT_EQ(d->mEdited().display.percent_zoom, 10.0f) << bad;
    EXPECT_EQ(shown(d, PREFS_DISPLAY_ZOOM), "10.0") << bad;
  }
  // 100 itself is accepted, so the upper end belongs to the range.
  type(d, PREFS_DISPLAY_PAN, "100");
  EXPECT_FLOAT_EQ(d->mEdited().display.percent_pan, 100.0f);

  // Three buttons share two flags: filtered sets images alone, raw sets scans alone, and Gaussian
  // clears both.
  struct Type {
    int32_t button;
    bool scans, images;
  };
  for (const Type& t : {Type{PREFS_DISPLAY_FILTERED, false, true}, Type{PREFS_DISPLAY_GAUSSIAN, false, false},
                        Type{PREFS_DISPLAY_RAW, true, false}}) {
    choose(d, t.button);
    EXPECT_EQ(d->mEdited().gel.show_gel_scans, t.scans) << t.button;
    EXPECT_EQ(d->mEdited().gel.show_gel_images, t.images) << t.button;
  }
  // The two buttons differ in one bit of the preference: 1032 is 1024 + 8, so Multiple sets the 8
  // and Single clears it while the 1024 stays.
  choose(d, PREFS_DISPLAY_MULTIPLE);
  EXPECT_EQ(d->mEdited().gel.deflt_disp_set, 1032);
  choose(d, PREFS_DISPLAY_SINGLE);
  EXPECT_EQ(d->mEdited().gel.deflt_disp_set, 1024);
  // The lane products' rows are not this product's.
  EXPECT_EQ(panel_find_pel(d->mGetRecord(), PREFS_DISPLAY_BRACKETS), nullptr);
  EXPECT_EQ(panel_find_pel(d->mGetRecord(), PREFS_LANES_BACKUPS), nullptr);
  // Chosen again so that the value saved by OK is 1032 and cannot be mistaken for the 1024 that
  // Single left.
  choose(d, PREFS_DISPLAY_MULTIPLE);
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_EQ(user_preferences().gel.deflt_disp_set, 1032);
  EXPECT_FLOAT_EQ(user_preferences().display.percent_pan, 100.0f);
}

TEST_F(PrefsViewPages, ToolHelpTimesTakeNoNegativeNumber) {
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_TOOLBARS);
  EXPECT_STREQ(panel_find_pel(d->mGetRecord(), PREFS_GUIDE_AUTO)->text, "Show Quick Guide at startup");
  commands.alerts.clear();
  type(d, PREFS_GUIDE_DWELL, "-1");
  EXPECT_EQ(commands.alerts, (std::vector<std::string>{"Bad value.|Must be greater than 0."}));
  EXPECT_FLOAT_EQ(d->mEdited().guide.tool_help_dwell, 1.5f);
  // Zero is taken and stored, unlike the negative number typed into the dwell field above.
  type(d, PREFS_GUIDE_PERSIST, "0");
  EXPECT_FLOAT_EQ(d->mEdited().guide.tool_help_persist, 0.0f);
  choose(d, PREFS_GUIDE_EXPANDED);
  EXPECT_EQ(d->mEdited().guide.palette_orient, 2);
  choose(d, PREFS_TOOLBAR_RIGHT);
  EXPECT_EQ(d->mEdited().guide.toolbar_placement, 1);
  panel_set_element_on(d->mGetRecord(), PREFS_GUIDE_ON_TOP, true, false, false);
  press(d, PREFS_GUIDE_ON_TOP);
  EXPECT_TRUE(d->mEdited().guide.guide_always_on_top);
  // The working copy has the flag set at this point, so finding it false in the saved preferences
  // shows that Cancel dropped the edit.
  press(d, PREFS_CANCEL);
  EXPECT_FALSE(user_preferences().guide.guide_always_on_top);
}

}  // namespace
