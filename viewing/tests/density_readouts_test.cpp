// The density readouts on a seeded 16-bit scan with a logarithmic quantity
// table, in a window of the headless screen, against NumPy
// (density_readouts_oracle.py): the pointer readout at the scan's corner
// pixel, the "In Box" table of a box over the scan's border and of a
// dragged box, and the distribution of the visible part of a zoomed view;
// the pointer readout and box table of a filtered image; then the layout of
// the bars and the bounds of the readout texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "shell/mouse_buttons.h"
#include "shell/text_grid.h"
#include "testing/python_runner.h"
#include "testing/shown_scans.h"
#include "viewing/density_readouts.h"
#include "viewing/view_commands.h"
#include "viewing/viewing_install.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/services/app_services.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/scans/box_quantity.h"
#include "workset/scans/image_histogram.h"
#include "workset/scans/scan_header.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/program_answers.h"
#include "workset/tests/windowed_fixture.h"

namespace {

constexpr int kWidth = 60, kHeight = 40;
constexpr float kWidthMm = 7.5f, kHeightMm = 4.4f;  // pixels of 0.125 x 0.11 mm
constexpr uint32_t kSeed = 85143;

// What NumPy answers, one row of numbers a line.
std::vector<std::vector<double>> oracle(const std::string& mode, const std::string& input, std::string* why,
                                        pyrun::RunStatus* status) {
  std::string out;
  *status = pyrun::run(pyrun::source_file("viewing/tests/density_readouts_oracle.py"), mode, input, &out, why);
  std::vector<std::vector<double>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream numbers(line);
    rows.emplace_back();
    for (double v; numbers >> v;) rows.back().push_back(v);
  }
  return rows;
}

std::string json_list(const std::vector<double>& values) {
  std::ostringstream s;
  s.precision(17);
  s << "[";
  for (std::size_t i = 0; i < values.size(); ++i) s << (i ? "," : "") << values[i];
  s << "]";
  return s.str();
}

// A printed number agrees with the exact value to its last printed place
// (areas and box corners are single-precision values, the sums double).
void expect_printed(const char* cell, double exact, double place, double relative = 1e-9) {
  ASSERT_NE(cell, nullptr);
  EXPECT_NEAR(std::strtod(cell, nullptr), exact, place / 2 + relative * std::fabs(exact)) << cell;
}

class DensityReadouts : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    ws_install_program_answers();
    viewing_install_services();
    int n = 0;
    const SkelCommandHandler* rows = skel_added_command_handlers(&n);
    for (int i = 0; i < n; ++i) table_.push_back({rows[i].code, rows[i].handler, 0, rows[i].flags, 0});
    ASSERT_EQ(fun_table_register(table_.data(), int(table_.size())), 0);

    std::unique_ptr<ScanImage> s(scn_new(kWidth, kHeight, 2, kWidthMm, kHeightMm));
    ASSERT_EQ(s->mAllocPixels(), 0);
    // Intensities read as uncalibrated optical densities: a logarithmic table.
    s->h.qinf.scanner_units = SCN_UNITS_INTENSITY;
    s->h.qinf.qty_units = SCN_UNITS_OD_UNCAL;
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> value(0, 65535);
    for (int i = 0; i < kWidth * kHeight; ++i) s->pix16[i] = uint16_t(value(random));
    s->mReleasePixels(true, true);
    scan_ = s.get();
    item_ = gvtest::workset_item(std::move(s), "readouts");
    doc_ = item_->mOpenWindow();
    ASSERT_NE(doc_, nullptr);
    settle();
    tile_ = doc_->group->mMember(0);
    ASSERT_NE(tile_->gc, nullptr);
  }
  void TearDown() override {
    app_flags_clear(APP_DEVELOPER);
    while (CommandRecord* r = fun_cmd_take()) fun_free_record(r);
    fun_commands_reset();
    WindowedWorksetTest::TearDown();
  }

  // The scan as the oracle reads it, with the boxes or the visible box.
  std::string scanJson(const std::string& extra) {
    std::vector<double> pixels;
    EXPECT_EQ(scan_->mClaimPixels(false), 0);
    pixels.assign(scan_->pix16, scan_->pix16 + kWidth * kHeight);
    scan_->mReleasePixels(false, false);
    uint16_t* t = scn_claim_qty_table(scan_);
    EXPECT_NE(t, nullptr);
    std::vector<double> table(t, t + scan_->qty_table_len);
    scn_release_qty_table(scan_);
    std::ostringstream s;
    s.precision(17);
    s << "{\"width\":" << kWidth << ",\"height\":" << kHeight << ",\"width_mm\":" << kWidthMm
      << ",\"height_mm\":" << kHeightMm << ",\"scale\":" << scan_->qty_factor << ",\"pixels\":" << json_list(pixels)
      << ",\"table\":" << json_list(table) << extra << "}";
    return s.str();
  }

  // The window pixel of an image pixel's centre.
  Imgloc windowPixel(const Imgloc& pixel) {
    Imgloc at{};
    crd_pixel_convert(&at, tile_->gc->view.window, pixel, tile_->gc->view.image);
    return at;
  }
  plat::Point at(const Imgloc& p) const { return screen_point(tile_, p.x, p.y); }
  // Presses at the start, moves to the end and releases, as the tool then
  // reads the input.
  void drag(const Imgloc& from, const Imgloc& to) {
    plat::headless::move(at(from));
    plat::headless::press(at(from));
    settle();
    plat::headless::move(at(to));
    plat::headless::release(at(to));
  }
  int run(int32_t code, const Imgloc& point, int32_t origin = FUN_ORIGIN_MOUSE) {
    return fun_exec_cmd(code, tile_, &point, origin, nullptr, nullptr);
  }

  std::vector<FunctionTableEntry> table_;
  ScanImage* scan_ = nullptr;
  WsScnFileItem* item_ = nullptr;
  Gvrwin* doc_ = nullptr;
  Gvrwin* tile_ = nullptr;
};

TEST_F(DensityReadouts, BoxTablesAndTheCornerAverageAgreeWithNumPy) {
  // The quantity table is not a straight line, so encodings and raw codes differ.
  uint16_t* t = scn_claim_qty_table(scan_);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(double(t[30000]) * 2, double(t[60000]));
  scn_release_qty_table(scan_);

  // Over the bottom-left corner, over the right edge, one pixel, and the
  // corner's 3 x 3 box, which keeps its 2 x 2 pixels inside the scan.
  const std::vector<std::vector<int>> boxes = {{-3, -2, 4, 5}, {50, 10, 70, 12}, {7, 9, 7, 9}, {-1, -1, 1, 1}};
  std::ostringstream extra;
  extra << ",\"boxes\":[";
  for (std::size_t i = 0; i < boxes.size(); ++i)
    extra << (i ? "," : "") << "[" << boxes[i][0] << "," << boxes[i][1] << "," << boxes[i][2] << "," << boxes[i][3]
          << "]";
  extra << "]";
  std::string why;
  pyrun::RunStatus status;
  const auto expected = oracle("box", scanJson(extra.str()), &why, &status);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  ASSERT_EQ(expected.size(), boxes.size());

  ASSERT_EQ(scan_->mClaimPixels(false), 0);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<double>& e = expected[i];
    BoxQuantity b;
    b.first_column = boxes[i][0];
    b.first_row = boxes[i][1];
    b.last_column = boxes[i][2];
    b.last_row = boxes[i][3];
    scn_box_quantity(&b, scan_);
    EXPECT_NEAR(b.area, e[0], 1e-6 * e[0]);
    EXPECT_NEAR(b.integrated_qty, e[5], 1e-9 * e[5]);
    EXPECT_EQ(b.pixel_count, int(e[7]));
    for (bool extended : {false, true}) {
      std::unique_ptr<TextGrid> grid = density_box_table(b, true, extended);
      ASSERT_EQ(grid->mRows(), extended ? 10 : 4);
      EXPECT_STREQ(grid->mCell(0, 0), "Area:");
      expect_printed(grid->mCell(0, 1), e[0], 0.01, 1e-6);
      char corners[128];
      std::snprintf(corners, sizeof corners, "(%4.2f, %4.2f) to (%4.2f, %4.2f)", e[1], e[2], e[3], e[4]);
      EXPECT_STREQ(grid->mCell(1, 1), corners);
      expect_printed(grid->mCell(2, 1), e[5], 0.01);
      EXPECT_EQ(std::string(grid->mCell(2, 2)), b.unit_name + " x mm^2");
      expect_printed(grid->mCell(3, 1), e[6], 0.01);
      if (!extended) continue;
      expect_printed(grid->mCell(4, 1), e[7], 1);
      expect_printed(grid->mCell(6, 1), e[8], 1);
      expect_printed(grid->mCell(7, 1), e[9], 0.01);
      expect_printed(grid->mCell(8, 1), e[10], 1);
      expect_printed(grid->mCell(9, 1), e[11], 0.01);
    }
    // A gel image's table keeps its four rows in the extended mode.
    EXPECT_EQ(density_box_table(b, false, true)->mRows(), 4);
  }
  scan_->mReleasePixels(false, false);

  // A pixel's area is the area of a one-pixel box.
  EXPECT_NEAR(expected[2][0], double(kWidthMm / kWidth) * double(kHeightMm / kHeight), 1e-6);
  // The readout at the corner pixel: its quantity, and the mean over the
  // 2 x 2 pixels inside.
  double value = 0, average = 0;
  density_scan_reading(scan_, {0, 0}, &value, &average);
  EXPECT_NEAR(average, expected[3][6], 1e-9 * expected[3][6]);
  ASSERT_EQ(scan_->mClaimPixels(false), 0);
  const uint16_t raw = scan_->pix16[0];
  scan_->mReleasePixels(false, false);
  t = scn_claim_qty_table(scan_);
  EXPECT_NEAR(value, t[raw] * scan_->qty_factor, 1e-9 * value);
  scn_release_qty_table(scan_);
}

TEST_F(DensityReadouts, CommandsReadThePointerTheDraggedBoxAndTheVisiblePixels) {
  app_flags_set(APP_DEVELOPER);
  std::string why;
  pyrun::RunStatus status;
  // The pointer readout follows a drag to the corner pixel and stays; taking
  // the command off its mouse button removes it.
  const Imgloc corner = windowPixel({0, 0});
  const Imgloc start = windowPixel({20, 20});
  drag(start, corner);
  ASSERT_EQ(run(DENSITY_CMD_AT_CURSOR, start), 0);
  const auto cornerBox = oracle("box", scanJson(",\"boxes\":[[-1,-1,1,1],[0,0,0,0]]"), &why, &status);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  const std::string unit = scan_->mQtyUnitName(false);
  EXPECT_EQ(density_readout_text(tile_), density_pointer_text(cornerBox[1][6], cornerBox[0][6], unit));
  EXPECT_EQ(run(DENSITY_CMD_AT_CURSOR, start, MOUSE_ORIGIN_ASSIGNED), 0);
  EXPECT_FALSE(density_readout_text(tile_).empty());
  EXPECT_EQ(run(DENSITY_CMD_AT_CURSOR, start, MOUSE_ORIGIN_UNASSIGNED), 0);
  EXPECT_TRUE(density_readout_text(tile_).empty());

  // A box dragged from pixel (5, 6) to (17, 13): the extended table of it.
  drag(windowPixel({5, 6}), windowPixel({17, 13}));
  ASSERT_EQ(run(DENSITY_CMD_IN_BOX, windowPixel({5, 6})), 0);
  const TextGrid* grid = density_box_table_of(tile_);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->mRows(), 10);
  EXPECT_STREQ(grid->mCell(5, 1), "(5, 6) to (17, 13)");
  const auto dragged = oracle("box", scanJson(",\"boxes\":[[5,6,17,13]]"), &why, &status);
  ASSERT_EQ(status, pyrun::kOk) << why;
  expect_printed(grid->mCell(2, 1), dragged[0][5], 0.01);
  expect_printed(grid->mCell(6, 1), dragged[0][8], 1);
  // A click is no box: the table of the last box went, and none comes.
  drag(windowPixel({5, 6}), windowPixel({5, 6}));
  EXPECT_EQ(run(DENSITY_CMD_IN_BOX, windowPixel({5, 6})), 0);
  EXPECT_EQ(density_box_table_of(tile_), nullptr);

  // The distribution of a zoomed view counts its visible pixels only.
  ASSERT_EQ(run(VCMD_ZOOM_IN, windowPixel({30, 20}), FUN_ORIGIN_MENU), 0);
  // From the menus the command is given for the document window.
  ASSERT_EQ(fun_exec_cmd(DENSITY_CMD_DISTRIBUTION, doc_, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  const ImageHistogram* h = density_distribution_of(tile_);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->mBins(), kDistributionBins);
  const Imgbox visible = tile_->gc->view.visible_image;
  ASSERT_LT(visible.last.x - visible.first.x, kWidth - 1);
  // The bin edges: the first value of each bin, and the end of the values.
  std::vector<double> edges;
  for (uint32_t v = 0; v <= 65535; ++v)
    if (h->mBinOfValue(v) == int(edges.size())) edges.push_back(v);
  ASSERT_EQ(edges.size(), std::size_t(kDistributionBins));
  edges.push_back(65536);
  std::ostringstream extra;
  extra << ",\"visible\":[" << visible.first.x << "," << visible.first.y << "," << visible.last.x << ","
        << visible.last.y << "],\"edges\":" << json_list(edges);
  const auto counts = oracle("histogram", scanJson(extra.str()), &why, &status);
  ASSERT_EQ(status, pyrun::kOk) << why;
  ASSERT_EQ(counts.size(), 1u);
  ASSERT_EQ(counts[0].size(), std::size_t(kDistributionBins));
  double most = 0;
  for (int k = 0; k < kDistributionBins; ++k) {
    EXPECT_EQ(double(h->mCount(k)), counts[0][std::size_t(k)]) << k;
    most = std::max(most, counts[0][std::size_t(k)]);
  }
  // The bars on a plot of 300 rows and 100 pixels of length.
  constexpr int kRows = 300, kLength = 100;
  const std::vector<DistributionBar> bars = density_distribution_bars(*h, kRows, kLength);
  ASSERT_FALSE(bars.empty());
  for (const DistributionBar& b : bars)
    EXPECT_EQ(b.length, std::lround(counts[0][std::size_t(b.bin)] * kLength / most)) << b.y;
}

TEST_F(DensityReadouts, AFilteredImageReadsItsValuesOverItsScaleAndUnitFactor) {
  // 20 x 16 pixels of 0.2 x 0.25 mm, 50 values per unit of DPM (whose
  // factor is 100): a value reads as twice itself.
  constexpr int kGelWidth = 20, kGelHeight = 16;
  auto* g = new GelImage(kGelWidth, kGelHeight, 4.0f, 4.0f);
  g->h.data_fmt = GIM_FMT_STANDARD;
  g->h.endian = GIM_ENDIAN_LITTLE;
  g->h.hgt_to_den = 50;
  g->h.cal.units = 1;
  ASSERT_EQ(g->mAllocPixels(), 0);
  std::vector<uint16_t> pixels(std::size_t(kGelWidth * kGelHeight));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = g->pixels[i] = uint16_t(1000 + (i * 37) % 500);
  g->mReleasePixels(true, false);
  auto* item = new WsGimFileItem(g, GIM_SUB_FILTERED, "filtered", 1, 1, 1, WS_CREATE_NEW);
  item->mAttachToRoot(false);
  Gvrwin* doc = item->mOpenWindow();
  ASSERT_NE(doc, nullptr);
  settle();
  tile_ = doc->group->mMember(0);
  ASSERT_NE(tile_->gc, nullptr);
  app_flags_set(APP_DEVELOPER);

  // At the corner pixel the average is the rounded mean of the 2 x 2 inside.
  const Imgloc start = windowPixel({10, 8}), corner = windowPixel({0, 0});
  drag(start, corner);
  ASSERT_EQ(run(DENSITY_CMD_AT_CURSOR, start), 0);
  const double inside = double(pixels[0] + pixels[1] + pixels[kGelWidth] + pixels[kGelWidth + 1]) / 4;
  EXPECT_EQ(density_readout_text(tile_), density_pointer_text(pixels[0] * 2.0, std::round(inside) * 2.0, "DPM/mm2"));

  // The box table: four rows in the extended mode too.
  drag(windowPixel({2, 3}), windowPixel({6, 7}));
  ASSERT_EQ(run(DENSITY_CMD_IN_BOX, windowPixel({2, 3})), 0);
  const TextGrid* grid = density_box_table_of(tile_);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->mRows(), 4);
  double sum = 0;
  for (int y = 3; y <= 7; ++y)
    for (int x = 2; x <= 6; ++x) sum += pixels[std::size_t(y * kGelWidth + x)];
  expect_printed(grid->mCell(0, 1), 25 * 0.2 * 0.25, 0.01, 1e-6);
  expect_printed(grid->mCell(2, 1), sum * 0.2 * 0.25 / 50, 0.01, 1e-6);
  expect_printed(grid->mCell(3, 1), sum / 25 / 50, 0.01);
  EXPECT_STREQ(grid->mCell(2, 2), "DPM/mm2 x mm^2");
}

TEST(DensityReadoutLayout, BinsRowsAndTheSideOfThePointerReadout) {
  // 256 bins on 260 rows: every bin a row of its own and at least one bar
  // row, every row a bar.
  ImageHistogram h(kDistributionBins);
  std::vector<uint8_t> values(kDistributionBins);
  for (int v = 0; v < kDistributionBins; ++v) values[std::size_t(v)] = uint8_t(v);
  h.mAddPixels8(values.data(), kDistributionBins);
  h.mAddPixels8(values.data(), 1);  // bin 0 twice: the longest bar
  constexpr int kRows = 260, kLength = 50;
  for (int k = 1; k < kDistributionBins; ++k)
    EXPECT_GE(density_bin_row(k, kRows, kDistributionBins) - density_bin_row(k - 1, kRows, kDistributionBins), 1)
        << k;
  EXPECT_EQ(density_bin_row(kDistributionBins - 1, kRows, kDistributionBins), kRows - 4);
  const std::vector<DistributionBar> bars = density_distribution_bars(h, kRows, kLength);
  ASSERT_EQ(bars.size(), std::size_t(kRows - 3));
  std::vector<int> rowsOfBin(kDistributionBins, 0);
  for (const DistributionBar& b : bars) ++rowsOfBin[std::size_t(b.bin)];
  for (int k = 0; k < kDistributionBins; ++k) {
    EXPECT_GE(rowsOfBin[std::size_t(k)], 1) << k;
    EXPECT_LE(rowsOfBin[std::size_t(k)], 2) << k;
  }
  EXPECT_EQ(bars.front().length, kLength);
  EXPECT_EQ(bars.back().length, kLength / 2);

  // A text box of 40 x 20 with margin 10 beside the pointer: left of it
  // with room, right of it when the pointer is closer to the left edge.
  struct Case {
    Imgloc pointer;
    Imgbox box;
    Imgloc line_end;
  } cases[] = {
      {{100, 50}, {{42, 35}, {91, 64}}, {91, 49}},
      {{58, 50}, {{66, 35}, {115, 64}}, {66, 49}},
      {{57, 51}, {{65, 36}, {114, 65}}, {65, 50}},
  };
  for (const Case& c : cases) {
    const ReadoutPlace p = density_readout_place(c.pointer, 40, 20, 10);
    const auto corners = [](const Imgbox& b) { return std::vector<int>{b.first.x, b.first.y, b.last.x, b.last.y}; };
    EXPECT_EQ(corners(p.box), corners(c.box)) << c.pointer.x;
    EXPECT_EQ(std::vector<int>({p.line_end.x, p.line_end.y}), std::vector<int>({c.line_end.x, c.line_end.y}))
        << c.pointer.x;
  }
}

TEST(DensityReadoutTexts, AHugeQuantityScaleOrUnitCannotRunPastTheReadout) {
  const std::string unit(300, 'u');
  const std::string text = density_pointer_text(1e300, -1e300, unit);
  EXPECT_LE(text.size(), std::size_t(kReadoutTextChars));
  EXPECT_EQ(text.rfind("At pointer : 1000000", 0), 0u);
  EXPECT_EQ(density_pointer_text(1.5, 2.25, "OD"), "At pointer : 1.50 OD\n3x3 average: 2.25 OD");

  BoxQuantity b;
  b.unit_name = unit;
  b.integrated_qty = b.mean_qty = b.total_table_value = 1e300;
  b.pixel_count = 1;
  std::unique_ptr<TextGrid> grid = density_box_table(b, true, true);
  for (int r = 0; r < grid->mRows(); ++r)
    for (int c = 0; c < grid->mColumns(); ++c)
      if (const char* cell = grid->mCell(r, c)) {
        EXPECT_LE(std::string(cell).size(), std::size_t(kReadoutTextChars));
      }
  EXPECT_EQ(std::string(grid->mCell(3, 2)), std::string(std::size_t(kReadoutUnitChars), 'u'));
  EXPECT_EQ(std::string(grid->mCell(2, 2)), std::string(std::size_t(kReadoutUnitChars), 'u') + " x mm^2");
  EXPECT_EQ(std::string(grid->mCell(2, 1)).size(), std::size_t(kReadoutTextChars));
}

}  // namespace
