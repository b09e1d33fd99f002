// The view commands on the headless screen: a table of what each command
// does to the scale and centre of a gel window's view, the zoom limits,
// undo, the "All" forms and the group following a window, colour windows
// zoomed channel by channel, the refusals without an image, and the menu
// states and a whole Zoom In through the command table on a real gel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "shell/mouse_buttons.h"
#include "testing/shown_scans.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "shell/install_paths.h"
#include "shell/item_list.h"
#include "viewing/view_3d.h"
#include "viewing/view_commands.h"
#include "viewing/viewing_install.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/images/image_view.h"
#include "window/images/rgb_mapper.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/skmenu/menu_rules.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/window_types.h"
#include "workset/items/item_flags.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/program_answers.h"
#include "workset/tests/windowed_fixture.h"

namespace {

// A gel of the test: an in-memory image behind a stand-in item.
struct Gel {
  // The memory image points into this vector, so it must not be resized once the constructor has
  // run.
  std::vector<uint16_t> pixels;
  MemoryImage memory;
  Gel(int w, int h, float physical_w, float physical_h, int bits) {
    pixels.resize(size_t(w) * h);
    // The pixels lie in the upper half of the range: with 8 bits the top is 255 and the subtracted
    // pattern runs from 0 to 127, leaving 128 to 255.
    const int top = (1 << bits) - 1;
    // Dark spots on a light background.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = uint16_t(top - (x * 13 + y * 7) % (top / 2 + 1));
    memory.width = w;
    memory.height = h;
    memory.bits = bits;
    memory.pixels = pixels.data();
    memory.physical_width = physical_w;
    memory.physical_height = physical_h;
    // The contrast limits span the full range of the bit depth, not just the values that occur.
    memory.state.mincon = 0;
    memory.state.maxcon = top;
    image_render_attach(item(), &memory);
  }
  // The image is attached under this object's address, so it has to be detached before the pixels
  // go; a later object could get the same address.
  ~Gel() { image_render_attach(item(), nullptr); }
  // A copy would have another address, with nothing attached to it, and its memory image would
  // still point into the first object's pixels.
  Gel(const Gel&) = delete;
  Gel& operator=(const Gel&) = delete;
  // The address serves as an identity. There is no Wsitem behind it, so code that read fields
  // through this pointer would be reading the bytes of a Gel.
  Wsitem* item() { return reinterpret_cast<Wsitem*>(this); }
};

// The tests set these fields directly, and the commands see the change at their next run. A
// percentage of 0 counts as unset: zooming then uses a factor of 1.5 and panning half a window.
class Preferences : public ImageServices {
 public:
  float mPercentZoom() override { return percent_zoom; }
  float mPercentPan() override { return percent_pan; }
  bool mAutoImitateZoom() override { return imitate; }
  bool mAutoAllSame() override { return all_same; }
  float percent_zoom = 0, percent_pan = 0;
  bool imitate = false, all_same = false;
};

struct LineCommands : CommandServices {
  bool mMessageLineWindow() override { return true; }
};

// Puts the gel into the slot and makes that slot current. It does not fit a view, so callers
// follow it with panel_init_image_view or panel_reset_image_view.
void show(Gvrwin* w, Gel& gel, int slot = 1) {
  w->current_slot = slot;
  w->slots[slot].item = gel.item();
}

// The centre is in image pixels, and the size is image pixels per window pixel. Zooming in
// therefore makes the size smaller: 1.5 times closer means size / 1.5.
struct View {
  Crdloc centre;
  Crdscale size;
};
View viewOf(const Gvrwin* w) { return {view_centre(w->gc), view_pixel_size(w->gc)}; }

// Every "Imitate Zoom" run, by window.
std::vector<Gvrwin*> g_imitated;
// Stands in for a real handler and notes the window it was given. The list is global because a
// handler is a plain function without a place for test state; SetUp empties it.
int noteImitate(CommandRecord* r) {
  g_imitated.push_back(r->window);
  return 0;
}

// Two tiles in one group, a and b, each with its own gel. Commands are run on a, and b shows
// whether a command stayed with its window or reached the group.
class ViewCommands : public WindowTest {
 protected:
  // The services go in before the first window is made, and the fitted views come last, once both
  // tiles have their gels.
  void SetUp() override {
    WindowTest::SetUp();
    image_set_services(&prefs);
    skel_msg_reset();
    skel_msg_set_available(true);
    app_set_commands(&line);
    viewing_install_services();
    // A document window with two tiles of 150 x 100, an 8-bit gel of
    // 200 x 100 pixels in the first and a 16-bit one of 120 x 120 in the
    // second.
    doc = window(100, 100, 401, 201, 0x801, WT_DOCUMENT);
    // One row of two columns over 302 x 102 pixels, so each tile is roughly 150 x 100.
    group = doc->mTileGroup({{0, 0}, {301, 101}}, 1, 2, false, 0, WT_TILE);
    settle();
    a = group->mMember(0);
    b = group->mMember(1);
    show(a, gel);
    show(b, other);
    panel_init_image_view(b);
    panel_init_image_view(a);
    settle();
    // Anything noted while the windows were being set up must not count in the test.
    g_imitated.clear();
  }
  // The base is torn down first, with the services still set. Both service objects are members of
  // this fixture, so the global pointers to them have to be cleared before it is destroyed.
  void TearDown() override {
    WindowTest::TearDown();
    app_set_commands(nullptr);
    image_set_services(nullptr);
    skel_msg_reset();
  }
  // Builds the record a command receives. A negative x stands for "no point given" and is replaced
  // by the middle of the window; with no window, or one without a graphics context, the point
  // stays at -1, -1. The group is the window's own, or null without a window.
  CommandRecord record(int32_t code, Gvrwin* w, int origin = FUN_ORIGIN_MENU, Imgloc at = {-1, -1}) {
    CommandRecord r{};
    r.code = code;
    r.window = w;
    r.group = w ? w->mGetGroup() : nullptr;
    r.origin = origin;
    if (at.x < 0 && w && w->gc) at = {w->gc->pixel_width / 2, w->gc->pixel_height / 2};
    r.x = at.x;
    r.y = at.y;
    r.has_point = true;
    return r;
  }
  // Calls the handler directly, without the command queue or the command table, so the handler's
  // own answer comes back at once. Tests that need the table register one themselves.
  int run(int32_t code, Gvrwin* w, int origin = FUN_ORIGIN_MENU, Imgloc at = {-1, -1}) {
    CommandRecord r = record(code, w, origin, at);
    const SkelCommandHandler* rows = nullptr;
    int n = 0;
    rows = skel_added_command_handlers(&n);
    // Searching from the end lets the row added last win when a code was added more than once.
    for (int i = n - 1; i >= 0; --i)
      if (rows[i].code == code) return rows[i].handler(&r);
    // The value -2 keeps a missing handler apart from the 0 and -1 that the tests expect from
    // handlers.
    ADD_FAILURE() << "no handler for " << code;
    return -2;
  }

  Preferences prefs;
  LineCommands line;
  // The two gels differ in shape, size and bit depth, so a view copied from a to b can be told
  // from one worked out for b.
  Gel gel{200, 100, 2.0f, 1.0f, 8};
  Gel other{120, 120, 1.2f, 1.2f, 16};
  Gvrwin *doc = nullptr, *a = nullptr, *b = nullptr;
  WindowGroup* group = nullptr;
};

// ---- one window: the table of commands ----

struct Case {
  // One row of the table: the preferences to set, the commands to run in order from the fitted
  // view, and a function giving the view expected afterwards.
  const char* name;
  float percent_zoom, percent_pan;
  std::vector<int32_t> codes;
  // The expected view from the fitted one (window pixels W x H).
  std::function<View(const View& fit, int W, int H)> expect;
};

TEST_F(ViewCommands, EachCommandChangesTheViewOfItsWindowOnly) {
  // The expected pans and sections depend on the real size of the tile, so it is read from the
  // window and not assumed.
  const int W = a->gc->pixel_width, H = a->gc->pixel_height;
  ASSERT_GT(W, 100);
  ASSERT_GT(H, 60);
  const View fit = viewOf(a);
  const View bBefore = viewOf(b);
  // The larger of the two ratios is the scale at which the whole gel fits, and a section shows
  // 0.37 of that. In a window of 150 x 100 the ratios are 1.333 and 1, giving 0.493, so 74 of the
  // 200 columns show.
  const float sec = 0.37f * std::max(200.0f / W, 100.0f / H);
  // Changes the scale and leaves the centre alone, as a zoom from the menu does.
  const auto scaled = [](const View& v, double f) {
    return View{v.centre, {float(v.size.x * f), float(v.size.y * f)}};
  };
  // Sections count from the lower left along each row, so +4 is the middle and +8 the upper right,
  // with centres at sixths of the gel. A pan moves the centre by a share of the window: 30 percent
  // of 150 pixels at a scale of 0.493 is about 22 columns. Up increases y. Undo takes back one
  // command, not the whole sequence.
  const std::vector<Case> cases = {
      {"Zoom In", 0, 0, {VCMD_ZOOM_IN}, [&](const View& f, int, int) { return scaled(f, 1 / 1.5); }},
      {"Zoom In by 25 %", 25, 0, {VCMD_ZOOM_IN}, [&](const View& f, int, int) { return scaled(f, 1 / 1.25); }},
      {"Zoom In twice, Zoom Out", 0, 0, {VCMD_ZOOM_IN, VCMD_ZOOM_IN, VCMD_ZOOM_OUT},
       [&](const View& f, int, int) { return scaled(f, 1 / 1.5); }},
      {"Zoom In, Undo", 0, 0, {VCMD_ZOOM_IN, VCMD_UNDO_VIEW}, [&](const View& f, int, int) { return f; }},
      {"Zoom In twice, Undo", 0, 0, {VCMD_ZOOM_IN, VCMD_ZOOM_IN, VCMD_UNDO_VIEW},
       [&](const View& f, int, int) { return scaled(f, 1 / 1.5); }},
      {"Refresh", 0, 0, {VCMD_REFRESH}, [&](const View& f, int, int) { return f; }},
      {"Middle", 0, 0, {VCMD_SECTION_FIRST + 4}, [&](const View&, int, int) { return View{{100, 50}, {sec, sec}}; }},
      {"Lower Left", 0, 0, {VCMD_SECTION_FIRST},
       [&](const View&, int, int) { return View{{200.0f / 6, 100.0f / 6}, {sec, sec}}; }},
      {"Upper Right", 0, 0, {VCMD_SECTION_FIRST + 8},
       [&](const View&, int, int) { return View{{200 * 5.0f / 6, 100 * 5.0f / 6}, {sec, sec}}; }},
      {"Middle, Pan Right by 30 %", 0, 30, {VCMD_SECTION_FIRST + 4, VCMD_PAN_LEFT + 1},
       [&](const View&, int w, int) { return View{{100 + 0.3f * w * sec, 50}, {sec, sec}}; }},
      {"Middle, Pan Up by the default half", 0, 0, {VCMD_SECTION_FIRST + 4, VCMD_PAN_LEFT + 2},
       [&](const View&, int, int h) { return View{{100, 50 + 0.5f * h * sec}, {sec, sec}}; }},
      {"Middle, percent pan 150 counts as unset", 0, 150, {VCMD_SECTION_FIRST + 4, VCMD_PAN_LEFT},
       [&](const View&, int w, int) { return View{{100 - 0.5f * w * sec, 50}, {sec, sec}}; }},
      {"Middle, small pan down", 0, 30, {VCMD_SECTION_FIRST + 4, VCMD_SMALL_PAN_DOWN},
       [&](const View&, int, int h) { return View{{100, 50 - 0.04f * h * sec}, {sec, sec}}; }},
      {"Middle, small pan left", 0, 0, {VCMD_SECTION_FIRST + 4, VCMD_SMALL_PAN_LEFT},
       [&](const View&, int w, int) { return View{{100 - 0.04f * w * sec, 50}, {sec, sec}}; }},
      {"Middle, Undo", 0, 0, {VCMD_SECTION_FIRST + 4, VCMD_UNDO_VIEW}, [&](const View& f, int, int) { return f; }},
      {"Zoom In, Middle, View Entire Image", 0, 0, {VCMD_ZOOM_IN, VCMD_SECTION_FIRST + 4, VCMD_ENTIRE_IMAGE},
       [&](const View& f, int, int) { return f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel_init_image_view(a);
    // Each case must start from the fitted view, since its expectation is worked out from it. If
    // the view was not restored, later comparisons would mean nothing.
    ASSERT_NEAR(viewOf(a).size.x, fit.size.x, 1e-6);
    prefs.percent_zoom = c.percent_zoom;
    prefs.percent_pan = c.percent_pan;
    // The preferences are set before this loop because the handlers take the zoom factor and the
    // pan share from them.
    for (int32_t code : c.codes) EXPECT_EQ(run(code, a), 0);
    const View want = c.expect(fit, W, H), got = viewOf(a);
    // The scale is compared relative to its own size, the centre to a thousandth of an image
    // pixel.
    EXPECT_NEAR(got.size.x, want.size.x, 1e-4 * want.size.x);
    EXPECT_NEAR(got.size.y, want.size.y, 1e-4 * want.size.y);
    EXPECT_NEAR(got.centre.x, want.centre.x, 1e-3);
    EXPECT_NEAR(got.centre.y, want.centre.y, 1e-3);
    // The other member keeps its view: "auto_all_same" is off.
    EXPECT_FLOAT_EQ(viewOf(b).size.x, bBefore.size.x);
    EXPECT_FLOAT_EQ(viewOf(b).centre.x, bBefore.centre.x);
  }
  EXPECT_TRUE(g_imitated.empty());
}

// Both limits are found by repeating the command until the scale no longer changes. Exact
// comparison works as the stop test because a refused zoom leaves the view as it was.
TEST_F(ViewCommands, ZoomStopsAtItsLimitsAndSaysSo) {
  float last = viewOf(a).size.x;
  int steps = 0;
  // The cap of 60 keeps the test finite. Going from a scale near 1.33 to one showing about 5
  // columns in 150 pixels is a factor of about 40, or roughly ten steps of 1.5.
  for (; steps < 60; ++steps) {
    // Clearing the message before each step means the text read after the loop comes from the step
    // that changed nothing.
    skel_msg_reset();
    skel_msg_set_available(true);
    run(VCMD_ZOOM_IN, a);
    if (viewOf(a).size.x == last) break;
    last = viewOf(a).size.x;
  }
  // Reaching the cap would mean that the scale was still changing and no limit had been met.
  ASSERT_LT(steps, 60);
  EXPECT_STREQ(skel_msg_text(), "At zoom-in limit.");
  // Fewer than 5 image columns show across the window.
  EXPECT_LT(last * a->gc->pixel_width, 5 * 1.0f + 1.0f);
  for (steps = 0; steps < 60; ++steps) {
    skel_msg_reset();
    skel_msg_set_available(true);
    run(VCMD_ZOOM_OUT, a);
    if (viewOf(a).size.x == last) break;
    last = viewOf(a).size.x;
  }
  ASSERT_LT(steps, 60);
  EXPECT_STREQ(skel_msg_text(), "At zoom-out limit.");
  // "View Entire Image" still brings the whole gel back.
  run(VCMD_ENTIRE_IMAGE, a);
  const View fit = viewOf(a);
  panel_init_image_view(a);
  EXPECT_FLOAT_EQ(fit.size.x, viewOf(a).size.x);
}

TEST_F(ViewCommands, AtCursorCentresOnThePointAndZoomFromAButtonZoomsAboutIt) {
  const View fit = viewOf(a);
  const Imgloc p{30, 20};
  run(VCMD_ZOOM_IN, a);
  run(VCMD_ZOOM_IN, a);
  const View zoomed = viewOf(a);
  // The image point under the pixel is worked out before the command runs; afterwards the same
  // pixel shows a different point.
  const Crdloc at = crd_pixel_to_real(p, a->gc->view.window);
  run(VCMD_AT_CURSOR, a, FUN_ORIGIN_MENU, p);
  EXPECT_NEAR(viewOf(a).centre.x, at.x, 1e-3);
  EXPECT_NEAR(viewOf(a).centre.y, at.y, 1e-3);
  EXPECT_FLOAT_EQ(viewOf(a).size.x, zoomed.size.x);
  panel_init_image_view(a);
  const Crdloc pressed = crd_pixel_to_real(p, a->gc->view.window);
  // The origin decides how the point is used. From the menu the earlier zooms kept the centre,
  // while from a mouse button the pressed point becomes the new centre and the scale still shrinks
  // by 1.5.
  run(VCMD_ZOOM_IN, a, FUN_ORIGIN_MOUSE, p);
  EXPECT_NEAR(viewOf(a).centre.x, pressed.x, 1e-3);
  EXPECT_NEAR(viewOf(a).size.x, fit.size.x / 1.5f, 1e-5);
}

// "At Cursor" pressed again and again at the window's edge (F3 with the
// pointer there) stops where a pan would: the image never leaves the window.
TEST_F(ViewCommands, AtCursorAtTheWindowsEdgeStopsAtThePanLimits) {
  const int W = a->gc->pixel_width, H = a->gc->pixel_height;
  struct EdgeCase {
    const char* name;
    int32_t code;
    Imgloc at;
  };
  const std::vector<EdgeCase> cases = {{"At Cursor, lower left corner", VCMD_AT_CURSOR, {0, 0}},
                                       {"At Cursor, upper right corner", VCMD_AT_CURSOR, {W - 1, H - 1}},
                                       {"All At Cursor, left edge", VCMD_ALL_AT_CURSOR, {0, H / 2}}};
  // Enough presses to run well past the gel if nothing stopped them. In a tile of 150 pixels, two
  // zooms leave about 89 columns showing, so eight moves of half a window would cover some 356
  // columns of a gel that has 200.
  constexpr int kPresses = 8;
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    panel_init_image_view(a);
    run(VCMD_ZOOM_IN, a);
    run(VCMD_ZOOM_IN, a);
    const float size = viewOf(a).size.x;
    for (int i = 0; i < kPresses; ++i) run(c.code, a, FUN_ORIGIN_MENU, c.at);
    // The limits bound the centre, not the window's edges. They are asked for after the presses,
    // at the scale the zooms left, and the bottom is the smaller y.
    CRealRect limits;
    panel_pan_limits(&limits, a->gc);
    const Crdloc centre = viewOf(a).centre;
    EXPECT_GE(centre.x, limits.m_left - 1e-3);
    EXPECT_LE(centre.x, limits.m_right + 1e-3);
    EXPECT_GE(centre.y, limits.m_bottom - 1e-3);
    EXPECT_LE(centre.y, limits.m_top + 1e-3);
    // Moving to the cursor must not touch the scale, even when the centre is held back.
    EXPECT_FLOAT_EQ(viewOf(a).size.x, size);
  }
}

// ---- groups: the "All" forms and the windows following ----

TEST_F(ViewCommands, AllFormsChangeEveryMemberAndTheGroupFollowsASingleOne) {
  // The fitted scales of a and b differ, so each member is compared with its own starting view.
  const View a0 = viewOf(a), b0 = viewOf(b);
  run(VCMD_ALL_ZOOM_IN, a);
  EXPECT_NEAR(viewOf(a).size.x, a0.size.x / 1.5f, 1e-5);
  EXPECT_NEAR(viewOf(b).size.x, b0.size.x / 1.5f, 1e-5);
  // The "All" undo takes both members back, each to its own earlier scale.
  run(VCMD_ALL_UNDO_VIEW, a);
  EXPECT_NEAR(viewOf(a).size.x, a0.size.x, 1e-5);
  EXPECT_NEAR(viewOf(b).size.x, b0.size.x, 1e-5);
  run(VCMD_ALL_SECTION_FIRST + 4, a);
  EXPECT_NEAR(viewOf(a).centre.x, 100, 1e-3);
  EXPECT_NEAR(viewOf(b).centre.x, 60, 1e-3);  // the middle of its own gel
  run(VCMD_ALL_ENTIRE_IMAGES, a);
  EXPECT_NEAR(viewOf(a).size.x, a0.size.x, 1e-5);
  EXPECT_NEAR(viewOf(b).size.x, b0.size.x, 1e-5);

  // With "auto_all_same" a single zoom carries the view to the group; an
  // "All" zoom does not (b would take a's scale).
  prefs.all_same = true;
  run(VCMD_ALL_ZOOM_IN, a);
  EXPECT_NEAR(viewOf(b).size.x, b0.size.x / 1.5f, 1e-5);
  // Makes sure the scales still differ here. If they were equal, the next check could not show
  // that b had taken a's view.
  EXPECT_GT(std::fabs(viewOf(b).size.x - viewOf(a).size.x), 1e-3);
  run(VCMD_ZOOM_IN, a);
  EXPECT_FLOAT_EQ(viewOf(b).size.x, viewOf(a).size.x);
  EXPECT_NEAR(viewOf(b).centre.x, viewOf(a).centre.x, 1e-3);
  run(VCMD_PAN_LEFT + 1, a);
  // A pan is carried over too, and not just a change of scale.
  EXPECT_NEAR(viewOf(b).centre.x, viewOf(a).centre.x, 1e-3);
}

TEST_F(ViewCommands, AllSameAndAllAtCursorCarryTheView) {
  // Both views are set by hand to values with nothing in common, so whatever b shares with a
  // afterwards was carried over by the command.
  ASSERT_EQ(vgi_set_scale_center(a->gc, {0.4f, 0.4f}, {80, 40}, 0), 0);
  ASSERT_EQ(vgi_set_scale_center(b->gc, {0.2f, 0.2f}, {50, 70}, 0), 0);
  run(VCMD_ALL_SAME, a);
  EXPECT_FLOAT_EQ(viewOf(b).size.x, 0.4f);
  EXPECT_NEAR(viewOf(b).centre.x, 80, 1e-3);
  EXPECT_NEAR(viewOf(b).centre.y, 40, 1e-3);

  // b is set apart again, because the command before left it equal to a. This shows the difference
  // between the two: "All Same" hands over scale and centre, "All At Cursor" just the centre.
  ASSERT_EQ(vgi_set_scale_center(b->gc, {0.2f, 0.2f}, {50, 70}, 0), 0);
  const Imgloc p{40, 60};
  // Taken from a's view before the command, since it moves that view. The same image point then
  // becomes the centre in both windows.
  const Crdloc at = crd_pixel_to_real(p, a->gc->view.window);
  run(VCMD_ALL_AT_CURSOR, a, FUN_ORIGIN_MENU, p);
  EXPECT_NEAR(viewOf(a).centre.x, at.x, 1e-3);
  EXPECT_FLOAT_EQ(viewOf(b).size.x, 0.2f);  // b keeps its own scale
  EXPECT_NEAR(viewOf(b).centre.x, at.x, 1e-3);
  EXPECT_NEAR(viewOf(b).centre.y, at.y, 1e-3);
}

TEST_F(ViewCommands, ImitateZoomFollowsOnlyCommandsFromTheUser) {
  wtest::CommandFixture fx;
  // The imitation is started through the command table, so a noting handler is registered there.
  // The zooms themselves are still called directly by run().
  FunctionTableEntry table[] = {{VCMD_IMITATE_ZOOM, &noteImitate, 0, CFR_EVERYBODY, 0}};
  fun_table_register(table, 1);
  prefs.imitate = true;
  prefs.all_same = true;
  // The program origin, which a key uses, suppresses the imitation but not the group following.
  run(VCMD_ZOOM_IN, a, FUN_ORIGIN_PROGRAM);  // a key
  EXPECT_TRUE(g_imitated.empty());
  EXPECT_FLOAT_EQ(viewOf(b).size.x, viewOf(a).size.x);  // but the group follows
  run(VCMD_ZOOM_IN, a, FUN_ORIGIN_MENU);
  ASSERT_EQ(g_imitated.size(), 1u);
  EXPECT_EQ(g_imitated[0], a);
  // An "All" form given from the menu also sets off one imitation, so the count goes from 1 to 2.
  run(VCMD_ALL_ENTIRE_IMAGES, a, FUN_ORIGIN_MENU);
  EXPECT_EQ(g_imitated.size(), 2u);
  // A panel's image area never imitates.
  Gvrwin* panel = window(500, 400, 699, 549, 0x1, WT_PANEL_IMAGE);
  show(panel, other);
  panel_init_image_view(panel);
  const float before = viewOf(panel).size.x;
  run(VCMD_ZOOM_IN, panel, FUN_ORIGIN_MENU);
  // The panel's view does change, which shows that the command ran and that the unchanged count
  // below is not due to a refusal.
  EXPECT_NEAR(viewOf(panel).size.x, before / 1.5f, 1e-5);
  EXPECT_EQ(g_imitated.size(), 2u);
  // With the preference off, even a command from the menu leaves the count at 2.
  prefs.imitate = false;
  run(VCMD_ZOOM_OUT, a, FUN_ORIGIN_MENU);
  EXPECT_EQ(g_imitated.size(), 2u);
}

TEST_F(ViewCommands, ImitateZoomGivesTheOtherDocumentsTheView) {
  Gvrwin* doc2 = window(450, 300, 751, 401, 0x801, WT_DOCUMENT);
  WindowGroup* g2 = doc2->mTileGroup({{0, 0}, {301, 101}}, 1, 2, false, 0, WT_TILE);
  settle();
  Gvrwin *c = g2->mMember(0), *d = g2->mMember(1);
  Gel third(200, 100, 2.0f, 1.0f, 16);
  show(c, third);
  show(d, other);
  panel_init_image_view(c);
  panel_init_image_view(d);
  for (Gvrwin* w : {doc, doc2}) gfx_register_window(w);
  // A scale and centre away from the fitted view of the third gel, so c can have them from a
  // alone.
  ASSERT_EQ(vgi_set_scale_center(a->gc, {0.3f, 0.3f}, {120, 60}, 0), 0);
  EXPECT_EQ(run(VCMD_IMITATE_ZOOM, a), 0);
  // The other document's first member takes the view, and its group
  // follows that member; the command's own document keeps its views.
  EXPECT_FLOAT_EQ(viewOf(c).size.x, 0.3f);
  EXPECT_NEAR(viewOf(c).centre.x, 120, 1e-3);
  EXPECT_NEAR(viewOf(c).centre.y, 60, 1e-3);
  // d was not given the view by the command directly. It follows c because "All Same" behaviour
  // reaches the rest of that group.
  EXPECT_FLOAT_EQ(viewOf(d).size.x, 0.3f);
  EXPECT_NE(viewOf(b).size.x, 0.3f);
  // Without the group in the record it answers -1.
  CommandRecord r = record(VCMD_IMITATE_ZOOM, a);
  r.group = nullptr;
  // Called directly, since run() would fill in the group from the window.
  EXPECT_EQ(cmd_imitate_zoom(&r), -1);
  for (Gvrwin* w : {doc, doc2}) gfx_unregister_window(w);
}

// The press is settled first, while the move and the release are still waiting when Grab runs, so
// the command finds the rest of the drag in the queue.
TEST_F(ViewCommands, GrabDragsTheViewAndWithShiftTheImageToAnotherWindow) {
  ASSERT_EQ(vgi_set_scale_center(a->gc, {0.3f, 0.3f}, {100, 50}, 0), 0);
  const float s = 0.3f;
  plat::headless::move(screen_point(a, 20, 20));
  plat::headless::press(screen_point(a, 20, 20));
  settle();
  plat::headless::move(screen_point(a, 50, 10));
  plat::headless::release(screen_point(a, 50, 10));
  EXPECT_EQ(run(VCMD_GRAB, a, FUN_ORIGIN_MOUSE, {20, 20}), 0);
  settle();
  // The pointer went 30 pixels right, and the image moves with it, so the centre goes left by 30 x
  // 0.3 = 9, from 100 to 91. It also went 10 pixels down, which raises the centre by 3 to 53.
  EXPECT_NEAR(viewOf(a).centre.x, 100 - 30 * s, 1e-3);
  EXPECT_NEAR(viewOf(a).centre.y, 50 + 10 * s, 1e-3);
  // Without Shift the drag changes the view and leaves the gel where it was.
  EXPECT_EQ(gvrwin_slot_item(a), gel.item());

  // Shift stays down until the command has returned, so it is held at both the press and the
  // release.
  plat::headless::keyDown(plat::vk::Shift);
  plat::headless::move(screen_point(a, 20, 20));
  plat::headless::press(screen_point(a, 20, 20));
  settle();
  // The point is counted from a's corner, and 200 lies beyond its width of about 150, so the
  // release falls in b.
  plat::headless::move(screen_point(a, 200, 50));
  plat::headless::release(screen_point(a, 200, 50));
  EXPECT_EQ(run(VCMD_GRAB, a, FUN_ORIGIN_MOUSE, {20, 20}), 0);
  plat::headless::keyUp(plat::vk::Shift);
  settle();
  // The two windows exchange their gels; the one that was in b is not lost.
  EXPECT_EQ(gvrwin_slot_item(a), other.item());
  EXPECT_EQ(gvrwin_slot_item(b), gel.item());
  EXPECT_FLOAT_EQ(viewOf(b).size.x, s);  // the image took its view along
}

// ---- refusals ----

TEST_F(ViewCommands, WithoutAnImageTheCommandsSaySo) {
  // Slot 1 is the one show() filled, so emptying it leaves the windows and their group in place
  // without a gel.
  a->slots[1].item = nullptr;
  b->slots[1].item = nullptr;
  for (int32_t code : {VCMD_ZOOM_IN, VCMD_ALL_ZOOM_OUT, VCMD_SECTION_FIRST, VCMD_PAN_LEFT, VCMD_UNDO_VIEW,
                       VCMD_ENTIRE_IMAGE, VCMD_ALL_SAME, VCMD_ZOOM_BOX, VCMD_GRAB}) {
    SCOPED_TRACE(code);
    // The text is cleared for each command, or the message of the one before would satisfy the
    // check.
    skel_msg_reset();
    skel_msg_set_available(true);
    // A refusal still answers 0, so the message is what tells it from a command that did its work.
    EXPECT_EQ(run(code, a), 0);
    EXPECT_STREQ(skel_msg_text(), "No image to display.");
  }
  // This command answers -1 for a window without a gel, unlike those in the loop.
  EXPECT_EQ(run(VCMD_LOCATION_IN_GEL, a), -1);
  // Without any group the pans answer -1.
  gfx_close_all_groups();
  Gvrwin* loose = window(500, 100, 699, 299, 0x1, WT_PANEL_IMAGE);
  EXPECT_EQ(run(VCMD_PAN_LEFT, loose), -1);
  EXPECT_EQ(run(VCMD_PAN_LEFT, nullptr), -1);
}

TEST_F(ViewCommands, HideOverlaysTakesTheToolsOffAndThenFreesTheMouseButtons) {
  const auto tool = [](PanelEvent*, HandlerEntry*) { return 0; };
  // The handler count is passed as the position, which puts the tool after the image's own
  // handler.
  a->mSetDrawHandler(tool, nullptr, 0, int(a->mDrawHandlers().size()), true);
  ASSERT_EQ(a->mDrawHandlers().size(), 2u);
  run(VCMD_HIDE_OVERLAYS, a);
  // The handler that draws the image must remain, or the window would lose its picture along with
  // the tools.
  ASSERT_EQ(a->mDrawHandlers().size(), 1u);
  EXPECT_TRUE(panel_has_image_view(a));
  // "Location in Gel" is such a tool too.
  EXPECT_EQ(run(VCMD_LOCATION_IN_GEL, b), 0);
  ASSERT_EQ(b->mDrawHandlers().size(), 2u);
  // Compared by function, since the count alone would not show which tool was added.
  EXPECT_EQ(b->mDrawHandlers().back()->callback, &panel_location_draw_handler);
  // Run on a, yet b's tool goes too, which is what sets the "All" form apart.
  run(VCMD_HIDE_ALL_OVERLAYS, a);
  EXPECT_EQ(b->mDrawHandlers().size(), 1u);
  EXPECT_TRUE(panel_has_image_view(b));

  // Nothing left to take off: the mouse buttons are freed instead.
  wtest::CommandFixture fx;
  // The button needs a registered command to hold. What the handler does is of no interest here,
  // so the noting one is reused.
  FunctionTableEntry table[] = {{VCMD_ZOOM_BOX, &noteImitate, 0, CFR_EVERYBODY, 0}};
  fun_table_register(table, 1);
  mouse_set_button_command(0, VCMD_ZOOM_BOX, nullptr, 0, nullptr);
  ASSERT_EQ(mouse_get_button_command(0), VCMD_ZOOM_BOX);
  run(VCMD_HIDE_OVERLAYS, a);
  // A button without a command reports 0. The hide command frees the buttons when the windows have
  // no tools left, and not while it still has some to remove.
  EXPECT_EQ(mouse_get_button_command(0), 0);
}

// Given for a panel's image area, which is in no group, Hide Overlays
// takes the tools off that area only, not off the current group's windows.
TEST_F(ViewCommands, HideOverlaysOnAPanelsImageAreaLeavesTheGroupAlone) {
  const auto tool = [](PanelEvent*, HandlerEntry*) { return 0; };
  Gvrwin* panel = window(500, 400, 699, 549, 0x1, WT_PANEL_IMAGE);
  show(panel, other);
  panel_init_image_view(panel);
  // Both windows get the same tool, so the one left on a proves that the command did not fall back
  // on the group.
  for (Gvrwin* w : {a, panel}) w->mSetDrawHandler(tool, nullptr, 0, int(w->mDrawHandlers().size()), true);
  ASSERT_EQ(a->mDrawHandlers().size(), 2u);
  ASSERT_EQ(panel->mDrawHandlers().size(), 2u);
  run(VCMD_HIDE_OVERLAYS, panel);
  EXPECT_EQ(panel->mDrawHandlers().size(), 1u);
  EXPECT_EQ(a->mDrawHandlers().size(), 2u);
}

// ---- tiling, re-tiling and the mouse groups ----

TEST(ViewTileLayout, CellsEndExactlyAtTheAreaAndLeaveABandForIcons) {
  TileLayout t;
  // Five windows side by side over 1003 pixels.
  ASSERT_TRUE(view_tile_layout(VCMD_TILE_VERTICAL, {{0, 0}, {1002, 599}}, 5, 0, {0, 0}, &t));
  ASSERT_EQ(t.cells.size(), 5u);
  std::vector<int> widths;
  // The boxes include their last pixel, hence the + 1.
  for (const Imgbox& c : t.cells) widths.push_back(c.last.x - c.first.x + 1);
  // The borders lie at i x 1003 / 5, rounded down: 0, 200, 401, 601, 802, 1003. The left-over
  // pixels are spread by this, and the last cell ends exactly at 1002.
  EXPECT_EQ(widths, (std::vector<int>{200, 201, 200, 201, 201}));
  EXPECT_EQ(t.cells.back().last.x, 1002);
  EXPECT_EQ(t.cells[0].first.y, 0);
  EXPECT_EQ(t.cells[0].last.y, 599);

  // "Tile Horizontal": one column, the first window in the top row; three
  // iconic windows of 150 x 30 in a 400-wide area take two band rows.
  ASSERT_TRUE(view_tile_layout(VCMD_TILE_HORIZONTAL, {{10, 20}, {409, 319}}, 2, 3, {150, 30}, &t));
  // Two icons of 150 fit into 400, so three take two rows of 30, a band of 60. It lies at the
  // bottom, so the cells start at 20 + 60 = 80.
  EXPECT_EQ(t.band, 60);
  ASSERT_EQ(t.cells.size(), 2u);
  EXPECT_EQ(t.cells[0].last.y, 319);
  EXPECT_EQ(t.cells[1].first.y, 80);
  // y grows upwards: the first window takes 200 to 319 and the second 80 to 199, with no gap or
  // overlap between them.
  EXPECT_EQ(t.cells[0].first.y, t.cells[1].last.y + 1);
  EXPECT_EQ(t.cells[0].first.x, 10);
  EXPECT_EQ(t.cells[0].last.x, 409);

  // "Tile": the grid shape, filled from the top row down.
  ASSERT_TRUE(view_tile_layout(VCMD_TILE, {{0, 0}, {599, 399}}, 3, 0, {0, 0}, &t));
  EXPECT_EQ(t.rows, 1);
  EXPECT_EQ(t.columns, 3);
  ASSERT_TRUE(view_tile_layout(VCMD_TILE, {{0, 0}, {599, 399}}, 5, 0, {0, 0}, &t));
  // Five windows need two rows of three. The sixth place stays empty and gets no cell, so the list
  // holds five.
  EXPECT_EQ(t.rows, 2);
  EXPECT_EQ(t.columns, 3);
  EXPECT_GT(t.cells[0].first.y, t.cells[3].first.y);  // the top row first
  EXPECT_EQ(t.cells.size(), 5u);
  // Without windows there is no layout, and the caller learns it from the return value.
  EXPECT_FALSE(view_tile_layout(VCMD_TILE, {{0, 0}, {599, 399}}, 0, 0, {0, 0}, &t));
}

TEST_F(ViewCommands, TilingPlacesTheDocumentWindowsAndSaysSoWithoutAny) {
  Gvrwin* second = window(450, 300, 649, 449, 0x801, WT_DOCUMENT);
  // The other document is registered first, so finding doc on the left below is not a result of
  // the order of registration.
  gfx_register_window(second);
  gfx_register_window(doc);
  EXPECT_EQ(run(VCMD_TILE_VERTICAL, a), 0);
  settle();
  // The command's document first, on the left, the two side by side.
  EXPECT_LT(doc->win->screen_box.first.x, second->win->screen_box.first.x);
  EXPECT_NEAR(doc->win->outer_width, second->win->outer_width, 1);
  const Imgbox area = gfx_allowed_area();
  // The outer widths together fill the allowed area, give or take a pixel for each window.
  EXPECT_NEAR(doc->win->outer_width + second->win->outer_width, area.last.x - area.first.x + 1, 2);
  gfx_unregister_window(second);
  gfx_unregister_window(doc);
  // With both documents taken off the list and no window given there is nothing to tile, and the
  // answer is -1.
  EXPECT_EQ(run(VCMD_TILE, nullptr), -1);
}

TEST_F(ViewCommands, SavingAMouseGroupSaysWhichOne) {
  // The menu and the key forms must behave alike. The offset 2 means the third group, which the
  // message counts from 1 and mouse_current_group() from 0.
  for (int32_t code : {VCMD_SAVE_MOUSE_1 + 2, VCMD_SAVE_MOUSE_KEY_1 + 2}) {
    skel_msg_reset();
    skel_msg_set_available(true);
    // Starting from another group shows that saving also makes the chosen group the current one.
    mouse_set_current_group(0);
    EXPECT_EQ(run(code, a), 0);
    EXPECT_STREQ(skel_msg_text(), "Mouse assignments saved - Group 3");
    EXPECT_EQ(mouse_current_group(), 2);
  }
  EXPECT_EQ(run(VCMD_RECALL_MOUSE_1 + 1, a), 0);
  EXPECT_EQ(mouse_current_group(), 1);
}

// ---- colour windows ----

TEST_F(ViewCommands, AColourWindowZoomsChannelByChannel) {
  Gvrwin* w = window(500, 100, 799, 299, 0x4000001, WT_PANEL_IMAGE);
  // The rest of the test relies on the window having separate channels, so it stops here if the
  // flags did not give a colour window.
  ASSERT_EQ(w->gc->kind, VGC_WINDOW_RGB);
  show(w, gel, 1);
  panel_reset_image_view(w);
  Gel blue(300, 120, 1.5f, 0.6f, 16);
  // Slot 3 feeds the blue channel as slot 1 feeds the red one. Each show() makes its slot current,
  // so the reset after it fits that channel's gel.
  show(w, blue, 3);
  panel_reset_image_view(w);
  vgc* g = w->gc;
  std::vector<int> mapped;
  vgi_rgb_active_channels(g, &mapped, RGB_COMBINATION_ALL);
  // Nothing was put into slot 2, so red and blue are the channels that take part.
  ASSERT_EQ(mapped, (std::vector<int>{RGB_CHANNEL_RED, RGB_CHANNEL_BLUE}));
  // Selects the channel before reading, because the view functions answer for the selected one.
  // The channel stays selected afterwards.
  const auto channel = [&](int c) {
    EXPECT_TRUE(vgi_select_rgb_channel(g, c));
    return View{view_centre(g), view_pixel_size(g)};
  };
  const View red0 = channel(RGB_CHANNEL_RED), blue0 = channel(RGB_CHANNEL_BLUE);
  gfx_close_all_groups();  // a window of no group is zoomed alone
  EXPECT_EQ(run(VCMD_ZOOM_IN, w), 0);
  const View red1 = channel(RGB_CHANNEL_RED), blue1 = channel(RGB_CHANNEL_BLUE);
  // The two gels have different fitted scales, so each channel is compared with its own.
  EXPECT_NEAR(red1.size.x, red0.size.x / 1.5f, 1e-5);
  EXPECT_NEAR(blue1.size.x, blue0.size.x / 1.5f, 1e-5);
  // Each channel stays centred on its own image.
  EXPECT_NEAR(red1.centre.x, red0.centre.x, 1e-3);
  EXPECT_NEAR(blue1.centre.x, blue0.centre.x, 1e-3);
  EXPECT_EQ(run(VCMD_ZOOM_OUT, w), 0);
  EXPECT_NEAR(channel(RGB_CHANNEL_RED).size.x, red0.size.x, 1e-5);
  EXPECT_NEAR(channel(RGB_CHANNEL_BLUE).size.x, blue0.size.x, 1e-5);
}

// ---- a real gel: menu states and the command table ----

class ViewCommandsOnAGel : public wstest::WindowedWorksetTest {
 protected:
  // Command records still in the queue are taken out and freed before the command table is reset,
  // and the base class goes last.
  void TearDown() override {
    while (CommandRecord* r = fun_cmd_take()) fun_free_record(r);
    fun_commands_reset();
    menu_set_services(nullptr);
    WindowedWorksetTest::TearDown();
  }
  // Makes an 8-bit scan of 64 x 48 and hands it over to a workset item. The pixels may be written
  // between allocating and releasing them. Their values run from 255 - 119 = 136 to 255, and the
  // three-dimensional view's test counts on that smallest value.
  WsScnFileItem* scanItem(const std::string& name) {
    std::unique_ptr<ScanImage> s(scn_new(64, 48, 1, 0.64f, 0.48f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (int i = 0; i < 64 * 48; ++i) s->pix8[i] = uint8_t(255 - (i * 7) % 120);
    s->mReleasePixels(true, true);
    return gvtest::workset_item(std::move(s), name);
  }
};

TEST_F(ViewCommandsOnAGel, MenuStatesFollowTheImageWindowInFrontAndZoomInRuns) {
  ws_install_program_answers();
  viewing_install_services();
  int n = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&n);
  // The table is built from the handlers that were added, with their own flags, so commands here
  // take the full way through fun_exec_cmd and not the direct call of run().
  std::vector<FunctionTableEntry> table;
  for (int i = 0; i < n; ++i) table.push_back({rows[i].code, rows[i].handler, 0, rows[i].flags, 0});
  ASSERT_EQ(fun_table_register(table.data(), int(table.size())), 0);
  const std::vector<uint32_t> codes = {VCMD_ZOOM_IN, VCMD_ENTIRE_IMAGE, VCMD_UNDO_VIEW, VCMD_ZOOM_BOX,
                                       VCMD_PAN_LEFT, VCMD_GRAB, VCMD_SECTION_FIRST, VCMD_ALL_SAME};
  // Taken before a window is open, so the enabled states further down are due to the gel in front.
  for (uint32_t code : codes) EXPECT_EQ(skmenu_item_state(rule_document, code), MENU_STATE_DISABLED) << code;

  WsScnFileItem* scan = scanItem("gel1");
  Gvrwin* docw = scan->mOpenWindow();
  ASSERT_NE(docw, nullptr);
  settle();
  Gvrwin* tile = docw->group->mMember(0);
  ASSERT_TRUE(view_current_item_is_image(tile));
  for (uint32_t code : codes) EXPECT_EQ(skmenu_item_state(rule_document, code), MENU_STATE_ENABLED) << code;
  // The 3-D viewer's region tool is there with the gel in front.
  MenuItemDesc* viewer = skmenu_find_item(skmenu_main_bar(), VCMD_3D_VIEWER);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(skmenu_item_shown_state(viewer), MENU_STATE_ENABLED);
  ASSERT_NE(skmenu_find_item(skmenu_main_bar(), VCMD_ZOOM_IN), nullptr);
  EXPECT_EQ(skmenu_item_shown_state(skmenu_find_item(skmenu_main_bar(), VCMD_ZOOM_IN)), MENU_STATE_ENABLED);

  ASSERT_TRUE(panel_has_image_view(tile));
  const float fit = tile->gc->view.window.size_x;
  EXPECT_EQ(fun_exec_cmd(VCMD_ZOOM_IN, tile, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  EXPECT_NEAR(tile->gc->view.window.size_x, fit / 1.5f, 1e-4 * fit);
  // From the document window the selected member is zoomed.
  EXPECT_EQ(fun_exec_cmd(VCMD_ZOOM_IN, docw, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  // The second zoom works on the first one's result: 1.5 x 1.5 = 2.25. Starting from the document
  // window, it reaches the same tile.
  EXPECT_NEAR(tile->gc->view.window.size_x, fit / 2.25f, 1e-4 * fit);
  EXPECT_EQ(fun_exec_cmd(VCMD_ENTIRE_IMAGE, docw, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  EXPECT_NEAR(tile->gc->view.window.size_x, fit, 1e-4 * fit);
  // A key given to no image window acts on the image in front.
  ASSERT_EQ(gfx_current_image_group(), docw->group);
  EXPECT_EQ(fun_exec_cmd(VCMD_ZOOM_OUT, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr), 0);
  // Zooming out from the fitted view is allowed, and the scale grows to 1.5 times the fit.
  EXPECT_NEAR(tile->gc->view.window.size_x, fit * 1.5f, 1e-4 * fit);
  EXPECT_EQ(fun_exec_cmd(VCMD_UNDO_VIEW, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr), 0);
  EXPECT_NEAR(tile->gc->view.window.size_x, fit, 1e-4 * fit);

  // Re-tiling the image group into 2 x 2 and back.
  EXPECT_EQ(fun_exec_cmd(VCMD_RETILE_2X2, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr), 0);
  EXPECT_EQ(docw->group->rows, 2);
  EXPECT_EQ(docw->group->columns, 2);
  // Two rows of two give the group four members, although there is one gel; going back to one by
  // one removes the added ones.
  EXPECT_EQ(docw->group->mCount(), 4);
  EXPECT_EQ(fun_exec_cmd(VCMD_RETILE_1X1, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr), 0);
  EXPECT_EQ(docw->group->mCount(), 1);
}

}  // namespace

namespace {

// The 3-D view over a gel's item: it reads the item's own pixels, holds the
// item while open, and goes when the item goes (other notices change
// nothing).
TEST_F(ViewCommandsOnAGel, TheThreeDimensionalViewHoldsItsGelAndGoesWithIt) {
  // The paths are global, so they are copied here and put back at the end for the tests that
  // follow.
  const InstallPaths saved = install_paths();
  // The view keeps its mode in the configuration files when it goes.
  install_paths().user_prm_dir = dir_.mkdir("user.prm");
  install_paths().user_folder = dir_.mkdir("user");
  install_paths().shared_folder = dir_.mkdir("shared");
  WsScnFileItem* scan = scanItem("gel1");
  const Region3D region{4, 24, 10, 30};
  // The test does not delete the panel itself: the notice that the item is going does so further
  // down.
  auto* panel = new View3DPanel(scan, region, ImgState{});
  // The claim is made in the constructor, before the panel is shown, so the item is held from the
  // start.
  EXPECT_EQ(scan->mFindClaimOwner(&view3d_item_claim_callback, panel), panel);
  panel->mShow(kView3DOpenFlags);
  settle();
  // Heights and mesh are checked when the view got a drawing context. Without one the test goes on
  // with the claims, which do not need it.
  if (View3DComp* c = panel->mComp(); c && c->mContext()) {
    ASSERT_NE(c->mHeightMap(), nullptr);
    // The scan's pixels are 255 - (i * 7) % 120 over a smallest of 136; the
    // region's first pixel, one above that, through the scan's quantities.
    const int i = region.y0 * 64 + region.x0;
    ImageAccess access(scan);
    const uint16_t* table = access.mClaimQtyTable();
    ASSERT_NE(table, nullptr);
    // The first pixel has i = 10 x 64 + 4 = 644, and 4508 % 120 is 68, so its value is 187. Over
    // the smallest, 136, plus one, that is entry 52 of the table.
    EXPECT_EQ(c->mHeightMap()->mHeights()[0], table[255 - (i * 7) % 120 - 136 + 1]);
    // The claimed table is given back once the comparison is done, so the pointer must not be used
    // after this.
    access.mReleaseQtyTable();
    EXPECT_EQ(c->mMesh()->mVertexCount(), 400);
  }
  // A notice of a change must leave the claim, and with it the panel, in place.
  view3d_item_claim_callback(WS_EVENT_CHANGED, scan, panel);
  EXPECT_EQ(scan->mFindClaimOwner(&view3d_item_claim_callback, panel), panel);
  // The hold given up here must not delete the item under the test.
  scan->mSetFlags(WS_NO_DELETE);
  view3d_item_claim_callback(WS_EVENT_DESTROYED, scan, panel);  // deletes the panel
  // The panel is gone by now. Its old address serves as a key for the search, and nothing is read
  // through it.
  EXPECT_EQ(scan->mFindClaimOwner(&view3d_item_claim_callback, panel), nullptr);
  scan->mClearFlags(WS_NO_DELETE, false);
  install_paths() = saved;
}

}  // namespace

namespace {

TEST(ViewerFailures, MemoryDriverAndOtherFailuresSayWhatTheyAre) {
  // The parameter is auto so that the exception keeps its own type; through a base class it would
  // be cut down to that base and get the wrong text.
  auto detail = [](auto thrown) { return view3d_failure_detail(std::make_exception_ptr(thrown)); };
  EXPECT_EQ(detail(CTLMemoryException(kView3DMemoryText)), std::optional<std::string>("Not enough memory."));
  const std::optional<std::string> driver = detail(CTLException("Can't Create a GL Rendering Context."));
  ASSERT_TRUE(driver);
  std::vector<std::string> lines;
  std::istringstream in(*driver);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Reading by lines gives no extra empty line for a final line break, so five lines fit with the
  // break that is checked separately below.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Can't Create a GL Rendering Context.");
  EXPECT_EQ(lines[1], "This is due to your graphics card driver. There are three possible solutions :");
  // The text uses the curly apostrophe, U+2019; a straight one would not be found.
  EXPECT_NE(lines[2].find("resellers\u2019 or manufacturers\u2019 website."), std::string::npos) << lines[2];
  EXPECT_EQ(lines[4], "3. Disable hardware acceleration for 3D viewer in Preference/Display.");
  EXPECT_EQ(driver->back(), '\n');
  // A program exception without a text keeps an empty first line.
  EXPECT_EQ(detail(CTLException()).value_or("").substr(0, 1), "\n");
  // Exceptions from outside the program's own classes get no text, which leaves the caller to deal
  // with them.
  EXPECT_FALSE(detail(std::runtime_error("elsewhere")));
}

}  // namespace
