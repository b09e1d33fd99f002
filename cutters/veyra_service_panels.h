// The second model's service panels, each opened by its command and owning
// the cutter it made while it is open: the grid accuracy test (6776), the
// validation test (6778), the bulb test (6777) and the puck placement test
// (6775). Their runs are veyra_service_runs.h and veyra_puck_placement.h;
// what the camera gives comes through each panel's mCamera().
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "cutters/veyra_puck_placement.h"
#include "cutters/veyra_service_runs.h"
#include "panels/panel_base.h"

class CSpotCutterCalibration;
class CVeyraSpotCutter;
struct CommandRecord;

enum : int32_t {
  CUTTER_CMD_VEYRA_PUCK_TEST = 6775,
  CUTTER_CMD_VEYRA_GRID_TEST = 6776,
  CUTTER_CMD_VEYRA_BULB_TEST = 6777,
  CUTTER_CMD_VEYRA_VALIDATION = 6778,
};

constexpr const char* kVeyraUnableToOpenText = "Unable to open spot cutter.";
constexpr const char* kVeyraUnableToValidateText = "Unable to perform validation test.";
constexpr const char* kVeyraNotVeyraText = "Unable to connect to Veyra cutter.";
constexpr const char* kVeyraNotStrenixText = "Unable to connect to Strenix Spot Cutter.";
constexpr const char* kVeyraNeedsCalibrationText = "The spot cutter requires calibration.";
constexpr const char* kVeyraTestFileFailedText = "Unable to open test file.\n";
constexpr const char* kVeyraPrintFailedText = "Unable to print report.";
constexpr const char* kVeyraInvalidEntryText = "Invalid entry.";
constexpr const char* kVeyraValidationTitle = "Strenix Validation Test";
constexpr const char* kVeyraPuckPanelTitle = "Puck placement test";
constexpr const char* kVeyraGridImageTitle = "Select grid image file";

// A model 4 cutter through the cutters' creator; kVeyraNotVeyraText when it
// is not of the second model.
std::unique_ptr<CVeyraSpotCutter> veyra_make_service_cutter();

// The text of a panel's input once the user has committed it (Return or
// leaving the input); null for the keys on the way to it.
const char* service_committed_text(CPanel* panel, const ControlEvent& event);

// Shows a text in a panel's control: a text field or input draws the
// buffer it was built on, which takes the text (cut to its length); a
// label its own copy.
void service_show_text(CPanel* panel, int32_t ident, const char* text);

// Closes the file when the panel goes.
struct ServiceFileCloser {
  void operator()(FILE* file) const {
    if (file) std::fclose(file);
  }
};
using ServiceFile = std::unique_ptr<FILE, ServiceFileCloser>;

enum : int32_t {
  VGRID_IMAGING = 101, VGRID_IMAGING_FRAME = 102, VGRID_REPS_LABEL = 103, VGRID_REPS = 104, VGRID_TARGETING = 105,
  VGRID_TARGETING_FRAME = 106, VGRID_LOWER = 107, VGRID_WASH = 108, VGRID_PROGRESS_LABEL = 109, VGRID_PROGRESS = 110,
  VGRID_ANALYSIS = 111, VGRID_ANALYSIS_FRAME = 112, VGRID_IMAGE_PATH = 113, VGRID_CHOOSE = 114, VGRID_APPLY = 115,
  VGRID_DONE = 116,
};

class CVeyraGridAccuracyTest : public CPanel {
 public:
  // Appends to "SC_GridAccuracyTest.xls" of the installation parameter
  // folder (kVeyraTestFileFailedText with the path when it cannot).
  explicit CVeyraGridAccuracyTest(std::unique_ptr<CVeyraSpotCutter> cutter);
  ~CVeyraGridAccuracyTest() override;
  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  VeyraServiceCamera& mCamera() { return m_camera; }
  VeyraGridAccuracyOptions& mOptions() { return m_options; }
  const std::string& mFilePath() const { return m_path; }
  const char* mProgressText() const { return m_progress.data(); }
  const char* mImagePath() const { return m_imagePath.data(); }

 private:
  // "...": a grid image file chosen, opened and its crossings found.
  void mAnalyseGridImage();

  std::unique_ptr<CVeyraSpotCutter> m_cutter;
  std::unique_ptr<CSpotCutterCalibration> m_calibration;
  VeyraServiceCamera m_camera;
  std::string m_path;
  ServiceFile m_file;
  VeyraGridAccuracyOptions m_options;
  std::array<char, 6> m_reps{};
  std::array<char, 32> m_progress{};
  std::array<char, 60> m_imagePath{};
};

enum : int32_t {
  VVAL_TEXT_1 = 101, VVAL_TEXT_2 = 102, VVAL_TEXT_3 = 103, VVAL_POINTS_LABEL = 104, VVAL_POINTS = 105,
  VVAL_REPS_LABEL = 106, VVAL_REPS = 107, VVAL_SAME = 108, VVAL_NO_EJECT = 109, VVAL_RAW = 110, VVAL_BEGIN = 111,
  VVAL_CANCEL = 112,
};

class CVeyraValidationTest : public CPanel {
 public:
  // A null cutter: the panel opens, and its actions do nothing.
  explicit CVeyraValidationTest(std::unique_ptr<CVeyraSpotCutter> cutter);
  ~CVeyraValidationTest() override;
  // The preferences' cutter for models 3 to 5 (throws kVeyraNotStrenixText
  // or kVeyraNeedsCalibrationText), else none.
  static std::unique_ptr<CVeyraSpotCutter> sMakeCutter();
  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  VeyraServiceCamera& mCamera() { return m_camera; }
  VeyraValidationOptions& mOptions() { return m_options; }
  // "Acquire raw": the raw images taken, each kept as "RawImage_%03d" in the
  // user's log folder; the path of the last one.
  int mRawCount() const { return m_raw; }
  const std::string& mRawPath() const { return m_rawPath; }

 private:
  std::unique_ptr<CVeyraSpotCutter> m_cutter;
  VeyraServiceCamera m_camera;
  VeyraValidationOptions m_options;
  int m_raw = 0;
  std::string m_rawPath;
  std::array<char, 8> m_points{}, m_reps{};
};

enum : int32_t { VBULB_LABEL = 101, VBULB_MAKER = 102, VBULB_APPLY = 103, VBULB_DONE = 104 };

class CVeyraBulbTest : public CPanel {
 public:
  // Appends to "SC_BulbTest.xls" of the installation parameter folder.
  explicit CVeyraBulbTest(std::unique_ptr<CVeyraSpotCutter> cutter);
  ~CVeyraBulbTest() override;
  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  VeyraServiceCamera& mCamera() { return m_camera; }
  const std::string& mFilePath() const { return m_path; }

 private:
  std::unique_ptr<CVeyraSpotCutter> m_cutter;
  VeyraServiceCamera m_camera;
  std::string m_path;
  ServiceFile m_file;
  std::array<char, 12> m_maker{};
};

enum : int32_t {
  VPUCK_SERIAL_LABEL = 101, VPUCK_SERIAL = 102, VPUCK_TESTS = 103, VPUCK_STANDARD = 104, VPUCK_OPTIONS = 109,
  VPUCK_HOMING = 110, VPUCK_INTERVAL = 111, VPUCK_SAVE_IMAGES = 114, VPUCK_REPORT = 115, VPUCK_CYCLES_LABEL = 117,
  VPUCK_CYCLES = 118, VPUCK_RUNNING_LABEL = 119, VPUCK_RUNNING = 120, VPUCK_REP_LABEL = 121, VPUCK_REP = 122,
  VPUCK_START = 123, VPUCK_CLOSE = 124,
};

class CVeyraPuckPlacementTest : public CPanel {
 public:
  // Writes "PuckPlacementTest_<serial>_<time>.xls" in the user's log folder
  // (made when missing).
  explicit CVeyraPuckPlacementTest(std::unique_ptr<CVeyraSpotCutter> cutter);
  ~CVeyraPuckPlacementTest() override;
  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  VeyraServiceCamera& mCamera() { return m_camera; }
  const std::string& mFilePath() const { return m_path; }
  const CVeyraPuckPlacementRun& mRun() const { return m_run; }

 private:
  void mStart();

  std::unique_ptr<CVeyraSpotCutter> m_cutter;
  VeyraServiceCamera m_camera;
  CVeyraPuckPlacementRun m_run;
  std::string m_path;
  ServiceFile m_file;
  VeyraPuckOptions m_options;
  bool m_report_on = true;
  std::array<char, 6> m_interval{}, m_cycles{};
  std::array<char, 32> m_running{}, m_rep{}, m_serial{};
  std::string m_saveLabel;
};

// The commands 6775 to 6778.
void veyra_service_install_commands();
int veyra_grid_test_command(CommandRecord* record);
int veyra_validation_command(CommandRecord* record);
int veyra_bulb_test_command(CommandRecord* record);
int veyra_puck_test_command(CommandRecord* record);
