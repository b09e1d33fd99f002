// The robot line's settings: their section of the cutters' settings file
// keeps what they do not know and the file's other sections, missing keys
// give the defaults, and "DevicePath" names the line whatever the port
// number says until it is cleared.
#include "cutters/robot_port_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cutters/comm_port.h"
#include "cutters/cutter_settings.h"
#include "cutters/tests/test_cutter.h"
#include "foundation/settings.h"
#include "testing/file_text.h"
#include "testing/serial_pty.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"

namespace {

// Models whose robot line is asked for: each reads the one section.
constexpr int kFirstModel = 1, kLastModel = 5;

// A file as the other settings objects leave it, with a key of the robot
// section that the port settings do not know.
constexpr const char* kSharedFile =
    "[Miscellaneous]\nkMiscCutterModel = 1\nkMiscMtpOrigX = 12.5\n"
    "[Robot port]\nkLegacyPort = 3\nPortNum = 1\nBaudRate = 8\n"
    "[Options]\nkTipDiam = 2\n";

std::string key_of(const std::string& section, const std::string& key) {
  CSettingsSection s(section, cutter_settings_file_path());
  if (!s.mLoad()) return "<no section>";
  std::string text = "<missing>";
  s.mGetString(key, text);
  return text;
}

using RobotPortSettings = cutter_test::CutterFolderTest;

TEST_F(RobotPortSettings, WithoutTheFileEveryModelHasTheDefaultLine) {
  for (int model = kFirstModel; model <= kLastModel; ++model) {
    SCOPED_TRACE(model);
    CSpotCutterRobotPortSettings settings(model);
    settings.mLoad();
    EXPECT_EQ(settings.m_filePath, cutter_settings_file_path());
    EXPECT_EQ(settings.m_sectionName, "Robot port");
    EXPECT_EQ(settings.m_portNumber, 0);
    EXPECT_EQ(settings.m_baudIndex, 3);
    EXPECT_EQ(settings.m_parityIndex, 0);
    EXPECT_EQ(settings.m_dataBitsIndex, 3);
    EXPECT_EQ(settings.m_stopBitsIndex, 0);
    EXPECT_EQ(settings.m_flowControlIndex, 0);
    EXPECT_EQ(settings.m_devicePath, "");
  }
  EXPECT_FALSE(std::filesystem::exists(cutter_settings_file_path()));
}

TEST_F(RobotPortSettings, EachIndexRoundTripsUnderItsKeyAndTheRestOfTheFileStays) {
  write_file_text(cutter_settings_file_path(), kSharedFile);
  CSpotCutterRobotPortSettings settings(kFirstModel);
  settings.mLoad();
  EXPECT_EQ(settings.m_portNumber, 1);
  EXPECT_EQ(settings.m_baudIndex, 8);
  EXPECT_EQ(settings.m_dataBitsIndex, 3);  // missing: the default

  // Distinct values, so that two fields under swapped keys show.
  struct Field {
    const char* key;
    int CSerialPortSettings::*index;
    int value;
  };
  const std::vector<Field> fields = {
      {"BaudRate", &CSerialPortSettings::m_baudIndex, 6},
      {"Parity", &CSerialPortSettings::m_parityIndex, 2},
      {"DataBits", &CSerialPortSettings::m_dataBitsIndex, 1},
      {"StopBits", &CSerialPortSettings::m_stopBitsIndex, 2},
      {"FlowControl", &CSerialPortSettings::m_flowControlIndex, 1},
  };
  constexpr uint8_t kPort = 4;
  settings.m_portNumber = kPort;
  for (const Field& f : fields) settings.*f.index = f.value;
  settings.mSave();

  EXPECT_EQ(key_of("Robot port", "PortNum"), "4");
  for (const Field& f : fields) EXPECT_EQ(key_of("Robot port", f.key), std::to_string(f.value)) << f.key;
  EXPECT_EQ(key_of("Robot port", "kLegacyPort"), "3");
  EXPECT_EQ(key_of("Robot port", "DevicePath"), "<missing>");
  EXPECT_EQ(key_of("Miscellaneous", "kMiscCutterModel"), "1");
  EXPECT_EQ(key_of("Miscellaneous", "kMiscMtpOrigX"), "12.5");
  EXPECT_EQ(key_of("Options", "kTipDiam"), "2");

  CSpotCutterRobotPortSettings again(kLastModel);
  again.mLoad();
  EXPECT_EQ(again.m_portNumber, kPort);
  for (const Field& f : fields) EXPECT_EQ(again.*f.index, f.value) << f.key;
}

TEST_F(RobotPortSettings, TheDevicePathNamesTheLineUntilItIsCleared) {
  SerialPty pty;
  TempDir dir("serial");
  const std::string noDevices = dir.mkdir("dev");
  constexpr int kNoSuchPort = 7;
  write_file_text(cutter_settings_file_path(), "[Robot port]\nPortNum = " + std::to_string(kNoSuchPort) +
                                                   "\nBaudRate = 8\nDevicePath = " + pty.slavePath() + "\n");
  CSpotCutterRobotPortSettings settings(kFirstModel);
  settings.mLoad();
  ASSERT_EQ(settings.m_devicePath, pty.slavePath());
  {
    std::unique_ptr<CSerialPort> port = settings.mOpenPort(noDevices);
    const std::string hello = "HOME\r";
    ASSERT_EQ(port->mWrite(reinterpret_cast<const uint8_t*>(hello.data()), int(hello.size())), kCommOk);
    EXPECT_EQ(pty.receive(hello.size()), hello);
  }
  // A save keeps the device.
  settings.mSave();
  EXPECT_EQ(key_of("Robot port", "DevicePath"), pty.slavePath());

  // Cleared and saved, the port number counts the devices again: there is
  // no seventh one.
  settings.m_devicePath.clear();
  settings.mSave();
  CSpotCutterRobotPortSettings cleared(kFirstModel);
  cleared.mLoad();
  EXPECT_EQ(cleared.m_devicePath, "");
  EXPECT_EQ(cleared.m_portNumber, kNoSuchPort);
  const std::string text = thrown_text([&] { cleared.mOpenPort(noDevices); });
  EXPECT_EQ(text.substr(0, text.find('\n')), "Unable to open serial port.");
}

}  // namespace
