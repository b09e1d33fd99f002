/*
 * Builds and searches two tables, one that maps virtual keys with modifier states to X11 key
 * symbols and one that does so for characters, and turns lists of symbols into the platform's
 * accelerators. One shared state object holds everything and is filled on first use. Lookups from
 * a key or character bisect, so they sort the tables first; the reverse lookups scan the rows in
 * whatever order they stand. Accelerator entries are resolved through the reverse lookups as a
 * list is filled, and the finished list is copied and handed to the platform.
 */
#include "shell/key_symbols.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/debug_log.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "window/commands/keysyms.h"
#include "window/startup/module_state.h"

namespace {

// Short forms for the state column below. N doubles as the fallback: lookups accept a row of state
// N whatever modifiers are asked for.
constexpr int N = KEYSYM_STATE_NONE, S = KEYSYM_STATE_SHIFT, C = KEYSYM_STATE_CONTROL,
              SC = KEYSYM_STATE_SHIFT_CONTROL;

// The key symbols of the rows (X11 keysym values).
enum : int32_t {
  kBackSpace = 0xFF08, kTab = 0xFF09, kClear = 0xFF0B, kReturn = 0xFF0D, kEscape = 0xFF1B,
  kHome = 0xFF50, kLeft = 0xFF51, kUp = 0xFF52, kRight = 0xFF53, kDown = 0xFF54, kPrior = 0xFF55,
  kNext = 0xFF56, kEnd = 0xFF57, kSelect = 0xFF60, kPrint = 0xFF61, kExecute = 0xFF62,
  kInsert = 0xFF63, kHelp = 0xFF6A, kDelete = 0xFFFF, kF1 = 0xFFBE, kKP0 = 0xFFB0,
  kBrokenBar = 0xA6,
};

// Windows virtual-key codes that have no name in the platform layer.
enum : int { kVkClear = 0x0C, kVkSelect = 0x29, kVkPrint = 0x2A, kVkExecute = 0x2B, kVkSnapshot = 0x2C };

// The rows that are not made by a rule, in table order.
const VirtualKeyRow kNamedRows[] = {
    {plat::vk::Back, "VK_BACK", kBackSpace, "XK_BackSpace", N, "Backspace"},
    {plat::vk::Tab, "VK_TAB", kTab, "XK_Tab", N, "Tab"},
    {kVkClear, "VK_CLEAR", kClear, "XK_Clear", N, "Clear"},
    {plat::vk::Return, "VK_RETURN", kReturn, "XK_Return", N, "Enter"},
    {plat::vk::Escape, "VK_ESCAPE", kEscape, "XK_Escape", N, "Escape"},
    {plat::vk::Prior, "VK_PRIOR", kPrior, "XK_Prior", N, "Page Up"},
    {plat::vk::Next, "VK_NEXT", kNext, "XK_Next", N, "Page Down"},
    {plat::vk::End, "VK_END", kEnd, "XK_End", N, "End"},
    {plat::vk::Home, "VK_HOME", kHome, "XK_Home", N, "Home"},
    {plat::vk::Left, "VK_LEFT", kLeft, "XK_Left", N, "Left arrow"},
    {plat::vk::Up, "VK_UP", kUp, "XK_Up", N, "Up arrow"},
    {plat::vk::Right, "VK_RIGHT", kRight, "XK_Right", N, "Right arrow"},
    {plat::vk::Down, "VK_DOWN", kDown, "XK_Down", N, "Down arrow"},
    {kVkSelect, "VK_SELECT", kSelect, "XK_Select", N, "Select"},
    {kVkPrint, "VK_PRINT", kPrint, "XK_Print", N, "Print"},
    {kVkExecute, "VK_EXECUTE", kExecute, "XK_Execute", N, "Execute"},
    {kVkSnapshot, "VK_SNAPSHOT", kPrint, "XK_Print", N, "Print Screen"},
    {plat::vk::Insert, "VK_INSERT", kInsert, "XK_Insert", N, "Insert"},
    {plat::vk::Delete, "VK_DELETE", kDelete, "XK_Delete", N, "Delete"},
    {plat::vk::Help, "VK_HELP", kHelp, "XK_Help", N, "Help"},
    {plat::vk::Space, "VK_SPACE", 0x20, "XK_space", N, "Space"},
    {plat::vk::Space, "VK_SPACE", 0x20, "XK_space", S, "Space"},
    {plat::vk::OemSemicolon, "VK_OEM_1", ';', "XK_semicolon", N, ";"},
    {plat::vk::OemPlus, "VK_OEM_PLUS", '=', "XK_equal", N, "="},
    {plat::vk::OemComma, "VK_OEM_COMMA", ',', "XK_comma", N, ","},
    {plat::vk::OemMinus, "VK_OEM_MINUS", '-', "XK_minus", N, "-"},
    {plat::vk::OemPeriod, "VK_OEM_PERIOD", '.', "XK_period", N, "."},
    {plat::vk::OemSlash, "VK_OEM_2", '/', "XK_slash", N, "/"},
    {plat::vk::OemBackquote, "VK_OEM_3", 0x27, "XK_apostrophe", N, "`"},
    {plat::vk::OemOpenBracket, "VK_OEM_4", '[', "XK_bracketleft", N, "["},
    {plat::vk::OemBackslash, "VK_OEM_5", '\\', "XK_backslash", N, "\\"},
    {plat::vk::OemCloseBracket, "VK_OEM_6", ']', "XK_bracketright", N, "]"},
    {plat::vk::OemQuote, "VK_OEM_7", '\'', "XK_apostrophe", N, "'"},
    {plat::vk::OemSemicolon, "VK_OEM_1", ':', "XK_colon", S, ":"},
    {plat::vk::OemPlus, "VK_OEM_PLUS", '+', "XK_plus", S, "+"},
    {plat::vk::OemComma, "VK_OEM_COMMA", '<', "XK_less", S, "<"},
    {plat::vk::OemMinus, "VK_OEM_MINUS", '_', "XK_underscore", S, "_"},
    {plat::vk::OemPeriod, "VK_OEM_PERIOD", '>', "XK_greater", S, ">"},
    {plat::vk::OemSlash, "VK_OEM_2", '?', "XK_question", S, "?"},
    {plat::vk::OemBackquote, "VK_OEM_3", '~', "XK_asciitilde", S, "~"},
    {plat::vk::OemOpenBracket, "VK_OEM_4", '{', "XK_braceleft", S, "{"},
    {plat::vk::OemBackslash, "VK_OEM_5", kBrokenBar, "XK_brokenbar", S, "|"},
    {plat::vk::OemCloseBracket, "VK_OEM_6", '}', "XK_braceright", S, "}"},
    {plat::vk::OemQuote, "VK_OEM_7", '"', "XK_quotedbl", S, "\""},
    {plat::vk::Decimal, "VK_DECIMAL", '.', "XK_period", N, "."},
};

constexpr const char* kShiftedDigits = ")!@#$%^&*(";

// Texts the rule-made rows point at, kept for the run.
struct RowTexts {
  std::string vkey_name, keysym_name, keycap;
};

// The tables, their texts and whether they are sorted; the accelerator
// table.
struct KeySymbolState {
  std::vector<VirtualKeyRow> keys;
  std::vector<CharacterRow> characters;
  // While the tables are built, entry i belongs to row i of keys. Once rows point into it the
  // vector must not grow, because a short string may keep its characters inside the string object
  // and they would move with it.
  std::vector<RowTexts> texts;
  bool sorted = false;
  // Kept apart from accel_entries, since a table made from an empty or null list still counts as
  // existing.
  bool accel_table = false;
  std::vector<AccelEntry> accel_entries;
};
KeySymbolState g_keysyms;

// Appends a row with null name pointers and, at the same index, its texts; build_tables fills the
// pointers in at its end.
void add_rule_row(int vkey, const std::string& vkey_name, int32_t keysym, const std::string& keysym_name,
                  int state, const std::string& keycap) {
  g_keysyms.texts.push_back({vkey_name, keysym_name, keycap});
  g_keysyms.keys.push_back({vkey, nullptr, keysym, nullptr, state, nullptr});
}

void build_tables() {
  KeySymbolState& k = g_keysyms;
  if (!k.keys.empty()) return;
  // The rows add up as 44 named ones, 24 function keys, 10 number pad digits, the decimal key, 40
  // for the digits, 104 for the letters and 20 for the number pad with Control: 243.
  k.texts.reserve(KEYSYM_VIRTUAL_KEY_ROWS);
  for (const VirtualKeyRow& r : kNamedRows) {
    if (r.vkey == plat::vk::Decimal) continue;  // with the number pad below
    k.keys.push_back(r);
    // An empty entry keeps the indexes of both vectors in step for a row that brings its own
    // literals.
    k.texts.push_back({});
  }
  for (int i = 0; i < 24; ++i) {
    std::string f = "F" + std::to_string(i + 1);
    add_rule_row(plat::vk::F1 + i, "VK_" + f, kF1 + i, "XK_" + f, N, f);
  }
  for (int i = 0; i < 10; ++i) {
    std::string d(1, char('0' + i));
    add_rule_row(plat::vk::Numpad0 + i, "VK_NUMPAD" + d, '0' + i, "XK_" + d, N, d);
  }
  // VK_DECIMAL must stay the last row of kNamedRows, as it is fetched by position here; the loop
  // above left it out.
  k.keys.push_back(kNamedRows[std::size(kNamedRows) - 1]);
  k.texts.push_back({});
  for (int i = 0; i < 10; ++i) {
    std::string d(1, char('0' + i)), shifted(1, kShiftedDigits[i]);
    // Control alone keeps the plain symbol and Shift selects the shifted one, with or without
    // Control: key '1' gives '1', '1', '!' and '!' for the four states.
    add_rule_row('0' + i, "VK_" + d, '0' + i, "XK_" + d, N, d);
    add_rule_row('0' + i, "VK_" + d, '0' + i, "XK_" + d, C, d);
    add_rule_row('0' + i, "VK_" + d, kShiftedDigits[i], "XK_" + shifted, S, shifted);
    add_rule_row('0' + i, "VK_" + d, kShiftedDigits[i], "XK_" + shifted, SC, shifted);
  }
  for (int i = 0; i < 26; ++i) {
    std::string lower(1, char('a' + i)), upper(1, char('A' + i));
    add_rule_row('A' + i, "VK_" + upper, 'a' + i, "XK_" + lower, N, lower);
    add_rule_row('A' + i, "VK_" + upper, 'a' + i, "XK_" + lower, C, upper);
    add_rule_row('A' + i, "VK_" + upper, 'A' + i, "XK_" + upper, S, upper);
    add_rule_row('A' + i, "VK_" + upper, 'A' + i, "XK_" + upper, SC, upper);
  }
  for (int i = 0; i < 10; ++i) {
    std::string d(1, char('0' + i));
    // Only with Control do the number pad digits get symbols of their own, 0xFFB0 to 0xFFB9; with
    // Shift alone a lookup falls back to the plain digit row added above.
    for (int state : {C, SC})
      add_rule_row(plat::vk::Numpad0 + i, "VK_NUMPAD" + d, kKP0 + i, "XK_KP_" + d, state, "Numpad " + d);
  }
  // The texts are in place now: point the rule-made rows at them.
  for (size_t i = 0; i < k.keys.size(); ++i)
    if (!k.keys[i].vkey_name) {
      // This has to happen before any sort, while row i and text i still belong together. A null
      // vkey_name marks the rows that need it.
      k.keys[i].vkey_name = k.texts[i].vkey_name.c_str();
      k.keys[i].keysym_name = k.texts[i].keysym_name.c_str();
      k.keys[i].keycap = k.texts[i].keycap.c_str();
    }
  for (int c = 0x20; c <= 0xFF; ++c) {
    // Skips the control codes 0x7F to 0x9F. That leaves 95 rows below them and 96 above, the 191
    // of KEYSYM_CHARACTER_ROWS.
    if (c > 0x7E && c < 0xA0) continue;
    k.characters.push_back({uint8_t(c), c, "", N, {char(c), 0}});
  }
}

void ensure_sorted() {
  build_tables();
  if (!g_keysyms.sorted) keysym_sort_tables();
}

// The first row of the run of rows with the key (rows sorted by key),
// found by bisection; the end when there is none.
template <typename Row, typename KeyOf>
size_t first_row_of(const std::vector<Row>& rows, int key, KeyOf key_of) {
  size_t lo = 0, hi = rows.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int k = key_of(rows[mid]);
    // Bisection may land anywhere in a run of equal keys, so the walk back is needed to reach its
    // first row.
    if (k == key) {
      while (mid > 0 && key_of(rows[mid - 1]) == key) --mid;
      return mid;
    }
    if (k < key) lo = mid + 1;
    else hi = mid;
  }
  return rows.size();
}

int32_t forward_layer_vkey(int vkey, uint32_t state) { return keysym_from_virtual_key_table(vkey, int(state)); }
int32_t forward_layer_char(uint8_t ch, uint32_t state) { return keysym_from_char_table(ch, int(state)); }

const KeysymTranslation kTranslation = {&forward_layer_vkey, &forward_layer_char};

}  // namespace

// The array has no end mark; its length is KEYSYM_VIRTUAL_KEY_ROWS. A later sort reorders the rows
// under a pointer handed out earlier.
const VirtualKeyRow* keysym_virtual_key_table() {
  build_tables();
  return g_keysyms.keys.data();
}

const CharacterRow* keysym_character_table() {
  build_tables();
  return g_keysyms.characters.data();
}

void keysym_sort_tables() {
  build_tables();
  KeySymbolState& k = g_keysyms;
  if (k.sorted) return;
  // Descending state puts the N row last within a key, so that a lookup meets an exact modifier
  // match before the fallback. For the A key the states stand as 5, 4, 1, 0.
  std::stable_sort(k.keys.begin(), k.keys.end(), [](const VirtualKeyRow& a, const VirtualKeyRow& b) {
    return a.vkey != b.vkey ? a.vkey < b.vkey : a.state > b.state;
  });
  std::stable_sort(k.characters.begin(), k.characters.end(),
                   [](const CharacterRow& a, const CharacterRow& b) { return a.character < b.character; });
  k.sorted = true;
}

// Walks the run of rows for the key and takes the first of the given state or N. For the A key,
// state 1 yields 'A' from the Shift row, while state 8 (Alt) has no row of its own and yields 'a'
// from the N row.
int32_t keysym_from_virtual_key_table(int vkey, int state) {
  ensure_sorted();
  const auto& rows = g_keysyms.keys;
  for (size_t i = first_row_of(rows, vkey, [](const VirtualKeyRow& r) { return r.vkey; });
       i < rows.size() && rows[i].vkey == vkey; ++i)
    if (rows[i].state == state || rows[i].state == N) return rows[i].keysym;
  return -1;
}

int32_t keysym_from_char_table(int character, int state) {
  ensure_sorted();
  const auto& rows = g_keysyms.characters;
  for (size_t i = first_row_of(rows, character, [](const CharacterRow& r) { return int(r.character); });
       i < rows.size() && rows[i].character == character; ++i)
    if (rows[i].state == state || rows[i].state == N) return rows[i].keysym;
  return -1;
}

// Takes the first match in the present row order, so where several keys carry a symbol the order
// decides which is returned. An N row answers for any state, but a shifted symbol needs its state:
// 'A' with state 0 finds no key and gives -1.
int keysym_to_virtual_key(int32_t keysym, int state) {
  build_tables();
  for (const VirtualKeyRow& r : g_keysyms.keys)
    if (r.keysym == keysym && (r.state == N || r.state == state)) return r.vkey;
  return -1;
}

int keysym_to_char(int32_t keysym, int state) {
  build_tables();
  for (const CharacterRow& r : g_keysyms.characters)
    if (r.keysym == keysym && (r.state == N || r.state == state)) return r.character;
  return -1;
}

void keysym_install_tables() {
  keysym_sort_tables();
  keysym_set_translation(&kTranslation);
}

AccelList* accel_list_create() {
  auto* list = new AccelList;
  list->entries.reserve(ACCEL_LIST_GROWTH);
  return list;
}

int accel_list_add(AccelList* list, int32_t keysym, int state, int command) {
  if (!list) return -1;
  // The key table is tried first. The symbol 'c' with state 4 becomes key 0x43 with the flags 0x1
  // and 0x8, together 0x9; a symbol that no key row has, such as 0xE9, is stored as a character
  // with ACCEL_VIRTUAL_KEY left off.
  int key = keysym_to_virtual_key(keysym, state);
  uint8_t flags = ACCEL_VIRTUAL_KEY;
  if (key < 0) {
    key = keysym_to_char(keysym, state);
    flags = 0;
  }
  if (key < 0) {
    dbg_printf("%s(): Unknown xk to vk: keysym 0x%x state 0x%x\n", "accel_list_add", unsigned(keysym),
               unsigned(state));
    return -1;
  }
  if (state & KEYSYM_STATE_SHIFT) flags |= ACCEL_SHIFT;
  if (state & KEYSYM_STATE_CONTROL) flags |= ACCEL_CONTROL;
  if (state & KEYSYM_STATE_ALT) flags |= ACCEL_ALT;
  if (list->entries.size() == list->entries.capacity())
    list->entries.reserve(list->entries.size() + ACCEL_LIST_GROWTH);
  list->entries.push_back({flags, uint16_t(key), uint16_t(command)});
  return 0;
}

void accel_list_free(AccelList* list) { delete list; }

void accel_table_create(const AccelList* list) {
  KeySymbolState& k = g_keysyms;
  // A copy, so the caller's list may be freed straight afterwards. A null list gives an empty
  // table.
  k.accel_entries = list ? list->entries : std::vector<AccelEntry>{};
  k.accel_table = true;
  // The platform's table takes keys; a character entry is matched by the
  // key that types it.
  std::vector<plat::Accelerator> table;
  for (const AccelEntry& e : k.accel_entries) {
    plat::Accelerator a;
    a.vkey = e.key;
    if (!(e.flags & ACCEL_VIRTUAL_KEY)) {
      int vkey = keysym_to_virtual_key(e.key, N);
      // A character without a key row of state N is left out of the platform's table; its entry
      // stays in accel_entries.
      if (vkey < 0) continue;
      a.vkey = vkey;
    }
    if (e.flags & ACCEL_SHIFT) a.modifiers |= plat::mod::Shift;
    if (e.flags & ACCEL_CONTROL) a.modifiers |= plat::mod::Control;
    if (e.flags & ACCEL_ALT) a.modifiers |= plat::mod::Alt;
    a.commandId = e.command;
    table.push_back(a);
  }
  plat::setAccelerators(table);
}

bool accel_table_exists() { return g_keysyms.accel_table; }

void accel_table_destroy() {
  if (!g_keysyms.accel_table) return;
  g_keysyms.accel_table = false;
  g_keysyms.accel_entries.clear();
  plat::setAccelerators({});
}

void keysym_tables_reset() {
  // Must come before the reset: once accel_table is cleared, accel_table_destroy returns early and
  // the platform would not be told to drop its accelerators.
  accel_table_destroy();
  reset_module_state(g_keysyms);
}
