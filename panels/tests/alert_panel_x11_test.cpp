// An alert on a real X server under a window manager, kept as a screenshot
// in the build's test output.
#include <memory>

#include "panels/alert_panel.h"
#include "panels/scroll_bars.h"
#include "testing/panel_x11_fixture.h"

// The window a user answers: the query icon, the message, the detail and
// the three buttons with theirs, Yes the default.
TEST_F(X11Test, AlertShowsItsIconTextsAndButtons) {
  GV_SKIP_WITHOUT_X11();
  scrollbar_install_hooks();
  auto alert = std::make_unique<CAlertPanel>("Save changes to gel A2?", alert_kind_icon(ALERT_KIND_QUERY), nullptr);
  alert->mSetDetail("The spots detected since the last save\nare lost when the gel is closed without saving.");
  alert->mAddButton("Yes", alert_button_icon("Yes"), 0, true);
  alert->mAddButton("No", alert_button_icon("No"), 1, false);
  // Shown without a run of its own, so that the test can look at it.
  alert->mShow(PNL_OPEN_MODELESS);
  pnl* r = alert->mGetRecord();
  ASSERT_NE(r->window, nullptr);
  serve(600);
  plat::Surface s = screenshot("alert_panel");
  EXPECT_GT(s.width(), 0);
  EXPECT_EQ(r->default_ident, ALERT_ID_FIRST_BUTTON);
  // The window is the size its layout asked for, at least the alert's
  // minimum width.
  EXPECT_GE(r->panel_width, 320);
  alert->mClose();
}
