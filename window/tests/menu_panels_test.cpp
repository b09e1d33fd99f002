// The menus shown as panels: the rows of a menu panel, the popup and the
// cascaded styles, and what pressing a row does.
#include "window/skmenu/menu_panels.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_handler.h"
#include "window/commands/function_tally.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/placement.h"

namespace {

std::vector<int> g_ran;
int remember(CommandRecord* r) {
  g_ran.push_back(r->code * 10 + r->origin);
  return 0;
}

uint32_t hidden_rule(uint32_t) { return MENU_STATE_HIDDEN; }
uint32_t disabled_rule(uint32_t) { return MENU_STATE_DISABLED; }
uint32_t marked_rule(uint32_t) { return MENU_STATE_MARKED; }

MenuItemDesc item(const char* label, uint32_t kind, uint32_t code, MenuDesc* sub = nullptr,
                  skmenu_state_fn rule = nullptr) {
  MenuItemDesc i{};
  i.label = label;
  i.kind = kind;
  i.funcode = code;
  i.submenu = sub;
  i.state_callback = rule;
  return i;
}

// A small tree: the main menu with a submenu that has a submenu of its own.
struct Tree {
  MenuItemDesc deep_items[1] = {item("Deep", MENU_IMMEDIATE, 910)};
  MenuDesc deep{"Deeper", 1, deep_items, 3, -1, -1, nullptr, nullptr, nullptr};
  MenuItemDesc sub_items[3] = {item("Zoom", MENU_ASSIGNABLE, 920), item(nullptr, MENU_SPACER, 0),
                               item("Deeper", MENU_POP_MENU, 0, &deep)};
  MenuDesc sub{nullptr, 3, sub_items, 2, -1, -1, nullptr, nullptr, nullptr};
  MenuItemDesc main_items[7] = {
      item("Run", MENU_IMMEDIATE, 900),
      item("Greyed", MENU_IMMEDIATE, 901, nullptr, disabled_rule),
      item("Gone", MENU_IMMEDIATE, 902, nullptr, hidden_rule),
      item("Defined only", uint32_t(MENU_IMMEDIATE) | MENU_HIDDEN, 903),
      item("Marked", MENU_IMMEDIATE, 904, nullptr, marked_rule),
      item(nullptr, MENU_SPACER, 0),
      item("Tools", MENU_POP_MENU, 0, &sub),
  };
  MenuDesc main{"Main", 7, main_items, 1, -1, -1, nullptr, nullptr, nullptr};
};

struct PanelCommands : wtest::FakeCommands {
  std::vector<std::pair<int, int>> assigned;  // row, code
  void mAssignMouseRow(int row, int32_t code) override { assigned.push_back({row, code}); }
};

class MenuPanels : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  PanelCommands commands;
  Tree tree;
  std::vector<FunctionTableEntry> table = {
      {900, remember, 0, 0, 0}, {901, remember, 0, 0, 0}, {904, remember, 0, 0, 0},
      {910, remember, 0, 0, 0}, {920, remember, 0, 0, 0},
  };
  void SetUp() override {
    WindowTest::SetUp();
    app_set_commands(&commands);
    fun_table_register(table.data(), static_cast<int>(table.size()));
    skmenu_init(&tree.main);
    g_ran.clear();
  }
  void TearDown() override {
    skmenu_close_all_panels();
    WindowTest::TearDown();
  }
  static std::vector<std::string> row_texts(pnl* p) {
    std::vector<std::string> out;
    pel* list = pnl_find(p, MENU_LIST_IDENT);
    for (int i = 0; list && i < list->child_count; ++i) {
      pel* e = list->children[i];
      out.push_back(e->kind == PEL_BOX ? "|" : e->text);
    }
    return out;
  }
  // Where a panel goes when aligned to the screen, and beside another panel.
  static Imgbox placed(pnl* p, int32_t kind, pnl* other = nullptr) {
    auto of = [](pnl* q) {
      PlacementPanel pp{};
      pp.window = q->window;
      pp.width = q->window->win->width;
      pp.height = q->window->win->height;
      pp.screen = q->window->win->screen_box;
      return pp;
    };
    PlacementPanel pp = of(p);
    PlacementPanel beside = other ? of(other) : PlacementPanel{};
    pp.placement.mClear();
    pp.placement.kind = kind;
    if (kind == PLACE_ALIGN) pp.placement.alignment = 4626;
    pp.placement.panel = &beside;
    EXPECT_EQ(panel_compute_placement(&pp), 0);
    return pp.result;
  }
  static bool same_box(const Imgbox& a, const Imgbox& b) {
    return a.first.x == b.first.x && a.first.y == b.first.y && a.last.x == b.last.x &&
           a.last.y == b.last.y;
  }
  // Clicks the middle of a panel element.
  void click_element(pnl* p, int ident, unsigned modifiers = 0) {
    pel* e = pnl_find(p, ident);
    ASSERT_NE(e, nullptr) << ident;
    plat::Point at = screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                                  (e->rect.first.y + e->rect.last.y) / 2);
    if (modifiers) plat::headless::keyDown(plat::vk::Shift);
    plat::headless::click(at);
    if (modifiers) plat::headless::keyUp(plat::vk::Shift);
    settle();
  }
};

}  // namespace

TEST_F(MenuPanels, RowsShowTheShownItemsWithTheirStatesAndCounts) {
  pnl* p = skmenu_build_panel(&tree.main, true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(row_texts(p), (std::vector<std::string>{"Run", "Greyed", "Marked", "|", "Tools"}));
  pel* list = pnl_find(p, MENU_LIST_IDENT);
  EXPECT_TRUE(pnl_find(p, 1 | MENU_ROW_IDENT)->state & PEL_DISABLED);
  EXPECT_FALSE(pnl_find(p, 0 | MENU_ROW_IDENT)->state & PEL_DISABLED);
  EXPECT_EQ(pnl_find(p, 4 | MENU_ROW_IDENT)->color[PEL_COLOR_TEXT].mTagIndex(), ColorSpec::mFromTag(205).mTagIndex());
  EXPECT_EQ(pnl_find(p, 5 | MENU_ROW_IDENT)->color[PEL_COLOR_FRAME].mTagIndex(), ColorSpec::mFromTag(242).mTagIndex());
  EXPECT_EQ(pnl_find(p, 5 | MENU_ROW_IDENT)->height, 2);
  EXPECT_EQ(list->visible, 5);
  ASSERT_NE(pnl_find(p, MENU_DONE_IDENT), nullptr);
  EXPECT_STREQ(pnl_find(p, MENU_DONE_IDENT)->text, "Done");
  EXPECT_EQ(pnl_find(p, MENU_POPUP_BUTTON_IDENT), nullptr);
  pnl_free(p);

  // The stacked level has the title and the popup button, no "Done".
  p = skmenu_build_panel(&tree.main, false);
  EXPECT_STREQ(pnl_find(p, 1)->text, "Main");
  EXPECT_NE(pnl_find(p, MENU_POPUP_BUTTON_IDENT), nullptr);
  EXPECT_EQ(pnl_find(p, MENU_DONE_IDENT), nullptr);
  pnl_free(p);

  // With the tally and its menu totals on, command rows show their counts.
  fun_tally_request_counting(true);
  fun_tally_init();
  tally_set_menu_totals(true);
  fun_tally_incr(fun_table_index(900));
  fun_tally_incr(fun_table_index(900));
  p = skmenu_build_panel(&tree.main, true);
  EXPECT_EQ(row_texts(p)[0], "Run (2)");
  EXPECT_EQ(row_texts(p)[1], "Greyed  -0-");
  EXPECT_EQ(pnl_find(p, 1 | MENU_ROW_IDENT)->color[PEL_COLOR_TEXT].mTagIndex(), ColorSpec::mFromTag(206).mTagIndex());
  pnl_free(p);
}

TEST_F(MenuPanels, LongMenusScrollFortyRows) {
  std::vector<MenuItemDesc> items(45, item("Row", MENU_IMMEDIATE, 900));
  MenuDesc big{"Big", 45, items.data(), 1, -1, -1, nullptr, nullptr, nullptr};
  pnl* p = skmenu_build_panel(&big, true);
  pel* list = pnl_find(p, MENU_LIST_IDENT);
  EXPECT_EQ(list->child_count, 45);
  EXPECT_EQ(list->visible, 40);
  EXPECT_TRUE(list->state & PEL_SCROLLING_ROWS);
  pnl_free(p);
}

TEST_F(MenuPanels, PopupsRunAssignAndOpenSubmenusBesideThemselves) {
  fx.shell.prefs["menu style"] = "1";
  ASSERT_EQ(sk_call_menuss(), 0);
  auto* main = static_cast<pnl*>(tree.main.popup_panel);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(main->window, nullptr);
  int beeps = commands.beeps;
  EXPECT_EQ(sk_call_menuss(), 0);
  EXPECT_EQ(commands.beeps, beeps + 1) << "an open popup is raised with a beep";

  // A command row runs with origin 2 and the popup stays open.
  click_element(main, 0 | MENU_ROW_IDENT);
  EXPECT_EQ(g_ran, std::vector<int>{9002});
  EXPECT_EQ(tree.main.popup_panel, main);
  // With Shift it becomes the pressed button's command instead.
  click_element(main, 0 | MENU_ROW_IDENT, plat::mod::Shift);
  EXPECT_EQ(g_ran.size(), 1u);
  ASSERT_EQ(commands.assigned.size(), 1u);
  EXPECT_EQ(commands.assigned[0], std::make_pair(0, 900));

  // The submenu opens beside its parent, titled with the item's label.
  click_element(main, 6 | MENU_ROW_IDENT);
  auto* sub = static_cast<pnl*>(tree.sub.popup_panel);
  ASSERT_NE(sub, nullptr);
  EXPECT_STREQ(tree.sub.title, "Tools");
  EXPECT_GT(sub->window->win->screen_box.last.x, main->window->win->screen_box.first.x);
  EXPECT_NE(sub->window->win->screen_box.first.x, main->window->win->screen_box.first.x);
  // An assignable row takes the row of the button pressed.
  EXPECT_EQ(skmenu_button(&tree.sub, 0, 3, 0), 0);
  EXPECT_EQ(commands.assigned.back(), std::make_pair(2, 920));

  // "Done" closes a popup.
  click_element(sub, MENU_DONE_IDENT);
  EXPECT_EQ(tree.sub.popup_panel, nullptr);
  EXPECT_NE(tree.main.popup_panel, nullptr);
}

TEST_F(MenuPanels, CascadedLevelsStackAndCloseWhenACommandRuns) {
  wtest::DebugCapture debug;
  ASSERT_EQ(sk_call_menuss(), 0);
  EXPECT_EQ(skmenu_stack_depth(), 0);
  auto* level0 = static_cast<pnl*>(tree.main.stacked_panel);
  ASSERT_NE(level0, nullptr);
  click_element(level0, 6 | MENU_ROW_IDENT);
  EXPECT_EQ(skmenu_stack_depth(), 1);
  auto* level1 = static_cast<pnl*>(tree.sub.stacked_panel);
  ASSERT_NE(level1, nullptr);
  EXPECT_GT(level1->window->win->screen_box.last.x, level0->window->win->screen_box.last.x);
  EXPECT_EQ(skmenu_button(&tree.sub, 2, 1, 0), 0);
  EXPECT_EQ(skmenu_stack_depth(), 2);
  EXPECT_EQ(skmenu_stack_menu(2), &tree.deep);

  // Pressing a submenu of a lower level closes the levels above it first.
  EXPECT_EQ(skmenu_button(&tree.main, 6, 1, 0), 0);
  EXPECT_EQ(skmenu_stack_depth(), 1);
  EXPECT_EQ(tree.deep.stacked_panel, nullptr);

  // The stacked level's button opens a popup copy of it (the next level,
  // placed half over it, is closed first so that the button can be hit).
  skmenu_close_levels_above(0);
  EXPECT_EQ(tree.sub.stacked_panel, nullptr);
  click_element(level0, MENU_POPUP_BUTTON_IDENT);
  EXPECT_NE(tree.main.popup_panel, nullptr);

  // A command closes every cascaded level, then runs.
  EXPECT_EQ(skmenu_button(&tree.main, 0, 1, 0), 0);
  fun_run_queue();
  EXPECT_EQ(skmenu_stack_depth(), -1);
  EXPECT_EQ(tree.main.stacked_panel, nullptr);
  EXPECT_EQ(g_ran, std::vector<int>{9002});
}

TEST_F(MenuPanels, AFullMenuStackOpensNothingMore) {
  wtest::DebugCapture debug;
  // A chain of menus each opening the next, one deeper than the stack.
  MenuDesc blank{"Level", 1, nullptr, 1, -1, -1, nullptr, nullptr, nullptr};
  std::vector<MenuDesc> levels(MENU_STACK_LEVELS + 2, blank);
  std::vector<std::vector<MenuItemDesc>> items(levels.size(), std::vector<MenuItemDesc>(1));
  for (size_t i = 0; i < levels.size(); ++i) {
    items[i][0] = i + 1 < levels.size() ? item("Deeper", MENU_POP_MENU, 0, &levels[i + 1])
                                        : item("Run", MENU_IMMEDIATE, 900);
    levels[i].items = items[i].data();
  }
  skmenu_init(&levels[0]);
  ASSERT_EQ(sk_call_menuss(), 0);
  for (int level = 0; level < MENU_STACK_LEVELS; ++level)
    ASSERT_EQ(skmenu_button(&levels[size_t(level)], 0, 1, 0), 0) << level;
  EXPECT_EQ(skmenu_stack_depth(), MENU_STACK_LEVELS);
  EXPECT_EQ(skmenu_button(&levels[MENU_STACK_LEVELS], 0, 1, 0), -1);
  EXPECT_EQ(skmenu_stack_depth(), MENU_STACK_LEVELS);
  EXPECT_NE(debug.text().find("skmenu_button(): menu stack full\n"), std::string::npos);
  skmenu_close_all_panels();
}

TEST_F(MenuPanels, UnassignedButtonShowsTheMenusAndThePointerClosesLevels) {
  app_flags_set(APP_MOUSE_CONFIG);
  PanelEvent press{};
  press.type = PE_BUTTON_PRESS;
  press.button = 1;
  EXPECT_EQ(skel_mouse_command(&press, false), 0);
  auto* level0 = static_cast<pnl*>(tree.main.stacked_panel);
  ASSERT_NE(level0, nullptr) << "no command on the button: the menus open as panels";
  ASSERT_EQ(skmenu_button(&tree.main, 6, 1, 0), 0);
  ASSERT_EQ(skmenu_button(&tree.sub, 2, 1, 0), 0);
  ASSERT_EQ(skmenu_stack_depth(), 2);
  auto* level1 = static_cast<pnl*>(tree.sub.stacked_panel);
  ASSERT_NE(tree.deep.stacked_panel, nullptr);

  // Within the guard nothing closes; after it, entering a lower level closes
  // the levels above it, and leaving the top level closes them all.
  PanelEvent enter{};
  enter.type = PE_ENTER;
  enter.window = level0->window;
  skel_dispatch_event(level0->window, &enter);
  EXPECT_EQ(skmenu_stack_depth(), 2);
  plat::headless::advance(MENU_GUARD_MS);
  enter.window = level1->window;
  skel_dispatch_event(level1->window, &enter);
  EXPECT_EQ(skmenu_stack_depth(), 1);
  EXPECT_EQ(tree.deep.stacked_panel, nullptr);
  plat::headless::advance(MENU_GUARD_MS);
  PanelEvent leave{};
  leave.type = PE_LEAVE;
  leave.window = level1->window;
  skel_dispatch_event(level1->window, &leave);
  EXPECT_EQ(skmenu_stack_depth(), -1);
  EXPECT_EQ(tree.main.stacked_panel, nullptr);
  app_flags_clear(APP_MOUSE_CONFIG);
}

// A submenu opened with Shift, from a popup or from a cascaded level, is a
// popup aligned to the screen, not one beside the panel pressed.
TEST_F(MenuPanels, ShiftOpensSubmenusAsPopupsAlignedToTheScreen) {
  for (const char* style : {"1", "0"}) {
    SCOPED_TRACE(style);
    fx.shell.prefs["menu style"] = style;
    ASSERT_EQ(sk_call_menuss(), 0);
    auto* from = static_cast<pnl*>(*style == '1' ? tree.main.popup_panel : tree.main.stacked_panel);
    ASSERT_NE(from, nullptr);
    // Away from where the screen alignment puts panels, so that beside it
    // is somewhere else.
    Imgbox b = from->window->win->screen_box;
    from->window->mSetScreenRect({{0, 0}, {b.last.x - b.first.x, b.last.y - b.first.y}});
    settle();
    click_element(from, 6 | MENU_ROW_IDENT, plat::mod::Shift);
    auto* sub = static_cast<pnl*>(tree.sub.popup_panel);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(tree.sub.stacked_panel, nullptr);
    EXPECT_STREQ(tree.sub.title, "Tools");
    Imgbox aligned = placed(sub, PLACE_ALIGN);
    ASSERT_FALSE(same_box(aligned, placed(sub, PLACE_BESIDE_PANEL, from)));
    EXPECT_TRUE(same_box(sub->window->win->screen_box, aligned));
    skmenu_close_all_panels();
  }
  // Without Shift a popup's submenu still goes beside it.
  fx.shell.prefs["menu style"] = "1";
  ASSERT_EQ(sk_call_menuss(), 0);
  auto* main = static_cast<pnl*>(tree.main.popup_panel);
  click_element(main, 6 | MENU_ROW_IDENT);
  auto* sub = static_cast<pnl*>(tree.sub.popup_panel);
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(same_box(sub->window->win->screen_box, placed(sub, PLACE_BESIDE_PANEL, main)));
}

TEST_F(MenuPanels, LeavingTheMainLevelAloneClosesIt) {
  ASSERT_EQ(sk_call_menuss(), 0);
  auto* level0 = static_cast<pnl*>(tree.main.stacked_panel);
  ASSERT_NE(level0, nullptr);
  PanelEvent leave{};
  leave.type = PE_LEAVE;
  leave.window = level0->window;
  skel_dispatch_event(level0->window, &leave);
  EXPECT_EQ(skmenu_stack_depth(), 0) << "within the guard nothing closes";
  plat::headless::advance(MENU_GUARD_MS);
  skel_dispatch_event(level0->window, &leave);
  EXPECT_EQ(skmenu_stack_depth(), -1);
  EXPECT_EQ(tree.main.stacked_panel, nullptr);
}

// A guide item opens its own guide description, else the guide of its code,
// and either is titled with the item's label.
TEST_F(MenuPanels, GuideItemsOpenTheirGuideTitledWithTheLabel) {
  static const GuideEntry entries[] = {{900, 0, nullptr, nullptr, 0}};
  static GuideDesc own{"Own Guide", entries, 1, 0, 0, nullptr};
  MenuItemDesc items[2] = {item("Palette Label", MENU_POP_PALETTE, 950),
                           item("Image Guide", MENU_POP_PALETTE, 7000)};
  items[0].palette = &own;
  MenuDesc guides{"Guides", 2, items, 5, -1, -1, nullptr, nullptr, nullptr};
  wtest::DebugCapture debug;
  skmenu_init(&guides);
  EXPECT_EQ(skmenu_button(&guides, 0, 1, 0), 0);
  pnl* p = guide_panel(&own);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->title.value_or("<none>"), "Palette Label");
  EXPECT_EQ(skmenu_button(&guides, 1, 1, 0), 0);
  p = guide_panel(guide_for_code(7000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->title.value_or("<none>"), "Image Guide");
  skel_close_guides();
}
