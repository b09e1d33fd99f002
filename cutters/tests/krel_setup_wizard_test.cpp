// The first model's setup wizard on the headless screen, its cutter on the
// robot simulator's pseudo-terminal (testing/krel_robot_sim.h): the order
// of the pages on a first calibration and a recalibration, the skip to the
// plate pages, the sliders' span, another container, the margin's range
// and the summary that the setup log keeps.
#include "cutters/krel_setup_wizard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cutters/cutters_install.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/robot_port_settings.h"
#include "cutters/spot_cutter_calibration.h"
#include "testing/calibration_fixture.h"
#include "cutters/tests/test_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/sliders_gauges.h"
#include "testing/krel_robot_sim.h"
#include "testing/panel_fixture.h"
#include "testing/panel_run.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/windows/gvrwin.h"
#include "foundation/image_state.h"
#include "foundation/large_memory.h"
#include "testing/shown_scans.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/tests/windowed_fixture.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"
#include "shell/item_list.h"

namespace {

using gvtest::KrelRobotSim;

constexpr const char* kTimeScale = "0.03";
constexpr int kModel1 = CSpotCutterTypes::kModelKarvosta25;
// Model 1's plotter unit (mm).
constexpr double kUnitMm = 0.01;
constexpr int32_t kWizFirst = CKrelSetupWizardPanel::kFirstIdent;

// The model with its focusing counted: the camera is simulated.
class WizardCutter : public CKrelSpotCutter {
 public:
  using CKrelSpotCutter::CKrelSpotCutter;
  void mFocus() override { ++*focused; }
  // A raw image of the light asked: a small ramp under the workset's root.
  Wsitem* mAcquireRawImage(int light_option) override {
    raw_lights->push_back(light_option);
    constexpr int kSide = 8;
    std::vector<uint16_t> ramp(kSide * kSide);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint16_t(i * 1000);
    return gvtest::workset_scan(ramp, kSide, kSide, uint32_t(ramp.back()));
  }
  int* focused = nullptr;
  std::vector<int>* raw_lights = nullptr;
};

// The calibration steps succeed and are counted.
class StepsWizard : public CKrelSetupWizardPanel {
 public:
  void mRunFlatFieldStep() override { steps.push_back("field"); }
  void mRunLensStep() override { steps.push_back("lens"); }
  void mRunRobotStep() override { steps.push_back("robot"); }
  std::vector<std::string> steps;
};

class KrelWizard : public PanelTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    slider_gauge_install_hooks();
    set_up();
    cutters_install_services();
    prefer_model(kModel1);
    CSpotCutterRobotPortSettings line(kModel1);
    line.m_devicePath = pty_.slavePath();
    line.mSave();
    // Every cutter the wizard makes drives the simulator; the camera is
    // simulated.
    spot_cutter_set_creator([this](int model, bool, bool) -> std::unique_ptr<CSpotCutter> {
      auto cutter = std::make_unique<WizardCutter>(model, false, true);
      cutter->focused = &focused_;
      cutter->raw_lights = &raw_lights_;
      return cutter;
    });
  }
  void TearDown() override {
    delete wizard_;
    tear_down();
    PanelTest::TearDown();
  }

  // A stored complete calibration: the wizard then recalibrates.
  static void store_calibration() {
    CKrelSpotCutter saver(kModel1, true, true);
    CSpotCutterCalibration calibration(&saver);
    cutter_test::fill_calibration(calibration.mRecord());
    calibration.mSave(true);
  }
  StepsWizard* open() {
    try {
      wizard_ = new StepsWizard;
    } catch (const CTLException& e) {
      ADD_FAILURE() << "the wizard did not open: " << e.text();
      throw;
    }
    wizard_->mShowDefault();
    settle();
    return wizard_;
  }
  void press(int32_t ident) {
    ptest::deliver(wizard_->mGetRecord(), CE_ACTION, ident);
    settle();
  }
  void next() { press(kWizFirst + WIZ_NEXT); }
  void slide(int32_t ident, float value) {
    panel_set_slider_value(wizard_->mGetRecord(), ident, value);
    ptest::deliver(wizard_->mGetRecord(), CE_PART, ident);
    settle();
  }
  int32_t page_ident() const { return wizard_->mPageIdent(wizard_->mCurrentPage()); }
  std::vector<std::string> titles() const {
    std::vector<std::string> t;
    for (int i = 0; i < wizard_->mPageCount(); ++i) t.push_back(wizard_->mPageTitle(i));
    return t;
  }
  bool has(int32_t ident) const { return pnl_find(wizard_->mGetRecord(), ident) != nullptr; }
  KrelRobotSim::Point head() {
    sim_.sync();
    return sim_.head().position;
  }
  static long units(float mm) { return std::lround(mm / kUnitMm); }
  static std::string log_text() {
    std::string text;
    sc_setup_log_read(text);
    return text;
  }

  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", kTimeScale};
  SerialPty pty_;
  KrelRobotSim sim_{pty_, {}};
  StepsWizard* wizard_ = nullptr;
  int focused_ = 0;
  std::vector<int> raw_lights_;
};

// The wizard with the workset and its windows, for the settings page's
// test image.
class KrelWizardImages : public KrelWizard, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    KrelWizard::SetUp();
    install();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(wstest::kWindowedPool, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    ws_install_services();
  }
  void TearDown() override {
    delete wizard_;
    wizard_ = nullptr;
    gfx_close_all_windows();
    gvrwin_run_queued_closes();
    uninstall();
    qvm_shutdown();
    image_render_set_services(nullptr);
    image_set_services(nullptr);
    workset_set_services(nullptr);
    KrelWizard::TearDown();
  }
  // Whether a watched item was destroyed.
  struct Watch {
    std::vector<std::string> heard;
    wstest::Claimant claimant{"test", &heard};
    explicit Watch(Wsitem* item) { claimant.watch(item); }
    bool gone() const {
      return std::find(heard.begin(), heard.end(), "test:" + std::to_string(WS_EVENT_DESTROYED)) != heard.end();
    }
  };
  wstest::Scratch pool_;
};

// A first calibration asks for the wash station second and focuses without
// asking; a recalibration asks for it before the summary and offers the
// focusing and the skip as check boxes.
TEST_F(KrelWizard, TheWashPageComesSecondOnAFirstCalibrationAndLastOnARecalibration) {
  const std::vector<std::string> plates(3, "Plate Position Calibration");
  const std::string wash = "Wash Station Position Calibration";
  struct Case {
    bool calibrated;
    std::vector<std::string> titles;
  };
  const std::vector<std::string> steps = {"Karvosta Calibration", "Flat Field Calibration", "Lens Calibration",
                                          "System Position Calibration"};
  auto order = [&](bool first) {
    std::vector<std::string> t = {"Karvosta Setup"};
    if (first) t.push_back(wash);
    t.insert(t.end(), steps.begin(), steps.end());
    t.insert(t.end(), plates.begin(), plates.end());
    if (!first) t.push_back(wash);
    t.push_back("Calibration Complete!");
    return t;
  };
  for (const Case& c : {Case{false, order(true)}, Case{true, order(false)}}) {
    SCOPED_TRACE(c.calibrated ? "recalibration" : "first calibration");
    if (c.calibrated) store_calibration();
    focused_ = 0;
    open();
    EXPECT_EQ(wizard_->mWasCalibrated(), c.calibrated);
    EXPECT_EQ(titles(), c.titles);
    EXPECT_FALSE(wizard_->mCutter()->mIsCalibrated()) << "the old calibration is ignored while the wizard runs";
    next();  // connects for real
    ASSERT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
    if (!c.calibrated) {
      EXPECT_EQ(page_ident(), KREL_PAGE_WASH);
      next();
    }
    EXPECT_EQ(page_ident(), KREL_PAGE_FOCUS);
    EXPECT_EQ(has(KREL_PAGE_FOCUS + KREL_FOCUS_DO_FOCUS), c.calibrated);
    EXPECT_EQ(has(KREL_PAGE_FOCUS + KREL_FOCUS_SKIP), c.calibrated);
    next();
    EXPECT_EQ(focused_, c.calibrated ? 0 : 1) << "a first calibration always focuses";
    EXPECT_EQ(page_ident(), KREL_PAGE_FIELD);
    next();
    next();
    next();
    EXPECT_EQ(wizard_->steps, (std::vector<std::string>{"field", "lens", "robot"}));
    EXPECT_EQ(page_ident(), KREL_PAGE_PLATE_SELECT);
    delete wizard_;
    wizard_ = nullptr;
    alerts_.alerts.clear();
  }
}

// "Skip to plate position step." goes straight to the container page and
// disables the focusing box while it is ticked.
TEST_F(KrelWizard, TheSkipGoesStraightToTheContainerPage) {
  store_calibration();
  open();
  next();
  ASSERT_EQ(page_ident(), KREL_PAGE_FOCUS);
  wizard_->mSetChecked(KREL_PAGE_FOCUS + KREL_FOCUS_SKIP, true);
  press(KREL_PAGE_FOCUS + KREL_FOCUS_SKIP);
  EXPECT_FALSE(wizard_->mIsEnabled(KREL_PAGE_FOCUS + KREL_FOCUS_DO_FOCUS));
  next();
  EXPECT_EQ(page_ident(), KREL_PAGE_PLATE_SELECT);
  EXPECT_TRUE(wizard_->steps.empty());
  EXPECT_EQ(focused_, 0);
}

// Each slider spans 5 mm either side of the model's default; the head goes
// where the slider puts the position, and leaving the page writes the
// change into the log.
TEST_F(KrelWizard, ASliderAtItsEndsPutsThePositionFiveMillimetresFromTheDefault) {
  open();
  next();
  ASSERT_EQ(page_ident(), KREL_PAGE_WASH);
  const CRealPoint d = wizard_->mCutter()->mGetDefaultWashPosition();
  const CRealPoint start = wizard_->mCutter()->mGetWashPosition();
  slide(KREL_PAGE_WASH + KREL_POSITION_X, 1.0f);
  slide(KREL_PAGE_WASH + KREL_POSITION_Y, 0.0f);
  const CRealPoint p = wizard_->mCutter()->mGetWashPosition();
  EXPECT_NEAR(p.m_x, d.m_x + kKrelSliderHalfSpanMm, 1e-4);
  EXPECT_NEAR(p.m_y, d.m_y - kKrelSliderHalfSpanMm, 1e-4);
  EXPECT_EQ(head(), (KrelRobotSim::Point{units(p.m_x), units(p.m_y)}));

  press(KREL_PAGE_WASH + KREL_POSITION_RESET);
  EXPECT_FLOAT_EQ(panel_get_slider_value(wizard_->mGetRecord(), KREL_PAGE_WASH + KREL_POSITION_X), 0.5f);
  EXPECT_EQ(head(), (KrelRobotSim::Point{units(d.m_x), units(d.m_y)}));
  slide(KREL_PAGE_WASH + KREL_POSITION_X, 0.0f);
  next();
  EXPECT_EQ(page_ident(), KREL_PAGE_FOCUS);
  const CRealPoint now = wizard_->mCutter()->mGetWashPosition();
  EXPECT_NEAR(now.m_x, d.m_x - kKrelSliderHalfSpanMm, 1e-4);
  char line[128];
  std::snprintf(line, sizeof line, "Changed wash station position from %g,%g to %g,%g\n", double(start.m_x),
                double(start.m_y), double(now.m_x), double(now.m_y));
  EXPECT_EQ(wizard_->mChanges(), line);
  EXPECT_NE(log_text().find(std::string(line, std::strlen(line) - 1)), std::string::npos) << log_text();
  CKrelSpotCutter stored(kModel1, true, true);
  EXPECT_NEAR(stored.mGetWashPosition().m_x, now.m_x, 1e-3) << "a first calibration saves the wash position";
}

// "Yes" on the other-container page returns to the container page with the
// type chosen before.
TEST_F(KrelWizard, YesOnTheOtherContainerPageReturnsToTheContainerPage) {
  store_calibration();
  open();
  next();
  wizard_->mSetChecked(KREL_PAGE_FOCUS + KREL_FOCUS_SKIP, true);
  next();
  ASSERT_EQ(page_ident(), KREL_PAGE_PLATE_SELECT);
  press(KREL_PAGE_PLATE_SELECT + KREL_SELECT_384);
  next();
  EXPECT_EQ(page_ident(), KREL_PAGE_PLATE_POSITION);
  next();
  ASSERT_EQ(page_ident(), KREL_PAGE_PLATE_MORE);
  wizard_->mSetChecked(KREL_PAGE_PLATE_MORE + KREL_MORE_YES, true);
  wizard_->mSetChecked(KREL_PAGE_PLATE_MORE + KREL_MORE_NO, false);
  next();
  EXPECT_EQ(page_ident(), KREL_PAGE_PLATE_SELECT);
  EXPECT_TRUE(wizard_->mIsChecked(KREL_PAGE_PLATE_SELECT + KREL_SELECT_384));
  EXPECT_FALSE(wizard_->mIsChecked(KREL_PAGE_PLATE_SELECT + KREL_SELECT_96));
  EXPECT_EQ(wizard_->mContainerType(), CSpotCutterTypes::kPlate384Well);
}

// The margin field takes whole numbers from 0 to 299; Next stores it.
TEST_F(KrelWizard, TheMarginIsHeldToItsRangeWhenStored) {
  struct Case {
    const char* typed;
    int stored;
  };
  for (const Case& c : {Case{"450", 299}, Case{"-3", 0}, Case{"120", 120}, Case{"300", 299}}) {
    SCOPED_TRACE(c.typed);
    open();
    pel* field = pnl_find(wizard_->mGetRecord(), KREL_PAGE_SETUP + KREL_SETUP_MARGIN);
    ASSERT_NE(field, nullptr);
    field->mSetText(c.typed);
    next();
    EXPECT_EQ(wizard_->mCutter()->mKrelSettings().mLeftMargin, c.stored);
    CKrelSpotCutter stored(kModel1, true, true);
    EXPECT_EQ(stored.mKrelSettings().mLeftMargin, c.stored);
    delete wizard_;
    wizard_ = nullptr;
  }
}

// A run that changes nothing says so and leaves that line in the log.
TEST_F(KrelWizard, ARunThatChangesNothingSaysSoInTheSummaryAndTheLog) {
  store_calibration();
  open();
  next();
  wizard_->mSetChecked(KREL_PAGE_FOCUS + KREL_FOCUS_SKIP, true);
  next();
  next();
  next();
  ASSERT_EQ(page_ident(), KREL_PAGE_PLATE_MORE);
  wizard_->mSetChecked(KREL_PAGE_PLATE_MORE + KREL_MORE_YES, false);
  wizard_->mSetChecked(KREL_PAGE_PLATE_MORE + KREL_MORE_NO, true);
  next();
  EXPECT_EQ(page_ident(), KREL_PAGE_WASH);
  next();
  ASSERT_EQ(page_ident(), KREL_PAGE_COMPLETE);
  EXPECT_EQ(wizard_->mChanges(), kKrelNothingChangedText);
  pnl* record = wizard_->mGetRecord();
  press(kWizFirst + WIZ_FINISH);
  EXPECT_FALSE(panel_is_live(record)) << "Finish ends the wizard";
  wizard_ = nullptr;
  EXPECT_EQ(log_text().find("Nothing was changed.") != std::string::npos, true) << log_text();
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
}

// The command opens the wizard modelessly with the first model preferred,
// one at a time, and refuses with the second model's.
TEST_F(KrelWizard, TheCommandOpensTheWizardOnlyForTheFirstModel) {
  EXPECT_EQ(krel_setup_wizard_command(nullptr), 0);
  CKrelSetupWizardPanel* opened = CKrelSetupWizardPanel::sOpenWizard();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(panel_is_live(opened->mGetRecord()));
  EXPECT_EQ(opened->mPageTitle(opened->mCurrentPage()), "Karvosta Setup");
  EXPECT_TRUE(alerts_.alerts.empty());
  EXPECT_EQ(krel_setup_wizard_command(nullptr), -1) << "one wizard at a time";
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kKrelCloseDialogsText) + "|"});
  EXPECT_EQ(CKrelSetupWizardPanel::sOpenWizard(), opened);
  alerts_.alerts.clear();
  delete opened;
  EXPECT_EQ(CKrelSetupWizardPanel::sOpenWizard(), nullptr);

  prefer_model(CSpotCutterTypes::kModelStrenixGelHead);
  EXPECT_EQ(krel_setup_wizard_command(nullptr), -1);
  EXPECT_EQ(CKrelSetupWizardPanel::sOpenWizard(), nullptr);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kKrelCalibrationWizardFailedText) + "|" +
                                                     kKrelNotInPreferencesText});
}

// The tip height panel over the robot: lowering and raising the tip, and a
// test cut at the centre of the cutting area ejected 10 mm behind it; a
// simulated robot is refused, and the panel needs a cutter.
TEST_F(KrelWizard, TheTipHeightPanelCutsAtTheCentreAndEjectsBehindIt) {
  CKrelSpotCutter simulated(kModel1, true, true);
  simulated.mSetTipHeight(nullptr);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kTipHeightSimulatedText) + "|"});
  EXPECT_THROW(CSpotCutterTipHeightPanel(nullptr), CTLException);

  CKrelSpotCutter cutter(kModel1, false, true);
  CSpotCutterTipHeightPanel panel(&cutter);
  const CRealPoint centre = panel.mCentre();
  const KrelRobotSim::Point at{units(centre.m_x), units(centre.m_y)};
  cutter.mMoveTo(centre, true, true);
  panel.mRun(TIP_PANEL_LOWER);
  sim_.sync();
  EXPECT_TRUE(sim_.head().pen_down);
  panel.mRun(TIP_PANEL_RAISE);
  sim_.sync();
  EXPECT_FALSE(sim_.head().pen_down);

  panel.mRun(TIP_PANEL_TEST_CUT);
  EXPECT_EQ(head(), at) << "back over the centre";
  EXPECT_EQ(sim_.holes(), (std::vector<KrelRobotSim::Point>{at, at})) << "Lower tip, then the test cut";
  const KrelRobotSim::Point behind{at.x, units(centre.m_y + CSpotCutterTipHeightPanel::kTestCutOffsetMm)};
  EXPECT_EQ(sim_.deposits(), std::vector<KrelRobotSim::Point>{behind});
  EXPECT_FALSE(sim_.head().spinning);
  EXPECT_EQ(alerts_.alerts.size(), 1u) << "no failure shown";
  EXPECT_TRUE(sim_.protocolErrors().empty());
}

// A robot that stops answering when the head goes home on leaving a
// position page: the failure is shown as the cutter's, with its text.
TEST_F(KrelWizard, ACutterFailureOnAPositionPageIsShownAsACutterError) {
  open();
  next();
  ASSERT_EQ(page_ident(), KREL_PAGE_WASH);
  alerts_.alerts.clear();
  sim_.setFault(KrelRobotSim::Fault::kNoAnswer);
  next();
  EXPECT_EQ(alerts_.alerts,
            std::vector<std::string>{std::string(kKrelCutterErrorText) + "|" + kCutterReadFailedText});
  EXPECT_EQ(page_ident(), KREL_PAGE_FOCUS);
}

// A whole first calibration on a log that did not exist: the system
// position step, the changed wash position and the end each write the
// run's lines, and the log holds one entry with all of them.
TEST_F(KrelWizard, AWholeRunLeavesOneEntryInALogThatWasMissing) {
  ASSERT_LT(sc_setup_log_size(), 0) << "no log yet";
  open();
  next();
  slide(KREL_PAGE_WASH + KREL_POSITION_Y, 1.0f);
  while (page_ident() != KREL_PAGE_COMPLETE) {
    const int32_t before = page_ident();
    next();
    ASSERT_NE(page_ident(), before) << "stuck on " << before;
    if (page_ident() == KREL_PAGE_PLATE_MORE) {
      wizard_->mSetChecked(KREL_PAGE_PLATE_MORE + KREL_MORE_YES, false);
      wizard_->mSetChecked(KREL_PAGE_PLATE_MORE + KREL_MORE_NO, true);
    }
  }
  press(kWizFirst + WIZ_FINISH);
  wizard_ = nullptr;
  const std::string log = log_text();
  const std::string header = CSpotCutter::sGetModelName(kModel1);
  std::size_t entries = 0;
  for (std::size_t at = log.find(header); at != std::string::npos; at = log.find(header, at + 1)) ++entries;
  EXPECT_EQ(entries, 1u) << log;
  for (const char* line : {"Changed wash station position", "Focused Camera.", "Performed Flat Field Calibration.",
                           "Performed Lens Calibration.", "Performed System Position Calibration."})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// "Acquire raw image" connects, shows the raw image of light option 1 in a
// window of its own at gamma 0.3 and closes the earlier one; the page
// forgets a window the user closed, and Next closes the one still open.
TEST_F(KrelWizardImages, AcquireRawImageShowsOneTestWindowAtGammaPointThree) {
  open();
  const int32_t raw = KREL_PAGE_SETUP + KREL_SETUP_RAW_IMAGE;
  press(raw);
  ASSERT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
  EXPECT_FALSE(wizard_->mCutter()->mIsRobotSimulated()) << "connected for real";
  Wsitem* first = wizard_->mTestImage();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->mName(), kKrelTestImageName);
  ASSERT_NE(first->mGetScanImage(), nullptr);
  EXPECT_FLOAT_EQ(first->mGetScanImage()->h.imgstate.gamma, 0.3f);
  EXPECT_TRUE(first->mGetScanImage()->h.imgstate.state & ImgState::GAMMA_SET);
  EXPECT_NE(ws_item_window(first), nullptr);
  const Watch first_watch(first);
  // Again: the earlier window goes.
  press(raw);
  gvrwin_run_queued_closes();
  EXPECT_EQ(raw_lights_, (std::vector<int>{1, 1}));
  EXPECT_TRUE(first_watch.gone());
  Wsitem* second = wizard_->mTestImage();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(ws_item_window(second), nullptr);
  // The user closes it: the page forgets it.
  ws_close_item(second, false);
  gvrwin_run_queued_closes();
  EXPECT_EQ(wizard_->mTestImage(), nullptr);
  // Next closes a test window still open.
  press(raw);
  ASSERT_NE(wizard_->mTestImage(), nullptr);
  const Watch third_watch(wizard_->mTestImage());
  next();
  gvrwin_run_queued_closes();
  EXPECT_EQ(wizard_->mTestImage(), nullptr);
  EXPECT_TRUE(third_watch.gone());
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
}

}  // namespace
