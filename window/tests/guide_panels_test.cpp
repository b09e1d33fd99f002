// Guide panels opened from their commands: built from the guide tables and
// the menus, drawn, switched between their modes, placed, pressed, and
// closed; the quick guide's list and its printed file; the help popup.
#include "window/menus/guide_panels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/png_writer.h"
#include "platform/window.h"
#include "window/commands/command_table.h"
#include "window/commands/key_table.h"
#include "window/menus/native_menu.h"
#include "window/menus/quick_guide.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_lifecycle.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/startup.h"
#include "window/tests/command_test_util.h"
#include "window/tests/window_fixture.h"
#include "window/windows/native_windows.h"
#include "window/windows/program_window.h"

namespace {

// The menus answer from the program's own tree; an image can be said open.
struct GuideCommands : wtest::FakeCommands {
  bool open_image = false;
  int no_image_messages = 0;
  bool mMenuItem(int32_t code, MenuItemInfo* out) override { return skmenu_menu_item_info(code, out); }
  bool mHasOpenImage() override { return open_image; }
  void mNoImageMessage() override { ++no_image_messages; }
};

struct FakeGuideServices : GuideServices {
  bool remember_positions = false, on_right = false, beside_document = false, list_right = false;
  int default_mode = GUIDE_MODE_ROW;
  Gvrwin* document = nullptr;
  std::vector<std::pair<int, int32_t>> assigned;
  std::vector<int32_t> cleared, help_topics;
  int32_t button1 = 0;
  std::string install_dir, printer = "Office Laser", program = "lp";
  std::vector<std::string> print_requests;
  std::vector<std::string> reports;

  bool mRememberPositions() override { return remember_positions; }
  int mDefaultMode() override { return default_mode; }
  bool mGuidesOnRight() override { return on_right; }
  bool mListBesideDocument() override { return beside_document; }
  bool mListOnRight() override { return list_right; }
  void mAssignToButton(int button, int32_t code) override {
    assigned.emplace_back(button, code);
    if (button == 1) button1 = code;
  }
  void mClearAssignments(int32_t code) override {
    cleared.push_back(code);
    if (button1 == code) button1 = 0;
  }
  int32_t mButtonCode(int button) override { return button == 1 ? button1 : 0; }
  Gvrwin* mActiveDocumentWindow() override { return document; }
  void mShowHelpTopic(int32_t code) override { help_topics.push_back(code); }
  std::string mPrintRequest(const char* title) override {
    print_requests.push_back(title);
    return printer;
  }
  bool mShowTextReport(const char* title, const std::string& text, int font) override {
    reports.push_back(std::string(title) + "|" + std::to_string(font) + "|" + text);
    return true;
  }
  std::string mInstallDirectory() override { return install_dir; }
  std::string mPrintProgram() override { return program; }
};

// A current window that shows a scan, so that the image commands are
// enabled.
struct ScanShown : MenuServices {
  bool mHasCurrentWindow() override { return true; }
  bool mCurrentShowsDocument() override { return true; }
  bool mCurrentShowsScan() override { return true; }
};

// The program's bar resolves in place, so it is installed once.
void install_menus() {
  static bool done = [] {
    skmenu_init(skmenu_main_bar());
    return true;
  }();
  (void)done;
  if (skmenu_main_menu() != skmenu_main_bar()) skmenu_init(skmenu_main_bar());
}

class Guides : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  GuideCommands commands;
  FakeGuideServices services;
  ScanShown menus;

  void SetUp() override {
    WindowTest::SetUp();
    install_menus();
    keysym_sort_table(key_table(), KEY_TABLE_ROWS);
    skel_register_function_table();
    skel_install_guide_commands();
    app_set_commands(&commands);
    guide_set_services(&services);
    menu_set_services(&menus);
  }
  void TearDown() override {
    skel_close_guides();
    guide_set_services(nullptr);
    menu_set_services(nullptr);
    WindowTest::TearDown();
  }

  static const GuideDesc* guide(int32_t code) { return guide_for_code(code); }
  static pel* el(const GuideDesc* g, int ident) { return pnl_find(guide_panel(g), ident); }
  // A document window that shows an item, active for the guides.
  int document_item = 0;
  Gvrwin* open_document() {
    Gvrwin* doc = window(300, 100, 700, 500);
    doc->slots[1].item = reinterpret_cast<Wsitem*>(&document_item);
    services.document = doc;
    commands.open_image = true;
    return doc;
  }
  static plat::Point at(pnl* p, int ident) {
    pel* e = pnl_find(p, ident);
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
  static void run(int32_t code) {
    fun_exec_cmd(code, nullptr, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    settle();
  }
  static Imgbox screen_box(const GuideDesc* g) { return guide_panel(g)->window->win->outer_screen_box; }
  // Pixels of an element that are not the panel's background.
  static int ink(pnl* p, const pel* e) {
    plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
    plat::Rgb bg = s.pixel(e->rect.first.x + 2, s.height() - 1 - (e->rect.first.y + 2), plat::defaultPalette());
    int n = 0;
    for (int y = e->rect.first.y + 1; y < e->rect.last.y; ++y)
      for (int x = e->rect.first.x + 1; x < e->rect.last.x; ++x)
        if (!(s.pixel(x, s.height() - 1 - y, plat::defaultPalette()) == bg)) ++n;
    return n;
  }
  // The idents of the root's children in order, with their rows.
  static std::vector<std::pair<int, int>> layout(pnl* p) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < p->root->child_count; ++i)
      out.emplace_back(p->root->children[i]->ident, p->root->children[i]->row);
    return out;
  }
};

TEST_F(Guides, ToolGuideOpensFromItsCommandDrawsItsIconsAndTogglesClosed) {
  const GuideDesc* g = guide(7000);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "Image Tools");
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
  int row = p->root->children[0]->row;
  for (auto [ident, r] : layout(p)) {
    EXPECT_EQ(r, row) << ident;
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
    EXPECT_EQ(b->image[0], icon_number(x.icon)) << x.ident;
    EXPECT_EQ(b->code[0], x.ident);
    EXPECT_TRUE(b->extra_flags & 0x1000);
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
  app_commands().mMarkRunning(4031, true);  // as the gate does around the handler
  EXPECT_TRUE(b->state & PEL_ON);
  EXPECT_FALSE(el(g, 4030)->state & PEL_ON);
  app_commands().mMarkRunning(4031, false);
  EXPECT_FALSE(b->state & PEL_ON);
}

int g_refused = 0;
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
    guide_control_event(guide_state(p.guide), CE_ACTION, p.code, 1);
    fun_run_queue();
    EXPECT_EQ(g_refused, refused + 1) << p.code;
    EXPECT_FALSE(b->state & PEL_ON) << p.code;
  }
  EXPECT_EQ(guide_panel(guide(7002)), nullptr);
  EXPECT_EQ(fun_queue_count(), 0);
  fun_remove_hook(&refuse_every_command, nullptr);
  doc->slots[1].item = nullptr;
}

TEST_F(Guides, MenuBarChecksTheCommandsOfOpenGuides) {
  ASSERT_EQ(skel_create_main_window(nullptr), 0);
  gfxwin* main = gfx_main_window();
  ASSERT_EQ(gfx_create_menu_bar(main, skmenu_main_bar(), key_table(), KEY_TABLE_ROWS, false), 0);
  auto checked = [&](int32_t code) {
    std::vector<plat::Menu*> menus{plat::windowMenu(main->handle)};
    int found = 0, on = 0;
    while (!menus.empty()) {
      plat::Menu* m = menus.back();
      menus.pop_back();
      for (int i = 0; m && i < m->count(); ++i) {
        const plat::Menu::Item& it = m->item(i);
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
  for (const Step& s : steps) {
    pnl* p = guide_panel(g);
    plat::headless::click(at(p, GUIDE_ID_MODE));
    settle();
    GuideState* st = guide_state(g);
    ASSERT_NE(st->panel, nullptr);
    EXPECT_EQ(st->mode, s.mode);
    EXPECT_TRUE(st->mode_chosen);
    EXPECT_EQ(el(g, GUIDE_ID_MODE)->image[0], s.mode_icon);
    Imgbox now = screen_box(g);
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
  EXPECT_STREQ(el(g, GUIDE_ID_NUMBER + 1)->text, " ");
  ASSERT_NE(el(g, GUIDE_ID_PRINT), nullptr);
  EXPECT_STREQ(el(g, GUIDE_ID_PRINT)->text, "Print Guide");
  guide_control_event(st, CE_ACTION, GUIDE_ID_MODE, 1);
  ASSERT_EQ(st->mode, GUIDE_MODE_COLUMN);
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
  EXPECT_EQ(services.help_topics, (std::vector<int32_t>{5000}));
}

TEST_F(Guides, ListGuideGoesBesideTheDocumentOrToTheScreenCorner) {
  Gvrwin* doc = window(300, 100, 700, 500);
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
    skel_close_guides_of_key(7012);
  }
}

TEST_F(Guides, SecondGuideOfTheGroupClosesTheFirst) {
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
  ASSERT_EQ(p->root->child_count, 1);
  EXPECT_EQ(p->root->children[0]->ident, GUIDE_ID_MODE);

  static const GuideEntry tall[] = {{7502, GUIDE_STEP, nullptr, nullptr, 0},
                                    {5000, GUIDE_STEP | GUIDE_TALL_SCREEN, nullptr, nullptr, 0},
                                    {7015, GUIDE_STEP, nullptr, nullptr, 0}};
  static const GuideDesc list{"Tall", tall, 3, 0x10, 0, nullptr};
  for (int height : {800, 549}) {
    plat::headless::setScreenSize({1000, height});
    ASSERT_EQ(skel_show_guide(&list, 0, false), 0);
    EXPECT_EQ(el(&list, 5000) != nullptr, height >= 550) << height;
    // Numbers count the steps shown.
    EXPECT_STREQ(el(&list, GUIDE_ID_NUMBER + 2)->text, height >= 550 ? "3." : "2.");
    skel_show_guide(&list, 0, true);
    ASSERT_EQ(guide_panel(&list), nullptr);
  }
}

TEST_F(Guides, CodeWithoutMenuItemIsLoggedAndShownNotInMenu) {
  static const GuideEntry entries[] = {{9999, 0, nullptr, nullptr, 0}, {7502, 0, nullptr, nullptr, 0}};
  static const GuideDesc odd{"Odd", entries, 2, 0x21, 0, nullptr};
  for (int16_t mode : {GUIDE_MODE_ROW, GUIDE_MODE_LIST}) {
    wtest::DebugCapture log;
    services.default_mode = mode;
    ASSERT_EQ(skel_show_guide(&odd, 0, false), 0);
    EXPECT_NE(log.text().find("No menu line for fun_code 9999.\n"), std::string::npos) << log.text();
    ASSERT_NE(el(&odd, 9999), nullptr);
    EXPECT_STREQ(el(&odd, 9999)->message, "Not in menu.");
    if (mode == GUIDE_MODE_LIST) {
      EXPECT_STREQ(el(&odd, GUIDE_ID_LABEL + 0)->text, "Not In menu.");
      EXPECT_STREQ(el(&odd, GUIDE_ID_LABEL + 1)->text, "Open...");
      // A guide without a printed form says so.
      commands.alerts.clear();
      guide_control_event(guide_state(&odd), CE_ACTION, GUIDE_ID_PRINT, 1);
      ASSERT_EQ(commands.alerts.size(), 1u);
      EXPECT_EQ(commands.alerts[0].detail, "The guide 'Odd' has no printed form.");
    }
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
  EXPECT_EQ(bar->window->win->box.last.y, main->win->height - 1);
  EXPECT_EQ(bar->open_flags & 0x1000010u, 0x1000010u);
  // The quick guide goes 7 pixels below the top of the main window's client
  // area.
  run(7012);
  EXPECT_EQ(screen_box(guide_quick_guide()).last.y, main->win->screen_box.last.y - 7);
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
  EXPECT_EQ(services.assigned, (std::vector<std::pair<int, int32_t>>{{3, 2039}, {1, 2116}}));
  EXPECT_TRUE(el(guide(7001), 2116)->state & PEL_ON);
  EXPECT_FALSE(zoom_box->state & PEL_ON);
  // Pressing the tool that shows on takes it off the mouse buttons.
  plat::headless::click(at(p, 2116));
  settle();
  EXPECT_EQ(services.cleared, (std::vector<int32_t>{2116}));
  EXPECT_FALSE(el(guide(7001), 2116)->state & PEL_ON);
  doc->slots[1].item = nullptr;
}

TEST_F(Guides, CommandNeedingAnImageAlertsAndStaysOff) {
  run(7000);
  pnl* p = guide_panel(guide(7000));
  ASSERT_NE(p, nullptr);
  commands.alerts.clear();
  plat::headless::click(at(p, 4031));
  settle();
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message,
            "This command requires an image. If no image is open,\nplease open one. If an image is "
            "already open, click on the\nimage window to bring it to the front.");
  EXPECT_FALSE(el(guide(7000), 4031)->state & PEL_ON);
  EXPECT_EQ(fun_queue_count(), 0);
}

TEST_F(Guides, GuidesTakeTheFirstFreePlaceAndRememberTheirPositions) {
  run(7000);
  run(7002);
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
  plat::headless::close(p->window->win->handle);
  settle();
  ASSERT_EQ(guide_panel(guide(7002)), nullptr);
  EXPECT_TRUE(guide_state(guide(7002))->position_kept);
  run(7000);  // closes the first: the place at the top is free now
  run(7002);
  EXPECT_EQ(screen_box(guide(7002)).last.y, b.last.y);
  services.remember_positions = false;
  run(7002);
  run(7002);
  EXPECT_EQ(screen_box(guide(7002)).last.y, a.last.y);

  // Columns start at the right edge when guides go to the right.
  services.default_mode = GUIDE_MODE_COLUMN;
  services.on_right = true;
  run(7003);
  EXPECT_EQ(screen_box(guide(7003)).last.x, plat::screenSize().width - 1);
  EXPECT_EQ(screen_box(guide(7003)).last.y, a.last.y);
}

TEST_F(Guides, HelpPopupShowsTitleTextAndQuickKeyBesideTheGuide) {
  run(7001);
  GuideState* s = guide_state(guide(7001));
  ASSERT_EQ(guide_show_help(s, 2039), 0);
  pnl* h = s->help.panel;
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(pnl_find(h, GUIDE_HELP_TITLE)->text, "Zoom Box");
  EXPECT_STREQ(pnl_find(h, GUIDE_HELP_KEY)->text, "Quick Key: F2");
  EXPECT_GE(s->help.wrap_width, 200);
  Imgbox guide_box = guide_panel(guide(7001))->window->win->outer_screen_box;
  EXPECT_EQ(h->window->win->outer_screen_box.first.x, guide_box.last.x + 2);
  // Pressing another command while it is open switches it over.
  plat::headless::click(at(guide_panel(guide(7001)), 7573));
  settle();
  ASSERT_NE(s->help.panel, nullptr);
  EXPECT_EQ(s->help.ident, 7573);
  EXPECT_STREQ(pnl_find(s->help.panel, GUIDE_HELP_TITLE)->text, "Interchange Images");
  KeyBinding key{0, 0, 7573};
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
  EXPECT_EQ(pnl_find(os->help.panel, GUIDE_HELP_KEY), nullptr);
  EXPECT_EQ(os->help.wrapped, (std::vector<std::string>{"Crop the image to its gel."}));
  // Closing the guide closes its popup; F1 over a button opens it again.
  run(7001);
  EXPECT_EQ(s->help.panel, nullptr);
  run(7001);
  pnl* p = guide_panel(guide(7001));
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
  skel_update_guide_states();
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
  wtest::ScratchDir dir;
  std::string install;
  void SetUp() override {
    Guides::SetUp();
    // A directory name a shell would split and run.
    install = dir.file("Gel Tools; touch pwned");
    std::filesystem::create_directories(install);
    services.install_dir = install;
  }
};

TEST_F(QuickGuideFile, MissingFileGivesTheAlertNamingDirectoryAndFile) {
  run(7012);
  GuideState* s = guide_state(guide_quick_guide());
  commands.alerts.clear();
  plat::headless::click(at(s->panel, GUIDE_ID_PRINT));
  settle();
  EXPECT_EQ(services.print_requests, (std::vector<std::string>{"Print Quick Guide"}));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Guide File Not Found");
  EXPECT_EQ(commands.alerts[0].detail,
            "The Quick Guide file was not found.\nIt should have been installed in the directory\n" +
                install + "\nunder the file name guide.ps");
}

TEST_F(QuickGuideFile, FileGoesToThePrinterAsAJobNamedAfterIt) {
  wtest::writeFile(install + "/guide.ps", "%!PS\n");
  // A stand-in for lp that writes its arguments, one a line.
  std::string args = dir.file("args");
  std::string tool = dir.file("fake_lp");
  wtest::writeFile(tool, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + args + "'\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  services.program = tool;
  EXPECT_EQ(skel_print_quick_guide(nullptr), 0);
  EXPECT_EQ(wtest::readFile(args),
            "-d\nOffice Laser\n-t\nguide.ps\n--\n" + install + "/guide.ps\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  struct Case {
    const char* printer;
    const char* program;
    int result;
    const char* error_part;
  } cases[] = {
      {"", "", 0, nullptr},  // cancelled: nothing happens
      {"PDF file", "lp", -1, "cannot print the PostScript file"},
      {"Office Laser", "/nonexistent/lp", -1, "could not be started"},
      {"Office Laser", "false", -1, "could not queue"},
  };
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

}  // namespace
