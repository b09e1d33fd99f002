// The density traces of image windows on seeded 8- and 16-bit scans with a
// non-linear quantity table, against NumPy: the traced column, its 1-2-1
// smoothing and the rolling-disk background under it; where the plot goes
// beside the column, an all-zero column, the radius steps and typed radii,
// the refusals, and "Plot Bkgd Trace" run from its command with a drag and
// ended by its panel's Done.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "numerics/rolling_disk.h"
#include "platform/headless.h"
#include "testing/python_runner.h"
#include "viewing/density_traces.h"
#include "viewing/tests/scan_windows.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"

namespace {

// Checks the trace of an image column, its smoothing, its background and the plot beside it,
// judging the drawing by the counts and positions left in a TraceState rather than by pixels. The
// numeric test takes its scan, quantity table and expected traces from a Python script as lines of
// integers, which this function turns into vectors, stopping at the first word that is no integer.
// The fixture puts such a scan, or a generated one, into a window. The last test runs the command
// itself on posted mouse events and then works its panel through control events.
std::vector<int64_t> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<int64_t> out;
  for (int64_t v; in >> v;) out.push_back(v);
  return out;
}

// What the reference script gives for a seeded scan.
struct SeededScan {
  // Filled by position from the first four lines of the script's output, so this order must match
  // the order the script prints.
  std::vector<int64_t> pixels, table, traced, smoothed;
  // The caller skips the test when this holds text.
  std::string why;
};

// If the run does not succeed, the vectors stay empty. A missing output line also leaves its
// vector empty; the caller checks the pixel count before scan_of indexes by it.
SeededScan reference_scan(int seed, int width, int height, int bits, int column) {
  SeededScan s;
  std::ostringstream input;
  input << seed << ' ' << width << ' ' << height << ' ' << bits << ' ' << column;
  std::string text;
  if (pyrun::run(pyrun::source_file("viewing/tests/trace_reference.py"), "trace", input.str(), &text, &s.why) !=
      pyrun::kOk)
    return s;
  std::istringstream lines(text);
  std::string line;
  for (std::vector<int64_t>* out : {&s.pixels, &s.table, &s.traced, &s.smoothed})
    if (std::getline(lines, line)) *out = numbers(line);
  return s;
}

class DensityTraces : public viewtest::ScanWindowTest {
 protected:
  // A 400 x 300 window showing the scan fitted to it.
  Gvrwin* show(std::unique_ptr<ScanImage> scan) {
    Gvrwin* w = image_window();
    // The one-argument show hides the base method of the same name, so the call has to be
    // qualified.
    ScanWindowTest::show(w, std::move(scan));
    return w;
  }
  // Rebuilds the script's scan pixel by pixel from its row-major list, then replaces the quantity
  // table with the script's values, so that both sides convert grey levels alike.
  std::unique_ptr<ScanImage> scan_of(const SeededScan& ref, int width, int height, int bits) {
    auto s = viewtest::scan_of(width, height, bits > 8 ? 2 : 1, [&](int c, int r) {
      return ref.pixels[std::size_t(r) * std::size_t(width) + std::size_t(c)];
    });
    // The highest grey level: 255 for 8 bits, 65535 for 16.
    s->h.qinf.scanner_maxpix = (1 << bits) - 1;
    uint16_t* t = scn_alloc_qty_table(s.get());
    EXPECT_NE(t, nullptr);
    // EXPECT_NE records a null table but does not stop the function, so the loop tests the pointer
    // itself.
    for (std::size_t v = 0; t && v < ref.table.size(); ++v) t[v] = uint16_t(ref.table[v]);
    scn_release_qty_table(s.get());
    return s;
  }
  // The world point at the centre of an image pixel.
  static Crdloc world_of_pixel(Gvrwin* w, int column, int row) {
    return crd_pixel_to_real(Imgloc{column, row}, w->gc->view.image);
  }
};

// Stands in for the menu services so that a test can switch verbose mode; it takes effect only
// while installed with menu_set_services.
struct Verbose : MenuServices {
  bool mVerboseMode() override { return on; }
  bool on = false;
};

// Widens to the script's integer type, so that a reference value outside 16 bits shows up as a
// difference instead of wrapping into a match.
template <class T>
std::vector<int64_t> widened(const std::vector<T>& v) {
  return std::vector<int64_t>(v.begin(), v.end());
}

TEST_F(DensityTraces, TracesOfSeededScansMatchNumPy) {
  constexpr int kWidth = 160, kHeight = 120, kColumn = 57;
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    // The seed differs with the depth: 93 for 8 bits, 101 for 16.
    const SeededScan ref = reference_scan(85 + bits, kWidth, kHeight, bits, kColumn);
    if (!ref.why.empty()) GTEST_SKIP() << ref.why;
    ASSERT_EQ(ref.pixels.size(), std::size_t(kWidth * kHeight));
    Gvrwin* w = show(scan_of(ref, kWidth, kHeight, bits));
    ImageAccess* access = w->mGetSlot(SLOT_GREY)->access;
    ASSERT_NE(access, nullptr);
    const std::vector<uint16_t> traced = trace_column_values(*access, kColumn);
    EXPECT_EQ(widened(traced), ref.traced);
    // Columns run from 0 to kWidth - 1, so kWidth is the first one past the edge and must give an
    // empty trace.
    EXPECT_TRUE(trace_column_values(*access, kWidth).empty());

    const TraceBackground b = trace_background(traced, kTraceRadiusStart);
    EXPECT_EQ(widened(b.smoothed), ref.smoothed);
    // The expected background is rolled under NumPy's smoothed trace, not under the one being
    // tested, so a smoothing error cannot cancel out in the comparison.
    std::vector<uint16_t> numpy_smoothed(ref.smoothed.begin(), ref.smoothed.end());
    std::vector<uint16_t> want(numpy_smoothed.size());
    calc_disk_bkgd_s(want.data(), numpy_smoothed.data(), kHeight, 0, kTraceRadiusStart, kTraceBackgroundMode);
    EXPECT_EQ(b.background, want);
    // The disk rolls below the curve, so the background may touch the smoothed trace but not rise
    // above it.
    for (int r = 0; r < kHeight; ++r) EXPECT_LE(b.background[std::size_t(r)], b.smoothed[std::size_t(r)]) << r;

    // The trace drawn at the column under the cursor, with its background:
    // two labelled curves, in verbose mode also the smoothed trace and the
    // two rows of contact ticks.
    for (bool verbose : {false, true}) {
      SCOPED_TRACE(verbose);
      Verbose mode;
      mode.on = verbose;
      // The services point at a local object, so they are reset right after the draw, before it
      // goes out of scope.
      menu_set_services(&mode);
      TraceState s;
      s.window = w;
      s.command = DT_CMD_BKGD_TRACE;
      s.cursor = world_of_pixel(w, kColumn, kHeight / 2);
      density_trace_draw(&s, w->gc, 1);
      menu_set_services(nullptr);
      EXPECT_EQ(s.column, kColumn);
      EXPECT_TRUE(s.plot_drawn);
      EXPECT_EQ(s.labels, verbose ? 3 : 2);
      // Verbose adds three curves to the trace and its background: the smoothed trace and two rows
      // of ticks, 2 + 3 = 5. Only one of the three brings a label.
      EXPECT_EQ(s.curves_drawn, verbose ? 5 : 2);
      // Drawing with 0 takes the plot away; both the plot and the cursor line must be marked as
      // gone.
      density_trace_draw(&s, w->gc, 0);
      EXPECT_FALSE(s.plot_drawn || s.cursor_line_drawn);
    }
  }
}

TEST_F(DensityTraces, ThePlotGoesLeftOfAColumnNearTheRightEdgeAndAZeroColumnDrawsNoCurve) {
  constexpr int kWidth = 200, kHeight = 150;
  // The levels reach 200 at column 199, which still fits 8 bits, and column 10 alone is zero.
  Gvrwin* w = show(viewtest::scan_of(kWidth, kHeight, 1, [](int c, int) { return c == 10 ? 0 : 1 + c; }));
  const int W = w->gc->pixel_width;
  // With a window 400 pixels wide the plot takes 120, and goes to the left once f + 40 passes 280,
  // that is for a cursor line beyond x = 240.
  const int plot_width = int(W * 0.3);
  struct Case {
    int column;
    bool left;
  } cases[] = {{20, false}, {kWidth - 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    TraceState s;
    s.window = w;
    s.cursor = world_of_pixel(w, c.column, kHeight / 2);
    density_trace_draw(&s, w->gc, 1);
    const int f = s.cursor_line.first.x;
    EXPECT_EQ(s.cursor_line.last.x, f);
    // Confirms that the chosen column really falls on the side the case is meant to cover, before
    // the box is compared.
    EXPECT_EQ(W - plot_width < f + 40, c.left);
    // A gap of 40 pixels separates line and box on either side; on the left the box runs from f -
    // plot_width - 40 to f - 40.
    EXPECT_EQ(s.plot.first.x, c.left ? f - plot_width - 40 : f + 40);
    EXPECT_EQ(s.plot.last.x - s.plot.first.x, plot_width);
    EXPECT_EQ(s.plot.first.y, w->gc->view.visible_window.first.y);
    EXPECT_EQ(s.plot.last.y, w->gc->view.visible_window.last.y);
    EXPECT_EQ(s.curves_drawn, 1);
  }
  // Column 10 holds only zeros: frame, cursor line and label, no curve.
  TraceState s;
  s.window = w;
  s.cursor = world_of_pixel(w, 10, kHeight / 2);
  density_trace_draw(&s, w->gc, 1);
  EXPECT_EQ(s.column, 10);
  EXPECT_TRUE(s.plot_drawn && s.cursor_line_drawn);
  EXPECT_EQ(s.labels, 1);
  EXPECT_EQ(s.curves_drawn, 0);
  std::vector<uint16_t> zeros(kHeight, 0);
  EXPECT_EQ(trace_draw_profile(true, kHeight, &s, w->gc, TRACE_KIND_DENSITY, true, true, zeros.data(), "x", 0), 0);
  // A plot box of width 0 draws nothing.
  s.plot.last.x = s.plot.first.x;
  // Non-zero values, so that the -1 comes from the empty box; an all-zero profile returns 0
  // instead.
  std::vector<uint16_t> ones(kHeight, 1);
  EXPECT_EQ(trace_draw_profile(true, kHeight, &s, w->gc, TRACE_KIND_DENSITY, true, true, ones.data(), "x", 0), -1);
}

TEST_F(DensityTraces, RadiusStepsStayInRangeAndTypedRadiiAreChecked) {
  struct Step {
    int32_t from, up, down;
  } steps[] = {{40, 49, 32}, {1000, 1000, 800}, {2, 3, 2}, {999, 1000, 799}};
  for (const Step& s : steps) {
    EXPECT_EQ(trace_radius_up(s.from), s.up) << s.from;
    EXPECT_EQ(trace_radius_down(s.from), s.down) << s.from;
  }
  struct Typed {
    const char* text;
    int result;
    int32_t radius;
    const char* alert;
    const char* detail;
  } typed[] = {{"250", 0, 250, nullptr, nullptr},
               {" 2 ", 0, 2, nullptr, nullptr},
               {"12a", -1, 7, "Only integer numbers are allowed.", ""},
               {"", -1, 7, "Only integer numbers are allowed.", ""},
               {"1001", -1, 7, "Illegal radius.", "Values range from 2 - 1000."},
               {"1", -1, 7, "Illegal radius.", "Values range from 2 - 1000."}};
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.text);
    // The alerts gather in the fixture, so without this the count of one would fail from the
    // second refusal on.
    commands.alerts.clear();
    // A value that no accepted text gives, so a refused text is seen to leave the radius
    // untouched.
    int32_t radius = 7;
    EXPECT_EQ(trace_radius_from_text(t.text, &radius), t.result);
    EXPECT_EQ(radius, t.radius);
    if (!t.alert) {
      EXPECT_TRUE(commands.alerts.empty());
      // The accepted cases hold null alert texts, which must not reach the comparisons below.
      continue;
    }
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, t.alert);
    EXPECT_EQ(commands.alerts[0].detail, t.detail);
  }
}

TEST_F(DensityTraces, TheBackgroundTraceFollowsADragAndItsPanelTunesAndEndsIt) {
  constexpr int kWidth = 200, kHeight = 150;
  Gvrwin* w = show(viewtest::scan_of(kWidth, kHeight, 1, [](int, int r) { return 40 + r % 100; }));
  const Imgbox range = w->gc->view.visible_window;

  // Refusals: a window without an image, a point outside the image.
  Gvrwin* empty = window(600, 100, 699, 199, 0x1, WT_TILE);
  CommandRecord none = record(DT_CMD_BKGD_TRACE, empty, {50, 50});
  EXPECT_EQ(cmd_density_trace(&none), -1);
  // The window's last x is inclusive, so one more is the nearest point outside.
  CommandRecord outside = record(DT_CMD_BKGD_TRACE, w, {range.last.x + 1, range.first.y});
  EXPECT_EQ(cmd_density_trace(&outside), -1);
  ASSERT_EQ(commands.alerts.size(), 2u);
  // A match of rfind at position 0 tests only how the message begins.
  EXPECT_EQ(commands.alerts[0].message.rfind("This command requires an image. If no image is open,\n", 0), 0u);
  EXPECT_EQ(commands.alerts[1].message, "The cursor is not in the image area.");
  EXPECT_EQ(density_trace_state(w), nullptr);

  // Pressed at one column, dragged to another and released there, once the
  // radius panel has opened.
  const Imgloc start{range.first.x + 20, (range.first.y + range.last.y) / 2};
  const Imgloc end{range.first.x + 60, start.y};
  plat::headless::move(window_screen_point(w, start.x, start.y));
  settle();
    // The whole drag is posted before the command is called. The record carries the start point,
    // so a cursor line at the end point afterwards shows that the command followed the mouse.
    plat::headless::press(window_screen_point(w, start.x, start.y));
  plat::headless::move(window_screen_point(w, start.x + 20, start.y));
  plat::headless::move(window_screen_point(w, end.x, end.y));
  plat::headless::release(window_screen_point(w, end.x, end.y));
  CommandRecord run = record(DT_CMD_BKGD_TRACE, w, start);
  // Neither 0 nor -1, the results the command gives in this test, so a call that throws is not
  // taken for either.
  int result = -2;
  EXPECT_NO_THROW(result = cmd_density_trace(&run));
  ASSERT_EQ(result, 0) << testing::PrintToString(alert_texts());
  TraceState* s = density_trace_state(w);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cursor_line.first.x, end.x);
  EXPECT_EQ(s->column, crd_pixel_convert_x(w->gc->view.image, end.x, w->gc->view.window));
  EXPECT_EQ(s->radius, kTraceRadiusStart);
  EXPECT_EQ(s->labels, 2);
  ASSERT_NE(s->panel, nullptr);

  // The up button: 49, shown in the field and drawn on the next redraw.
  ControlEvent up{};
  up.ident = TRP_UP;
  PlacementDesc at{};
  s->panel->mOnControlEvent(up, at);
  EXPECT_EQ(s->radius, 49);
  EXPECT_STREQ(s->panel->mRadiusText(), "49");
  // The new radius is set at once, but the redraw comes only when the pending events run.
  settle();
  EXPECT_TRUE(s->plot_drawn);

  // The same command again keeps the state; Done removes the trace.
  plat::headless::press(window_screen_point(w, end.x, end.y));
  plat::headless::release(window_screen_point(w, end.x, end.y));
  CommandRecord again = record(DT_CMD_BKGD_TRACE, w, end);
  EXPECT_NO_THROW(result = cmd_density_trace(&again));
  ASSERT_EQ(result, 0);
  // The same state object, with the radius still 49 and not back at its starting value.
  EXPECT_EQ(density_trace_state(w), s);
  EXPECT_EQ(s->radius, 49);
  ControlEvent done{};
  done.ident = TRP_DONE;
  s->panel->mOnControlEvent(done, at);
  // The window no longer has a state, so s is not used from here on.
  EXPECT_EQ(density_trace_state(w), nullptr);
  settle();
}

}  // namespace
