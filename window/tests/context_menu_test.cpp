// Context menus on a window of the headless screen: a right-button press
// opens the menu at the click point and the chosen entry runs its command
// there, or becomes the mouse button's command.
#include <gtest/gtest.h>

#include <functional>

#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/menus/context_menu.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/startup/startup.h"

namespace {

struct Ran {
  int code, origin, x, y;
  Gvrwin* window;
  bool operator==(const Ran&) const = default;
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
    int index = choose - CONTEXT_MENU_FIRST_IDENT;
    if (index >= 0 && index < int(menu->m_entries.size())) menu->mRunEntry(menu->m_entries[size_t(index)]);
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
  EXPECT_EQ(panels.place.window, w);
  EXPECT_EQ(panels.place.x, 40);
  EXPECT_EQ(panels.place.y, 60);
  // Run as a context-menu command (origin 4) at the click point.
  EXPECT_EQ(g_ran, (std::vector<Ran>{{700, 4, 40, 60, w}}));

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

// The menu's own panel, as the program shows it: no services registered.
class ContextMenuPanel : public ContextMenu {
 protected:
  void SetUp() override {
    ContextMenu::SetUp();
    context_menu_set_services(nullptr);
    menu = new Menu;
    menu->mAddCommand(700);
    menu->mAddSeparator();
    menu->mAddCommand(701);
    ASSERT_NE(menu->mAttach(w), 0);
  }
  // Right-clicks the window and, once the panel is up, runs the step.
  void rightClickThen(int x, int y, std::function<void(pnl*)> step) {
    plat::headless::click(screen_point(w, x, y), plat::input::Button::Right);
    plat::headless::call([this, step] {
      ASSERT_NE(menu->m_panel, nullptr);
      pnl* p = menu->m_panel->panel();
      ASSERT_NE(p, nullptr);
      ASSERT_NE(p->window, nullptr);
      ++shown;
      step(p);
    });
    settle();
  }
  plat::Point centre_of(pnl* p, int ident) {
    pel* e = pnl_find(p, ident);
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
  Menu* menu = nullptr;
  int shown = 0;
};

TEST_F(ContextMenuPanel, ARightClickShowsTheEntriesAndAChosenOneRunsThere) {
  rightClickThen(40, 60, [&](pnl* p) {
    EXPECT_EQ(p->title.value_or("<none>"), "Context Menu");
    EXPECT_EQ(p->root->border, 2);
    EXPECT_EQ(p->root->packing[0], 1);
    EXPECT_NE(p->options & PNL_OPTION_NON_MODAL, 0u);
    pel* first = pnl_find(p, 100);
    pel* line = pnl_find(p, 101);
    pel* last = pnl_find(p, 102);
    ASSERT_TRUE(first && line && last);
    EXPECT_EQ(first->kind, PEL_BUTTON);
    EXPECT_STREQ(first->text, "Unknown");
    EXPECT_EQ(first->image[0], 303);
    EXPECT_EQ(first->align[0], 2);
    EXPECT_EQ(first->align[1], 2);
    EXPECT_EQ(first->font, 0);
    EXPECT_NE(first->extra_flags & 0x1000, 0u);
    EXPECT_EQ(line->kind, PEL_BOX);
    // One column: entries top down, as wide as each other.
    EXPECT_GT(first->rect.first.y, last->rect.first.y);
    EXPECT_EQ(first->rect.last.x - first->rect.first.x, last->rect.last.x - last->rect.first.x);
    // The panel's top-left corner sits at the click point.
    const Imgbox& b = p->window->win->screen_box;
    EXPECT_EQ(b.first.x, w->win->screen_box.first.x + 40);
    EXPECT_EQ(b.last.y, w->win->screen_box.first.y + 60);
    EXPECT_TRUE(fun_commands_locked());
    plat::headless::click(centre_of(p, 100));
  });
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(menu->m_panel, nullptr);
  EXPECT_FALSE(fun_commands_locked());
  // Run as a context-menu command (origin 4) at the click point.
  EXPECT_EQ(g_ran, (std::vector<Ran>{{700, 4, 40, 60, w}}));
}

// An entry whose command the program does not build (the command table's
// refusal), or that its menu turned off, is greyed as in the menus; a click
// on it runs nothing and leaves the menu open.
TEST_F(ContextMenuPanel, EntriesOfCommandsNotBuiltAreGreyedAndRunNothing) {
  constexpr int32_t kNotBuilt = 1570;  // "Annotation Manager...": a menu command no handler serves here
  skel_register_function_table();
  ASSERT_TRUE(skel_command_not_built(fun_table_find(kNotBuilt)));
  menu->mAddCommand(kNotBuilt);
  menu->m_entries[2].enabled = 0;
  rightClickThen(40, 60, [&](pnl* p) {
    const struct {
      int ident;
      bool greyed;
    } cases[] = {{100, false}, {102, true}, {103, true}};
    for (const auto& c : cases) {
      pel* e = pnl_find(p, c.ident);
      ASSERT_NE(e, nullptr) << c.ident;
      EXPECT_EQ((e->state & PEL_DISABLED) != 0, c.greyed) << c.ident;
    }
    // The greyed entry keeps the menu open; Escape closes it.
    plat::headless::click(centre_of(p, 103));
    plat::headless::call([] { plat::headless::key(plat::vk::Escape); });
  });
  EXPECT_EQ(menu->m_panel, nullptr);
  EXPECT_TRUE(g_ran.empty());
}

TEST_F(ContextMenuPanel, EscapeOrAPressElsewhereClosesItWithoutRunning) {
  struct Case {
    const char* name;
    std::function<void(pnl*)> leave;
  };
  const Case cases[] = {
      {"Escape", [](pnl*) { plat::headless::key(plat::vk::Escape); }},
      {"press in the window", [&](pnl*) { plat::headless::click(screen_point(w, 150, 20)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int before = shown;
    rightClickThen(30, 100, c.leave);
    EXPECT_EQ(shown, before + 1);
    EXPECT_EQ(menu->m_panel, nullptr);
    EXPECT_FALSE(fun_commands_locked());
    EXPECT_TRUE(g_ran.empty());
  }
}

TEST_F(ContextMenuPanel, AWindowGoneDuringTheRunDeletesTheMenuAfterIt) {
  int deleted = Menu::deleted;
  rightClickThen(30, 100, [&](pnl*) {
    forget(w);
    delete w;
    w = nullptr;
    // The menu lives on until its run has returned.
    EXPECT_EQ(Menu::deleted, deleted);
  });
  EXPECT_EQ(Menu::deleted, deleted + 1);
  EXPECT_FALSE(fun_commands_locked());
  EXPECT_TRUE(g_ran.empty());
}

TEST_F(ContextMenuPanel, ASecondPopupWhileOpenOnlyRaisesThePanel) {
  rightClickThen(40, 60, [&](pnl* p) {
    CContextMenuPanel* open = menu->m_panel;
    menu->mPopup({5, 5});
    EXPECT_EQ(menu->m_panel, open);
    EXPECT_EQ(open->panel(), p);
    plat::headless::click(centre_of(p, 100));
  });
  EXPECT_EQ(shown, 1);
  // The entry still runs where the menu was opened.
  EXPECT_EQ(g_ran, (std::vector<Ran>{{700, 4, 40, 60, w}}));
}

// Entries built on demand live only while the menu is open.
struct BuiltMenu : CGelvaraContextMenu {
  int built = 0;
  bool mBuildEntries() override {
    ++built;
    mAddCommand(700);
    return true;
  }
};

TEST_F(ContextMenuPanel, EntriesBuiltOnDemandAreErasedAfterTheRun) {
  auto* built = new BuiltMenu;
  Gvrwin* other = window(400, 100, 599, 249);
  ASSERT_NE(built->mAttach(other), 0);
  plat::headless::click(screen_point(other, 20, 20), plat::input::Button::Right);
  plat::headless::call([&] {
    ASSERT_NE(built->m_panel, nullptr);
    EXPECT_EQ(built->m_entries.size(), 1u);
    plat::headless::click(centre_of(built->m_panel->panel(), 100));
  });
  settle();
  EXPECT_EQ(built->built, 1);
  EXPECT_TRUE(built->m_entries.empty());
  EXPECT_EQ(g_ran, (std::vector<Ran>{{700, 4, 20, 20, other}}));
}

}  // namespace
