/*
 * Keeps a tree of overlays in which groups own their children and follow their boxes. A changed
 * box goes through mStoreBounds, which drops the mask, tells the parent group and marks the
 * overlay modified; the group then adjusts its own box and passes the change further up.
 * Selection, hit testing and drawing have plain defaults here that rely on virtual hooks. Groups
 * may be altered while mForEachModify walks them: removed slots are nulled, cursors are shifted,
 * and compaction, refitting and self-deletion wait until the walk allows them. One static pointer
 * records the hovered overlay.
 */
#include "overlays/overlay.h"

#include <algorithm>

#include "foundation/coordinate_systems.h"
#include "foundation/debug_log.h"
#include "overlays/overlay_record.h"
#include "overlays/overlay_visitors.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"

namespace {

// The overlays' program-wide state: the overlay under the pointer.
struct OverlayState {
  // Not owned; ~COverlay clears it when the hovered overlay dies.
  COverlay* hovered = nullptr;
};
OverlayState g_overlay_state;

// Image coordinates grow upward, so top is the larger y. Top 2, left 9, right 3, bottom 7 becomes
// top 7, left 3, right 9, bottom 2.
CImageRect normal_rect(const CImageRect& r) {
  return CImageRect(std::max(r.m_top, r.m_bottom), std::min(r.m_left, r.m_right), std::max(r.m_left, r.m_right),
                    std::min(r.m_top, r.m_bottom));
}

// Rectangles meet when they overlap or touch.
bool rects_meet(const CImageRect& a, const CImageRect& b) {
  // The comparisons are inclusive: a right edge at 5 meets a left edge at 5.
  const CImageRect p = normal_rect(a), q = normal_rect(b);
  return p.m_left <= q.m_right && q.m_left <= p.m_right && p.m_bottom <= q.m_top && q.m_bottom <= p.m_top;
}

// Shared edges count as held. Both boxes must already be normalized, since nothing is swapped
// here.
bool rect_holds(const CImageRect& outer, const CImageRect& inner) {
  return inner.m_left >= outer.m_left && inner.m_right <= outer.m_right && inner.m_bottom >= outer.m_bottom &&
         inner.m_top <= outer.m_top;
}

// Inside without touching any edge: the edges of a union are always some
// other child's then.
bool rect_strictly_inside(const CImageRect& inner, const CImageRect& outer) {
  return inner.m_left > outer.m_left && inner.m_right < outer.m_right && inner.m_bottom > outer.m_bottom &&
         inner.m_top < outer.m_top;
}

CImageRect rect_union(const CImageRect& a, const CImageRect& b) {
  return CImageRect(std::max(a.m_top, b.m_top), std::min(a.m_left, b.m_left), std::max(a.m_right, b.m_right),
                    std::min(a.m_bottom, b.m_bottom));
}

}  // namespace

bool overlay_kind_is_free_hand(OverlayKind kind) {
  switch (kind) {
    case OverlayKind::FreeHand:
    case OverlayKind::Contour:
    case OverlayKind::RotatedRect:
    case OverlayKind::RectWellFrame:
    case OverlayKind::Round: return true;
    default: return false;
  }
}

bool overlay_kind_is_line(OverlayKind kind) { return kind == OverlayKind::Line || kind == OverlayKind::LineWellFrame; }

bool overlay_kind_is_text(OverlayKind kind) {
  return kind == OverlayKind::Text || kind == OverlayKind::AutoRenameTemplate;
}

COverlay* overlay_hovered() { return g_overlay_state.hovered; }

// Only forgets the pointer; the overlay's own m_hovered flag and color stay as they are.
void overlays_reset_state() { g_overlay_state = OverlayState{}; }

// ---------------------------------------------------------------------------
// COverlay

COverlay::COverlay() = default;

// The modified flag is set before joining the parent, because mAddChild reads it to count modified
// children. The derived part is not constructed yet at that point, so the group's hooks see a
// plain COverlay.
COverlay::COverlay(CCompositeOverlay* parent) : m_modified(true) {
  if (parent) parent->mAddChild(this);
}

COverlay::COverlay(const COverlay& source, CCompositeOverlay* parent)
    : m_bounds(source.m_bounds),
      m_modified(true),
      m_propertiesEnabled(source.m_propertiesEnabled),
      m_color(source.m_color),
      m_hasBounds(source.m_hasBounds) {
  if (parent) parent->mAddChild(this);
}

// Leaving the parent here means that a plain delete also takes the overlay out of its group.
// Derived parts are already gone by then, so mRemoveChild and its hook may rely on base members
// only.
COverlay::~COverlay() {
  if (g_overlay_state.hovered == this) g_overlay_state.hovered = nullptr;
  if (m_parent) m_parent->mRemoveChild(this);
}

COverlay* COverlay::mCopyToImage(CCompositeOverlay* parent, const crd_system&, const crd_system&) const {
  return mClone(parent);
}

void COverlay::mMatchShape(const COverlay&) {}

// Works on a copy of the box in window coordinates and stores it only if the rubber band returns 0
// and the box really changed, so a cancelled or empty drag does not mark the overlay modified.
void COverlay::mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) {
  if (!g) return;
  Imgbox box = CWindowRect(m_bounds, g->view).mNormalized().mToBox();
  if (vgi_rubber_band_shape(window, g, &box, {grab.m_x, grab.m_y}, 0, VGI_SHAPE_FREE) != 0) return;
  const CImageRect resized = normal_rect(CImageRect(CWindowRect(box, true), g->view));
  if (!(resized == m_bounds)) mSetBounds(resized);
}

void COverlay::mDragRotate(Gvrwin*, vgc*, const CWindowPoint&) {}

void COverlay::mTranslate(int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return;
  const CImageRect moved(m_bounds.m_top + dy, m_bounds.m_left + dx, m_bounds.m_right + dx, m_bounds.m_bottom + dy);
  if (moved == m_bounds) return;
  mStoreBounds(moved);
}

void COverlay::mTranslatePixels(vgc* g, const CWindowDistance& offset) {
  if (!g) return;
  const CImageDistance d(offset, g->view);
  mTranslate(d.m_x, d.m_y);
}

// Starts from the left and bottom edges and adds half the extent, which avoids summing two large
// coordinates.
CImagePoint COverlay::mGetCenter() const {
  return CImagePoint(m_bounds.m_left + (m_bounds.m_right - m_bounds.m_left) / 2,
                     m_bounds.m_bottom + (m_bounds.m_top - m_bounds.m_bottom) / 2);
}

void COverlay::mUpdateForView(vgc*) {}

void COverlay::mSelect(vgc* g) {
  if (m_proxy) {
    m_proxy->mSelect(g);
    return;
  }
  // Remembered so that selecting an already selected overlay does not draw it again, though the
  // parent is still told.
  const bool was = m_selected;
  m_selected = true;
  m_color = OVERLAY_COLOR_SELECTED;
  if (m_parent) m_parent->mOnChildSelected(this);
  if (g && !was && m_shown) {
    vgi_set_color_checked(g, m_color);
    mDrawShape(g);
    if (mIsSelected()) mDrawHandles(g);
  }
}

// Returns the overlay that was really deselected, which is the proxy's result when there is a
// proxy. Nothing is redrawn here.
COverlay* COverlay::mDeselect() {
  if (m_proxy) return m_proxy->mDeselect();
  m_selected = false;
  m_color = OVERLAY_COLOR_NORMAL;
  return this;
}

bool COverlay::mIsSelected() const { return m_selected; }

void COverlay::mSetModified(bool modified) {
  // Stopping on an unchanged flag keeps the parent from being told twice about one child.
  if (modified == m_modified) return;
  m_modified = modified;
  if (m_parent) {
    // Must precede the parent's mSetModified: a group tests its count of modified children there
    // and refuses to become unmodified while the count is not zero.
    m_parent->mChildModifiedChanged(modified);
    m_parent->mSetModified(modified);
  }
}

bool COverlay::mHitHandle(vgc*, const CWindowPoint&) { return false; }

CMask* COverlay::mGetMask() { return m_mask.get(); }

int COverlay::mGetChildCount() const { return 0; }

COverlay* COverlay::mGetChild(int) const { return nullptr; }

// Works purely in image coordinates, edges included, with no hit margin and no look at the real
// shape; mHitTest is the finer test.
COverlay* COverlay::mHitBox(vgc*, const CImagePoint& point) {
  const CImageRect r = normal_rect(m_bounds);
  const bool inside =
      point.m_x >= r.m_left && point.m_x <= r.m_right && point.m_y >= r.m_bottom && point.m_y <= r.m_top;
  return inside ? this : nullptr;
}

COverlay* COverlay::mHitTest(vgc* g, const CWindowPoint& point) { return mHitsPoint(g, point) ? this : nullptr; }

void COverlay::mDescribe(OverlaySave& record) const {
  record.color = uint32_t(m_color);
  record.where = m_bounds.mToBox();
}

void COverlay::mForEach(CForEachOverlay& visitor) {
  if (!visitor.m_stop) visitor.mVisit(this);
}

void COverlay::mForEachModify(CForEachOverlay& visitor) {
  // Nothing may follow this call, since the visitor is allowed to delete the overlay.
  if (!visitor.m_stop) visitor.mVisitModify(this);
}

void COverlay::mOnBoundsChanged(const CImageRect&, const CImageRect&) {}

void COverlay::mShowProperties(Gvrwin* window, vgc* g) {
  // The base has no properties of its own to show, so the request climbs to the proxy or else the
  // parent, and ends at the first target that has properties disabled.
  COverlay* target = m_proxy ? m_proxy : m_parent;
  if (target && target->m_propertiesEnabled) target->mShowProperties(window, g);
}

int COverlay::mDrawHandles(vgc*) { return 0; }

void COverlay::mDrawInRect(vgc* g, const CImageRect&) { mDrawShape(g); }

void COverlay::mDrawShape(vgc*) {}

bool COverlay::mIntersects(vgc*, const CWindowRect&) { return true; }

// True by default, so that for a subclass without a finer test the box and its margin decide a
// hit.
bool COverlay::mContainsPoint(vgc*, const CWindowPoint&) { return true; }

void COverlay::mShowHover(Gvrwin*, vgc* g, const CWindowPoint&) {
  if (!m_shown || !g) return;
  vgi_set_color_checked(g, m_color);
  mDrawShape(g);
  if (mIsSelected()) mDrawHandles(g);
}

int COverlay::mDraw(vgc* g) {
  if (!m_shown || !g) return 0;
  vgi_set_color_checked(g, m_color);
  mDrawShape(g);
  return mIsSelected() ? mDrawHandles(g) : 0;
}

void COverlay::mSetMask(std::unique_ptr<CMask> mask) { m_mask = std::move(mask); }

void COverlay::mSetParent(CCompositeOverlay* group) {
  if (m_parent) m_parent->mRemoveChild(this);
  if (group) group->mAddChild(this);
}

void COverlay::mSetBounds(const CImageRect& box, bool force) {
  // m_hasBounds is checked too, because a first box that happens to equal the initial m_bounds
  // must still be stored and reported.
  if (!force && m_hasBounds && box == m_bounds) return;
  mStoreBounds(box);
}

// The old box and whether there was one are saved first, since the parent needs both to choose
// between growing its union and refitting. The mask goes because it belonged to the old box. The
// hook and the parent run after the new box is in place.
void COverlay::mStoreBounds(const CImageRect& box) {
  const CImageRect before = m_bounds;
  const bool had = m_hasBounds;
  m_mask.reset();
  m_bounds = box;
  m_hasBounds = true;
  mOnBoundsChanged(box, before);
  if (m_parent) m_parent->mChildBoundsChanged(this, before, had);
  mSetModified(true);
}

// Uses the same halving as mGetCenter, so both agree on odd sizes. With whole numbers, left 2,
// right 7 and x 10 give a shift of 10 - 2 - 2 = 6, hence left 8, right 13 and center 8 + 2 = 10.
void COverlay::mCenterAt(int32_t x, int32_t y) {
  mTranslate(x - m_bounds.m_left - (m_bounds.m_right - m_bounds.m_left) / 2,
             y - m_bounds.m_bottom - (m_bounds.m_top - m_bounds.m_bottom) / 2);
}

CWindowRect COverlay::mGetWindowRect(vgc* g) const {
  if (!g) return {};
  CWindowRect r = CWindowRect(m_bounds, g->view).mNormalized();
  r.mExpandToPixelEdges(g->view);
  r = r.mNormalized();
  // The extra margin leaves room for what is drawn around a selected overlay.
  if (mIsSelected()) {
    r.m_left -= kOverlaySelectedMargin;
    r.m_bottom -= kOverlaySelectedMargin;
    r.m_right += kOverlaySelectedMargin;
    r.m_top += kOverlaySelectedMargin;
  }
  return r;
}

bool COverlay::mHitsPoint(vgc* g, const CWindowPoint& point) {
  if (!g) return false;
  // Tested before the box, so a handle that reaches beyond the box and its margin can still be
  // grabbed.
  if (mIsSelected() && mHitHandle(g, point)) return true;
  CWindowRect r = CWindowRect(m_bounds, g->view).mNormalized();
  r.mExpandToPixelEdges(g->view);
  r = r.mNormalized();
  const bool near = point.m_x >= r.m_left - kOverlayHitMargin && point.m_x <= r.m_right + kOverlayHitMargin &&
                    point.m_y >= r.m_bottom - kOverlayHitMargin && point.m_y <= r.m_top + kOverlayHitMargin;
  return near && mContainsPoint(g, point);
}

// The box must lie wholly inside the rectangle; overlap is not enough. mIntersects then lets a
// subclass refuse.
bool COverlay::mInsideWindowRect(vgc* g, const CWindowRect& rect) {
  if (!g) return false;
  const CImageRect area = normal_rect(CImageRect(rect.mNormalized(), g->view));
  return rect_holds(area, normal_rect(m_bounds)) && mIntersects(g, rect);
}

void COverlay::mRedrawInRect(vgc* g, const CImageRect& rect) {
  if (!m_shown || !g) return;
  vgi_set_color_checked(g, m_color);
  mDrawInRect(g, rect);
  if (mIsSelected()) mDrawHandles(g);
}

void COverlay::mEditProperties(Gvrwin* window, vgc* g) {
  if (m_propertiesEnabled) mShowProperties(window, g);
}

// Follows proxies to the overlay that really shows the hover and records that one. A hidden
// overlay on the way ends the call with nothing changed. The overlay hovered before is not reset
// here; that takes its own mHoverOff.
void COverlay::mHoverOn(Gvrwin* window, vgc* g, const CWindowPoint& point) {
  COverlay* o = this;
  for (int depth = 0;; ++depth) {
    if (!o->m_shown) return;
    // The limit ends a chain of proxies that leads back to itself; at most kOverlayProxyChainLimit
    // steps are taken.
    if (!o->m_proxy || depth == kOverlayProxyChainLimit) break;
    o = o->m_proxy;
  }
  g_overlay_state.hovered = o;
  if (!o->m_hovered) {
    o->m_color = OVERLAY_COLOR_HOVERED;
    o->m_hovered = true;
  }
  o->mShowHover(window, g, point);
}

// Follows no proxies, unlike mHoverOn, so the call belongs on the overlay that overlay_hovered
// returns.
void COverlay::mHoverOff(vgc* g) {
  if (!m_shown) return;
  m_hovered = false;
  m_color = mIsSelected() ? OVERLAY_COLOR_SELECTED : OVERLAY_COLOR_NORMAL;
  if (g_overlay_state.hovered == this) g_overlay_state.hovered = nullptr;
  mDraw(g);
}

// ---------------------------------------------------------------------------
// CCompositeOverlay

CCompositeOverlay::CCompositeOverlay() = default;

CCompositeOverlay::CCompositeOverlay(CCompositeOverlay* parent) : COverlay(parent) {}

// Children are not copied here. Auto-fit starts off so that adding them one by one causes no refit
// each time; the copying methods turn it on once at the end.
CCompositeOverlay::CCompositeOverlay(const CCompositeOverlay& source, CCompositeOverlay* parent)
    : COverlay(source, parent), m_autoFit(false) {}

CCompositeOverlay::~CCompositeOverlay() {
  m_autoFit = false;
  // Makes mRemoveChild, called from each child's destructor, take its short path without searching
  // or refitting a list that is being torn down.
  m_deletingAll = true;
  for (COverlay*& child : m_children) {
    COverlay* c = child;
    // The slot is emptied before the delete, so no hook can reach a half-destroyed child through
    // the list.
    child = nullptr;
    delete c;
  }
  m_children.clear();
}

COverlay* CCompositeOverlay::mCopyToImage(CCompositeOverlay* parent, const crd_system& source,
                                          const crd_system& target) const {
  // Held by unique_ptr until all children are copied: if one throws, the partial group is deleted
  // and leaves its new parent. The parent owns the finished copy, which is returned for
  // convenience.
  std::unique_ptr<CCompositeOverlay> copy(new CCompositeOverlay(*this, parent));
  mCopyChildrenInto(copy.get(), &source, &target);
  copy->mSetAutoFit(true);
  return copy.release();
}

COverlay* CCompositeOverlay::mClone(CCompositeOverlay* parent) const {
  std::unique_ptr<CCompositeOverlay> copy(new CCompositeOverlay(*this, parent));
  mCopyChildrenInto(copy.get(), nullptr, nullptr);
  copy->mSetAutoFit(true);
  return copy.release();
}

void CCompositeOverlay::mCopyChildrenInto(CCompositeOverlay* copy, const crd_system* source,
                                          const crd_system* target) const {
  // Children are copied from the lowest slot up, and added without a sibling they go to the end,
  // so the stacking order is kept.
  for (COverlay* child : m_children) {
    if (!child) continue;
    if (source && target) child->mCopyToImage(copy, *source, *target);
    else child->mClone(copy);
  }
}

void CCompositeOverlay::mUpdateForView(vgc* g) {
  for (std::size_t i = m_children.size(); i-- > 0;)
    if (COverlay* child = m_children[i]) child->mUpdateForView(g);
}

void CCompositeOverlay::mSelect(vgc*) {}

COverlay* CCompositeOverlay::mDeselect() { return nullptr; }

void CCompositeOverlay::mSetModified(bool modified) {
  // Setting always passes; clearing passes only when no child is modified, so one changed child
  // keeps the whole chain of groups modified.
  if (modified || m_modifiedChildren == 0) COverlay::mSetModified(modified);
}

int CCompositeOverlay::mGetChildCount() const { return mDirectChildCount(); }

COverlay* CCompositeOverlay::mGetChild(int index) const { return mChildAt(index); }

COverlay* CCompositeOverlay::mHitBox(vgc* g, const CImagePoint& point) {
  // The last slot is drawn last and so lies on top; walking backward finds the topmost hit first.
  for (std::size_t i = m_children.size(); i-- > 0;)
    if (COverlay* child = m_children[i])
      if (COverlay* hit = child->mHitBox(g, point)) return hit;
  return nullptr;
}

COverlay* CCompositeOverlay::mHitTest(vgc* g, const CWindowPoint& point) {
  // The group's own box, with its margin, is a quick filter. When it passes but no child is hit,
  // the result is null and never the group itself.
  if (!mHitsPoint(g, point)) return nullptr;
  for (std::size_t i = m_children.size(); i-- > 0;)
    if (COverlay* child = m_children[i])
      if (COverlay* hit = child->mHitTest(g, point)) return hit;
  return nullptr;
}

void CCompositeOverlay::mDescribe(OverlaySave& record) const {
  COverlay::mDescribe(record);
  record.eType = OVERLAY_TYPE_COMPOSITE;
}

// Visits children from the top down, then the group. The list is read with a plain index, so a
// visitor that adds, removes or deletes overlays has to use mForEachModify.
void CCompositeOverlay::mForEach(CForEachOverlay& visitor) {
  for (std::size_t i = m_children.size(); i-- > 0;) {
    if (visitor.m_stop) break;
    if (COverlay* child = m_children[i]) child->mForEach(visitor);
  }
  if (!visitor.m_stop) visitor.mVisit(this);
}

// Walks from the last slot to the first with a cursor kept in m_cursors, where mInsertAt can shift
// it. Visits of the same group may nest, each with its own cursor. Removals only null their slots,
// so indexes stay valid; the outermost visit compacts the list, reports the removal and carries
// out a requested deletion.
void CCompositeOverlay::mForEachModify(CForEachOverlay& visitor) {
  ++m_visiting;
  // Cleared only by the outermost visit, so a nested one cannot lose a deletion already asked for.
  if (m_visiting == 1) m_deleteSelf = false;
  const std::size_t depth = m_cursors.size();
  m_cursors.push_back(std::ptrdiff_t(m_children.size()) - 1);
  // However the visit ends, this visit's cursor and depth go again, and the
  // list is compacted once no visit is left.
  struct Unwind {
    CCompositeOverlay* group;
    std::size_t depth;
    bool done = false;
    ~Unwind() {
      if (done) return;
      group->m_cursors.resize(depth);
      if (--group->m_visiting == 0) group->mCompact();
    }
  } unwind{this, depth};
  // The cursor is looked up by index each time, because a nested visit may push to m_cursors and
  // move its storage.
  for (; m_cursors[depth] >= 0; --m_cursors[depth]) {
    if (visitor.m_stop) break;
    if (COverlay* child = m_children[std::size_t(m_cursors[depth])]) child->mForEachModify(visitor);
  }
  m_cursors.resize(depth);
  // The group's own visit sees its box fitted to what is left.
  if (m_refitPending && m_autoFit) {
    m_refitPending = false;
    COverlay* cause = m_refitCause;
    m_refitCause = nullptr;
    // Called directly, since mFitToChildren would only postpone the work again while m_visiting is
    // above 0.
    mRefitNow(cause);
  }
  if (!visitor.m_stop) visitor.mVisitModify(this);
  // From here the normal path does the cleanup itself and may delete the group, so Unwind must no
  // longer touch it.
  unwind.done = true;
  if (--m_visiting > 0) return;
  mCompact();
  const bool removed = m_removedInVisit;
  m_removedInVisit = false;
  // Set again only if the group's own visit or the hooks changed something after the first refit,
  // or if auto-fit was off then.
  if (m_refitPending) {
    m_refitPending = false;
    COverlay* cause = m_refitCause;
    m_refitCause = nullptr;
    if (m_autoFit) mRefitNow(cause);
  }
  // Postponed from mRemoveChild and mDeleteChildren, so many removals in one visit are reported
  // together.
  if (removed) mSetModified(true);
  if (m_deleteSelf && mKind() != OverlayKind::Root) {
    m_deleteSelf = false;
    // Tells the caller that its group pointer is dead; the flag lives in the visitor because the
    // group cannot hold it. The root is exempt from this deletion.
    visitor.m_groupDeleted = true;
    delete this;
    return;
  }
  visitor.m_groupDeleted = false;
}

void CCompositeOverlay::mDrawInRect(vgc* g, const CImageRect& rect) {
  if (!rects_meet(rect, mGetBounds())) return;
  for (COverlay* child : m_children)
    if (child && rects_meet(child->mGetBounds(), rect)) child->mRedrawInRect(g, rect);
}

// The qualified call skips a child's override of mDraw, but mDrawShape inside it is still virtual.
void CCompositeOverlay::mDrawShape(vgc* g) {
  // Back to front, each by the plain rule: the first child lies on top.
  for (COverlay* child : m_children)
    if (child) child->COverlay::mDraw(g);
}

void CCompositeOverlay::mOnChildSelected(COverlay*) {}
void CCompositeOverlay::mOnChildAdded(COverlay*) {}
void CCompositeOverlay::mOnChildRemoved(COverlay*) {}
void CCompositeOverlay::mOnChildrenChanged(COverlay*) {}
void CCompositeOverlay::mShowLabel(bool, vgc*) {}
void CCompositeOverlay::mUngroup() {}

// Returns -1 for null or for an overlay that is not in this list.
std::ptrdiff_t CCompositeOverlay::mSlotOf(const COverlay* child) const {
  if (!child) return -1;
  // Most removals during a visit are of the child being visited.
  for (std::ptrdiff_t c : m_cursors)
    if (c >= 0 && c < std::ptrdiff_t(m_children.size()) && m_children[std::size_t(c)] == child) return c;
  for (std::size_t i = m_children.size(); i-- > 0;)
    if (m_children[i] == child) return std::ptrdiff_t(i);
  return -1;
}

// Keeps running visits on the same child. With the cursor at 2, an insert at slot 1 moves it to 3,
// and the new child is still reached on the way down; an insert at slot 3 leaves the cursor alone,
// and the new child is not visited.
void CCompositeOverlay::mInsertAt(std::ptrdiff_t slot, COverlay* child) {
  m_children.insert(m_children.begin() + slot, child);
  for (std::ptrdiff_t& c : m_cursors)
    if (slot <= c) ++c;
}

// Called only when no visit is running; during one the slot is nulled instead.
void CCompositeOverlay::mTakeOut(std::ptrdiff_t slot) {
  m_children.erase(m_children.begin() + slot);
  for (std::ptrdiff_t& c : m_cursors)
    if (slot < c) --c;
}

// Without a sibling the child goes to the end, on top of all others; with one it goes to the slot
// just above it. An unknown sibling puts it at the bottom. A child that is already here is only
// moved.
void CCompositeOverlay::mAddChild(COverlay* child, COverlay* in_front_of) {
  if (!child || child == this) return;
  if (child->m_parent == this) {
    mReorderChild(child, in_front_of);
    return;
  }
  // The old group must let go first, so that its modified count and box no longer include the
  // child.
  if (child->m_parent) child->m_parent->mRemoveChild(child);
  std::ptrdiff_t slot = std::ptrdiff_t(m_children.size());
  if (in_front_of) {
    const std::ptrdiff_t sibling = mSlotOf(in_front_of);
    if (sibling >= 0) {
      slot = sibling + 1;
    } else {
      dbg_printf_logging("behind is not in list. This will probably cause visual anomolies at best.\n");
      slot = 0;
    }
  }
  child->m_parent = this;
  mInsertAt(slot, child);
  if (child->m_modified) ++m_modifiedChildren;
  mSetModified(true);
  if (!m_autoFit) {
    m_fitted = false;
  } else if (child->m_hasBounds) {
    // Passing false for the earlier box makes this count as a new box, which can only extend the
    // union.
    mChildBoundsChanged(child, child->m_bounds, false);
  } else if (!m_visiting) {
    mOnChildrenChanged(child);
  }
  mOnChildAdded(child);
}

void CCompositeOverlay::mReorderChild(COverlay* child, COverlay* in_front_of) {
  const std::ptrdiff_t slot = mSlotOf(child);
  if (slot < 0) return;
  if (m_visiting) {
    // Nulling keeps the slot numbers under a running cursor; the child then gets a second, new
    // slot.
    m_children[std::size_t(slot)] = nullptr;
    ++m_cleared;
  } else {
    mTakeOut(slot);
  }
  // Looked up only after the child was taken out, since that may shift the sibling. Moving A in
  // front of C in A, B, C gives B, C, then C at slot 1, then B, C, A.
  const std::ptrdiff_t sibling = in_front_of && in_front_of != child ? mSlotOf(in_front_of) : -1;
  mInsertAt(sibling >= 0 ? sibling + 1 : std::ptrdiff_t(m_children.size()), child);
}

// Detaches the child without deleting it. The group may be deleted when the guard ends the
// removal, so a caller must not count on the group afterwards if a hook can call mDeleteOrMark.
void CCompositeOverlay::mRemoveChild(COverlay* child) {
  if (!child) return;
  ++m_removing;
  struct EndRemoval {
    CCompositeOverlay* group;
    ~EndRemoval() { group->mEndRemoval(); }
  } end{this};
  if (m_deletingAll) {
    // Whoever set m_deletingAll takes care of the slots, the counts and the box.
    child->m_parent = nullptr;
    mOnChildRemoved(child);
    return;
  }
  const std::ptrdiff_t slot = mSlotOf(child);
  if (slot < 0) return;
  if (child->m_modified) --m_modifiedChildren;
  child->m_parent = nullptr;
  // The child may be on its way to destruction, so a postponed refit must not keep pointing at it.
  if (m_refitCause == child) m_refitCause = nullptr;
  if (m_visiting) {
    // Cleared at once, so that nothing draws or visits it again; the list
    // closes up when the visit ends, and the box is refitted once.
    m_children[std::size_t(slot)] = nullptr;
    ++m_cleared;
    m_removedInVisit = true;
    m_refitPending = true;
    m_fitted = false;
    mOnChildRemoved(child);
    return;
  }
  mTakeOut(slot);
  mOnChildRemoved(child);
  if (m_autoFit) {
    // A child whose box touched no edge of the union leaves it as it was.
    if (m_fitted && child->m_hasBounds && rect_strictly_inside(child->m_bounds, m_fittedBox)) {
      // The union is unchanged, but the remaining children are not, so the hook still runs. In a
      // union from 0 to 10, removing a child from 2 to 4 ends here, while one from 0 to 4 touches
      // an edge and forces a refit.
      if (mDirectChildCount() > 0) mOnChildrenChanged(nullptr);
    } else {
      mRefitNow(nullptr);
    }
  } else {
    m_fitted = false;
  }
  mSetModified(true);
}

void CCompositeOverlay::mDeleteChildren() {
  ++m_removing;
  struct EndRemoval {
    CCompositeOverlay* group;
    ~EndRemoval() { group->mEndRemoval(); }
  } end{this};
  const bool was = m_deletingAll;
  m_deletingAll = true;
  // Children that hooks add during the loop lie beyond this count and are not deleted; the size is
  // checked as well in case the list shrinks.
  const std::size_t n = m_children.size();
  for (std::size_t i = 0; i < n && i < m_children.size(); ++i) {
    COverlay* c = m_children[i];
    if (!c) continue;
    m_children[i] = nullptr;
    delete c;
  }
  m_deletingAll = was;
  m_modifiedChildren = 0;
  m_refitCause = nullptr;
  if (m_visiting) {
    // Recounted, because the list may hold slots nulled earlier in the visit besides those emptied
    // here.
    m_cleared = int(std::count(m_children.begin(), m_children.end(), nullptr));
    m_removedInVisit = true;
  } else {
    m_children.clear();
    m_cleared = 0;
  }
  m_fitted = false;
  // Unlike removing the last child singly, which keeps the old box, this leaves the group with no
  // box, and the parent is told so with the old one.
  const CImageRect before = mGetBounds();
  const bool had = mHasBounds();
  mDropMask();
  m_bounds = CImageRect();
  m_hasBounds = false;
  mOnBoundsChanged(m_bounds, before);
  if (mGetParent()) mGetParent()->mChildBoundsChanged(this, before, had);
  mSetModified(true);
}

void CCompositeOverlay::mFitToChildren(COverlay* cause) {
  // Without children the present box is kept, as there is nothing to fit to.
  if (!m_autoFit || mDirectChildCount() == 0) return;
  if (m_visiting) {
    m_refitPending = true;
    m_refitCause = cause;
    return;
  }
  mRefitNow(cause);
}

void CCompositeOverlay::mSetAutoFit(bool on) {
  m_autoFit = on;
  if (on) mFitToChildren(nullptr);
  else m_fitted = false;
}

// Deletes at once only if neither a visit nor a removal is on the call stack; otherwise the
// outermost of them does it. The group must be treated as gone after this call.
void CCompositeOverlay::mDeleteOrMark() {
  if (m_visiting) {
    m_deleteSelf = true;
    return;
  }
  if (m_removing > 0) {
    m_deleteAfterRemoval = true;
    return;
  }
  delete this;
}

// Only the outermost removal acts on the mark. A running visit takes precedence and gets the mark
// handed over, because it still uses the list. Returns true if the group was deleted.
bool CCompositeOverlay::mEndRemoval() {
  if (--m_removing > 0 || !m_deleteAfterRemoval) return false;
  m_deleteAfterRemoval = false;
  if (m_visiting) {
    m_deleteSelf = true;
    return false;
  }
  delete this;
  return true;
}

// Index 0 is the topmost child, the last slot. With nulled slots the count skips them: in A, null,
// C index 0 gives C and index 1 gives A.
COverlay* CCompositeOverlay::mChildAt(int index) const {
  if (index < 0) return nullptr;
  if (m_cleared == 0) {
    if (std::size_t(index) >= m_children.size()) return nullptr;
    return m_children[m_children.size() - 1 - std::size_t(index)];
  }
  for (std::size_t i = m_children.size(); i-- > 0;)
    if (m_children[i] && index-- == 0) return m_children[i];
  return nullptr;
}

void CCompositeOverlay::mChildBoundsChanged(COverlay* child, const CImageRect& before, bool had_bounds) {
  if (!m_autoFit) {
    m_fitted = false;
    return;
  }
  if (m_visiting) {
    // The cached union may be stale from now on, so the end of the visit computes it afresh from
    // all children.
    m_fitted = false;
    m_refitPending = true;
    m_refitCause = child;
    return;
  }
  // The child has just lost its box, as a group does in mDeleteChildren; the union can shrink only
  // if there was a box before.
  if (!child->m_hasBounds) {
    if (had_bounds) mRefitNow(child);
    return;
  }
  if (!m_fitted) {
    mRefitNow(child);
    return;
  }
  // Growing or new boxes unite with the union; a box that stays inside it,
  // having touched none of its edges, leaves it; anything else refits.
  const CImageRect now = normal_rect(child->m_bounds);
  CImageRect fitted;
  // With a union from 0 to 10, a child growing from 2..4 to 2..12 extends it to 0..12. One moving
  // from 2..4 to 3..5 leaves it alone. One shrinking from 0..4 to 1..4 may have held the left
  // edge, so all children are measured again.
  if (!had_bounds || rect_holds(now, normal_rect(before))) {
    fitted = rect_union(m_fittedBox, now);
  } else if (rect_strictly_inside(normal_rect(before), m_fittedBox) && rect_holds(m_fittedBox, now)) {
    fitted = m_fittedBox;
  } else {
    mRefitNow(child);
    return;
  }
  m_fittedBox = fitted;
  // Stops by itself if the box is unchanged; otherwise it reports to this group's own parent,
  // which repeats the same choice one level up.
  mSetBounds(fitted);
  mOnChildrenChanged(child);
}

void CCompositeOverlay::mRefitNow(COverlay* cause) {
  bool any = false;
  CImageRect u;
  for (COverlay* c : m_children) {
    if (!c || !c->m_hasBounds) continue;
    const CImageRect r = normal_rect(c->m_bounds);
    // The first box starts the union; uniting with the default rectangle would wrongly pull its
    // coordinates in.
    u = any ? rect_union(u, r) : r;
    any = true;
  }
  if (!any) {
    // No child with a box: the box stays as it was.
    m_fitted = false;
    if (mDirectChildCount() > 0) mOnChildrenChanged(cause);
    return;
  }
  m_fittedBox = u;
  m_fitted = true;
  mSetBounds(u);
  mOnChildrenChanged(cause);
}

// Shifts slots without adjusting cursors, so it may run only when no visit is left.
void CCompositeOverlay::mCompact() {
  if (m_cleared == 0) return;
  m_children.erase(std::remove(m_children.begin(), m_children.end(), nullptr), m_children.end());
  m_cleared = 0;
}

// ---------------------------------------------------------------------------
// CRootOverlay

CRootOverlay::CRootOverlay(OverlayContainer* container) : m_container(container) {}

COverlay* CRootOverlay::mCopyToImage(CCompositeOverlay*, const crd_system&, const crd_system&) const { return nullptr; }

COverlay* CRootOverlay::mClone(CCompositeOverlay*) const { return nullptr; }

void CRootOverlay::mDescribe(OverlaySave&) const {}

// Counts overlays on all levels, whereas an ordinary group counts its direct children. mGetChild
// gives null here, so the number is not a range for it.
int CRootOverlay::mGetChildCount() const { return overlay_count_below(this); }

COverlay* CRootOverlay::mGetChild(int) const { return nullptr; }

int overlay_count_below(const CCompositeOverlay* group) { return group ? group->mCountBelow() : 0; }

// A nested group counts as one plus its contents: two lines and a group of three give 2 + 1 + 3 =
// 6. Slots nulled during a visit are left out.
int CCompositeOverlay::mCountBelow() const {
  int n = 0;
  for (const COverlay* child : m_children) {
    if (!child) continue;
    ++n;
    if (const auto* sub = dynamic_cast<const CCompositeOverlay*>(child)) n += sub->mCountBelow();
  }
  return n;
}
