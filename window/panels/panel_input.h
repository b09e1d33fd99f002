// Pointer and key handling of a panel's elements: the hit test, presses and
// releases by element kind, drags, splitters, hover looks, tooltips, the
// keyboard focus among text inputs and the commit of their texts.
#pragma once
#include <cstdint>

#include "window/panels/panel_desc.h"

struct vgc;

// Panel state flags.
enum : uint32_t {
  PNL_CURRENT_MARKED = 0x2,
  PNL_STATE_INACTIVE = 0x20,
  PNL_STATE_HOLDS_MODAL = 0x40,
  PNL_DRAWING = 0x800,
  PNL_AUTO_REPEAT = 0x2000,
  PNL_SPLITTER_CURSOR = 0x40000,
};

// State flags A (pnl::state_a): a window position is stored, opened with
// open flag 0x200, a button or close arrived while a progress meter runs,
// pointer input is ignored, a focus filter or a key filter is installed.
enum : uint32_t {
  PNL_A_POSITION_STORED = 0x2, PNL_A_OPEN_200 = 0x4, PNL_A_PROGRESS_INPUT = 0x100,
  PNL_A_IGNORES_POINTER = 0x2000, PNL_A_FOCUS_FILTER = 0x10000, PNL_A_KEY_FILTER = 0x20000,
};

// Pending focus moves, carried out on the panel loop's next run.
enum : uint32_t {
  PNL_FOCUS_NEXT = 0x4000,
  PNL_FOCUS_PREVIOUS = 0x8000,
  PNL_FOCUS_UP = 0x10000,
  PNL_FOCUS_DOWN = 0x20000,
  PNL_FOCUS_MOVES = 0x3c000,
};

// Panel option flags read by the element logic.
enum : uint32_t {
  PNL_OPTION_CROSSING = 0x1,
  PNL_OPTION_DOUBLE_CLICKS = 0x400,
  PNL_OPTION_ALWAYS_COMMIT = 0x800,
  PNL_OPTION_RETURN_ON_ELEMENT = 0x1000,
  PNL_OPTION_DRAG = 0x8000,
};

// Extra flags of an element.
enum : uint32_t {
  PEL_EXTRA_TRACKS_EDITS = 0x10,  // a graphics frame whose pending edit is committed on entry
  PEL_EXTRA_CHARACTERS = 0x100,
  PEL_EXTRA_PRESS_AND_RELEASE = 0x200,
  PEL_EXTRA_DOUBLE_CLICKS = 0x400,
  PEL_EXTRA_ALWAYS_COMMIT = 0x800,
  PEL_EXTRA_RETURN_ON_ELEMENT = 0x1000,
  PEL_EXTRA_REPEAT = 0x4000,
  PEL_EXTRA_DRAG = 0x8000,
};

// State bits of a button that lights up under the pointer.
constexpr uint32_t PEL_HOVER_LOOK = 0x7000;


// Timers of the panel's window.
constexpr uint32_t PANEL_CARET_TIMER = 34534;
constexpr uint32_t PANEL_TOOLTIP_TIMER = 34535;
constexpr uint32_t PANEL_REPEAT_TIMER = 34536;
constexpr uint32_t PANEL_RESIZE_TIMER = 34537;
constexpr uint32_t PANEL_TOOLTIP_DELAY_MS = 600;
constexpr uint32_t PANEL_CARET_MS = 500;

// What the scroll bars and sliders of the panel toolkit do with a pointer
// action; the defaults step the bar's value between 0 and its visible
// count. Each answers non-zero when the position changed.
struct PanelPartHooks {
  // An arrow (value < 0 backwards), the thumb or another part pressed.
  int (*scroll_dispatch)(pnl* p, pel* part, const PanelEvent* e) = nullptr;
  // A click in the trough of a bar.
  int (*page_click)(pnl* p, pel* bar, const PanelEvent* e) = nullptr;
  // Phase 0 press, 1 release, 2 drag.
  int (*slider_track)(pnl* p, pel* part, const PanelEvent* e, int phase) = nullptr;
  // The layout's calls for scroll bars (14) and text lists (8): the natural
  // size (sets width and height; without a hook they stay 0 x 0), the
  // placing of their parts once their rectangle is placed, the showing or
  // hiding of the scroll bar of a container whose rows scroll (rows: its
  // visible rows), and a bar's range.
  void (*natural_size)(pnl* p, pel* e) = nullptr;
  void (*place_parts)(pnl* p, pel* e) = nullptr;
  void (*show_scroll_bar)(pnl* p, pel* container, int rows) = nullptr;
  void (*set_range)(pel* bar, int first, int visible, int total) = nullptr;
  // Draws a scroll bar or text list (full: with its frame and background).
  void (*draw)(pnl* p, vgc* g, pel* e, bool full) = nullptr;
  // The part of a scroll bar under a point (y up), or the bar itself for its
  // trough.
  pel* (*hit_part)(pnl* p, pel* bar, int x, int y) = nullptr;
  // Whether a container's scroll bar is shown (without a hook: it has one
  // that is not collapsed).
  bool (*bar_shown)(const pel* container) = nullptr;
  // The toolkit's sliders and gauges, whose records hang on their elements:
  // the natural size, the placing of a slider's parts, the drawing (full:
  // the whole element, else only what changed) and a slider's part under a
  // point (y up). Without them the window layer's own look is kept.
  void (*value_natural_size)(pnl* p, pel* e) = nullptr;
  void (*value_place)(pnl* p, pel* e) = nullptr;
  void (*value_draw)(pnl* p, vgc* g, pel* e, bool full) = nullptr;
  pel* (*value_hit)(pnl* p, pel* e, int x, int y) = nullptr;
};
PanelPartHooks& panel_part_hooks();
// Back to the default scroll and slider handling.
void panel_input_reset();

// The element under a point of the panel's window (y up): hidden elements
// are skipped, frames answer for the points of theirs that no child holds,
// a list frame notes the row under the point (hit_row, hit_row_ident).
pel* panel_hit(pnl* p, int x, int y);

// Commits the focus element's text when it changed (or always with the
// always-commit option): entry 20, or 18 for Return without a default
// control. True when an entry was queued.
bool panel_commit_focus(pnl* p, bool with_return);
// Gives a text input the focus (null takes it away) and restarts the caret.
void panel_set_focus(pnl* p, pel* input);
// Moves the focus by one of the PNL_FOCUS_ moves (the focus-move hook may
// take it over).
void panel_move_focus(pnl* p, uint32_t move);
// The follow-ups after the owner has handled the queue: the current mark
// is cleared and a pending focus move carried out.
void panel_after_dispatch(pnl* p);
// Releases a pressed slider or scroll part.
void panel_release_part(pnl* p);
// Cancels a pending or shown tooltip.
void panel_cancel_tooltip(pnl* p);
// The caret timer, the tooltip timer and the timer hook; true when the
// timer was the panel's own.
bool panel_handle_timer(pnl* p, const PanelEvent* e);
// Redraws one element (null: the whole panel) when the panel is shown.
void panel_redraw_pel(pnl* p, pel* e);

// Whether a key pressed in the panel's window is the panel's own (its help
// keys, Escape, Tab, Return and the caret, focus and list keys) rather than
// a shortcut of the menus; the keys it ignores are not.
bool panel_takes_key(const pnl* p, uint32_t keysym, uint32_t state);

// Adds a keysym to the keys that pass the panel untouched; false when the
// list is full.
bool panel_ignore_key(pnl* p, uint32_t keysym);

// What the panel toolkit's text inputs and fields do. An element without
// the toolkit's edit state keeps the plain handling of this layer: typing
// appends to its own text and BackSpace takes the last character off.
struct PanelTextHooks {
  // A key for the focused input, once Tab, Return, Up, Down and Escape have
  // been seen to: 1 handled, 0 not, -1 the element has no edit state. Without
  // a focus the element is null: the toolkit may hand the key to a text field.
  int (*key)(pnl* p, pel* e, const PanelEvent* ev) = nullptr;
  // A press on a text input (after the focus moved to it) or a text field.
  void (*press)(pnl* p, pel* e, const PanelEvent* ev) = nullptr;
  // Motion and releases while the pointer selects in a text element; true
  // when the toolkit took the event.
  bool (*follow)(pnl* p, const PanelEvent* ev) = nullptr;
  // The focus moved (either may be null), after this layer marked both.
  void (*focus_moved)(pnl* p, pel* from, pel* to) = nullptr;
  // Draws the inside of a text element; false leaves it to the plain drawing.
  bool (*draw)(pnl* p, vgc* g, pel* e) = nullptr;
  // Sets the natural size of a text element; false leaves it to the layout.
  bool (*natural_size)(pnl* p, pel* e) = nullptr;
  // A text input whose text was replaced (PEL2_REFIT) is about to be redrawn.
  void (*refit)(pnl* p, pel* e) = nullptr;
};
PanelTextHooks& panel_text_hooks();

// Who shows the tool help of panel elements; with no hook filled in, this
// layer's own tooltip is drawn into the panel's window after
// PANEL_TOOLTIP_DELAY_MS. The application shell fills them in at start-up.
struct PanelTooltipHooks {
  // The pointer came onto another element (null: onto none).
  void (*hover)(pnl* p, pel* e) = nullptr;
  // The tip goes: event_type is the panel event that ends it (a press, a
  // key, leaving), 0 when the panel ends it itself (closing, redrawing).
  void (*cancel)(pnl* p, int event_type) = nullptr;
  // The panel window's PANEL_TOOLTIP_TIMER ran out.
  void (*timer)(pnl* p) = nullptr;
};
PanelTooltipHooks& panel_tooltip_hooks();
