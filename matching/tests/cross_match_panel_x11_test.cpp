// The cross matching panel as a user sees it under a window manager: the
// experiment window laid out to its left, the counts of a matched group.
#include <gtest/gtest.h>

#include "matching/cross_match_panel.h"
#include "matching/tests/cross_match_fakes.h"
#include "panels/text_fields.h"
#include "testing/panel_x11_fixture.h"

TEST_F(X11Test, CrossMatchPanelBesideItsExperimentWindow) {
  GV_SKIP_WITHOUT_X11();
  textfield_install_hooks();
  xmtest::FakeExperiment experiment;
  xmtest::FakeTools tools;
  tools.log.settings = "Replicate Settings";
  Imgbox box{{40, 200}, {700, 700}};
  auto display = std::make_unique<Gvrwin>("Experiment", &box, 0x1, 13);
  experiment.display = display.get();
  matching_set_experiment_services(&experiment);
  cross_match_set_experiment_services(&experiment);
  matching_set_tools_services(&tools);
  cross_match_reset();
  auto* panel = new CrossMatchPanel(xmtest::experiment_id(), 2);
  panel->mShow(PNL_OPEN_MODELESS);
  serve(900);
  plat::Surface shot = screenshot("cross_match_panel_x11");
  EXPECT_GT(shot.width(), 0);
  EXPECT_TRUE(panel->mMovedExperimentWindow());
  EXPECT_STREQ(panel->mSingleText(), "12");
  delete panel;
  serve(200);
  cross_match_reset();
  matching_set_tools_services(nullptr);
  cross_match_set_experiment_services(nullptr);
  matching_set_experiment_services(nullptr);
}
