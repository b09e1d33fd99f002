/*
 * Implements the rectangle, circle and contour shapes drawn over an image, and the press handlers
 * that create them. Each shape keeps its outline in the free-hand base class; the rectangle also
 * keeps a frame, an angle with its cosine and sine, and four corners, which must change together
 * with the outline. Dragging goes through vgi_drag, whose step functions draw a band in phase 1
 * and draw it again in restore mode in the other phase, sharing a record on the caller's stack.
 * Contours are traced along the edges between pixels, either from an image buffer or from plain
 * rows of values. The press handlers return null when no shape results.
 */
#include "overlays/shape_overlays.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <utility>

#include "detection/point_path.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "overlays/line_overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_record.h"
#include "window/commands/message_line.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"
#include "workset/scans/image_access.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;
constexpr double kDegree = kPi / 180;
constexpr const char* kShapeNoMemory = "Insufficient memory.";
// The corner of a pixel that a lattice point is: its lower left.
constexpr int kLowerLeftCorner = 1;

CWindowPoint corner_window(vgc* g, const CImagePoint& c) { return CWindowPoint(c, g->view, kLowerLeftCorner); }

PointPathPtr make_path(const char* name) {
  PointPathPtr path = path_make(name, "Path");
  if (!path) throw CTLMemoryException(kShapeNoMemory);
  return path;
}

int32_t rint32(double v) { return int32_t(std::lrint(v)); }

// Orders points by height and then from left to right, so a level lower side yields its left end.
bool lower(const CWindowPoint& a, const CWindowPoint& b) { return a.m_y < b.m_y || (a.m_y == b.m_y && a.m_x < b.m_x); }

}  // namespace

// ---------------------------------------------------------------------------
// CRotatedRectOverlay

double CRotatedRectOverlay::mReduce(double angle, bool keep_right_angle) {
  // Takes off right angles until the angle lies in the first quadrant: 200 degrees becomes 20. The
  // flag decides what an angle of exactly kHalfPi does: it stays when the flag is set and becomes
  // 0 otherwise. A negative angle is returned as it is.
  if (keep_right_angle)
    while (angle > kHalfPi) angle -= kHalfPi;
  else
    while (angle >= kHalfPi) angle -= kHalfPi;
  return angle;
}

CRotatedRectOverlay::CRotatedRectOverlay(CCompositeOverlay* parent, const CImageRect& frame)
    : CFreeHandOverlay(parent), m_frame(frame) {
  mComputeCorners();
  CLasso outline;
  outline.mSetRect(frame);
  // A frame that yields no outline still gets bounds, since createRectOverlay starts from a frame
  // of a single point and lets the drag enlarge it.
  if (outline.mIsEmpty())
    mSetBounds(frame);
  else
    mReplaceOutline(outline);
}

CRotatedRectOverlay::CRotatedRectOverlay(const CRotatedRectOverlay& source, CCompositeOverlay* parent)
    : CFreeHandOverlay(source, parent),
      m_frame(source.m_frame),
      m_angle(source.m_angle),
      m_cos(source.m_cos),
      m_sin(source.m_sin) {
  std::copy(source.m_corners, source.m_corners + 4, m_corners);
}

COverlay* CRotatedRectOverlay::mClone(CCompositeOverlay* parent) const { return new CRotatedRectOverlay(*this, parent); }

// The angle is kept and only the frame is scaled. If the scaled frame has no outline, for instance
// because its width came to 0, the copy takes the unscaled frame back, which still matches the
// outline it copied from this rectangle.
COverlay* CRotatedRectOverlay::mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const {
  auto* copy = new CRotatedRectOverlay(*this, parent);
  copy->m_frame = m_frame.mScale(source, target);
  copy->mComputeCorners();
  if (!copy->mRebuildOutline()) {
    copy->m_frame = m_frame;
    copy->mComputeCorners();
  }
  return copy;
}

// Puts back the frame, angle and corners but not the outline. That is enough because
// mRebuildOutline replaces the outline as its last step, after everything that can make it return
// false.
void CRotatedRectOverlay::mRestore(const Saved& s) {
  m_frame = s.frame;
  m_angle = s.angle;
  m_cos = s.cos;
  m_sin = s.sin;
  std::copy(s.corners, s.corners + 4, m_corners);
}

// Turns the frame about its lower left corner by the reduced angle. A 10 x 4 frame at the origin
// and 30 degrees has the side vectors (9, 5) and (-2, 3), so its vertices are (0, 0), (9, 5), (7,
// 8) and (-2, 3). Both vectors are rounded before they are added, which keeps opposite sides
// equal.
void CRotatedRectOverlay::mComputeCorners() {
  const int32_t w = m_frame.m_right - m_frame.m_left, h = m_frame.m_top - m_frame.m_bottom;
  const CImagePoint a(m_frame.m_left, m_frame.m_bottom);
  const CImagePoint rw(rint32(w * m_cos), rint32(w * m_sin)), rh(-rint32(h * m_sin), rint32(h * m_cos));
  const CImagePoint v[4] = {a, CImagePoint(a.m_x + rw.m_x, a.m_y + rw.m_y),
                            CImagePoint(a.m_x + rw.m_x + rh.m_x, a.m_y + rw.m_y + rh.m_y),
                            CImagePoint(a.m_x + rh.m_x, a.m_y + rh.m_y)};
  // The frame knows only the angle within a quadrant, so the full angle picks which vertex is C0.
  // At 120 degrees the vertices are those of 30 degrees, but C0 is the second one. C0 and C3 are
  // opposite corners in every quadrant, and so are C1 and C2.
  const int q = m_angle < kHalfPi ? 0 : m_angle < kPi ? 1 : m_angle < 3 * kHalfPi ? 2 : 3;
  // The outline runs C0, C1, C3, C2: the vertices in turn from the q-th.
  m_corners[0] = v[q % 4];
  m_corners[1] = v[(q + 1) % 4];
  m_corners[3] = v[(q + 2) % 4];
  m_corners[2] = v[(q + 3) % 4];
}

bool CRotatedRectOverlay::mRebuildOutline() {
  // A rectangle without width or height is refused. (Its diagonal C0 C3
  // may well be upright or level: a 30 x 12 frame at 68 degrees has one.)
  if (m_frame.m_right == m_frame.m_left || m_frame.m_top == m_frame.m_bottom) return false;
  PointPathPtr path = make_path("Rectangle");
  // Walks the perimeter and returns to C0 to close it; the order 0, 1, 2, 3 would cross the
  // rectangle.
  for (int i : {0, 1, 3, 2, 0})
    if (path_line_to(path.get(), m_corners[i].m_x, m_corners[i].m_y) < 0) return false;
  CLasso outline(*path);
  if (outline.mIsEmpty()) return false;
  mReplaceOutline(outline);
  return true;
}

// Changes the frame at an unchanged angle. If no outline can be built, the earlier state returns
// and the answer is false.
bool CRotatedRectOverlay::mSetFrame(const CImageRect& frame) {
  const Saved before = mSave();
  m_frame = frame;
  mComputeCorners();
  if (!mRebuildOutline()) {
    mRestore(before);
    return false;
  }
  return true;
}

// Turns the rectangle about its centre to an absolute angle, rounded to whole degrees. The corners
// are worked out around the centre, the lowest of them becomes the lower left of the new frame,
// and mTakeFrame derives the rest from it.
bool CRotatedRectOverlay::mRotateTo(double angle) {
  const Saved before = mSave();
  angle = std::rint(angle / kDegree) * kDegree;
  // C0 and C3 are opposite, so their midpoint is the centre. It is summed as double, which avoids
  // integer overflow and keeps a half pixel.
  const double cx = (double(m_corners[0].m_x) + m_corners[3].m_x) / 2, cy = (double(m_corners[0].m_y) + m_corners[3].m_y) / 2;
  const int32_t w = m_frame.m_right - m_frame.m_left, h = m_frame.m_top - m_frame.m_bottom;
  const double hw = w / 2.0, hh = h / 2.0;
  // In the first and third quadrants the side from C0 to C1 is the frame's width, in the other two
  // its height. This decides which half side the diagonal's angle ca is measured from.
  const bool straight = m_angle < kHalfPi || (m_angle >= kPi && m_angle < 3 * kHalfPi);
  const double ca = straight ? std::atan2(hh, hw) : std::atan2(hw, hh), hd = std::hypot(hw, hh);
  const double r1x = hd * std::cos(ca + angle), r1y = hd * std::sin(ca + angle);
  const double r2x = hd * std::cos(angle - ca), r2y = hd * std::sin(angle - ca);
  const double px[4] = {cx - r1x, cx + r2x, cx + r1x, cx - r2x}, py[4] = {cy - r1y, cy + r2y, cy + r1y, cy - r2y};
  int low = 0;
  for (int i = 1; i < 4; ++i) {
    // Compares rounded coordinates, because tiny differences between computed heights would
    // otherwise choose either end of a level side.
    const int32_t yi = rint32(py[i]), yl = rint32(py[low]);
    if (yi < yl || (yi == yl && rint32(px[i]) < rint32(px[low]))) low = i;
  }
  while (angle < 0) angle += 2 * kPi;
  while (angle >= 2 * kPi) angle -= 2 * kPi;
  const int32_t left = rint32(px[low]), bottom = rint32(py[low]);
  // The frame's width is always the side within the first quadrant, so it changes places with the
  // height when the number of quadrants crossed is odd. A 30 x 12 frame going from 30 to 120
  // degrees becomes 12 x 30. The remainder of a negative odd number is -1, hence the test against
  // 0.
  const long turns = long(std::trunc(m_angle / kHalfPi)) - long(std::trunc(angle / kHalfPi));
  const bool swap = (turns % 2) != 0;
  const int32_t nw = swap ? h : w, nh = swap ? w : h;
  return mTakeFrame(before, CImageRect(bottom + nh, left, left + nw, bottom), angle);
}

// The caller must take the saved state before it changes anything, as it is what a failure
// restores. The full angle is stored, but the cosine and sine belong to the angle reduced to its
// quadrant, as mComputeCorners expects.
bool CRotatedRectOverlay::mTakeFrame(const Saved& before, const CImageRect& frame, double angle) {
  m_frame = frame;
  m_angle = angle;
  const double phi = mReduce(angle, false);
  m_cos = std::cos(phi);
  m_sin = std::sin(phi);
  mComputeCorners();
  if (!mRebuildOutline()) {
    mRestore(before);
    return false;
  }
  return true;
}

bool CRotatedRectOverlay::mSetFrameAndAngle(const CImageRect& frame, double angle) {
  // An infinite or undefined angle would pass through the arithmetic below and spoil the corners,
  // so it is refused first.
  if (!std::isfinite(angle)) return false;
  const Saved before = mSave();
  // The remainder is taken first and the result rounded to whole degrees, then moved into 0 up to
  // a full turn: -90.2 degrees becomes -90 and then 270.
  angle = std::rint(std::fmod(angle, 2 * kPi) / kDegree) * kDegree;
  if (angle < 0) angle += 2 * kPi;
  if (angle >= 2 * kPi) angle = 0;
  return mTakeFrame(before, frame, angle);
}

// Builds the rectangle that has the anchor and the pointer as opposite corners and keeps the
// present direction of the sides. The line between them is split into a part along the width and a
// part across it, either of which may be negative. The result is false if mSetFrame refuses the
// size.
bool CRotatedRectOverlay::mResizeSpan(vgc* g, const CWindowPoint& anchor, const CWindowPoint& pointer) {
  if (!g) return false;
  const double vx = double(pointer.m_x) - anchor.m_x, vy = double(pointer.m_y) - anchor.m_y;
  const double d = std::hypot(vx, vy), theta = std::atan2(vy, vx), phi = std::atan2(m_sin, m_cos);
  const double along = d * std::cos(theta - phi), across = d * std::sin(theta - phi);
  const CWindowPoint b(anchor.m_x + rint32(along * std::cos(phi)), anchor.m_y + rint32(along * std::sin(phi)));
  const CWindowPoint e(anchor.m_x - rint32(across * std::sin(phi)), anchor.m_y + rint32(across * std::cos(phi)));
  // The frame starts at the lowest of the four corners, wherever the pointer was dragged. At angle
  // 0, anchor (100, 100) and pointer (60, 130) give along -40 and across 30, so the lowest corner
  // is (60, 100).
  CWindowPoint l = anchor;
  for (const CWindowPoint& p : {b, pointer, e})
    if (lower(p, l)) l = p;
  // The sizes count both end pixels and the frame takes one off again: a part of -40 gives width
  // 41, and the frame runs from 60 to 100.
  const int32_t width = rint32(std::fabs(along) + 1), height = rint32(std::fabs(across) + 1);
  const CImageRect frame(CWindowRect(l.m_y + height - 1, l.m_x, l.m_x + width - 1, l.m_y), g->view);
  return mSetFrame(frame);
}

bool CRotatedRectOverlay::mChooseAnchor(vgc* g, const CWindowPoint& press, CWindowPoint* anchor) const {
  static constexpr int kOrder[4] = {3, 0, 1, 2}, kOpposite[4] = {3, 2, 1, 0};
  // The corner opposite the pressed handle stays fixed during a resize. C3 is tried first, so when
  // several handles lie within reach of the press, C0 becomes the anchor.
  for (int i : kOrder)
    if (overlay_near_handle(corner_window(g, m_corners[i]), press)) {
      *anchor = corner_window(g, m_corners[kOpposite[i]]);
      return true;
    }
  // A frame of one point has all its corners in the same place, so C0 can serve as the anchor even
  // when no handle is near the press.
  if (m_frame.m_right == m_frame.m_left && m_frame.m_top == m_frame.m_bottom) {
    *anchor = corner_window(g, m_corners[0]);
    return true;
  }
  return false;
}

namespace {

// State shared between mDragResize and its step function. The field moved stays true once the
// pointer has left the grab point, even if it comes back.
struct RectDrag {
  CRotatedRectOverlay* rect;
  CWindowPoint anchor;
  CWindowPoint last;
  bool moved = false;
};

// The band: anchor, the pointer and the two corners between them along the
// rectangle's sides.
void draw_span(vgc* g, const RectDrag& d) {
  const double vx = double(d.last.m_x) - d.anchor.m_x, vy = double(d.last.m_y) - d.anchor.m_y;
  const double len = std::hypot(vx, vy), theta = std::atan2(vy, vx), phi = std::atan2(d.rect->mSin(), d.rect->mCos());
  const double along = len * std::cos(theta - phi), across = len * std::sin(theta - phi);
  const Imgloc quad[5] = {{d.anchor.m_x, d.anchor.m_y},
                          {d.anchor.m_x + rint32(along * std::cos(phi)), d.anchor.m_y + rint32(along * std::sin(phi))},
                          {d.last.m_x, d.last.m_y},
                          {d.anchor.m_x - rint32(across * std::sin(phi)), d.anchor.m_y + rint32(across * std::cos(phi))},
                          {d.anchor.m_x, d.anchor.m_y}};
  vgi_polyline(g, 5, quad);
}

// Phase 1 notes the pointer and draws the band. The other phase draws the same band in restore
// mode, so d.last must not change between the two calls; the earlier mode is set again afterwards.
int rect_drag_step(int phase, Gvrwin*, vgc* g, void* record, Imgloc* point) {
  auto& d = *static_cast<RectDrag*>(record);
  if (phase == 1) {
    const CWindowPoint p(point->x, point->y);
    if (!(p == d.last)) {
      d.last = p;
      d.moved = true;
    }
    draw_span(g, d);
  } else {
    const int restore = vgi_set_restore_mode(g, true);
    draw_span(g, d);
    vgi_set_restore_mode(g, restore == 1);
  }
  return 0;
}

// The field start holds the pointer's direction at the previous step, not at the beginning of the
// drag; turned collects the changes.
struct RotateDrag {
  CWindowPoint centre;
  double start = 0;
  double turned = 0;
  bool moved = false;
};

int rotate_drag_step(int phase, Gvrwin*, vgc*, void* record, Imgloc* point) {
  auto& d = *static_cast<RotateDrag*>(record);
  if (phase != 1) return 0;
  const double a = std::atan2(double(point->y) - d.centre.m_y, double(point->x) - d.centre.m_x);
  if (a != d.start) {
    // When the pointer crosses the line where atan2 jumps from 180 to -180 degrees, a full turn
    // too much or too little is added. Going from 179 to -179 adds -358 instead of 2, and
    // mRotateTo's wrapping into one turn makes the two equal.
    d.turned += a - d.start;
    d.start = a;
    d.moved = true;
  }
  return 0;
}

}  // namespace

// Resizes after the drag has ended; until then only the band moves. A press that never moves
// leaves the rectangle as it was, and so does a final size that mResizeSpan cannot use.
void CRotatedRectOverlay::mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) {
  if (!g) return;
  RectDrag d{this, {}, grab};
  if (!mChooseAnchor(g, grab, &d.anchor)) return;
  Imgloc p{grab.m_x, grab.m_y};
  vgi_drag(window, g, &p, &rect_drag_step, &d, 0, OVERLAY_CURSOR_HANDLE);
  if (!d.moved) return;
  mResizeSpan(g, d.anchor, d.last);
  if (window) skel_expose_all(window);
}

// The direction of the pointer is measured from the centre in window coordinates, and the total
// turn is added to the present angle. No band is drawn: the rectangle takes its new position after
// the drag.
void CRotatedRectOverlay::mDragRotate(Gvrwin* window, vgc* g, const CWindowPoint& grab) {
  if (!g) return;
  const CWindowPoint a = corner_window(g, m_corners[0]), b = corner_window(g, m_corners[3]);
  RotateDrag d{CWindowPoint((a.m_x + b.m_x) / 2, (a.m_y + b.m_y) / 2)};
  d.start = std::atan2(double(grab.m_y) - d.centre.m_y, double(grab.m_x) - d.centre.m_x);
  Imgloc p{grab.m_x, grab.m_y};
  vgi_drag(window, g, &p, &rotate_drag_step, &d, 0, OVERLAY_CURSOR_ROTATE);
  if (!d.moved) return;
  mRotateTo(m_angle + d.turned);
  if (window) skel_expose_all(window);
}

// Takes the other rectangle's size and angle but keeps this one's place: the copied geometry is
// moved until the centres of the bounds agree. The offsets are worked out before mReplaceOutline,
// as that changes this overlay's bounds.
void CRotatedRectOverlay::mMatchShape(const COverlay& other) {
  if (&other == this || other.mKind() != OverlayKind::RotatedRect) return;
  const auto* o = dynamic_cast<const CRotatedRectOverlay*>(&other);
  if (!o) return;
  const CImageRect& mine = mGetBounds();
  const CImageRect& theirs = o->mGetBounds();
  const int32_t dx = (mine.m_left + (mine.m_right - mine.m_left) / 2) - (theirs.m_left + (theirs.m_right - theirs.m_left) / 2);
  const int32_t dy = (mine.m_bottom + (mine.m_top - mine.m_bottom) / 2) - (theirs.m_bottom + (theirs.m_top - theirs.m_bottom) / 2);
  m_frame = o->m_frame;
  m_angle = o->m_angle;
  m_cos = o->m_cos;
  m_sin = o->m_sin;
  std::copy(o->m_corners, o->m_corners + 4, m_corners);
  mReplaceOutline(o->mOutline());
  mTranslate(dx, dy);
}

// The frame, the corners and the outline must move by the same amount, since handles are drawn
// from the corners while the base class holds the outline.
void CRotatedRectOverlay::mTranslate(int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return;
  m_frame = CImageRect(m_frame.m_top + dy, m_frame.m_left + dx, m_frame.m_right + dx, m_frame.m_bottom + dy);
  for (CImagePoint& c : m_corners) c = CImagePoint(c.m_x + dx, c.m_y + dy);
  CFreeHandOverlay::mTranslate(dx, dy);
}

bool CRotatedRectOverlay::mHitHandle(vgc* g, const CWindowPoint& point) {
  if (!g) return false;
  for (const CImagePoint& c : m_corners)
    if (overlay_near_handle(corner_window(g, c), point)) return true;
  return false;
}

// The base class fills the record first, and the type is then set to this shape's own. The box
// saved is the unturned frame, not the bounds of the outline, so it describes the rectangle only
// together with the saved angle.
void CRotatedRectOverlay::mDescribe(OverlaySave& record) const {
  CFreeHandOverlay::mDescribe(record);
  record.eType = OVERLAY_TYPE_ROTATED_RECT;
  record.rotationAngle = m_angle;
  record.where = Imgbox{{m_frame.m_left, m_frame.m_bottom}, {m_frame.m_right, m_frame.m_top}};
}

int CRotatedRectOverlay::mDrawHandles(vgc* g) {
  if (!g) return 0;
  for (const CImagePoint& c : m_corners) {
    const CWindowPoint w = corner_window(g, c);
    vgi_circle(g, w.m_x, w.m_y, kOverlayHandleRadius);
  }
  return 0;
}

void CRotatedRectOverlay::mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) {
  if (window) gvrwin_set_cursor(window, mIsSelected() && mHitHandle(g, point) ? OVERLAY_CURSOR_HANDLE : OVERLAY_CURSOR_OVER);
  COverlay::mShowHover(window, g, point);
}

// ---------------------------------------------------------------------------
// CRoundOverlay

CRoundOverlay::CRoundOverlay(CCompositeOverlay* parent, const CLasso& circle) : CFreeHandOverlay(parent) {
  mReplaceOutline(circle);
}

CRoundOverlay::CRoundOverlay(const CRoundOverlay& source, CCompositeOverlay* parent) : CFreeHandOverlay(source, parent) {}

COverlay* CRoundOverlay::mClone(CCompositeOverlay* parent) const { return new CRoundOverlay(*this, parent); }

// Derived from the width of the bounds and not stored: bounds from 10 to 30 give (20 + 1) / 2 =
// 10.
uint16_t CRoundOverlay::mRadius() const {
  const CImageRect& b = mGetBounds();
  return uint16_t((b.m_right - b.m_left + 1) / 2);
}

COverlay* CRoundOverlay::mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const {
  auto* copy = new CRoundOverlay(*this, parent);
  // Converts the radius by the two pixel sizes: radius 10 with size_x 0.5 and inverse_x 4 gives
  // 20. It is clamped before the cast, since a larger value would wrap around in 16 bits.
  const long r = std::lrint(double(mRadius()) * source.size_x * target.inverse_x);
  copy->mSetCircle(uint16_t(std::clamp(r, 0L, 0xffffL)));
  return copy;
}

// Takes over only the radius, computed from the other's bounds in the way mRadius does.
void CRoundOverlay::mMatchShape(const COverlay& other) {
  if (&other == this || other.mKind() != OverlayKind::Round) return;
  const CImageRect& b = other.mGetBounds();
  mSetCircle(uint16_t((b.m_right - b.m_left + 1) / 2));
}

// The distance in image pixels from the centre of the bounds to the point, cut down to a whole
// number: an offset of (5, 5) is 7.07 and gives 7. The limit keeps the cast within 16 bits.
uint16_t CRoundOverlay::mRadiusTo(vgc* g, const CWindowPoint& point) const {
  const CImageRect& b = mGetBounds();
  const CImagePoint at(point, g->view);
  const double dx = double(at.m_x) - (b.m_left + (b.m_right - b.m_left) / 2);
  const double dy = double(at.m_y) - (b.m_bottom + (b.m_top - b.m_bottom) / 2);
  return uint16_t(std::min(std::trunc(std::hypot(dx, dy)), double(0xffff)));
}

namespace {

struct RadiusDrag {
  CRoundOverlay* round;
  CLasso circle;
  CWindowPoint last;
};

// Each phase 1 call builds the circle around the overlay's unchanged centre, because the overlay's
// own outline is not replaced until the drag is over. The other phase draws that same circle in
// restore mode.
int radius_drag_step(int phase, Gvrwin*, vgc* g, void* record, Imgloc* point) {
  auto& d = *static_cast<RadiusDrag*>(record);
  if (phase == 1) {
    d.last = CWindowPoint(point->x, point->y);
    const CImageRect& b = d.round->mGetBounds();
    d.circle.mMakeCircle(CImagePoint(b.m_left + (b.m_right - b.m_left) / 2, b.m_bottom + (b.m_top - b.m_bottom) / 2),
                         d.round->mRadiusTo(g, d.last));
    d.circle.mDraw(g);
  } else {
    const int restore = vgi_set_restore_mode(g, true);
    d.circle.mDraw(g);
    vgi_set_restore_mode(g, restore == 1);
  }
  return 0;
}

}  // namespace

void CRoundOverlay::mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) {
  if (!g) return;
  RadiusDrag d{this, {}, grab};
  Imgloc p{grab.m_x, grab.m_y};
  vgi_drag(window, g, &p, &radius_drag_step, &d, 0, OVERLAY_CURSOR_HANDLE);
  // The circle is still empty if no step ran or none gave an area; the overlay then keeps its
  // outline.
  if (!d.circle.mIsEmpty()) mReplaceOutline(d.circle);
}

void CRoundOverlay::mDescribe(OverlaySave& record) const {
  CFreeHandOverlay::mDescribe(record);
  record.eType = OVERLAY_TYPE_ROUND;
}

void CRoundOverlay::mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) {
  if (window) gvrwin_set_cursor(window, mIsSelected() && mHitHandle(g, point) ? OVERLAY_CURSOR_HANDLE : OVERLAY_CURSOR_OVER);
  COverlay::mShowHover(window, g, point);
}

// ---------------------------------------------------------------------------
// Contours

namespace {

// Steps along the lattice by direction: 0 to the right, 1 up, 2 to the left, 3 down. The next
// direction is therefore a left turn and the previous one a right turn.
constexpr int32_t kStep[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
// The pixel ahead and to the left of a vertex in each direction.
constexpr int32_t kAheadLeft[4][2] = {{0, 0}, {-1, 0}, {-1, -1}, {0, -1}};
int next_dir(int d) { return (d + 1) % 4; }
// Adds 3 rather than subtracting 1, so the remainder never becomes negative: direction 0 gives 3.
int prev_dir(int d) { return (d + 3) % 4; }

// A pixel's value, or false outside the image (below every level).
struct AccessPixels {
  const ImageAccess& image;
  bool operator()(const CImagePoint& p, int32_t* value) const {
    if (!image.mContainsPoint(p)) return false;
    *value = image.mPixelAtPoint(p);
    return true;
  }
};
struct RowPixels {
  const ContourPixels& image;
  bool operator()(const CImagePoint& p, int32_t* value) const {
    // Rows follow each other without gaps, so pixel (x, y) is found at y * width + x. The product
    // is taken in size_t, which keeps it from overflowing an int on large images.
    if (!image.values || p.m_x < 0 || p.m_y < 0 || p.m_x >= image.width || p.m_y >= image.height) return false;
    *value = image.values[size_t(p.m_y) * size_t(image.width) + size_t(p.m_x)];
    return true;
  }
};

// Tests the pixel ahead and to the left when leaving v in direction d. With prev_dir(d) the same
// call tests the pixel ahead and to the right. A pixel outside the image fails at any level, so a
// contour can run along the image's border.
template <class Pixels>
bool at_least(const Pixels& pixels, const CImagePoint& v, int d, int32_t level) {
  int32_t value = 0;
  return pixels(CImagePoint(v.m_x + kAheadLeft[d][0], v.m_y + kAheadLeft[d][1]), &value) && value >= level;
}

void widen(ContourBox* box, const CImagePoint& v) {
  box->min_x = std::min(box->min_x, v.m_x);
  box->min_y = std::min(box->min_y, v.m_y);
  box->max_x = std::max(box->max_x, v.m_x);
  box->max_y = std::max(box->max_y, v.m_y);
}

}  // namespace

namespace {

// Traces the border of the region at or above a level, keeping the region on the left. The level
// is the largest of the four pixels around the start vertex. It is passed back even when the
// vertex is then refused, and is -1 if none of the four has a value of 0 or more.
template <class Pixels>
int follow(const Pixels& image, const CImagePoint& start, PointPath* path, ContourBox* box, int32_t* level) {
  if (!path || !path->points) return CONTOUR_REFUSED;
  int32_t t = -1;
  int best = -1;
  for (int k = 0; k < 4; ++k) {
    int32_t value = 0;
    if (image(CImagePoint(start.m_x + kAheadLeft[k][0], start.m_y + kAheadLeft[k][1]), &value) && value > t) {
      t = value;
      best = k;
    }
  }
  if (level) *level = t;
  // Looks clockwise from the brightest pixel for one below the level. If the four are 50, 50, 20
  // and 10 in direction order, best is 0, e is 3 and the first step goes in direction 0, with 50
  // on its left and 10 on its right. Four equal pixels have no border between them, and the vertex
  // is refused.
  int e = best < 0 ? 0 : prev_dir(best);
  bool found = false;
  for (int tries = 0; best >= 0 && tries < 3; ++tries, e = prev_dir(e))
    if (!at_least(image, start, e, t)) {
      found = true;
      break;
    }
  if (!found) {
    skel_error_msg("Unable to follow contour here.");
    return CONTOUR_REFUSED;
  }
  skel_msgf("Contour density %d", t);
  int d = next_dir(e);
  ContourBox b{start.m_x, start.m_y, start.m_x, start.m_y};
  CImagePoint v(start.m_x + kStep[d][0], start.m_y + kStep[d][1]);
  int result = CONTOUR_UNCLOSED;
  if (path_append_point(path, start.m_x, start.m_y) >= 0 && path_append_point(path, v.m_x, v.m_y) >= 0) {
    // Both first vertices are entered in the hash, so that path_find_point can recognise them
    // later.
    path_hash_insert(path, path->first);
    path_hash_insert(path, path->last);
    widen(&b, v);
    // The step limit ends a trace that does not come back to its start; the result then remains
    // CONTOUR_UNCLOSED.
    for (int32_t steps = 0; steps < kContourMaxSteps; ++steps) {
      // Turns left if the pixel ahead on the left is below the level, goes straight on if only the
      // one on the right is, and turns right if both belong to the region. Testing the left first
      // keeps two pixels that touch only at a corner apart.
      d = !at_least(image, v, d, t) ? next_dir(d) : !at_least(image, v, prev_dir(d), t) ? d : prev_dir(d);
      v = CImagePoint(v.m_x + kStep[d][0], v.m_y + kStep[d][1]);
      if (v == start) {
        result = CONTOUR_CLOSED;
        break;
      }
      // Searched before the vertex is appended, as the search could otherwise find the new point
      // itself. A vertex met before has the path cut between its two visits; a new one is entered
      // in the hash.
      const uint16_t earlier = path_find_point(path, v.m_x, v.m_y);
      if (path_append_point(path, v.m_x, v.m_y) < 0) {
        skel_error_msg("This contour is too long, cancelled.");
        break;
      }
      widen(&b, v);
      if (earlier != PATH_NO_LINK)
        path_cut_between(path, earlier, path->last);
      else
        path_hash_insert(path, path->last);
    }
  } else {
    skel_error_msg("This contour is too long, cancelled.");
  }
  if (box) *box = b;
  skel_clear_msg();
  return result;
}

}  // namespace

int contour_follow(const ImageAccess& image, const CImagePoint& start, PointPath* path, ContourBox* box, int32_t* level) {
  return follow(AccessPixels{image}, start, path, box, level);
}

int contour_follow(const ContourPixels& image, const CImagePoint& start, PointPath* path, ContourBox* box, int32_t* level) {
  return follow(RowPixels{image}, start, path, box, level);
}

namespace {

// Gives null when the trace does not close or its outline is empty. Once the overlay exists, an
// exception deletes it before passing on, so the caller never has to clean up.
template <class Image>
CContourOverlay* contour_at(CCompositeOverlay* root, const Image& image, const CImagePoint& vertex) {
  PointPathPtr path = make_path("Contour");
  if (contour_follow(image, vertex, path.get(), nullptr) != CONTOUR_CLOSED) return nullptr;
  CLasso outline(*path);
  if (outline.mIsEmpty()) return nullptr;
  auto* contour = new CContourOverlay(root);
  try {
    contour->mSetLasso(outline);
    contour->mComputeCentroid();
  } catch (...) {
    delete contour;
    throw;
  }
  return contour;
}

}  // namespace

CContourOverlay* overlay_contour_at(CCompositeOverlay* root, const ImageAccess& image, const CImagePoint& vertex) {
  return contour_at(root, image, vertex);
}

CContourOverlay* overlay_contour_at(CCompositeOverlay* root, const ContourPixels& image, const CImagePoint& vertex) {
  return contour_at(root, image, vertex);
}

// ---------------------------------------------------------------------------
// The press handlers

namespace {

// Keeps the last trace during a drag, so that its path can be drawn again in restore mode and its
// result read when the drag ends.
struct ContourDrag {
  const ImageAccess* image;
  PointPathPtr path;
  CImagePoint vertex;
  bool has_vertex = false;
  int result = CONTOUR_REFUSED;
};

int contour_drag_step(int phase, Gvrwin*, vgc* g, void* record, Imgloc* point) {
  auto& d = *static_cast<ContourDrag*>(record);
  if (phase == 1) {
    const CImagePoint v = overlay_vertex_at(g, CWindowPoint(point->x, point->y));
    // Traces again only when the pointer reaches another vertex, since following a contour can
    // take many steps. The path object is reused and so must be emptied first.
    if (!d.has_vertex || !(v == d.vertex)) {
      d.vertex = v;
      d.has_vertex = true;
      path_reset(d.path.get());
      d.result = contour_follow(*d.image, v, d.path.get(), nullptr);
    }
    if (d.result == CONTOUR_CLOSED) path_draw(g, d.path.get(), d.path->first, d.path->first);
  } else if (d.result == CONTOUR_CLOSED) {
    const int restore = vgi_set_restore_mode(g, true);
    path_draw(g, d.path.get(), d.path->first, d.path->first);
    vgi_set_restore_mode(g, restore == 1);
  }
  return 0;
}

// Turns exceptions of these two families into a null result, so they do not leave the press
// handlers.
template <class T, class F>
T* guarded(F make) {
  try {
    return make();
  } catch (const CTLException&) {
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

CRotatedRectOverlay* createRectOverlay(Gvrwin* window, int32_t x, int32_t y) {
  if (!overlay_window_has_image(window) || !window->gc) return nullptr;
  // Declared outside the lambda so that the delete below also covers an early return or an
  // exception. On success the exchange leaves null here, and the delete does nothing.
  CRotatedRectOverlay* rect = nullptr;
  CRotatedRectOverlay* made = guarded<CRotatedRectOverlay>([&]() -> CRotatedRectOverlay* {
    CRootOverlay* root = overlay_window_root(window);
    if (!root) return nullptr;
    vgc* g = window->gc;
    const CImagePoint p(CWindowPoint(x, y), g->view);
    rect = new CRotatedRectOverlay(root, CImageRect(p.m_y, p.m_x, p.m_x, p.m_y));
    rect->mDragResize(window, g, CWindowPoint(x, y));
    if (rect->mGetBounds() == CImageRect()) return nullptr;
    rect->mDraw(g);
    return std::exchange(rect, nullptr);
  });
  delete rect;
  return made;
}

CRoundOverlay* createRoundOverlay(Gvrwin* window, int32_t x, int32_t y) {
  if (!window || !window->gc || !overlay_window_has_image(window)) return nullptr;
  vgc* g = window->gc;
  // A circle in pixels is a circle on the image only if pixels are as wide as they are high. The
  // sizes are compared in whole hundredths: 0.500 and 0.504 pass as equal, 0.50 and 0.51 are
  // refused.
  if (std::lrint(g->view.image.size_x * 100) != std::lrint(g->view.image.size_y * 100)) {
    app_commands().mAlert(ALERT_ALERT, "Unable to perform operation.", "Pixel dimensions are different in x and y", window);
    return nullptr;
  }
  CRoundOverlay* round = nullptr;
  CRoundOverlay* made = guarded<CRoundOverlay>([&]() -> CRoundOverlay* {
    CRootOverlay* root = overlay_window_root(window);
    if (!root) return nullptr;
    CLasso dot;
    // Starts from a circle of radius 0 at the press point, which gives the drag its centre.
    dot.mMakeCircle(CImagePoint(CWindowPoint(x, y), g->view), 0);
    round = new CRoundOverlay(root, dot);
    round->mDragResize(window, g, CWindowPoint(x, y));
    const CImageRect& b = round->mGetBounds();
    // The bounds have to span at least one pixel in both directions, otherwise the circle is
    // discarded.
    if (b.m_right - b.m_left < 1 || b.m_top - b.m_bottom < 1) return nullptr;
    round->mDraw(g);
    return std::exchange(round, nullptr);
  });
  delete round;
  if (window) skel_expose_all(window);
  return made;
}

CContourOverlay* createContourOverlay(Gvrwin* window, int32_t x, int32_t y) {
  if (!window || !window->gc || !overlay_window_has_image(window)) return nullptr;
  vgc* g = window->gc;
  // Lets the user drag over the image while the contour at the nearest vertex is shown, then makes
  // an overlay from the last vertex. The trace is repeated by overlay_contour_at, because the
  // drag's path served only for display.
  return guarded<CContourOverlay>([&]() -> CContourOverlay* {
    CRootOverlay* root = overlay_window_root(window);
    Wsitem* item = window->mGetSlot(SLOT_CURRENT)->item;
    if (!root || !item) return nullptr;
    ImageAccess image(item);
    if (image.mClaimBuffer(ACCESS_READ) != 0) return nullptr;
    // Declared after the claim has succeeded, so that a refused buffer is not released. From here
    // on every way out of the lambda, exceptions included, gives the buffer back.
    struct Release {
      ImageAccess& image;
      ~Release() { image.mReleaseBuffer(false); }
    } release{image};
    ContourDrag d{&image, make_path("Contour"), {}};
    Imgloc p{x, y};
    d.has_vertex = false;
    // Without a drag (a tool run from a click alone) the press point decides.
    if (vgi_drag(window, g, &p, &contour_drag_step, &d, 0, OVERLAY_CURSOR_HANDLE) < 0) {
      Imgloc at{x, y};
      contour_drag_step(1, window, g, &d, &at);
    }
    skel_expose_all(window);
    // The last trace decides: if it did not close, no overlay is made, even if an earlier vertex
    // of the drag had a closed contour.
    if (d.result != CONTOUR_CLOSED || !d.has_vertex) return nullptr;
    CContourOverlay* contour = overlay_contour_at(root, image, d.vertex);
    if (contour) contour->mDraw(g);
    return contour;
  });
}
