#include "viewing/match_symbols.h"

#include <algorithm>
#include <utility>

#include "shell/preferences.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/vgc.h"

namespace {

// Only the label's low byte counts, and of the character drawn its low 7
// bits.
constexpr int kMsymLabelMask = 0xff;
constexpr int kMsymCharMask = 0x7f;
// CVgc styles: plain outline, and three nested outlines / two pixels wide.
constexpr int kMsymPlain = 0;
constexpr int kMsymHeavy = 2;

// The labelled box: drawn when the user shows labels rather than symbols
// and there is a label. True when it was drawn.
bool msym_labelled_box(CVgc& v, float x, float y, int label) {
  const int code = label & kMsymLabelMask;
  if (user_preferences().gel.show_landmark_symbol || code == 0) return false;
  const float h = std::min(kMsymBoxPart * v.mGc()->font.world_height, kMsymBoxCap);
  CRealRect box;
  v.mWorldRect(frect_set(box, x - h, y - h, x + h, y + h, true), kMsymHeavy);
  // A box at the cap is too small on screen to carry a readable letter.
  if (h < kMsymBoxCap) v.mWorldPoint(CRealPoint(x, y), char(code & kMsymCharMask));
  return true;
}

}  // namespace

CRealRect& frect_set(CRealRect& rect, float left, float bottom, float right, float top, bool order) {
  rect.m_left = left, rect.m_bottom = bottom, rect.m_right = right, rect.m_top = top;
  if (order) {
    if (rect.m_left > rect.m_right) std::swap(rect.m_left, rect.m_right);
    if (rect.m_bottom > rect.m_top) std::swap(rect.m_bottom, rect.m_top);
  }
  return rect;
}

void draw_landmark_symbol(vgc* g, float x, float y, int label) {
  if (!g) return;
  CVgc v(g);
  v.mSetColor(MSYM_TAG_LANDMARK);
  if (msym_labelled_box(v, x, y, label)) return;
  const float size = kMsymTrianglePart * g->font.world_height;
  v.mWorldTriangle(CRealPoint(x, y), size, kMsymHeavy);
  // A dark edge one pixel outside the coloured triangle.
  v.mSetColor(MSYM_TAG_EDGE);
  v.mWorldTriangle(CRealPoint(x, y), size + g->view.window.size_x, kMsymPlain);
}

void draw_manual_match_symbol(vgc* g, float x, float y, int label, int colour) {
  if (!g) return;
  CVgc v(g);
  v.mSetColor(colour ? colour : MSYM_TAG_MANUAL);
  if (msym_labelled_box(v, x, y, label)) return;
  const float h = kMsymSquarePart * g->font.world_height;
  CRealRect square;
  v.mWorldRect(frect_set(square, x - h, y - h, x + h, y + h, true), kMsymPlain);
}

void draw_manual_match_symbol_alt(vgc* g, float x, float y, int label) {
  draw_manual_match_symbol(g, x, y, label, MSYM_TAG_ADDED);
}
