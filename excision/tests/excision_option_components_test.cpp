// The cut options part of an excision tool's panel: what it shows of the
// options and what its controls change, the typed maximum refused outside
// its range.
#include "excision/excision_option_components.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "excision/excision_tool_options.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "shell/install_paths.h"
#include "panels/scroll_bars.h"
#include "testing/panel_run.h"
#include "testing/popup_picks.h"
#include "testing/recorded_alerts.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace {

constexpr int32_t kFirst = 400;

class HostPanel : public CPanel {
 public:
  std::unique_ptr<CExcisionToolOptionsCutOptionsPanelComponent> cut;
  void mBuildControls() override {
    PanelBuilder root(this);
    cut->mBuildControls(root, ROW_NEW);
  }
};

class CutOptionsComponent : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    scrollbar_install_hooks();
    saved_ = install_paths();
    install_paths().user_prm_dir = tmp_.root();
    app_set_commands(&alerts_);
    options_ = std::make_unique<CExcisionToolOptions>();
    panel_ = new HostPanel;
    panel_->cut = options_->mNewCutOptionsComponent(panel_, kFirst);
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    panel_->cut->mUpdate();
  }
  void TearDown() override {
    panel_->cut.reset();
    delete panel_;
    panel_base_reset();
    app_set_commands(nullptr);
    install_paths() = saved_;
    WindowTest::TearDown();
  }
  std::string text(int32_t offset) const {
    const pel* e = panel_find_pel(panel_->mGetRecord(), kFirst + offset);
    return e && e->text ? e->text : "";
  }
  void click(int32_t offset, bool checked) {
    panel_->mSetChecked(kFirst + offset, checked);
    ptest::deliver(panel_->mGetRecord(), CE_ACTION, kFirst + offset);
  }
  void type(const std::string& typed) {
    panel_find_pel(panel_->mGetRecord(), kFirst + CUT_OPTIONS_MAX)->mSetText(typed.c_str());
    ptest::deliver(panel_->mGetRecord(), CE_TEXT_COMMIT, kFirst + CUT_OPTIONS_MAX);
  }

  TempDir tmp_{"cut_options"};
  InstallPaths saved_;
  gvtest::RecordedAlerts alerts_;
  std::unique_ptr<CExcisionToolOptions> options_;
  HostPanel* panel_ = nullptr;
};

TEST_F(CutOptionsComponent, ShowsTheOptionsAndItsControlsChangeThem) {
  EXPECT_EQ(panel_->cut->mLastIdent(), kFirst + 12);
  EXPECT_FALSE(panel_->mIsChecked(kFirst + CUT_OPTIONS_MULTI));
  EXPECT_FALSE(panel_->mIsEnabled(kFirst + CUT_OPTIONS_MAX)) << "the maximum waits for multiple cuts";
  EXPECT_EQ(text(CUT_OPTIONS_MAX), "3");
  EXPECT_TRUE(panel_->mIsChecked(kFirst + CUT_OPTIONS_TIP_15));
  EXPECT_EQ(text(CUT_OPTIONS_MATERIAL), "Free gel");

  click(CUT_OPTIONS_MULTI, true);
  EXPECT_TRUE(options_->mGetMultipleCuts());
  EXPECT_TRUE(panel_->mIsEnabled(kFirst + CUT_OPTIONS_MAX));
  click(CUT_OPTIONS_TIP_10, true);
  EXPECT_EQ(options_->mGetTipChoice(), CExcisionToolOptions::kTip10);
  EXPECT_FALSE(panel_->mIsChecked(kFirst + CUT_OPTIONS_TIP_15));

  struct Typed {
    const char* text;
    int stored;
    std::size_t alerts;
  };
  for (const Typed& t : std::vector<Typed>{{"7", 7, 0}, {"25", 7, 1}, {"0", 7, 1}, {"11", 11, 0}}) {
    alerts_.alerts.clear();
    type(t.text);
    EXPECT_EQ(options_->mGetMaxCuts(), t.stored) << t.text;
    EXPECT_EQ(alerts_.alerts.size(), t.alerts) << t.text;
    EXPECT_EQ(text(CUT_OPTIONS_MAX), std::to_string(t.stored)) << "the field shows the kept value";
  }

  panel_->cut->mSetMultipleCutsOffered(false);
  EXPECT_FALSE(panel_->mIsEnabled(kFirst + CUT_OPTIONS_MULTI_FRAME));
  EXPECT_FALSE(panel_->mIsChecked(kFirst + CUT_OPTIONS_MULTI));
  EXPECT_EQ(text(CUT_OPTIONS_MAX), "");
  EXPECT_TRUE(options_->mGetMultipleCuts()) << "the option itself stays";
}

TEST_F(CutOptionsComponent, TheMaterialIsPickedFromTheAllowedOnes) {
  options_->mSetAllowedMaterials({2, 3});
  panel_->cut->mUpdate();
  EXPECT_EQ(text(CUT_OPTIONS_MATERIAL), "Plastic-backed gel") << "the first allowed one";
  atest::pick_popup_row_next(1);
  click(CUT_OPTIONS_MATERIAL_PICK, false);
  EXPECT_EQ(options_->mGetMaterial(), 3);
  EXPECT_EQ(text(CUT_OPTIONS_MATERIAL), "Glass-backed gel");
  atest::close_popup_next();
  click(CUT_OPTIONS_MATERIAL_PICK, false);
  EXPECT_EQ(options_->mGetMaterial(), 3) << "closing the list changes nothing";
}

}  // namespace
