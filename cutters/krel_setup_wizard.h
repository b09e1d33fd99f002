// The first model's setup wizard ("Calibration Wizard", 6763): the robot
// line and camera settings, focus, flat field, lens, the system position
// (camera to robot), well A1 of each plate type and the wash station, and a
// summary that the setup log keeps. A first calibration asks for the wash
// station right after the settings; a recalibration asks for it last.
// While the wizard runs its cutter ignores the old calibration.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "cutters/krel_spot_cutter.h"
#include "foundation/coordinates.h"
#include "panels/wizard_panel.h"

struct CommandRecord;
class Wsitem;

constexpr const char* kKrelWizardTitle = "Karvosta Spot Cutter Setup";
constexpr const char* kKrelWizardPicture = "SetupKarvosta.jpg";
constexpr const char* kKrelNotInPreferencesText = "Karvosta Spot Cutter not set in preferences!";
constexpr const char* kKrelUnableToOpenText = "Unable to open spot cutter.";
constexpr const char* kKrelNothingChangedText = "Nothing was changed.\n";
constexpr const char* kKrelCalibrationFailedText = "Unable to calibrate!";
constexpr const char* kKrelCutterErrorText = "Cutter error!";
constexpr const char* kKrelLogWriteFailedText = "Unable to write setup log file.";
constexpr const char* kKrelIncompleteText = "Operation incomplete";
constexpr const char* kKrelUnknownErrorText = "Unknown error";
constexpr const char* kKrelConnectionOkText = "Connection is OK.";
// The command's title and texts.
constexpr const char* kKrelCalibrationWizardTitle = "Calibration Wizard";
constexpr const char* kKrelCalibrationWizardFailedText = "Unable to perform calibration.";
constexpr const char* kKrelCloseDialogsText = "Close all Spot Cutter dialogs before performing Setup.";

// The pages' first idents.
constexpr int32_t KREL_PAGE_SETUP = 1100;
constexpr int32_t KREL_PAGE_FOCUS = 1200;
constexpr int32_t KREL_PAGE_FIELD = 1300;
constexpr int32_t KREL_PAGE_LENS = 1400;
constexpr int32_t KREL_PAGE_ROBOT = 1500;
constexpr int32_t KREL_PAGE_PLATE_SELECT = 1700;
constexpr int32_t KREL_PAGE_PLATE_POSITION = 1800;
constexpr int32_t KREL_PAGE_PLATE_MORE = 1900;
constexpr int32_t KREL_PAGE_WASH = 2000;
constexpr int32_t KREL_PAGE_COMPLETE = 2100;

// Offsets of the pages' controls from their first ident.
enum : int32_t {
  KREL_SETUP_TEST = 6,
  KREL_SETUP_MARGIN_LABEL = 7,
  KREL_SETUP_MARGIN = 8,
  KREL_SETUP_RAW_IMAGE = 9,
  KREL_SETUP_FILTER = 10,
  KREL_SETUP_TIP_HEIGHT = 11,
  KREL_SETUP_PORT = 12,
  KREL_FOCUS_DO_FOCUS = 7,
  KREL_FOCUS_SKIP = 8,
  KREL_SELECT_96 = 4,
  KREL_SELECT_384 = 5,
  KREL_POSITION_LEFT = 4,
  KREL_POSITION_RIGHT = 5,
  KREL_POSITION_X = 6,
  KREL_POSITION_FRONT = 7,
  KREL_POSITION_BACK = 8,
  KREL_POSITION_Y = 9,
  KREL_POSITION_RESET = 11,
  KREL_POSITION_LOWER = 12,
  KREL_MORE_YES = 3,
  KREL_MORE_NO = 4,
  KREL_COMPLETE_TEXT = 2,
  KREL_COMPLETE_VIEW_LOG = 3,
};

// The settings page's "Acquire raw image": the raw image shown in a window
// of its own under this name and gamma.
constexpr const char* kKrelTestImageName = "Left Margin Test Image";
constexpr double kKrelTestImageGamma = 0.3;

// The margin field's accepted range: [0, kKrelMarginLimit).
constexpr int kKrelMarginLimit = 300;
// Half the span of a position slider either side of the model's default (mm).
constexpr float kKrelSliderHalfSpanMm = 5.0f;

class CKrelSetupWizardPanel : public CWizardPanel, public virtual CSpotCutterTypes {
 public:
  static constexpr int32_t kFirstIdent = 100;

  // Connects with the robot and the camera simulated; throws CTLException
  // kKrelNotInPreferencesText without a first-model cutter in the
  // preferences.
  CKrelSetupWizardPanel();
  ~CKrelSetupWizardPanel() override;
  // The wizard that is open, or null.
  static CKrelSetupWizardPanel* sOpenWizard();

  // Replaces the cutter with a new one (simulated or not); the old
  // calibration is ignored until the wizard ends.
  void mOpenCutter(bool simulate);
  void mAddChange(const std::string& text) { m.changes += text; }
  // The changes written into the setup log at the offset recorded at the
  // start (a log missing then: where this run's first entry began); false
  // when the log could not be written.
  bool mWriteLog();

  CKrelSpotCutter* mCutter() const { return m.cutter.get(); }
  int mModel() const { return m.model; }
  int mContainerType() const { return m.container_type; }
  void mSetContainerType(int type) { m.container_type = type; }
  bool mWasCalibrated() const { return m.calibrated_before; }
  const std::string& mLastCalibration() const { return m.last_calibration; }
  const std::string& mChanges() const { return m.changes; }
  const std::string& mPageTitle(int page) const { return m_pages[size_t(page)].title; }
  // The first ident of a page's component.
  int32_t mPageIdent(int page) const { return m_pages[size_t(page)].component->mFirstIdent(); }

  // The settings page's test image: shown in its window (one at a time; the
  // earlier one closed), forgotten when its window closes.
  void mShowTestImage(Wsitem* item);
  void mCloseTestImage();
  void mForgetTestImage(const Wsitem* item);
  Wsitem* mTestImage() const { return m.test_image; }

  void mOnCancel() override { mEndRun(); }
  void mOnFinish() override { mEndRun(); }

  // The calibration steps of the flat field, the lens and the system
  // position; each throws CTLException on failure.
  virtual void mRunFlatFieldStep();
  virtual void mRunLensStep();
  virtual void mRunRobotStep();

 private:
  CKrelSpotCutter& mStepCutter() const;
  void mEndRun();

  struct State {
    std::unique_ptr<CKrelSpotCutter> cutter;
    int model = 0;
    int container_type = kPlate96Well;
    bool model_set = false;
    bool calibrated_before = false;
    std::string last_calibration;
    std::string changes;
    long log_offset = -1;
    Wsitem* test_image = nullptr;  // watched, not owned
  } m;
};

// The base of the wizard's pages: finds its wizard (CTLException when the
// panel is another kind).
class CKrelSetupWizardComponent : public CWizardComponent {
 public:
  CKrelSetupWizardComponent(CPanel* panel, int32_t first_ident, int32_t idents);
  CKrelSetupWizardPanel* mWizard() const { return m_wizard; }
  CKrelSpotCutter* mCutter() const { return m_wizard->mCutter(); }

 protected:
  CKrelSetupWizardPanel* m_wizard;
};

// The wash station's or a plate type's well A1 position, set with two
// sliders spanning 5 mm either side of the model's default.
class CKrelSpotCutterPositionComponent : public CKrelSetupWizardComponent {
 public:
  CKrelSpotCutterPositionComponent(CPanel* panel, int32_t first_ident, bool wash);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  void mOnEnter() override;
  void mOnLeave() override;
  int mNextPage(int current, void* data) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnSliderEvent(ControlEvent& event, PlacementDesc& placement) override;

  // A slider moved to a value from 0 to 1 (x: the first axis).
  void mMoveSlider(bool x_axis, float value);
  void mReset();
  CRealPoint mPosition() const;
  CRealPoint mDefault() const;

 private:
  void mStoreAndMove(const CRealPoint& position);
  void mShowSliders(const CRealPoint& position);
  bool mCutterFailed(const std::exception_ptr& failure);

  bool m_wash;
  CRealPoint m_start;
};

constexpr const char* kTipHeightPanelTitle = "Set Cutting Tip Height";
constexpr const char* kTipHeightSimulatedText = "Unable to set tip height in simulation mode.";
constexpr const char* kTipHeightUnableText = "Unable to set cutter tip height.";

// The tip height panel's controls.
enum : int32_t {
  TIP_PANEL_LOWER = 101,
  TIP_PANEL_RAISE = 102,
  TIP_PANEL_TEST_CUT = 103,
  TIP_PANEL_SEPARATOR = 104,
  TIP_PANEL_DONE = 105,
  TIP_PANEL_HELP = 106,
};

// "Set Cutting Tip Height": the tip lowered and raised over the centre of
// the cutting area, and a test cut beside it.
class CSpotCutterTipHeightPanel : public CPanel {
 public:
  static constexpr int kHelpTopic = 65003;
  // The test cut's hole lies this far behind the centre (mm).
  static constexpr float kTestCutOffsetMm = 10.0f;

  // Throws CTLException without a cutter.
  explicit CSpotCutterTipHeightPanel(CKrelSpotCutter* cutter);

  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  // The actions of the buttons; failures are shown.
  void mRun(int32_t ident);
  // The centre of the cutting area, where the tip is set.
  CRealPoint mCentre() const;

 private:
  CKrelSpotCutter* m_cutter;
};

// Command 6763: the wizard, modeless, at the centre of the command's window;
// refused while a wizard is open.
int krel_setup_wizard_command(CommandRecord* record);
