/*
 * Changes the state flags of a panel's elements and redraws what the change affects. The functions
 * taking an ident look the element up and work on the element found; flags that cover a tree
 * spread through for_each_below, and drawing goes through panel_draw_pel, which asks
 * panel_can_draw first. Changes that alter the room elements take clear PNL_LAID_OUT so that the
 * panel is laid out again. Radio groups tie buttons to pages through linked and back_link, so
 * mResolveLinks has to run before a group is selected or a frame holding such pages is expanded.
 */
#include "window/panels/panel_element_state.h"

#include <algorithm>
#include <set>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/font.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_input.h"
#include "window/images/interactive_drawing.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_layout.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"

namespace {
// The calls by ident leave the root (ident 0) alone: ident 0 is what a
// caller passes for "no element".
pel* by_ident(const pnl* p, int32_t ident) { return ident == 0 ? nullptr : pnl_find(p, ident); }
}  // namespace

namespace {

bool has_window_kind(const pel* e) { return e->kind == PEL_BUTTON_WINDOW || e->kind == PEL_GRAPHICS_FRAME; }

// A window group shows and hides its members with its base.
void show_embedded(pel* e, bool show) {
  if (has_window_kind(e)) pel::mShowEmbedded(e, show);
}

// The root has no parent and so is not blocked here; pel_set_collapsed refuses it separately.
bool parent_blocks_expanding(const pel* e) { return e->parent && !pel_is_visible_state(e->parent->state); }

// A page that belongs to a button that is off stays collapsed when the
// frame around it opens.
bool held_by_off_button(const pel* e) { return e->back_link && !(e->back_link->state & PEL_ON); }

// A slider keeps its parts outside the children array, and a part may be null. Only one level is
// visited; callers recurse from inside f.
template <class F>
void for_each_below(pel* e, F&& f) {
  for (int i = 0; i < e->child_count; ++i) f(e->children[i]);
  if (e->kind == PEL_SLIDER)
    for (pel* part : e->parts)
      if (part) f(part);
}

// Returns whether the state of e or of an element below it changed. The |= does not short-circuit,
// so the walk goes on after the first change.
bool change_below(pel* e, bool set, uint32_t bits) {
  uint32_t before = e->state;
  if (set) e->state |= bits;
  else e->state &= ~bits;
  // The current mark is dropped whether bits are set or cleared, so the result can be true even
  // when the bits already had the wanted value.
  e->state &= ~PEL_CURRENT;
  bool changed = e->state != before;
  for_each_below(e, [&](pel* c) { changed |= change_below(c, set, bits); });
  return changed;
}

// Unlike change_below, this leaves PEL_CURRENT alone and reports nothing; it touches flags only.
void set_bits_below(pel* e, bool set, uint32_t bits) {
  if (set) e->state |= bits;
  else e->state &= ~bits;
  for_each_below(e, [&](pel* c) { set_bits_below(c, set, bits); });
}

// Collapsing or expanding without the refusals of the public call; the
// children follow without being drawn one by one.
bool collapse_tree(pel* e, bool collapse, bool keep) {
  uint32_t before = e->state;
  if (collapse) {
    e->state |= PEL_COLLAPSED;
    show_embedded(e, false);
  } else if (keep && has_window_kind(e) && e->layout[1] != 0) {
    // With keep, an element of a window kind whose layout[1] is not zero ends up collapsed even
    // though the call expands. Its children are still visited with collapse false.
    e->state |= PEL_COLLAPSED;
    show_embedded(e, false);
  } else {
    e->state &= ~PEL_COLLAPSED;
    show_embedded(e, true);
  }
  bool changed = e->state != before;
  for_each_below(e, [&](pel* c) {
    // Returns from the lambda only: this page and all below it are skipped, while its siblings
    // still expand.
    if (!collapse && held_by_off_button(c)) return;
    changed |= collapse_tree(c, collapse, keep);
  });
  return changed;
}

void redraw_if(pnl* p, pel* e, bool redraw, bool changed) {
  if (redraw && changed) panel_draw_pel(p, e);
}

bool set_flag(pnl* p, pel* e, uint32_t bit, bool set, bool redraw) {
  uint32_t before = e->state;
  if (set) e->state |= bit;
  else e->state &= ~bit;
  bool changed = e->state != before;
  redraw_if(p, e, redraw, changed);
  return changed;
}

void select_list_entry(pnl* p, pel* list, pel* entry) {
  // A list with PEL_LIST_SINGLE shows its choice with PEL_ON, other lists with PEL_MARKED; the
  // same flag is used for clearing and for setting below.
  uint32_t flag = (list->selection_mode & PEL_LIST_SINGLE) ? PEL_ON : PEL_MARKED;
  for (int i = 0; i < list->child_count; ++i) {
    pel* c = list->children[i];
    // An entry that was already chosen is cleared and drawn here as well, then flagged and drawn
    // again after the loop.
    if (c->state & flag) set_flag(p, c, flag, false, true);
  }
  list->current_index = entry->position;
  entry->state |= flag;
  panel_draw_pel(p, entry);
}

}  // namespace

// ---- the control map's links and groups ----

void pnl::mGetRadioGroup(std::vector<pel*>* out, int32_t group) const {
  // Appends to out without clearing it, so the caller passes an empty vector to get just this
  // group.
  for (pel* e : mAllPels())
    if (e->radio_group == group) out->push_back(e);
}

void pnl::mResolveLinks() {
  std::vector<pel*> all = mAllPels();
  // The back links are all cleared in a pass of their own: the next loop writes into the target,
  // which may come before or after the element being handled, and one shared loop would wipe links
  // just made.
  for (pel* e : all) e->back_link = nullptr;
  for (pel* e : all) {
    e->linked = nullptr;
    // A target of zero or below means no link.
    if (e->link_target <= 0) continue;
    e->linked = mFindPel(e->link_target);
    if (!e->linked) e->linked = pnl_find(this, e->link_target);
    // When several elements link to one target, the last in mAllPels order becomes its back link.
    if (e->linked) e->linked->back_link = e;
  }
}

void panel_resolve_links(pnl* p) {
  if (p) p->mResolveLinks();
}

// ---- accessors ----

vgc* panel_vgc(const pnl* p) { return p && p->window ? p->window->gc : nullptr; }

void panel_beep(pnl* p) { vgi_beep(panel_vgc(p)); }

void panel_raise(pnl* p) {
  if (p) gvrwin_raise(p->window);
}

void panel_store_position(pnl* p) {
  if (!p || !p->window || !p->window->win) return;
  const gfxwin* w = p->window->win;
  Imgbox insets{};
  gfx_frame_insets(&insets, w->open_flags);
  // The frame insets are taken off, so the stored corner is that of the framed window. With a
  // first corner of (100, 80) and first insets of (4, 23), (96, 57) is stored.
  p->stored_position = {w->screen_box.first.x - insets.first.x, w->screen_box.first.y - insets.first.y};
  p->position_stored = true;
}

// A null e asks about the panel alone. panel_vgc must be tested first: it gives null for a null
// panel, which keeps the read of p->state from going through one.
bool panel_can_draw(const pnl* p, const pel* e) {
  if (!panel_vgc(p)) return false;
  if (p->state & (PNL_CANNOT_DRAW | PNL_CLOSING | PNL_REFRESH_DEFERRED)) return false;
  return !e || pel_is_visible_state(e->state);
}

bool panel_can_draw_element(const pnl* p, int32_t ident) {
  pel* e = by_ident(p, ident);
  // Ident 0 or an unknown ident gives true without asking about the panel.
  return e ? panel_can_draw(p, e) : true;
}

void panel_set_pel_cursor(pnl* p, const pel* e) {
  vgc* g = panel_vgc(p);
  if (!g) {
    dbg_printf("panel_set_pel_cursor(): (nil) pnl->vgc\n");
    return;
  }
  // The middle of the drawable is the fallback, used for a null element, for one whose centre lies
  // outside the drawable and for one whose centre is exactly (0, 0). Halves are cut: edges 10 and
  // 31 give 20.
  const Imgbox& d = g->drawable_box;
  Imgloc c{(d.first.x + d.last.x) / 2, (d.first.y + d.last.y) / 2};
  if (e) {
    Imgloc m{(e->rect.first.x + e->rect.last.x) / 2, (e->rect.first.y + e->rect.last.y) / 2};
    bool inside = m.x >= d.first.x && m.x <= d.last.x && m.y >= d.first.y && m.y <= d.last.y;
    if (!(m.x == 0 && m.y == 0) && inside) c = m;
  }
  vgi_warp_cursor_pixel(g, c.x, c.y);
}

// With a pixel width of 200, x counts from 10 to 189. A failed pointer query counts as outside.
bool panel_pointer_inside(pnl* p) {
  vgc* g = panel_vgc(p);
  Imgloc at;
  if (!g || vgi_pointer_pixel(g, &at) != 0) return false;
  // Near the edges the pointer is about to leave; it does not count.
  return at.x >= 10 && at.y >= 10 && at.x <= g->pixel_width - 1 - 10 && at.y <= g->pixel_height - 1 - 10;
}

// For a font of height 14 without external leading, a text row gives 15, a row with only style bit
// 0x100 gives 16 and any other 14. Larger leading is used as it is.
int pel_content_height(const pel* e) {
  if (!e) return 0;
  int font = pel::mGetFont(e);
  int height = gfx_font_height(font);
  int leading = 0;
  if (const gfx_font_row* row = gfx_get_font(font); row && row->font)
    leading = row->font->metrics().externalLeading;
  // Text elements, and styles that space their rows as text does, count
  // at least one pixel of leading; style bit 0x100 at least two.
  constexpr int kLastTextKind = 21;
  constexpr int16_t kStyleByte = 0xff, kStyleTextRows = 0x6, kStyleSpaced = 0x100;
  int style = e->style & kStyleByte;
  bool text_kind = e->kind >= PEL_TEXT_INPUT && e->kind <= kLastTextKind && e->kind != PEL_TEXT_FIELD &&
                   e->kind != PEL_TEXT_LIST && e->kind != PEL_DESC_TEXT && e->kind != PEL_SCROLL_BAR &&
                   e->kind != PEL_SLIDER;
  // Tested before style bit 0x100, so an element that meets both conditions gets the minimum of
  // one pixel, not two.
  if (text_kind || (style & kStyleTextRows)) return height + std::max(leading, 1);
  if (e->style & kStyleSpaced) return height + std::max(leading, 2);
  return height + leading;
}

pel* panel_find_pel(const pnl* p, int32_t ident) { return pnl_find(p, ident); }

Gvrwin* panel_element_window(const pnl* p, int32_t ident) {
  pel* e = by_ident(p, ident);
  return e && has_window_kind(e) ? e->embedded : nullptr;
}

bool panel_has_embedded_windows(const pnl* p) {
  if (!p) return false;
  for (pel* e : p->mAllPels())
    if (has_window_kind(e) && e->embedded) return true;
  return false;
}

void panel_hide_collapsed_windows(pnl* p) {
  if (!p) return;
  // Only hides; windows of elements that are not collapsed are left as they are.
  for (pel* e : p->mAllPels())
    if (e->state & PEL_COLLAPSED) show_embedded(e, false);
}

// ---- one element ----

void panel_draw_pel(pnl* p, pel* e) {
  if (!e || !panel_can_draw(p, e)) return;
  vgc* g = panel_vgc(p);
  if (e->kind == PEL_TEXT_INPUT && (e->flags2 & PEL2_REFIT)) {
    // Cleared before the hook is called, so a hook that draws this element does not start another
    // refit. The flag goes even when no hook is set.
    e->flags2 &= ~PEL2_REFIT;
    if (panel_text_hooks().refit) panel_text_hooks().refit(p, e);
  }
  if (pel::mIsContainer(e))
    panel_draw_container(p, g, e, true);
  else
    panel_draw_pel_generic(p, g, e);
}

// The bits change for the whole tree, but a single draw of e follows; for a container that draw
// covers its children.
bool pel_change_flags(pnl* p, pel* e, bool set, bool redraw, uint32_t bits) {
  if (!e) return false;
  bool changed = change_below(e, set, bits);
  if (changed && redraw && panel_can_draw(p, e)) panel_draw_pel(p, e);
  return changed;
}

// Works on PEL_TREE_HIDDEN, a different flag from the PEL_HIDDEN of the calls by ident, and moves
// the embedded windows along. Nothing is drawn.
void pel_set_hidden(pel* e, bool hidden) {
  if (!e) return;
  if (hidden) e->state |= PEL_TREE_HIDDEN;
  else e->state &= ~PEL_TREE_HIDDEN;
  show_embedded(e, !hidden);
  for_each_below(e, [&](pel* c) { pel_set_hidden(c, hidden); });
}

void pel_hide_tree(pel* e) { pel_set_hidden(e, true); }
void pel_show_tree(pel* e) { pel_set_hidden(e, false); }

bool pel_enable(pnl* p, pel* e, bool enable, bool redraw) {
  if (!e) return false;
  // An element cannot be enabled inside a parent that takes no input; disabling is not refused.
  if (enable && e->parent && !pel_takes_input_state(e->parent->state)) return false;
  return pel_change_flags(p, e, !enable, redraw, PEL_DISABLED_BITS);
}

// Refuses the panel's root, and expanding under a parent that is not visible. The result tells
// whether a flag changed, not whether anything was drawn.
bool pel_set_collapsed(pnl* p, pel* e, bool collapse, bool redraw, bool keep) {
  if (!e || (p && e == p->root)) return false;
  if (!collapse && parent_blocks_expanding(e)) return false;
  bool changed = collapse_tree(e, collapse, keep);
  if (changed && p) {
    // A collapsed element takes no room: the panel is laid out again
    // before it is next drawn, and a redraw draws all of it.
    pel_reset_layout(e);
    p->state &= ~PNL_LAID_OUT;
    if (redraw && panel_can_draw(p, nullptr)) {
      panel_draw_all(p);
      return changed;
    }
  }
  // Reached when nothing changed, when there is no panel, or when the panel cannot draw now;
  // panel_draw_pel checks the last two again and then does nothing.
  if (redraw) panel_draw_pel(p, e);
  return changed;
}

void pel_set_selected(pnl* p, pel* e, bool select, bool redraw) {
  if (e) set_flag(p, e, PEL_MARKED, select, redraw);
}

void pel_set_current(pnl* p, pel* e, bool current) {
  if (!e) return;
  bool changed = false;
  if (current && !(e->state & PEL_CURRENT)) {
    e->state |= PEL_CURRENT;
    changed = true;
  } else if (!current && (e->state & PEL_CURRENT)) {
    // Losing the current state also ends a press, so an element that is no longer current does not
    // stay drawn as pressed.
    e->state &= ~(PEL_CURRENT | PEL_CURRENT_MARK | PEL_PRESSED);
    changed = true;
  }
  redraw_if(p, e, true, changed);
}

bool pel_set_hover(pnl* p, pel* e, bool set, bool redraw) {
  return e ? set_flag(p, e, PEL_HOVER, set, redraw) : false;
}

void pel_set_on(pnl* p, pel* e, bool on, bool redraw, bool exclusive) {
  if (!e) return;
  uint32_t before = e->state;
  // An element with a link but no group goes this way too, because its page has to be opened.
  // Turning off, or turning on without exclusive, changes just this element's flag and leaves
  // pages and other members alone.
  if (on && exclusive && (e->radio_group != 0 || e->linked)) {
    pel_select_in_radio_group(p, e);
    return;
  }
  if (on) e->state |= PEL_ON;
  else e->state &= ~PEL_ON;
  if (redraw && pel_is_visible_state(e->state) && e->state != before) panel_draw_pel(p, e);
}

int pel_select_in_radio_group(pnl* p, pel* e) {
  if (!e) return 0;
  std::vector<pel*> group;
  if (p && e->radio_group != 0) p->mGetRadioGroup(&group, e->radio_group);
  // The pages change first and are drawn once: a page that goes is erased
  // with the whole panel, laid out again for the page that comes (frames
  // have no face that would cover what the page drew).
  bool pages_changed = false;
  for (pel* m : group) {
    if (m == e) continue;
    bool was_on = (m->state & PEL_ON) != 0;
    m->state &= ~PEL_ON;
    if (m->linked) pages_changed |= pel_set_collapsed(p, m->linked, true, false, false);
    // Members that were already off look the same and are not drawn.
    if (was_on && pel_is_visible_state(m->state)) panel_draw_pel(p, m);
  }
  e->state |= PEL_ON;
  // A button that is not visible is turned on but does not open its page.
  pel* page = pel_is_visible_state(e->state) ? e->linked : nullptr;
  // The refusals of pel_set_collapsed are repeated because collapse_tree, used when there is no
  // panel, makes none.
  if (page && !(p && page == p->root) && !parent_blocks_expanding(page)) {
    if (p) pages_changed |= pel_set_collapsed(p, page, false, false, false);
    else collapse_tree(page, false, false);
  }
  if (pages_changed && panel_can_draw(p, nullptr)) {
    panel_draw_all(p);
    return 0;
  }
  if (!pel_is_visible_state(e->state)) return 0;
  // Page may be null here, which panel_draw_pel ignores. The button is drawn after its page.
  panel_draw_pel(p, page);
  panel_draw_pel(p, e);
  return 0;
}

// ---- by ident ----

void panel_redraw_element(pnl* p, int32_t ident) { panel_draw_pel(p, by_ident(p, ident)); }

void panel_enable_element(pnl* p, int32_t ident) { panel_enable_element_ex(p, ident, true, true); }

void panel_disable_element(pnl* p, int32_t ident) { panel_enable_element_ex(p, ident, false, true); }

void panel_enable_element_ex(pnl* p, int32_t ident, bool enable, bool redraw) {
  if (pel* e = by_ident(p, ident)) pel_enable(p, e, enable, redraw);
}

void panel_hide_element(pnl* p, int32_t ident, bool redraw) {
  pel* e = by_ident(p, ident);
  if (!e || e == p->root) return;
  // The panel is laid out again before it is next placed.
  p->state &= ~PNL_LAID_OUT;
  set_bits_below(e, true, PEL_HIDDEN);
  // What the element covered is the root's to paint again.
  if (redraw) panel_draw_pel(p, p->root);
}

void panel_show_element(pnl* p, int32_t ident, bool redraw) {
  pel* e = by_ident(p, ident);
  if (!e) return;
  p->state &= ~PNL_LAID_OUT;
  set_bits_below(e, false, PEL_HIDDEN);
  if (redraw) panel_draw_pel(p, e);
}

void panel_collapse_element(pnl* p, int32_t ident, bool collapse, bool redraw) {
  if (pel* e = by_ident(p, ident)) pel_set_collapsed(p, e, collapse, redraw, false);
}

// Sets the flag alone, like the off and toggle calls below: other members of a radio group stay on
// and no page opens. panel_set_element_on with exclusive does both.
void panel_turn_on_element(pnl* p, int32_t ident) {
  if (pel* e = by_ident(p, ident)) set_flag(p, e, PEL_ON, true, true);
}

void panel_turn_off_element(pnl* p, int32_t ident) {
  if (pel* e = by_ident(p, ident)) set_flag(p, e, PEL_ON, false, true);
}

void panel_toggle_element(pnl* p, int32_t ident) {
  if (pel* e = by_ident(p, ident)) set_flag(p, e, PEL_ON, !(e->state & PEL_ON), true);
}

bool panel_element_is_on(const pnl* p, int32_t ident) {
  pel* e = by_ident(p, ident);
  return e && (e->state & PEL_ON);
}

void panel_set_element_on(pnl* p, int32_t ident, bool on, bool redraw, bool exclusive) {
  if (pel* e = by_ident(p, ident)) pel_set_on(p, e, on, redraw, exclusive);
}

void panel_select_element(pnl* p, int32_t ident) {
  if (pel* e = by_ident(p, ident)) pel_set_selected(p, e, true, true);
}

void panel_unselect_element(pnl* p, int32_t ident) {
  if (pel* e = by_ident(p, ident)) pel_set_selected(p, e, false, true);
}

void panel_set_element_current(pnl* p, int32_t ident, bool current) {
  if (pel* e = by_ident(p, ident)) pel_set_current(p, e, current);
}

void panel_set_element_hover(pnl* p, int32_t ident, bool set, bool redraw) {
  if (pel* e = by_ident(p, ident)) pel_set_hover(p, e, set, redraw);
}

// Acts as if the element had been chosen. Gives -1 for a null panel or ident 0, and 0 otherwise,
// even when no element is found.
int panel_element_key(pnl* p, int32_t ident) {
  if (!p || ident == 0) return -1;
  pel* e = by_ident(p, ident);
  if (!e) return 0;
  // Being a list entry comes first: such an element is selected in its list even if it has a radio
  // group.
  if (e->parent && e->parent->kind == PEL_LIST_FRAME) {
    select_list_entry(p, e->parent, e);
  } else if ((e->kind == PEL_BUTTON || e->kind == PEL_CHOICE || e->kind == 11 ||
              e->kind == PEL_BUTTON_WINDOW) &&
             e->radio_group != 0) {
    pel_select_in_radio_group(p, e);
  }
  return 0;
}

void panel_init_radio_groups(pnl* p) {
  if (!p) return;
  // Group 0 means no group; the elements without one never form a group of
  // their own (that would turn on the first element of the whole panel).
  std::set<int32_t> groups;
  for (pel* e : p->mAllPels())
    if (!(e->state & PEL_HIDDEN) && e->radio_group != 0) groups.insert(e->radio_group);
  // Being a set, groups yields each group once, in ascending order of id.
  for (int32_t id : groups) {
    std::vector<pel*> members;
    p->mGetRadioGroup(&members, id);
    // mGetRadioGroup returns hidden members too; they must not be chosen as the one that starts
    // on.
    std::erase_if(members, [](const pel* m) { return (m->state & PEL_HIDDEN) != 0; });
    if (members.empty()) continue;
    pel* chosen = nullptr;
    // There is no break, so if several members start on, the last one wins and the selection below
    // turns the others off.
    for (pel* m : members)
      if (m->initial_state & PEL_ON) chosen = m;
    // When no member starts on, the first is chosen unless it has PEL_TOGGLE_LOOK; such a group
    // may begin with nothing chosen.
    if (!chosen && !(members.front()->state & PEL_TOGGLE_LOOK)) chosen = members.front();
    if (!chosen) continue;
    // Taken before PEL_ON is set, so the test at the end notices a member that was off until now.
    uint32_t before = chosen->state;
    chosen->state |= PEL_ON;
    if (chosen->radio_group != 0 || chosen->linked) pel_select_in_radio_group(p, chosen);
    if (chosen->state != before && !(chosen->state & PEL_HIDDEN)) panel_draw_pel(p, chosen);
  }
}
