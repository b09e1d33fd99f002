/*
 * Places, draws and moves a panel's scroll bar, whose two arrows and thumb live inside the bar's
 * own record. An event on a part or in the trough goes to the record's callback, which works out
 * the new rows and stores the position; layout then turns the position into rectangles, and
 * drawing and hit tests read those. Dragging runs the other way, from the pointer back to a
 * fraction over the same travel. The parts therefore have to be placed before a hit, a drag or a
 * draw. The hooks at the end connect scroll bars and text lists to the window layer.
 */
#include "panels/scroll_bars.h"

#include <algorithm>
#include <cmath>

#include "panels/list_frames.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"
#include "panels/text_lists.h"
#include "window/graphics/vgc.h"
#include "window/panels/icon_table.h"
#include "window/windows/panel_event.h"

namespace {

// Arrows and thumb: raised, two pixels of border, no inner space.
constexpr int16_t PART_BORDER_STYLE = 2;
constexpr int16_t PART_BORDER_WIDTH = 2;
constexpr uint32_t ARROW_FLAT_LOOK = 0x4000;
// The thumb's natural size across and along a horizontal bar.
constexpr int THUMB_NATURAL_LONG = 14, THUMB_NATURAL_SHORT = 12;

void init_part(pel* part, pel* bar, int32_t kind, const char* tag) {
  pel::mInit(part, kind, tag, bar->ident);
  part->parent = bar;
  // The link back to the bar is how record_of_part and scrollbar_dispatch get from a pressed part
  // to its record.
  part->linked = bar;
  part->border_style = PART_BORDER_STYLE;
  part->border = PART_BORDER_WIDTH;
  part->packing[0] = 0;
}

void scrollbar_init_arrow(pel* arrow, pel* bar, int32_t kind, const char* tag, const char* icon) {
  init_part(arrow, bar, kind, tag);
  for (uint8_t& m : arrow->margin) m = 0;
  arrow->extra_flags |= ARROW_FLAT_LOOK;
  // A negative icon number becomes 0, which arrow_size takes as an empty slot.
  arrow->image[0] = std::max(0, icon_number(icon));
}

// An arrow's natural size: its pressed icon, else its on icon, else its
// normal icon, with the border around it.
void arrow_size(pel* arrow, int* w, int* h) {
  const IconImage* icon = nullptr;
  for (int slot : {1, 2, 0})
    if (!icon && arrow->image[slot] > 0) icon = icon_image(arrow->image[slot]);
  int inset = pel_inset(arrow);
  *w = (icon ? icon->width : 0) + 2 * inset;
  *h = (icon ? icon->height : 0) + 2 * inset;
}


// The thumb's travel along the bar; what the placement and the pointer
// fraction divide by, so both read it from the arrows the same way.
int horizontal_travel(const ScrollBarRecord* r) {
  return r->forward.rect.first.x - r->back.rect.last.x - SCROLLBAR_TRAVEL_LOSS;
}
// y counts upwards and the back arrow is at the top, so the operands are swapped against the
// horizontal case.
int vertical_travel(const ScrollBarRecord* r) {
  return r->back.rect.first.y - r->forward.rect.last.y - SCROLLBAR_TRAVEL_LOSS;
}

void place_box(pel* e, int left, int bottom, int right, int top) {
  e->rect.first.x = left;
  e->rect.first.y = bottom;
  e->rect.last.x = right;
  e->rect.last.y = top;
}

void set_parts_disabled(ScrollBarRecord* r, bool disabled) {
  for (pel* part : {&r->back, &r->forward, &r->thumb}) {
    if (disabled) part->state |= PEL_DISABLED_BITS;
    else part->state &= ~PEL_DISABLED_BITS;
  }
}

// The background a hidden bar leaves: its container's, else the root's.
const ColorSpec& hidden_background(pnl* p, const pel* bar) {
  if (pel::mIsContainer(bar->parent)) return bar->parent->color[PEL_COLOR_BACKGROUND];
  if (p && p->root) return p->root->color[PEL_COLOR_BACKGROUND];
  return bar->color[PEL_COLOR_BACKGROUND];
}

void fill_box(vgc* g, int left, int bottom, int right, int top) {
  // Boxes include their last pixel, so an empty one has right = left - 1. That happens when the
  // thumb touches an arrow: back ending at 15 and thumb starting at 16 ask for 16..15.
  if (right < left || top < bottom) return;
  // The rasteriser leaves out the right and top edges of a fill.
  vgi_fill_rect(g, left, bottom, right + 1, top + 1);
}

// The trough: the bar between its arrows, all of it or only beside the thumb.
void draw_trough(ScrollBarRecord* r, vgc* g, pel* bar, bool full) {
  const Imgbox& b = bar->rect;
  int i = pel_inset(bar);
  int left = b.first.x + i, right = b.last.x - i, bottom = b.first.y + i, top = b.last.y - i;
  // The pattern's clear bits show the bar's background.
  auto fill = [&](int l, int bo, int ri, int t) {
    vgi_fill_pattern(g, VGC_FILL_SOLID);
    vgi_set_color_spec(g, bar->color[PEL_COLOR_BACKGROUND]);
    fill_box(g, l, bo, ri, t);
    vgc_color saved = vgi_set_background_spec(g, bar->color[PEL_COLOR_BACKGROUND]);
    vgi_set_color(g, SCROLLBAR_TROUGH_TAG);
    vgi_fill_pattern(g, VGC_FILL_PATTERN);
    fill_box(g, l, bo, ri, t);
    vgi_fill_pattern(g, VGC_FILL_SOLID);
    vgi_restore_background(g, saved);
  };
  // The full fill also runs beneath the arrows, so they have to be drawn after it.
  if (full) {
    fill(left, bottom, right, top);
    return;
  }
  const Imgbox& t = r->thumb.rect;
  if (r->orientation == SCROLLBAR_HORIZONTAL) {
    fill(r->back.rect.last.x + 1, bottom, t.first.x - 1, top);
    fill(t.last.x + 1, bottom, r->forward.rect.first.x - 1, top);
  } else {
    fill(left, t.last.y + 1, right, r->back.rect.first.y - 1);
    fill(left, r->forward.rect.last.y + 1, right, t.first.y - 1);
  }
}

// The parts are drawn by the element drawing of the window layer.
void draw_part(pnl* p, vgc* g, pel* part) { panel_draw_pel_generic(p, g, part); }

// Halves round away from zero, so 40.5 gives 41.
int round_to_int(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

ScrollBarRecord* scrollbar_record(const pel* bar) {
  if (!bar || bar->kind != PEL_SCROLL_BAR) return nullptr;
  // The cast gives null for a bar that has no record yet, so callers must test the result even for
  // a scroll-bar element.
  return dynamic_cast<ScrollBarRecord*>(bar->type_data);
}

ScrollBarRecord* scrollbar_create(pel* bar, bool horizontal, ScrollRange* range) {
  if (!bar) return nullptr;
  // The braces zero the plain fields: position, flags and callback start empty. Without a range
  // the bar ignores presses until its owner sets a callback.
  auto* r = new ScrollBarRecord{};
  // Any earlier record goes, and its parts with it, so pointers to the old arrows or thumb are
  // dead from here on.
  delete bar->type_data;
  bar->type_data = r;
  r->orientation = horizontal ? SCROLLBAR_HORIZONTAL : SCROLLBAR_VERTICAL;
  scrollbar_init_arrow(&r->back, bar, PEL_SCROLL_BACK, "sbu", horizontal ? "ScrollLeftWinIcon" : "ScrollUpWinIcon");
  scrollbar_init_arrow(&r->forward, bar, PEL_SCROLL_FORWARD, "sbd",
                       horizontal ? "ScrollRightWinIcon" : "ScrollDownWinIcon");
  init_part(&r->thumb, bar, PEL_SCROLL_THUMB, "sbc");
  r->thumb.width = horizontal ? THUMB_NATURAL_LONG : THUMB_NATURAL_SHORT;
  r->thumb.height = horizontal ? THUMB_NATURAL_SHORT : THUMB_NATURAL_LONG;
  if (range) {
    r->range = range;
    r->callback = scrollbar_follow_range;
    scrollbar_set_range(r, range->first, range->visible, range->total);
  }
  return r;
}

// Turns rows into the thumb's position and size. With first 10, visible 20 and total 100 the size
// is 0.2 and the position 10 / 80 = 0.125. No rows at all reset both to 0, while a visible count
// of 0 or less with rows present keeps the old values.
void scrollbar_set_range(ScrollBarRecord* r, int first, int visible, int total) {
  if (!r) return;
  if (total <= 0) {
    r->position = 0;
    r->size = 0;
    return;
  }
  // The limit is the last row, not the last full view, so the position can pass 1: first 99 in the
  // example gives 99 / 80. Layout and the pointer fraction clamp it again.
  first = std::clamp(first, 0, total - 1);
  if (visible <= 0) return;
  if (visible < total) {
    r->size = static_cast<float>(visible) / static_cast<float>(total);
    r->position = static_cast<float>(first) / static_cast<float>(total - visible);
  } else {
    r->position = 0;
    r->size = 1;
  }
}

void scrollbar_natural_size(pel* bar) {
  ScrollBarRecord* r = scrollbar_record(bar);
  if (!r) return;
  int bw, bh, fw, fh;
  arrow_size(&r->back, &bw, &bh);
  arrow_size(&r->forward, &fw, &fh);
  if (r->orientation == SCROLLBAR_HORIZONTAL) {
    // Room for two arrows of the larger size and none for the thumb; at this length the thumb has
    // no travel.
    bar->width = 2 * std::max(bw, fw);
    bar->height = std::max({bh, fh, SCROLLBAR_MIN_THICKNESS});
  } else {
    bar->width = std::max({bw, fw, SCROLLBAR_MIN_THICKNESS});
    bar->height = 2 * std::max(bh, fh);
  }
}

void scrollbar_layout(pel* bar) {
  ScrollBarRecord* r = scrollbar_record(bar);
  if (!r) return;
  const Imgbox& b = bar->rect;
  int i = pel_inset(bar);
  float position = std::clamp(r->position, 0.0f, 1.0f);
  int bw, bh, fw, fh;
  arrow_size(&r->back, &bw, &bh);
  arrow_size(&r->forward, &fw, &fh);
  if (r->orientation == SCROLLBAR_HORIZONTAL) {
    // Arrows at their natural sizes, centred across the bar.
    int mid = (b.first.y + b.last.y + 1) / 2;
    place_box(&r->back, b.first.x, mid - bh / 2, b.first.x + bw - 1, mid - bh / 2 + bh - 1);
    place_box(&r->forward, b.last.x - fw + 1, mid - fh / 2, b.last.x, mid - fh / 2 + fh - 1);
    // The travel is negative when the arrows leave too little room; 0 then keeps the thumb against
    // the back arrow whatever the position is.
    int travel = std::max(0, horizontal_travel(r));
    int left = r->back.rect.last.x + 1 + round_to_int(position * travel);
    place_box(&r->thumb, left, b.first.y + i, left + SCROLLBAR_THUMB_LENGTH - 1, b.last.y - i);
  } else {
    int mid = (b.first.x + b.last.x + 1) / 2;
    place_box(&r->back, mid - bw / 2, b.last.y - bh + 1, mid - bw / 2 + bw - 1, b.last.y);
    place_box(&r->forward, mid - fw / 2, b.first.y, mid - fw / 2 + fw - 1, b.first.y + fh - 1);
    int travel = std::max(0, vertical_travel(r));
    // The thumb hangs down from the back arrow: position 0 puts its top edge right below that
    // arrow, and larger positions lower it.
    int top = r->back.rect.first.y - 1 - round_to_int(position * travel);
    place_box(&r->thumb, b.first.x + i, top - SCROLLBAR_THUMB_LENGTH + 1, b.last.x - i, top);
  }
}

float scrollbar_pointer_fraction(const ScrollBarRecord* r, int x, int y) {
  if (!r) return 0;
  // A bar too short for its thumb to move has no travel to divide by: the
  // thumb stays where it is.
  float stay = std::clamp(r->position, 0.0f, 1.0f);
  if (r->orientation == SCROLLBAR_HORIZONTAL) {
    int travel = horizontal_travel(r);
    if (travel <= 0) return stay;
    // The thumb's left edge is its edge at the press plus the pointer's way since then, so the
    // thumb does not jump to the pointer. With travel 54 and the back arrow ending at 15, a left
    // edge of 43 gives (43 - 15 - 1) / 54 = 0.5, the inverse of the layout.
    int left = r->press_thumb_left + (x - r->press_x);
    return std::clamp(static_cast<float>(left - r->back.rect.last.x - 1) / static_cast<float>(travel), 0.0f, 1.0f);
  }
  int travel = vertical_travel(r);
  if (travel <= 0) return stay;
  int top = r->press_thumb_top + (y - r->press_y);
  return std::clamp(static_cast<float>(r->back.rect.first.y - 1 - top) / static_cast<float>(travel), 0.0f, 1.0f);
}

void scrollbar_draw(pnl* p, ScrollBarRecord* r, vgc* g, pel* bar, bool full) {
  if (!r || !g || !bar) return;
  const Imgbox& b = bar->rect;
  if (r->flags & SCROLLBAR_HIDDEN) {
    vgi_fill_pattern(g, VGC_FILL_SOLID);
    vgi_set_color_spec(g, hidden_background(p, bar));
    fill_box(g, b.first.x, b.first.y, b.last.x, b.last.y);
    return;
  }
  bool enabled = pel_is_active(bar) && !(r->flags & SCROLLBAR_FULL);
  // Must come before the parts are drawn, since the bits are set in the parts themselves.
  set_parts_disabled(r, !enabled);
  draw_trough(r, g, bar, full);
  if (full) {
    draw_part(p, g, &r->back);
    draw_part(p, g, &r->forward);
  }
  if (enabled) draw_part(p, g, &r->thumb);
}

void scrollbar_update(pnl* p, ScrollBarRecord* r, pel* bar) {
  if (!r || !r->range) return;
  const ScrollRange& range = *r->range;
  // An empty range keeps the old thumb placement, but it still counts as full below and so
  // disables the parts.
  if (range.total != 0) {
    scrollbar_set_range(r, range.first, range.visible, range.total);
    scrollbar_layout(bar);
  }
  if (range.visible >= range.total) r->flags |= SCROLLBAR_FULL;
  else r->flags &= ~SCROLLBAR_FULL;
  // Redraws even when the rows are unchanged, because the full flag may have changed.
  panel_redraw_pel(p, bar);
}

bool scrollbar_dispatch(pnl* p, ScrollBarRecord* r, vgc* g, pel* part, int x, int y, bool press) {
  if (!r || !part || !r->callback) return false;
  pel* bar = part->linked ? part->linked : part->parent;
  int action;
  float fraction = 0;
  if (part == &r->forward) {
    action = SCROLLBAR_ARROW_FORWARD;
  } else if (part == &r->back) {
    action = SCROLLBAR_ARROW_BACK;
  } else if (part == &r->thumb) {
    action = SCROLLBAR_TRACK;
    // The anchor is stored on the press alone. Layout moves the thumb's rectangle during the drag,
    // so later events must measure from the stored values and not from the current rectangle.
    if (press) {
      r->press_x = x;
      r->press_y = y;
      r->press_thumb_left = r->thumb.rect.first.x;
      r->press_thumb_top = r->thumb.rect.last.y;
    }
    fraction = scrollbar_pointer_fraction(r, x, y);
  } else {
    return false;
  }
  // The callback has to store the new position in the record before it answers true, as the layout
  // below reads it. On false the thumb stays where it is.
  if (!r->callback(p, bar, r, action, fraction)) return false;
  scrollbar_layout(bar);
  scrollbar_draw(p, r, g, bar, false);
  return true;
}

bool scrollbar_page_click(pnl* p, ScrollBarRecord* r, vgc* g, int x, int y, pel* bar) {
  if (!r || !bar || !r->callback) return false;
  const Imgbox& t = r->thumb.rect;
  int action;
  if (r->orientation == SCROLLBAR_HORIZONTAL) {
    // A thumb at 30..43 has its centre at 36, so clicks at 31..41 do nothing and 42 pages forward.
    int centre = (t.first.x + t.last.x) / 2;
    if (std::abs(x - centre) <= SCROLLBAR_PAGE_DEAD_ZONE) return false;
    action = x > centre ? SCROLLBAR_PAGE_FORWARD : SCROLLBAR_PAGE_BACK;
  } else {
    int centre = (t.first.y + t.last.y) / 2;
    if (std::abs(y - centre) <= SCROLLBAR_PAGE_DEAD_ZONE) return false;
    // y counts upwards: above the thumb is back towards the first row.
    action = y > centre ? SCROLLBAR_PAGE_BACK : SCROLLBAR_PAGE_FORWARD;
  }
  if (!r->callback(p, bar, r, action, 0)) return false;
  scrollbar_layout(bar);
  scrollbar_draw(p, r, g, bar, false);
  return true;
}

pel* scrollbar_part_at(pel* bar, int x, int y) {
  ScrollBarRecord* r = scrollbar_record(bar);
  if (!r) return bar;
  // Edges count as inside. On a short bar where the thumb overlaps an arrow, the arrow wins
  // because it is tested first.
  for (pel* part : {&r->back, &r->forward, &r->thumb}) {
    const Imgbox& b = part->rect;
    if (x >= b.first.x && x <= b.last.x && y >= b.first.y && y <= b.last.y) return part;
  }
  return bar;
}

// Moves the caller's range by one action. Each branch fixes either the first or the last row, and
// the other is derived from the visible count afterwards, so both ends stay within the rows. False
// means that nothing moved.
bool scrollbar_follow_range(pnl*, pel*, ScrollBarRecord* r, int action, float fraction) {
  if (!r || !r->range) return false;
  ScrollRange& g = *r->range;
  if (g.total < g.visible || g.total <= 0) return false;
  int first = g.first, last = g.last, visible = g.visible, total = g.total;
  int step = std::max<int>(1, g.step);
  // The default page keeps one row in view: with 20 visible and rows 10..29 shown, paging forward
  // moves by 19 to rows 29..48.
  int page = g.page > 0 ? g.page : visible - 1;
  bool wraps = (g.flags & SCROLL_RANGE_WRAPS) != 0;
  // Which end the move fixed; the other end follows it.
  bool last_fixed = false;
  if (action == SCROLLBAR_PAGE_BACK) {
    if (first == 0) return false;
    first = std::max(first - page, 0);
  } else if (action == SCROLLBAR_ARROW_BACK) {
    if (first >= step) {
      first -= step;
    } else if (wraps) {
      // Wrapping starts as soon as a whole step no longer fits, not only at row 0: with step 3 and
      // first 2, a range of 100 rows with 20 visible goes to 80..99.
      last = total - 1;
      last_fixed = true;
    } else {
      if (first == 0) return false;
      first = 0;
    }
  } else if (action == SCROLLBAR_PAGE_FORWARD) {
    if (last >= total - 1) return false;
    last = std::min(last + page, total - 1);
    last_fixed = true;
  } else if (action == SCROLLBAR_ARROW_FORWARD) {
    if (last + step <= total - 1) {
      last += step;
      last_fixed = true;
    } else if (wraps) {
      // The wrap goes to the top, so here the first row is fixed and the last follows.
      first = 0;
    } else {
      if (last >= total - 1) return false;
      last = total - 1;
      last_fixed = true;
    }
  } else if (action == SCROLLBAR_TRACK) {
    // Fraction 1 means the last full view: with 100 rows and 20 visible it gives first 80, and 0.5
    // gives 40.
    int to = round_to_int(fraction * static_cast<float>(total - visible));
    if (to == first) return false;
    first = to;
  } else {
    return false;
  }
  if (last_fixed) first = std::max(last - visible + 1, 0);
  else last = std::min(first + visible, total) - 1;
  // Compared before the range is overwritten. A wrap where all rows fit ends on the same rows and
  // so answers false.
  bool changed = first != g.first || last != g.last;
  g.first = static_cast<int16_t>(first);
  g.last = static_cast<int16_t>(last);
  scrollbar_set_range(r, first, visible, total);
  return changed;
}

namespace {

ScrollBarRecord* record_of_part(pel* part) {
  if (!part) return nullptr;
  return scrollbar_record(part->linked ? part->linked : part->parent);
}

// The window layer's part hooks: a pressed or dragged part, and a press on
// the bar itself, which may land on a part the bar holds inside its record.
int dispatch_hook(pnl* p, pel* part, const PanelEvent* e) {
  ScrollBarRecord* r = record_of_part(part);
  if (!r || !e) return 0;
  // Any event other than a button press counts as a drag and keeps the anchor. The null vgc makes
  // scrollbar_draw return at once, so this path moves the parts without painting.
  return scrollbar_dispatch(p, r, nullptr, part, e->x, e->y, e->type == PE_BUTTON_PRESS) ? 1 : 0;
}

int page_hook(pnl* p, pel* bar, const PanelEvent* e) {
  ScrollBarRecord* r = scrollbar_record(bar);
  if (!r || !e) return 0;
  pel* part = scrollbar_part_at(bar, e->x, e->y);
  // A part found under the press is treated as pressed, which sets the anchor a following thumb
  // drag measures from.
  if (part != bar) return scrollbar_dispatch(p, r, nullptr, part, e->x, e->y, true) ? 1 : 0;
  return scrollbar_page_click(p, r, nullptr, e->x, e->y, bar) ? 1 : 0;
}

// The same hooks serve text lists and scroll bars, so the text list is tried first; an element
// with neither record is left untouched.
void natural_size_hook(pnl* p, pel* e) {
  if (TextListRecord* t = textlist_record(e)) textlist_natural_size(p, t, e, pel_inset(e));
  else scrollbar_natural_size(e);
}

void place_parts_hook(pnl*, pel* e) {
  if (textlist_record(e)) textlist_place(e);
  else scrollbar_layout(e);
}

void set_range_hook(pel* bar, int first, int visible, int total) {
  scrollbar_set_range(scrollbar_record(bar), first, visible, total);
}

void draw_hook(pnl* p, vgc* g, pel* e, bool full) {
  if (TextListRecord* t = textlist_record(e)) textlist_draw(p, t, g, e);
  else if (ScrollBarRecord* r = scrollbar_record(e)) scrollbar_draw(p, r, g, e, full);
}

pel* hit_part_hook(pnl*, pel* bar, int x, int y) { return scrollbar_part_at(bar, x, y); }

}  // namespace

// Sets the whole table in one go; calling it again stores the same pointers.
void scrollbar_install_hooks() {
  PanelPartHooks& hooks = panel_part_hooks();
  hooks.scroll_dispatch = dispatch_hook;
  hooks.page_click = page_hook;
  hooks.natural_size = natural_size_hook;
  hooks.place_parts = place_parts_hook;
  hooks.show_scroll_bar = pnl_show_scroll_bar;
  hooks.set_range = set_range_hook;
  hooks.draw = draw_hook;
  hooks.hit_part = hit_part_hook;
}

// The record keeps the range pointer, so the caller's range must outlive the bar. A null range
// gives a bar without a callback.
pel* pnl_add_scroll_bar(pnl* p, pel* parent, int32_t ident, ScrollRange* range, bool horizontal) {
  if (!p) return nullptr;
  pel* bar = horizontal ? p->mAddScrollBar(parent, ident, 0) : p->mAddVerticalScrollBar(parent, ident, 0);
  if (bar) scrollbar_create(bar, horizontal, range);
  return bar;
}
