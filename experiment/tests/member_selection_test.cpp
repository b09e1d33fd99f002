// The member selection component on an open panel: the type it starts
// with, the rows and counts of gels, replicate groups and sample classes,
// the radio buttons and Select All / Clear All clicked on the headless
// screen (test-output/member_selection_groups.png shows the groups), the
// read-back, the validation's alerts and the refresh of every
// live component after the classes changed.
#include "experiment/model/member_selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "testing/alert_answers.h"
#include "platform/png_writer.h"
#include "testing/alert_steps.h"
#include "testing/test_output.h"

namespace {

// Base of the component's control ids: every MSEL_ offset is added to it, both when clicking and
// when asking whether a button is checked or enabled.
constexpr int32_t kFirst = 1000;
constexpr int32_t kDone = 50;

// Sample classes of the experiment's item, as the test sets them.
struct FakeSamples : ExperimentSampleDatabase {
  // Keeps the pointer, not a copy, so a test that edits its vector changes what the next query
  // returns. The vector must outlive this object.
  explicit FakeSamples(const std::vector<ExperimentSampleClass>* classes) : classes(classes) {}
  std::vector<ExperimentSampleClass> mGetClassesOfItem(const Wsitem*) const override { return *classes; }
  const std::vector<ExperimentSampleClass>* classes;
};

// A tool panel that lays the component out above a button of its own.
class ToolPanel : public CPanel {
 public:
  // The component exists from construction on, before any control is built, because mBuildControls
  // dereferences it. Its type can therefore be read from a panel that was never shown.
  ToolPanel(MatchSet* set, int32_t type) {
    selection = std::make_unique<MatchSetMemberSelection>(this, kFirst, set, type);
  }
  // The component was given a pointer to this panel, so it is destroyed before the CPanel base.
  ~ToolPanel() override { selection.reset(); }
  void mBuildControls() override {
    PanelBuilder root(this);
    selection->mBuildControls(root, ROW_NEW);
    root.mAddButton(kDone, ROW_NEW, "Done", 1);
  }
  std::unique_ptr<MatchSetMemberSelection> selection;
};

class MemberSelection : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    alert_answers::shown().clear();
    // Five members in use and one skipped at the end; groups "Control"
    // (members 1-3), "Treated" (4) and "Empty" (none).
    MatchSet& set = make_experiment();
    for (int i = 1; i <= 6; ++i) {
      MatchSetMember* m = set.mAppendMember(std::make_unique<MatchSetMember>(&set));
      m->m_name = "gel " + std::to_string(i);
    }
    // Six members are appended and the last is skipped, so the Gels list has 6 - 1 = 5 rows and
    // "gel 6" does not appear.
    set.m_skippedMembers = 1;
    for (const char* name : {"Control", "Treated", "Empty"}) {
      MatchSetGroup* g = set.mAddGroup();
      std::snprintf(g->m_name, sizeof g->m_name, "%s", name);
    }
    // Members and groups are numbered from 1 here, in the order they were added: group 1 is
    // "Control", group 2 "Treated". Member 5 stays in no group.
    for (int m = 1; m <= 3; ++m) set.mSetMemberReplGroup(m, 1);
    set.mSetMemberReplGroup(4, 2);
    classes_ = {{"Healthy", {"s1", "s2", "s3"}}, {"Diseased", {"s4"}}};
    set.m_sampleDatabase = std::make_unique<FakeSamples>(&classes_);
  }
  void TearDown() override {
    // The panels' components were built on set_, so they are deleted before the base fixture is
    // torn down.
    for (ToolPanel* p : panels_)
      if (p) delete p;
    panels_.clear();
    MatchingExperimentTest::TearDown();
  }

  // The panel, shown on the headless screen.
  ToolPanel& open(int32_t type) {
    // The fixture owns the panel through panels_ and deletes it in TearDown, so the returned
    // reference stays valid for the whole test body.
    panels_.push_back(new ToolPanel(set_.get(), type));
    panels_.back()->mShowDefault();
    settle();
    return *panels_.back();
  }
  void click(int32_t offset) {
    plat::headless::click(atest::middle_of(kFirst + offset));
    settle();
  }
  // Each row's text is the name, a tab and the count. A component without a list gives an empty
  // vector.
  static std::vector<std::string> rows(const MatchSetMemberSelection& s) {
    std::vector<std::string> out;
    for (int r = 0; s.mList() && r < s.mList()->mRowCount(); ++r) out.push_back(s.mList()->mGetRowText(r));
    return out;
  }
  // Validates with the alert answered; "" when none was shown.
  std::string validate(const MatchSetMemberSelection& s, int minimum, bool expected) {
    // Alerts of earlier calls are dropped first, so the entry at index 0 belongs to this
    // validation.
    alert_answers::shown().clear();
    // An answer is queued just for a validation expected to fail; one left over from a success
    // would wait for some later alert.
    if (!expected) alert_answers::answer_next(0);
    EXPECT_EQ(s.mValidate(minimum, nullptr), expected);
    settle();
    return alert_answers::shown().empty() ? std::string() : alert_answers::shown()[0];
  }

  std::vector<ExperimentSampleClass> classes_;
  std::vector<ToolPanel*> panels_;
};

}  // namespace

TEST_F(MemberSelection, TheRequestedTypeIsTakenOnlyWhenTheExperimentHasRowsOfIt) {
  struct Case {
    const char* name;
    int32_t requested;
    bool groups, classes;
    int32_t expected;
  };
  const Case cases[] = {
      {"gels", MSEL_TYPE_GELS, true, true, MSEL_TYPE_GELS},
      {"groups", MSEL_TYPE_GROUPS, true, true, MSEL_TYPE_GROUPS},
      {"groups without any", MSEL_TYPE_GROUPS, false, true, MSEL_TYPE_GELS},
      {"classes", MSEL_TYPE_CLASSES, true, true, MSEL_TYPE_CLASSES},
      {"classes without any", MSEL_TYPE_CLASSES, true, false, MSEL_TYPE_GELS},
      {"an unknown type", 9, true, true, MSEL_TYPE_GELS},
  };
  // Copies to restore from, since each case empties the shared experiment itself. The emptying
  // must come before the panel is constructed, because the starting type is checked there without
  // showing it.
  const auto groups = set_->m_replicateGroups;
  const auto classes = classes_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.groups) set_->m_replicateGroups.clear();
    if (!c.classes) classes_.clear();
    ToolPanel panel(set_.get(), c.requested);
    EXPECT_EQ(panel.selection->mGetSelectionType(), c.expected);
    set_->m_replicateGroups = groups;
    classes_ = classes;
  }
}

TEST_F(MemberSelection, RowsOfEachTypeShowTheirNamesAndMemberCounts) {
  ToolPanel& panel = open(MSEL_TYPE_GELS);
  MatchSetMemberSelection& s = *panel.selection;
  EXPECT_EQ(rows(s), (std::vector<std::string>{"gel 1\t1", "gel 2\t1", "gel 3\t1", "gel 4\t1", "gel 5\t1"}));
  click(MSEL_GROUPS_RADIO);
  EXPECT_EQ(s.mGetSelectionType(), MSEL_TYPE_GROUPS);
  // Counts follow the fixture's assignment: members 1 to 3 in "Control", member 4 in "Treated". A
  // group without members still gets its row, with 0.
  EXPECT_EQ(rows(s), (std::vector<std::string>{"Control\t3", "Treated\t1", "Empty\t0"}));
  EXPECT_TRUE(panel.mIsChecked(kFirst + MSEL_GROUPS_RADIO));
  // The rebuilt list as the user sees it.
  plat::writePng(gvtest::testOutputPath("member_selection_groups.png"),
                 plat::headless::windowPixels(panel.mGetRecord()->window->win->handle, true));
  click(MSEL_CLASSES_RADIO);
  // A class counts its sample entries: s1 to s3 make 3 for "Healthy", s4 alone makes 1 for
  // "Diseased".
  EXPECT_EQ(rows(s), (std::vector<std::string>{"Healthy\t3", "Diseased\t1"}));
  click(MSEL_GELS_RADIO);
  EXPECT_EQ(s.mGetSelectionType(), MSEL_TYPE_GELS);
  EXPECT_EQ(s.mList()->mRowCount(), 5);
  EXPECT_TRUE(panel.mIsChecked(kFirst + MSEL_GELS_RADIO));
  EXPECT_FALSE(panel.mIsChecked(kFirst + MSEL_CLASSES_RADIO));
}

TEST_F(MemberSelection, TheRadioButtonsOfTypesWithoutRowsAreDisabled) {
  // Both are emptied before the panel is made, so the requested groups type falls back to gels and
  // the Gels button is the checked one.
  set_->m_replicateGroups.clear();
  classes_.clear();
  ToolPanel& panel = open(MSEL_TYPE_GROUPS);
  EXPECT_TRUE(panel.mIsEnabled(kFirst + MSEL_GELS_RADIO));
  EXPECT_FALSE(panel.mIsEnabled(kFirst + MSEL_GROUPS_RADIO));
  EXPECT_FALSE(panel.mIsEnabled(kFirst + MSEL_CLASSES_RADIO));
  EXPECT_TRUE(panel.mIsChecked(kFirst + MSEL_GELS_RADIO));
}

TEST_F(MemberSelection, TheSelectionIsReadBackByType) {
  ToolPanel& panel = open(MSEL_TYPE_GELS);
  MatchSetMemberSelection& s = *panel.selection;
  click(MSEL_SELECT_ALL);
  EXPECT_EQ(s.mSelectedMembers(), (std::vector<int16_t>{1, 2, 3, 4, 5}));
  // In Gels mode every row counts one.
  EXPECT_EQ(s.mSelectedCount(), 5);
  EXPECT_TRUE(s.mSelectedGroups().empty());
  click(MSEL_CLEAR_ALL);
  EXPECT_TRUE(s.mSelectedMembers().empty());
  EXPECT_EQ(s.mSelectedCount(), 0);
  // Rows count from 0 but members from 1, so rows 1 and 3 read back as members 2 and 4.
  s.mList()->mSetSelected(1, true);
  s.mList()->mSetSelected(3, true);
  EXPECT_EQ(s.mSelectedMembers(), (std::vector<int16_t>{2, 4}));
  EXPECT_EQ(s.mSelectedCount(), 2);

  click(MSEL_GROUPS_RADIO);
  // A new list starts without a selection.
  EXPECT_EQ(s.mSelectedCount(), 0);
  s.mList()->mSetSelected(0, true);
  s.mList()->mSetSelected(1, true);
  EXPECT_EQ(s.mSelectedGroups(), (std::vector<int16_t>{1, 2}));
  // In Groups mode this call returns the numbers of the selected rows, here 1 and 2, and not the
  // four gels inside those groups. The count does add up the members: 3 + 1 = 4.
  EXPECT_EQ(s.mSelectedMembers(), (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(s.mSelectedCount(), 4);
  EXPECT_TRUE(s.mSelectedClasses().empty());

  click(MSEL_CLASSES_RADIO);
  s.mList()->mSetSelected(1, true);
  ASSERT_EQ(s.mSelectedClasses().size(), 1u);
  EXPECT_EQ(s.mSelectedClasses()[0]->name, "Diseased");
  EXPECT_EQ(s.mSelectedCount(), 1);
}

TEST_F(MemberSelection, ValidationAlertsWhatIsMissing) {
  ToolPanel& panel = open(MSEL_TYPE_GELS);
  MatchSetMemberSelection& s = *panel.selection;
  EXPECT_EQ(validate(s, 1, false), "No items selected.");
  s.mList()->mSetSelected(0, true);
  s.mList()->mSetSelected(2, true);
  // In Gels mode the minimum is held against the number of selected rows: two are selected, so 3
  // fails and 2 passes.
  EXPECT_EQ(validate(s, 3, false), "Invalid selection\nPlease select at least 3 Gels.");
  EXPECT_EQ(validate(s, 2, true), "");

  click(MSEL_GROUPS_RADIO);
  // Switching type dropped the gel selection, and an empty selection is reported before the
  // minimum is looked at.
  EXPECT_EQ(validate(s, 3, false), "No items selected.");
  click(MSEL_SELECT_ALL);
  // For groups the minimum applies to each selected group and not to their sum: "Control" with 3
  // passes, while "Treated" with 1 and "Empty" with 0 are listed.
  EXPECT_EQ(validate(s, 3, false),
            "Invalid selection\nThe following groups/classes need to have at least 3 members:\n- Treated\n- Empty");
  // With rows 1 and 2 deselected just "Control" remains, and its 3 members meet the minimum
  // exactly.
  s.mList()->mSetSelected(1, false);
  s.mList()->mSetSelected(2, false);
  EXPECT_EQ(validate(s, 3, true), "");

  click(MSEL_CLASSES_RADIO);
  click(MSEL_SELECT_ALL);
  // "Healthy" has 3 samples and passes a minimum of 2; "Diseased" has 1 and is named.
  EXPECT_EQ(validate(s, 2, false),
            "Invalid selection\nThe following groups/classes need to have at least 2 members:\n- Diseased");
}

TEST_F(MemberSelection, ARefreshAfterTheLastClassWentFallsBackToGels) {
  ToolPanel& first = open(MSEL_TYPE_CLASSES);
  ToolPanel& second = open(MSEL_TYPE_GROUPS);
  EXPECT_EQ(MatchSetMemberSelection::sLiveComponents().size(), 2u);
  // The sample database reads this same vector, so the experiment now has no classes; the open
  // panels are brought up to date by the sRefreshAll call below.
  classes_.clear();
  MatchSetGroup* g = set_->mAddGroup();
  std::snprintf(g->m_name, sizeof g->m_name, "%s", "Late");
  MatchSetMemberSelection::sRefreshAll();
  settle();
  EXPECT_EQ(first.selection->mGetSelectionType(), MSEL_TYPE_GELS);
  EXPECT_TRUE(first.mIsChecked(kFirst + MSEL_GELS_RADIO));
  EXPECT_FALSE(first.mIsEnabled(kFirst + MSEL_CLASSES_RADIO));
  EXPECT_EQ(first.selection->mList()->mRowCount(), 5);
  // The groups' list takes the new group.
  EXPECT_EQ(second.selection->mGetSelectionType(), MSEL_TYPE_GROUPS);
  // The new group was added last and given no members, hence the last row with a count of 0.
  EXPECT_EQ(rows(*second.selection).back(), "Late\t0");
}

TEST_F(MemberSelection, TheRegistryHoldsTheLiveComponentsOnly) {
  // Holds because each test's panels are deleted in TearDown, which takes their components off the
  // registry.
  EXPECT_TRUE(MatchSetMemberSelection::sLiveComponents().empty());
  {
    // Construction alone registers the component; the panel is not shown. Leaving the block
    // destroys it and empties the registry again.
    ToolPanel panel(set_.get(), MSEL_TYPE_GELS);
    ASSERT_EQ(MatchSetMemberSelection::sLiveComponents().size(), 1u);
    EXPECT_EQ(MatchSetMemberSelection::sLiveComponents()[0], panel.selection.get());
  }
  EXPECT_TRUE(MatchSetMemberSelection::sLiveComponents().empty());
  // Refreshing with an empty registry is a valid call and has nothing to do.
  MatchSetMemberSelection::sRefreshAll();
}

TEST_F(MemberSelection, TheSelectAllFlagSelectsEveryRowWhenThePanelOpens) {
  // The panel is made by hand because open() shows it at once, and the flag has to be set between
  // construction and showing. All three groups are then selected, the one without members
  // included.
  panels_.push_back(new ToolPanel(set_.get(), MSEL_TYPE_GROUPS));
  ToolPanel& panel = *panels_.back();
  panel.selection->mSetSelectAll(true);
  panel.mShowDefault();
  settle();
  EXPECT_EQ(panel.selection->mSelectedGroups(), (std::vector<int16_t>{1, 2, 3}));
}
