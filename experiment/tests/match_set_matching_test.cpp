// The experiment's matching operations on real experiments: partners and
// counts through the lists, taking matches away (members without spots
// passed over), copies of the master, matching one gel or all gels by the
// members' methods, crossing landmarks, local offsets and the sub-window
// walk.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "experiment/tests/match_set_matching_fixture.h"
#include "matching/matching_command_services.h"
#include "matching/spot_match_list.h"
#include "window/commands/app_flags.h"

namespace {

using msmtest::grid_spots;
using msmtest::MatchingExperimentTest;
using msmtest::TestSpot;

class MatchSetMatching : public MatchingExperimentTest {
 protected:
  // A master of n grid spots and members of the same grid moved by (5, 3).
  void build(int members, int n = 20) {
    make_experiment();
    master = add_master(grid_spots(n));
    for (int m = 0; m < members; ++m) gels.push_back(add_member(grid_spots(n, 5, 3)));
  }
  SpotMatchList* list(int member) {
    return set_->mGetOrCreateMasterMatchList(set_->mGetGelSpots(member), SPOT_MATCH_LIST_CREATE);
  }
  // Master spots 0..n-1 to the same spots of the member, of one kind.
  void match(int member, int n, int kind = SPOT_MATCH_AUTOMATIC) {
    for (int i = 0; i < n; ++i) list(member)->mSetMatch(i, i, kind, kind == SPOT_MATCH_AUTOMATIC ? 1 : 0);
  }
  GelSpots* master = nullptr;
  std::vector<GelSpots*> gels;
};

TEST_F(MatchSetMatching, PartnersAndCountsAnswerOnlyWithValidSpots) {
  build(1);
  add_unloaded_member();
  match(1, 10);
  list(1)->mSetMatch(3, 3, SPOT_MATCH_LANDMARK, 0);
  list(1)->mSetMatch(4, 4, SPOT_MATCH_LANDMARK, 0);
  list(1)->mSetMatch(5, 5, SPOT_MATCH_MANUAL, 0);
  gels[0]->set[6] = 0;    // a member spot no longer in use
  master->set[7] = 0;     // and a master spot
  struct Case {
    const char* what;
    int member, spot, partner, back;
  } cases[] = {
      {"a matched pair", 1, 2, 2, 2},
      {"the member spot left use", 1, 6, -1, 6},
      {"the master spot left use", 1, 7, 7, -1},
      {"an unmatched spot", 1, 15, -1, -1},
      {"a member without spots", 2, 0, -1, -1},
      {"beyond the members", 3, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(set_->mMemberSpotOfMasterSpot(c.member, c.spot), c.partner);
    EXPECT_EQ(set_->mMasterSpotOfMemberSpot(c.member, c.spot), c.back);
  }
  EXPECT_EQ(set_->mCountMatchedSpots(1), 8);
  EXPECT_EQ(set_->mCountLandmarks(1), 2);
  EXPECT_EQ(set_->mCountLandmarksOfSpots(gels[0]), 2);
  EXPECT_TRUE(set_->mHasMatches(1));
  EXPECT_FALSE(set_->mHasMatches(2));
  EXPECT_FALSE(set_->mAllMembersMatched()) << "the member without spots";
  set_->mRemoveMember(2, true, false);
  EXPECT_TRUE(set_->mAllMembersMatched());
}

TEST_F(MatchSetMatching, AListMadeForLargeGelsHoldsEverySpot) {
  make_experiment();
  master = add_master(grid_spots(1500));
  GelSpots* member = add_member(grid_spots(1500, 2, 2));
  SpotMatchList* made = set_->mGetOrCreateMasterMatchList(member, SPOT_MATCH_LIST_CREATE);
  ASSERT_NE(made, nullptr);
  EXPECT_GE(made->mGetCount(), 1500);
  made->mSetMatch(1499, 1499, SPOT_MATCH_AUTOMATIC, 1);
  EXPECT_EQ(set_->mMemberSpotOfMasterSpot(1, 1499), 1499);
  // The pair lists the matchers ask for are made as large.
  SpotMatchList* pair = set_->mGetMatchListEx(member, master, SPOT_MATCH_LIST_CREATE);
  ASSERT_NE(pair, nullptr);
  EXPECT_GE(pair->mGetCount(), 1500);
  EXPECT_EQ(set_->mGetMatchList(member, master), pair);
  EXPECT_EQ(set_->mGetMatchListEx(nullptr, master, SPOT_MATCH_LIST_CREATE), nullptr);
}

TEST_F(MatchSetMatching, UnmatchingAMasterSpotPassesOverAMemberWithoutSpots) {
  build(1);
  add_unloaded_member();
  gels.push_back(add_member(grid_spots(20, 5, 3)));
  match(1, 5);
  match(3, 5);
  set_->mSetChanged(false, false);
  EXPECT_TRUE(set_->mUnmatchMasterSpot(2, true));
  EXPECT_EQ(list(1)->mGetMatch(2), -1);
  EXPECT_EQ(list(3)->mGetMatch(2), -1) << "the member after the one without spots";
  EXPECT_EQ(list(3)->mGetReverseMatch(2), -1);
  EXPECT_EQ(list(3)->mGetMatch(1), 1);
  EXPECT_TRUE(set_->m_flags & MSET_CHANGED);
  // One member spot; then a gel of no member.
  EXPECT_TRUE(set_->mUnmatchSpotOfGel(gels[1], 4, false));
  EXPECT_EQ(list(3)->mGetMatch(4), -1);
  EXPECT_FALSE(set_->mUnmatchSpotOfGel(master, 4, false));
}

TEST_F(MatchSetMatching, ClearingKeepsWhatTheUserFixedUnlessEverythingGoes) {
  build(1);
  match(1, 8);
  list(1)->mSetMatch(1, 1, SPOT_MATCH_LANDMARK, 0);
  list(1)->mSetMatch(2, 2, SPOT_MATCH_MANUAL, 0);
  list(1)->mSetMatch(3, 3, SPOT_MATCH_PROPAGATED, 1);
  list(1)->mSetMatch(4, 4, SPOT_MATCH_ENGINE, 1);
  gels[0]->set[6] |= GSP_MANUALLY_UNMATCHED;
  set_->mClearAutomaticMatches(gels[0]);
  std::vector<int> kept;
  for (int i = 0; i < 8; ++i)
    if (list(1)->mGetMatch(i) >= 0) kept.push_back(i);
  EXPECT_EQ(kept, (std::vector<int>{1, 2}));
  set_->mClearAllMatches(gels[0]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list(1)->mGetMatch(i), -1) << i;
  EXPECT_FALSE(gels[0]->mTestSpotFlags(6, GSP_MANUALLY_UNMATCHED));
}

TEST_F(MatchSetMatching, AMasterMadeFromAMemberIsItsCopyUntilTheMemberIsEdited) {
  make_experiment("Plasma");
  GelSpots* source = add_member(grid_spots(30));
  add_member(grid_spots(30, 5, 3));
  Wsitem* made = set_->mMakeMasterFromMember(1);
  ASSERT_NE(made, nullptr);
  GelSpots* gs = set_->mGetGelSpots(0);
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(made->mGetGelSpots(), gs);
  EXPECT_TRUE(made->mIsKind(WS_KIND_GAUSSIAN, GSP_SUB_MASTER));
  EXPECT_EQ(made->mName(), "Plasma");
  EXPECT_EQ(made->mGetExperimentItem(false), item_);
  EXPECT_EQ(made->mGetDirectory(), dir_.root());
  EXPECT_FALSE(made->mHasFlags(WS_UNTITLED, false));
  EXPECT_TRUE(made->mHasFlags(WS_NO_COLL_CHK, false));
  EXPECT_EQ(gs->from_gsp_id, source->m_gspId);
  EXPECT_NE(gs->m_gspId, source->m_gspId);
  EXPECT_EQ(set_->mGetMasterGspId(), gs->m_gspId);
  EXPECT_EQ(gs->treelevel, kMsetGelTreeLevel);
  EXPECT_EQ(gs->gel, nullptr) << "the master keeps no gel record of its own";
  EXPECT_EQ(gs->matched, 1);
  EXPECT_EQ(source->matched, 1);
  EXPECT_EQ(gs->resolved_spots, 30);
  EXPECT_EQ(source->resolved_spots, 30);
  EXPECT_EQ(set_->mFindMasterSourceMember(), 1);
  EXPECT_EQ(set_->mGetMasterSourceName(), "member 1");
  EXPECT_EQ(set_->mGetMasterSourceSpotCount(), 30);
  EXPECT_TRUE(set_->mIsCopiedMember(1));
  EXPECT_FALSE(set_->mIsCopiedMember(2));
  for (int i = 0; i < 30; ++i) ASSERT_EQ(set_->mMemberSpotOfMasterSpot(1, i), i);
  // Every pair of the copy counts as sure as a landmark.
  EXPECT_EQ(set_->mCountLandmarks(1), 30);
  EXPECT_EQ(set_->mMakeMasterFromMember(2), made) << "a master exists";

  // The member edited at spot 5 after the master was made: the copy stops
  // there; a manual match is kept.
  list(1)->mSetMatch(2, 2, SPOT_MATCH_MANUAL, 0);
  for (int i : {0, 1, 3, 4, 5, 6}) list(1)->mClearMatch(i);
  source->orig_xcrd[5] += 1;
  EXPECT_TRUE(set_->mMatchCopiedSpots(source));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(list(1)->mGetMatch(i), i < 5 ? i : -1) << i;
  EXPECT_EQ(list(1)->mGetKind(2), SPOT_MATCH_MANUAL);
  EXPECT_FALSE(set_->mMatchCopiedMember(2));
  EXPECT_FALSE(set_->mMatchCopiedSpots(nullptr));
}

TEST_F(MatchSetMatching, TheDefaultMethodGoesToMembersWithoutOneButNotToTheCopy) {
  make_experiment();
  add_member(grid_spots(10));
  add_member(grid_spots(10, 1, 1));
  add_member(grid_spots(10, 2, 2));
  set_->mMakeMasterFromMember(1);
  set_->mGetMember(3)->m_matchingMethod = MEMBER_MATCHED_POINT_PATTERN;
  set_->mSetDefaultMatchingMethod(MEMBER_MATCHED_CLASSIC);
  EXPECT_EQ(set_->mGetMember(1)->m_matchingMethod, MEMBER_NOT_MATCHED);
  EXPECT_EQ(set_->mGetMember(2)->m_matchingMethod, MEMBER_MATCHED_CLASSIC);
  EXPECT_EQ(set_->mGetMember(3)->m_matchingMethod, MEMBER_MATCHED_POINT_PATTERN);
  set_->mSetMatchingMethodOfSpots(set_->mGetGelSpots(3), MEMBER_MATCHED_CLASSIC);
  EXPECT_EQ(set_->mGetMember(3)->m_matchingMethod, MEMBER_MATCHED_CLASSIC);
}

// A point-pattern driver that records what it was asked.
struct RecordingDriver : ExperimentMatchDriver {
  std::vector<std::string>* log;
  explicit RecordingDriver(std::vector<std::string>* l) : log(l) {}
  void mMatchMemberSafe(MatchSet*, int member, bool, bool) override { log->push_back("match " + std::to_string(member)); }
  void mUpdateMemberSafe(MatchSet*, int member) override { log->push_back("update " + std::to_string(member)); }
  void mMatchAllGels(MatchSet*, bool) override { log->push_back("match all"); }
  void mUpdateAllGels(MatchSet*, bool) override { log->push_back("update all"); }
};
struct RecordingTools : ExperimentMatchingToolsServices {
  std::vector<std::string> log;
  std::unique_ptr<ExperimentMatchDriver> mNewMatchDriver() override {
    return std::make_unique<RecordingDriver>(&log);
  }
};

TEST_F(MatchSetMatching, MatchingAllGelsByTheMembersMethods) {
  constexpr const char* kUnable = "Unable to match all gels.";
  struct Case {
    const char* what;
    int methods[2];
    int landmarks[2];
    int method;  // asked for
    bool quiet, driver;
    bool alert;
    const char* driven;  // what the driver was asked, "" none
    bool matched[2];
  } cases[] = {
      {"classic, two landmarks each", {1, 1}, {2, 2}, MATCH_METHOD_OWN, false, false, false, "", {true, true}},
      {"classic, one landmark in member 2", {1, 1}, {2, 1}, MATCH_METHOD_OWN, false, false, true, "", {true, false}},
      {"the same, quiet", {1, 1}, {2, 1}, MATCH_METHOD_OWN, true, false, false, "", {true, false}},
      {"the first method given to the second", {1, 0}, {2, 2}, MATCH_METHOD_OWN, false, false, false, "", {true, true}},
      {"no member has a method", {0, 0}, {2, 2}, MATCH_METHOD_OWN, false, false, false, "", {false, false}},
      {"classic asked for", {0, 0}, {2, 2}, MATCH_METHOD_CLASSIC, false, false, false, "", {true, true}},
      {"point pattern without the tools", {2, 2}, {2, 2}, MATCH_METHOD_OWN, false, false, true, "", {false, false}},
      {"point pattern by the tools", {2, 2}, {0, 0}, MATCH_METHOD_OWN, false, true, false, "match all", {false, false}},
      {"mixed: each by its own", {1, 2}, {2, 2}, MATCH_METHOD_OWN, false, true, false, "match 2", {true, false}},
      {"mixed, the classic one fails", {1, 2}, {1, 2}, MATCH_METHOD_OWN, false, true, true, "match 2", {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands.alerts.clear();
    RecordingTools tools;
    if (c.driver) experiment_set_matching_tools_services(&tools);
    build(2, 60);
    for (int m = 1; m <= 2; ++m) {
      set_->mGetMember(m)->m_matchingMethod = c.methods[m - 1];
      for (int k = 0; k < c.landmarks[m - 1]; ++k) list(m)->mSetMatch(k * 55, k * 55, SPOT_MATCH_LANDMARK, 0);
    }
    set_->mMatchAllGels(false, c.method, c.quiet);
    EXPECT_EQ(alerted(kUnable), c.alert);
    std::string driven;
    for (const std::string& s : tools.log) driven += (driven.empty() ? "" : ", ") + s;
    EXPECT_EQ(driven, c.driven);
    for (int m = 1; m <= 2; ++m)
      EXPECT_EQ(set_->mCountMatchedSpots(m) > c.landmarks[m - 1], c.matched[m - 1]) << "member " << m;
    experiment_set_matching_tools_services(nullptr);
  }
}

TEST_F(MatchSetMatching, MatchingAllGelsOfCopiesMatchesNothingNewAndAsksNothing) {
  make_experiment();
  add_member(grid_spots(20));
  set_->mMakeMasterFromMember(1);
  list(1)->mClearMatch(4);
  set_->mGetMember(1)->m_matchingMethod = MEMBER_MATCHED_CLASSIC;
  set_->mMatchAllGels(false, MATCH_METHOD_OWN, false);
  EXPECT_TRUE(commands.alerts.empty()) << alert_texts().front();
  EXPECT_EQ(set_->mCountMatchedSpots(1), 20) << "the copy matched again";
}

TEST_F(MatchSetMatching, MatchingOneGel) {
  build(1, 60);
  GelSpots* member = gels[0];
  set_->mGetMember(1)->m_matchingMethod = MEMBER_MATCHED_CLASSIC;
  // Without two landmarks nothing changes; the update needs none and keeps
  // the automatic matches.
  match(1, 10);
  EXPECT_FALSE(set_->matchGel(member, false, false));
  EXPECT_TRUE(alerted("Unable to match gel."));
  EXPECT_EQ(set_->mCountMatchedSpots(1), 10);
  EXPECT_TRUE(set_->matchGel(member, true, true));
  EXPECT_GE(set_->mCountMatchedSpots(1), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list(1)->mGetMatch(i), i);
  // Two landmarks: every spot of the shifted grid.
  list(1)->mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
  list(1)->mSetMatch(59, 59, SPOT_MATCH_LANDMARK, 0);
  EXPECT_TRUE(set_->matchGel(member, false, true));
  EXPECT_EQ(set_->mCountMatchedSpots(1), 60);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(list(1)->mGetMatch(i), i);
  // The point-pattern method: the tools' driver, or a clear refusal.
  set_->mGetMember(1)->m_matchingMethod = MEMBER_MATCHED_POINT_PATTERN;
  commands.alerts.clear();
  EXPECT_FALSE(set_->matchGel(member, false, false));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(alert_texts()[0],
            "Unable to match gel. / The point-pattern matcher is not installed;\nno matches were changed.");
  EXPECT_EQ(set_->mCountMatchedSpots(1), 60);
  RecordingTools tools;
  experiment_set_matching_tools_services(&tools);
  EXPECT_TRUE(set_->matchGel(member, false, true));
  EXPECT_TRUE(set_->matchGel(member, true, true));
  EXPECT_EQ(tools.log, (std::vector<std::string>{"match 1", "update 1"}));
  experiment_set_matching_tools_services(nullptr);
  // A member without a method, and spots of no member.
  set_->mGetMember(1)->m_matchingMethod = MEMBER_NOT_MATCHED;
  EXPECT_FALSE(set_->matchGel(member, false, true));
  EXPECT_FALSE(set_->matchGel(master, false, true));
}

TEST_F(MatchSetMatching, CrossingCarriesTheLandmarksBetweenTheMembers) {
  build(3, 30);
  for (int m = 1; m <= 3; ++m)
    for (int k : {2, 7, 11}) list(m)->mSetMatch(k, k + m % 2, SPOT_MATCH_LANDMARK, 0);
  list(3)->mClearMatch(11);  // one landmark fewer in member 3
  app_flags_set(APP_BETA_TEST);
  EXPECT_EQ(set_->cross_mtl(2), 0);
  app_flags_clear(APP_BETA_TEST);
  SpotMatchList* oneTwo = set_->mGetMatchList(gels[0], gels[1]);
  ASSERT_NE(oneTwo, nullptr);
  EXPECT_EQ(oneTwo->m_flags, SPOT_MATCH_LIST_CROSSED_LANDMARKS);
  EXPECT_EQ(oneTwo->mGetMatch(3), 2);
  EXPECT_TRUE(oneTwo->mIsLandmark(3));
  SpotMatchList* back = set_->mGetMatchList(gels[1], master);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->mGetMatch(7), 7);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "cross_mtl 1 -> 3: 2 landmarks"), messages.end());
  EXPECT_EQ(set_->cross_mtl(3), -1) << "member 3 has two";
  set_->mDropCrossLists();
  EXPECT_EQ(set_->mGetMatchList(gels[0], gels[1]), nullptr);
  EXPECT_NE(set_->mGetMasterMatchList(1), nullptr);
}

TEST_F(MatchSetMatching, TheLocalOffsetTakesTheNearestRingWithPairs) {
  make_experiment();
  // Three pairs: at (100, 100) moved by (2, 1), at (110, 100) by (4, 3),
  // and far away at (900, 900) by (20, 20).
  master = add_master({{100, 100}, {110, 100}, {900, 900}});
  GelSpots* member = add_member({{102, 101}, {114, 103}, {920, 920}});
  for (int i = 0; i < 3; ++i) list(1)->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 1);
  struct Case {
    float x, y, dx, dy;
  } cases[] = {
      {100, 100, 2, 1},       // only the pair within 5
      {105, 100, 3, 2},       // both near pairs within 20
      {900, 905, 20, 20},     // the far pair within 20
      {500, 500, 26.0f / 3, 8},  // nothing within 200: every pair
  };
  for (const Case& c : cases) {
    const CRealPoint d = set_->mLocalOffset(master, member, {c.x, c.y});
    EXPECT_NEAR(d.m_x, c.dx, 1e-4) << c.x << "," << c.y;
    EXPECT_NEAR(d.m_y, c.dy, 1e-4) << c.x << "," << c.y;
  }
  EXPECT_EQ(set_->mLocalOffset(master, master, {100, 100}), CRealPoint(0, 0));
  EXPECT_EQ(set_->mLocalOffset(member, master, {100, 100}), CRealPoint(0, 0)) << "no list of that pair";
  // Between gels and between the windows that show them, there and back.
  show();
  const CRealPoint there = mset_offset_between_windows(tiles_[0], tiles_[1], {100, 100});
  EXPECT_NEAR(there.m_x, 2, 1e-4);
  EXPECT_NEAR(there.m_y, 1, 1e-4);
  double dx = 0, dy = 0;
  mset_offset_between_gels_c(member, master, 100, 100, &dx, &dy);
  EXPECT_NEAR(dx, -2, 1e-4);
  EXPECT_NEAR(dy, -1, 1e-4);
  EXPECT_EQ(mset_offset_between_gels(member, member, {1, 1}), CRealPoint(0, 0));
  EXPECT_EQ(mset_offset_between_gels(nullptr, member, {1, 1}), CRealPoint(0, 0));
}

TEST_F(MatchSetMatching, TheSubwindowWalkVisitsTheGelsOfTheExperiment) {
  build(3, 10);
  show(2);
  // A sub-window of the group that shows nothing of the experiment.
  WindowGroup* g = document_->mGetGroup();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(mset_next_member_subwindow(tiles_[0], true), tiles_[1]);
  EXPECT_EQ(mset_next_member_subwindow(tiles_[3], true), tiles_[0]);
  EXPECT_EQ(mset_prev_member_subwindow(tiles_[0]), tiles_[3]);
  EXPECT_EQ(mset_prev_member_subwindow(tiles_[2]), tiles_[1]);
  tiles_[1]->mClearSlot(true, SLOT_CURRENT);
  EXPECT_EQ(mset_next_member_subwindow(tiles_[0], true), tiles_[2]);
  EXPECT_EQ(mset_prev_member_subwindow(tiles_[2]), tiles_[0]);
  EXPECT_EQ(mset_next_member_subwindow(tiles_[1], true), tiles_[1]) << "showing nothing";
}

}  // namespace
