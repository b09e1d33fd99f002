// The second model's service tests as runs over a connected cutter: the grid
// accuracy test, the validation test (cut pieces of a validation target
// deposited into four 384-well plates), the bulb test of the halogen light
// and the diagnostic tool's cycle (axes, lights, valves, pumps, pin, puck
// damage). The panels that open them own the cutter; a run only drives it.
//
// What the camera gives (grid crossings, the lens step's images, raw images,
// the exposure search, the pucks) comes through VeyraServiceCamera: the
// cutter's own acquisition, or what a test puts in its place. Random choices come
// from CServiceDraws, uniform in their ranges and repeatable by its seed.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cutters/spot_cutter_calibration.h"
#include "cutters/veyra_status_page.h"
#include "foundation/coordinates.h"

class CVeyraSpotCutter;
class Wsitem;

// ---- grid points ----
// Points whose x differ by less than this (pixels) form one column.
constexpr float kVeyraGridColumnPixels = 2.0f;
// Ascending by x, the points of one column (each within the tolerance of the
// previous one) by y.
void veyra_order_grid_points(std::vector<CRealPoint>& points);

// ---- random draws ----
class CServiceDraws {
 public:
  explicit CServiceDraws(uint64_t seed);
  // A seed from the current time.
  static uint64_t sTimeSeed();
  uint64_t mSeed() const { return m_seed; }
  // 0 to count - 1 (count at least 1).
  int mIndex(int count);
  // low to high.
  float mReal(float low, float high);
  bool mBit();

 private:
  uint64_t m_seed;
  std::mt19937_64 m_engine;
};

// ---- the camera's part ----
// What the runs take from the camera and its analysis; each throws
// CTLException when it cannot be done. veyra_cutter_image_steps joins every
// one to the cutter's own acquisition (veyra_service_images.cpp).
struct VeyraServiceCamera {
  // The grid crossings of a fresh image of the calibration grid (pixels).
  std::function<std::vector<CRealPoint>()> grid_points;
  // The lens step's imaging and analysis of the grid, its image numbered
  // (1 and up: "SC_CalibStep2-<n>").
  std::function<void(int image_number)> lens_step;
  // The best exposure (ms) at the current light.
  std::function<unsigned()> optimize_exposure;
  // A raw full frame (16-bit pixels).
  std::function<std::vector<uint16_t>()> raw_image;
  // The calibration pucks placed on their 3 x 3 targets, the targets'
  // positions (mm), a new calibration holding them as its points.
  std::function<std::vector<CRealPoint>()> place_pucks;
  // The pucks found in an image of the tray (the image kept in the user's
  // log directory under the name when it is not empty); a puck not found
  // is left out, the others at the row and column their peaks form.
  std::function<std::vector<CalibrationPoint>(const std::string& image_name)> find_pucks;
};

// ---- the cutter's image steps (veyra_service_images.cpp) ----
constexpr const char* kVeyraRawImageFormat = "RawImage_%03d";
constexpr const char* kVeyraPuckTestImageFormat = "PuckPlaceTestImage(%d,%d)";

// The steps of the cutter's camera: the grid image ("SC_GridAccuracyTest"
// in the model folder, its crossings), the lens step, the exposure search,
// raw frames, the puck targets and the puck image ("SC_CalibStep3").
VeyraServiceCamera veyra_cutter_image_steps(CVeyraSpotCutter& cutter);
std::vector<CalibrationPoint> veyra_puck_placement_image(CVeyraSpotCutter& cutter, const std::string& image_name);
// The lens step of the grid accuracy test's imaging: the cutter's
// calibration takes what it measured (its pixel size), the stored one stays
// as it was, dated (a calibrated cutter stays calibrated).
void veyra_service_lens_step(CVeyraSpotCutter& cutter, int image_number);
// veyra_save_log_copy, the item deleted either way.
std::string veyra_save_log_image(Wsitem* item, const std::string& name);

// What the service panels take as their camera's part: the cutter's own
// steps, unless a test has installed its stand-ins. One record, one reset.
struct VeyraServiceStepsState {
  std::function<VeyraServiceCamera(CVeyraSpotCutter&)> make;
};
VeyraServiceStepsState& veyra_service_steps();
void veyra_service_steps_reset();
VeyraServiceCamera veyra_service_camera_for(CVeyraSpotCutter& cutter);

// The progress panel, closed however the work ends; mCount is true when the
// user pressed Cancel.
class ServiceProgress {
 public:
  explicit ServiceProgress(const char* title);
  ~ServiceProgress();
  ServiceProgress(const ServiceProgress&) = delete;
  ServiceProgress& operator=(const ServiceProgress&) = delete;
  bool mCount(int done, int total);
};

// ---- grid accuracy ----
constexpr const char* kVeyraGridTestFileName = "SC_GridAccuracyTest.xls";
constexpr const char* kVeyraGridProgressTitle = "Calibration Test Progress";
constexpr const char* kVeyraCutterErrorText = "Cutter error";
enum : int { kVeyraGridModeImaging = 101, kVeyraGridModeTargeting = 105, kVeyraGridModeAnalysis = 111 };

struct VeyraGridAccuracyOptions {
  int mode = kVeyraGridModeImaging;
  int repetitions = 1;
  bool lower = false;
  bool wash = true;
};

// Runs the repetitions, each line of pixel sizes ("%.4f\t%.4f\n") appended to
// the file and flushed; a cutter failure writes "ERROR\t%s\n", shows "Cutter
// error" and ends the run (false). progress gets "%d of %d" per repetition.
bool veyra_run_grid_accuracy(CVeyraSpotCutter& cutter, VeyraServiceCamera& camera,
                             const VeyraGridAccuracyOptions& options, FILE* file,
                             const std::function<void(const std::string&)>& progress);

// ---- validation ----
constexpr const char* kVeyraValidationProgressTitle = "Validation Test Progress";
constexpr const char* kVeyraTestCompletedText = "Test completed.";
// The cutting area is narrowed by this at the left and at the right.
constexpr float kVeyraValidationMarginMm = 45.0f;
constexpr int kVeyraValidationPlates = 4;
constexpr int kVeyra384Wells = 384;

struct VeyraValidationOptions {
  int points = 100;
  int repetitions = 1;
  bool same_points = false;
  bool no_eject = false;
  // The progress panel's line "Test %d of %d" with two or more repetitions.
  std::function<void(const std::string&)> repetition_text;
};

// The deposit of point i: carrier position 1 to 4 and the well (0 to 383,
// row by row) of its 384-well plate.
struct VeyraValidationWell {
  int carrier_position = 0;
  int well = 0;
  bool operator==(const VeyraValidationWell&) const = default;
};
VeyraValidationWell veyra_validation_well(int point);

// What one repetition targeted, in drawing order (stage mm).
struct VeyraValidationPass {
  std::vector<CRealPoint> targets;
  int candidates = 0;
};

// Runs the validation test; false after a cutter failure (shown as "Cutter
// error"). The seed of the draws goes to the debug log.
bool veyra_run_validation(CVeyraSpotCutter& cutter, VeyraServiceCamera& camera, CServiceDraws& draws,
                          const VeyraValidationOptions& options, std::vector<VeyraValidationPass>* passes = nullptr);

// ---- bulb test ----
constexpr const char* kVeyraBulbTestFileName = "SC_BulbTest.xls";
constexpr const char* kVeyraTestFailedText = "Test failed.";
constexpr std::array<int, 5> kVeyraBulbLevels = {100, 75, 50, 25, 20};

// The mean of the pixels and their mean absolute deviation from the rounded
// mean (0 and 0 for none).
struct VeyraImageLevel {
  double mean = 0, deviation = 0;
};
VeyraImageLevel veyra_image_level(const std::vector<uint16_t>& pixels);

// Appends the exposure line and one line per level; false after a failure
// (shown as "Test failed." with its text). The calibration exposure is put
// back in either case.
bool veyra_run_bulb_test(CVeyraSpotCutter& cutter, VeyraServiceCamera& camera, const std::string& manufacturer,
                         FILE* file);

// ---- the diagnostic tool ----
constexpr const char* kVeyraErrorOccurredText = "Error occurred.";
constexpr const char* kVeyraPositionPuckText = "Position puck under head.";
enum class VeyraXyzMode { random, limits, fixed };

// The fixed points of a cutting area: five rings of eight points shrinking
// towards the centre, the centre last.
constexpr int kVeyraFixedRings = 5;
std::vector<CRealPoint> veyra_fixed_points(const CRealRect& cutting_area);

// The tool's frames, for what it shows while a test runs.
enum : int {
  kVeyraFrameXyz = 104, kVeyraFrameLight = 130, kVeyraFramePump = 136, kVeyraFrameDoor = 140,
  kVeyraFrameHead = 143, kVeyraFramePuck = 146,
};

class CVeyraToolCycle {
 public:
  struct Options {
    bool xyz = false, light = false, pump = false, door = false, head = false, puck = false;
    VeyraXyzMode mode = VeyraXyzMode::random;
    bool drop = false, home = false, prepare = false, hydrate = false;
  };

  CVeyraToolCycle(CVeyraSpotCutter& cutter, CServiceDraws& draws);

  Options& mOptions() { return m.options; }
  // The text shown in a frame's field (empty: cleared).
  std::function<void(int frame, const std::string& text)> show;

  void mStart() { m.running = true; }
  void mStop() { m.running = false; }
  bool mIsRunning() const { return m.running; }
  void mSetIterations(int iterations) { m.iterations = iterations < 0 ? 0 : iterations; }
  int mCounter() const { return m.counter; }
  // Clamped to 0..100; applied at once while the light is on.
  void mSetIntensity(int percent);
  int mIntensity() const { return m.intensity; }
  void mSetLight(bool on);
  bool mLightIsOn() const { return m.light_on; }

  // One cycle of the tool, when running: false when it stopped running in it.
  bool mCycle();

  // The tests, one step each.
  void mXyzStep();
  void mLightTest();
  void mPumpTest();
  void mDoorTest();
  void mHeadTest();
  void mPuckSetup();
  void mPuckStep();

  const std::vector<CRealPoint>& mFixedPoints() const { return m.fixed; }
  double mPuckAngle() const { return m.puck_angle; }
  bool mPuckReady() const { return m.puck_ready; }

  static constexpr float kRateLow = 228.6f, kRateHigh = 762.0f, kRandomZMax = 28.0f;
  static constexpr float kPuckRadiusMm = 80.0f;
  static constexpr float kPuckStepLow = 2.0f, kPuckStepHigh = 4.0f;
  static constexpr int kLightSeconds = 3, kSwitchSeconds = 1;

 private:
  void mSay(int frame, const std::string& text);
  void mSwitchDevice(int device);
  CRealPoint mPuckPoint() const;

  CVeyraSpotCutter& m_cutter;
  CServiceDraws& m_draws;
  struct State {
    Options options;
    bool running = false;
    int iterations = 0, counter = 0;
    int intensity = 50;
    bool light_on = false;
    std::vector<CRealPoint> fixed;
    bool fixed_built = false;
    size_t next_fixed = 0;
    double puck_angle = 0;
    bool puck_ready = false;
  } m;
};

// ---- the diagnostic tool's status display ----
// A field of the status page as the tool shows it: the ident of its value
// and its text (positions "%.f", other numbers "%d", status words "0x%x").
struct VeyraShownField {
  int32_t ident;
  const char* label;
  std::string text;
};
std::vector<VeyraShownField> veyra_status_fields(const VeyraStatusPage& page);

// An indicator of a status or switch bit: on when the bit is set, or when
// it is clear for an inverted one.
struct VeyraShownBit {
  int32_t ident;
  const char* label;
  bool on;
};
std::vector<VeyraShownBit> veyra_status_bits(const VeyraStatusPage& page);
std::vector<VeyraShownBit> veyra_switch_bits(const VeyraStatusPage& page);
