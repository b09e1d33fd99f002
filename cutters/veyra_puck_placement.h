// The second model's puck placement test: nine calibration pucks on a 3 x 3
// grid are pushed into place, their placement refined and the camera finds
// them again, cycle after cycle; the spread of each puck's found position
// goes to the test file and to the "Puck Placement Error Report".
#pragma once
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "cutters/veyra_service_runs.h"
#include "foundation/coordinates.h"
#include "reports/report.h"

class CVeyraSpotCutter;

constexpr const char* kVeyraPuckTestName = "standard";
constexpr const char* kVeyraPuckReportTitle = "Puck Placement Error Report";
constexpr const char* kVeyraTestErrorText = "Test error";
constexpr const char* kVeyraNotApplicableText = "n.a.";
constexpr const char* kVeyraNoResultText = "--";
enum : int { kVeyraPuckStandardKind = 0 };
constexpr int kVeyraPuckGridSide = 3;
// The drag towards the centre of the cutting area and back.
constexpr float kVeyraPuckDragMm = 10.0f;
// Micrometres per image pixel of the report's errors.
constexpr float kVeyraMicronsPerPixel = 230.0f;

// One puck's results in one test: the image positions found per cycle and
// their spread.
struct VeyraPuckResult {
  int kind = 0, row = 0, col = 0;
  std::vector<CRealPoint> points;
  float mean_x = 0, mean_y = 0;
  float mean_abs_dx = 0, mean_abs_dy = 0, mean_distance = 0;
  // The signed value of the largest magnitude, its first point.
  float max_dx = 0, max_dy = 0, max_distance = 0;
  int max_dx_index = -1, max_dy_index = -1, max_distance_index = -1;
};

// The statistics of a result with points (none: unchanged).
void veyra_puck_statistics(VeyraPuckResult& result);

// Where the drag from a puck position goes: 10 mm towards the centre in x
// and in y (a position on the centre's coordinate moves +10 mm).
CRealPoint veyra_puck_drag_target(const CRealPoint& position, const CRealPoint& centre);

// "PuckPlacementTest_<serial>_<yyyymmddhhmmss>.xls", the serial kept to
// letters, digits, '-' and '_'.
std::string veyra_puck_test_file_name(const std::string& serial, std::time_t when);

// The homing interval typed: a whole number of at least 1, else refused.
bool veyra_parse_homing_interval(const std::string& text, int* interval);

struct VeyraPuckOptions {
  bool standard = true;
  bool homing = true;
  int interval = 5;
  int cycles = 15;
  bool save_images = false;
};

class CVeyraPuckPlacementRun {
 public:
  CVeyraPuckPlacementRun(CVeyraSpotCutter& cutter, VeyraServiceCamera& camera);

  // The running test's name and "%d of %d" of the current cycle.
  std::function<void(const std::string& test, const std::string& cycle)> show;

  // Runs the test and appends everything to the file (the error listing
  // last).
  void mRun(const VeyraPuckOptions& options, FILE* file);
  const std::vector<VeyraPuckResult>& mResults() const { return m.results; }
  const std::vector<CRealPoint>& mPositions() const { return m.positions; }
  // The result of a puck, null when it was never found.
  const VeyraPuckResult* mFind(int kind, int row, int col) const;

 private:
  void mCycle(int kind, int cycle, const VeyraPuckOptions& options, FILE* file);
  void mPlacementPass();
  void mRefine(int kind);
  void mAddPoint(int kind, int row, int col, const CRealPoint& point);

  CVeyraSpotCutter& m_cutter;
  VeyraServiceCamera& m_camera;
  struct State {
    std::vector<CRealPoint> positions;
    std::vector<VeyraPuckResult> results;
    float drag_height = 0, placement_height = 0, elevation_speed = 0, drag_speed = 0;
  } m;
};

// The error listing and the summary of the results.
void veyra_write_puck_listing(FILE* file, const std::vector<VeyraPuckResult>& results);

// What the report shows.
struct VeyraPuckReportText {
  std::string date, time, serial, cycles_home, total_cycles;
  // Row, column, cycle and error of the nine pucks of the standard test.
  std::vector<std::array<std::string, 4>> lines;
  std::string average, maximum;
};
// "Cycles/home" is the interval text with homing, else "n.a.".
VeyraPuckReportText veyra_puck_report_text(const CVeyraPuckPlacementRun& run, const std::string& serial,
                                           bool homing, const std::string& interval_text,
                                           const std::string& total_cycles, std::time_t when);

class PuckPlaceReport : public CReport {
 public:
  explicit PuckPlaceReport(VeyraPuckReportText text);
  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;

 private:
  VeyraPuckReportText m_text;
};
