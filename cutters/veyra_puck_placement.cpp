/*
 * Measures how repeatably the cutter places pucks, by placing them over many cycles and comparing
 * where the camera finds each one. mRun takes the puck positions from the camera, then for each
 * cycle places, refines and photographs the pucks, collecting the camera points per puck in
 * m.results. Only after the last cycle are the statistics computed, since deviations are taken
 * from the mean of a puck's points. The listing written to the file and the printed report both
 * read those statistics, so they have to come after them. The report half turns the results into
 * text first and then lays that text out as cells.
 */
#include "cutters/veyra_puck_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "cutters/veyra_camera.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_spot_cutter.h"
#include "foundation/exceptions.h"
#include "reports/report_cells.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"

namespace {

constexpr const char* kPerformingTestFormat = "Performing test %d";
constexpr const char* kUnknownErrorText = "Unknown error.";
// The guide line before a puck's points: its dx and dy columns.
constexpr float kGuideLow = -0.4f, kGuideHigh = 0.4f;
// Stands in the second column of a summary line, where the lines written during the cycles have
// the cycle number, so the two kinds can be told apart.
constexpr int kSummaryMarker = 999999;

std::string format_time(std::time_t when, const char* format) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// "dd-mmm-yyyy", the month's name in English whatever the locale.
std::string date_text(std::time_t when) {
  // tm_mon counts from 0 and tm_year from 1900, so a tm_mon of 2 prints "Mar" and a tm_year of 100
  // prints 2000.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%s-%04d", local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900);
  return text;
}

// The point that veyra_puck_drag_target drags towards.
CRealPoint cutting_centre(CVeyraSpotCutter& cutter) {
  const CRealRect a = cutter.mGetCuttingArea();
  return {(a.m_left + a.m_right) / 2, (a.m_top + a.m_bottom) / 2};
}

}  // namespace

// Works out a puck's mean point and how far its points stray from it; a result without points is
// left as it was. For x values 1, 2 and 6 the mean is 3 and the deviations are -2, -1 and 3, so
// mean_abs_dx is 2, max_dx is 3 and max_dx_index is 2.
void veyra_puck_statistics(VeyraPuckResult& r) {
  if (r.points.empty()) return;
  const float reciprocal = 1.0f / float(r.points.size());
  float sx = 0, sy = 0;
  for (const CRealPoint& p : r.points) sx += p.m_x, sy += p.m_y;
  r.mean_x = sx * reciprocal;
  r.mean_y = sy * reciprocal;
  float adx = 0, ady = 0, ad = 0;
  r.max_dx = r.max_dy = r.max_distance = 0;
  // The -1 makes the first point count as the largest so far even when its deviation is 0, so the
  // indexes are valid after the loop.
  r.max_dx_index = r.max_dy_index = r.max_distance_index = -1;
  for (size_t k = 0; k < r.points.size(); ++k) {
    const float dx = r.points[k].m_x - r.mean_x, dy = r.points[k].m_y - r.mean_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    adx += std::fabs(dx), ady += std::fabs(dy), ad += d;
    // A later point must exceed the largest so far strictly.
    if (r.max_dx_index < 0 || std::fabs(dx) > std::fabs(r.max_dx)) r.max_dx = dx, r.max_dx_index = int(k);
    // The largest dx and dy keep their sign and only the comparison uses the absolute value: -2
    // followed by 2 leaves -2 with its earlier index.
    if (r.max_dy_index < 0 || std::fabs(dy) > std::fabs(r.max_dy)) r.max_dy = dy, r.max_dy_index = int(k);
    if (r.max_distance_index < 0 || d > r.max_distance) r.max_distance = d, r.max_distance_index = int(k);
  }
  r.mean_abs_dx = adx * reciprocal;
  r.mean_abs_dy = ady * reciprocal;
  r.mean_distance = ad * reciprocal;
}

// Steps the same distance on both axes towards the centre. With the centre at (50, 50), a puck at
// (80, 20) moves down in x and up in y; a coordinate equal to the centre's moves up.
CRealPoint veyra_puck_drag_target(const CRealPoint& p, const CRealPoint& centre) {
  return {p.m_x + (p.m_x > centre.m_x ? -kVeyraPuckDragMm : kVeyraPuckDragMm),
          p.m_y + (p.m_y > centre.m_y ? -kVeyraPuckDragMm : kVeyraPuckDragMm)};
}

// The time goes down to the second, so two tests of one cutter started within the same second get
// the same name.
std::string veyra_puck_test_file_name(const std::string& serial, std::time_t when) {
  return "PuckPlacementTest_" + veyra_plain_name(serial) + "_" + format_time(when, "%Y%m%d%H%M%S") + ".xls";
}

// Takes a whole decimal number from 1 to 999999 and leaves *interval alone otherwise. strtol skips
// leading blanks and accepts a sign, so " 12" and "+5" pass, while "12x", "12 ", "0" and "1000000"
// do not.
bool veyra_parse_homing_interval(const std::string& text, int* interval) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str() || *end != '\0' || value < 1 || value > 999999) return false;
  *interval = int(value);
  return true;
}

// ---- the run ----

CVeyraPuckPlacementRun::CVeyraPuckPlacementRun(CVeyraSpotCutter& cutter, VeyraServiceCamera& camera)
    : m_cutter(cutter), m_camera(camera) {}

// The pointer leads into m.results, so it holds only until mAddPoint or mRun next changes that
// vector. Null means the puck was never found.
const VeyraPuckResult* CVeyraPuckPlacementRun::mFind(int kind, int row, int col) const {
  for (const VeyraPuckResult& r : m.results)
    if (r.kind == kind && r.row == row && r.col == col) return &r;
  return nullptr;
}

// Results are created at a puck's first sighting, so their order is the order in which the camera
// reported them. A cycle that misses a puck adds no point to it.
void CVeyraPuckPlacementRun::mAddPoint(int kind, int row, int col, const CRealPoint& point) {
  for (VeyraPuckResult& r : m.results)
    if (r.kind == kind && r.row == row && r.col == col) {
      r.points.push_back(point);
      return;
    }
  VeyraPuckResult r;
  r.kind = kind, r.row = row, r.col = col;
  r.points.push_back(point);
  m.results.push_back(std::move(r));
}

void CVeyraPuckPlacementRun::mRun(const VeyraPuckOptions& options, FILE* file) {
  // The heights and speeds are read once here, so settings changed during the run do not affect
  // its later cycles.
  const CVeyraSpotCutterSettings settings = m_cutter.mVeyraSettings();
  m.drag_height = settings.mHeightPuckDrag;
  m.placement_height = settings.mHeightPuckPlacement;
  m.elevation_speed = settings.mPuckPlaceElevSpeed;
  m.drag_speed = settings.mSpeedPuckDrag;
  m.results.clear();
  // The positions are taken once and used by every cycle, so that the cycles can be compared with
  // each other.
  m.positions = m_camera.place_pucks();
  if (options.standard) {
    const int kind = kVeyraPuckStandardKind;
    const std::string when = date_text(std::time(nullptr)) + format_time(std::time(nullptr), " %H:%M");
    std::fprintf(file, "Test name: %s\n", kVeyraPuckTestName);
    std::fprintf(file, "Started at %s\n", when.c_str());
    // At least 1, because the interval is the divisor in the loop below.
    const int interval = std::max(1, options.interval);
    if (options.homing) std::fprintf(file, "Home heads every %d repetitions\n", interval);
    for (int j = 0; j < options.cycles; ++j) {
      // Cycle 0 always qualifies: with an interval of 3 and 7 cycles, this runs before cycles 0, 3
      // and 6. It lies outside the handlers in mCycle, so an exception here ends the run, while
      // one inside a cycle costs only that cycle.
      if (options.homing && j % interval == 0) m_cutter.mInitialize(false);
      mCycle(kind, j, options, file);
    }
  }
  // Has to wait for the last cycle, as each new point shifts the mean that the deviations are
  // measured from.
  for (VeyraPuckResult& r : m.results) veyra_puck_statistics(r);
  veyra_write_puck_listing(file, m.results);
  std::fflush(file);
}

// For each position the head goes to the drag height, drags towards the centre of the cutting area
// and back, and then goes to the placement height. The drag ends where it began, so the puck is
// meant to end up at its own position.
void CVeyraPuckPlacementRun::mPlacementPass() {
  const CRealPoint centre = cutting_centre(m_cutter);
  CVeyraCommandLink& link = m_cutter.mLink();
  for (const CRealPoint& p : m.positions) {
    m_cutter.mMoveTo(p, true, true);
    link.mSetZAtSpeed(m.drag_height, m.elevation_speed);
    link.mMoveXYAtSpeed(veyra_puck_drag_target(p, centre), m.drag_speed, true);
    link.mMoveXYAtSpeed(p, m.drag_speed, true);
    link.mSetZAtSpeed(m.placement_height, m.elevation_speed);
  }
  m_cutter.mMoveToHome(true);
}

// Errors are shown and not passed on, so mCycle goes on to look for the pucks even when refining
// failed.
void CVeyraPuckPlacementRun::mRefine(int kind) {
  char title[48];
  std::snprintf(title, sizeof title, kPerformingTestFormat, kind);
  ServiceProgress progress(title);
  try {
    m_cutter.mRefinePuckPlacement(m.positions);
    m_cutter.mMoveToHome(true);
    // The camera looks for the pucks as soon as this function returns, so the move home has to be
    // finished by then.
    m_cutter.mLink().mWaitUntilDone(-1, true);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kVeyraTestErrorText, e.text(), nullptr);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kVeyraTestErrorText, kUnknownErrorText, nullptr);
  }
}

void CVeyraPuckPlacementRun::mCycle(int kind, int cycle, const VeyraPuckOptions& options, FILE* file) {
  char text[64];
  // The display counts cycles from 1, while the file and the image names count from 0.
  std::snprintf(text, sizeof text, "%d of %d", cycle + 1, options.cycles);
  if (show) show(kVeyraPuckTestName, text);
  try {
    mPlacementPass();
    mRefine(kind);
    std::string name;
    if (options.save_images) {
      std::snprintf(text, sizeof text, "PuckPlaceTestImage(%d,%d)", kind, cycle);
      name = text;
    }
    // Each line gives the robot point and then the camera point, but only the camera point enters
    // the statistics. The deviations are therefore in pixels until the report scales them.
    for (const CalibrationPoint& p : m_camera.find_pucks(name)) {
      std::fprintf(file, "%d\t%d\t%d\t%d\t%.4f\t%.4f\t%.4f\t%.4f\n", kind, cycle, int(p.row), int(p.col),
                   double(p.robotPt.m_x), double(p.robotPt.m_y), double(p.cameraPt.m_x), double(p.cameraPt.m_y));
      mAddPoint(kind, p.row, p.col, p.cameraPt);
    }
  } catch (const CTLException& e) {
    // The failed cycle leaves an error line in place of its remaining pucks; points added before
    // the failure stay in the results.
    std::fprintf(file, "%d\t%d\tError: %s\n", kind, cycle, e.text());
  } catch (...) {
    std::fprintf(file, "Unknown Error\n");
  }
  // Flushing after each cycle passes its lines on to the system, so they are kept if the program
  // ends in the middle of a long run.
  std::fflush(file);
}

// Goes through the results twice, first for each point's deviation and then for one summary line
// per puck. The means and indexes must already be set by veyra_puck_statistics. A heading is
// written whenever the kind changes, so results of one kind have to be adjacent to share it.
void veyra_write_puck_listing(FILE* file, const std::vector<VeyraPuckResult>& results) {
  std::fprintf(file, "\n");
  int previous = -1;
  for (const VeyraPuckResult& r : results) {
    if (r.points.empty()) continue;
    if (r.kind != previous) std::fprintf(file, "\nerrors: test %d\n", r.kind);
    previous = r.kind;
    // Not a measurement: it uses the columns of the point lines with the two guide values in place
    // of dx and dy.
    std::fprintf(file, "\n\t%d\t%d\t%d\t%.4f\t%.4f\n", 0, r.row, r.col, double(kGuideLow), double(kGuideHigh));
    for (size_t k = 0; k < r.points.size(); ++k) {
      const double dx = double(r.points[k].m_x - r.mean_x), dy = double(r.points[k].m_y - r.mean_y);
      std::fprintf(file, "\t%d\t%d\t%d\t%.4f\t%.4f\t", int(k), r.row, r.col, dx, dy);
      // One point can carry both marks when it strays furthest in x and in y.
      if (int(k) == r.max_dx_index) std::fprintf(file, "xerrmax\t");
      if (int(k) == r.max_dy_index) std::fprintf(file, "yerrmax\t");
      std::fprintf(file, "\n");
    }
  }
  // Starting over makes the first kind get its heading in the summary as well.
  previous = -1;
  for (const VeyraPuckResult& r : results) {
    if (r.points.empty()) continue;
    if (r.kind != previous) std::fprintf(file, "\nsummary test %d\n", r.kind);
    previous = r.kind;
    std::fprintf(file, "%d\t%d\t%d\t%d\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%d\t%d\n", r.kind, kSummaryMarker, r.row,
                 r.col, double(r.mean_x), double(r.mean_y), double(r.mean_abs_dx), double(r.mean_abs_dy),
                 double(r.max_dx), double(r.max_dy), r.max_dx_index, r.max_dy_index);
  }
}

// ---- the report ----

VeyraPuckReportText veyra_puck_report_text(const CVeyraPuckPlacementRun& run, const std::string& serial,
                                           bool homing, const std::string& interval_text,
                                           const std::string& total_cycles, std::time_t when) {
  VeyraPuckReportText t;
  t.date = date_text(when);
  t.time = format_time(when, " %H:%M");
  t.serial = serial, t.total_cycles = total_cycles;
  // The interval is shown as the text handed in, and only when homing was on.
  t.cycles_home = homing ? interval_text : kVeyraNotApplicableText;
  float sum = 0, largest = 0;
  int found = 0;
  char text[32];
  // The calibration counts rows and columns from 0; the report from 1.
  for (int row = 0; row < kVeyraPuckGridSide; ++row)
    for (int col = 0; col < kVeyraPuckGridSide; ++col) {
      const VeyraPuckResult* r = run.mFind(kVeyraPuckStandardKind, row, col);
      // Every place in the grid gets a line, so a puck never found still appears, with the
      // no-result text in its last two columns.
      std::array<std::string, 4> line = {std::to_string(row + 1), std::to_string(col + 1), kVeyraNoResultText,
                                         kVeyraNoResultText};
      if (r && !r->points.empty()) {
        line[2] = std::to_string(r->max_distance_index + 1);
        std::snprintf(text, sizeof text, "%.2f", double(r->max_distance * kVeyraMicronsPerPixel));
        line[3] = text;
        // Only pucks that were found enter the sum and the count, so missing ones do not pull the
        // average down.
        sum += r->max_distance;
        largest = std::max(largest, r->max_distance);
        ++found;
      }
      t.lines.push_back(std::move(line));
    }
  t.average = t.maximum = kVeyraNoResultText;
  if (found > 0) {
    // This averages each puck's largest distance, not all distances: pucks with largest distances
    // of 1 and 3 pixels give an average of 2 and a maximum of 3, each times the scale.
    std::snprintf(text, sizeof text, "%.2f", double(sum * kVeyraMicronsPerPixel / float(found)));
    t.average = text;
    std::snprintf(text, sizeof text, "%.2f", double(largest * kVeyraMicronsPerPixel));
    t.maximum = text;
  }
  return t;
}

namespace {

constexpr int32_t kTitleFont = LARGE_SANS_FONT, kBodyFont = MEDIUM_SANS_FONT;
constexpr float kTitleSize = 14.0f, kBodySize = 10.0f;
constexpr int kTitleLines = 2;
constexpr const char* kValueWidthText = "WWWWWWWWWWW";
// The first five labels go with the information rows and the last two with the totals, so their
// order must match the values in mBuildCells.
constexpr const char* kLabels[] = {"Date", "Time", "Cutter serial#", "Cycles/home", "Total cycles", "Average error",
                                   "Maximum error"};
constexpr const char* kHeadings[] = {"Row", "Column", "Cycle#", "Error(um)"};
constexpr int kInfoRows = 5, kHeadingRows = 1, kPuckRows = kVeyraPuckGridSide * kVeyraPuckGridSide, kTotalRows = 2;
// mBuildCells fills the rows in this order: information, headings, one row per puck, totals.
// Adding a row to one group means changing its count here.
constexpr int kBodyRows = kInfoRows + kHeadingRows + kPuckRows + kTotalRows;
constexpr int kLabelColumn = 0, kValueColumn = 1, kFirstTableColumn = 2;
constexpr uint32_t kLeft = 1;
constexpr uint32_t kTitleFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_CENTRED;
constexpr uint32_t kLabelFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | kLeft;
constexpr uint32_t kHeadingFlags =
    REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_FILL | REPORT_CELL_BORDER | kLeft;
constexpr uint32_t kCellFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_BORDER | kLeft;

}  // namespace

PuckPlaceReport::PuckPlaceReport(VeyraPuckReportText text) : m_text(std::move(text)) {
  mSetTitle(kVeyraPuckReportTitle);
}

// Sets the sizes of rows and columns. The font is chosen before each measurement because heights
// and widths depend on it, and mBuildCells has to draw with the same fonts for the text to fit.
void PuckPlaceReport::mLayout(vgc* g) {
  if (!g) return;
  vgi_set_font(g, kTitleFont, 0, kTitleSize);
  mAddHeaderRows(kTitleLines * vgi_text_height(g, "W"), 1, REPORT_SHOWN_EVERYWHERE);
  vgi_set_font(g, kBodyFont, 0, kBodySize);
  const int32_t h = vgi_text_height(g, "W");
  mAddBodyRows(h, kBodyRows, REPORT_SHOWN_EVERYWHERE);
  int32_t label = 0;
  // The label column is as wide as the widest label; the value column below gets a fixed width,
  // whatever the values are.
  for (const char* l : kLabels) label = std::max(label, int32_t(vgi_text_width(g, l)));
  mAddBodyColumns(label, 1, REPORT_SHOWN_EVERYWHERE);
  mAddBodyColumns(vgi_text_width(g, kValueWidthText), 1, REPORT_SHOWN_EVERYWHERE);
  // These four become columns 2 to 5, which is where kFirstTableColumn starts the table.
  for (const char* heading : kHeadings) mAddBodyColumns(vgi_text_width(g, heading), 1, REPORT_SHOWN_EVERYWHERE);
}

void PuckPlaceReport::mBuildCells(vgc* g) {
  if (!g) return;
  vgi_set_color(g, REPORT_TAG_TEXT);
  vgi_set_line_width(g, 1);
  vgi_set_font(g, kTitleFont, 0, kTitleSize);
  mAddTextCell(g, report_cell_desc(mRowExtent(REPORT_HEADER_ROWS, 0), m_title, kTitleFont, 0, kTitleFlags),
               REPORT_NO_INDEX);
  vgi_set_font(g, kBodyFont, 0, kBodySize);
  const int32_t first = mPageFirstRow(), last = mPageLastRow();
  auto cell = [&](int32_t row, int32_t column, const std::string& text, uint32_t background, uint32_t flags) {
    // Rows outside the current page are skipped, so the code below can offer every cell for each
    // page. A negative first row means that no body row is drawn.
    if (row < first || row > last || first < 0) return;
    mAddTextCell(g, report_cell_desc(mCellRect(REPORT_BODY_ROWS, row, REPORT_BODY_COLUMNS, column), text, kBodyFont,
                                     background, flags),
                 mMakeCellIndex(row, column));
  };
  const std::string values[kInfoRows] = {m_text.date, m_text.time, m_text.serial, m_text.cycles_home,
                                         m_text.total_cycles};
  for (int i = 0; i < kInfoRows; ++i) {
    cell(i, kLabelColumn, kLabels[i], 0, kLabelFlags);
    cell(i, kValueColumn, values[i], 0, kLabelFlags);
  }
  for (int j = 0; j < 4; ++j) cell(kInfoRows, kFirstTableColumn + j, kHeadings[j], REPORT_TAG_HEADING, kHeadingFlags);
  for (size_t i = 0; i < m_text.lines.size(); ++i)
    for (int j = 0; j < 4; ++j)
      cell(kInfoRows + kHeadingRows + int32_t(i), kFirstTableColumn + j, m_text.lines[i][size_t(j)], REPORT_TAG_PAGE,
           kCellFlags);
  // The totals follow the full grid, which matches the lines because veyra_puck_report_text adds
  // one for every place in it.
  const int32_t totals = kInfoRows + kHeadingRows + kPuckRows;
  cell(totals, kLabelColumn, kLabels[kInfoRows], 0, kLabelFlags);
  cell(totals, kValueColumn, m_text.average, 0, kLabelFlags);
  cell(totals + 1, kLabelColumn, kLabels[kInfoRows + 1], 0, kLabelFlags);
  cell(totals + 1, kValueColumn, m_text.maximum, 0, kLabelFlags);
}
