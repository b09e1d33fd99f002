/*
 * Draws, drags, hit-tests and saves a straight line whose two end pixels are its real data; the
 * box kept by the base overlay is derived from them and has to follow every change. Pointer work
 * runs in window space: an end is turned into the window position of its pixel centre, compared or
 * dragged there, and the result is turned back into an image pixel. The line tool's press handler
 * makes a line with both ends on the pressed pixel and lets the ordinary resize drag pull one of
 * them away.
 */
#include "overlays/line_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_record.h"
#include "window/commands/command_alerts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"
#include "window/services/command_services.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"

namespace {


// Top is the larger y, so the ends may come in either order: (10, 40) and (30, 20) give top 40,
// left 10, right 30, bottom 20.
CImageRect points_box(const CImagePoint& a, const CImagePoint& b) {
  return CImageRect(std::max(a.m_y, b.m_y), std::min(a.m_x, b.m_x), std::max(a.m_x, b.m_x), std::min(a.m_y, b.m_y));
}

// Keeps the real position when the pixel size changes: pixel 100 at size 0.5 becomes 100 * 0.5 /
// 0.25 = 200 at size 0.25, rounded to the nearest pixel.
int32_t scaled(int32_t v, float from, float to) { return int32_t(std::rint(double(v) * from / to)); }

}  // namespace

CWindowPoint overlay_pixel_centre(vgc* g, const CImagePoint& pixel) { return CWindowPoint(pixel, g->view, 0); }

bool overlay_near_handle(const CWindowPoint& handle, const CWindowPoint& point) {
  return std::abs(handle.m_x - point.m_x) <= kOverlayHandleTolerance &&
         std::abs(handle.m_y - point.m_y) <= kOverlayHandleTolerance;
}

bool overlay_window_has_image(Gvrwin* window) {
  if (window && window->mGetSlot(SLOT_CURRENT) && window->mGetSlot(SLOT_CURRENT)->item) return true;
  app_commands().mAlert(ALERT_ALERT, kCommandNeedsImage, "", window);
  return false;
}

CLineOverlay::CLineOverlay(CCompositeOverlay* parent, const CImagePoint& start, const CImagePoint& end)
    : COverlay(parent), m_start(start), m_end(end) {
  mSetBounds(points_box(start, end));
}

CLineOverlay::CLineOverlay(const CLineOverlay& source, CCompositeOverlay* parent)
    : COverlay(source, parent),
      m_start(source.m_start),
      m_end(source.m_end),
      m_arrowStart(source.m_arrowStart),
      m_arrowEnd(source.m_arrowEnd) {}

CLineOverlay::CLineOverlay(CCompositeOverlay* parent, const OverlaySave& record)
    : COverlay(parent),
      m_start(record.start.x, record.start.y),
      m_end(record.end.x, record.end.y),
      m_arrowStart(record.startArrow != 0),
      m_arrowEnd(record.endArrow != 0) {
  mSetColor(int32_t(record.color));
  mSetBounds(points_box(m_start, m_end));
}

COverlay* CLineOverlay::mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const {
  auto* copy = new CLineOverlay(*this, parent);
  // The copy still holds the source's pixels, so this call is what moves both ends and the box to
  // the target's scale; the arrows came with the copy constructor.
  copy->mSetPoints(CImagePoint(scaled(m_start.m_x, source.size_x, target.size_x), scaled(m_start.m_y, source.size_y, target.size_y)),
                   CImagePoint(scaled(m_end.m_x, source.size_x, target.size_x), scaled(m_end.m_y, source.size_y, target.size_y)));
  return copy;
}

COverlay* CLineOverlay::mClone(CCompositeOverlay* parent) const { return new CLineOverlay(*this, parent); }

void CLineOverlay::mSetPoints(const CImagePoint& start, const CImagePoint& end) {
  m_start = start;
  m_end = end;
  mSetBounds(points_box(start, end));
}

void CLineOverlay::mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) {
  if (!g) return;
  const CWindowPoint ws = overlay_pixel_centre(g, m_start), we = overlay_pixel_centre(g, m_end);
  // The end first: a new line has both ends under the pointer, and its end
  // is the one that follows.
  const bool end = overlay_near_handle(we, grab);
  if (!end && !overlay_near_handle(ws, grab)) return;
  const CWindowPoint fixed = end ? ws : we;
  Imgloc moving{grab.m_x, grab.m_y};
  // A negative answer leaves both ends as they were. For a line being created the ends are then
  // still equal, and createLineOverlay drops it.
  if (vgi_rubber_line(window, g, {fixed.m_x, fixed.m_y}, &moving, 0) < 0) return;
  const CImagePoint moved(CWindowPoint(moving.x, moving.y), g->view);
  if (end)
    mSetPoints(m_start, moved);
  else
    mSetPoints(moved, m_end);
  // In this mode mDrawShape writes a length label beside the line, so the whole window is
  // repainted.
  if (window && skmenu_validation_enabled()) skel_expose_all(window);
}

void CLineOverlay::mTranslate(int32_t dx, int32_t dy) {
  m_start = CImagePoint(m_start.m_x + dx, m_start.m_y + dy);
  m_end = CImagePoint(m_end.m_x + dx, m_end.m_y + dy);
  // The ends are shifted above because the base call cannot reach them; both steps must use the
  // same offsets or the box and the line part.
  COverlay::mTranslate(dx, dy);
}

bool CLineOverlay::mHitHandle(vgc* g, const CWindowPoint& point) {
  if (!g) return false;
  return overlay_near_handle(overlay_pixel_centre(g, m_start), point) || overlay_near_handle(overlay_pixel_centre(g, m_end), point);
}

void CLineOverlay::mDescribe(OverlaySave& record) const {
  // The base fills the record first, so that the type set below is the one that stays.
  COverlay::mDescribe(record);
  record.eType = OVERLAY_TYPE_LINE;
  record.start = {m_start.m_x, m_start.m_y};
  record.end = {m_end.m_x, m_end.m_y};
  record.startArrow = m_arrowStart ? 1 : 0;
  record.endArrow = m_arrowEnd ? 1 : 0;
}

int CLineOverlay::mDrawHandles(vgc* g) {
  if (!g) return 0;
  for (const CImagePoint& p : {m_start, m_end}) {
    const CWindowPoint w = overlay_pixel_centre(g, p);
    vgi_circle(g, w.m_x, w.m_y, kOverlayHandleRadius);
  }
  return 0;
}

bool CLineOverlay::mArrowHead(vgc* g, const CImagePoint& from, const CImagePoint& tip, Crdloc out[3]) {
  const CWindowPoint wf = overlay_pixel_centre(g, from), wt = overlay_pixel_centre(g, tip);
  const Crdloc f = crd_pixel_to_real({wf.m_x, wf.m_y}, g->view.window);
  const Crdloc t = crd_pixel_to_real({wt.m_x, wt.m_y}, g->view.window);
  const double dx = double(t.x) - f.x, dy = double(t.y) - f.y, len = std::hypot(dx, dy);
  // Two equal points give no direction to divide by. Written as a negation, the test turns a NaN
  // length away too.
  if (!(len > 0)) return false;
  const double ux = dx / len, uy = dy / len;
  // The base lies one arrow length back from the tip and the wings stand at right angles to it:
  // from (0, 0) to a tip at (100, 0) the base is (88, 0) and the wings are (88, 8) and (88, -8).
  const double bx = t.x - kLineArrowLength * ux, by = t.y - kLineArrowLength * uy;
  const double px = -uy * kLineArrowHalfWidth, py = ux * kLineArrowHalfWidth;
  out[0] = t;
  out[1] = {float(bx + px), float(by + py)};
  out[2] = {float(bx - px), float(by - py)};
  return true;
}

void CLineOverlay::mDrawShape(vgc* g) {
  if (!g) return;
  vgi_image_line(g, m_start.m_x, m_start.m_y, m_end.m_x, m_end.m_y);
  Crdloc head[3];
  // A head points out of the line, so the one at the start takes the end as the point it comes
  // from.
  if (m_arrowStart && mArrowHead(g, m_end, m_start, head)) vgi_world_fill_polygon(g, head, 3);
  if (m_arrowEnd && mArrowHead(g, m_start, m_end, head)) vgi_world_fill_polygon(g, head, 3);
  if (!skmenu_validation_enabled()) return;
  // Measured in image units and not in window units, so zooming leaves the length alone: a real
  // distance of 2.5 is shown as 250.0 um.
  const Crdloc a = crd_pixel_to_real({m_start.m_x, m_start.m_y}, g->view.image);
  const Crdloc b = crd_pixel_to_real({m_end.m_x, m_end.m_y}, g->view.image);
  const double length = std::hypot(double(b.x) - a.x, double(b.y) - a.y) * kLineLengthScale;
  char text[64];
  std::snprintf(text, sizeof text, "Length = %.1f um", length);
  const CWindowPoint wa = overlay_pixel_centre(g, m_start), wb = overlay_pixel_centre(g, m_end);
  const Crdloc ra = crd_pixel_to_real({wa.m_x, wa.m_y}, g->view.window), rb = crd_pixel_to_real({wb.m_x, wb.m_y}, g->view.window);
  const vgc_color colour = vgi_set_color(g, LINE_LABEL_COLOR);
  const vgc_color background = vgi_set_background(g, LINE_LABEL_BACKGROUND);
  // Starts one window pixel to the right of the rightmost end, at the larger of the two y values.
  vgi_world_text(g, std::max(ra.x, rb.x) + g->view.window.size_x, std::max(ra.y, rb.y), text);
  vgi_restore_background(g, background);
  vgi_restore_color(g, colour);
}

bool CLineOverlay::mContainsPoint(vgc* g, const CWindowPoint& point) {
  if (!g) return false;
  const int32_t m = kOverlayHitMargin;
  // The line counts as hit when it crosses the edge of this square around the pointer, so a thin
  // line can be picked without landing on it exactly.
  const CWindowRect square(point.m_y + m, point.m_x - m, point.m_x + m, point.m_y - m);
  return square.mOutlineCrosses(CWindowLine(overlay_pixel_centre(g, m_start), overlay_pixel_centre(g, m_end)));
}

void CLineOverlay::mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) {
  if (window) gvrwin_set_cursor(window, mIsSelected() && mHitHandle(g, point) ? OVERLAY_CURSOR_HANDLE : OVERLAY_CURSOR_OVER);
  COverlay::mShowHover(window, g, point);
}

CLineOverlay* createLineOverlay(Gvrwin* window, int32_t x, int32_t y) {
  if (!overlay_window_has_image(window)) return nullptr;
  CLineOverlay* line = nullptr;
  try {
    CRootOverlay* root = overlay_window_root(window);
    vgc* g = window->gc;
    if (!root || !g) return nullptr;
    const CImagePoint at(CWindowPoint(x, y), g->view);
    line = new CLineOverlay(root, at, at);
    line->mDragResize(window, g, CWindowPoint(x, y));
    // Equal ends mean that the drag was refused or came back to the pressed pixel, so there is no
    // line to keep.
    if (line->mStart() == line->mEnd()) {
      vgi_beep(g);
      delete line;
      return nullptr;
    }
    line->mDraw(g);
    return line;
  } catch (const std::exception&) {
  } catch (const CTLException&) {
  }
  // Reached only after an exception; the pointer is still null when nothing had been made, and
  // deleting null does nothing.
  delete line;
  return nullptr;
}
