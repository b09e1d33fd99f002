// Text inputs ("PTI") and text fields ("PTO", shown and selectable but not
// edited) over a buffer of the caller's: the edit state with its caret,
// shown range and selection, the editing and viewing keys, selection by
// pointer and by word, completion from a list of entries, the clipboard,
// the keyboard focus and the drawing. The window layer routes the keys,
// presses and focus moves of these elements here through its text hooks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "window/panels/panel_desc.h"

struct vgc;
struct PanelEvent;

// Edit flags of the state. A new state starts with TEXTFIELD_NEW_STATE.
enum : uint16_t {
  TEXTFIELD_CHANGED = 0x1,
  TEXTFIELD_REPLACE = 0x2,         // the whole text is selected; the next character replaces it
  TEXTFIELD_ALT_CARET = 0x4,       // the caret is drawn in the alternate colour
  TEXTFIELD_FOLLOW_CARET = 0x8,    // the view must follow the caret
  TEXTFIELD_INITIAL_10 = 0x10,
  TEXTFIELD_MORE_LEFT = 0x20,
  TEXTFIELD_MORE_RIGHT = 0x40,
  TEXTFIELD_MODE_1 = 0x100,        // the text field modes the builder gives
  TEXTFIELD_MODE_2 = 0x200,
  TEXTFIELD_INITIAL_400 = 0x400,
  TEXTFIELD_SELECTION = 0x1000,
  TEXTFIELD_NEW_STATE = 0x412,
};

// Key symbols the text fields know beyond the window layer's own.
enum : uint32_t {
  TEXTFIELD_XK_CLEAR = 0xFF0B,
  TEXTFIELD_XK_CANCEL = 0xFF69,
  TEXTFIELD_XK_KP_4 = 0xFFB4,
  TEXTFIELD_XK_KP_6 = 0xFFB6,
};
// Modifier bits that move the caret to an end; Control and Alt also make a
// character a command instead of text.
constexpr uint32_t TEXTFIELD_MOVE_MODIFIERS = 0x1 | 0x4 | 0x8;
constexpr uint32_t TEXTFIELD_COMMAND_MODIFIERS = 0x4 | 0x8;

// How a text input takes the focus: 1 selects the whole text, 2 toggles
// that, 4 selects it when the focus changes element, 8 pushes no focus
// entries.
enum : int {
  TEXTFIELD_FOCUS_SELECT_ALL = 1, TEXTFIELD_FOCUS_TOGGLE = 2, TEXTFIELD_FOCUS_SELECT_NEW = 4,
  TEXTFIELD_FOCUS_QUIET = 8,
};
// Focus entries: an entry of kind 20 with these extra flags goes out when
// the panel has a focus filter or the element asks for them.
constexpr uint32_t TEXTFIELD_EXTRA_FOCUS_ENTRIES = 0x10000;
constexpr int32_t TEXTFIELD_FOCUS_GAINED = 256, TEXTFIELD_FOCUS_LOST = 512;

// The blink of the caret: the window layer's caret timer.
constexpr uint32_t TEXTFIELD_CARET_TIMER = 34534;
constexpr uint32_t TEXTFIELD_CARET_MS = 500;

// Entries offered while typing, with the one that matched last (-1 none).
struct TextCompletion {
  const std::vector<std::string>* entries = nullptr;
  int match = -1;
};

struct TextEditState : PelTypeData {
  char* buffer = nullptr;   // the caller's; it holds capacity + 1 bytes
  int16_t capacity = 0;     // the most characters the text may hold
  int16_t visible = 0;      // characters the field is sized for
  int16_t caret = 0;
  int16_t caret_x = 0;      // where the caret was last drawn
  int16_t first_shown = 0, last_shown = 0;
  uint16_t flags = TEXTFIELD_NEW_STATE;
  int16_t selection_start = 0, selection_end = 0;  // inclusive
  int32_t text_width = 0;    // (visible + 1) digits
  int32_t digit_height = 0;
  Imgbox text_box{};         // the element's rectangle minus its inset
  TextCompletion completion;
};

// The state of a text input or field, null for any other element.
TextEditState* textfield_state(const pel* e);
// A fresh state over the buffer, owned by the element (and freed with it):
// visible characters the given number when 0 < it < capacity, else the
// capacity. Null for a missing element or buffer or a capacity below 0.
TextEditState* textfield_create_state(pel* e, char* buffer, int capacity, int visible);
// Sets the element's natural size from its visible characters; false when
// there are none to size by.
bool textfield_natural_size(pel* e);
void textfield_text_box(pel* e);

// The text's length: its characters up to the capacity.
int textfield_length(const TextEditState* s);
void textfield_set_caret(TextEditState* s, int position);
void textfield_clear(TextEditState* s);
void textfield_delete_selection(TextEditState* s);
// False when the character was refused: a control character, or a full
// buffer.
bool textfield_insert_char(TextEditState* s, uint16_t flags, int character);
void textfield_complete(TextEditState* s);
void textfield_copy_all(const TextEditState* s);
void textfield_copy_selection(const TextEditState* s);
bool textfield_paste(TextEditState* s, uint16_t flags);
// Printable: below 256 and no control character (the Windows-1252
// characters from 0x80 up are text).
bool textfield_is_printable(int character);

// The character boundary nearest a pointer x of the panel's window.
int textfield_char_at(vgc* g, const pel* e, const TextEditState* s, int x);
// The width of the shown text from the first shown character to a position.
int textfield_text_width(int position, const TextEditState* s, const char* text, vgc* g);

// 1 handled, 0 not, -1 an element without state or buffer. An active input
// edits; anything else only moves the caret and copies.
int textfield_key(vgc* g, pel* e, const PanelEvent* ev);
int textfield_key_edit(TextEditState* s, const PanelEvent* ev, bool secret);
int textfield_key_view(TextEditState* s, const PanelEvent* ev, bool secret);
// When the whole text fits, it is shown from its start; the caret goes to
// the selection's end, else to the text's end.
void textfield_fit_text(vgc* g, pel* e);

// Gives an active text input the focus (null takes it away); true when a
// focus entry was queued.
bool textfield_set_focus_pel(pnl* p, pel* e, int how);
bool textfield_focus_ident(pnl* p, int32_t ident);
// A press in a text element: the caret there, a word on a double click, or
// the start of a selection that follows the pointer until the release.
bool textfield_pointer(pnl* p, vgc* g, pel* e, const PanelEvent* ev);
void pel_draw_text_field(pnl* p, vgc* g, pel* e, bool full);

// Fills the window layer's text hooks (at start-up, and in tests).
void textfield_install_hooks();
// Forgets a pointer selection in progress.
void textfield_reset();
