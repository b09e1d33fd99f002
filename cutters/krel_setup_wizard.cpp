/*
 * Runs the spot cutter's setup as a wizard whose pages share one cutter, owned by the wizard
 * panel. The constructor opens it simulated so the pages can read settings; leaving the settings
 * page replaces it with one opened for real hardware, and later pages calibrate that one. Each
 * page does its work when the user moves on, stays put if that fails, and adds a line to the
 * change text, which goes to the setup log. Pages must fetch the cutter from the wizard each time,
 * because opening it again destroys the old object. A separate modal panel sets the tip height.
 */
#include "cutters/krel_setup_wizard.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/robot_port_settings.h"
#include "cutters/spot_cutter_calibration.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "shell/item_list.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_header.h"
#include "workset/scans/scan_image.h"

namespace {

constexpr const char* kClickNextText = "Click 'Next' when ready.";
constexpr int kMarginChars = 6;
constexpr int kSummaryRows = 15, kSummaryColumns = 50;
// The sliders run from 0 to 1, and the middle stands for the default position. The scale below
// maps half the slider's length to kKrelSliderHalfSpanMm.
constexpr float kSliderCentre = 0.5f;
// A slider's value per millimetre off the default.
constexpr float kSliderPerMm = 0.5f / kKrelSliderHalfSpanMm;
constexpr int kRawImageLight = 1;
constexpr int32_t kRadioGroup = 1;
constexpr int32_t kNoSizeGroup = 0;

Gvrwin* window_of(const CPanel* panel) { return panel && panel->mGetRecord() ? panel->mGetRecord()->window : nullptr; }

// The last argument ties the alert to the panel's window; it is null while the panel has no
// record.
void alert(const CPanel* panel, int kind, const char* message, const char* detail) {
  app_commands().mAlert(kind, message, detail, window_of(panel));
}

// The failure's text, or kKrelUnknownErrorText for one that carries none;
// null for a cancellation, which ends quietly.
const char* failure_text(const std::exception_ptr& failure) {
  // Throwing the stored failure again is how its type is found out from an exception_ptr.
  try {
    std::rethrow_exception(failure);
  } catch (const CTLCanceledException&) {
    // Must be caught ahead of the other handlers, or a cancellation would be reported to the user
    // as an error.
    return nullptr;
  } catch (const CTLException& e) {
    // The text is the exception's own pointer, not a copy. Callers here use it inside their catch
    // block, while the exception is still alive.
    return e.message ? e.message : kKrelUnknownErrorText;
  } catch (...) {
    return kKrelUnknownErrorText;
  }
}

// Runs a step of a page; a failure is shown under the title and the page
// stays (false).
template <class Step>
bool run_step(const CPanel* panel, const char* title, Step&& step) {
  // A cancelled step also returns false, so the page stays, but no alert appears because
  // failure_text gives null.
  try {
    step();
    return true;
  } catch (...) {
    if (const char* text = failure_text(std::current_exception())) alert(panel, ALERT_ERROR, title, text);
    return false;
  }
}

// An exact comparison is meant: it asks whether the position was changed at all, not whether two
// measurements are close.
bool same_position(const CRealPoint& a, const CRealPoint& b) { return a.m_x == b.m_x && a.m_y == b.m_y; }

std::string position_text(const CRealPoint& p) {
  char text[64];
  // The %g format drops trailing zeros, so 12.5 and 3.0 give "12.5,3".
  std::snprintf(text, sizeof text, "%g,%g", double(p.m_x), double(p.m_y));
  return text;
}

// ---- settings ----

class SetupPage : public CKrelSetupWizardComponent {
 public:
  // Claims 40 idents past KREL_SETUP_PORT because the port settings build controls of their own
  // from that ident on.
  SetupPage(CPanel* panel, int32_t first) : CKrelSetupWizardComponent(panel, first, KREL_SETUP_PORT + 40) {
    m_port = std::make_unique<CSpotCutterRobotPortSettings>(m_wizard->mModel());
    // The port comes from the cutter if it has one; otherwise the port object loads its own stored
    // value.
    if (!mCutter()->mGetPortNumber(*m_port)) m_port->mLoad();
    // Puts the cutter's margin into the buffer the text field will edit, so it must be filled
    // before mBuildControls runs.
    std::snprintf(m_margin.data(), m_margin.size(), "%d", mCutter()->mKrelSettings().mLeftMargin);
  }
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f + 1, row_mode, "These settings must be correct before calibration can begin.");
    PanelBuilder port = b.mAddFrame(f + 2, ROW_NEW);
    m_port->mBuildControls(port, f + KREL_SETUP_PORT, "Robot serial port");
    PanelBuilder buttons = b.mAddFrame(f + 3, ROW_NEW);
    buttons.mAddButton(f + KREL_SETUP_TEST, ROW_NEW, "Test connection", kNoSizeGroup);
    buttons.mAddButton(f + KREL_SETUP_RAW_IMAGE, ROW_SAME, "Acquire raw image", kNoSizeGroup);
    buttons.mAddButton(f + KREL_SETUP_TIP_HEIGHT, ROW_SAME, "Set cutting tip height", kNoSizeGroup);
    b.mAddLabel(f + KREL_SETUP_MARGIN_LABEL, ROW_NEW, "Crop left margin");
    b.mAddTextInput(f + KREL_SETUP_MARGIN, ROW_SAME, m_margin.data(), int(m_margin.size()), kMarginChars);
    b.mAddCheckBox(f + KREL_SETUP_FILTER, ROW_NEW, "A UV filter is installed on the camera", kNoSizeGroup);
    b.mAddLabel(f + 4, ROW_NEW, kClickNextText);
  }
  // The ticks are set here and not in the constructor because the controls must exist first.
  int mOnOpened() override {
    m_port->mUpdateControls(m_panel);
    m_panel->mSetChecked(m_firstIdent + KREL_SETUP_FILTER, mCutter()->mIsFilterInstalled());
    return 0;
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    const int32_t offset = event.ident - m_firstIdent;
    // The port's controls are tried first and keep their own state; their values reach the cutter
    // later, in mApply.
    if (m_port->mOwnsControl(event.ident)) {
      m_port->mHandleControl(event.ident);
      return PANEL_GO_ON;
    }
    switch (offset) {
      case KREL_SETUP_TEST:
        run_step(m_panel, kKrelIncompleteText, [&] {
          // mApply has to come before mOpenCutter, which destroys the current cutter: settings
          // held in that object but not saved would go with it.
          mApply();
          m_wizard->mOpenCutter(false);
          // The success notice appears when both robot and camera are real. With either one
          // simulated, nothing is shown, as no connection was proved.
          if (!mCutter()->mIsRobotSimulated() && !mCutter()->mIsCameraSimulated())
            alert(m_panel, ALERT_INFO, kKrelConnectionOkText, nullptr);
        });
        break;
      case KREL_SETUP_RAW_IMAGE:
        run_step(m_panel, kKrelIncompleteText, [&] {
          mApply();
          m_wizard->mOpenCutter(false);
          // The old picture goes before the new one is acquired. The same call inside
          // mShowTestImage then finds nothing to close.
          m_wizard->mCloseTestImage();
          m_wizard->mShowTestImage(mCutter()->mAcquireRawImage(kRawImageLight));
        });
        break;
      case KREL_SETUP_TIP_HEIGHT:
        // Works on the cutter that is already open and does not apply the page first. If its robot
        // is simulated, mSetTipHeight shows a notice in place of the panel.
        run_step(m_panel, kKrelIncompleteText, [&] { mCutter()->mSetTipHeight(window_of(m_panel)); });
        break;
      default: break;
    }
    return PANEL_GO_ON;
  }
  int mNextPage(int current, void* data) override {
    m_wizard->mCloseTestImage();
    // The step from the simulated cutter to the real one. Returning the current page number keeps
    // the user here until the cutter opens.
    const bool connected = run_step(m_panel, kKrelIncompleteText, [&] {
      mApply();
      m_wizard->mOpenCutter(false);
    });
    return connected ? CKrelSetupWizardComponent::mNextPage(current, data) : current;
  }

  // The margin as typed, whole numbers held to [0, kKrelMarginLimit).
  int mMargin() const {
    // Text that is no number gives 0, "12abc" gives 12 and "-3" is raised to 0. Anything at or
    // above the limit becomes kKrelMarginLimit - 1. The buffer stands in if the field has no text.
    const pel* e = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + KREL_SETUP_MARGIN);
    const long typed = std::strtol(e && e->text ? e->text : m_margin.data(), nullptr, 10);
    return int(std::clamp<long>(typed, 0, kKrelMarginLimit - 1));
  }

 private:
  // Moves the page into the cutter and saves it. The port is stored twice, by the port object
  // itself and in the cutter, and mSaveSettings comes last so that it covers all that was set
  // before it.
  void mApply() {
    CKrelSpotCutter* cutter = mCutter();
    cutter->mKrelSettings().mLeftMargin = mMargin();
    cutter->mSetFilterInstalled(m_panel->mIsChecked(m_firstIdent + KREL_SETUP_FILTER));
    m_port->mSave();
    cutter->mSetPortNumber(*m_port);
    cutter->mSaveSettings();
  }

  std::unique_ptr<CSpotCutterRobotPortSettings> m_port;
  // Sixteen bytes hold any 32-bit int as text, sign and terminating zero included; typing is
  // limited to kMarginChars.
  std::array<char, 16> m_margin{};
};

// ---- focus ----

class FocusPage : public CKrelSetupWizardComponent {
 public:
  FocusPage(CPanel* panel, int32_t first) : CKrelSetupWizardComponent(panel, first, 10) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f + 1, row_mode, "This Wizard will guide you through calibration.");
    // The two check boxes are built just for a cutter calibrated before, so other methods must
    // test mWasCalibrated before they trust these idents.
    if (m_wizard->mWasCalibrated()) {
      b.mAddLabel(f + 2, ROW_NEW, ("Last calibrated on: " + m_wizard->mLastCalibration()).c_str());
      b.mAddLabel(f + 3, ROW_NEW,
                  "You will need the calibration grid template and a 25x25 cm sheet\n"
                  "of coomassie-stained PVDF membrane.\n");
      b.mAddLabel(f + 4, ROW_NEW,
                  "If you have not aligned and focused the camera, place the focusing\n"
                  "template on the Karvosta Spot Cutter and check the box below.");
      b.mAddCheckBox(f + KREL_FOCUS_DO_FOCUS, ROW_NEW, "Perform focus/alignment step.", kNoSizeGroup);
      b.mAddCheckBox(f + KREL_FOCUS_SKIP, ROW_NEW, "Skip to plate position step.", kNoSizeGroup);
    } else {
      b.mAddLabel(f + 3, ROW_NEW,
                  "You will need the focusing template, the calibration grid template,\n"
                  "and a sheet of coomassie-stained PVDF membrane large enough to cover the stage.");
      b.mAddLabel(f + 4, ROW_NEW, "Place the focusing template on the Karvosta Spot Cutter.");
    }
    b.mAddLabel(f + 5, ROW_NEW, kClickNextText);
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    const int32_t focus = m_firstIdent + KREL_FOCUS_DO_FOCUS, skip = m_firstIdent + KREL_FOCUS_SKIP;
    if (event.ident == focus || event.ident == skip) {
      // Ticking one box disables the other, so focusing and skipping cannot both be chosen.
      // Clearing it enables the other again.
      m_panel->mEnableControl(skip, !m_panel->mIsChecked(focus));
      m_panel->mEnableControl(focus, !m_panel->mIsChecked(skip));
    }
    return PANEL_GO_ON;
  }
  int mNextPage(int current, void* data) override {
    const bool calibrated = m_wizard->mWasCalibrated();
    // Jumps over the flat field, lens and system position pages. The target is looked up by its
    // page ident because page numbers depend on where the wash page stands.
    if (calibrated && m_panel->mIsChecked(m_firstIdent + KREL_FOCUS_SKIP))
      return m_wizard->mFindPage(KREL_PAGE_PLATE_SELECT);
    // A cutter never calibrated is focused without asking, since its page has no box for it.
    if (!calibrated || m_panel->mIsChecked(m_firstIdent + KREL_FOCUS_DO_FOCUS)) {
      if (!run_step(m_panel, kKrelCalibrationFailedText, [&] { mCutter()->mFocus(); })) return current;
      // Reached after success alone, so the summary and log never claim a focus step that failed.
      m_wizard->mAddChange("Focused Camera.\n\n");
    }
    return CKrelSetupWizardComponent::mNextPage(current, data);
  }
};

// ---- the flat field, the lens and the system position ----

class StepPage : public CKrelSetupWizardComponent {
 public:
  using Step = void (CKrelSetupWizardPanel::*)();
  // A page made of text lines and one wizard method to run on 'Next'. The idents claimed grow with
  // the lines: three lines take offsets 1 to 3 and the last ident is offset 4. The lines and the
  // change text are kept as pointers, so they must outlive the page, as string literals do.
  StepPage(CPanel* panel, int32_t first, std::initializer_list<const char*> lines, Step step, const char* change,
           bool write_log)
      : CKrelSetupWizardComponent(panel, first, int32_t(lines.size()) + 1),
        m_lines(lines),
        m_step(step),
        m_change(change),
        m_writeLog(write_log) {}
  void mBuildControls(PanelBuilder& b, int) override {
    int32_t ident = m_firstIdent + 1;
    for (const char* line : m_lines) b.mAddLabel(ident++, ROW_NEW, line);
  }
  int mNextPage(int current, void* data) override {
    // The step is a method of the wizard, not of the cutter, so the page holds no cutter pointer
    // that mOpenCutter could leave dangling.
    if (!run_step(m_panel, kKrelCalibrationFailedText, [&] { (m_wizard->*m_step)(); })) return current;
    m_wizard->mAddChange(m_change);
    // Set for the system position page, the last of the three steps; the flat field and lens
    // entries wait in the change text and are written along with it.
    if (m_writeLog) m_wizard->mWriteLog();
    return CKrelSetupWizardComponent::mNextPage(current, data);
  }

 private:
  std::vector<const char*> m_lines;
  Step m_step;
  const char* m_change;
  bool m_writeLog;
};

// ---- the plate types ----

class PlateSelectPage : public CKrelSetupWizardComponent {
 public:
  PlateSelectPage(CPanel* panel, int32_t first) : CKrelSetupWizardComponent(panel, first, 6) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f + 1, row_mode, "Select the type of container you would like to calibrate.");
    b.mAddRadioButton(f + KREL_SELECT_96, ROW_NEW, "96-well Microtiter Plate", kRadioGroup, kNoSizeGroup);
    b.mAddRadioButton(f + KREL_SELECT_384, ROW_NEW, "384-well Microtiter Plate", kRadioGroup, kNoSizeGroup);
  }
  // The choice lives in the wizard, so the buttons are set from there on each entry, also when
  // PlateMorePage sends the user back.
  void mOnEnter() override { mShowChoice(); }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    // The choice is stored at once, not on 'Next': the position page reads the container type from
    // the wizard when it opens.
    if (event.ident == m_firstIdent + KREL_SELECT_96) m_wizard->mSetContainerType(CSpotCutterTypes::kPlate96Well);
    if (event.ident == m_firstIdent + KREL_SELECT_384) m_wizard->mSetContainerType(CSpotCutterTypes::kPlate384Well);
    mShowChoice();
    return PANEL_GO_ON;
  }

 private:
  void mShowChoice() {
    // Any type other than the 384-well plate is shown as 96-well, so one button is on at all
    // times.
    const bool is384 = m_wizard->mContainerType() == CSpotCutterTypes::kPlate384Well;
    m_panel->mSetChecked(m_firstIdent + KREL_SELECT_96, !is384);
    m_panel->mSetChecked(m_firstIdent + KREL_SELECT_384, is384);
  }
};

class PlateMorePage : public CKrelSetupWizardComponent {
 public:
  // How far back the container page lies.
  static constexpr int kBackToSelect = 2;
  // The select, position and more pages must be added one after another for kBackToSelect to hold:
  // if this page is number 8, 'Yes' leads to 6, the select page.
  PlateMorePage(CPanel* panel, int32_t first) : CKrelSetupWizardComponent(panel, first, 5) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f + 1, row_mode, "Would you like to calibrate the positioning of another type of container?");
    b.mAddRadioButton(f + KREL_MORE_YES, ROW_NEW, "Yes", kRadioGroup, kNoSizeGroup);
    b.mAddRadioButton(f + KREL_MORE_NO, ROW_NEW, "No", kRadioGroup, kNoSizeGroup);
  }
  void mOnEnter() override {
    // Suggests 'Yes' as long as the cutter reports that the well A1 positions are not all set. The
    // user may still answer 'No'.
    const bool yes = !mCutter()->mAreWellA1PositionsSet();
    m_panel->mSetChecked(m_firstIdent + KREL_MORE_YES, yes);
    m_panel->mSetChecked(m_firstIdent + KREL_MORE_NO, !yes);
  }
  int mNextPage(int current, void* data) override {
    if (m_panel->mIsChecked(m_firstIdent + KREL_MORE_YES)) return current - kBackToSelect;
    return CKrelSetupWizardComponent::mNextPage(current, data);
  }
};

// ---- the summary ----

class CompletePage : public CKrelSetupWizardComponent {
 public:
  CompletePage(CPanel* panel, int32_t first) : CKrelSetupWizardComponent(panel, first, 4) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    b.mAddLabel(m_firstIdent + 1, row_mode, "Calibration Summary");
    b.mAddTextList(m_firstIdent + KREL_COMPLETE_TEXT, ROW_NEW, &m_text, kSummaryRows, kSummaryColumns);
    b.mAddButton(m_firstIdent + KREL_COMPLETE_VIEW_LOG, ROW_NEW, "View log", kNoSizeGroup);
  }
  bool mIsFinalPage() override { return true; }
  void mOnEnter() override {
    // The "nothing changed" text becomes part of the change text, so the log gets it too. Entering
    // the page again does not repeat it, as the text is no longer empty.
    if (m_wizard->mChanges().empty()) m_wizard->mAddChange(kKrelNothingChangedText);
    // The page keeps its own copy because the text list was built over m_text, which must stay
    // alive as long as the control.
    m_text = m_wizard->mChanges();
    if (pel* e = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + KREL_COMPLETE_TEXT)) e->mSetText(m_text.c_str());
    m_panel->mRefreshControl(m_firstIdent + KREL_COMPLETE_TEXT, false);
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident == m_firstIdent + KREL_COMPLETE_VIEW_LOG) {
      std::string log;
      const bool read = sc_setup_log_read(log);
      // A log that cannot be read and one without text give the same message.
      alert(m_panel, ALERT_MESSAGE, read && !log.empty() ? log.c_str() : "The log is empty.", nullptr);
    }
    return PANEL_GO_ON;
  }
  bool mOnFinish(void*) override {
    // Writes the log once more, which brings in changes made after the last page that wrote it. A
    // failure is reported and answered with false.
    if (m_wizard->mWriteLog()) return true;
    alert(m_panel, ALERT_ERROR, kKrelLogWriteFailedText, nullptr);
    return false;
  }

 private:
  std::string m_text;
};

// The wizard that is open.
CKrelSetupWizardPanel* g_open_wizard = nullptr;

}  // namespace

// ---- the wizard ----

CKrelSetupWizardPanel::CKrelSetupWizardPanel() : CWizardPanel(kFirstIdent) {
  // The order here matters: the model is checked, a cutter is opened, then the pages are made,
  // since SetupPage reads the cutter in its constructor. A throw on the way leaves g_open_wizard
  // unset, so the command can be tried again.
  mSetPictureName(kKrelWizardPicture);
  mSetWizardTitle(kKrelWizardTitle);
  m.model = CSpotCutter::sGetPreferredModel();
  m.model_set = m.model == kModelKarvosta25 || m.model == kModelKarvostaPlus30;
  if (!m.model_set) throw CTLException(kKrelNotInPreferencesText);
  // Simulated, so the wizard can open with no robot attached. This call also fills in
  // calibrated_before, which decides the page order below.
  mOpenCutter(true);

  // Taken once for the page order. A first setup has the wash station page right after the
  // settings; a later one has it near the end, just before the summary.
  const bool first = !m.calibrated_before;
  mAddPage("Karvosta Setup", std::make_unique<SetupPage>(this, KREL_PAGE_SETUP));
  if (first)
    mAddPage("Wash Station Position Calibration",
             std::make_unique<CKrelSpotCutterPositionComponent>(this, KREL_PAGE_WASH, true));
  mAddPage("Karvosta Calibration", std::make_unique<FocusPage>(this, KREL_PAGE_FOCUS));
  mAddPage("Flat Field Calibration",
           std::make_unique<StepPage>(this, KREL_PAGE_FIELD,
                                      std::initializer_list<const char*>{
                                          "Remove the cutting mat and clean the light box surface.",
                                          "Make sure the stage is completely empty and dry.", kClickNextText},
                                      &CKrelSetupWizardPanel::mRunFlatFieldStep,
                                      "Performed Flat Field Calibration.\n\n", false));
  mAddPage("Lens Calibration",
           std::make_unique<StepPage>(
               this, KREL_PAGE_LENS,
               std::initializer_list<const char*>{
                   "This step requires the calibration template grid supplied with this system.",
                   "Clean and dry the cutting mat and the grid. Install the cutting mat on \nthe cutter stage.",
                   "Place the grid on the cutting mat and pull it toward the front left corner so that\nit is "
                   "aligned with the cutter sides.",
                   kClickNextText},
               &CKrelSetupWizardPanel::mRunLensStep, "Performed Lens Calibration.\n\n", false));
  mAddPage("System Position Calibration",
           std::make_unique<StepPage>(
               this, KREL_PAGE_ROBOT,
               std::initializer_list<const char*>{
                   "Remove the grid template from the cutter stage; leave the cutting mat in place.",
                   "This step requires that a coomassie-stained, 25 x 25 cm PVDF membrane be placed\non the "
                   "cutting mat for alignment cuts.\n\nConsult the Instruction Manual under System Calibration "
                   "for details on preparing\nthe coomassie-stained PVDF membrane.",
                   "Place the PVDF membrane on the cutting mat and click 'Next' when ready."},
               &CKrelSetupWizardPanel::mRunRobotStep, "Performed System Position Calibration.\n\n", true));
  // This page and the next two form a loop for several container types. Keep them together and in
  // this order, because PlateMorePage goes back by a fixed number of pages.
  mAddPage("Plate Position Calibration", std::make_unique<PlateSelectPage>(this, KREL_PAGE_PLATE_SELECT));
  mAddPage("Plate Position Calibration",
           std::make_unique<CKrelSpotCutterPositionComponent>(this, KREL_PAGE_PLATE_POSITION, false));
  mAddPage("Plate Position Calibration", std::make_unique<PlateMorePage>(this, KREL_PAGE_PLATE_MORE));
  if (!first)
    mAddPage("Wash Station Position Calibration",
             std::make_unique<CKrelSpotCutterPositionComponent>(this, KREL_PAGE_WASH, true));
  mAddPage("Calibration Complete!", std::make_unique<CompletePage>(this, KREL_PAGE_COMPLETE));
  // Remembers how long the log was before this run wrote anything, so that mWriteLog can tell the
  // log where the run begins.
  m.log_offset = sc_setup_log_size();
  g_open_wizard = this;
}

CKrelSetupWizardPanel::~CKrelSetupWizardPanel() {
  // Must happen while the wizard is still whole: the image's claim holds a pointer to it, and
  // closing releases that claim.
  mCloseTestImage();
  // The comparison keeps a wizard that is not the registered one from clearing another's entry.
  if (g_open_wizard == this) g_open_wizard = nullptr;
}

namespace {

// Called by the item when something happens to it. If the user closes the image, the wizard drops
// its pointer instead of closing a dead item later.
void test_image_watch(int notice, Wsitem* item, void* wizard) {
  if (notice == WS_EVENT_DESTROYED && wizard) static_cast<CKrelSetupWizardPanel*>(wizard)->mForgetTestImage(item);
}

}  // namespace

void CKrelSetupWizardPanel::mShowTestImage(Wsitem* item) {
  // At most one test image is open at a time. Closing comes before the null test, so passing null
  // just closes the old one.
  mCloseTestImage();
  if (!item) return;
  item->mSetName(kKrelTestImageName);
  // The gamma is set before the window opens, so the image is first drawn with it. Items without a
  // scan image skip this.
  if (ScanImage* scan = item->mGetScanImage()) scan->h.imgstate.mSetGamma(kKrelTestImageGamma);
  item->mAddClaim(&test_image_watch, this, WS_CLAIM_WATCH, kKrelTestImageName);
  m.test_image = item;
  item->mOpenWindow();
}

void CKrelSetupWizardPanel::mCloseTestImage() {
  Wsitem* item = m.test_image;
  if (!item) return;
  // The claim is released and the pointer cleared before the item is closed, so the closing cannot
  // call back into this wizard. The release must name the same function and pointer as mAddClaim
  // did.
  item->mReleaseClaim(&test_image_watch, this);
  m.test_image = nullptr;
  ws_close_item(item, false);
}

void CKrelSetupWizardPanel::mForgetTestImage(const Wsitem* item) {
  // Compares first, so that a notice about some other item leaves the current test image alone.
  if (item == m.test_image) m.test_image = nullptr;
}

CKrelSetupWizardPanel* CKrelSetupWizardPanel::sOpenWizard() { return g_open_wizard; }

// Replaces the wizard's cutter. The new one is handed over on the last line, after all checks have
// passed, so a failure leaves the wizard with no cutter; mStepCutter and mEndRun test for that.
void CKrelSetupWizardPanel::mOpenCutter(bool simulate) {
  // The old cutter goes first, so this wizard never has two of them holding the same robot and
  // camera.
  m.cutter.reset();
  std::unique_ptr<CSpotCutter> made = CSpotCutter::sNewCutter(m.model, simulate, simulate);
  auto* krel = dynamic_cast<CKrelSpotCutter*>(made.get());
  // Until the cast has succeeded, made still owns the cutter and deletes it on this throw. After
  // that, ownership passes to the typed pointer with nothing in between that can throw.
  if (!krel) throw CTLException(kKrelUnableToOpenText);
  made.release();
  std::unique_ptr<CKrelSpotCutter> cutter(krel);
  // Treated as a cancellation, so callers end quietly with no error alert.
  if (!cutter->mCheckCalibrationStorage(window_of(this))) throw CTLCanceledException();
  cutter->mMoveToHome(true);
  // Both answers are read before the calibration is set to be ignored, so that this setting cannot
  // colour them. They are read again on each opening, but the page order stays as the constructor
  // made it.
  m.calibrated_before = cutter->mIsCalibrated();
  m.last_calibration = cutter->mGetCalibrationStatus();
  cutter->mSetIgnoreCalibration(true);
  m.cutter = std::move(cutter);
}

// Hands over the whole change text of the run with its starting offset, not just what is new since
// the last call, so it may be called several times in a run.
bool CKrelSetupWizardPanel::mWriteLog() { return sc_setup_log_write_run(m.model, m.changes, m.log_offset); }

// Undoes what mOpenCutter set up: the calibration counts again and the head goes home. A failed
// move is shown but does not stop the wizard from ending.
void CKrelSetupWizardPanel::mEndRun() {
  if (!m.cutter) return;
  m.cutter->mSetIgnoreCalibration(false);
  run_step(this, kKrelCutterErrorText, [&] { m.cutter->mMoveToHome(true); });
}

// The calibration steps of the cutter, in the order the pages call them.
constexpr const char* kKrelNoCutterText = "The setup wizard has no spot cutter.";

CKrelSpotCutter& CKrelSetupWizardPanel::mStepCutter() const {
  // StepPage calls the steps inside run_step, so this text reaches the user as an alert and the
  // page stays.
  if (!m.cutter) throw CTLException(kKrelNoCutterText);
  return *m.cutter;
}
// These three forward to the cutter so that StepPage can be given a method of the wizard. The
// cutter is looked up at the moment of the call, which finds the one opened last.
void CKrelSetupWizardPanel::mRunFlatFieldStep() { mStepCutter().mRunFlatFieldStep(); }
void CKrelSetupWizardPanel::mRunLensStep() { mStepCutter().mRunLensStep(); }
void CKrelSetupWizardPanel::mRunRobotStep() { mStepCutter().mRunRobotStep(); }

// ---- the pages' base ----

CKrelSetupWizardComponent::CKrelSetupWizardComponent(CPanel* panel, int32_t first_ident, int32_t idents)
    : CWizardComponent(panel, first_ident), m_wizard(dynamic_cast<CKrelSetupWizardPanel*>(panel)) {
  // The pages are made inside the wizard's constructor. The cast already works there because the
  // constructor's body is running, so the object counts as a CKrelSetupWizardPanel. Any other
  // panel is refused.
  if (!m_wizard) throw CTLException();
  m_lastIdent = first_ident + idents;
}

// ---- a position ----

CKrelSpotCutterPositionComponent::CKrelSpotCutterPositionComponent(CPanel* panel, int32_t first_ident, bool wash)
    : CKrelSetupWizardComponent(panel, first_ident, KREL_POSITION_LOWER), m_wash(wash) {}

// One class serves both uses: m_wash picks the wash station, otherwise it is well A1 of the chosen
// container. The same flag steers the methods below.
void CKrelSpotCutterPositionComponent::mBuildControls(PanelBuilder& b, int row_mode) {
  const int32_t f = m_firstIdent;
  b.mAddLabel(f + 1, row_mode, "The default setting is the center of the slider's range.");
  b.mAddLabel(f + 2, ROW_NEW,
              m_wash ? "Position the head over Wash Station 1 (rear left)."
                     : "Position the head over well A1 of the container.");
  // Builds one row of label, slider and label. The slider is added through the record directly, so
  // it has to be placed in the row by hand, and it starts in the middle until mOnEnter sets it.
  const auto slider = [&](int32_t low, const char* low_text, int32_t ident, int32_t high, const char* high_text) {
    b.mAddLabel(f + low, ROW_NEW, low_text);
    pel* e = b.mRecord()->mAddSlider(b.mElement(), f + ident, 0, 0, false);
    b.mPlaceInRow(e, ROW_SAME);
    slider_create(e, 0, kSliderCentre, false);
    b.mAddLabel(f + high, ROW_SAME, high_text);
  };
  slider(KREL_POSITION_LEFT, "Left", KREL_POSITION_X, KREL_POSITION_RIGHT, "Right");
  slider(KREL_POSITION_FRONT, "Front", KREL_POSITION_Y, KREL_POSITION_BACK, "Back");
  b.mAddButton(f + KREL_POSITION_LOWER, ROW_NEW, "Lower head", kNoSizeGroup);
  b.mAddButton(f + KREL_POSITION_RESET, ROW_SAME, "Reset", kNoSizeGroup);
}

// Read from the cutter each time, so the page keeps no second copy that could differ. For well A1
// the answer depends on the container type chosen at that moment.
CRealPoint CKrelSpotCutterPositionComponent::mPosition() const {
  return m_wash ? mCutter()->mGetWashPosition() : mCutter()->mGetWellA1Position(m_wizard->mContainerType());
}

CRealPoint CKrelSpotCutterPositionComponent::mDefault() const {
  return m_wash ? mCutter()->mGetDefaultWashPosition()
                : mCutter()->mGetDefaultWellA1Position(m_wizard->mContainerType());
}

bool CKrelSpotCutterPositionComponent::mCutterFailed(const std::exception_ptr& failure) {
  // A cancelled move gives no text and so no alert. The methods below catch their failures and
  // pass them here, which keeps exceptions out of the panel's event handling.
  if (const char* text = failure_text(failure)) alert(m_panel, ALERT_ERROR, kKrelCutterErrorText, text);
  return true;
}

void CKrelSpotCutterPositionComponent::mShowSliders(const CRealPoint& position) {
  const CRealPoint d = mDefault();
  const auto value = [](float at, float centre) {
    // The default gives 0.5, and a position kKrelSliderHalfSpanMm above it gives 1.0. One further
    // out is held at the slider's end; the stored position is not changed by that.
    return std::clamp((at - centre) * kSliderPerMm + kSliderCentre, 0.0f, 1.0f);
  };
  panel_set_slider_value(m_panel->mGetRecord(), m_firstIdent + KREL_POSITION_X, value(position.m_x, d.m_x));
  panel_set_slider_value(m_panel->mGetRecord(), m_firstIdent + KREL_POSITION_Y, value(position.m_y, d.m_y));
}

// Stores first and moves second, so the new position is kept in the cutter even if the move fails.
// It is not saved to the settings store here; mNextPage does that.
void CKrelSpotCutterPositionComponent::mStoreAndMove(const CRealPoint& position) {
  try {
    if (m_wash) mCutter()->mSetWashPosition(position);
    else mCutter()->mSetWellA1Position(m_wizard->mContainerType(), position);
    mCutter()->mMoveTo(position, true, true);
  } catch (...) {
    mCutterFailed(std::current_exception());
  }
}

void CKrelSpotCutterPositionComponent::mOnEnter() {
  // Remembered as the point of comparison: mNextPage and mOnLeave tell from it whether there is
  // anything to save or log.
  m_start = mPosition();
  mShowSliders(m_start);
  try {
    mCutter()->mMoveTo(m_start, true, true);
  } catch (...) {
    mCutterFailed(std::current_exception());
  }
}

void CKrelSpotCutterPositionComponent::mMoveSlider(bool x_axis, float value) {
  const CRealPoint d = mDefault();
  // Starts from the current position so that the other axis keeps its value, even one that lies
  // beyond the slider's range.
  CRealPoint p = mPosition();
  // The reverse of the sum in mShowSliders: a slider at 0.75 is 0.25 past the centre, which is
  // half of kKrelSliderHalfSpanMm above the default.
  const float mm = (value - kSliderCentre) / kSliderPerMm;
  if (x_axis) p.m_x = d.m_x + mm;
  else p.m_y = d.m_y + mm;
  mStoreAndMove(p);
}

void CKrelSpotCutterPositionComponent::mReset() {
  mStoreAndMove(mDefault());
  // The sliders are set after the move because mStoreAndMove does not touch them; with the default
  // position both land in the middle.
  mShowSliders(mDefault());
}

int CKrelSpotCutterPositionComponent::mOnSliderEvent(ControlEvent& event, PlacementDesc&) {
  const int32_t offset = event.ident - m_firstIdent;
  if (offset == KREL_POSITION_X || offset == KREL_POSITION_Y)
    mMoveSlider(offset == KREL_POSITION_X, panel_get_slider_value(m_panel->mGetRecord(), event.ident));
  return PANEL_GO_ON;
}

int CKrelSpotCutterPositionComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident - m_firstIdent) {
    case KREL_POSITION_RESET: mReset(); break;
    case KREL_POSITION_LOWER:
      try {
        // Lowers at the position stored in the cutter, which the sliders have already updated
        // through mStoreAndMove.
        if (m_wash) mCutter()->mLowerAtWashStation();
        else mCutter()->mLowerAtWellA1(m_wizard->mContainerType());
      } catch (...) {
        mCutterFailed(std::current_exception());
      }
      break;
    default: break;
  }
  return PANEL_GO_ON;
}

int CKrelSpotCutterPositionComponent::mNextPage(int current, void* data) {
  // An unchanged position is not saved. If saving fails the page stays, so the user can try again.
  if (!same_position(mPosition(), m_start)) {
    try {
      mCutter()->mSaveSettings();
    } catch (...) {
      mCutterFailed(std::current_exception());
      return current;
    }
  }
  return CKrelSetupWizardComponent::mNextPage(current, data);
}

void CKrelSpotCutterPositionComponent::mOnLeave() {
  // The cutter already holds the new position; what is left is to record it against m_start, save
  // it where needed and bring the head home.
  const CRealPoint now = mPosition();
  if (!same_position(now, m_start)) {
    const std::string what = m_wash ? std::string("Changed wash station position")
                                    : std::string("Changed well A1 position for ") +
                                          mtp_type_wells_name(m_wizard->mContainerType());
    m_wizard->mAddChange(what + " from " + position_text(m_start) + " to " + position_text(now) + "\n");
    m_wizard->mWriteLog();
    // On a first setup the wash position is saved here as well, without relying on mNextPage
    // having done so.
    if (m_wash && !m_wizard->mWasCalibrated()) {
      try {
        mCutter()->mSaveSettings();
      } catch (...) {
        mCutterFailed(std::current_exception());
      }
    }
  }
  // Has its own try block, so the head is sent home even when saving failed just before.
  try {
    mCutter()->mMoveToHome(true);
  } catch (...) {
    mCutterFailed(std::current_exception());
  }
}

// ---- the tip height ----

CSpotCutterTipHeightPanel::CSpotCutterTipHeightPanel(CKrelSpotCutter* cutter) : m_cutter(cutter) {
  // The panel's methods use the cutter without testing it, so null is refused here.
  if (!cutter) throw CTLException();
  mSetTitle(kTipHeightPanelTitle);
}

void CSpotCutterTipHeightPanel::mBuildControls() {
  PanelBuilder b(this);
  b.mAddButton(TIP_PANEL_LOWER, ROW_NEW, "Lower tip", kNoSizeGroup);
  b.mAddButton(TIP_PANEL_RAISE, ROW_SAME, "Raise tip", kNoSizeGroup);
  b.mAddButton(TIP_PANEL_TEST_CUT, ROW_SAME, "Test cut", kNoSizeGroup);
  b.mAddVerticalSeparator(TIP_PANEL_SEPARATOR, ROW_SAME, kNoSizeGroup);
  b.mAddButton(TIP_PANEL_DONE, ROW_SAME, "Done", kNoSizeGroup);
  b.mAddButton(TIP_PANEL_HELP, ROW_SAME, "Help", kNoSizeGroup);
  // Done serves as both the default and the cancel control, as there is nothing to undo: the
  // buttons act on the robot at once.
  mSetDefaultControl(TIP_PANEL_DONE);
  mSetCancelControl(TIP_PANEL_DONE);
}

CRealPoint CSpotCutterTipHeightPanel::mCentre() const {
  const CRealRect area = m_cutter->mGetCuttingArea();
  // The midpoint of each axis: with edges at 20 and 220 it is 120.
  return CRealPoint((area.m_left + area.m_right) / 2, (area.m_top + area.m_bottom) / 2);
}

void CSpotCutterTipHeightPanel::mRun(int32_t ident) {
  // If one action fails, those after it in the same case are skipped and an alert is shown; the
  // panel stays open.
  run_step(this, kTipHeightUnableText, [&] {
    switch (ident) {
      case TIP_PANEL_LOWER: m_cutter->mPenDown(true); break;
      case TIP_PANEL_RAISE: m_cutter->mPenUp(true); break;
      case TIP_PANEL_TEST_CUT: {
        // The tip spins while it goes down and up and is stopped before the head travels. The cut
        // piece is ejected kTestCutOffsetMm to the side, clear of the cut, and the head returns to
        // the centre ready for another try.
        m_cutter->mSpinOn(true);
        m_cutter->mPenDown(true);
        m_cutter->mPenUp(true);
        m_cutter->mSpinOff(true);
        const CRealPoint centre = mCentre();
        m_cutter->mMoveTo(CRealPoint(centre.m_x, centre.m_y + kTestCutOffsetMm), true, true);
        m_cutter->mEject(true);
        m_cutter->mMoveTo(centre, true, true);
        break;
      }
      default: break;
    }
  });
}

int CSpotCutterTipHeightPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    // Ends the modal loop, which lets mSetTipHeight go on and send the head home.
    case TIP_PANEL_DONE: return PANEL_END_MODAL;
    case TIP_PANEL_HELP: alert_show_help_topic(kHelpTopic); return PANEL_GO_ON;
    default: mRun(event.ident); return PANEL_GO_ON;
  }
}

// Closing the window counts as Done, so the head is sent home in that case too.
int CSpotCutterTipHeightPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) { return PANEL_END_MODAL; }

void CKrelSpotCutter::mSetTipHeight(Gvrwin* placement) {
  // A simulated robot has no tip to adjust, so the user gets a notice and the panel never opens.
  if (mIsRobotSimulated()) {
    app_commands().mAlert(ALERT_ALERT, kTipHeightSimulatedText, nullptr, placement);
    return;
  }
  CSpotCutterTipHeightPanel panel(this);
  const CRealPoint centre = panel.mCentre();
  // The head must be over the middle of the cutting area before the panel opens, since its lower
  // and test buttons act where the head stands. Failures of the moves are not caught here;
  // SetupPage calls this inside run_step, which shows them.
  mMoveTo(centre, true, true);
  panel.mRunModal(0);
  mMoveToHome(true);
}

// ---- the command ----

int krel_setup_wizard_command(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  // One wizard at a time, because two would each open a cutter of their own.
  if (CKrelSetupWizardPanel::sOpenWizard()) {
    app_commands().mAlert(ALERT_ALERT, kKrelCloseDialogsText, nullptr, window);
    return -1;
  }
  std::unique_ptr<CKrelSetupWizardPanel> wizard;
  try {
    wizard = std::make_unique<CKrelSetupWizardPanel>();
  } catch (...) {
    // The constructor throws when the preferences name no suitable model or the cutter cannot be
    // opened. A refusal at the calibration storage check is a cancellation and ends without an
    // alert, but still returns -1.
    if (const char* text = failure_text(std::current_exception()))
      app_commands().mAlert(ALERT_ERROR, kKrelCalibrationWizardFailedText, text, window);
    return -1;
  }
  wizard->mSetWizardTitle(kKrelCalibrationWizardTitle);
  // Without a window to centre on, the placement is left unset.
  if (window) {
    PlacementDesc centred{};
    place_centre_on(&centred, window);
    wizard->mSetPlacement(&centred);
  }
  // The unique_ptr still owns the wizard during this call, so an exception here deletes it.
  // Ownership is given up after it is shown.
  wizard->mShowDefault();
  // A modeless wizard deletes itself when it ends.
  wizard.release();
  return 0;
}
