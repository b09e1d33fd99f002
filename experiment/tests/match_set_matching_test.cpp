// The experiment's matching operations on real experiments: partners and
// counts through the lists, taking matches away (members without spots
// passed over), copies of the master, matching one gel or all gels by the
// members' methods, crossing landmarks, local offsets and the sub-window
// walk.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/spot_match_view.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "matching/cross_match_services.h"
#include "matching/match_display_experiment.h"
#include "shell/context_check.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "matching/matching_command_services.h"
#include "matching/spot_match_list.h"
#include "window/commands/app_flags.h"

namespace {

using msmtest::grid_spots;
using msmtest::MatchingExperimentTest;
using msmtest::TestSpot;

// Members are numbered from 1 and the master answers as gel 0, so after build() gels[m - 1] holds
// the spots of member m. A test that adds a member without pushing it breaks this relation: with
// an unloaded member 2, gels[1] is member 3.
class MatchSetMatching : public MatchingExperimentTest {
 protected:
  // A master of n grid spots and members of the same grid moved by (5, 3).
  void build(int members, int n = 20) {
    make_experiment();
    master = add_master(grid_spots(n));
    for (int m = 0; m < members; ++m) gels.push_back(add_member(grid_spots(n, 5, 3)));
  }
  // Asking through this helper creates the list when the member has none, so it can't be used to
  // show that a list is absent. Tests of absence call mGetMatchList or mGetMasterMatchList
  // instead.
  SpotMatchList* list(int member) {
    return set_->mGetOrCreateMasterMatchList(set_->mGetGelSpots(member), SPOT_MATCH_LIST_CREATE);
  }
  // Master spots 0..n-1 to the same spots of the member, of one kind.
  void match(int member, int n, int kind = SPOT_MATCH_AUTOMATIC) {
    // Automatic pairs get 1 as the last argument and other kinds 0. A later mSetMatch on the same
    // pair, as several tests do, changes its kind without adding to the number of pairs.
    for (int i = 0; i < n; ++i) list(member)->mSetMatch(i, i, kind, kind == SPOT_MATCH_AUTOMATIC ? 1 : 0);
  }
  GelSpots* master = nullptr;
  // Only ever appended to: a test that calls build() again keeps the earlier run's pointers at the
  // front, and must reach its members through set_ and list().
  std::vector<GelSpots*> gels;
};

// Each lookup tests the spot it would answer with, not the one it was asked about. Member spot 6
// is out of use, so master spot 6 has no partner, yet the way back still gives master spot 6. With
// master spot 7 out of use it is the other way round.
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
  // Ten pairs were set, and re-marking 3, 4 and 5 changed only their kind. Pairs 6 and 7 each have
  // one end out of use and drop out, which leaves 8.
  EXPECT_EQ(set_->mCountMatchedSpots(1), 8);
  EXPECT_EQ(set_->mCountLandmarks(1), 2);
  EXPECT_EQ(set_->mCountLandmarksOfSpots(gels[0]), 2);
  EXPECT_TRUE(set_->mHasMatches(1));
  EXPECT_FALSE(set_->mHasMatches(2));
  EXPECT_FALSE(set_->mAllMembersMatched()) << "the member without spots";
  // Member 2 has no spots and so counts as unmatched. With it gone, member 1 alone decides the
  // answer, and a member needs only some matches, not a partner for every spot.
  set_->mRemoveMember(2, true, false);
  EXPECT_TRUE(set_->mAllMembersMatched());
}

// An annotation store with entries for one spot number.
struct OneKey : ExperimentAnnotationStore {
  explicit OneKey(int64_t k) : key(k) {}
  // Compares with the number the experiment passes in, so the test can tell whether that was the
  // spot's number or its index.
  bool mHasAnnotationFor(int64_t spotKey) const override { return spotKey == key; }
  int64_t key;
};

// Index and number are made to disagree on purpose: the spot at index 4 carries number 23, and the
// spot at index 23 carries 9999. A lookup by index would find the annotation at 23 and miss it at
// 4, the reverse of what is expected.
TEST_F(MatchSetMatching, AMasterSpotsAnnotationsAreFoundByItsSpotNumber) {
  build(1, 40);
  master->sspnum[4] = 23;
  master->sspnum[23] = 9999;
  // The experiment owns the store from here on, so the test keeps no pointer to it.
  set_->m_annotStore = std::make_unique<OneKey>(23);
  EXPECT_TRUE(set_->mMasterSpotHasAnnotation(4));
  EXPECT_FALSE(set_->mMasterSpotHasAnnotation(23)) << "spot 23 is numbered otherwise";
  EXPECT_FALSE(set_->mMasterSpotHasAnnotation(400)) << "no such spot";
  // All forty spots are matched before listing, so the single entry that comes back shows that a
  // match alone doesn't put a spot in this list.
  match(1, 40);
  auto listed = set_->mListMasterSpots(GSP_VALID, MSET_LIST_SETS_OR_ANNOTATED);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->m_indices, (std::vector<int32_t>{4}));
}

// Uses the highest index, 1499, because a list made shorter than the gel would fail there first.
// The size checks ask for at least 1500, so a list may be made with room to spare.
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
  // The plain lookup must give back the very list created above, not a second one for the same two
  // gels.
  EXPECT_EQ(set_->mGetMatchList(member, master), pair);
  // Even with the create flag, a missing gel yields no list.
  EXPECT_EQ(set_->mGetMatchListEx(nullptr, master, SPOT_MATCH_LIST_CREATE), nullptr);
}

// Member 2 has no spots and stands between two matched members. A loop over the members that ended
// at the first one without spots would clear spot 2 in member 1 and leave it in member 3.
TEST_F(MatchSetMatching, UnmatchingAMasterSpotPassesOverAMemberWithoutSpots) {
  build(1);
  add_unloaded_member();
  gels.push_back(add_member(grid_spots(20, 5, 3)));
  match(1, 5);
  match(3, 5);
  // Clears the mark left by building and matching, so that MSET_CHANGED below can come only from
  // the unmatching.
  set_->mSetChanged(false, false);
  EXPECT_TRUE(set_->mUnmatchMasterSpot(2, true));
  EXPECT_EQ(list(1)->mGetMatch(2), -1);
  EXPECT_EQ(list(3)->mGetMatch(2), -1) << "the member after the one without spots";
  EXPECT_EQ(list(3)->mGetReverseMatch(2), -1);
  // The neighbouring pair must survive: unmatching takes away the one spot asked for, not the
  // whole list.
  EXPECT_EQ(list(3)->mGetMatch(1), 1);
  EXPECT_TRUE(set_->m_flags & MSET_CHANGED);
  // One member spot; then a gel of no member.
  EXPECT_TRUE(set_->mUnmatchSpotOfGel(gels[1], 4, false));
  EXPECT_EQ(list(3)->mGetMatch(4), -1);
  EXPECT_FALSE(set_->mUnmatchSpotOfGel(master, 4, false));
}

// Pairs 0 to 7 start as automatic, then 1 becomes a landmark, 2 manual, 3 propagated and 4 an
// engine match. Clearing the automatic matches leaves only 1 and 2, so propagated and engine pairs
// count as automatic here.
TEST_F(MatchSetMatching, ClearingKeepsWhatTheUserFixedUnlessEverythingGoes) {
  build(1);
  match(1, 8);
  list(1)->mSetMatch(1, 1, SPOT_MATCH_LANDMARK, 0);
  list(1)->mSetMatch(2, 2, SPOT_MATCH_MANUAL, 0);
  list(1)->mSetMatch(3, 3, SPOT_MATCH_PROPAGATED, 1);
  list(1)->mSetMatch(4, 4, SPOT_MATCH_ENGINE, 1);
  // Marks spot 6 as unmatched by hand. Clearing everything must drop this mark along with the
  // pairs, which the last check of the test looks at.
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

// Follows a copied master through its life: its item and identity, the pairs between copy and
// source, then the repair of those pairs after the source has been edited.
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
  // The copy gets an id of its own and remembers the source's id in from_gsp_id. Both are checked,
  // since sharing one id would make the two gels indistinguishable by id.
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
  // Asking again, even for another member, returns the existing master's item and doesn't replace
  // it.
  EXPECT_EQ(set_->mMakeMasterFromMember(2), made) << "a master exists";

  // The member edited at spot 5 after the master was made: the copy stops
  // there; a manual match is kept.
  list(1)->mSetMatch(2, 2, SPOT_MATCH_MANUAL, 0);
  // Takes away pairs 0 to 6 except the manual one at 2, so that any pair found there afterwards
  // was put back by mMatchCopiedSpots.
  for (int i : {0, 1, 3, 4, 5, 6}) list(1)->mClearMatch(i);
  source->orig_xcrd[5] += 1;
  // Pairs are restored in spot order only up to the first spot whose original position differs.
  // Spot 5 was moved by 1, so 0 to 4 come back, while 6 stays unmatched although its own position
  // still agrees. Pair 2 must remain manual and not be rewritten.
  EXPECT_TRUE(set_->mMatchCopiedSpots(source));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(list(1)->mGetMatch(i), i < 5 ? i : -1) << i;
  EXPECT_EQ(list(1)->mGetKind(2), SPOT_MATCH_MANUAL);
  // Member 2 is not the source of the master, so there is nothing to restore, and a null gel is
  // refused as well.
  EXPECT_FALSE(set_->mMatchCopiedMember(2));
  EXPECT_FALSE(set_->mMatchCopiedSpots(nullptr));
}

// Three members stand for the three cases: 1 is the source of the master and stays without a
// method, 2 has none and takes the default, and 3 already has one and keeps it.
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
  // Setting the method for one gel's spots, unlike setting the default, does replace a method that
  // is already there.
  set_->mSetMatchingMethodOfSpots(set_->mGetGelSpots(3), MEMBER_MATCHED_CLASSIC);
  EXPECT_EQ(set_->mGetMember(3)->m_matchingMethod, MEMBER_MATCHED_CLASSIC);
}

// A point-pattern driver that records what it was asked.
struct RecordingDriver : ExperimentMatchDriver {
  // Belongs to the RecordingTools that made the driver. The driver is handed over as a unique_ptr
  // and may be gone before the test looks, so the entries must live outside it.
  std::vector<std::string>* log;
  explicit RecordingDriver(std::vector<std::string>* l) : log(l) {}
  void mMatchMemberSafe(MatchSet*, int member, bool, bool) override { log->push_back("match " + std::to_string(member)); }
  void mUpdateMemberSafe(MatchSet*, int member) override { log->push_back("update " + std::to_string(member)); }
  void mMatchAllGels(MatchSet*, bool) override { log->push_back("match all"); }
  void mUpdateAllGels(MatchSet*, bool) override { log->push_back("update all"); }
};
// Every driver it hands out writes to the same log, so the log shows the order of requests even
// when several drivers were made.
struct RecordingTools : ExperimentMatchingToolsServices {
  std::vector<std::string> log;
  std::unique_ptr<ExperimentMatchDriver> mNewMatchDriver() override {
    return std::make_unique<RecordingDriver>(&log);
  }
};

// Each row builds a fresh experiment of 60 spots with two members. In the rows, method 0 is none,
// 1 classic and 2 point pattern. When both members use the point pattern, the driver is asked once
// for all gels; when the methods are mixed, it is asked only for its own member, and still is when
// the classic member fails.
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
    // Tells whether a member ended with more pairs than the landmarks it was given. Members left
    // to the driver are false here even on success, because the recording driver matches nothing.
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
    // The alerts gather across rows, so without this an alert from an earlier row would satisfy or
    // spoil the check of a later one.
    commands.alerts.clear();
    RecordingTools tools;
    // Registers the address of a local. It has to be taken back at the end of the same pass,
    // before tools goes out of scope.
    if (c.driver) experiment_set_matching_tools_services(&tools);
    build(2, 60);
    for (int m = 1; m <= 2; ++m) {
      set_->mGetMember(m)->m_matchingMethod = c.methods[m - 1];
      // The landmarks are spots 0 and 55, far apart in the list and both within the 60 spots. With
      // a count of 1 only spot 0 is set, one short of what the classic method needs.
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

// The source member is set to the classic method, yet its pairs come from the copy: pair 4 is
// cleared and must return, giving 20 again without an alert.
TEST_F(MatchSetMatching, MatchingAllGelsOfCopiesMatchesNothingNewAndAsksNothing) {
  make_experiment();
  add_member(grid_spots(20));
  set_->mMakeMasterFromMember(1);
  list(1)->mClearMatch(4);
  set_->mGetMember(1)->m_matchingMethod = MEMBER_MATCHED_CLASSIC;
  set_->mMatchAllGels(false, MATCH_METHOD_OWN, false);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list of alerts.
  EXPECT_TRUE(commands.alerts.empty()) << alert_texts().front();
  EXPECT_EQ(set_->mCountMatchedSpots(1), 20) << "the copy matched again";
}

// The steps build on one another: the ten automatic pairs of the first part are still there when
// the landmarks are added, and the sixty pairs found then must outlast the refused point-pattern
// match.
TEST_F(MatchSetMatching, MatchingOneGel) {
  build(1, 60);
  GelSpots* member = gels[0];
  set_->mGetMember(1)->m_matchingMethod = MEMBER_MATCHED_CLASSIC;
  // Without two landmarks nothing changes; the update needs none and keeps
  // the automatic matches.
  match(1, 10);
  // The second argument chooses between a full match and an update; further down the driver logs
  // "match 1" for false and "update 1" for true. A full match that is refused must leave the ten
  // pairs as they were.
  EXPECT_FALSE(set_->matchGel(member, false, false));
  EXPECT_TRUE(alerted("Unable to match gel."));
  EXPECT_EQ(set_->mCountMatchedSpots(1), 10);
  EXPECT_TRUE(set_->matchGel(member, true, true));
  EXPECT_GE(set_->mCountMatchedSpots(1), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list(1)->mGetMatch(i), i);
  // Two landmarks: every spot of the shifted grid.
  list(1)->mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
  // Together with spot 0 this fixes the first and the last spot of the grid, which is enough for
  // the classic method to find all 60 pairs of a grid moved by (5, 3).
  list(1)->mSetMatch(59, 59, SPOT_MATCH_LANDMARK, 0);
  EXPECT_TRUE(set_->matchGel(member, false, true));
  EXPECT_EQ(set_->mCountMatchedSpots(1), 60);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(list(1)->mGetMatch(i), i);
  // The point-pattern method: the tools' driver, or a clear refusal.
  set_->mGetMember(1)->m_matchingMethod = MEMBER_MATCHED_POINT_PATTERN;
  // Drops the earlier refusal's alert, so that the count of one below belongs to this call alone.
  commands.alerts.clear();
  EXPECT_FALSE(set_->matchGel(member, false, false));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(alert_texts()[0],
            "Unable to match gel. / The point-pattern matcher is not available;\nno matches were changed.");
  EXPECT_EQ(set_->mCountMatchedSpots(1), 60);
  RecordingTools tools;
  // Only while these services are registered does the point-pattern method have a driver. They are
  // withdrawn again before the local tools ends.
  experiment_set_matching_tools_services(&tools);
  EXPECT_TRUE(set_->matchGel(member, false, true));
  EXPECT_TRUE(set_->matchGel(member, true, true));
  EXPECT_EQ(tools.log, (std::vector<std::string>{"match 1", "update 1"}));
  experiment_set_matching_tools_services(nullptr);
  // A member without a method, and spots of no member.
  set_->mGetMember(1)->m_matchingMethod = MEMBER_NOT_MATCHED;
  EXPECT_FALSE(set_->matchGel(member, false, true));
  // The master is no member, so it has no method of its own to be matched by.
  EXPECT_FALSE(set_->matchGel(master, false, true));
}

// Master spot k goes to member spot k + m % 2, so members 1 and 3 are shifted by one and member 2
// is not. Unequal indices make a crossing that confused the two sides, or copied the master's
// numbers, visible.
TEST_F(MatchSetMatching, CrossingCarriesTheLandmarksBetweenTheMembers) {
  build(3, 30);
  for (int m = 1; m <= 3; ++m)
    for (int k : {2, 7, 11}) list(m)->mSetMatch(k, k + m % 2, SPOT_MATCH_LANDMARK, 0);
  list(3)->mClearMatch(11);  // one landmark fewer in member 3
  // Set for this one crossing only; the later cross_mtl(3) runs without it.
  app_flags_set(APP_BETA_TEST);
  EXPECT_EQ(set_->cross_mtl(2), 0);
  app_flags_clear(APP_BETA_TEST);
  SpotMatchList* oneTwo = set_->mGetMatchList(gels[0], gels[1]);
  ASSERT_NE(oneTwo, nullptr);
  EXPECT_EQ(oneTwo->m_flags, SPOT_MATCH_LIST_CROSSED_LANDMARKS);
  // Through master spot 2: member 1 has it at 2 + 1 = 3 and member 2 at 2, so the crossed list
  // leads from 3 to 2.
  EXPECT_EQ(oneTwo->mGetMatch(3), 2);
  EXPECT_TRUE(oneTwo->mIsLandmark(3));
  // Crossing also leaves a list from a member to the master, the opposite direction of the lists
  // the landmarks were set in.
  SpotMatchList* back = set_->mGetMatchList(gels[1], master);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->mGetMatch(7), 7);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "cross_mtl 1 -> 3: 2 landmarks"), messages.end());
  // The argument is the least number of landmarks each member must have. Member 3 kept two after
  // the clearing above, which is enough for 2 but not for 3.
  EXPECT_EQ(set_->cross_mtl(3), -1) << "member 3 has two";
  // Removes the lists between members while the master's own lists stay, since those hold the
  // matches the crossing started from.
  set_->mDropCrossLists();
  EXPECT_EQ(set_->mGetMatchList(gels[0], gels[1]), nullptr);
  EXPECT_NE(set_->mGetMasterMatchList(1), nullptr);
}

// The offset is the mean movement of the pairs in the smallest ring around the point that holds
// any, and of all pairs when no ring does.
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
  // At (105, 100) the two near pairs give ((2 + 4) / 2, (1 + 3) / 2) = (3, 2). At (500, 500) all
  // three count: (2 + 4 + 20) / 3 = 26/3 and (1 + 3 + 20) / 3 = 8. At (100, 100) the pair 10 away
  // must stay out, or the answer would be (3, 2) there too.
  for (const Case& c : cases) {
    const CRealPoint d = set_->mLocalOffset(master, member, {c.x, c.y});
    EXPECT_NEAR(d.m_x, c.dx, 1e-4) << c.x << "," << c.y;
    EXPECT_NEAR(d.m_y, c.dy, 1e-4) << c.x << "," << c.y;
  }
  EXPECT_EQ(set_->mLocalOffset(master, master, {100, 100}), CRealPoint(0, 0));
  // mLocalOffset reads only the list from its first gel to its second and doesn't turn the
  // opposite one round.
  EXPECT_EQ(set_->mLocalOffset(member, master, {100, 100}), CRealPoint(0, 0)) << "no list of that pair";
  // Between gels and between the windows that show them, there and back.
  show();
  const CRealPoint there = mset_offset_between_windows(tiles_[0], tiles_[1], {100, 100});
  EXPECT_NEAR(there.m_x, 2, 1e-4);
  EXPECT_NEAR(there.m_y, 1, 1e-4);
  double dx = 0, dy = 0;
  // Asked from member to master, this function does use the master's list backwards: the near
  // pair's (2, 1) comes back as (-2, -1).
  mset_offset_between_gels_c(member, master, 100, 100, &dx, &dy);
  EXPECT_NEAR(dx, -2, 1e-4);
  EXPECT_NEAR(dy, -1, 1e-4);
  EXPECT_EQ(mset_offset_between_gels(member, member, {1, 1}), CRealPoint(0, 0));
  // A missing gel, like a gel compared with itself, gives no offset rather than a failure.
  EXPECT_EQ(mset_offset_between_gels(nullptr, member, {1, 1}), CRealPoint(0, 0));
}

// Four tiles show the master and three members. The walk goes round in both directions, from tile
// 3 on to 0 and from 0 back to 3.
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
  // Emptying tile 1 must make the walk step over it both ways, from 0 to 2 and from 2 to 0.
  // Started from the empty tile itself, it stays where it is.
  tiles_[1]->mClearSlot(true, SLOT_CURRENT);
  EXPECT_EQ(mset_next_member_subwindow(tiles_[0], true), tiles_[2]);
  EXPECT_EQ(mset_prev_member_subwindow(tiles_[2]), tiles_[0]);
  EXPECT_EQ(mset_next_member_subwindow(tiles_[1], true), tiles_[1]) << "showing nothing";
}

}  // namespace

namespace {

// An experiment of experiments: the parent's master is matched to the
// child's master, which is matched to the child's member.
class HigherLevel : public MatchingExperimentTest {
 protected:
  // The base fixture comes first because the child experiment, set_ and item_ are made with its
  // helpers; the parent is then put together by hand around them.
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    make_experiment("child");
    child_master = add_master({{100, 100}, {200, 200}, {300, 300}});
    child_member = add_member({{102, 101}, {202, 201}, {302, 301}});
    SpotMatchList* below = set_->mGetOrCreateMasterMatchList(child_member, SPOT_MATCH_LIST_CREATE);
    for (int i = 0; i < 3; ++i) below->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 1);
    parent = std::make_unique<MatchSet>(true);
    parent->m_treelevel = 2;
    parent_item = new msmtest::ExperimentItem("parent");
    parent_item->mAttachToRoot(false);
    // The item holds a plain pointer to the experiment, which the fixture's unique_ptr owns.
    parent_item->set = parent.get();
    parent->m_item = parent_item;
    item_->mAttachTo(parent_item, true);
    // Each spot lies (10, 5) before its partner in the child's master: (190, 195) belongs to (200,
    // 200). The order is rotated so that a spot index passed up unchanged gives a wrong answer.
    parent_master = msmtest::make_spots({{190, 195}, {290, 295}, {90, 95}}, "parent master");
    auto* item = new WsGspFileItem(parent_master, GSP_SUB_MASTER, "parent master", 1, 1, 1);
    item->mAttachTo(parent_item, false);
    parent->m_master = std::make_unique<MatchSetMaster>(parent.get());
    parent->m_master->mSetGspItem(item);
    // The parent's spots 0, 1, 2 are the child's master spots 1, 2, 0.
    SpotMatchList* above = parent->mGetMatchListEx(parent_master, child_master, SPOT_MATCH_LIST_CREATE);
    // The rotation pairs 0 with 1, 1 with 2 and 2 with 0.
    for (int i = 0; i < 3; ++i) above->mSetMatch(i, (i + 1) % 3, SPOT_MATCH_AUTOMATIC, 1);
  }
  void TearDown() override {
    // Released in the reverse order of SetUp, where the parent was built after the base fixture.
    parent.reset();
    MatchingExperimentTest::TearDown();
  }
  std::unique_ptr<MatchSet> parent;
  msmtest::ExperimentItem* parent_item = nullptr;
  GelSpots *child_master = nullptr, *child_member = nullptr, *parent_master = nullptr;
};

// Climbing reads the parent's list backwards: child spot 1 is the partner of parent spot 0, and
// child spot 0 that of parent spot 2. Asked for the experiment itself, the spot comes back
// unchanged.
TEST_F(HigherLevel, MasterSpotsClimbToTheAncestor) {
  EXPECT_EQ(set_->mMapMasterSpotToAncestor(1, set_.get()), 1);
  EXPECT_EQ(set_->mMapMasterSpotToAncestor(1, parent.get()), 0);
  EXPECT_EQ(set_->mMapMasterSpotToAncestor(0, parent.get()), 2);
  EXPECT_EQ(set_->mMapMasterSpotToAncestor(7, parent.get()), -1) << "no such spot";
  // In use, spot 2 would climb to parent spot 1, so the -1 comes from its state and not from a
  // missing match.
  child_master->set[2] = GSP_CANCELLED;
  EXPECT_EQ(set_->mMapMasterSpotToAncestor(2, parent.get()), -1) << "a spot out of use";
  MatchSet unrelated(false);
  EXPECT_EQ(set_->mMapMasterSpotToAncestor(1, &unrelated), -1) << "not above";
}

// The offset of each level is added on the way up: (10, 5) + (2, 1) = (12, 6) from the parent's
// master to the child's member.
TEST_F(HigherLevel, OffsetsAddUpThroughTheExperimentsAbove) {
  // Parent master to child master (10, 5), child master to member (2, 1).
  const CRealPoint member = set_->mOffsetToMaster(child_member, false, {200, 200}, {0, 0});
  EXPECT_NEAR(member.m_x, 12, 1e-4);
  EXPECT_NEAR(member.m_y, 6, 1e-4);
  // With true the sum stops at the child's own master, and the starting value is added in: (2, 1)
  // + (1, 1) = (3, 2).
  const CRealPoint own = set_->mOffsetToMaster(child_member, true, {200, 200}, {1, 1});
  EXPECT_NEAR(own.m_x, 3, 1e-4);
  EXPECT_NEAR(own.m_y, 2, 1e-4);
  // The child's master lies at the parent's offset from the top, not at 0.
  const CRealPoint master = set_->mOffsetToMaster(child_master, false, {200, 200}, {0, 0});
  EXPECT_NEAR(master.m_x, 10, 1e-4);
  EXPECT_NEAR(master.m_y, 5, 1e-4);
  // Gels of different experiments meet at the top.
  const CRealPoint across = mset_offset_between_gels(parent_master, child_member, {200, 200});
  EXPECT_NEAR(across.m_x, 12, 1e-4);
  EXPECT_NEAR(across.m_y, 6, 1e-4);
  // Gels of one experiment stay within it.
  const CRealPoint within = mset_offset_between_gels(child_master, child_member, {200, 200});
  // The parent's (10, 5) applies to both gels and cancels out: (12, 6) - (10, 5) = (2, 1).
  EXPECT_NEAR(within.m_x, 2, 1e-4);
  EXPECT_NEAR(within.m_y, 1, 1e-4);
}

}  // namespace

namespace {

using ExperimentServices = MatchingExperimentTest;

// The other parts of the program reach an experiment through these service objects, so each answer
// is compared with what was set on the experiment directly.
TEST_F(ExperimentServices, TheSpotToolsAndTheUnmatchToolsReadTheExperiment) {
  make_experiment("Liver");
  GelSpots* master = add_master(grid_spots(10));
  GelSpots* one = add_member(grid_spots(10, 1, 1));
  GelSpots* two = add_member(grid_spots(10, 2, 2));
  // Pairs master spot 3 with member spot 4, unequal so that the two directions can be told apart.
  // Only member 2 gets a list.
  set_->mGetOrCreateMasterMatchList(two, SPOT_MATCH_LIST_CREATE)->mSetMatch(3, 4, SPOT_MATCH_LANDMARK, 0);
  // The spot details: members, their numbers and the match symbols.
  GspMatchView& view = gsp_match_view();
  EXPECT_EQ(view.mMemberCount(set_.get()), 2);
  EXPECT_EQ(view.mMemberSpots(set_.get(), 2), two);
  EXPECT_EQ(view.mMemberSpots(set_.get(), 0), nullptr) << "members only";
  EXPECT_EQ(view.mMemberNumber(set_.get(), one), 1);
  EXPECT_EQ(view.mMemberNumber(set_.get(), master), 0);
  SpotMatchList* list = view.mMemberMatchList(set_.get(), 2);
  ASSERT_NE(list, nullptr);
  // Asking through the view must not create a list: member 1 still has none.
  EXPECT_EQ(view.mMemberMatchList(set_.get(), 1), nullptr);
  EXPECT_EQ(view.mGetMatch(list, 3), 4);
  EXPECT_EQ(view.mGetReverseMatch(list, 4), 3);
  EXPECT_EQ(view.mGetMatchSymbol(list, 3), '+');
  EXPECT_EQ(view.mGetMatchSymbol(list, 5), ' ');
  // Which experiment a master's folder holds.
  write_file_text(dir_.path("first.ms"), "x");
  write_file_text(dir_.path("upper.hms"), "x");
  // The file's extension decides the answer, not its content: .ms gives 1, .hms gives 2 and no
  // matching file gives 0.
  EXPECT_EQ(view.mDirectoryHoldsExperiment(dir_.root().c_str(), "first"), 1);
  EXPECT_EQ(view.mDirectoryHoldsExperiment(dir_.root().c_str(), "upper"), 2);
  EXPECT_EQ(view.mDirectoryHoldsExperiment(dir_.root().c_str(), "none"), 0);
  // The erratic-response finder's fold factor is the experiment's, a
  // change of it a change of the experiment.
  UnmatchExperimentServices& unmatch = unmatch_experiment_services();
  set_->mSetChanged(false, false);
  // Writing the value already there must not mark the experiment as changed; only the new factor
  // 2.5 below does.
  unmatch.mSetFoldChangeFactor(set_.get(), set_->m_err_fold);
  EXPECT_FALSE(set_->m_flags & MSET_CHANGED);
  unmatch.mSetFoldChangeFactor(set_.get(), 2.5f);
  EXPECT_EQ(set_->m_err_fold, 2.5f);
  EXPECT_EQ(unmatch.mFoldChangeFactor(set_.get()), 2.5f);
  EXPECT_TRUE(set_->m_flags & MSET_CHANGED);
  // The cross matching panel's groups.
  MatchSetGroup* group = set_->mAddGroup();
  // A group counts as used once a member belongs to it; this puts member 2 in and leaves member 1
  // out.
  set_->mSetMemberReplGroup(2, group->m_id);
  CrossMatchExperimentServices& cross = cross_match_experiment_services();
  EXPECT_EQ(cross.mCountUsedGroups(set_.get()), 1);
  EXPECT_EQ(cross.mGetGroupIds(set_.get()), (std::vector<int>{group->m_id}));
  EXPECT_TRUE(cross.mIsMemberInGroup(set_.get(), 2, group->m_id));
  EXPECT_FALSE(cross.mIsMemberInGroup(set_.get(), 1, group->m_id));
  // The match display names.
  EXPECT_EQ(match_display_services().mExperimentName(set_.get()), "Liver");
  EXPECT_EQ(match_display_services().mExperimentItem(set_.get()), item_);
}

}  // namespace

namespace {

// Member 2 has no open spots, so list rows and member numbers part from there on: member 3 stands
// in the second row.
TEST_F(ExperimentServices, TheMemberDialogAnswersByMemberNumber) {
  make_experiment();
  add_master(grid_spots(10));
  add_member(grid_spots(10));
  add_unloaded_member();
  add_member(grid_spots(10, 1, 1));
  // The dialog lists the members whose spots are open; the second row is
  // member 3, the check's row 2.
  atest::click_text_then("member 3 (10 spots)");
  // The click is arranged beforehand because this call returns the choice itself, and so needs the
  // dialog answered before it comes back.
  EXPECT_EQ(ctx_experiment_services().mSelectMemberDialog(set_.get(), "Select Member for 'Auto Match Gel'"), 2);
  EXPECT_EQ(ctx_experiment_services().mMemberSpots(set_.get(), 3), set_->mGetGelSpots(3));
  // Lets work still queued by the dialog run out before the fixture is torn down.
  plat::headless::runUntilIdle();
}

}  // namespace
