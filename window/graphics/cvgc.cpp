/*
 * Draws lines, markers, shapes and text on a vgc in numbered styles. The image and world variants
 * convert the position with toWindow and the size with the view's pixel sizes, then call the
 * window variant, which does the drawing; polygons alone are passed on in world coordinates. A
 * style number has its own meaning for each kind of shape, and several shapes draw nothing for an
 * unknown one. Colour and font settings remain on the vgc after the helper is gone, while a fill
 * pattern set by mSetFill is put back to solid by the destructor.
 */
#include "window/graphics/cvgc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/printing/printing.h"

namespace {

// Style 0 and unlisted numbers give a solid line.
int lineStyleOf(int style) {
  switch (style) {
    case 1: return VGC_DASHED;
    case 2: return VGC_DOTTED;
    case 3: return VGC_DASH_DOT;
    case 4: return VGC_DASH_DOT_DOT;
    default: return VGC_SOLID;
  }
}

}  // namespace

// Refusing null here lets the other methods use m_vgc without a test.
CVgc::CVgc(vgc* g) : m_vgc(g) {
  if (!g) throw CTLException("HA");
}

// Puts back solid, not the pattern that was in force before mSetFill. The vgc must therefore still
// exist when the helper is destroyed.
CVgc::~CVgc() {
  if (m_fill_changed) vgi_fill_pattern(m_vgc, VGC_FILL_SOLID);
}

void CVgc::mSetFont(int number, int flags, float size) { vgi_set_font(m_vgc, number, flags, size); }
void CVgc::mSetFontBySize(int flags, float size) { vgi_set_font_by_size(m_vgc, flags, size); }
void CVgc::mClear(int tag) { vgi_clear(m_vgc, tag); }

// The type counts only when on is true: 1 gives the pattern, 2 the hatch, and other values solid.
void CVgc::mSetFill(bool on, int type) {
  int pattern = !on ? VGC_FILL_SOLID
                : type == 1 ? VGC_FILL_PATTERN
                : type == 2 ? VGC_FILL_HATCH
                            : VGC_FILL_SOLID;
  vgi_fill_pattern(m_vgc, pattern);
  // Follows the latest call, so going back to solid leaves the destructor nothing to undo.
  m_fill_changed = pattern != VGC_FILL_SOLID;
}

void CVgc::mSetColor(int tag) { vgi_set_color_row(m_vgc, tag); }

// A true-colour vgc gets the red, green and blue of the tag's row. Without such a row, or on a
// palette vgc, the tag itself is passed on.
void CVgc::mSetBackground(int tag) {
  const ColorTagRow* row = skel_current_colors()->mRow(tag);
  if (vgi_is_true_color(m_vgc) && row)
    vgi_set_background_rgb(m_vgc, gfx_palentry{0, row->red, row->green, row->blue, 0});
  else
    vgi_set_background(m_vgc, tag);
}

void CVgc::mSetColorSpec(const ColorSpec& colour) { vgi_set_color_spec(m_vgc, colour); }

std::pair<float, float> CVgc::mPageSizeInches() const {
  float w, h;
  dsp_page_size_inches(m_vgc, &w, &h);
  return {w, h};
}

std::pair<int, int> CVgc::mTextSize(const char* text) const {
  return {vgi_text_width(m_vgc, text), vgi_text_height(m_vgc, text)};
}

// ---- conversions ----

CWindowPoint CVgc::toWindow(const CImagePoint& p) const { return CWindowPoint(p, m_vgc->view, 0); }
CWindowPoint CVgc::toWindow(const CRealPoint& p) const { return CWindowPoint(p, m_vgc->view); }

// Divides by the world length of one pixel and cuts off the fraction: 4.9 at 0.5 per pixel gives
// 9, where worldRadius would round to 10. A view with zero pixel size gives 0 instead of a
// division by zero.
int CVgc::worldSize(float s) const {
  float px = m_vgc->view.window.size_x;
  return px ? int(s / px) : 0;
}
// Goes from image pixels to world length to window pixels: 10 image pixels of 0.5 at 0.25 per
// window pixel give 20.
int CVgc::imageSize(float s) const {
  float px = m_vgc->view.window.size_x;
  return px ? int(s * m_vgc->view.image.size_x / px) : 0;
}
// The y axis has its own pixel size, which mWorldEllipse needs for its vertical radius.
int CVgc::worldRadius(float r, bool y_axis) const {
  float px = y_axis ? m_vgc->view.window.size_y : m_vgc->view.window.size_x;
  return px ? int(std::lround(r / px)) : 0;
}
int CVgc::imageRadius(float r) const {
  float px = m_vgc->view.window.size_x;
  return px ? int(std::lround(r * m_vgc->view.image.size_x / px)) : 0;
}

template <class F>
void CVgc::withWidth(int style, F draw) {
  if (style != 1 && style != 2) {
    draw();
    return;
  }
  float old = m_vgc->line_width;
  vgi_set_line_width(m_vgc, 2);
  draw();
  vgi_set_line_width_world(m_vgc, old);
  // The field is written once more after the setter, so line_width ends equal to the saved value
  // whatever the setter stored.
  m_vgc->line_width = old;
}

// ---- lines ----

void CVgc::mLine(const CWindowPoint& a, const CWindowPoint& b, int style) {
  // The setter returns the style it replaced, which is put back after the line is drawn.
  int old = vgi_set_line_style(m_vgc, lineStyleOf(style));
  vgi_line(m_vgc, a.m_x, a.m_y, b.m_x, b.m_y);
  vgi_set_line_style(m_vgc, old);
}
void CVgc::mImageLine(const CImagePoint& a, const CImagePoint& b, int style) {
  mLine(toWindow(a), toWindow(b), style);
}
void CVgc::mWorldLine(const CRealPoint& a, const CRealPoint& b, int style) {
  mLine(toWindow(a), toWindow(b), style);
}

// ---- circles and ellipses ----

void CVgc::mCircle(const CWindowPoint& p, int r, int style) {
  // 0 is an outline, 1 a patterned disc with an outline, 2 a thick ring and 3 a disc in the
  // current fill pattern with an outline.
  switch (style) {
    case 0: vgi_circle(m_vgc, p.m_x, p.m_y, r); break;
    case 1: {
      int old = m_vgc->fill_pattern;
      vgi_fill_pattern(m_vgc, VGC_FILL_PATTERN);
      vgi_fill_circle(m_vgc, p.m_x, p.m_y, r);
      vgi_fill_pattern(m_vgc, old);
      // The outline comes after the fill, so the disc cannot paint over it.
      vgi_circle(m_vgc, p.m_x, p.m_y, r);
      break;
    }
    case 2:
      // Thickness comes from three nested circles: radius 10 draws 10, 9 and 8.
      for (int i = 0; i < 3; ++i) vgi_circle(m_vgc, p.m_x, p.m_y, r - i);
      break;
    case 3:
      vgi_fill_circle(m_vgc, p.m_x, p.m_y, r);
      vgi_circle(m_vgc, p.m_x, p.m_y, r);
      break;
    default: break;
  }
}
void CVgc::mImageCircle(const CImagePoint& p, float r, int style) {
  mCircle(toWindow(p), imageRadius(r), style);
}
void CVgc::mWorldCircle(const CRealPoint& p, float r, int style) {
  mCircle(toWindow(p), worldRadius(r), style);
}

void CVgc::mEllipse(const CWindowPoint& p, const CWindowSize& radii, int style) {
  int rx = int(radii.m_width), ry = int(radii.m_height);
  // The styles match mCircle except that 3 is not offered here and draws nothing.
  switch (style) {
    case 0: vgi_ellipse(m_vgc, p.m_x, p.m_y, rx, ry); break;
    case 1: {
      int old = m_vgc->fill_pattern;
      vgi_fill_pattern(m_vgc, VGC_FILL_PATTERN);
      vgi_fill_ellipse(m_vgc, p.m_x, p.m_y, rx, ry);
      vgi_fill_pattern(m_vgc, old);
      vgi_ellipse(m_vgc, p.m_x, p.m_y, rx, ry);
      break;
    }
    case 2:
      for (int i = 0; i < 3; ++i) vgi_ellipse(m_vgc, p.m_x, p.m_y, rx - i, ry - i);
      break;
    default: break;
  }
}
// Negative radii are raised to 0 before the conversion to unsigned, which would otherwise turn
// them into huge values.
void CVgc::mWorldEllipse(const CRealPoint& p, const CRealSize& radii, int style) {
  // Each radius in its own axis: a view need not have square pixels.
  CWindowSize r(uint32_t(std::max(0, worldRadius(radii.m_width, false))),
                uint32_t(std::max(0, worldRadius(radii.m_height, true))));
  mEllipse(toWindow(p), r, style);
}

// ---- markers ----

void CVgc::mTriangle(const CWindowPoint& p, int s, int style) {
  switch (style) {
    case 0: vgi_triangle(m_vgc, p.m_x, p.m_y, s); break;
    case 1: vgi_fill_triangle(m_vgc, p.m_x, p.m_y, s); break;
    // Passes 2 explicitly because withWidth thickens the line for styles 1 and 2 only.
    case 2: withWidth(2, [&] { vgi_triangle(m_vgc, p.m_x, p.m_y, s); }); break;
    default: break;
  }
}
void CVgc::mWorldTriangle(const CRealPoint& p, float s, int style) {
  mTriangle(toWindow(p), worldSize(s), style);
}

// Two diagonals reaching s pixels from the centre along both axes; styles 1 and 2 look the same,
// as withWidth treats them alike.
void CVgc::mXMarker(const CWindowPoint& p, int s, int style) {
  withWidth(style, [&] {
    vgi_line(m_vgc, p.m_x - s, p.m_y - s, p.m_x + s, p.m_y + s);
    vgi_line(m_vgc, p.m_x - s, p.m_y + s, p.m_x + s, p.m_y - s);
  });
}
void CVgc::mWorldCross(const CRealPoint& p, float s, int style) {
  mXMarker(toWindow(p), worldSize(s), style);
}

void CVgc::mPlus(const CWindowPoint& p, int s, int style) {
  withWidth(style, [&] {
    vgi_line(m_vgc, p.m_x, p.m_y - s, p.m_x, p.m_y + s);
    vgi_line(m_vgc, p.m_x - s, p.m_y, p.m_x + s, p.m_y);
  });
}
void CVgc::mWorldPlus(const CRealPoint& p, float s, int style) {
  mPlus(toWindow(p), worldSize(s), style);
}

void CVgc::mCrosshair(const CWindowPoint& p, int s, int style) {
  // Styles 1 and 2 draw three parallel lines per arm instead of setting a line width; other styles
  // draw one.
  int reach = style == 1 || style == 2 ? 1 : 0;
  int x = p.m_x, y = p.m_y;
  for (int i = -reach; i <= reach; ++i) {
    // Keeps the centre open, with the outer lines starting one pixel further out. For s = 10 the
    // middle line of an arm covers distances 3 to 10, the outer ones 4 to 10.
    int gap = std::abs(i) + 3;
    vgi_line(m_vgc, x + i, y - s, x + i, y - gap);
    vgi_line(m_vgc, x + i, y + gap, x + i, y + s);
    vgi_line(m_vgc, x - s, y + i, x - gap, y + i);
    vgi_line(m_vgc, x + gap, y + i, x + s, y + i);
  }
}
void CVgc::mImageCrosshair(const CImagePoint& p, float s, int style) {
  mCrosshair(toWindow(p), imageSize(s), style);
}
void CVgc::mWorldCrosshair(const CRealPoint& p, float s, int style) {
  mCrosshair(toWindow(p), worldSize(s), style);
}

void CVgc::mCharMarker(const CWindowPoint& p, char ch) {
  // Keeps the low seven bits, so 0xC1 draws as 0x41, the letter A.
  char text[2] = {char(ch & 0x7f), 0};
  int h = m_vgc->font.height;
  // Shifts the text start so that the character sits about centred on the point. A char_width of 8
  // moves it 4 to the left, and a height of 20 lowers y by 4 + 3 = 7.
  int x = p.m_x - int(std::lround(0.45 * m_vgc->font.char_width));
  int y = p.m_y - int(std::lround(0.22 * h)) - int(std::lround(0.15 * h));
  vgi_text(m_vgc, x, y, text);
}
void CVgc::mWorldPoint(const CRealPoint& p, char ch) { mCharMarker(toWindow(p), ch); }

// ---- rectangles and polygons ----

void CVgc::mRect(const CWindowRect& r, int style) {
  switch (style) {
    case 0: vgi_rect(m_vgc, r.m_left, r.m_bottom, r.m_right, r.m_top); break;
    case 1: vgi_fill_rect(m_vgc, r.m_left, r.m_bottom, r.m_right, r.m_top); break;
    case 2: {
      int l = r.m_left, rt = r.m_right, b = r.m_bottom, t = r.m_top;
      for (int i = 0; i < 3; ++i) {
        vgi_rect(m_vgc, l, b, rt, t);
        ++l, --rt, ++b, --t;
        // In a small rectangle the sides cross while shrinking; left 5 and right 6 become 6 and 5.
        // Swapping keeps them in order for the next pass.
        if (l > rt) std::swap(l, rt);
        if (b > t) std::swap(b, t);
      }
      break;
    }
    default: break;
  }
}
void CVgc::mImageRect(const CImageRect& r, int style) { mRect(CWindowRect(r, m_vgc->view), style); }
void CVgc::mWorldRect(const CRealRect& r, int style) { mRect(CWindowRect(r, m_vgc->view), style); }

void CVgc::mFillPolygon(const std::vector<CRealPoint>& points, int style) {
  // Styles 1 and 2 fill alike. An empty list returns early, so no empty array reaches the fill
  // call.
  if ((style != 1 && style != 2) || points.empty()) return;
  std::vector<Crdloc> p;
  p.reserve(points.size());
  for (const CRealPoint& q : points) p.push_back({q.m_x, q.m_y});
  vgi_world_fill_polygon(m_vgc, p.data(), int(p.size()));
}

// ---- text ----

void CVgc::mText(const CWindowPoint& p, const char* text, int background, int frame) {
  if (background != 1 && frame != 1) {
    vgi_text(m_vgc, p.m_x, p.m_y, text);
    return;
  }
  auto [w, h] = mTextSize(text);
  // The box leaves a margin around the text. At (100, 50) with width 40, height 12 and descent 3
  // it reaches (143, 65), and the text starts at (102, 55).
  int x1 = p.m_x + w + 3, y1 = p.m_y + h + 3;
  if (background == 1) {
    // The fill uses the drawing colour, so the background colour is set for it and the saved one
    // returns before the frame and text are drawn.
    vgc_color saved = m_vgc->color;
    const vgc_color& bg = m_vgc->background;
    if (bg.direct)
      vgi_set_color_rgb(m_vgc, bg.entry);
    else
      vgi_set_color(m_vgc, bg.tag);
    vgi_fill_rect(m_vgc, p.m_x, p.m_y, x1, y1);
    vgi_restore_color(m_vgc, saved);
  }
  if (frame == 1) vgi_rect(m_vgc, p.m_x, p.m_y, x1, y1);
  vgi_text(m_vgc, p.m_x + 2, p.m_y + m_vgc->font.descent + 2, text);
}
void CVgc::mImageText(const CImagePoint& p, const char* text, int background, int frame) {
  mText(toWindow(p), text, background, frame);
}
void CVgc::mWorldText(const CRealPoint& p, const char* text, int background, int frame) {
  mText(toWindow(p), text, background, frame);
}
