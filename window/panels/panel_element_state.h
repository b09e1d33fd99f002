// Run-time changes of a panel's elements by ident: enabling, turning on,
// hiding, collapsing, selecting and redrawing one element in the panel's
// window, with radio groups and linked elements (the pages behind tab-like
// buttons) kept consistent; and the accessors from a panel to its window.
#pragma once
#include <cstdint>

#include "window/panels/panel_desc.h"

struct vgc;

// Panel state flags that stop drawing: the window cannot be drawn yet, the
// panel is closing, a refresh was deferred.
enum : uint32_t {
  PNL_CANNOT_DRAW = 0x4, PNL_CLOSING = 0x80, PNL_REFRESH_DEFERRED = 0x200,
  PNL_LAID_OUT = 0x80000,
};

// Accessors.
vgc* panel_vgc(const pnl* p);
void panel_beep(pnl* p);
void panel_raise(pnl* p);
void panel_store_position(pnl* p);
bool panel_can_draw(const pnl* p, const pel* e);
// True also when no element has the ident.
bool panel_can_draw_element(const pnl* p, int32_t ident);
void panel_set_pel_cursor(pnl* p, const pel* e);
bool panel_pointer_inside(pnl* p);
int pel_content_height(const pel* e);
pel* panel_find_pel(const pnl* p, int32_t ident);
Gvrwin* panel_element_window(const pnl* p, int32_t ident);
bool panel_has_embedded_windows(const pnl* p);
void panel_hide_collapsed_windows(pnl* p);
void panel_resolve_links(pnl* p);

// One element.
void panel_draw_pel(pnl* p, pel* e);
bool pel_change_flags(pnl* p, pel* e, bool set, bool redraw, uint32_t bits);
void pel_set_hidden(pel* e, bool hidden);
void pel_hide_tree(pel* e);
void pel_show_tree(pel* e);
bool pel_enable(pnl* p, pel* e, bool enable, bool redraw);
bool pel_set_collapsed(pnl* p, pel* e, bool collapse, bool redraw, bool keep);
void pel_set_selected(pnl* p, pel* e, bool select, bool redraw);
void pel_set_current(pnl* p, pel* e, bool current);
bool pel_set_hover(pnl* p, pel* e, bool set, bool redraw);
void pel_set_on(pnl* p, pel* e, bool on, bool redraw, bool exclusive);
int pel_select_in_radio_group(pnl* p, pel* e);

// By ident; each does nothing when no element has the ident.
void panel_redraw_element(pnl* p, int32_t ident);
void panel_enable_element(pnl* p, int32_t ident);
void panel_disable_element(pnl* p, int32_t ident);
void panel_enable_element_ex(pnl* p, int32_t ident, bool enable, bool redraw);
void panel_hide_element(pnl* p, int32_t ident, bool redraw);
void panel_show_element(pnl* p, int32_t ident, bool redraw);
void panel_collapse_element(pnl* p, int32_t ident, bool collapse, bool redraw);
void panel_turn_on_element(pnl* p, int32_t ident);
void panel_turn_off_element(pnl* p, int32_t ident);
void panel_toggle_element(pnl* p, int32_t ident);
bool panel_element_is_on(const pnl* p, int32_t ident);
void panel_set_element_on(pnl* p, int32_t ident, bool on, bool redraw, bool exclusive);
void panel_select_element(pnl* p, int32_t ident);
void panel_unselect_element(pnl* p, int32_t ident);
void panel_set_element_current(pnl* p, int32_t ident, bool current);
void panel_set_element_hover(pnl* p, int32_t ident, bool set, bool redraw);
// 0, or -1 for a null panel or ident 0.
int panel_element_key(pnl* p, int32_t ident);
void panel_init_radio_groups(pnl* p);
