// The calibration's measurements from camera images of the simulated stage,
// whose camera (scale, rotation, radial distortion, fall-off of the light)
// is known: the flat field against scipy.ndimage.mean and
// RegularGridInterpolator, the lens grid and pixel size against the true
// positions of the crossing template, and the failures the steps report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cutters/calibration_analysis.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/tests/test_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "testing/cutter_scene.h"
#include "testing/file_text.h"
#include "testing/pixel_images.h"
#include "testing/python_runner.h"
#include "shell/install_paths.h"
#include "testing/temp_dir.h"
#include "window/services/command_services.h"
#include "workset/scans/image_access.h"

namespace {

using gvtest::CutterScene;
using gvtest::SceneObject;
using gvtest::SceneObjectKind;
using gvtest::SceneSensor;

// At 16 bits the pixel values run up to 65535, so the division by 256 in render brings them below
// 256 for an 8-bit image.
constexpr int kSensorBits = 16;
constexpr uint32_t kExposureMs = 1000;
// The crossing template's lines and the distortion moving the corners of
// a 1600 x 1200 sensor (half-diagonal 1000 pixels) by 6 pixels.
constexpr double kCornerShiftPixels = 6;
constexpr double kCameraRotationDeg = 0.3;
constexpr double kFalloff = 0.2;

// The flat field's cells as the calibration lays them out.
constexpr int kBorder = 20, kCellSize = 10;

// The scale builds the scene and is also the true value the measured pixel size is held against.
// The columns and rows draw the template and give the counts the lens step expects.
struct CameraModel {
  const char* name;
  double mm_per_pixel;
  int columns, rows;  // of the crossing template
};
// The first model's camera sees 210 mm over 1040 pixels, the second's
// 300 mm over 1200; each model has its own template.
constexpr CameraModel kModels[] = {
    {"first model", 210.0 / 1040.0, 30, 20},
    {"second model, small template", 300.0 / 1200.0, 22, 18},
    {"second model, large template", 300.0 / 1200.0, 26, 20},
};

// The scene of an empty stage with the camera centred over the point (160, 120) mm. Tests add
// their objects afterwards, and RobotStep takes the rotation and distortion out again.
CutterScene stage_scene(double mm_per_pixel, int width, int height) {
  CutterScene s;
  s.sensors = {SceneSensor{"ICX205", "Stand-in camera", "A0001", width, height, kSensorBits}};
  s.mm_per_pixel = mm_per_pixel;
  s.rotation_deg = kCameraRotationDeg;
  s.centre_x_mm = 160;
  s.centre_y_mm = 120;
  s.stage_width_mm = 400;
  s.stage_height_mm = 300;
  s.falloff = kFalloff;
  // The coefficient is the corner shift as a share of the half-diagonal, so the corners move by 6
  // pixels whatever the sensor's size: 6 / 1000 = 0.006 at 1600 x 1200, but 6 / 200 = 0.03 at 320
  // x 240.
  s.distortion_k1 = kCornerShiftPixels / std::hypot(width / 2.0, height / 2.0);
  return s;
}

// The template centred under the camera.
SceneObject crossings(const CutterScene& s, int columns, int rows, double row_pitch = gvtest::kGridTemplatePitchMm) {
  SceneObject o;
  o.kind = SceneObjectKind::Crossings;
  o.columns = columns;
  o.rows = rows;
  o.line_mm = 0.5;
  o.row_pitch_mm = row_pitch;
  // A template of n lines spans n - 1 pitches, so its first crossing lies half of that before the
  // centre. With a 10 mm pitch, 22 columns start at 160 - 105 = 55 mm.
  o.x_mm = s.centre_x_mm - (columns - 1) * gvtest::kGridTemplatePitchMm / 2;
  o.y_mm = s.centre_y_mm - (rows - 1) * row_pitch / 2;
  return o;
}

// A puck 4 mm wide laid on one crossing covers its 0.5 mm lines there, so the search cannot see
// that cross. Column and row count from 0, as in the failure text of the lens step.
SceneObject blot(const SceneObject& template_object, int column, int row) {
  const gvtest::StagePoint p = gvtest::sceneCrossingAt(template_object, column, row);
  SceneObject o;
  o.kind = SceneObjectKind::Puck;
  o.x_mm = p.x;
  o.y_mm = p.y;
  o.diameter_mm = 4;
  return o;
}

double sq(double v) { return v * v; }

class CalibrationAnalysis : public gvtest::PixelImageTest {
 protected:
  // Renders the scene through its first sensor and copies the values, stored row by row, into an
  // image of the asked depth. Only the 16-bit image keeps the values as rendered.
  std::unique_ptr<ImageAccess> render(const CutterScene& s, bool sixteen_bit = true) {
    gvtest::SceneExposure e;
    e.exposure_ms = kExposureMs;
    const std::vector<uint16_t> pixels = gvtest::renderCutterScene(s, e);
    const int w = s.sensors[0].width, h = s.sensors[0].height;
    return makeImage(w, h, sixteen_bit, [&](int x, int y) {
      const double v = pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
      return sixteen_bit ? v : v / 256;
    });
  }
  // Copies the image into one block without gaps between rows, pixel (x, y) at y * w + x. It takes
  // two bytes per pixel, so the image must be a 16-bit one.
  static std::vector<uint16_t> pixels(ImageAccess& image) {
    const int w = int(image.mPixelCounts().m_width), h = int(image.mPixelCounts().m_height);
    std::vector<uint16_t> out(std::size_t(w) * std::size_t(h));
    // The claim is taken before the first mRow call and lasts until the function returns, so it
    // covers the copying of every row.
    ImageReadClaim claim(&image);
    for (int y = 0; y < h; ++y)
      std::memcpy(out.data() + std::size_t(y) * std::size_t(w), image.mRow(y), std::size_t(w) * 2);
    return out;
  }
  // The means of the 10 x 10 blocks from `inset` pixels inside the edges,
  // largest over smallest less 1.
  static double block_spread(ImageAccess& image, int inset) {
    // Works on sums instead of means: each block holds 100 pixels, so the ratio is the same.
    // Blocks that do not fit whole are left out; an inset of 25 in a 640 x 480 image gives 59 x 43
    // blocks. The darkest block must not be 0, as it is the divisor.
    const std::vector<uint16_t> p = pixels(image);
    const int w = int(image.mPixelCounts().m_width), h = int(image.mPixelCounts().m_height);
    double low = 1e30, high = 0;
    for (int by = inset; by + kCellSize <= h - inset; by += kCellSize)
      for (int bx = inset; bx + kCellSize <= w - inset; bx += kCellSize) {
        double sum = 0;
        for (int y = by; y < by + kCellSize; ++y)
          for (int x = bx; x < bx + kCellSize; ++x) sum += p[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        low = std::min(low, sum);
        high = std::max(high, sum);
      }
    return high / low - 1;
  }
  // GoogleTest makes a new fixture for each test, so this starts empty every time. Tests that loop
  // over several cases make a calibration of their own per case, so that no record carries over.
  CSpotCutterCalibration calibration;
};

TEST_F(CalibrationAnalysis, FlatFieldCellsAndReferenceAgreeWithSciPy) {
  CutterScene s = stage_scene(0.5, 240, 170);
  // The noise makes neighbouring pixels differ, so a cell that took in a wrong row or column would
  // show in its mean. The fixed seed keeps the image the same from run to run.
  s.read_sigma = 200;
  s.noise_seed = 9;
  auto image = render(s);
  calibration.mCalibrateFlatField(*image, 30000);
  const SpotCutterCalibrationRecord& r = calibration.mRecord();
  // Only whole cells inside the border count: (240 - 40) / 10 = 20 columns and (170 - 40) / 10 =
  // 13 rows, 260 cells in all.
  const int columns = (240 - 2 * kBorder) / kCellSize, rows = (170 - 2 * kBorder) / kCellSize;
  ASSERT_EQ(r.m_flatFieldCols, columns);
  ASSERT_EQ(r.m_flatFieldRows, rows);
  ASSERT_EQ(r.m_flatFieldCells.size(), std::size_t(columns * rows));
  EXPECT_EQ(r.m_flatFieldTarget, 30000);

  TempDir dir("flatfield");
  const std::vector<uint16_t> p = pixels(*image);
  // The image goes to the script as bare 16-bit values, low byte first whatever the machine's own
  // order: 0x1234 is written as 34 12.
  std::vector<uint8_t> bytes(p.size() * 2);
  for (std::size_t i = 0; i < p.size(); ++i) {
    bytes[2 * i] = uint8_t(p[i] & 0xff);
    bytes[2 * i + 1] = uint8_t(p[i] >> 8);
  }
  ASSERT_TRUE(write_file_bytes(dir.path("image"), bytes));
  // The script gets its arguments as one line separated by spaces: the image size, border,
  // columns, rows, the cell size twice, then the path it reads and the two it writes. The order
  // here and in the script must change together.
  const std::string input = "240 170 " + std::to_string(kBorder) + " " + std::to_string(columns) + " " +
                            std::to_string(rows) + " " + std::to_string(kCellSize) + " " +
                            std::to_string(kCellSize) + " " + dir.path("image") + " " + dir.path("means") + " " +
                            dir.path("references");
  std::string output, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("cutters/tests/flat_field_oracle.py"), "cells", input, &output, &why);
  // A machine that cannot run the script skips the comparison instead of failing. The checks of
  // the cell layout above have run by then, and any failure they recorded still counts.
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  // Takes the file's bytes as doubles in the machine's own format, which holds because the script
  // runs on the same machine. Bytes left over after the last whole double are dropped; the size
  // checks below catch a short file.
  auto doubles = [](const std::vector<uint8_t>& raw) {
    std::vector<double> v(raw.size() / sizeof(double));
    std::memcpy(v.data(), raw.data(), v.size() * sizeof(double));
    return v;
  };
  const std::vector<double> means = doubles(read_file_bytes(dir.path("means")));
  const std::vector<double> references = doubles(read_file_bytes(dir.path("references")));
  ASSERT_EQ(means.size(), r.m_flatFieldCells.size());
  ASSERT_EQ(references.size(), p.size());
  for (std::size_t i = 0; i < means.size(); ++i)
    ASSERT_EQ(double(r.m_flatFieldCells[i].avgval), means[i]) << "cell " << i;
  // Counts the pixels that are off by more than 1, not the size of the error. Only the first five
  // are reported: one is enough to fail the test, and a wrong interpolation could otherwise print
  // all 40800.
  int worst = 0;
  // Runs over the whole image, so the border outside the outermost cell centres is compared too.
  // The cell means above must agree exactly, while the interpolated references may differ by 1.
  for (int y = 0; y < 170; ++y)
    for (int x = 0; x < 240; ++x) {
      const double expected = references[std::size_t(y) * 240 + std::size_t(x)];
      const double got = calibration.mFlatFieldReference(x, y);
      if (std::fabs(got - expected) > 1 && worst++ < 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << got << " against " << expected;
    }
}

// Beyond the outermost cell centres the flat field holds the edge values,
// so the evenness is asked between them.
TEST_F(CalibrationAnalysis, CorrectedEmptyStageIsEvenWhereTheRawImageFallsOff) {
  // The outermost cells begin 20 pixels in and their centres lie 5 further, so the evenness is
  // measured from 25 pixels inside each edge.
  constexpr int kCentresInset = kBorder + kCellSize / 2;
  const CutterScene s = stage_scene(0.25, 640, 480);
  auto image = render(s);
  // Measured up to the edges, where the light is weakest, and before the correction, which changes
  // this same image in place.
  EXPECT_GT(block_spread(*image, 0), 0.19);
  calibration.mCalibrateFlatField(*image, 30000);
  ASSERT_TRUE(calibration.mHasFlatField());
  calibration.mCorrectFlatField(*image);
  EXPECT_LE(block_spread(*image, kCentresInset), 0.01);
}

// Flat fields of one shape made up, the pixels corrected.
struct FlatFieldCase {
  // The cell value fills the image the flat field is made from, and the pixel value fills the
  // image that is then corrected.
  const char* what;
  int height;
  uint16_t cell_value;
  uint16_t pixel;
  bool has_flat_field;
  uint16_t corrected;
};
// The target is 3000 throughout and the result is pixel * target / reference: 700 * 3000 / 2000 =
// 1050, and 2 * 3000 / 1 = 6000 with the reference raised from 0. The last case would give 7000 *
// 3000 / 100 = 210000 and stops at 65535. At 90 pixels high only (90 - 40) / 10 = 5 rows of cells
// would fit, and no flat field is made.
constexpr FlatFieldCase kFlatFieldCases[] = {
    {"an image 90 pixels high gets no cells and stays as it is", 90, 0, 700, false, 700},
    {"a plain correction", 200, 2000, 700, true, 1050},
    {"a reference of 0 counts as 1", 200, 0, 2, true, 6000},
    {"at or above the top the value is the top", 200, 100, 7000, true, 65535},
};

TEST_F(CalibrationAnalysis, FlatFieldEdgeCases) {
  for (const FlatFieldCase& c : kFlatFieldCases) {
    SCOPED_TRACE(c.what);
    CSpotCutterCalibration cal;
    auto image = makeImage(200, c.height, true, [&](int, int) { return double(c.cell_value); });
    cal.mCalibrateFlatField(*image, 3000);
    EXPECT_EQ(cal.mHasFlatField(), c.has_flat_field);
    auto target = makeImage(200, c.height, true, [&](int, int) { return double(c.pixel); });
    cal.mCorrectFlatField(*target);
    ImageReadClaim claim(target.get());
    EXPECT_EQ(target->mPixelAtPoint(CImagePoint(100, c.height / 2)), c.corrected);
    // The corner lies outside the cell centres, so it checks the held edge values, while the point
    // before it checks the interpolation between cells.
    EXPECT_EQ(target->mPixelAtPoint(CImagePoint(0, 0)), c.corrected);
  }
}

// The true camera positions of the template's crossings.
std::vector<CRealPoint> true_crossings(const CutterScene& s, const SceneObject& t) {
  // Sends each crossing through the scene's own camera model, rotation and distortion included, so
  // the result is where the image really shows it. The list runs row by row.
  std::vector<CRealPoint> out;
  for (int r = 0; r < t.rows; ++r)
    for (int c = 0; c < t.columns; ++c) {
      const gvtest::StagePoint stage = gvtest::sceneCrossingAt(t, c, r);
      const gvtest::StagePoint px = gvtest::sceneStageToPixel(s, s.sensors[0], stage.x, stage.y);
      out.emplace_back(float(px.x), float(px.y));
    }
  return out;
}

// Matches by place and not by index, so the order of the two lists does not matter. With no points
// it returns 1e30, which fails any tolerance.
double nearest_distance(const std::vector<CRealPoint>& points, const CRealPoint& p) {
  double best = 1e30;
  for (const CRealPoint& q : points) best = std::min(best, std::hypot(double(q.m_x) - p.m_x, double(q.m_y) - p.m_y));
  return best;
}

// The largest distance of points from their least-squares line; `by_x`
// fits y against x.
double line_residual(const std::vector<CRealPoint>& points, bool by_x) {
  // Here u runs along the line and v across it, so near-vertical columns are fitted as x against y
  // and keep a slope close to 0. The fit needs at least two points with different u, or the
  // divisor of the slope is 0.
  double n = 0, su = 0, sv = 0, suu = 0, suv = 0;
  for (const CRealPoint& p : points) {
    const double u = by_x ? p.m_x : p.m_y, v = by_x ? p.m_y : p.m_x;
    n += 1;
    su += u;
    sv += v;
    suu += u * u;
    suv += u * v;
  }
  const double slope = (n * suv - su * sv) / (n * suu - su * su), offset = (sv - slope * su) / n;
  double worst = 0;
  for (const CRealPoint& p : points) {
    const double u = by_x ? p.m_x : p.m_y, v = by_x ? p.m_y : p.m_x;
    // The offset in v is divided by the root of 1 + slope squared to give the distance at right
    // angles to the line, so a tilted template does not enlarge the result.
    worst = std::max(worst, std::fabs(v - (offset + slope * u)) / std::sqrt(1 + sq(slope)));
  }
  return worst;
}

TEST_F(CalibrationAnalysis, LensGridFindsEveryCrossingAndThePixelSize) {
  for (const CameraModel& model : kModels) {
    SCOPED_TRACE(model.name);
    CutterScene s = stage_scene(model.mm_per_pixel, 1600, 1200);
    const SceneObject t = crossings(s, model.columns, model.rows);
    s.objects = {t};
    auto image = render(s);
    CSpotCutterCalibration cal;
    // The expected counts have to be in the record before mCalibrateLens runs, as the step takes
    // no other word of the template's size.
    cal.mRecord().expected_columns = model.columns;
    cal.mRecord().expected_rows = model.rows;
    try {
      cal.mCalibrateLens(*image);
    } catch (const CTLException& e) {
      ADD_FAILURE() << e.text();
      // After a failed step the record is of no use for the checks below, so the loop goes on to
      // the next camera model.
      continue;
    }
    const SpotCutterCalibrationRecord& r = cal.mRecord();
    ASSERT_EQ(r.m_lensGridCols, model.columns);
    ASSERT_EQ(r.m_lensGridRows, model.rows);
    ASSERT_EQ(r.m_lensGrid.size(), std::size_t(model.columns * model.rows));
    const std::vector<CRealPoint> truth = true_crossings(s, t);
    double worst = 0;
    for (const GridPoint& g : r.m_lensGrid) {
      EXPECT_TRUE(g.found) << "row " << g.row << " col " << g.col;
      worst = std::max(worst, nearest_distance(truth, g.cameraPt));
    }
    EXPECT_LE(worst, 0.3);
    // The tolerance is half a percent of the true scale, 0.00125 mm at 0.25 mm per pixel.
    EXPECT_NEAR(r.m_MMperPix.m_x, model.mm_per_pixel, 0.005 * model.mm_per_pixel);
    EXPECT_NEAR(r.m_MMperPix.m_y, model.mm_per_pixel, 0.005 * model.mm_per_pixel);

    // Corrected, the crossings lie on straight rows and columns.
    cal.mCorrectLens(*image);
    // The image has been corrected in place, so this second search sees the straightened template.
    // Its candidates come without row and column, which the loop below gets from the ideal points.
    const std::vector<CRealPoint> corrected = cal.mFindGridCandidates(*image);
    // The 10 mm pitch in pixels, 40 at 0.25 mm per pixel. A candidate belongs to a grid point when
    // it lies within a quarter of that, 10 pixels, which is too near for it to belong to a
    // neighbour.
    const double step = 10 / r.m_MMperPix.m_x;
    std::vector<std::vector<CRealPoint>> by_row(std::size_t(model.rows)), by_column(std::size_t(model.columns));
    for (const GridPoint& g : r.m_lensGrid) {
      const CRealPoint* hit = nullptr;
      for (const CRealPoint& p : corrected)
        if (std::hypot(double(p.m_x) - g.idealPt.m_x, double(p.m_y) - g.idealPt.m_y) < step / 4) hit = &p;
      if (!hit) {
        ADD_FAILURE() << "no corrected crossing at row " << g.row << " col " << g.col;
        continue;
      }
      by_row[std::size_t(g.row)].push_back(*hit);
      by_column[std::size_t(g.col)].push_back(*hit);
    }
    double bend = 0;
    // Rows are fitted as y against x and columns as x against y, so that neither fit meets an
    // endless slope.
    for (const auto& line : by_row) bend = std::max(bend, line_residual(line, true));
    for (const auto& line : by_column) bend = std::max(bend, line_residual(line, false));
    EXPECT_LE(bend, 0.3);
  }
}

// Templates the lens step must refuse or complete, on the second model's
// camera (a smaller sensor, the template inside it), one crossing fewer
// expected each way than the template has.
struct LensCase {
  const char* what;
  double row_pitch_mm;
  int blot_column, blot_row;  // -1: none
  const char* failure;        // null: the step succeeds
};
// The blots count from 0, so column 21 is the last of the 22. A row pitch of 11.2 mm against 10 mm
// between columns makes the 12 % of the last case.
constexpr LensCase kLensCases[] = {
    {"a missed cross in an inner column fails", 10, 5, 4, "missed cross at row 4 col 5\n"},
    {"a missed cross in the first column is filled", 10, 0, 4, nullptr},
    {"a missed cross in the last column is filled", 10, 21, 7, nullptr},
    {"x and y scales 12 % apart fail", 11.2, -1, -1, "X and Y scale error."},
};

TEST_F(CalibrationAnalysis, LensStepEdgeCases) {
  constexpr int kColumns = 22, kRows = 18;
  for (const LensCase& c : kLensCases) {
    SCOPED_TRACE(c.what);
    CutterScene s = stage_scene(0.25, 1000, 800);
    // The image is 800 * 0.25 = 200 mm high. At a pitch of 11.2 mm, 18 rows would span 190.4 mm
    // and nearly fill it; 15 rows span 156.8 mm and leave a margin.
    const SceneObject t = crossings(s, kColumns, c.row_pitch_mm > 10 ? 15 : kRows, c.row_pitch_mm);
    s.objects = {t};
    if (c.blot_column >= 0) s.objects.push_back(blot(t, c.blot_column, c.blot_row));
    auto image = render(s);
    CSpotCutterCalibration cal;
    cal.mRecord().expected_columns = kColumns - 1;
    // Taken from the template and not from kRows, because the case with the wider pitch has 15
    // rows and so expects 14.
    cal.mRecord().expected_rows = t.rows - 1;
    std::string failure;
    try {
      cal.mCalibrateLens(*image);
    } catch (const CTLException& e) {
      failure = e.text();
    }
    if (!c.failure) {
      EXPECT_EQ(failure, "");
      const std::vector<CRealPoint> truth = true_crossings(s, t);
      for (const GridPoint& g : cal.mRecord().m_lensGrid)
        if (!g.found) {
          // A point that was filled in and not found may only stand in the first or last column.
          // Its place is allowed to be 1 pixel off, where
          // LensGridFindsEveryCrossingAndThePixelSize asks 0.3 of the crossings it finds.
          EXPECT_EQ(g.col == 0 || g.col == cal.mRecord().m_lensGridCols - 1, true);
          EXPECT_LE(nearest_distance(truth, g.cameraPt), 1.0);
        }
      continue;
    }
    // Searching backwards from position 0 can match only at the start, so this asks that the text
    // begins with the grid phase heading. The reason for the failure may follow anywhere after it.
    EXPECT_EQ(failure.rfind("Unable to calibrate (grid phase).\n", 0), 0u) << failure;
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
  }
}

// Commands that keep the progress panels shown and press the panel's
// button at the gauge's given call (0: never).
struct ProgressCommands : CommandServices {
  std::vector<std::string> shown;
  // The count goes up before it is compared, so the first call is number 1 and a press_at of 0
  // never matches.
  int press_at = 0, counts = 0;
  void mProgressOpen(const char* title) override { shown.push_back(std::string("open ") + title); }
  // Reports the press on one call only and answers false afterwards, so an analysis has to act on
  // the first true it gets.
  bool mProgressCount(int, int) override { return ++counts == press_at; }
  void mProgressClose() override { shown.push_back("close"); }
};

// The analyses show their panels, and a press of its button stops them
// with the cancel itself, not a failure of the grid phase.
TEST_F(CalibrationAnalysis, TheProgressPanelsButtonCancelsTheAnalysis) {
  CutterScene s = stage_scene(0.25, 320, 240);
  s.objects = {crossings(s, 6, 4)};
  auto image = render(s);
  struct Case {
    const char* what;
    int press_at;
    bool lens;
    const char* title;
  };
  const Case cases[] = {
      {"the flat field runs through", 0, false, "open Calculate Flat Field Map"},
      {"the flat field is cancelled", 3, false, "open Calculate Flat Field Map"},
      {"the lens step is cancelled in its crossing search", 10, true, "open Processing..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressCommands commands;
    commands.press_at = c.press_at;
    // The services are a local object, so they must be taken out again before the loop body ends.
    // Both exception types are caught in between, so control reaches that call after a cancel or a
    // failure too.
    app_set_commands(&commands);
    CSpotCutterCalibration cal;
    cal.mRecord().expected_columns = 6;
    cal.mRecord().expected_rows = 4;
    bool cancelled = false;
    try {
      if (c.lens) cal.mCalibrateLens(*image);
      else cal.mCalibrateFlatField(*image, 1000);
    } catch (const CTLCanceledException&) {
      // The cancel has its own handler ahead of the general one, so a cancel that had been turned
      // into an ordinary failure would land in the other and fail the test.
      cancelled = true;
    } catch (const CTLException& e) {
      ADD_FAILURE() << e.text();
    }
    app_set_commands(nullptr);
    EXPECT_EQ(cancelled, c.press_at > 0);
    // One opening and one closing are expected whether or not the button was pressed, so the panel
    // must also close when the analysis leaves by an exception.
    EXPECT_EQ(commands.shown, (std::vector<std::string>{c.title, "close"}));
    if (!c.lens) {
      // A cancelled run must leave no half-made flat field behind; only the one that ran through
      // has one.
      EXPECT_EQ(cal.mHasFlatField(), !cancelled);
    }
  }
}

TEST_F(CalibrationAnalysis, TheCrossingSearchRefusesAnEightBitImage) {
  CutterScene s = stage_scene(0.25, 320, 240);
  s.objects = {crossings(s, 6, 4)};
  auto image = render(s, false);
  // Both the bare search and the whole lens step, called directly, have to refuse the image.
  EXPECT_THROW(calibration.mFindGridCandidates(*image), CTLException);
  EXPECT_THROW(calibration.mCalibrateLens(*image), CTLException);
}

// The layouts of the calibration points on a 5 x 5 grid: every point, the
// two diagonals, or none.
TEST(CalibrationPoints, TheLayoutTakesItsPointsInTheRobotsOrder) {
  struct Case {
    int layout;
    std::size_t points;
    CRealPoint first_visit;
  };
  // Stage 20..220 x 10..170 mm less a 10 mm margin: pitches 45 and 35 mm.
  const CRealRect stage(170, 20, 220, 10);
  // The two diagonals of a 5 x 5 grid share the centre point, which makes 5 + 5 - 1 = 9 points.
  const Case cases[] = {
      {kCalibLayoutFullGrid, 25, CRealPoint(210, 160)},
      {kCalibLayoutDiagonals, 9, CRealPoint(210, 160)},
      {kCalibLayoutInitial, 0, CRealPoint()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    CSpotCutterCalibration cal;
    const std::vector<CRealPoint> visits = cal.mMakeCalibrationPoints(stage, 10, 5, 5, c.layout);
    const SpotCutterCalibrationRecord& r = cal.mRecord();
    ASSERT_EQ(visits.size(), c.points);
    ASSERT_EQ(r.m_calibGrid.size(), c.points);
    EXPECT_EQ(r.m_calibGridRows, 5);
    EXPECT_EQ(r.point_layout, c.layout);
    // The initial layout has no points, so there is no first visit to look at; the row count and
    // the layout are recorded all the same.
    if (c.points == 0) continue;
    // Even rows from the right: the top row (4) starts at the last column.
    EXPECT_EQ(visits.front(), c.first_visit);
    // The record keeps its points by row and then column, each place once, while the returned
    // visits follow the robot's path. The two lists are therefore not index for index the same.
    for (std::size_t i = 1; i < r.m_calibGrid.size(); ++i) {
      const CalibrationPoint &a = r.m_calibGrid[i - 1], &b = r.m_calibGrid[i];
      EXPECT_TRUE(a.row < b.row || (a.row == b.row && a.col < b.col));
    }
    for (const CalibrationPoint& p : r.m_calibGrid) {
      EXPECT_FLOAT_EQ(p.robotPt.m_x, 30 + 45.0f * p.col);
      EXPECT_FLOAT_EQ(p.robotPt.m_y, 20 + 35.0f * p.row);
      if (c.layout == kCalibLayoutDiagonals) {
        // The second diagonal has column + row = 4, from (4, 0) to (0, 4) as column and row.
        EXPECT_TRUE(p.col == p.row || 5 - p.col == p.row + 1);
      }
    }
  }
}

// The robot step over an image of holes cut at the calibration points in
// an opaque sheet: every point found at its true camera position, the
// pixel size from their spacing, the points logged.
class RobotStep : public CalibrationAnalysis {
 protected:
  // The install paths are one object shared by the whole program, so the test keeps a copy, points
  // the parameter folder at its temporary one and puts the copy back in TearDown.
  void SetUp() override {
    CalibrationAnalysis::SetUp();
    saved_ = install_paths();
    install_paths().install_prm_dir = dir.root();
  }
  void TearDown() override {
    install_paths() = saved_;
    CalibrationAnalysis::TearDown();
  }
  // The sheet with a hole at every calibration point (moved by `moved` mm
  // for the point of row 2, column 3), 4 mm wide as the peak analysis
  // needs.
  CutterScene holes(const CSpotCutterCalibration& cal, double moved = 0) {
    // 800 x 600 pixels at 0.25 mm show 200 x 150 mm of the stage. Rotation and distortion are then
    // set to 0, since these tests run no lens step first.
    CutterScene s = stage_scene(0.25, 800, 600);
    s.rotation_deg = 0;
    s.distortion_k1 = 0;
    // Pixel centres fall on whole quarter millimetres, the points' places
    // among them: the peaks' whole-pixel centres are then exact.
    s.centre_x_mm = 100.125;
    s.centre_y_mm = 75.125;
    SceneObject sheet;
    sheet.kind = SceneObjectKind::Crossings;
    // The sheet goes in before the holes that are cut in it, and it has to stay the first object:
    // OnlyLonePucksWellInsideTheImageCount drops the holes by shortening the list to one.
    s.objects = {sheet};
    // The holes come from the record, so mMakeCalibrationPoints must have run on this calibration
    // before.
    for (const CalibrationPoint& p : cal.mRecord().m_calibGrid) {
      SceneObject hole;
      hole.kind = SceneObjectKind::Hole;
      hole.x_mm = p.robotPt.m_x + (p.row == 2 && p.col == 3 ? moved : 0);
      hole.y_mm = p.robotPt.m_y;
      hole.diameter_mm = 4;
      s.objects.push_back(hole);
    }
    return s;
  }
  InstallPaths saved_;
};

TEST_F(RobotStep, EveryCutIsFoundWhereTheCameraSeesIt) {
  // Less the margin the points cover x 30 to 170 and y 25 to 125 mm, with pitches of 35 and 25 mm,
  // or 140 and 100 pixels.
  calibration.mMakeCalibrationPoints(CRealRect(135, 20, 180, 15), 10, 5, 5, kCalibLayoutFullGrid);
  const CutterScene s = holes(calibration);
  auto image = render(s);
  try {
    calibration.mCalibrateRobot(*image, false, false);
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  const SpotCutterCalibrationRecord& r = calibration.mRecord();
  EXPECT_NEAR(r.m_MMperPix.m_x, 0.25, 0.0025);
  EXPECT_NEAR(r.m_MMperPix.m_y, 0.25, 0.0025);
  for (const CalibrationPoint& p : r.m_calibGrid) {
    // The holes were cut at the robot's coordinates taken as stage coordinates, so sending those
    // through the scene's camera gives the true pixel place.
    const gvtest::StagePoint truth = gvtest::sceneStageToPixel(s, s.sensors[0], p.robotPt.m_x, p.robotPt.m_y);
    EXPECT_NEAR(p.cameraPt.m_x, truth.x, 0.5) << "row " << p.row << " col " << p.col;
    EXPECT_NEAR(p.cameraPt.m_y, truth.y, 0.5) << "row " << p.row << " col " << p.col;
    EXPECT_FLOAT_EQ(p.cameraPtMM.m_x, p.cameraPt.m_x * r.m_MMperPix.m_x);
  }
  const std::string log = read_file_text(CSpotCutterCalibration::sRobotLogPath());
  EXPECT_NE(log.find("\nrow\tcol\tcameraX\tcameraY\tcamXmm\tcamYmm\trobotX\trobotY\n"), std::string::npos) << log;
  // Three lines of heading and one for each of the 25 points.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3 + 25);
  EXPECT_NE(log.find("\n0\t0\t"), std::string::npos);
  // The robot coordinates of row 0, column 0 end their line with three decimals: 20 + 10 = 30 and
  // 15 + 10 = 25 mm.
  EXPECT_NE(log.find("\t30.000\t25.000\n"), std::string::npos) << log;
}

TEST_F(RobotStep, APuckOutOfLineIsNamed) {
  calibration.mMakeCalibrationPoints(CRealRect(135, 20, 180, 15), 10, 5, 5, kCalibLayoutFullGrid);
    // Of a 5 x 5 grid a point 2 pixels off is 1.6 pixels from its column's
  // mean, the others of its column 0.4: only it passes the half pixel.
  auto image = render(holes(calibration, 0.5));
  std::string failure;
  try {
    // The order matters: the peaks are found first, then assigned to the calibration points, and
    // only then can their places be checked against each other.
    calibration.mFindPeaks(*image, false);
    calibration.mLocateCalibrationPoints(true);
    calibration.mCheckPuckPositions();
  } catch (const CTLException& e) {
    failure = e.text();
  }
  // Row and column count from 0, as in the record, so this names the very hole that was moved.
  EXPECT_EQ(failure, "Puck at row 2, col 3 appears to be out of position.\n");
}

// Pucks count only well inside the image and alone on their lines: of a
// lone hole, one near the left edge and two 10 mm apart only the lone one.
TEST_F(RobotStep, OnlyLonePucksWellInsideTheImageCount) {
  calibration.mMakeCalibrationPoints(CRealRect(135, 20, 180, 15), 10, 1, 1, kCalibLayoutFullGrid);
  CutterScene s = holes(calibration);
  s.objects.resize(1);  // the sheet
  // The hole at x 7.75 mm lies whole in the image, its centre about 30 pixels from the left edge.
  // It shares y 75 with the lone one, but 92 mm away it does not cost that one its place; the pair
  // at y 120 is only 40 pixels apart.
  for (const gvtest::StagePoint& at : {gvtest::StagePoint{100, 75}, gvtest::StagePoint{7.75, 75},
                                       gvtest::StagePoint{40, 120}, gvtest::StagePoint{50, 120}}) {
    SceneObject hole;
    hole.kind = SceneObjectKind::Hole;
    hole.x_mm = at.x;
    hole.y_mm = at.y;
    hole.diameter_mm = 4;
    s.objects.push_back(hole);
  }
  auto image = render(s);
  // Without the filter all four holes count. The second call replaces the first one's peaks and
  // does not add to them.
  calibration.mFindPeaks(*image, false);
  EXPECT_EQ(calibration.mGetPeakCount(), 4);
  calibration.mFindPeaks(*image, true);
  // Stops the test when the count is wrong, because the peak is dereferenced below and an index
  // past the last gives null.
  ASSERT_EQ(calibration.mGetPeakCount(), 1);
  const gvtest::StagePoint lone = gvtest::sceneStageToPixel(s, s.sensors[0], 100, 75);
  EXPECT_NEAR(calibration.mGetPeak(0)->m_x, lone.x, 1);
  EXPECT_NEAR(calibration.mGetPeak(0)->m_y, lone.y, 1);
  EXPECT_EQ(calibration.mGetPeak(1), nullptr);
}

// A cutter whose camera hangs 400 mm above (100, 75) over a calibration
// target 4 mm thick.
class ThickTargetCutter : public cutter_test::TestCutter {
 public:
  ThickTargetCutter(float height, const CRealPoint& axis)
      : TestCutter(5, true, true, CRealRect(200, 0, 300, 0), CRealRect(200, 0, 300, 0), CRealSize(300, 200)) {
    mSetCameraPlacement(height, axis);
  }
  // The thickness the parallax correction works with; half of it, 2 mm, is the height by which the
  // found points are taken to be off.
  float mGetGelThickness() override { return 4; }
};

class Parallax : public cutter_test::CutterFolderTest {};

TEST_F(Parallax, AFoundPointMovesTowardsTheCameraAxisByHalfTheTargetsThickness) {
  struct Case {
    const char* what;
    float height;
    CRealPoint axis, stage, moved;  // moved: the shift of the found point
  };
  // The shift is (axis - stage) * 2 / 400, that is 0.005 of the distance to the axis on each
  // coordinate. For the second case (100 - 70) * 0.005 = 0.15 and (75 - 115) * 0.005 = -0.2. A
  // height of 0 or an axis at x 0 switches the correction off; by the formula the last case would
  // move by -1.
  const Case cases[] = {
      {"100 mm out along x: 0.5 towards the axis", 400, {100, 75}, {200, 75}, {-0.5f, 0}},
      {"50 mm out up and left", 400, {100, 75}, {70, 115}, {0.15f, -0.2f}},
      {"on the axis: kept", 400, {100, 75}, {100, 75}, {0, 0}},
      {"no camera height: kept", 0, {100, 75}, {200, 75}, {0, 0}},
      {"an axis at x 0: kept", 400, {0, 75}, {200, 75}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThickTargetCutter cutter(c.height, c.axis);
    CSpotCutterCalibration cal(&cutter);
    // The same point in every case and far from the stage places, so the test shows that the shift
    // depends on the stage position and not on the found one.
    const CRealPoint found(300, 200);
    const CRealPoint p = cal.mCorrectParallax(found, c.stage);
    EXPECT_NEAR(p.m_x - found.m_x, c.moved.m_x, 1e-4);
    EXPECT_NEAR(p.m_y - found.m_y, c.moved.m_y, 1e-4);
  }
}

TEST(CrossingDuplicates, OfTwoCandidatesCloseTogetherTheHigherScoreStays) {
  struct Case {
    const char* what;
    std::vector<CrossCandidate> in;
    std::vector<uint16_t> kept_scores;
    std::vector<float> kept_x;
  };
  // Two candidates are duplicates only when they are close in both x and y: 3 and 2 pixels apart
  // they merge, while 5 apart in either one keeps both. In the tie the input has 13 before 10, so
  // keeping 13 shows that the order by x decides and not the order given.
  const Case cases[] = {
      {"3 pixels apart, the higher score", {{10, 10, 50}, {13, 12, 70}}, {70}, {13}},
      {"3 pixels apart, equal scores: the later in x, y order",
       {{13, 10, 50}, {10, 12, 50}},
       {50},
       {13}},
      {"5 pixels apart in x: both", {{10, 10, 50}, {15, 10, 70}}, {50, 70}, {10, 15}},
      {"5 pixels apart in y: both", {{10, 10, 50}, {11, 15, 70}}, {50, 70}, {10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CrossCandidate> v = c.in;
    // Works in place on a copy, as the cases are constant, and leaves the survivors in order of x,
    // which the comparison by index below relies on.
    sc_remove_duplicate_crossings(v);
    ASSERT_EQ(v.size(), c.kept_scores.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].score, c.kept_scores[i]);
      EXPECT_EQ(v[i].x, c.kept_x[i]);
    }
  }
}

}  // namespace
