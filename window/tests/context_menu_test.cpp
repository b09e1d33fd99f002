// Context menus on a window of the headless screen: a right-button press
// opens the menu at the click point and the chosen entry runs its command
// there, or becomes the mouse button's command.
#include <gtest/gtest.h>

#include "window/command_table.h"
#include "window/context_menu.h"
#include "window/tests/command_test_util.h"
#include "window/tests/window_fixture.h"

namespace {

struct Ran {
  int code, origin, x, y;
  Gvrwin* window;
};
std::vector<Ran> g_ran;

int record(CommandRecord* r) {
  g_ran.push_back({r->code, r->origin, r->x, r->y, r->window});
  return 0;
}

struct FakePanels : ContextMenuServices {
  bool off = false;
  int choose = -1;  // ident to press
  int opened = 0, raised = 0;
  std::vector<std::string> labels;
  PlacementDesc place{};
  bool mContextMenusOff() override { return off; }
  int mRunMenuPanel(CContextMenu* menu, const PlacementDesc& p) override {
    ++opened;
    place = p;
    labels.clear();
    for (const auto& e : menu->m_entries) labels.push_back(e.separator ? "-" : e.label);
    // A second press while the panel is open only raises it.
    menu->mPopup({1, 1});
    return choose;
  }
  void mRaiseMenuPanel(CContextMenu*) override { ++raised; }
};

struct Menu : CGelvaraContextMenu {
  static inline int deleted = 0;
  ~Menu() override { ++deleted; }
};

class ContextMenu : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_ran.clear();
    fun_table_register(table.data(), int(table.size()));
    context_menu_set_services(&panels);
    w = window(100, 100, 299, 249);
  }
  void TearDown() override {
    context_menu_set_services(nullptr);
    WindowTest::TearDown();
  }
  void rightClick(int x, int y) {
    plat::headless::click(screen_point(w, x, y), plat::input::Button::Right);
    settle();
  }
  wtest::CommandFixture fx;
  std::vector<FunctionTableEntry> table = {{700, record, 0, 0, 0},
                                           {701, record, 0, FUN_FLAG_MOUSE_ASSIGN, 0}};
  FakePanels panels;
  Gvrwin* w = nullptr;
};

TEST_F(ContextMenu, TheChosenEntryRunsAtTheClickPoint) {
  auto* menu = new Menu;
  menu->mAddCommand(700);
  menu->mAddSeparator();
  menu->mAddCommand(0);
  menu->mAddCommand(701);
  ASSERT_EQ(menu->m_entries.size(), 4u);
  EXPECT_EQ(menu->m_entries[0].label, "Unknown");  // no menu item has the code
  EXPECT_EQ(menu->m_entries[0].icon, 303);
  EXPECT_TRUE(menu->m_entries[2].separator);
  EXPECT_NE(menu->mAttach(w), 0);

  panels.choose = 100;
  rightClick(40, 60);
  EXPECT_EQ(panels.opened, 1);
  EXPECT_EQ(panels.raised, 1);
  EXPECT_EQ(panels.place.kind, PLACE_POINT);
  EXPECT_EQ(panels.place.alignment, 17u);
  ASSERT_EQ(g_ran.size(), 1u);
  EXPECT_EQ(g_ran[0].code, 700);
  EXPECT_EQ(g_ran[0].origin, 4);
  EXPECT_EQ(g_ran[0].x, 40);
  EXPECT_EQ(g_ran[0].y, 60);
  EXPECT_EQ(g_ran[0].window, w);

  // A left click is not the menu's.
  plat::headless::click(screen_point(w, 40, 60));
  settle();
  EXPECT_EQ(panels.opened, 1);

  // A mouse-button command is assigned, not run; closing without a choice
  // runs nothing.
  panels.choose = 103;
  rightClick(10, 10);
  EXPECT_EQ(g_ran.size(), 1u);
  panels.choose = -1;
  rightClick(10, 10);
  EXPECT_EQ(g_ran.size(), 1u);

  // The window's removal of its handlers deletes the menu.
  int deleted = Menu::deleted;
  forget(w);
  delete w;
  EXPECT_EQ(Menu::deleted, deleted + 1);
}

TEST_F(ContextMenu, TurnedOffInstallsNothing) {
  panels.off = true;
  Menu menu;
  menu.mAddCommand(700);
  EXPECT_NE(menu.mAttach(w), 0);
  EXPECT_EQ(w->mFindEventHandler(CContextMenu_event_handler, &menu), nullptr);
  rightClick(20, 20);
  EXPECT_EQ(panels.opened, 0);
}

}  // namespace
