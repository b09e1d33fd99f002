/*
 * Runs single-line text inputs and view-only text fields that work directly in a character buffer
 * of the caller's. textfield_install_hooks gives the panel layer the entry points for keys,
 * presses, drags, focus moves, drawing and sizing, which look up the TextEditState in the
 * element's type data and act on it. Keys pass through textfield_key to an editing or a viewing
 * handler; these change buffer, caret and flags without measuring, and pel_draw_text_field later
 * settles which part of the text is in view. One module state links calls that belong together,
 * such as a press and the drag after it.
 */
#include "panels/text_fields.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/debug_log.h"
#include "panels/list_frames.h"
#include "platform/message_queue.h"
#include "platform/system.h"
#include "platform/window.h"
#include "window/commands/keysyms.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/element_drawing.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_events.h"

namespace {

// Colour slots of a text element beside the common ones.
enum : int {
  TF_SLOT_SELECTION = 8, TF_SLOT_CARET = 10, TF_SLOT_SELECTED_TEXT = 11,
  // The alternate caret, shown after a pointer press, is in the selection's
  // colour.
  TF_SLOT_ALT_CARET = TF_SLOT_SELECTION,
};
// Any one of these bits makes an input refuse editing and focus, and draws it on the disabled
// background.
constexpr uint32_t TF_INACTIVE_BITS = PEL_TREE_HIDDEN | PEL_HIDDEN | PEL_DISABLED | PEL_COLLAPSED;
constexpr char TF_SECRET_CHAR = '*';
constexpr int TF_CARET_TICK = 2;
// Tells a motion with a button held from one without.
constexpr uint32_t TF_BUTTONS = GFX_BUTTON1 | GFX_BUTTON2 | GFX_BUTTON3;

// A selection the pointer is dragging out: the element, its panel and the
// position of the press.
struct TextFieldModuleState {
  // Set by a press that is not a double click, cleared by the release or by a motion with no
  // button down. A null element means no drag is on.
  pnl* panel = nullptr;
  pel* element = nullptr;
  // A gap between characters, from 0 to the text's length, not a character's index.
  int anchor = 0;
  // The text field (kind 7) pressed last, by panel and ident, which views
  // the keys while no input has the focus.
  pnl* viewed_panel = nullptr;
  // Counts only while viewed_panel is set: a press on an input also stores its ident here but
  // leaves the panel null.
  int32_t viewed_ident = -1;
  // How the window layer's own focus moves give the focus: the whole text
  // selected, unless textfield_set_focus_pel asked otherwise.
  int how = TEXTFIELD_FOCUS_SELECT_ALL;
};
TextFieldModuleState g_text_fields;

void tf_beep() { app_commands().mBeep(); }

// Decides three things: whether keys edit or only view, whether the element may be given the
// focus, and whether it is drawn with a caret.
bool tf_active_input(const pel* e) {
  return e && e->kind == PEL_TEXT_INPUT && (e->state & PEL_TAKES_INPUT) && !(e->state & TF_INACTIVE_BITS) &&
         !(e->state & PEL_CURRENT);
}

// What is drawn and measured: control characters as spaces, a secret text
// as stars.
std::string tf_shown(const TextEditState* s, bool secret) {
  // One character is shown for each byte, so positions in the shown text and in the buffer are the
  // same.
  std::string t(s->buffer, static_cast<size_t>(textfield_length(s)));
  for (char& c : t) {
    if (secret) c = TF_SECRET_CHAR;
    else if (!textfield_is_printable(static_cast<unsigned char>(c))) c = ' ';
  }
  return t;
}

bool tf_secret(const pel* e) { return e && (e->state & PEL_SECRET); }

// Measures the characters from from up to but not including to; an empty or reversed range is 0
// wide.
int tf_width(vgc* g, const std::string& t, int from, int to) {
  if (to <= from) return 0;
  return vgi_text_width(g, t.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)).c_str());
}

// The characters from a position on that fit a width.
int tf_fit_forward(vgc* g, const std::string& t, int from, int width) {
  // The run is measured as a whole at each step. With characters 10 wide, a width of 35 takes
  // three.
  int n = 0;
  int len = static_cast<int>(t.size());
  while (from + n < len && tf_width(g, t, from, from + n + 1) <= width) ++n;
  return n;
}

// The characters before a position that fit a width.
int tf_fit_backward(vgc* g, const std::string& t, int to, int width) {
  // Grows leftwards from to: at position 8, with characters 10 wide and a width of 35, it counts
  // three, the characters 5 to 7.
  int n = 0;
  while (to - n > 0 && tf_width(g, t, to - n - 1, to) <= width) ++n;
  return n;
}

void tf_copy(const std::string& text) { plat::setClipboardText(text); }

std::string tf_text(const TextEditState* s) { return {s->buffer, static_cast<size_t>(textfield_length(s))}; }

bool tf_has_selection(const TextEditState* s) { return (s->flags & TEXTFIELD_SELECTION) != 0; }

std::string tf_selected(const TextEditState* s) {
  int len = textfield_length(s);
  int a = std::clamp<int>(s->selection_start, 0, len);
  // selection_end is the last selected character itself, hence the + 1: 2 to 4 in "abcdef" is
  // "cde". Clamping keeps bounds that outlived a longer text inside the buffer.
  int b = std::clamp<int>(s->selection_end + 1, a, len);
  return {s->buffer + a, static_cast<size_t>(b - a)};
}

void tf_clear_selection(TextEditState* s) {
  // The flag alone says whether there is a selection: as the end is inclusive, bounds of 0 and 0
  // would otherwise mean the first character.
  s->flags &= ~TEXTFIELD_SELECTION;
  s->selection_start = s->selection_end = 0;
}

// Left, Down and keypad 4 (back), Right, Up and keypad 6 (on).
int tf_move(TextEditState* s, const PanelEvent* ev, bool back) {
  int len = textfield_length(s);
  bool replace = (s->flags & TEXTFIELD_REPLACE) != 0, selection = tf_has_selection(s);
  int at_end = back ? 0 : len;
  // Already at that end, the caret stays and so does a selection; the beep comes only when nothing
  // is selected.
  if (s->caret == at_end) {
    if (!replace && !selection) tf_beep();
    return 1;
  }
  int to;
  // The first case that holds decides. A selection of 2 to 4 collapses to 2 going back and to 5
  // going on, rather than moving by one.
  if (replace) to = at_end;
  else if (selection) to = back ? s->selection_start : s->selection_end + 1;
  else if (ev->state & TEXTFIELD_MOVE_MODIFIERS) to = at_end;
  else to = s->caret + (back ? -1 : 1);
  // Comes after the target is worked out, since clearing sets the bounds to 0.
  tf_clear_selection(s);
  textfield_set_caret(s, to);
  return 1;
}

bool tf_is(const PanelEvent* ev, uint32_t keysym) { return ev->keysym == keysym; }

// The keys both kinds share: copy and the caret moves. -1 when the key is
// none of them.
int tf_common_key(TextEditState* s, const PanelEvent* ev) {
  if (ev->mIsCopyKey()) {
    // TEXTFIELD_REPLACE stands for the whole text being selected and goes before a partial
    // selection, here as in the other keys.
    if (s->flags & TEXTFIELD_REPLACE) textfield_copy_all(s);
    else if (tf_has_selection(s)) textfield_copy_selection(s);
    else tf_beep();
    return 1;
  }
  uint32_t k = ev->keysym;
  if (k == uint32_t(XK_Left) || k == uint32_t(XK_Down) || k == TEXTFIELD_XK_KP_4) return tf_move(s, ev, true);
  if (k == uint32_t(XK_Right) || k == uint32_t(XK_Up) || k == TEXTFIELD_XK_KP_6) return tf_move(s, ev, false);
  if (k == uint32_t(XK_Home) || k == uint32_t(XK_End)) {
    tf_clear_selection(s);
    textfield_set_caret(s, k == uint32_t(XK_Home) ? 0 : textfield_length(s));
    return 1;
  }
  return -1;
}

unsigned char tf_typed(const PanelEvent* ev) {
  // Only the first byte of the key's text is used. 0 stands for no text and is not printable, so
  // it is never inserted.
  return ev->text_length ? static_cast<unsigned char>(ev->text[0]) : 0;
}

TextEditState* tf_usable(const pel* e) {
  TextEditState* s = textfield_state(e);
  return s && s->buffer ? s : nullptr;
}

vgc* tf_gc(const pnl* p) { return p && p->window ? p->window->gc : nullptr; }

void tf_restart_caret(pnl* p) {
  // Drawing leaves the caret out while this is false, so it is set at once to show the caret right
  // after a key or a press. The timer needs a native window.
  p->caret_visible = true;
  if (p->window && p->window->win && p->window->win->handle)
    plat::setTimer(p->window->win->handle, TEXTFIELD_CARET_TIMER, TEXTFIELD_CARET_MS);
}

bool tf_wants_focus_entries(const pnl* p, const pel* e, int how) {
  // Quiet wins over both the panel's and the element's wish for focus entries.
  if (how & TEXTFIELD_FOCUS_QUIET) return false;
  return (p->state_a & PNL_A_FOCUS_FILTER) || (e->extra_flags & TEXTFIELD_EXTRA_FOCUS_ENTRIES);
}

// The steps run in this order, so select-all together with toggle ends unselected. Select-new does
// nothing when the focus was already on the element.
void tf_apply_how(TextEditState* s, int how, bool changed) {
  if (how & TEXTFIELD_FOCUS_SELECT_ALL) s->flags |= TEXTFIELD_REPLACE;
  if (how & TEXTFIELD_FOCUS_TOGGLE) s->flags ^= TEXTFIELD_REPLACE;
  if ((how & TEXTFIELD_FOCUS_SELECT_NEW) && changed) s->flags |= TEXTFIELD_REPLACE;
}

pel* tf_list_frame_of(pel* e) {
  // Starts at the parent, so a list frame is never its own answer.
  for (pel* a = e ? e->parent : nullptr; a; a = a->parent)
    if (a->kind == PEL_LIST_FRAME) return a;
  return nullptr;
}

// The window layer's focus moves: the element left stops following its
// caret, the new one takes the focus as asked.
void tf_focus_moved(pnl* p, pel* from, pel* to) {
  // The hook has no parameter for this, so textfield_set_focus_pel leaves it in the module state
  // around its call of panel_set_focus.
  int how = g_text_fields.how;
  if (TextEditState* s = textfield_state(from)) {
    s->flags &= ~TEXTFIELD_FOLLOW_CARET;
    // The entry for the lost focus is queued before the one for the gained focus. Either element
    // may be null or no text element, and its half is then skipped.
    if (tf_wants_focus_entries(p, from, how))
      panel_push_event(p, CE_TEXT_COMMIT, nullptr, from->kind, from->ident, TEXTFIELD_FOCUS_LOST);
  }
  if (TextEditState* s = textfield_state(to)) {
    tf_apply_how(s, how, from != to);
    if (tf_wants_focus_entries(p, to, how))
      panel_push_event(p, CE_TEXT_COMMIT, nullptr, to->kind, to->ident, TEXTFIELD_FOCUS_GAINED);
    // An element hidden by the tree inside a list frame is brought into view by scrolling the
    // list.
    if (to->state & PEL_TREE_HIDDEN)
      if (pel* list = tf_list_frame_of(to)) panel_scroll_to_pel(p, list->ident, to->ident);
  }
}

// After a key the element shows what changed, and the window layer commits
// a changed text. The caller's buffer is the only copy of the text: the
// element's own text stays unset (a secret one is not kept twice).
int tf_key_hook(pnl* p, pel* e, const PanelEvent* ev) {
  // Without a focused element the keys go to the text field pressed last. It is found again by its
  // ident, so one that has gone since is not touched.
  if (!e) {
    const TextFieldModuleState& m = g_text_fields;
    if (m.viewed_panel != p || !panel_is_live(p)) return -1;
    e = p->mFindPel(m.viewed_ident);
    if (!e || e->kind != PEL_TEXT_FIELD) return -1;
  }
  TextEditState* s = tf_usable(e);
  if (!s) return -1;
  // Copied because the key works in the same buffer. Comparing texts means that typing "a" over a
  // selected "a" does not mark a change.
  std::string before = tf_text(s);
  int r = textfield_key(tf_gc(p), e, ev);
  if (tf_text(s) != before) e->text_changed = true;
  s->flags |= TEXTFIELD_FOLLOW_CARET;
  tf_restart_caret(p);
  panel_redraw_pel(p, e);
  // -1 stays reserved for having no text element to offer the key to.
  return r < 0 ? 0 : r;
}

void tf_press_hook(pnl* p, pel* e, const PanelEvent* ev) {
  if (!tf_usable(e)) return;
  // A press on an input takes the keys away from a field viewed before.
  g_text_fields.viewed_panel = e->kind == PEL_TEXT_FIELD ? p : nullptr;
  g_text_fields.viewed_ident = e->ident;
  textfield_pointer(p, tf_gc(p), e, ev);
}

// The selection between the press and the pointer: the caret at its start.
void tf_select_between(TextEditState* s, int a, int b) {
  // Takes two gaps in either order. From 5 back to 2 gives characters 2 to 4 with the caret at 2;
  // equal gaps leave no selection.
  int lo = std::min(a, b), hi = std::max(a, b);
  int len = textfield_length(s);
  hi = std::min(hi, len);
  if (hi <= lo) {
    tf_clear_selection(s);
  } else {
    s->selection_start = static_cast<int16_t>(lo);
    s->selection_end = static_cast<int16_t>(hi - 1);
    s->flags |= TEXTFIELD_SELECTION;
  }
  textfield_set_caret(s, lo);
}

bool tf_follow_hook(pnl* p, const PanelEvent* ev) {
  TextFieldModuleState& m = g_text_fields;
  if (!m.element || m.panel != p) return false;
  pel* e = m.element;
  TextEditState* s = tf_usable(e);
  // A release the panel never saw (outside its window) ends the selection
  // as it stands at the first motion without a button.
  if (ev->type == PE_MOTION && !(ev->state & TF_BUTTONS)) {
    m.panel = nullptr, m.element = nullptr;
    return false;
  }
  bool release = ev->type == PE_BUTTON_RELEASE;
  int anchor = m.anchor;
  // The drag ends before the checks below, so a release finishes it even when the element is no
  // longer there.
  if (release) m.panel = nullptr, m.element = nullptr;
  // The element may have gone while the button was held.
  if (!s || p->mFindPel(e->ident) != e) return false;
  vgc* g = tf_gc(p);
  // Without a graphics context nothing can be measured, and the caret's position stands in for the
  // pointer's.
  int at = g ? textfield_char_at(g, e, s, ev->x) : s->caret;
  tf_select_between(s, anchor, at);
  if (release) {
    s->flags |= TEXTFIELD_ALT_CARET;
    tf_restart_caret(p);
  }
  panel_redraw_pel(p, e);
  return true;
}

bool tf_draw_hook(pnl* p, vgc* g, pel* e) {
  if (!textfield_state(e)) return false;
  // Drawing also settles the scroll position, so each redraw may move the visible part of the
  // text.
  pel_draw_text_field(p, g, e, true);
  return true;
}

bool tf_size_hook(pnl*, pel* e) { return textfield_state(e) && textfield_natural_size(e); }

void tf_refit_hook(pnl* p, pel* e) {
  if (textfield_state(e)) textfield_fit_text(tf_gc(p), e);
}

}  // namespace

// The check nearly all other functions start from: it takes null and answers null for other kinds
// of element and for type data of another class.
TextEditState* textfield_state(const pel* e) {
  if (!e || (e->kind != PEL_TEXT_INPUT && e->kind != PEL_TEXT_FIELD)) return nullptr;
  return dynamic_cast<TextEditState*>(e->type_data);
}

// The buffer must have room for capacity + 1 bytes, since clearing and inserting write a
// terminator at buffer[capacity]. It stays the caller's and has to outlive the state.
TextEditState* textfield_create_state(pel* e, char* buffer, int capacity, int visible) {
  if (!e || !buffer || capacity < 0 || (e->kind != PEL_TEXT_INPUT && e->kind != PEL_TEXT_FIELD)) return nullptr;
  auto* s = new TextEditState;
  s->buffer = buffer;
  // Positions are kept in 16 bits, so a larger capacity is cut to 32767.
  s->capacity = static_cast<int16_t>(std::min(capacity, int(INT16_MAX)));
  // A width outside 1 to capacity - 1 means the full capacity: with 20, both 0 and 30 become 20,
  // while 8 stays 8.
  s->visible = static_cast<int16_t>(visible > 0 && visible < s->capacity ? visible : s->capacity);
  // The element owns its state; an earlier one is deleted, so pointers to it must not be kept.
  delete e->type_data;
  e->type_data = s;
  e->text_address = buffer;
  return s;
}

bool textfield_natural_size(pel* e) {
  TextEditState* s = textfield_state(e);
  if (!s) return false;
  int chars = s->visible > 0 ? s->visible : s->capacity;
  if (chars < 1) return false;
  int dw = 0, dh = 0;
  vgi_digit_size(&dw, &dh, pel::mGetFont(e));
  // One digit more than asked for: 8 characters with digits 7 wide give 63, and an inset of 3
  // makes the element 69 wide.
  s->text_width = (chars + 1) * dw;
  s->digit_height = dh;
  int i = pel_inset(e);
  e->content_width = s->text_width;
  e->content_height = s->digit_height;
  e->width = e->content_width + 2 * i;
  e->height = e->content_height + 2 * i;
  return true;
}

void textfield_text_box(pel* e) {
  TextEditState* s = textfield_state(e);
  if (!s) return;
  int i = pel_inset(e);
  // Has to be run again when the element's rect changes, because hit tests read the stored box. A
  // drag uses the box left by the press or the last draw.
  s->text_box = {{e->rect.first.x + i, e->rect.first.y + i}, {e->rect.last.x - i, e->rect.last.y - i}};
}

int textfield_length(const TextEditState* s) {
  // The search for the terminator stops at the capacity, so the length is never more than that,
  // even in a buffer without one.
  if (!s || !s->buffer || s->capacity <= 0) return 0;
  return static_cast<int>(strnlen(s->buffer, static_cast<size_t>(s->capacity)));
}

void textfield_set_caret(TextEditState* s, int position) {
  if (!s) return;
  int len = textfield_length(s);
  // Callers may pass a position outside the text; it lands at the nearer end.
  position = std::clamp(position, 0, len);
  s->flags &= ~(TEXTFIELD_MORE_LEFT | TEXTFIELD_MORE_RIGHT);
  s->caret = static_cast<int16_t>(position);
  if (position < s->first_shown) {
    s->first_shown = static_cast<int16_t>(position);
    s->flags |= TEXTFIELD_FOLLOW_CARET;
  } else if (position > s->last_shown + 1) {
    s->flags |= TEXTFIELD_FOLLOW_CARET;
    s->last_shown = static_cast<int16_t>(std::max(position - 1, 0));
  }
  if (s->first_shown > 0) s->flags |= TEXTFIELD_MORE_LEFT;
  if (s->last_shown < len - 1) s->flags |= TEXTFIELD_MORE_RIGHT;
}

void textfield_clear(TextEditState* s) {
  if (!s || !s->buffer) return;
  // Wipes all capacity + 1 bytes, so nothing of the old text remains behind the terminator. The
  // buffer must really be that long.
  std::memset(s->buffer, 0, static_cast<size_t>(s->capacity) + 1);
  s->flags |= TEXTFIELD_CHANGED;
  tf_clear_selection(s);
  s->first_shown = s->last_shown = 0;
  s->caret = 0;
}

void textfield_delete_selection(TextEditState* s) {
  if (!s || !s->buffer) return;
  int len = textfield_length(s);
  int a = s->selection_start, b = std::min<int>(s->selection_end, len - 1);
  // A range that fits no character, as in an empty text, changes nothing, not even the flags.
  if (a < 0 || a > b || b >= s->capacity) return;
  // The last + 1 carries the terminator along: removing 2 to 4 from "abcdef" moves "f" and the
  // terminator to index 2 and leaves "abf".
  std::memmove(s->buffer + a, s->buffer + b + 1, static_cast<size_t>(len - b - 1) + 1);
  s->flags &= ~TEXTFIELD_SELECTION;
  s->flags |= TEXTFIELD_CHANGED;
  textfield_set_caret(s, a);
}

bool textfield_insert_char(TextEditState* s, uint16_t flags, int character) {
  if (!s || !s->buffer || !textfield_is_printable(character)) return false;
  s->flags |= TEXTFIELD_CHANGED;
  // What is selected goes before the length is checked, so a full field still takes a character
  // typed over a selection.
  if (flags & TEXTFIELD_REPLACE) textfield_clear(s);
  else if (flags & TEXTFIELD_SELECTION) textfield_delete_selection(s);
  int len = textfield_length(s);
  if (len >= s->capacity) {
    s->buffer[s->capacity] = '\0';
    return false;
  }
  int at = std::clamp<int>(s->caret, 0, len);
  // Opens a gap and moves the terminator too: "abd" with the caret at 2 becomes "abcd" after c.
  // The length check above keeps the terminator at or below buffer[capacity].
  std::memmove(s->buffer + at + 1, s->buffer + at, static_cast<size_t>(len - at) + 1);
  s->buffer[at] = static_cast<char>(character);
  textfield_set_caret(s, at + 1);
  // The caret must already stand behind the new character, because completion leaves it there and
  // selects the rest.
  if (s->completion.entries) textfield_complete(s);
  return true;
}

void textfield_complete(TextEditState* s) {
  if (!s || !s->buffer) return;
  tf_clear_selection(s);
  s->completion.match = -1;
  if (!s->completion.entries) return;
  int len = textfield_length(s);
  // An empty text would match each entry, so it is given no match.
  if (len == 0) return;
  const std::vector<std::string>& entries = *s->completion.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    // Entries are tried in list order without regard to case, and the first that begins with the
    // text wins. Shorter ones cannot match.
    if (static_cast<int>(entry.size()) < len || strncasecmp(entry.c_str(), s->buffer, static_cast<size_t>(len)) != 0)
      continue;
    s->completion.match = static_cast<int>(i);
    if (static_cast<int>(entry.size()) > len) {
      int n = std::min<int>(static_cast<int>(entry.size()), s->capacity);
      // The entry's own spelling replaces what was typed: "ne" with the entry "New York" becomes
      // "New York" with 2 to 7 selected, so the next character typed replaces the proposal. A
      // capacity of 5 cuts it to "New Y" with 2 to 4 selected.
      std::memcpy(s->buffer, entry.data(), static_cast<size_t>(n));
      s->buffer[n] = '\0';
      if (n > len) {
        s->selection_start = static_cast<int16_t>(len);
        s->selection_end = static_cast<int16_t>(n - 1);
        s->flags |= TEXTFIELD_SELECTION;
      }
    }
    return;
  }
}

void textfield_copy_all(const TextEditState* s) {
  if (s && s->buffer) tf_copy(tf_text(s));
}

void textfield_copy_selection(const TextEditState* s) {
  if (s && s->buffer) tf_copy(tf_selected(s));
}

bool textfield_paste(TextEditState* s, uint16_t flags) {
  if (!s) return false;
  std::string clip = plat::clipboardText();
  bool inserted = false;
  for (char c : clip) {
    // Nothing from the first control character on is taken, so a line end in the clipboard ends
    // the paste.
    if (!textfield_is_printable(static_cast<unsigned char>(c))) break;
    inserted = textfield_insert_char(s, flags, static_cast<unsigned char>(c));
    if (!inserted) break;
    flags = s->flags;
  }
  return inserted;
}

bool textfield_is_printable(int character) {
  // Characters must come in as unsigned char: a negative value fails the first test. Bytes from
  // 0x80 up count as printable, DEL does not.
  return character >= 0x20 && character < 0x100 && character != 0x7F;
}

int textfield_text_width(int position, const TextEditState* s, const char* text, vgc* g) {
  if (!s || !text || !g) return 0;
  std::string t = text;
  // Measures from the first shown character, not from the start of the text; a position left of
  // the view gives 0.
  int from = std::clamp<int>(s->first_shown, 0, static_cast<int>(t.size()));
  return tf_width(g, t, from, std::clamp(position, from, static_cast<int>(t.size())));
}

int textfield_char_at(vgc* g, const pel* e, const TextEditState* s, int x) {
  if (!g || !s) return 0;
  int len = textfield_length(s);
  if (x < s->text_box.first.x) return std::clamp<int>(s->first_shown, 0, len);
  panel_select_font(g, e);
  // Measures the text as drawn, so in a secret field the stars decide where a press lands.
  std::string t = tf_shown(s, tf_secret(e));
  int dx = x - s->text_box.first.x;
  int from = std::clamp<int>(s->first_shown, 0, len);
  int prev = 0;
  for (int k = from + 1; k <= len; ++k) {
    int w = tf_width(g, t, from, k);
    // The nearer gap wins: with characters 7 wide, an offset of 17 falls between 14 and 21 and
    // gives gap 2, while 18 gives gap 3. Past the last character the answer is the length.
    if (w >= dx) return dx - prev <= w - dx ? k - 1 : k;
    prev = w;
  }
  return len;
}

int textfield_key_edit(TextEditState* s, const PanelEvent* ev, bool) {
  // Read before the key changes anything. In the branches below, a fully selected text goes before
  // a partial selection, and that before the caret.
  bool replace = (s->flags & TEXTFIELD_REPLACE) != 0, selection = tf_has_selection(s);
  int len = textfield_length(s);
  int r = 1;
  if (ev->mIsCutKey()) {
    if (replace) {
      textfield_copy_all(s);
      textfield_clear(s);
    } else if (!selection) {
      tf_beep();
    } else {
      textfield_copy_selection(s);
      textfield_delete_selection(s);
    }
  } else if (ev->mIsPasteKey()) {
    textfield_paste(s, s->flags);
  } else if (tf_is(ev, uint32_t(XK_BackSpace))) {
    if (replace) textfield_clear(s);
    else if (selection) textfield_delete_selection(s);
    else if (s->caret <= 0) tf_beep();
    else {
      int at = std::min<int>(s->caret, len);
      // The tail moves left with its terminator: "abcd" with the caret at 2 becomes "acd" with the
      // caret at 1.
      std::memmove(s->buffer + at - 1, s->buffer + at, static_cast<size_t>(len - at) + 1);
      s->flags |= TEXTFIELD_CHANGED;
      textfield_set_caret(s, at - 1);
    }
  } else if (tf_is(ev, uint32_t(XK_Delete))) {
    if (replace) textfield_clear(s);
    else if (selection) textfield_delete_selection(s);
    else if (s->caret < len) {
      // The count includes the terminator: in "abcd" with the caret at 1, three bytes move and
      // "acd" remains.
      std::memmove(s->buffer + s->caret, s->buffer + s->caret + 1, static_cast<size_t>(len - s->caret));
      s->flags |= TEXTFIELD_CHANGED;
      textfield_set_caret(s, s->caret);
    } else {
      tf_beep();
    }
  } else if (tf_is(ev, TEXTFIELD_XK_CLEAR) || tf_is(ev, TEXTFIELD_XK_CANCEL)) {
    textfield_clear(s);
  } else if (int common = tf_common_key(s, ev); common >= 0) {
    r = common;
  } else if (unsigned char c = tf_typed(ev); textfield_is_printable(c)) {
    if (ev->state & TEXTFIELD_COMMAND_MODIFIERS) tf_beep();
    else if (!textfield_insert_char(s, s->flags, c)) tf_beep();
  } else {
    r = 0;
  }
  // Any key ends the state of the whole text being selected, even one that had no use here.
  s->flags &= ~TEXTFIELD_REPLACE;
  return r;
}

int textfield_key_view(TextEditState* s, const PanelEvent* ev, bool) {
  int r = 1;
  // Keys that would edit only beep but count as used; copying and moving the caret work as in an
  // input.
  bool edits = ev->mIsCutKey() || ev->mIsPasteKey() || tf_is(ev, uint32_t(XK_BackSpace)) ||
               tf_is(ev, uint32_t(XK_Delete)) || tf_is(ev, TEXTFIELD_XK_CLEAR) || tf_is(ev, TEXTFIELD_XK_CANCEL);
  if (edits) tf_beep();
  else if (int common = tf_common_key(s, ev); common >= 0) r = common;
  else if (textfield_is_printable(tf_typed(ev))) tf_beep();
  else r = 0;
  s->flags &= ~TEXTFIELD_REPLACE;
  return r;
}

int textfield_key(vgc*, pel* e, const PanelEvent* ev) {
  if (!e || !ev) return -1;
  // PEL_DISABLED is left out of this test, so a disabled input still reaches the viewing handler,
  // where its text can be copied.
  if (e->state & (PEL_TREE_HIDDEN | PEL_HIDDEN | PEL_COLLAPSED)) return 0;
  TextEditState* s = tf_usable(e);
  if (!s) return -1;
  // Copying a secret text hands over the text itself, as a user who can
  // type it expects; only its drawing hides it.
  if (tf_active_input(e)) return textfield_key_edit(s, ev, tf_secret(e));
  return textfield_key_view(s, ev, tf_secret(e));
}

void textfield_fit_text(vgc* g, pel* e) {
  TextEditState* s = textfield_state(e);
  if (!s || !s->buffer) return;
  textfield_text_box(e);
  int len = textfield_length(s);
  if (g) {
    panel_select_font(g, e);
    std::string t = tf_shown(s, tf_secret(e));
    // When the whole text fits, the view goes back to its start. This has to precede the caret's
    // move, which compares with first_shown.
    if (vgi_text_width(g, t.c_str()) <= s->text_box.last.x - s->text_box.first.x) s->first_shown = 0;
  }
  // The caret goes to the end of the text, or to the last selected character if there is a
  // selection.
  textfield_set_caret(s, tf_has_selection(s) ? s->selection_end : len);
}

bool textfield_set_focus_pel(pnl* p, pel* e, int how) {
  if (!p) return false;
  // A null element is let through and handed on to panel_set_focus; an element that cannot be
  // edited is refused before anything changes.
  if (e && !tf_active_input(e)) return false;
  if (e && p->window && p->window->win && p->window->win->handle) plat::setFocus(p->window->win->handle);
  int before = p->queue_count;
  // A focus move still waiting is dropped, so it cannot override this one later.
  p->state &= ~PNL_FOCUS_MOVES;
  p->pending_focus_move = 0;
  if (e && p->focus == e) {
    // The focus does not move here, so the selection wish is applied directly, and as unchanged.
    if (TextEditState* s = textfield_state(e)) tf_apply_how(s, how, false);
    tf_restart_caret(p);
    panel_redraw_pel(p, e);
  } else {
    // Put back after the call, so the window layer's own focus moves find their usual setting
    // again.
    int saved = g_text_fields.how;
    g_text_fields.how = how;
    panel_set_focus(p, e);
    g_text_fields.how = saved;
  }
  // True says that entries were queued on the way, not that the focus moved; a quiet move can
  // succeed and answer false.
  return p->queue_count > before;
}

bool textfield_focus_ident(pnl* p, int32_t ident) {
  return p && textfield_set_focus_pel(p, p->mFindPel(ident), TEXTFIELD_FOCUS_SELECT_ALL);
}

bool textfield_pointer(pnl* p, vgc* g, pel* e, const PanelEvent* ev) {
  TextEditState* s = tf_usable(e);
  if (!p || !s || !ev) return false;
  // The hit test reads the text box, so it is brought up to date first.
  textfield_text_box(e);
  s->flags &= ~TEXTFIELD_REPLACE;
  int at = g ? textfield_char_at(g, e, s, ev->x) : s->caret;
  tf_clear_selection(s);
  textfield_set_caret(s, at);
  if (ev->mIsDoubleClick()) {
    int len = textfield_length(s);
    auto word = [&](int i) {
      // A word is a run of printable characters other than spaces. In "one two" a double click at
      // 5 widens to 4 and 6 and selects "two"; past the end or on a space it only places the
      // caret.
      unsigned char c = static_cast<unsigned char>(s->buffer[i]);
      return textfield_is_printable(c) && c != ' ';
    };
    if (at < len && word(at)) {
      int a = at, b = at;
      while (a > 0 && word(a - 1)) --a;
      while (b + 1 < len && word(b + 1)) ++b;
      tf_select_between(s, a, b + 1);
    }
    s->flags |= TEXTFIELD_ALT_CARET;
    tf_restart_caret(p);
  } else {
    // A single press only notes where a drag would start; tf_follow_hook does the selecting and
    // gives the alternate caret on release.
    g_text_fields.panel = p;
    g_text_fields.element = e;
    g_text_fields.anchor = at;
  }
  panel_redraw_pel(p, e);
  return tf_has_selection(s);
}

void pel_draw_text_field(pnl* p, vgc* g, pel* e, bool) {
  if (!g && p && p->window) g = p->window->gc;
  TextEditState* s = textfield_state(e);
  if (!g || !s || !s->buffer || !pel_is_visible(e)) return;
  // A text beyond the capacity is the caller's overrun: it ends there.
  if (s->capacity >= 0 && std::memchr(s->buffer, 0, static_cast<size_t>(s->capacity) + 1) == nullptr)
    s->buffer[s->capacity] = '\0';
  textfield_text_box(e);
  panel_select_font(g, e);
  bool secret = tf_secret(e);
  std::string t = tf_shown(s, secret);
  int len = static_cast<int>(t.size());
  if (s->first_shown < 0) {
    dbg_printf("%s(): left_char < 0.\n", __func__);
    s->first_shown = 0;
  } else if (s->first_shown > 0 && s->first_shown >= len) {
    // An empty text is shown from its start, never from -1.
    dbg_printf("%s(): left_char %d > txtlen %d\n", __func__, s->first_shown, len);
    s->first_shown = static_cast<int16_t>(std::max(len - 1, 0));
  }
  // The caller may have shortened the buffer since the last draw, so the caret is brought back
  // into the text before it is used as an index.
  s->caret = static_cast<int16_t>(std::clamp<int>(s->caret, 0, len));

  const Imgbox& box = s->text_box;
  int room = box.last.x - box.first.x;  // the caret needs the last pixel
  // A caret at or left of the view pulls the view back to it.
  if (s->first_shown > 0 && s->first_shown >= s->caret) s->first_shown = s->caret;
  if (tf_width(g, t, 0, len) <= room) s->first_shown = 0;
  int n = tf_fit_forward(g, t, s->first_shown, room);
  // Scrolls just far enough to put the caret at the right end. With characters 10 wide, room for
  // 50 and the caret at 12 of 20, five characters fit before it, so the view starts at 7 and shows
  // 7 to 11.
  if (s->first_shown + n < len && s->caret > s->first_shown + n) {
    int back = tf_fit_backward(g, t, s->caret, room);
    s->first_shown = static_cast<int16_t>(s->caret - back);
    n = tf_fit_forward(g, t, s->first_shown, room);
  }
  // Inclusive, so an empty text leaves it at -1.
  s->last_shown = static_cast<int16_t>(s->first_shown + n - 1);
  s->flags &= ~(TEXTFIELD_MORE_LEFT | TEXTFIELD_MORE_RIGHT);
  if (s->first_shown > 0) s->flags |= TEXTFIELD_MORE_LEFT;
  if (s->last_shown < len - 1) s->flags |= TEXTFIELD_MORE_RIGHT;

  vgc_color saved = g->color;
  bool greyed = (e->state & TF_INACTIVE_BITS) != 0;
  const ColorSpec& back = e->color[greyed ? PEL_COLOR_DISABLED : PEL_COLOR_BACKGROUND];
  vgi_set_color_spec(g, back);
  vgi_fill_rect_r(g, box);

  int first = s->first_shown, last = s->first_shown + n;  // shown: [first, last)
  std::string shown = t.substr(static_cast<size_t>(first), static_cast<size_t>(n));
  int height = std::max(1, g->font.height);
  int top = (box.first.y + box.last.y) / 2 + height / 2;
  int baseline = top - g->font.ascent + 1;
  int x0 = box.first.x;
  vgi_set_color_spec(g, pel_get_text_colour(e, back));
  vgi_text(g, x0, baseline, shown.c_str());

  bool current = p && p->focus == e && tf_active_input(e);
  int sel_a = -1, sel_b = -1;  // [sel_a, sel_b)
  // A fully selected text is highlighted only in the focused input, a partial selection in any
  // text element.
  if (current && (s->flags & TEXTFIELD_REPLACE)) sel_a = 0, sel_b = len;
  else if (tf_has_selection(s)) sel_a = s->selection_start, sel_b = s->selection_end + 1;
  // Cut to the shown part, the range still excluding its end. Without a selection sel_b stays -1,
  // so nothing is highlighted although sel_a is raised to first.
  sel_a = std::max(sel_a, first), sel_b = std::min(sel_b, last);
  bool drew_selection = sel_a >= 0 && sel_b > sel_a;
  if (drew_selection) {
    // The rectangle includes its right edge, hence the - 1.
    int xa = x0 + tf_width(g, t, first, sel_a), xb = x0 + tf_width(g, t, first, sel_b) - 1;
    vgi_set_color_spec(g, e->color[TF_SLOT_SELECTION]);
    vgi_fill_rect(g, xa, box.first.y, xb, box.last.y);
    vgi_set_color_spec(g, e->color[TF_SLOT_SELECTED_TEXT]);
    // The selected part is drawn a second time over its highlight, at the x where the first pass
    // put it.
    std::string part = t.substr(static_cast<size_t>(sel_a), static_cast<size_t>(sel_b - sel_a));
    vgi_text(g, xa, baseline, part.c_str());
  }

  int cx = x0 + tf_width(g, t, first, std::clamp<int>(s->caret, first, last));
  bool window_focused = p && p->window && p->window->win && p->window->win->handle &&
                        plat::focusWindow() == p->window->win->handle;
  // A highlight takes the caret's place, and a window without the keyboard focus shows no caret.
  if (current && !drew_selection && p->caret_visible && window_focused) {
    vgi_set_color_spec(g, e->color[(s->flags & TEXTFIELD_ALT_CARET) ? TF_SLOT_ALT_CARET : TF_SLOT_CARET]);
    int y0 = box.first.y + 1, y1 = box.last.y - 1;
    vgi_line(g, cx, y0, cx, y1 + 1);
    vgi_line(g, cx - TF_CARET_TICK / 2, y0, cx + TF_CARET_TICK / 2 + 1, y0);
    vgi_line(g, cx - TF_CARET_TICK / 2, y1, cx + TF_CARET_TICK / 2 + 1, y1);
  }
  s->caret_x = static_cast<int16_t>(cx);
  // The view now follows the caret, so the request is settled.
  s->flags &= ~TEXTFIELD_FOLLOW_CARET;
  vgi_restore_color(g, saved);
}

void textfield_install_hooks() {
  // The hooks are plain functions without a context of their own, so what has to last between them
  // is kept in g_text_fields.
  PanelTextHooks& h = panel_text_hooks();
  h.key = tf_key_hook;
  h.press = tf_press_hook;
  h.follow = tf_follow_hook;
  h.focus_moved = tf_focus_moved;
  h.draw = tf_draw_hook;
  h.natural_size = tf_size_hook;
  h.refit = tf_refit_hook;
}

void textfield_reset() { reset_module_state(g_text_fields); }
