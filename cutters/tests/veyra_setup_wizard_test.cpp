// The second model's setup wizard on the headless screen, its cutter the
// simulated cutter behind its real HID port (testing/veyra_simulated_cutter.h)
// with the camera simulated; the measuring steps are recorded instead of run.
// The field-service page and its password, the skip, the containers' cycle,
// the height page's summary, a lost device on a measuring page, the end of a
// run (Cancel and Finish) and the setup log.
#include "cutters/veyra_setup_wizard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cutters/cutter_creation.h"
#include "cutters/cutter_settings.h"
#include "cutters/cutters_install.h"
#include "cutters/field_service_password.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/spot_cutter_calibration.h"
#include "testing/calibration_fixture.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/sliders_gauges.h"
#include "shell/install_paths.h"
#include "platform/headless.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/panel_fixture.h"
#include "testing/panel_run.h"
#include "testing/scoped_env.h"
#include "testing/veyra_simulated_cutter.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/skmenu/menu_services.h"

namespace {

constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
constexpr int32_t kWizFirst = CVeyraSetupWizardPanel::kFirstIdent;
constexpr const char* kDeliveredWord = "Zid-Uru";
// The simulator's motion runs on the headless clock: time the moves of one
// action may take, fed in while the cutter waits for them.
constexpr int kClockSteps = 1000, kClockStepMs = 50;

void feed_clock() {
  for (int i = 0; i < kClockSteps; ++i) plat::headless::pause(kClockStepMs);
}

class VeyraWizard : public PanelTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    slider_gauge_install_hooks();
    set_up();
    // The validation mode's command capture goes into the installation.
    install_paths().install_dir = tmp_.mkdir("install");
    cutters_install_services();
    prefer_model(kGelHead);
    spot_cutter_set_creator([this](int model, bool, bool) -> std::unique_ptr<CSpotCutter> {
      auto cutter = rig_.make(model == CSpotCutterTypes::kModelStrenixGeneric ? kGelHead : model);
      cutter->mPrompts().ask = [this](const std::string& message, const std::string&, bool, Gvrwin*) {
        asked_.push_back(message);
        return answer_yes_;
      };
      return cutter;
    });
    VeyraWizardSteps& s = veyra_wizard_steps();
    s.camera_file_ok = [this](CVeyraSpotCutter&) { return camera_file_ok_; };
    s.make_camera_file = [this](CVeyraSpotCutter&, Gvrwin*) { steps_.push_back("camera file"); };
    s.focus = [this](CVeyraSpotCutter&) { steps_.push_back("focus"); };
    s.flat_field = [this](CVeyraSpotCutter&, Gvrwin*) { steps_.push_back("field"); };
    s.lens = [this](CVeyraSpotCutter& cutter, Gvrwin*) {
      steps_.push_back("lens");
      if (lens_failure_) lens_failure_(cutter);
    };
    s.system_position = [this](CVeyraSpotCutter&, bool automatic, Gvrwin*) {
      steps_.push_back(automatic ? "robot auto" : "robot");
    };
    s.show_log = [this](const std::string& text) { shown_logs_.push_back(text); };
    skmenu_reset_cached_rules();
  }
  void TearDown() override {
    delete wizard_;
    veyra_wizard_steps() = VeyraWizardSteps();
    skmenu_reset_cached_rules();
    tear_down();
    PanelTest::TearDown();
  }

  CVeyraSetupWizardPanel* open() {
    feed_clock();
    try {
      wizard_ = new CVeyraSetupWizardPanel;
    } catch (const CTLException& e) {
      ADD_FAILURE() << "the wizard did not open: " << e.text();
      throw;
    }
    wizard_->mShowDefault();
    settle();
    return wizard_;
  }
  void close() {
    delete wizard_;
    wizard_ = nullptr;
  }
  void press(int32_t ident) {
    feed_clock();
    ptest::deliver(wizard_->mGetRecord(), CE_ACTION, ident);
    settle();
  }
  void next() { press(kWizFirst + WIZ_NEXT); }
  void check(int32_t ident, bool on) {
    wizard_->mSetChecked(ident, on);
    press(ident);
  }
  // The field's text replaced, as one keystroke (or the Return key) does.
  void type(int32_t ident, const char* text, int32_t kind = CE_CHARACTER) {
    pel* field = pnl_find(wizard_->mGetRecord(), ident);
    ASSERT_NE(field, nullptr);
    field->mSetText(text);
    ptest::deliver(wizard_->mGetRecord(), kind, ident);
    settle();
  }
  int32_t page() const { return wizard_->mPageIdent(wizard_->mCurrentPage()); }
  bool next_enabled() const { return wizard_->mIsEnabled(kWizFirst + WIZ_NEXT); }
  void go_to(int32_t ident) {
    for (int guard = 0; page() != ident && guard < 20; ++guard) {
      const int32_t before = page();
      next();
      ASSERT_NE(page(), before) << "stuck on " << before;
    }
    ASSERT_EQ(page(), ident);
  }
  // A complete dated calibration in the model's folder: the wizard then
  // recalibrates.
  void store_calibration() {
    feed_clock();
    std::unique_ptr<CVeyraSpotCutter> saver = rig_.make();
    CSpotCutterCalibration calibration(saver.get());
    cutter_test::fill_calibration(calibration.mRecord());
    calibration.mSave(true);
  }
  static std::string log_text() {
    std::string text;
    sc_setup_log_read(text);
    return text;
  }

  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
  veyra_sim::SimulatedCutter rig_;
  CVeyraSetupWizardPanel* wizard_ = nullptr;
  bool camera_file_ok_ = true;
  bool answer_yes_ = false;
  std::vector<std::string> asked_, steps_, shown_logs_;
  std::function<void(CVeyraSpotCutter&)> lens_failure_;
};

// The pages of a first calibration, with the field-service page only when
// the camera file does not check out or, in the validation mode,
// when the user asks for it.
TEST_F(VeyraWizard, TheFieldServicePageComesFirstOnlyWhenItIsNeeded) {
  const std::vector<std::string> rest = {"Strenix Calibration",
                                         "Head Height Calibration",
                                         "Flat Field Calibration",
                                         "Lens Calibration",
                                         "System Position Calibration",
                                         "Plate Position Calibration",
                                         "Plate Position Calibration",
                                         "Plate Position Calibration",
                                         "Wash Station Position Calibration",
                                         "Calibration Complete!"};
  const std::string service = "Generate Camera Specification File (Field Service Only!)";
  struct Case {
    bool camera_file_ok, validation, yes, service;
  };
  for (const Case& c : {Case{true, false, true, false}, Case{false, false, false, true},
                        Case{true, true, false, false}, Case{true, true, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.camera_file_ok << c.validation << c.yes);
    camera_file_ok_ = c.camera_file_ok;
    answer_yes_ = c.yes;
    asked_.clear();
    ScopedEnv validation("STRENIX_VALIDATION", c.validation ? "enable" : "off");
    skmenu_reset_cached_rules();
    open();
    std::vector<std::string> titles;
    for (int i = 0; i < wizard_->mPageCount(); ++i) titles.push_back(wizard_->mPageTitle(i));
    std::vector<std::string> expected = rest;
    if (c.service) expected.insert(expected.begin(), service);
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(asked_, c.validation && c.camera_file_ok ? std::vector<std::string>{kVeyraBadPixQuestion}
                                                         : std::vector<std::string>{});
    EXPECT_EQ(page(), c.service ? VEYRA_PAGE_BAD_PIXEL : VEYRA_PAGE_FOCUS);
    close();
  }
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
}

// Next opens only while the field holds the whole password: the delivered
// word by default, a wrong word or the word with more characters keeps it
// shut, and a finished wrong entry says whom to call.
TEST_F(VeyraWizard, OnlyTheExactFieldServicePasswordOpensNext) {
  camera_file_ok_ = false;
  open();
  ASSERT_EQ(page(), VEYRA_PAGE_BAD_PIXEL);
  const int32_t field = VEYRA_PAGE_BAD_PIXEL + VEYRA_BAD_PIXEL_PASSWORD;
  EXPECT_TRUE(pnl_find(wizard_->mGetRecord(), field)->state & PEL_SECRET) << "the field hides what is typed";
  struct Case {
    const char* typed;
    bool opens;
  };
  for (const Case& c : {Case{"", false}, Case{"Zid-Ur", false}, Case{kDeliveredWord, true}, Case{"Zid-Uru1", false},
                        Case{"zid-uru", false}, Case{kDeliveredWord, true}, Case{"Zid-Uru Zid-Uru!", false}}) {
    SCOPED_TRACE(c.typed);
    type(field, c.typed);
    EXPECT_EQ(next_enabled(), c.opens);
  }
  EXPECT_TRUE(alerts_.alerts.empty()) << "typing alone alerts nothing";
  type(field, "Zid-Urx", CE_TEXT_RETURN);
  EXPECT_EQ(alerts_.alerts,
            std::vector<std::string>{std::string(kVeyraFieldServiceText) + "|" + kVeyraFieldServiceDetail});
  EXPECT_FALSE(next_enabled());
  next();
  EXPECT_EQ(page(), VEYRA_PAGE_BAD_PIXEL) << "Next does nothing while shut";
  EXPECT_TRUE(steps_.empty());

  type(field, kDeliveredWord);
  next();
  EXPECT_EQ(page(), VEYRA_PAGE_FOCUS);
  EXPECT_EQ(steps_, std::vector<std::string>{"camera file"});
  EXPECT_EQ(wizard_->mChanges(), "Generated Camera Specification File.\n\n");
  EXPECT_NE(log_text().find("Generated Camera Specification File."), std::string::npos);
  EXPECT_STREQ(pnl_find(wizard_->mGetRecord(), field)->text ? pnl_find(wizard_->mGetRecord(), field)->text : "", "")
      << "the typed word does not stay in the field";
}

// Typed key by key into the field, as a user types it on the window
// layer: each keystroke is checked, so Next opens on the word's last
// character and shuts again on one more.
TEST_F(VeyraWizard, TheFieldServicePasswordIsCheckedAsItIsTyped) {
  camera_file_ok_ = false;
  open();
  ASSERT_EQ(page(), VEYRA_PAGE_BAD_PIXEL);
  const int32_t field = VEYRA_PAGE_BAD_PIXEL + VEYRA_BAD_PIXEL_PASSWORD;
  plat::headless::click(atest::middle_in(wizard_->mGetRecord(), field));
  settle();
  struct Case {
    const char* keys;
    bool opens;
  };
  for (const Case& c : {Case{"Zid-Ur", false}, Case{"u", true}, Case{"1", false}}) {
    SCOPED_TRACE(c.keys);
    plat::headless::text(c.keys);
    settle();
    EXPECT_EQ(next_enabled(), c.opens);
  }
  EXPECT_TRUE(alerts_.alerts.empty()) << "typing alone alerts nothing";
}

// A password set for the installation replaces the delivered word; the
// settings file then holds its hash and no typed text.
TEST_F(VeyraWizard, AStoredPasswordReplacesTheDeliveredWord) {
  std::string failure;
  ASSERT_TRUE(field_service_password_store("Tech-42", &failure)) << failure;
  const std::string file = read_file_text(cutter_settings_file_path());
  EXPECT_EQ(file.find("Tech-42"), std::string::npos) << file;
  EXPECT_NE(file.find(std::string("$y$")), std::string::npos) << file;
  camera_file_ok_ = false;
  open();
  const int32_t field = VEYRA_PAGE_BAD_PIXEL + VEYRA_BAD_PIXEL_PASSWORD;
  type(field, kDeliveredWord);
  EXPECT_FALSE(next_enabled()) << "the delivered word no longer counts";
  type(field, "Tech-42");
  EXPECT_TRUE(next_enabled());
  EXPECT_EQ(read_file_text(cutter_settings_file_path()).find("Tech-42"), std::string::npos);
}

// A failing generation is shown with its reason and the page stays.
TEST_F(VeyraWizard, AFailedCameraFileKeepsTheServicePage) {
  camera_file_ok_ = false;
  veyra_wizard_steps().make_camera_file = [](CVeyraSpotCutter&, Gvrwin*) {
    throw CTLException("Camera serial number is invalid.");
  };
  open();
  type(VEYRA_PAGE_BAD_PIXEL + VEYRA_BAD_PIXEL_PASSWORD, kDeliveredWord);
  next();
  EXPECT_EQ(page(), VEYRA_PAGE_BAD_PIXEL);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kVeyraCameraFileFailedText) +
                                                     "|Camera serial number is invalid."});
  EXPECT_TRUE(wizard_->mChanges().empty());
}

// A recalibration offers focusing and the skip, each disabling the other;
// the skip goes straight to the container page.
TEST_F(VeyraWizard, TheSkipGoesStraightToTheContainerPage) {
  store_calibration();
  open();
  ASSERT_TRUE(wizard_->mWasCalibrated());
  EXPECT_FALSE(wizard_->mCutter()->mIsCalibrated()) << "not calibrated while the wizard is open";
  ASSERT_EQ(page(), VEYRA_PAGE_FOCUS);
  check(VEYRA_PAGE_FOCUS + VEYRA_FOCUS_SKIP, true);
  EXPECT_FALSE(wizard_->mIsEnabled(VEYRA_PAGE_FOCUS + VEYRA_FOCUS_DO_FOCUS));
  next();
  EXPECT_EQ(page(), VEYRA_PAGE_PLATE_SELECT);
  EXPECT_TRUE(steps_.empty());
  EXPECT_TRUE(wizard_->mIsChecked(VEYRA_PAGE_PLATE_SELECT + VEYRA_SELECT_96)) << "type 1 at first";
}

// Calibrating every container type in turn: 1, 2, 3 and back to 1; once
// all three are done the other-container page proposes No.
TEST_F(VeyraWizard, TheContainerTypesCycleOneTwoThreeAndBack) {
  store_calibration();
  open();
  check(VEYRA_PAGE_FOCUS + VEYRA_FOCUS_SKIP, true);
  next();
  std::vector<int> types;
  std::vector<bool> yes_proposed;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(page(), VEYRA_PAGE_PLATE_SELECT);
    types.push_back(wizard_->mContainerType());
    next();
    ASSERT_EQ(page(), VEYRA_PAGE_PLATE_POSITION);
    next();
    ASSERT_EQ(page(), VEYRA_PAGE_PLATE_MORE);
    yes_proposed.push_back(wizard_->mIsChecked(VEYRA_PAGE_PLATE_MORE + VEYRA_MORE_YES));
    wizard_->mSetChecked(VEYRA_PAGE_PLATE_MORE + VEYRA_MORE_YES, true);
    wizard_->mSetChecked(VEYRA_PAGE_PLATE_MORE + VEYRA_MORE_NO, false);
    next();
  }
  types.push_back(wizard_->mContainerType());
  EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ(yes_proposed, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(wizard_->mIsChecked(VEYRA_PAGE_PLATE_SELECT + VEYRA_SELECT_96));
}

// The position page's buttons move the head on the simulator and become
// the type's well A1 and eject height; leaving writes both changes.
TEST_F(VeyraWizard, ThePlatePositionButtonsMoveTheHeadAndAreSummarised) {
  store_calibration();
  open();
  check(VEYRA_PAGE_FOCUS + VEYRA_FOCUS_SKIP, true);
  next();
  press(VEYRA_PAGE_PLATE_SELECT + VEYRA_SELECT_384);
  next();
  ASSERT_EQ(page(), VEYRA_PAGE_PLATE_POSITION);
  CVeyraSpotCutter& cutter = *wizard_->mCutter();
  const CRealPoint start = cutter.mGetWellA1Position(CSpotCutterTypes::kPlate384Well);
  const float z0 = cutter.mVeyraSettings().mGetEjectHeight(CSpotCutterTypes::kPlate384Well);
  for (int i = 0; i < 3; ++i) press(VEYRA_PAGE_PLATE_POSITION + VEYRA_MOVE_RIGHT);
  press(VEYRA_PAGE_PLATE_POSITION + VEYRA_MOVE_BACK);
  press(VEYRA_PAGE_PLATE_POSITION + VEYRA_MOVE_LOWER);
  ASSERT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
  const CRealPoint now = cutter.mGetWellA1Position(CSpotCutterTypes::kPlate384Well);
  EXPECT_NEAR(now.m_x, start.m_x + 3 * kVeyraMoveStepMm, 1e-4);
  EXPECT_NEAR(now.m_y, start.m_y - kVeyraMoveStepMm, 1e-4);
  const float z1 = cutter.mVeyraSettings().mGetEjectHeight(CSpotCutterTypes::kPlate384Well);
  EXPECT_NEAR(z1, z0 + kVeyraMoveStepMm, 1e-4);
  const CRealPoint head = cutter.mGetHeadPosition();
  EXPECT_NEAR(head.m_x, now.m_x, 0.01);
  EXPECT_NEAR(head.m_y, now.m_y, 0.01);
  next();
  char line[256];
  std::snprintf(line, sizeof line,
                "Changed well A1 position for 384 wells from %g,%g to %g,%g\nChanged eject height for 384 wells from %.3f to "
                "%.3f\n",
                double(start.m_x), double(start.m_y), double(now.m_x), double(now.m_y), double(z0), double(z1));
  EXPECT_EQ(wizard_->mChanges(), line);
  EXPECT_NE(log_text().find("Changed eject height for 384 wells"), std::string::npos) << log_text();
}

// The height page left unchanged adds nothing; a run in which nothing ran
// shows "Nothing was changed.\n", and Finish puts it into the log.
TEST_F(VeyraWizard, AnUnchangedRunSaysNothingWasChanged) {
  store_calibration();
  open();
  next();
  ASSERT_EQ(page(), VEYRA_PAGE_HEIGHT);
  next();
  EXPECT_EQ(page(), VEYRA_PAGE_FIELD);
  EXPECT_TRUE(wizard_->mChanges().empty()) << wizard_->mChanges();
  close();

  open();
  check(VEYRA_PAGE_FOCUS + VEYRA_FOCUS_SKIP, true);
  next();
  next();
  next();
  ASSERT_EQ(page(), VEYRA_PAGE_PLATE_MORE);
  wizard_->mSetChecked(VEYRA_PAGE_PLATE_MORE + VEYRA_MORE_YES, false);
  wizard_->mSetChecked(VEYRA_PAGE_PLATE_MORE + VEYRA_MORE_NO, true);
  next();
  ASSERT_EQ(page(), VEYRA_PAGE_WASH);
  next();
  ASSERT_EQ(page(), VEYRA_PAGE_COMPLETE);
  EXPECT_EQ(wizard_->mChanges(), kVeyraNothingChangedText);
  pnl* record = wizard_->mGetRecord();
  press(kWizFirst + WIZ_FINISH);
  EXPECT_FALSE(panel_is_live(record)) << "Finish ends the wizard";
  wizard_ = nullptr;
  EXPECT_NE(log_text().find("Nothing was changed."), std::string::npos) << log_text();
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
}

// A changed stage height is stored by Next and summarised with three
// decimals when the page is left.
TEST_F(VeyraWizard, AChangedStageHeightIsStoredAndSummarised) {
  open();
  next();
  ASSERT_EQ(page(), VEYRA_PAGE_HEIGHT);
  const float start = wizard_->mCutter()->mVeyraSettings().mHeightStage;
  check(VEYRA_PAGE_HEIGHT + VEYRA_MOVE_LOWERED, true);
  press(VEYRA_PAGE_HEIGHT + VEYRA_MOVE_LOWER);
  press(VEYRA_PAGE_HEIGHT + VEYRA_MOVE_LOWER);
  const float now = wizard_->mCutter()->mVeyraSettings().mHeightStage;
  EXPECT_NEAR(now, start + 2 * kVeyraMoveStepMm, 1e-4);
  next();
  char line[128];
  std::snprintf(line, sizeof line, "Changed stage height from %.3f to %.3f\n", double(start), double(now));
  EXPECT_EQ(wizard_->mChanges(), std::string("Focused Camera.\n\n") + line);
  CVeyraSpotCutterSettings stored(kGelHead);
  stored.mReadSection();
  EXPECT_NEAR(stored.mHeightStage, now, 1e-4) << "Next stored the height";
}

// Cancel after the lens step: the system position step never ran, the
// cutter stays uncalibrated and the settings are read back.
TEST_F(VeyraWizard, CancelAfterTheLensStepLeavesTheCutterUncalibrated) {
  open();
  go_to(VEYRA_PAGE_ROBOT);
  EXPECT_EQ(steps_, (std::vector<std::string>{"focus", "field", "lens"}));
  wizard_->mCutter()->mVeyraSettings().mHeightWash += 1.0f;  // unsaved
  feed_clock();
  wizard_->mAbort();
  wizard_ = nullptr;
  feed_clock();
  std::unique_ptr<CVeyraSpotCutter> after = rig_.make();
  EXPECT_FALSE(after->mIsCalibrated());
  CVeyraSpotCutterSettings stored(kGelHead);
  stored.mReadSection();
  EXPECT_FLOAT_EQ(stored.mHeightWash, after->mVeyraSettings().mHeightWash);
  EXPECT_EQ(CVeyraSetupWizardPanel::sOpenWizard(), nullptr);
}

// The device removed during the lens step: the failure goes to the
// cutter's run-error handling (its retry panel, answered Cancel here) and
// the page stays; other failures are shown as a calibration failure.
TEST_F(VeyraWizard, ALostDeviceGoesToTheRunErrorHandlingAndThePageStays) {
  open();
  go_to(VEYRA_PAGE_LENS);
  std::vector<std::string> retries;
  wizard_->mCutter()->mPrompts().retry = [&](const std::string& failure) {
    retries.push_back(failure);
    return false;
  };
  lens_failure_ = [this](CVeyraSpotCutter& cutter) {
    rig_.device.mUnplug();
    cutter.mMoveToHome(true);
  };
  next();
  EXPECT_EQ(page(), VEYRA_PAGE_LENS);
  EXPECT_EQ(retries.size(), 1u);
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
  EXPECT_EQ(wizard_->mChanges().find("Lens"), std::string::npos);

  lens_failure_ = [](CVeyraSpotCutter&) { throw CTLException("No crossings found."); };
  next();
  EXPECT_EQ(page(), VEYRA_PAGE_LENS);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kVeyraCalibrationFailedText) + "|No crossings found."});
  lens_failure_ = [](CVeyraSpotCutter&) { throw 7; };
  next();
  EXPECT_EQ(alerts_.alerts.back(), std::string(kVeyraCalibrationFailedText) + "|" + kVeyraUnknownErrorText);
}

// The automatic placement box reaches the system position step; by default
// the page runs the cutter's own targets and robot step, whose failure (here
// the head's moves, which this test's clock does not let finish) keeps the
// page.
TEST_F(VeyraWizard, TheSystemPositionPageRunsItsStepWithTheAutomaticChoice) {
  open();
  go_to(VEYRA_PAGE_ROBOT);
  check(VEYRA_PAGE_ROBOT + VEYRA_ROBOT_AUTO, true);
  next();
  EXPECT_EQ(page(), VEYRA_PAGE_PLATE_SELECT);
  EXPECT_EQ(steps_.back(), "robot auto");
  EXPECT_NE(log_text().find("Performed System Position Calibration."), std::string::npos) << log_text();
  close();

  veyra_wizard_steps().system_position = nullptr;
  open();
  go_to(VEYRA_PAGE_ROBOT);
  alerts_.alerts.clear();
  next();
  EXPECT_EQ(page(), VEYRA_PAGE_ROBOT);
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0].rfind(std::string(kVeyraCalibrationFailedText) + "|", 0), 0u) << alerts_.alerts[0];
  EXPECT_EQ(alerts_.alerts[0].find(kCutterNotBuiltText), std::string::npos) << alerts_.alerts[0];
}

// "View log" shows the log's lines; without a log it says it is empty.
TEST_F(VeyraWizard, ViewLogShowsTheSetupLog) {
  store_calibration();
  open();
  check(VEYRA_PAGE_FOCUS + VEYRA_FOCUS_SKIP, true);
  next();
  go_to(VEYRA_PAGE_COMPLETE);
  ASSERT_LT(sc_setup_log_size(), 0);
  press(VEYRA_PAGE_COMPLETE + VEYRA_COMPLETE_VIEW_LOG);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kVeyraLogEmptyText) + "|"});
  EXPECT_EQ(shown_logs_, std::vector<std::string>{""});
  ASSERT_TRUE(wizard_->mWriteLog());
  press(VEYRA_PAGE_COMPLETE + VEYRA_COMPLETE_VIEW_LOG);
  ASSERT_EQ(shown_logs_.size(), 2u);
  EXPECT_NE(shown_logs_[1].find(CSpotCutter::sGetModelName(kGelHead)), std::string::npos) << shown_logs_[1];
  EXPECT_NE(shown_logs_[1].find("Nothing was changed."), std::string::npos) << shown_logs_[1];
}

// A log that cannot be written keeps the wizard open at Finish.
TEST_F(VeyraWizard, AnUnwritableLogKeepsTheWizardOpen) {
  store_calibration();
  open();
  check(VEYRA_PAGE_FOCUS + VEYRA_FOCUS_SKIP, true);
  next();
  go_to(VEYRA_PAGE_COMPLETE);
  // A directory in the log's place: no account, root included, writes it.
  ASSERT_EQ(::mkdir(sc_setup_log_path().c_str(), 0755), 0);
  alerts_.alerts.clear();
  press(kWizFirst + WIZ_FINISH);
  ASSERT_NE(wizard_, nullptr);
  EXPECT_TRUE(panel_is_live(wizard_->mGetRecord()));
  ASSERT_FALSE(alerts_.alerts.empty());
  EXPECT_EQ(alerts_.alerts.back(), std::string(kVeyraLogWriteFailedText) + "|");
  EXPECT_EQ(page(), VEYRA_PAGE_COMPLETE);
}

// The command: one wizard at a time, and a first-model preference refused.
TEST_F(VeyraWizard, TheCommandOpensOneWizardForTheSecondModelOnly) {
  feed_clock();
  EXPECT_EQ(veyra_setup_wizard_command(nullptr), 0);
  CVeyraSetupWizardPanel* opened = CVeyraSetupWizardPanel::sOpenWizard();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(veyra_setup_wizard_command(nullptr), -1);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kVeyraCloseDialogsText) + "|"});
  delete opened;
  alerts_.alerts.clear();
  prefer_model(CSpotCutterTypes::kModelKarvosta25);
  EXPECT_EQ(veyra_setup_wizard_command(nullptr), -1);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kVeyraNotFoundText) + "|"});
}

}  // namespace
