// The key table: which command each key with its modifiers runs, the keycap
// texts that menus and the keyboard layout show, and the layout listing.
// Keys are X11 keysym values; states are 1 Shift, 4 Control, 8 Alt.
#pragma once
#include <cstdint>
#include <string>

struct KeyBinding {
  int32_t keysym;
  int32_t state;
  int32_t code;  // 0: nothing bound
};

enum : int32_t { KEY_SHIFT = 1, KEY_CONTROL = 4, KEY_ALT = 8 };

constexpr int KEY_TABLE_ROWS = 97;

// The program's own key table (sorted once keysym_sort_table has run on it).
KeyBinding* key_table();

// Keeps the table for the lookups below and sorts it by keysym, then state.
int keysym_sort_table(KeyBinding* table, int count);
// Back to the program's own table.
void keysym_table_reset();
// The row of a keysym and state, or null.
const KeyBinding* keysym_lookup(int32_t keysym, int32_t state);
// "Ctrl+", "Shift+", "Alt+" as the state has them and the keycap; "Unknown."
// for no binding or an unknown keysym. One static buffer.
const char* keysym_keycap(const KeyBinding* binding);
// The keycap text of a keysym alone, or null.
const char* keysym_keycap_text(int32_t keysym);
// For the binding's code: the first row without modifiers or with Shift
// only, else the last row with other modifiers. 0 found, -1 none.
int keysym_find_binding(KeyBinding* binding);
// The keyboard layout listing.
int keysym_list_layout(std::string* out);
