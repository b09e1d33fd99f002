// The parameters of a serial port, kept in a section of a settings file
// ("PortNum", "BaudRate", "Parity", "DataBits", "StopBits", "FlowControl" as
// the port's indices, and "DevicePath" naming a device instead of the port
// number), and the port opened with them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "cutters/comm_port.h"
#include "foundation/settings.h"

class CSerialPortSettings : public CSettings {
 public:
  CSerialPortSettings(const std::string& sectionName, const std::string& filePath, bool showBaudRate, bool showAll);

  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;
  // Reads the section when the file has it.
  void mLoad();
  // Writes the keys into the section, keeping the others, and saves the file.
  void mSave();

  // A port configured and opened with these settings; "Unable to open
  // serial port." (CTLException, with the device and the value refused on
  // the lines after it) when it cannot be opened. The folder is where port
  // numbers count serial devices.
  std::unique_ptr<CSerialPort> mOpenPort(const std::string& deviceFolder = "/dev") const;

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
  bool m_showBaudRate = false;
  bool m_showAll = false;
};
