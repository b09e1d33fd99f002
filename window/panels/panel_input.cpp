/*
 * Turns the events of a panel's window into entries in the panel's queue and into changed element
 * looks. Pointer events find the visible element under the pointer, then pass the splitter and
 * drag handling before hover, press or release handling sees them; keys go to the focused text
 * input or to the cancel and default elements. A press prepares an entry in frame 1 that the
 * release queues or drops. Hooks shared by all panels can replace the built-in scroll-bar, slider,
 * text and tooltip behaviour. panel_after_dispatch completes an action by clearing its mark and
 * making a postponed focus move.
 */
#include "window/panels/panel_input.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/message_queue.h"
#include "window/commands/command_codes.h"
#include "window/commands/keysyms.h"
#include "window/graphics/cursors.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_scrolling.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_events.h"

namespace {

// The reach, in the units of the element rectangles, on either side of a splitter edge: an edge at
// 100 catches x from 90 to 110. commit_frame_edits widens its frames by the same amount.
constexpr int SPLITTER_ZONE = 10;
constexpr int SPLITTER_CURSOR = 8;
constexpr uint32_t BUTTONS_HELD = 0x1f00;

bool inside(const pel* e, int x, int y) {
  return x >= e->rect.first.x && x <= e->rect.last.x && y >= e->rect.first.y && y <= e->rect.last.y;
}

bool is_action_kind(const pel* e) {
  return e && (e->kind == PEL_BUTTON || e->kind == PEL_CHOICE || e->kind == PEL_LIST_ITEM ||
               e->kind == PEL_BUTTON_WINDOW);
}
bool is_scroll_part(const pel* e) {
  return e && (e->kind >= PEL_SCROLL_BACK && e->kind <= PEL_SCROLL_THUMB);
}
bool is_slider_part(const pel* e) {
  return e && e->kind >= PEL_SLIDER_BELOW && e->kind <= PEL_SLIDER_KNOB;
}
bool is_text_input(const pel* e) { return e && e->kind == PEL_TEXT_INPUT; }
bool is_disabled(const pel* e) { return (e->state & PEL_DISABLED) != 0; }

// The bar or slider a part belongs to: its linked element (the toolkit
// keeps the parts beside their bar), else its parent.
pel* owner_of(pel* part) {
  if (part->linked) return part->linked;
  // A part with neither is its own owner, which default_scroll recognises as having no bar to
  // move.
  return part->parent ? part->parent : part;
}

// Descends depth first and returns the deepest visible element at the point, or null. A hidden
// container hides its whole subtree, a child is not reached where it sticks out of its container,
// and among overlapping children the first in the list wins.
pel* hit_below(pnl* p, pel* e, int x, int y) {
  if (!e || !pel_is_visible_state(e->state) || !inside(e, x, y)) return nullptr;
  // The hook answers in place of the bar, so that a press can reach a single part of it; without a
  // hook the search goes on as for other elements.
  if (e->kind == PEL_SCROLL_BAR && panel_part_hooks().hit_part) return panel_part_hooks().hit_part(p, e, x, y);
  if (e->kind == PEL_SLIDER && e->type_data && panel_part_hooks().value_hit) return panel_part_hooks().value_hit(p, e, x, y);
  // A container's own scroll bar is not one of its children.
  if (pel* bar = hit_below(p, e->scroll_bar, x, y)) return bar;
  for (int i = 0; i < e->child_count; ++i) {
    pel* h = hit_below(p, e->children[i], x, y);
    if (!h) continue;
    // The recursion fills this in from the inside outwards and a row already set is kept, so with
    // nested lists the inner row is reported. panel_hit must have reset it to -1 first.
    if (e->kind == PEL_LIST_FRAME && p->hit_row < 0) {
      p->hit_row = i;
      p->hit_row_ident = e->children[i]->ident;
    }
    return h;
  }
  return e;
}

// Gathers matching elements in tree order, parents before children, and skips whatever lies below
// an invisible one. Scroll bars kept outside the child lists are not visited.
void collect(pel* e, std::vector<pel*>* out, bool (*want)(const pel*)) {
  if (!e || !pel_is_visible_state(e->state)) return;
  if (want(e)) out->push_back(e);
  for (int i = 0; i < e->child_count; ++i) collect(e->children[i], out, want);
}

bool focusable(const pel* e) { return is_text_input(e) && !is_disabled(e); }
bool splitter_flagged(const pel* e) { return (e->state & PEL_SPLITTER) != 0; }

// Text inputs top to bottom, each row left to right (y grows upwards).
std::vector<pel*> inputs_in_order(pnl* p) {
  std::vector<pel*> v;
  collect(p->root, &v, focusable);
  // The order compares top edges exactly, so tops of 200 and 199 make two rows; inputs with the
  // same top and left edge keep their tree order.
  std::stable_sort(v.begin(), v.end(), [](const pel* a, const pel* b) {
    if (a->rect.last.y != b->rect.last.y) return a->rect.last.y > b->rect.last.y;
    return a->rect.first.x < b->rect.first.x;
  });
  return v;
}

// The nearest input in the rows above (up) or below the focus.
pel* input_beside(pnl* p, pel* from, bool up) {
  pel* best = nullptr;
  long best_dy = 0, best_dx = 0;
  for (pel* e : inputs_in_order(p)) {
    if (e == from) continue;
    // The gap between the facing edges. For a focus spanning y 100 to 120 and a move up, an input
    // from 130 to 150 has a gap of 10, while one from 110 to 130 gives -10 and is skipped as
    // overlapping.
    long dy = up ? e->rect.first.y - from->rect.last.y : from->rect.first.y - e->rect.last.y;
    if (dy <= 0) continue;
    long dx = std::labs(long(e->rect.first.x) - from->rect.first.x);
    if (!best || dy < best_dy || (dy == best_dy && dx < best_dx)) best = e, best_dy = dy, best_dx = dx;
  }
  return best;
}

void beep() { app_commands().mBeep(); }

// An element that acts like the default button: an enabled one queues its
// action and shows the mark; a disabled one beeps.
bool trigger(pnl* p, int32_t ident, const PanelEvent* e, bool pause) {
  pel* d = panel_find_pel(p, ident);
  if (!d) return false;
  if (is_disabled(d)) {
    beep();
    return false;
  }
  panel_push_event(p, CE_ACTION, e, d->kind, d->ident, 0);
  if (p->current && p->current != d) p->current->state &= ~PEL_MARKED;
  // The element keeps its mark until panel_after_dispatch clears it or another element becomes the
  // current one.
  p->current = d;
  d->state |= PEL_MARKED;
  p->state |= PNL_CURRENT_MARKED;
  panel_redraw_pel(p, d);
  // The mark stays up long enough to be seen before the panel reacts.
  if (pause) plat::sleepFor(300);
  return true;
}

// Frame 1 holds the entry a press prepared for its release.
void prepare(pnl* p, int32_t kind, const PanelEvent* e, const pel* target) {
  ControlEvent& f = p->frames[1];
  f = ControlEvent{};
  f.ident = target->ident;
  f.kind = kind;
  f.value = f.element_type = target->kind;
  f.button = static_cast<int16_t>(e ? e->button : -1);
  if (e) f.keys = e->state, f.x = e->x, f.y = e->y;
}
void clear_prepared(pnl* p) { p->frames[1] = {}; }
bool prepared(const pnl* p) { return p->frames[1].kind != 0; }
void queue_prepared(pnl* p) {
  ControlEvent c = p->frames[1];
  clear_prepared(p);
  if (c.kind == 0) return;
  if (panel_push_event(p, c.kind, nullptr, c.value, c.ident, c.extra)) p->frames[2].button = c.button;
}

// Hover looks light up every element of the element's hover group.
void set_hover(pnl* p, pel* e, bool on) {
  if (!e || !is_action_kind(e) || !(e->state & PEL_HOVER_LOOK)) return;
  std::vector<pel*> group;
  // Group 0 means the element stands alone. Otherwise the visible action elements with the same
  // number change together, wherever they are in the tree.
  if (e->hover_group != 0) {
    std::vector<pel*> all;
    collect(p->root, &all, is_action_kind);
    for (pel* o : all)
      if (o->hover_group == e->hover_group) group.push_back(o);
  } else {
    group.push_back(e);
  }
  for (pel* o : group) pel_set_hover(p, o, on, true);
}

void start_tooltip(pnl* p, pel* e) {
  if (auto hover = panel_tooltip_hooks().hover) {
    hover(p, e);
    return;
  }
  // Cancelling comes before the tests below, so moving onto a container or an element without a
  // message still removes the old tooltip.
  panel_cancel_tooltip(p);
  if (!e || !e->message || !*e->message || pel::mIsContainer(e)) return;
  if (!p->window || !p->window->win || !p->window->win->handle) return;
  p->tooltip_pel = e;
  plat::setTimer(p->window->win->handle, PANEL_TOOLTIP_TIMER, PANEL_TOOLTIP_DELAY_MS);
}

// The tooltip is drawn into the panel's own window, below (else above) its
// element and kept inside the window.
void show_tooltip(pnl* p) {
  pel* e = p->tooltip_pel;
  vgc* g = p->window ? p->window->gc : nullptr;
  if (!e || !g) return;
  int font = 1;
  int w = static_cast<int>(gfx_text_width(font, e->message) + 0.5) + 8;
  int h = gfx_font_height(font) + 4;
  int ww = 0, wh = 0;
  gvrwin_extent(p->window, &ww, &wh);
  // Starts at the element's left edge but is pulled back to fit: in a window 200 wide, a tooltip
  // 80 wide for an element at 150 starts at 120. The inner max keeps the upper bound from falling
  // below 0 when the tooltip is wider than the window.
  int x0 = std::clamp(e->rect.first.x, 0, std::max(0, ww - w));
  int top = e->rect.first.y - 2;
  // y grows upwards, so below means smaller values. With a height of 16 and an element from y 10
  // to 30, top starts at 8 and the lower edge would be -7; the tooltip then goes above, with top
  // at 48 if the window is tall enough.
  if (top - h + 1 < 0) top = std::min(wh - 1, e->rect.last.y + h + 2);
  vgi_set_font(g, font, 0, 0);
  vgi_set_color_spec(g, ColorSpec::mFromRgb(0xFFFFE1));
  vgi_fill_rect(g, x0, top - h + 1, x0 + w, top + 1);
  vgi_set_color_spec(g, ColorSpec::mFromRgb(0x000000));
  vgi_rect(g, x0, top - h + 1, x0 + w, top + 1);
  vgi_text(g, x0 + 4, top - h + 1 + 3, e->message);
  p->tooltip_shown = true;
}

// The splitter whose left or right edge lies within the zone of a point,
// with the neighbours on either side of that edge.
pel* splitter_at(pnl* p, int x, int y, pel* pair[2]) {
  std::vector<pel*> all;
  collect(p->root, &all, splitter_flagged);
  for (pel* s : all) {
    if (y < s->rect.first.y || y > s->rect.last.y) continue;
    bool left = std::abs(x - s->rect.first.x) <= SPLITTER_ZONE;
    // The right edge counts just when the left one does not, so on a splitter narrower than the
    // zone the left edge is preferred.
    bool right = !left && std::abs(x - s->rect.last.x) <= SPLITTER_ZONE;
    if (!left && !right) continue;
    pel* before = nullptr;
    pel* after = nullptr;
    if (pel* parent = s->parent) {
      for (int i = 0; i < parent->child_count; ++i) {
        pel* c = parent->children[i];
        if (c == s || c->row != s->row || !pel_is_visible_state(c->state)) continue;
        // Of the visible elements in the same row, keeps the nearest one wholly to the left; the
        // next line does the same to the right. Either stays null at the end of a row.
        if (c->rect.last.x < s->rect.first.x && (!before || c->rect.last.x > before->rect.last.x)) before = c;
        if (c->rect.first.x > s->rect.last.x && (!after || c->rect.first.x < after->rect.first.x)) after = c;
      }
    }
    pair[0] = left ? before : s;
    pair[1] = left ? s : after;
    return s;
  }
  return nullptr;
}

void show_splitter_cursor(pnl* p, bool on) {
  // The state bit records whether the cursor was pushed, so repeated calls do nothing and pushes
  // and pops stay paired.
  if (on == ((p->state & PNL_SPLITTER_CURSOR) != 0)) return;
  if (on) {
    gfx_push_cursor(SPLITTER_CURSOR);
    p->state |= PNL_SPLITTER_CURSOR;
  } else {
    gfx_pop_cursor();
    p->state &= ~PNL_SPLITTER_CURSOR;
  }
}

bool wants_drag(const pnl* p, const pel* e) {
  return (p->options & PNL_OPTION_DRAG) || (e && (e->extra_flags & PEL_EXTRA_DRAG));
}

bool is_pointer_type(int t) {
  // Relies on the numeric order of the event types. PE_KEY_PRESS is the upper end of the range,
  // which is why handle_event rules it out separately.
  return (t >= PE_MOTION && t <= PE_KEY_PRESS) || t == PE_ENTER || t == PE_LEAVE || t == PE_RESERVED38;
}

bool cancels_tooltip(int t) {
  return (t >= 22 && t <= 25) || t == 28 || (t >= 31 && t <= 35) || t == 37 || (t >= 41 && t <= 43);
}

bool any_of(pel* e, uint32_t extra) {
  for (; e; e = e->parent)
    if (e->extra_flags & extra) return true;
  return false;
}

// Compares addresses and does not read e, so it can be asked about a link whose element may no
// longer be in the tree. Unlike collect, it also looks below invisible elements.
bool contains(const pel* root, const pel* e) {
  if (!root) return false;
  if (root == e) return true;
  for (int i = 0; i < root->child_count; ++i)
    if (contains(root->children[i], e)) return true;
  return false;
}

// Default part actions: arrows and other parts step the bar's value, a
// trough click pages by a tenth, a slider follows the pointer in percent.
int default_scroll(pnl*, pel* part, const PanelEvent*) {
  pel* bar = owner_of(part);
  if (part->kind == PEL_SCROLL_THUMB || bar == part) return 0;
  // A part's own value is its step if it has one; otherwise a back arrow takes one off and other
  // parts add one. With visible at 100, a step of 5 from 98 stops at 100 and still counts as a
  // change.
  int step = part->value != 0 ? part->value : part->kind == PEL_SCROLL_BACK ? -1 : 1;
  int next = std::clamp(bar->value + step, 0, std::max(0, bar->visible));
  bool changed = next != bar->value;
  bar->value = next;
  return changed ? 1 : 0;
}

int default_page(pnl*, pel* bar, const PanelEvent* e) {
  bool horizontal = bar->rect.last.x - bar->rect.first.x >= bar->rect.last.y - bar->rect.first.y;
  int mid = horizontal ? (bar->rect.first.x + bar->rect.last.x) / 2 : (bar->rect.first.y + bar->rect.last.y) / 2;
  int at = horizontal ? e->x : e->y;
  int page = std::max(1, bar->visible / 10);
  // A vertical bar counts from its top.
  int dir = (at < mid) == horizontal ? -1 : 1;
  // With visible at 50 a page is 5. Clicking the lower half of a vertical bar, where y is below
  // the middle, moves 20 to 25; clicking the left half of a horizontal one moves 20 to 15.
  int next = std::clamp(bar->value + dir * page, 0, std::max(0, bar->visible));
  bool changed = next != bar->value;
  bar->value = next;
  return changed ? 1 : 0;
}

int default_slider(pnl*, pel* part, const PanelEvent* e, int) {
  pel* s = owner_of(part);
  // The width is at least 1 so that a slider without extent does not divide by zero. From x 100 to
  // 300, a pointer at 150 gives 50 * 100 / 200, or 25 percent.
  int width = std::max(1, s->rect.last.x - s->rect.first.x);
  int percent = std::clamp((e->x - s->rect.first.x) * 100 / width, 0, 100);
  bool changed = percent != s->value;
  s->value = percent;
  return changed ? 1 : 0;
}

// The hooks of the panel toolkit for scroll bars and sliders.
struct PanelInputState {
  PanelPartHooks parts;
  PanelTextHooks text;
  PanelTooltipHooks tooltips;
};
// One set of hooks serves all panels; an empty scroll-bar or slider hook makes the wrappers below
// fall back to the default action.
PanelInputState g_input;

int scroll_dispatch(pnl* p, pel* part, const PanelEvent* e) {
  return (g_input.parts.scroll_dispatch ? g_input.parts.scroll_dispatch : default_scroll)(p, part, e);
}
int page_click(pnl* p, pel* bar, const PanelEvent* e) {
  return (g_input.parts.page_click ? g_input.parts.page_click : default_page)(p, bar, e);
}
int slider_track(pnl* p, pel* part, const PanelEvent* e, int phase) {
  return (g_input.parts.slider_track ? g_input.parts.slider_track : default_slider)(p, part, e, phase);
}

void release_pressed(pnl* p) {
  pel* pressed = p->pressed;
  p->pressed = nullptr;
  if (!pressed) return;
  pressed->state &= ~PEL_PRESSED;
  panel_redraw_pel(p, pressed);
}

bool tracks_edits(const pel* e) {
  return e->kind == PEL_GRAPHICS_FRAME && (e->extra_flags & PEL_EXTRA_TRACKS_EDITS);
}

// Coming back near a graphics frame that tracks edits ends the edit made
// in it (or in any other such frame) while the pointer was away.
void commit_frame_edits(pnl* p, const PanelEvent* e) {
  std::vector<pel*> frames;
  collect(p->root, &frames, tracks_edits);
  bool near = false;
  for (const pel* f : frames)
    near = near || (e->x >= f->rect.first.x - SPLITTER_ZONE && e->x <= f->rect.last.x + SPLITTER_ZONE &&
                    e->y >= f->rect.first.y - SPLITTER_ZONE && e->y <= f->rect.last.y + SPLITTER_ZONE);
  if (!near) return;
  for (const pel* f : frames) panel_push_event(p, CE_TEXT_COMMIT, e, PEL_GRAPHICS_FRAME, f->ident, 8);
}

// Enter and leave: the focus element shows its mark while the pointer is
// in the panel, and the element under the pointer loses its hover look.
void crossing(pnl* p, const PanelEvent* e) {
  bool enter = e->type == PE_ENTER;
  if (p->focus && !p->drag_pressed) {
    if (enter) p->focus->state |= PEL_CURRENT_MARK;
    else p->focus->state &= ~PEL_CURRENT_MARK;
    panel_redraw_pel(p, p->focus);
  }
  if (!enter) {
    set_hover(p, p->under_pointer, false);
    p->under_pointer = nullptr;
    panel_cancel_tooltip(p);
    // During a drag the cursor stays, since dragging a splitter may carry the pointer out of the
    // window.
    if (!p->drag_pressed) show_splitter_cursor(p, false);
  }
  if (p->options & PNL_OPTION_CROSSING)
    panel_push_event(p, enter ? CE_ENTER : CE_LEAVE, e, 0, -1, 0);
  if (enter) commit_frame_edits(p, e);
}

// The drag path: presses, moves and releases with a button go to the owner
// as entries 7; nothing else happens to the element.
bool drag(pnl* p, const PanelEvent* e, pel* target, bool in_splitter_zone) {
  // Tested before the target, so a drag ends wherever the button is released, even off the
  // elements. True means the event is used up, and the ordinary press and release handling is
  // skipped.
  if (e->type == PE_BUTTON_RELEASE && p->drag_pressed) {
    pel* d = p->drag_pressed;
    p->drag_pressed = nullptr;
    panel_push_event(p, CE_DRAG, e, d->kind, d->ident, CE_DRAG_RELEASE);
    if (!in_splitter_zone) show_splitter_cursor(p, false);
    return true;
  }
  if (!target || !wants_drag(p, target)) return false;
  if (!(e->state & BUTTONS_HELD) && e->type != PE_BUTTON_PRESS && e->type != PE_BUTTON_RELEASE) return false;
  if (e->type == PE_BUTTON_PRESS) {
    p->drag_pressed = target;
    panel_push_event(p, CE_DRAG, e, target->kind, target->ident, CE_DRAG_PRESS);
    return true;
  }
  // Moves with the button held go to the pressed element's owner too, so
  // that what it drags follows the pointer.
  if (e->type == PE_MOTION && p->drag_pressed) {
    pel* d = p->drag_pressed;
    panel_push_event(p, CE_DRAG, e, d->kind, d->ident, CE_DRAG_MOVE);
    return true;
  }
  return false;
}

// Motion, enter and the like: hover looks, tooltips and leaving a pressed
// element.
void track_pointer(pnl* p, const PanelEvent* e, pel* h, bool tooltips = true) {
  if (p->pressed && is_slider_part(p->pressed) && (e->state & BUTTONS_HELD)) {
    pel* s = owner_of(p->pressed);
    // The last argument tells the phase: 0 at the press, 2 while moving with a button held, 1 at
    // the release. Returning from this branch keeps hover and leave handling away from a slider
    // being dragged.
    if (slider_track(p, p->pressed, e, 2)) {
      panel_push_event(p, CE_ACTION, e, s->kind, s->ident, 0);
      panel_redraw_pel(p, s);
    }
    return;
  }
  if (p->pressed && p->pressed->kind == PEL_SCROLL_THUMB && (e->state & BUTTONS_HELD)) {
    // The thumb follows the pointer.
    pel* bar = owner_of(p->pressed);
    if (scroll_dispatch(p, p->pressed, e)) {
      panel_push_event(p, CE_SCROLL, e, bar->kind, bar->ident, 0);
      panel_redraw_pel(p, bar);
    }
    return;
  }
  // Leaving a pressed element gives up the click: the prepared entry is dropped. An element that
  // reports both press and release gets its second entry here, because release will no longer find
  // it pressed. Scroll parts stay pressed until the button goes up.
  if (p->pressed && h != p->pressed && !is_scroll_part(p->pressed)) {
    pel* off = p->pressed;
    if (off->extra_flags & PEL_EXTRA_PRESS_AND_RELEASE)
      panel_push_event(p, CE_ACTION, e, off->kind, off->ident, 0);
    clear_prepared(p);
    release_pressed(p);
  }
  // The old element loses its hover look before the new one gains it; when both are in one hover
  // group, the look therefore ends up on.
  if (h != p->under_pointer) {
    set_hover(p, p->under_pointer, false);
    p->under_pointer = h;
    set_hover(p, h, true);
    if (tooltips) start_tooltip(p, h);
  }
}

// Returns 2 or 3 for repeating elements and for scroll parts other than the thumb, else 0;
// handle_event hands 2 and 3 to its caller in place of the queue result. A disabled element beeps
// and does not become the pressed one.
int press(pnl* p, PanelEvent* e, pel* h) {
  if (!h) return 0;
  if (is_disabled(h)) {
    beep();
    return 0;
  }
  bool right = e->mIsRightButton();
  if (h->kind == PEL_TEXT_INPUT || h->kind == PEL_TEXT_FIELD) {
    if (h->kind == PEL_TEXT_INPUT && p->focus != h) {
      // The commit works on the current focus, so it has to come before the move; the other way
      // round, the old input's typed text would not be reported.
      if (p->focus) panel_commit_focus(p, false);
      panel_set_focus(p, h);
    }
    if (!right && g_input.text.press) g_input.text.press(p, h, e);
    if (right) panel_push_event(p, CE_RIGHT_PRESS, e, h->kind, h->ident, 0);
    return 0;
  }
  if (is_action_kind(h)) {
    p->pressed = h;
    h->state |= PEL_PRESSED;
    panel_redraw_pel(p, h);
    // Emptied before the right-button case returns, so that a right click cannot release an entry
    // left by an earlier press.
    clear_prepared(p);
    if (right) {
      panel_push_event(p, CE_RIGHT_PRESS, e, h->kind, h->ident, 0);
      return 0;
    }
    bool doubles = (p->options & PNL_OPTION_DOUBLE_CLICKS) || (h->extra_flags & PEL_EXTRA_DOUBLE_CLICKS);
    // A repeating element queues its action at the press and prepares nothing, so its release
    // queues no second one.
    if (h->extra_flags & PEL_EXTRA_REPEAT) {
      panel_push_event(p, CE_ACTION, e, h->kind, h->ident, 0);
      return 3;
    }
    // Such an element gives two entries for a click, this one at once and the prepared one at the
    // release.
    if (h->extra_flags & PEL_EXTRA_PRESS_AND_RELEASE) panel_push_event(p, CE_ACTION, e, h->kind, h->ident, 0);
    prepare(p, doubles && e->mIsDoubleClick() ? CE_DOUBLE_CLICK : CE_ACTION, e, h);
    return 0;
  }
  if (h->kind == PEL_SCROLL_BAR) {
    if (page_click(p, h, e)) {
      panel_push_event(p, CE_SCROLL, e, h->kind, h->ident, 0);
      panel_redraw_pel(p, h);
    }
    return 0;
  }
  if (is_scroll_part(h)) {
    pel* bar = owner_of(h);
    p->pressed = h;
    h->state |= PEL_PRESSED;
    if (scroll_dispatch(p, h, e)) panel_push_event(p, CE_SCROLL, e, bar->kind, bar->ident, 0);
    panel_redraw_pel(p, bar);
    if (h->kind == PEL_SCROLL_THUMB) return 0;
    return any_of(h, PEL_EXTRA_REPEAT) ? 3 : 2;
  }
  if (is_slider_part(h)) {
    pel* s = owner_of(h);
    p->pressed = h;
    h->state |= PEL_PRESSED;
    slider_track(p, h, e, 0);
    panel_push_event(p, CE_PART, e, s->kind, s->ident, 0);
    panel_push_event(p, CE_ACTION, e, s->kind, s->ident, 0);
    panel_redraw_pel(p, s);
    return 0;
  }
  return 0;
}

// A single-selection list frame keeps one row on.
void select_row(pnl* p, pel* row) {
  pel* list = row->parent;
  if (!list || list->kind != PEL_LIST_FRAME || !(list->selection_mode & PEL_LIST_SINGLE)) return;
  for (int i = 0; i < list->child_count; ++i) {
    pel* r = list->children[i];
    if (r != row && (r->state & PEL_ON)) {
      r->state &= ~PEL_ON;
      panel_redraw_pel(p, r);
    }
  }
  // The chosen row is not redrawn here, since release draws it as its last step.
  row->state |= PEL_ON;
}

void release(pnl* p, PanelEvent* e, pel* h) {
  pel* pressed = p->pressed;
  if (!pressed) return;
  if (is_slider_part(pressed)) {
    pel* s = owner_of(pressed);
    if (slider_track(p, pressed, e, 1)) panel_push_event(p, CE_ACTION, e, s->kind, s->ident, 0);
    release_pressed(p);
    panel_redraw_pel(p, s);
    return;
  }
  if (is_scroll_part(pressed)) {
    release_pressed(p);
    return;
  }
  release_pressed(p);
  // A release over another element, or of the right button, drops the prepared entry and leaves
  // the element's on state alone.
  if (h != pressed || e->mIsRightButton()) {
    clear_prepared(p);
    return;
  }
  if (pressed->kind == PEL_LIST_ITEM) select_row(p, pressed);
  if (pel* l = pressed->linked) {
    // The linked element is toggled when it is still in the tree; otherwise it is left unread and
    // the owner gets a CE_NO_MEMORY entry.
    if (contains(p->root, l)) {
      l->state ^= PEL_ON;
      panel_redraw_pel(p, l);
    } else {
      panel_push_event(p, CE_NO_MEMORY, e, pressed->kind, pressed->ident, 0);
    }
  }
  if ((pressed->extra_flags & PEL_EXTRA_PRESS_AND_RELEASE) || (pressed->state & PEL_TOGGLE_LOOK))
    pressed->state ^= PEL_ON;
  // A click on a member of a radio group chooses it, and only it, before its
  // owner hears of the click; a second click leaves it chosen. Members with
  // a linked page switch their pages through the link above.
  if (pressed->radio_group != 0 && !pressed->linked) pel_select_in_radio_group(p, pressed);
  if (p->current && p->current != pressed) {
    p->current->state &= ~PEL_MARKED;
    panel_redraw_pel(p, p->current);
  }
  p->current = pressed;
  // Without a prepared entry nothing is queued below, so there is no pending action for the mark
  // to show.
  if (prepared(p)) {
    pressed->state |= PEL_MARKED;
    p->state |= PNL_CURRENT_MARKED;
  }
  queue_prepared(p);
  panel_redraw_pel(p, pressed);
}

// Commits the focus and moves it, now or, when the commit queued an entry,
// once the owner has seen it.
void commit_and_move(pnl* p, uint32_t move, bool with_return) {
  if (panel_commit_focus(p, with_return)) p->pending_focus_move = move;
  else panel_move_focus(p, move);
}

void type_into(pnl* p, PanelEvent* e) {
  pel* f = p->focus;
  if (g_input.text.key) {
    unsigned char typed = e->text_length ? static_cast<unsigned char>(e->text[0]) : 0;
    bool character = typed >= 32 && !(e->state & (GFX_CONTROL | GFX_ALT));
    // A result of 0 or more means the hook took the key; a negative one leaves it to the simple
    // editing below, which adds or removes one byte at the end of the text.
    if (g_input.text.key(p, f, e) >= 0) {
      if (character && (f->extra_flags & PEL_EXTRA_CHARACTERS))
        panel_push_event(p, CE_CHARACTER, e, f->kind, f->ident, typed);
      return;
    }
  }
  if (e->text_length == 0 && e->keysym != uint32_t(XK_BackSpace)) return;
  std::string t = f->text ? f->text : "";
  unsigned char c = e->text_length ? static_cast<unsigned char>(e->text[0]) : 0;
  if (e->keysym == uint32_t(XK_BackSpace)) {
    if (t.empty()) return;
    t.pop_back();
  } else if (c >= 32) {
    t += static_cast<char>(c);
    if (f->extra_flags & PEL_EXTRA_CHARACTERS) panel_push_event(p, CE_CHARACTER, e, f->kind, f->ident, c);
  } else {
    return;
  }
  f->mSetText(t.c_str());
  // Lets the next panel_commit_focus queue an entry for this input.
  f->text_changed = true;
  panel_redraw_pel(p, f);
}

bool ignores_key(const pnl* p, uint32_t k) {
  for (int i = 0; i < p->ignore_count; ++i)
    if (p->ignore_keys[i] == k) return true;
  return false;
}

// Help, F1 and Alt+H ask for help on the element under the pointer.
bool is_help_key(uint32_t k, uint32_t state) {
  bool alt_h = (state & GFX_ALT) && (k == 'h' || k == 'H');
  return k == uint32_t(XK_Help) || k == uint32_t(XK_F1) || alt_h;
}

void key_press(pnl* p, PanelEvent* e) {
  // The filter comes first and can take a key by answering non-zero, even one on the ignore list.
  // Ignored keys then end without a beep.
  if (p->key_filter && p->key_filter(p, e, p->key_filter_argument)) return;
  uint32_t k = e->keysym;
  if (ignores_key(p, k)) return;
  if (is_help_key(k, e->state)) {
    if (p->key_hook) p->key_hook(p, e);
    return;
  }
  if (k == uint32_t(XK_Escape)) {
    // Escape goes to the cancel element if there is one, else to the focused input, else to the
    // panel as a whole. A disabled cancel element just beeps; the later choices are not tried.
    if (p->cancel_ident >= 0 && panel_find_pel(p, p->cancel_ident)) trigger(p, p->cancel_ident, e, true);
    else if (p->focus) panel_push_event(p, CE_TEXT_ESCAPE, e, p->focus->kind, p->focus->ident, 0);
    else panel_push_event(p, CE_ESCAPE, e, 0, -1, 0);
    return;
  }
  bool is_return = k == uint32_t(XK_Return) || k == uint32_t(XK_KP_Enter);
  if (pel* f = p->focus) {
    bool return_moves_down = (p->options & PNL_OPTION_RETURN_ON_ELEMENT) || (f->extra_flags & PEL_EXTRA_RETURN_ON_ELEMENT);
    if (k == uint32_t(XK_Tab) || k == uint32_t(XK_ISO_Left_Tab)) {
      bool back = k == uint32_t(XK_ISO_Left_Tab) || e->mShiftDown();
      commit_and_move(p, back ? PNL_FOCUS_PREVIOUS : PNL_FOCUS_NEXT, false);
    } else if (is_return && return_moves_down) {
      commit_and_move(p, PNL_FOCUS_DOWN, true);
    } else if (is_return) {
      // The commit comes first, so that an entry for the typed text is queued ahead of the default
      // element's action.
      commit_and_move(p, PNL_FOCUS_NEXT, true);
      if (p->default_ident >= 0) trigger(p, p->default_ident, e, false);
    } else if (k == uint32_t(XK_Down)) {
      commit_and_move(p, PNL_FOCUS_DOWN, false);
    } else if (k == uint32_t(XK_Up)) {
      commit_and_move(p, PNL_FOCUS_UP, false);
    } else {
      type_into(p, e);
    }
    return;
  }
  // Without a focus, the text field the pointer last selected in takes the
  // keys that view it (Copy and the caret keys).
  if (!is_return && g_input.text.key && g_input.text.key(p, nullptr, e) > 0) return;
  if (is_return) {
    if ((p->options & PNL_OPTION_RETURN_ON_ELEMENT) && p->current) {
      trigger(p, p->current->ident, e, true);
      return;
    }
    if (p->default_ident >= 0 && panel_find_pel(p, p->default_ident)) {
      trigger(p, p->default_ident, e, true);
      return;
    }
  }
  beep();
}

void forward_to_main(const PanelEvent* e) {
  if (Gvrwin* main = gvrwin_of(gfx_main_window())) skel_forward_event(e, main);
}

}  // namespace

PanelPartHooks& panel_part_hooks() { return g_input.parts; }
PanelTextHooks& panel_text_hooks() { return g_input.text; }
PanelTooltipHooks& panel_tooltip_hooks() { return g_input.tooltips; }
void panel_input_reset() { reset_module_state(g_input); }

pel* panel_hit(pnl* p, int x, int y) {
  if (!p) return nullptr;
  p->hit_row = p->hit_row_ident = -1;
  return hit_below(p, p->root, x, y);
}

void panel_redraw_pel(pnl* p, pel* e) {
  // The drawing bit makes a redraw requested during drawing do nothing, which stops the two from
  // calling each other without end. A null element stands for the whole panel.
  if (!p || !p->window || !p->window->gc || (p->state & PNL_DRAWING)) return;
  p->state |= PNL_DRAWING;
  if (e) panel_draw_pel(p, e);
  else panel_draw_all(p);
  p->state &= ~PNL_DRAWING;
}

bool panel_commit_focus(pnl* p, bool with_return) {
  pel* f = p ? p->focus : nullptr;
  if (!f) return false;
  bool always = (p->options & PNL_OPTION_ALWAYS_COMMIT) || (f->extra_flags & PEL_EXTRA_ALWAYS_COMMIT);
  if (!f->text_changed && !always) return false;
  // Cleared before queueing, so a second commit without typing in between queues nothing, unless
  // the input or panel is set to commit regardless.
  f->text_changed = false;
  // A Return is reported as CE_TEXT_RETURN if the panel has no default element and as
  // CE_TEXT_COMMIT if it has one. The result is true when the push answers 1, which tells
  // commit_and_move to postpone the move.
  bool no_default = p->default_ident < 0;
  return panel_push_event(p, with_return && no_default ? CE_TEXT_RETURN : CE_TEXT_COMMIT, nullptr, f->kind,
                          f->ident, 0) == 1;
}

void panel_set_focus(pnl* p, pel* input) {
  if (!p || p->focus == input) return;
  // A non-zero answer vetoes the move, so callers cannot assume that the focus changed.
  if (p->focus_filter && p->focus_filter(p, p->focus, input, p->focus_filter_argument)) return;
  pel* old = p->focus;
  p->focus = input;
  p->caret_visible = input != nullptr;
  if (old) {
    old->state &= ~PEL_CURRENT_MARK;
    panel_redraw_pel(p, old);
  }
  if (input) {
    input->state |= PEL_CURRENT_MARK;
    if (g_input.text.focus_moved) g_input.text.focus_moved(p, old, input);
    panel_redraw_pel(p, input);
  } else if (g_input.text.focus_moved) {
    g_input.text.focus_moved(p, old, nullptr);
  }
  if (p->window && p->window->win && p->window->win->handle) {
    if (input) plat::setTimer(p->window->win->handle, PANEL_CARET_TIMER, PANEL_CARET_MS);
    else plat::killTimer(p->window->win->handle, PANEL_CARET_TIMER);
  }
}

void panel_move_focus(pnl* p, uint32_t move) {
  if (!p || !p->focus) return;
  if (p->focus_move_hook && p->focus_move_hook(p, move)) return;
  pel* from = p->focus;
  pel* to = nullptr;
  if (move == PNL_FOCUS_UP || move == PNL_FOCUS_DOWN) {
    to = input_beside(p, from, move == PNL_FOCUS_UP);
  } else {
    std::vector<pel*> order = inputs_in_order(p);
    auto it = std::find(order.begin(), order.end(), from);
    if (order.empty()) return;
    long n = static_cast<long>(order.size());
    long i = it == order.end() ? -1 : it - order.begin();
    // Wraps round at both ends: with three inputs, next from index 2 is 0 and previous from 0 is
    // 2. A focus that is no longer listed has index -1, so next starts at the first and previous
    // at the last.
    long next = move == PNL_FOCUS_PREVIOUS ? (i <= 0 ? n - 1 : i - 1) : (i + 1) % n;
    to = order[static_cast<size_t>(next)];
  }
  if (to && to != from) panel_set_focus(p, to);
}

void panel_after_dispatch(pnl* p) {
  if (!p) return;
  // Meant to run once the owner has handled an entry: the action mark goes out, and a focus move
  // held back by commit_and_move is made.
  if (pel* c = p->current; c && (c->state & PEL_MARKED)) {
    c->state &= ~PEL_MARKED;
    panel_redraw_pel(p, c);
  }
  p->state &= ~PNL_CURRENT_MARKED;
  if (uint32_t move = p->pending_focus_move) {
    p->pending_focus_move = 0;
    panel_move_focus(p, move);
  }
}

void panel_release_part(pnl* p) {
  if (!p || !p->pressed) return;
  if (p->pressed->kind == PEL_SCROLL_THUMB || p->pressed->kind == PEL_SLIDER_KNOB) {
    // The owner is looked up first because release_pressed clears p->pressed. No entry is queued.
    pel* bar = owner_of(p->pressed);
    release_pressed(p);
    panel_redraw_pel(p, bar);
  }
}

void panel_cancel_tooltip(pnl* p) {
  if (p && g_input.tooltips.cancel) {
    g_input.tooltips.cancel(p, 0);
    return;
  }
  if (!p || !p->tooltip_pel) return;
  bool shown = p->tooltip_shown;
  p->tooltip_pel = nullptr;
  p->tooltip_shown = false;
  if (p->window && p->window->win && p->window->win->handle)
    plat::killTimer(p->window->win->handle, PANEL_TOOLTIP_TIMER);
  // The tooltip was drawn over the panel's own contents, so removing it takes a full redraw; one
  // still waiting for its timer needs none.
  if (shown) panel_redraw_pel(p, nullptr);
}

// True means the timer is one of the panel's own. Others go to the timer hook and then the
// callback, if set, and give false.
bool panel_handle_timer(pnl* p, const PanelEvent* e) {
  if (!p || !e) return false;
  if (e->timer_id == PANEL_CARET_TIMER) {
    // The timer is set again after each blink, and without a focus it is not.
    if (p->focus) {
      p->caret_visible = !p->caret_visible;
      panel_redraw_pel(p, p->focus);
      if (p->window && p->window->win && p->window->win->handle)
        plat::setTimer(p->window->win->handle, PANEL_CARET_TIMER, PANEL_CARET_MS);
    }
    return true;
  }
  if (e->timer_id == PANEL_TOOLTIP_TIMER) {
    if (g_input.tooltips.timer) {
      g_input.tooltips.timer(p);
      return true;
    }
    // The pointer may have moved on during the delay, so the waiting element must still be the one
    // under it.
    if (p->tooltip_pel && p->tooltip_pel == p->under_pointer && !p->tooltip_shown) show_tooltip(p);
    return true;
  }
  if (e->timer_id == PANEL_REPEAT_TIMER || e->timer_id == PANEL_RESIZE_TIMER) return true;
  if (p->timer_hook) p->timer_hook(p, e);
  if (p->timer_callback) p->timer_callback(p->timer_panel, e->timer_id);
  return false;
}

bool panel_takes_key(const pnl* p, uint32_t keysym, uint32_t state) {
  if (!p || ignores_key(p, keysym)) return false;
  if (is_help_key(keysym, state)) return true;
  switch (keysym) {
    case XK_Escape: case XK_Tab: case XK_ISO_Left_Tab: case XK_Return: case XK_KP_Enter:
      return true;
    // The caret, focus and list keys, unless Control or Alt make them a
    // shortcut.
    case XK_Left: case XK_Right: case XK_Up: case XK_Down: case XK_Prior: case XK_Next:
    case XK_Home: case XK_End: case XK_BackSpace: case XK_Delete:
      return (state & (GFX_CONTROL | GFX_ALT)) == 0;
    default:
      return false;
  }
}

bool panel_ignore_key(pnl* p, uint32_t keysym) {
  if (!p || p->ignore_count >= static_cast<int32_t>(std::size(p->ignore_keys))) return false;
  p->ignore_keys[p->ignore_count++] = keysym;
  return true;
}

namespace {

int handle_event(pnl* p, PanelEvent* e) {
  // Compared with the count at the end: a larger count means the event queued something, and the
  // result is 1.
  int before = p->queue_count;
  int t = e->type;
  // While auto-repeat runs, a close request is dropped, and pointer and key events go no further
  // than the test after the switch.
  bool repeating = (p->state & PNL_AUTO_REPEAT) != 0;
  if (cancels_tooltip(t)) {
    if (g_input.tooltips.cancel) g_input.tooltips.cancel(p, t);
    else panel_cancel_tooltip(p);
  }
  switch (t) {
    case 0:
    case PE_REMOVED:
      return 0;
    case PE_MOTION:
    case PE_RESERVED38:
    case PE_BUTTON_PRESS:
    case PE_BUTTON_RELEASE:
    case PE_KEY_PRESS:
    case PE_KEY_RELEASE:
    case -1:
      break;
    case PE_SCROLL:
    case PE_WHEEL:
      // The window's own bars, and the wheel, scroll a panel larger than
      // its window.
      if (panel_scroll_event(p, e)) return 1;
      break;
    case PE_ENTER:
    case PE_LEAVE:
      crossing(p, e);
      break;
    case PE_CLOSE:
      if (repeating) break;
      // Typed text is committed first, so that its entry precedes the quit entry.
      panel_commit_focus(p, false);
      panel_push_event(p, CE_QUIT, e, 0, -1, 0);
      return 1;
    case PE_MENU_COMMAND:
      if (e->function_code == CMD_CLOSE || e->function_code == CMD_CLOSE_PANEL) {
        panel_push_event(p, CE_QUIT, e, 0, -1, 0);
        return 1;
      }
      forward_to_main(e);
      return 0;
    case PE_HIGHLIGHT_ON:
    case PE_HIGHLIGHT_OFF:
    case PE_FOCUS_OUT:
    case PE_FOCUS_IN:
    case PE_MOVED:
      return 0;
    case PE_ACTIVATE:
    case PE_DEACTIVATE:
      if (t == PE_ACTIVATE) p->state &= ~PNL_STATE_INACTIVE;
      else p->state |= PNL_STATE_INACTIVE;
      panel_redraw_pel(p, nullptr);
      panel_push_event(p, t == PE_ACTIVATE ? CE_ACTIVE : CE_INACTIVE, e, 0, -1, 0);
      return 1;
    case PE_FRAME_BUTTON:
      panel_push_event(p, CE_WINDOW_35, e, 0, -1, 0);
      return 1;
    case 37:
      panel_push_event(p, CE_WINDOW_37, e, 0, -1, 0);
      return 1;
    case PE_TIMER:
      panel_handle_timer(p, e);
      return 0;
    case PE_CONTROL_COMMAND:
      if (p->focus) {
        // Hides the caret and sets its timer, so the next tick shows it again.
        p->caret_visible = false;
        panel_redraw_pel(p, p->focus);
        if (p->window && p->window->win && p->window->win->handle)
          plat::setTimer(p->window->win->handle, PANEL_CARET_TIMER, PANEL_CARET_MS);
      }
      return 0;
    default:
      dbg_printf("%s(): Unknown event %d (1).\n", dbg_default_tag, t);
      return 0;
  }
  // The mark of the current element (state bit 2) does not hold the
  // pointer off: an owner that answers non-zero never has it cleared, and
  // its panel would stop listening.
  if (repeating || (p->state_a & PNL_A_IGNORES_POINTER)) return p->queue_count > before ? 1 : 0;
  int result = 0;
  // A selection being dragged out in a text element keeps the pointer.
  if ((t == PE_MOTION || t == PE_BUTTON_RELEASE) && g_input.text.follow && g_input.text.follow(p, e))
    return p->queue_count > before ? 1 : 0;
  if (is_pointer_type(t) && t != PE_KEY_PRESS) {
    pel* h = panel_hit(p, e->x, e->y);
    pel* pair[2] = {nullptr, nullptr};
    pel* s = t == PE_LEAVE ? nullptr : splitter_at(p, e->x, e->y, pair);
    // A splitter being dragged keeps its cursor and neighbours when the pointer has outrun the
    // zone and is near no splitter edge.
    bool dragging_splitter = p->drag_pressed && p->drag_pressed == p->splitter;
    if (s) {
      show_splitter_cursor(p, true);
      p->splitter = s;
      p->splitter_pair[0] = pair[0], p->splitter_pair[1] = pair[1];
      // Near an edge the splitter takes the event instead of the element that was hit.
      h = s;
    } else if (!dragging_splitter) {
      show_splitter_cursor(p, false);
      p->splitter = nullptr;
      p->splitter_pair[0] = p->splitter_pair[1] = nullptr;
    }
    if (t == PE_ENTER || t == PE_LEAVE) {
      if (t == PE_ENTER) track_pointer(p, e, h);
      return p->queue_count > before ? 1 : 0;
    }
    if (drag(p, e, h, s != nullptr)) return p->queue_count > before ? 1 : 0;
    if (t == PE_MOTION || t == PE_RESERVED38) {
      track_pointer(p, e, h);
    } else if (t == PE_BUTTON_PRESS) {
      // Updates the hover look and gives up an older press before the new one is taken, without
      // starting a tooltip.
      track_pointer(p, e, h, false);
      result = press(p, e, h);
    } else if (t == PE_BUTTON_RELEASE) {
      release(p, e, h);
    }
  } else if (t == PE_KEY_PRESS) {
    key_press(p, e);
  }
  if (result == 2 || result == 3) return result;
  return p->queue_count > before ? 1 : 0;
}

}  // namespace

int panel_handle_event(pnl* p, PanelEvent* e) {
  if (!p || !e) return 0;
  // Running out of memory half-way through an event is the owner's to hear
  // of; the panel itself carries on with the next event.
  try {
    return handle_event(p, e);
  } catch (const std::bad_alloc&) {
    panel_push_event(p, CE_NO_MEMORY, e, 0, -1, 0);
    return 1;
  }
}
