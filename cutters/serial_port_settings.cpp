/*
 * Carries a serial port's choices between four places: a section of a settings file, the member
 * indices, an opened port and the radio buttons of a panel. The members are the hub: mLoad and
 * mSave move them through mRead and mWrite, mOpenPort configures a port from them, and
 * mUpdateControls and mHandleControl exchange them with the buttons. One table, kGroups, lays out
 * the buttons as offsets from a first ident. mBuildControls records that ident, so it has to run
 * before the other control methods can match idents.
 */
#include "cutters/serial_port_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"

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
// An index into kBaudButtons, not a rate: 3 is "9600".
constexpr int kDefaultBaudIndex = 3;
constexpr int kDefaultParityIndex = 0;
// Index 3 in kDataBitsButtons is "8 bits".
constexpr int kDefaultDataBitsIndex = 3;
constexpr int kDefaultStopBitsIndex = 0;
constexpr int kDefaultFlowIndex = 0;

// The panel's groups: a label and its buttons, at offsets from the first
// ident.
struct ChoiceGroup {
  // Serves twice: as the offset of the label and, once added to the first ident, as the radio
  // group its buttons belong to.
  int32_t label;
  const char* title;
  // The buttons take consecutive idents from here, so a button's distance from it is the index
  // that is stored.
  int32_t firstButton;
  const char* const* buttons;
  int count;
};
constexpr int32_t kPortLabel = 2;
constexpr const char* kPortButtons[] = {"COM 1", "COM 2"};
constexpr const char* kBaudButtons[] = {"2400", "4800", "7200", "9600", "14400", "19200", "38400", "57600", "115200"};
constexpr const char* kParityButtons[] = {"No parity", "Odd parity", "Even parity"};
constexpr const char* kDataBitsButtons[] = {"5 bits", "6 bits", "7 bits", "8 bits"};
constexpr const char* kStopBitsButtons[] = {"1 bit", "1.5 bits", "2 bits"};
constexpr const char* kFlowButtons[] = {"None", "Hardware", "XON/XOFF"};
// Deduces the length from the array's type, so a button added to a list is counted in kGroups
// without further change. The idents after it must still be kept from overlapping.
template <std::size_t N>
constexpr int count_of(const char* const (&)[N]) {
  return int(N);
}
// The order is shared by the rows of kGroups and the value arrays in mUpdateControls and
// mHandleControl. mBuildControls also relies on the port and baud rate coming before the groups
// that only m_showAll brings in.
enum GroupIndex { kPortGroup, kBaudGroup, kParityGroup, kDataBitsGroup, kStopBitsGroup, kFlowGroup, kGroupCount };
constexpr ChoiceGroup kGroups[kGroupCount] = {
    {kPortLabel, "Port", 3, kPortButtons, count_of(kPortButtons)},
    {5, "Baud rate", 12, kBaudButtons, count_of(kBaudButtons)},
    {21, "Parity", 22, kParityButtons, count_of(kParityButtons)},
    {25, "Data bits", 26, kDataBitsButtons, count_of(kDataBitsButtons)},
    {30, "Stop bits", 31, kStopBitsButtons, count_of(kStopBitsButtons)},
    {34, "Flow control", 35, kFlowButtons, count_of(kFlowButtons)},
};

}  // namespace

CSerialPortSettings::CSerialPortSettings(const std::string& sectionName, const std::string& filePath,
                                         bool showBaudRate, bool showAll)
    : m_sectionName(sectionName), m_filePath(filePath), m_showBaudRate(showBaudRate), m_showAll(showAll) {}

void CSerialPortSettings::mRead(const CSettingsSection& section) {
  // Kept in one byte, so only port numbers 0 to 255 survive the conversion.
  m_portNumber = uint8_t(section.mGetInt(kPortKey, kDefaultPort));
  m_baudIndex = section.mGetInt(kBaudKey, kDefaultBaudIndex);
  m_parityIndex = section.mGetInt(kParityKey, kDefaultParityIndex);
  m_dataBitsIndex = section.mGetInt(kDataBitsKey, kDefaultDataBitsIndex);
  m_stopBitsIndex = section.mGetInt(kStopBitsKey, kDefaultStopBitsIndex);
  m_flowControlIndex = section.mGetInt(kFlowKey, kDefaultFlowIndex);
  // Emptied first, so that a path from an earlier read does not linger when the section names
  // none.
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
  // Only a device named by hand is kept (the port number names the
  // others), but one named before and cleared since is written empty, so
  // that the port number counts again.
  std::string stored;
  section.mGetString(kDevicePathKey, stored);
  if (!m_devicePath.empty() || !stored.empty()) section.mSetString(kDevicePathKey, m_devicePath);
}

void CSerialPortSettings::mLoad() {
  // A missing file is not created by reading it (a settings file present
  // says a cutter was set up).
  if (!file_exists(m_filePath.c_str())) return;
  CSettingsSection section(m_sectionName, m_filePath);
  // When loading fails, the members keep the values they had.
  if (section.mLoad()) mRead(section);
}

void CSerialPortSettings::mSave() {
  CSettingsSection section(m_sectionName, m_filePath);
  // Loaded before writing so that the section's other keys are kept, and so that mWrite can see
  // whether a device path was stored before.
  section.mLoad();
  mWrite(section);
  section.mSave();
}

std::unique_ptr<CSerialPort> CSerialPortSettings::mOpenPort(const std::string& deviceFolder) const {
  std::unique_ptr<CWin32SerialPort> port = CWin32SerialPort::sNew();
  if (!port) throw CTLException();
  // The path and the folder are set ahead of mConfigure, the call whose result tells whether the
  // port can be used.
  port->mSetDevicePath(m_devicePath);
  port->mSetDeviceFolder(deviceFolder);
  // On a refusal the exception takes its second part from the port, which is then destroyed as the
  // exception leaves. On success the caller owns the port.
  if (port->mConfigure(m_portNumber, m_baudIndex, m_parityIndex, m_dataBitsIndex, m_stopBitsIndex,
                       m_flowControlIndex) != kCommOk)
    throw CTLException(std::string(kOpenFailure) + "\n" + port->mOpenFailure());
  return port;
}

void CSerialPortSettings::mBuildControls(PanelBuilder& frame, int32_t firstIdent, const char* label) {
  m_firstIdent = firstIdent;
  for (int g = 0; g < kGroupCount; ++g) {
    // m_showAll brings in the baud rates too, even when m_showBaudRate is false.
    if (g == kBaudGroup && !m_showBaudRate && !m_showAll) continue;
    if (g > kBaudGroup && !m_showAll) continue;
    const ChoiceGroup& group = kGroups[g];
    const int32_t radioGroup = firstIdent + group.label;
    // The caller's label replaces only the title "Port"; the other groups keep their own.
    frame.mAddLabel(radioGroup, ROW_NEW, g == kPortGroup && label ? label : group.title);
    for (int b = 0; b < group.count; ++b)
      frame.mAddRadioButton(firstIdent + group.firstButton + b, ROW_SAME, group.buttons[b], radioGroup, 0);
  }
}

void CSerialPortSettings::mUpdateControls(CPanel* panel) const {
  if (!panel) return;
  const int values[kGroupCount] = {m_portNumber,    m_baudIndex,      m_parityIndex,
                                   m_dataBitsIndex, m_stopBitsIndex, m_flowControlIndex};
  // Goes through the groups that were not built as well, and sets each button either way, so the
  // one pressed before is released.
  for (int g = 0; g < kGroupCount; ++g)
    for (int b = 0; b < kGroups[g].count; ++b)
      panel->mSetChecked(m_firstIdent + kGroups[g].firstButton + b, values[g] == b);
}

// Covers the whole reserved range, labels and unused idents included, so a true answer does not
// mean that the ident is a button.
bool CSerialPortSettings::mOwnsControl(int32_t ident) const {
  return ident >= m_firstIdent + 1 && ident <= m_firstIdent + kIdentRange;
}

void CSerialPortSettings::mHandleControl(int32_t ident) {
  // The port's slot is null because m_portNumber is a byte and cannot be reached through an int
  // pointer; the port branch below must stay ahead of the dereference.
  int* const values[kGroupCount] = {nullptr,          &m_baudIndex,     &m_parityIndex,
                                    &m_dataBitsIndex, &m_stopBitsIndex, &m_flowControlIndex};
  for (int g = 0; g < kGroupCount; ++g) {
    // With a first ident of 100, ident 115 gives 12 for the port group, which has two buttons, and
    // then 115 - 112 = 3 for the baud rates, so m_baudIndex becomes 3. An ident that fits no group
    // changes nothing.
    const int b = ident - (m_firstIdent + kGroups[g].firstButton);
    if (b < 0 || b >= kGroups[g].count) continue;
    if (g == kPortGroup) m_portNumber = uint8_t(b);
    else *values[g] = b;
    return;
  }
}
