// The Synthetic Gel Generator panel as a user sees it under a window
// manager, with its initial values.
#include <gtest/gtest.h>

#include "detection/synthetic_gel_panel.h"
#include "panels/text_fields.h"
#include "testing/panel_x11_fixture.h"

TEST_F(X11Test, SyntheticGelGeneratorPanelWithItsInitialValues) {
  GV_SKIP_WITHOUT_X11();
  textfield_install_hooks();
  auto* panel = new CSyntheticGelGeneratorPanel;
  panel->mShow(PNL_OPEN_MODELESS);
  serve(900);
  plat::Surface shot = screenshot("synthetic_gel_generator_x11");
  EXPECT_GT(shot.width(), 0);
  EXPECT_TRUE(panel->mIsChecked(SYNTH_GEL_SIGMA_FOLLOWS_Y));
  EXPECT_FALSE(panel->mIsChecked(SYNTH_GEL_STREAKS));
  delete panel;
  serve(200);
}
