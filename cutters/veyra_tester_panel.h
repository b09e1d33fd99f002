// The second model's diagnostic tool, "Strenix Diagnostic Tool" (command
// 6770): the cutter's status page (positions, counters, status and switch
// bits) and the tool's tests in repeated cycles (command 6771, every
// 300 ms while the tool is open). Only one tool is open at a time.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "cutters/veyra_service_runs.h"
#include "panels/panel_base.h"

class CVeyraSpotCutter;
struct CommandRecord;

enum : int32_t { CUTTER_CMD_VEYRA_TOOL = 6770, CUTTER_CMD_VEYRA_TOOL_CYCLE = 6771 };
constexpr const char* kVeyraToolTitle = "Strenix Diagnostic Tool";
constexpr const char* kVeyraUnableToParkText = "Unable to move to park.";
constexpr const char* kVeyraImageErrorText = "Error acquiring image";
constexpr const char* kVeyraSaveRawTitle = "Save raw image";
constexpr const char* kVeyraFlushTitle = "Flush Test in progress";
constexpr const char* kVeyraBottleEmptyText = "Source bottle is empty";
constexpr const char* kVeyraBottleEmptyDetail = "Put some water in it to be pumped out.";
// The cycle's pause between runs, ms.
constexpr long kVeyraToolCycleMs = 300;

enum : int32_t {
  VTOOL_TESTS = 101, VTOOL_XYZ_FRAME = 104, VTOOL_XYZ = 105, VTOOL_XYZ_TEXT = 106, VTOOL_RANDOM = 107,
  VTOOL_LIMITS = 108, VTOOL_FIXED = 109, VTOOL_FIXED_FRAME = 110, VTOOL_DROP = 111, VTOOL_HOME_BETWEEN = 112,
  VTOOL_PREPARE = 113, VTOOL_HYDRATE = 114, VTOOL_X = 117, VTOOL_Y = 119, VTOOL_Z = 121, VTOOL_HOME = 122,
  VTOOL_MOVE = 123, VTOOL_CAMERA_FRAME = 124, VTOOL_CAMERA = 125, VTOOL_ACQUIRE = 127, VTOOL_EXPOSURE = 129,
  VTOOL_LIGHT_FRAME = 130, VTOOL_LIGHT = 131, VTOOL_LIGHT_TEXT = 132, VTOOL_INTENSITY = 134, VTOOL_LIGHT_ON = 135,
  VTOOL_PUMP_FRAME = 136, VTOOL_PUMP = 137, VTOOL_PUMP_TEXT = 138, VTOOL_FLUSH = 139, VTOOL_DOOR_FRAME = 140,
  VTOOL_DOOR = 141, VTOOL_DOOR_TEXT = 142, VTOOL_HEAD_FRAME = 143, VTOOL_HEAD = 144, VTOOL_HEAD_TEXT = 145,
  VTOOL_PUCK_FRAME = 146, VTOOL_PUCK = 147, VTOOL_PUCK_SETUP = 148, VTOOL_ITERATIONS = 151, VTOOL_COUNTER = 153,
  VTOOL_START = 154, VTOOL_STOP = 155, VTOOL_SENSORS = 156, VTOOL_STATUS = 175, VTOOL_SWITCHES = 193,
  VTOOL_QUIT = 221,
};

class CVeyraTester : public CPanel {
 public:
  // Switches the cutter's command tracing on.
  explicit CVeyraTester(std::unique_ptr<CVeyraSpotCutter> cutter);
  ~CVeyraTester() override;
  // The open tool, or null.
  static CVeyraTester* sOpen();

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // One cycle of the tool; false when a quit was asked for (the head parked
  // and the panel deleted).
  bool mRunCycle();
  CVeyraToolCycle& mCycle() { return m_cycle; }
  // The shown text of a value field.
  std::string mShown(int32_t ident) const;

 private:
  void mShowText(int32_t ident, const std::string& text);
  void mShowStatus();
  void mFlushTest();
  void mAcquireRaw();
  void mPark();

  std::unique_ptr<CVeyraSpotCutter> m_cutter;
  CServiceDraws m_draws;
  CVeyraToolCycle m_cycle;
  bool m_quit = false;
  float m_x = 0, m_y = 0, m_z = 0;
  std::array<char, 10> m_xText{}, m_yText{}, m_zText{};
  std::array<char, 10> m_exposure{};
  std::array<char, 6> m_intensity{}, m_iterations{}, m_counter{};
  std::array<char, 32> m_xyzText{}, m_lightText{}, m_pumpText{}, m_doorText{}, m_headText{};
  std::array<std::array<char, 10>, 17> m_sensorTexts{};
};

int veyra_tool_command(CommandRecord* record);
int veyra_tool_cycle_command(CommandRecord* record);
void veyra_tool_install_commands();
