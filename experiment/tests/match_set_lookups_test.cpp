#include <gtest/gtest.h>

#include "experiment/tests/match_set_lookups_fixture.h"

namespace {

using Lookups = ExperimentTest;

TEST_F(Lookups, MembersByNumberAndIdAndTheMasterOnlyWhenThereIsOne) {
  MatchSet& set = make(3, false);
  EXPECT_EQ(set.mFindMember(0), nullptr);
  EXPECT_EQ(set.mFindMember(2)->m_name, "member 2");
  EXPECT_EQ(set.mFindMember(4), nullptr);
  EXPECT_EQ(set.mFindMemberByGspId(set.mGetMemberGspId(3)), 3);
  EXPECT_EQ(set.mFindMemberByGspId(12345), -1);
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
  MatchSet& set = make(2);
  // No member has a workset item for its gel spots: no rows.
  EXPECT_TRUE(set.mListMemberLabels(true, false).empty());
}

}  // namespace
