// The tables between the window system's key codes and the key symbols (X11
// keysym values) in which the program's key table, menus and accelerators
// are written: one row for every virtual key with a modifier state, one for
// every printable character. The window layer translates key presses and
// typed characters through them once the shell has registered them, and the
// menu bar builds its accelerators from them.
#pragma once
#include <cstdint>
#include <vector>

// Modifier states of the rows.
enum : int { KEYSYM_STATE_NONE = 0, KEYSYM_STATE_SHIFT = 1, KEYSYM_STATE_CONTROL = 4,
             KEYSYM_STATE_SHIFT_CONTROL = 5, KEYSYM_STATE_ALT = 8 };

struct VirtualKeyRow {
  int vkey;
  const char* vkey_name;
  int32_t keysym;
  const char* keysym_name;
  int state;
  const char* keycap;
};

struct CharacterRow {
  uint8_t character;
  int32_t keysym;
  const char* keysym_name;
  int state;
  char keycap[2];
};

constexpr int KEYSYM_VIRTUAL_KEY_ROWS = 243;
constexpr int KEYSYM_CHARACTER_ROWS = 191;

// The tables as they stand (sorted after the first lookup or
// keysym_sort_tables).
const VirtualKeyRow* keysym_virtual_key_table();
const CharacterRow* keysym_character_table();

// Sorts both tables once: by virtual key and, within one key, by
// descending state; the characters by character.
void keysym_sort_tables();
// The symbol of the first row of the key (character) whose state is the
// given one or 0; -1 when there is none.
int32_t keysym_from_virtual_key_table(int vkey, int state);
int32_t keysym_from_char_table(int character, int state);
// The reverse: the first row with the symbol whose state is 0 or the given
// one; -1 when there is none.
int keysym_to_virtual_key(int32_t keysym, int state);
int keysym_to_char(int32_t keysym, int state);

// Registers the tables as the window layer's key translation.
void keysym_install_tables();

// ---- accelerators ----

// Flags of an accelerator entry.
enum : uint8_t { ACCEL_VIRTUAL_KEY = 0x1, ACCEL_SHIFT = 0x4, ACCEL_CONTROL = 0x8, ACCEL_ALT = 0x10 };

struct AccelEntry {
  uint8_t flags;
  uint16_t key;
  uint16_t command;
};

// A growing list of entries (five at a time).
struct AccelList {
  std::vector<AccelEntry> entries;
};
constexpr int ACCEL_LIST_GROWTH = 5;

AccelList* accel_list_create();
// Appends the entry of the symbol and state (Shift 1, Control 4, Alt 8):
// on its virtual key, else on its character. 0, or -1 (with a debug line)
// when neither table knows the symbol.
int accel_list_add(AccelList* list, int32_t keysym, int state, int command);
void accel_list_free(AccelList* list);
// The one accelerator table, made from a list (which the caller then frees).
void accel_table_create(const AccelList* list);
bool accel_table_exists();
void accel_table_destroy();
// Back to unsorted tables and no accelerator table.
void keysym_tables_reset();
