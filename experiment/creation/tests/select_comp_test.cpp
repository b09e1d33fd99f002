// The members list: its rows and columns, reordering by dragging and by
// sorting on a column, removing members, marking them for re-detection,
// choosing the master and the queries the pages enable their buttons by.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "experiment/creation/tests/select_comp_fixture.h"
#include "panels/panel_base.h"
#include "quantities/multiplex_gels.h"

namespace {

using sctest::MemberDesc;
using sctest::SelectCompTest;

// Drives the member list component through its own methods and through clicks and drags, then
// checks both sides: what the rows show, and what became of the experiment's order, numbers,
// master and flags. A test first creates its members, gives them groups, sizes or gels where it
// needs them, and then calls show to build the list from them. Rows count from 0 and members from
// 1, so row r stands for member r + 1. An answer to an alert is queued with answer_next before the
// call that raises it, and shown() holds the texts of the alerts that came.
int tag_index(int tag) { return ColorSpec::mFromTag(tag).mTagIndex(); }

TEST_F(SelectCompTest, RowsShowNamesSpotCountsAndSkippedMembersWithTheirIcons) {
  const std::string sixty(60, 'n');
  // The trailing 2 marks the last two of the six members as skipped, so the long name occurs
  // plain, with a spot count and skipped. A member given without a count is undetected and shows
  // no number.
  members({{"Serum 1", 1234}, {"Serum 2"}, {sixty}, {sixty, 12}, {"Late gel"}, {sixty}}, 2);
  MemberListColumns columns;
  columns.state_icons = true;
  show(columns, 2);
  struct Row {
    std::string text;
    int icon;
  };
  // Only the name is shortened, never the suffix, so the spot count or the skipped mark stays
  // readable. The plain name keeps 47 characters and three dots, 50 in all; the skipped one keeps
  // 37, since 37 + 3 + 10 for " (skipped)" is again 50. The row with a count is cut a little
  // shorter, to 33 characters of the name.
  const std::vector<Row> expected = {
      {"Serum 1 (1234 spots)", MEMBER_ICON_PLAIN},
      {"Serum 2", MEMBER_ICON_MASTER},
      {std::string(47, 'n') + "...", MEMBER_ICON_PLAIN},
      {std::string(33, 'n') + "... (12 spots)", MEMBER_ICON_PLAIN},
      {"Late gel (skipped)", MEMBER_ICON_SKIPPED},
      {std::string(37, 'n') + "... (skipped)", MEMBER_ICON_SKIPPED},
  };
  ASSERT_EQ(list().mRowCount(), int(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list().mGetRowText(int(i)), expected[i].text);
    EXPECT_EQ(list().mRow(int(i))->icon, expected[i].icon);
    // The row data is the member number, counted from 1, while the row index counts from 0.
    EXPECT_EQ(list().mGetRowData(int(i)), int64_t(i + 1));
  }
  // One column: no titles, the width of 50 characters.
  EXPECT_EQ(list().mColumnCount(), 0);
  EXPECT_EQ(list().mWidthChars(), 50);
  EXPECT_TRUE(comp_->mIsFilled());
}

TEST_F(SelectCompTest, ColumnsFollowThePageOptionsAndMissingValuesAddNoCell) {
  members({{"Control 1", 250}, {"Treated 1"}});
  MatchSetGroup* g = group("Control");
  // The group is linked by its id, not by a pointer, and the row looks up the name "Control" from
  // it.
  set_->mGetMember(1)->m_replGroup = g->m_id;
  set_->mGetMember(1)->m_gelSizeText = "200.0 x 250.0";
  set_->mGetMember(1)->m_scanSourceText = "Scanner A, 16-bit, 63.5 um, transmission";
  set_->mGetMember(2)->m_gelSizeText = "180.0 x 200.0";
  set_->mGetMember(2)->m_scanSourceText = "Scanner B";
  MemberListColumns columns;
  columns.size = columns.parameter = columns.group = true;
  show(columns);
  ASSERT_EQ(list().mColumnCount(), 4);
  // Name 40 characters, size 20.
  EXPECT_EQ(list().mColumnWidths()[0], 2 * list().mColumnWidths()[1]);
  // Cells are joined by tabs. The scanner text is cut to 30 characters, 27 of its own and three
  // dots. The second row ends after an empty third cell: the parameter cell is there though blank,
  // while the group cell is left out altogether, so the row has three cells under four titles.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Control 1 (250 spots)\t200.0 x 250.0\tScanner A, 16-bit, 63.5 um,...\tControl",
                                              // undetected: no parameter text; no group: no cell
                                              "Treated 1\t180.0 x 200.0\t"}));
  // Rows take the colour of their group.
  EXPECT_EQ(list().mRow(0)->colour.mTagIndex(), tag_index(member_group_colour(g->m_id)));
}

TEST_F(SelectCompTest, MultichannelColumnsShowTheGelAndTheStandardAndColourRowsByGel) {
  named({"Gel 1 Cy3", "Gel 1 Cy5", "Gel 2 Cy3", "Loose"});
  auto gels = std::make_unique<MultiplexGelManager>();
  gels->mSetExperiment(set_.get());
  // Images are assigned by their gel spots ids, not by member numbers: the first member has 101,
  // the second 102 and so on. The fourth member is assigned to no gel.
  gels->mAssignToGel({101, 102}, "Gel 1");
  gels->mAssignToGel({103}, "Gel 2");
  // Each gel gets its first image as the standard here, which puts the star on members 1 and 3.
  gels->mAssignDefaultStandards(0);
  set_->m_multichannel = std::move(gels);
  MemberListColumns columns;
  columns.multichannel = true;
  show(columns);
  ASSERT_EQ(list().mColumnCount(), 3);
  // Unlike the group column, the gel and standard columns keep their empty cells for a member
  // without a gel, so "Loose" ends in two tabs.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Gel 1 Cy3\tGel 1\t*", "Gel 1 Cy5\tGel 1\t", "Gel 2 Cy3\tGel 2\t*",
                                              "Loose\t\t"}));
  // Row colours follow the gel's place in the set-up, counted from 0: Gel 1 takes colour 0 and Gel
  // 2 colour 1.
  EXPECT_EQ(list().mRow(0)->colour.mTagIndex(), tag_index(member_group_colour(0)));
  EXPECT_EQ(list().mRow(2)->colour.mTagIndex(), tag_index(member_group_colour(1)));
  for (int tag : kMemberGroupColourTags)
    EXPECT_NE(list().mRow(3)->colour.mTagIndex(), tag_index(tag)) << "no gel, no colour";
  EXPECT_TRUE(comp_->mHasMembersWithoutGel());
  select({3});
  EXPECT_FALSE(comp_->mSelectionHasMultichannelGel());
  // One selected member with a gel is enough: row 1 belongs to Gel 1 and row 3 to none, and the
  // answer is still yes.
  select({1, 3});
  EXPECT_TRUE(comp_->mSelectionHasMultichannelGel());
}

TEST_F(SelectCompTest, AnExperimentOfExperimentsListsItsMembersWithTheirGelImageCounts) {
  MatchSet child(true);
  for (int i = 0; i < 3; ++i) child.mAppendMember(std::make_unique<MatchSetMember>(&child));
  named({"Serum study", "Not loaded"});
  // Tree level 2 makes this an experiment of experiments, which also changes the first column's
  // title to "Experiment".
  set_->m_treelevel = 2;
  // The count is read from the child experiment, here its three members. The second member has no
  // child loaded, so its count cell stays empty rather than showing 0.
  set_->mGetMember(1)->m_childMset = &child;
  MemberListColumns columns;
  columns.count = true;
  show(columns);
  ASSERT_EQ(list().mColumnCount(), 2);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Serum study\t3", "Not loaded\t"}));
  EXPECT_STREQ(element(list().mTitleIdent(0))->text, "Experiment");
  // The child goes before the experiment that refers to it.
  comp_.reset();
  // The child is a local of this test and is destroyed at its end, while the experiment belongs to
  // the fixture and outlives it. Clearing the pointer keeps the experiment from referring to a
  // destroyed child.
  set_->mGetMember(1)->m_childMset = nullptr;
}

// A page fills its list each time it is entered and after every change:
// refilled again and again, the rows keep to the component's range, so the
// idents of the next page (a page owns its first ident's thousands, its
// list the second thousand) never become member rows.
TEST_F(SelectCompTest, ARefilledListKeepsItsRowsInItsOwnRange) {
  std::vector<std::string> gels;
  for (int i = 1; i <= 60; ++i) gels.push_back("gel " + std::to_string(i));
  named(gels);
  MemberListColumns columns;
  columns.group = true;
  ExperimentSelectComp& comp = show(columns);
  // The first ident past the component's range, where the next page's own idents begin.
  const int32_t next = sctest::kFirstIdent + MEMBER_LIST_IDENT_RANGE + 1;
  // Sixty fills of sixty rows make 3600 rows in all, far more than the range holds, so the idents
  // stay below the limit only if each fill uses the earlier ones again.
  for (int fill = 0; fill < 60; ++fill) comp.mFillList();
  ASSERT_EQ(list().mRowCount(), 60);
  for (int r = 0; r < list().mRowCount(); ++r) EXPECT_LT(list().mRow(r)->ident, next) << r;
  EXPECT_LT(list().mTitleIdent(1), next);
  EXPECT_FALSE(comp.mOwnsControl(next));
  EXPECT_FALSE(comp.mOwnsControl(next + 500));
}

// An experiment of more members than the component's range has idents:
// the rows past it take idents the panel spares, clear of the next page's,
// and are rows like the others.
TEST_F(SelectCompTest, TheRowsOfVeryManyMembersLeaveTheNextPagesIdentsAlone) {
  constexpr int kMembers = 1200;
  std::vector<std::string> gels;
  for (int i = 1; i <= kMembers; ++i) gels.push_back("gel " + std::to_string(i));
  named(gels);
  MemberListColumns columns;
  columns.group = true;
  ExperimentSelectComp& comp = show(columns);
  const int32_t next = sctest::kFirstIdent + MEMBER_LIST_IDENT_RANGE + 1;
  // The second round checks the list after a refill, so the spare idents must come out distinct
  // and owned by the component again, not just the first time.
  for (int fill = 0; fill < 2; ++fill) {
    ASSERT_EQ(list().mRowCount(), kMembers);
    std::set<int32_t> idents;
    for (int r = 0; r < kMembers; ++r) {
      const int32_t ident = list().mRow(r)->ident;
      idents.insert(ident);
      // The idents between the range's end and the first spare one belong to other pages, and no
      // row may fall there.
      ASSERT_TRUE(ident < next || ident >= kPanelFirstSpareIdent) << r << " " << ident;
      ASSERT_TRUE(comp.mOwnsControl(ident)) << r;
    }
    // The set drops duplicates, so a size of 1200 proves that no two rows share an ident.
    EXPECT_EQ(idents.size(), std::size_t(kMembers));
    EXPECT_TRUE(list().mTitleIdent(1) < next || list().mTitleIdent(1) >= kPanelFirstSpareIdent);
    EXPECT_FALSE(comp.mOwnsControl(next));
    comp.mFillList();
  }
  settle();
  // A click on the last row must reach the component and select that row alone, which shows that
  // events are matched to rows so far down the list too.
  send(CE_ACTION, list().mRow(kMembers - 1)->ident);
  EXPECT_EQ(list().mFirstSelected(), kMembers - 1);
  EXPECT_EQ(comp.mCountSelected(), 1);
}

TEST_F(SelectCompTest, DraggingTheThirdMemberFirstRenumbersTheMembersAndMovesTheMaster) {
  named({"A", "B", "C", "D"});
  show({}, 1);
  // Row 2 goes up by two places, so C lands in front and A and B each move down by one.
  drag_up(2, 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "A", "B", "D"}));
  // The number stored in each member must equal its new position, since other code finds members
  // by it.
  for (int m = 1; m <= 4; ++m) EXPECT_EQ(set_->mGetMember(m)->m_midx, m);
  EXPECT_EQ(comp_->mGetMaster(), 2);  // A went from 1 to 2
  EXPECT_TRUE(comp_->m_changes.members_reordered);
  EXPECT_TRUE(set_->m_flags & MSET_CHANGED);
  EXPECT_EQ(rows(), (std::vector<std::string>{"C", "A", "B", "D"}));
  for (int r = 0; r < 4; ++r) EXPECT_EQ(list().mGetRowData(r), r + 1);
  EXPECT_TRUE(shown().empty());
}

TEST_F(SelectCompTest, ReorderedMembersKeyTheirItemsByTheirNewNumbers) {
  make_experiment();
  named({"A", "B", "C"});
  std::vector<WsGspFileItem*> items;
  for (int m = 1; m <= 3; ++m) {
    GelSpots* gs = msmtest::make_spots(msmtest::grid_spots(4), set_->mGetMember(m)->m_name.c_str());
    items.push_back(gel_item(gs, GSP_SUB_IN_EXPERIMENT));
    // The keys are set from the old numbers, so the check below can pass only if the move rewrites
    // them.
    items.back()->mSetItemKey(m);
    set_->mGetMember(m)->mSetGspItem(items.back());
  }
  show();
  drag_up(2, 2);
  ASSERT_EQ(names(), (std::vector<std::string>{"C", "A", "B"}));
  // Indexed by the items' original order: A is now member 2, so its key must contain "-0002-", and
  // C, now first, "-0001-".
  const std::vector<int> numbers = {2, 3, 1};  // of A, B and C now
  for (size_t i = 0; i < items.size(); ++i) {
    char part[16];
    std::snprintf(part, sizeof part, "-%04d-", numbers[i]);
    EXPECT_NE(items[i]->mGetItemKey().find(part), std::string::npos) << items[i]->mGetItemKey();
  }
}

TEST_F(SelectCompTest, AMoveAmongTheSkippedMembersIsRefusedAndChangesNothing) {
  named({"A", "B", "C", "D"}, 1);
  show();
  alert_answers::answer_next(0);
  // D is the one skipped member and comes last. Moving B from row 1 down by two places would put
  // it behind D, which would break the rule that the skipped members are the last ones.
  drag_down(1, 2);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0], "Illegal move of members.\nYou can not move a member behind or between skipped members.");
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_FALSE(comp_->m_changes.members_reordered);
  // The list shows the experiment's order again.
  EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B", "C", "D (skipped)"}));
}

TEST_F(SelectCompTest, ClickingAColumnTitleTwiceSortsUpThenDownAndReordersTheMembers) {
  named({"b gel", "C gel", "a gel"});
  // The sizes rank the members just as the names do, a, b, C, so the later sort on this column
  // gives an order that is known and differs from the descending one before it.
  set_->mGetMember(1)->m_gelSizeText = "2";
  set_->mGetMember(2)->m_gelSizeText = "3";
  set_->mGetMember(3)->m_gelSizeText = "1";
  MemberListColumns columns;
  columns.size = true;
  show(columns, 1);
  // A click on a row sorts nothing.
  send(CE_ACTION, list().mRow(1)->ident);
  EXPECT_EQ(names(), (std::vector<std::string>{"b gel", "C gel", "a gel"}));
  click_title(0);
  // Sorting by name ignores case; by character code "C gel" would come before both others.
  EXPECT_EQ(names(), (std::vector<std::string>{"a gel", "b gel", "C gel"}));
  // The master was "b gel" as member 1. It is still that gel, now member 2.
  EXPECT_EQ(comp_->mGetMaster(), 2);
  EXPECT_TRUE(comp_->mGetSortAscending());
  click_title(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"C gel", "b gel", "a gel"}));
  EXPECT_FALSE(comp_->mGetSortAscending());
  // Another column sorts ascending again.
  click_title(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"a gel", "b gel", "C gel"}));
  EXPECT_EQ(comp_->mGetSortColumn(), 1);
  EXPECT_TRUE(comp_->m_changes.members_reordered);
}

TEST_F(SelectCompTest, RemovingAsksFirstAndKeepsTheMasterOnItsMember) {
  named({"A", "B", "C", "D"});
  show({}, 3);
  select({0, 1});
  alert_answers::answer_next(alert_answers::NO);
  comp_->mRemoveSelected(nullptr);
  EXPECT_EQ(set_->m_memberCount, 4);
  alert_answers::answer_next(alert_answers::YES);
  // The refusal left the selection as it was, so the same two members are asked about again,
  // without a new select.
  comp_->mRemoveSelected(nullptr);
  EXPECT_EQ(shown(), (std::vector<std::string>{"Confirm remove 2 members", "Confirm remove 2 members"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "D"}));
  // C was member 3; with A and B gone it is member 1, and the master number follows it.
  EXPECT_EQ(comp_->mGetMaster(), 1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"C", "D"}));
}

TEST_F(SelectCompTest, RemovingTheMasterClearsItAndRemovingTheLastMemberResetsTheUnits) {
  named({"A", "B"});
  set_->m_quan_units = 7;
  set_->m_quanRange = 65535;
  show({}, 2);
  select({1});
  alert_answers::answer_next(alert_answers::YES);
  comp_->mRemoveSelected(nullptr);
  EXPECT_EQ(shown().back(), "Confirm remove member");
  EXPECT_EQ(comp_->mGetMaster(), kMemberNoMaster);
  // One member is left, so the units stay; they are reset only when the experiment becomes empty.
  EXPECT_EQ(set_->m_quan_units, 7);
  select({0});
  alert_answers::answer_next(alert_answers::YES);
  comp_->mRemoveSelected(nullptr);
  EXPECT_EQ(set_->m_memberCount, 0);
  EXPECT_EQ(set_->m_quan_units, 0);
  EXPECT_EQ(set_->m_quanRange, 0.0f);
  EXPECT_EQ(list().mRowCount(), 0);
}

TEST_F(SelectCompTest, RemovingSeveralMembersKeepsTheSkippedMembersSkipped) {
  named({"A", "B", "C", "D", "E"}, 1);
  auto gels = std::make_unique<MultiplexGelManager>();
  gels->mSetExperiment(set_.get());
  // The third member's image, 103, is left out on purpose: removing that member must work although
  // the set-up has no entry for it.
  gels->mAssignToGel({101, 102, 104}, "Gel 1");
  set_->m_multichannel = std::move(gels);
  show();
  select({0, 1, 2});
  alert_answers::answer_next(alert_answers::YES);
  comp_->mRemoveSelected(nullptr);
  EXPECT_EQ(names(), (std::vector<std::string>{"D", "E"}));
  // Skipped members are kept as a count from the end of the list. Removing three used members must
  // leave that count at 1, so that E stays skipped and D stays in use.
  EXPECT_EQ(set_->m_skippedMembers, 1);
  EXPECT_EQ(set_->mUsedMemberCount(), 1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"D", "E (skipped)"}));
  // The removed members' images left the multichannel set-up.
  auto* setup = multiplex_manager_of(set_.get());
  ASSERT_NE(setup, nullptr);
  // Of the three entries 101 and 102 went with their members, which leaves only 104, the image of
  // D.
  ASSERT_EQ(setup->mEntryCount(), 1);
  EXPECT_EQ(setup->mEntries()[0].m_gspId, 104);
}

TEST_F(SelectCompTest, RedetectionMarksTheSelectedMembersUnlessRefused) {
  struct Case {
    const char* what;
    int answer;
    std::vector<int> rows;
    const char* question;
    int32_t spots;
  };
  const Case cases[] = {
      {"one row, yes", alert_answers::YES, {0}, "Confirm redetect member.", kMemberUndetected},
      {"two rows, yes", alert_answers::YES, {0, 1}, "Confirm redetect 2 members.", kMemberUndetected},
      {"no", alert_answers::NO, {0}, "Confirm redetect member.", 500},
  };
  members({{"A", 500}, {"B", 600}});
  show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one experiment, so the counts are restored and the list refilled before
    // each; otherwise a member marked by one case would enter the next without its spots.
    set_->mGetMember(1)->m_spotCount = 500;
    set_->mGetMember(2)->m_spotCount = 600;
    comp_->mFillList();
    select(c.rows);
    shown().clear();
    alert_answers::answer_next(c.answer);
    comp_->mRedetectSelected(nullptr);
    ASSERT_EQ(shown(), std::vector<std::string>{c.question});
    EXPECT_EQ(set_->mGetMember(1)->m_spotCount, c.spots);
    // The undetected mark is a negative count, and such a row shows the bare name.
    EXPECT_EQ(rows()[0], c.spots < 0 ? "A" : "A (500 spots)");
  }
}

TEST_F(SelectCompTest, RedetectionIsRefusedWithExcisedSpotsAndDoesNothingForExperimentsOfExperiments) {
  members({{"A", 500}});
  set_->m_excisedSpotsSeen = 1;
  show();
  select({0});
  alert_answers::answer_next(0);
  comp_->mRedetectSelected(nullptr);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0],
            "The current Experiment has Excised Spots.\nYou may not redetect images from this Experiment.\n");
  EXPECT_EQ(set_->mGetMember(1)->m_spotCount, 500);

  set_->m_excisedSpotsSeen = 0;
  // With the excised spots cleared, only the tree level can stop the call now, and it does so
  // silently: the number of alerts stays at 1.
  set_->m_treelevel = 2;
  comp_->mRedetectSelected(nullptr);  // no question: an answer would be left over
  EXPECT_EQ(shown().size(), 1u);
  EXPECT_EQ(set_->mGetMember(1)->m_spotCount, 500);
}

TEST_F(SelectCompTest, TheMasterComesFromOneSelectedRowUnlessMembersAreSkipped) {
  named({"A", "B", "C"});
  MemberListColumns columns;
  columns.state_icons = true;
  show(columns);
  // With two rows selected the master would be ambiguous, so the call changes nothing. It raises
  // no alert either, as the single text found at the end of the test shows.
  select({0, 1});
  comp_->mSetMasterFromSelection(nullptr);
  EXPECT_EQ(comp_->mGetMaster(), kMemberNoMaster);
  select({1});
  comp_->mSetMasterFromSelection(nullptr);
  EXPECT_EQ(comp_->mGetMaster(), 2);
  EXPECT_EQ(list().mRow(1)->icon, MEMBER_ICON_MASTER);

  set_->m_skippedMembers = 1;
  select({0});
  alert_answers::answer_next(0);
  comp_->mSetMasterFromSelection(nullptr);
  EXPECT_EQ(shown(), std::vector<std::string>{"You can not change/set a master in an Experiment with skipped members."});
  EXPECT_EQ(comp_->mGetMaster(), 2);
}

TEST_F(SelectCompTest, QueriesOfThePagesFollowTheSelectionAndTheMembers) {
  named({"A", "B", "C"}, 1);
  MatchSetGroup* g = group("G");
  set_->mGetMember(1)->m_replGroup = g->m_id;
  // The third member is grouped but skipped, so selecting it alone does not count as a selection
  // with a grouped member.
  set_->mGetMember(3)->m_replGroup = g->m_id;  // skipped: not in use
  set_->mGetMember(2)->m_acquisition = kMemberFixedSizeAcquisition;
  set_->mGetMember(2)->m_gspId = 0;
  show();
  EXPECT_EQ(comp_->mCountSelected(), 0);
  // With nothing selected there is no member to object, so the answer is yes. It turns to no once
  // the selection includes member 2, whose acquisition has a fixed size.
  EXPECT_TRUE(comp_->mSelectionEligibleForSizeEdit());
  // Member 2 is in use and has no group.
  EXPECT_TRUE(comp_->mHasUngroupedMembers());
  EXPECT_TRUE(comp_->mHasMembersWithoutGel());  // no set-up
  EXPECT_TRUE(comp_->mHasMembersWithoutSample());
  EXPECT_EQ(comp_->mGetMemberImageId(1), 101);
  EXPECT_EQ(comp_->mGetMemberImageId(2), 202);  // no gel spots id: the scan id
  // There are only three members; a number past the last gives 0 instead of failing.
  EXPECT_EQ(comp_->mGetMemberImageId(9), 0);
  select({2});
  EXPECT_FALSE(comp_->mSelectionHasGroupedMember());
  select({0, 1});
  EXPECT_EQ(comp_->mCountSelected(), 2);
  EXPECT_TRUE(comp_->mSelectionHasGroupedMember());
  EXPECT_FALSE(comp_->mSelectionEligibleForSizeEdit());
  EXPECT_EQ(comp_->mGetSelectedImageIds(), (std::vector<int64_t>{101, 202}));
  EXPECT_FALSE(comp_->mSelectionHasMultichannelGel());
  EXPECT_FALSE(comp_->mSelectionHasSample());
}

}  // namespace
