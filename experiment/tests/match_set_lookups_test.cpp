/*
 * Checks how an experiment numbers, lists, adds and removes its members, and how it follows the
 * experiments nested below them. Number 0 stands for the master and members count from 1. The
 * fixture's make() builds an experiment whose gels have four valid spots each. Experiment and gels
 * live on until TearDown, so whatever local object a test ties to them must be untied before the
 * test ends.
 */
#include <gtest/gtest.h>

#include "experiment/tests/match_set_lookups_fixture.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

using Lookups = ExperimentTest;

TEST_F(Lookups, MembersByNumberAndIdAndTheMasterOnlyWhenThereIsOne) {
  MatchSet& set = make(3, false);
  EXPECT_EQ(set.mFindMember(0), nullptr);
  EXPECT_EQ(set.mFindMember(2)->m_name, "member 2");
  EXPECT_EQ(set.mFindMember(4), nullptr);
  EXPECT_EQ(set.mFindMemberByGspId(set.mGetMemberGspId(3)), 3);
  EXPECT_EQ(set.mFindMemberByGspId(12345), -1);
  // A number without a member is no error: the answer is a fixed word, an empty name or -1.
  EXPECT_EQ(set.mGetMemberSpotsName(9), "Unknown");
  EXPECT_EQ(set.mGetMemberName(9), "");
  EXPECT_EQ(set.mGetMemberSpotCount(9), -1);
  EXPECT_EQ(set.mGetChildMatchSet(0), &set);
  EXPECT_EQ(set.mFindMemberByItem(nullptr), -1);
  EXPECT_FALSE(set.mIsMemberItem(nullptr));
}

TEST_F(Lookups, AMemberAddedAtPositionOneComesFirstAndTheOthersMoveUp) {
  MatchSet& set = make(3);
  MatchSetMember* added = set.mAddMember(1);
  EXPECT_EQ(set.m_memberCount, 4);
  EXPECT_EQ(added->m_midx, 1);
  EXPECT_EQ(set.mFindMember(2)->m_name, "member 1");
  EXPECT_EQ(set.mFindMember(4)->m_name, "member 3");

  // With a skipped member at the end, a new one stands before it.
  set.m_skippedMembers = 1;
  // -1 asks for the end, but the last m_skippedMembers entries stay last: member 3 moves from
  // number 4 to 5 and the new member takes 4.
  MatchSetMember* before = set.mAddMember(-1);
  EXPECT_EQ(before->m_midx, 4);  // renumbered: the skipped one is 5 now
  EXPECT_EQ(set.m_members.back()->m_name, "member 3");
  EXPECT_EQ(set.m_members[3].get(), before);

  set.mRemoveMember(5, true, false);  // the skipped one
  EXPECT_EQ(set.m_skippedMembers, 0);
  EXPECT_EQ(set.m_memberCount, 4);
  set.mRemoveMember(42, true, false);
  EXPECT_EQ(set.m_memberCount, 4);
}

TEST_F(Lookups, LabelsSkipMembersWithoutGelSpots) {
  MatchSet& set = make(3);
  // No member has a workset item for its gel spots: no rows.
  EXPECT_TRUE(set.mListMemberLabels(true, false).empty());
  Wsitem master(WS_KIND_GEL, 0, "master gel", 1, 1, 1, 0), first(WS_KIND_GEL, 0, "gel A", 1, 1, 1, 0),
      third(WS_KIND_GEL, 0, "gel C", 1, 1, 1, 0);
  set.mGetMemberGelSpots(0)->item = &master;
  set.mGetMemberGelSpots(1)->item = &first;
  set.mGetMemberGelSpots(3)->item = &third;
  set.mGetMemberGelSpots(3)->set[0] = 0;
  // Clearing three of gel A's four spots leaves one, which checks the singular; gel C loses one
  // and keeps three. Member 2 has no item and so gives no row.
  set.mGetMemberGelSpots(1)->set[1] = set.mGetMemberGelSpots(1)->set[2] = set.mGetMemberGelSpots(1)->set[3] = 0;
  EXPECT_EQ(set.mListMemberLabels(false, false), (std::vector<std::string>{"gel A (1 spot)", "gel C (3 spots)"}));
  EXPECT_EQ(set.mListMemberLabels(true, false).front(), "master gel (4 spots)");
  // The items are locals and the gels outlive them, so the pointers are cleared here.
  for (int n = 0; n <= 3; ++n) set.mGetMemberGelSpots(n)->item = nullptr;
}

TEST_F(Lookups, TheFirstChildPathStepsIntoTheLowestMemberWithAChild) {
  MatchSet top(false), middle(false), bottom(false), other(false);
  top.m_treelevel = 3;
  middle.m_treelevel = 2;
  for (MatchSet* s : {&top, &top, &middle}) s->mAppendMember(std::make_unique<MatchSetMember>(s));
  top.mFindMember(2)->m_childMset = &middle;  // member 1 has no child
  middle.mFindMember(1)->m_childMset = &bottom;
  EXPECT_TRUE(top.mIsOnFirstChildPath(&top));
  EXPECT_TRUE(top.mIsOnFirstChildPath(&middle));
  EXPECT_TRUE(top.mIsOnFirstChildPath(&bottom));
  EXPECT_FALSE(top.mIsOnFirstChildPath(&other));
  EXPECT_FALSE(top.mIsOnFirstChildPath(nullptr));
  EXPECT_FALSE(bottom.mIsOnFirstChildPath(&other));
  // Groups of a higher-level experiment are counted in its children.
  bottom.mAppendMember(std::make_unique<MatchSetMember>(&bottom))->mSetReplGroup(1);
  bottom.mAddGroup();
  // middle has no groups of its own; the one counted with true is the group that a member of its
  // child bottom uses.
  EXPECT_EQ(middle.mCountUsedGroups(true), 1);
  EXPECT_EQ(middle.mCountUsedGroups(false), 0);
}

TEST_F(Lookups, ChoosingAGroupWithoutGroupsSaysSo) {
  MatchSet& set = make(1);
  set.mAddGroup();  // no member uses it
  EXPECT_EQ(set.mChooseGroup(nullptr, 0), nullptr);
  EXPECT_EQ(alerts_.texts, std::vector<std::string>{"No replicate groups have been defined.|"});
}

}  // namespace
