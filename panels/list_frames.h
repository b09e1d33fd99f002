// List frames whose rows scroll: how many rows they show, which ones, the
// vertical scroll bar that moves them, and scrolling to a row or to an
// element of the list.
#pragma once
#include <cstdint>

#include "window/panels/panel_desc.h"

struct ScrollBarRecord;

// The ident of the scroll bar a list frame or text list makes for itself.
constexpr int32_t LIST_SCROLL_BAR_IDENT = 1;

// Rows shown by a container: 0 hides its scroll bar; otherwise the view
// starts at the first row and the bar is made when missing. A text list
// does the same over its lines.
void pnl_set_visible_rows(pnl* p, pel* list, int rows);
// Shows the scroll bar when fewer than all rows are shown (making it when
// missing), else hides an existing one.
void pnl_show_scroll_bar(pnl* p, pel* list, int rows);
// Makes a row the first shown. 0, or -1 for a missing record or element; a
// row out of range changes nothing.
int pnl_scroll_list_frame(pnl* p, pel* list, int row, bool redraw);
// Scrolls the nearest container with scrolling rows above the element so
// that the element's row is shown.
void pnl_scroll_to_element(pnl* p, pel* element);
// The same for a direct child of a list given by idents, when its scroll bar
// is shown.
void panel_scroll_to_pel(pnl* p, int32_t list_ident, int32_t element_ident);
// Whether any element below the container has an embedded window.
bool pel_has_window_below(const pel* container);

// The callback of a list frame's scroll bar.
bool listframe_scroll(pnl* p, pel* bar, ScrollBarRecord* r, int action, float fraction);

// The scroll bar of a list frame or text list, null when it has none.
pel* list_scroll_bar(const pel* list);
// Hides or shows a list's bar; a hidden bar takes no room in the layout.
void list_set_bar_hidden(pel* bar, bool hidden);
// Whether a list frame's or text list's bar exists and is not hidden.
bool list_scroll_bar_shown(const pel* list);

// The rows first .. last of total, visible at a time, moved by one scroll
// action (arrows by one row, pages by the visible count, tracking to a
// fraction); the other end follows. A text list's page forward stops at
// the last line, a list frame's one short of the next page. True when the
// view changed.
struct RowView {
  int first, last, visible, total;
};
bool rows_scroll(RowView* v, int action, float fraction, bool text_list);
