// Guide panels opened from their commands: built from the guide tables and
// the menus, drawn, switched between their modes, placed, pressed, and
// closed; the quick guide's list and its printed file; the help popup.
#include "window/menus/guide_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file_utils.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/png_writer.h"
#include "platform/window.h"
#include "platform/dialogs.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "testing/xvfb.h"
#include "window/commands/command_table.h"
#include "window/commands/key_table.h"
#include "window/graphics/text.h"
#include "window/menus/native_menu.h"
#include "window/menus/quick_guide.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/shell_services.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/startup.h"
#include "window/tests/guide_test_util.h"
#include "window/windows/native_windows.h"
#include "window/windows/program_window.h"

namespace {

using Guides = wtest::GuideTest;

TEST_F(Guides, ToolGuideOpensFromItsCommandDrawsItsIconsAndTogglesClosed) {
  const GuideDesc* g = guide(7000);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "Image Tools");
  // Running the command of a guide toggles it: the first run opens the guide, the second closes
  // it, the third opens it again. The mark on its menu item follows, and the items of other guides
  // keep theirs.
  run(7000);
  pnl* p = guide_panel(g);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->window, nullptr);
  EXPECT_EQ(p->title.value_or("<none>"), "Image Tools");
  EXPECT_EQ(skel_guide_menu_state(7000), MENU_STATE_MARKED);
  EXPECT_EQ(skel_guide_menu_state(7001), MENU_STATE_ENABLED);

  // One row: the eight buttons with the gaps of the separators between
  // them, then the mode button showing the way to the list.
  std::vector<int> buttons;
  // The row of the first child is the reference; in row mode the other elements must share it.
  int row = p->root->children[0]->row;
  for (auto [ident, r] : layout(p)) {
    EXPECT_EQ(r, row) << ident;
    // Idents from 20000 up are left out of the list of buttons. The child count further down
    // includes them, hence its 9 + 3.
    if (ident < 20000) buttons.push_back(ident);
  }
  EXPECT_EQ(buttons, (std::vector<int>{4031, 4030, 4035, 4036, 4032, 4090, 4134, 4080, GUIDE_ID_MODE}));
  EXPECT_EQ(p->root->child_count, 9 + 3);
  struct Expect {
    int ident;
    const char* icon;
  } icons[] = {{4031, "VertFlipIcon"}, {4030, "HorizFlipIcon"}, {4090, "RotateIcon"},
               {4134, "FilterWizardIcon"}};
  for (const Expect& x : icons) {
    pel* b = el(g, x.ident);
    ASSERT_NE(b, nullptr) << x.ident;
    // The expected icon is looked up by name, so the test holds when the icon table is renumbered.
    EXPECT_EQ(b->image[0], icon_number(x.icon)) << x.ident;
    EXPECT_EQ(b->code[0], x.ident);
    EXPECT_TRUE(b->extra_flags & 0x1000);
    // Having an image number doesn't prove that anything was painted, so the pixels inside the
    // button are counted too.
    EXPECT_GT(ink(p, b), 20) << "icon of " << x.ident << " not drawn";
  }
  EXPECT_EQ(el(g, 4031)->margin[0], 5);
  EXPECT_EQ(el(g, 4080)->margin[1], 5);
  EXPECT_EQ(el(g, GUIDE_ID_MODE)->image[0], 319);
  EXPECT_EQ(el(g, GUIDE_ID_MODE)->align[0], 68);
  plat::writePng(::testing::TempDir() + "gelvara_image_tools.png",
                 plat::headless::windowPixels(p->window->win->handle));

  run(7000);
  EXPECT_EQ(guide_panel(g), nullptr);
  EXPECT_EQ(skel_guide_menu_state(7000), MENU_STATE_ENABLED);
  run(7000);
  EXPECT_NE(guide_panel(g), nullptr);
}

TEST_F(Guides, ARunningCommandShowsOnItsGuideButtonUntilItEnds) {
  run(7000);
  const GuideDesc* g = guide(7000);
  ASSERT_NE(guide_panel(g), nullptr);
  pel* b = el(g, 4031);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->state & PEL_ON);
  // The mark is set directly, without running a handler, which isolates the path from the
  // command's running state to the button. Only the button with that code may change.
  app_commands().mMarkRunning(4031, true);  // as the gate does around the handler
  EXPECT_TRUE(b->state & PEL_ON);
  EXPECT_FALSE(el(g, 4030)->state & PEL_ON);
  app_commands().mMarkRunning(4031, false);
  EXPECT_FALSE(b->state & PEL_ON);
}

// Never set back to zero; a test takes its value beforehand and compares the difference.
int g_refused = 0;
// A hook that refuses a command by returning -1. The count tells a command that was refused from
// one that never got as far as the hook.
int refuse_every_command(CommandRecord*, void*) {
  ++g_refused;
  return -1;
}

TEST_F(Guides, ButtonsReturnToTheirRestingStateWhenTheirCommandEndsOrIsRefused) {
  Gvrwin* doc = open_document();
  const GuideDesc* main_tools = guide_main_tools();
  ASSERT_EQ(skel_show_guide(main_tools, 7011, false), 0);
  pnl* bar = guide_panel(main_tools);
  ASSERT_NE(bar, nullptr);

  // A guide opener that has opened its guide stays on after the command.
  plat::headless::click(at(bar, 7000));
  settle();
  pnl* tools = guide_panel(guide(7000));
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(el(main_tools, 7000)->state & PEL_ON);
  // The end of a command normally turns its button off, but the button of an open guide shows that
  // guide's state, so it has to survive this call.
  app_commands().mMarkRunning(7000, false);
  EXPECT_TRUE(el(main_tools, 7000)->state & PEL_ON);

  // A command refused on its way to the handler leaves no button on, with
  // no refresh of the guides in between.
  ASSERT_GE(fun_add_hook(&refuse_every_command, nullptr, FUN_HOOK_BEFORE, "refuse"), 0);
  struct Press {
    const GuideDesc* guide;
    int32_t code;
  } presses[] = {{main_tools, 5000}, {main_tools, 7002}};
  for (const Press& p : presses) {
    pel* b = el(p.guide, p.code);
    b->state |= PEL_ON;  // as the press of the button leaves it
    int refused = g_refused;
    // The event is handed straight to the guide, which only queues the command. The hook sees it
    // when fun_run_queue runs, and the button must be off as soon as that returns.
    guide_control_event(guide_state(p.guide), CE_ACTION, p.code, 1);
    fun_run_queue();
    EXPECT_EQ(g_refused, refused + 1) << p.code;
    EXPECT_FALSE(b->state & PEL_ON) << p.code;
  }
  // The refused 7002 is itself a guide opener, so a button that stayed on would claim an open
  // guide that doesn't exist.
  EXPECT_EQ(guide_panel(guide(7002)), nullptr);
  EXPECT_EQ(fun_queue_count(), 0);
  // Removed with the same function and argument it was added with, so that it can't refuse
  // commands issued later.
  fun_remove_hook(&refuse_every_command, nullptr);
  doc->slots[1].item = nullptr;
}

TEST_F(Guides, MenuBarChecksTheCommandsOfOpenGuides) {
  ASSERT_EQ(skel_create_main_window(nullptr), 0);
  gfxwin* main = gfx_main_window();
  ASSERT_EQ(gfx_create_menu_bar(main, skmenu_main_bar(), key_table(), KEY_TABLE_ROWS, false), 0);
  // Walks the whole menu tree with a stack of menus still to visit. A command may stand in several
  // menus, so the answer is true only if it was found and all its items are checked: two found and
  // one checked gives false.
  auto checked = [&](int32_t code) {
    std::vector<plat::Menu*> menus{plat::windowMenu(main->handle)};
    int found = 0, on = 0;
    while (!menus.empty()) {
      plat::Menu* m = menus.back();
      menus.pop_back();
      for (int i = 0; m && i < m->count(); ++i) {
        const plat::Menu::Item& it = m->item(i);
        // An item with a submenu is only descended into; its id isn't compared with the code.
        if (it.popup) menus.push_back(it.popup);
        else if (!it.separator && (static_cast<uint32_t>(it.id) & GFX_MENU_CODE_MASK) == uint32_t(code)) {
          ++found;
          on += it.checked;
        }
      }
    }
    EXPECT_GT(found, 0) << code;
    return found > 0 && on == found;
  };
  EXPECT_FALSE(checked(7000));
  run(7000);
  EXPECT_TRUE(checked(7000));
  EXPECT_FALSE(checked(7001));
  run(7000);
  EXPECT_FALSE(checked(7000));
  gfx_destroy_menu(main);
  skel_close_guides();
  skel_close_windows();
}

TEST_F(Guides, ModeButtonCyclesRowListColumnAndReopensInPlace) {
  const GuideDesc* g = guide(7001);
  run(7001);
  Imgbox first = screen_box(g);
  struct Step {
    int16_t mode;
    int mode_icon;
  } steps[] = {{GUIDE_MODE_LIST, 315}, {GUIDE_MODE_COLUMN, 344}, {GUIDE_MODE_ROW, 319}};
  // The button shows the mode that the next press leads to, not the current one: in the list it
  // has icon 315, in the column 344, and back in the row 319.
  for (const Step& s : steps) {
    // Fetched again on each pass, because changing the mode reopens the guide and a panel pointer
    // from before the click can't be relied on.
    pnl* p = guide_panel(g);
    plat::headless::click(at(p, GUIDE_ID_MODE));
    settle();
    GuideState* st = guide_state(g);
    ASSERT_NE(st->panel, nullptr);
    EXPECT_EQ(st->mode, s.mode);
    EXPECT_TRUE(st->mode_chosen);
    EXPECT_EQ(el(g, GUIDE_ID_MODE)->image[0], s.mode_icon);
    Imgbox now = screen_box(g);
    // Only the left and top edges are compared, as the size differs from mode to mode. Window
    // coordinates grow upwards, so last.y is the top.
    EXPECT_EQ(now.first.x, first.first.x);
    EXPECT_EQ(now.last.y, first.last.y);
  }
  // In the list the rows carry the menu labels; in the column each button
  // has a row of its own.
  GuideState* st = guide_state(g);
  guide_control_event(st, CE_ACTION, GUIDE_ID_MODE, 1);
  ASSERT_EQ(st->mode, GUIDE_MODE_LIST);
  EXPECT_STREQ(el(g, GUIDE_ID_LABEL + 0)->text, "View Entire Image");
  EXPECT_STREQ(el(g, GUIDE_ID_LABEL + 1)->text, "Zoom Box");
  EXPECT_EQ(el(g, GUIDE_ID_LABEL + 1)->font, 28);
  EXPECT_STREQ(el(g, GUIDE_ID_HELP + 1)->text, "?");
  // An entry that isn't a step still has a number element holding a single space, so an entry's
  // index finds its number element whether or not it is a step.
  EXPECT_STREQ(el(g, GUIDE_ID_NUMBER + 1)->text, " ");
  ASSERT_NE(el(g, GUIDE_ID_PRINT), nullptr);
  EXPECT_STREQ(el(g, GUIDE_ID_PRINT)->text, "Print Guide");
  guide_control_event(st, CE_ACTION, GUIDE_ID_MODE, 1);
  ASSERT_EQ(st->mode, GUIDE_MODE_COLUMN);
  // With y growing upwards this puts 2039 wholly below 2041; the equal left edges then make it a
  // column.
  EXPECT_LT(el(g, 2039)->rect.last.y, el(g, 2041)->rect.first.y);
  EXPECT_EQ(el(g, 2039)->rect.first.x, el(g, 2041)->rect.first.x);
}

TEST_F(Guides, QuickGuideListsNumberedStepsBesideTheScreenEdge) {
  const GuideDesc* q = guide_quick_guide();
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q->file_name, "guide.ps");
  run(7012);
  pnl* p = guide_panel(q);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(guide_state(q)->mode, GUIDE_MODE_LIST);
  EXPECT_EQ(p->title.value_or("<none>"), "Gelvara Analysis Quick Guide");
  const char* labels[] = {"Open...", "Advanced Crop Tools", "New Experiment...", "Edit Spot Tools"};
  for (int i = 0; i < 12; ++i) {
    // Element idents count from 0 and the numbers shown from 1, so GUIDE_ID_NUMBER + 0 reads "1.".
    std::string number = std::to_string(i + 1) + ".";
    ASSERT_NE(el(q, GUIDE_ID_NUMBER + i), nullptr) << i;
    EXPECT_STREQ(el(q, GUIDE_ID_NUMBER + i)->text, number.c_str());
    if (i < 4) {
      EXPECT_STREQ(el(q, GUIDE_ID_LABEL + i)->text, labels[i]);
    }
  }
  // The step button of 5000 carries its guide text.
  EXPECT_STREQ(el(q, 5000)->message, "Create a new experiment.");
  // Without a main window: the screen's top-left, 7 pixels down.
  Imgbox b = screen_box(q);
  EXPECT_EQ(b.first.x, 0);
  // The top row of the screen is height - 1; on a screen 600 high the guide's top edge would be at
  // 592.
  EXPECT_EQ(b.last.y, plat::screenSize().height - 1 - 7);
  EXPECT_GT(ink(p, el(q, GUIDE_ID_LABEL + 0)), 10);

  // A row's label runs its command: step 2 opens the crop tools.
  plat::headless::click(at(p, GUIDE_ID_LABEL + 1));
  settle();
  EXPECT_NE(guide_panel(guide(7015)), nullptr);
  EXPECT_TRUE(el(q, 7015) && (el(q, 7015)->state & PEL_ON)) << "the button of an open guide shows on";
  // The help button asks for the help topic of its code.
  plat::headless::click(at(p, GUIDE_ID_HELP + 2));
  settle();
  // Row index 2 is the third step, "New Experiment...", whose command is 5000. The help button
  // passes on that code and not its own ident.
  EXPECT_EQ(services.help_topics, (std::vector<int32_t>{5000}));
}

TEST_F(Guides, ListGuideGoesBesideTheDocumentOrToTheScreenCorner) {
  Gvrwin* doc = window(350, 100, 650, 500);
  const Imgbox& frame = doc->win->outer_screen_box;
  const int W = plat::screenSize().width;
  struct Case {
    bool beside, right;
    Gvrwin* document;
    int left, right_edge, top;  // -1: not checked
  } cases[] = {
      {true, true, doc, frame.last.x, -1, frame.last.y},
      {true, false, doc, -1, frame.first.x, frame.last.y},
      {false, true, doc, -1, W - 1, plat::screenSize().height - 1 - 7},
      {true, false, nullptr, 0, -1, plat::screenSize().height - 1 - 7},
  };
  for (const Case& c : cases) {
    services.beside_document = c.beside;
    services.list_right = c.right;
    services.document = c.document;
    ASSERT_EQ(skel_show_guide(guide_quick_guide(), 7012, false), 0);
    Imgbox b = screen_box(guide_quick_guide());
    if (c.left >= 0) {
      EXPECT_EQ(b.first.x, c.left) << c.beside << c.right;
    }
    if (c.right_edge >= 0) {
      EXPECT_EQ(b.last.x, c.right_edge) << c.beside << c.right;
    }
    EXPECT_EQ(b.last.y, c.top) << c.beside << c.right;
    // The guide has to be closed before the next case, since its place is chosen when it opens.
    skel_close_guides_of_key(7012);
  }
}

TEST_F(Guides, SecondGuideOfTheGroupClosesTheFirst) {
  // Static because the guide code is handed the address of the descriptor; it must still be there
  // when the fixture cleans up after the test body.
  static const GuideEntry entries[] = {{7502, GUIDE_STEP, nullptr, nullptr, 0}};
  static const GuideDesc other{"Other Guide", entries, 1, 0x15, 11, nullptr};
  ASSERT_EQ(skel_show_guide(guide_quick_guide(), 7012, true), 0);
  ASSERT_NE(guide_panel(guide_quick_guide()), nullptr);
  ASSERT_EQ(skel_show_guide(&other, 0, false), 0);
  EXPECT_NE(guide_panel(&other), nullptr);
  EXPECT_EQ(guide_panel(guide_quick_guide()), nullptr);
  // A guide of another group leaves it open.
  run(7000);
  EXPECT_NE(guide_panel(&other), nullptr);
}

TEST_F(Guides, HiddenCommandsAndShortScreensLeaveEntriesOut) {
  // The developer commands are hidden outside the verbose mode.
  static const GuideEntry hidden[] = {{3000, 0, nullptr, nullptr, 0}, {0, 0, nullptr, nullptr, 0},
                                      {3002, 0, nullptr, nullptr, 0}};
  static const GuideDesc dev{"Developer", hidden, 3, 0x21, 0, nullptr};
  ASSERT_EQ(skel_show_guide(&dev, 0, false), 0);
  pnl* p = guide_panel(&dev);
  ASSERT_NE(p, nullptr);
  // Both commands are hidden, and the entry with code 0 between them goes as well, so a gap isn't
  // left standing without buttons around it.
  ASSERT_EQ(p->root->child_count, 1);
  EXPECT_EQ(p->root->children[0]->ident, GUIDE_ID_MODE);

  static const GuideEntry tall[] = {{7502, GUIDE_STEP, nullptr, nullptr, 0},
                                    {5000, GUIDE_STEP | GUIDE_TALL_SCREEN, nullptr, nullptr, 0},
                                    {7015, GUIDE_STEP, nullptr, nullptr, 0}};
  static const GuideDesc list{"Tall", tall, 3, 0x10, 0, nullptr};
  // The limit for a tall-screen entry is a height of 550, so 549 is the largest height that leaves
  // it out.
  for (int height : {800, 549}) {
    plat::headless::setScreenSize({1000, height});
    ASSERT_EQ(skel_show_guide(&list, 0, false), 0);
    // The middle entry is present only on the higher screen, while the entries around it show on
    // both.
    EXPECT_EQ(el(&list, 5000) != nullptr, height >= 550) << height;
    // Numbers count the steps shown.
    EXPECT_STREQ(el(&list, GUIDE_ID_NUMBER + 2)->text, height >= 550 ? "3." : "2.");
    // With the last argument true, showing a guide that is already open closes it; with false the
    // call leaves it open.
    skel_show_guide(&list, 0, true);
    ASSERT_EQ(guide_panel(&list), nullptr);
  }
}

TEST_F(Guides, CodeWithoutMenuItemIsLoggedAndShownNotInMenu) {
  static const GuideEntry entries[] = {{9999, 0, nullptr, nullptr, 0}, {7502, 0, nullptr, nullptr, 0}};
  static const GuideDesc odd{"Odd", entries, 2, 0x21, 0, nullptr};
  for (int16_t mode : {GUIDE_MODE_ROW, GUIDE_MODE_LIST}) {
    // Made anew for each mode, so a message from the row can't satisfy the check for the list.
    wtest::DebugCapture log;
    services.default_mode = mode;
    ASSERT_EQ(skel_show_guide(&odd, 0, false), 0);
    EXPECT_NE(log.text().find("No menu line for fun_code 9999.\n"), std::string::npos) << log.text();
    ASSERT_NE(el(&odd, 9999), nullptr);
    EXPECT_STREQ(el(&odd, 9999)->message, "Not in menu.");
    if (mode == GUIDE_MODE_LIST) {
      EXPECT_STREQ(el(&odd, GUIDE_ID_LABEL + 0)->text, "Not In menu.");
      // The unknown code doesn't disturb its neighbour, which still gets its label from the menu.
      EXPECT_STREQ(el(&odd, GUIDE_ID_LABEL + 1)->text, "Open...");
      // A guide without a printed form says so.
      commands.alerts.clear();
      // The descriptor's last field, the file name, is null here. The print button still exists,
      // and pressing it must give one alert and no attempt to print.
      guide_control_event(guide_state(&odd), CE_ACTION, GUIDE_ID_PRINT, 1);
      ASSERT_EQ(commands.alerts.size(), 1u);
      EXPECT_EQ(commands.alerts[0].detail, "The guide 'Odd' has no printed form.");
    }
    // The guide was opened under key 0, so closing that key takes it away before the next mode is
    // tried.
    skel_close_guides_of_key(0);
  }
}

TEST_F(Guides, ToolbarButtonShowsItsGuideOpen) {
  const GuideDesc* main_tools = guide_main_tools();
  ASSERT_NE(main_tools, nullptr);
  ASSERT_EQ(skel_show_guide(main_tools, 7011, false), 0);
  pnl* bar = guide_panel(main_tools);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(el(main_tools, GUIDE_ID_MODE), nullptr) << "a toolbar has no mode button";
  EXPECT_EQ(bar->root->border, 2);
  pel* image_tools = el(main_tools, 7000);
  ASSERT_NE(image_tools, nullptr);
  // The toggle look is present from the start and says only that the button can stay down; PEL_ON
  // says whether its guide is open.
  EXPECT_TRUE(image_tools->state & PEL_TOGGLE_LOOK);
  EXPECT_FALSE(image_tools->state & PEL_ON);

  // Pressing the toolbar button runs 7000, which opens the guide.
  plat::headless::click(at(bar, 7000));
  settle();
  ASSERT_NE(guide_panel(guide(7000)), nullptr);
  EXPECT_TRUE(image_tools->state & PEL_ON);
  // Closing the guide turns the button off; pressing it again reopens.
  run(7000);
  EXPECT_EQ(guide_panel(guide(7000)), nullptr);
  EXPECT_FALSE(image_tools->state & PEL_ON);
  plat::headless::click(at(bar, 7000));
  settle();
  ASSERT_NE(guide_panel(guide(7000)), nullptr);
  // Pressing the button that shows on closes the guides of its key.
  plat::headless::click(at(bar, 7000));
  settle();
  EXPECT_EQ(guide_panel(guide(7000)), nullptr);
  EXPECT_FALSE(image_tools->state & PEL_ON);
}

TEST_F(Guides, ToolbarDocksIntoTheMainWindow) {
  ASSERT_EQ(skel_create_main_window(nullptr), 0);
  Gvrwin* main = skel_program_window();
  ASSERT_EQ(skel_show_guide(guide_main_tools(), 7011, false), 0);
  pnl* bar = guide_panel(guide_main_tools());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->window->mParent(), main);
  EXPECT_EQ(bar->window->win->box.first.x, 0);
  // The box is relative to the main window, whose top row is height - 1, so the bar sits flush in
  // the top left corner.
  EXPECT_EQ(bar->window->win->box.last.y, main->win->height - 1);
  // Comparing the masked value with the whole mask asks for both bits; a plain truth test would
  // pass with one.
  EXPECT_EQ(bar->open_flags & 0x1000010u, 0x1000010u);
  // The quick guide goes 7 pixels below the top of the main window's client
  // area, and below the docked toolbar, which no guide covers.
  const Imgbox toolbar = bar->window->win->outer_screen_box;
  run(7012);
  // The bottom row of the toolbar is first.y, the row below it is one less, and seven more are
  // left free: a toolbar ending at 560 puts the guide's top at 552.
  EXPECT_EQ(screen_box(guide_quick_guide()).last.y, toolbar.first.y - 1 - 7);
  for (int32_t code : {7000, 7001, 7005}) run(code);
  // Checked again once all four are open, since the guides opened later look for free places of
  // their own.
  for (int32_t code : {7012, 7000, 7001, 7005}) {
    const Imgbox b = screen_box(guide(code));
    EXPECT_LT(b.last.y, toolbar.first.y) << guide(code)->name << " covers the toolbar";
  }
  skel_close_guides();
  skel_close_windows();
}

// Tells whether two boxes share a pixel. Both ends belong to a box, so 0..9 and 9..20 meet while
// 0..9 and 10..20 don't.
bool meets(const Imgbox& a, const Imgbox& b) {
  return a.first.x <= b.last.x && b.first.x <= a.last.x && a.first.y <= b.last.y && b.first.y <= a.last.y;
}

TEST_F(Guides, ListGuideTakesItsCornerOrTheFirstFreePlace) {
  ASSERT_EQ(skel_create_main_window(nullptr), 0);
  Gvrwin* main = skel_program_window();
  run(7000);
  // A guide that isn't a list starts 5 pixels below the top of the client area, the list guide 7,
  // so the top edge tells which rule placed it.
  EXPECT_EQ(screen_box(guide(7000)).last.y, main->win->screen_box.last.y - 5);
  // The list guide's corner is taken: it opens in the first free place, on
  // top of no guide.
  run(7012);
  EXPECT_FALSE(meets(screen_box(guide_quick_guide()), screen_box(guide(7000))));
  // Closes 7000, which frees the corner; the two runs of 7012 then close the quick guide and open
  // it again, now in its own corner.
  run(7000);
  run(7012);
  run(7012);
  EXPECT_EQ(screen_box(guide_quick_guide()).last.y, main->win->screen_box.last.y - 7);
  EXPECT_EQ(screen_box(guide_quick_guide()).first.x, 0);
  // A guide opened after it takes the first free place, below it.
  run(7000);
  EXPECT_FALSE(meets(screen_box(guide_quick_guide()), screen_box(guide(7000))));
  EXPECT_EQ(screen_box(guide(7000)).first.x, 0);
  EXPECT_LT(screen_box(guide(7000)).last.y, screen_box(guide_quick_guide()).first.y);
  // Together with the check before it, this keeps the top of the lower guide 1 to 9 pixels under
  // the bottom edge of the upper one.
  EXPECT_GT(screen_box(guide(7000)).last.y, screen_box(guide_quick_guide()).first.y - 10);
  skel_close_guides();
  skel_close_windows();
}

TEST_F(Guides, AssignableToolGoesToThePressedMouseButton) {
  Gvrwin* doc = open_document();
  run(7001);
  pnl* p = guide_panel(guide(7001));
  ASSERT_NE(p, nullptr);
  pel* zoom_box = el(guide(7001), 2039);
  ASSERT_TRUE(zoom_box->state & PEL_TOGGLE_LOOK) << "an ASSIGNABLE tool shows the toggle look";

  plat::headless::click(at(p, 2039), plat::input::Button::Right);
  settle();
  plat::headless::click(at(p, 2116), plat::input::Button::Left);
  settle();
  // Each pair is a mouse button and the command given to it: the right button is 3 and the left is
  // 1, in the order of the clicks.
  EXPECT_EQ(services.assigned, (std::vector<std::pair<int, int32_t>>{{3, 2039}, {1, 2116}}));
  EXPECT_TRUE(el(guide(7001), 2116)->state & PEL_ON);
  EXPECT_FALSE(zoom_box->state & PEL_ON);
  // Pressing the tool that shows on takes it off the mouse buttons.
  plat::headless::click(at(p, 2116));
  settle();
  // A release names only the command; no mouse button is passed along.
  EXPECT_EQ(services.cleared, (std::vector<int32_t>{2116}));
  EXPECT_FALSE(el(guide(7001), 2116)->state & PEL_ON);
  doc->slots[1].item = nullptr;
}

TEST_F(Guides, CommandNeedingAnImageAlertsAndStaysOff) {
  run(7000);
  pnl* p = guide_panel(guide(7000));
  ASSERT_NE(p, nullptr);
  // The number of alerts is checked exactly, so alerts from opening the guide mustn't count.
  commands.alerts.clear();
  plat::headless::click(at(p, 4031));
  settle();
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message,
            "This command requires an image. If no image is open,\nplease open one. If an image is "
            "already open, click on the\nimage window to bring it to the front.");
  EXPECT_FALSE(el(guide(7000), 4031)->state & PEL_ON);
  // The refused command mustn't stay queued, or it would run later, once an image is open.
  EXPECT_EQ(fun_queue_count(), 0);
}

TEST_F(Guides, GuidesTakeTheFirstFreePlaceAndRememberTheirPositions) {
  run(7000);
  run(7002);
  // Taken as copies, because they are compared with new positions after the guides have been
  // closed and opened again.
  Imgbox a = screen_box(guide(7000)), b = screen_box(guide(7002));
  EXPECT_EQ(a.first.x, 0);
  EXPECT_EQ(a.last.y, plat::screenSize().height - 1 - 5);
  EXPECT_EQ(b.first.x, 0);
  EXPECT_LT(b.last.y, guide_panel(guide(7000))->window->win->outer_screen_box.first.y)
      << "the second guide lies below the first";

  // Closed and reopened with positions remembered, a guide comes back where
  // it was; without the preference it takes the first free place again.
  services.remember_positions = true;
  pnl* p = guide_panel(guide(7002));
  // Closed through its window and not its command, to show that this way of closing records the
  // position too.
  plat::headless::close(p->window->win->handle);
  settle();
  ASSERT_EQ(guide_panel(guide(7002)), nullptr);
  EXPECT_TRUE(guide_state(guide(7002))->position_kept);
  run(7000);  // closes the first: the place at the top is free now
  run(7002);
  // The free place at the top would give a.last.y, so getting b.last.y back shows that the
  // remembered position wins.
  EXPECT_EQ(screen_box(guide(7002)).last.y, b.last.y);
  services.remember_positions = false;
  // The first run closes the guide and the second opens it, this time ignoring the position that
  // was kept.
  run(7002);
  run(7002);
  EXPECT_EQ(screen_box(guide(7002)).last.y, a.last.y);

  // Columns start at the right edge when guides go to the right.
  services.default_mode = GUIDE_MODE_COLUMN;
  services.on_right = true;
  run(7003);
  EXPECT_EQ(screen_box(guide(7003)).last.x, plat::screenSize().width - 1);
  // Guides on the right follow the same rule for the top edge, 5 pixels below the top of the
  // screen.
  EXPECT_EQ(screen_box(guide(7003)).last.y, a.last.y);
}

TEST_F(Guides, HelpPopupShowsTitleTextAndQuickKeyBesideTheGuide) {
  run(7001);
  GuideState* s = guide_state(guide(7001));
  // Help is asked for directly through the guide's state; the popup belongs to that state, which
  // is where its panel, ident and wrapped text are read.
  ASSERT_EQ(guide_show_help(s, 2039), 0);
  pnl* h = s->help.panel;
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(pnl_find(h, GUIDE_HELP_TITLE)->text, "Zoom Box");
  EXPECT_STREQ(pnl_find(h, GUIDE_HELP_KEY)->text, "Quick Key: F2");
  EXPECT_GE(s->help.wrap_width, 200);
  Imgbox guide_box = guide_panel(guide(7001))->window->win->outer_screen_box;
  // One free column stays between the two: a guide whose last column is 300 puts the popup at 302.
  EXPECT_EQ(h->window->win->outer_screen_box.first.x, guide_box.last.x + 2);
  // Pressing another command while it is open switches it over.
  plat::headless::click(at(guide_panel(guide(7001)), 7573));
  settle();
  ASSERT_NE(s->help.panel, nullptr);
  EXPECT_EQ(s->help.ident, 7573);
  EXPECT_STREQ(pnl_find(s->help.panel, GUIDE_HELP_TITLE)->text, "Interchange Images");
  KeyBinding key{0, 0, 7573};
  // Only the code is filled in beforehand; the lookup completes the binding, and the popup must
  // name the same key as its keycap.
  ASSERT_EQ(keysym_find_binding(&key), 0);
  EXPECT_EQ(std::string(pnl_find(s->help.panel, GUIDE_HELP_KEY)->text),
            std::string("Quick Key: ") + keysym_keycap(&key));
  // A command without a key has no quick-key line; an entry's own title
  // wins over the menu label.
  static const GuideEntry entries[] = {{7015, 0, "Cropping", "Crop the image to its gel.", 0}};
  static const GuideDesc own{"Own", entries, 1, 0x21, 0, nullptr};
  ASSERT_EQ(skel_show_guide(&own, 0, false), 0);
  GuideState* os = guide_state(&own);
  ASSERT_EQ(guide_show_help(os, 7015), 0);
  EXPECT_STREQ(pnl_find(os->help.panel, GUIDE_HELP_TITLE)->text, "Cropping");
  // The line is absent, not empty, so code reading the popup has to expect null from the search.
  EXPECT_EQ(pnl_find(os->help.panel, GUIDE_HELP_KEY), nullptr);
  EXPECT_EQ(os->help.wrapped, (std::vector<std::string>{"Crop the image to its gel."}));
  // Closing the guide closes its popup; F1 over a button opens it again.
  run(7001);
  // The state stays valid after its guide is closed, and the pointer to the popup is cleared and
  // not left dangling.
  EXPECT_EQ(s->help.panel, nullptr);
  run(7001);
  pnl* p = guide_panel(guide(7001));
  // F1 applies to the button under the pointer, so the pointer has to be moved there before the
  // key is sent.
  plat::headless::move(at(p, 2050));
  plat::headless::key(0x70);
  settle();
  ASSERT_NE(s->help.panel, nullptr);
  EXPECT_EQ(s->help.ident, 2050);
  EXPECT_STREQ(pnl_find(s->help.panel, GUIDE_HELP_TITLE)->text, "Zoom In");
}

TEST_F(Guides, StatesFollowTheMenusAndCommandLocks) {
  run(7000);
  pel* b = el(guide(7000), 4031);
  ASSERT_FALSE(b->state & PEL_DISABLED);
  fun_modal_state(1, true);
  // The buttons are brought up to date by this call, so it follows both the locking and the
  // unlocking.
  skel_update_guide_states();
  // A locked button must have all the disabled bits set, where a truth test would accept any one
  // of them.
  EXPECT_EQ(b->state & PEL_DISABLED_BITS, static_cast<uint32_t>(PEL_DISABLED_BITS));
  fun_modal_state(0, false);
  skel_update_guide_states();
  EXPECT_FALSE(b->state & PEL_DISABLED);
  skel_set_guide_button(4031, true);
  EXPECT_TRUE(b->state & PEL_ON);
  skel_set_guide_button_plain(4031, false);
  EXPECT_FALSE(b->state & PEL_ON);
}

TEST_F(Guides, EveryGuideEntryHasAMenuItemAndAnIcon) {
  for (const GuideDesc* g : guide_all())
    for (int i = 0; i < g->entry_count; ++i) {
      uint32_t code = g->entries[i].code;
      if (!code) continue;
      MenuItemDesc* item = skmenu_find_item(nullptr, code);
      ASSERT_NE(item, nullptr) << g->name << " " << code;
      // Exists before the guide opens, because missing icons and menu lines are reported while the
      // panel is built. The break below means a guide is opened once, and this log holds what that
      // opening wrote.
      wtest::DebugCapture log;
      ASSERT_EQ(skel_show_guide(g, 0, false), 0) << g->name;
      EXPECT_EQ(log.text().find("No icon"), std::string::npos) << g->name << ": " << log.text();
      EXPECT_EQ(log.text().find("No menu line"), std::string::npos) << g->name;
      skel_close_guides_of_key(0);
      break;
    }
}

class QuickGuideFile : public Guides {
 protected:
  TempDir dir{"window"};
  std::string install;
  void SetUp() override {
    Guides::SetUp();
    // A directory name a shell would split and run.
    install = dir.path("Gel Tools; touch pwned");
    std::filesystem::create_directories(install);
    // The guide file is looked for here, so a test decides by writing guide.ps, or not, whether it
    // is found.
    services.install_dir = install;
  }
};

TEST_F(QuickGuideFile, MissingFileGivesTheAlertNamingDirectoryAndFile) {
  run(7012);
  GuideState* s = guide_state(guide_quick_guide());
  commands.alerts.clear();
  plat::headless::click(at(s->panel, GUIDE_ID_PRINT));
  settle();
  // The printer is asked for even though the file is missing, so a user sees that question before
  // the alert.
  EXPECT_EQ(services.print_requests, (std::vector<std::string>{"Print Quick Guide"}));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Guide File Not Found");
  EXPECT_EQ(commands.alerts[0].detail,
            "The Quick Guide file was not found.\nIt should have been installed in the directory\n" +
                install + "\nunder the file name guide.ps");
}

TEST_F(QuickGuideFile, FileGoesToThePrinterAsAJobNamedAfterIt) {
  write_file_text(install + "/guide.ps", "%!PS\n");
  // A stand-in for lp that writes its arguments, one a line.
  std::string args = dir.path("args");
  std::string tool = dir.path("fake_lp");
  write_file_text(tool, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + args + "'\n");
  // The script has to be executable, since it is started as a program in its own right.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  services.program = tool;
  EXPECT_EQ(skel_print_quick_guide(nullptr), 0);
  // Each argument comes out on a line of its own, so the directory with its space and semicolon
  // must arrive as one. The "--" before the path ends the options.
  EXPECT_EQ(read_file_text(args),
            "-d\nOffice Laser\n-t\nguide.ps\n--\n" + install + "/guide.ps\n");
  // A relative path: a shell that split the directory name would have created the file in the
  // working directory.
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  // A null error_part means no alert is expected, whether printing was called off or the PDF's
  // name wasn't given.
  struct Case {
    const char* printer;
    const char* program;
    int result;
    const char* error_part;
  } cases[] = {
      {"", "", 0, nullptr},  // cancelled: nothing happens
      {"PDF file", "lp", 0, nullptr},  // the PDF file's name not given
      {"Office Laser", "/nonexistent/lp", -1, "could not be started"},
      {"Office Laser", "false", -1, "could not queue"},
  };
  // The two failures differ: a path that doesn't exist can't be started, while "false" starts and
  // exits with an error, which counts as a job that wasn't queued.
  for (const Case& c : cases) {
    commands.alerts.clear();
    services.printer = c.printer;
    services.program = c.program;
    EXPECT_EQ(skel_print_quick_guide(nullptr), c.result) << c.printer << " " << c.program;
    if (!c.error_part) {
      EXPECT_TRUE(commands.alerts.empty());
      continue;
    }
    ASSERT_EQ(commands.alerts.size(), 1u) << c.program;
    EXPECT_EQ(commands.alerts[0].message, "Print Quick Guide");
    EXPECT_NE(commands.alerts[0].detail.find(c.error_part), std::string::npos)
        << commands.alerts[0].detail;
  }
}

// The "PDF file" printer writes the guide as a PDF file of its pages where
// the user says, through Ghostscript; a conversion that fails leaves no file
// and says why.
TEST_F(QuickGuideFile, ThePdfPrinterWritesTheGuideAsAPdfFile) {
  if (!std::filesystem::exists("/usr/bin/gs") || !std::filesystem::exists("/usr/bin/pdfinfo"))
    GTEST_SKIP() << "Ghostscript or pdfinfo is missing (scripts/install-deps installs them)";
  std::filesystem::copy_file(GV_SOURCE_DIR "/data/guide.ps", install + "/guide.ps");
  services.printer = "PDF file";
  std::string out = dir.mkdir("out");
  // The answer is queued before the call that opens the dialog, as nobody is there to give it. The
  // space in the name also tests how the path is passed on.
  plat::scriptDialogAnswer({true, out, {"my guide.pdf"}, 0});
  EXPECT_EQ(skel_print_quick_guide(nullptr), 0) << (commands.alerts.empty() ? "" : commands.alerts[0].detail);
  ASSERT_TRUE(std::filesystem::exists(out + "/my guide.pdf"));
  std::string info = command_output("pdfinfo '" + out + "/my guide.pdf' 2>&1");
  EXPECT_NE(info.find("Pages:"), std::string::npos) << info;
  // pdfinfo pads its columns, so this exact spacing is what a file with zero pages would print.
  EXPECT_EQ(info.find("Pages:          0"), std::string::npos) << info;

  // Replaces the real guide, so that the same route now ends in a failed conversion.
  write_file_text(install + "/guide.ps", "not PostScript at all\n");
  plat::scriptDialogAnswer({true, out, {"broken.pdf"}, 0});
  commands.alerts.clear();
  EXPECT_EQ(skel_print_quick_guide(nullptr), -1);
  EXPECT_FALSE(std::filesystem::exists(out + "/broken.pdf"));
  // Neither the chosen name nor the one with ".part" added may remain, or a half-written file
  // could be taken for a result.
  EXPECT_FALSE(std::filesystem::exists(out + "/broken.pdf.part"));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_NE(commands.alerts[0].detail.find("could not be converted"), std::string::npos) << commands.alerts[0].detail;
}

// The guide's own services, as the program has them before the shell and
// the reports register theirs.
class QuickGuideDefaults : public Guides {
 protected:
  struct Shell : ShellServices {
    std::string fixed;
    std::string mFixedParameterDir() override { return fixed; }
  } shell;
  // Stands for the printer dialog with its three outcomes: false when there is no dialog, true
  // with a name when a printer is chosen, and true with an empty name when the user cancels.
  struct Chooser : ReportServices {
    bool present = true;
    std::string answer = "Office Laser";
    std::vector<std::string> titles;
    bool mChoosePrinter(const char* title, std::string* printer) override {
      if (!present) return false;
      // Recorded only when the dialog is present, so the list counts the times the user was really
      // asked.
      titles.push_back(title);
      *printer = answer;
      return true;
    }
  } reports;
  void SetUp() override {
    Guides::SetUp();
    // Takes out the guide services that the other tests replace, so guide_services() answers with
    // the program's own. It comes after the base setup, which would otherwise put them back.
    guide_set_services(nullptr);
    app_set_shell(&shell);
    app_set_reports(&reports);
  }
  void TearDown() override {
    // Both pointers lead to members of this fixture, so they are withdrawn before the objects are
    // destroyed.
    app_set_reports(nullptr);
    app_set_shell(nullptr);
    Guides::TearDown();
  }
};

TEST_F(QuickGuideDefaults, TheGuideLiesWithTheFixedParametersElseBesideTheProgram) {
  std::string program_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  shell.fixed = "/opt/gelvara/parameters";
  EXPECT_EQ(guide_services().mInstallDirectory(), "/opt/gelvara/parameters");
  // An empty directory counts as none given, which is when the program's own directory takes over.
  shell.fixed.clear();
  EXPECT_EQ(guide_services().mInstallDirectory(), program_dir);
  EXPECT_EQ(quick_guide_file_path(guide_quick_guide()), program_dir + "/guide.ps");

  // The printer is chosen first; the missing file's alert names the
  // directory it was looked for in.
  ASSERT_FALSE(file_exists((program_dir + "/guide.ps").c_str()));
  commands.alerts.clear();
  EXPECT_EQ(skel_print_quick_guide(nullptr), -1);
  EXPECT_EQ(reports.titles, (std::vector<std::string>{"Print Quick Guide"}));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Guide File Not Found");
  EXPECT_EQ(commands.alerts[0].detail,
            "The Quick Guide file was not found.\nIt should have been installed in the directory\n" +
                program_dir + "\nunder the file name guide.ps");

  // Cancelled in the dialog: nothing more happens.
  reports.answer.clear();
  commands.alerts.clear();
  // Cancelling gives 0 and not an error, although the file is still missing: the choice of printer
  // ends the call before the file is looked for.
  EXPECT_EQ(skel_print_quick_guide(nullptr), 0);
  EXPECT_TRUE(commands.alerts.empty());
  // Without a dialog the default printer is taken without asking, as before.
  reports.present = false;
  EXPECT_EQ(guide_services().mPrintRequest("Print Quick Guide").empty(), false);
  // Two titles, from the missing file and from the cancelled dialog; the request without a dialog
  // added none.
  EXPECT_EQ(reports.titles.size(), 2u);
}

// The printed guide that the build installs: a PostScript page that
// Ghostscript reads, with the title and the steps of the guide on the
// screen, numbered and in the same order.
TEST(QuickGuidePrint, TheInstalledGuideShowsTheStepsOfTheGuide) {
  if (!gvtest::haveProgram("gs"))
    GTEST_SKIP() << "Ghostscript is not installed (scripts/install-deps installs ghostscript)";
  // This test has no fixture to set up the menus, and the labels looked up below come from them.
  // The check avoids a second initialisation when an earlier test has done it.
  if (skmenu_main_menu() != skmenu_main_bar()) skmenu_init(skmenu_main_bar());
  TempDir dir{"window"};
  std::string text_file = dir.path("guide.txt");
  ASSERT_EQ(gvtest::runTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite",
                             "-sOutputFile=" + text_file, std::string(GV_SOURCE_DIR) + "/data/guide.ps"},
                            ""),
            0);
  std::string text = read_file_text(text_file);
  const GuideDesc* g = guide_quick_guide();
  // The search starts at the title and only moves forward from there, so text ahead of the title
  // can't match a step.
  size_t at = text.find(g->name);
  ASSERT_NE(at, std::string::npos) << text;
  int step = 0;
  for (int i = 0; i < g->entry_count; ++i) {
    if (!(g->entries[i].flags & GUIDE_STEP)) continue;
    std::string label = skmenu_item_text(g->entries[i].code, "");
    std::string row = std::to_string(++step) + ".";
    // Searching on from the last label also keeps short numbers apart: "2." occurs inside "12.",
    // but step 2 comes first from this point.
    size_t number = text.find(row, at);
    ASSERT_NE(number, std::string::npos) << row << "\n" << text;
    size_t found = text.find(label, number);
    ASSERT_NE(found, std::string::npos) << label << "\n" << text;
    // No line break between the number and the label means that both stand on the same printed
    // row.
    EXPECT_EQ(text.substr(number, found - number).find('\n'), std::string::npos)
        << label << " is not on the row of step " << step;
    // Moves past the step just found; a label printed out of order would then be missed, and the
    // test would fail.
    at = found;
  }
  EXPECT_EQ(step, 12);
}

}  // namespace

// How guides look: icons that tell their commands apart, lists laid out as
// tables, titles that fit, tooltips.
namespace {

// The command buttons of a guide's panel, in order.
void command_buttons(pel* e, std::vector<pel*>* out) {
  // Takes an element whose code is its own ident and which has an icon, so an element that runs a
  // command under another ident isn't counted. The parent comes before its children, which keeps
  // the order of the panel.
  if (e->code[0] && e->ident == e->code[0] && e->image[0] > 0) out->push_back(e);
  for (int i = 0; i < e->child_count; ++i) command_buttons(e->children[i], out);
}

// Pixels in which two icons differ (every one when their sizes differ).
int icon_difference(const IconImage* a, const IconImage* b) {
  // A different size counts as a full difference: a 16 by 16 icon gives 256, far over the
  // threshold used below.
  if (a->width != b->width || a->height != b->height) return a->width * a->height;
  int n = 0;
  // Three bytes make a pixel, which counts once however many of its colour parts differ.
  for (size_t i = 0; i < a->pixels.size(); i += 3)
    n += a->pixels[i] != b->pixels[i] || a->pixels[i + 1] != b->pixels[i + 1] || a->pixels[i + 2] != b->pixels[i + 2];
  return n;
}

// A sheet of every guide's icons, four times their size, each row headed by
// the guide's name: for looking at.
void write_icon_sheet(const std::vector<std::pair<const GuideDesc*, std::vector<int>>>& guides,
                      const std::string& path) {
  // A cell is 16 * 4 + 8 = 72 pixels wide and high, so the sheet has room for icons of 16 by 16.
  const int scale = 4, cell = 16 * scale + 8, name_w = 210;
  size_t most = 0;
  for (const auto& g : guides) most = std::max(most, g.second.size());
  wtest::Canvas c(name_w + int(most) * cell, int(guides.size()) * cell, plat::PixelFormat::Rgb32, VGC_WINDOW_RGB);
  vgi_set_color_rgb(c.g, gfx_palentry{0, 212, 208, 200, 0});
  vgi_fill_rect(c.g, 0, 0, c.width - 1, c.height - 1);
  vgi_set_font(c.g, 28, 0, 0.0f);
  for (size_t row = 0; row < guides.size(); ++row) {
    // The canvas has y growing upwards, so row 0 is placed at the top: with two guides the canvas
    // is 144 high, and the rows start at 139 and 67.
    int top = c.height - 1 - int(row) * cell - 4;
    vgi_set_color_rgb(c.g, gfx_palentry{0, 0, 0, 0, 0});
    vgi_text(c.g, 4, top - cell / 2, guides[row].first->name);
    for (size_t k = 0; k < guides[row].second.size(); ++k) {
      const IconImage* img = icon_image(guides[row].second[k]);
      int left = name_w + int(k) * cell;
      for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
          const uint8_t* px = &img->pixels[size_t((y * img->width + x) * 3)];
          // The clear colour stands for transparency; skipping it lets the grey background show
          // through, as on a button.
          if (px[0] == ICON_CLEAR_R && px[1] == ICON_CLEAR_G && px[2] == ICON_CLEAR_B) continue;
          vgi_set_color_rgb(c.g, gfx_palentry{0, px[0], px[1], px[2], 0});
          // Image rows run downwards and the canvas upwards, so y is subtracted. Pixel (2, 1) with
          // left 210 and top 139 fills x 218 to 221 and y 132 to 135.
          int x0 = left + x * scale, y0 = top - y * scale;
          vgi_fill_rect(c.g, x0, y0 - scale + 1, x0 + scale - 1, y0);
        }
    }
  }
  plat::writePng(path, c.surface());
}

TEST_F(Guides, EveryIconOfAGuideIsToldApartAtAGlance) {
  // Two commands of one guide differ in at least this many of their icons'
  // pixels: a badge, a sense of turning or a different drawing, not a
  // single stroke.
  constexpr int kAtAGlance = 20;
  std::vector<std::pair<const GuideDesc*, std::vector<int>>> sheet;
  for (const GuideDesc* g : guide_all()) {
    ASSERT_EQ(skel_show_guide(g, 0, false), 0) << g->name;
    std::vector<pel*> buttons;
    command_buttons(guide_panel(g)->root, &buttons);
    std::vector<int> icons;
    for (size_t i = 0; i < buttons.size(); ++i) {
      icons.push_back(buttons[i]->image[0]);
      // Compares a button only with those before it, so a pair is looked at once.
      for (size_t j = 0; j < i; ++j) {
        // The same command may appear twice in a guide, and then it should share its icon.
        if (buttons[i]->code[0] == buttons[j]->code[0]) continue;
        const int a = buttons[j]->image[0], b = buttons[i]->image[0];
        EXPECT_NE(a, b) << g->name << ": " << buttons[j]->code[0] << " and " << buttons[i]->code[0]
                        << " share " << icon_name(a);
        EXPECT_GE(icon_difference(icon_image(a), icon_image(b)), kAtAGlance)
            << g->name << ": " << icon_name(a) << " and " << icon_name(b) << " look alike";
      }
    }
    // Collected even when icons were found too alike, as those checks don't stop the test; the
    // sheet then shows the pair to whoever looks into it.
    sheet.emplace_back(g, icons);
    skel_close_guides_of_key(0);
  }
  write_icon_sheet(sheet, gvtest::testOutputPath("guide_icons.png"));
}

// The baseline of an element's text in a window's pixels (y up): the lowest
// row that holds a good share of the text's ink, below which only
// descenders reach.
int text_baseline(pnl* p, const pel* e) {
  plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
  std::map<int, int> ink;
  int most = 0;
  // Stays one pixel inside the element on all sides, so its edge isn't counted as ink.
  for (int y = e->rect.first.y + 1; y < e->rect.last.y; ++y) {
    for (int x = e->rect.first.x + 1; x < e->rect.last.x; ++x) {
      // The surface counts rows from the top, so y is turned round before the pixel is read.
      plat::Rgb c = s.pixel(x, s.height() - 1 - y, plat::defaultPalette());
      // Dark enough to be text when the three parts average less than 140.
      if (c.r + c.g + c.b < 3 * 140) ++ink[y];
    }
    // Reading ink[y] also creates an entry of zero for an empty row, which is why the search below
    // asks for n > 0.
    most = std::max(most, ink[y]);
  }
  // The map runs from the lowest row up, and the first row with a quarter of the fullest row's ink
  // wins: with 20 at most, 5 pixels are enough. The result is -1 when there is no ink.
  for (auto [y, n] : ink)
    if (n > 0 && n * 4 >= most) return y;
  return -1;
}

TEST_F(Guides, ListRowsLineUpAsATable) {
  for (int32_t code : {7012, 7002}) {
    const GuideDesc* g = guide(code);
    run(code);
    // One press leads from the row to the list; from the column it would lead to the row, and the
    // check after it would stop the test.
    if (guide_state(g)->mode != GUIDE_MODE_LIST) guide_control_event(guide_state(g), CE_ACTION, GUIDE_ID_MODE, 1);
    ASSERT_EQ(guide_state(g)->mode, GUIDE_MODE_LIST) << g->name;
    pnl* p = guide_panel(g);
    settle();
    const pel* first_help = el(g, GUIDE_ID_HELP);
    const pel* first_label = el(g, GUIDE_ID_LABEL);
    ASSERT_TRUE(first_help && first_label) << g->name;
    for (int i = 0; i < g->entry_count; ++i) {
      const pel* help = el(g, GUIDE_ID_HELP + i);
      const pel* label = el(g, GUIDE_ID_LABEL + i);
      const pel* number = el(g, GUIDE_ID_NUMBER + i);
      ASSERT_TRUE(help && label && number) << g->name << " row " << i;
      // The "?" buttons stand in one column, and so do the labels.
      EXPECT_EQ(help->rect.first.x, first_help->rect.first.x) << g->name << " row " << i;
      EXPECT_EQ(label->rect.first.x, first_label->rect.first.x) << g->name << " row " << i;
      // The sums are twice the middles, which avoids rounding: 10..20 and 12..18 both give 30.
      EXPECT_EQ(help->rect.first.y + help->rect.last.y, label->rect.first.y + label->rect.last.y)
          << g->name << ": the \"?\" of row " << i << " is off its label's middle";
      // A step's number sits on its label's baseline.
      if (g->entries[i].flags & GUIDE_STEP) {
        EXPECT_EQ(text_baseline(p, number), text_baseline(p, label)) << g->name << " step " << number->text;
      }
    }
    // The numbers' points line up.
    if (code == 7012) {
      // Indexes 8 and 9 are steps "9." and "10.", the first pair with different numbers of digits,
      // so equal right edges show that the numbers are aligned to the right.
      EXPECT_EQ(el(g, GUIDE_ID_NUMBER + 8)->rect.last.x, el(g, GUIDE_ID_NUMBER + 9)->rect.last.x);
    }
    skel_close_guides_of_key(code);
  }
  {
    run(7012);
    plat::writePng(gvtest::testOutputPath("guide_quick_guide_headless.png"),
                   plat::headless::windowPixels(guide_panel(guide_quick_guide())->window->win->handle, true));
  }
}

TEST_F(Guides, EveryModeIsWideEnoughForItsTitle) {
  // A title in a bold caption face, and a title bar's three buttons.
  for (const GuideDesc* g : guide_all()) {
    // Toolbars have no mode button, so the presses below would have nothing to act on.
    if (g->flags & GUIDE_TOOLBAR) continue;
    // The width is rounded to whole pixels, and each of the three buttons is reckoned as wide as
    // the caption is high.
    int needed = int(gfx_text_width(6, g->name) + 0.5) + 3 * plat::metric::CaptionHeight;
    ASSERT_EQ(skel_show_guide(g, 0, false), 0);
    GuideState* s = guide_state(g);
    int modes = (g->flags & GUIDE_THREE_MODES) ? 3 : 2;
    for (int m = 0; m < modes; ++m) {
      // Read again in each mode, since a press of the mode button reopens the guide in another
      // window.
      const gfxwin* w = s->panel->window->win;
      EXPECT_GE(w->screen_box.last.x - w->screen_box.first.x + 1, needed) << g->name << " in mode " << s->mode;
      guide_control_event(s, CE_ACTION, GUIDE_ID_MODE, 1);
    }
    skel_close_guides_of_key(0);
  }
}

TEST_F(Guides, HoverOverAGuideButtonShowsItsTooltip) {
  run(7000);
  pnl* p = guide_panel(guide(7000));
  pel* b = el(guide(7000), 4035);
  ASSERT_NE(b, nullptr);
  // The command has no guide text of its own: the tooltip names it.
  EXPECT_STREQ(b->message, "Rotate 90 Left");
  plat::Point pt = at(p, 4035);
  plat::headless::move(pt);
  plat::headless::move({pt.x + 1, pt.y});
  settle();
  // The headless clock is moved by hand, 100 ms past the delay, so the test doesn't wait in real
  // time.
  plat::headless::advance(PANEL_TOOLTIP_DELAY_MS + 100);
  settle();
  EXPECT_TRUE(p->tooltip_shown);
  plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
  int tip = 0;
  // Counts the pixels in the tooltip's background colour, which shows that it was drawn; the flag
  // alone says only that it was meant to be.
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) tip += s.pixel(x, y, plat::defaultPalette()) == plat::Rgb{255, 255, 225};
  EXPECT_GT(tip, 100) << "no tooltip drawn";
}

}  // namespace
