// The experiment window's sub-window panel: the shapes it derives from the
// selection, the counts it refuses, the items that fill the new matrix by
// gels, replicate groups and classes, with and without the master, the
// view carried over, and the hand-over of the workset's command.
#include "viewing/configure_subwindows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/panel_fixture.h"
#include "viewing/subwindow_experiment.h"
#include "viewing/subwindow_layout.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/commands/command_table.h"
#include "workset/items/item_commands.h"

namespace {

// Collects alerts instead of showing them. A detail that is not empty is joined to its message
// with a slash, so that one string comparison covers both.
struct Alerts : CommandServices {
  std::vector<std::string> texts;
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    texts.push_back(std::string(message ? message : "") + (detail && *detail ? std::string("/") + detail : ""));
  }
};

// Item stand-ins: addresses in this array, never handed to a workset.
char g_items[64];
// Good for comparing addresses, not for dereferencing: no Wsitem lives there. Index 0 is the
// master, 11 to 17 are the members' images and 40, 41, 44 and 45 the class spots, so none of them
// coincide.
Wsitem* item(int i) { return reinterpret_cast<Wsitem*>(&g_items[i]); }
constexpr int kMaster = 0;
Wsitem* image_of(int member) { return item(10 + member); }
Wsitem* class_spots(int c, int k) { return item(40 + 4 * c + k); }

// Seven gels in two replicate groups (1-3 and 4-6; gel 7 in none) and two
// sample classes.
struct FakeExperiment : SubwindowExperiment {
  Gvrwin* window = nullptr;
  bool has_master = true;
  // Any value but 1 makes mLevelOneExperiment return null, as for an item that is no experiment of
  // gels.
  int level = 1;
  struct Arranged {
    WindowGroup* group;
    int rows, columns;
    std::vector<Wsitem*> items;
    int claim;
  };
  std::vector<Arranged> arranged;
  // The fake's own address serves as the experiment handle. Its overrides ignore the MatchSet they
  // are given, so the pointer is never read through here.
  MatchSet* me() { return reinterpret_cast<MatchSet*>(this); }
  MatchSet* mLevelOneExperiment(Wsitem*) override { return level == 1 ? me() : nullptr; }
  std::string mDisplayName(MatchSet*) override { return "Liver study"; }
  Gvrwin* mDisplayWindow(MatchSet*) override { return window; }
  int mMemberCount(MatchSet*) override { return 7; }
  std::string mMemberName(MatchSet*, int m) override { return "Gel " + std::to_string(m); }
  Wsitem* mMemberImage(MatchSet*, int m) override { return image_of(m); }
  Wsitem* mMasterSpots(MatchSet*) override { return has_master ? item(kMaster) : nullptr; }
  int mGroupCount(MatchSet*) override { return 2; }
  std::string mGroupName(MatchSet*, int g) override { return g == 0 ? "Control" : "Treated"; }
  // Members count from 1 but groups from 0, so group 1 holds members 4 to 6 and member 7 fails
  // both tests.
  bool mIsMemberInGroup(MatchSet*, int m, int g) override { return g == 0 ? m <= 3 : m >= 4 && m <= 6; }
  int mClassCount(MatchSet*) override { return 2; }
  std::string mClassName(MatchSet*, int c) override { return c == 0 ? "Healthy" : "Diseased"; }
  std::vector<Wsitem*> mClassSpots(MatchSet*, int c) override { return {class_spots(c, 0), class_spots(c, 1)}; }
  // Records the call for the tests to inspect, then retiles the group without placing the items,
  // so that the group's window count follows the matrix.
  void mArrangeSubwindows(MatchSet*, WindowGroup* g, int rows, int columns, const std::vector<Wsitem*>& items,
                          int claim) override {
    arranged.push_back({g, rows, columns, items, claim});
    g->mRetile(rows, columns);
  }
};

// Runs each panel test with the recording alerts and the fake experiment registered in place of
// the real services.
class ConfigureSubwindows : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    app_set_commands(&alerts);
    subwindow_set_experiment(&experiment);
  }
  void TearDown() override {
    // Both services are members of this fixture and are not owned by their registries, so they are
    // taken out before the fixture is destroyed.
    subwindow_set_experiment(nullptr);
    app_set_commands(nullptr);
    PanelTest::TearDown();
  }
  PlacementDesc here() const {
    PlacementDesc at{};
    at.mClear();
    return at;
  }
  // Selects rows, numbered from 0 (row 0 is gel 1), and reports the change once at the end, as the
  // shape is expected to follow after mSelectionChanged. Rows already selected stay so.
  void select(ConfigureMsetSubwindows& p, std::initializer_list<int> rows) {
    for (int r : rows) p.mSelectRow(r, true);
    p.mSelectionChanged();
  }
  Alerts alerts;
  FakeExperiment experiment;
};

TEST(SubwindowShapes, ShapeOfACountAndTheQuickConfigurations) {
  struct Case {
    int count, rows, columns, windows;
  };
  // A count of 0 still gets one window, 8 fills 2 x 4 exactly, 10 leaves two cells of 3 x 4 over,
  // and 400 is held to the 15 x 15 limit.
  const Case shapes[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 2, 2}, {8, 2, 4, 8}, {10, 3, 4, 12},
                         {225, 15, 15, 225}, {400, 15, 15, 225}};
  for (const Case& c : shapes) {
    SCOPED_TRACE(c.count);
    const SubwindowShape s = subwindow_shape_for(c.count);
    EXPECT_EQ(s.rows, c.rows);
    EXPECT_EQ(s.columns, c.columns);
    EXPECT_EQ(s.windows, c.windows);
  }
  // The count field carries the button ident here. 103 and 109 lie just outside the table and must
  // give the default shape.
  const Case quick[] = {{104, 1, 1, 1}, {105, 1, 2, 2}, {106, 1, 3, 3}, {107, 2, 2, 4}, {108, 2, 3, 6},
                        {103, 1, 1, 1}, {109, 1, 1, 1}};
  for (const Case& c : quick) {
    SCOPED_TRACE(c.count);
    const SubwindowShape s = subwindow_quick_shape(c.count);
    EXPECT_EQ(s.rows, c.rows);
    EXPECT_EQ(s.columns, c.columns);
  }
  EXPECT_EQ(subwindow_quick_icon(104), 199);
  EXPECT_EQ(subwindow_quick_icon(108), 213);
}

TEST_F(ConfigureSubwindows, TheShapeFollowsTheSelectionAndTheMaster) {
  ConfigureMsetSubwindows p(experiment.me());
  EXPECT_EQ(ConfigureMsetSubwindows::mOpenPanel(), &p);
  // All seven members and the master.
  EXPECT_EQ(p.mRows(), 2);
  // With no row selected the shape is made for the whole experiment: 7 gels + 1 master = 8, so 2 x
  // 4.
  EXPECT_EQ(p.mColumns(), 4);
  EXPECT_TRUE(p.mShowMaster());
  EXPECT_TRUE(p.mPreserveView());
  select(p, {0, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(p.mWindows(), 8);
  EXPECT_EQ(p.mRows(), 2);
  EXPECT_EQ(p.mColumns(), 4);
  // Seven images still need 2 x 4. The window count is that of the matrix, so it stays 8 with one
  // cell spare.
  p.mSetShowMaster(false);
  EXPECT_EQ(p.mRows(), 2);
  EXPECT_EQ(p.mColumns(), 4);
  EXPECT_EQ(p.mWindows(), 8);
  // Row 6 is gel 7; six gels without the master fit 2 x 3.
  p.mSelectRow(6, false);
  p.mSelectionChanged();
  EXPECT_EQ(p.mWindows(), 6);  // 2 x 3
  // A quick configuration overrides the derived shape but does not count as an edit by hand.
  p.mQuickConfig(CMS_QUICK_1X3);
  EXPECT_EQ(p.mWindows(), 3);
  EXPECT_FALSE(p.mEditedByHand());
}

TEST_F(ConfigureSubwindows, TypedCountsWithinTheLimitsAndTheAlertsBeyond) {
  ConfigureMsetSubwindows p(experiment.me());
  // A typed window count is kept as typed, 10, although the derived 3 x 4 matrix has 12 cells.
  p.mWindowsEntered(10, here());
  EXPECT_EQ(p.mRows(), 3);
  EXPECT_EQ(p.mColumns(), 4);
  EXPECT_EQ(p.mWindows(), 10);
  EXPECT_FALSE(p.mEditedByHand());

  // 16 is refused and leaves the 3 rows alone; 15 is taken, and with the 4 columns still there the
  // windows become 15 x 4 = 60.
  p.mRowsEntered(16, here());
  EXPECT_EQ(p.mRows(), 3);
  p.mRowsEntered(15, here());
  EXPECT_EQ(p.mRows(), 15);
  EXPECT_EQ(p.mWindows(), 60);
  EXPECT_TRUE(p.mEditedByHand());
  p.mColumnsEntered(16, here());
  EXPECT_EQ(p.mColumns(), 4);
  // 15 x 15 = 225, the largest matrix allowed.
  p.mColumnsEntered(15, here());
  EXPECT_EQ(p.mWindows(), 225);
  // One below and one above the range: each raises its own alert and leaves 225 standing.
  p.mWindowsEntered(0, here());
  p.mWindowsEntered(226, here());
  EXPECT_EQ(p.mWindows(), 225);
  // The alerts in the order of the refused entries: rows 16, columns 16, windows 0, windows 226.
  // Accepted entries add none.
  EXPECT_EQ(alerts.texts, (std::vector<std::string>{"Number of rows must be from 1 to 15.",
                                                    "Number of columns must be from 1 to 15.",
                                                    "Number of windows must be from 1 to 225.",
                                                    "Number of windows must be from 1 to 225."}));
  // A count the typed rows and columns give already keeps them.
  p.mRowsEntered(2, here());
  p.mColumnsEntered(5, here());
  // 2 x 5 is already 10, whereas deriving the shape from 10 would give 3 x 4.
  p.mWindowsEntered(10, here());
  EXPECT_EQ(p.mRows(), 2);
  EXPECT_EQ(p.mColumns(), 5);
  // Another count derives the shape again.
  p.mWindowsEntered(9, here());
  // 9 differs from 2 x 5 = 10, so the typed shape gives way to 3 x 3 and the edited mark is
  // cleared.
  EXPECT_EQ(p.mRows(), 3);
  EXPECT_EQ(p.mColumns(), 3);
  EXPECT_FALSE(p.mEditedByHand());
}

// What the user types lands in the field's buffer; the text event reads it.
void type(ConfigureMsetSubwindows& p, int32_t field, const char* text, const PlacementDesc& at) {
  // Writes straight into the panel's own buffer, at most 15 characters and the terminator, because
  // the event carries just the field's ident and no text.
  std::snprintf(const_cast<char*>(p.mFieldText(field)), 16, "%s", text);
  ControlEvent e{};
  e.ident = field;
  // A local copy, since the placement passed in is const.
  PlacementDesc placement = at;
  p.mOnTextEvent(e, placement);
}

TEST_F(ConfigureSubwindows, ARefusedEntryShowsTheOldValueAgain) {
  ConfigureMsetSubwindows p(experiment.me());
  // Two gels and the master make three windows in a 1 x 3 matrix, while the selected field counts
  // the two gels without the master.
  select(p, {0, 2});
  p.mUpdateControls();
  EXPECT_STREQ(p.mFieldText(CMS_WINDOWS_FIELD), "3");
  EXPECT_STREQ(p.mFieldText(CMS_ROWS_FIELD), "1");
  EXPECT_STREQ(p.mFieldText(CMS_COLUMNS_FIELD), "3");
  EXPECT_STREQ(p.mFieldText(CMS_SELECTED_FIELD), "2");
  type(p, CMS_ROWS_FIELD, "16", here());
  EXPECT_STREQ(p.mFieldText(CMS_ROWS_FIELD), "1");
  // Text that is no number is dropped silently: the old value returns, and the list of alerts at
  // the end holds just the one for 16.
  type(p, CMS_ROWS_FIELD, "two", here());
  EXPECT_STREQ(p.mFieldText(CMS_ROWS_FIELD), "1");
  // An accepted count rewrites the other fields too: 3 rows and 4 columns, with the windows field
  // still showing 10 and not 12.
  type(p, CMS_WINDOWS_FIELD, "10", here());
  EXPECT_STREQ(p.mFieldText(CMS_ROWS_FIELD), "3");
  EXPECT_STREQ(p.mFieldText(CMS_COLUMNS_FIELD), "4");
  EXPECT_STREQ(p.mFieldText(CMS_WINDOWS_FIELD), "10");
  EXPECT_EQ(alerts.texts, std::vector<std::string>{"Number of rows must be from 1 to 15."});
}

TEST_F(ConfigureSubwindows, ItemsByGelsGroupsAndClassesWithTheMasterFirst) {
  ConfigureMsetSubwindows p(experiment.me());
  // Selected in reverse on purpose: the items must come in row order, gel 2 before gel 5, whatever
  // the order of the clicks.
  select(p, {4, 1});
  EXPECT_EQ(p.mItemList(), (std::vector<Wsitem*>{item(kMaster), image_of(2), image_of(5)}));
  p.mSetShowMaster(false);
  EXPECT_EQ(p.mItemList(), (std::vector<Wsitem*>{image_of(2), image_of(5)}));

  p.mSetSelectionType(SUBWIN_SELECT_GROUPS);
  EXPECT_EQ(p.mSelectionRows(), 2);
  // Row 1 is the second group, which stands for its members 4 to 6, one image each.
  select(p, {1});
  EXPECT_EQ(p.mItemList(), (std::vector<Wsitem*>{image_of(4), image_of(5), image_of(6)}));

  p.mSetSelectionType(SUBWIN_SELECT_CLASSES);
  select(p, {0, 1});
  p.mSetShowMaster(true);
  // The master leads, then the spots class by class, each class in the order mClassSpots returns
  // them.
  EXPECT_EQ(p.mItemList(), (std::vector<Wsitem*>{item(kMaster), class_spots(0, 0), class_spots(0, 1),
                                                 class_spots(1, 0), class_spots(1, 1)}));
  // A master without spots: the matrix is arranged without items.
  experiment.has_master = false;
  // Both classes are still selected, yet the whole list is empty, not merely short of the master.
  EXPECT_TRUE(p.mItemList().empty());
}

TEST_F(ConfigureSubwindows, TheSelectionListsGelsGroupsOrClassesByItsOwnIdents) {
  ConfigureMsetSubwindows p(experiment.me());
  p.mBuildControls();
  // Imitates a click: the check state is set before the event is sent, because the event carries
  // only the ident and the handler has to find the new state in the panel.
  auto click = [&](int32_t ident, bool on) {
    p.mSetChecked(ident, on);
    ControlEvent e{};
    e.ident = ident;
    PlacementDesc at = here();
    p.mOnControlEvent(e, at);
  };
  // Seven gels from 1010, two groups from 1017, two classes from 1019.
  EXPECT_EQ(p.mRowIdent(SUBWIN_SELECT_GELS, 0), 1010);
  EXPECT_EQ(p.mRowIdent(SUBWIN_SELECT_GROUPS, 1), 1018);
  EXPECT_EQ(p.mRowIdent(SUBWIN_SELECT_CLASSES, 0), 1019);
  int type = 0, row = 0;
  // 1019 + 2 = 1021 is the first ident past the last class row.
  EXPECT_FALSE(p.mRowOfIdent(1021, &type, &row));
  // 1011 and 1014 are rows 1 and 4, so gels 2 and 5.
  click(1011, true);
  click(1014, true);
  EXPECT_EQ(p.mSelectedCount(), 2);
  EXPECT_EQ(p.mWindows(), 3);
  EXPECT_EQ(p.mItemList(), (std::vector<Wsitem*>{item(kMaster), image_of(2), image_of(5)}));
  click(CMS_SELECT_GROUPS, true);
  EXPECT_EQ(p.mSelectionType(), SUBWIN_SELECT_GROUPS);
  // Changing the kind drops the selection, as row numbers of gels mean nothing among the groups.
  EXPECT_EQ(p.mSelectedCount(), 0);
  // Looks the element up by ident in the panel's record, to show that just the list of the current
  // kind is visible.
  auto visible = [&](int32_t ident) { return pel_is_visible_state(panel_find_pel(p.mGetRecord(), ident)->state); };
  EXPECT_FALSE(visible(CMS_GELS_LIST));
  EXPECT_TRUE(visible(CMS_GROUPS_LIST));
  EXPECT_FALSE(visible(CMS_CLASSES_LIST));
  click(1017, true);
  EXPECT_EQ(p.mItemList(), (std::vector<Wsitem*>{item(kMaster), image_of(1), image_of(2), image_of(3)}));
  // The shape counts selected rows, not images: one group and the master give 2 windows, although
  // the item list holds four.
  EXPECT_EQ(p.mWindows(), 2);
  // A row of a list not shown changes nothing.
  click(1012, true);
  // The one still selected is the group clicked as 1017.
  EXPECT_EQ(p.mSelectedCount(), 1);
}

TEST_F(ConfigureSubwindows, AKindTheExperimentHasNoneOfFallsBackToGels) {
  // Differs from the fixture's experiment in having no classes; gels and groups remain.
  struct NoClasses : FakeExperiment {
    int mClassCount(MatchSet*) override { return 0; }
  } x;
  subwindow_set_experiment(&x);
  ConfigureMsetSubwindows p(x.me());
  p.mSetSelectionType(SUBWIN_SELECT_CLASSES);
  EXPECT_EQ(p.mSelectionType(), SUBWIN_SELECT_GELS);
  EXPECT_EQ(p.mSelectionRows(), 7);
  // The fallback concerns classes alone: groups can still be chosen afterwards.
  p.mSetSelectionType(SUBWIN_SELECT_GROUPS);
  EXPECT_EQ(p.mSelectionRows(), 2);
  // Puts the fixture's experiment back before x goes out of scope, since the registry does not own
  // what it is given.
  subwindow_set_experiment(&experiment);
}

TEST_F(ConfigureSubwindows, NothingToShowIsAnInvalidConfiguration) {
  ConfigureMsetSubwindows p(experiment.me());
  // The master alone is enough to show, so no selected gel is needed while it is on.
  EXPECT_TRUE(p.mValidate(here()));
  p.mSetShowMaster(false);
  EXPECT_FALSE(p.mValidate(here()));
  // Message and detail as the recorder joins them; the first, valid check added nothing.
  EXPECT_EQ(alerts.texts, std::vector<std::string>{"Invalid configuration/At least one image needs to be selected"});
  select(p, {3});
  EXPECT_TRUE(p.mValidate(here()));
}

TEST_F(ConfigureSubwindows, ApplyArrangesTheGroupAndCarriesTheViewOver) {
  {
    ConfigureMsetSubwindows p(experiment.me());
    // The panel lives in a block of its own so that it is gone before the second one is built
    // below.
    p.mApply();  // no display window: nothing happens
  }
  EXPECT_TRUE(experiment.arranged.empty());
  Gvrwin* doc = gvrwin_new_document("Liver study", nullptr);
  experiment.window = doc;
  settle();
  Gvrwin* first = doc->group->mMember(0);
  ASSERT_NE(first->gc, nullptr);
  // Copied before applying, because the retiling changes the group the window belongs to.
  const Crdbox before = first->gc->world_box;
  ConfigureMsetSubwindows p(experiment.me());
  select(p, {0, 1, 2});
  p.mApply();
  ASSERT_EQ(experiment.arranged.size(), 1u);
  EXPECT_EQ(experiment.arranged[0].group, doc->group);
  // Three gels and the master are four items, so 2 x 2.
  EXPECT_EQ(experiment.arranged[0].rows, 2);
  EXPECT_EQ(experiment.arranged[0].columns, 2);
  EXPECT_EQ(experiment.arranged[0].claim, 2);
  EXPECT_EQ(experiment.arranged[0].items.size(), 4u);
  ASSERT_TRUE(p.mHasStoredView());
  // The stored view is put in order, smaller coordinate in first and larger in last, so the
  // expectation takes min and max and holds whichever way the world box runs.
  EXPECT_FLOAT_EQ(float(p.mStoredView().first.x), float(std::min(before.first.x, before.last.x)));
  EXPECT_FLOAT_EQ(float(p.mStoredView().last.y), float(std::max(before.first.y, before.last.y)));
  // The four windows come from the fake's own retiling to 2 x 2.
  EXPECT_EQ(doc->group->mCount(), 4);
  // Without preserving the view nothing is stored.
  p.mSetPreserveView(false);
  // Applying again also discards the view stored by the previous call.
  p.mApply();
  EXPECT_FALSE(p.mHasStoredView());
}

TEST_F(ConfigureSubwindows, TheWorksetsCommandHandsOverOnlyToAnInstalledExperiment) {
  subwindow_set_experiment(nullptr);
  // False tells the workset to handle the command itself: first with no experiment installed, then
  // with an item that is no level-1 experiment.
  EXPECT_FALSE(cms_configure_experiment(item(1)));
  subwindow_set_experiment(&experiment);
  experiment.level = 2;
  EXPECT_FALSE(cms_configure_experiment(item(1)));
  experiment.level = 1;
  EXPECT_TRUE(cms_configure_experiment(item(1)));
  ConfigureMsetSubwindows* open = ConfigureMsetSubwindows::mOpenPanel();
  ASSERT_NE(open, nullptr);
  // A missing title becomes an empty string, so the check fails instead of throwing.
  EXPECT_NE(open->mGetRecord()->title.value_or("").find("Configure Sub-Windows for Liver study"), std::string::npos);
  // A second request raises the open panel.
  EXPECT_TRUE(cms_configure_experiment(item(1)));
  EXPECT_EQ(ConfigureMsetSubwindows::mOpenPanel(), open);
  // The panel opened by the command outlives the call. Deleting it here must also clear the record
  // of the open panel.
  delete open;
  EXPECT_EQ(ConfigureMsetSubwindows::mOpenPanel(), nullptr);
}

TEST_F(ConfigureSubwindows, TheWorksetsHandlerKeepsItsOwnWayUntilAnExperimentIsInstalled) {
  // Hooks the panel into the workset's command. The hook is global, so the test removes it again
  // at its end.
  viewing_install_subwindow_configuration();
  Gvrwin* doc = gvrwin_new_document("Liver study", nullptr);
  CommandRecord r{};
  r.code = 7572;
  r.window = doc->group->mMember(0);
  r.group = doc->group;
  // No experiment model: the workset's own handling, which finds nothing
  // to configure in an empty workset.
  subwindow_set_experiment(nullptr);
  // The handler's own way ends in -1 with one alert and opens no panel.
  EXPECT_EQ(ws_configure_subwindows_command(&r), -1);
  EXPECT_EQ(ConfigureMsetSubwindows::mOpenPanel(), nullptr);
  ASSERT_EQ(alerts.texts.size(), 1u);
  // With one, a level-1 experiment gets the panel.
  subwindow_set_experiment(&experiment);
  // The fake accepts any item as its level-1 experiment, so the panel opens although the workset
  // is empty.
  EXPECT_EQ(ws_configure_subwindows_command(&r), 0);
  ASSERT_NE(ConfigureMsetSubwindows::mOpenPanel(), nullptr);
  // Still the one alert from the first call: the hand-over raises none.
  EXPECT_EQ(alerts.texts.size(), 1u);
  delete ConfigureMsetSubwindows::mOpenPanel();
  ws_set_subwindow_configurator(nullptr);
}

}  // namespace
