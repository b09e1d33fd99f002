// The matching driver on small experiments: what it keeps of fixed matches,
// the landmarks it demotes and its report, the stages of each extension
// method, the settings by name, the update road, copies, warping, failures
// and cancels, private pairs and the mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

#include "experiment/experiment_services.h"
#include "foundation/exceptions.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/matching_command_services.h"
#include "matching/matching_tools_services.h"
#include "matching/tools/matching_tools_install.h"
#include "matching/tools/tests/driver_fixture.h"
#include "matching/tools/vessa_match_driver.h"
#include "panels/progress_panel.h"
#include "testing/alert_steps.h"

namespace {

using gvmatch::SyntheticPair;

// A small pair every stage matches well: 600 spots on a 1000 x 1000 gel.
SyntheticPair vmt_pair(uint32_t seed = 3, double dropped = 0.1, double added = 0.1) {
  return SyntheticPair(600, seed, dropped, added, 1000, 1000);
}

// The experiment's answer to "is this member a copy of the master".
struct VmtCopies : MatchCommandServices {
  // An empty function means the member is no copy. The function may also throw, which lets a test
  // raise a failure in the middle of the driver's run.
  std::function<bool()> answer;
  // Counted before the answer is called, so a question whose answer throws is counted too.
  int asked = 0;
  bool mMatchCopiedMember(MatchSet*, GelSpots*) override {
    ++asked;
    return answer ? answer() : false;
  }
};

// set_ and alerts_ come from DriverTest. The helpers read set_, so a test has to build its
// experiment before it calls countKind.
class VessaDriverTest : public DriverTest {
 protected:
  // The services object is a local of the test body and is gone by now, so the global pointer to
  // it is cleared before the base class takes the experiment down. This also covers a test that an
  // ASSERT ended early.
  void TearDown() override {
    match_set_command_services(nullptr);
    DriverTest::TearDown();
  }
  MatchSet& pairExperiment(const SyntheticPair& pair) {
    return experiment(drvtest::spots_of(pair.a), {drvtest::spots_of(pair.b)});
  }
  // The spots of gel A (with a partner) from which landmarks are taken.
  static std::vector<int> partnered(const SyntheticPair& pair, int count) {
    // The step of 37 tries the spots 0, 37, 74 and so on. With 8 wanted, the last is spot 259 if
    // none of them lacks a partner. The result is shorter than count when the truth runs out
    // first, and callers index it without a check.
    std::vector<int> out;
    for (std::size_t i = 0; i < pair.truth.size() && int(out.size()) < count; i += 37)
      if (pair.truth[i] >= 0) out.push_back(int(i));
    return out;
  }
  // A score of -1 accepts any score. The list must belong to the current experiment, because the
  // loop takes its length from that master.
  int countKind(SpotMatchList* l, int kind, int score = -1) const {
    int n = 0;
    // Unmatched spots are passed over first, so whatever kind or score their entries hold can't be
    // counted.
    for (int i = 0; i < set_->mGetGelSpots(0)->totspots; ++i)
      if (l->mGetMatch(i) >= 0 && l->mGetKind(i) == kind && (score < 0 || l->mGetScore(i) == score)) ++n;
    return n;
  }
};

TEST_F(VessaDriverTest, FixedMatchesStayAndLandmarksTheEngineContradictsBecomeManual) {
  struct Case {
    int contradicted;
    const char* report;
  };
  const Case cases[] = {
      {0, nullptr},
      {1, "1 landmark was converted into manual match,\nbecause it isn't consistent with the distortion model.|"},
      {2, "2 landmarks were converted into manual matches,\nbecause they are not consistent with the distortion "
          "model.|"},
  };
  const SyntheticPair pair = vmt_pair();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contradicted);
    // The alerts of all cases collect in one place. Without this the exact comparison below would
    // still see the report of the case before.
    alerts_.texts.clear();
    MatchSet& set = pairExperiment(pair);
    SpotMatchList* l = list(1, true);
    l->mResize(int(pair.b.size()));
    // Spot 0 takes the wrong manual match and spot 1 lends it the partner; 2 and 3 are the true
    // landmarks; 4 to 7 serve the false ones. The largest case therefore needs all eight.
    const std::vector<int> spots = partnered(pair, 8);
    // A wrong manual match, two true landmarks, and landmarks on the partner
    // of another spot.
    l->mSetMatch(spots[0], pair.truth[std::size_t(spots[1])], SPOT_MATCH_MANUAL, kSpotMatchScoreFixed);
    l->mSetMatch(spots[2], pair.truth[std::size_t(spots[2])], SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    l->mSetMatch(spots[3], pair.truth[std::size_t(spots[3])], SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    // For k = 0 spots[4] gets the partner of spots[5], for k = 1 spots[6] gets that of spots[7].
    // With no contradicted landmark the loop does nothing and no report is expected.
    for (int k = 0; k < c.contradicted; ++k)
      l->mSetMatch(spots[std::size_t(4 + 2 * k)], pair.truth[std::size_t(spots[std::size_t(5 + 2 * k)])],
                   SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    VessaMatchDriver driver;
    driver.mMatchAllGels(&set, false);
    // The manual match is as wrong as the false landmarks, yet it stays and isn't counted as
    // converted: the case with 0 contradicted landmarks has it too and expects no report.
    EXPECT_EQ(l->mGetMatch(spots[0]), pair.truth[std::size_t(spots[1])]);
    EXPECT_EQ(l->mGetKind(spots[0]), SPOT_MATCH_MANUAL);
    for (int k : {2, 3}) EXPECT_EQ(l->mGetKind(spots[std::size_t(k)]), SPOT_MATCH_LANDMARK);
    // Demotion changes the kind alone. The landmark's partner, wrong as it is, must still be the
    // one that was set.
    for (int k = 0; k < c.contradicted; ++k) {
      const int i = spots[std::size_t(4 + 2 * k)];
      EXPECT_EQ(l->mGetMatch(i), pair.truth[std::size_t(spots[std::size_t(5 + 2 * k)])]);
      EXPECT_EQ(l->mGetKind(i), SPOT_MATCH_MANUAL);
    }
    // The report came at the end of "Match All Gels" and reset the count.
    EXPECT_EQ(driver.mGetConvertedLandmarks(), 0);
    EXPECT_EQ(alerts_.texts, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
    // Every other pair is the engine's, of the primary stage.
    EXPECT_GT(countKind(l, kVessaMatchKind, kVessaPrimaryScore), 400);
    // The restricted extension gives its pairs this same kind but another score, so the two counts
    // would differ if it had added anything.
    EXPECT_EQ(countKind(l, kVessaMatchKind), countKind(l, kVessaMatchKind, kVessaPrimaryScore));
    EXPECT_EQ(set.mGetMember(1)->m_matchingMethod, kVessaMatchingMethod);
    EXPECT_TRUE(set.m_flags & MSET_CHANGED);
  }
}

// The stages are run one at a time on the same driver and list, so that the primary count can be
// taken before the extension adds to the list.
TEST_F(VessaDriverTest, EachExtensionMethodCountsWhatItAdded) {
  struct Case {
    int method;
    int addedKind;  // the kind of the extension's pairs
  };
  // An addedKind of 0 marks the methods that must add nothing. 7 is none of the named methods and
  // has to behave as the disabled one does.
  const Case cases[] = {{VESSA_EXTEND_DISABLED, 0}, {VESSA_EXTEND_RESTRICTED, kVessaMatchKind},
                        {VESSA_EXTEND_CLASSIC, SPOT_MATCH_AUTOMATIC}, {7, 0}};
  const SyntheticPair pair = vmt_pair(5, 0.25, 0.25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    pairExperiment(pair);
    SpotMatchList* l = list(1, true);
    VessaMatchDriver driver;
    // Without this the driver would take the settings named by the list, and the method set on the
    // next line would have no effect.
    driver.m_ownSettings = true;
    driver.m_settings.m_extendMethod = c.method;
    GelSpots* a = set_->mGetGelSpots(0);
    GelSpots* b = set_->mGetGelSpots(1);
    driver.mMatchGelPair(a, b, l, false);
    const int primary = driver.mGetPrimaryPairCount();
    EXPECT_EQ(countKind(l, kVessaMatchKind, kVessaPrimaryScore), primary);
    driver.mRunExtensionStage(a, b, l, false);
    int valid = 0;
    // Counts partners of any kind. The list started empty, so whatever exceeds the primary count
    // came from the extension.
    for (int i = 0; i < a->totspots; ++i) valid += l->mGetMatch(i) >= 0;
    if (c.addedKind == 0) {
      // When no extension runs the count is -1 and not 0.
      EXPECT_EQ(driver.mGetExtensionPairCount(), -1);
      EXPECT_EQ(valid, primary);
    } else {
      EXPECT_EQ(driver.mGetExtensionPairCount(), valid - primary);
      // The restricted and the classic method share the score and differ in the kind, so both are
      // checked.
      EXPECT_EQ(countKind(l, c.addedKind, kVessaExtensionScore), valid - primary);
    }
    const gvmatch::PairScore s = gvmatch::score_pairs(*l, pair.truth);
    EXPECT_GE(s.precision(), 0.98);
    EXPECT_GE(s.recall(), 0.95);
  }
}

TEST_F(VessaDriverTest, TheListsSettingsNameChoosesTheSettingsOfEachStage) {
  // Each source of settings has a preciseness of its own: 90 and 70 in these files, 20 in the
  // driver and 50 built in. The value the engine ends up with thus tells which source was used.
  settingsFile("Tight", "[MatchingSettings]\nkMatchPreciseness = 90\nkMatchOverlap = 1\n");
  settingsFile("Default Match Settings", "[MatchingSettings]\nkMatchPreciseness = 70\n");
  settingsFile("Broken", "kMatchPreciseness = 10\n");  // no section
  struct Case {
    const char* name;
    bool own;
    int preciseness;
    bool overlap;
  };
  // A name whose file is missing, unreadable as settings or not a plain name falls back to the
  // built-in 50, not to the 70 of the default set. Only an empty name leads to the default set's
  // file.
  const Case cases[] = {
      {"Tight", false, 90, true},
      {"", false, 70, false},  // no name: the default set
      {"Default Match Settings", false, 70, false},
      {"Missing", false, 50, false},
      {"Broken", false, 50, false},
      {"../Tight", false, 50, false},  // names no file
      {"Tight", true, 20, false},      // the driver's own
  };
  const SyntheticPair pair = vmt_pair();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pairExperiment(pair);
    SpotMatchList* l = list(1, true);
    l->mSetMatchSettingsName(c.name);
    VessaMatchDriver driver;
    driver.m_ownSettings = c.own;
    // Set in every case but expected only in the last, so a 20 elsewhere would mean that the
    // driver's own settings were used unasked.
    driver.m_settings.m_preciseness = 20;
    driver.mMatchGelPair(set_->mGetGelSpots(0), set_->mGetGelSpots(1), l, false);
    // The engine keeps the parameters of its last run, which is how the choice can be read after
    // the match.
    EXPECT_EQ(driver.mEngine()->params.preciseness, c.preciseness);
    EXPECT_EQ(driver.mEngine()->params.overlap, c.overlap);
    EXPECT_GT(driver.mGetPrimaryPairCount(), 0);
  }
  // Reading the settings made no file.
  EXPECT_FALSE(vessa_settings_exist("Missing"));
}

TEST_F(VessaDriverTest, AnUpdateStartsFromTheMembersMatchesAndKeepsTooFewAsTheyWere) {
  const SyntheticPair pair = vmt_pair(9);
  {
    SCOPED_TRACE("no list");
    MatchSet& set = pairExperiment(pair);
    VessaMatchDriver().mUpdateMemberSafe(&set, 1);
    // An update has nothing to start from here, and it must not leave an empty list behind either.
    EXPECT_EQ(list(1), nullptr);
    EXPECT_FALSE(set.m_flags & MSET_CHANGED);
  }
  {
    // Gels of three valid spots, all matched, and a match of a spot that is
    // no longer valid: the engine keeps three pairs.
    SCOPED_TRACE("three matches");
    const std::vector<drvtest::Spot> spots = {{100, 100}, {400, 150}, {250, 420}, {300, 300}};
    std::vector<drvtest::Spot> moved = spots;
    for (drvtest::Spot& s : moved) s.x += 12, s.y -= 7;
    MatchSet& set = experiment(spots, {moved});
    // Only the member's fourth spot loses its valid flag. The match 3 to 3 set below then points
    // at an invalid spot, while 0, 1 and 2 remain usable.
    set.mGetGelSpots(1)->set[3] &= ~uint32_t(GSP_VALID);
    SpotMatchList* l = list(1, true);
    for (int i = 0; i < 4; ++i) l->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
    VessaMatchDriver().mUpdateMemberSafe(&set, 1);
    // All four matches must survive with kind and score, the one of the invalid spot included: a
    // result too small to use replaces nothing.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(l->mGetMatch(i), i);
      EXPECT_EQ(l->mGetKind(i), SPOT_MATCH_AUTOMATIC);
      EXPECT_EQ(l->mGetScore(i), kSpotMatchScoreNeighbour);
    }
    EXPECT_FALSE(set.m_flags & MSET_CHANGED);
  }
  {
    SCOPED_TRACE("a third of the pairs");
    MatchSet& set = pairExperiment(pair);
    SpotMatchList* l = list(1, true);
    // Spots 0, 3, 6 and so on start with their true partner, if they have one; the rest are left
    // for the update to find.
    for (std::size_t i = 0; i < pair.truth.size(); i += 3)
      if (pair.truth[i] >= 0) l->mSetMatch(int(i), pair.truth[i], SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
    VessaMatchDriver().mUpdateMemberSafe(&set, 1);
    const gvmatch::PairScore s = gvmatch::score_pairs(*l, pair.truth);
    EXPECT_GE(s.recall(), 0.95);
    EXPECT_GE(s.precision(), 0.98);
    // The starting matches were all automatic. None is left because the update puts the engine's
    // own pairs in their place.
    EXPECT_EQ(countKind(l, SPOT_MATCH_AUTOMATIC), 0);
    EXPECT_TRUE(set.m_flags & MSET_CHANGED);
  }
}

TEST_F(VessaDriverTest, ACopyOfTheMasterIsLeftToTheExperiment) {
  const SyntheticPair pair = vmt_pair();
  MatchSet& set = pairExperiment(pair);
  VmtCopies copies;
  copies.answer = [] { return true; };
  match_set_command_services(&copies);
  VessaMatchDriver driver;
  // Matching and updating each ask once whether the member is a copy, which makes the two
  // questions expected below.
  driver.mMatchMemberSafe(&set, 1, false, false);
  driver.mUpdateMemberSafe(&set, 1);
  EXPECT_EQ(copies.asked, 2);
  // A member taken for a copy gets no list from the driver, not even an empty one.
  EXPECT_EQ(list(1), nullptr);
  EXPECT_EQ(set.mGetMember(1)->m_matchingMethod, MEMBER_NOT_MATCHED);
}

TEST_F(VessaDriverTest, AFailureShowsItsOwnTextAndACancelNothing) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    const char* shown;
  };
  // The failures are thrown from inside the copy question, so they pass through the driver as a
  // failure of its own work would. Both kinds of memory failure must show the same text, and a
  // null text means no alert.
  const Case cases[] = {
      {"a failure with a text", [] { throw CTLException("Unable to read the gel spots."); },
       "Unable to read the gel spots.|"},
      {"the memory exception", [] { throw CTLMemoryException(); }, "Not enough memory.|Please close other appliations."},
      {"the heap exhausted", [] { throw std::bad_alloc(); }, "Not enough memory.|Please close other appliations."},
      {"a library failure", [] { throw std::runtime_error("vector too long"); }, "vector too long|"},
      {"a cancel", [] { throw CTLCanceledException(); }, nullptr},
  };
  const SyntheticPair pair = vmt_pair();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alerts_.texts.clear();
    MatchSet& set = pairExperiment(pair);
    VmtCopies copies;
    copies.answer = [&c]() -> bool {
      c.fail();
      return false;
    };
    match_set_command_services(&copies);
    VessaMatchDriver().mMatchAllGels(&set, false);
    // copies ends with this round of the loop, while TearDown runs only after the last one.
    match_set_command_services(nullptr);
    EXPECT_EQ(alerts_.texts, c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
    // A failure in the copy question leaves the member as unmatched as before, without a list.
    EXPECT_EQ(set.mGetMember(1)->m_matchingMethod, MEMBER_NOT_MATCHED);
    EXPECT_EQ(list(1), nullptr);
  }
}

TEST_F(VessaDriverTest, CancelDuringTheEngineRunLeavesTheListAsItWas) {
  const SyntheticPair pair(1500, 4, 0.1, 0.1);
  MatchSet& set = pairExperiment(pair);
  SpotMatchList* l = list(1, true);
  // Earlier matches of the member that a cancelled run must not touch.
  for (std::size_t i = 0; i < pair.truth.size(); i += 2)
    if (pair.truth[i] >= 0) l->mSetMatch(int(i), pair.truth[i], SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
  // Match and kind of each entry are noted, to be compared with the list after the cancel.
  std::vector<std::pair<int, int>> before;
  for (int i = 0; i < l->mGetCount(); ++i) before.push_back({l->mGetMatch(i), l->mGetKind(i)});
  // Shows that the step below really ran; otherwise a run that never put up its panel could not be
  // told from one that was cancelled.
  bool pressed = false;
  // The step is set up beforehand because the driver's call returns only when the run is over. The
  // first function waits for a panel with a button, the second then presses it.
  atest::when(
      [] {
        pnl* p = atest::top_panel();
        return p && pnl_find(p, PROGRESS_ID_FIRST_BUTTON);
      },
      [&pressed] {
        pnl* p = atest::top_panel();
        EXPECT_STREQ(pnl_find(p, PROGRESS_ID_MESSAGE)->text, "Matching gel member 1");
        EXPECT_STREQ(pnl_find(p, PROGRESS_ID_FIRST_BUTTON)->text, "Cancel");
        plat::headless::click(atest::middle_of(PROGRESS_ID_FIRST_BUTTON));
        pressed = true;
      });
  VessaMatchDriver driver;
  driver.mMatchMemberSafe(&set, 1, true, false);
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(alerts_.texts.empty());
  // The list may have grown for the member's spots before the run.
  std::vector<std::pair<int, int>> after;
  for (int i = 0; i < l->mGetCount(); ++i) after.push_back({l->mGetMatch(i), l->mGetKind(i)});
  // Must hold before the next check, which steps before.size() entries into the new list. Entries
  // beyond the old length have to be unmatched, and are then cut off so that the rest compares one
  // to one.
  ASSERT_GE(after.size(), before.size());
  EXPECT_TRUE(std::all_of(after.begin() + std::ptrdiff_t(before.size()), after.end(),
                          [](const std::pair<int, int>& e) { return e.first == -1; }));
  after.resize(before.size());
  EXPECT_EQ(after, before);
  EXPECT_EQ(set.mGetMember(1)->m_matchingMethod, MEMBER_NOT_MATCHED);
  EXPECT_FALSE(set.m_flags & MSET_CHANGED);
  // The progress panel has to be closed on the way out of a cancelled run as well.
  EXPECT_TRUE(panel_live_panels().empty());
  // The next run starts afresh and completes.
  driver.mMatchMemberSafe(&set, 1, false, false);
  // The same driver is used again, so a cancel it still remembered would show as missing matches.
  EXPECT_GE(gvmatch::score_pairs(*l, pair.truth).recall(), 0.95);
}

TEST_F(VessaDriverTest, AMemberThatCannotBeWarpedIsMatchedUnwarpedAfterSayingSo) {
  const SyntheticPair pair = vmt_pair();
  // Quiet holds back the alert only; the member is matched from its unwarped spots either way.
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    alerts_.texts.clear();
    MatchSet& set = pairExperiment(pair);
    VessaMatchDriver driver;
    driver.m_warpBeforeMatching = true;
    driver.mMatchMemberSafe(&set, 1, false, quiet);
    // The master is never warped: one alert, for the member.
    EXPECT_EQ(alerts_.texts, quiet ? std::vector<std::string>{}
                                   : std::vector<std::string>{"Unable to warp member\n" + set.mGetMemberImageName(1) +
                                                              "|Using unwarped data for matching"});
    EXPECT_GE(gvmatch::score_pairs(*list(1), pair.truth).recall(), 0.95);
  }
}

// Before, a member scanned upside down got about 200 pairs, none correct,
// without a word.
TEST_F(VessaDriverTest, AMemberTurnedAgainstTheMasterIsLeftUnmatchedAndTheUserToldHowItLies) {
  const SyntheticPair pair = vmt_pair();
  std::vector<drvtest::Spot> turned = drvtest::spots_of(pair.b);
  // A half turn about the centre of the 1000 x 1000 gel: (100, 300) goes to (900, 700). Changing
  // one coordinate alone would mirror the member instead.
  for (drvtest::Spot& s : turned) s.x = 1000 - s.x, s.y = 1000 - s.y;
  MatchSet& set = experiment(drvtest::spots_of(pair.a), {turned, drvtest::spots_of(pair.b)});
  VessaMatchDriver driver;
  driver.mMatchAllGels(&set, false);
  ASSERT_EQ(alerts_.texts.size(), 1u);
  // A result of 0 means that the alert begins with this text; what follows describes how the
  // member lies.
  EXPECT_EQ(alerts_.texts[0].rfind("Gel member 1 was not matched.|no consistent warp: ", 0), 0u) << alerts_.texts[0];
  EXPECT_NE(alerts_.texts[0].find("turned 180 degrees"), std::string::npos) << alerts_.texts[0];
  EXPECT_EQ(countKind(list(1), kVessaMatchKind), 0);
  // The member that lies as the master does is matched as ever.
  EXPECT_GE(gvmatch::score_pairs(*list(2), pair.truth).recall(), 0.95);
}

TEST_F(VessaDriverTest, GelsWithFewerThanTwoValidSpotsAreNotMatched) {
  const SyntheticPair pair = vmt_pair();
  struct Case {
    const char* what;
    bool emptyMember;  // a member without spots
    int masterValid;   // valid spots left on the master
  };
  const Case cases[] = {{"one valid master spot", false, 1}, {"an empty member", true, 600}, {"no valid spot", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchSet& set = experiment(drvtest::spots_of(pair.a), {c.emptyMember ? std::vector<drvtest::Spot>{}
                                                                         : drvtest::spots_of(pair.b)});
    GelSpots* master = set.mGetGelSpots(0);
    // Clears the flag from index masterValid on: with 1 only spot 0 stays valid, with 0 none does.
    for (int i = c.masterValid; i < master->totspots; ++i) master->set[i] &= ~uint32_t(GSP_VALID);
    SpotMatchList* l = list(1, true);
    // A match that neither run may touch. In the case of the empty member it even names a spot the
    // member doesn't have, and still it stays.
    l->mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
    VessaMatchDriver driver;
    driver.mMatchMemberSafe(&set, 1, false, false);
    driver.mUpdateMemberSafe(&set, 1);
    EXPECT_EQ(driver.mGetPrimaryPairCount(), 0);
    EXPECT_EQ(l->mGetMatch(0), 0);
    EXPECT_EQ(l->mGetKind(0), SPOT_MATCH_AUTOMATIC);
    float x, y;
    // Without pairs there is no mapping. x and y have no value at this point and must not be read.
    EXPECT_FALSE(driver.mMapMasterToMember(100, 100, &x, &y));
    EXPECT_TRUE(alerts_.texts.empty());
  }
}

TEST_F(VessaDriverTest, PrivatePairsAndTheMappingOfTheirEngine) {
  const SyntheticPair pair = vmt_pair(12);
  GelSpots* a = gel(drvtest::spots_of(pair.a));
  GelSpots* b = gel(drvtest::spots_of(pair.b));
  VessaMatchDriver driver;
  // Starting at -1 makes it visible that a refused mapping leaves the output alone.
  float u = -1, v = -1;
  // No pairs yet: no position is known.
  EXPECT_FALSE(driver.mMapMasterToMember(500, 500, &u, &v));
  EXPECT_EQ(u, -1);
  EXPECT_EQ(driver.mMatchSpotSets(a, nullptr), nullptr);
  // No experiment is involved: the manager returned here owns the list, so it has to outlive the
  // use of l below.
  std::unique_ptr<SpotMatchListManager> manager = driver.mMatchSpotSets(a, b);
  ASSERT_TRUE(manager);
  SpotMatchList* l = manager->mGetList(a->m_gspId, b->m_gspId, SPOT_MATCH_LIST_LOOKUP);
  ASSERT_TRUE(l);
  EXPECT_GE(gvmatch::score_pairs(*l, pair.truth).recall(), 0.95);
  // Where the warp takes a master position inside the gel.
  for (const auto& [x, y] : {std::pair{300.f, 400.f}, std::pair{620.f, 710.f}}) {
    // The expected place comes from the generator's own warp function, and the mapping may miss it
    // by one pixel in each direction.
    const gvmatch::TestSpot w = SyntheticPair::warp(gvmatch::TestSpot{x, y});
    ASSERT_TRUE(driver.mMapMasterToMember(x, y, &u, &v));
    EXPECT_NEAR(u, w.x, 1.0);
    EXPECT_NEAR(v, w.y, 1.0);
  }
}

TEST_F(VessaDriverTest, TheExperimentsMatchingReachesTheDriverThroughTheInstalledServices) {
  matching_tools_install_services();
  // Both pairs use seed 3 and differ in the last argument, the warp's variant. They must share
  // their gel A, as the experiment takes its master from the first pair alone and scores the
  // second pair's truth against it.
  const SyntheticPair first = vmt_pair(3), second = SyntheticPair(600, 3, 0.1, 0.1, 1000, 1000, 14, 1);
  MatchSet& set = experiment(drvtest::spots_of(first.a), {drvtest::spots_of(first.b), drvtest::spots_of(second.b)});
  std::unique_ptr<ExperimentMatchDriver> driver = experiment_matching_tools_services().mNewMatchDriver();
  ASSERT_TRUE(driver);
  driver->mMatchAllGels(&set, false);
  for (int m = 1; m <= 2; ++m) {
    const SyntheticPair& p = m == 1 ? first : second;
    ASSERT_TRUE(list(m));
    EXPECT_GE(gvmatch::score_pairs(*list(m), p.truth).recall(), 0.95);
    EXPECT_EQ(set.mGetMember(m)->m_matchingMethod, kVessaMatchingMethod);
  }
  // Starts from the lists that the full match has just filled, and must not lose what they hold.
  driver->mUpdateAllGels(&set, false);
  EXPECT_GE(gvmatch::score_pairs(*list(1), first.truth).recall(), 0.95);
  EXPECT_EQ(matching_default_settings_name(), "Default Match Settings");
  // Both registrations are global and would reach the tests that run later. With them removed,
  // asking for a driver is still allowed and gives null.
  experiment_set_matching_tools_services(nullptr);
  matching_set_tools_services(nullptr);
  EXPECT_EQ(experiment_matching_tools_services().mNewMatchDriver(), nullptr);
}

}  // namespace
