/*
 * Runs the analysis sets through their public calls and fields on small experiments that the
 * fixture builds in memory. A set is constructed on an experiment's manager, whose heap holds its
 * texts and its spot list, so many checks make that heap grow and move and then read the set
 * again. Other tests cover the rules for spot lists, the modified flag, copying between sets and
 * managers, and new ids. The rest follow spots and operands from a set to the matched gels: an
 * operand has to be resolved before its gels can be asked for, and a change of members undoes
 * that.
 */
#include "analysis/analysis_set.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "analysis/analysis_install.h"
#include "analysis/analysis_set_kinds.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "analysis/tests/analysis_fixture.h"
#include "testing/thrown_text.h"

namespace {

TEST_F(AnalysisSetTest, KindAndOperandTexts) {
  MatchSet& mset = mExperiment(10);
  ClusterAnalysisSet set(&manager(mset), true);
  const char* shortNames[] = {"N/A",   "Annot", "Arbit", "Booln", "Clust", "Devia", "Match", "Modif",
                              "Quali", "Quant", "Stati", "Trans", "Trend", "N/A"};
  // The fields are written directly, so one object can pose as every kind. Both ends of the table,
  // 0 and 13, give "N/A", as does the negative type tried afterwards, so a type outside 1 to 12
  // must not index past the names.
  for (int type = 0; type <= 13; ++type) {
    set.m_setType = type;
    EXPECT_EQ(set.mGetTypeShortName(), shortNames[type]) << type;
  }
  set.m_setType = -3;
  EXPECT_EQ(set.mGetTypeShortName(), "N/A");

  // The missing-spots text depends on the operand type: it is empty for types 1 and 2, yet type 3,
  // which also names gels, has one. Types 0 and 8 fall back to the same name.
  struct Case {
    int32_t type;
    const char* name;
    const char* missing;
  } cases[] = {{0, "Unkown", "Estimate missing spots: off"},
               {1, "Gels", ""},
               {2, "Gels", ""},
               {3, "Replicate Gels", "Estimate missing spots: off"},
               {5, "Analysis Sets", "Estimate missing spots: off"},
               {7, "Classes", "Estimate missing spots: off"},
               {8, "Unkown", "Estimate missing spots: off"}};
  for (const Case& c : cases) {
    set.m_oprndType = c.type;
    EXPECT_EQ(set.mGetOperandTypeName(), c.name) << c.type;
    EXPECT_EQ(set.mGetEstimateMissingText(), c.missing) << c.type;
  }
  set.m_oprndType = 3;
  set.m_estimateSaturated = 1;
  EXPECT_EQ(set.mGetEstimateSaturatedText(), "Estimate saturated spots: on");
  // While m_inclQualit is unset the text is empty unless the argument forces it. The 10 in the
  // forced text is the factor a new set starts with, as nothing has assigned it yet.
  EXPECT_EQ(set.mGetQualitFactorText(false), "");
  EXPECT_EQ(set.mGetQualitFactorText(true), "Min. fold over background: 10");
  set.m_inclQualit = 1;
  set.m_qualitFactor = 2.5f;
  EXPECT_EQ(set.mGetQualitFactorText(false), "Min. fold over background: 2.5");

  set.mSetName("Up in B");
  // The names are joined by line breaks, with none after the last one.
  auto [message, detail] = set.mUnresolvedOperandsText({"Gel 4", "Group 2"});
  EXPECT_EQ(message, "Unable to resolve operands in Analysis Set 'Up in B'.");
  EXPECT_EQ(detail, "Gel 4\nGroup 2");

  EXPECT_EQ(TransferredAnalysisSet(&manager(mset), true).m_oprndType, 5);
  EXPECT_EQ(set.m_symbolFormat.m_symbol, 2);
  EXPECT_EQ(set.m_symbolFormat.m_style, 2);
  EXPECT_EQ(set.m_symbolFormat.m_color, 223);
  // A set cannot exist without a manager: the constructor throws the same text that the list calls
  // throw on a set built without a list.
  EXPECT_EQ(thrown_text([] { ClusterAnalysisSet orphan(nullptr, true); }), "HA");
}

TEST_F(AnalysisSetTest, SpotListKeepsOrderAndRefusesDuplicates) {
  MatchSet& mset = mExperiment(10);
  TrendAnalysisSet set(&manager(mset), true);
  // Spot 0 is a valid number, and 40000 lies past the bitmap, so both ways of looking up a member
  // are used from here on.
  for (int32_t spot : {7, 3, 40000, 0, 9})
    EXPECT_TRUE(set.mAddSpot(spot)) << spot;
  EXPECT_FALSE(set.mAddSpot(3));
  EXPECT_FALSE(set.mAddSpot(40000));  // beyond the bitmap: found in the list
  EXPECT_FALSE(set.mAddSpot(-1));
  EXPECT_FALSE(set.mContainsSpot(-1));
  EXPECT_EQ(spots(set), (std::vector<int32_t>{7, 3, 40000, 0, 9}));
  EXPECT_TRUE(set.mRemoveSpot(3));
  EXPECT_FALSE(set.mRemoveSpot(3));
  EXPECT_FALSE(set.mContainsSpot(3));
  EXPECT_TRUE(set.mRemoveSpot(40000));
  EXPECT_FALSE(set.mContainsSpot(40000));
  EXPECT_FALSE(set.mRemoveSpot(40000));
  // Removal closes the gap and keeps the order of the rest; moving the last spot into the hole
  // would give 9 before 0.
  EXPECT_EQ(spots(set), (std::vector<int32_t>{7, 0, 9}));
  // Adding 3 again works because its removal also cleared its membership mark. It goes to the end
  // and does not regain its old place.
  EXPECT_TRUE(set.mAddSpot(3));
  EXPECT_EQ(spots(set), (std::vector<int32_t>{7, 0, 9, 3}));
  set.mClearSpots();
  EXPECT_EQ(set.mGetSpotCount(), 0u);
  EXPECT_FALSE(set.mContainsSpot(7));
  // Clearing has to reset the membership marks along with the list, or 7 would be refused here as
  // a duplicate.
  EXPECT_TRUE(set.mAddSpot(7));
}

TEST_F(AnalysisSetTest, SetWithoutListThrowsTheAllocationTag) {
  MatchSet& mset = mExperiment(10);
  // The second argument decides whether the set gets a spot list; with false, each call below that
  // needs one must throw, not treat the set as empty.
  ModificationAnalysisSet set(&manager(mset), false);
  EXPECT_EQ(thrown_text([&] { set.mContainsSpot(1); }), "HA");
  EXPECT_EQ(thrown_text([&] { set.mGetSpotListBegin(); }), "HA");
  EXPECT_EQ(thrown_text([&] { set.mGetSpotListEnd(); }), "HA");
  EXPECT_EQ(thrown_text([&] { set.mHasFlaggedMemberSpots(); }), "HA");
  EXPECT_EQ(thrown_text([&] { set.mFlagMasterSpots(0x100000); }), "HA");
  EXPECT_EQ(manager(mset).mSpotList(0), nullptr);
}

TEST_F(AnalysisSetTest, AdoptedListsLoseDuplicatesAndNegatives) {
  MatchSet& mset = mExperiment(10);
  DeviationAnalysisSet set(&manager(mset), false);
  // mAppend on the bare list takes whatever it is given, so the duplicates and the -1 reach the
  // set, which has to sort them out when it takes ownership.
  auto list = std::make_unique<SpotNumberMvec>(manager(mset).mGetHeap(), 0);
  for (int32_t spot : {4, 2, 4, -1, 50000, 2, 50000, 1}) list->mAppend(spot);
  set.mAdoptSpotList(std::move(list));
  // The first occurrence wins and nothing is sorted: 4, 2, 4, -1, 50000, 2, 50000, 1 loses the
  // second 4, the -1, the second 2 and the second 50000.
  EXPECT_EQ(spots(set), (std::vector<int32_t>{4, 2, 50000, 1}));
  EXPECT_TRUE(set.mContainsSpot(2));
  // Adopting a list also rebuilds the membership marks, so a spot that came with the list counts
  // as present.
  EXPECT_FALSE(set.mAddSpot(4));
}

TEST_F(AnalysisSetTest, LoadingFlagKeepsTheSetUnmodified) {
  MatchSet& mset = mExperiment(10);
  TransferredAnalysisSet& set = mAdd<TransferredAnalysisSet>(mset);
  ASSERT_TRUE(set.m_loading);
  set.mSetName("first");
  set.mSetDescription("about it");
  set.mAddSpot(3);
  set.mEvaluate();  // no source: the list empties, still unmodified
  EXPECT_FALSE(set.mIsModified());
  EXPECT_EQ(set.mGetName(), "first");
  EXPECT_EQ(set.mGetSpotCount(), 0u);

  // From here on the setters may mark the set, and a mark also reaches the manager.
  set.m_loading = false;
  set.mSetName("first");
  EXPECT_FALSE(set.mIsModified());  // no change, no mark
  set.mSetName("second");
  EXPECT_TRUE(set.mIsModified());
  EXPECT_TRUE(manager(mset).mModified());
  set.m_modified = false;
  // Setting true leaves the flag clear and setting false raises it, so a new set starts out
  // displayed and this setter marks real changes.
  set.mSetDisplay(true);
  EXPECT_FALSE(set.mIsModified());
  set.mSetDisplay(false);
  EXPECT_TRUE(set.mIsModified());

  // The id, date and symbol setters mark every time.
  set.m_modified = false;
  set.mSetSymbolFormat(0);
  EXPECT_TRUE(set.mIsModified());
  EXPECT_EQ(set.m_symbolFormat.m_symbol, 2);
  EXPECT_EQ(set.m_symbolFormat.m_style, 2);
  EXPECT_EQ(set.m_symbolFormat.m_color, 223);
  set.mSetSymbolFormat(1);
  // The expected format is the starting one advanced by one step. The colour check further down
  // makes sure that the step changes something, as otherwise two equal starting formats would
  // pass.
  CGspSymbolFormat stepped;
  stepped.m_symbol = 2;
  stepped.m_style = 2;
  stepped.m_color = 223;
  stepped.mAdvance(1);
  EXPECT_EQ(set.m_symbolFormat, stepped);
  EXPECT_NE(set.m_symbolFormat.m_color, 223);
  set.m_modified = false;
  set.mStampCreateDate();
  EXPECT_GT(set.m_createDate, 1600000000u);
  EXPECT_TRUE(set.mIsModified());
  set.m_modified = false;
  set.mAssignNewId();
  EXPECT_NE(set.m_setId, 0);
  EXPECT_TRUE(set.mIsModified());
  // The flag is true at this point from mAssignNewId. mSetModified returns the flag as it stands,
  // so the request for false is ignored and true comes back.
  set.m_loading = true;
  EXPECT_TRUE(set.mSetModified(false));  // loading: the flag stays as it is
}

TEST_F(AnalysisSetTest, ReadOnlyKindsKeepTheirSpots) {
  MatchSet& mset = mExperiment(10);
  AnnotationAnalysisSet& set = mAdd<AnnotationAnalysisSet>(mset);
  set.mAddSpot(5);
  set.mAddSpot(1);
  // A transferred set without a source empties when evaluated; this kind must keep its list and
  // its order however often that happens.
  for (int pass = 0; pass < 3; ++pass) set.mEvaluate();
  EXPECT_FALSE(set.mResolveOperands(false));  // shown as invalid
  EXPECT_EQ(spots(set), (std::vector<int32_t>{5, 1}));
}

// The texts and lists live in a heap that moves as it grows; every set,
// stored or a working copy, follows it.
TEST_F(AnalysisSetTest, TextsAndListsFollowHeapMoves) {
  MatchSet& mset = mExperiment(10);
  // Another heap right behind this one, so growing it has to move it.
  mExperiment(10);
  AnalysisSetManager& sets = manager(mset);
  ClusterAnalysisSet& stored = mAdd<ClusterAnalysisSet>(mset);
  stored.mSetName("stored set");
  ClusterAnalysisSet copy(&sets, true);
  copy.mSetDescription("working copy");
  // The old address is kept for comparison and must not be read through once the heap has grown.
  char* base = sets.mGetHeap()->base;
  // Below 20000 the remainder is i itself, so every add is a new spot and none is refused.
  for (int32_t i = 0; i < 20000; ++i) ASSERT_TRUE(stored.mAddSpot(i % 30000));
  EXPECT_NE(sets.mGetHeap()->base, base) << "the heap was expected to move";
  EXPECT_EQ(stored.mGetName(), "stored set");
  EXPECT_EQ(copy.mGetDescription(), "working copy");
  EXPECT_EQ(stored.mGetSpotCount(), 20000u);
  // Begin and end are fetched after the growth, since pointers taken earlier could still refer to
  // the old place. The end is one past the last spot, hence the -1 below.
  EXPECT_EQ(*stored.mGetSpotListBegin(), 0);
  EXPECT_EQ(stored.mGetSpotListEnd()[-1], 19999);
}

// A copy whose lists need more room than the heap has: the room is reserved
// before the lock, so it succeeds where a lock-first copy fails "HA".
TEST_F(AnalysisSetTest, CopiesThatNeedGrowthSucceed) {
  MatchSet& mset = mExperiment(10);
  AnalysisSetManager& sets = manager(mset);
  TransferredAnalysisSet& source = mAdd<TransferredAnalysisSet>(mset);
  source.m_loading = false;
  source.mSetName("source");
  source.mSetDescription("many spots");
  source.m_operandId = 77;
  source.m_qualitFactor = 3.5f;
  source.m_sortRank = 4;
  source.m_spotSetPK[2] = 9;
  source.mSetSymbolFormat(3);
  // The spots run down from 3500 to 1, so a copy that sorted its list would show.
  for (int32_t i = 0; i < 3500; ++i) source.mAddSpot(3500 - i);
  // These two describe the state of this one object. They are set here so that the copy can be
  // seen to start with both cleared, unlike the other fields, which it takes over.
  source.m_evaluated = true;
  source.m_flaggedSpots = true;
  uint32_t sizeBefore = sets.mGetHeap()->size;

  TransferredAnalysisSet copy(&sets, true);
  copy.mSetName("old name");
  copy = source;
  EXPECT_GT(sets.mGetHeap()->size, sizeBefore);
  EXPECT_FALSE(sets.mGetHeap()->flags & MM_LOCKED);
  EXPECT_EQ(copy.mGetName(), "source");
  EXPECT_EQ(copy.mGetDescription(), "many spots");
  EXPECT_EQ(copy.m_operandId, 77);
  EXPECT_EQ(copy.m_qualitFactor, 3.5f);
  EXPECT_EQ(copy.m_sortRank, 4);
  EXPECT_EQ(copy.m_spotSetPK[2], 9);
  EXPECT_EQ(copy.m_symbolFormat, source.m_symbolFormat);
  EXPECT_TRUE(copy.mIsModified());
  EXPECT_FALSE(copy.m_loading);
  EXPECT_FALSE(copy.m_evaluated);
  EXPECT_FALSE(copy.m_flaggedSpots);
  EXPECT_EQ(spots(copy), spots(source));
  // The copy owns a list of its own: the addresses differ, and removing spot 1 from the copy
  // leaves it in the source.
  EXPECT_NE(copy.mGetSpotListBegin(), source.mGetSpotListBegin());
  EXPECT_TRUE(copy.mContainsSpot(1));
  copy.mRemoveSpot(1);
  EXPECT_TRUE(source.mContainsSpot(1));

  ClusterAnalysisSet unlisted(&sets, false);
  // Assigning a set to itself has to get through without throwing.
  copy = static_cast<const TransferredAnalysisSet&>(copy);
  // Assigned through the base class, sets of different kinds can be copied. A source without a
  // list takes the target's list away, and its empty name replaces the old one.
  static_cast<AnalysisSet&>(copy) = unlisted;
  EXPECT_FALSE(copy.mHasSpotList());
  EXPECT_EQ(copy.mGetName(), "");
}

// A copy the heap cannot make room for throws before it changes anything.
TEST_F(AnalysisSetTest, FailedCopiesLeaveTheTargetWhole) {
  MatchSet& mset = mExperiment(10);
  AnalysisSetManager& sets = manager(mset);
  ClusterAnalysisSet source(&sets, true);
  for (int32_t i = 0; i < 5000; ++i) source.mAddSpot(i);
  source.mSetName("big");
  ClusterAnalysisSet target(&sets, true);
  target.mSetName("kept");
  target.mAddSpot(3);
  target.mAddSpot(1);
  // A heap held locked by someone else cannot grow.
  mm_set_locked(sets.mGetHeap(), 1, "test");
  EXPECT_FALSE(thrown_text([&] { target = source; }).empty());
  EXPECT_TRUE(sets.mGetHeap()->flags & MM_LOCKED);  // the holder's lock stays
  mm_set_locked(sets.mGetHeap(), 0, "test");
  EXPECT_EQ(target.mGetName(), "kept");
  EXPECT_EQ(spots(target), (std::vector<int32_t>{3, 1}));
  EXPECT_TRUE(target.m_loading);
  // The same assignment succeeds once the lock is gone, so the failed attempt left nothing in its
  // way.
  target = source;
  EXPECT_EQ(target.mGetSpotCount(), 5000u);
}

// A copy takes the other set's manager: its texts and list move into that
// manager's heap and follow that heap's moves from then on.
TEST_F(AnalysisSetTest, CopiesAcrossManagersFollowTheNewHeap) {
  MatchSet& first = mExperiment(10);
  MatchSet& second = mExperiment(10);
  mExperiment(10);  // behind the second heap, so that it moves when it grows
  ClusterAnalysisSet& source = mAdd<ClusterAnalysisSet>(second);
  source.mSetName("from the second");
  source.mAddSpot(8);
  {
    ClusterAnalysisSet target(&manager(first), true);
    target.mSetName("first's own");
    target = source;
    EXPECT_EQ(target.mGetManager(), &manager(second));
    char* base = manager(second).mGetHeap()->base;
    // The added spots start at 10 and so miss the 8 already there; all of them are new and the
    // second heap has to grow.
    for (int32_t i = 0; i < 20000; ++i) source.mAddSpot(i + 10);
    ASSERT_NE(manager(second).mGetHeap()->base, base);
    EXPECT_EQ(target.mGetName(), "from the second");
    EXPECT_EQ(spots(target), (std::vector<int32_t>{8}));
  }
  // The target has been destroyed by now, and giving up its texts and list in the shared heap must
  // leave the source's untouched.
  EXPECT_EQ(source.mGetName(), "from the second");
}

TEST_F(AnalysisSetTest, NewIdsUsedInTheTreeAreDrawnAgain) {
  MatchSet& child = mExperiment(10);
  MatchSet& parent = mExperiment(10);
  mAddMember(parent, child.mGetGelSpots(0), {}, &child);
  TrendAnalysisSet& below = mAdd<TrendAnalysisSet>(child);
  below.m_setId = 500;
  TrendAnalysisSet& here = mAdd<TrendAnalysisSet>(parent);
  here.m_setId = 600;
  // 0 is not accepted as an id, 500 is taken in the child and 600 in the parent, so 700 is the
  // first that fits. The deque being empty afterwards shows that exactly four draws were made.
  std::deque<int64_t> draws{0, 500, 600, 700};
  // Each call uses up one value of the deque, which is captured by reference, so it must hold a
  // value for every draw the manager makes.
  manager(parent).mSetIdSource([&] {
    int64_t id = draws.front();
    draws.pop_front();
    return id;
  });
  TrendAnalysisSet& fresh = mAdd<TrendAnalysisSet>(parent);
  fresh.mAssignNewId();
  EXPECT_EQ(fresh.m_setId, 700);
  EXPECT_TRUE(draws.empty());
  // A set keeps its own id when drawn again for itself.
  draws = {700};
  fresh.mAssignNewId();
  EXPECT_EQ(fresh.m_setId, 700);
}

TEST_F(AnalysisSetTest, TransferredSetsMapUpWithoutDuplicates) {
  MatchSet& child = mExperiment(12);
  MatchSet& parent = mExperiment(8);
  parent.m_treelevel = 2;
  // Parent master spot i is matched to child master spot j.
  mAddMember(parent, child.mGetGelSpots(0), {{0, 5}, {1, 3}, {2, 7}}, &child);
  TrendAnalysisSet& source = mAdd<TrendAnalysisSet>(child);
  source.m_setId = 41;
  // A raw list with a duplicate, as a file written elsewhere might hold.
  for (int32_t spot : {7, 9, 5, 7, 3}) source.m_spotList->mAppend(spot);

  TransferredAnalysisSet& up = mAdd<TransferredAnalysisSet>(parent);
  up.m_operandId = 41;
  up.m_loading = false;
  // Resolving finds the source in the child by its id, 41, and has to come before the evaluation
  // that maps its spots.
  ASSERT_TRUE(up.mResolveOperands(false));
  up.mEvaluate();
  // In source order, 7 maps to 2, 9 is dropped, 5 maps to 0, the second 7 is a duplicate and 3
  // maps to 1.
  EXPECT_EQ(spots(up), (std::vector<int32_t>{2, 0, 1}));  // 9 has no match up
  EXPECT_TRUE(up.mIsModified());

  // With set 41 gone the operand no longer resolves, and the next evaluation empties the list
  // instead of keeping the spots mapped before.
  manager(child).mDeleteSet(&source, true);
  EXPECT_FALSE(up.mResolveOperands(false));
  up.mEvaluate();
  EXPECT_EQ(up.mGetSpotCount(), 0u);
}

TEST_F(AnalysisSetTest, MemberSpotsFlagsAndQuantities) {
  MatchSet& mset = mExperiment(6);
  GelSpots* gel = mGel(5);
  mAddMember(mset, gel, {{0, 4}, {2, 1}, {3, 0}});
  // The gel spots get 10, 20, 30, 40 and 50, so the matched spots 4 and 1 contribute 50 and 20 to
  // the sum below.
  for (int i = 0; i < 5; ++i) gel->bstdpm[i] = float(10 * (i + 1));
  ClusterAnalysisSet& set = mAdd<ClusterAnalysisSet>(mset);
  for (int32_t spot : {0, 1, 2, 40}) set.mAddSpot(spot);

  int count = -1;
  // Spots 0 and 2 are matched (to 4 and 1); 1 is not; 40 is past the master.
  EXPECT_DOUBLE_EQ(set.mSumMemberQuantities(1, &count), 50.0 + 20.0);
  EXPECT_EQ(count, 2);
  // The experiment has one member, so index 2 names none: the sum is 0 and the count is written
  // back as 0, not left at 2.
  EXPECT_DOUBLE_EQ(set.mSumMemberQuantities(2, &count), 0.0);
  EXPECT_EQ(count, 0);

  GelSpots* master = mset.mGetGelSpots(0);
  // Spot 5 is outside the set but carries the flag beforehand. Flagging must take it away there
  // and leave the other bit, 0x400, alone.
  master->set[5] = 0x100000 | 0x400;
  set.mFlagMasterSpots(0x100000);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ((master->set[i] & 0x100000) != 0, i == 0 || i == 1 || i == 2) << i;
  EXPECT_EQ(master->set[5], 0x400u);

  EXPECT_FALSE(set.mHasFlaggedMemberSpots());
  // Gel spot 1 is the partner of master spot 2, which makes it a member spot of the set.
  gel->set[1] |= kAsetExcisedSpotBit;
  EXPECT_TRUE(set.mHasFlaggedMemberSpots());
  gel->set[1] &= ~kAsetExcisedSpotBit;
  EXPECT_TRUE(set.mHasFlaggedMemberSpots());  // kept until copied
  ClusterAnalysisSet copy(&manager(mset), true);
  // The copy does not take over the remembered answer; it looks at the gel again, where the bit is
  // now off.
  copy = set;
  EXPECT_FALSE(copy.mHasFlaggedMemberSpots());
}

TEST_F(AnalysisSetTest, InstalledExperimentsKeepTheirSetsInAManager) {
  // The services have to be installed before the experiment is asked for its sets. The inner block
  // ends the experiment before they are removed again.
  analysis_install_services();
  {
    MatchSet mset(false);
    ExperimentAnalysisSets* view = mset.mGetAnalysisSets();
    AnalysisSetManager* sets = aset_manager_of(&mset);
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(view, sets);
    auto set = std::make_unique<ClusterAnalysisSet>(sets, true);
    set->mAddSpot(4);
    set->mAddSpot(2);
    sets->mAddSet(std::move(set));
    ASSERT_EQ(view->mCount(), 1);
    ASSERT_NE(view->mSpotList(0), nullptr);
    EXPECT_EQ(*view->mSpotList(0), (std::vector<int32_t>{4, 2}));
    // The set was filled while still loading, and handing it over does not mark the manager
    // either.
    EXPECT_FALSE(view->mModified());
  }
  analysis_uninstall_services();
  MatchSet plain(false);
  EXPECT_EQ(aset_manager_of(&plain), nullptr);
  // Asking for the sets without the services must not bring a manager into being.
  plain.mGetAnalysisSets();
  EXPECT_EQ(aset_manager_of(&plain), nullptr);
}

TEST_F(AnalysisSetTest, OperandsNameTheirGelsAndForgetThem) {
  MatchSet& mset = mExperiment(4);
  GelSpots* gel = mGel(4);
  mAddMember(mset, gel, {});
  ClusterAnalysisSet set(&manager(mset), true);
  AnalysisSetOperand operand(manager(mset).mGetHeap(), 1, gel->m_gspId);
  operand.mSetName("member one");
  EXPECT_EQ(operand.mGetName(), "member one");
  EXPECT_EQ(operand.m_name, "");
  // This call resolves the operand to its gels, so it has to precede the question about a single
  // gel.
  EXPECT_TRUE(set.mOperandHasGels(operand));
  EXPECT_TRUE(operand.mHasMemberGel(gel));
  AnalysisSetOperand copy(manager(mset).mGetHeap());
  copy = operand;
  EXPECT_EQ(copy.mGetName(), "member one");
  // The copy has the gel without being resolved itself, because the assignment carries the
  // resolved gels along.
  EXPECT_TRUE(copy.mHasMemberGel(gel));
  AnalysisSetOperand nothing(manager(mset).mGetHeap(), 1, 123456);
  EXPECT_FALSE(set.mOperandHasGels(nothing));
}

// A kind with one operand, as the kinds with operands keep theirs.
class OneOperandSet : public ReadOnlyAnalysisSet {
 public:
  // The operand is built on the manager's heap, so the owner must not be null.
  OneOperandSet(AnalysisSetManager* owner, bool list)
      : ReadOnlyAnalysisSet(owner, ASET_ARBITRARY, list), m_operand(owner->mGetHeap()) {}
  // Called when the experiment's members change, so that the operand does not hold on to gels that
  // may be gone.
  void mClearOperandMembers() override { m_operand.mClearMembers(); }
  // The base class moves the set's own texts and list. The operand keeps its name in the same heap
  // and has to be moved too, or it would still point to the old place.
  void mRebase(void* newBase, void* oldBase) override {
    AnalysisSet::mRebase(newBase, oldBase);
    m_operand.mRebase(newBase, oldBase);
  }
  AnalysisSetOperand m_operand;
};

TEST_F(AnalysisSetTest, MemberChangesDropTheOperandsGels) {
  MatchSet& mset = mExperiment(4);
  GelSpots* gel = mGel(4);
  mAddMember(mset, gel, {});
  // Both sets are locals built on the manager and not added to it, yet each has to hear of member
  // changes.
  OneOperandSet stored(&manager(mset), true);
  OneOperandSet working(&manager(mset), true);
  for (OneOperandSet* set : {&stored, &working}) {
    set->m_operand.m_kind = 1;
    set->m_operand.m_id = gel->m_gspId;
    ASSERT_TRUE(set->mOperandHasGels(set->m_operand));
  }
  // The gel is reloaded as another object under the same id.
  GelSpots* reloaded = mGel(4);
  reloaded->m_gspId = gel->m_gspId;
  // The member's gel is swapped by writing the field, so the change is announced by the call that
  // follows.
  mset.mGetMember(1)->m_gsp = reloaded;
  mset.mMembersChanged();
  for (OneOperandSet* set : {&stored, &working}) {
    // The order matters: mOperandHasGels resolves the operand again, so the check that it was
    // dropped has to come first.
    EXPECT_FALSE(set->m_operand.mIsResolved());
    EXPECT_TRUE(set->mOperandHasGels(set->m_operand));
    EXPECT_TRUE(set->m_operand.mHasMemberGel(reloaded));
    EXPECT_FALSE(set->m_operand.mHasMemberGel(gel));
  }
  // A member removed from the experiment leaves no gel behind.
  mset.mRemoveMember(1, true, false);
  for (OneOperandSet* set : {&stored, &working}) {
    EXPECT_FALSE(set->m_operand.mIsResolved());
    EXPECT_FALSE(set->m_operand.mHasMemberGel(reloaded));
  }
}

}  // namespace
