#include "cutters/serial_port_settings.h"

#include <string>

#include "foundation/exceptions.h"

namespace {

constexpr const char* kPortKey = "PortNum";
constexpr const char* kBaudKey = "BaudRate";
constexpr const char* kParityKey = "Parity";
constexpr const char* kDataBitsKey = "DataBits";
constexpr const char* kStopBitsKey = "StopBits";
constexpr const char* kFlowKey = "FlowControl";
constexpr const char* kDevicePathKey = "DevicePath";
constexpr const char* kOpenFailure = "Unable to open serial port.";

// Defaults of a section without the key.
constexpr int kDefaultPort = 0;
constexpr int kDefaultBaudIndex = 3;
constexpr int kDefaultParityIndex = 0;
constexpr int kDefaultDataBitsIndex = 3;
constexpr int kDefaultStopBitsIndex = 0;
constexpr int kDefaultFlowIndex = 0;

}  // namespace

CSerialPortSettings::CSerialPortSettings(const std::string& sectionName, const std::string& filePath,
                                         bool showBaudRate, bool showAll)
    : m_sectionName(sectionName), m_filePath(filePath), m_showBaudRate(showBaudRate), m_showAll(showAll) {}

void CSerialPortSettings::mRead(const CSettingsSection& section) {
  m_portNumber = uint8_t(section.mGetInt(kPortKey, kDefaultPort));
  m_baudIndex = section.mGetInt(kBaudKey, kDefaultBaudIndex);
  m_parityIndex = section.mGetInt(kParityKey, kDefaultParityIndex);
  m_dataBitsIndex = section.mGetInt(kDataBitsKey, kDefaultDataBitsIndex);
  m_stopBitsIndex = section.mGetInt(kStopBitsKey, kDefaultStopBitsIndex);
  m_flowControlIndex = section.mGetInt(kFlowKey, kDefaultFlowIndex);
  m_devicePath.clear();
  section.mGetString(kDevicePathKey, m_devicePath);
}

void CSerialPortSettings::mWrite(CSettingsSection& section) const {
  section.mSetInt(kPortKey, m_portNumber);
  section.mSetInt(kBaudKey, m_baudIndex);
  section.mSetInt(kParityKey, m_parityIndex);
  section.mSetInt(kDataBitsKey, m_dataBitsIndex);
  section.mSetInt(kStopBitsKey, m_stopBitsIndex);
  section.mSetInt(kFlowKey, m_flowControlIndex);
  // Only a device named by hand is kept; the port number names the others.
  if (!m_devicePath.empty()) section.mSetString(kDevicePathKey, m_devicePath);
}

void CSerialPortSettings::mLoad() {
  CSettingsSection section(m_sectionName, m_filePath);
  if (section.mLoad()) mRead(section);
}

void CSerialPortSettings::mSave() {
  CSettingsSection section(m_sectionName, m_filePath);
  section.mLoad();
  mWrite(section);
  section.mSave();
}

std::unique_ptr<CSerialPort> CSerialPortSettings::mOpenPort(const std::string& deviceFolder) const {
  std::unique_ptr<CWin32SerialPort> port = CWin32SerialPort::sNew();
  if (!port) throw CTLException();
  port->mSetDevicePath(m_devicePath);
  port->mSetDeviceFolder(deviceFolder);
  if (port->mConfigure(m_portNumber, m_baudIndex, m_parityIndex, m_dataBitsIndex, m_stopBitsIndex,
                       m_flowControlIndex) != kCommOk)
    throw CTLException(std::string(kOpenFailure) + "\n" + port->mOpenFailure());
  return port;
}
