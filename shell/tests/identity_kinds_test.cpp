// The product identity as the window layer reads it, the coded messages, the
// guides of the guide command, the registration of the item kinds, the
// image context menus and the menu-state tests of the mouse configuration
// mode.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "shell/context_check.h"
#include "shell/context_menus.h"
#include "shell/item_kinds.h"
#include "shell/menu_states.h"
#include "shell/message_table.h"
#include "shell/product_identity.h"
#include "shell/shell_registration.h"
#include "window/commands/app_flags.h"
#include "window/menus/guide_panels.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"

namespace {

// Checks what the program hands to the window layer at its start: identity strings, coded
// messages, guide titles, item kinds, context menus and menu states. Where a test needs a service,
// it installs a fake through a global setter, calls the code, and compares what the fake recorded
// or what the code made of its answers. The fakes live on the test's stack while the setters keep
// global state, so a test has to undo its registration before it returns.
struct IdentityAlert {
  int kind;
  std::string text;
};

class IdentityCommands : public CommandServices {
 public:
  void mAlert(int kind, const char* message, const char*, Gvrwin*) override {
    // A std::string must not be built from null, so a missing message is kept as empty text. The
    // detail argument is not recorded.
    alerts.push_back({kind, message ? message : ""});
  }
  // Window coordinates pass through unchanged, so a click at (104, 96) is also the point (104, 96)
  // that the spot lookup receives.
  bool mWindowReal(Gvrwin*, int x, int y, Crdloc* out) override {
    *out = {static_cast<float>(x), static_cast<float>(y)};
    return true;
  }
  std::vector<IdentityAlert> alerts;
};

TEST(ProductIdentity, TheWindowLayerReadsTheOneRecord) {
  shell_install_services();
  const ProductIdentity& id = app_identity();
  EXPECT_EQ(id.product_name, "Gelvara");
  EXPECT_EQ(id.version, "8.0.1");
  EXPECT_EQ(id.short_name, "gelvara");
  EXPECT_FALSE(id.database_server);
  EXPECT_EQ(id.build_text, std::string("055 (") + GELVARA_EXPECTED_BUILD_DATE + ")");
  // __DATE__ pads a one-digit day with a blank, as in "May  2 2006", which is why the day's first
  // place may be a blank.
  EXPECT_TRUE(std::regex_match(id.build_text,
                               std::regex(R"(055 \([A-Z][a-z]{2} [ 123][0-9] [0-9]{4}\))")))
      << id.build_text << ": the date as the compiler's __DATE__ spells it";

  ShellServices& shell = app_shell();
  EXPECT_EQ(shell.mProductTitle(), "Gelvara");
  EXPECT_EQ(shell.mProductVersion(), "8.0.1");
  EXPECT_EQ(shell.mBuildText(), id.build_text);
  EXPECT_EQ(shell.mTitleBase(), "Gelvara - 8.0.1");
  shell_uninstall_services();
  EXPECT_EQ(app_shell().mTitleBase(), "Gelvara - 0.1") << "the defaults come back";
  app_identity_reset();
}

TEST(ProductIdentity, BuildTextIsCutTo64Characters) {
  // Uncut, the text would have 5 + 100 + 1 = 106 characters. The build number at its front has to
  // survive the cut, and a date of normal length passes whole.
  std::string long_date(100, 'x');
  std::string text = app_build_text("055", long_date.c_str());
  EXPECT_EQ(text.size(), IDENTITY_BUILD_TEXT_MAX);
  EXPECT_EQ(text.substr(0, 5), "055 (");
  EXPECT_EQ(app_build_text("1", "May 22 2006"), "1 (May 22 2006)");
}

TEST(MessageTable, RegistersWithoutDuplicatesAndShowsByKind) {
  IdentityCommands commands;
  app_set_commands(&commands);
  // False is the good result here: registration met no problem, and the empty alert list confirms
  // it.
  EXPECT_FALSE(app_register_messages());
  // The streamed text is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(commands.alerts.empty()) << commands.alerts.front().text;
  // A set drops repeated codes, so its size counts distinct ones. It is also ordered, which makes
  // begin and rbegin the lowest and highest code.
  std::set<int> codes;
  for (int i = 0; i < APP_MESSAGE_COUNT; ++i) {
    const MessageCode& row = app_message_table()[i];
    codes.insert(row.code);
    EXPECT_TRUE(row.kind >= MSGKIND_NOTE && row.kind <= MSGKIND_ERROR) << row.code;
  }
  EXPECT_EQ(codes.size(), 62u);
  EXPECT_EQ(*codes.begin(), 4500);
  EXPECT_EQ(*codes.rbegin(), 8526);

  struct Case {
    int code;
    int alert_kind;
    const char* shown;
  };
  const Case cases[] = {
      {4503, ALERT_INFO, "Find spots is done. Total found = 17"},
      {8526, ALERT_ERROR, "There are no calstrips loaded."},
      {4505, ALERT_ALERT, "There are no 2-D Scans loaded."},
  };
  for (const Case& c : cases) {
    commands.alerts.clear();
    // The same argument goes to all three messages, but only the first text has a place for the
    // 17. The other two must come out unchanged.
    skel_alert_msg(nullptr, c.code, 17);
    ASSERT_EQ(commands.alerts.size(), 1u) << c.code;
    EXPECT_EQ(commands.alerts[0].text, c.shown);
    EXPECT_EQ(commands.alerts[0].kind, c.alert_kind) << c.code;
  }
  skel_msg_reset();
  app_set_commands(nullptr);
}

// The guide command's table: the codes that open guides and their titles.
TEST(ToolGuides, EachGuideCodeOpensTheGuideOfItsTitle) {
  const std::map<int32_t, const char*> titles = {
      {7000, "Image Tools"},       {7001, "View Tools"},
      {7002, "Density Tools"},     {7003, "Calibration Tools"},
      {7004, "Edit Spot Tools"},   {7005, "Match Tools"},
      {7007, "Analysis/Annotation Tools"}, {7009, "Mr pI Tools"},
      {7010, "Graph Tools"},       {7011, "Main Tools"},
      {7012, "Gelvara Analysis Quick Guide"}, {7013, "Spot Boundary Tools"},
      {7015, "Advanced Crop Tools"},
  };
  // Walks the whole range and not just the map, so the gaps 7006, 7008 and 7014 are checked to
  // give null.
  for (int32_t code = 7000; code <= 7015; ++code) {
    const GuideDesc* guide = guide_for_code(code);
    auto it = titles.find(code);
    if (it == titles.end()) {
      EXPECT_EQ(guide, nullptr) << code << " has no guide";
      continue;
    }
    ASSERT_NE(guide, nullptr) << code;
    EXPECT_STREQ(guide->name, it->second);
  }
}

class RecordingKinds : public ItemKindServices {
 public:
  void mSetContextMenu(int32_t type, int16_t subtype, ctx_menu_creator c) override {
    // Keyed by type and subtype: registering a pair twice overwrites it, so the map's size counts
    // distinct pairs.
    menus[{type, subtype}] = c;
  }
  void mMarkExperimentsVersioned() override { ++versioned; }
  std::map<std::pair<int32_t, int16_t>, ctx_menu_creator> menus;
  int versioned = 0;
};

TEST(ItemKinds, RegistrationFollowsTheModesOfTheStart) {
  struct Case {
    uint32_t flags;
    std::size_t menus;
    int versioned;
  };
  // A plain start registers eight menus, mouse configuration none, and APP_CFR_MODE the same eight
  // plus one call that marks experiments as versioned.
  const Case cases[] = {{0, 8, 0}, {APP_MOUSE_CONFIG, 0, 0}, {APP_CFR_MODE, 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    RecordingKinds kinds;
    item_kind_set_services(&kinds);
    app_flags_reset();
    app_flags_set(c.flags);
    app_register_item_kinds();
    EXPECT_EQ(kinds.menus.size(), c.menus);
    EXPECT_EQ(kinds.versioned, c.versioned);
    // Indexing the map inserts a null entry for a missing key, so the size is compared before
    // these lookups.
    if (c.menus) {
      EXPECT_EQ((kinds.menus[{6, 2}]), &ctxmenu_create_scn_gsc);
      EXPECT_EQ((kinds.menus[{8, 3}]), &ctxmenu_create_mgsp_std);
      EXPECT_EQ((kinds.menus[{7, 1}]), &ctxmenu_create_gim);
    }
    // kinds is destroyed at the end of this pass, so the registration is reset while it still
    // exists.
    item_kinds_reset();
  }
  app_flags_reset();
}

TEST(ItemKinds, ASecondDataKindOfTheSameTypeIsIgnored) {
  app_register_item_kinds();
  ASSERT_EQ(ws_data_kinds(DATA_FAMILY_GAUSSIAN).size(), 1u);
  // The refused call returns false and leaves the list as it was: the first entry keeps its code1
  // of 142.
  EXPECT_FALSE(ws_register_gsp_data_kind(DATA_KIND_OVERLAY, 1, 1, 2, 0, nullptr, nullptr));
  EXPECT_EQ(ws_data_kinds(DATA_FAMILY_GAUSSIAN)[0].code1, 142);
  EXPECT_EQ(ws_data_kinds(DATA_FAMILY_SCAN).size(), 2u);
  EXPECT_EQ(ws_data_kinds(DATA_FAMILY_GEL_IMAGE)[0].code1, 131);
  item_kinds_reset();
}

// A window's slot and spots as the probe of a context menu sees them.
class FakeSlot : public ContextWorksetServices, public SpotContextServices {
 public:
  bool in_experiment = false;
  bool spots = true;
  // The fake passes itself off as the item, just to have a handle that is not null. No Wsitem lies
  // behind it, so nothing may read through the pointer.
  Wsitem* mSlotItem(Gvrwin*) override { return reinterpret_cast<Wsitem*>(this); }
  SlotObjects mSlotObjects(Gvrwin*) override {
    SlotObjects o;
    if (spots) o.gel_spots = reinterpret_cast<GelSpots*>(this);
    return o;
  }
  Wsitem* mExperimentItemAbove(const Wsitem*, bool) override {
    return in_experiment ? reinterpret_cast<Wsitem*>(this) : nullptr;
  }
  // One spot at (100, 100), 5 units each way.
  int mFindNearestSpot(GelSpots*, const Crdloc& p, const Crdloc& tol, uint32_t mask) override {
    EXPECT_EQ(mask, CTX_SPOT_SET_BIT);
    // Index 0 is the only spot and -1 means none within the tolerance. The tolerance comes from
    // the caller, so a hit here can still lie outside the spot's own extent.
    return ctx_point_within(p, {100, 100}, tol) ? 0 : -1;
  }
  Crdloc mSpotPosition(GelSpots*, int) override { return {100, 100}; }
  Crdloc mSpotExtent(GelSpots*, int) override { return {5, 5}; }
};

class ShellPrefs : public ShellServices {
 public:
  std::map<std::string, std::string> values;
  std::string mConfigString(const char* key) override {
    auto it = values.find(key);
    // A key that was not set reads as empty text, which the tests use as "preference off".
    return it == values.end() ? "" : it->second;
  }
};

std::vector<std::string> labels_after_click(CImageContextMenu& menu, int x, int y) {
  // The menu's own address serves as a window handle that is not null. The fakes ignore the
  // handle, so no real window is needed.
  menu.m_window = reinterpret_cast<Gvrwin*>(&menu);
  menu.m_x = x;
  menu.m_y = y;
  menu.mBuildEntries();
  std::vector<std::string> v;
  for (const ContextMenuEntry& e : menu.m_entries) v.push_back(e.separator ? "-" : e.label);
  // The handle is taken back before the menu is destroyed, as it never pointed to a window.
  menu.m_window = nullptr;
  return v;
}

TEST(ContextMenus, SpotEntriesFollowTheClickAndTheExperiment) {
  IdentityCommands commands;
  FakeSlot slot;
  ShellPrefs prefs;
  app_set_commands(&commands);
  ctx_set_workset_services(&slot);
  ctx_set_spot_services(&slot);
  app_set_shell(&prefs);
  using V = std::vector<std::string>;
  const V scan_head = {"View Entire Image", "Hide Overlays", "Transform...", "-",
                       "Density at Cursor", "Image Report...", "-"};
  const V on_spot = {"Remove spot",     "Enter MrpI Data",     "Spot Parameters",
                     "Pop-up Graph",    "Annotate Spot...",    "Browse annotations..."};
  struct Case {
    const char* name;
    bool in_experiment, spots, ambrova;
    int x, y;
    V tail;
  };
  // The spot sits at (100, 100) and reaches 5 units each way. (104, 96) is 4 off on both axes and
  // so on it; (100, 112) is 12 off and (160, 100) is 60 off, so both offer "Add spot". The first
  // case clicks right on the spot, yet outside an experiment no spot entries follow.
  const Case cases[] = {
      {"outside an experiment", false, true, false, 100, 100, {}},
      {"off a spot", true, true, false, 160, 100, {"Add spot", "Find Spot"}},
      {"near a spot but outside its extent", true, true, false, 100, 112, {"Add spot", "Find Spot"}},
      {"without spot data", true, false, false, 100, 100, {"Add spot", "Find Spot"}},
      {"on a spot", true, true, false, 104, 96, on_spot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slot.in_experiment = c.in_experiment;
    slot.spots = c.spots;
    CScnGscContextMenu menu;
    V want = scan_head;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(labels_after_click(menu, c.x, c.y), want);
  }
  prefs.values["enableAmbrova"] = "1";
  slot.in_experiment = slot.spots = true;
  CMgspStdContextMenu master;
  // The master's menu has no "Density at Cursor" entry. With the preference on, "Open Ambrova..."
  // follows the spot entries, ahead of the managers and the review.
  V want = {"View Entire Image", "Hide Overlays", "Transform...", "-", "Image Report...", "-"};
  want.insert(want.end(), on_spot.begin(), on_spot.end());
  want.insert(want.end(), {"Open Ambrova...", "-", "Analysis Set Manager...", "Spot Review...",
                           "Annotation Manager..."});
  EXPECT_EQ(labels_after_click(master, 100, 100), want);

  app_set_shell(nullptr);
  ctx_reset();
  app_set_commands(nullptr);
}

TEST(MenuStates, MouseConfigurationEnablesAllButAmbrovaWithoutItsPreference) {
  ShellPrefs prefs;
  app_set_shell(&prefs);
  using State = uint32_t (*)(uint32_t);
  const State states[] = {&cmd_state_has_gaussian, &cmd_state_has_mset, &cmd_state_has_gel_mset,
                          &cmd_state_has_hl_mset, &cmd_state_mset_gaussian};
  for (State s : states) EXPECT_EQ(s(1), MENU_STATE_DISABLED) << "no document window";
  app_flags_set(APP_MOUSE_CONFIG);
  // Still no document window: the mode flag alone turns the same five states from disabled to
  // enabled.
  for (State s : states) EXPECT_EQ(s(1), MENU_STATE_ENABLED);
  EXPECT_EQ(cmd_state_ambrv_mset(1), MENU_STATE_DISABLED);
  // "yes" switches the preference on just as "1" does in the context menu test.
  prefs.values["enableAmbrova"] = "yes";
  EXPECT_EQ(cmd_state_ambrv_mset(1), MENU_STATE_ENABLED);
  // With the flag gone the preference is still set, but it is not enough by itself without an
  // experiment.
  app_flags_reset();
  EXPECT_EQ(cmd_state_ambrv_mset(1), MENU_STATE_DISABLED) << "no experiment shown";
  app_set_shell(nullptr);
}

}  // namespace
