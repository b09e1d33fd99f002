// The consensus of a group of gels: sets from hand-made pair lists (a spot
// in three gels, a conflict, two master spots, merges, matches to the
// master), the refusals of the set-up, the mean quantities and their
// order, the index of spots against a scan of every set, and the whole
// road on seeded synthetic gels with known truth (pairwise matching, seeds
// from fixed master matches, settings, Cancel, estimated positions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "matching/cross_match_panel.h"
#include "matching/tools/group_consensus.h"
#include "matching/tools/match_position_mapper.h"
#include "matching/tools/tests/adder_fixture.h"
#include "matching/tools/vessa_match_settings.h"
#include "panels/progress_panel.h"
#include "testing/alert_steps.h"
#include "testing/consensus_reference.h"
#include "testing/synthetic_spot_pairs.h"
#include "testing/test_output.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"

namespace {

using addtest::SyntheticPair;
using addtest::TestSpot;

// One pair match of the hand-made lists: gel i spot a, gel j spot b (i < j).
struct PairMatch {
  // The gel numbers are places in the group, counted from 0, so gel 0 is member 1 of the
  // experiment and gel 2 is member 3.
  int i, a, j, b;
};
// One master match: master spot m, gel i spot s.
struct MasterMatch {
  // Here too the gel is a place in the group; handmade() adds one to reach the member's master
  // list.
  int m, i, s;
};

// Builds a group whose sets are known in advance. The tests state a few matches, and handmade()
// writes them into the experiment's match lists and lets group_ form its sets from those lists.
class ConsensusTest : public addtest::AdderTest {
 protected:
  // A master of 40 spots and three members of 20, with the pair lists of
  // every member pair holding only the matches given, and the master lists
  // the master matches.
  void handmade(const std::vector<PairMatch>& pairs, const std::vector<MasterMatch>& masters, int members = 3) {
    // The master comes first and the members follow, so gel number 0 of the experiment is the
    // master and group place k is gel number k + 1.
    make_experiment();
    master(msmtest::grid_spots(40));
    for (int k = 0; k < members; ++k) member(msmtest::grid_spots(20, 3.0f * float(k), 0));
    for (int k = 1; k <= members; ++k) master_list(k);
    // The list of each member pair is made here, with the create flag, because pair_list() looks a
    // list up without that flag and the next loop uses its result unchecked.
    for (int i = 1; i <= members; ++i)
      for (int j = i + 1; j <= members; ++j)
        set_->mGetMatchListEx(set_->mGetGelSpots(i), set_->mGetGelSpots(j), SPOT_MATCH_LIST_CREATE);
    // The list runs from the lower gel to the higher one: spot a of gel i is the index and spot b
    // of gel j the partner, hence the rule i < j.
    for (const PairMatch& p : pairs)
      pair_list(p.i, p.j)->mSetMatch(p.a, p.b, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    for (const MasterMatch& m : masters)
      master_list(m.i + 1)->mSetMatch(m.m, m.s, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    // mMatchGroup is not called, so the sets come from the hand-made matches alone. mUpdate runs
    // last, once the members are known and the mappers prepared.
    group_.mSetup(set_.get(), members_of(members), "Serum");
    group_.mPrepareMappers();
    group_.mUpdate(nullptr);
  }
  // Member numbers for mSetup, from 1 on, since number 0 is the master: members_of(3) gives 1, 2,
  // 3.
  static std::vector<int> members_of(int n) {
    std::vector<int> out;
    for (int m = 1; m <= n; ++m) out.push_back(m);
    return out;
  }
  // The list of group gels (i, j), i < j.
  SpotMatchList* pair_list(int i, int j) { return set_->mGetMatchList(set_->mGetGelSpots(i + 1), set_->mGetGelSpots(j + 1)); }

  GroupConsensus group_;
};

// The three matches close a triangle: 5 to 7, 5 to 9 and 7 to 9 agree on one spot in each gel, so
// there is nothing to contradict.
TEST_F(ConsensusTest, ASpotMatchedInThreeGelsIsOneConsensusSpotOfPresenceThree) {
  handmade({{0, 5, 1, 7}, {0, 5, 2, 9}, {1, 7, 2, 9}}, {});
  ConsensusSpot* s = group_.mFindConsensusSpot(0, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mGetPresence(false), 3);
  EXPECT_EQ(s->mGetSpot(1), 7);
  EXPECT_EQ(s->mGetSpot(2), 9);
  EXPECT_EQ(group_.mFindConsensusSpot(1, 7), s);
  EXPECT_EQ(group_.mFindConsensusSpot(2, 9), s);
  EXPECT_EQ(group_.mGetConflictCount(), 0);
  // The counts are indexed by presence less one: index 2 is a spot in three gels, index 0 a spot
  // in one. Three gels of 20 make 60 spots; three of them form the set, which leaves 57 alone.
  group_.mBuildHistogram();
  // Every other spot stands alone.
  EXPECT_EQ(group_.mCountWithPresence(2), 1);
  EXPECT_EQ(group_.mCountWithPresence(1), 0);
  EXPECT_EQ(group_.mCountWithPresence(0), 57);
  EXPECT_EQ(group_.mCountWithPresence(3), 0) << "past the gels: the conflicts";
  EXPECT_EQ(group_.mGetConsensusSpotByCount(0, 2), s);
  EXPECT_EQ(group_.mGetConsensusSpotByCount(1, 2), nullptr);
  EXPECT_EQ(group_.mIndexOfConsensusSpot(s), 0);
  // The count of singles takes in spots of any presence: the 57 lone spots and the set of three
  // make 58. A conflict would not be among them.
  EXPECT_EQ(group_.mGetSingleCount(), 58);
  EXPECT_TRUE(group_.mHasResults());
  // Each gel's position is the spot's own.
  EXPECT_EQ(s->mGetPosition(2), (ConsensusPosition{set_->mGetGelSpots(3)->xcrd[9], set_->mGetGelSpots(3)->ycrd[9]}));
}

// Gel 0 leads to spot 9 of gel 2, while gel 1 leads to spot 4 of the same gel. Following the
// matches joins 5, 7, 9 and 4, and the set then has two candidates for one gel.
TEST_F(ConsensusTest, TwoSpotsOfOneGelInASetMakeAConflictAndNoConsensusSpot) {
  handmade({{0, 5, 1, 7}, {0, 5, 2, 9}, {1, 7, 2, 4}}, {});
  ConsensusConflict* c = group_.mFindConflict(2, 9);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(group_.mFindConflict(2, 4), c);
  EXPECT_EQ(group_.mFindConflict(0, 5), c);
  EXPECT_EQ(group_.mFindConflict(1, 7), c);
  // Sorted before the comparison, so the test does not depend on the order in which the conflict
  // keeps its spots.
  std::vector<int> third = c->mSpotsAt(2);
  std::sort(third.begin(), third.end());
  EXPECT_EQ(third, (std::vector<int>{4, 9}));
  // A spot of a conflict is not offered as a consensus spot, not even the spots of gels 0 and 1,
  // which are unambiguous in their own gel.
  for (auto [i, s] : {std::pair{2, 9}, std::pair{2, 4}, std::pair{0, 5}, std::pair{1, 7}})
    EXPECT_EQ(group_.mFindConsensusSpot(i, s), nullptr) << i << "/" << s;
  EXPECT_EQ(group_.mGetConflictCount(), 1);
  // The other 56 of the 60 spots stand alone and the conflict yields no consensus spot, so the one
  // counted here is the conflict itself.
  EXPECT_EQ(group_.mGetConsensusCount(), 1);
  EXPECT_EQ(group_.mFindMultiple(2, 4), static_cast<ConsensusCell*>(c));
  // Taking a spot out also takes it out of the lookup. The rest stays the same conflict object,
  // although gel 2 now has one spot left in it; the removal does not turn it into a consensus
  // spot.
  c->mRemoveSpot(2, 4);
  EXPECT_EQ(group_.mFindConflict(2, 4), nullptr);
  EXPECT_EQ(group_.mFindConflict(2, 9), c);
}

// Each gel has one spot in this set, so the gels do not contradict each other. The conflict comes
// from the master: gel 0 leads to master spot 20, gel 1 to master spot 30, and the pair match
// joins the two.
TEST_F(ConsensusTest, SpotsMatchedToTwoMasterSpotsAreAConflict) {
  handmade({{0, 5, 1, 7}}, {{20, 0, 5}, {30, 1, 7}});
  EXPECT_EQ(group_.mFindConsensusSpot(0, 5), nullptr);
  ASSERT_NE(group_.mFindConflict(0, 5), nullptr);
  EXPECT_EQ(group_.mFindConflict(1, 7), group_.mFindConflict(0, 5));
  ConsensusSpot* found = nullptr;
  ConsensusConflict* conflict = nullptr;
  // True means that the master spot belongs to some set; which of the two pointers is filled tells
  // whether that is a consensus spot or a conflict.
  EXPECT_TRUE(group_.mFindByMasterSpot(30, &found, &conflict));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(conflict, group_.mFindConflict(1, 7));
}

TEST_F(ConsensusTest, OneMasterSpotSeenInDisjointGelsIsMergedOnceAndTheMasterMatchesCompleted) {
  // Gel 0 spot 5 and gel 1 spot 7 share master spot 20 but no pair match;
  // gel 2 spot 9 is matched to gel 1 spot 7 alone.
  handmade({{1, 7, 2, 9}}, {{20, 0, 5}, {20, 1, 7}});
  // Before merging, spot 5 of gel 0 is a set by itself and spots 7 and 9 of gels 1 and 2 form
  // another. A shared master spot does not join sets during mUpdate; that is the work of
  // mMergePass.
  ConsensusSpot* a = group_.mFindConsensusSpot(0, 5);
  ConsensusSpot* b = group_.mFindConsensusSpot(1, 7);
  ASSERT_TRUE(a && b);
  ASSERT_NE(a, b);
  // Lone spots count as well: 57 untouched spots and the two sets make 59, and the merge brings
  // that to 58.
  const int before = group_.mGetConsensusSpotCount();
  // A pass returns the number of merges it made, and zero once nothing is left to join. The loops
  // in the later tests end on that zero.
  EXPECT_EQ(group_.mMergePass(), 1);
  EXPECT_EQ(group_.mMergePass(), 0);
  EXPECT_EQ(group_.mGetConsensusSpotCount(), before - 1);
  // Looked up afresh, since the pointers a and b were taken before the merge and need not name a
  // set any longer.
  ConsensusSpot* merged = group_.mFindConsensusSpot(0, 5);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->mGetPresence(false), 3);
  EXPECT_EQ(group_.mFindConsensusSpot(1, 7), merged);
  EXPECT_EQ(group_.mFindConsensusSpot(2, 9), merged);
  // Merging writes to the experiment's own lists: there was no match between gels 0 and 1 at
  // first, and now spot 5 leads to spot 7. Anything that has to see the unmerged matches must read
  // them earlier.
  EXPECT_EQ(pair_list(0, 1)->mGetMatch(5), 7) << "the merge's own match";
  EXPECT_EQ(pair_list(0, 1)->mGetKind(5), SPOT_MATCH_AUTOMATIC);
  EXPECT_EQ(group_.mGetConsensusSpot(group_.mGetConsensusSpotCount() - 1), merged) << "merged sets come last";
  // Gel 2's spot has no master partner yet: one match is made, once.
  EXPECT_EQ(group_.mMatchToMaster(), 1);
  EXPECT_EQ(set_->mGetMasterMatchList(3)->mGetMatch(20), 9);
  EXPECT_EQ(group_.mMatchToMaster(), 0);
  ConsensusSpot* s = nullptr;
  ConsensusConflict* c = nullptr;
  // The lookup by gel accepts the master as well as a member: master spot 20 and spot 9 of the
  // third member lead to the same set.
  EXPECT_TRUE(group_.mFindBySpot(set_->mGetGelSpots(0), 20, &s, &c));
  EXPECT_EQ(s, merged);
  EXPECT_TRUE(group_.mFindBySpot(set_->mGetGelSpots(3), 9, &s, &c));
  EXPECT_EQ(s, merged);
  EXPECT_EQ(group_.mMasterSpotOf(set_->mGetGelSpots(3), 9), 20);
}

TEST_F(ConsensusTest, MarkersShowWhetherASpotHasAMasterSpotAndCirclesWhereAGelHasNone) {
  handmade({{0, 5, 1, 7}}, {{20, 0, 5}});
  show();
  GelSpots* master = set_->mGetGelSpots(0);
  GelSpots* second = set_->mGetGelSpots(2);
  wtest::Canvas canvas(600, 300);
  crd_system units;
  // With a scale of one in both directions a spot's coordinates can be compared directly with
  // pixel positions on the canvas.
  units.size_x = units.size_y = units.inverse_x = units.inverse_y = 1;
  vgi_set_view(canvas.g, nullptr, &units);
  const plat::Rgb blue = wtest::tagColor(224), red = wtest::tagColor(221);
  // The box around the pixels of one colour. It starts at -1, and around() demands a first x of at
  // least 0, so a colour that was not drawn does not pass as a marker near the origin.
  auto box_of = [&](plat::Rgb colour) {
    Imgbox b{{-1, -1}, {-1, -1}};
    canvas.boundsWhere([&](plat::Rgb c) { return c == colour; }, &b);
    return b;
  };
  // Asks that the whole box lies within reach of the point, so a stray pixel of that colour
  // elsewhere on the canvas fails the check too.
  auto around = [](const Imgbox& b, float x, float y, int reach) {
    return b.first.x >= int(x) - reach && b.last.x <= int(x) + reach && b.first.y >= int(y) - reach &&
           b.last.y <= int(y) + reach && b.first.x >= 0;
  };
  // The set drawn in the master's window marks its master spot.
  ConsensusSpot* s = group_.mFindConsensusSpot(0, 5);
  ASSERT_NE(s, nullptr);
  s->mDraw(canvas.g, tiles_[0]);
  EXPECT_TRUE(around(box_of(blue), master->xcrd[20], master->ycrd[20], 7));
  EXPECT_EQ(canvas.count(red), 0);
  // The second gel's spot has no master spot: a red cross.
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  // Window 2 shows group gel 1, whose spot 7 has no master match of its own. The match of its
  // partner in gel 0 to master spot 20 does not change the marker.
  s->mDraw(canvas.g, tiles_[2]);
  EXPECT_TRUE(around(box_of(red), second->xcrd[7], second->ycrd[7], 7));
  EXPECT_EQ(canvas.count(blue), 0);
  // A spot that is not valid: the circle.
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  second->set[3] = GSP_CANCELLED;
  group_.mDrawSpotMarker(canvas.g, second, 3);
  const Imgbox circle = box_of(blue);
  EXPECT_TRUE(around(circle, second->xcrd[3], second->ycrd[3], 8));
  // A difference of 11 means a box at least 12 pixels wide. Together with the reach of 8 above,
  // this bounds the circle's size from both sides.
  EXPECT_GE(circle.last.x - circle.first.x, 11);
  EXPECT_EQ(canvas.count(red), 0);
}

// The members cover one reason each: member 1 is usable, member 2 has too few valid spots, member
// 3 is not loaded and member 4 has no spots.
TEST_F(ConsensusTest, TheSetUpRefusesGroupsThatCannotHaveAConsensus) {
  make_experiment();
  master(msmtest::grid_spots(40));
  member(msmtest::grid_spots(20));
  std::vector<TestSpot> two = msmtest::grid_spots(5);
  // Five spots are present but three are cancelled, which leaves two valid ones. The refusal
  // therefore has to count valid spots and not the length of the spot arrays.
  for (std::size_t k = 2; k < two.size(); ++k) two[k].set = GSP_CANCELLED;
  member(two);
  add_unloaded_member();
  member({});
  struct Case {
    std::vector<int> members;
    const char* text;
    // What the cross matching panel's consensus, which has no name, says.
    const char* unnamed;
  };
  const char* fewGels = "A group consensus needs at least two gels.";
  // The bad member stands second in some cases and first in another, so the check has to reach
  // each place of the group. A group of one gel or none is refused by its size.
  const Case cases[] = {
      {{1, 2}, "Not enough spots in member member 2", "Not enough spots in member member 2"},
      {{1, 3}, "The spots are not loaded of member 'unloaded'", "The spots are not loaded of member 'unloaded'"},
      {{4, 1}, "Not enough spots in member member 4", "Not enough spots in member member 4"},
      {{1}, "A group consensus needs at least two gels: group 'Serum'", fewGels},
      {{}, "A group consensus needs at least two gels: group 'Serum'", fewGels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GroupConsensus g;
    try {
      g.mSetup(set_.get(), c.members, "Serum");
      ADD_FAILURE() << "accepted";
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), c.text);
    }
    // A refused set-up leaves an empty group: no gels, matching that returns false, and an update
    // that produces no results.
    EXPECT_EQ(g.mGelCount(), 0);
    EXPECT_FALSE(g.mMatchGroup(nullptr, false));
    g.mUpdate(nullptr);
    EXPECT_FALSE(g.mHasResults());
    // The same refusal by the other way in: the service returns null and shows the text as an
    // alert, where mSetup throws it. Clearing first makes sure the alert belongs to this case.
    commands.alerts.clear();
    EXPECT_EQ(matching_tools_services().mMakeGroupConsensus(set_.get(), c.members), nullptr);
    ASSERT_EQ(alert_texts(), std::vector<std::string>{c.unnamed});
  }
}

TEST_F(ConsensusTest, MeanQuantitiesAreSummedAsRealNumbersAndOrderTheSpots) {
  // Normalised quantities below 1, and raw volumes past a 32-bit sum.
  make_experiment();
  master(msmtest::grid_spots(40));
  // The factors for the two members average to one, so each mean is the listed number. For 0.9 the
  // quantities are 0.45 and 1.35, which whole numbers would cut to 0 and 1. For 2.9e9 the sum is
  // 5.8e9, past the 4294967295 of an unsigned 32-bit number.
  const float small[] = {0.3f, 0.9f, 0.6f}, large[] = {2.9e9f, 3.1e9f, 3.3e9f};
  for (int k = 0; k < 2; ++k) {
    std::vector<TestSpot> spots = msmtest::grid_spots(6);
    for (int s = 0; s < 3; ++s) {
      spots[std::size_t(s)].quantity = small[s] * (k ? 1.5f : 0.5f);
      spots[std::size_t(3 + s)].quantity = large[s] * (k ? 1.05f : 0.95f);
    }
    member(spots);
    master_list(k + 1);
  }
  // Each spot is matched to the spot of the same number, giving six sets with the small quantities
  // in spots 0 to 2 and the large ones in 3 to 5.
  SpotMatchList* l = set_->mGetMatchListEx(set_->mGetGelSpots(1), set_->mGetGelSpots(2), SPOT_MATCH_LIST_CREATE);
  for (int s = 0; s < 6; ++s) l->mSetMatch(s, s, SPOT_MATCH_AUTOMATIC, 1);
  group_.mSetup(set_.get(), {1, 2}, "");
  group_.mUpdate(nullptr);
  group_.mSortConsensusSpots(kConsensusLargestFirst);
  ASSERT_EQ(group_.mGetConsensusSpotCount(), 6);
  std::vector<double> means;
  for (int k = 0; k < 6; ++k) {
    // The spot's place in the group and its member number differ by one: mGetSpot(0) goes with the
    // quantity of member 1.
    ConsensusSpot* s = group_.mGetConsensusSpot(k);
    const double expected =
        (double(set_->mGetSpotQuantity(1, s->mGetSpot(0), false)) + set_->mGetSpotQuantity(2, s->mGetSpot(1), false)) / 2;
    EXPECT_NEAR(s->mGetMeanQuantity(), expected, std::fabs(expected) * 1e-6) << k;
    means.push_back(s->mGetMeanQuantity());
  }
  // Read from the back the means must rise, which is the largest-first order without naming a
  // comparison.
  EXPECT_TRUE(std::is_sorted(means.rbegin(), means.rend()));
  // The figures below hold only while normalising leaves the quantities as given, so the test
  // stops here if the scale is anything else.
  ASSERT_FLOAT_EQ(set_->mGetNormScale(), 1);
  // The quantities are floats, which lie 256 apart at this size, so the tolerance is wide in
  // absolute terms though only about three parts in a million.
  EXPECT_NEAR(means[0], 3.3e9, 1e4);
  EXPECT_NEAR(means[3], 0.9, 1e-6);
  EXPECT_NEAR(means[5], 0.3, 1e-6);
  group_.mSortConsensusSpots(kConsensusSmallestFirst);
  EXPECT_EQ(group_.mGetConsensusSpot(0)->mGetSpot(0), 0);
  EXPECT_NEAR(group_.mGetConsensusSpot(0)->mGetMemberQuantity(0), set_->mGetSpotQuantity(1, 0, false), 1e-9);
}

// ---------------------------------------------------------------------------
// Seeded synthetic gels: a master and members that are the master under
// warps of their own, a tenth of its spots dropped and a tenth added.

class SyntheticConsensusTest : public ConsensusTest {
 protected:
  // For up to `count` master spots that every gel of the group has right,
  // from the last on, every pair match of the first gel's spot goes: that
  // spot and its group's others are then one master spot seen in disjoint
  // gels. The number cut.
  int cut_apart(const GroupConsensus& group, int count) {
    // Counts master spots, not cleared matches. A spot qualifies if it was kept in each gel of the
    // group and its master match is the true one, as the merge later depends on exactly those
    // master matches.
    int cut = 0;
    for (int m = int(pairs_[0].a.size()) - 1; m >= 0 && cut < count; --m) {
      bool right = true;
      for (int i = 0; i < group.mGelCount() && right; ++i) {
        // The truth tables are indexed by member number less one, and a negative entry means that
        // the member does not have this master spot.
        const int truth = pairs_[std::size_t(group.mMember(i) - 1)].truth[std::size_t(m)];
        right = truth >= 0 && set_->mMemberSpotOfMasterSpot(group.mMember(i), m) == truth;
      }
      if (!right) continue;
      const int first = set_->mMemberSpotOfMasterSpot(group.mMember(0), m);
      // Matches among the other gels and to the master stay. In a group of three, the first gel's
      // spot is left alone and the other two can still form a set, which a merge pass can join
      // again through the master spot.
      for (int j = 1; j < group.mGelCount(); ++j) set_->mGetMatchList(group.mGel(0), group.mGel(j))->mClearMatch(first);
      ++cut;
    }
    return cut;
  }
};

TEST_F(SyntheticConsensusTest, TheGroupsPairwiseMatchesJoinTheSpotsOfOneMasterSpot) {
  // Three members of 600 spots, with 17 as the seed, so the figures asserted below repeat from run
  // to run.
  warped(3, 600, 17);
  group_.mSetup(set_.get(), members_of(3), "Serum");
  ASSERT_TRUE(group_.mMatchGroup(nullptr, false));
  EXPECT_TRUE(group_.mAllPairsMatched());
  EXPECT_EQ(group_.mMatchSettingsDescription(), "Default Match Settings");
  group_.mPrepareMappers();
  group_.mUpdate(nullptr);
  // Merging goes on until a pass finds nothing, before the master matches are completed from the
  // final sets.
  while (group_.mMergePass() > 0) {
  }
  group_.mMatchToMaster();
  // Prepared a second time because the merges and mMatchToMaster have added matches since the
  // mappers were first made.
  group_.mPrepareMappers();
  group_.mBuildHistogram();
  // Master spots kept by all three members: their consensus spot holds the
  // three true partners.
  int full = 0, right = 0, positioned = 0;
  std::vector<double> errors;
  for (std::size_t i = 0; i < pairs_[0].a.size(); ++i) {
    const int s0 = pairs_[0].truth[i], s1 = pairs_[1].truth[i], s2 = pairs_[2].truth[i];
    if (s0 >= 0 && s1 >= 0 && s2 >= 0) {
      ++full;
      ConsensusSpot* c = group_.mFindConsensusSpot(0, s0);
      // Adds one when both partners are the true ones; a missing consensus spot counts as a miss
      // through the short-circuit.
      right += c && c->mGetSpot(1) == s1 && c->mGetSpot(2) == s2;
    }
    // Dropped in the third member only: the consensus of the other two
    // knows where it would lie there.
    if (s0 >= 0 && s1 >= 0 && s2 < 0) {
      ConsensusSpot* c = group_.mFindConsensusSpot(0, s0);
      // Estimates are judged only where the set itself is right. An absent gel reads as -1; a set
      // with a wrong spot in the third gel would give that spot's position and no estimate.
      if (!c || c->mGetSpot(1) != s1 || c->mGetSpot(2) != -1) continue;
      const ConsensusPosition p = c->mGetPosition(2);
      if (!p.mIsSet()) continue;
      ++positioned;
      // The place where the dropped spot would have been: the master's spot put through the third
      // member's own warp.
      const TestSpot truth = SyntheticPair::warp(pairs_[0].a[i], 2);
      errors.push_back(std::hypot(p.x - truth.x, p.y - truth.y));
    }
  }
  // Guards the division below and keeps a nearly empty sample from passing as a good recall.
  ASSERT_GT(full, 300);
  const double recall = double(right) / full;
  std::sort(errors.begin(), errors.end());
  ASSERT_GT(positioned, 20);
  // The errors are sorted and known to be more than 20, so both the middle and the last element
  // exist.
  const double median = errors[errors.size() / 2], worst = errors.back();
  // Written ahead of the expectations on accuracy, so the figures are there to read when one of
  // those fails.
  std::ofstream(gvtest::testOutputPath("group_consensus_synthetic.txt"))
      << "3 members of 600 spots (seed 17): consensus spots holding the true partners in all three " << right
      << " of " << full << " (" << recall << ")\nestimated positions of spots dropped in one member: " << positioned
      << ", median error " << median << ", worst " << worst << "\n";
  EXPECT_GE(recall, 0.95);
  EXPECT_LT(median, 1.0);
  EXPECT_LT(worst, 4.0);
  // Lookups through the index answer what a scan of every set does.
  for (int i = 0; i < 3; ++i) {
    GelSpots* gs = set_->mGetGelSpots(i + 1);
    for (int s = 0; s < gs->totspots; ++s) {
      // The slow answer for comparison: walk the sets until one holds the spot. Null is a valid
      // result and must then be null in the index too, as for a spot that sits in a conflict.
      ConsensusSpot* scanned = nullptr;
      for (int k = 0; k < group_.mGetConsensusSpotCount() && !scanned; ++k)
        if (group_.mGetConsensusSpot(k)->mHoldsSpot(i, s)) scanned = group_.mGetConsensusSpot(k);
      ConsensusConflict* inConflict = nullptr;
      for (int k = 0; k < group_.mGetConflictCount() && !inConflict; ++k)
        if (group_.mGetConflict(k)->mHolds(i, s)) inConflict = group_.mGetConflict(k);
      ASSERT_EQ(group_.mFindConsensusSpot(i, s), scanned) << i << "/" << s;
      ASSERT_EQ(group_.mFindConflict(i, s), inConflict) << i << "/" << s;
    }
  }
  int counted = 0;
  // Adds up indexes 0 to 2, the consensus spots in one, two and three gels. Index 3 counts the
  // conflicts and so adds nothing to this sum.
  for (int k = 0; k <= 3; ++k) counted += k < 3 ? group_.mCountWithPresence(k) : 0;
  EXPECT_EQ(counted, group_.mGetConsensusSpotCount());
}

TEST_F(SyntheticConsensusTest, GroupsOfThreeFourAndFiveGelsCountAsTheUnionFindOfTheirMatchesJoinedByTheMaster) {
  warped(12, 200, 5);
  for (const std::vector<int>& members : mismatched_groups({3, 4, 5})) {
    SCOPED_TRACE(members.size());
    GroupConsensus group;
    group.mSetup(set_.get(), members, "Serum");
    ASSERT_TRUE(group.mMatchGroup(nullptr, false));
    // The order matters: mMatchGroup makes the matches, cutting then removes some, and the
    // reference input is taken after that but before the merges write matches back.
    const int cut = cut_apart(group, 4);
    ASSERT_EQ(cut, 4);
    // The reference reads the lists the build starts from.
    const std::string input = gvtest::consensus_reference_input(set_.get(), group);
    group.mPrepareMappers();
    group.mUpdate(nullptr);
    int merged = 0;
    while (const int n = group.mMergePass()) merged += n;
    group.mBuildHistogram();
    const std::string reference = gvtest::consensus_reference_counts(input);
    // Without the interpreter there is no reference to compare with, and the skip ends the whole
    // test, not just this group size.
    if (reference == gvtest::kConsensusReferenceUnavailable) GTEST_SKIP() << "no /usr/bin/python3";
    EXPECT_EQ(gvtest::consensus_counts(group), reference);
    // Each spot cut apart needs at least one merge to be whole again; the matching may have left
    // further sets that the master joins.
    EXPECT_GE(merged, cut);
    EXPECT_GT(group.mGetConflictCount(), 0) << "the planted mismatch";
  }
}

TEST_F(ConsensusTest, CrowdedGelsWithFaintSpotsKeepTheirConsensus) {
  // Masters of the other generator: clusters, log-normal heights (many
  // faint spots); members under warps of their own with position noise.
  make_experiment();
  const std::vector<synth::Spot> crowded = synth::master_spots(1500, 31);
  std::vector<TestSpot> spots;
  for (const synth::Spot& s : crowded) spots.push_back({float(s.x), float(s.y), float(s.height)});
  master(addtest::with_quantities(spots), 2000);
  std::vector<synth::Pair> members;
  for (uint32_t v = 0; v < 3; ++v) {
    // The seeds depend on the member alone, one for the warp and another for the pair, so the
    // three members differ from each other but are the same in each run.
    std::mt19937 g(100 + v);
    const synth::WarpSettings w = synth::moderate_warp(g);
    synth::Pair pair;
    ASSERT_TRUE(synth::make_pair(crowded, w, 200 + v, synth::affine_warp(w), pair));
    std::vector<TestSpot> b;
    for (const synth::Spot& s : pair.member) b.push_back({float(s.x), float(s.y), float(s.height)});
    member(addtest::with_quantities(b), 2000);
    // The pair is kept because its partner table is the truth: partner[i] is the member's spot for
    // master spot i, negative if there is none.
    members.push_back(pair);
  }
  match_all();
  group_.mSetup(set_.get(), members_of(3), "Crowded");
  ASSERT_TRUE(group_.mMatchGroup(nullptr, false));
  group_.mPrepareMappers();
  group_.mUpdate(nullptr);
  while (group_.mMergePass() > 0) {
  }
  int full = 0, right = 0;
  for (std::size_t i = 0; i < crowded.size(); ++i) {
    const int s0 = members[0].partner[i], s1 = members[1].partner[i], s2 = members[2].partner[i];
    if (s0 < 0 || s1 < 0 || s2 < 0) continue;
    ++full;
    ConsensusSpot* c = group_.mFindConsensusSpot(0, s0);
    right += c && c->mGetSpot(1) == s1 && c->mGetSpot(2) == s2;
  }
  std::ofstream(gvtest::testOutputPath("group_consensus_crowded.txt"))
      << "3 members of a clustered master of 1500 spots (seed 31): consensus spots holding the true partners in "
         "all three "
      << right << " of " << full << "; conflicts " << group_.mGetConflictCount() << "\n";
  // The share below means something only with enough master spots present in all three members.
  ASSERT_GT(full, 900);
  EXPECT_GE(double(right) / full, 0.9);
}

TEST_F(SyntheticConsensusTest, FixedMasterMatchesOfBothGelsSeedTheirPairAndTheSettingsNameIsStored) {
  warped(2, 300, 17);
  // Landmarks in both members give a landmark between them; a landmark and
  // a manual match give a manual match.
  SpotMatchList* l1 = set_->mGetMasterMatchList(1);
  SpotMatchList* l2 = set_->mGetMasterMatchList(2);
  std::vector<int> chosen;
  // Walks the master spots in steps of 11 and takes the first two that both members have, so each
  // fixed match can be a true one.
  for (std::size_t i = 0; i < pairs_[0].truth.size() && chosen.size() < 2; i += 11)
    if (pairs_[0].truth[i] >= 0 && pairs_[1].truth[i] >= 0) chosen.push_back(int(i));
  ASSERT_EQ(chosen.size(), 2u);
  for (int m : chosen) {
    // Both master lists point to the same master spot, and this shared spot is what lets
    // mMatchGroup derive a match between the members. The first spot is a landmark in both; the
    // second is manual in the second member.
    l1->mSetMatch(m, pairs_[0].truth[std::size_t(m)], SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    l2->mSetMatch(m, pairs_[1].truth[std::size_t(m)], m == chosen[0] ? SPOT_MATCH_LANDMARK : SPOT_MATCH_MANUAL,
                  kSpotMatchScoreFixed);
  }
  vessa_create_automatch_settings();
  // The name is written to the first member's master list. The checks below find it on the pair's
  // list and on the group.
  l1->mSetMatchSettingsName(vessa_automatch_settings_name());
  group_.mSetup(set_.get(), members_of(2), "Pair");
  ASSERT_TRUE(group_.mMatchGroup(nullptr, false));
  SpotMatchList* pair = pair_list(0, 1);
  ASSERT_NE(pair, nullptr);
  // The pair list is indexed by the first member's spots, so the master spots are translated
  // before looking up.
  const int a0 = pairs_[0].truth[std::size_t(chosen[0])], a1 = pairs_[0].truth[std::size_t(chosen[1])];
  EXPECT_EQ(pair->mGetMatch(a0), pairs_[1].truth[std::size_t(chosen[0])]);
  EXPECT_EQ(pair->mGetKind(a0), SPOT_MATCH_LANDMARK);
  EXPECT_EQ(pair->mGetMatch(a1), pairs_[1].truth[std::size_t(chosen[1])]);
  EXPECT_EQ(pair->mGetKind(a1), SPOT_MATCH_MANUAL);
  EXPECT_STREQ(pair->mGetMatchSettingsName(), vessa_automatch_settings_name());
  EXPECT_EQ(group_.mGetSettingsName(), vessa_automatch_settings_name());
  // A name without its file is matched with the default settings.
  l1->mSetMatchSettingsName("Gone Away");
  // The pointer taken after the first matching is read again below, so the test relies on a second
  // mMatchGroup filling the same list object.
  ASSERT_TRUE(group_.mMatchGroup(nullptr, false));
  EXPECT_STREQ(pair->mGetMatchSettingsName(), "Default Match Settings");
}

TEST_F(SyntheticConsensusTest, SettingsThatCannotBeReadLeaveEveryPairAsItWas) {
  warped(2, 300, 17);
  const std::string path = vessa_settings_path("Broken");
  // The stream is a temporary, closed at the end of the statement, so the text is in the file
  // before the matching reads it.
  std::ofstream(path) << "not a settings file\n";
  set_->mGetMasterMatchList(1)->mSetMatchSettingsName("Broken");
  group_.mSetup(set_.get(), members_of(2), "Pair");
  commands.alerts.clear();
  EXPECT_FALSE(group_.mMatchGroup(nullptr, false));
  EXPECT_EQ(alert_texts(), std::vector<std::string>{"Error reading settings file. / " + path});
  // The settings are read before any pair is touched: after the failure the list between the two
  // members does not even exist, and so no mapper can be made for it.
  EXPECT_EQ(pair_list(0, 1), nullptr);
  EXPECT_FALSE(group_.mAllPairsMatched());
  EXPECT_EQ(group_.mMatchSettingsDescription(), "");
  group_.mPrepareMappers();
  EXPECT_EQ(group_.mGetMapper(0, 1), nullptr);
}

TEST_F(SyntheticConsensusTest, CancelEndsThePairwiseMatchingAndThePairsDoneKeepTheirMatches) {
  warped(4, 400, 17);
  group_.mSetup(set_.get(), members_of(4), "Four");
  bool pressed = false;
  cancel_progress("Matching gels in group\n'Four'", &pressed);
  EXPECT_THROW(group_.mMatchGroup(nullptr, true), CTLCanceledException);
  EXPECT_TRUE(pressed);
  // The cancel leaves mMatchGroup as an exception, and the progress panel must be gone by the time
  // it arrives here.
  EXPECT_TRUE(panel_live_panels().empty());
  int done = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      SpotMatchList* l = pair_list(i, j);
      // Four gels make six pairs. A pair counts as done when its list exists and carries a
      // settings name; the others are passed over, as the cancel may come before them.
      if (!l || !*l->mGetMatchSettingsName()) continue;
      ++done;
      int matched = 0;
      for (int s = 0; s < set_->mGetGelSpots(i + 1)->totspots; ++s) matched += l->mHasMatch(s);
      EXPECT_GT(matched, 200) << i << "-" << j;
    }
  EXPECT_GE(done, 1);
}

TEST_F(SyntheticConsensusTest, TheCrossMatchingPanelHasTheToolsConsensusOfItsGroup) {
  warped(3, 300, 17);
  MatchSetGroup* g = set_->mAddGroup();
  std::snprintf(g->m_name, sizeof g->m_name, "%s", "Serum");
  for (int m = 1; m <= 3; ++m) set_->mSetMemberReplGroup(m, g->m_id);
  {
    // The matcher lives in a block of its own and is gone before the panel is made. The panel's
    // consensus can thus learn of the matches only through the lists kept in the experiment.
    GroupConsensus matcher;
    matcher.mSetup(set_.get(), members_of(3), "Serum");
    ASSERT_TRUE(matcher.mMatchGroup(nullptr, false));
  }
  CrossMatchPanel panel(set_.get(), g->m_id);
  ASSERT_NE(panel.mConsensus(), nullptr);
  EXPECT_EQ(panel.mMembers(), members_of(3));
  EXPECT_STREQ(panel.mSettingsName(), "Default Match Settings");
  ASSERT_TRUE(panel.mConsensus()->mAllPairsMatched());
  // The pairs are already matched, so forming the sets is enough and no new matching is run.
  panel.mConsensus()->mUpdate(nullptr);
  EXPECT_GT(panel.mConsensus()->mGetSingleCount(), 250);
  // The spot the panel would pick is in a cell.
  GelSpots* first = set_->mGetGelSpots(1);
  // The first valid spot of the first gel. After the update it has to be found either as a single
  // or as a multiple, since conflicts are looked up apart from consensus spots.
  int valid = 0;
  while (!first->mIsValidSpot(valid)) ++valid;
  EXPECT_TRUE(panel.mConsensus()->mFindSingle(0, valid) || panel.mConsensus()->mFindMultiple(0, valid));
}

}  // namespace
