/*
 * Turns a key and its modifier bits into a command code, finds the key for a given code, and
 * writes keys out as text for menus and a printed layout. The lookups work on one shared table
 * pointer and count, which start at the built-in rows and move when a caller registers its own
 * array. That array is borrowed and sorted in place, so it has to outlive its use here. The exact
 * lookup halves a sorted range, while the search by code and the listing walk the rows in order.
 * Keycap texts come from a separate list, built once, in which the first row of a keysym wins.
 */
#include "window/commands/key_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "foundation/debug_log.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"

namespace {

// The states are bits and combine with |, so C | S is 5 and S | A is 9.
constexpr int32_t C = KEY_CONTROL, S = KEY_SHIFT, A = KEY_ALT;
constexpr int32_t kEscape = 0xFF1B, kHome = 0xFF50, kLeft = 0xFF51, kUp = 0xFF52,
                  kRight = 0xFF53, kDown = 0xFF54, kPageUp = 0xFF55, kPageDown = 0xFF56,
                  kEnd = 0xFF57;
// Function keys are numbered from 1 and their keysyms run on without gaps: F(1) is 0xFFBE and
// F(12) is 0xFFC9.
constexpr int32_t F(int n) { return 0xFFBE + n - 1; }

// The rows stand in ascending order of keysym, then state, which keysym_lookup relies on even
// before keysym_sort_table has run; keep a new row in its place. A row with code 0 is still found
// by a lookup, so a non-null result alone does not mean that a command is bound.
KeyBinding g_default_table[] = {
    {'!', C | S, 2035}, {'#', C | S, 2037}, {'$', C | S, 2038},
    {'1', C, 2144}, {'1', C | S, 2027}, {'1', A, 2031},
    {'2', C, 2145}, {'2', C | S, 2028}, {'2', A, 2032},
    {'3', C, 2146}, {'3', C | S, 2029}, {'3', A, 2033},
    {'4', C, 2143}, {'4', C | S, 2030}, {'4', A, 2034},
    {'@', C | S, 2036},
    {'a', C, 7570}, {'b', C, 2147}, {'f', C, 1549}, {'g', C, 2116}, {'i', C, 332},
    {'o', C, 7502}, {'p', C, 2118}, {'q', C, 7561}, {'s', C, 7511}, {'t', C, 2134},
    {'y', C, 7530},
    {kEscape, 0, 2100},
    {kHome, 0, 2127}, {kHome, S, 2131},
    {kLeft, 0, 2089}, {kLeft, S, 2093}, {kLeft, A, 2125}, {kLeft, S | A, 2129},
    {kUp, 0, 2091}, {kUp, S, 2095}, {kUp, A, 2127}, {kUp, S | A, 2131},
    {kRight, 0, 2090}, {kRight, S, 2094}, {kRight, A, 2126}, {kRight, S | A, 2130},
    {kDown, 0, 2092}, {kDown, S, 2096}, {kDown, A, 2128}, {kDown, S | A, 2132},
    {kPageUp, 0, 2091}, {kPageUp, S, 6004}, {kPageDown, 0, 2092}, {kPageDown, S, 6005},
    {kEnd, 0, 2128}, {kEnd, S, 2132},
    {F(1), 0, 2041}, {F(1), S, 2042}, {F(1), C, 7572}, {F(1), A, 7572},
    {F(2), 0, 2039}, {F(2), S, 2116}, {F(2), C, 2052}, {F(2), A, 2050},
    {F(3), 0, 2056}, {F(3), S, 2061}, {F(3), C, 2106}, {F(3), A, 2062},
    {F(4), 0, 2100}, {F(4), S, 2101}, {F(4), C, 7571}, {F(4), A, 7540},
    {F(5), 0, 3502}, {F(5), C, 3512},
    {F(6), 0, 3561}, {F(6), S, 1525}, {F(6), C, 6010}, {F(6), A, 3541},
    {F(7), 0, 4662}, {F(7), S, 4671}, {F(7), C, 4740}, {F(7), A, 3526},
    {F(8), 0, 4680}, {F(8), S, 4690}, {F(8), C, 3530}, {F(8), A, 4505},
    {F(9), 0, 4543}, {F(9), C, 1531}, {F(9), A, 1530},
    {F(10), 0, 6006}, {F(10), S, 6003}, {F(10), C, 6004}, {F(10), A, 6005},
    {F(11), 0, 7573}, {F(11), S, 7574}, {F(11), C, 0}, {F(11), A, 0},
    {F(12), 0, 106}, {F(12), S, 7530}, {F(12), C, 0}, {F(12), A, 0},
};
// KeyTableState takes KEY_TABLE_ROWS as its starting count, so the constant has to change together
// with the rows.
static_assert(sizeof g_default_table / sizeof g_default_table[0] == KEY_TABLE_ROWS);

// The key table in use: the program's own until another is registered.
struct KeyTableState {
  // Borrowed, never freed here; a registered array stays the caller's.
  KeyBinding* table = g_default_table;
  int count = KEY_TABLE_ROWS;
};
KeyTableState g_keys;

// The text is not owned: it points to a literal or to the static buffers made in keycaps().
struct Keycap {
  int32_t keysym;
  const char* text;
};

// The keycap rows after the printable characters, in table order. Later rows
// that repeat a keysym under another name are never its keycap; they matter
// only to the order of the layout listing.
const Keycap kNamedKeycaps[] = {
    {0xFFFFFF, "VoidSymbol"}, {0xFF08, "BackSpace"}, {0xFF09, "Tab"}, {0xFF0A, "Linefeed"},
    {0xFF0B, "Clear"}, {0xFF0D, "Enter"}, {0xFF13, "Pause"}, {0xFF14, "Scroll_Lock"},
    {0xFF1B, "Escape"}, {0xFFFF, "Delete"}, {0xFF50, "Home"}, {0xFF51, "Left"}, {0xFF52, "Up"},
    {0xFF53, "Right"}, {0xFF54, "Down"}, {0xFF55, "Page Up"}, {0xFF56, "Page Down"},
    {0xFF57, "End"}, {0xFF58, "Begin"}, {0xFF60, "Select"}, {0xFF61, "Print"},
    {0xFF62, "Execute"}, {0xFF63, "Insert"}, {0xFF65, "Undo"}, {0xFF66, "Redo"},
    {0xFF67, "Menu"}, {0xFF68, "Find"}, {0xFF69, "Cancel"}, {0xFF6A, "Help"}, {0xFF6B, "Break"},
    {0xFF7E, "Mode_switch"}, {0xFF7F, "Num_Lock"}, {0xFF80, "Keypad Space"},
    {0xFF89, "Keypad Tab"}, {0xFF8D, "Keypad Enter"}, {0xFF91, "Keypad F1"},
    {0xFF92, "Keypad F2"}, {0xFF93, "Keypad F3"}, {0xFF94, "Keypad F4"}, {0xFFBD, "Keypad ="},
    {0xFFAA, "Keypad *"}, {0xFFAB, "Keypad +"}, {0xFFAC, "Keypad Separator"},
    {0xFFAD, "Keypad -"}, {0xFFAE, "Keypad ."}, {0xFFAF, "Keypad /"}, {0xFFB0, "Keypad 0"},
    {0xFFB1, "Keypad 1"}, {0xFFB2, "Keypad 2"}, {0xFFB3, "Keypad 3"}, {0xFFB4, "Keypad 4"},
    {0xFFB5, "Keypad 5"}, {0xFFB6, "Keypad 6"}, {0xFFB7, "Keypad 7"}, {0xFFB8, "Keypad 8"},
    {0xFFB9, "Keypad 9"}, {0xFFBE, "F1"}, {0xFFBF, "F2"}, {0xFFC0, "F3"}, {0xFFC1, "F4"},
    {0xFFC2, "F5"}, {0xFFC3, "F6"}, {0xFFC4, "F7"}, {0xFFC5, "F8"}, {0xFFC6, "F9"},
    {0xFFC7, "F10"}, {0xFFC8, "F11"}, {0xFFC9, "F12"}, {0xFFCA, "F13"}, {0xFFCB, "F14"},
    {0xFFCC, "F15"}, {0xFFCD, "F16"}, {0xFFCE, "F17"}, {0xFFCF, "F18"}, {0xFFD0, "F19"},
    {0xFFD1, "F20"}, {0xFFD2, "Pause"}, {0xFFD3, "Print Screen"}, {0xFFD4, "Scroll Lock"},
    {0xFFD5, "Keypad -"}, {0xFFD6, "Keypad /"}, {0xFFD7, "Keypad *"}, {0xFFD8, "Keypad 7"},
    {0xFFD9, "R8"}, {0xFFDA, "Keypad 9"}, {0xFFDB, "R10"}, {0xFFDC, "Keypad 5"},
    {0xFFDD, "R12"}, {0xFFDE, "Keypad 1"}, {0xFFDF, "R14"}, {0xFFE0, "Keypad 3"},
    {0xFF10, "F11"}, {0xFF11, "F12"}, {0xFFE1, "Shift_L"}, {0xFFE2, "Shift_R"},
    {0xFFE3, "Control_L"}, {0xFFE4, "Control_R"}, {0xFFE5, "Caps_Lock"},
    {0xFFE6, "Shift_Lock"}, {0xFFE7, "Meta_L"}, {0xFFE8, "Meta_R"}, {0xFFE9, "Alt_L"},
    {0xFFEA, "Alt_R"}, {0xFFEB, "Super_L"}, {0xFFEC, "Super_R"}, {0xFFED, "Hyper_L"},
    {0xFFEE, "Hyper_R"},
    // Second names.
    {0x27, "`"}, {0x60, "'"}, {0xFF7E, "Alt Graph"}, {0xFFCA, "Props"}, {0xFFCB, "Undo"},
    {0xFFCC, "Front"}, {0xFFCD, "Copy"}, {0xFFCE, "Open"}, {0xFFCF, "Paste"},
    {0xFFD0, "Find"}, {0xFFD1, "Cut"}, {0xFFD2, "Pause"}, {0xFFD3, "Print Screen"},
    {0xFFD4, "Scroll Lock"}, {0xFFD5, "Keypad -"}, {0xFFD6, "Keypad /"}, {0xFFD7, "Keypad *"},
    {0xFFD8, "Keypad 7"}, {0xFFD9, "Keypad 8"}, {0xFFDA, "Keypad 9"}, {0xFFDB, "Keypad 4"},
    {0xFFDC, "Keypad 5"}, {0xFFDD, "Keypad 6"}, {0xFFDE, "Keypad 1"}, {0xFFDF, "Keypad 2"},
    {0xFFE0, "Keypad 3"},
};
// With the 95 printable characters the table has 228 rows.
static_assert(std::size(kNamedKeycaps) == 228 - (0x7E - 0x20 + 1));

// The full keycap table: the printable characters first, then the named keys.
const std::vector<Keycap>& keycaps() {
  // Built on the first call and unchanged afterwards, so pointers into the rows and their texts
  // stay valid.
  static const std::vector<Keycap> rows = [] {
    // Static because the rows keep only pointers into it; each of the 95 characters needs two
    // bytes, itself and the terminator.
    static char printable[0x7F - 0x20][2];
    std::vector<Keycap> v;
    for (int k = 0x20; k <= 0x7E; ++k) {
      char* text = printable[k - 0x20];
      // Letters are shown as capitals, so the keysyms 0x61 and 0x41 both have the keycap "A".
      text[0] = static_cast<char>(k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k);
      text[1] = '\0';
      v.push_back({k, k == 0x5E ? "asciicircum" : text});
    }
    // The named rows come second so that a printable character keeps its own text: 0x27 is found
    // as the apostrophe before the later row that calls it "`".
    for (const Keycap& k : kNamedKeycaps) v.push_back(k);
    return v;
  }();
  return rows;
}

// The code takes no part in the order, so two rows with the same keysym and state count as equal.
// Up without modifiers (0xFF52, 0) sorts before Up with Shift (0xFF52, 1).
bool binding_less(const KeyBinding& a, const KeyBinding& b) {
  return a.keysym != b.keysym ? a.keysym < b.keysym : a.state < b.state;
}

}  // namespace

// This is the built-in array even while another table is registered, and changes made through the
// pointer act on the shared rows.
KeyBinding* key_table() { return g_default_table; }

// Only the pointer and the count belong to g_keys; edits made to the rows of the built-in table
// stay.
void keysym_table_reset() { reset_module_state(g_keys); }

// A null table is registered with count 0, after which lookups find nothing and the listing has no
// key rows.
int keysym_sort_table(KeyBinding* table, int count) {
  g_keys.table = table;
  g_keys.count = table ? count : 0;
  // The sort is stable, so among rows with the same keysym and state the one registered first
  // stays first, and that is the one keysym_lookup returns.
  if (g_keys.count > 1) std::stable_sort(g_keys.table, g_keys.table + g_keys.count, binding_less);
  return 0;
}

// The state has to match exactly, so a caller must strip any modifier bits that the table does not
// use.
const KeyBinding* keysym_lookup(int32_t keysym, int32_t state) {
  KeyBinding key{keysym, state, 0};
  KeyBinding* end = g_keys.table + g_keys.count;
  KeyBinding* it = std::lower_bound(g_keys.table, end, key, binding_less);
  // lower_bound gives the first row that is not less than the key, which need not be equal. Left
  // with Control (0xFF51, 4) lands on the built-in row (0xFF51, 8), and the state test turns that
  // into null. The end test comes first because the end must not be read.
  if (it == end || it->keysym != keysym || it->state != state) return nullptr;
  return it;
}

// The scan stops at the first row of a keysym, so 0xFFCA gives "F13" and not its second name
// "Props".
const char* keysym_keycap_text(int32_t keysym) {
  for (const Keycap& k : keycaps())
    if (k.keysym == keysym) return k.text;
  return nullptr;
}

const char* keysym_keycap(const KeyBinding* binding) {
  // The next successful call overwrites this text, so a caller that needs two keycaps at once has
  // to copy the first.
  static char buffer[64];
  if (!binding) return "Unknown.";
  const char* cap = keysym_keycap_text(binding->keysym);
  if (!cap) {
    dbg_printf("%s(): Unknown keysym(0x%x): cannot find keycap string.\n", dbg_default_tag,
               static_cast<unsigned>(binding->keysym));
    return "Unknown.";
  }
  // The prefixes have a fixed order whatever the key: '1' with state 5 becomes "Ctrl+Shift+1". All
  // three prefixes and the longest keycap, "Keypad Separator", take 31 characters, well within the
  // buffer.
  std::snprintf(buffer, sizeof buffer, "%s%s%s%s", (binding->state & KEY_CONTROL) ? "Ctrl+" : "",
                (binding->state & KEY_SHIFT) ? "Shift+" : "", (binding->state & KEY_ALT) ? "Alt+" : "",
                cap);
  return buffer;
}

// Only the code is read from the binding; keysym and state are results and stay untouched when -1
// is returned. In the built-in table code 2116 passes over Control+G and gives Shift+F2.
int keysym_find_binding(KeyBinding* binding) {
  if (!binding) return -1;
  const KeyBinding* other = nullptr;
  for (int i = 0; i < g_keys.count; ++i) {
    const KeyBinding& row = g_keys.table[i];
    if (row.code != binding->code) continue;
    if (row.state == 0 || row.state == KEY_SHIFT) {
      binding->keysym = row.keysym;
      binding->state = row.state;
      return 0;
    }
    // Each further match replaces the one before, so the last stands: code 7572 is on F1 with
    // Control and then with Alt, and the result is Alt.
    other = &row;
  }
  if (!other) return -1;
  binding->keysym = other->keysym;
  binding->state = other->state;
  return 0;
}

int keysym_list_layout(std::string* out) {
  if (!out) return -1;
  out->clear();
  // One flag for each table row, shared by all three sections, so that the closing loop can tell
  // which rows no section has shown.
  std::vector<bool> printed(static_cast<std::size_t>(g_keys.count), false);
  char line[256];
  const char* rule = "-------------------------";
  // The three sections cover the states 0, 1, 8, 4, 9 and 5. A row with Control and Alt together
  // fits none of them and ends up in the closing list.
  struct Section {
    const char* first;
    const char* second;
    int32_t s1, s2;
  } sections[] = {{"Unmodified", "Shift", 0, KEY_SHIFT},
                  {"Alternate", "Control", KEY_ALT, KEY_CONTROL},
                  {"Shift-Alternate", "Shift-Control", KEY_SHIFT | KEY_ALT, KEY_SHIFT | KEY_CONTROL}};
  // The unprinted binding of a keysym and state; a second one is reported.
  auto take = [&](int32_t keysym, int32_t state) -> const KeyBinding* {
    const KeyBinding* found = nullptr;
    for (int i = 0; i < g_keys.count; ++i) {
      if (g_keys.table[i].keysym != keysym || g_keys.table[i].state != state || printed[i]) continue;
      if (found) {
        dbg_printf("%s(): keysym 0x%x duplicated.\n", dbg_default_tag, static_cast<unsigned>(keysym));
        continue;
      }
      // Only the row taken is marked. A duplicate stays unmarked and is not lost: a second row for
      // Control+A would appear at the end as keysym 0x61.
      found = &g_keys.table[i];
      printed[i] = true;
    }
    return found;
  };
  // A missing binding and a binding without menu text look the same in the listing.
  auto name = [](const KeyBinding* b) -> const char* {
    if (!b) return "--";
    const char* text = fun_menu_text(b->code);
    return text && *text ? text : "--";
  };
  for (const Section& s : sections) {
    out->append("\n");
    std::snprintf(line, sizeof line, " %-12.12s | %-25.25s | %-25.25s \n", "Key", s.first, s.second);
    out->append(line);
    // The precision in the format cuts the one string of dashes to the width of each column.
    std::snprintf(line, sizeof line, " %-12.12s | %-25.25s | %-25.25s \n", rule, rule, rule);
    out->append(line);
    // No keycap has a negative keysym, so the first row is never taken for a repeat.
    int32_t previous = -1;
    for (const Keycap& k : keycaps()) {
      if (k.keysym == previous) continue;
      previous = k.keysym;
      // Both columns are taken before the test for an empty line, so each row found is marked.
      // Control+A gets no line in the first section; in the second it has "--" under Alternate and
      // its menu text under Control.
      const KeyBinding* a = take(k.keysym, s.s1);
      const KeyBinding* b = take(k.keysym, s.s2);
      if (!a && !b) continue;
      std::snprintf(line, sizeof line, " %-12.12s | %-25.25s | %-25.25s \n", k.text, name(a), name(b));
      out->append(line);
    }
  }
  // What remains are keysyms without a keycap, states outside the six columns, and duplicates.
  for (int i = 0; i < g_keys.count; ++i)
    if (!printed[i]) {
      std::snprintf(line, sizeof line, "Keysym not reported above: 0x%x\n",
                    static_cast<unsigned>(g_keys.table[i].keysym));
      out->append(line);
    }
  return 0;
}
