/*
 * Runs the window layer against a headless platform with a 1000 by 800 screen and checks both its
 * own window records and the native windows behind them. The tests build windows, drive them
 * through native calls or simulated user input, let the message loop run until idle, and then
 * compare boxes, focus, stacking order, callbacks or pixels. Window boxes are y-up with inclusive
 * corners while native rectangles are y-down with exclusive right and bottom edges, so many
 * expected values are flipped by hand. Callback codes collect in one global list, which has to be
 * cleared before the step being measured.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/cursor.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/message_queue.h"
#include "platform/png_writer.h"
#include "platform/window.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "testing/window_test_util.h"
#include "window/graphics/cursors.h"
#include "window/graphics/graphics_startup.h"
#include "window/graphics/text.h"
#include "window/services/shell_services.h"
#include "window/startup/layer_reset.h"
#include "window/windows/native_windows.h"

namespace {

struct Seen {
  int code;
  gfxwin* window;
  Imgbox box;
};
// Filled by record() and read by count(). It is shared by all windows that use the callback, so
// entries are told apart by window, and a test clears it right before the action it wants to
// measure.
std::vector<Seen> g_seen;

// Some notifications may come without an event, so a null one is stored with an empty box instead
// of being read.
int record(int code, gfxwin* w, WinEvent* e) {
  g_seen.push_back({code, w, e ? e->box : Imgbox{}});
  return 0;
}

int count(int code, gfxwin* w) {
  int n = 0;
  for (const Seen& s : g_seen) n += s.code == code && s.window == w;
  return n;
}

void expectBox(const Imgbox& b, int x0, int y0, int x1, int y1) {
  EXPECT_EQ(b.first.x, x0);
  EXPECT_EQ(b.first.y, y0);
  EXPECT_EQ(b.last.x, x1);
  EXPECT_EQ(b.last.y, y1);
}

// The order in SetUp matters: the headless screen must exist before graphics start on it, and
// colours and fonts are prepared before skel_init_graphics. Recorded codes and queued events are
// cleared last, so a test sees only what it causes itself.
class NativeWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::headless::install({1000, 800});
    wtest::resetColors();
    wtest::ensureFonts();
    skel_init_graphics();
    g_seen.clear();
    gfx_clear_events();
  }
  void TearDown() override { skel_reset_window_layer(); }
  // Screen height for turning y over: the y-up row y is the native row hs - 1 - y.
  const int hs = 800;
};

TEST_F(NativeWindows, CreationGeometryWithYUp) {
  gfxwin* root = gfx_root_window();
  ASSERT_NE(root, nullptr);
  // Corners are inclusive, so 1000 by 800 pixels end at 999 and 799. The root is its own parent,
  // so a walk up the parents has to stop at the root and not at null.
  expectBox(root->screen_box, 0, 0, 999, 799);
  EXPECT_EQ(root->parent, root);

  Imgbox box{{100, 200}, {399, 499}};
  gfxwin* w = gfx_build_window(nullptr, &box, GFX_OPEN_DIALOG1 | 0x200, "Spots", "spots window of gel 1");
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->name, "spots window of");  // cut to its 16 bytes with the terminator
  EXPECT_EQ(w->parent, root);
  expectBox(w->box, 100, 200, 399, 499);
  expectBox(w->screen_box, 100, 200, 399, 499);
  // Inclusive corners again: 399 - 100 + 1 = 300.
  EXPECT_EQ(w->width, 300);
  EXPECT_EQ(w->height, 300);
  Imgbox in;
  ASSERT_TRUE(gfx_frame_insets(&in, GFX_OPEN_DIALOG1 | 0x200));
  // The box asked for is the client area. The frame is added outside it, with the insets' first
  // corner holding the left and lower widths and the last corner the right and upper ones.
  expectBox(w->outer_box, 100 - in.first.x, 200 - in.first.y, 399 + in.last.x, 499 + in.last.y);
  EXPECT_EQ(w->outer_width, 300 + in.first.x + in.last.x);
  // The native client area lies where the y-up box says.
  plat::Rect client = plat::clientScreenRect(w->handle);
  EXPECT_EQ(client.left, 100);
  // The top y-up row 499 becomes native row 800 - 499 - 1 = 300. The bottom edge is exclusive, so
  // row 200 gives 800 - 200 = 600, and the height is again 300.
  EXPECT_EQ(client.top, hs - 499 - 1);
  EXPECT_EQ(client.bottom, hs - 200);
  EXPECT_EQ(plat::title(w->handle), "Spots");
  EXPECT_EQ(plat::className(w->handle), "Normal");
  EXPECT_EQ(gfx_from_native(w->handle), w);
  // Made hidden, shown when the pump is idle.
  EXPECT_FALSE(plat::isVisible(w->handle));
  gfx_show_deferred();
  EXPECT_TRUE(plat::isVisible(w->handle));

  Imgbox cbox{{10, 20}, {59, 39}};
  gfxwin* c = gfx_build_window(w, &cbox, 0x10 | GFX_OPEN_TRANSIENT, nullptr, "child");
  ASSERT_NE(c, nullptr);
  // A child's box is relative to its parent's client corner: 100 + 10 = 110 and 200 + 20 = 220, up
  // to 100 + 59 = 159 and 200 + 39 = 239.
  expectBox(c->screen_box, 110, 220, 159, 239);
  EXPECT_EQ(plat::className(c->handle), "Transient");
  EXPECT_EQ(plat::title(c->handle), "The Larimont Vizezi");
  EXPECT_EQ(w->children[0], c);

  // A missing box is refused with null; there is no default geometry.
  EXPECT_EQ(gfx_build_window(w, nullptr, 0, nullptr, "no box"), nullptr);

  // Windows that ask for it get a menu bar with the one item "File".
  Imgbox mbox{{500, 100}, {699, 299}};
  gfxwin* m = gfx_build_window(nullptr, &mbox, 0x1001 | 0x200, "With menu", "m");
  plat::Menu* bar = plat::windowMenu(m->handle);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->count(), 1);
  EXPECT_EQ(bar->item(0).text, "File");
  EXPECT_EQ(plat::windowMenu(w->handle), nullptr);
  // The menu bar takes no space from the client area: the box is still the one asked for, so the
  // outer frame has to make room for the bar.
  expectBox(m->screen_box, 500, 100, 699, 299);
}

TEST_F(NativeWindows, OversizedWindowsAreShrunkIntoTheWorkArea) {
  // 2051 by 1551 pixels, larger than the screen in both directions and starting outside it, so the
  // window has to be both moved and shrunk.
  Imgbox huge{{-50, -50}, {2000, 1500}};
  gfxwin* w = gfx_build_window(nullptr, &huge, GFX_OPEN_DIALOG2 | 0x200, nullptr, "huge");
  ASSERT_NE(w, nullptr);
  Imgbox work = gfx_work_area();
  EXPECT_GE(w->outer_screen_box.first.x, work.first.x);
  EXPECT_GE(w->outer_screen_box.first.y, work.first.y);
  EXPECT_LE(w->outer_screen_box.last.x, work.last.x);
  EXPECT_LE(w->outer_screen_box.last.y, work.last.y);
  Imgbox centre;
  // This style ignores the size of the box it is given: the window is empty and sits at the middle
  // of the screen, give or take a pixel for rounding.
  gfxwin* e = gfx_build_window(nullptr, &huge, GFX_OPEN_CENTRE_EMPTY, nullptr, "empty");
  ASSERT_NE(e, nullptr);
  centre = e->box;
  EXPECT_EQ(e->width, 0);
  EXPECT_EQ(e->height, 0);
  EXPECT_NEAR(centre.first.x, 500, 1);
  EXPECT_NEAR(centre.first.y, 400, 1);
}

TEST_F(NativeWindows, MovesAndSizesSendConfigureAndMoved) {
  Imgbox box{{100, 100}, {299, 249}};
  gfxwin* w = gfx_build_window(nullptr, &box, GFX_OPEN_DIALOG1 | 0x200, nullptr, "w");
  Imgbox cbox{{0, 0}, {49, 49}};
  gfxwin* c = gfx_build_window(w, &cbox, 0x10, nullptr, "c");
  gfx_set_window_callback(w, record, nullptr);
  gfx_set_window_callback(c, record, nullptr);
  gfx_show_deferred();
  g_seen.clear();
  // The first geometry message after creation configures once, since the
  // window starts with a configure pending.
  plat::Rect outer = plat::windowRect(w->handle);
  // Spends the configure that is pending since creation, so that the counts after the next clear
  // come from the later moves alone.
  plat::headless::userMoveResize(w->handle, outer.offset(10, 0));
  plat::headless::runUntilIdle();
  EXPECT_EQ(count(eWE_Configure, w), 1);
  g_seen.clear();
  // Move by the user: the frame goes 20 more right and 40 down on the screen.
  plat::headless::userMoveResize(w->handle, outer.offset(30, 40));
  plat::headless::runUntilIdle();
  expectBox(w->screen_box, 130, 60, 329, 209);
  // The child's own box is unchanged, but its screen box follows the parent: from (130, 60) to
  // (130 + 49, 60 + 49).
  expectBox(c->screen_box, 130, 60, 179, 109);
  EXPECT_TRUE(c->state & GFX_STATE_ANCESTOR_MOVED);
  EXPECT_EQ(count(eWE_Configure, w), 0);  // the size stayed
  EXPECT_GE(count(eWE_Moved, w), 1);
  EXPECT_GE(count(eWE_Moved, c), 1);
  // Sizing: configure with the new client box, children told they moved.
  g_seen.clear();
  outer = plat::windowRect(w->handle);
  // Growing 20 to the right and 10 upwards turns 200 by 150 into 220 by 160. The configure box is
  // in client coordinates, so it starts at 0, 0 and ends at 219, 159.
  outer.right += 20;
  outer.top -= 10;
  plat::headless::userMoveResize(w->handle, outer);
  plat::headless::runUntilIdle();
  EXPECT_EQ(w->width, 220);
  EXPECT_EQ(w->height, 160);
  ASSERT_GE(count(eWE_Configure, w), 1);
  for (const Seen& s : g_seen)
    if (s.code == eWE_Configure) expectBox(s.box, 0, 0, 219, 159);
  EXPECT_GE(count(eWE_Moved, c), 1);
  // Replacing a callback tells the old one.
  g_seen.clear();
  // The old callback gets one last call with code -3, its chance to let go of what it holds for
  // the window. Nothing else may be sent to it here.
  gfx_set_window_callback(w, nullptr, nullptr);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].code, -3);
}

TEST_F(NativeWindows, FocusFollowsActivationAndReturnsOnDestroy) {
  Imgbox box{{100, 100}, {299, 299}};
  gfxwin* main = gfx_build_window(nullptr, &box, 0x1001 | 0x200, "Main", "main");
  gfx_set_main_window(main);
  Imgbox b2{{400, 100}, {599, 299}};
  gfxwin* a = gfx_build_window(nullptr, &b2, GFX_OPEN_DIALOG1, "A", "a");
  Imgbox b3{{100, 400}, {299, 599}};
  gfxwin* b = gfx_build_window(nullptr, &b3, GFX_OPEN_DIALOG1, "B", "b");
  gfx_show_deferred();
  plat::setFocus(a->handle);
  EXPECT_EQ(gfx_focus_window(), a);
  plat::setFocus(b->handle);
  EXPECT_EQ(gfx_focus_window(), b);
  ASSERT_NE(gfx_first_entry(), nullptr);
  // The entries are kept with the most recently focused top-level window first; this order decides
  // who gets the focus when a window goes away.
  EXPECT_EQ(gfx_first_entry()->top, b);
  WinEvent e;
  std::vector<std::pair<uint32_t, gfxwin*>> events;
  while (gfx_take_event(&e)) events.push_back({e.type, e.window});
  // Only the tail of the queue is compared, since showing the windows and focusing A queue events
  // of their own. The loser's focus-out must come before the winner's focus-in.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 2], std::make_pair(uint32_t(eWE_FocusOut), a));
  EXPECT_EQ(events.back(), std::make_pair(uint32_t(eWE_FocusIn), b));
  // Destroying B hands the focus to the window remembered next.
  gfx_destroy_window(b);
  // The focus is checked after the messages that the destruction caused have been handled.
  plat::headless::runUntilIdle();
  EXPECT_EQ(gfx_focus_window(), a);
  EXPECT_EQ(gfx_first_entry()->top, a);
  // The main window's entry remembers the main window itself.
  Imgbox cb{{0, 0}, {9, 9}};
  gfxwin* inner = gfx_build_window(main, &cb, 0x10, nullptr, "inner");
  // Activating an inner child gives the focus to its main window, not to the child.
  gfx_activate_window(inner, false);
  EXPECT_EQ(gfx_focus_window(), main);
}

TEST_F(NativeWindows, HigherLayersStayAbove) {
  Imgbox box{{0, 0}, {499, 499}};
  gfxwin* main = gfx_build_window(nullptr, &box, 0x1001 | 0x200, "Main", "main");
  gfx_set_main_window(main);
  Imgbox b{{50, 50}, {149, 149}};
  gfxwin* dialog = gfx_build_window(nullptr, &b, GFX_OPEN_DIALOG1, "Dialog", "dialog");  // layer 2
  // The same 0x4 style lands on layer 2 with these two extra bits and on layer 3 without them, so
  // the tool can lie below the palette and the dialog.
  gfxwin* tool = gfx_build_window(nullptr, &b, 0x4 | 0x200000 | 0x800000, "Tool", "tool");
  gfxwin* palette = gfx_build_window(nullptr, &b, 0x4, "Palette", "palette");  // layer 3
  EXPECT_EQ(dialog->style.layer, 2);
  EXPECT_EQ(tool->style.layer, 2);
  EXPECT_EQ(palette->style.layer, 3);
  gfx_show_deferred();
  plat::headless::runUntilIdle();
  // The system proposes the dialog on top of everything.
  plat::setWindowPos(dialog->handle, plat::ZPlace::Top, nullptr, 0, 0, 0, 0,
                     plat::swp::NoMove | plat::swp::NoSize | plat::swp::NoActivate);
  plat::headless::runUntilIdle();
  // The list runs from the topmost window down, so a smaller index means higher on the screen.
  std::vector<plat::Window*> order = plat::topLevelWindows();
  auto at = [&](gfxwin* g) {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == g->handle) return int(i);
    return -1;
  };
  EXPECT_LT(at(palette), at(dialog));
  EXPECT_LT(at(dialog), at(tool));
  EXPECT_LT(at(dialog), at(main));
  EXPECT_LT(at(tool), at(main));
}

TEST_F(NativeWindows, AllowedAreaAndSizeLimits) {
  Imgbox work = gfx_work_area();
  // With no main window set there is nothing to keep clear of, so the whole work area is allowed.
  EXPECT_TRUE(box_equal(gfx_allowed_area(), work));
  // A main window maximised: dialogs go below the line 39 pixels under the
  // top of its client area.
  Imgbox box{{0, 0}, {999, 769}};
  gfxwin* main = gfx_build_window(nullptr, &box, 0x1001 | 0x200 | GFX_OPEN_MAXIMISED, "M", "main");
  gfx_set_main_window(main);
  Imgbox a = gfx_allowed_area();
  // In y-up coordinates, below the top means subtracting, and this row becomes the upper limit for
  // dialogs.
  int f = main->screen_box.last.y - 39;
  expectBox(a, work.first.x, work.first.y, work.last.x, f);
  // 901 rows high, so it cannot fit under the limit and has to be shrunk.
  Imgbox tall{{10, 0}, {300, 900}};
  gfxwin* d = gfx_build_window(nullptr, &tall, GFX_OPEN_DIALOG2 | 0x200, "D", "d");
  EXPECT_LE(d->outer_screen_box.last.y, f);
  plat::MinMaxInfo info{};
  d->min_width = 120;
  d->min_height = 90;
  gfx_min_max_info(d, &info);
  EXPECT_EQ(info.minTrackSize, (plat::Size{120, 90}));
  EXPECT_EQ(info.maxSize, (plat::Size{a.last.x - a.first.x + 1, a.last.y - a.first.y + 1}));
  // The size and place offered for maximising come from the allowed area, not from the screen. The
  // upper left corner needs the area's last y, turned over with hs.
  EXPECT_EQ(info.maxPosition, (plat::Point{a.first.x, hs - a.last.y - 1}));
  gfx_min_max_info(main, &info);
  EXPECT_EQ(info.minTrackSize.width, 600);
  // The main window's least height is its frame and menu, measured as outer minus client height,
  // plus 30 client rows. Its least width is a fixed 600.
  EXPECT_EQ(info.minTrackSize.height, main->outer_height - main->height + 30);

  // A short main window along the top: the band below its frame.
  gfx_destroy_window(d);
  gfx_destroy_window(main);
  // Thirty rows, 770 to 799, at the upper edge. A main window this short leaves its room to the
  // dialogs below it, and the area ends 2 under the frame's lowest row, so one row stays free
  // between them.
  Imgbox strip{{0, 770}, {989, 799}};
  main = gfx_build_window(nullptr, &strip, 0x1001, "M", "main");
  gfx_set_main_window(main);
  a = gfx_allowed_area();
  expectBox(a, work.first.x, work.first.y, work.last.x, main->outer_screen_box.first.y - 2);
}

// Recording on a child adds its offset at each step up: x is 5 in the child, 5 + 10 = 15 in the
// window and 15 + 100 = 115 in the root; y in the window is 6 + 20 = 26. The state is passed on
// unchanged.
TEST_F(NativeWindows, PointerRecordsWalkUpToTheRoot) {
  Imgbox box{{100, 100}, {299, 299}};
  gfxwin* w = gfx_build_window(nullptr, &box, 0, nullptr, "w");
  Imgbox cbox{{10, 20}, {59, 69}};
  gfxwin* c = gfx_build_window(w, &cbox, 0x10, nullptr, "c");
  gfx_record_pointer(c, 5, 6, 0x100);
  EXPECT_EQ(c->pointer_x, 5);
  EXPECT_EQ(w->pointer_x, 15);
  EXPECT_EQ(w->pointer_y, 26);
  EXPECT_EQ(gfx_root_window()->pointer_x, 115);
  EXPECT_EQ(gfx_root_window()->pointer_state, 0x100);
  EXPECT_EQ(gfx_key_flags_state(plat::keyflag::Shift | plat::keyflag::RButton), 0x401u);
}

TEST_F(NativeWindows, PaletteChangeReachesEveryWindow) {
  Imgbox box{{100, 100}, {199, 199}};
  gfxwin* w = gfx_build_window(nullptr, &box, 0, nullptr, "w");
  gfx_set_window_callback(w, record, nullptr);
  g_seen.clear();
  ColorPrefSet set;
  // The change is made in a copy, so the current set stays as it is until skel_build_palette takes
  // the new one.
  ColorPrefSet::mCopy(&set, skel_current_colors());
  set.tags[0].red = 7;
  skel_build_palette(&set, 2);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].code, 8);
  // The position in a window's palette is not the tag number; it has to be looked up in the colour
  // table.
  EXPECT_EQ(w->dc->palette()[gfx_color_table()[TAG_FIXED_BLACK].index].r, 7);
}

TEST_F(NativeWindows, DrawingOnAWindowReadsBackThroughTheScreen) {
  Imgbox box{{100, 100}, {259, 219}};
  gfxwin* w = gfx_build_window(nullptr, &box, 0, nullptr, "w");
  gfx_show_deferred();
  // A drawing context for a window is set up in this order: the sizes, then opening it on the
  // window, then the pixel size. Drawing starts only after that.
  vgc* g = vgi_new(VGC_WINDOW_RGB);
  g->pixel_width = w->width;
  g->pixel_height = w->height;
  ASSERT_EQ(dsp_open_printer_default(g, w), 0);
  vgi_set_pixel_size(g, w->width, w->height);
  vgi_clear(g, TAG_FIXED_WHITE);
  vgi_set_color(g, TAG_SATUR_BLUE);
  vgi_fill_rect(g, 10, 20, 29, 29);
  vgi_set_color(g, TAG_SATUR_RED);
  vgi_rect(g, 100, 10, 110, 15);  // outlines draw: a window is not in restore mode
  vgi_set_color(g, TAG_FIXED_BLACK);
  vgi_select_font(g, LARGE_SANS_FONT, 0);
  vgi_text(g, 50, 50, "Gel");
  // Empties the invalid area first, so the box read back comes from the next call alone. Rows 20
  // to 29 of 120 become native 90 up to, but not including, 100.
  plat::validate(w->handle);
  vgi_invalidate(g, {{10, 20}, {29, 29}});
  EXPECT_EQ(plat::invalidBox(w->handle), (plat::Rect{10, 120 - 30, 30, 120 - 20}));
  gfx_palentry e = dsp_get_pixel(g, 10, 20);
  EXPECT_EQ(e.blue, 255);
  plat::Surface pixels = plat::headless::windowPixels(w->handle);
  // vgc (10, 20) is native (10, height - 1 - 20).
  EXPECT_EQ(pixels.pixel(10, 120 - 1 - 20, *gfx_palette()), (plat::Rgb{0, 0, 255}));
  // (29, 29) is the far corner and still blue, since filled rectangles include both corners. The
  // next two points lie one pixel to the right and one row above and must be white.
  EXPECT_EQ(pixels.pixel(29, 120 - 1 - 29, *gfx_palette()), (plat::Rgb{0, 0, 255}));
  EXPECT_EQ(pixels.pixel(30, 120 - 1 - 29, *gfx_palette()), (plat::Rgb{255, 255, 255}));
  EXPECT_EQ(pixels.pixel(10, 120 - 1 - 30, *gfx_palette()), (plat::Rgb{255, 255, 255}));
  EXPECT_EQ(pixels.pixel(100, 120 - 1 - 10, *gfx_palette()), (plat::Rgb{255, 0, 0}));
  EXPECT_EQ(pixels.pixel(110, 120 - 1 - 15, *gfx_palette()), (plat::Rgb{255, 0, 0}));
  // Glyph shapes depend on the font, so the test does not compare single pixels. It counts dark
  // ones in the 14 rows above y 50 and 30 columns from x 50.
  int dark = 0;
  for (int y = 120 - 1 - 64; y <= 120 - 1 - 51; ++y)
    for (int x = 50; x < 80; ++x) dark += pixels.pixel(x, y, *gfx_palette()).r < 128;
  EXPECT_GT(dark, 20);
  vgi_free(g);
}

// A sheet of every primitive, every font and every colour tag, kept as
// window_sheet.png in the build tree's test output for a look by eye.
TEST_F(NativeWindows, SampleSheet) {
  const int W = 960, H = 720;
  Imgbox box{{10, 10}, {10 + W - 1, 10 + H - 1}};
  gfxwin* w = gfx_build_window(nullptr, &box, 0, nullptr, "sheet");
  gfx_show_deferred();
  vgc* g = vgi_new(VGC_WINDOW_RGB);
  g->pixel_width = W;
  g->pixel_height = H;
  ASSERT_EQ(dsp_open_printer_default(g, w), 0);
  vgi_set_pixel_size(g, W, H);
  vgi_clear(g, TAG_POPUP_BG);
  // Colour tags: a swatch and its key each.
  for (int i = 0; i < COLOR_TAG_COUNT; ++i) {
    // Three columns, filled row by row: i = 4 is column 1, row 1, so x = 10 + 140 = 150 and y =
    // 720 - 20 - 18 = 682.
    int col = i % 3, row = i / 3;
    int x = 10 + col * 140, y = H - 20 - row * 18;
    int tag = COLOR_TAG_FIRST + i;
    vgi_set_color(g, tag);
    vgi_fill_rect(g, x, y - 12, x + 24, y);
    vgi_set_color(g, TAG_FIXED_BLACK);
    vgi_rect(g, x, y - 12, x + 24, y);
    vgi_select_font(g, TINY_SANS_FONT, 0);
    vgi_text(g, x + 30, y - 10, skel_current_colors()->tags[i].key);
  }
  // The ramp.
  for (int r = 0; r <= 200; ++r) {
    // Here plain numbers from 0 to 200 serve as colours instead of tags, one upright line for
    // each.
    vgi_set_color(g, r);
    vgi_line(g, 10 + r, 360, 10 + r, 380);
  }
  // Primitives.
  int px = 450, py = 650;
  vgi_set_color(g, TAG_FIXED_RED);
  vgi_line(g, px, py, px + 60, py + 40);
  vgi_set_line_style(g, VGC_DASHED);
  vgi_line(g, px, py - 10, px + 60, py - 10);
  vgi_set_line_style(g, VGC_DOTTED);
  vgi_line(g, px, py - 20, px + 60, py - 20);
  vgi_set_line_style(g, VGC_DASH_DOT);
  vgi_line(g, px, py - 30, px + 60, py - 30);
  vgi_set_line_style(g, VGC_DASH_DOT_DOT);
  vgi_line(g, px, py - 40, px + 60, py - 40);
  vgi_set_line_style(g, VGC_SOLID);
  vgi_set_line_width(g, 3);
  vgi_line(g, px, py - 55, px + 60, py - 55);
  vgi_set_line_width(g, 1);
  vgi_set_color(g, TAG_FIXED_BLUE);
  vgi_rect(g, px + 80, py - 50, px + 140, py + 30);
  vgi_set_color(g, TAG_GREEN_OVLY);
  vgi_fill_rect(g, px + 160, py - 50, px + 220, py + 30);
  vgi_set_color(g, TAG_PURPLE_OVLY);
  vgi_circle(g, px + 270, py - 10, 35);
  vgi_fill_circle(g, px + 350, py - 10, 30);
  vgi_set_color(g, TAG_ORANGE_OVLY);
  vgi_ellipse(g, px + 430, py - 10, 40, 20);
  vgi_fill_ellipse(g, px + 430, py - 70, 40, 20);
  vgi_set_color(g, TAG_DK_CYAN_OVLY);
  vgi_arc(g, px + 30, py - 140, 40, 30, 240);
  vgi_pie(g, px + 130, py - 140, 40, 45, 90);
  vgi_set_color(g, TAG_DK_RED_OVLY);
  vgi_triangle(g, px + 220, py - 150, 25);
  vgi_fill_triangle(g, px + 290, py - 150, 25);
  // The points are not in outline order, so the edges cross each other and the sheet shows how the
  // fill treats a self-crossing polygon.
  Imgloc star[5] = {{px + 360, py - 180}, {px + 380, py - 110}, {px + 400, py - 180},
                    {px + 340, py - 135}, {px + 420, py - 135}};
  vgi_set_color(g, TAG_DK_BLUE_OVLY);
  vgi_fill_polygon(g, star, 5);
  vgi_set_color(g, TAG_FIXED_BLACK);
  vgi_fill_pattern(g, VGC_FILL_PATTERN);
  vgi_fill_rect(g, px + 440, py - 200, px + 490, py - 150);
  vgi_fill_pattern(g, VGC_FILL_HATCH);
  vgi_fill_rect(g, px + 440, py - 270, px + 490, py - 210);
  vgi_fill_pattern(g, VGC_FILL_SOLID);
  // The box is 51 rows high and the circle below is 91 across, so its top and bottom must be cut
  // off while its sides fit.
  Imgbox clip{{px, py - 280}, {px + 100, py - 230}};
  vgi_set_clip(g, &clip);
  vgi_set_color(g, TAG_SATUR_GREEN);
  vgi_fill_circle(g, px + 50, py - 255, 45);
  // The clip would stay in force for what follows, and the font samples lie outside it.
  vgi_set_clip(g, nullptr);
  // Fonts: each number in its own face.
  for (int n = 0; n < GFX_FONT_COUNT; ++n) {
    // Eighteen fonts to a column: n = 20 is column 1, row 2, at x = 310 and y = 330 - 36 = 294.
    int col = n / 18, row = n % 18;
    vgi_set_color(g, TAG_FIXED_BLACK);
    vgi_select_font(g, n, 0);
    char line[64];
    std::snprintf(line, sizeof line, "%d %s Gel 2-D", n, gfx_font_keyword(n));
    vgi_text(g, 10 + col * 300, 330 - row * 18, line);
  }
  vgi_select_font(g, MEDIUM_SANS_FONT, 0);
  vgi_text_clipped(g, 650, 40, 940, "Clipped, right-aligned text in a box", 1);
  vgi_text_decimal(g, 800, 20, "123.45");
  plat::Surface pixels = plat::headless::windowPixels(w->handle);
  plat::writePng(gvtest::testOutputPath("window_sheet.png"), pixels, *gfx_palette());
  // Spot check of the first swatch: x = 11 lies just inside its outline and y-up row 694 within
  // its 688 to 700, which is native row 25. The first tag is the fixed black.
  EXPECT_EQ(pixels.pixel(10 + 1, H - 1 - (H - 20 - 6), *gfx_palette()),
            wtest::tagColor(TAG_FIXED_BLACK));
  vgi_free(g);
}

}  // namespace

namespace {

// Stands in for the application's services: the two directories searched for colour files and the
// colormap setting. Other configuration keys get an empty string.
struct StartupShell : ShellServices {
  std::string user, fixed, colormap;
  std::string mUserParameterDir() override { return user; }
  std::string mFixedParameterDir() override { return fixed; }
  std::string mConfigString(const char* key) override {
    return std::string(key) == "colormap" ? colormap : std::string();
  }
};

class GraphicsStartup : public NativeWindows {
 protected:
  void TearDown() override {
    // The shell is a local of the test body, so its address is dropped before the base teardown
    // runs. The colours are put back last because the tests load their own.
    app_set_shell(nullptr);
    NativeWindows::TearDown();
    wtest::resetColors();
  }
  TempDir user{"window"}, fixed{"window"};
};

TEST_F(GraphicsStartup, ColourFileFromTheUserDirectoryFirst) {
  StartupShell shell;
  shell.user = user.root();
  shell.fixed = fixed.root();
  app_set_shell(&shell);
  write_file_text(fixed.path("standard.clr"), "fixed_red\t1 2 3\n");
  // SetUp has already started the graphics; calling it again looks for the colour file anew with
  // the shell now in place.
  skel_init_graphics();
  EXPECT_TRUE(skel_graphics_ready());
  EXPECT_EQ(skel_current_colors()->mRow(TAG_FIXED_RED)->blue, 3);
  EXPECT_STREQ(skel_current_colors()->name, "standard");
  EXPECT_EQ(gfx_color_table()[TAG_FIXED_RED].red, 1);

  // The same name exists in both directories with different values, so red 9 shows that the user's
  // file wins over the fixed one with 4.
  write_file_text(user.path("lab.clr"), "fixed_red\t9 9 9\n");
  write_file_text(fixed.path("lab.clr"), "fixed_red\t4 4 4\n");
  shell.colormap = "lab";
  skel_init_graphics();
  EXPECT_EQ(skel_current_colors()->mRow(TAG_FIXED_RED)->red, 9);
  EXPECT_STREQ(skel_current_colors()->name, "lab");
  // Tags the file does not name keep the system defaults.
  EXPECT_EQ(skel_current_colors()->mRow(TAG_FIXED_BLUE)->blue, 206);
  EXPECT_EQ(skel_current_colors()->mRow(TAG_BUTTON_UP)->red,
            gfx_sys_color(COLOR_BTNFACE).r);

  // A name from the configuration never leads out of the two directories.
  write_file_text(user.path("../outside.clr"), "fixed_red\t7 7 7\n");
  // The file really exists at that place, so red would become 7 if the name were followed. It lies
  // outside the temporary directory and is therefore removed by hand below.
  shell.colormap = "../outside";
  skel_init_graphics();
  EXPECT_NE(skel_current_colors()->mRow(TAG_FIXED_RED)->red, 7);
  std::remove(user.path("../outside.clr").c_str());
}

TEST_F(NativeWindows, BackPutsADialogJustAboveTheMainWindow) {
  Imgbox box{{0, 0}, {499, 499}};
  gfxwin* main = gfx_build_window(nullptr, &box, 0x1001 | 0x200, "Main", "main");
  gfx_set_main_window(main);
  Imgbox b{{50, 50}, {149, 149}};
  gfxwin* d1 = gfx_build_window(nullptr, &b, GFX_OPEN_DIALOG1, "One", "d1");
  gfxwin* d2 = gfx_build_window(nullptr, &b, GFX_OPEN_DIALOG1, "Two", "d2");
  gfx_show_deferred();
  // Focusing One and then Two puts Two in front and leaves One as the window remembered next,
  // which gets the focus when Two is sent back.
  plat::setFocus(d1->handle);
  plat::setFocus(d2->handle);
  plat::headless::runUntilIdle();
  ASSERT_EQ(plat::topLevelWindows().front(), d2->handle);
  EXPECT_TRUE(gfx_sys_command(GFX_SYS_BACK, d2));
  plat::headless::runUntilIdle();
  std::vector<plat::Window*> order = plat::topLevelWindows();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], d1->handle);
  EXPECT_EQ(order[1], d2->handle);
  EXPECT_EQ(order[2], main->handle);
  EXPECT_EQ(gfx_focus_window(), d1);
  // False tells the caller that the command was not handled here and should take its usual course.
  EXPECT_FALSE(gfx_sys_command(0xF060, d2));
  EXPECT_TRUE(gfx_sys_command(GFX_SYS_BACK, main));  // nothing for the main window

  Imgbox button;
  gfx_frame_button_box(&button, d1);
  // The button is a square one caption height wide, placed one more caption height and 3 pixels in
  // from the right edge. With c = 20 and a width of 200 it would span x 157 to 177.
  int c = plat::metric::CaptionHeight;
  expectBox(button, d1->outer_width - 2 * c - 3, 3, d1->outer_width - c - 3, c + 3);
}

TEST_F(NativeWindows, WindowCursorsAndThePushedCursor) {
  Imgbox box{{100, 100}, {299, 299}};
  gfxwin* w = gfx_build_window(nullptr, &box, 0, nullptr, "w");
  gfx_show_deferred();
  gfx_set_window_cursor(w, SK_IbeamCursor);
  EXPECT_EQ(plat::windowCursor(w->handle).name(), "ibeam");
  EXPECT_EQ(w->cursor, SK_IbeamCursor);
  // Over the client area the window's cursor shows, unless one was pushed.
  plat::headless::move({150, 800 - 150});
  plat::headless::runUntilIdle();
  EXPECT_EQ(plat::currentCursor().name(), "ibeam");
  vgi_busy_cursor();
  plat::headless::move({160, 800 - 160});
  plat::headless::runUntilIdle();
  EXPECT_EQ(plat::currentCursor().name(), "wait");
  // Popping does not have to know the window's cursor: the next move finds the one still set on
  // the window.
  vgi_pop_cursor();
  plat::headless::move({170, 800 - 170});
  plat::headless::runUntilIdle();
  EXPECT_EQ(plat::currentCursor().name(), "ibeam");
}

TEST_F(NativeWindows, CopiesBetweenWindowsAndBitmaps) {
  Imgbox box{{100, 100}, {199, 179}};
  gfxwin* w = gfx_build_window(nullptr, &box, 0, nullptr, "w");
  vgc* g = vgi_new(VGC_WINDOW);
  g->pixel_width = w->width;
  g->pixel_height = w->height;
  ASSERT_EQ(dsp_open_printer_default(g, w), 0);
  vgi_set_pixel_size(g, w->width, w->height);
  vgi_clear(g, TAG_FIXED_WHITE);
  vgi_set_color(g, TAG_SATUR_RED);
  vgi_fill_rect(g, 0, 0, 9, 4);  // a red band along the bottom
  dsp_bitmap* b = dsp_new_bitmap(g, 20, 10);
  ASSERT_NE(b, nullptr);
  // The bitmap takes its depth from the context it is made for; this window context is a palette
  // one, so it gets 8 bits.
  EXPECT_EQ(b->bits_per_pixel, 8);
  Imgbox from{{0, 0}, {19, 9}};
  EXPECT_EQ(dsp_get_bitmap(g, from, b, nullptr), 0);
  // The bitmap's bottom rows hold the band (rows are stored top-down).
  EXPECT_EQ(b->surface->pixel(3, 9, *gfx_palette()), (plat::Rgb{255, 0, 0}));
  // In the 10-row bitmap, row 9 is y 0 and row 4 is y 5, the first row above the band. Column 12
  // is white because the band ends at x 9.
  EXPECT_EQ(b->surface->pixel(3, 4, *gfx_palette()), (plat::Rgb{255, 255, 255}));
  EXPECT_EQ(b->surface->pixel(12, 9, *gfx_palette()), (plat::Rgb{255, 255, 255}));

  // Stretching a bitmap vgc's picture doubles it.
  wtest::Canvas src(10, 5);
  vgi_clear(src.g, TAG_SATUR_BLUE);
  // A 10 by 5 source onto a 20 by 10 target, so the last blue pixel must be (59, 49).
  Imgbox sbox{{0, 0}, {9, 4}}, dbox{{40, 40}, {59, 49}};
  EXPECT_EQ(dsp_stretch_copy(src.g, g, &sbox, &dbox), 1);
  EXPECT_EQ(dsp_get_pixel(g, 40, 40).blue, 255);
  EXPECT_EQ(dsp_get_pixel(g, 59, 49).blue, 255);
  EXPECT_EQ(dsp_get_pixel(g, 60, 49).blue, 255);  // white beside it
  // White has full blue as well, so only the red value tells it from the stretched picture.
  EXPECT_EQ(dsp_get_pixel(g, 60, 49).red, 255);
  // A missing source box is an error, -1, where success is 1.
  EXPECT_EQ(dsp_stretch_copy(src.g, g, nullptr, &dbox), -1);

  // The counter is compared with its value at this point, so beeps from elsewhere do not matter. A
  // null context still beeps, which makes two of the three calls count.
  int beeps = plat::headless::beepCount();
  vgi_beep(g);
  vgi_beep(nullptr);
  vgi_beep(src.g);  // bitmaps stay silent
  EXPECT_EQ(plat::headless::beepCount(), beeps + 2);
  vgc* rgb = vgi_new(VGC_WINDOW_RGB);  // true-colour windows (panels) beep too
  vgi_beep(rgb);
  EXPECT_EQ(plat::headless::beepCount(), beeps + 3);
  vgi_free(rgb);
  dsp_free_bitmap(b);
  vgi_free(g);
}

}  // namespace

namespace {

TEST_F(NativeWindows, ClickingALowerLayerKeepsHigherLayersAbove) {
  Imgbox box{{0, 0}, {599, 599}};
  gfxwin* main = gfx_build_window(nullptr, &box, 0x1001 | 0x200, "Main", "main");
  gfx_set_main_window(main);
  Imgbox b{{100, 100}, {299, 299}};
  gfxwin* palette = gfx_build_window(nullptr, &b, 0x4, "Palette", "palette");  // layer 3
  Imgbox d{{200, 200}, {399, 399}};
  gfxwin* dialog = gfx_build_window(nullptr, &d, GFX_OPEN_DIALOG1, "Dialog", "dialog");
  gfx_show_deferred();
  plat::headless::runUntilIdle();
  // A click on the part of the dialog that the palette does not cover.
  plat::headless::click({380, 800 - 220});
  plat::headless::runUntilIdle();
  std::vector<plat::Window*> order = plat::topLevelWindows();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], palette->handle);
  EXPECT_EQ(order[1], dialog->handle);
  // Focus and stacking are separate: the dialog has the focus although the palette stays in front
  // of it.
  EXPECT_EQ(gfx_focus_window(), dialog);
}

TEST_F(NativeWindows, CloseRequestsGoToTheTopLevelWindow) {
  Imgbox box{{100, 100}, {299, 299}};
  gfxwin* w = gfx_build_window(nullptr, &box, GFX_OPEN_DIALOG1, nullptr, "w");
  Imgbox cb{{0, 0}, {9, 9}};
  gfxwin* c = gfx_build_window(w, &cb, 0x10, nullptr, "c");
  // The request names the child, but the message must carry its top-level window, since that is
  // what gets closed. It is only posted, so the test takes it from the queue itself.
  gfx_post_close(c->handle, true);
  plat::Msg m;
  ASSERT_TRUE(plat::peekMessage(m, true));
  EXPECT_EQ(m.id, plat::MsgId::Close);
  EXPECT_EQ(m.window, w->handle);
}

}  // namespace

namespace {

TEST_F(NativeWindows, CaptionStates) {
  Imgbox box{{0, 0}, {599, 599}};
  gfxwin* main = gfx_build_window(nullptr, &box, 0x1001 | 0x200, "Main", "main");
  gfx_set_main_window(main);
  Imgbox b{{100, 100}, {299, 299}};
  gfxwin* d1 = gfx_build_window(nullptr, &b, GFX_OPEN_DIALOG1, "One", "d1");
  gfxwin* d2 = gfx_build_window(nullptr, &b, GFX_OPEN_DIALOG1, "Two", "d2");
  gfxwin* tool = gfx_build_window(nullptr, &b, 0x4, "Tool", "tool");
  gfx_show_deferred();
  gfx_app_activate(true);
  EXPECT_TRUE(gfx_nc_activate(true, d1));
  // Activating a dialog's caption also makes it the active dialog, and the latest one replaces the
  // one before. The deactivations below depend on d2 holding that place.
  EXPECT_EQ(gfx_active_dialog(), d1);
  EXPECT_TRUE(gfx_nc_activate(true, d2));
  EXPECT_EQ(gfx_active_dialog(), d2);
  // Deactivating the main window, the active dialog or an always-active
  // window keeps its caption active; other dialogs go inactive.
  EXPECT_TRUE(gfx_nc_activate(false, main));
  EXPECT_TRUE(gfx_nc_activate(false, d2));
  EXPECT_TRUE(gfx_nc_activate(false, tool));
  EXPECT_FALSE(gfx_nc_activate(false, d1));
  plat::enableWindow(d2->handle, false);
  // Being the active dialog is not enough: a disabled window shows an inactive caption.
  EXPECT_FALSE(gfx_caption_active(d2));
  // When the whole application goes inactive, even the main window loses its active caption, which
  // deactivating it alone did not do.
  gfx_app_activate(false);
  EXPECT_FALSE(gfx_caption_active(main));
}

}  // namespace
