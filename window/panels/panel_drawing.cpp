/*
 * Draws a panel's element tree into a graphics context whose y axis points up, so a box's last.y
 * is its top row. panel_draw_all brings the window, layout and window size up to date and then
 * draws the whole tree, while panel_draw_region redraws a clipped part and hands over to
 * panel_draw_all when sizes are out of step. Both walk the tree through draw_container, which
 * narrows the clip level by level and passes single elements to panel_draw_pel_generic for face,
 * border, state frames and content, in that order. Elements restore the colour they found, and the
 * public container and region calls drop the clip at the end.
 */
#include "window/panels/panel_drawing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/font.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/element_drawing.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_scrolling.h"
#include "window/panels/panel_windows.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/placement.h"

namespace {

// The drawing's state: the fonts made at an element's scale fraction, by the
// numbered font they scale and the height.
struct PanelDrawingState {
  // The map owns the fonts. A device record keeps a bare pointer to the one selected, so an entry
  // must outlive its selection.
  std::map<std::pair<const plat::Font*, int>, std::unique_ptr<plat::Font>> scaled_fonts;
};
PanelDrawingState g_panel_drawing;

struct Rgb {
  int r, g, b;
};

Rgb rgb_of(const ColorSpec& c) { return {c.mRed(), c.mGreen(), c.mBlue()}; }

// Shading adds to and subtracts from a face colour without checking the range; a level of 250
// raised by 10 ends here as 255.
uint8_t clamp_level(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void set_rgb(vgc* g, Rgb c) {
  vgi_set_color_rgb(g, gfx_palentry{0, clamp_level(c.r), clamp_level(c.g), clamp_level(c.b), 0});
}

// Both corners belong to the box, so equal corners still make a box of one pixel.
bool box_empty(const Imgbox& b) { return b.last.x < b.first.x || b.last.y < b.first.y; }

// The overlap is written to out even when it is empty; only the return value tells whether it
// holds a pixel.
bool intersect(const Imgbox& a, const Imgbox& b, Imgbox* out) {
  Imgbox r{{std::max(a.first.x, b.first.x), std::max(a.first.y, b.first.y)},
           {std::min(a.last.x, b.last.x), std::min(a.last.y, b.last.y)}};
  if (out) *out = r;
  return !box_empty(r);
}

// The end of each line is given one past the inclusive corner, the convention this file uses for
// full-length lines.
void frame_box(vgc* g, const Imgbox& b) {
  vgi_line(g, b.first.x, b.first.y, b.last.x + 1, b.first.y);
  vgi_line(g, b.first.x, b.last.y, b.last.x + 1, b.last.y);
  vgi_line(g, b.first.x, b.first.y, b.first.x, b.last.y + 1);
  vgi_line(g, b.last.x, b.first.y, b.last.x, b.last.y + 1);
}

// A negative n grows the box: -1 gives the ring just outside it. A small box can come out empty,
// which callers that fill must test.
Imgbox inset(const Imgbox& b, int n) { return {{b.first.x + n, b.first.y + n}, {b.last.x - n, b.last.y - n}}; }

// Kinds that always get a filled face. Elements of other kinds get one only as the panel's root or
// through a push or round style.
bool has_face(const pel* e) {
  return e->kind == PEL_BUTTON || e->kind == PEL_CHOICE || e->kind == PEL_LIST_ITEM ||
         e->kind == PEL_TEXT_INPUT || e->kind == PEL_TEXT_FIELD || e->kind == PEL_BOX ||
         e->kind == PEL_TITLED_FRAME || e->kind == PEL_TEXT_LIST || e->kind == PEL_GAUGE ||
         e->kind == PEL_SCROLL_BAR || e->kind == PEL_SLIDER ||
         (e->kind >= PEL_SCROLL_BACK && e->kind <= PEL_SLIDER_KNOB && e->kind != PEL_SLIDER);
}

int border_width(const pel* e) { return e->border & PEL_BORDER_WIDTH; }

// Compares addresses, not colours: it holds only when panel_face_color picked the background slot
// itself. That function must therefore go on returning a reference into the element's own colour
// array.
bool uses_normal_color(const pnl* p, const pel* e) {
  return &panel_face_color(p, e) == &e->color[PEL_COLOR_BACKGROUND] && !(e->state & PEL_DISABLED);
}

// Shading, one line at a time: along the vertical axis rows run from the
// top down, along the horizontal axis columns from the left.
template <class ColourAt>
void shade(vgc* g, const Imgbox& r, bool vertical, ColourAt colour_at) {
  // The count includes both ends. colour_at is asked with i from 0 to n - 1, and an empty box
  // draws nothing.
  int n = vertical ? r.last.y - r.first.y + 1 : r.last.x - r.first.x + 1;
  for (int i = 0; i < n; ++i) {
    set_rgb(g, colour_at(i, n));
    if (vertical) {
      int y = r.last.y - i;
      vgi_fill_rect(g, r.first.x, y, r.last.x, y);
    } else {
      int x = r.first.x + i;
      vgi_fill_rect(g, x, r.first.y, x, r.last.y);
    }
  }
}

// Reaches a at i = 0 and exactly b at i = n - 1: from 100 to 200 over 5 lines gives 100, 125, 150,
// 175, 200. A single line would divide by zero, hence the early return.
Rgb mix(Rgb a, Rgb b, int i, int n) {
  if (n <= 1) return a;
  return {a.r + (b.r - a.r) * i / (n - 1), a.g + (b.g - a.g) * i / (n - 1), a.b + (b.b - a.b) * i / (n - 1)};
}

Rgb add(Rgb c, int d) { return {c.r + d, c.g + d, c.b + d}; }

void shaded_face(vgc* g, const pel* e, const Imgbox& r, Rgb face, bool enabled) {
  bool vertical = (e->border & PEL_BORDER_VERTICAL) != 0;
  // An enabled element whose own shading colours differ is blended from slot 1 to slot 2, whatever
  // its face colour and even while pressed.
  if (enabled && pel::mColorsDiffer(e)) {
    Rgb first = rgb_of(e->color[1]), second = rgb_of(e->color[2]);
    shade(g, r, vertical, [&](int i, int n) { return mix(first, second, i, n); });
    return;
  }
  if (vertical) {
    bool pressed = (e->state & PEL_PRESSED) != 0;
    // The distance of the brightest channel from 245. Adding the same amount to all three channels
    // keeps their differences: a face of 200, 210, 220 has a lift of 25 and a top row of 225, 235,
    // 245.
    int lift = 245 - std::max({face.r, face.g, face.b});
    shade(g, r, true, [&](int i, int n) {
      // Faces under four rows would give a quarter of 0 and a division by zero below.
      int quarter = std::max(1, n / 4);
      // With 40 rows the quarter is 10: a pressed face starts at -20, is at -10 in row 5, at 0 in
      // row 10 and at +9 in the last row.
      if (pressed) {
        // Darker towards the top, a little lighter below the first quarter.
        if (i < quarter) return add(face, -20 * (quarter - i) / quarter);
        return add(face, 10 * (i - quarter) / std::max(1, n - quarter));
      }
      // The lift fades out over the top quarter: a lift of 25 with a quarter of 10 adds 12 in row
      // 5. Faces already at 245 or brighter stay flat.
      if (i < quarter && lift > 0) return add(face, lift * (quarter - i) / quarter);
      return face;
    });
  } else {
    // Runs from +10 at the left edge to -10 at the right; over 21 columns each column is one level
    // darker than the one before.
    shade(g, r, false, [&](int i, int n) { return add(face, n > 1 ? 10 - 20 * i / (n - 1) : 0); });
  }
}

void rounded_face(vgc* g, const Imgbox& r) {
  int w = r.last.x - r.first.x + 1, h = r.last.y - r.first.y + 1;
  // Half the shorter side less one: a face of 60 by 20 gets a radius of 9. With a shorter side
  // under 6 the radius falls below 2 and a plain rectangle is drawn.
  int radius = std::max(0, std::min(w, h) / 2 - 1);
  if (radius < 2) {
    vgi_fill_rect_r(g, r);
    return;
  }
  // Two overlapping bars make a cross, and a circle at each inner corner fills the gaps it leaves.
  vgi_fill_rect(g, r.first.x + radius, r.first.y, r.last.x - radius, r.last.y);
  vgi_fill_rect(g, r.first.x, r.first.y + radius, r.last.x, r.last.y - radius);
  int xs[2] = {r.first.x + radius, r.last.x - radius}, ys[2] = {r.first.y + radius, r.last.y - radius};
  for (int x : xs)
    for (int y : ys) vgi_fill_circle(g, x, y, radius);
}

// Shading needs a true colour context and an element that shows its normal background or is
// pressed; marked, switched-on and disabled faces are flat unless pressed. The round style comes
// first and is never shaded, and a push style excludes shading.
void draw_face(pnl* p, vgc* g, const pel* e) {
  const Imgbox& r = e->rect;
  const ColorSpec& c = panel_face_color(p, e);
  vgi_set_color_spec(g, c);
  if (e->style & PEL_FRAME_ROUND) {
    rounded_face(g, r);
  } else if ((e->border & PEL_BORDER_SHADED) && vgi_is_true_color(g) &&
             (uses_normal_color(p, e) || (e->state & PEL_PRESSED)) && !(e->style & PEL_FRAME_PUSH)) {
    shaded_face(g, e, r, rgb_of(c), !(e->state & PEL_DISABLED));
  } else {
    vgi_fill_rect_r(g, r);
  }
}

void draw_default_frame(const pel* e, vgc* g) {
  const Imgbox& r = e->rect;
  // Without the push style the ring lies one pixel outside the element's rectangle; with it, both
  // rings lie inside.
  if (!(e->style & PEL_FRAME_PUSH)) {
    set_rgb(g, {160, 180, 240});
    frame_box(g, inset(r, -1));
    return;
  }
  // Two rings: the outer and inner lines above and below, one colour at the sides.
  const Rgb above[2] = {{206, 231, 255}, {137, 173, 228}}, below[2] = {{188, 212, 246}, {105, 130, 238}};
  for (int ring = 0; ring < 2; ++ring) {
    Imgbox b = inset(r, ring);
    // The sides go first, so the corner pixels end up in the colours of the upper and lower lines.
    set_rgb(g, {148, 180, 232});
    vgi_line(g, b.first.x, b.first.y, b.first.x, b.last.y + 1);
    vgi_line(g, b.last.x, b.first.y, b.last.x, b.last.y + 1);
    set_rgb(g, above[ring]);
    vgi_line(g, b.first.x, b.last.y, b.last.x + 1, b.last.y);
    set_rgb(g, below[ring]);
    vgi_line(g, b.first.x, b.first.y, b.last.x + 1, b.first.y);
  }
}

// The list frame whose columns a tabbed row takes.
const pel* column_frame(const pel* e) {
  // The nearest list frame ends the search: if it has no columns the answer is null, even when a
  // frame further out has some. Other ancestors count only when they have columns.
  for (const pel* f = e->parent; f; f = f->parent)
    if (f->kind == PEL_LIST_FRAME || f->column_count > 0) return f->column_count > 0 ? f : nullptr;
  return nullptr;
}

}  // namespace

// Splits at a line feed, a carriage return or the pair, and gives at least one line, which is
// empty for empty text. Other control characters become '@', tabs too unless keep_tabs is set. The
// text must not be null.
std::vector<std::string> panel_text_lines(const char* text, bool keep_tabs) {
  std::vector<std::string> lines(1);
  for (const char* c = text; *c; ++c) {
    unsigned char ch = static_cast<unsigned char>(*c);
    if (ch == '\n') {
      lines.emplace_back();
    } else if (ch == '\r') {
      // In a pair the line feed that follows starts the new line, so "a\r\nb" gives two lines, not
      // three.
      if (c[1] != '\n') lines.emplace_back();
    } else if (ch == '\t' && keep_tabs) {
      lines.back() += '\t';
    } else {
      lines.back() += ch < 32 ? '@' : static_cast<char>(ch);
    }
  }
  return lines;
}

namespace {

// One line at x (left end) with its shadow and underline.
void line_text(vgc* g, const pel* e, const ColorSpec& face, int x, int baseline, const std::string& text,
               bool shadow) {
  if (text.empty()) return;
  if (shadow) {
    vgi_set_color_spec(g, e->color[PEL_COLOR_SHADOW]);
    // One pixel right and one down, drawn before the text so that the text covers it.
    vgi_text(g, x + 1, baseline - 1, text.c_str());
  }
  // The desktop gives buttons, panels and disabled faces one colour, so a
  // disabled element is told apart by its grey text.
  bool disabled = (e->state & PEL_DISABLED) != 0;
  vgi_set_color_spec(g, disabled ? e->color[PEL_COLOR_DISABLED_TEXT] : pel_get_text_colour(e, face));
  vgi_text(g, x, baseline, text.c_str());
  if (e->underline) {
    vgi_set_color_spec(g, e->color[PEL_COLOR_UNDERLINE]);
    // Half the descent below the baseline, but at least one pixel, so the line never runs through
    // the baseline itself.
    int y = baseline - std::max(1, g->font.descent / 2);
    vgi_line(g, x, y, x + vgi_text_width(g, text.c_str()), y);
  }
}

// The text an element shows: a choice its current value's line.
}  // namespace

// The choice text the element points to wins over its own text when both its pointers are set.
// Only a choice with several lines is split; everything else is returned whole, and an element
// with no text gives an empty string.
std::string panel_shown_text(const pel* e) {
  if (e->choice_text && *e->choice_text) return *e->choice_text;
  if (!e->text) return {};
  if (e->kind != PEL_CHOICE || !std::strchr(e->text, '\n')) return e->text;
  std::vector<std::string> options;
  std::string cur;
  for (const char* c = e->text;; ++c) {
    if (*c == '\n' || !*c) {
      options.push_back(cur);
      cur.clear();
      if (!*c) break;
    } else {
      cur += *c;
    }
  }
  // Values count from 1 and are held to the lines there are: with three lines, 0 shows the first
  // and 9 the third. The loop stores a line at the terminator too, so there is always one to pick.
  int v = std::clamp(e->value, 1, static_cast<int>(options.size()));
  return options[size_t(v - 1)];
}

namespace {

// The element's font at its fraction of the font's height: the scaled faces
// are made once and kept for the run.
void select_element_font(vgc* g, const pel* e) {
  int number = pel::mGetFont(e);
  // The numbered font is selected unscaled first, so each early return below leaves the context
  // with a usable font.
  vgi_set_font(g, number, 0, 0);
  float fraction = e->fraction;
  if (fraction <= 0 || fraction == 1.0f || !g->device || !g->device->dc) return;
  if (g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB) return;
  gfx_font_row* row = gfx_get_font(number);
  if (!row || !row->font) return;
  // Rounded to the nearest pixel and never under 4: a height of 16 at 0.75 gives 12, a height of
  // 10 at 0.25 gives 4.
  int height = std::max(4, static_cast<int>(row->font->metrics().height * fraction + 0.5f));
  auto& scaled = g_panel_drawing.scaled_fonts;
  // The lookup makes an empty slot when the key is new. If the font cannot be made the slot is
  // erased again and the unscaled font stays selected.
  std::unique_ptr<plat::Font>& font = scaled[{row->font, height}];
  if (!font) {
    plat::FontSpec wanted = row->font->wanted();
    wanted.height = height;
    try {
      font = std::make_unique<plat::Font>(wanted);
    } catch (const std::exception&) {
      scaled.erase({row->font, height});
      return;
    }
  }
  g->device->dc->selectFont(font.get());
  g->device->font = font.get();
  const plat::FontMetrics& m = font->metrics();
  // The context's own metrics must follow the font, because the text placement below reads height,
  // ascent and descent from them, not from the font.
  vgc_font_state& f = g->font;
  f.size_value = fraction;  // a later plain selection of the font selects it again
  f.ascent = m.ascent, f.descent = m.descent, f.height = m.height;
  f.char_width = font->advance('8');
  f.line_spacing = m.height * 6 / 5;
}

// Trims the lines to the room beside the icon, places icon and text as one block, and then sets
// each line within that block. The font has to be selected before anything is measured.
void draw_icon_and_text(pnl* p, vgc* g, pel* e) {
  const ColorSpec face = panel_face_color(p, e);
  int image = panel_pel_image(e);
  const IconImage* icon = image > 0 ? icon_image(image) : nullptr;
  // An icon without an area counts as none, so it takes no room and leaves no gap.
  if (icon && (icon->width == 0 || icon->height == 0)) icon = nullptr;
  const Imgbox& r = e->rect;
  int pad = std::max(1, border_width(e));
  int left = r.first.x + pad, right = r.last.x - pad;
  int bottom = r.first.y + pad, top = r.last.y - pad;
  std::string text = panel_shown_text(e);
  bool has_text = !text.empty();
  bool tabbed = (e->state & PEL_TAB_COLUMNS) && column_frame(e);
  bool icon_right = (e->align[2] & PEL_ICON_RIGHT) != 0;
  // Two pixels separate the icon from the text; an icon alone needs no gap.
  int icon_w = icon ? icon->width + (has_text ? 2 : 0) : 0;
  int y_mid = (r.first.y + r.last.y) / 2;
  int second = e->align[1];

  select_element_font(g, e);
  std::vector<std::string> lines = has_text ? panel_text_lines(text.c_str(), tabbed) : std::vector<std::string>{};
  // Lines with tabs are not trimmed here, since each of their cells is fitted to its own column
  // later.
  int room = right - left + 1 - icon_w;
  if (!tabbed)
    for (std::string& l : lines) l = panel_fit_text(g, l.c_str(), room);
  int widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, vgi_text_width(g, l.c_str()));

  // The block of icon and text, placed by the second alignment code.
  int block_w = icon_w + widest;
  // Centring shares the spare room: from 10 to 109 there are 100 pixels, so a block of 40 starts
  // at 40.
  int x;
  if (second & PEL_ALIGN_LEFT) x = left;
  else if (second & PEL_ALIGN_RIGHT) x = right - block_w + 1;
  else x = left + (right - left + 1 - block_w) / 2;
  if (icon) {
    // The icon's own centring flag applies only without text; otherwise it would leave its place
    // in the block and run into the lines.
    int ix = icon_right ? x + widest + (has_text ? 2 : 0) : x;
    if (!has_text && (e->align[2] & PEL_ICON_CENTRED)) ix = left + (right - left + 1 - icon->width) / 2;
    gfx_draw_icon(g, icon, ix, y_mid - icon->height / 2, (e->state & PEL_DISABLED) != 0);
  }
  if (!has_text) return;

  int line_h = std::max(1, g->font.height);
  int block_h = line_h * static_cast<int>(lines.size());
  // Since y points up, bottom alignment starts a whole block height above the bottom edge so that
  // the last line rests on it.
  int first_top;  // the top of the first line
  if (second & PEL_ALIGN_TOP) first_top = top;
  else if (second & PEL_ALIGN_BOTTOM) first_top = bottom + block_h - 1;
  else first_top = y_mid + block_h / 2;
  bool shadow = (e->state & PEL_SHADOW_TEXT) && (e->state & (PEL_PRESSED | PEL_ON));
  int text_left = icon_right ? x : x + icon_w;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Each line goes one line height lower. With a first top of 74, a height of 16 and an ascent
    // of 12 the baselines are 63, 47 and 31.
    int baseline = first_top - static_cast<int>(i) * line_h - g->font.ascent + 1;
    const std::string& l = lines[i];
    if (tabbed) {
      const pel* f = column_frame(e);
      size_t start = 0;
      // The test lets start equal the length, so a tab at the end still yields an empty last cell.
      // Cells beyond the frame's column count are dropped.
      for (int col = 0; start <= l.size(); ++col) {
        size_t tab = l.find('\t', start);
        std::string cell = l.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        if (col >= f->column_count) break;
        // Stops are measured from the frame's left edge, not the row's, so the columns of all rows
        // line up. With the frame at 10 and stops 0 and 80 the first cell covers 10 to 89; the
        // last column runs to the row's right edge.
        int cx = f->rect.first.x + f->column_stops[col];
        int cend = col + 1 < f->column_count ? f->rect.first.x + f->column_stops[col + 1] - 1 : right;
        cell = panel_fit_text(g, cell.c_str(), cend - cx + 1);
        line_text(g, e, face, cx, baseline, cell, shadow);
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      continue;
    }
    int lw = vgi_text_width(g, l.c_str());
    int lx = text_left;
    // Shorter lines are set against the widest one, not against the whole element.
    if (!(second & PEL_ALIGN_LEFT)) lx = (second & PEL_ALIGN_RIGHT) ? text_left + widest - lw : text_left + (widest - lw) / 2;
    line_text(g, e, face, lx, baseline, l, shadow);
  }
}

// Scroll bars and sliders by their value in per cent of their track.
void draw_track(vgc* g, pel* e) {
  const Imgbox& r = e->rect;
  // The longer side gives the direction; a square track counts as horizontal.
  bool vertical = r.last.y - r.first.y > r.last.x - r.first.x;
  int length = vertical ? r.last.y - r.first.y + 1 : r.last.x - r.first.x + 1;
  int thick = vertical ? r.last.x - r.first.x + 1 : r.last.y - r.first.y + 1;
  int knob = e->kind == PEL_SLIDER ? std::max(6, thick / 2) : std::max(8, thick);
  int v = std::clamp(e->value, 0, 100);
  // The value moves the knob over the track less the knob's own length, so 100 puts it flush with
  // the end. A scroll bar 100 long and 16 thick has a knob of 16, which a value of 50 puts at 42.
  int at = (length - knob) * v / 100;
  vgi_set_color_spec(g, e->color[15]);
  if (vertical) {
    int cx = (r.first.x + r.last.x) / 2;
    vgi_line(g, cx, r.first.y, cx, r.last.y + 1);
  } else {
    int cy = (r.first.y + r.last.y) / 2;
    vgi_line(g, r.first.x, cy, r.last.x + 1, cy);
  }
  // A vertical track counts from the top, so a value of 0 has the knob at last.y.
  Imgbox k = vertical ? Imgbox{{r.first.x, r.last.y - at - knob + 1}, {r.last.x, r.last.y - at}}
                      : Imgbox{{r.first.x + at, r.first.y}, {r.first.x + at + knob - 1, r.last.y}};
  vgi_set_color_spec(g, e->color[PEL_COLOR_PRESSED]);
  vgi_fill_rect_r(g, k);
  vgi_set_color_spec(g, e->color[15]);
  frame_box(g, k);
}

void draw_gauge(vgc* g, pel* e) {
  // The two pixels kept free on each side leave room for the border; a gauge under 5 pixels wide
  // or high shows no bar.
  Imgbox r = inset(e->rect, 2);
  if (box_empty(r)) return;
  int v = std::clamp(e->value, 0, 100);
  // The bar grows from the left: 200 pixels at a value of 33 fill 66.
  int w = (r.last.x - r.first.x + 1) * v / 100;
  if (w <= 0) return;
  vgi_set_color_spec(g, e->color[PEL_COLOR_FRAME]);
  vgi_fill_rect(g, r.first.x, r.first.y, r.first.x + w - 1, r.last.y);
}

void draw_content(pnl* p, vgc* g, pel* e) {
  // The toolkit's hook draws a slider or gauge only when the element carries type data; without
  // either, the plain drawing below is used.
  if ((e->kind == PEL_SLIDER || e->kind == PEL_GAUGE) && e->type_data && panel_part_hooks().value_draw) {
    panel_part_hooks().value_draw(p, g, e, true);
    return;
  }
  switch (e->kind) {
    case PEL_GRAPHICS_FRAME:
    case PEL_BUTTON_WINDOW:
      return;  // their own windows draw them
    case PEL_SCROLL_BAR:
    case PEL_TEXT_LIST:
      // The toolkit's scroll bars and text lists draw their own parts.
      if (e->type_data && panel_part_hooks().draw) {
        panel_part_hooks().draw(p, g, e, true);
        return;
      }
      // A text list the hook did not draw shows its text plainly, while a scroll bar goes on to
      // the slider case.
      if (e->kind == PEL_TEXT_LIST) {
        draw_icon_and_text(p, g, e);
        return;
      }
      [[fallthrough]];
    case PEL_SLIDER: {
      // A bar or slider made of part elements draws them; a bare one its track.
      bool parts = false;
      for (pel* part : e->parts)
        if (part) parts = true, panel_draw_pel_generic(p, g, part);
      if (!parts) draw_track(g, e);
      return;
    }
    case PEL_SCROLL_BACK:
    case PEL_SCROLL_FORWARD:
      if (const IconImage* icon = icon_image(panel_pel_image(e)); icon && icon->width > 0) {
        const Imgbox& r = e->rect;
        gfx_draw_icon(g, icon, (r.first.x + r.last.x + 1 - icon->width) / 2,
                      (r.first.y + r.last.y + 1 - icon->height) / 2, (e->state & PEL_DISABLED) != 0);
      }
      return;
    case PEL_SCROLL_THUMB:
    case PEL_SLIDER_BELOW:
    case PEL_SLIDER_ABOVE:
    case PEL_SLIDER_KNOB:
      return;  // their face is all they show
    case PEL_GAUGE:
      draw_gauge(g, e);
      return;
    case PEL_TEXT_INPUT:
    case PEL_TEXT_FIELD:
      // The hook answers whether it drew the field; if not, the text is drawn like a label's.
      if (panel_text_hooks().draw && panel_text_hooks().draw(p, g, e)) return;
      draw_icon_and_text(p, g, e);
      return;
    case PEL_FRAME:
    case PEL_LIST_FRAME:
      return;
    default:
      draw_icon_and_text(p, g, e);
  }
}

// The ordinal of each child's row among its frame's rows.
std::vector<int> row_ordinals(const pel* frame) {
  std::vector<int> out(size_t(std::max(frame->child_count, 0)));
  int ordinal = -1;
  int32_t last = 0;
  for (int i = 0; i < frame->child_count; ++i) {
    int32_t row = frame->children[i]->row;
    // The first child always opens a row; without that test a first row numbered 0 would match the
    // starting value and get ordinal -1.
    if (i == 0 || row != last) ++ordinal;
    last = row;
    out[size_t(i)] = ordinal;
  }
  return out;
}

// Draws the frame itself under the outer clip and its children under the overlap of the frame with
// that clip. A hidden frame hides its whole subtree, and a frame outside the clip ends the
// descent.
void draw_container(pnl* p, vgc* g, pel* frame, bool also_self, const Imgbox& outer_clip) {
  if (!frame || !pel_is_visible_state(frame->state)) return;
  if (also_self) {
    vgi_set_clip(g, &outer_clip);
    panel_draw_pel_generic(p, g, frame);
  }
  Imgbox clip;
  if (!intersect(frame->rect, outer_clip, &clip)) return;
  bool rows_only = (frame->state & PEL_SCROLLING_ROWS) && frame->visible > 0;
  std::vector<int> ordinals = rows_only ? row_ordinals(frame) : std::vector<int>{};
  // The frame's value is the ordinal of its first shown row: a value of 2 with 3 visible shows
  // ordinals 2 to 4.
  int first = std::max(0, frame->value), last = first + frame->visible - 1;
  std::vector<pel*> trailing;
  for (int i = 0; i < frame->child_count; ++i) {
    pel* c = frame->children[i];
    if (rows_only) {
      // A scroll bar among the children is no scrolled row: it skips the range test and is drawn
      // after the rows, so it lies on top.
      if (c->kind == PEL_SCROLL_BAR) {
        trailing.push_back(c);
        continue;
      }
      if (ordinals[size_t(i)] < first || ordinals[size_t(i)] > last) continue;
    }
    vgi_set_clip(g, &clip);
    if (pel::mIsContainer(c))
      draw_container(p, g, c, true, clip);
    else
      panel_draw_pel_generic(p, g, c);
  }
  // A container's own scroll bar is not one of its children.
  if (frame->scroll_bar) trailing.push_back(frame->scroll_bar);
  for (pel* c : trailing) {
    vgi_set_clip(g, &clip);
    panel_draw_pel_generic(p, g, c);
  }
  // The caller's clip is put back, so the siblings that follow are not cut to this frame.
  vgi_set_clip(g, &outer_clip);
}

void draw_leader(vgc* g, const PlacementPanel* placed) {
  static const int kTags[5] = {TAG_FIXED_BLACK, TAG_FIXED_WHITE, TAG_FIXED_WHITE, TAG_FIXED_WHITE, TAG_FIXED_WHITE};
  // Drawn from the last line to the first, so the black one lies over the white ones. The ends are
  // filled separately as single pixels.
  for (int i = 4; i >= 0; --i) {
    const Imgloc& a = placed->leader[i][0];
    const Imgloc& b = placed->leader[i][1];
    vgc_color saved = vgi_set_color(g, kTags[i]);
    vgi_line(g, a.x, a.y, b.x, b.y);
    vgi_fill_rect(g, a.x, a.y, a.x, a.y);
    vgi_fill_rect(g, b.x, b.y, b.x, b.y);
    vgi_restore_color(g, saved);
  }
}

}  // namespace

// The order of the tests is the precedence: disabled, inactive panel, pressed, marked, switched
// on. In an inactive panel pressed and marked elements therefore look normal. A null panel counts
// as active.
const ColorSpec& panel_face_color(const pnl* p, const pel* e) {
  bool active = !p || !(p->state & PNL_STATE_INACTIVE);
  if (e->state & PEL_DISABLED) return e->color[(e->state & PEL_CURRENT) ? 8 : PEL_COLOR_DISABLED];
  if (!active) return e->color[PEL_COLOR_BACKGROUND];
  if (e->state & PEL_PRESSED) return e->color[PEL_COLOR_PRESSED];
  if ((e->state & PEL_MARKED) || ((e->state & PEL_DRAG_MARKED) && (e->state & PEL_CURRENT))) return e->color[4];
  if (e->state & PEL_ON) return e->color[5];
  return e->color[PEL_COLOR_BACKGROUND];
}

// A pressed element without a pressed image falls back to the base image, not to the switched-on
// one, even when it is on.
int panel_pel_image(const pel* e) {
  if (!e) return 0;
  if ((e->state & PEL_PRESSED) && e->image[1] > 0) return e->image[1];
  if (!(e->state & PEL_PRESSED) && (e->state & PEL_ON) && e->image[2] > 0) return e->image[2];
  return e->image[0];
}

// Keeps two pixels of the width free and shortens the text from its end until it fits with the
// dots. A cut inside a word goes back to the last space: "Open the wi" becomes "Open the...". When
// nothing fits, the dots alone are returned and may be wider than asked.
std::string panel_fit_text(vgc* g, const char* text, int width) {
  std::string t = text ? text : "";
  if (vgi_text_width(g, t.c_str()) <= width - 2) return t;
  std::string kept = t;
  while (!kept.empty() && vgi_text_width(g, (kept + "...").c_str()) > width - 2) kept.pop_back();
  std::size_t space = kept.find_last_of(' ');
  if (space != std::string::npos && kept.size() < t.size() && t[kept.size()] != ' ') kept.resize(space);
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return kept + "...";
}

void panel_drawing_reset() { reset_module_state(g_panel_drawing); }

// The font stays selected afterwards, so a caller can measure text as the element will show it.
void panel_select_font(vgc* g, const pel* e) {
  if (g && e) select_element_font(g, e);
}

int panel_draw_pel_generic(pnl* p, vgc* g, pel* e) {
  if (!g && p && p->window) g = p->window->gc;
  if (!g || !e || !pel_is_visible_state(e->state)) return 0;
  const Imgbox& r = e->rect;
  // An element without area or wholly outside the drawable box is skipped before any state of the
  // context changes.
  if (box_empty(r) || !intersect(r, g->drawable_box, nullptr)) return 0;
  vgc_color saved = g->color;
  if (has_face(e) || e == (p ? p->root : nullptr) || (e->style & (PEL_FRAME_PUSH | PEL_FRAME_ROUND)))
    draw_face(p, g, e);
  pel_draw_border(p, g, e, r);
  if (p && p->focus == e) {
    vgi_set_color_spec(g, e->color[PEL_COLOR_FRAME]);
    frame_box(g, inset(r, 1));
  }
  if (e->state & PEL_DEFAULT) draw_default_frame(e, g);
  bool hover = (e->state & PEL_HOVER) || ((e->state & PEL_HOVER_MARK) && (e->state & PEL_CURRENT_MARK));
  // The hover frame takes the same ring as the focus frame and covers it; pressed and current
  // elements show none.
  if (hover && !(e->state & (PEL_PRESSED | PEL_CURRENT))) {
    set_rgb(g, {253, 216, 137});
    frame_box(g, inset(r, 1));
  }
  // A titled frame's title is part of its border, drawn above.
  if (!pel::mIsContainer(e)) draw_content(p, g, e);
  vgi_restore_color(g, saved);
  return 0;
}

// Without a context the panel's window supplies one. The clip is removed at the end, so a clip the
// caller had set does not survive.
int panel_draw_container(pnl* p, vgc* g, pel* frame, bool also_self) {
  if (!g && p && p->window) g = p->window->gc;
  if (!g || !frame) return 0;
  draw_container(p, g, frame, also_self, g->drawable_box);
  vgi_set_clip(g, nullptr);
  return 0;
}

// Answers -1 when there is no window to draw in, and 0 when the region lies outside the drawable
// box.
int panel_draw_region(pnl* p, const Imgbox& region) {
  if (!p || !p->root || !p->window || !p->window->win || !p->window->gc) return -1;
  vgc* g = p->window->gc;
  int fw = p->root->rect.last.x - p->root->rect.first.x + 1;
  int fh = p->root->rect.last.y - p->root->rect.first.y + 1;
  Imgbox clip;
  // A pending size change or a leader line needs the whole panel.
  bool whole = p->relayout_pending || p->redraw_pending || !p->drawn_width || fw != p->drawn_width ||
               fh != p->drawn_height || (p->placed && p->placed->has_leader);
  if (whole) return panel_draw_all(p);
  if (!intersect(region, g->drawable_box, &clip)) return 0;
  draw_container(p, g, p->root, true, clip);
  vgi_set_clip(g, nullptr);
  vgi_invalidate(g, clip);
  return 0;
}

// The steps depend on each other: the layout fixes the root's size, the window follows it, the
// context follows the window, and only then are elements drawn. Answers -1 when there is no usable
// window or it did not take the size.
int panel_draw_all(pnl* p) {
  if (!p || !p->root) return -1;
  if (!p->window) {
    panel_create_window(p, nullptr);
    if (!p->window) return -1;
  }
  Gvrwin* w = p->window;
  if (!w->win || !w->gc) return -1;
  if (!(p->state & PNL_LAID_OUT)) {
    // An element was hidden, shown or collapsed since the last layout.
    panel_layout(p);
    p->relayout_pending = true;
  }
  // Read after the layout, which may have changed the root's rectangle.
  int fw = p->root->rect.last.x - p->root->rect.first.x + 1;
  int fh = p->root->rect.last.y - p->root->rect.first.y + 1;
  if ((p->relayout_pending || (p->drawn_width && (fw != p->drawn_width || fh != p->drawn_height)))) {
    // A window of that size already is no failure (the size call answers
    // -1 for it too): a page change that keeps the panel's size is drawn.
    // A scrolling window keeps to the screen's room.
    int tw = fw, th = fh;
    if (panel_scrolls(p)) {
      PanelClientSize client = panel_client_size(p, fw, fh);
      tw = client.width, th = client.height;
    }
    const bool resize = w->win->width != tw || w->win->height != th;
    int sized = 0;
    if (resize) {
      p->sizing_window = true;
      sized = w->mSetSize(tw, th, true);
      p->sizing_window = false;
    }
    // The pending mark sends the next region draw back through here. The drawn size stays as it
    // was, so the mismatch is still seen then.
    if (resize && (sized != 0 || w->win->width != tw || w->win->height != th)) {
      p->redraw_pending = true;
      return -1;
    }
    vgi_set_pixel_size(w->gc, w->win->width, w->win->height);
    if (panel_scrolls(p)) {
      panel_fit_to_window(p, fw, fh);
      panel_update_scroll_bars(p);
    }
  }
  // Cleared only now that the window has its size; from here on region draws may work on their
  // clip alone.
  p->relayout_pending = p->redraw_pending = false;
  p->drawn_width = fw, p->drawn_height = fh;
  panel_place_embedded_windows(p);
  vgc* g = w->gc;
  // A window inside another one gets the root's whole rectangle painted in the background colour
  // before the elements.
  if (w->win->parent && w->win->parent != gfx_root_window()) {
    vgc_color saved = vgi_set_color_spec(g, p->root->color[PEL_COLOR_BACKGROUND]);
    vgi_fill_rect_r(g, p->root->rect);
    vgi_restore_color(g, saved);
  }
  // A difference of one pixel is tolerated and a larger one only logged; drawing goes on either
  // way. A scrolling panel is expected to differ from its window.
  if (!panel_scrolls(p) && (std::abs(g->pixel_width - fw) > 1 || std::abs(g->pixel_height - fh) > 1))
    log_printf("%s(): frame size wrong: imgp:%d,%d vs frmp:%d,%d\n", dbg_default_tag, g->pixel_width,
               g->pixel_height, fw, fh);
  panel_draw_container(p, g, p->root, true);
  // Drawn after the elements, so that no face covers the leader.
  if (p->placed && p->placed->has_leader) draw_leader(g, p->placed);
  vgi_invalidate(g, g->drawable_box);
  return 0;
}
