/*
 * Lets a user draw and reshape a free-hand region on an image and answers which pixels it
 * encloses. The stored shape is a CLasso of unit steps between pixel corners; CFreeHandMask turns
 * it into a bitmap, which serves the hit tests and the centroid. During a drag CFreeHandEditor
 * works on path copies: mStep takes each corner, first to close a loop and afterwards to swap arcs
 * of the outline for pieces of the trail, then mFinish and mResult hand back a new lasso. Outline
 * and bounds have to change together, because the mask is built from both.
 */
#include "overlays/free_hand_overlay.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <exception>
#include <new>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "overlays/line_overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_record.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"

namespace {

constexpr const char* kMaskNoMemory = "Insufficient memory.";

// Gives the pixel under a window point, as the mask tests need; overlay_vertex_at gives the
// nearest pixel corner instead.
CImagePoint image_point(vgc* g, const CWindowPoint& point) { return CImagePoint(point, g->view); }

}  // namespace

namespace {

// Bit i of the result is the XOR of bits 0 .. i, bits counted from the least
// significant of the first byte in memory.
uint64_t le_prefix_xor(uint64_t w) {
  // Shifts carry bits towards higher significance, which matches memory order only when the first
  // byte is the lowest, hence the swap on big-endian machines.
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  // Each shift doubles the span already folded in, so six of them cover 64 bits. With bits 1 and 4
  // set (18) the result is 14: bits 1 to 3 on, and off again from bit 4.
  w ^= w << 1;
  w ^= w << 2;
  w ^= w << 4;
  w ^= w << 8;
  w ^= w << 16;
  w ^= w << 32;
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace

// Rounds towards minus infinity where plain division rounds towards zero: -7 / 2 gives -3 with a
// remainder, the signs differ, and the answer is -4. The divisor must not be zero.
int64_t overlay_floor_div(int64_t sum, int64_t n) {
  int64_t q = sum / n;
  if ((sum % n != 0) && ((sum < 0) != (n < 0))) --q;
  return q;
}

// ---------------------------------------------------------------------------
// CFreeHandMask

CFreeHandMask::CFreeHandMask(const CImageRect& box, const CLasso& outline) {
  init(box);
  m_area = outline.m_bounds;
  // The bounds are inclusive, and one spare column takes the marks of edges on the right side of
  // the last pixel. Bounds of 10 to 12 give a width of 4.
  const int64_t w = int64_t(m_area.m_right) - m_area.m_left + 2;
  const int64_t h = int64_t(m_area.m_top) - m_area.m_bottom + 1;
  if (outline.mIsEmpty() || w < 2 || h < 1) return;
  m_rowWidth = int32_t(w);
  m_bitCount = uint64_t(w) * uint64_t(h);
  try {
    // Rounded up to whole bytes and zeroed, since the marks are toggled in. Both ways the
    // allocation can fail become the CTL exception that createFreeHandOverlay catches.
    m_bits.assign(std::size_t((m_bitCount + 7) / 8), 0);
  } catch (const std::bad_alloc&) {
    throw CTLMemoryException(kMaskNoMemory);
  } catch (const std::length_error&) {
    throw CTLMemoryException(kMaskNoMemory);
  }
  mBuild(outline);
}

void CFreeHandMask::mBuild(const CLasso& outline) {
  // Every vertical step marks the pixel right of the edge it crosses (a mark
  // toggles, so an edge run twice cancels as the even-odd rule has it);
  // each step is checked against the bitmap, so an outline that leaves its
  // box is refused before anything lands outside.
  const int64_t w = m_rowWidth, rows = int64_t(m_bitCount) / w;
  // Positions are corners counted from the lower left of the box, so y may equal the number of
  // rows, one more than the last pixel row.
  int64_t x = int64_t(outline.m_start.m_x) - m_area.m_left, y = int64_t(outline.m_start.m_y) - m_area.m_bottom;
  const int64_t x0 = x, y0 = y;
  // Clears marks already made, so a refused outline encloses no pixel rather than a partial shape.
  const auto refuse = [this](const char* why) {
    dbg_printf("free-hand mask: the outline %s; the mask is empty\n", why);
    std::fill(m_bits.begin(), m_bits.end(), uint8_t(0));
    m_refused = true;
  };
  for (int32_t i = 0; i < outline.m_stepCount; ++i) {
    int64_t mark = -1;
    switch (outline.mStep(i)) {
      case LASSO_STEP_PLUS_X: ++x; break;
      case LASSO_STEP_MINUS_X: --x; break;
      // An upward step marks the row it leaves and a downward step the row it enters, so both mark
      // the same pixel for the same edge: between y 3 and y 4 that is row 3 either way.
      case LASSO_STEP_PLUS_Y: mark = y * w + x; ++y; break;
      default: --y; mark = y * w + x; break;
    }
    if (x < 0 || x >= w || y < 0 || y > rows) return refuse("leaves its box");
    if (mark >= 0) {
      if (uint64_t(mark) >= m_bitCount) return refuse("leaves its box");
      m_bits[std::size_t(mark >> 3)] ^= uint8_t(1u << (mark & 7));
    }
  }
  // A closed walk crosses each row upwards as often as downwards; the even count per row that the
  // fill relies on rests on this.
  if (x != x0 || y != y0) return refuse("does not close");
  // Each row fills from a crossing up to, not including, the next; the
  // spare column keeps every row's count even, so the running flag ends each
  // row off and one pass runs over the whole bitmap. A pixel is inside when
  // the crossings up to and including its own are odd: the prefix XOR of the
  // marks, 64 bits at a time.
  bool on = false;
  std::size_t at = 0;
  for (; at + 8 <= m_bits.size(); at += 8) {
    uint64_t w;
    std::memcpy(&w, &m_bits[at], 8);
    // No mark and no open span means all 64 pixels stay off. A word without marks inside an open
    // span must still be filled.
    if (w == 0 && !on) continue;
    w = le_prefix_xor(w);
    if (on) w = ~w;
    on = (w >> 63) != 0;
    std::memcpy(&m_bits[at], &w, 8);
  }
  for (; at < m_bits.size(); ++at) {
    // The same fold for the bytes left over. A single-pixel box has marks in bits 0 and 1, so 3
    // becomes 5, then 17, then 1: only the pixel itself is on.
    uint8_t b = m_bits[at];
    b ^= uint8_t(b << 1);
    b ^= uint8_t(b << 2);
    b ^= uint8_t(b << 4);
    // An odd number of crossings before this byte flips the parity of every bit in it.
    if (on) b = uint8_t(~b);
    on = (b >> 7) != 0;
    m_bits[at] = b;
  }
  if (on) {
    // Only an outline of odd crossings gets here, which the walk refuses.
    std::fill(m_bits.begin(), m_bits.end(), uint8_t(0));
    m_refused = true;
  }
}

bool CFreeHandMask::mInside(const CImagePoint& p) const {
  if (m_bitCount == 0) return false;
  if (p.m_x < m_area.m_left || p.m_x > m_area.m_right || p.m_y < m_area.m_bottom || p.m_y > m_area.m_top)
    return false;
  // Widened before subtracting, so far-apart coordinates cannot overflow. With left 10, bottom 5
  // and a row width of 4, pixel (11, 6) is bit 1 * 4 + 1 = 5.
  return mBit(uint64_t(int64_t(p.m_y) - m_area.m_bottom) * uint64_t(m_rowWidth) + uint64_t(int64_t(p.m_x) - m_area.m_left));
}

// An inside pixel with at least one of its eight neighbours outside. Neighbours beyond the box
// count as outside, so inside pixels along the border of the box are edges too.
bool CFreeHandMask::mEdge(const CImagePoint& p) const {
  if (!mInside(p)) return false;
  static constexpr int kAround[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  for (const auto& d : kAround)
    if (!mInside(CImagePoint(p.m_x + d[0], p.m_y + d[1]))) return true;
  return false;
}

// Tests just the perimeter of the square reaching width pixels each way from p, one pixel per side
// in each turn. For width 2 that is five turns; the corners are looked up twice, which does no
// harm.
bool CFreeHandMask::mRing(const CImagePoint& p, int32_t width) const {
  if (width <= 0 || (width & kMaskRingNone) || mInside(p)) return false;
  const int32_t x = p.m_x, y = p.m_y, w = width;
  for (int32_t i = 0; i <= 2 * w; ++i) {
    if (mInside(CImagePoint(x - w + i, y + w)) || mInside(CImagePoint(x + w, y + w - i)) ||
        mInside(CImagePoint(x + w - i, y - w)) || mInside(CImagePoint(x - w, y - w + i)))
      return true;
  }
  return false;
}

// Can count whole bytes, because the spare column and the padding bits end up off after the fill.
uint64_t CFreeHandMask::mCountInside() const {
  uint64_t n = 0;
  for (uint8_t b : m_bits) n += uint64_t(__builtin_popcount(b));
  return n;
}

// ---------------------------------------------------------------------------
// CFreeHandOverlay

CFreeHandOverlay::CFreeHandOverlay(CCompositeOverlay* parent) : COverlay(parent), m_outline(std::make_unique<CLasso>()) {}

// The outline is copied deeply, so reshaping one overlay leaves the other alone.
CFreeHandOverlay::CFreeHandOverlay(const CFreeHandOverlay& source, CCompositeOverlay* parent)
    : COverlay(source, parent), m_outline(std::make_unique<CLasso>(*source.m_outline)) {}

CFreeHandOverlay::~CFreeHandOverlay() = default;

// Both coordinate systems are ignored; the outline keeps its corner numbers in the copy.
COverlay* CFreeHandOverlay::mCopyToImage(CCompositeOverlay* parent, const crd_system&, const crd_system&) const {
  return mClone(parent);
}

COverlay* CFreeHandOverlay::mClone(CCompositeOverlay* parent) const { return new CFreeHandOverlay(*this, parent); }

void CFreeHandOverlay::mTranslate(int32_t dx, int32_t dy) {
  m_outline->mTranslate(dx, dy);
  COverlay::mTranslate(dx, dy);
  CCompositeOverlay* parent = mGetParent();
  if (parent && parent->mIsCancelled()) {
    // The group refused the place (a volume over another): back again.
    m_outline->mTranslate(-dx, -dy);
    COverlay::mTranslate(-dx, -dy);
    // Cleared after the move back, so the caller does not find the refusal still pending.
    parent->mSetCancelled(false);
  }
}

CImagePoint CFreeHandOverlay::mGetCenter() const { return CImagePoint(m_centroidX, m_centroidY); }

bool CFreeHandOverlay::mHitHandle(vgc* g, const CWindowPoint& point) {
  CMask* mask = g ? mGetMask() : nullptr;
  return mask && mask->mEdge(image_point(g, point));
}

// Built on first demand from the bounds and outline of that moment and reused while the field is
// filled. Building can throw for lack of memory, so a hit test can too.
CMask* CFreeHandOverlay::mGetMask() {
  if (!mMaskField()) mSetMask(std::make_unique<CFreeHandMask>(mGetBounds(), *m_outline));
  return mMaskField();
}

void CFreeHandOverlay::mDescribe(OverlaySave& record) const {
  // The base class fills the record first, so the type set afterwards is the one that stands.
  COverlay::mDescribe(record);
  record.eType = OVERLAY_TYPE_FREE_HAND;
}

void CFreeHandOverlay::mDrawShape(vgc* g) {
  if (g) m_outline->mDraw(g);
}

bool CFreeHandOverlay::mContainsPoint(vgc* g, const CWindowPoint& point) {
  CMask* mask = g ? mGetMask() : nullptr;
  return mask && mask->mInside(image_point(g, point));
}

// The handle cursor appears only for a selected overlay with the point on the mask's edge; without
// a graphics context mHitHandle answers false and the plain cursor is used.
void CFreeHandOverlay::mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) {
  if (window)
    gvrwin_set_cursor(window, mIsSelected() && mHitHandle(g, point) ? OVERLAY_CURSOR_FREE_HAND_HANDLE : OVERLAY_CURSOR_OVER);
  COverlay::mShowHover(window, g, point);
}

void CFreeHandOverlay::mReplaceOutline(const CLasso& outline) {
  // Copied before the old outline is released: a failed copy changes nothing, and the argument may
  // even be this overlay's own outline.
  auto copy = std::make_unique<CLasso>(outline);
  m_outline = std::move(copy);
  mSetBounds(m_outline->m_bounds, true);
}

void CFreeHandOverlay::mSetLasso(const CLasso& outline) { mReplaceOutline(outline); }

// Averages the coordinates of the inside pixels, rounding down so that both sides of zero behave
// alike: columns -1 and 0 give -1, columns 0 and 1 give 0. With no pixel inside, the middle of the
// bounds is used.
void CFreeHandOverlay::mComputeCentroid() {
  const CImageRect& b = mGetBounds();
  CMask* mask = mGetMask();
  int64_t n = 0, sx = 0, sy = 0;
  for (int32_t y = b.m_bottom; mask && y <= b.m_top; ++y)
    for (int32_t x = b.m_left; x <= b.m_right; ++x)
      if (mask->mInside(CImagePoint(x, y))) {
        ++n;
        sx += x;
        sy += y;
      }
  if (n > 0) {
    m_centroidX = int32_t(overlay_floor_div(sx, n));
    m_centroidY = int32_t(overlay_floor_div(sy, n));
  } else {
    m_centroidX = b.m_left + (b.m_right - b.m_left) / 2;
    m_centroidY = b.m_bottom + (b.m_top - b.m_bottom) / 2;
  }
}

void CFreeHandOverlay::mSetCircle(uint16_t radius) {
  const CImageRect& b = mGetBounds();
  CLasso circle;
  // The centre comes from the present bounds, so it must be read before mReplaceOutline changes
  // them.
  circle.mMakeCircle(CImagePoint(b.m_left + (b.m_right - b.m_left) / 2, b.m_bottom + (b.m_top - b.m_bottom) / 2), radius);
  mReplaceOutline(circle);
}

// ---------------------------------------------------------------------------
// The outline editor

namespace {

// Vgc path modes: draw, and put back what lies under the segments.
constexpr int kPathDraw = 0;

// Turns a null path into an exception, so a constructed editor holds two usable paths.
PointPathPtr editor_path(const char* name) {
  PointPathPtr path = path_make(name, "Lasso");
  if (!path) throw CTLMemoryException(kMaskNoMemory);
  return path;
}

}  // namespace

CImagePoint overlay_vertex_at(vgc* g, const CWindowPoint& point) {
  const CRealPoint r(point, g->view);
  const crd_system& s = g->view.image;
  // Corner i lies half a pixel before the centre of pixel i, hence the 0.5 here; the 0.5 inside
  // floor rounds to the nearest corner. Pixel position 3.2 becomes 3.7 and then corner 4.
  const double fx = (double(r.m_x) - s.origin_x) * s.inverse_x + s.reference_x + 0.5;
  const double fy = (double(r.m_y) - s.origin_y) * s.inverse_y + s.reference_y + 0.5;
  int32_t x = int32_t(std::floor(fx + 0.5)), y = int32_t(std::floor(fy + 0.5));
  // The upper limit is the width itself, because a row of pixels has one more corner than pixels.
  if (s.width > 0) x = std::clamp(x, 0, s.width);
  if (s.height > 0) y = std::clamp(y, 0, s.height);
  return CImagePoint(x, y);
}

CFreeHandEditor::CFreeHandEditor(const CLasso& outline, vgc* g)
    : m_g(g), m_outline(editor_path("Original")), m_trail(editor_path("Edit")) {
  if (g) m_scale = double(g->view.image.size_x) * g->view.window.inverse_x;
  // An existing outline starts the editor in editing mode; otherwise the trail must first close a
  // loop of its own.
  if (!outline.mIsEmpty() && outline.mToPath(m_outline.get()) > 0) {
    m_editing = true;
    mDraw(*m_outline, m_outline->first, m_outline->first, FREE_HAND_COLOR_OUTLINE, false);
  }
}

// Colour and restore mode are put back afterwards. Without a graphics context nothing is drawn,
// while the path work goes on.
void CFreeHandEditor::mDraw(const PointPath& path, uint16_t from, uint16_t to, int32_t colour, bool erase) {
  if (!m_g || from == PATH_NO_LINK) return;
  const vgc_color saved = vgi_set_color(m_g, colour);
  const int restore = erase ? vgi_set_restore_mode(m_g, true) : kPathDraw;
  path_draw(m_g, &path, from, to);
  if (erase) vgi_set_restore_mode(m_g, restore == 1);
  vgi_restore_color(m_g, saved);
}

// Adds a corner to the trail and handles each new point in turn: a meeting with the outline joins
// or replaces an arc, and a meeting with the trail itself closes or removes a loop.
void CFreeHandEditor::mStep(const CImagePoint& corner) {
  if (m_hasLast && corner == m_last) return;
  m_last = corner;
  m_hasLast = true;
  PointPath* t = m_trail.get();
  const uint16_t before = t->last;
  path_line_to(t, corner.m_x, corner.m_y);
  if (t->last == before) return;
  uint16_t f = before == PATH_NO_LINK ? t->first : t->points[before].next;
  uint16_t anchor = before == PATH_NO_LINK ? t->first : before;
  while (f != PATH_NO_LINK) {
    const bool at_end = f == t->last;
    // The successor and the coordinates are read first, since the steps below may remove this
    // point from the trail.
    const uint16_t after = at_end ? uint16_t{PATH_NO_LINK} : t->points[f].next;
    const PathPoint p = t->points[f];
    const uint16_t h = path_find_point(t, p.x, p.y);
    if (h == PATH_NO_LINK) {
      const uint16_t j = m_editing ? path_find_point(m_outline.get(), p.x, p.y) : uint16_t{PATH_NO_LINK};
      if (j != PATH_NO_LINK) {
        // At the first contact the trail so far is only an approach to the outline, so it is
        // dropped and the contact becomes the join. A later contact at another point has the trail
        // between the two replace the shorter arc.
        if (m_join == PATH_NO_LINK) {
          mDraw(*t, t->first, f, FREE_HAND_COLOR_TRAIL, true);
        } else if (m_join != j) {
          uint16_t start = PATH_NO_LINK;
          path_shorter_arc(m_outline.get(), m_join, j, &start);
          if (start != m_join && start != j) {
            dbg_printf("Error in original path.\n");
            return;
          }
          const uint16_t end = start == m_join ? j : m_join;
          mDraw(*m_outline, start, end, FREE_HAND_COLOR_OUTLINE, true);
          if (path_replace(m_outline.get(), start, end, t, t->first, f) == 0)
            mDraw(*m_outline, start, end, FREE_HAND_COLOR_OUTLINE, false);
          mDraw(*t, t->first, f, FREE_HAND_COLOR_TRAIL, true);
          // The replaced arc's points may have been renumbered: find the
          // contact point again.
        }
        path_clear_to(t, f);
        m_join = path_find_point(m_outline.get(), p.x, p.y);
        anchor = f;
      }
      // Entered only after its own lookup, so a match in the trail means an earlier visit to the
      // same corner.
      path_hash_insert(t, f);
    } else {
      const int steps = path_count_between(t, h, f);
      // The loop is measured at display scale, so the same loop counts for more when zoomed in: 6
      // steps at scale 2 measure 12. A loop above the minimum becomes the outline; smaller ones,
      // and any made while editing, are cut out.
      if (!m_editing && steps * m_scale > kFreeHandMinimumLoop) {
        if (path_copy_segment(m_outline.get(), t, h, f) == 0) {
          mDraw(*m_outline, m_outline->first, m_outline->first, FREE_HAND_COLOR_OUTLINE, false);
          m_join = m_outline->first;
          m_editing = true;
          mDraw(*t, t->first, h, FREE_HAND_COLOR_TRAIL, true);
          path_clear_to(t, f);
          path_hash_insert(t, f);
          anchor = f;
        }
      } else {
        mDraw(*t, h, f, FREE_HAND_COLOR_TRAIL, true);
        path_cut_between(t, h, f);
        anchor = h;
      }
    }
    f = after;
  }
  // Draws from the last point kept on display, so older parts of the trail are not drawn again.
  mDraw(*t, anchor, t->last, FREE_HAND_COLOR_TRAIL, false);
}

void CFreeHandEditor::mFinish() {
  // A trail that never got back to the outline is only wiped from the display; it does not alter
  // the result.
  if (m_trail->first != PATH_NO_LINK) mDraw(*m_trail, m_trail->first, m_trail->last, FREE_HAND_COLOR_TRAIL, true);
}

CLasso CFreeHandEditor::mResult() const { return m_outline->first == PATH_NO_LINK ? CLasso() : CLasso(*m_outline); }

namespace {

int editor_drag_step(int phase, Gvrwin*, vgc* g, void* record, Imgloc* point) {
  if (phase == 1) static_cast<CFreeHandEditor*>(record)->mStep(overlay_vertex_at(g, CWindowPoint(point->x, point->y)));
  return 0;
}

}  // namespace

void CFreeHandOverlay::mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) {
  if (!g) return;
  std::unique_ptr<CFreeHandEditor> editor;
  try {
    // The editor works on its own copy, so failing here leaves the overlay as it was.
    editor = std::make_unique<CFreeHandEditor>(*m_outline, g);
  } catch (const CTLException&) {
    app_commands().mAlert(ALERT_ALERT, "Insufficient memory.  Command cancelled.", "", window);
    return;
  }
  Imgloc p{grab.m_x, grab.m_y};
  // When the drag call answers below zero, the grab point is still taken as a single step.
  if (vgi_drag(window, g, &p, &editor_drag_step, editor.get(), 0, OVERLAY_CURSOR_FREE_HAND_HANDLE) < 0)
    editor->mStep(overlay_vertex_at(g, grab));
  editor->mFinish();
  const CLasso result = editor->mResult();
  m_outline = std::make_unique<CLasso>(result);
  mSetBounds(m_outline->m_bounds, true);
}

CFreeHandOverlay* createFreeHandOverlay(Gvrwin* window, int32_t x, int32_t y) {
  if (!overlay_window_has_image(window) || !window->gc) return nullptr;
  CFreeHandOverlay* o = nullptr;
  try {
    CRootOverlay* root = overlay_window_root(window);
    if (!root) return nullptr;
    o = new CFreeHandOverlay(root);
    o->mDragResize(window, window->gc, CWindowPoint(x, y));
    // No loop was closed, so there is no region to keep and the caller gets null.
    if (o->mOutline().mIsEmpty()) {
      delete o;
      return nullptr;
    }
    // The centroid is read from the mask, so it has to wait until the drag has set outline and
    // bounds.
    o->mComputeCentroid();
    o->mDraw(window->gc);
    return o;
  } catch (const CTLException&) {
  } catch (const std::exception&) {
  }
  // Reached only after an exception; the pointer is null if construction itself failed, and
  // deleting null does nothing.
  delete o;
  return nullptr;
}
