#include "overlays/free_hand_overlay.h"

#include <algorithm>
#include <new>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "overlays/overlay_record.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin_native.h"

namespace {

constexpr const char* kMaskNoMemory = "Insufficient memory.";

CImagePoint image_point(vgc* g, const CWindowPoint& point) { return CImagePoint(point, g->view); }

}  // namespace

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
  const int64_t w = int64_t(m_area.m_right) - m_area.m_left + 2;
  const int64_t h = int64_t(m_area.m_top) - m_area.m_bottom + 1;
  if (outline.mIsEmpty() || w < 2 || h < 1) return;
  m_rowWidth = int32_t(w);
  m_bitCount = uint64_t(w) * uint64_t(h);
  try {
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
  int64_t x = int64_t(outline.m_start.m_x) - m_area.m_left, y = int64_t(outline.m_start.m_y) - m_area.m_bottom;
  const int64_t x0 = x, y0 = y;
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
      case LASSO_STEP_PLUS_Y: mark = y * w + x; ++y; break;
      default: --y; mark = y * w + x; break;
    }
    if (x < 0 || x >= w || y < 0 || y > rows) return refuse("leaves its box");
    if (mark >= 0) {
      if (uint64_t(mark) >= m_bitCount) return refuse("leaves its box");
      m_bits[std::size_t(mark >> 3)] ^= uint8_t(1u << (mark & 7));
    }
  }
  if (x != x0 || y != y0) return refuse("does not close");
  // Each row fills from a crossing up to, not including, the next; the
  // spare column keeps every row's count even.
  for (int64_t r = 0; r < rows; ++r) {
    bool on = false;
    for (int64_t c = 0, e = r * w; c < w; ++c, ++e) {
      uint8_t& byte = m_bits[std::size_t(e >> 3)];
      const uint8_t bit = uint8_t(1u << (e & 7));
      if (byte & bit) {
        if (on) byte &= uint8_t(~bit);
        on = !on;
      } else if (on) {
        byte |= bit;
      }
    }
  }
}

bool CFreeHandMask::mInside(const CImagePoint& p) const {
  if (m_bitCount == 0) return false;
  if (p.m_x < m_area.m_left || p.m_x > m_area.m_right || p.m_y < m_area.m_bottom || p.m_y > m_area.m_top)
    return false;
  return mBit(uint64_t(int64_t(p.m_y) - m_area.m_bottom) * uint64_t(m_rowWidth) + uint64_t(int64_t(p.m_x) - m_area.m_left));
}

bool CFreeHandMask::mEdge(const CImagePoint& p) const {
  if (!mInside(p)) return false;
  static constexpr int kAround[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  for (const auto& d : kAround)
    if (!mInside(CImagePoint(p.m_x + d[0], p.m_y + d[1]))) return true;
  return false;
}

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

uint64_t CFreeHandMask::mCountInside() const {
  uint64_t n = 0;
  for (uint8_t b : m_bits) n += uint64_t(__builtin_popcount(b));
  return n;
}

// ---------------------------------------------------------------------------
// CFreeHandOverlay

CFreeHandOverlay::CFreeHandOverlay(CCompositeOverlay* parent) : COverlay(parent), m_outline(std::make_unique<CLasso>()) {}

CFreeHandOverlay::CFreeHandOverlay(const CFreeHandOverlay& source, CCompositeOverlay* parent)
    : COverlay(source, parent), m_outline(std::make_unique<CLasso>(*source.m_outline)) {}

CFreeHandOverlay::~CFreeHandOverlay() = default;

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
    parent->mSetCancelled(false);
  }
}

CImagePoint CFreeHandOverlay::mGetCenter() const { return CImagePoint(m_centroidX, m_centroidY); }

bool CFreeHandOverlay::mHitHandle(vgc* g, const CWindowPoint& point) {
  CMask* mask = g ? mGetMask() : nullptr;
  return mask && mask->mEdge(image_point(g, point));
}

CMask* CFreeHandOverlay::mGetMask() {
  if (!mMaskField()) mSetMask(std::make_unique<CFreeHandMask>(mGetBounds(), *m_outline));
  return mMaskField();
}

void CFreeHandOverlay::mDescribe(OverlaySave& record) const {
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

void CFreeHandOverlay::mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) {
  if (window)
    gvrwin_set_cursor(window, mIsSelected() && mHitHandle(g, point) ? OVERLAY_CURSOR_FREE_HAND_HANDLE : OVERLAY_CURSOR_OVER);
  COverlay::mShowHover(window, g, point);
}

void CFreeHandOverlay::mReplaceOutline(const CLasso& outline) {
  auto copy = std::make_unique<CLasso>(outline);
  m_outline = std::move(copy);
  mSetBounds(m_outline->m_bounds, true);
}

void CFreeHandOverlay::mSetLasso(const CLasso& outline) { mReplaceOutline(outline); }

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
  circle.mMakeCircle(CImagePoint(b.m_left + (b.m_right - b.m_left) / 2, b.m_bottom + (b.m_top - b.m_bottom) / 2), radius);
  mReplaceOutline(circle);
}
