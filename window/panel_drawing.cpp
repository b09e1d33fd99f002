/*
 * Paints panels into a window's drawing context, with y growing upwards, so that last.y is the top
 * edge. panel_draw_all starts at the root, panel_draw_container walks the tree and sets the clip
 * box, and panel_draw_pel_generic paints one element in layers: face, bevel, state frames, then
 * icon and text. The look is taken from the state bits and the colour table of the element at the
 * moment of drawing, so callers change the state first and draw afterwards.
 */
#include "window/panel_drawing.h"

#include <cstring>
#include <string>

#include "window/device_record.h"
#include "window/fonts.h"
#include "window/gvrwin.h"
#include "window/icon_table.h"
#include "window/text.h"
#include "window/vgc.h"

namespace {

// The same bit is defined in panel_lifecycle.cpp, where activation events set and clear it; the
// two values must stay equal.
constexpr uint32_t PNL_INACTIVE = 0x20;
constexpr uint32_t PEL_SKIP = PEL_INVISIBLE_BITS;

void set_rgb(vgc* g, uint8_t r, uint8_t gr, uint8_t b) { vgi_set_color_rgb(g, gfx_palentry{0, r, gr, b, 0}); }

// The first match wins: disabled, inactive panel, pressed, marked, on, then the plain background.
// In an inactive panel a pressed or marked element thus shows the background, while a disabled one
// keeps its disabled colour.
const ColorSpec& face_color(const pnl* p, const pel* e) {
  bool active = !p || !(p->state & PNL_INACTIVE);
  if (e->state & PEL_DISABLED) return e->color[(e->state & PEL_CURRENT) ? 8 : PEL_COLOR_DISABLED];
  if (!active) return e->color[PEL_COLOR_BACKGROUND];
  if (e->state & PEL_PRESSED) return e->color[PEL_COLOR_PRESSED];
  if ((e->state & PEL_MARKED) || ((e->state & 0x2000) && (e->state & PEL_CURRENT))) return e->color[4];
  if (e->state & PEL_ON) return e->color[5];
  return e->color[PEL_COLOR_BACKGROUND];
}

// Each line is given an end one pixel beyond the box's last column or row.
void frame_box(vgc* g, const Imgbox& b) {
  vgi_line(g, b.first.x, b.first.y, b.last.x + 1, b.first.y);
  vgi_line(g, b.first.x, b.last.y, b.last.x + 1, b.last.y);
  vgi_line(g, b.first.x, b.first.y, b.first.x, b.last.y + 1);
  vgi_line(g, b.last.x, b.first.y, b.last.x, b.last.y + 1);
}

bool has_face(const pel* e) {
  return e->kind == PEL_BUTTON || e->kind == PEL_CHOICE || e->kind == PEL_LIST_ITEM ||
         e->kind == PEL_TEXT_INPUT || e->kind == PEL_TEXT_FIELD || e->kind == PEL_BOX ||
         e->kind == PEL_TITLED_FRAME;
}

void draw_icon_and_text(vgc* g, pel* e) {
  int image = e->image[0];
  if ((e->state & PEL_PRESSED) && e->image[1]) image = e->image[1];
  // The image for "on" is tested last, so it wins over the pressed image when an element is both.
  if ((e->state & PEL_ON) && e->image[2]) image = e->image[2];
  const IconImage* icon = image > 0 ? icon_image(image) : nullptr;
  const Imgbox& r = e->rect;
  // Margins lie outside the rectangle; the border inside it.
  int inset = e->border > 0 ? e->border : 1;
  int left = r.first.x + inset;
  int right = r.last.x - inset;
  bool has_text = e->text && *e->text;
  // The two extra pixels are the gap between icon and text, needed only when there is a text.
  int icon_w = icon ? icon->width + (has_text ? 2 : 0) : 0;
  int y_mid = (r.first.y + r.last.y) / 2;
  vgi_set_font(g, pel::mGetFont(e), 0, e->fraction > 0 ? e->fraction : 0.0f);
  std::string text;
  if (has_text) {
    // Only the first line of the text is shown, and control characters appear as '@'.
    for (const char* c = e->text; *c && *c != '\n'; ++c)
      text += (static_cast<unsigned char>(*c) < 32) ? '@' : *c;
    text = panel_fit_text(g, text.c_str(), right - left + 1 - icon_w);
  }
  int text_w = has_text ? vgi_text_width(g, text.c_str()) : 0;
  int total = icon_w + text_w;
  int x;
  if (e->align[1] & 2) x = left;
  else if (e->align[1] & 4) x = right - total + 1;
  else x = left + (right - left + 1 - total) / 2;
  bool icon_right = (e->align[2] & 4) != 0;
  if (icon) {
    int ix = icon_right ? x + text_w + 2 : x;
    gfx_draw_icon(g, icon, ix, y_mid - icon->height / 2, (e->state & PEL_DISABLED) != 0);
  }
  if (has_text) {
    vgi_set_color_spec(g, e->color[PEL_COLOR_TEXT]);
    // Centres the glyphs on y_mid: with y_mid 50, ascent 12 and descent 4 the baseline is 46, and
    // the text spans 42 to 58.
    int baseline = y_mid - (g->font.ascent - g->font.descent) / 2;
    vgi_text(g, icon_right ? x : x + icon_w, baseline, text.c_str());
  }
}

}  // namespace

std::string panel_fit_text(vgc* g, const char* text, int width) {
  std::string t = text ? text : "";
  if (vgi_text_width(g, t.c_str()) <= width - 2) return t;
  // Characters are dropped from the end until the rest fits together with the dots; if nothing
  // fits, the result is "..." alone.
  std::string kept = t;
  while (!kept.empty() && vgi_text_width(g, (kept + "...").c_str()) > width - 2) kept.pop_back();
  std::size_t space = kept.find_last_of(' ');
  // A cut inside a word goes back to the space before it: "Save all fi" of "Save all files"
  // becomes "Save all...". A single long word has no space and stays cut.
  if (space != std::string::npos && kept.size() < t.size() && t[kept.size()] != ' ') kept.resize(space);
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return kept + "...";
}

int panel_draw_pel_generic(pnl* p, vgc* g, pel* e) {
  if (!g || !e || (e->state & PEL_SKIP)) return 0;
  const Imgbox& r = e->rect;
  if (r.last.x < r.first.x || r.last.y < r.first.y) return 0;
  // The root gets a face whatever its kind, as it is the background of the whole panel.
  if (has_face(e) || e == (p ? p->root : nullptr)) {
    vgi_set_color_spec(g, face_color(p, e));
    vgi_fill_rect(g, r.first.x, r.first.y, r.last.x, r.last.y);
  }
  if (e->kind == PEL_BUTTON || e->kind == PEL_CHOICE || e->kind == PEL_TEXT_INPUT ||
      e->kind == PEL_TEXT_FIELD || e->kind == PEL_BOX || e->kind == PEL_TITLED_FRAME) {
    // A bevel: light above and left, dark below and right; pressed inverts it.
    bool pressed = (e->state & PEL_PRESSED) != 0;
    vgi_set_color_spec(g, e->color[pressed ? 15 : 11]);
    vgi_line(g, r.first.x, r.last.y, r.last.x + 1, r.last.y);
    vgi_line(g, r.first.x, r.first.y, r.first.x, r.last.y + 1);
    vgi_set_color_spec(g, e->color[pressed ? 11 : 15]);
    vgi_line(g, r.first.x, r.first.y, r.last.x + 1, r.first.y);
    vgi_line(g, r.last.x, r.first.y, r.last.x, r.last.y + 1);
  }
  if (e->state & PEL_DEFAULT) {
    set_rgb(g, 160, 180, 240);
    // This frame lies one pixel outside the rectangle, while the hover and focus frames lie one
    // pixel inside it.
    frame_box(g, {{r.first.x - 1, r.first.y - 1}, {r.last.x + 1, r.last.y + 1}});
  }
  if ((e->state & PEL_HOVER) && !(e->state & (PEL_PRESSED | PEL_CURRENT))) {
    set_rgb(g, 253, 216, 137);
    frame_box(g, {{r.first.x + 1, r.first.y + 1}, {r.last.x - 1, r.last.y - 1}});
  }
  // Drawn after the hover frame on the same pixels, so focus covers hover.
  if (p && p->focus == e) {
    vgi_set_color_spec(g, e->color[PEL_COLOR_FRAME]);
    frame_box(g, {{r.first.x + 1, r.first.y + 1}, {r.last.x - 1, r.last.y - 1}});
  }
  if (!pel::mIsContainer(e) || e->kind == PEL_TITLED_FRAME) draw_icon_and_text(g, e);
  return 0;
}

int panel_draw_container(pnl* p, vgc* g, pel* frame, bool also_self) {
  if (!g || !frame || (frame->state & PEL_SKIP)) return 0;
  // The frame itself is drawn before its own clip is set, and so under the clip of the caller.
  if (also_self) panel_draw_pel_generic(p, g, frame);
  Imgbox clip = frame->rect;
  vgi_set_clip(g, &clip);
  for (int i = 0; i < frame->child_count; ++i) {
    pel* c = frame->children[i];
    if (pel::mIsContainer(c))
      panel_draw_container(p, g, c, true);
    else
      panel_draw_pel_generic(p, g, c);
    // A nested container ends by removing the clip, so it is set again before the next child.
    vgi_set_clip(g, &clip);
  }
  vgi_set_clip(g, nullptr);
  return 0;
}

int panel_draw_all(pnl* p) {
  if (!p || !p->window || !p->window->gc) return -1;
  vgc* g = p->window->gc;
  panel_draw_container(p, g, p->root, true);
  vgi_invalidate(g, p->root->rect);
  return 0;
}
