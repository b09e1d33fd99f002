// The menu bar built from menu descriptions and the key table: which items
// appear, their texts and key texts, the greying of later refreshes and the
// one accelerator table.
#include "window/menus/native_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/menu.h"
#include "platform/window.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"

namespace {

// The state rules read these two globals, so a test can change an item's state between building
// the bar and refreshing it without touching the descriptions.
uint32_t g_later_state = MENU_STATE_HIDDEN;
uint32_t later_state(uint32_t) { return g_later_state; }
uint32_t g_open_state = MENU_STATE_ENABLED;
uint32_t open_state(uint32_t) { return g_open_state; }

MenuItemDesc item(uint32_t kind, uint32_t code, const char* label, uint32_t mnemonic,
                  skmenu_state_fn rule = nullptr) {
  return MenuItemDesc{label, "", kind, rule, code, nullptr, nullptr, 0, "", mnemonic, 0, 0};
}

// A native id carries the bank above the item code: code 901 in bank 3 becomes 901 | (3 <<
// GFX_MENU_BANK_SHIFT). The lookups below need this combined id, not the bare code.
constexpr int kBank = 3;
constexpr int id_of(uint32_t code) { return static_cast<int>(code) | (kBank << GFX_MENU_BANK_SHIFT); }

class NativeMenu : public WindowTest {
 protected:
  // Five descriptions give three native items. 902 drops out because its rule says hidden at build
  // time, 903 because of the flag in its kind, which leaves 901 at position 0, the spacer at 1 and
  // 904 at 2.
  MenuItemDesc items[5] = {
      item(MENU_IMMEDIATE, 901, "Open", 'p', open_state),
      item(MENU_IMMEDIATE, 902, "Later", 0, later_state),
      item(MENU_SPACER, 0, nullptr, 0),
      item(uint32_t{MENU_IMMEDIATE} | MENU_HIDDEN, 903, "Definition", 0),
      item(MENU_IMMEDIATE, 904, "Save", 0),
  };
  MenuDesc file{"File", 5, items, kBank, -1, -1, nullptr, nullptr, nullptr};
  MenuItemDesc top_items[1] = {
      MenuItemDesc{"File", "", MENU_POP_MENU, nullptr, 0, &file, nullptr, 0, "", 'F', 0, 0}};
  MenuDesc top{nullptr, 1, top_items, 0, -1, -1, nullptr, nullptr, nullptr};
  // Both keys name items that are built, so a bar made with the full table yields two
  // accelerators.
  KeyBinding keys[2] = {{'o', KEY_CONTROL, 901}, {'s', KEY_CONTROL, 904}};
  Gvrwin* main = nullptr;

  void SetUp() override {
    WindowTest::SetUp();
    // The globals outlive a fixture object, so each test starts by putting them back; a state left
    // by an earlier test would change which items get built.
    g_later_state = MENU_STATE_HIDDEN;
    g_open_state = MENU_STATE_ENABLED;
    main = window(100, 100, 600, 500);
    gfx_set_main_window(main->win);
  }
  void TearDown() override {
    // The menu goes while its window still exists. This also drops the saved description, which
    // points into this fixture's members and must not outlast them.
    gfx_destroy_menu(main->win);
    WindowTest::TearDown();
  }
  // Looks the popup up afresh on each call, since building the bar again replaces the native
  // menus. Null means that there is no bar or that it does not hold exactly one item.
  plat::Menu* file_menu() {
    plat::Menu* bar = plat::windowMenu(main->win->handle);
    return bar && bar->count() == 1 ? bar->item(0).popup : nullptr;
  }
};

TEST_F(NativeMenu, BuildsTheShownItemsWithMarkedShortcutsAndKeyTexts) {
  ASSERT_EQ(gfx_create_menu_bar(main->win, &top, keys, 2, true), 0);
  plat::Menu* bar = plat::windowMenu(main->win->handle);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->count(), 1);
  EXPECT_EQ(bar->item(0).text, "&File");
  plat::Menu* m = file_menu();
  ASSERT_NE(m, nullptr);
  // The item hidden when the bar is built and the hidden definition are
  // absent; the spacer stays.
  ASSERT_EQ(m->count(), 3);
  EXPECT_EQ(m->item(0).id, id_of(901));
  // Only the first five characters are compared because the key text follows the label in the same
  // string; the next check asks for that part.
  EXPECT_EQ(m->item(0).text.substr(0, 5), "O&pen");
  EXPECT_FALSE(plat::menuKeyText(m->item(0).text).empty());
  EXPECT_TRUE(m->item(1).separator);
  EXPECT_EQ(m->item(2).id, id_of(904));
  ASSERT_EQ(plat::accelerators().size(), 2u);
  // A key names its item, so that a greyed item's key is known as greyed.
  EXPECT_EQ(plat::accelerators()[0].commandId, id_of(901));
  EXPECT_EQ(plat::accelerators()[1].commandId, id_of(904));

  // Later refreshes grey and enable what was built, and nothing more.
  g_later_state = MENU_STATE_ENABLED;
  g_open_state = MENU_STATE_DISABLED;
  gfx_refresh_menus();
  EXPECT_EQ(m->count(), 3);
  // The rule for 902 now says enabled, yet the item stays absent: whether it exists was settled
  // when the bar was built.
  EXPECT_EQ(m->find(id_of(902)), nullptr);
  EXPECT_FALSE(m->find(id_of(901))->enabled);
  // A marked item counts as enabled too, so this refresh undoes the greying.
  g_open_state = MENU_STATE_MARKED;
  gfx_refresh_menus();
  EXPECT_TRUE(m->find(id_of(901))->enabled);

  // The two calls address the same item differently: this one takes the bare code, the next one
  // the full id with its bank.
  gfx_check_menu_code(904, true);
  EXPECT_TRUE(m->find(id_of(904))->checked);
  gfx_check_menu_item(static_cast<uint32_t>(id_of(904)), false);
  EXPECT_FALSE(m->find(id_of(904))->checked);
}

// The search respects case: 'e' marks the e in "Open", the first one, while 'o' does not match the
// capital O. The marked "Open &Image" has 11 characters plus the terminator, and a 12-byte buffer
// already gets the plain label and a log line. With 6 bytes the label itself is cut to 5
// characters.
TEST_F(NativeMenu, ShortcutTextsMarkTheFirstExactLetterOrLogWhy) {
  struct Case {
    const char* label;
    uint32_t mnemonic;
    int size;
    const char* text;
    const char* log;
  } cases[] = {
      {"Open Image", 'I', 64, "Open &Image", nullptr},
      {"Open Image", 'e', 64, "Op&en Image", nullptr},
      {"Open Image", 'Z', 64, "Open Image", "kb shortcut 'Z' not found in 'Open Image'"},
      {"Open Image", 'o', 64, "Open Image", "kb shortcut 'o' not found"},
      {"Open Image", 'I', 12, "Open Image", "item too long: 'Open Image'"},
      {"Open Image", 'I', 6, "Open ", "item too long"},
  };
  for (const Case& c : cases) {
    MenuItemDesc it = item(MENU_IMMEDIATE, 1, c.label, c.mnemonic);
    char buffer[64];
    wtest::DebugCapture log;
    gfx_menu_item_text(&it, buffer, c.size);
    EXPECT_STREQ(buffer, c.text) << c.label << " " << char(c.mnemonic) << " " << c.size;
    if (c.log) EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    else EXPECT_EQ(log.text().find("gfx_menu_item_text"), std::string::npos) << log.text();
  }
}

TEST_F(NativeMenu, ASecondBarWithAcceleratorsKeepsTheFirstTable) {
  ASSERT_EQ(gfx_create_menu_bar(main->win, &top, keys, 2, true), 0);
  ASSERT_EQ(plat::accelerators().size(), 2u);
  wtest::DebugCapture log;
  // One key is passed instead of two, so a table size of 2 afterwards shows that the first table
  // was kept and not rebuilt.
  ASSERT_EQ(gfx_create_menu_bar(main->win, &top, keys, 1, true), 0);
  EXPECT_NE(log.text().find("Accelerator table already init'ed."), std::string::npos);
  EXPECT_NE(log.text().find("top_menu_save is already set."), std::string::npos);
  EXPECT_EQ(plat::accelerators().size(), 2u);
  // Without a description the saved one is built again.
  ASSERT_EQ(gfx_create_menu_bar(main->win, nullptr, keys, 2, false), 0);
  ASSERT_NE(file_menu(), nullptr);
  EXPECT_EQ(file_menu()->count(), 3);
  EXPECT_EQ(gfx_destroy_menu(main->win), 0);
  EXPECT_TRUE(plat::accelerators().empty());
  // Destroying the menu also forgot the saved description, so a null description now has nothing
  // to fall back on.
  EXPECT_EQ(gfx_create_menu_bar(main->win, nullptr, keys, 2, false), -1);
  EXPECT_EQ(gfx_create_menu_bar(nullptr, &top, keys, 2, false), -1);
  EXPECT_EQ(gfx_destroy_menu(nullptr), -1);
}

TEST_F(NativeMenu, CommandItemWithoutCodeIsLoggedAndLeftOut) {
  MenuItemDesc bad[2] = {item(MENU_IMMEDIATE, 0, "Nothing", 0), item(MENU_IMMEDIATE, 904, "Save", 0)};
  MenuDesc m{"M", 2, bad, kBank, -1, -1, nullptr, nullptr, nullptr};
  // The menu is built straight into a native menu with no window or bar, so the count shows just
  // what the builder adds.
  plat::Menu native(false);
  wtest::DebugCapture log;
  gfx_build_menu(&native, &m, keys, 2, nullptr);
  EXPECT_NE(log.text().find("Menu item 'Nothing' has 0 funcode."), std::string::npos) << log.text();
  ASSERT_EQ(native.count(), 1);
  EXPECT_EQ(native.item(0).id, id_of(904));
}

}  // namespace
