// The plate type part of an excision tool's panel with the cutters behind
// it: a plate type whose well A1 the preferred cutter has not calibrated is
// refused with its own message, the others are selected.
#include "excision/excision_option_components.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cutters/cutter_settings.h"
#include "cutters/cutters_install.h"
#include "cutters/tests/test_cutter.h"
#include "excision/excision_tool_options.h"
#include "excision/spot_cutter.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "testing/panel_run.h"
#include "testing/popup_picks.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// Base of the component's control idents. The component is created with it, so click() and text()
// can take a plain PLATE_TYPE_ offset and add it themselves.
constexpr int32_t kFirst = 600;

class PlateHost : public CPanel {
 public:
  // Has to be set before the panel is shown, because mBuildControls uses it without a null check.
  std::unique_ptr<CExcisionToolOptionsPlateTypePanelComponent> plates;
  void mBuildControls() override {
    PanelBuilder root(this);
    plates->mBuildControls(root, ROW_NEW);
  }
};

// Sets up the window world before the cutter world and takes them down in the reverse order.
// options_ goes only with the fixture itself, so it outlives the component it made.
class PlateTypeComponent : public WindowTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    scrollbar_install_hooks();
    set_up();
    cutters_install_services();
    // The preferred cutter has calibrated well A1 of the 96-well plate only.
    spot_cutter_set_creator([](int model, bool robot, bool camera) -> std::unique_ptr<CSpotCutter> {
      auto c = std::make_unique<cutter_test::TestCutter>(model, robot, camera, CRealRect(), CRealRect(), CRealSize());
      c->settings.mMtp96Origin = {12, 80};
      // One zero coordinate is enough to count as uncalibrated: the tubes are refused below
      // although their y is 80. The 384-well origin is left at its default and is refused as well.
      c->settings.mTube96Origin = {0, 80};
      return c;
    });
    // Loaded before it is changed, so that saving alters the model and keeps the other
    // preferences.
    CSpotCutterMiscSettings prefs;
    prefs.mLoad();
    prefs.mModel = CSpotCutterTypes::kModelStrenixGelHead;
    ASSERT_TRUE(prefs.mSave()) << prefs.mFailure;
    options_ = std::make_unique<CExcisionToolOptions>();
  }
  void TearDown() override {
    // Still null when a test ends before open(). The component is released before the panel it was
    // made for.
    if (panel_) {
      panel_->plates.reset();
      delete panel_;
    }
    panel_base_reset();
    tear_down();
    WindowTest::TearDown();
  }
  void open(bool offer_tubes, bool check_well_a1) {
    panel_ = new PlateHost;
    panel_->plates = options_->mNewPlateTypeComponent(panel_, kFirst, offer_tubes, check_well_a1);
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    panel_->plates->mUpdate();
  }
  // Checks the control before delivering the action, as a real press does. A refused type
  // therefore has to put the radio back itself.
  void click(int32_t offset) {
    panel_->mSetChecked(kFirst + offset, true);
    ptest::deliver(panel_->mGetRecord(), CE_ACTION, kFirst + offset);
  }
  // A missing control and one without text both give an empty string, so the comparison fails
  // instead of the test crashing.
  std::string text(int32_t offset) const {
    const pel* e = panel_find_pel(panel_->mGetRecord(), kFirst + offset);
    return e && e->text ? e->text : "";
  }

  std::unique_ptr<CExcisionToolOptions> options_;
  PlateHost* panel_ = nullptr;
};

TEST_F(PlateTypeComponent, AnUncalibratedWellA1RefusesItsTypeAndTheSelectionStays) {
  open(true, true);
  EXPECT_TRUE(panel_->mIsChecked(kFirst + PLATE_TYPE_96));
  EXPECT_EQ(text(PLATE_TYPE_96_VOLUME), "0.15");
  EXPECT_EQ(text(PLATE_TYPE_384_VOLUME), "0.05");
  EXPECT_EQ(text(PLATE_TYPE_TUBE_VOLUME), "1.00");
  struct Case {
    int32_t radio;
    int selected_after;
    const char* refusal;
  };
  // Type 1 is selected at the start, so each case must end at 1: the first two by refusal, the
  // last by choosing the calibrated type again, which raises no alert.
  const std::vector<Case> cases = {
      {PLATE_TYPE_384, 1, "Well A1 is not calibrated for 384-well plates."},
      {PLATE_TYPE_TUBE, 1, "Well A1 is not calibrated for 96-tube plates."},
      {PLATE_TYPE_96, 1, nullptr},
  };
  for (const Case& c : cases) {
    alerts_.alerts.clear();
    click(c.radio);
    EXPECT_EQ(options_->mGetSelectedPlateType(), c.selected_after) << c.radio;
    EXPECT_EQ(alerts_.alerts, c.refusal ? std::vector<std::string>{std::string(c.refusal) + "|"}
                                        : std::vector<std::string>{})
        << c.radio;
    EXPECT_TRUE(panel_->mIsChecked(kFirst + PLATE_TYPE_96)) << "the radio shows the selection kept";
  }
}

TEST_F(PlateTypeComponent, WithoutTheCheckAnyTypeIsTakenAndTheOrderFollowsItsRadios) {
  open(false, false);
  EXPECT_FALSE(panel_->mIsControlShown(kFirst + PLATE_TYPE_TUBE_FRAME)) << "no tubes offered";
  click(PLATE_TYPE_384);
  EXPECT_EQ(options_->mGetSelectedPlateType(), 2);
  EXPECT_TRUE(alerts_.alerts.empty());
  EXPECT_FALSE(panel_->mIsChecked(kFirst + PLATE_TYPE_96));
  click(PLATE_TYPE_BY_COLUMNS);
  EXPECT_EQ(options_->mGetLoadingOrder(), 2);
  EXPECT_FALSE(panel_->mIsChecked(kFirst + PLATE_TYPE_BY_ROWS));
}

TEST_F(PlateTypeComponent, APickedVolumeSelectsItsTypeWhenItsWellA1IsCalibrated) {
  open(true, true);
  // Selecting directly on the options passes no calibration check. Starting from 3 makes the later
  // 1 prove that the pick moved the selection.
  options_->mSelectPlateType(3);  // as a file could have it
  panel_->plates->mUpdate();
  // Arranged before the click, since the list opens while the click is being handled.
  atest::pick_popup_row_next(2);
  click(PLATE_TYPE_96_PICK);
  EXPECT_EQ(options_->mGetSelectedPlateType(), 1);
  EXPECT_FLOAT_EQ(options_->mGetSelectedVolume(1), 0.25f);
  EXPECT_EQ(text(PLATE_TYPE_96_VOLUME), "0.25");

  alerts_.alerts.clear();
  atest::pick_popup_row_next(3);
  // Volume and type are decided separately: 0.4 is stored for type 2 while the selection stays at
  // 1.
  click(PLATE_TYPE_384_PICK);
  EXPECT_FLOAT_EQ(options_->mGetSelectedVolume(2), 0.4f) << "the volume is taken";
  EXPECT_EQ(options_->mGetSelectedPlateType(), 1) << "but the type is refused";
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Well A1 is not calibrated for 384-well plates.|"});

  atest::close_popup_next();
  click(PLATE_TYPE_96_PICK);
  EXPECT_FLOAT_EQ(options_->mGetSelectedVolume(1), 0.25f) << "closing the list changes nothing";
}

}  // namespace
