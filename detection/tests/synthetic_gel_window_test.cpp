// The Synthetic Gel Generator panel in its window: the command opens one
// modelessly, the boxes start as the panel's options, and Cancel closes
// and deletes it.
#include <gtest/gtest.h>

#include "detection/synthetic_gel_panel.h"
#include "panels/text_fields.h"
#include "testing/panel_fixture.h"
#include "testing/panel_run.h"
#include "window/panels/panel_lifecycle.h"

namespace {

struct SgwPanel : CSyntheticGelGeneratorPanel {
  bool* gone;
  explicit SgwPanel(bool* g) : gone(g) {}
  ~SgwPanel() override { *gone = true; }
};

class SyntheticGelWindow : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    textfield_install_hooks();
  }
};

TEST_F(SyntheticGelWindow, OpensModelesslyAndCancelDeletesIt) {
  bool gone = false;
  auto* panel = new SgwPanel(&gone);
  panel->mSetOption(SYNTH_GEL_STREAKS, true);
  panel->mShow(PNL_OPEN_MODELESS);
  settle();
  ASSERT_TRUE(panel_is_open(panel->mGetRecord()));
  EXPECT_TRUE(panel->mIsChecked(SYNTH_GEL_SIGMA_FOLLOWS_Y));
  EXPECT_TRUE(panel->mIsChecked(SYNTH_GEL_STREAKS));
  EXPECT_FALSE(panel->mIsChecked(SYNTH_GEL_SHOT_NOISE));
  // A box the user clicked is what the next gel reads.
  panel->mSetChecked(SYNTH_GEL_SHOT_NOISE, true);
  ptest::deliver(panel->mGetRecord(), CE_ACTION, SYNTH_GEL_SHOT_NOISE);
  EXPECT_TRUE(panel->mSettings().shot_noise);
  ptest::deliver(panel->mGetRecord(), CE_ACTION, SYNTH_GEL_CANCEL);
  EXPECT_TRUE(gone);
}

TEST_F(SyntheticGelWindow, TheCommandOpensAPanel) {
  const std::size_t before = panel_live_panels().size();
  EXPECT_EQ(cmd_synthetic_gel_generator(nullptr), 0);
  settle();
  ASSERT_EQ(panel_live_panels().size(), before + 1);
  pnl* record = panel_live_panels().back();
  EXPECT_TRUE(panel_is_open(record));
  ptest::deliver(record, CE_ACTION, SYNTH_GEL_CANCEL);
  EXPECT_EQ(panel_live_panels().size(), before);
}

}  // namespace
