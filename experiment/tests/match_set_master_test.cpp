// The experiment's master on real experiments: bringing it up to date with
// the member it was made from (new, left and moved spots, a renumbered
// source, the spot limit), dropping and changing it (and the refusals that
// leave everything as it was), and choosing one by spot quality.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment/match_set_log.h"
#include "experiment/member_gel.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "foundation/exceptions.h"
#include "window/graphics/cursors.h"
#include "window/services/app_services.h"

namespace {

using msmtest::grid_spots;
using msmtest::MatchingExperimentTest;
using msmtest::TestSpot;

constexpr int kSpots = 20;

class MasterManagement : public MatchingExperimentTest {
 protected:
  // Member 1 the source of the master, member 2 matched to it spot by spot.
  void build() {
    make_experiment("Serum");
    source = add_member(grid_spots(kSpots));
    other = add_member(grid_spots(kSpots, 4, 2));
    ASSERT_NE(set_->mMakeMasterFromMember(1), nullptr);
    master = set_->mGetGelSpots(0);
    for (int i = 0; i < kSpots; ++i) list(2)->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 1);
  }
  SpotMatchList* list(int member) {
    return set_->mGetOrCreateMasterMatchList(set_->mGetGelSpots(member), SPOT_MATCH_LIST_CREATE);
  }
  // n new spots of the source, right of the grid.
  void add_source_spots(int n) {
    for (int k = 0; k < n; ++k) {
      const int i = source->mMakeRoomForSpot(set_.get());
      ASSERT_GE(i, 0);
      source->xcrd[i] = source->orig_xcrd[i] = 700.0f + 10.0f * float(k);
      source->ycrd[i] = source->orig_ycrd[i] = 300;
      source->xsig[i] = source->ysig[i] = 2;
      source->hgt[i] = 40;
      source->set[i] = GSP_VALID | GSP_MANUALLY_PLACED | GSP_ANNOTATED;
      source->synimhgt[i] = int16_t(100 + k);
    }
  }
  GelSpots* source = nullptr;
  GelSpots* other = nullptr;
  GelSpots* master = nullptr;
};

TEST_F(MasterManagement, UpdatingTheMasterFollowsTheSourceMember) {
  build();
  add_source_spots(5);
  source->set[3] = GSP_CANCELLED;    // left use
  source->xcrd[4] += 2.5f;           // moved by a fit
  EXPECT_EQ(set_->mUpdateMasterSpots(master, source), 7);
  EXPECT_EQ(master->totspots, kSpots + 5);
  EXPECT_EQ(source->resolved_spots, kSpots + 5);
  // The left spot: out of use in the master, matched nowhere.
  EXPECT_FALSE(master->mIsValidSpot(3));
  EXPECT_TRUE(master->mTestSpotFlags(3, GSP_CANCELLED));
  EXPECT_EQ(list(2)->mGetMatch(3), -1);
  EXPECT_EQ(list(1)->mGetMatch(3), -1);
  // The moved spot follows; the others stay.
  EXPECT_EQ(master->xcrd[4], source->xcrd[4]);
  EXPECT_EQ(master->xcrd[5], source->xcrd[5]);
  // The new spots: copied, in use, matched automatically to their source
  // spots, without number; only the kept set bits.
  for (int k = 0; k < 5; ++k) {
    const int i = kSpots + k;
    SCOPED_TRACE(i);
    EXPECT_EQ(master->xcrd[i], source->xcrd[i]);
    EXPECT_EQ(master->orig_xcrd[i], source->orig_xcrd[i]);
    EXPECT_EQ(master->set[i], GSP_VALID | GSP_MANUALLY_PLACED) << "the annotation mark stays with the member";
    EXPECT_EQ(master->synimhgt[i], 100 + k);
    EXPECT_EQ(master->match_link[i], -1);
    EXPECT_EQ(master->sspnum[i], 0);
    EXPECT_EQ(list(1)->mGetMatch(i), i);
    EXPECT_EQ(list(1)->mGetKind(i), SPOT_MATCH_AUTOMATIC);
    EXPECT_EQ(list(2)->mGetMatch(i), -1);
  }
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Spots updated = 7"), messages.end());
  // Nothing new the second time.
  EXPECT_EQ(set_->mUpdateMasterSpots(master, source), 0);
  EXPECT_EQ(master->totspots, kSpots + 5);
  // Through the source's gel spots, and not through another member's.
  EXPECT_FALSE(set_->mUpdateMasterFromSpots(other));
  add_source_spots(1);
  EXPECT_TRUE(set_->mUpdateMasterFromSpots(source));
  EXPECT_EQ(master->totspots, kSpots + 6);
}

TEST_F(MasterManagement, ARenumberedSourceLeavesTheMasterAsItWas) {
  build();
  // Compaction after a new detection: fewer spots than the master was made
  // from, none of them where the master expects it.
  source->totspots = kSpots - 4;
  const float x5 = master->xcrd[5];
  EXPECT_EQ(set_->mUpdateMasterSpots(master, source), 0);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "The source member was renumbered; the master cannot be updated.");
  EXPECT_EQ(master->totspots, kSpots);
  EXPECT_EQ(master->xcrd[5], x5);
  EXPECT_EQ(source->resolved_spots, kSpots);
  for (int i = 0; i < kSpots; ++i) EXPECT_TRUE(master->mIsValidSpot(i)) << i;
}

TEST_F(MasterManagement, TheMasterStopsAtTheLargestSpotCount) {
  build();
  // The master grew with spots of other members up to near the limit.
  const int grown = kGspMaxSpots - 2;
  ASSERT_EQ(master->mResizeSpotArrays(grown), 0);
  for (int i = kSpots; i < grown; ++i) {
    master->xcrd[i] = master->orig_xcrd[i] = float(i % 1000);
    master->ycrd[i] = master->orig_ycrd[i] = float(i / 1000);
    master->set[i] = GSP_VALID;
  }
  master->totspots = int16_t(grown);
  add_source_spots(5);
  EXPECT_EQ(set_->mUpdateMasterSpots(master, source), 2);
  EXPECT_EQ(master->totspots, kGspMaxSpots);
  EXPECT_TRUE(alerted(kGspTooManySpots));
  EXPECT_EQ(list(1)->mGetMatch(kGspMaxSpots - 1), kSpots + 1);
}

// A fit command that answers as told.
int g_fit_answer = 0;
int g_fits = 0;
int fit_spots(CommandRecord*) {
  ++g_fits;
  return g_fit_answer;
}

TEST_F(MasterManagement, UpdatingFromAnUnfittedSourceFitsItFirst) {
  skel_add_command_handler({3025, &fit_spots, 0});
  skel_register_function_table();
  build();
  add_source_spots(2);
  ASSERT_NE(source->gel, nullptr);
  source->gel->detect_status |= 1;
  g_fit_answer = -1;
  g_fits = 0;
  try {
    set_->mUpdateMaster();
    ADD_FAILURE() << "no exception";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Unable to fit spots, update cancelled.");
  }
  EXPECT_EQ(g_fits, 1);
  EXPECT_EQ(master->totspots, kSpots);
  g_fit_answer = 0;
  set_->mUpdateMaster();
  EXPECT_EQ(master->totspots, kSpots + 2);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "2 spots updated in the Master.");
}

// Annotations and analysis sets that hold the master's spot numbers.
struct Annotated : ExperimentAnnotationStore {
  bool mHasCategories() const override { return true; }
};
struct WithSets : ExperimentAnalysisSets {
  int mCount() const override { return 1; }
};

TEST_F(MasterManagement, ChangingTheMasterIsRefusedWhileItsSpotsAreReferred) {
  struct Case {
    const char* what;
    bool annotations, sets;
    const char* alert;
  } cases[] = {
      {"annotations", true, false,
       "The current Experiment Master has annotations.\nYou must delete all annotations before \nthe Master can be "
       "changed.\n"},
      {"analysis sets", false, true,
       "The current Experiment Master has Analysis Sets.\nYou must delete all Analysis Sets before \nthe Master can "
       "be changed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands.alerts.clear();
    build();
    if (c.annotations) set_->m_annotStore = std::make_unique<Annotated>();
    if (c.sets) set_->m_analysisSets = std::make_unique<WithSets>();
    const int cursors = gfx_cursor_depth();
    EXPECT_FALSE(set_->mChangeMaster(2));
    EXPECT_EQ(set_->m_busy, 0);
    EXPECT_EQ(gfx_cursor_depth(), cursors) << "no busy cursor left behind";
    ASSERT_FALSE(commands.alerts.empty());
    EXPECT_EQ(commands.alerts.back().message, c.alert);
    EXPECT_EQ(set_->mGetGelSpots(0), master);
    EXPECT_EQ(set_->mFindMasterSourceMember(), 1);
  }
}

TEST_F(MasterManagement, ChangingTheMasterMakesItOfTheOtherMember) {
  build();
  Wsitem* old_item = set_->mGetMemberGspItem(0);
  ASSERT_EQ(ws_root_item()->mCountByType(WS_KIND_GAUSSIAN, GSP_SUB_MASTER), 1);
  // The source member itself: the master is brought up to date.
  add_source_spots(1);
  EXPECT_TRUE(set_->mChangeMaster(1));
  EXPECT_EQ(set_->mGetMemberGspItem(0), old_item);
  EXPECT_EQ(master->totspots, kSpots + 1);
  // Another member: the old master and every list go, the new one is that
  // member's copy.
  EXPECT_TRUE(set_->mChangeMaster(2));
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_GAUSSIAN, GSP_SUB_MASTER), 1);
  GelSpots* made = set_->mGetGelSpots(0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->from_gsp_id, other->m_gspId);
  EXPECT_EQ(set_->mFindMasterSourceMember(), 2);
  EXPECT_EQ(set_->mGetMasterMatchList(1), nullptr);
  EXPECT_EQ(set_->mCountMatchedSpots(2), kSpots);
  EXPECT_EQ(set_->m_busy, 0);
  // Without its item an experiment cannot change its master.
  set_->m_item = nullptr;
  EXPECT_FALSE(set_->mChangeMaster(1));
  set_->m_item = item_;
}

// A master made in this session has the name a reopened experiment gives
// it (its spots item's versioned name), so that the panels that name the
// master, the summary's reference among them, do not show a blank.
TEST_F(MasterManagement, AMasterMadeInTheSessionIsNamedAfterItsSpotsItem) {
  build();
  for (int source_member : {1, 2}) {
    SCOPED_TRACE(source_member);
    if (source_member == 2) {
      ASSERT_TRUE(set_->mChangeMaster(2));
    }
    const Wsitem* made = set_->mGetMemberGspItem(0);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(set_->mGetMemberName(0).empty());
    EXPECT_EQ(set_->mGetMemberName(0), item_versioned_name(made));
  }
}

TEST_F(MasterManagement, DroppingTheMasterTakesItsListsAndMarks) {
  build();
  other->match_link[2] = 7;
  other->match_code[2] = 'k';
  other->mSetStdOffset({3, 4});
  set_->mDropMaster();
  EXPECT_EQ(set_->m_master, nullptr);
  EXPECT_EQ(set_->mGetGelSpots(0), nullptr);
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_GAUSSIAN, GSP_SUB_MASTER), 0);
  EXPECT_EQ(set_->m_matchLists->mGetListCount(), 0);
  EXPECT_EQ(other->match_link[2], -1);
  EXPECT_EQ(other->match_code[2], ' ');
  EXPECT_EQ(other->std_offset_x, 0);
  EXPECT_EQ(other->std_offset_y, 0);
  EXPECT_EQ(set_->mGetMasterGspId(), 0);
  // Nothing to drop twice.
  set_->mDropMaster();
}

TEST_F(MasterManagement, TheMasterIsChosenByTheBestAverageQuality) {
  make_experiment();
  const int qualities[] = {40, 70, 70, 90};
  for (int m = 0; m < 4; ++m) {
    GelSpots* gs = add_member(grid_spots(10));
    for (int i = 0; i < 10; ++i) gs->qual[i] = int16_t(qualities[m]);
    // Quality of spots out of use does not count.
    gs->qual[0] = 1000;
    gs->set[0] = GSP_CANCELLED;
  }
  // Member 4 has no spot in use.
  for (int i = 0; i < 10; ++i) set_->mGetGelSpots(4)->set[i] = GSP_CANCELLED;
  struct Case {
    std::vector<int> candidates;
    bool all;
    int chosen;
  } cases[] = {
      {{}, true, 2},   // a tie keeps the earlier
      {{3, 2}, false, 3},
      {{1}, false, 1},
      {{4}, false, -1},  // no spots in use: never chosen
      {{}, false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(set_->mAutoSelectMaster(c.all ? nullptr : &c.candidates), c.chosen);
  const std::string log = set_->m_log ? set_->m_log->mText() : "";
  EXPECT_NE(log.find("Auto select Master:"), std::string::npos) << log;
  EXPECT_NE(log.find("Member 2 (member 2) Average quality 70.0"), std::string::npos) << log;
  EXPECT_NE(log.find("Member 4 (member 4) Average quality 0.0"), std::string::npos) << log;
  EXPECT_NE(log.find("Choosing Member 2 (member 2) as master."), std::string::npos) << log;
}

}  // namespace
