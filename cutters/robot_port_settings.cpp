/*
 * Hands the robot line's section, settings file and two panel switches to the shared serial port
 * settings.
 */
#include "cutters/robot_port_settings.h"

#include "cutters/cutter_settings.h"

namespace {
constexpr bool kShowBaudRate = false;
constexpr bool kShowAll = false;
}  // namespace

CSpotCutterRobotPortSettings::CSpotCutterRobotPortSettings(int /*model*/)
    : CSerialPortSettings(kSection, cutter_settings_file_path(), kShowBaudRate, kShowAll) {}
