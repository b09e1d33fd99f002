// The first model's robot line: serial port settings kept in the section
// "Robot port" of the cutters' settings file, with the keys and panel part
// of every serial port ("DevicePath" among them).
#pragma once
#include "cutters/serial_port_settings.h"

class CSpotCutterRobotPortSettings : public CSerialPortSettings {
 public:
  static constexpr const char* kSection = "Robot port";

  // Every model's robot line is kept in the one section: the model is
  // taken for the callers' sake and not used. The panel part shows the port
  // choice alone: the model sets the rest of the line itself.
  explicit CSpotCutterRobotPortSettings(int model);
};
