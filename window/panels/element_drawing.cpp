/*
 * Draws the borders of panel elements and chooses their text colours. pel_draw_border is the
 * entry: from kind, state and style it picks a tab, a bevel of up to three rings, a titled frame,
 * an etched frame or a plain frame. Bevels and plain frames go through draw_rings, which picks the
 * box, push or round shape; each ring has one colour for top and left and one for bottom and
 * right. As y grows upwards, last.y is the top edge. Nothing is kept between calls, and the pen
 * colour is left changed.
 */
#include "window/panels/element_drawing.h"

#include <algorithm>
#include <utility>

#include "foundation/debug_log.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_input.h"

namespace {

// Colour slots of the bevel and the alternate background.
enum : int {
  SLOT_OUTER_SHADOW = 14, SLOT_INNER_LIGHT = 15, SLOT_INNER_SHADOW = 16, SLOT_OUTER_LIGHT = 17,
  // Besides the alternate background, this slot gives the text colour of a greyed element and the
  // lines of a tab that is not on.
  SLOT_ALTERNATE = 12,
};
// The outer ring's colour, and a greyed element's.
constexpr int kOuterTag = 244, kOuterGreyedTag = 242;
// The innermost of three rings.
constexpr int kThirdRingTag = 234;
// The automatic text colour's two answers.
constexpr int kWhiteTag = 202, kBlackTag = 201;
// Where a titled frame's title and the gap in its top line start.
constexpr int kTitleIndent = 6, kGapStart = 5, kGapEnd = 7;
// How far a tab's page may lie below the tab to be joined to it.
constexpr int kTabJoinMin = 1, kTabJoinMax = 4;
// The size of the colour arrays in pel_draw_border; a greater ring count must not reach
// draw_rings.
constexpr int kMaxRings = 3;

// Lines that include both ends (a filled box one pixel wide).
void hline(vgc* g, int x0, int x1, int y) {
  // A span whose end lies before its start draws nothing, so callers may pass gaps and insets that
  // have shrunk away.
  if (x1 >= x0) vgi_fill_rect(g, x0, y, x1, y);
}
void vline(vgc* g, int x, int y0, int y1) {
  if (y1 >= y0) vgi_fill_rect(g, x, y0, x, y1);
}
void dot(vgc* g, int x, int y) { vgi_fill_rect(g, x, y, x, y); }

// The result may be turned inside out when the box is too small; pel_draw_box_frame tests for
// that.
Imgbox inset(const Imgbox& r, int n) { return {{r.first.x + n, r.first.y + n}, {r.last.x - n, r.last.y - n}}; }

bool greyed(const pel* e) { return (e->state & PEL_GREYED) != 0; }
bool inactive(const pnl* p) { return p && (p->state & PNL_STATE_INACTIVE); }

ColorSpec outer_colour(const pel* e) { return ColorSpec::mFromTag(greyed(e) ? kOuterGreyedTag : kOuterTag); }

PelRingColors ring(const ColorSpec& tl, const ColorSpec& br) { return {tl, br}; }
PelRingColors all_sides(const ColorSpec& c) { return {c, c}; }

void draw_rings(vgc* g, const pel* e, int n, const PelRingColors* colors, const Imgbox& r) {
  // The round style wins over push when both bits are set.
  if (e->style & PEL_FRAME_ROUND) pel_draw_round_frame(g, e, n, colors, r);
  else if (e->style & PEL_FRAME_PUSH) pel_draw_push_frame(g, e, n, colors, r);
  else pel_draw_box_frame(g, e, n, colors, r);
}

// Highlighted (PEL_CURRENT), or pressed or on without an icon of its own
// for that state.
bool pushed_in(const pel* e) {
  // An element with its own picture for pressed or on shows that state by the picture, so its
  // bevel stays as it was.
  uint32_t s = e->state;
  return (s & PEL_CURRENT) || ((s & PEL_PRESSED) && e->image[1] <= 0) || ((s & PEL_ON) && e->image[2] <= 0);
}

}  // namespace

// Limits the green part and the sums with it, so green counts as light soonest: pure green (255)
// is light, while pure red or pure blue is dark. A grey of 150 gives 450 and is still dark; 151
// gives 453 and is light.
bool pel_is_dark(const ColorSpec& c) {
  int r = c.mRed(), gr = c.mGreen(), b = c.mBlue();
  return gr <= 200 && r + gr <= 400 && gr + b <= 400 && r + gr + b <= 450;
}

ColorSpec pel_get_text_colour(const pel* e, const ColorSpec& background) {
  if (greyed(e)) return e->color[SLOT_ALTERNATE];
  const ColorSpec& t = e->color[PEL_COLOR_TEXT];
  // Four bytes of 0xFF mean "choose for me": white on a dark background, black on a light one.
  // Greyed elements have returned before this.
  bool automatic = t.bytes[0] == 0xFF && t.bytes[1] == 0xFF && t.bytes[2] == 0xFF && t.bytes[3] == 0xFF;
  if (!automatic) return t;
  return ColorSpec::mFromTag(pel_is_dark(background) ? kWhiteTag : kBlackTag);
}

ColorSpec pel_text_colour(const pel* e) { return pel_get_text_colour(e, e->color[PEL_COLOR_BACKGROUND]); }

// Decides between bevel and flat look for buttons. An inactive panel shows its buttons flat; a
// null panel counts as active.
bool pel_button_bevel(const pnl* p, const pel* e) {
  if (inactive(p)) return false;
  if (!(e->border_style & (PEL_BORDER_RAISED | PEL_BORDER_SUNKEN))) return false;
  // A selectable element shows its bevel only while on or current.
  if ((e->state & PEL_SELECTABLE) && !(e->state & (PEL_ON | PEL_CURRENT_MARK))) return false;
  return true;
}

bool pel_item_bevel(const pnl* p, const pel* e) {
  if (inactive(p)) return false;
  if (!pel_is_active(e)) return false;
  // The current item gets a bevel even without a raised or sunken style.
  return (e->state & PEL_CURRENT_MARK) || (e->border_style & (PEL_BORDER_RAISED | PEL_BORDER_SUNKEN));
}

void pel_draw_box_frame(vgc* g, const pel* e, int rings, const PelRingColors* colors, const Imgbox& r) {
  for (int i = 0; i < rings; ++i) {
    Imgbox b = inset(r, i);
    // Further rings would only be smaller, so the first one that no longer fits ends the drawing.
    if (b.last.x < b.first.x || b.last.y < b.first.y) return;
    vgi_set_color_spec(g, colors[i].top_left);
    if (!(e->style & PEL_FRAME_NO_LEFT)) vline(g, b.first.x, b.first.y, b.last.y);
    if (!(e->style & PEL_FRAME_NO_TOP)) hline(g, b.first.x, b.last.x, b.last.y);
    // Drawn second, so the bottom-right colour owns the top-right and bottom-left corner pixels
    // unless one of those sides is left out.
    vgi_set_color_spec(g, colors[i].bottom_right);
    if (!(e->style & PEL_FRAME_NO_RIGHT)) vline(g, b.last.x, b.first.y, b.last.y);
    if (!(e->style & PEL_FRAME_NO_BOTTOM)) hline(g, b.first.x, b.last.x, b.first.y);
  }
}

// Draws parts of one ring with cut corners in the current colour: bit 1 is left and top, 2 is
// right and bottom, 4 the two corners between them. In a box from 0 to 9, ring 0 has its left line
// at y 2 to 7, a dot at (1, 8) and its top line at x 2 to 7, so the corner pixel stays free.
void pel_draw_bevel(vgc* g, const pel*, int ring, int sides, const Imgbox& r) {
  Imgbox b = inset(r, ring);
  int l = b.first.x, bo = b.first.y, rt = b.last.x, t = b.last.y;
  // From the third ring on only the straight lines are drawn.
  bool corners = ring <= 1;
  if (sides & 1) {
    vline(g, l, bo + 2, t - 2);
    if (corners) dot(g, l + 1, t - 1);
    hline(g, l + 2, rt - 2, t);
  }
  if (sides & 2) {
    vline(g, rt, bo + 2, t - 2);
    if (corners) dot(g, rt - 1, bo + 1);
    hline(g, l + 2, rt - 2, bo);
  }
  if ((sides & 4) && corners) {
    dot(g, rt - 1, t - 1);
    dot(g, l + 1, bo + 1);
  }
}

void pel_draw_push_frame(vgc* g, const pel* e, int rings, const PelRingColors* colors, const Imgbox& r) {
  for (int i = 0; i < rings; ++i) {
    vgi_set_color_spec(g, colors[i].top_left);
    pel_draw_bevel(g, e, i, 1, r);
    vgi_set_color_spec(g, colors[i].bottom_right);
    pel_draw_bevel(g, e, i, 2, r);
  }
  // The remaining corners: for one ring the face's colour on a raised
  // element, else the outer colour; with more rings the outer ring's in the
  // outer colour and the next one's as for one ring.
  const ColorSpec single = (e->border_style & PEL_BORDER_RAISED) ? e->color[PEL_COLOR_BACKGROUND] : outer_colour(e);
  if (rings == 1) {
    vgi_set_color_spec(g, single);
    pel_draw_bevel(g, e, 0, 4, r);
  } else if (rings > 1) {
    vgi_set_color_spec(g, outer_colour(e));
    pel_draw_bevel(g, e, 0, 4, r);
    vgi_set_color_spec(g, single);
    pel_draw_bevel(g, e, 1, 4, r);
  }
}

// The ends are half circles of half the height: a height of 20 gives radius 10.
void pel_draw_round_frame(vgc* g, const pel*, int rings, const PelRingColors* colors, const Imgbox& r) {
  int h = r.last.y - r.first.y + 1;
  int radius = h / 2;
  int cy = (r.first.y + r.last.y) / 2;
  int lx = r.first.x + radius, rx = r.last.x - radius;
  // Each ring is one pixel smaller around the same centres; the drawing stops when no radius is
  // left.
  for (int i = 0; i < rings && radius - i > 0; ++i) {
    int rr = radius - i;
    vgi_set_color_spec(g, colors[i].top_left);
    hline(g, lx, rx, r.last.y - i);
    // The angles are start and extent. The first colour runs from 45 to 225 degrees and the second
    // from 225 on to 45, so light and shadow meet on the diagonal.
    vgi_arc(g, lx, cy, rr, 90, 135);
    vgi_arc(g, rx, cy, rr, 45, 45);
    vgi_set_color_spec(g, colors[i].bottom_right);
    hline(g, lx, rx, r.first.y + i);
    vgi_arc(g, lx, cy, rr, 225, 45);
    vgi_arc(g, rx, cy, rr, 270, 135);
  }
}

void pel_draw_etched_frame(vgc* g, const pel* e, const Imgbox& r) {
  const ColorSpec& light = e->color[SLOT_INNER_LIGHT];
  const ColorSpec& shadow = e->color[SLOT_INNER_SHADOW];
  int w = r.last.x - r.first.x + 1, h = r.last.y - r.first.y + 1;
  if (w > 1 && h > 1) {
    // The second ring reverses light and dark against the first, which makes the frame look like a
    // groove.
    PelRingColors rings[2] = {ring(light, shadow), ring(e->color[SLOT_OUTER_SHADOW], light)};
    pel_draw_box_frame(g, e, 2, rings, r);
    return;
  }
  // A separator: two lines side by side.
  vgi_set_color_spec(g, light);
  if (h <= 1) {
    hline(g, r.first.x, r.last.x, r.first.y);
    vgi_set_color_spec(g, shadow);
    // The shadow line of a flat separator lies one pixel below the rectangle.
    hline(g, r.first.x, r.last.x, r.first.y - 1);
  } else {
    vline(g, r.first.x, r.first.y, r.last.y);
    vgi_set_color_spec(g, shadow);
    vline(g, r.first.x + 1, r.first.y, r.last.y);
  }
}

void pel_draw_title_frame(vgc* g, const pel* e, const Imgbox& r) {
  const char* title = e->text && *e->text ? e->text : nullptr;
  int tw = 0, th = 0;
  if (title) {
    // The font must be selected before the title is measured, as width and height come from the
    // drawing context.
    panel_select_font(g, e);
    tw = vgi_text_width(g, title);
    th = std::max(1, g->font.height);
  }
  // The top line runs through the middle of the title: with a height of 14 and the top at 99 it
  // lies at 92. Without a title it lies at the top edge.
  int line_y = r.last.y - th / 2;
  Imgbox frame{r.first, {r.last.x, line_y}};
  bool etched = (e->style & PEL_FRAME_ETCHED) != 0;
  int rings = etched ? 2 : 1;
  PelRingColors colors[2] = {all_sides(etched ? e->color[SLOT_INNER_LIGHT] : e->color[PEL_COLOR_FRAME]),
                             all_sides(e->color[SLOT_INNER_SHADOW])};
  for (int i = 0; i < rings; ++i) {
    Imgbox b = inset(frame, i);
    vgi_set_color_spec(g, colors[i].top_left);
    vline(g, b.first.x, b.first.y, b.last.y);
    vline(g, b.last.x, b.first.y, b.last.y);
    hline(g, b.first.x, b.last.x, b.first.y);
    if (title) {
      // The top line leaves a gap for the title.
      hline(g, b.first.x, r.first.x + kGapStart - 1, b.last.y);
      // With the frame at x 0 and a title 40 wide, the line covers 0 to 4 and goes on at 48, while
      // the title takes 6 to 45. A title wider than the frame leaves no right part, and hline then
      // draws nothing.
      hline(g, r.first.x + tw + kGapEnd + 1, b.last.x, b.last.y);
    } else {
      hline(g, b.first.x, b.last.x, b.last.y);
    }
  }
  if (!title) return;
  // The background colour is shared by later drawing, so the old one is kept and put back at the
  // end.
  vgc_color saved_bg = vgi_set_background_spec(g, e->color[PEL_COLOR_BACKGROUND]);
  vgi_set_color_spec(g, e->color[PEL_COLOR_BACKGROUND]);
  vgi_fill_rect(g, r.first.x + kTitleIndent, r.last.y - th + 1, r.first.x + kTitleIndent + tw - 1, r.last.y);
  vgi_set_color_spec(g, pel_text_colour(e));
  // The baseline is set so that the ascent reaches up to the top row of the rectangle.
  vgi_text(g, r.first.x + kTitleIndent, r.last.y - g->font.ascent + 1, title);
  vgi_restore_background(g, saved_bg);
}

void pel_draw_tab(vgc* g, const pel* e, const Imgbox& r) {
  bool on = (e->state & PEL_ON) || ((e->state & PEL_SELECTABLE) && (e->state & PEL_CURRENT_MARK));
  const ColorSpec& left_top = on ? e->color[SLOT_INNER_SHADOW] : e->color[SLOT_ALTERNATE];
  const ColorSpec& right = on ? e->color[SLOT_OUTER_LIGHT] : e->color[SLOT_ALTERNATE];
  vgi_set_color_spec(g, left_top);
  vline(g, r.first.x, r.first.y, r.last.y);
  hline(g, r.first.x, r.last.x, r.last.y);
  vgi_set_color_spec(g, right);
  vline(g, r.last.x, r.first.y, r.last.y);
  const pel* page = e->linked;
  if (!page) return;
  // The free distance between the tab's bottom edge and the page's top edge below it.
  int gap = r.first.y - page->rect.last.y;
  bool under = r.first.x >= page->rect.first.x && r.last.x <= page->rect.last.x;
  // The tab is joined only to a page that is close below it and spans its whole width; otherwise
  // it keeps straight sides.
  if (!under || gap < kTabJoinMin || gap > kTabJoinMax) return;
  // The tab's sides run down to the page, so that they form one shape.
  vgi_set_color_spec(g, left_top);
  // The sides spread outwards as they go down: a gap of 3 ends them 3 pixels further left and
  // right, on the page's top line.
  vgi_line(g, r.first.x, r.first.y, r.first.x - gap, page->rect.last.y);
  vgi_set_color_spec(g, right);
  vgi_line(g, r.last.x, r.first.y, r.last.x + gap, page->rect.last.y);
  if (on) {
    vgi_set_color_spec(g, page->color[PEL_COLOR_BACKGROUND]);
    // For the chosen tab the page's top line is painted over between the two sides, so tab and
    // page look open to each other. The page must have been drawn before the tab.
    hline(g, r.first.x - gap + 1, r.last.x + gap - 1, page->rect.last.y);
  }
}

void pel_draw_border(const pnl* p, vgc* g, const pel* e, const Imgbox& r) {
  if (!g || !e) return;
  int n = e->border & PEL_BORDER_WIDTH;
  if (n > 0 && (e->style & PEL_FRAME_TAB)) {
    pel_draw_tab(g, e, r);
    return;
  }
  bool bevelled_style = (e->border_style & (PEL_BORDER_RAISED | PEL_BORDER_SUNKEN)) != 0;
  bool rings = true, bevel = false;
  switch (e->kind) {
    case PEL_TEXT_INPUT:
      // Input fields keep their bevel even when greyed or in an inactive panel.
      bevel = true;
      break;
    case PEL_BUTTON:
    case PEL_CHOICE:
    case PEL_BUTTON_WINDOW:
      bevel = pel_button_bevel(p, e);
      break;
    case PEL_LIST_ITEM:
      bevel = pel_item_bevel(p, e);
      break;
    default:
      // Other kinds get rings only with a raised or sunken style, and flat ones while greyed.
      rings = bevelled_style;
      bevel = rings && !greyed(e);
      break;
  }
  if (rings) {
    // These kinds have a ring even when their border width is 0.
    n = std::max(n, 1);
    PelRingColors colors[kMaxRings];
    if (!bevel) {
      // The flat look paints the rings in the background colour, which wipes out a bevel drawn
      // earlier. The code then goes on to the frames below, whereas a bevel returns.
      for (PelRingColors& c : colors) c = all_sides(e->color[PEL_COLOR_BACKGROUND]);
      if (n <= kMaxRings) draw_rings(g, e, n, colors, r);
    } else {
      const ColorSpec* c = e->color;
      if (n == 1) {
        colors[0] = ring(c[SLOT_OUTER_LIGHT], c[SLOT_INNER_SHADOW]);
      } else if (n == 2 && (e->style & PEL_FRAME_OUTER_RING)) {
        colors[0] = all_sides(outer_colour(e));
        colors[1] = ring(c[SLOT_OUTER_LIGHT], c[SLOT_INNER_SHADOW]);
      } else if (n == 2) {
        colors[0] = ring(c[SLOT_OUTER_LIGHT], c[SLOT_OUTER_SHADOW]);
        colors[1] = ring(c[SLOT_INNER_LIGHT], c[SLOT_INNER_SHADOW]);
      } else if (n == 3) {
        colors[0] = all_sides(outer_colour(e));
        colors[1] = ring(c[SLOT_OUTER_LIGHT], c[SLOT_INNER_SHADOW]);
        colors[2] = all_sides(ColorSpec::mFromTag(kThirdRingTag));
      } else {
        dbg_printf("%s(): Unsupported border size. (%d)\n", "pel_draw_border", n);
        return;
      }
      // The colours above are the pushed-in look of a raised element (and
      // the resting look of a sunken one).
      bool sunken = (e->border_style & PEL_BORDER_SUNKEN) != 0;
      // A raised element at rest gives false == false and is swapped; pressed, it keeps the
      // colours as listed. For a sunken element it is the reverse. Rings of one colour are not
      // affected.
      if (sunken == pushed_in(e))
        for (int i = 0; i < n; ++i) std::swap(colors[i].top_left, colors[i].bottom_right);
      draw_rings(g, e, n, colors, r);
      return;
    }
  }
  // Reached without a bevel. A titled frame comes before the etched style, because it handles that
  // style itself.
  if (e->kind == PEL_TITLED_FRAME) {
    pel_draw_title_frame(g, e, r);
  } else if (e->style & PEL_FRAME_ETCHED) {
    pel_draw_etched_frame(g, e, r);
  } else if ((e->border & PEL_BORDER_WIDTH) > 0 && !greyed(e)) {
    // Wider plain frames are limited to three rings, while a wider bevel is logged and not drawn.
    int rings_n = std::min(e->border & PEL_BORDER_WIDTH, kMaxRings);
    PelRingColors colors[kMaxRings];
    for (PelRingColors& c : colors) c = all_sides(e->color[PEL_COLOR_FRAME]);
    draw_rings(g, e, rings_n, colors, r);
  }
}
