/*
 * Works out how large a panel's elements must be and where they go, in two stages that share the
 * element records. mComputeLayout measures leaves by their text, icons and windows, adds them up
 * through the containers, evens out groups and marks the panel laid out. mPlaceAll then walks down
 * from the root's rectangle and turns sizes, margins and alignment into rectangles, so finished
 * sizes and a root rectangle must come first. The functions at the end run these stages as needed
 * for a new layout, a given window size or one changed element. Rectangles count y upwards and
 * include both edges.
 */
#include "window/panels/panel_layout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "foundation/coordinates.h"
#include "foundation/debug_log.h"
#include "window/graphics/text.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_scrolling.h"
#include "window/windows/gvrwin.h"

namespace {

// Group passes and the minimum-size computation that take longer than this
// are reported in the debug log.
constexpr long kGroupPassReportMs = 100;
constexpr long kMinimumSizeReportMs = 500;
// The smallest and largest text scale.
constexpr float kScaleLow = 0.5f, kScaleHigh = 10.0f;
// A titled frame is at least this much wider than its title.
constexpr int kTitleRoom = 10;
// Room between an icon or a button window's area and its text.
constexpr int kIconGap = 2;

int border_width(const pel* e) { return e->border & PEL_BORDER_WIDTH; }
int inner_space(const pel* e) { return e->packing[0]; }

bool collapsed(const pel* e) { return (e->state & PEL_COLLAPSED) != 0; }
// Tells the inner parts of scroll bars and sliders from elements in their own right.
// mComputeElementSize tests the scroll arrows before it asks this, because arrows are sized by
// their icons.
bool is_part(int kind) {
  return (kind >= PEL_SCROLL_BACK && kind <= PEL_SCROLL_THUMB) || (kind >= PEL_SLIDER_BELOW && kind <= PEL_SLIDER_KNOB);
}

// A fraction below 0.5, which includes an unset 0, means normal size and is not raised to 0.5;
// anything above 10 is cut to 10.
float text_scale(const pel* e) {
  float s = e->fraction;
  if (s < kScaleLow) return 1.0f;
  return std::min(s, kScaleHigh);
}

// The size of a text in the element's font at its scale: the widest line
// and the lines' height.
void measure_text(const pel* e, const std::string& text, int* width, int* height) {
  *width = *height = 0;
  // A text of nothing but white space measures 0 x 0, so leaf_size sees no text and adds no gap
  // beside an icon.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  int font = pel::mGetFont(e);
  float scale = text_scale(e);
  // The height is rounded for one line and then multiplied: a font 13 high at scale 1.5 gives 20 a
  // line and 40 for two lines, not 39. The width is rounded once, from the widest line.
  std::vector<std::string> lines = panel_text_lines(text.c_str(), false);
  double widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, gfx_text_width(font, l.c_str()));
  *width = static_cast<int>(std::lround(widest * scale));
  *height = static_cast<int>(std::lround(gfx_font_height(font) * scale)) * static_cast<int>(lines.size());
}

// Answers null for an icon without a positive width and height, so callers can add its size
// without testing it.
const IconImage* state_icon(const pel* e) {
  int image = panel_pel_image(e);
  const IconImage* icon = image > 0 ? icon_image(image) : nullptr;
  return icon && icon->width > 0 && icon->height > 0 ? icon : nullptr;
}

// Labels, buttons, list items, button windows, description texts, choices.
void leaf_size(pel* e, int i) {
  int cw = 0, ch = 0;
  measure_text(e, panel_shown_text(e), &cw, &ch);
  // Taken before a choice is widened below, so the gap beside an icon depends on real text and not
  // on the reserved width.
  bool has_text = cw > 0;
  if (e->kind == PEL_CHOICE) {
    int font = pel::mGetFont(e);
    float scale = text_scale(e);
    int digit_w = static_cast<int>(std::lround(gfx_text_width(font, "0") * scale));
    int digit_h = static_cast<int>(std::lround(gfx_font_height(font) * scale));
    // A choice reserves room for choice_chars digits and at least one line of height, so an empty
    // one still has a size.
    cw = std::max(cw, e->choice_chars * digit_w);
    ch = std::max(ch, digit_h);
  }
  if (e->kind == PEL_BUTTON_WINDOW) {
    cw += e->window_width + (has_text ? kIconGap : 0);
    ch = std::max<int>(ch, e->window_height);
  }
  if (const IconImage* icon = state_icon(e)) {
    // The picture stands beside the text, so widths add up while the height is the larger of the
    // two: a text 40 wide with an icon 16 wide gives 16 + 2 + 40 = 58.
    cw += icon->width + (has_text ? kIconGap : 0);
    ch = std::max(ch, icon->height);
  }
  e->content_width = cw;
  e->content_height = ch;
  e->width = cw + 2 * i;
  e->height = ch + 2 * i;
  if (e->style & PEL_FRAME_ROUND) {
    // Forces an odd height, then adds that height to the width as room for the round ends. With
    // content 40 x 14 and an inset of 3 the height is 20 / 2 * 2 + 1 = 21 and the width 21 + 40 +
    // 6 = 67.
    e->height = ((ch + 2 * i) / 2) * 2 + 1;
    e->width = e->height + cw + 2 * i;
  } else if (e->style & PEL_FRAME_PUSH) {
    e->width += 2;
  }
}

// Text inputs and fields: as many digits wide as they show characters.
void text_box_size(pel* e, int i) {
  int font = pel::mGetFont(e);
  float scale = text_scale(e);
  int tw = 0, th = 0;
  measure_text(e, e->text ? e->text : "", &tw, &th);
  int digit_w = static_cast<int>(std::lround(gfx_text_width(font, "0") * scale));
  // With a visible count the width does not depend on the text, so typing does not change the
  // layout; without one the box is as wide as its present text. The height is one line in either
  // case.
  e->content_width = e->visible > 0 ? e->visible * digit_w : tw;
  e->content_height = static_cast<int>(std::lround(gfx_font_height(font) * scale));
  e->width = e->content_width + 2 * i;
  e->height = e->content_height + 2 * i;
}

// Scroll arrows: the pressed icon, else the on icon, else the normal one.
void arrow_size(pel* e, int i) {
  const IconImage* icon = nullptr;
  // A slot whose number yields no icon falls through to the next; with no icon at all only the
  // inset remains.
  for (int slot : {1, 2, 0})
    if (!icon && e->image[slot] > 0) icon = icon_image(e->image[slot]);
  e->width = (icon ? icon->width : 0) + 2 * i;
  e->height = (icon ? icon->height : 0) + 2 * i;
}

// The index is the position in the container's child array. It must survive the sort because
// mPlaceChildren picks the shown range by it.
struct Ordered {
  pel* e;
  int index;
};

// The children in placing order: by row, then by their index.
std::vector<Ordered> by_rows(pel* c, bool skip_tree_hidden) {
  std::vector<Ordered> v;
  v.reserve(static_cast<size_t>(c->child_count));
  for (int k = 0; k < c->child_count; ++k) {
    pel* ch = c->children[k];
    if (!ch || collapsed(ch)) continue;
    if (skip_tree_hidden && (ch->state & PEL_TREE_HIDDEN)) continue;
    v.push_back({ch, k});
  }
  // The sort has to be stable: children of equal row keep their array order, which is their order
  // from left to right within a run.
  std::stable_sort(v.begin(), v.end(), [](const Ordered& a, const Ordered& b) { return a.e->row < b.e->row; });
  return v;
}

// Marks the whole subtree, not just the top element, so a row scrolled out of view takes its
// contents with it.
void set_tree_hidden(pel* e, bool hidden) {
  if (hidden) e->state |= PEL_TREE_HIDDEN;
  else e->state &= ~PEL_TREE_HIDDEN;
  for (int k = 0; k < e->child_count; ++k) set_tree_hidden(e->children[k], hidden);
}

bool bar_shown(const pel* c) {
  if (panel_part_hooks().bar_shown) return panel_part_hooks().bar_shown(c);
  return c->scroll_bar && !collapsed(c->scroll_bar);
}

// Runs the pass and hands its answer through unchanged; only the log depends on the time taken.
// The count is the number of group members given to the pass.
template <class Pass>
bool timed(const char* name, size_t count, Pass&& pass) {
  auto start = std::chrono::steady_clock::now();
  bool any = pass();
  long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  if (ms > kGroupPassReportMs) {
    dbg_printf("%s took %d ms\n", name, static_cast<int>(ms));
    dbg_printf("anyGroupPels = %d\n", static_cast<int>(count));
  }
  return any;
}

// Members of each group (a stable sort by the id keeps the list order inside
// a group); f is called once per group of two or more.
template <class Id, class F>
bool for_groups(const std::vector<pel*>& list, Id id, F&& f) {
  std::vector<pel*> v;
  // Ids of 0 or less mean no group. Without this test all ungrouped elements would be evened out
  // as one group.
  for (pel* e : list)
    if (id(e) > 0) v.push_back(e);
  std::stable_sort(v.begin(), v.end(), [&](const pel* a, const pel* b) { return id(a) < id(b); });
  bool any = false;
  for (size_t a = 0; a < v.size();) {
    size_t b = a + 1;
    while (b < v.size() && id(v[b]) == id(v[a])) ++b;
    // A group with a single member needs no change and does not count towards the result. The
    // result says that a real group exists, not that a size was altered.
    if (b - a >= 2) {
      any = true;
      f(v.data() + a, v.data() + b);
    }
    a = b;
  }
  return any;
}

// Members take the width of the widest: 40, 55 and 30 all become 55. Sizes only grow here, so
// shrinking a group needs a reset first, as panel_relayout_element does.
bool width_groups(const std::vector<pel*>& list) {
  return for_groups(list, [](const pel* e) { return e->width_group; }, [](pel** a, pel** b) {
    int w = 0;
    for (pel** m = a; m != b; ++m) w = std::max(w, (*m)->width);
    for (pel** m = a; m != b; ++m) (*m)->width = w;
  });
}

bool height_groups(const std::vector<pel*>& list) {
  return for_groups(list, [](const pel* e) { return e->height_group; }, [](pel** a, pel** b) {
    int h = 0;
    for (pel** m = a; m != b; ++m) h = std::max(h, (*m)->height);
    for (pel** m = a; m != b; ++m) (*m)->height = h;
  });
}

// Heights are settled before widths because a round frame's width depends on its height. With
// content 40 wide and a common height of 21 it becomes 61, or its minimum width if that is larger;
// then the widest member sets the width for all.
bool size_groups(const std::vector<pel*>& list) {
  return for_groups(list, [](const pel* e) { return e->size_group; }, [](pel** a, pel** b) {
    int h = 0;
    for (pel** m = a; m != b; ++m) h = std::max(h, (*m)->height);
    for (pel** m = a; m != b; ++m) {
      (*m)->height = h;
      if ((*m)->style & PEL_FRAME_ROUND) (*m)->width = std::max((*m)->min_width, (*m)->content_width + h);
    }
    int w = 0;
    for (pel** m = a; m != b; ++m) w = std::max(w, (*m)->width);
    for (pel** m = a; m != b; ++m) (*m)->width = w;
  });
}

// Where the members of one slot group of a row sit.
using SlotPlaces = std::unordered_map<int32_t, std::pair<int, int>>;

// Places a run of children from x rightwards; answers where the run ends.
int place_run(const std::vector<pel*>& run, int x, SlotPlaces* slots) {
  // Children of one slot group share a place: the first one met fixes the left edge and moves x
  // on, later ones start at the same edge with their own width and use no further room. For an
  // ordinary child at x = 10 with margins 4 and 6 and width 30, the box is 14 to 43 and the next
  // child starts from 50.
  for (pel* c : run) {
    if (c->slot_group > 0) {
      auto at = slots->find(c->slot_group);
      if (at != slots->end()) {
        c->rect.first.x = at->second.first;
        c->rect.last.x = at->second.first + c->width - 1;
        continue;
      }
    }
    c->rect.first.x = x + c->margin[0];
    c->rect.last.x = c->rect.first.x + c->width - 1;
    if (c->slot_group > 0) slots->emplace(c->slot_group, std::make_pair(c->rect.first.x, c->rect.last.x));
    x += c->margin[0] + c->margin[1] + c->width;
  }
  return x;
}

// The width of a run, each slot group counted once.
int run_width(const std::vector<pel*>& run) {
  // Must count as place_run does, margins and the first member of a slot group included, or right
  // and centred runs would not end where they should.
  int w = 0;
  SlotPlaces seen;
  for (const pel* c : run) {
    if (c->slot_group > 0 && !seen.emplace(c->slot_group, std::make_pair(0, 0)).second) continue;
    w += c->margin[0] + c->margin[1] + c->width;
  }
  return w;
}

// Follows up once a leaf's rectangle is final: trims text boxes, places bar and slider parts
// through the hooks, and sets the inner rectangle of embedded windows. It must run after any
// stretching, since it starts from the rectangle.
void place_leaf_parts(pnl* p, pel* c, bool stretched_width) {
  int i = pel_inset(c);
  switch (c->kind) {
    case PEL_TEXT_INPUT:
    case PEL_TEXT_FIELD:
      // A group may have made the element wider than its content; the box is cut back unless it
      // fills the width. Both tests are needed, because the stretched flag is also set by a fill
      // in height alone. With x = 10, content 80 and an inset of 3 the right edge is 95.
      if (!stretched_width || !(c->align[0] & PEL_ALIGN_FILL_WIDTH))
        c->rect.last.x = c->rect.first.x + c->content_width + 2 * i - 1;
      break;
    case PEL_TEXT_LIST:
    case PEL_SCROLL_BAR:
      if (panel_part_hooks().place_parts) panel_part_hooks().place_parts(p, c);
      break;
    case PEL_SLIDER:
    case PEL_GAUGE:
      if (c->type_data && panel_part_hooks().value_place) panel_part_hooks().value_place(p, c);
      break;
    case PEL_GRAPHICS_FRAME:
    case PEL_BUTTON_WINDOW:
      c->embedded_rect = {{c->rect.first.x + i, c->rect.first.y + i}, {c->rect.last.x - i, c->rect.last.y - i}};
      break;
    default:
      break;
  }
}

}  // namespace

// The distance from an element's outer edge to its content, used alike for sizing and placing, so
// the two must not diverge. With packing 3 and no border width, a framed kind or a raised or
// sunken border gives 4, an etched frame 5 and a plain element 3.
int pel_inset(const pel* e) {
  if (!e) return 0;
  int bw = border_width(e), in = inner_space(e);
  bool framed_kind = e->kind >= PEL_TEXT_INPUT && e->kind <= PEL_SLIDER_KNOB && e->kind != PEL_TEXT_FIELD &&
                     e->kind != PEL_TEXT_LIST && e->kind != PEL_DESC_TEXT && e->kind != PEL_SCROLL_BAR &&
                     e->kind != PEL_SLIDER;
  if (framed_kind || (e->border_style & (PEL_BORDER_RAISED | PEL_BORDER_SUNKEN)))
    return bw > 0 ? bw + in : in + 1;
  if ((e->style & PEL_FRAME_ETCHED) && bw < 2) return in + 2;
  return bw + in;
}

// Clears sizes down the tree and in the scroll bar. A leaf with a size is not measured again by
// mComputeElementSize, so a changed text has no effect on the layout until this has run.
// Rectangles stay as they are.
void pel_reset_layout(pel* e) {
  if (!e) return;
  e->width = e->height = 0;
  e->content_width = e->content_height = 0;
  for (int k = 0; k < e->child_count; ++k) pel_reset_layout(e->children[k]);
  pel_reset_layout(e->scroll_bar);
}

bool pel_in_group(const pel* e) {
  return e && (e->radio_group || e->hover_group || e->height_group || e->slot_group || e->size_group ||
               e->width_group);
}

// Sets an element's size from its contents, then applies fixed sizes, minimum and maximum in that
// order. A minimum therefore beats a smaller fixed size, and a maximum beats both. Collapsed
// elements become 0 x 0.
void pnl::mComputeElementSize(pel* e) {
  if (!e) return;
  if (collapsed(e)) {
    e->width = e->height = 0;
    return;
  }
  bool container = pel::mIsContainer(e);
  // A leaf that has both sizes keeps them. This preserves what a caller, a group pass or the
  // minimum-size computation stored; containers are always worked out again from their children.
  if (!container && e->width > 0 && e->height > 0) return;
  bool bounded = container || e->kind == PEL_TEXT_LIST || e->kind == PEL_SCROLL_BAR;
  if (!(e->fixed_width > 0 && e->fixed_height > 0)) {
    int i = pel_inset(e);
    if (container) {
      mLayoutContainer(e, false);
    } else if (e->kind == PEL_TEXT_LIST || e->kind == PEL_SCROLL_BAR) {
      if (panel_part_hooks().natural_size) panel_part_hooks().natural_size(this, e);
    } else if ((e->kind == PEL_SLIDER || e->kind == PEL_GAUGE) && e->type_data &&
               panel_part_hooks().value_natural_size) {
      panel_part_hooks().value_natural_size(this, e);
    } else if (e->kind == PEL_SCROLL_BACK || e->kind == PEL_SCROLL_FORWARD) {
      arrow_size(e, i);
    } else if (is_part(e->kind) || e->kind == PEL_BOX) {
      // Sized by their bar or slider, or fixed by their maker.
    } else if (e->kind == PEL_TEXT_INPUT || e->kind == PEL_TEXT_FIELD) {
      if (!panel_text_hooks().natural_size || !panel_text_hooks().natural_size(this, e)) text_box_size(e, i);
    } else if (e->kind == PEL_GRAPHICS_FRAME) {
      e->width = e->window_width + 2 * i;
      e->height = e->window_height + 2 * i;
    } else {
      leaf_size(e, i);
    }
  }
  if (e->fixed_width > 0) e->width = e->fixed_width;
  if (e->fixed_height > 0) e->height = e->fixed_height;
  if (bounded || !container) {
    if (e->min_width > 0) e->width = std::max(e->width, e->min_width);
    if (e->min_height > 0) e->height = std::max(e->height, e->min_height);
    if (e->max_width > 0) e->width = std::min(e->width, e->max_width);
    if (e->max_height > 0) e->height = std::min(e->height, e->max_height);
  }
}

// Sizes the children first and then the container around their rows. The first pass takes the
// computed size even when it is smaller than before; the final pass only grows the container, so
// that the width or height a group gave it is kept, subject to the maximum.
void pnl::mLayoutContainer(pel* c, bool final_pass) {
  if (!c) return;
  int i = pel_inset(c);
  for (int k = 0; k < c->child_count; ++k) {
    pel* ch = c->children[k];
    if (pel::mIsContainer(ch) && !collapsed(ch)) {
      mLayoutContainer(ch, final_pass);
      if (ch->fixed_width > 0) ch->width = ch->fixed_width;
      if (ch->fixed_height > 0) ch->height = ch->fixed_height;
    } else {
      mComputeElementSize(ch);
    }
    ch->layout_flags &= ~PEL_LAYOUT_SLOT_COUNTED;
  }
  // One pass over the children sorted by row, so that many rows cost no
  // more than many children in one row.
  std::vector<Ordered> order = by_rows(c, false);
  int content_w = 0, content_h = 0, tallest = 0, most_in_row = 0;
  SlotPlaces slots;
  for (size_t a = 0; a < order.size();) {
    size_t b = a;
    int row = order[a].e->row;
    int row_h = 0, top_m = 0, bottom_m = 0, row_w = 0, n = 0;
    slots.clear();
    for (; b < order.size() && order[b].e->row == row; ++b) {
      pel* ch = order[b].e;
      ++n;
      row_h = std::max(row_h, ch->height);
      top_m = std::max<int>(top_m, ch->margin[2]);
      bottom_m = std::max<int>(bottom_m, ch->margin[3]);
      // Further members of a slot group add no width, but their height and vertical margins have
      // already been counted for the row.
      if (ch->slot_group > 0 && !slots.emplace(ch->slot_group, std::make_pair(0, 0)).second) {
        ch->layout_flags |= PEL_LAYOUT_SLOT_COUNTED;
        continue;
      }
      row_w += ch->margin[0] + ch->margin[1] + ch->width;
    }
    content_w = std::max(content_w, row_w);
    // The largest top and bottom margins are taken separately from the tallest child: heights 20
    // and 16 with top margins 2 and 5 and bottom margins 3 and 1 make a row of 20 + 5 + 3 = 28.
    content_h += row_h + top_m + bottom_m;
    tallest = std::max(tallest, row_h);
    most_in_row = std::max(most_in_row, n);
    a = b;
  }
  if (c->state & PEL_SCROLLING_ROWS) {
    // The hook may show or hide the bar, so it has to run before bar_shown is asked.
    if (panel_part_hooks().show_scroll_bar) panel_part_hooks().show_scroll_bar(this, c, c->visible_rows);
    if (bar_shown(c)) {
      pel* bar = c->scroll_bar;
      mComputeElementSize(bar);
      // With the bar shown, rows lie at an even pitch without vertical margins, and the height
      // covers only the visible ones: 10 rows of 18 need 180, or the bar's own height if that is
      // larger. mPlaceChildren steps by the same pitch.
      c->row_pitch = tallest;
      content_h = std::max(tallest * c->visible_rows, bar->height);
      content_w += bar->margin[0] + bar->width;
    }
  }
  if (c->kind == PEL_TITLED_FRAME && c->text && *c->text) {
    int tw = 0, th = 0;
    measure_text(c, c->text, &tw, &th);
    // The title's size is kept as the frame's content size; mPlaceChildren takes this height off
    // the top before it places the first row.
    c->content_width = tw;
    c->content_height = th;
    content_h += th;
    content_w = std::max(content_w, tw + kTitleRoom);
  }
  // In a single column the rows are made equal, margins included: if the widest takes 60, a row
  // with margins of 5 and 5 becomes 50 wide. The row heights were summed above, so heights raised
  // here enter the total on the next pass.
  if (c->kind == PEL_LIST_FRAME && most_in_row == 1) {
    int widest = 0, highest = 0;
    for (const Ordered& o : order) {
      widest = std::max(widest, o.e->width + o.e->margin[0] + o.e->margin[1]);
      highest = std::max(highest, o.e->height);
    }
    for (const Ordered& o : order) {
      o.e->width = widest - o.e->margin[0] - o.e->margin[1];
      o.e->height = highest;
    }
  }
  int w = content_w + 2 * i, h = content_h + 2 * i;
  if (final_pass) {
    c->width = std::max(c->width, w);
    c->height = std::max(c->height, h);
  } else {
    c->width = std::max(w, c->min_width);
    c->height = std::max(h, c->min_height);
  }
  if (c->max_width > 0) c->width = std::min(c->width, c->max_width);
  if (c->max_height > 0) c->height = std::min(c->height, c->max_height);
}

bool pnl::mSizeElementsBasedOnGroups() {
  std::vector<pel*> members;
  for (const auto& [ident, e] : control_map)
    if (pel_in_group(e)) members.push_back(e);
  bool any = false;
  // The |= keeps all three passes running whatever the earlier ones answer. The size groups come
  // last and so decide for an element that is also in a width or height group.
  any |= timed("mSizeElementsBasedOnWidthGroup", members.size(), [&] { return width_groups(members); });
  any |= timed("mSizeElementsBasedOnHeightGroup", members.size(), [&] { return height_groups(members); });
  any |= timed("mSizeElementsBasedOnSizeGroup", members.size(), [&] { return size_groups(members); });
  return any;
}

void pnl::mComputeLayout() {
  if ((state & PNL_LAID_OUT) || !root) return;
  mComputeElementSize(root);
  // Group sizes change what the containers need, so these are computed again while the leaves keep
  // their new sizes. That also resets containers that belong to a group, hence the second group
  // pass. The final pass then fits parents around the result without shrinking it.
  if (mSizeElementsBasedOnGroups()) {
    mComputeElementSize(root);
    mSizeElementsBasedOnGroups();
  }
  mLayoutContainer(root, true);
  panel_width = root->width;
  panel_height = root->height;
  state |= PNL_LAID_OUT;
}

void pnl::mResetLayout() {
  // The map reaches the elements registered there, the walk from the root also those that are only
  // in the tree. Sizes a caller gave the leaves are lost here too.
  for (const auto& [ident, e] : control_map) {
    e->width = e->height = e->content_width = e->content_height = 0;
    e->rect = {};
  }
  if (root) {
    pel_reset_layout(root);
    root->rect = {};
  }
  panel_width = panel_height = 0;
  state &= ~PNL_LAID_OUT;
}

// Only stores the minimum, with the same value at each step of the chain. A panel already laid out
// keeps its sizes until PNL_LAID_OUT is cleared and the layout runs again.
void pnl::mSetMinimumWidth(int32_t width) {
  if (!root) return;
  root->min_width = width;
  // Down the chain of containers that each hold exactly one child.
  for (pel* e = root; pel::mIsContainer(e) && e->child_count == 1;) {
    e = e->children[0];
    e->min_width = width;
  }
}

void pnl::mPlaceAll() { mPlaceChildren(root); }

// Places the rows from the top down inside the container's rectangle, which must be set already,
// and then descends into the children. Collapsed or hidden containers are skipped, and their
// children keep their old rectangles.
void pnl::mPlaceChildren(pel* c) {
  if (!c || !c->child_count || collapsed(c) || (c->state & PEL_TREE_HIDDEN)) return;
  int i = pel_inset(c);
  int left = c->rect.first.x + i, right = c->rect.last.x - i;
  int bottom = c->rect.first.y + i, top = c->rect.last.y - i;
  if (c->kind == PEL_TITLED_FRAME && c->text && *c->text) top -= c->content_height;
  bool pitched = false;
  if ((c->state & PEL_SCROLLING_ROWS) && bar_shown(c)) {
    pel* bar = c->scroll_bar;
    // The shown rows are children by their position in the list.
    c->first_row = std::clamp(c->first_row, 0, std::max(0, c->child_count - 1));
    // Both ends are inclusive and kept within the list: with 30 children, first row 25 and 10
    // visible rows the last row is 29. At least one row is shown even when visible_rows is 0.
    c->last_row = std::min(c->first_row + std::max(1, c->visible_rows), c->child_count) - 1;
    for (int k = 0; k < c->child_count; ++k) set_tree_hidden(c->children[k], k < c->first_row || k > c->last_row);
    // The bar takes the right edge over the full inner height: with right at 199 and a width of 16
    // it covers 184 to 199. Its room is then taken off, so that the rows end before it.
    bar->rect = {{right - bar->width + 1, bottom}, {right, top}};
    if (panel_part_hooks().set_range) panel_part_hooks().set_range(bar, c->first_row, c->visible_rows, c->child_count);
    if (panel_part_hooks().place_parts) panel_part_hooks().place_parts(this, bar);
    right -= bar->margin[0] + bar->width;
    pitched = true;
  }
  bool only_shown = ((c->layout_flags & PEL_LAYOUT_ROWS_BY_WIDTH) && c->max_width > 0) ||
                    ((c->layout_flags & PEL_LAYOUT_ROWS_BY_HEIGHT) && c->max_height > 0);
  std::vector<Ordered> order = by_rows(c, true);
  if (only_shown)
    std::erase_if(order, [c](const Ordered& o) { return o.index < c->first_row || o.index > c->last_row; });
  // The flag belongs to a single placement; left over from an earlier one, it would keep
  // place_leaf_parts from trimming a text box that is no longer stretched.
  for (Ordered& o : order) o.e->layout_flags &= ~PEL_LAYOUT_STRETCHED;

  int current_top = top;
  std::vector<pel*> lefts, centres, rights, row;
  SlotPlaces slots;
  for (size_t a = 0; a < order.size();) {
    size_t b = a;
    int row_no = order[a].e->row;
    int t = 0, top_m = 0, bottom_m = 0;
    row.clear(), lefts.clear(), centres.clear(), rights.clear();
    for (; b < order.size() && order[b].e->row == row_no; ++b) {
      pel* ch = order[b].e;
      row.push_back(ch);
      t = std::max(t, ch->height);
      top_m = std::max<int>(top_m, ch->margin[2]);
      bottom_m = std::max<int>(bottom_m, ch->margin[3]);
      int side = ch->align[0] & PEL_ALIGN_SIDES;
      (side == PEL_ALIGN_LEFT ? lefts : side == PEL_ALIGN_RIGHT ? rights : centres).push_back(ch);
    }
    bool last_row = b == order.size();
    int row_top = current_top - top_m;
    int row_bottom = row_top - t + 1;

    slots.clear();
    // Left and right runs are placed first because the centre run has to fit between them. The
    // slots are shared by all three, so a slot member on another side still lands on the place
    // already taken.
    int left_end = place_run(lefts, left, &slots);
    int right_start = right + 1 - run_width(rights);
    place_run(rights, right_start, &slots);
    int centre_w = run_width(centres);
    // Centres the run in the whole inner width, not in the gap: from 0 to 99 a run of 20 starts at
    // 40. It is then pushed left to clear the right run and last of all right to clear the left
    // run, so when room is short the left run wins.
    int cx = (right + left - centre_w + 1) / 2;
    cx = std::min(cx, right_start - centre_w);
    cx = std::max(cx, left_end);
    place_run(centres, cx, &slots);

    for (pel* ch : row) {
      uint8_t al = ch->align[0];
      if (al & PEL_ALIGN_MIDDLE) {
        // An odd remainder goes below: a child 15 high in a row of 20 has 2 free above and 3
        // below.
        ch->rect.last.y = row_top - (t - ch->height) / 2;
        ch->rect.first.y = ch->rect.last.y - ch->height + 1;
      } else if (al & PEL_ALIGN_BOTTOM) {
        // In the last row a bottom-aligned child drops to the container's bottom, even when the
        // container is taller than its rows. Scrolled rows stay on their pitch.
        ch->rect.first.y = last_row && !pitched ? bottom + ch->margin[3] : row_bottom;
        ch->rect.last.y = ch->rect.first.y + ch->height - 1;
      } else {
        ch->rect.last.y = row_top;
        ch->rect.first.y = row_top - ch->height + 1;
      }
    }
    if (row.size() == 1) {
      pel* ch = row[0];
      if (ch->align[0] & PEL_ALIGN_FILL_WIDTH) {
        ch->rect.first.x = left + ch->margin[0];
        ch->rect.last.x = right - ch->margin[1];
        ch->layout_flags |= PEL_LAYOUT_STRETCHED;
      }
      // A child alone in its row fills the container's whole inner height, not just the row. In a
      // shared row, as below, the fill is limited to the row's height.
      if (ch->align[0] & PEL_ALIGN_FILL_HEIGHT) {
        ch->rect.first.y = bottom + ch->margin[3];
        ch->rect.last.y = top - ch->margin[2];
        ch->layout_flags |= PEL_LAYOUT_STRETCHED;
      }
    } else {
      pel* leftmost = nullptr;
      pel* rightmost = nullptr;
      for (pel* ch : row) {
        if (ch->align[0] & PEL_ALIGN_FILL_HEIGHT) {
          ch->rect.first.y = row_bottom;
          ch->rect.last.y = row_top;
          ch->layout_flags |= PEL_LAYOUT_STRETCHED;
        }
        if (!(ch->align[0] & PEL_ALIGN_FILL_WIDTH)) continue;
        int side = ch->align[0] & PEL_ALIGN_SIDES;
        // At most one child grows to each side. Left-aligned ones do not grow leftwards nor
        // right-aligned ones rightwards, while a centred one may do both.
        if (side != PEL_ALIGN_LEFT && (!leftmost || ch->rect.first.x < leftmost->rect.first.x)) leftmost = ch;
        if (side != PEL_ALIGN_RIGHT && (!rightmost || ch->rect.last.x > rightmost->rect.last.x)) rightmost = ch;
      }
      // A fill reaches out to the end of the free space on its side: the
      // nearest neighbour of the row there (its margins kept), else the end
      // of the run of the other side.
      if (leftmost) {
        // Example: a neighbour ending at 49 with a right margin of 4 gives a reach of 54; with its
        // own left margin of 2 the filling child starts at 56.
        int reach = left_end;
        for (const pel* ch : row)
          if (ch != leftmost && ch->rect.last.x < leftmost->rect.first.x)
            reach = std::max(reach, ch->rect.last.x + ch->margin[1] + 1);
        leftmost->rect.first.x = reach + leftmost->margin[0];
        leftmost->layout_flags |= PEL_LAYOUT_STRETCHED;
      }
      if (rightmost) {
        int reach = right_start - 1;
        for (const pel* ch : row)
          if (ch != rightmost && ch->rect.first.x > rightmost->rect.last.x)
            reach = std::min(reach, ch->rect.first.x - ch->margin[0] - 1);
        rightmost->rect.last.x = reach - rightmost->margin[1];
        rightmost->layout_flags |= PEL_LAYOUT_STRETCHED;
      }
    }
    // Comes after all stretching, because nested containers place their children from this final
    // rectangle.
    for (pel* ch : row) {
      if (pel::mIsContainer(ch)) mPlaceChildren(ch);
      else place_leaf_parts(this, ch, (ch->layout_flags & PEL_LAYOUT_STRETCHED) != 0);
    }
    // With current_top 100, margins 2 above and 3 below and a height of 20, the row covers 98 down
    // to 79 and the next one starts at 75.
    current_top = pitched ? current_top - c->row_pitch : row_bottom - 1 - bottom_m;
    a = b;
  }
}

// Sizes and places the whole panel. panel_width and panel_height keep the computed size even when
// the user's larger size is used for the root, so callers can tell whether the needed size
// changed.
void panel_layout(pnl* p) {
  if (!p || !p->root) return;
  // Sizes the caller gave the leaves since the last layout stay; the
  // containers are sized again from them.
  p->state &= ~PNL_LAID_OUT;
  p->mComputeLayout();
  pel* r = p->root;
  int w = p->panel_width, h = p->panel_height;
  // A window its user made larger keeps its size.
  w = std::max(w, p->user_width);
  h = std::max(h, p->user_height);
  r->rect = panel_root_box(p, w, h);
  r->width = w, r->height = h;
  p->mPlaceAll();
}

// Places the panel in a given size without measuring again, unless no layout is valid. A width or
// height of 0 or less is ignored.
void panel_fit_to_window(pnl* p, int32_t width, int32_t height) {
  if (!p || !p->root || width <= 0 || height <= 0) return;
  if (!(p->state & PNL_LAID_OUT)) p->mComputeLayout();
  pel* r = p->root;
  r->rect = panel_root_box(p, width, height);
  r->width = width, r->height = height;
  p->mPlaceAll();
}

void panel_relayout_element(pnl* p, int32_t ident) {
  pel* e = p ? pnl_find(p, ident) : nullptr;
  if (!e) return;
  // Saved first, because a full reset clears the panel size and the rectangles that are compared
  // and redrawn below.
  int before_w = p->panel_width, before_h = p->panel_height;
  const Imgbox before = e->rect;
  if (pel_in_group(e)) {
    // The other members still hold the old common size and would keep the group at it, so a member
    // that shrank needs all sizes cleared. An ungrouped element needs only its own subtree
    // measured again.
    p->mResetLayout();
  } else {
    pel_reset_layout(e);
    p->state &= ~PNL_LAID_OUT;
  }
  panel_layout(p);
  if (!p->window) return;
  if (p->panel_width != before_w || p->panel_height != before_h) {
    p->relayout_pending = true;
    panel_draw_all(p);
  } else if (e->kind == PEL_LABEL || e->kind == PEL_DESC_TEXT) {
    // A text has no face of its own to cover the one it replaces: what
    // lies behind it, where either stood, is drawn again under it.
    if (!panel_can_draw(p, e)) return;
    Imgbox region = e->rect;
    if (before.first.x <= before.last.x && before.first.y <= before.last.y) box_union(&region, before, e->rect);
    panel_draw_region(p, region);
  } else {
    panel_draw_pel(p, e);
  }
}

// Runs a trial layout from cleared sizes and stores its result as the panel's minimum. If no
// element has both a minimum width and height, the minimum stays 0 x 0.
void panel_calculate_minimum_size(pnl* p) {
  if (!p) return;
  auto start = std::chrono::steady_clock::now();
  p->min_width = p->min_height = 0;
  p->mResetLayout();
  bool any = false;
  for (const auto& [ident, e] : p->control_map) {
    if (e->min_width > 0 && e->min_height > 0) {
      any = true;
      // Preset sizes make mComputeElementSize skip such a leaf, so an embedded window counts with
      // its minimum instead of its current size.
      if (pel_has_window(e)) e->width = e->min_width, e->height = e->min_height;
    }
  }
  p->mComputeLayout();
  if (any) p->min_width = p->panel_width, p->min_height = p->panel_height;
  // Drops the trial sizes, so the panel must be laid out again before it is placed or drawn.
  p->mResetLayout();
  long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  if (ms > kMinimumSizeReportMs) dbg_printf("mCalculateMinimumSize took %d ms\n", static_cast<int>(ms));
}
