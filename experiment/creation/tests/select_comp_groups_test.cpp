// The members list's replicate groups, multichannel gels and samples:
// grouping and ungrouping the selection, renaming and merging groups, the
// guesses by shared name prefixes, forming and dissolving multichannel gels
// with their internal standards, and assigning samples.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/tests/select_comp_fixture.h"
#include "experiment/model/member_selection.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "quantities/multiplex_gels.h"
#include "quantities/sample_experiment.h"
#include "experiment/creation/member_sample_panels.h"
#include "panels/popup_scroll_list.h"
#include "panels/text_fields.h"
#include "quantities/sample_panels.h"

namespace {

using sctest::SelectCompTest;

// Drives the members list's commands directly and compares what they leave in the experiment: the
// group, gel or sample name of the members, the row texts and the flags in m_changes. The usual
// path is to fill set_ with members, build comp_ over it, select rows, queue the answers to the
// coming dialogs and then call the command, which returns once those dialogs are closed. Rows
// count from 0 and members from 1, so row 0 is member 1. comp_ is built on a bare pointer to set_,
// so it must be gone before the experiment is replaced. A second fixture gives members the gel
// spots items that the sample commands ask for.
class SelectCompGroupsTest : public SelectCompTest {
 protected:
  // The group name of member m, "" when it has none.
  std::string group_of(int m) const {
    const MatchSetMember* member = set_->mGetMember(m);
    // Ungrouped members carry -1 as their group here, and the check keeps that value from being
    // looked up as a group id.
    return member->mHasReplGroup() ? set_->mGetGroupName(member->mGetReplGroup()) : "";
  }
  // Entry 0 is member 1, so an expected list reads in the order the members were added.
  std::vector<std::string> groups_of_members() const {
    std::vector<std::string> out;
    for (int m = 1; m <= set_->m_memberCount; ++m) out.push_back(group_of(m));
    return out;
  }
  // Read from the experiment itself and not through the members, so a group that no member uses
  // still shows up. That is how the tests tell a removed group from an emptied one.
  std::vector<std::string> group_names() const {
    std::vector<std::string> out;
    for (const MatchSetGroup& g : set_->m_replicateGroups) out.emplace_back(g.m_name);
    return out;
  }
  // Null until the experiment has a manager, which the list creates when the first gel is formed.
  // It is fetched anew on each call so that a manager made in mid-test is seen.
  MultiplexGelManager* gels() const { return multiplex_manager_of(set_.get()); }
  // Needs comp_, because gels are keyed by the image ids the list gives out. Without a manager the
  // result is one empty name per member.
  std::vector<std::string> gels_of_members() const {
    std::vector<std::string> out;
    for (int m = 1; m <= set_->m_memberCount; ++m)
      out.push_back(gels() ? gels()->mGetGelName(comp_->mGetMemberImageId(m)) : "");
    return out;
  }
  // Writes the group ids straight into the members, past the list's commands, so this setup leaves
  // m_changes alone. With no numbers it makes a group without members.
  void group_members(const char* name, const std::vector<int>& numbers) {
    MatchSetGroup* g = group(name);
    for (int m : numbers) set_->mGetMember(m)->m_replGroup = g->m_id;
  }
};

TEST_F(SelectCompGroupsTest, GroupingTheSelectionNamesAGroupAndDropsTheGroupItLeftEmpty) {
  named({"A", "B", "C"});
  group_members("Old", {1});
  MemberListColumns columns;
  columns.group = true;
  show(columns);
  // An open member selection list of groups learns of the new group.
  MatchSetMemberSelection selection(nullptr, 5000, set_.get(), MSEL_TYPE_GROUPS);
  select({0, 1});
  NameAnswer seen;
  // Has to be queued before the command, since the dialog runs inside mGroupSelected and nothing
  // after that call could answer it.
  answer_name("Treated", &seen);
  comp_->mGroupSelected(nullptr);
  // The new group is the one group left, so front() is "Treated": "Old" had A as its sole member
  // and went away when A moved.
  EXPECT_EQ(selection.mGroupIds(), std::vector<int16_t>{set_->m_replicateGroups.front().m_id});
  EXPECT_EQ(seen.message, "Enter Name of Group");
  EXPECT_EQ(seen.initial, "");
  EXPECT_EQ(groups_of_members(), (std::vector<std::string>{"Treated", "Treated", ""}));
  EXPECT_EQ(group_names(), std::vector<std::string>{"Treated"});
  EXPECT_TRUE(comp_->m_changes.groups_changed);
  EXPECT_TRUE(set_->m_flags & MSET_GROUPS_CHANGED);
  // C has no group, and its row is the bare name without a trailing tab.
  EXPECT_EQ(rows(), (std::vector<std::string>{"A\tTreated", "B\tTreated", "C"}));

  // The same name again takes the existing group.
  select({2});
  // Only C is selected now. A second group of the same name would show as two entries in
  // group_names().
  answer_name("Treated");
  comp_->mGroupSelected(nullptr);
  EXPECT_EQ(group_names(), std::vector<std::string>{"Treated"});
  EXPECT_EQ(group_of(3), "Treated");
}

TEST_F(SelectCompGroupsTest, AGroupDialogThatIsCancelledOrLeftEmptyChangesNothing) {
  named({"A", "B"});
  show();
  select({0});
  answer_name("Ignored", nullptr, true);
  comp_->mGroupSelected(nullptr);
  answer_name("");
  // An empty name is accepted by the dialog but refused afterwards, so two panels come up in turn.
  // This step waits for the alert by its message and thus leaves the name dialog to the answer
  // queued before it.
  answer_alert_showing("Invalid input");
  comp_->mGroupSelected(nullptr);
  EXPECT_EQ(shown(), std::vector<std::string>{"Invalid input"});
  EXPECT_TRUE(set_->m_replicateGroups.empty());
  EXPECT_EQ(group_of(1), "");
  EXPECT_FALSE(comp_->m_changes.groups_changed);
}

TEST_F(SelectCompGroupsTest, UngroupingRemovesGroupsNoMemberUsesAnyMore) {
  named({"A", "B", "C"});
  group_members("G1", {1});
  group_members("G2", {2, 3});
  show();
  // A is all of G1, so G1 disappears with it. B leaves G2 as well, but C still holds that group
  // and keeps it alive.
  select({0, 1});
  comp_->mUngroupSelected(nullptr);
  EXPECT_EQ(groups_of_members(), (std::vector<std::string>{"", "", "G2"}));
  EXPECT_EQ(group_names(), std::vector<std::string>{"G2"});
  EXPECT_TRUE(comp_->m_changes.groups_changed);
}

TEST_F(SelectCompGroupsTest, RenamingAGroupIgnoresCaseAndMergesIntoAGroupOfThatName) {
  named({"A", "B", "C"});
  group_members("ctrl", {1, 2});
  group_members("Treated", {3});
  show();
  // One selected member is enough to name the group to edit: B follows every rename below although
  // its row is not selected. The selection also stays in force for all three edits.
  select({0});
  NameAnswer seen;
  answer_name("Ctrl", &seen);
  comp_->mEditGroupName(nullptr);
  EXPECT_EQ(seen.message, "Edit Group");
  EXPECT_EQ(seen.initial, "ctrl");
  // "Ctrl" differs from "ctrl" in case alone, so the old spelling stays and no change is flagged.
  EXPECT_EQ(group_names(), (std::vector<std::string>{"ctrl", "Treated"}));
  EXPECT_FALSE(comp_->m_changes.groups_changed);

  answer_name("Control");
  comp_->mEditGroupName(nullptr);
  EXPECT_EQ(group_names(), (std::vector<std::string>{"Control", "Treated"}));
  EXPECT_EQ(groups_of_members(), (std::vector<std::string>{"Control", "Control", "Treated"}));

  // The name belongs to the other group by now, so the two become one and A and B move over to the
  // group C is in.
  answer_name("Treated");
  comp_->mEditGroupName(nullptr);
  EXPECT_EQ(group_names(), std::vector<std::string>{"Treated"});
  EXPECT_EQ(groups_of_members(), (std::vector<std::string>{"Treated", "Treated", "Treated"}));
  EXPECT_TRUE(comp_->m_changes.groups_changed);
}

TEST_F(SelectCompGroupsTest, GuessingGroupsBySharedPrefixes) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> groups;
  };
  // The shared prefix loses its trailing blank: "Control 1" and "Control 2" share "Control " and
  // give "Control". In the last case all three names share "Gel ", but the first two share the
  // longer "Gel 1 Cy", which wins and leaves the third name without a partner.
  const Case cases[] = {
      {"two kinds", {"Control 1", "Control 2", "Treated A", "Treated B"}, {"Control", "Control", "Treated", "Treated"}},
      {"a name alone stays", {"Sample", "Sample", "Other"}, {"Sample", "Sample", ""}},
      {"the longest shared prefix", {"Gel 1 Cy3", "Gel 1 Cy5", "Gel 2 Cy3"}, {"Gel 1 Cy", "Gel 1 Cy", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list of the previous case points at the experiment that the next line destroys, so it
    // has to go first.
    comp_.reset();
    set_ = std::make_unique<MatchSet>(true);
    named(c.names);
    // No panel is given and the list is never shown: guessing works on the experiment's members
    // alone.
    comp_ = std::make_unique<ExperimentSelectComp>(nullptr, sctest::kFirstIdent, set_.get(), 12, 1);
    comp_->mAutoAssignGroups(nullptr);
    std::vector<std::string> got;
    for (int m = 1; m <= set_->m_memberCount; ++m) got.push_back(group_of(m));
    EXPECT_EQ(got, c.groups);
    EXPECT_TRUE(comp_->m_changes.groups_changed);
  }
}

TEST_F(SelectCompGroupsTest, GuessingJoinsExistingGroupsFirstAndSaysSoWhenNothingFits) {
  named({"Control 3", "Controlled", "Xa", "Yb"});
  group_members("Control", {});
  show();
  // A member whose name begins with the whole name of a group joins it.
  set_->mGetMember(1)->m_replGroup = set_->m_replicateGroups.front().m_id;
  // "Controlled" joins too, although the group name ends in the middle of its word: the match is
  // on leading characters, not on whole words. "Xa" and "Yb" have no first letter in common and
  // stay free.
  comp_->mAutoAssignGroups(nullptr);
  EXPECT_EQ(groups_of_members(), (std::vector<std::string>{"Control", "Control", "", ""}));

  // Takes member 2 out of the group and gives it a name that fits nowhere. The free names are then
  // "Zz", "Xa" and "Yb", which neither begin with "Control" nor share a prefix.
  set_->mGetMember(2)->m_replGroup = -1;
  set_->mGetMember(2)->m_name = "Zz";
  // The first guess has set the flag, so it is cleared to make the last check speak for the second
  // guess alone.
  comp_->m_changes = {};
  alert_answers::answer_next(0);
  comp_->mAutoAssignGroups(nullptr);
  EXPECT_EQ(shown(), std::vector<std::string>{"Unable to auto assign replicate group names"});
  EXPECT_FALSE(comp_->m_changes.groups_changed);
}

TEST_F(SelectCompGroupsTest, GuessingOverFiveHundredNamesGivesTheirGroups) {
  std::vector<std::string> names;
  // The numbers run from 1000 to 1049, all of one width. Runs of one patient share "Patient 1000
  // run ", while neighbouring patients share no more than "Patient 100", so the longest prefix
  // keeps the patients apart.
  for (int g = 0; g < 50; ++g)
    for (int r = 0; r < 10; ++r) names.push_back("Patient " + std::to_string(1000 + g) + " run " + std::to_string(r));
  named(names);
  comp_ = std::make_unique<ExperimentSelectComp>(nullptr, sctest::kFirstIdent, set_.get(), 12, 1);
  comp_->mAutoAssignGroups(nullptr);
  ASSERT_EQ(set_->m_replicateGroups.size(), 50u);
  // Members come in blocks of ten: member 10 gives (10 - 1) / 10 = 0 and patient 1000, member 11
  // gives 1 and patient 1001. The assertion stops at the first wrong member instead of reporting
  // hundreds.
  for (int m = 1; m <= 500; ++m)
    ASSERT_EQ(group_of(m), "Patient " + std::to_string(1000 + (m - 1) / 10) + " run") << m;
}

TEST_F(SelectCompGroupsTest, FormingAMultichannelGelClearsTheMasterAndGivesTheGelAStandard) {
  named({"Gel 1 Cy3", "Gel 1 Cy5", "Gel 2 Cy3"});
  MemberListColumns columns;
  columns.multichannel = true;
  // Member 2 starts as the master, so that the check for a cleared master further down has
  // something to clear.
  show(columns, 2);
  EXPECT_EQ(gels(), nullptr);
  select({0, 1});
  NameAnswer seen;
  answer_name("Gel 1", &seen);
  comp_->mMakeMultichannelGel(nullptr);
  EXPECT_EQ(seen.message, "Enter Name of Gel");
  ASSERT_NE(gels(), nullptr);
  EXPECT_EQ(gels_of_members(), (std::vector<std::string>{"Gel 1", "Gel 1", ""}));
  // The fixture numbers gel spots ids as 100 plus the member number, so 101 is member 1 and 102 is
  // member 2. The first image of a new gel becomes its standard.
  EXPECT_TRUE(gels()->mIsInternalStandard(101));
  EXPECT_FALSE(gels()->mIsInternalStandard(102));
  EXPECT_EQ(comp_->mGetMaster(), kMemberMasterCleared);
  EXPECT_EQ(comp_->mCountSelected(), 0);
  EXPECT_TRUE(comp_->m_changes.multichannel_changed);
  // The columns are name, gel and a star for the internal standard. Unlike the group column above,
  // the empty cells keep their tabs here.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Gel 1 Cy3\tGel 1\t*", "Gel 1 Cy5\tGel 1\t", "Gel 2 Cy3\t\t"}));

  // Standards: the second gel image, then two of one gel are refused.
  select({1});
  comp_->mSetInternalStandards(nullptr);
  // A gel holds one standard, so naming 102 takes the mark from 101 rather than adding a second.
  EXPECT_TRUE(gels()->mIsInternalStandard(102));
  EXPECT_FALSE(gels()->mIsInternalStandard(101));
  select({0, 1});
  alert_answers::answer_next(0);
  comp_->mSetInternalStandards(nullptr);
  ASSERT_EQ(shown().size(), 1u);
  // Only the first line of the alert is compared, because more text may follow the line break.
  EXPECT_EQ(shown()[0].substr(0, shown()[0].find('\n')), "Can't assign more than one internal standards per gel.");
  // The refusal comes before any change: the standard chosen earlier is still in place.
  EXPECT_TRUE(gels()->mIsInternalStandard(102));

  // Renaming, then dissolving: the standard left goes to the gel's first image.
  select({0});
  answer_name("Gel A");
  comp_->mEditGelName(nullptr);
  EXPECT_EQ(gels_of_members(), (std::vector<std::string>{"Gel A", "Gel A", ""}));
  // Row 1 is the image that holds the standard. Taking it out leaves a gel of one image, which
  // keeps its name and must get a standard again.
  select({1});
  comp_->mUngroupMultichannel(nullptr);
  EXPECT_EQ(gels_of_members(), (std::vector<std::string>{"Gel A", "", ""}));
  EXPECT_TRUE(gels()->mIsInternalStandard(101));
}

TEST_F(SelectCompGroupsTest, GuessingMultichannelGelsNeverMovesAMemberOutOfItsGel) {
  named({"Gel 1 Cy3", "Gel 1 Cy5", "Gel 2 Cy3", "Gel 2 Cy5", "Old Cy3"});
  auto setup = std::make_unique<MultiplexGelManager>();
  setup->mSetExperiment(set_.get());
  // Gives "Gel 2 Cy3" a gel beforehand. Were it free, it would pair with "Gel 2 Cy5" under the
  // longer prefix "Gel 2 Cy", and the expected names below would differ.
  setup->mAssignToGel({103}, "Gel 2");
  // The experiment owns the manager from here on and setup is empty, so later checks go through
  // gels().
  set_->m_multichannel = std::move(setup);
  comp_ = std::make_unique<ExperimentSelectComp>(nullptr, sctest::kFirstIdent, set_.get(), 12, 1);
  comp_->mAutoAssignMultichannel(nullptr);
  // Gel 2 Cy5 joins the gel whose name begins it; the first two share the
  // prefix "Gel 1 Cy"; "Old Cy3" shares nothing with another free name.
  EXPECT_EQ(gels_of_members(), (std::vector<std::string>{"Gel 1 Cy", "Gel 1 Cy", "Gel 2", "Gel 2", ""}));
  EXPECT_TRUE(gels()->mIsInternalStandard(101));
  EXPECT_TRUE(gels()->mIsInternalStandard(103));
  EXPECT_TRUE(comp_->m_changes.multichannel_changed);
}

TEST_F(SelectCompGroupsTest, GuessingMultichannelGelsSaysSoWhenNothingFits) {
  named({"Alpha", "Beta"});
  show();
  alert_answers::answer_next(0);
  comp_->mAutoAssignMultichannel(nullptr);
  EXPECT_EQ(shown(), std::vector<std::string>{"Unable to auto assign multiplex gels"});
  EXPECT_FALSE(comp_->m_changes.multichannel_changed);
}

// Samples need the members' items: gel spots items under an experiment
// item in the workset.
class SelectCompSamplesTest : public msmtest::MatchingExperimentTest {
 protected:
  // Stands in for the sample database's details dialog.
  struct Dialogs : MemberSampleDialogs {
    std::string make;  // the name of the sample made on the next choice; "" cancels
    int edits = 0;
    AnalysisSample* mChooseOrCreate(SampleDatabase& database, const PlacementDesc*) override {
      // A null sample stands for a cancelled dialog, and the list must then leave the members as
      // they are.
      return make.empty() ? nullptr : database.mCreateSample(make);
    }
    bool mEdit(SampleDatabase&, AnalysisSample& sample, const PlacementDesc*) override {
      // The changed name lets a test see that the edit reached the sample of the selected member.
      // Returning true reports the edit as accepted.
      sample.mSetName(sample.mGetName() + " edited");
      ++edits;
      return true;
    }
  };

  void SetUp() override {
    MatchingExperimentTest::SetUp();
    // The list of shown alerts outlives a single test, so leftovers would spoil the comparisons
    // with it.
    alert_answers::shown().clear();
    make_experiment();
    // database() dereferences what it finds here without a check, so the samples must exist before
    // a test body runs.
    set_->m_sampleDatabase = std::make_unique<ExperimentSamples>();
  }
  void TearDown() override {
    // As a fixture member the list would otherwise live on past the base class's TearDown, which
    // ends the services it was built on.
    comp_.reset();
    MatchingExperimentTest::TearDown();
  }
  // Members with gel spots items of those names (null: a member without items).
  void gels(const std::vector<const char*>& names) {
    for (const char* name : names) {
      MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
      m->m_spotCount = kMemberUndetected;
      m->m_replGroup = -1;
      // A null name makes a member without a gel spots item, as a newly added image is before
      // detection.
      if (!name) {
        m->m_name = "new gel";
        continue;
      }
      m->m_name = name;
      m->mSetGspItem(gel_item(msmtest::make_spots(msmtest::grid_spots(4), name), GSP_SUB_IN_EXPERIMENT));
    }
    comp_ = std::make_unique<ExperimentSelectComp>(nullptr, sctest::kFirstIdent, set_.get(), 12, 1);
    // The column is switched on before the list is created and filled, so that the rows carry the
    // sample names.
    comp_->m_columns.sample = true;
    comp_->mSetSampleDialogs(&dialogs_);
    comp_->mCreateList();
    comp_->mFillList();
  }
  void select(const std::vector<int>& rows) {
    comp_->mGetList()->mClearSelection();
    for (int r : rows) comp_->mGetList()->mSetSelected(r, true);
  }
  std::string sample_of(int m) const {
    AnalysisSample* s = comp_->mGetMemberSample(m);
    return s ? s->mGetName() : "";
  }
  std::vector<std::string> samples_of_members() const {
    std::vector<std::string> out;
    for (int m = 1; m <= set_->m_memberCount; ++m) out.push_back(sample_of(m));
    return out;
  }
  SampleDatabase& database() const { return *sample_database_of(set_->m_sampleDatabase.get()); }

  Dialogs dialogs_;
  std::unique_ptr<ExperimentSelectComp> comp_;
};

TEST_F(SelectCompSamplesTest, GuessingSamplesNamesThemAfterTheImagesAndReusesSamplesOfThatName) {
  gels({"Liver 1", "Liver 2", "Pool"});
  database().mCreateSample("Pool");
  EXPECT_TRUE(comp_->mHasMembersWithoutSample());
  comp_->mAutoAssignSamples(nullptr);
  EXPECT_EQ(samples_of_members(), (std::vector<std::string>{"Liver 1", "Liver 2", "Pool"}));
  // Two samples are made for the livers and the existing "Pool" is taken up again; a count of 4
  // would mean a duplicate.
  EXPECT_EQ(database().m_sampleList->size(), 3u);
  EXPECT_TRUE(comp_->m_changes.samples_changed);
  EXPECT_FALSE(comp_->mHasMembersWithoutSample());
  EXPECT_EQ(comp_->mGetList()->mGetRowText(0), "Liver 1\tLiver 1");
}

TEST_F(SelectCompSamplesTest, SamplesNeedEveryMemberToHaveItsItems) {
  gels({"Liver 1", nullptr});
  alert_answers::answer_next(0);
  comp_->mAutoAssignSamples(nullptr);
  // The selected member has its items and is refused all the same: one undetected member anywhere
  // blocks the command.
  select({0});
  dialogs_.make = "Made";
  alert_answers::answer_next(0);
  comp_->mAssignSample(nullptr);
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{"Unable to auto assign samples.\nNewly added members need to be detected first.",
                                      "Unable to assign sample.\nNewly added members need to be detected first."}));
  EXPECT_EQ(database().m_sampleList->size(), 0u);
  EXPECT_FALSE(comp_->m_changes.samples_changed);
}

TEST_F(SelectCompSamplesTest, AssigningMovesTheImagesToTheChosenSampleAndDeassigningTakesThemOut) {
  gels({"Liver 1", "Liver 2", "Liver 3"});
  // Gives each image a sample of its own, so the assignment below has to move images and not
  // merely add them.
  comp_->mAutoAssignSamples(nullptr);
  comp_->m_changes = {};
  select({0, 1});
  dialogs_.make = "";
  comp_->mAssignSample(nullptr);
  EXPECT_FALSE(comp_->m_changes.samples_changed) << "cancelled";
  dialogs_.make = "Pool";
  comp_->mAssignSample(nullptr);
  EXPECT_EQ(samples_of_members(), (std::vector<std::string>{"Pool", "Pool", "Liver 3"}));
  // The sample left behind stays in the database with no images; it is not removed as an empty
  // replicate group is.
  EXPECT_EQ(database().mFindSampleByName("Liver 1")->mGetImageCount(), 0);
  EXPECT_TRUE(comp_->m_changes.samples_changed);
  EXPECT_TRUE(comp_->mSelectionHasSample());

  select({2});
  EXPECT_TRUE(comp_->mSelectedMemberHasSample());
  comp_->mEditSample(nullptr);
  EXPECT_EQ(sample_of(3), "Liver 3 edited");

  // Image 1 leaves "Pool" while image 2 stays in it, so taking out one image does not dissolve the
  // sample.
  select({0, 2});
  comp_->m_changes = {};
  comp_->mDeassignSample(nullptr);
  EXPECT_EQ(samples_of_members(), (std::vector<std::string>{"", "Pool", ""}));
  EXPECT_TRUE(comp_->m_changes.samples_changed);
  EXPECT_TRUE(comp_->mHasMembersWithoutSample());
}

// The sample panel the list starts with, as a user fills it in: a new
// sample typed in, an existing one picked from its chooser, and the edit
// of a member's sample.
TEST_F(SelectCompSamplesTest, TheSamplePanelMakesOrPicksTheSampleAndEditsIt) {
  textfield_install_hooks();
  gels({"Liver 1", "Liver 2"});
  comp_->mSetSampleDialogs(member_sample_panels());
  // The sample panel is known by its date input, which alerts and the
  // chooser lack; the steps run once its run has pushed its cursor.
  auto panel_up = [] {
    pnl* top = atest::top_panel();
    return top && pnl_find(top, SMPL_DATE);
  };
  auto type_into = [panel_up](int32_t ident, std::string text) {
    // The step runs later, from inside the panel's own loop, so the identifier and text are
    // captured by value. Return closes the panel, which lets the waiting command go on.
    atest::once_running([panel_up, ident, text] {
      ASSERT_TRUE(panel_up());
      plat::headless::click(atest::middle_of(ident));
      plat::headless::text(text);
      plat::headless::key(plat::vk::Return);
    });
  };
  select({0});
  type_into(SMPL_NAME, "Pool");
  comp_->mAssignSample(nullptr);
  EXPECT_EQ(samples_of_members(), (std::vector<std::string>{"Pool", ""}));
  ASSERT_EQ(database().m_sampleList->size(), 1u);
  EXPECT_NE(database().mFindSampleByName("Pool")->m_acqDate, 0u) << "a new sample is dated";

  // Picked from the chooser: the same sample, none made.
  select({1});
  // Tells the sample panel from the chooser above it. The first step records the cursor depth
  // while the panel runs; a greater depth means the chooser is running, and the same depth again
  // means it has closed. While it is 0 the later steps hold back. They capture it by reference and
  // finish within mAssignSample.
  int depth = 0;
  atest::once_running([&depth] {
    depth = gfx_cursor_depth();
    plat::headless::click(atest::middle_of(SMPL_CHOOSE));
  });
  // Waits for the chooser's first row as well as for the depth, since a click needs that row to be
  // there. The database holds one sample, so the first row is "Pool".
  atest::when([&depth] { return depth > 0 && gfx_cursor_depth() > depth && atest::top_panel() &&
                                pnl_find(atest::top_panel(), POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW); },
              [] { plat::headless::click(atest::middle_of(POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW)); });
  atest::when([&depth, panel_up] { return depth > 0 && gfx_cursor_depth() == depth && panel_up(); },
              [] { plat::headless::key(plat::vk::Return); });
  comp_->mAssignSample(nullptr);
  EXPECT_EQ(samples_of_members(), (std::vector<std::string>{"Pool", "Pool"}));
  EXPECT_EQ(database().m_sampleList->size(), 1u);

  // Edit: the panel shows the sample, Done applies what was typed.
  comp_->m_changes = {};
  select({0});
  type_into(SMPL_BARCODE, "BC-7");
  comp_->mEditSample(nullptr);
  EXPECT_EQ(database().mFindSampleByName("Pool")->mGetBarcode(), "BC-7");
  EXPECT_TRUE(comp_->m_changes.samples_changed);
  // Cancelled: nothing changes.
  comp_->m_changes = {};
  // Row 0 is still selected and has a sample, so an unflagged change here comes from the Cancel
  // button and not from an empty selection.
  atest::once_running([] { plat::headless::click(atest::middle_of(SMPL_CANCEL)); });
  comp_->mAssignSample(nullptr);
  EXPECT_FALSE(comp_->m_changes.samples_changed);
  EXPECT_EQ(database().m_sampleList->size(), 1u);
}

}  // namespace
