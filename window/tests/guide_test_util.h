// The fixture of the guide tests: the program's menus and command table,
// fakes of the shell's guide services and of the current window, and ways
// to find, press and look at the elements of a guide.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/commands/key_table.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/startup.h"

namespace wtest {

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
inline void install_menus() {
  static bool done = [] {
    skmenu_init(skmenu_main_bar());
    return true;
  }();
  (void)done;
  if (skmenu_main_menu() != skmenu_main_bar()) skmenu_init(skmenu_main_bar());
}

// The commands the window layer alone only stands in for run as the later
// subsystems' commands do in the program, so that the guides meet them
// enabled, as a user does.
inline int command_built_elsewhere(CommandRecord*) { return 0; }
inline void register_commands_as_built() {
  skel_register_function_table();
  std::vector<int32_t> stand_ins;
  for (int i = 0; i < fun_table_count(); ++i)
    if (skel_command_not_built(fun_table_row(i))) stand_ins.push_back(fun_table_row(i)->code);
  for (int32_t code : stand_ins) skel_add_command_handler({code, &command_built_elsewhere, CFR_EVERYBODY});
  skel_register_function_table();
}

class GuideTest : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  GuideCommands commands;
  FakeGuideServices services;
  ScanShown menus;

  void SetUp() override {
    WindowTest::SetUp();
    install_menus();
    keysym_sort_table(key_table(), KEY_TABLE_ROWS);
    register_commands_as_built();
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

}  // namespace wtest
