// The scan checks: their arithmetic against NumPy on seeded scans (the
// saturation thresholds and runs, the even/odd line averages of a scan
// whose odd lines are 3 % brighter, the line-shift errors of a scan whose
// odd lines are shifted by two pixels, black lines and boxes too small),
// and the commands on scans shown in document windows: the saturated
// pixels painted at 1:1, the boxes dragged for the line checks and their
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "platform/headless.h"
#include "platform/surface.h"
#include "testing/python_runner.h"
#include "testing/shown_scans.h"
#include "testing/window_test_util.h"
#include "viewing/scan_diagnostics.h"
#include "window/commands/command_table.h"
#include "window/graphics/color_table.h"
#include "window/images/image_view.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/tests/windowed_fixture.h"

namespace {

constexpr const char* kScript = "viewing/tests/scan_diagnostics_reference.py";

// A scan's pixels, row by row, and the top of its value range.
struct Pixels {
  int width = 0, height = 0;
  uint32_t top = 255;
  std::vector<uint16_t> values;
  uint16_t& at(int x, int y) { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  SdgPixels view() const { return {values.data(), true, width, height}; }
};

Pixels seeded(int width, int height, uint32_t top, uint32_t low, uint32_t high, unsigned seed) {
  Pixels p{width, height, top, std::vector<uint16_t>(std::size_t(width) * std::size_t(height))};
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> value(low, high);
  for (uint16_t& v : p.values) v = uint16_t(value(random));
  return p;
}

// The reference's words for a box of the pixels; empty when it could not
// run (the test is then skipped with the reason).
std::vector<std::string> reference(const char* mode, const Pixels& p, const Imgbox& box, std::string* why) {
  std::ostringstream in;
  in << p.width << ' ' << p.height << ' ' << p.top << ' ' << box.first.x << ' ' << box.first.y << ' ' << box.last.x
     << ' ' << box.last.y << '\n';
  for (uint16_t v : p.values) in << v << ' ';
  std::string out;
  if (pyrun::run(pyrun::source_file(kScript), mode, in.str(), &out, why) != pyrun::kOk) return {};
  std::istringstream words(out);
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);
  return w;
}

#define REFERENCE(var, mode, pixels, box)                                     \
  std::string why_##var;                                                      \
  const std::vector<std::string> var = reference(mode, pixels, box, &why_##var); \
  if (var.empty()) GTEST_SKIP() << why_##var

int saturated_count(const std::vector<SdgRun>& runs) {
  int n = 0;
  for (const SdgRun& r : runs) n += r.last - r.first + 1;
  return n;
}

TEST(ScanDiagnosticsArithmetic, SaturationThresholdsAndRunsAgreeWithNumPy) {
  EXPECT_EQ(sdg_saturation_threshold(255), 252);
  EXPECT_EQ(sdg_saturation_threshold(65535), 64880);
  EXPECT_EQ(sdg_saturation_threshold(50), 49);  // round(49.5) would leave nothing above
  // 253 to 255 are saturated, 252 not; the run at the box's right edge ends there.
  Pixels row{8, 1, 255, {252, 253, 254, 255, 252, 100, 255, 255}};
  const std::vector<SdgRun> runs = sdg_saturated_runs(row.view(), {{0, 0}, {6, 0}}, 252);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, 1);
  EXPECT_EQ(runs[0].last, 3);
  EXPECT_EQ(runs[1].first, 6);
  EXPECT_EQ(runs[1].last, 6);
  struct Case {
    uint32_t top, low;
  } cases[] = {{255, 240}, {65535, 64000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    const Pixels p = seeded(90, 70, c.top, c.low, c.top, 85 + c.top);
    const Imgbox box{{5, 3}, {80, 66}};
    REFERENCE(expected, "saturated", p, box);
    EXPECT_EQ(saturated_count(sdg_saturated_runs(p.view(), box, sdg_saturation_threshold(int(c.top)))),
              std::stoi(expected[0]));
  }
}

TEST(ScanDiagnosticsArithmetic, EvenOddAveragesOfBrighterOddLinesAgreeWithNumPy) {
  Pixels p = seeded(60, 41, 65535, 2000, 3000, 7);
  for (int y = 1; y < p.height; y += 2)
    for (int x = 0; x < p.width; ++x) p.at(x, y) = uint16_t(std::lround(p.at(x, y) * 1.03));
  // An odd number of lines: the last line has no pair.
  const Imgbox box{{4, 2}, {50, 30}};
  REFERENCE(expected, "even_odd", p, box);
  SdgEvenOdd r;
  ASSERT_TRUE(sdg_even_odd(p.view(), box, &r));
  const std::size_t n = r.line_averages.size();
  ASSERT_EQ(n, 29u);
  ASSERT_EQ(expected.size(), n + 4);
  for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(r.line_averages[k], std::stoi(expected[k])) << k;
  EXPECT_EQ(r.even_average, std::stoi(expected[n]));
  EXPECT_EQ(r.odd_average, std::stoi(expected[n + 1]));
  ASSERT_TRUE(r.has_percentages);
  EXPECT_NEAR(r.max_difference, std::stod(expected[n + 2]), 1e-4);
  EXPECT_NEAR(r.average_difference, std::stod(expected[n + 3]), 1e-4);
  EXPECT_NEAR(r.average_difference, 3.0, 0.5);

  // A black box has no percentages; a box of one line no pair at all.
  Pixels black = p;
  for (uint16_t& v : black.values) v = 0;
  ASSERT_TRUE(sdg_even_odd(black.view(), box, &r));
  EXPECT_FALSE(r.has_percentages);
  EXPECT_FALSE(sdg_even_odd(p.view(), {{4, 2}, {50, 2}}, &r));
}

TEST(ScanDiagnosticsArithmetic, LineShiftErrorsAgreeWithNumPyAndAreLeastAtTheShift) {
  Pixels p = seeded(80, 60, 65535, 500, 60000, 11);
  Imgbox box{{0, 0}, {79, 59}};
  ASSERT_TRUE(sdg_line_shift_box(&box, p.width, p.height));
  EXPECT_EQ(box.first.x, kSdgShiftBorder);
  EXPECT_EQ(box.last.y, p.height - 1 - kSdgShiftBorder);
  // The second line of each pair of the box is the first shifted two
  // pixels right.
  for (int y = box.first.y + 1; y < p.height; y += 2)
    for (int x = p.width - 1; x >= 2; --x) p.at(x, y) = p.at(x - 2, y - 1);
  struct Case {
    const char* name;
    int black_line;  // -1: none
  } cases[] = {{"plain", -1}, {"a black first line of a pair", box.first.y + 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels q = p;
    if (c.black_line >= 0)
      for (int x = 0; x < q.width; ++x) q.at(x, c.black_line) = 0;
    REFERENCE(expected, "line_shift", q, box);
    SdgShiftErrors errors{};
    ASSERT_TRUE(sdg_line_shift(q.view(), box, &errors));
    ASSERT_EQ(expected.size(), std::size_t(kSdgShiftCount));
    int least = 0;
    for (int i = 0; i < kSdgShiftCount; ++i) {
      const double e = std::stod(expected[std::size_t(i)]);
      EXPECT_NEAR(errors[std::size_t(i)], e, 1e-9 * std::max(1.0, e)) << i - kSdgMaxShift;
      EXPECT_TRUE(std::isfinite(errors[std::size_t(i)]));
      if (errors[std::size_t(i)] < errors[std::size_t(least)]) least = i;
    }
    EXPECT_EQ(least - kSdgMaxShift, 2);
  }
  // Every pair black: nothing to tell.
  Pixels black = p;
  for (uint16_t& v : black.values) v = 0;
  SdgShiftErrors errors{};
  EXPECT_FALSE(sdg_line_shift(black.view(), box, &errors));
  // A box over the image's corner is moved inside and becomes too small.
  Imgbox corner{{0, 0}, {15, 15}};
  EXPECT_FALSE(sdg_line_shift_box(&corner, p.width, p.height));
}

// ---- the commands on shown scans ----

class ScanDiagnosticsWindow : public wstest::WindowedWorksetTest {
 protected:
  // A scan of the pixels shown in a document window; the window that
  // shows it.
  Gvrwin* show(const Pixels& p) {
    Gvrwin* w = gvtest::shown_item_window(gvtest::workset_scan(p.values, p.width, p.height, p.top));
    settle();
    return w;
  }
  static int run(int (*command)(CommandRecord*), int32_t code, Gvrwin* w, Imgloc point) {
    CommandRecord c{};
    c.code = code;
    c.window = w;
    c.gc = w->gc;
    c.x = point.x;
    c.y = point.y;
    c.has_point = true;
    return command(&c);
  }
  // A box dragged from one window point to another (or cancelled with
  // Escape), then the command at the first point.
  int dragged(int (*command)(CommandRecord*), int32_t code, Gvrwin* w, Imgloc from, Imgloc to,
              bool escape = false) {
    plat::headless::move(screen_point(w, from.x, from.y));
    plat::headless::press(screen_point(w, from.x, from.y));
    settle();
    plat::headless::move(screen_point(w, to.x, to.y));
    if (escape) plat::headless::key(0x1B);
    plat::headless::release(screen_point(w, to.x, to.y));
    return run(command, code, w, from);
  }
  // The window point of an image pixel's centre.
  static Imgloc windowPoint(const Gvrwin* w, int px, int py) {
    return crd_real_to_pixel(crd_pixel_to_real({px, py}, w->gc->view.image), w->gc->view.window);
  }
  std::vector<std::string> alertTexts() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message);
    return out;
  }
  static int drawHandlers(const Gvrwin* w) { return int(w->mDrawHandlers().size()); }
};

TEST_F(ScanDiagnosticsWindow, SaturatedPixelsArePaintedOneForOneAtFullSize) {
  struct Case {
    uint32_t top, low;
  } cases[] = {{255, 245}, {65535, 64700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    const Pixels p = seeded(120, 90, c.top, c.low, c.top, 3 + c.top);
    Gvrwin* w = show(p);
    ASSERT_NE(w, nullptr);
    vgc* g = w->gc;
    // One window pixel for each image pixel, the image in the middle.
    Crdloc centre{};
    crd_center(&centre, g->view.image);
    ASSERT_EQ(vgi_set_scale_center(g, {g->view.image.size_x, g->view.image.size_y}, centre, 0), 0);
    skel_expose(w, g, nullptr);
    settle();
    const Imgbox shown = g->view.visible_image;
    ASSERT_EQ(shown.last.x - shown.first.x + 1, p.width) << "the whole image is visible";
    ASSERT_EQ(shown.last.y - shown.first.y + 1, p.height);
    ASSERT_EQ(run(&cmd_saturated_regions, SDG_CMD_SATURATED_REGIONS, w, {0, 0}), 0)
        << testing::PrintToString(alertTexts());
    settle();
    REFERENCE(expected, "saturated", p, shown);
    const Imgbox area = g->view.visible_window;
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    const plat::Rgb colour = wtest::tagColor(SDG_TAG_SATURATED);
    int painted = 0;
    for (int y = area.first.y; y <= area.last.y; ++y)
      for (int x = area.first.x; x <= area.last.x; ++x)
        painted += s.pixel(x, s.height() - 1 - y, *gfx_palette()) == colour;
    EXPECT_EQ(painted, std::stoi(expected[0]));
    EXPECT_GT(painted, 0);
    EXPECT_EQ(w->text_line, 1) << "the caption line";
  }
}

TEST_F(ScanDiagnosticsWindow, TheLineChecksDrawTheirBoxesAndRefuseBoxesTooSmall) {
  const Pixels p = seeded(100, 80, 65535, 1000, 4000, 5);
  Gvrwin* w = show(p);
  ASSERT_NE(w, nullptr);
  const int before = drawHandlers(w);
  const Imgloc a = windowPoint(w, 20, 20), b = windowPoint(w, 70, 60);
  EXPECT_EQ(dragged(&cmd_even_odd_lines, SDG_CMD_EVEN_ODD_LINES, w, a, b, true), 0);
  EXPECT_EQ(drawHandlers(w), before) << "a cancelled box draws nothing";
  EXPECT_EQ(dragged(&cmd_even_odd_lines, SDG_CMD_EVEN_ODD_LINES, w, a, b), 0) << testing::PrintToString(alertTexts());
  EXPECT_EQ(dragged(&cmd_line_shift, SDG_CMD_LINE_SHIFT, w, a, b), 0) << testing::PrintToString(alertTexts());
  EXPECT_EQ(drawHandlers(w), before + 2);
  EXPECT_TRUE(alertTexts().empty()) << testing::PrintToString(alertTexts());
  settle();
  // One line for the even/odd check; the image's corner for the line shifts.
  const Imgloc c = windowPoint(w, 30, 40), d = windowPoint(w, 60, 40);
  EXPECT_EQ(dragged(&cmd_even_odd_lines, SDG_CMD_EVEN_ODD_LINES, w, c, d), -1);
  EXPECT_EQ(dragged(&cmd_line_shift, SDG_CMD_LINE_SHIFT, w, windowPoint(w, 0, 0), windowPoint(w, 14, 14)), -1);
  EXPECT_EQ(alertTexts(), (std::vector<std::string>{"Box is too small.", "Box is too small."}));
  EXPECT_EQ(drawHandlers(w), before + 2);
  // The cursor outside the image's part of the window.
  const Imgbox range = w->gc->view.visible_window;
  EXPECT_EQ(run(&cmd_line_shift, SDG_CMD_LINE_SHIFT, w, {range.last.x + 5, range.last.y + 5}), -1);
  EXPECT_EQ(alertTexts().back(), "The cursor is not in the image area.");
}

}  // namespace
