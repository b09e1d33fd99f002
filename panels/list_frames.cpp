/*
 * Moves the range of rows a list shows, for list frames through their elements and for text lists
 * through their records. rows_scroll works out a new view from a scroll action without touching
 * any element; the callers then store the view, update the bar's range, place the rows and redraw.
 * The bar is made on first need by pnl_set_visible_rows and points to its list as parent without
 * being one of its rows. Views are inclusive at both ends, so an empty list has first 0 and last
 * -1.
 */
#include "panels/list_frames.h"

#include <algorithm>
#include <cmath>

#include "panels/scroll_bars.h"
#include "panels/text_lists.h"
#include "window/panels/panel_input.h"

namespace {

// The rows a list frame counts: its children, or its capacity while it has
// none yet (a list filled after it was laid out).
int row_count(const pel* list) {
  return list->child_count > 0 ? list->child_count : list->child_capacity;
}

bool scrolls_rows(const pel* e) {
  return pel::mIsContainer(e) && (e->state & PEL_SCROLLING_ROWS) != 0;
}

// A vertical bar for the list, held by the list's child list rather than
// among its rows.
pel* make_list_bar(pnl* p, pel* list, scrollbar_callback callback) {
  pel* bar = p->mAddVerticalScrollBar(nullptr, LIST_SCROLL_BAR_IDENT, 0);
  // Found through its list, never by its ident, which a caller's control
  // may well have too.
  p->mForgetPel(bar);
  // listframe_scroll is handed just the bar and reaches the list through this pointer.
  bar->parent = list;
  list->scroll_bar = bar;
  ScrollBarRecord* r = scrollbar_create(bar, false, nullptr);
  r->callback = callback;
  return bar;
}

}  // namespace

void list_set_bar_hidden(pel* bar, bool hidden) {
  // Callers pass the bar of a list that may have none, so this relies on a null bar having no
  // record.
  ScrollBarRecord* r = scrollbar_record(bar);
  if (!r) return;
  if (hidden) {
    r->flags |= SCROLLBAR_HIDDEN;
    bar->state |= PEL_COLLAPSED;
  } else {
    r->flags &= ~SCROLLBAR_HIDDEN;
    bar->state &= ~PEL_COLLAPSED;
  }
}

namespace {

void store_view(pel* list, const RowView& v) {
  list->first_row = v.first;
  list->last_row = v.last;
}

// The embedded windows of rows scrolled out of view are hidden, those of
// the shown rows shown, since a window draws itself wherever it is.
void show_row_windows(pel* e, bool shown) {
  // Narrowed on the way down: below an invisible element the windows are hidden whatever the state
  // of their own elements.
  shown = shown && pel_is_visible(e);
  if (pel_has_window(e)) pel::mShowEmbedded(e, shown);
  for (int i = 0; i < e->child_count; ++i) show_row_windows(e->children[i], shown);
}

// The rows are placed for the view, which is kept as it is: the placing
// counts a whole page from the first row, also past the last one.
void place_rows(pnl* p, pel* list, const RowView& v) {
  store_view(list, v);
  p->mPlaceChildren(list);
  store_view(list, v);
}

// After the view moved: the rows are placed again and the list drawn.
void show_moved_rows(pnl* p, pel* list, const RowView& v) {
  place_rows(p, list, v);
  if (pel_has_window_below(list)) show_row_windows(list, pel_is_visible(list));
  panel_redraw_pel(p, list);
}

}  // namespace

bool rows_scroll(RowView* v, int action, float fraction, bool text_list) {
  int first = v->first, last = v->last;
  const int visible = v->visible, total = v->total;
  if (visible <= 0 || total <= 0) return false;
  bool last_fixed = false;
  switch (action) {
    case SCROLLBAR_PAGE_BACK:
      if (first <= 0) return false;
      first = std::max(first - visible, 0);
      break;
    case SCROLLBAR_ARROW_BACK:
      if (first <= 0) return false;
      first -= 1;
      break;
    case SCROLLBAR_PAGE_FORWARD:
      if (last >= total - 1) return false;
      // With rows 0..4 of 20 shown, a text list moves to 5..9, while a list frame moves to 4..8
      // and keeps its old last row on top. Both stop at row 19.
      last = text_list ? std::min(last + visible, total - 1) : std::min(last + visible, total) - 1;
      last_fixed = true;
      break;
    case SCROLLBAR_ARROW_FORWARD:
      if (last >= total - 1) return false;
      last += 1;
      last_fixed = true;
      break;
    case SCROLLBAR_TRACK: {
      // total - visible is the first row of the last full page. With 20 rows, 5 visible and a
      // fraction of 0.5, 7.5 rounds to row 8.
      int to = static_cast<int>(std::lround(fraction * static_cast<float>(std::max(0, total - visible))));
      if (to == first) return false;
      first = to;
      break;
    }
    default:
      return false;
  }
  // Forward moves fix the last row and derive the first from it; the others fix the first, and
  // near the end their page may come out short.
  if (last_fixed) first = std::max(last - visible + 1, 0);
  else last = std::min(first + visible, total) - 1;
  bool changed = first != v->first || last != v->last;
  v->first = first;
  v->last = last;
  return changed;
}

pel* list_scroll_bar(const pel* list) { return list ? list->scroll_bar : nullptr; }

bool list_scroll_bar_shown(const pel* list) {
  const pel* bar = list_scroll_bar(list);
  return scrollbar_record(bar) && !(bar->state & PEL_COLLAPSED);
}

void pnl_set_visible_rows(pnl* p, pel* list, int rows) {
  if (!list) return;
  if (TextListRecord* t = textlist_record(list)) {
    t->visible_rows = std::max(rows, 0);
    t->first_line = 0;
    t->last_line = std::min(t->visible_rows, t->total_lines) - 1;
    if (!p) return;
    if (!list->scroll_bar) make_list_bar(p, list, textlist_scroll);
    // The bar shows just for a part of the lines: 5 of 20 shows it, 0 or 20 of 20 hides it.
    list_set_bar_hidden(list->scroll_bar, rows <= 0 || rows >= t->total_lines);
    scrollbar_set_range(scrollbar_record(list->scroll_bar), t->first_line, t->visible_rows, t->total_lines);
    return;
  }
  if (!pel::mIsContainer(list)) return;
  // Returns before the view is touched, so the first, last and visible rows keep their values
  // while the bar is hidden.
  if (rows <= 0) {
    list_set_bar_hidden(list->scroll_bar, true);
    return;
  }
  int count = row_count(list);
  list->visible_rows = rows;
  list->first_row = 0;
  list->last_row = std::min(rows, count) - 1;
  // Without a panel the view is stored but no bar can be made; a later call with one makes it.
  if (!p) return;
  if (!list->scroll_bar) make_list_bar(p, list, listframe_scroll);
  ScrollBarRecord* r = scrollbar_record(list->scroll_bar);
  list_set_bar_hidden(list->scroll_bar, rows >= count);
  scrollbar_set_range(r, 0, rows, count);
  // Set again for a bar that was already there, which did not pass through make_list_bar in this
  // call.
  r->callback = listframe_scroll;
}

void pnl_show_scroll_bar(pnl* p, pel* list, int rows) {
  if (!list) return;
  const TextListRecord* t = textlist_record(list);
  if (!t && !pel::mIsContainer(list)) return;
  int total = t ? t->total_lines : row_count(list);
  pel* bar = list_scroll_bar(list);
  // An existing bar is just unhidden and the list keeps its position; making one through
  // pnl_set_visible_rows starts the view at row 0.
  if (rows > 0 && rows < total) {
    if (!bar) pnl_set_visible_rows(p, list, rows);
    else list_set_bar_hidden(bar, false);
  } else {
    list_set_bar_hidden(bar, true);
  }
}

int pnl_scroll_list_frame(pnl* p, pel* list, int row, bool redraw) {
  if (!p || !list) return -1;
  if (TextListRecord* t = textlist_record(list)) {
    if (!list->scroll_bar || row < 0 || row >= t->total_lines) return 0;
    t->first_line = row;
    t->last_line = std::min(row + t->visible_rows, t->total_lines) - 1;
    scrollbar_set_range(scrollbar_record(list->scroll_bar), row, t->visible_rows, t->total_lines);
    textlist_place(list);
    if (redraw) panel_redraw_pel(p, list);
    return 0;
  }
  ScrollBarRecord* r = scrollbar_record(list->scroll_bar);
  int count = list->child_count;
  if (!r || !pel::mIsContainer(list) || row < 0 || row >= count) return 0;
  // A short last page is allowed: row 18 of 20 with 5 visible gives 18..19. The count is of real
  // children, not of the capacity that row_count may give.
  RowView v{row, std::min(row + list->visible_rows, count) - 1, list->visible_rows, count};
  scrollbar_set_range(r, v.first, v.visible, count);
  place_rows(p, list, v);
  if (redraw) panel_redraw_pel(p, list);
  return 0;
}

void pnl_scroll_to_element(pnl* p, pel* element) {
  if (!p || !element) return;
  pel* child = element;
  pel* list = element->parent;
  // The climb leaves child as the direct child of the scrolling list, which is the row to look
  // for, however deep the element lies in it.
  while (list && !scrolls_rows(list)) {
    child = list;
    list = list->parent;
  }
  if (!list) return;
  int index = -1;
  for (int i = 0; i < list->child_count; ++i)
    if (list->children[i] == child) index = i;
  if (index < 0) return;
  if (index >= list->first_row && index <= list->last_row) return;
  // Scrolls no further than needed. With 5 rows visible and 0..4 shown, row 7 gives first 3 and
  // the view 3..7; a row above the view becomes the first.
  int first = index > list->last_row ? index + 1 - list->visible_rows : index;
  pnl_scroll_list_frame(p, list, std::max(first, 0), true);
}

void panel_scroll_to_pel(pnl* p, int32_t list_ident, int32_t element_ident) {
  if (!p) return;
  pel* list = pnl_find(p, list_ident);
  pel* element = pnl_find(p, element_ident);
  if (!list || !element || element->parent != list || !list_scroll_bar_shown(list)) return;
  pnl_scroll_to_element(p, element);
}

bool pel_has_window_below(const pel* container) {
  if (!container) return false;
  for (int i = 0; i < container->child_count; ++i) {
    const pel* c = container->children[i];
    if (pel_has_window(c) || pel_has_window_below(c)) return true;
  }
  return false;
}

bool listframe_scroll(pnl* p, pel* bar, ScrollBarRecord* r, int action, float fraction) {
  pel* list = bar ? bar->parent : nullptr;
  if (!r || !pel::mIsContainer(list)) return false;
  RowView v{list->first_row, list->last_row, list->visible_rows, list->child_count};
  // A refused or empty move ends here, before the rows are placed or drawn.
  if (!rows_scroll(&v, action, fraction, false)) return false;
  scrollbar_set_range(r, v.first, v.visible, v.total);
  show_moved_rows(p, list, v);
  return true;
}
