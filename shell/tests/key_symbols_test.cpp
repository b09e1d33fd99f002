// The key-symbol tables: lookups both ways, the rows the window layer's
// key presses go through once the shell registers them, and accelerators
// made from key symbols.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "platform/menu.h"
#include "platform/message.h"
#include "shell/key_symbols.h"
#include "window/commands/keysyms.h"

namespace {

// The translation and the tables are global, so each test gives back the window layer's own
// translation and resets the tables for the next one.
class KeySymbols : public ::testing::Test {
 protected:
  void TearDown() override {
    keysym_set_translation(nullptr);
    keysym_tables_reset();
  }
};

TEST_F(KeySymbols, TheTablesHoldOneRowForEveryKeyStateAndCharacter) {
  keysym_sort_tables();
  std::set<std::pair<int, int>> keys;
  const VirtualKeyRow* rows = keysym_virtual_key_table();
  for (int i = 0; i < KEYSYM_VIRTUAL_KEY_ROWS; ++i) {
    // insert reports false in `second` when the pair of key and state was already there, which
    // makes a duplicate row fail.
    EXPECT_TRUE(keys.insert({rows[i].vkey, rows[i].state}).second)
        << "key 0x" << std::hex << rows[i].vkey << " state " << rows[i].state << " twice";
    ASSERT_NE(rows[i].keycap, nullptr);
    EXPECT_NE(std::string(rows[i].keycap), "") << rows[i].vkey_name;
    if (i > 0) {
      // Sorted by key, and within one key by descending state.
      EXPECT_TRUE(rows[i - 1].vkey < rows[i].vkey ||
                  (rows[i - 1].vkey == rows[i].vkey && rows[i - 1].state > rows[i].state))
          << i;
    }
  }
  const CharacterRow* chars = keysym_character_table();
  for (int i = 0; i < KEYSYM_CHARACTER_ROWS; ++i) {
    EXPECT_EQ(chars[i].keysym, chars[i].character);
    // char may be signed, which would make characters from 0x80 on negative; the cast brings them
    // back to the range 0x80 to 0xFF.
    EXPECT_EQ(uint8_t(chars[i].keycap[0]), chars[i].character);
    if (i > 0) {
      EXPECT_LT(chars[i - 1].character, chars[i].character);
    }
  }
  // With the strict ascent checked above, the first and last rows bound the table to 0x20 to 0xFF.
  // It may have gaps: 0x7F, for one, has no row.
  EXPECT_EQ(chars[0].character, 0x20);
  EXPECT_EQ(chars[KEYSYM_CHARACTER_ROWS - 1].character, 0xFF);
}

struct ForwardCase {
  const char* what;
  int vkey;
  int state;
  // The expected symbol, or -1 when the key has no row.
  int32_t keysym;
};

TEST_F(KeySymbols, KeysAndStatesGiveTheirSymbols) {
  // A state without a row of its own falls back to the key's plain row, and a key without any row
  // gives -1. The function keys run in step with their symbols: F12 is F1 + 11 and 0xFFBE + 11 is
  // 0xFFC9; F24 is F1 + 23 and gives 0xFFD5.
  const ForwardCase cases[] = {
      {"Print Screen gives the Print symbol", 0x2C, 0, 0xFF61},
      {"Print gives the Print symbol", 0x2A, 0, 0xFF61},
      {"Delete", plat::vk::Delete, 0, 0xFFFF},
      {"Control+A is the lower-case symbol", 'A', KEYSYM_STATE_CONTROL, 'a'},
      {"Control+Shift+A is the upper-case symbol", 'A', KEYSYM_STATE_SHIFT_CONTROL, 'A'},
      {"Shift+A", 'A', KEYSYM_STATE_SHIFT, 'A'},
      {"Alt+A has no row of its own: the plain row", 'A', KEYSYM_STATE_ALT, 'a'},
      {"Shift+F1 has no row of its own: F1", plat::vk::F1, KEYSYM_STATE_SHIFT, 0xFFBE},
      {"F12", plat::vk::F1 + 11, 0, 0xFFC9},
      {"F24", plat::vk::F1 + 23, 0, 0xFFD5},
      {"Shift+1 is the exclamation mark", '1', KEYSYM_STATE_SHIFT, '!'},
      {"Control+Shift+2 is the at sign", '2', KEYSYM_STATE_SHIFT_CONTROL, '@'},
      {"Control+0 is the digit", '0', KEYSYM_STATE_CONTROL, '0'},
      {"the key of the grave accent gives the apostrophe", plat::vk::OemBackquote, 0, 0x27},
      {"Shift+backslash gives the broken bar", plat::vk::OemBackslash, KEYSYM_STATE_SHIFT, 0xA6},
      {"Shift+semicolon is the colon", plat::vk::OemSemicolon, KEYSYM_STATE_SHIFT, ':'},
      {"number pad 7", plat::vk::Numpad0 + 7, 0, '7'},
      {"Control+number pad 7 is the keypad symbol", plat::vk::Numpad0 + 7, KEYSYM_STATE_CONTROL, 0xFFB7},
      {"number pad point", plat::vk::Decimal, 0, '.'},
      {"Shift+Space", plat::vk::Space, KEYSYM_STATE_SHIFT, 0x20},
      {"a key without a row", plat::vk::Pause, 0, -1},
  };
  for (const ForwardCase& c : cases)
    EXPECT_EQ(keysym_from_virtual_key_table(c.vkey, c.state), c.keysym) << c.what;
}

TEST_F(KeySymbols, CharactersAndSymbolsTranslateBack) {
  EXPECT_EQ(keysym_from_char_table(0xE9, 0), 0xE9);
  EXPECT_EQ(keysym_from_char_table(0x7F, 0), -1);
  EXPECT_EQ(keysym_from_char_table(0x1F, 0), -1);
  // Both 0x2A and 0x2C produce this symbol, so the way back has to choose one, and the lower key
  // wins.
  EXPECT_EQ(keysym_to_virtual_key(0xFF61, 0), 0x2A) << "the first row with the symbol";
  EXPECT_EQ(keysym_to_virtual_key('a', KEYSYM_STATE_CONTROL), 'A');
  EXPECT_EQ(keysym_to_virtual_key('!', KEYSYM_STATE_SHIFT), '1');
  // Unlike the lookup from key to symbol, the way back does not fall back to another state: the
  // symbol must be on a row with exactly the state asked for.
  EXPECT_EQ(keysym_to_virtual_key('!', 0), -1) << "no state-0 row gives it";
  // No key produces this symbol, though the character table holds it, so the two ways back give
  // different answers for 0xE9.
  EXPECT_EQ(keysym_to_virtual_key(0xE9, 0), -1);
  EXPECT_EQ(keysym_to_char(0xE9, 0), 0xE9);
  EXPECT_EQ(keysym_to_char(0x263A, 0), -1);
}

// Registered, the tables answer the window layer's key presses in place of
// its own smaller table.
TEST_F(KeySymbols, TheWindowLayerTranslatesThroughTheTablesOnceRegistered) {
  const int ctrl_shift = KEYSYM_STATE_SHIFT_CONTROL;
  // Keypad 3 tells the tables apart: the window layer's own gives the keypad symbol 0xFFB3, the
  // shell's the digit '3'.
  EXPECT_EQ(keysym_from_virtual_key(plat::vk::Numpad0 + 3, 0), 0xFFB3) << "the layer's own table";
  keysym_install_tables();
  EXPECT_EQ(keysym_from_virtual_key(plat::vk::Numpad0 + 3, 0), '3');
  EXPECT_EQ(keysym_from_virtual_key('1', ctrl_shift), '!');
  EXPECT_EQ(keysym_from_virtual_key(0x2C, 0), 0xFF61);
  EXPECT_EQ(keysym_from_char(0xE9, 0), 0xE9);
  // Null takes the shell's tables out again, and the next check sees the keypad symbol return.
  keysym_set_translation(nullptr);
  EXPECT_EQ(keysym_from_virtual_key(plat::vk::Numpad0 + 3, 0), 0xFFB3);
}

// A symbol is tried as a key first and then as a character, and refused with -1 if neither table
// knows it. Four additions therefore leave three entries.
TEST_F(KeySymbols, AcceleratorsAreMadeOnKeysOrCharacters) {
  AccelList* list = accel_list_create();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(accel_list_add(list, 'q', KEYSYM_STATE_CONTROL, 7561), 0);
  // F1 has no row with Shift and Alt, yet the accelerator is made on F1 and keeps both modifiers
  // in its flags.
  EXPECT_EQ(accel_list_add(list, 0xFFBE, KEYSYM_STATE_SHIFT | KEYSYM_STATE_ALT, 2042), 0);
  EXPECT_EQ(accel_list_add(list, 0xE9, 0, 900), 0) << "a symbol only the character table knows";
  EXPECT_EQ(accel_list_add(list, 0x263A, 0, 901), -1);
  ASSERT_EQ(list->entries.size(), 3u);
  EXPECT_EQ(list->entries[0].flags, ACCEL_VIRTUAL_KEY | ACCEL_CONTROL);
  // The entry holds the key and not the symbol: lower-case 'q' with Control becomes the key 'Q'.
  EXPECT_EQ(list->entries[0].key, 'Q');
  EXPECT_EQ(list->entries[0].command, 7561);
  EXPECT_EQ(list->entries[1].flags, ACCEL_VIRTUAL_KEY | ACCEL_SHIFT | ACCEL_ALT);
  EXPECT_EQ(list->entries[1].key, plat::vk::F1);
  // Without ACCEL_VIRTUAL_KEY the entry's key field is a character code, here 0xE9 itself.
  EXPECT_EQ(list->entries[2].flags, 0);
  EXPECT_EQ(list->entries[2].key, 0xE9);
  // Grown five entries at a time.
  EXPECT_EQ(list->entries.capacity() % ACCEL_LIST_GROWTH, 0u);

  EXPECT_FALSE(accel_table_exists());
  accel_table_create(list);
  // The list is freed before the table is examined, so the table has to hold its own copy of the
  // entries.
  accel_list_free(list);
  EXPECT_TRUE(accel_table_exists());
  const auto& table = plat::accelerators();
  ASSERT_EQ(table.size(), 2u) << "the character no key types is not on the platform's table";
  EXPECT_EQ(table[0].vkey, 'Q');
  EXPECT_EQ(table[0].modifiers, plat::mod::Control);
  EXPECT_EQ(table[0].commandId, 7561);
  EXPECT_EQ(table[1].modifiers, plat::mod::Shift | plat::mod::Alt);
  // Destroying the table also empties the platform's accelerators, so nothing is left over for
  // later tests.
  accel_table_destroy();
  EXPECT_FALSE(accel_table_exists());
  EXPECT_TRUE(plat::accelerators().empty());
}

}  // namespace
