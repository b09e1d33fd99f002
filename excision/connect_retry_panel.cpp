/*
 * Builds and runs the modal panel shown when the cutter cannot be reached. The constructor fixes
 * the wording and the simulation flags, mBuildControls lays out the controls those settings call
 * for, and mUpdateControls copies the flags into the check boxes. Ticking a box writes the flag
 * back at once, so the caller reads the user's choice from the flags after mRun returns 0.
 */
#include "excision/connect_retry_panel.h"

#include <utility>

#include "panels/panel_builder.h"
#include "window/windows/placement.h"

namespace {

constexpr int32_t kButtonSizeGroup = 1;
constexpr int32_t kNoWidthGroup = 0;
constexpr int kSeparatorMargin = 4;
constexpr uint32_t kRunOpenFlags = 8;
constexpr const char* kInstructions =
    "Is the spot cutter turned on?\nIs the cable securely attached to the spot cutter and the computer?\n\n"
    "If these appear in order, turn the cutter power off and on.\n\nClick 'Retry' when ready.";

}  // namespace

// The bracketed line is made from m_failureText, not from the moved-from argument. This relies on
// m_failureText being declared before m_failureLine, since members are initialised in declaration
// order.
CConnectRetryPanel::CConnectRetryPanel(bool simulate_robot, bool simulate_camera, bool show_choices,
                                       bool connect_mode, std::string failure_text)
    : m_simulateRobot(simulate_robot),
      m_simulateCamera(simulate_camera),
      m_showChoices(show_choices),
      m_connectMode(connect_mode),
      m_failureText(std::move(failure_text)),
      m_failureLine("(" + m_failureText + ")") {}

void CConnectRetryPanel::mBuildControls() {
  mSetTitle(m_connectMode ? kConnectRetryTitle : kCommunicationErrorTitle);
  PanelBuilder root(this);
  root.mAddEmptyLabel(CONNECT_RETRY_TOP, ROW_NEW, kNoWidthGroup);
  PanelBuilder message = root.mAddFrame(CONNECT_RETRY_MESSAGE_FRAME, ROW_NEW);
  message.mAddPlainLabel(CONNECT_RETRY_HEADLINE, ROW_NEW,
                         m_connectMode ? kConnectRetryHeadline : kCommunicationErrorHeadline);
  // What failed is always named: a missing line or camera library is what
  // the user has to put right.
  message.mAddPlainLabel(CONNECT_RETRY_FAILURE, ROW_NEW, m_failureLine.c_str());
  message.mAddPlainLabel(CONNECT_RETRY_INSTRUCTIONS, ROW_NEW, kInstructions);
  root.mAddHorizontalSeparator(CONNECT_RETRY_SEPARATOR, ROW_NEW, kNoWidthGroup, kSeparatorMargin);
  if (m_showChoices) {
    PanelBuilder choices = root.mAddFrame(CONNECT_RETRY_CHOICES, ROW_NEW);
    choices.mAddCheckBox(CONNECT_RETRY_SIMULATE_ROBOT, ROW_NEW, "Simulate robot", kNoWidthGroup);
    // After a communication error only the robot can be chosen, so every later use of the camera
    // box has to depend on m_connectMode too.
    if (m_connectMode)
      choices.mAddCheckBox(CONNECT_RETRY_SIMULATE_CAMERA, ROW_SAME, "Simulate Camera", kNoWidthGroup);
  }
  PanelBuilder buttons = root.mAddFrame(CONNECT_RETRY_BUTTONS, ROW_NEW);
  buttons.mAddButton(CONNECT_RETRY_RETRY, ROW_NEW, "Retry", kButtonSizeGroup);
  // With the check boxes shown this button would be a second way to choose the same thing, so the
  // two never appear together.
  if (!m_showChoices && m_connectMode)
    buttons.mAddButton(CONNECT_RETRY_SIMULATE, ROW_SAME, "Simulate", kButtonSizeGroup);
  buttons.mAddButton(CONNECT_RETRY_CANCEL, ROW_SAME, "Cancel", kButtonSizeGroup);
  mSetDefaultControl(CONNECT_RETRY_RETRY);
  mSetCancelControl(CONNECT_RETRY_CANCEL);
}

void CConnectRetryPanel::mUpdateControls() {
  // Without the choices the check boxes were never built, so there is nothing to set.
  if (!m_showChoices) return;
  mSetChecked(CONNECT_RETRY_SIMULATE_ROBOT, m_simulateRobot);
  if (m_connectMode) mSetChecked(CONNECT_RETRY_SIMULATE_CAMERA, m_simulateCamera);
}

int CConnectRetryPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case CONNECT_RETRY_SIMULATE_ROBOT: m_simulateRobot = mIsChecked(CONNECT_RETRY_SIMULATE_ROBOT); break;
    case CONNECT_RETRY_SIMULATE_CAMERA: m_simulateCamera = mIsChecked(CONNECT_RETRY_SIMULATE_CAMERA); break;
    case CONNECT_RETRY_RETRY: mSetModalResult(0); return PANEL_END_MODAL;
    case CONNECT_RETRY_SIMULATE:
      // Both flags are set before the panel ends, because the result 0 is the same as for "Retry"
      // and only the flags tell the caller to simulate.
      m_simulateRobot = m_simulateCamera = true;
      mSetModalResult(0);
      return PANEL_END_MODAL;
    case CONNECT_RETRY_CANCEL: mSetModalResult(PANEL_RESULT_CLOSED); return PANEL_END_MODAL;
    default: break;
  }
  return PANEL_GO_ON;
}

int CConnectRetryPanel::mRun() {
  PlacementDesc centre{};
  centre.mCentreOnScreen();
  mSetPlacement(&centre);
  return mRunModal(kRunOpenFlags);
}
