// The panel a cutter that cannot be reached shows: the failure in brackets,
// what to check, and the way on: "Retry" with the same simulation, or (when
// connecting) "Simulate" to go on with the robot and the camera simulated;
// "Cancel" always. With the choices shown, two check boxes choose what is
// simulated instead of the "Simulate" button.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"

// Control idents of the panel.
enum : int32_t {
  CONNECT_RETRY_TOP = 101,
  CONNECT_RETRY_MESSAGE_FRAME = 102,
  CONNECT_RETRY_SEPARATOR = 106,
  CONNECT_RETRY_HEADLINE = 107,
  CONNECT_RETRY_FAILURE = 108,
  CONNECT_RETRY_INSTRUCTIONS = 109,
  CONNECT_RETRY_CHOICES = 110,
  CONNECT_RETRY_SIMULATE_ROBOT = 111,
  CONNECT_RETRY_SIMULATE_CAMERA = 112,
  CONNECT_RETRY_BUTTONS = 113,
  CONNECT_RETRY_RETRY = 114,
  CONNECT_RETRY_SIMULATE = 115,
  CONNECT_RETRY_CANCEL = 116,
};

constexpr const char* kConnectRetryTitle = "Connect to Spot Cutter";
constexpr const char* kCommunicationErrorTitle = "Spot Cutter Communication Error";
constexpr const char* kConnectRetryHeadline = "Unable to connect to Spot Cutter.";
constexpr const char* kCommunicationErrorHeadline = "Unable to communicate with the Spot Cutter.";

class CConnectRetryPanel : public CPanel {
 public:
  CConnectRetryPanel(bool simulate_robot, bool simulate_camera, bool show_choices, bool connect_mode,
                     std::string failure_text);

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Runs modally: 0 to try again (with the flags below), PANEL_RESULT_CLOSED
  // when cancelled.
  int mRun();
  bool mSimulateRobot() const { return m_simulateRobot; }
  bool mSimulateCamera() const { return m_simulateCamera; }

 private:
  bool m_simulateRobot;
  bool m_simulateCamera;
  bool m_showChoices;
  bool m_connectMode;
  std::string m_failureText;
  std::string m_failureLine;
};
