// The menu's matching commands on a real experiment: a master and members
// as gel spots items shown in the sub-windows of the experiment's document
// window, the commands run as the user runs them (clicks of the landmark
// tool, menu commands from a gel window) through the command table and the
// command context check. On warped synthetic members with two landmarks
// each, "Match All Gels" by the classic method is judged against the
// generator's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "experiment/tests/match_set_matching_fixture.h"
#include "matching/match_display_tools.h"
#include "matching/matching_command_services.h"
#include "shell/preferences.h"
#include "window/windows/gvrwin.h"

namespace {

using msmtest::MatchingExperimentTest;
using msmtest::TestSpot;

constexpr int kMembers = 4;
constexpr int kSpots = 2000;
constexpr float kMemberFrame = 2200;

class MatchSetCommands : public MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    saved_ = user_preferences().gel;
    user_preferences().gel.no_auto_match = false;
  }
  void TearDown() override {
    user_preferences().gel = saved_;
    MatchingExperimentTest::TearDown();
  }

  // A master and members that are warped copies of it, each with its own
  // warp, dropped and added spots; shown in the experiment's window.
  void build_warped(uint32_t seed) {
    make_experiment("Warped run");
    for (int v = 1; v <= kMembers; ++v)
      pairs.emplace_back(kSpots, seed, 0.10, 0.10, 2000.0f, 2000.0f, 14.0f, uint32_t(v));
    master = add_master(pairs[0].a);
    for (const gvmatch::SyntheticPair& p : pairs) add_member(p.b, kMemberFrame, kMemberFrame);
    show();
  }
  // Master spots a user would landmark: spread over the gel and present in
  // every member.
  std::vector<int> landmarks(int count) const {
    std::vector<int> chosen;
    for (int k = 0; k < count; ++k) {
      const float cx = 2000.0f * (float(k) + 0.5f) / float(count), cy = 1000;
      int best = -1;
      float best_d = 0;
      for (int i = 0; i < int(pairs[0].a.size()); ++i) {
        bool everywhere = true;
        for (const auto& p : pairs) everywhere = everywhere && p.truth[std::size_t(i)] >= 0;
        if (!everywhere) continue;
        const TestSpot& s = pairs[0].a[std::size_t(i)];
        const float d = (s.x - cx) * (s.x - cx) + (s.y - cy) * (s.y - cy);
        if (best < 0 || d < best_d) best = i, best_d = d;
      }
      chosen.push_back(best);
    }
    return chosen;
  }
  // One landmark cycle of the "Landmark" tool: the master spot, then its
  // partner in every member window in turn.
  void landmark_cycle(int spot) {
    const TestSpot& at = pairs[0].a[std::size_t(spot)];
    ASSERT_EQ(run(MCMD_LANDMARK, 0, at.x, at.y), 0) << testing::PrintToString(alert_texts());
    for (int m = 1; m <= kMembers; ++m) {
      const TestSpot& in = pairs[std::size_t(m - 1)].b[std::size_t(pairs[std::size_t(m - 1)].truth[std::size_t(spot)])];
      ASSERT_EQ(run(MCMD_LANDMARK, m, in.x, in.y), 0) << "member " << m << testing::PrintToString(alert_texts());
    }
  }
  gvmatch::PairScore score(int member) {
    SpotMatchList* list = set_->mGetMasterMatchList(member);
    if (!list) return {};
    return gvmatch::score_pairs(*list, pairs[std::size_t(member - 1)].truth);
  }

  std::vector<gvmatch::SyntheticPair> pairs;
  GelSpots* master = nullptr;
  GelDisplayPrefs saved_{};
};

TEST_F(MatchSetCommands, TwoLandmarksPerMemberAndMatchAllGelsMatchWarpedMembers) {
  for (uint32_t seed : {7u, 8u}) {
    SCOPED_TRACE(seed);
    build_warped(seed);
    const std::vector<int> marks = landmarks(2);
    ASSERT_EQ(marks.size(), 2u);
    // The first cycle leaves one landmark a member: "Match All Gels" runs
    // quietly at its end and passes the members over.
    landmark_cycle(marks[0]);
    for (int m = 1; m <= kMembers; ++m) {
      EXPECT_EQ(set_->mCountLandmarks(m), 1);
      EXPECT_EQ(set_->mCountMatchedSpots(m), 1);
      EXPECT_EQ(set_->mGetMember(m)->m_matchingMethod, MEMBER_MATCHED_CLASSIC) << "given by the cycle";
    }
    landmark_cycle(marks[1]);
    EXPECT_TRUE(commands.alerts.empty()) << testing::PrintToString(alert_texts());
    for (int m = 1; m <= kMembers; ++m) {
      SCOPED_TRACE("member " + std::to_string(m));
      EXPECT_EQ(set_->mCountLandmarks(m), 2);
      const gvmatch::PairScore s = score(m);
      EXPECT_GE(s.precision(), 0.95) << s.correct << " right, " << s.wrong << " wrong";
      EXPECT_GE(s.recall(), 0.80) << s.correct << " of " << s.pairs;
      for (int i : marks) EXPECT_TRUE(set_->mGetMasterMatchList(m)->mIsLandmark(i));
      std::printf("seed %u member %d: precision %.4f recall %.4f (%d right, %d wrong, %d pairs)\n", seed, m,
                  s.precision(), s.recall(), s.correct, s.wrong, s.pairs);
    }
    // Each landmark was audited on the experiment, with its SSP and member lines.
    ASSERT_EQ(item_->audits.size(), std::size_t(2 * kMembers));
    EXPECT_EQ(item_->audits[0].rfind("4541/402 | SSP ", 0), 0u) << item_->audits[0];
    EXPECT_NE(item_->audits[0].find("| Member: 'member 1'"), std::string::npos) << item_->audits[0];
    // The cycle's end showed the match symbols in every gel window.
    for (Gvrwin* tile : tiles_)
      EXPECT_NE(dynamic_cast<CMatchSymbolsEventHandler*>(tile->mFindEventHandlerObject(nullptr, CMD_SHOW_SYMBOLS)),
                nullptr);
    EXPECT_TRUE(set_->mAllMembersMatched());
    EXPECT_TRUE(set_->m_flags & MSET_CHANGED);
    pairs.clear();
    tiles_.clear();
  }
}

TEST_F(MatchSetCommands, TheMenuCommandsMatchOneMemberOrAllFromTheirWindows) {
  build_warped(11);
  const std::vector<int> marks = landmarks(2);
  for (int m = 1; m <= kMembers; ++m)
    for (int i : marks)
      set_->mGetOrCreateMasterMatchList(set_->mGetGelSpots(m), SPOT_MATCH_LIST_CREATE)
          ->mSetMatch(i, pairs[std::size_t(m - 1)].truth[std::size_t(i)], SPOT_MATCH_LANDMARK, 0);
  // "Auto Match Gel" in a member's window: without a method the experiment
  // does not match it (no alert of its own), with one it does.
  EXPECT_EQ(run(MCMD_AUTO_MATCH_GEL, 2), -1);
  set_->mGetMember(2)->m_matchingMethod = MEMBER_MATCHED_CLASSIC;
  EXPECT_EQ(run(MCMD_AUTO_MATCH_GEL, 2), 0);
  ASSERT_FALSE(commands.alerts.empty());
  const int valid = set_->mGetGelSpots(2)->mCountValidSpots();
  const std::string counts = "Match complete.\nvalid spots = " + std::to_string(valid) +
                             "; matched spots = " + std::to_string(set_->mCountMatchedSpots(2));
  EXPECT_EQ(commands.alerts.back().message, counts);
  EXPECT_GE(score(2).recall(), 0.80);
  EXPECT_EQ(set_->mCountMatchedSpots(3), 2) << "the other members are untouched";
  // "Auto Match Gel" is not for the master's window.
  commands.alerts.clear();
  EXPECT_EQ(run(MCMD_AUTO_MATCH_GEL, 0), -1);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Auto Match Gel only applies\n to Gaussian or Filtered images.");
  // "Classic Match All Gels" from the master's window, audited.
  commands.alerts.clear();
  EXPECT_EQ(run(MCMD_CLASSIC_MATCH_ALL, 0), 0);
  EXPECT_TRUE(commands.alerts.empty()) << testing::PrintToString(alert_texts());
  for (int m = 1; m <= kMembers; ++m) {
    EXPECT_GE(score(m).precision(), 0.95) << m;
    EXPECT_GE(score(m).recall(), 0.80) << m;
    EXPECT_EQ(set_->mGetMember(m)->m_matchingMethod, MEMBER_MATCHED_CLASSIC);
  }
  EXPECT_NE(std::find(item_->audits.begin(), item_->audits.end(), "4521/402"), item_->audits.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Match is complete."), messages.end());
  // ... and not from a member's.
  EXPECT_EQ(run(MCMD_CLASSIC_MATCH_ALL, 1), -1);
}

TEST_F(MatchSetCommands, TheContextCheckNamesWhatTheExperimentLacks) {
  // A gel outside any experiment, in a window of its own.
  GelSpots* lone = msmtest::make_spots(msmtest::grid_spots(20), "lone");
  auto* item = new WsGspFileItem(lone, GSP_SUB_GAUSSIAN, "lone", 1, 1, 1);
  item->mAttachToRoot(false);
  Gvrwin* document = window(0, 0, 400, 400, 0x1, WT_DOCUMENT);
  WindowGroup* group = document->mTileGroup({{0, 0}, {400, 400}}, 1, 1, false, 0, WT_TILE);
  ASSERT_NE(group, nullptr);
  settle();
  group->mMember(0)->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_GREY);
  tiles_ = {group->mMember(0)};
  EXPECT_EQ(run(MCMD_AUTO_MATCH_GEL, 0), -1);
  ASSERT_EQ(commands.alerts.size(), 1u) << testing::PrintToString(alert_texts());
  EXPECT_EQ(commands.alerts[0].message, "Auto Match Gel applies only to Experiments and\n none are loaded.");
  // An experiment whose master was not made yet.
  commands.alerts.clear();
  make_experiment();
  add_member(msmtest::grid_spots(20));
  show();
  EXPECT_EQ(run(MCMD_AUTO_MATCH_GEL, 1), -1);
  ASSERT_EQ(commands.alerts.size(), 1u) << testing::PrintToString(alert_texts());
  EXPECT_EQ(commands.alerts[0].message,
            "Please designate a Master for the current Experiment.\nUse the 'Experiment Tool' command in the "
            "'Match' menu.");
  // Made from the member, the master answers and its copy is matched.
  commands.alerts.clear();
  set_->mMakeMasterFromMember(1);
  tiles_[0]->mAssignItem(set_->mGetMemberGspItem(0), SLOT_CLAIM_WATCH, SLOT_GREY);
  EXPECT_EQ(run(MCMD_AUTO_MATCH_GEL, 1), 0);
  EXPECT_EQ(commands.alerts.back().message, "Match complete.\nvalid spots = 20; matched spots = 20");
}

}  // namespace
