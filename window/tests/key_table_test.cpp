/*
 * Checks the key table through its public calls: sorting, lookup by key and modifiers, keycap
 * text, the search from a command code back to a key, and the printed layout. The calls share
 * whichever table was sorted last, so sorting comes before lookup or listing. In a binding's
 * state, 1 is Shift, 4 is Ctrl and 8 is Alt, added together, so 5 is Ctrl+Shift.
 */
#include "window/commands/key_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "testing/window_service_fakes.h"
#include "testing/window_test_util.h"

namespace {

struct KeyTable : ::testing::Test {
  wtest::CommandFixture fx;
  void SetUp() override { keysym_sort_table(key_table(), KEY_TABLE_ROWS); }
  // One test sorts a local three-row table, which the listing then uses. Sorting the real table
  // again takes the shared state off rows that have gone out of scope.
  void TearDown() override { keysym_sort_table(key_table(), KEY_TABLE_ROWS); }
};

TEST_F(KeyTable, SortedLookupsFindTheSpecifiedCodes) {
  const KeyBinding* t = key_table();
  // The comparison is strict, so two rows with the same keysym and state fail here as well as rows
  // out of order.
  for (int i = 1; i < KEY_TABLE_ROWS; ++i)
    ASSERT_TRUE(t[i - 1].keysym < t[i].keysym ||
                (t[i - 1].keysym == t[i].keysym && t[i - 1].state < t[i].state))
        << i;
  struct Case {
    int keysym, state, code;
  } cases[] = {
      {'1', 5, 2027},     {'1', 4, 2144},     {'1', 8, 2031},      {'!', 5, 2035},
      {'a', 4, 7570},     {'q', 4, 7561},     {0xFFC1, 8, 7540},   {0xFFC8, 4, 0},
      {0xFF56, 1, 6005},  {0xFF1B, 0, 2100},  {0xFFC9, 0, 106},    {0xFF51, 9, 2129},
  };
  // 0xFFC8 with Ctrl is bound to code 0, so a found row can carry code 0; only a null pointer
  // means that there is no binding.
  for (const Case& c : cases) {
    const KeyBinding* b = keysym_lookup(c.keysym, c.state);
    ASSERT_NE(b, nullptr) << std::hex << c.keysym << " " << c.state;
    EXPECT_EQ(b->code, c.code) << std::hex << c.keysym;
  }
  // The state must match exactly: '1' has rows for 4, 5 and 8, yet 13 (1 + 4 + 8) finds none.
  EXPECT_EQ(keysym_lookup('1', 13), nullptr);  // Ctrl+Shift+Alt+1
  EXPECT_EQ(keysym_lookup('A', 4), nullptr);   // letters bind lower case
}

TEST_F(KeyTable, KeycapTexts) {
  wtest::DebugCapture debug;
  struct Case {
    KeyBinding b;
    const char* text;
  } cases[] = {
      {{0xFFBE, 5, 0}, "Ctrl+Shift+F1"}, {{0x61, 0, 0}, "A"},          {{0xFF55, 1, 0}, "Shift+Page Up"},
      {{0x5E, 0, 0}, "asciicircum"},     {{0xFF51, 9, 0}, "Shift+Alt+Left"}, {{0x27, 0, 0}, "'"},
      {{0xFF7E, 0, 0}, "Mode_switch"},   {{0xFFCB, 0, 0}, "F14"},
  };
  for (const Case& c : cases) EXPECT_STREQ(keysym_keycap(&c.b), c.text);
  EXPECT_STREQ(keysym_keycap(nullptr), "Unknown.");
  KeyBinding unknown{0x1234, 0, 0};
  EXPECT_STREQ(keysym_keycap(&unknown), "Unknown.");
  // The exact match also shows that the null binding and the known keys logged nothing.
  EXPECT_EQ(debug.text(), "HA(): Unknown keysym(0x1234): cannot find keycap string.\n");
}

TEST_F(KeyTable, FindBindingPrefersPlainOrShift) {
  struct Case {
    int code, keysym, state, result;
  } cases[] = {
      {2127, 0xFF50, 0, 0},   // Home before Alt+Up
      {2116, 0xFFBF, 1, 0},   // Shift+F2 before Ctrl+G
      {7572, 0xFFBE, 8, 0},   // only modified rows: the last one
      {7530, 0xFFC9, 1, 0},   // Shift+F12 before Ctrl+Y
      {9999, 0, 0, -1},
  };
  for (const Case& c : cases) {
    // The code is the search key; on success the keysym and state are filled in place.
    KeyBinding b{0, 0, c.code};
    EXPECT_EQ(keysym_find_binding(&b), c.result) << c.code;
    if (c.result == 0) {
      EXPECT_EQ(b.keysym, c.keysym) << c.code;
      EXPECT_EQ(b.state, c.state) << c.code;
    }
  }
}

TEST_F(KeyTable, LayoutListingReportsEveryBindingOnce) {
  fx.commands.menu[7502] = {"Open...", 1, 1};
  fx.commands.menu[2100] = {"Cancel", 1, 1};
  fx.commands.menu[7561] = {"Exit", 1, 1};
  std::string text;
  ASSERT_EQ(keysym_list_layout(&text), 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("\n Key          | Unmodified                | Shift                     \n"
                       " ------------ | ------------------------- | ------------------------- \n", 0),
            0u);
  EXPECT_NE(text.find(" Escape       | Cancel                    | --                        \n"),
            std::string::npos);
  EXPECT_NE(text.find(" Key          | Alternate                 | Control                   \n"),
            std::string::npos);
  EXPECT_NE(text.find(" O            | --                        | Open...                   \n"),
            std::string::npos);
  EXPECT_NE(text.find(" Q            | --                        | Exit                      \n"),
            std::string::npos);
  EXPECT_EQ(text.find("Keysym not reported"), std::string::npos) << text;
}

TEST_F(KeyTable, ListingReportsDuplicatesAndUnlistedBindings) {
  wtest::DebugCapture debug;
  // The first two rows clash on keysym and state, and 0x1234 has no keycap.
  std::vector<KeyBinding> rows = {{'o', 4, 7502}, {'o', 4, 7503}, {0x1234, 0, 7}};
  keysym_sort_table(rows.data(), 3);
  std::string text;
  keysym_list_layout(&text);
  EXPECT_NE(debug.text().find("HA(): keysym 0x6f duplicated.\n"), std::string::npos);
  EXPECT_NE(text.find("Keysym not reported above: 0x6f\nKeysym not reported above: 0x1234\n"),
            std::string::npos)
      << text;
}

}  // namespace
