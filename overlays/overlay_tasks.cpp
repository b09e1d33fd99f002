#include "overlays/overlay_tasks.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/exceptions.h"
#include "overlays/free_hand_overlay.h"
#include "overlays/line_overlay.h"
#include "overlays/overlay.h"
#include "overlays/overlay_clipboard.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/shape_overlays.h"
#include "overlays/text_overlay.h"
#include "overlays/volume_overlay.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"

namespace {

// The shape commands the tasks audit by their function code.
enum : int32_t {
  kLineToolCode = 8007,
  kRectToolCode = 8010,
  kCircleToolCode = 8013,
};

// The menu commands of the alignment kinds, by kind.
constexpr int32_t kAlignCommands[] = {8019, 8022, 8021, 8024, 8020, 8023};

// What a task works on: the window, its vgc, its current item and that
// item's tree. Null members end the task quietly.
struct TaskTarget {
  Gvrwin* window = nullptr;
  vgc* g = nullptr;
  Wsitem* item = nullptr;
  CRootOverlay* root = nullptr;
  bool ready() const { return window && g && item && root; }
};

TaskTarget target_of(Gvrwin* window) {
  TaskTarget t;
  t.window = window;
  t.g = window ? window->gc : nullptr;
  t.item = gvrwin_slot_item(window);
  t.root = t.item ? overlay_window_root(window) : nullptr;
  return t;
}

void show_alert(int kind, const char* message, const char* detail, Gvrwin* window) {
  app_commands().mAlert(kind, message, detail, window);
}

// Runs a task's body; whatever it throws ends the task with the task's own
// error, the exception's text as its detail.
template <class Body>
void guarded(const char* error, Gvrwin* window, Body body) {
  try {
    body();
  } catch (const CTLException& x) {
    show_alert(ALERT_ERROR, error, x.text(), window);
  } catch (const std::exception& x) {
    show_alert(ALERT_ERROR, error, x.what(), window);
  }
}

// The box of the selected overlays in window pixels out to whole pixel
// edges.
CWindowRect window_rect_of(vgc* g, const CImageRect& box) {
  CWindowRect r = CWindowRect(box, g->view).mNormalized();
  r.mExpandToPixelEdges(g->view);
  return r.mNormalized();
}

CWindowRect widened(CWindowRect r, int32_t by) {
  r.m_left -= by;
  r.m_bottom -= by;
  r.m_right += by;
  r.m_top += by;
  return r;
}

void expose_rect(const TaskTarget& t, const CWindowRect& r) {
  const Imgbox box = r.mNormalized().mToBox();
  skel_expose(t.window, t.g, &box);
}

void expose_selection(const TaskTarget& t) {
  const OverlaySelectedBounds b = COverlaySelectedBounds(t.root);
  if (b.valid) expose_rect(t, widened(window_rect_of(t.g, b.box), kOverlaySelectedMargin));
}

// The overlay a press hits, as selection goes: its proxy when it has one.
COverlay* hit_at(const TaskTarget& t, const CWindowPoint& point) {
  COverlay* hit = COverlayHitTest(t.root, t.g, point);
  for (int depth = 0; hit && hit->mGetSelectionProxy() && depth < kOverlayProxyChainLimit; ++depth)
    hit = hit->mGetSelectionProxy();
  return hit;
}

// A rotation turns image pixels about their centre: on pixels that are not
// square it would shear the shape.
bool pixels_are_square(vgc* g) {
  const float sx = g->view.image.size_x, sy = g->view.image.size_y;
  if (!(sx > 0) || !(sy > 0)) return false;
  return std::fabs(double(sx) / double(sy) - 1.0) <= kOverlayRotationAspectTolerance;
}

// A press on a handle of the selected overlay reshapes it (with shift,
// turns it).
void reshape(const TaskTarget& t, COverlay* hit, uint32_t state, const CWindowPoint& point) {
  const bool rotate = (state & OVERLAY_PRESS_SHIFT) != 0;
  if (rotate && !pixels_are_square(t.g)) {
    show_alert(ALERT_ALERT, "Unable to perform rotation.", "Pixel dimensions are different in x and y", t.window);
    return;
  }
  const CWindowRect before = hit->mGetWindowRect(t.g);
  if (rotate) hit->mDragRotate(t.window, t.g, point);
  else hit->mDragResize(t.window, t.g, point);
  vgi_invalidate_rect(t.g, before);
  overlay_audit_services().mAuditOverlay(t.item, rotate ? kOverlayAuditRotated : kOverlayAuditResized,
                                         OVERLAY_AUDIT_CATEGORY, hit);
}

// Drags the selection's box; a drag of at least the threshold moves the
// selected overlays by it.
void move_selection(const TaskTarget& t) {
  const OverlaySelectedBounds b = COverlaySelectedBounds(t.root);
  if (!b.valid) return;
  const CWindowRect before = window_rect_of(t.g, b.box);
  Imgbox box = before.mToBox();
  if (vgi_move_box(t.window, t.g, &box, 0) != 0) return;
  const CWindowDistance offset{box.first.x - before.m_left, box.first.y - before.m_bottom};
  if (std::abs(offset.m_x) < kOverlayMoveThreshold && std::abs(offset.m_y) < kOverlayMoveThreshold) return;
  COverlayTranslateSelected(t.root, CImageDistance(offset, t.g->view));
  if (OverlayContainer* c = t.root->mGetContainer()) c->mNotifyChanged();
  CWindowRect exposed = widened(before, kOverlayExposeMargin);
  const OverlaySelectedBounds now = COverlaySelectedBounds(t.root);
  if (now.valid) exposed.mUnion(widened(window_rect_of(t.g, now.box), kOverlaySelectedMargin));
  expose_rect(t, exposed);
}

// A press on no overlay: a rubber band selects what lies wholly inside it.
void band_select(const TaskTarget& t, uint32_t state, const CWindowPoint& point) {
  bool deselected = false;
  if (COverlayCountSelected(t.root) > 0 && !(state & OVERLAY_PRESS_SHIFT)) {
    COverlayDeselectAll(t.root, t.g, true);
    deselected = true;
  }
  Imgbox band{};
  if (vgi_rubber_band_box(t.window, t.g, &band, {point.m_x, point.m_y}, 0) == 0)
    COverlaySelectInRect(t.root, t.g, CWindowRect(band, true));
  if (COverlayCountSelected(t.root) > 0) expose_selection(t);
  else if (!deselected) return;
}

void select_task(const TaskTarget& t, uint32_t state, const CWindowPoint& point) {
  COverlay* hit = hit_at(t, point);
  if (!hit) {
    band_select(t, state, point);
    return;
  }
  if (hit->mIsSelected() && hit->mHitHandle(t.g, point)) {
    reshape(t, hit, state, point);
    return;
  }
  if (!hit->mIsSelected()) {
    if (!(state & OVERLAY_PRESS_SHIFT)) COverlayDeselectAll(t.root, t.g, true);
    hit->mSelect(t.g);
  }
  if (hit->mIsSelected() && (state & OVERLAY_PRESS_DOUBLE_CLICK)) {
    hit->mEditProperties(t.window, t.g);
    return;
  }
  if (state & OVERLAY_PRESS_CONTROL) duplicateSelectedOverlays(t.root, t.window);
  move_selection(t);
}

// The tasks that make an overlay: a press on an overlay selects; elsewhere
// the selection goes and the body makes one; the window is redrawn after.
template <class Body>
void making_task(const char* error, Gvrwin* window, uint32_t state, const CWindowPoint& point, Body body) {
  guarded(error, window, [&] {
    const TaskTarget t = target_of(window);
    if (!t.ready()) return;
    if (hit_at(t, point)) {
      select_task(t, state, point);
      return;
    }
    COverlayDeselectAll(t.root, t.g, true);
    body(t);
    skel_expose_all(t.window);
  });
}

void notify_changed(const TaskTarget& t) {
  if (OverlayContainer* c = t.root->mGetContainer()) c->mNotifyChanged();
}

// The drawing tasks: the shape is drawn and, when one resulted, selected
// and audited.
template <class Make>
void drawing_task(const char* error, Gvrwin* window, uint32_t state, const CWindowPoint& point, int32_t audit_code,
                  Make make) {
  making_task(error, window, state, point, [&](const TaskTarget& t) {
    COverlay* made = make(t);
    if (!made) return;
    made->mSelect(t.g);
    notify_changed(t);
    t.item->mAuditCommand(audit_code, OVERLAY_AUDIT_CATEGORY, {});
  });
}

// The volume tasks: the shape drawn goes into a new volume, which is
// audited with its label (the circle's as a line of its own).
template <class Make>
void volume_task(const char* error, Gvrwin* window, uint32_t state, const CWindowPoint& point, int32_t audit_code,
                 bool label_line, Make make) {
  making_task(error, window, state, point, [&](const TaskTarget& t) {
    COverlay* shape = make(t);
    if (!shape) return;
    CVolumeOverlay* volume = createVolumeOverlay(t.root, t.g, shape);
    if (!volume) return;
    const CRealRect area(volume->mGetBounds(), t.g->view.image);
    overlay_audit_services().mAuditCommandVolume(t.item, audit_code, OVERLAY_AUDIT_CATEGORY, area, volume,
                                                 label_line);
  });
}

}  // namespace

int32_t overlay_align_command(int32_t kind) {
  if (kind < 0 || kind >= int32_t(std::size(kAlignCommands))) return 0;
  return kAlignCommands[kind];
}

void Auto_SelectTask(Gvrwin* window, uint32_t state, const CWindowPoint& point) {
  guarded("Error in Auto_SelectTask.", window, [&] {
    const TaskTarget t = target_of(window);
    if (t.ready()) select_task(t, state, point);
  });
}

void Auto_LineTask(Gvrwin* window, uint32_t state, const CWindowPoint& point) {
  drawing_task("Error in Auto_LineTask.", window, state, point, kLineToolCode,
               [&](const TaskTarget& t) -> COverlay* { return createLineOverlay(t.window, point.m_x, point.m_y); });
}

void Auto_VolumeRectTask(Gvrwin* window, uint32_t state, const CWindowPoint& point) {
  volume_task("Error in Auto_VolumeRectTask.", window, state, point, kRectToolCode, false,
              [&](const TaskTarget& t) -> COverlay* { return createRectOverlay(t.window, point.m_x, point.m_y); });
}

void Auto_FreeHandTask(Gvrwin* window, uint32_t state, const CWindowPoint& point, int32_t code) {
  vgc* g = window ? window->gc : nullptr;
  if (g && (g->view.window.size_x > kOverlayFreeHandMaxZoomOut || g->view.window.size_y > kOverlayFreeHandMaxZoomOut)) {
    show_alert(ALERT_MESSAGE,
               "This image is zoomed out too far for\nyou to use the Free Hand tool effectively.", nullptr, window);
    return;
  }
  volume_task("Error in Auto_FreeHandTask.", window, state, point, code, false, [&](const TaskTarget& t) -> COverlay* {
    return createFreeHandOverlay(t.window, point.m_x, point.m_y);
  });
}

void Auto_ContourTask(Gvrwin* window, uint32_t state, const CWindowPoint& point, int32_t code) {
  volume_task("Error in Auto_ContourTask.", window, state, point, code, false, [&](const TaskTarget& t) -> COverlay* {
    return createContourOverlay(t.window, point.m_x, point.m_y);
  });
}

void Auto_RoundTask(Gvrwin* window, uint32_t state, const CWindowPoint& point) {
  volume_task("Error in Auto_RoundTask.", window, state, point, kCircleToolCode, true,
              [&](const TaskTarget& t) -> COverlay* { return createRoundOverlay(t.window, point.m_x, point.m_y); });
}

void Auto_EditTask(Gvrwin* window, uint32_t state, const CWindowPoint& point) {
  making_task("Error in Auto_EditTask.", window, state, point, [&](const TaskTarget& t) {
    const CWindowRect at(point.m_y, point.m_x, point.m_x, point.m_y);
    CTextOverlayPC* text = createTextOverlayAtWindowRect(t.root, at, t.g, nullptr, 0);
    if (!text) return;
    text->mEditProperties(t.window, t.g);
    if (text->mIsEmpty()) delete text;
    else notify_changed(t);
  });
}

void Auto_AlignTask(Gvrwin* window, int32_t kind) {
  guarded("Error in Auto_AlignTask.", window, [&] {
    const TaskTarget t = target_of(window);
    if (!t.ready()) return;
    const OverlaySelectedBounds b = COverlaySelectedBounds(t.root);
    if (!b.valid) return;
    CWindowRect exposed = widened(window_rect_of(t.g, b.box), kOverlayExposeMargin);
    COverlayAlignSelected(t.root, t.g, kind);
    if (OverlayContainer* c = t.root->mGetContainer()) c->mNotifyChanged();
    const OverlaySelectedBounds now = COverlaySelectedBounds(t.root);
    if (now.valid) exposed.mUnion(widened(window_rect_of(t.g, now.box), kOverlaySelectedMargin));
    expose_rect(t, exposed);
    std::string name = "UNKNOWN ALIGNMENT";
    if (const int32_t code = overlay_align_command(kind)) {
      MenuItemInfo info{};
      const bool known = app_commands().mMenuItem(code, &info) && info.text;
      name = known ? info.text : "Unknown command";
    }
    t.item->mAuditEntry(kOverlayAuditAligned, OVERLAY_AUDIT_CATEGORY, {kOverlayAlignedPrefix + name});
  });
}
