// Adding spots to the master in bulk: the selection by member and its
// filters, the counts and the audit texts, Cancel, a master that must grow,
// members whose spots cannot be placed, "Undo add", the selection by group
// consensus, the matching of every member afterwards, and "Remove Added
// Spot" from the menus and from the spot edit commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "matching/matching_tools_services.h"
#include "matching/spot_combine.h"
#include "matching/spot_edit_dialogs.h"
#include "matching/tools/added_spot_commands.h"
#include "matching/tools/group_consensus.h"
#include "matching/tools/master_spot_adder.h"
#include "matching/tools/member_spot_adder.h"
#include "matching/tools/tests/adder_fixture.h"
#include "panels/progress_panel.h"
#include "testing/alert_steps.h"
#include "testing/test_output.h"
#include "window/commands/command_table.h"

namespace {

using addtest::TestSpot;

// Passed to the adders built below as their command code; the audit texts they write open with it,
// as in "4500/401 | Add spots to Master". The menu removal at the end of the file records 4504
// instead.
constexpr int32_t kCode = 4500;
// Also the index of the first extra spot in either gel: extras follow the grid, so extra k of the
// member is spot kGrid + k.
constexpr int kGrid = 100;
constexpr float kShiftX = 7, kShiftY = -4;

// Each test first calls grid() for exact positions or synthetic() for generated gels with known
// partners. Both leave the master in master_ and the member matches in set_, which the adders then
// work on.
class MasterAdderTest : public addtest::AdderTest {
 protected:
  // The grid experiment of the member adder's tests: a master grid, one
  // member (the grid moved, then the extra spots), the grid spots matched.
  void grid(const std::vector<TestSpot>& extraMember, const std::vector<TestSpot>& extraMaster = {}, int pairs = kGrid) {
    make_experiment();
    std::vector<TestSpot> m = msmtest::grid_spots(kGrid);
    // Extras go behind the grid in both gels, so an index below kGrid means the same grid spot on
    // either side, and the matching loop below can pair i with i.
    m.insert(m.end(), extraMaster.begin(), extraMaster.end());
    std::vector<TestSpot> b = msmtest::grid_spots(kGrid, kShiftX, kShiftY);
    b.insert(b.end(), extraMember.begin(), extraMember.end());
    master_ = master(m);
    member_ = member(b);
    SpotMatchList* list = master_list(1);
    // Only grid spots are paired, so extras start without a partner unless a test matches them
    // itself. A small value of pairs leaves the member too few matches to place anything.
    for (int i = 0; i < pairs; ++i) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    show();
  }
  // Takes the place a spot should have in the master and returns the member spot lying there once
  // the grid's shift is undone: at(120, 120) is stored at (127, 116).
  static TestSpot at(float x, float y, float hgt = 100, uint32_t set = GSP_VALID) {
    TestSpot s{x + kShiftX, y + kShiftY, hgt};
    s.set = set;
    return s;
  }

  // A master that lacks every 12th spot of the generator's gel A, and
  // members made from A under warps of their own (a tenth dropped and a
  // tenth added each), matched by the point-pattern driver.
  void synthetic(int members, uint32_t seed = 23) {
    make_experiment();
    // The tests rely on gel A being the same in every pair, since pairs_[0].a stands for all of
    // them below. The seed is therefore shared, and only the last argument differs from member to
    // member.
    for (int v = 0; v < members; ++v) pairs_.emplace_back(500, seed, 0.1, 0.1, 1000, 1000, 14, uint32_t(v));
    const std::vector<TestSpot>& a = pairs_[0].a;
    std::vector<TestSpot> kept;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Leaves out indices 5, 17, 29 and so on up to 497, which is 42 of the 500 spots, and
      // remembers them in missing_ as indices into gel A, not into the master.
      if (i % 12 == 5) {
        missing_.push_back(int(i));
      } else {
        masterOf_[int(i)] = int(kept.size());
        kept.push_back(a[i]);
      }
    }
    master_ = master(addtest::with_quantities(kept));
    // Members are numbered from 1 while pairs_ counts from 0: pairs_[0].b becomes member 1.
    // truth() takes the member number and subtracts one.
    for (int v = 0; v < members; ++v) member(addtest::with_quantities(pairs_[std::size_t(v)].b));
    match_all();
    show();
  }
  // The spot of member v (1..n) that spot i of gel A became, -1 when dropped.
  int truth(int v, int i) const { return pairs_[std::size_t(v - 1)].truth[std::size_t(i)]; }

  GelSpots* master_ = nullptr;
  // Set by grid() only; it stays null after synthetic(), whose tests reach members through their
  // numbers.
  GelSpots* member_ = nullptr;
  std::vector<int> missing_;
  std::map<int, int> masterOf_;
};

// The generator knows which member spot each missing master spot became, so selection, placing and
// later matching are each measured against truth() as a share of the spots that member still has.
TEST_F(MasterAdderTest, TheSpotsAMemberAddsAreTheMastersMissingOnesAndTheOtherMembersFindThem) {
  synthetic(3);
  MasterSpotAdder adder(set_.get(), kCode);
  ASSERT_EQ(adder.mSetupByMember(1), 1);
  adder.mSelectSpots();
  // A reference to the adder's own list, not a copy. Its size is read again after mAddSpots, so
  // the checks also depend on adding leaving the list as it was.
  const std::vector<int>& selected = adder.mEntries().front()->m_spotsToAdd;
  const std::set<int> chosen(selected.begin(), selected.end());
  int present = 0, found = 0;
  for (int d : missing_)
    if (truth(1, d) >= 0) {
      ++present;
      found += chosen.count(truth(1, d));
    }
  // Keeps the ratio below from being taken over a handful of spots, or over none. With 42 missing
  // and about a tenth dropped by the member, some 38 should be present.
  ASSERT_GT(present, 25);
  EXPECT_GE(double(found) / present, 0.95);
  EXPECT_EQ(adder.mInsideCount() + adder.mOutsideCount(), int(selected.size()));

  const int before = master_->totspots;
  const int runs = addtest::mr_pi_runs();
  int added = -1, refused = -1;
  ASSERT_TRUE(adder.mAddSpots(nullptr, &added, &refused, true));
  EXPECT_EQ(added + refused, int(selected.size()));
  // The member also has spots that gel A never had. Those are selected and added too, so added may
  // exceed found, while refusals could push it below.
  EXPECT_GE(added, found);
  EXPECT_EQ(master_->totspots, before + added);
  // The calibration is worked out once for all the spots; the orders
  // followed each of them.
  EXPECT_EQ(addtest::mr_pi_runs() - runs, 1);
  EXPECT_FALSE(gsp_xindex_unsorted(master_));
  EXPECT_FALSE(gsp_yindex_unsorted(master_));
  // A set drops repeats, so its size equals totspots only when no two spots share a number. Zero
  // is checked separately, because a single spot numbered 0 would still pass the size test.
  std::set<int32_t> numbers;
  for (int i = 0; i < master_->totspots; ++i) numbers.insert(master_->sspnum[i]);
  EXPECT_EQ(int(numbers.size()), master_->totspots) << "every spot its own number";
  EXPECT_EQ(numbers.count(0), 0u);
  // As the clients do: every member's matching updated afterwards.
  set_->mMatchAllGels(true, kMasterAddOwnMethods, true);

  // Each missing spot lands where gel A has it, and the members matched
  // again afterwards find their own spot of it there.
  SpotMatchList* first = set_->mGetMasterMatchList(1);
  SpotMatchList* third = set_->mGetMasterMatchList(3);
  int placed = 0, near = 0, others = 0, otherFound = 0;
  for (int d : missing_) {
    if (truth(1, d) < 0) continue;
    const int m = first->mGetReverseMatch(truth(1, d));
    // New spots are appended to the master, so only indices from before upward were added in this
    // run; a lower result is not a newly placed spot and is left out of the counts.
    if (m < before) continue;
    ++placed;
    EXPECT_TRUE(master_->set[m] & kAdderAutoAddedBit);
    near += std::hypot(master_->xcrd[m] - pairs_[0].a[std::size_t(d)].x, master_->ycrd[m] - pairs_[0].a[std::size_t(d)].y) < 1.5;
    // A spot that member 3 dropped cannot be found there, so it must not count against the
    // matching.
    if (truth(3, d) < 0) continue;
    ++others;
    otherFound += third->mGetMatch(m) == truth(3, d);
  }
  // Keeps the measured numbers for reading after the run. The "42 of 500" and "seed 23" are plain
  // text here and must be changed by hand if the arguments of synthetic() change.
  std::ofstream(gvtest::testOutputPath("master_spot_adder_member.txt"))
      << "master lacking 42 of 500 spots, members of a tenth dropped and added (seed 23), member 1:\n"
      << "missing spots member 1 has " << present << ", selected " << found << " (" << selected.size()
      << " selected in all)\nadded " << added << ", not added " << refused << "; missing spots placed " << placed
      << ", within 1.5 of their place " << near << "\nmember 3 matched to them after the update " << otherFound
      << " of " << others << "\n";
  EXPECT_GE(placed, found);
  EXPECT_GE(double(near) / placed, 0.95);
  ASSERT_GT(others, 20);
  EXPECT_GE(double(otherFound) / others, 0.9);
  ASSERT_FALSE(master_audits().empty());
  std::string audit = "4500/401 | Add spots to Master | " + std::to_string(added) + " spots added";
  // The refusal part is left out altogether at zero, and one refused spot is written in the
  // singular.
  if (refused > 0) audit += " | " + std::to_string(refused) + (refused == 1 ? " spot" : " spots") + " not added";
  // The option for outside spots was never set on this adder, yet the audit names it: it is on by
  // default, and it is recorded even when no filter is active.
  audit += " | Member: 'member 1' | Ignore filters for spots outside current Master";
  EXPECT_EQ(master_audits().back(), audit);
}

// Offset 1 is missing from every expected list because its partner is valid. Offset 0 is in all of
// them because a cancelled partner counts as none.
TEST_F(MasterAdderTest, TheMemberSelectionTakesSpotsWithoutAValidMasterPartnerThatPassTheFilters) {
  // Member spots 100..105: matched to a cancelled master spot, matched to a
  // valid one, low and high peaks, a low peak outside the master, poor
  // quality.
  grid({at(120, 120), at(160, 120), at(200, 120, 20), at(240, 120, 300), at(-40, 300, 20), at(280, 120)},
       {TestSpot{120, 125, 100, 2, 2, GSP_CANCELLED}, TestSpot{160, 125}});
  SpotMatchList* list = set_->mGetMasterMatchList(1);
  list->mSetMatch(kGrid, kGrid, SPOT_MATCH_AUTOMATIC, 1);
  list->mSetMatch(kGrid + 1, kGrid + 1, SPOT_MATCH_AUTOMATIC, 1);
  // Below the quality threshold of 40 used in the cases, while its peak of 100 passes the peak
  // filter, so this spot tells the two filters apart.
  member_->qual[kGrid + 5] = 10;
  struct Case {
    const char* what;
    bool ignoreOutside, byPeak, byQuality;
    std::vector<int> selected;  // less kGrid
  };
  // With the peak threshold at 50, offsets 2 and 4 (height 20) fail. Offset 4 lies at x = -40,
  // outside the master, so ignoreOutside brings it back. In the last case offset 2 fails on peak
  // and offset 5 on quality, which leaves 0, 3 and 4.
  const Case cases[] = {
      {"no filter", false, false, false, {0, 2, 3, 4, 5}},
      {"peak", false, true, false, {0, 3, 5}},
      {"peak, outside spots pass", true, true, false, {0, 3, 4, 5}},
      {"quality", false, false, true, {0, 2, 3, 4}},
      {"both", true, true, true, {0, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh adder for each case, so no filter setting carries over from the one before.
    MasterSpotAdder adder(set_.get(), kCode);
    adder.mSetupByMember(1);
    adder.m_ignoreOutside = c.ignoreOutside;
    adder.m_filterByPeak = c.byPeak;
    adder.m_peakThreshold = 50;
    adder.m_filterByQuality = c.byQuality;
    adder.m_qualityThreshold = 40;
    adder.mSelectSpots();
    std::vector<int> got;
    for (int s : adder.mEntries().front()->m_spotsToAdd) got.push_back(s - kGrid);
    EXPECT_EQ(got, c.selected);
    // Offset 4 is the only extra beyond the master's edge, so the outside count must be 1 exactly
    // when it was selected.
    const bool outside = std::find(got.begin(), got.end(), 4) != got.end();
    EXPECT_EQ(adder.mOutsideCount(), outside ? 1 : 0);
  }
}

// The third spot has no partner and so is selected, but it would land one unit from the master
// spot at (300, 300). The clash shows only on placing, which makes it a refusal and not a filtered
// spot.
TEST_F(MasterAdderTest, ASpotWhosePlaceIsTakenIsCountedAsNotAddedAndTheAuditSaysSo) {
  // The third spot falls beside a master spot of its own.
  grid({at(120, 120), at(160, 120), at(301, 300)}, {TestSpot{300, 300}});
  MasterSpotAdder adder(set_.get(), kCode);
  adder.mSetupByMember(1);
  adder.m_filterByPeak = true;
  adder.m_peakThreshold = 12.5f;
  adder.m_filterByQuality = true;
  adder.m_qualityThreshold = 40;
  adder.mSelectSpots();
  ASSERT_EQ(adder.mEntries().front()->m_spotsToAdd.size(), 3u);
  int added = 0, refused = 0;
  ASSERT_TRUE(adder.mAddSpots(nullptr, &added, &refused, false));
  EXPECT_EQ(added, 2);
  EXPECT_EQ(refused, 1);
  // The call is not quiet, yet a taken place raises no alert: it appears only in the refused count
  // and the audit.
  EXPECT_TRUE(dialogs.alerts.empty());
  EXPECT_EQ(master_audits(), (std::vector<std::string>{
                                 "4500/401 | Add spots to Master | 2 spots added | 1 spot not added | Member: 'member "
                                 "1' | Ignore filters for spots outside current Master | Filter by peak value: 12.5 | "
                                 "Filter by quality: 40"}));
  // Adding again finds every place taken.
  adder.mSelectSpots();
  // The two spots added before now have valid master partners and drop out of the selection. Only
  // the refused one is left to try again.
  EXPECT_TRUE(adder.mEntries().front()->m_spotsToAdd.size() == 1u);
  ASSERT_TRUE(adder.mAddSpots(nullptr, &added, &refused, false));
  // The call still returned true and still writes an audit of "0 spots added", so callers must
  // read the count to learn whether the master changed.
  EXPECT_EQ(added, 0);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(master_audits().back(),
            "4500/401 | Add spots to Master | 0 spots added | 1 spot not added | Member: 'member 1' | Ignore filters "
            "for spots outside current Master | Filter by peak value: 12.5 | Filter by quality: 40");
}

// Covers the two ways to get false: no selection made, and the user declining the growth. Neither
// changes the master.
TEST_F(MasterAdderTest, NothingSelectedAGrowthRefusedAndUnplaceableSpotsAddNothing) {
  grid({at(-40, 300), at(120, 120)});
  {
    MasterSpotAdder adder(set_.get(), kCode);
    adder.mSetupByMember(1);
    // Starting from -1 shows that the adder itself writes 0 to the count even when it gives up
    // early.
    int added = -1, refused = -1;
    EXPECT_FALSE(adder.mAddSpots(nullptr, &added, &refused, false));
    EXPECT_EQ(dialogs.alerts, std::vector<std::string>{"There are no spots selected to add.|"});
    // The last argument makes the call quiet: the result is the same but no second alert appears.
    EXPECT_FALSE(adder.mAddSpots(nullptr, &added, &refused, true));
    EXPECT_EQ(dialogs.alerts.size(), 1u) << "quiet";
    EXPECT_EQ(added, 0);
  }
  dialogs.alerts.clear();
  MasterSpotAdder adder(set_.get(), kCode);
  adder.mSetupByMember(1);
  adder.mSelectSpots();
  ASSERT_EQ(adder.mOutsideCount(), 1);
  // The spot at x = -40 needs a larger master, which is asked about before anything is added. That
  // is why the inside spot at (120, 120) is not added either after a No.
  dialogs.answers = {false};
  // The count pointers may be null when the caller has no use for them.
  EXPECT_FALSE(adder.mAddSpots(nullptr, nullptr, nullptr, false));
  EXPECT_EQ(dialogs.alerts, std::vector<std::string>{"Add operation cancelled.|"});
  EXPECT_EQ(master_->totspots, kGrid);
  EXPECT_EQ(master_->lasx, 1000);
  // Quiet: the master grows without a question.
  int added = 0, refused = 0;
  EXPECT_TRUE(adder.mAddSpots(nullptr, &added, &refused, true));
  EXPECT_EQ(added, 2);
  // The master widens by as much as the spot lay beyond its left edge: 1000 + 40 = 1040.
  EXPECT_NEAR(master_->lasx, 1040, 0.05);
  // The single question is the one answered No earlier; the quiet call asked none.
  EXPECT_EQ(dialogs.questions.size(), 1u);
}

TEST_F(MasterAdderTest, AMemberWithTooFewMatchesToPlaceItsSpotsAddsNoneOfThem) {
  grid({at(120, 120), at(160, 120)}, {}, 3);
  MasterSpotAdder adder(set_.get(), kCode);
  adder.mSetupByMember(1);
  adder.mSelectSpots();
  ASSERT_FALSE(adder.mEntries().front()->m_spotsToAdd.empty());
  // With three pairs matched, the other 97 grid spots have no partner either and are selected
  // along with the two extras, so the number is read from the selection.
  const int selected = int(adder.mEntries().front()->m_spotsToAdd.size());
  int added = -1, refused = -1;
  EXPECT_TRUE(adder.mAddSpots(nullptr, &added, &refused, false));
  EXPECT_EQ(added, 0);
  EXPECT_EQ(refused, selected);
  // One alert stands for the whole member, although every selected spot was refused for the same
  // reason.
  EXPECT_EQ(dialogs.alerts, std::vector<std::string>{"Unable to add spot.|Not enough matches to place the spot."});
  EXPECT_EQ(master_->totspots, kGrid);
  // Guards against unplaceable spots being added at a default position of (0, 0).
  EXPECT_EQ(gsp_find_nearest_spot(master_, 0, 0, 5, 5, GSP_VALID, 0), -1) << "nothing at (0, 0)";
}

TEST_F(MasterAdderTest, CancelKeepsTheSpotsAddedSoFarAndTheAuditRecordsThem) {
  std::vector<TestSpot> extra;
  // Ten columns and six rows, 40 apart and clear of one another, so that no place is refused. Spot
  // 23 is column 3, row 2, and lands at (640, 200).
  for (int k = 0; k < 60; ++k) extra.push_back(at(520 + 40.0f * float(k % 10), 120 + 40.0f * float(k / 10)));
  grid(extra);
  MasterSpotAdder adder(set_.get(), kCode);
  adder.mSetupByMember(1);
  adder.mSelectSpots();
  ASSERT_EQ(adder.mEntries().front()->m_spotsToAdd.size(), 60u);
  bool pressed = false;
  // Has to be armed before mAddSpots, which does not return until the run has ended. pressed then
  // proves that the panel with this title was really cancelled.
  cancel_progress("Adding spots to Master", &pressed);
  int added = 0, refused = 0;
  // A cancelled run still returns true, because the spots already placed stay. Spots not reached
  // are not counted as refused.
  EXPECT_TRUE(adder.mAddSpots(nullptr, &added, &refused, true));
  EXPECT_TRUE(pressed);
  EXPECT_GT(added, 0);
  EXPECT_LT(added, 60);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(master_->totspots, kGrid + added);
  EXPECT_EQ(master_audits().back(), "4500/401 | Add spots to Master | " + std::to_string(added) + (added == 1 ? " spot" : " spots") +
                                        " added | Member: 'member 1' | Ignore filters for spots outside current Master");
  EXPECT_TRUE(panel_live_panels().empty());
}

// automatic is how many spots the bulk adder places, question the expected text as message and
// detail joined by a bar, and removed the matching part of the audit.
struct UndoCase {
  int automatic;
  const char* question;
  const char* removed;
};
class UndoCases : public MasterAdderTest, public testing::WithParamInterface<UndoCase> {};

TEST_P(UndoCases, UndoAddRemovesOnlyTheSpotsAddedAutomaticallyFromTheMember) {
  const UndoCase& c = GetParam();
  std::vector<TestSpot> extra;
  // Runs one past automatic on purpose: the last spot, at index kGrid + automatic, is the one
  // added by hand.
  for (int k = 0; k <= c.automatic; ++k) extra.push_back(at(120 + 40.0f * float(k), 120));
  grid(extra);
  // The last extra spot is added by hand.
  MemberSpotAdder byHand(set_.get(), member_, nullptr, kCode);
  byHand.mSelectSpot(kGrid + c.automatic);
  // The hand-added spot carries kAdderAddedBit, not the automatic mark, and this is what must save
  // it from the undo. Adding it first also gives it a partner, so the bulk adder passes over it.
  ASSERT_TRUE(byHand.mAddSpot(kAdderAddedBit, nullptr));
  const int handSpot = byHand.mNewMasterSpot();
  MasterSpotAdder adder(set_.get(), kCode);
  adder.mSetupByMember(1);
  adder.mSelectSpots();
  int added = 0;
  ASSERT_TRUE(adder.mAddSpots(nullptr, &added, nullptr, true));
  ASSERT_EQ(added, c.automatic);
  const std::size_t audits = master_audits().size();
  dialogs.answers = {false};
  adder.mRemoveAddedSpots(1, nullptr);
  EXPECT_EQ(dialogs.questions, std::vector<std::string>{c.question});
  EXPECT_EQ(master_->mCountValidSpots(), kGrid + c.automatic + 1) << "No changes nothing";
  EXPECT_EQ(master_audits().size(), audits);
  dialogs.answers = {true};
  adder.mRemoveAddedSpots(1, nullptr);
  EXPECT_EQ(master_->mCountValidSpots(), kGrid + 1);
  EXPECT_TRUE(master_->mIsValidSpot(handSpot));
  EXPECT_TRUE(member_->set[kGrid + c.automatic] & kAdderAddedToBit);
  // Undo also clears the mark on the member side, so no member spot still claims a master spot
  // that is gone.
  for (int k = 0; k < c.automatic; ++k) EXPECT_FALSE(member_->set[kGrid + k] & kAdderAddedToBit) << k;
  EXPECT_EQ(master_audits().back(), std::string("4500/401 | Undo add | ") + c.removed + " | Member: 'member 1'");
}
// One and three spots, to cover the singular and plural wording of both texts.
INSTANTIATE_TEST_SUITE_P(
    Counts, UndoCases,
    testing::Values(UndoCase{1, "This will remove 1 spot from the Master.|Do you want to proceed?", "1 spot removed from master"},
                    UndoCase{3, "This will remove 3 spots from the Master.|Do you want to proceed?",
                             "3 spots removed from master"}));

TEST_F(MasterAdderTest, UndoAddLeavesAnAnnotatedSpotAndSaysSo) {
  grid({at(120, 120), at(160, 120)});
  MasterSpotAdder adder(set_.get(), kCode);
  adder.mSetupByMember(1);
  adder.mSelectSpots();
  ASSERT_TRUE(adder.mAddSpots(nullptr, nullptr, nullptr, true));
  // Adding a spot also matches it to its source, so the reverse match of the member spot gives the
  // index of the new master spot.
  const int annotated = set_->mGetMasterMatchList(1)->mGetReverseMatch(kGrid);
  master_->set[annotated] |= GSP_ANNOTATED;
  dialogs.answers = {true};
  adder.mRemoveAddedSpots(1, nullptr);
  EXPECT_TRUE(master_->mIsValidSpot(annotated));
  // The protected spot does not stop the undo: the other added spot still goes, leaving the grid
  // and the annotated one. The audit counts only what was removed.
  EXPECT_EQ(master_->mCountValidSpots(), kGrid + 1);
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"This spot is marked:\n  annotated|It may not be changed.",
                                                      "The spot is combined or annotated.|It will not be removed."}));
  EXPECT_EQ(master_audits().back(), "4500/401 | Undo add | 1 spot removed from master | Member: 'member 1'");
}

TEST_F(MasterAdderTest, TheGroupsConsensusSpotsWithoutAMasterSpotAreAddedByPresenceFromTheBestMatchedMember) {
  synthetic(3);
  MasterSpotAdder adder(set_.get(), kCode);
  adder.mSetupByGroup({1, 2, 3}, "Serum", false);
  ASSERT_NE(adder.mGroup(), nullptr);
  EXPECT_EQ(adder.mGetSourceMembers(), (std::vector<int>{1, 2, 3}));
  // The best matched member gives every spot.
  int best = 1;
  // The strict comparison keeps the lower member number when two are equally well matched, and the
  // adder is expected to choose the same one.
  for (int m = 2; m <= 3; ++m)
    if (set_->mCountMatchedSpots(m) > set_->mCountMatchedSpots(best)) best = m;
  // Selects again on the same adder and returns the best member's spots. At a minimum of 3 every
  // consensus spot includes the best member, so the others must have none. At 2 a spot the best
  // member lacks may come from another.
  auto chosen = [&](int minimum) {
    adder.m_minimumGels = minimum;
    adder.mSelectSpots();
    std::vector<int> spots;
    for (const auto& e : adder.mEntries()) {
      if (e->m_member == best) {
        spots = e->m_spotsToAdd;
      } else if (minimum == 3) {
        EXPECT_TRUE(e->m_spotsToAdd.empty()) << e->m_member;
      }
    }
    return spots;
  };
  const std::vector<int> inAll = chosen(3);
  const std::vector<int> inTwo = chosen(2);
  ASSERT_GT(inTwo.size(), inAll.size());
  // Spots present in more gels come first, so the selection at 3 gels must be the opening stretch
  // of the one at 2.
  EXPECT_TRUE(std::equal(inAll.begin(), inAll.end(), inTwo.begin())) << "fewer gels come after";
  int expected = 0, hit = 0;
  const std::set<int> all(inAll.begin(), inAll.end());
  for (int d : missing_)
    if (truth(1, d) >= 0 && truth(2, d) >= 0 && truth(3, d) >= 0) {
      ++expected;
      hit += all.count(truth(best, d));
    }
  ASSERT_GT(expected, 15);
  EXPECT_GE(double(hit) / expected, 0.9);
  EXPECT_LE(inAll.size(), std::size_t(expected + 5)) << "hardly any spot of no master spot";

  adder.mSelectSpots();  // the minimum of 2
  // Packs member and spot into one number, as member 2, spot 37 gives 200037, which the loop
  // further down splits again. This holds only while spot indices stay below 100000.
  const std::vector<int> companions = [&] {
    std::vector<int> c;
    for (const auto& e : adder.mEntries())
      if (e->m_member != best)
        for (int s : e->m_companionSpots) c.push_back(e->m_member * 100000 + s);
    return c;
  }();
  ASSERT_FALSE(companions.empty());
  int added = 0, refused = 0;
  const int before = master_->totspots;
  ASSERT_TRUE(adder.mAddSpots(nullptr, &added, &refused, true));
  set_->mMatchAllGels(true, kMasterAddOwnMethods, true);
  // inTwo holds only the best member's spots, so other members may add to the total; up to two
  // refusals are tolerated.
  EXPECT_GE(added, int(inTwo.size()) - 2);
  EXPECT_EQ(master_audits().back(), "4500/401 | Add spots to Master | " + std::to_string(added) + " spots added" +
                                        (refused ? " | " + std::to_string(refused) + (refused == 1 ? " spot" : " spots") + " not added" : std::string()) +
                                        " | Group: Serum | Minimum number of gels spot present: 2");
  // After the matching of every member the companions lie on the master
  // spots their consensus spots gave.
  int matched = 0;
  for (int c : companions) {
    const int m = c / 100000, s = c % 100000;
    matched += set_->mMasterSpotOfMemberSpot(m, s) >= before;
  }
  std::ofstream(gvtest::testOutputPath("master_spot_adder_group.txt"))
      << "group of 3 members (seed 23): missing spots in all three " << expected << ", selected at 3 gels " << hit
      << " of " << inAll.size() << ", at 2 gels " << inTwo.size() << "\nadded " << added << ", not added " << refused
      << "; companions matched to the added master spots after the update " << matched << " of "
      << companions.size() << "\n";
  EXPECT_GE(double(matched) / double(companions.size()), 0.9);
}

// The first selection must find something, or the empty lists after clearing the matches would
// prove nothing.
TEST_F(MasterAdderTest, AConsensusSpotOfMembersWithoutMatchedSpotsAddsNothing) {
  synthetic(2);
  MasterSpotAdder adder(set_.get(), kCode);
  adder.mSetupByGroup({1, 2}, "Pair", false);
  adder.m_minimumGels = 1;
  adder.mSelectSpots();
  int selected = 0;
  for (const auto& e : adder.mEntries()) selected += int(e->m_spotsToAdd.size());
  EXPECT_GT(selected, 0);
  for (int m = 1; m <= 2; ++m) set_->mClearAllMatches(set_->mGetGelSpots(m));
  adder.mSelectSpots();
  for (const auto& e : adder.mEntries()) EXPECT_TRUE(e->m_spotsToAdd.empty()) << e->m_member;
}

// ---------------------------------------------------------------------------
// "Remove Added Spot" in the master window

struct YesToEdits : SpotEditDialogs {
  std::vector<std::string> asked;
  YesToEdits() { spot_set_edit_dialogs(this); }
  ~YesToEdits() override { spot_set_edit_dialogs(nullptr); }
  int mYesNo(const char* message, const char* detail, const PlacementDesc*) override {
    asked.push_back(std::string(message) + "|" + (detail ? detail : ""));
    return kSpotEditYes;
  }
};

TEST_F(MasterAdderTest, RemoveAddedSpotTakesTheAddedSpotAtTheCursorAndRefusesAProtectedOne) {
  grid({at(120, 120), at(160, 120), at(200, 120)});
  ASSERT_NE(fun_table_find(kCmdRemoveAddedSpot), nullptr);
  EXPECT_EQ(fun_table_find(kCmdRemoveAddedSpot)->handler, &cmd_remove_added_spot);
  MemberSpotAdder adder(set_.get(), member_, nullptr, kCode);
  std::vector<int> slots;
  for (int k = 0; k < 3; ++k) {
    adder.mSelectSpot(kGrid + k);
    // The middle spot is marked as added by hand and the other two as added automatically; the
    // removal has to accept both kinds.
    ASSERT_TRUE(adder.mAddSpot(k == 1 ? kAdderAddedBit : kAdderAutoAddedBit, nullptr));
    slots.push_back(adder.mNewMasterSpot());
  }
  master_->set[slots[2]] |= GSP_REFERENCE_SSP;
  // From the menu: the nearest added spot goes, the grid spot beside it
  // stays.
  EXPECT_EQ(run(kCmdRemoveAddedSpot, 0, 118, 121), 0);
  // The slot is emptied, not taken out of the array, so the other indices in slots remain valid
  // for the steps below.
  EXPECT_EQ(master_->set[slots[0]], GSP_NO_DATA);
  EXPECT_TRUE(master_->mIsValidSpot(0));
  // The audit gives the removed spot's own place in the master, not the cursor position of (118,
  // 121).
  EXPECT_EQ(master_item_->audits.back(), "4504/401 | Spot: (120.0, 120.0)");
  EXPECT_FALSE(member_->set[kGrid] & kAdderAddedToBit);
  // A protected one is refused.
  EXPECT_EQ(run(kCmdRemoveAddedSpot, 0, 200, 120), -1);
  EXPECT_TRUE(master_->mIsValidSpot(slots[2]));
  EXPECT_EQ(dialogs.alerts.back(), "Unable to remove added spot.|The spot is combined or annotated.");
  // From "Cancel" on the added spot in the master, after the question.
  YesToEdits edits;
  run(CMB_CMD_CANCEL_SPOTS, 0, 160, 120);
  EXPECT_EQ(edits.asked, std::vector<std::string>{"This is an added spot.|Do you want to remove it ?"});
  EXPECT_EQ(master_->set[slots[1]], GSP_NO_DATA);
}

}  // namespace
