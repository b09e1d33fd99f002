// The overlay mouse tasks and the handlers of image windows, driven by
// scripted pointer input on the headless screen: the tree drawn at redraws
// and exposes, selecting alone and with shift, clicks that move nothing,
// drags that move by whole image pixels, rubber bands, rotations refused on
// pixels that are not square, the free-hand tool zoomed out, lines drawn
// and audited, volumes drawn by the rectangle and circle tools and audited
// with their labels, their labels shown and hidden, alignments and their audit lines, hovering, deleting, copying
// and pasting from the window's keys, the text tool with its properties, and
// control-drags that move copies.
#include "overlays/overlay_tasks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "detection/overlay_spots.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "overlays/line_overlay.h"
#include "overlays/overlay_clipboard.h"
#include "overlays/overlay_tools.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_services.h"
#include "overlays/overlay_visitors.h"
#include "overlays/overlay_window_handlers.h"
#include "overlays/shape_overlays.h"
#include "overlays/text_overlay.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_report_manager.h"
#include "testing/overlay_shapes.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/commands/command_table.h"
#include "window/commands/keysyms.h"
#include "window/services/app_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"
#include "workset/items/workset_state.h"
#include "workset/scans/image_access.h"
#include "workset/tests/workset_fixture.h"

namespace {

using ovtest::BoxShape;

CImageRect box(int left, int bottom, int right, int top) { return CImageRect(top, left, right, bottom); }

// The smallest pool the large memory manager accepts.
constexpr std::size_t kTaskImagePool = 104857600;

// The text properties panel standing in for the real one: it gives the
// overlay its text, when told one, and ends with the answer (0 OK, 1
// Cancel).
struct FakeProperties {
  int answer = 1;
  std::string text;
  int opened = 0;
};
FakeProperties g_properties;
int fake_properties(CTextOverlay* overlay, Gvrwin*, vgc*) {
  ++g_properties.opened;
  auto* text = dynamic_cast<CTextOverlayPC*>(overlay);
  if (text && !g_properties.text.empty()) text->mSetPlainText(g_properties.text, 0);
  return g_properties.answer;
}

// A window showing a filtered image whose pixels are four window pixels
// wide: pixel p's centre is window 4p.
class OverlayTasks : public WindowTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install();
    overlays_install_tree_services();
    commands.menu[8007] = {"Line Tool", 1, 2};
    commands.menu[8019] = {"Align Left", 1, 1};
    w = window(100, 100, 499, 499);
    set_pixel_size(4, 4);
    image = wstest::attached(WS_KIND_FILTERED, "gel");
    w->mGetSlot(SLOT_CURRENT)->item = image;
    root = overlay_window_root(w);
    ASSERT_NE(root, nullptr);
  }
  void TearDown() override {
    w->mGetSlot(SLOT_CURRENT)->item = nullptr;
    overlay_clipboard_reset();
    text_overlays_reset_state();
    overlays_reset_state();
    gsp_set_overlay_access(nullptr);
    app_set_overlays(nullptr);
    uninstall();
    WindowTest::TearDown();
  }
  void set_pixel_size(float x, float y, float window_units = 1) { set_pixel_size_of(w, x, y, window_units); }
  static void set_pixel_size_of(Gvrwin* in, float x, float y, float window_units = 1) {
    ovtest::set_view_pixel_size(in->gc, x, y, window_units);
  }
  plat::Point at(int x, int y) const { return screen_point(w, x, y); }
  // The button goes down at the start (the task starts with it held); the
  // pointer moves through the points and the button comes up at the last.
  void drag(CWindowPoint start, const std::vector<CWindowPoint>& moves) {
    plat::headless::move(at(start.m_x, start.m_y));
    plat::headless::press(at(start.m_x, start.m_y));
    settle();
    for (const CWindowPoint& p : moves) plat::headless::move(at(p.m_x, p.m_y));
    const CWindowPoint last = moves.empty() ? start : moves.back();
    plat::headless::release(at(last.m_x, last.m_y));
  }
  std::vector<std::string> entries() const {
    const AuditTrail* t = image->mGetAuditTrail();
    return t ? wstest::fake(t)->entries : std::vector<std::string>{};
  }
  std::vector<std::string> alert_texts() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message + (a.detail.empty() ? "" : " / " + a.detail));
    return out;
  }
  // A key pressed in the window (or another), through its handlers.
  void key(uint32_t keysym, uint32_t state = 0, Gvrwin* in = nullptr) {
    if (!in) in = w;
    PanelEvent e;
    skel_make_event(&e, in, nullptr, nullptr, PE_KEY_PRESS);
    e.keysym = keysym;
    e.state = state;
    in->mDispatchToHandlers(&e);
  }
  plat::Rgb pixel(int x, int y) const {
    plat::Surface s = plat::headless::windowPixels(w->win->handle);
    return s.pixel(x, s.height() - 1 - y, plat::defaultPalette());
  }

  Gvrwin* w = nullptr;
  Wsitem* image = nullptr;
  CRootOverlay* root = nullptr;
};

TEST_F(OverlayTasks, TheTreeIsDrawnAtEveryRedrawAndAgainWhereExposed) {
  auto* shape = new BoxShape(root, box(10, 10, 20, 20));
  EXPECT_TRUE(COverlayInstallDrawHandler(w));
  EXPECT_FALSE(COverlayInstallDrawHandler(w)) << "one draw handler a window";
  skel_redraw_all(w);
  EXPECT_EQ(shape->shape_draws, 1);
  // The outline's left edge at window x 40 is in the overlays' colour.
  EXPECT_EQ(pixel(40, 60), wtest::tagColor(OVERLAY_COLOR_NORMAL));
  // An expose far away draws nothing of it; one across it draws it again.
  const Imgbox far{{300, 300}, {350, 350}}, near{{30, 30}, {50, 50}};
  skel_expose(w, nullptr, &far);
  EXPECT_EQ(shape->shape_draws, 1);
  skel_expose(w, nullptr, &near);
  EXPECT_EQ(shape->shape_draws, 2);
  // A window showing nothing draws no tree, and drawing an image without
  // overlays gives it none.
  w->mGetSlot(SLOT_CURRENT)->item = nullptr;
  skel_redraw_all(w);
  EXPECT_EQ(shape->shape_draws, 2);
  Wsitem* bare = wstest::attached(WS_KIND_SCAN, "scan");
  w->mGetSlot(SLOT_CURRENT)->item = bare;
  skel_redraw_all(w);
  EXPECT_EQ(bare->mCountByType(WS_KIND_OVERLAY, 0), 0);
  w->mGetSlot(SLOT_CURRENT)->item = image;
  // Taking the draw handler off takes the event handler with it.
  EXPECT_TRUE(COverlayInstallHandlers(w, false));
  EXPECT_NE(w->mFindEventHandler(overlayEventHandler, nullptr), nullptr);
  w->mRemoveDrawHandlersFrom(overlayDrawHandler, true);
  EXPECT_EQ(w->mFindDrawHandler(overlayDrawHandler, nullptr), nullptr);
  EXPECT_EQ(w->mFindEventHandler(overlayEventHandler, nullptr), nullptr);
}

TEST_F(OverlayTasks, PressesSelectAloneOrWithShiftAndAClickMovesNothing) {
  auto* a = new BoxShape(root, box(10, 10, 20, 20), "a");
  auto* b = new BoxShape(root, box(40, 40, 50, 50), "b");
  struct Step {
    const char* name;
    CWindowPoint press;
    uint32_t state;
    std::vector<CWindowPoint> moves;
    bool a_selected, b_selected;
  } steps[] = {
      {"a pressed", {60, 60}, 0, {}, true, false},
      {"b pressed with shift joins a", {180, 180}, OVERLAY_PRESS_SHIFT, {}, true, true},
      {"a pressed again, moved a pixel", {60, 60}, 0, {{61, 61}}, true, true},
      {"b alone after a's deselect", {300, 300}, 0, {}, false, false},
      {"b pressed", {180, 180}, 0, {}, false, true},
      {"a pressed without shift", {60, 60}, 0, {{60, 60}}, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    drag(s.press, s.moves);
    Auto_SelectTask(w, s.state, s.press);
    settle();
    EXPECT_EQ(a->mIsSelected(), s.a_selected);
    EXPECT_EQ(b->mIsSelected(), s.b_selected);
    EXPECT_EQ(a->mGetBounds(), box(10, 10, 20, 20)) << "a click moves nothing";
    EXPECT_EQ(b->mGetBounds(), box(40, 40, 50, 50));
  }
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(OverlayTasks, ADragMovesTheSelectionByWholeImagePixelsAndRecordsIt) {
  auto* a = new BoxShape(root, box(10, 10, 20, 20), "a");
  auto* b = new BoxShape(root, box(40, 40, 50, 50), "b");
  a->mSelect(nullptr);
  root->mSetModified(false);
  // 40 window pixels right and 20 up are 10 and 5 image pixels.
  drag({60, 60}, {{80, 70}, {100, 80}});
  Auto_SelectTask(w, 0, {60, 60});
  settle();
  EXPECT_EQ(a->mGetBounds(), box(20, 15, 30, 25));
  EXPECT_EQ(b->mGetBounds(), box(40, 40, 50, 50));
  EXPECT_TRUE(a->mIsSelected());
  EXPECT_TRUE(root->mIsModified());
  ASSERT_FALSE(entries().empty());
  EXPECT_EQ(entries().back().rfind("Overlay Moved", 0), 0u) << entries().back();
}

TEST_F(OverlayTasks, ARubberBandSelectsWhatLiesWhollyInsideIt) {
  // Window boxes out to pixel edges: a 38..82, b 158..202.
  auto* a = new BoxShape(root, box(10, 10, 20, 20), "a");
  auto* b = new BoxShape(root, box(40, 40, 50, 50), "b");
  struct Band {
    const char* name;
    CWindowPoint from, to;
    uint32_t state;
    bool a_selected, b_selected;
  } bands[] = {
      {"round a, half of b", {20, 20}, {180, 180}, 0, true, false},
      {"round both", {20, 20}, {220, 220}, 0, true, true},
      {"half of a clears the selection", {60, 20}, {120, 120}, 0, false, false},
      {"round b with shift keeps nothing else", {140, 140}, {220, 220}, OVERLAY_PRESS_SHIFT, false, true},
      {"round a with shift adds it", {20, 20}, {100, 100}, OVERLAY_PRESS_SHIFT, true, true},
  };
  for (const Band& band : bands) {
    SCOPED_TRACE(band.name);
    drag(band.from, {band.to});
    Auto_SelectTask(w, band.state, band.from);
    settle();
    EXPECT_EQ(a->mIsSelected(), band.a_selected);
    EXPECT_EQ(b->mIsSelected(), band.b_selected);
  }
}

TEST_F(OverlayTasks, RotationIsRefusedOnPixelsThatAreNotSquare) {
  set_pixel_size(4.4f, 4);
  auto* r = new CRotatedRectOverlay(root, box(10, 10, 30, 20));
  r->mSelect(nullptr);
  // A point on one of its handles.
  CWindowPoint handle;
  bool found = false;
  const CWindowRect wr = r->mGetWindowRect(w->gc);
  for (int y = wr.m_bottom; y <= wr.m_top && !found; ++y)
    for (int x = wr.m_left; x <= wr.m_right && !found; ++x)
      if (r->mHitHandle(w->gc, {x, y})) handle = {x, y}, found = true;
  ASSERT_TRUE(found);
  drag(handle, {{handle.m_x + 30, handle.m_y + 40}});
  Auto_SelectTask(w, OVERLAY_PRESS_SHIFT, handle);
  settle();
  EXPECT_EQ(alert_texts(), std::vector<std::string>{"Unable to perform rotation. / Pixel dimensions are different in x and y"});
  EXPECT_EQ(r->mAngle(), 0.0);
  EXPECT_EQ(r->mFrame(), box(10, 10, 30, 20));
  EXPECT_TRUE(entries().empty()) << "nothing turned, nothing recorded";
}

TEST_F(OverlayTasks, TheFreeHandToolZoomedOutOnlySaysSo) {
  set_pixel_size(4, 4, 2);
  Auto_FreeHandTask(w, 0, {100, 100}, 8011);
  EXPECT_EQ(alert_texts(),
            std::vector<std::string>{"This image is zoomed out too far for\nyou to use the Free Hand tool effectively."});
  EXPECT_EQ(root->mDirectChildCount(), 0);
}

TEST_F(OverlayTasks, ALineIsDrawnSelectedAndRecordedAndAClickDrawsNone) {
  auto* old = new BoxShape(root, box(60, 60, 70, 70), "old");
  old->mSelect(nullptr);
  drag({40, 40}, {{80, 60}, {120, 80}});
  Auto_LineTask(w, 0, {40, 40});
  settle();
  ASSERT_EQ(root->mDirectChildCount(), 2);
  COverlay* line = root->mChildAt(0);
  ASSERT_EQ(line->mKind(), OverlayKind::Line);
  EXPECT_EQ(line->mGetBounds(), box(10, 10, 30, 20));
  EXPECT_TRUE(line->mIsSelected());
  EXPECT_FALSE(old->mIsSelected()) << "the selection goes when a shape is drawn";
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0], "Line Tool [205]");
  // A press without a move makes no line and records nothing.
  drag({300, 300}, {});
  Auto_LineTask(w, 0, {300, 300});
  settle();
  EXPECT_EQ(root->mDirectChildCount(), 2);
  EXPECT_EQ(entries().size(), 1u);
}

// The entries of the volume tools.
struct VolumeEntries : OverlayAuditServices {
  std::vector<std::string> entries;
  void mAuditCommandVolume(Wsitem*, int32_t code, int category, const CRealRect&, const COverlay* volume,
                           bool label_line) override {
    entries.push_back(std::to_string(code) + " [" + std::to_string(category) + "] " + volume->mGetLabel() +
                      (label_line ? " as a line" : ""));
  }
};

TEST_F(OverlayTasks, TheRectangleAndCircleToolsDrawLabelledVolumesAndRecordTheirLabels) {
  // An image with pixels, so that its volumes can be measured.
  TempDir pool("volumes");
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(kTaskImagePool, pool.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  auto scan = std::make_unique<ImageAccess>(1, UNIT_COUNTS, CImageSize(100, 100), CRealSize(1.f, 1.f));
  Wsitem* item = scan->mMakeItem(nullptr, false);
  ASSERT_NE(item, nullptr);
  w->mGetSlot(SLOT_CURRENT)->item = item;
  CRootOverlay* tree = overlay_window_root(w);
  ASSERT_NE(tree, nullptr);
  VolumeEntries seen;
  overlay_set_audit_services(&seen);
  struct Case {
    void (*task)(Gvrwin*, uint32_t, const CWindowPoint&);
    OverlayKind shape;
    const char* entry;
  } cases[] = {
      {Auto_VolumeRectTask, OverlayKind::RotatedRect, "8010 [205] U1"},
      {Auto_RoundTask, OverlayKind::Round, "8013 [205] U2 as a line"},
  };
  int at = 120;
  for (const Case& c : cases) {
    drag({at, 160}, {{at + 20, 180}, {at + 40, 200}});
    c.task(w, 0, {at, 160});
    settle();
    auto* volume = dynamic_cast<CVolumeOverlay*>(tree->mChildAt(0));
    ASSERT_NE(volume, nullptr) << c.entry;
    ASSERT_NE(volume->mShape(), nullptr);
    EXPECT_EQ(volume->mShape()->mKind(), c.shape);

    EXPECT_TRUE(volume->mShape()->mIsSelected());
    EXPECT_TRUE(volume->mIsSelected()) << "a volume answers its shape's selection";
    EXPECT_GT(volume->mGetPixelCount(), 0u);
    EXPECT_FALSE(volume->mIsOutside());
    ASSERT_FALSE(seen.entries.empty());
    EXPECT_EQ(seen.entries.back(), c.entry);
    at += 120;
  }
  EXPECT_EQ(tree->mDirectChildCount(), 2);
  EXPECT_EQ(seen.entries.size(), 2u);
  // "Show/Hide Volume Labels": on, every volume gets its label; off again.
  CVolumeReportManager* manager = tree->mGetContainer()->mFindManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_FALSE(manager->mShowLabels());
  CommandRecord labels{};
  labels.code = OVERLAY_CMD_VOLUME_LABELS;
  labels.window = w;
  labels.origin = FUN_ORIGIN_MENU;
  EXPECT_EQ(overlay_volume_labels_command(&labels), 0);
  EXPECT_TRUE(manager->mShowLabels());
  std::vector<std::string> shown;
  for (int i = tree->mDirectChildCount(); i-- > 0;) {
    auto* volume = static_cast<CVolumeOverlay*>(tree->mChildAt(i));
    ASSERT_NE(volume->mLabelOverlay(), nullptr);
    shown.push_back(volume->mLabelOverlay()->mGetText());
    const CImageRect s = volume->mShape()->mGetBounds(), l = volume->mLabelOverlay()->mGetBounds();
    EXPECT_EQ(l.m_left + (l.m_right - l.m_left) / 2, s.m_left + (s.m_right - s.m_left) / 2) << "centred on the shape";
    EXPECT_EQ(l.m_bottom + (l.m_top - l.m_bottom) / 2, s.m_bottom + (s.m_top - s.m_bottom) / 2);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"U1", "U2"}));
  EXPECT_EQ(overlay_volume_labels_command(&labels), 0);
  EXPECT_FALSE(manager->mShowLabels());
  EXPECT_TRUE(commands.alerts.empty());
  overlay_set_audit_services(nullptr);
  w->mGetSlot(SLOT_CURRENT)->item = image;
  ws_reset_state();
  scan.reset();
  qvm_shutdown();
}

TEST_F(OverlayTasks, AlignmentsMoveTheSelectionAndNameTheirCommand) {
  auto* a = new BoxShape(root, box(10, 10, 20, 20), "a");
  auto* b = new BoxShape(root, box(40, 40, 50, 50), "b");
  auto* c = new BoxShape(root, box(70, 5, 75, 8), "c");
  a->mSelect(nullptr);
  b->mSelect(nullptr);
  Auto_AlignTask(w, OVERLAY_ALIGN_LEFT);
  EXPECT_EQ(a->mGetBounds().m_left, b->mGetBounds().m_left);
  EXPECT_EQ(c->mGetBounds(), box(70, 5, 75, 8)) << "only the selection moves";
  // A kind without a command still says what was asked.
  Auto_AlignTask(w, 9);
  EXPECT_EQ(entries(), (std::vector<std::string>{"Selected Overlays Aligned [205] / Overlays Aligned: Align Left",
                                                 "Selected Overlays Aligned [205] / Overlays Aligned: UNKNOWN ALIGNMENT"}));
  // Without a selection nothing happens.
  COverlayDeselectAll(root, w->gc, false);
  Auto_AlignTask(w, OVERLAY_ALIGN_LEFT);
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_EQ(overlay_align_command(OVERLAY_ALIGN_VERTICAL_CENTER), 8023);
  EXPECT_EQ(overlay_align_command(6), 0);
}

TEST_F(OverlayTasks, TheWindowsEventsHoverAndDeleteTheSelection) {
  auto* a = new BoxShape(root, box(10, 10, 20, 20), "a");
  auto* b = new BoxShape(root, box(40, 40, 50, 50), "b");
  ASSERT_TRUE(COverlayInstallHandlers(w, false));
  auto send = [&](int32_t type, int x, int y, uint32_t keysym) {
    PanelEvent e;
    skel_make_event(&e, w, nullptr, nullptr, type);
    e.x = x;
    e.y = y;
    e.keysym = keysym;
    w->mDispatchToHandlers(&e);
  };
  send(PE_MOTION, 180, 180, 0);
  EXPECT_EQ(overlay_hovered(), b);
  EXPECT_EQ(b->mGetColor(), OVERLAY_COLOR_HOVERED);
  send(PE_MOTION, 300, 300, 0);
  EXPECT_EQ(overlay_hovered(), nullptr);
  EXPECT_EQ(b->mGetColor(), OVERLAY_COLOR_NORMAL);
  // Delete with nothing selected beeps; with a selection it deletes it.
  const int beeps = commands.beeps;
  send(PE_KEY_PRESS, 0, 0, XK_Delete);
  EXPECT_EQ(commands.beeps, beeps + 1);
  EXPECT_EQ(root->mDirectChildCount(), 2);
  a->mSelect(nullptr);
  send(PE_KEY_PRESS, 0, 0, XK_BackSpace);
  ASSERT_EQ(root->mDirectChildCount(), 1);
  EXPECT_EQ(root->mChildAt(0), b);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].rfind("Overlay Deleted", 0), 0u) << entries()[0];
  // Taken off, the window hears nothing of the overlays any more.
  w->mRemoveDrawHandlersFrom(overlayDrawHandler, true);
  send(PE_MOTION, 180, 180, 0);
  EXPECT_EQ(overlay_hovered(), nullptr);
}

TEST_F(OverlayTasks, TheTextToolMakesATextWhereNothingIsAndDropsItLeftEmpty) {
  text_overlay_set_properties_panel(&fake_properties);
  struct Case {
    const char* name;
    int answer;
    const char* text;
    bool kept;
  } cases[] = {
      {"Cancel", 1, "", false},
      {"OK on an empty text", 0, "", false},
      {"OK with a text", 0, "Hello", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root->mDeleteChildren();
    g_properties = {c.answer, c.text, 0};
    // Window (60, 80) is the centre of image pixel (15, 20).
    Auto_EditTask(w, 0, {60, 80});
    EXPECT_EQ(g_properties.opened, 1);
    ASSERT_EQ(root->mDirectChildCount(), c.kept ? 1 : 0);
    if (!c.kept) continue;
    auto* text = dynamic_cast<CTextOverlay*>(root->mChildAt(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->mGetText(), c.text);
    EXPECT_EQ(text->mGetAnchor(), CImagePoint(15, 20));
  }
  // A press on the text selects it and opens nothing.
  g_properties = {};
  Auto_EditTask(w, 0, {60, 80});
  EXPECT_EQ(g_properties.opened, 0);
  EXPECT_EQ(root->mDirectChildCount(), 1);
  EXPECT_TRUE(root->mChildAt(0)->mIsSelected());
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(OverlayTasks, AControlDragMovesCopiesAndLeavesTheSelectionBehind) {
  auto* a = new BoxShape(root, box(10, 10, 20, 20), "a");
  a->mSelect(nullptr);
  // 40 window pixels right and 20 up are 10 and 5 image pixels.
  drag({60, 60}, {{80, 70}, {100, 80}});
  Auto_SelectTask(w, OVERLAY_PRESS_CONTROL, {60, 60});
  settle();
  ASSERT_EQ(root->mDirectChildCount(), 2);
  COverlay* copy = root->mChildAt(0);
  EXPECT_EQ(root->mChildAt(1), a);
  EXPECT_EQ(a->mGetBounds(), box(10, 10, 20, 20)) << "the original stays";
  EXPECT_FALSE(a->mIsSelected());
  EXPECT_EQ(copy->mGetBounds(), box(20, 15, 30, 25));
  EXPECT_TRUE(copy->mIsSelected());
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(entries()[0], "Overlay Duplicated [205]");
  EXPECT_EQ(entries()[1].rfind("Overlay Moved", 0), 0u) << entries()[1];
}

TEST_F(OverlayTasks, ControlCAndControlVCopyAndPasteFromTheWindowsKeys) {
  auto* a = new BoxShape(root, box(10, 10, 20, 20), "a");
  new BoxShape(root, box(40, 40, 50, 50), "b");
  ASSERT_TRUE(COverlayInstallHandlers(w, false));
  struct Step {
    const char* name;
    uint32_t keysym;
    bool select_a;
    int beeps;      // after the step, from the start
    int clipboard;  // copies held after the step
  } steps[] = {
      {"Ctrl+V with an empty clipboard", 'v', false, 1, 0},
      {"Ctrl+C with nothing selected", 'c', false, 2, 0},
      {"Ctrl+C with a selected", 'C', true, 2, 1},
  };
  const int beeps = commands.beeps;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.select_a) a->mSelect(nullptr);
    key(s.keysym, OVERLAY_PRESS_CONTROL);
    EXPECT_EQ(commands.beeps, beeps + s.beeps);
    EXPECT_EQ(overlay_clipboard_count(), s.clipboard);
  }
  // A plain 'v' is the window's, not the overlays'.
  key('v');
  EXPECT_EQ(root->mDirectChildCount(), 2);
  // Pasted into a second image shown in the window, the copy is selected.
  Wsitem* second = wstest::attached(WS_KIND_FILTERED, "second");
  w->mGetSlot(SLOT_CURRENT)->item = second;
  CRootOverlay* other = overlay_window_root(w);
  ASSERT_NE(other, nullptr);
  key('v', OVERLAY_PRESS_CONTROL);
  ASSERT_EQ(other->mDirectChildCount(), 1);
  EXPECT_EQ(other->mChildAt(0)->mGetBounds(), box(10, 10, 20, 20));
  EXPECT_TRUE(other->mChildAt(0)->mIsSelected());
  EXPECT_EQ(commands.beeps, beeps + 2);
  const AuditTrail* t = second->mGetAuditTrail();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(wstest::fake(t)->entries,
            std::vector<std::string>{"Overlays Pasted From Clipboard [205] / 1 Overlays Pasted"});
}

// A gel's document window brought to the front by its title bar has the
// keyboard itself: Ctrl+V there pastes into its current tile (also when the
// document window shows the gel's item), and into nothing once the tile no
// longer has the overlays' handler.
TEST_F(OverlayTasks, ControlVAtADocumentWindowPastesIntoItsCurrentTile) {
  Gvrwin* doc = window(520, 100, 821, 301, 0x1, WT_DOCUMENT);
  WindowGroup* group = doc->mTileGroup({{0, 0}, {201, 101}}, 1, 1, false, 0, WT_TILE);
  ASSERT_NE(group, nullptr);
  settle();
  Gvrwin* tile = group->mMember(0);
  ASSERT_NE(tile, nullptr);
  set_pixel_size_of(tile, 4, 4);
  Wsitem* second = wstest::attached(WS_KIND_FILTERED, "second");
  tile->mGetSlot(SLOT_CURRENT)->item = second;
  CRootOverlay* other = overlay_window_root(tile);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(COverlayInstallHandlers(tile, false));
  EXPECT_NE(doc->mFindEventHandler(overlayEventHandler, nullptr), nullptr) << "the document hears nothing";

  (new BoxShape(root, box(10, 10, 20, 20), "a"))->mSelect(nullptr);
  ASSERT_TRUE(COverlayInstallHandlers(w, false));
  key('c', OVERLAY_PRESS_CONTROL);
  ASSERT_EQ(overlay_clipboard_count(), 1);
  const int beeps = commands.beeps;
  key('v', OVERLAY_PRESS_CONTROL, doc);
  ASSERT_EQ(other->mDirectChildCount(), 1);
  EXPECT_EQ(other->mChildAt(0)->mGetBounds(), box(10, 10, 20, 20));
  EXPECT_EQ(root->mDirectChildCount(), 1) << "pasted into the window it was copied from";
  EXPECT_EQ(commands.beeps, beeps);

  // Shown in the document window too, the gel's tree gets no paste there
  // in the document's own view.
  doc->mGetSlot(SLOT_CURRENT)->item = second;
  key('v', OVERLAY_PRESS_CONTROL, doc);
  EXPECT_EQ(other->mDirectChildCount(), 2);
  EXPECT_EQ(commands.beeps, beeps);
  doc->mGetSlot(SLOT_CURRENT)->item = nullptr;

  tile->mRemoveEventHandler(overlayEventHandler, nullptr);
  key('v', OVERLAY_PRESS_CONTROL, doc);
  EXPECT_EQ(other->mDirectChildCount(), 2);
  tile->mGetSlot(SLOT_CURRENT)->item = nullptr;
}

}  // namespace
