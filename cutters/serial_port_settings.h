// The parameters of a serial port, kept in a section of a settings file
// ("PortNum", "BaudRate", "Parity", "DataBits", "StopBits", "FlowControl" as
// the port's indices, and "DevicePath" naming a device instead of the port
// number), the port opened with them, and the radio buttons that choose
// them on a panel.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "cutters/comm_port.h"
#include "foundation/settings.h"

class CPanel;
class PanelBuilder;

class CSerialPortSettings : public CSettings {
 public:
  CSerialPortSettings(const std::string& sectionName, const std::string& filePath, bool showBaudRate, bool showAll);

  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;
  // Reads the section when the file has it; a missing file stays missing.
  void mLoad();
  // Writes the keys into the section, keeping the others, and saves the file.
  void mSave();

  // A port configured and opened with these settings; "Unable to open
  // serial port." (CTLException, with the device and the value refused on
  // the lines after it) when it cannot be opened. The folder is where port
  // numbers count serial devices.
  std::unique_ptr<CSerialPort> mOpenPort(const std::string& deviceFolder = "/dev") const;

  // The controls, from first + 1 to first + kIdentRange: the port ("COM 1",
  // "COM 2" under the label, or "Port"), with the baud rates when shown,
  // with parity, data bits, stop bits and flow control when all are; each
  // group one radio group.
  static constexpr int32_t kIdentRange = 38;
  void mBuildControls(PanelBuilder& frame, int32_t firstIdent, const char* label);
  // Presses the button of every current value (a port beyond COM 2 none).
  void mUpdateControls(CPanel* panel) const;
  bool mOwnsControl(int32_t ident) const;
  // Takes the index of the pressed button.
  void mHandleControl(int32_t ident);

  uint8_t m_portNumber = 0;
  int m_baudIndex = 3;
  int m_parityIndex = 0;
  int m_dataBitsIndex = 3;
  int m_stopBitsIndex = 0;
  int m_flowControlIndex = 0;
  // Set: the device opened, whatever the port number.
  std::string m_devicePath;
  std::string m_sectionName;
  std::string m_filePath;
  int32_t m_firstIdent = 0;
  bool m_showBaudRate = false;
  bool m_showAll = false;
};
