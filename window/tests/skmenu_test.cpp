// The menu tree: installation and resolution, look-ups, item states and
// their rules, and the menu report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "testing/window_service_fakes.h"
#include "window/menus/guide_panels.h"
#include "window/skmenu/menu_rules.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"

namespace {

// Checks the menu tree from installation to report. skmenu_init() fills the references of the
// visible menus from definitions kept in hidden ones, and most tests here share one installed
// program bar, while the resolution and submenu title tests install small trees of their own. The
// rules that decide an item's state ask FakeMenuServices, so a test changes a field and asks for
// the state again. The cutter model and the validation variable are remembered after the first
// question, so skmenu_reset_cached_rules() has to come between such a change and the next look.
// Kinds are compared through a mask because the same word also carries flags such as hidden.
uint32_t kind(const MenuItemDesc& item) { return item.kind & MENU_KIND_MASK; }

// The program's bar resolves in place, so it is installed once for all tests.
MenuDesc* program_bar() {
  // The initialiser runs on the first call alone, so the check that installation returns 0 belongs
  // to whichever test gets here first; later calls receive the same pointer.
  static MenuDesc* bar = [] {
    MenuDesc* b = skmenu_main_bar();
    EXPECT_EQ(skmenu_init(b), 0);
    return b;
  }();
  // A test of a tree of its own installs that; the program's bar, resolved
  // already, only logs its definitions again as duplicates.
  if (skmenu_main_menu() != bar) skmenu_init(bar);
  return bar;
}

// Answers the rules from plain fields. The defaults describe a bare program: no window, document,
// scan or experiment, the server off, cutter model 0 and identity 0.
struct FakeMenuServices : MenuServices {
  int identity = 0;
  bool verbose = false, window = false, document = false, scan = false, db = false;
  int cutter = 0;
  int experiment = MENU_NO_EXPERIMENT;
  std::vector<std::string> report_title;
  std::vector<ReportTable> reports;
  int mApplicationIdentity() override { return identity; }
  bool mVerboseMode() override { return verbose; }
  bool mHasCurrentWindow() override { return window; }
  bool mCurrentShowsDocument() override { return document; }
  bool mCurrentShowsScan() override { return scan; }
  bool mDatabaseServerEnabled() override { return db; }
  int mCutterModel() override { return cutter; }
  int mCurrentExperimentSubtype() override { return experiment; }
  // Keeps a copy of the table, so a test can read its cells after skmenu_report_commands() has
  // returned. The title and the table of one call have the same index in the two vectors.
  bool mShowTableReport(const char* title, const ReportTable& table) override {
    report_title.push_back(title);
    reports.push_back(table);
    return true;
  }
};

struct MenuFixture : wtest::CommandFixture {
  FakeMenuServices services;
  MenuFixture() {
    menu_set_services(&services);
    // Answers cached by an earlier test would otherwise hide the values this test sets in its
    // services.
    skmenu_reset_cached_rules();
  }
  // The body runs before the members are destroyed, so the services are withdrawn while the fake
  // still exists.
  ~MenuFixture() {
    menu_set_services(nullptr);
    skmenu_reset_cached_rules();
    // The environment belongs to the process, so a value left here would reach the tests that run
    // later.
    unsetenv("STRENIX_VALIDATION");
  }
};

std::vector<std::string> labels_of(const MenuDesc* menu) {
  std::vector<std::string> out;
  for (int i = 0; i < menu->item_count; ++i) {
    const MenuItemDesc& item = menu->items[i];
    // A spacer becomes "|" whatever its label. A null label needs its own text because a
    // std::string cannot be built from a null pointer.
    out.push_back(kind(item) == MENU_SPACER ? "|" : (item.label ? item.label : "<null>"));
  }
  return out;
}

// Returns the submenu of the first bar item with this label, or null when there is none. Just the
// label is compared, over the whole bar, so a hidden menu with the same label would be found
// first.
const MenuDesc* visible_menu(const char* title) {
  const MenuDesc* bar = program_bar();
  for (int i = 0; i < bar->item_count; ++i)
    if (bar->items[i].label && std::string(bar->items[i].label) == title)
      return bar->items[i].submenu;
  return nullptr;
}

}  // namespace

TEST(SkmenuTree, BarHoldsHiddenDefinitionsThenNineVisibleMenus) {
  MenuDesc* bar = program_bar();
  // The loops below index the bar by fixed numbers, 21 hidden and 9 visible menus, so a different
  // count has to end the test here.
  ASSERT_EQ(bar->item_count, 30);
  for (int i = 0; i < 21; ++i) {
    // The whole word is compared, not kind(), so a missing or additional flag fails as well.
    EXPECT_EQ(bar->items[i].kind, 0x110u) << i;
    ASSERT_NE(bar->items[i].submenu, nullptr);
  }
  std::vector<std::string> titles;
  std::string mnemonics;
  for (int i = 21; i < 30; ++i) {
    EXPECT_EQ(bar->items[i].kind, static_cast<uint32_t>(MENU_POP_MENU));
    titles.push_back(bar->items[i].label);
    mnemonics += static_cast<char>(bar->items[i].mnemonic);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Analyze", "Excise",
                                              "Report", "CFR", "Window", "Help"}));
  // One letter for each menu in bar order. Edit holds E, so Excise uses its lower-case x, and all
  // nine letters differ.
  EXPECT_EQ(mnemonics, "FEVAxRCWH");
}

TEST(SkmenuTree, VocabularyCountsByKind) {
  MenuDesc* bar = program_bar();
  // Slots 1, 2, 4 and 8 are the ones used, hence nine elements to reach index 8. Items of other
  // kinds are not counted.
  int counts[9] = {};
  int hidden = 0;
  for (int i = 0; i < 21; ++i) {
    const MenuDesc* m = bar->items[i].submenu;
    for (int j = 0; j < m->item_count; ++j) {
      uint32_t k = kind(m->items[j]);
      if (k == MENU_IMMEDIATE) ++counts[1];
      if (k == MENU_ASSIGNABLE) ++counts[2];
      if (k == MENU_IMM1W_ASGN) ++counts[4];
      if (k == MENU_IMMED_DOC) ++counts[8];
      // Independent of the kind tests above: a hidden item is counted here and under its kind.
      if (m->items[j].kind & MENU_HIDDEN) ++hidden;
      // A definition is what references are copied from, so it may not be a reference itself.
      EXPECT_EQ(m->items[j].kind & MENU_REFERENCE, 0u);
    }
  }
  // One more of kinds 1 and 8 each: "Statistical Tables..." (6107) and "Pair
  // Samples..." (6108) reach the critical-value tables and the sample pairing
  // from the menus, not only from the statistical set editor. One more of
  // kind 1: "Open Experiment from Server..." (7663), shown while the
  // laboratory server is enabled, and so are the three more of its server
  // commands beside it (log in, log out, server state: 7660 to 7662).
  EXPECT_EQ(counts[1], 95 + 2 + 3);
  EXPECT_EQ(counts[2], 86);
  EXPECT_EQ(counts[4], 115);
  EXPECT_EQ(counts[8], 85 + 1);
  EXPECT_EQ(hidden, 14);
}

TEST(SkmenuTree, VisibleMenusResolveToTheirDefinitions) {
  program_bar();
  // The laboratory server's commands show while the server is enabled
  // (their rule hides them otherwise).
  EXPECT_EQ(labels_of(visible_menu("File")),
            (std::vector<std::string>{"New Experiment...", "Batch Experiments...",
                                      "Compare Experiments...", "|", "Open...",
                                      "Open Experiment from Server...", "Log In to Server...",
                                      "Log Out of Server", "Server State...", "Save",
                                      "Save As...", "Save All", "Revert to Saved...", "Close",
                                      "Close All", "|", "Archive", "Import", "Export", "Print",
                                      "|", "Exit"}));
  EXPECT_EQ(labels_of(visible_menu("Help")),
            (std::vector<std::string>{"Help Contents and Index", "Keyboard Layout", "|",
                                      "Quick Guide", "About Gelvara"}));
  EXPECT_EQ(labels_of(visible_menu("Excise")),
            (std::vector<std::string>{
                "Analysis Set Excision...", "Manual Excision Tool...", "|",
                "Synchronize with Ambrova...", "Synchronization Log...", "|",
                "Strenix Validation Test...", "Veyra Puck Placement Test...",
                "Veyra Grid Accuracy Test...", "|", "Spot Cutter Setup...",
                "Veyra Diagnostic Tool...", "Veyra Puck Placement Test...",
                "Veyra Grid Accuracy Test...", "Veyra Bulb Test..."}));
  // Every item of the visible tree is resolved: no reference bit, no kind 0.
  std::vector<const MenuDesc*> stack;
  // Starts at 21 to leave out the hidden definition menus. The order in which the stack returns
  // menus does not matter, because each item is checked by itself.
  const MenuDesc* bar = program_bar();
  for (int i = 21; i < bar->item_count; ++i) stack.push_back(bar->items[i].submenu);
  int items = 0;
  while (!stack.empty()) {
    const MenuDesc* m = stack.back();
    stack.pop_back();
    for (int j = 0; j < m->item_count; ++j) {
      const MenuItemDesc& it = m->items[j];
      // Counts spacers and submenu items too. Visited menus are not remembered, so a menu opened
      // from two items is counted twice, and one that led back to itself would keep the loop
      // running.
      ++items;
      EXPECT_EQ(it.kind & MENU_REFERENCE, 0u);
      EXPECT_NE(kind(it), 0u) << it.funcode;
      if (kind(it) == MENU_POP_MENU) stack.push_back(it.submenu);
      if (kind(it) != MENU_SPACER) {
        EXPECT_NE(it.label, nullptr);
      }
    }
  }
  // A lower bound, so that adding an item to a menu does not break this test.
  EXPECT_GT(items, 350);
}

TEST(SkmenuTree, DefinitionTextsMnemonicsAndHelpKeys) {
  // Look-ups with a null menu search the installed tree, so the bar has to be in place first.
  program_bar();
  struct Case {
    uint32_t code;
    const char* label;
    char mnemonic;
    uint32_t kind;
    const char* help;
  };
  const Case cases[] = {
      {126, "About Gelvara", 'A', MENU_IMMEDIATE, "version"},
      {2097, "Location in Gel", 0, MENU_IMM1W_ASGN, "showlocgel"},
      {2133, "Density at Cursor", 'C', MENU_ASSIGNABLE, "denatcurs"},
      {7530, "Save All", 'l', MENU_IMMEDIATE, ""},
      {8027, "Spot Contour Tool", 'o', MENU_ASSIGNABLE, ""},
      {7511, "Save", 'S', MENU_IMMED_DOC, ""},
      {8001, "Text Overlay Tools", 'T', MENU_IMMEDIATE, ""},
  };
  for (const Case& c : cases) {
    MenuItemDesc* item = skmenu_find_item(nullptr, c.code);
    // The lines below read through the pointer, so a missing code ends the test here and is named
    // in the message.
    ASSERT_NE(item, nullptr) << c.code;
    EXPECT_STREQ(item->label, c.label);
    // A mnemonic of 0 in the table means that the item has none, as for 2097.
    EXPECT_EQ(item->mnemonic, static_cast<uint32_t>(c.mnemonic)) << c.code;
    EXPECT_EQ(kind(*item), c.kind) << c.code;
    EXPECT_STREQ(item->help_key, c.help);
  }
  EXPECT_STREQ(skmenu_find_item(nullptr, 5000)->guide_text, "Create a new experiment.");
  // The table above compares kinds with the flags masked off, so the hidden flag of 8001 needs
  // this check of its own.
  EXPECT_TRUE(skmenu_find_item(nullptr, 8001)->kind & MENU_HIDDEN);
  EXPECT_STREQ(skmenu_item_text(8003, "x"), "Volume Tools");
  // An unknown code yields the caller's default text. The "x" passed for 8003 would show in the
  // same way if that item were missing.
  EXPECT_STREQ(skmenu_item_text(99999, "default"), "default");
}

TEST(SkmenuTree, RepeatedCodeFindsItsFirstPlace) {
  // The look-up takes a menu that may be changed; the bar itself is not const, only the pointer
  // visible_menu() returns.
  MenuDesc* excise = const_cast<MenuDesc*>(visible_menu("Excise"));
  MenuItemDesc* first = skmenu_find_item(excise, 6775);
  ASSERT_NE(first, nullptr);
  // Code 6775 stands at places 7 and 12 of this menu, counted from 0 with the spacers. The look-up
  // goes through the items in order and stops at place 7.
  EXPECT_EQ(first, &excise->items[7]);
  // The first group keeps the validation rule of its references; the second
  // group takes the developer rule of the definition.
  EXPECT_EQ(excise->items[7].state_callback, &rule_validation);
  EXPECT_EQ(excise->items[12].state_callback, &rule_verbose);
}

// Small trees of their own for the resolution rules.
uint32_t always_marked(uint32_t) { return MENU_STATE_MARKED; }
// Ignores the code it is given. The resolution test compares its address to see whose callback a
// reference ended up with.
uint32_t always_disabled(uint32_t) { return MENU_STATE_DISABLED; }

TEST(SkmenuResolve, ReferencesCopyDefinitionsAndKeepOwnCallbacks) {
  MenuFixture f;
  // Capture has to start before skmenu_init(), which writes its complaints while it resolves the
  // tree.
  plat::startDebugCapture();
  // Two sound definitions, then a second one for code 10 and one whose label is only blanks, each
  // of which has to be logged.
  MenuItemDesc defs[] = {
      {"Alpha", "", MENU_IMMEDIATE, &always_disabled, 10, nullptr, nullptr, 3, "a.", 'A', 0, 0},
      {"Beta", "", uint32_t{MENU_ASSIGNABLE} | MENU_HIDDEN, nullptr, 20, nullptr, nullptr, 0, "", 0, 0, 0},
      {"Again", "", MENU_IMMEDIATE, nullptr, 10, nullptr, nullptr, 0, "", 0, 0, 0},
      {"  ", "", MENU_IMMEDIATE, nullptr, 30, nullptr, nullptr, 0, "", 0, 0, 0},
  };
  MenuDesc defs_menu{nullptr, 4, defs, 1, 5, 5, nullptr, nullptr, nullptr};
  // One reference for each outcome: without a callback, with its own callback, to a hidden
  // definition, and to a code that no definition has.
  MenuItemDesc visible[] = {
      {nullptr, "", MENU_REFERENCE, nullptr, 10, nullptr, nullptr, 0, "", 0, 0, 0},
      {nullptr, "", MENU_REFERENCE, &always_marked, 10, nullptr, nullptr, 0, "", 0, 0, 0},
      {nullptr, "", MENU_REFERENCE, nullptr, 20, nullptr, nullptr, 0, "", 0, 0, 0},
      {nullptr, "", MENU_REFERENCE, nullptr, 999, nullptr, nullptr, 0, "", 0, 0, 0},
  };
  MenuDesc visible_menu_desc{"Vis", 4, visible, 2, 7, 7, nullptr, nullptr, nullptr};
  MenuItemDesc bar_items[] = {
      {"Defs", "", MENU_POP_MENU | MENU_HIDDEN, nullptr, 0, &defs_menu, nullptr, 0, "", 0, 0, 0},
      {"Vis", "", MENU_POP_MENU, nullptr, 0, &visible_menu_desc, nullptr, 0, "", 0, 0, 0},
  };
  MenuDesc bar{"Bar", 2, bar_items, 0, 9, 9, nullptr, nullptr, nullptr};
  // Returns 0 although code 999 cannot be resolved: that failure is reported by the log and an
  // alert, not by the result.
  EXPECT_EQ(skmenu_init(&bar), 0);
  EXPECT_EQ(skmenu_main_menu(), &bar);
  // Installation leaves both fields at -1 even in a menu that just stores definitions.
  EXPECT_EQ(defs_menu.level, -1);
  EXPECT_EQ(defs_menu.last_pressed, -1);

  // Code 10 is defined twice and the first definition wins: the label is "Alpha", not "Again".
  EXPECT_STREQ(visible[0].label, "Alpha");
  EXPECT_EQ(visible[0].state_callback, &always_disabled);
  EXPECT_EQ(visible[0].icon, 3);
  EXPECT_EQ(visible[0].mnemonic, static_cast<uint32_t>('A'));
  // The reference brought a callback of its own, so the definition's always_disabled does not
  // replace it.
  EXPECT_EQ(visible[1].state_callback, &always_marked);
  EXPECT_STREQ(visible[2].label, "Beta");
  EXPECT_TRUE(visible[2].kind & MENU_HIDDEN);
  // The hidden flag came over with the definition and settles the shown state by itself; this item
  // has no callback.
  EXPECT_EQ(skmenu_item_shown_state(&visible[2]), static_cast<uint32_t>(MENU_STATE_HIDDEN));
  EXPECT_EQ(visible[3].kind, static_cast<uint32_t>(MENU_REFERENCE));  // unresolved

  std::string log = plat::debugCaptured();
  EXPECT_NE(log.find("skmenu_init(): 'Again' fun_code 10 multiply defined.\n"), std::string::npos);
  EXPECT_NE(log.find("skmenu_init(): non-ref item(30) is blank.\n"), std::string::npos);
  EXPECT_NE(log.find("skmenu_init(): fun code 999 not in ref table.\n"), std::string::npos);
  // Just the unresolved reference raises an alert. The duplicate and the blank label go to the log
  // alone.
  ASSERT_EQ(f.commands.alerts.size(), 1u);
  EXPECT_EQ(f.commands.alerts[0].message, "Unable to resolve menu reference.");
  EXPECT_EQ(f.commands.alerts[0].detail, "code 999");

  // The unresolved item has kind 0: a look-up past it reports it and goes on.
  f.commands.alerts.clear();
  // No item has code 12345, so the search passes all four items and meets the unresolved one on
  // its way.
  EXPECT_EQ(skmenu_find_item(&visible_menu_desc, 12345), nullptr);
  ASSERT_EQ(f.commands.alerts.size(), 1u);
  EXPECT_EQ(f.commands.alerts[0].message, "Invalid type");
  EXPECT_EQ(f.commands.alerts[0].detail,
            "skmenu: Unknown type 0: menu 'Vis' item 'no item', line 3 of 4.\n");
  plat::stopDebugCapture();
}

TEST(SkmenuState, TableFlagsCallbacksAndRights) {
  MenuFixture f;
  static FunctionTableEntry rows[] = {
      {500, nullptr, 0, 0x40, 0},
      {501, nullptr, 0, 0, 0},
      {502, nullptr, 0, CFR_GUEST_OK, 0},
  };
  fun_table_register(rows, 3);
  // Row 500 carries the flag 0x40, which hides the command at identity 0 and lets it through at
  // 512.
  EXPECT_EQ(skmenu_item_state(nullptr, 500), static_cast<uint32_t>(MENU_STATE_HIDDEN));
  f.services.identity = 512;
  EXPECT_EQ(skmenu_item_state(nullptr, 500), static_cast<uint32_t>(MENU_STATE_ENABLED));
  // Row 501 has no flags to object, so the callback's answer is the state.
  EXPECT_EQ(skmenu_item_state(&always_marked, 501), static_cast<uint32_t>(MENU_STATE_MARKED));
  EXPECT_EQ(skmenu_item_state(nullptr, 777), static_cast<uint32_t>(MENU_STATE_ENABLED));

  // A guest in the regulated mode may run only the commands open to guests.
  app_flags_set(APP_CFR_MODE);
  f.security.level = LRS_GUEST;
  EXPECT_EQ(skmenu_item_state(nullptr, 501), static_cast<uint32_t>(MENU_STATE_DISABLED));
  EXPECT_EQ(skmenu_item_state(nullptr, 502), static_cast<uint32_t>(MENU_STATE_ENABLED));
  // Code 777 has no row in the function table, so there are no rights to hold against it and it
  // stays enabled even for a guest.
  EXPECT_EQ(skmenu_item_state(nullptr, 777), static_cast<uint32_t>(MENU_STATE_ENABLED));
}

// The user's level in the regulated mode depends on whether the local groups
// are asked; the menus must ask as the command gate does.
struct GroupedSecurity : wtest::FakeSecurity {
  int local_level = LRS_GUEST;
  // Gives different levels for the two questions, so the resulting state shows which one was
  // asked.
  int mUserLevel(bool local) override { return local ? local_level : level; }
};

TEST(SkmenuState, RegulatedRightsFollowTheLocalGroupsSetting) {
  MenuFixture f;
  GroupedSecurity security;
  app_set_security(&security);
  static FunctionTableEntry rows[] = {{501, nullptr, 0, 0, 0}};
  fun_table_register(rows, 1);
  app_flags_set(APP_CFR_MODE);
  // An empty setting and "0" use the general level, "1" and "yes" the local one. The last two rows
  // swap the levels: with "1" the local administrator is enabled although the general level is
  // guest, so the state follows the level and not the setting alone.
  struct Case {
    const char* setting;
    int level, local_level;
    uint32_t state;
  } cases[] = {
      {"", LRS_ADMINISTRATOR, LRS_GUEST, MENU_STATE_ENABLED},
      {"0", LRS_ADMINISTRATOR, LRS_GUEST, MENU_STATE_ENABLED},
      {"1", LRS_ADMINISTRATOR, LRS_GUEST, MENU_STATE_DISABLED},
      {"yes", LRS_ADMINISTRATOR, LRS_GUEST, MENU_STATE_DISABLED},
      {"1", LRS_GUEST, LRS_ADMINISTRATOR, MENU_STATE_ENABLED},
      {"", LRS_GUEST, LRS_ADMINISTRATOR, MENU_STATE_DISABLED},
  };
  for (const Case& c : cases) {
    // Takes effect at the next query without a reset of the cached rules, so this preference is
    // read afresh each time.
    f.shell.prefs["CFR use local groups"] = c.setting;
    security.level = c.level;
    security.local_level = c.local_level;
    EXPECT_EQ(skmenu_item_state(nullptr, 501), c.state) << "'" << c.setting << "' " << c.level;
  }
  // The local security object is destroyed before the fixture, which was declared earlier, so the
  // fixture's own has to be registered again first.
  app_set_security(&f.security);
}

TEST(SkmenuState, RulesOfTheProgramMenus) {
  MenuFixture f;
  const MenuDesc* bar = program_bar();
  // Gives the shown state of the first bar item with this label, or 0 when the bar has none.
  auto state_of = [&](const char* title) {
    for (int i = 0; i < bar->item_count; ++i)
      if (bar->items[i].label && std::string(bar->items[i].label) == title)
        return skmenu_item_shown_state(&bar->items[i]);
    return 0u;
  };
  EXPECT_EQ(state_of("Excise"), static_cast<uint32_t>(MENU_STATE_HIDDEN));
  EXPECT_EQ(state_of("CFR"), static_cast<uint32_t>(MENU_STATE_HIDDEN));
  EXPECT_EQ(state_of("File"), static_cast<uint32_t>(MENU_STATE_ENABLED));
  // The checks above have already asked for the cutter model and fixed it at 0; without this reset
  // the 3 set next would go unnoticed.
  skmenu_reset_cached_rules();
  f.services.cutter = 3;
  app_flags_set(APP_CFR_MODE);
  EXPECT_EQ(state_of("Excise"), static_cast<uint32_t>(MENU_STATE_ENABLED));
  EXPECT_EQ(state_of("CFR"), static_cast<uint32_t>(MENU_STATE_ENABLED));
  // The cutter model is read once a run.
  f.services.cutter = 0;
  EXPECT_EQ(state_of("Excise"), static_cast<uint32_t>(MENU_STATE_ENABLED));
  app_flags_clear(APP_CFR_MODE);

  auto code_state = [](uint32_t code) {
    return skmenu_item_shown_state(skmenu_find_item(nullptr, code));
  };
  EXPECT_EQ(code_state(6778), static_cast<uint32_t>(MENU_STATE_HIDDEN));
  setenv("STRENIX_VALIDATION", "enable", 1);
  EXPECT_EQ(code_state(6778), static_cast<uint32_t>(MENU_STATE_HIDDEN));  // read once
  skmenu_reset_cached_rules();
  // The rule shows the item as marked, not merely enabled, when the variable is "enable".
  EXPECT_EQ(code_state(6778), static_cast<uint32_t>(MENU_STATE_MARKED));
  // A longer word that begins with "enable" does not count, so the item is hidden again once the
  // cache is reset.
  setenv("STRENIX_VALIDATION", "enabled", 1);
  skmenu_reset_cached_rules();
  EXPECT_EQ(code_state(6778), static_cast<uint32_t>(MENU_STATE_HIDDEN));

  // Document commands: no window, a window without a document, one with.
  EXPECT_EQ(code_state(7511), static_cast<uint32_t>(MENU_STATE_DISABLED));
  f.services.window = true;
  EXPECT_EQ(code_state(7511), static_cast<uint32_t>(MENU_STATE_DISABLED));
  // Code 7540 is content with a window; 7511 also wants a document in it.
  EXPECT_EQ(code_state(7540), static_cast<uint32_t>(MENU_STATE_ENABLED));
  f.services.document = true;
  EXPECT_EQ(code_state(7511), static_cast<uint32_t>(MENU_STATE_ENABLED));
  // A document is not enough for 4030: it stays disabled until a scan is shown as well.
  EXPECT_EQ(code_state(4030), static_cast<uint32_t>(MENU_STATE_DISABLED));
  f.services.scan = true;
  EXPECT_EQ(code_state(4030), static_cast<uint32_t>(MENU_STATE_ENABLED));
  // Saving on disk is hidden without the database server, whatever the mode.
  app_flags_set(APP_MOUSE_CONFIG);
  EXPECT_EQ(code_state(7512), static_cast<uint32_t>(MENU_STATE_HIDDEN));
  f.services.window = false;
  // The configuration mode enables the document command although there is no current window any
  // more.
  EXPECT_EQ(code_state(7511), static_cast<uint32_t>(MENU_STATE_ENABLED));
  EXPECT_EQ(code_state(316), static_cast<uint32_t>(MENU_STATE_MARKED));
  app_flags_clear(APP_MOUSE_CONFIG);
  // This rule follows the flag at once, with no reset of the cached rules in between.
  EXPECT_EQ(code_state(316), static_cast<uint32_t>(MENU_STATE_HIDDEN));
  EXPECT_EQ(code_state(330), static_cast<uint32_t>(MENU_STATE_HIDDEN));
  f.services.verbose = true;
  // The verbose mode is asked for again at each query too: the same item was hidden one step
  // earlier.
  EXPECT_EQ(code_state(330), static_cast<uint32_t>(MENU_STATE_MARKED));
}

// The Report menu's experiment reports: the scatter plot, sample and class
// reports want an experiment of gels, the others any experiment; the menu
// configuration mode enables them all.
TEST(SkmenuState, ExperimentReportsFollowTheExperimentInFront) {
  MenuFixture f;
  program_bar();
  constexpr uint32_t kOn = MENU_STATE_ENABLED, kOff = MENU_STATE_DISABLED;
  // Stands for an experiment that is not one of gels, so the two groups of reports part: those
  // that take any experiment are on, the others off.
  constexpr int kHigherLevel = 2;
  struct Case {
    int shown;
    bool configuring;
    uint32_t any, gels;
  } cases[] = {
      {MENU_NO_EXPERIMENT, false, kOff, kOff},
      {MENU_GEL_EXPERIMENT, false, kOn, kOn},
      {kHigherLevel, false, kOn, kOff},
      {MENU_NO_EXPERIMENT, true, kOn, kOn},
  };
  for (const Case& c : cases) {
    f.services.experiment = c.shown;
    if (c.configuring) app_flags_set(APP_MOUSE_CONFIG);
    for (uint32_t code : {6100u, 6101u, 6102u, 6104u})
      EXPECT_EQ(skmenu_item_shown_state(skmenu_find_item(nullptr, code)), c.any) << code << " shown " << c.shown;
    for (uint32_t code : {6103u, 6105u, 6106u})
      EXPECT_EQ(skmenu_item_shown_state(skmenu_find_item(nullptr, code)), c.gels) << code << " shown " << c.shown;
    // The last row leaves the services without an experiment. With the mode off again, the check
    // of 6107 below meets neither an experiment nor the configuration mode.
    app_flags_clear(APP_MOUSE_CONFIG);
  }
  // The statistical tables need no experiment.
  EXPECT_EQ(skmenu_item_shown_state(skmenu_find_item(nullptr, 6107)), kOn);
}

TEST(SkmenuReport, RowsPerMenuAndItem) {
  MenuFixture f;
  // Two flags in one word, which the report has to take apart: NO_GLPGMP appears in column 4 and
  // CFR_TECH_OK in column 6.
  static FunctionTableEntry rows[] = {{126, nullptr, 0, uint32_t{NO_GLPGMP} | CFR_TECH_OK, 0}};
  fun_table_register(rows, 1);
  program_bar();
  ASSERT_EQ(skmenu_report_commands(), 0);
  ASSERT_EQ(f.services.reports.size(), 1u);
  const ReportTable& t = f.services.reports[0];
  EXPECT_EQ(t.mColumns(), 11);
  EXPECT_EQ(t.mCell(0, 0), "**** Main Menu ****");
  // A row number of -1 means not found. The ASSERT_GE checks rely on it to end the test before a
  // cell is read at a negative row.
  int about = -1, zoom = -1, view = -1, file_title = -1;
  for (int r = 0; r < t.mRows(); ++r) {
    // The loop does not stop at a match, so for a label that occurs more than once the last row is
    // kept.
    if (t.mCell(r, 0) == "About Gelvara") about = r;
    if (t.mCell(r, 0) == "Zoom Box") zoom = r;
    if (t.mCell(r, 0) == "View Entire Image") view = r;
    if (t.mCell(r, 0) == "**** File ****") file_title = r;
    EXPECT_NE(t.mCell(r, 0), "Show Spot Attributes") << "hidden definitions are not reported";
  }
  ASSERT_GE(about, 0);
  // Kind names are padded to 11 characters: nine letters and two blanks here, ten letters and one
  // blank for "ASSIGNABLE ".
  EXPECT_EQ(t.mCell(about, 1), "IMMEDIATE  ");
  EXPECT_EQ(t.mCell(about, 2), "126");
  EXPECT_EQ(t.mCell(about, 4), "NO_GLPGMP");
  EXPECT_EQ(t.mCell(about, 5), "");
  EXPECT_EQ(t.mCell(about, 6), "CFR_TECH_OK");
  ASSERT_GE(zoom, 0);
  EXPECT_EQ(t.mCell(zoom, 1), "ASSIGNABLE ");
  EXPECT_EQ(t.mCell(zoom, 3), "**NEED A CURSOR HERE**");
  ASSERT_GE(view, 0);
  EXPECT_EQ(t.mCell(view, 3), "**MIGHT NEED A CURSOR HERE**");
  // Row 0 is the title of the bar itself, so the title of a submenu has to come later.
  EXPECT_GT(file_title, 0);
  EXPECT_EQ(t.mCell(t.mRows() - 1, 0).empty(), false);
}

// The guide-text column names the command's entry in the quick guide, counted
// from 1; an index outside the guide leaves the cursor hints.
TEST(SkmenuReport, GuideTextColumnShowsTheQuickGuideEntry) {
  MenuFixture f;
  const GuideDesc* quick = guide_quick_guide();
  ASSERT_NE(quick, nullptr);
  // entries[2] is read below, so the guide needs at least three entries.
  ASSERT_GE(quick->entry_count, 3);
  program_bar();
  const MenuItemDesc* third = skmenu_find_item(nullptr, quick->entries[2].code);
  ASSERT_NE(third, nullptr);
  // The text is what the column is compared with; if it were empty, a column left blank would pass
  // as well.
  ASSERT_TRUE(third->guide_text && *third->guide_text);
  // The last field is the guide index. Counted from 1, the 3 means entries[2], the entry looked up
  // above; 0 lies before the first entry and 9999 stands for one outside the guide.
  static FunctionTableEntry rows[] = {
      {126, nullptr, 0, 0, 3}, {2039, nullptr, 0, 0, 0}, {2041, nullptr, 0, 0, 9999},
      {2050, nullptr, 0, 0, 3},
  };
  fun_table_register(rows, 4);
  ASSERT_EQ(skmenu_report_commands(), 0);
  const ReportTable& t = f.services.reports.at(0);
  // Returns the guide column of the first row with this label. The "<no row>" text keeps a missing
  // row apart from an empty column.
  auto column_of = [&](const char* label) {
    for (int r = 0; r < t.mRows(); ++r)
      if (t.mCell(r, 0) == label) return t.mCell(r, 3);
    return std::string("<no row>");
  };
  EXPECT_EQ(column_of("About Gelvara"), third->guide_text);
  EXPECT_EQ(column_of("Zoom Box"), "**NEED A CURSOR HERE**");
  EXPECT_EQ(column_of("View Entire Image"), "**MIGHT NEED A CURSOR HERE**");
  // An assignable command with a guide text shows the text, not the hint.
  EXPECT_EQ(column_of("Zoom In"), third->guide_text);
}

// A submenu takes the label of the item that opens it as its title whenever
// it is reported, even when it had a title before.
TEST(SkmenuReport, SubmenusAreTitledWithTheirItemsLabel) {
  MenuFixture f;
  MenuItemDesc inner_items[] = {
      {"Run", "", MENU_IMMEDIATE, nullptr, 900, nullptr, nullptr, 0, "", 0, 0, 0}};
  // The title differs from the label "Tools" of the item that opens this menu, so the report has
  // something to replace.
  MenuDesc inner{"Old title", 1, inner_items, 2, -1, -1, nullptr, nullptr, nullptr};
  MenuItemDesc outer_items[] = {
      {"Tools", "", MENU_POP_MENU, nullptr, 0, &inner, nullptr, 0, "", 0, 0, 0}};
  MenuDesc outer{"Top", 1, outer_items, 1, -1, -1, nullptr, nullptr, nullptr};
  ASSERT_EQ(skmenu_init(&outer), 0);
  ASSERT_EQ(skmenu_report_commands(), 0);
  const ReportTable& t = f.services.reports.at(0);
  // Each of the two menus gives a title row and one row for its single item: 2 + 2 = 4, with no
  // rows between the menus.
  ASSERT_EQ(t.mRows(), 4);
  EXPECT_EQ(t.mCell(0, 0), "**** Top ****");
  EXPECT_EQ(t.mCell(1, 0), "Tools");
  EXPECT_EQ(t.mCell(2, 0), "**** Tools ****");
  EXPECT_EQ(t.mCell(3, 0), "Run");
  // The new title is written into the menu itself, not just into the report, so it remains after
  // the call.
  EXPECT_STREQ(inner.title, "Tools");
  skmenu_init(nullptr);
}
