/*
 * Exercises the manager that keeps an experiment's analysis sets: making, finding, evaluating,
 * replacing, listing and deleting them. Each test builds its experiments, takes their managers,
 * makes sets through them and compares the spot lists, flags and messages that result. Sets name
 * their operands by id rather than by pointer, so many of the checks turn on what an id still
 * resolves to after a set was deleted, overwritten in place or brought up from a lower level.
 * Answers to alerts have to be supplied before the call that raises them, while notices pile up in
 * messages_ until a test clears them.
 */
#include "analysis/analysis_set_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/experiment_sets.h"
#include "analysis/operand_sets.h"
#include "analysis/tests/analysis_fixture.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"

namespace {

// The helpers hand back references to sets that live in the manager. A test that needs an id after
// the set is overwritten copies the id first, as SavedSpotsReplaceASetInPlace does.
class AnalysisSetManagerTest : public AnalysisSetTest {
 protected:
  // An arbitrary set holding the spots, as picked by hand.
  static ArbitraryAnalysisSet& picked(AnalysisSetManager& sets, const std::string& name,
                                      const std::vector<int32_t>& spotList) {
    // A new set starts with m_loading on and this helper leaves it on, so a test that watches the
    // modified marks has to turn it off itself.
    ArbitraryAnalysisSet* set = sets.mCreateArbitrarySet();
    set->mSetName(name);
    for (int32_t spot : spotList) set->mAddSpot(spot);
    return *set;
  }
  static BooleanAnalysisSet& combined(AnalysisSetManager& sets, const std::string& name, int32_t method,
                                      const std::vector<const AnalysisSet*>& operands) {
    BooleanAnalysisSet* set = sets.mCreateBooleanSet();
    set->mSetName(name);
    set->m_method = method;
    // Ids go straight into the operand list, past the checks of mAddOperandSet, so incomplete
    // operand lists can be built without an alert. The order counts: the first operand is A and
    // the second is B.
    for (const AnalysisSet* operand : operands) set->m_operandIdList->mAppend(operand->m_setId);
    return *set;
  }
};

TEST_F(AnalysisSetManagerTest, NewSetsOfEveryKind) {
  MatchSet& mset = mExperiment(10);
  AnalysisSetManager& sets = manager(mset);
  // The braces of the array evaluate the create calls from top to bottom, so case i is also the
  // set at list index i. The loop and the casts by index further down rely on that order.
  struct Case {
    AnalysisSet* set;
    int32_t kind;
    int32_t operandType;
  } cases[] = {
      {sets.mCreateArbitrarySet(), ASET_ARBITRARY, SpotQuanTypes::SQ_OPERAND_GELS},
      {sets.mCreateBooleanSet(), ASET_BOOLEAN, SpotQuanTypes::SQ_OPERAND_ANALYSIS_SETS},
      {sets.mCreateMatchingSet(), ASET_MATCHING, SpotQuanTypes::SQ_OPERAND_GELS},
      {sets.mCreateQualitativeSet(), ASET_QUALITATIVE, SpotQuanTypes::SQ_OPERAND_GELS},
      {sets.mCreateQuantitativeSet(), ASET_QUANTITATIVE, SpotQuanTypes::SQ_OPERAND_GELS},
      {sets.mCreateStatisticalSet(), ASET_STATISTICAL, SpotQuanTypes::SQ_OPERAND_REPLICATES},
      {sets.mCreateTransferredSet(), ASET_TRANSFERRED, SpotQuanTypes::SQ_OPERAND_ANALYSIS_SETS},
  };
  std::set<int64_t> ids;
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.set->m_setType, c.kind);
    EXPECT_EQ(c.set->m_oprndType, c.operandType);
    EXPECT_GT(c.set->m_setId, 0);
    // insert() reports false for a value already present, so this fails if two kinds were ever
    // given the same id.
    EXPECT_TRUE(ids.insert(c.set->m_setId).second);
    EXPECT_GT(c.set->m_createDate, 1600000000u);
    EXPECT_TRUE(c.set->m_loading);
    EXPECT_TRUE(c.set->mHasSpotList());
    EXPECT_EQ(sets.mGetSet(i), c.set);
    // Each kind was made exactly once. The check is an ASSERT because the next line indexes the
    // list, which must not be empty.
    ASSERT_EQ(sets.mGetKindSets(c.kind).size(), 1u);
    EXPECT_EQ(sets.mGetKindSets(c.kind)[0], c.set);
  }
  // Seven sets fill indexes 0 to 6; one past the end gives null rather than a failure.
  EXPECT_EQ(sets.mGetSet(7), nullptr);
  // The kinds' own starting values.
  EXPECT_EQ(static_cast<QualitativeAnalysisSet*>(cases[3].set)->m_method, 1);
  EXPECT_EQ(static_cast<QuantitativeAnalysisSet*>(cases[4].set)->m_upperFactor, 2.0f);
  auto* stat = static_cast<StatisticalAnalysisSet*>(cases[5].set);
  EXPECT_EQ(stat->m_method, 1);
  EXPECT_EQ(stat->m_significance, 1);
  EXPECT_EQ(stat->m_scaleSpots, 1);
  EXPECT_EQ(stat->m_preFilter, 1);
  EXPECT_EQ(stat->m_signifCutoffFrac, 0.5f);
  EXPECT_EQ(sets.m_markMode, ASET_MARK_ALL_GELS);
  EXPECT_EQ(sets.m_textFormat, CGspTextFormat(1, 1, 0, 202, 201));
}

TEST_F(AnalysisSetManagerTest, LookupsByNameAndId) {
  MatchSet& child = mExperiment(6);
  MatchSet& parent = mExperiment(6);
  // The member needs no matched spots here: only the link to the child experiment matters for
  // finding sets below.
  mAddMember(parent, child.mGetGelSpots(0), {}, &child);
  AnalysisSetManager& top = manager(parent);
  ArbitraryAnalysisSet& up = picked(top, "Up", {1});
  ArbitraryAnalysisSet& up2 = picked(top, "up", {2});
  ArbitraryAnalysisSet& below = picked(manager(child), "Below", {3});

  // Names compare without regard to case, so "Up" and "up" both fit and the first in list order
  // wins. The second argument is the id of a set to pass over, and 0 passes over none.
  EXPECT_EQ(top.mFindSetByName("UP", 0), &up);
  EXPECT_EQ(top.mFindSetByName("UP", up.m_setId), &up2);
  EXPECT_EQ(top.mFindSetByName("UP", up2.m_setId), &up);
  EXPECT_EQ(top.mFindSetByName("Down", 0), nullptr);

  EXPECT_EQ(top.mFindSetById(up.m_setId, false), &up);
  // Zero and negative ids find nothing, even when the lookup may go down to lower levels.
  EXPECT_EQ(top.mFindSetById(0, true), nullptr);
  EXPECT_EQ(top.mFindSetById(-up.m_setId, true), nullptr);
  // Below only from a higher-level experiment.
  EXPECT_EQ(top.mFindSetById(below.m_setId, true), nullptr);
  // Raising the tree level is what opens the way down; the same call with the same id found
  // nothing just above.
  parent.m_treelevel = 2;
  // This also shows that the two managers gave out different ids: a shared number would have found
  // one of the parent's own sets.
  EXPECT_EQ(top.mFindSetById(below.m_setId, false), nullptr);
  EXPECT_EQ(top.mFindSetById(below.m_setId, true), &below);
}

// Sets evaluated in every order they may stand in the list: each after the
// sets it uses, and a ring of sets that use each other ends the
// evaluation with those sets emptied and named as invalid.
TEST_F(AnalysisSetManagerTest, ChainsAndRings) {
  using Ids = std::vector<std::string>;
  // Operands are given by name because ids exist only once the sets are made. Boolean sets in the
  // rings also get starting spots, so that an empty result proves they were cleared and not just
  // left alone.
  struct Set {
    std::string name;
    int32_t method;  // -1: an arbitrary set of the spots
    std::vector<int32_t> spots;
    Ids operands;
  };
  struct Case {
    const char* what;
    std::vector<Set> sets;  // in list order
    // Only the sets worth checking are listed; one left out here is not compared.
    std::map<std::string, std::vector<int32_t>> expected;
    // Names in list order, covering the ring and also sets that merely build on it: Z uses S, S
    // uses itself, and both are invalid.
    Ids invalid;
  };
  const int U = BooleanAnalysisSet::BOOL_UNION, I = BooleanAnalysisSet::BOOL_INTERSECTION,
            D = BooleanAnalysisSet::BOOL_A_BUT_NOT_B;
  // In the first case C is {1,2,3} and {2,3,4} intersected, {2,3}, and D adds E's 7 to give
  // {2,3,7}. D stands first in the list, so working in plain list order would read C while still
  // empty and give {7}.
  const Case cases[] = {
      {"a chain listed backwards",
       {{"D", U, {}, {"C", "E"}}, {"C", I, {}, {"A", "B"}}, {"A", -1, {1, 2, 3}, {}}, {"B", -1, {2, 3, 4}, {}},
        {"E", -1, {7}, {}}},
       {{"C", {2, 3}}, {"D", {2, 3, 7}}},
       {}},
      {"a chain listed forwards",
       {{"A", -1, {1, 2, 3}, {}}, {"B", -1, {2, 3, 4}, {}}, {"C", D, {}, {"A", "B"}}, {"D", D, {}, {"C", "B"}}},
       {{"C", {1}}, {"D", {1}}},
       {}},
      {"four sets deep",
       {{"S4", U, {}, {"S3", "A"}}, {"S3", U, {}, {"S2", "A"}}, {"S2", U, {}, {"S1", "A"}}, {"S1", U, {}, {"A", "B"}},
        {"A", -1, {5}, {}}, {"B", -1, {6}, {}}},
       {{"S1", {5, 6}}, {"S4", {5, 6}}},
       {}},
      {"two sets that use each other",
       {{"A", -1, {1, 2}, {}}, {"X", U, {9}, {"Y", "A"}}, {"Y", U, {8}, {"X", "A"}}},
       {{"X", {}}, {"Y", {}}, {"A", {1, 2}}},
       {"X", "Y"}},
      {"a set that uses itself, and one built on it",
       {{"A", -1, {1}, {}}, {"Z", U, {4}, {"S", "A"}}, {"S", U, {3}, {"S", "A"}}, {"B", -1, {2}, {}},
        {"C", U, {}, {"A", "B"}}},
       {{"S", {}}, {"Z", {}}, {"C", {1, 2}}},
       {"Z", "S"}},
      {"a ring of three beside a chain",
       {{"R1", U, {1}, {"R3", "A"}}, {"C", I, {}, {"A", "B"}}, {"R2", U, {1}, {"R1", "A"}},
        {"R3", U, {1}, {"R2", "A"}}, {"A", -1, {1, 2}, {}}, {"B", -1, {2}, {}}},
       {{"C", {2}}, {"R1", {}}, {"R2", {}}, {"R3", {}}},
       {"R1", "R2", "R3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh experiment for each case keeps the sets and names of one case out of the next.
    MatchSet& mset = mExperiment(12);
    AnalysisSetManager& sets = manager(mset);
    std::map<std::string, AnalysisSet*> byName;
    for (const Set& s : c.sets) {
      AnalysisSet* made = s.method < 0 ? static_cast<AnalysisSet*>(sets.mCreateArbitrarySet())
                                       : static_cast<AnalysisSet*>(sets.mCreateBooleanSet());
      made->mSetName(s.name);
      for (int32_t spot : s.spots) made->mAddSpot(spot);
      if (s.method >= 0) static_cast<BooleanAnalysisSet*>(made)->m_method = s.method;
      byName[s.name] = made;
    }
    // Operands are linked in a second pass, since a set may use one that stands later in the list,
    // or itself. The cast holds because only Boolean entries in the table have operands.
    for (const Set& s : c.sets)
      for (const std::string& operand : s.operands)
        static_cast<BooleanAnalysisSet*>(byName[s.name])->m_operandIdList->mAppend(byName[operand]->m_setId);
    sets.mEvaluateAll();
    for (const auto& [name, expected] : c.expected) EXPECT_EQ(spots(*byName[name]), expected) << name;
    EXPECT_EQ(sets.mInvalidSetNames(), c.invalid);
    if (!c.invalid.empty()) {
      EXPECT_FALSE(sets.mValidateSets(nullptr));
      std::string detail;
      // The refusal puts each invalid name on its own line, in the order of mInvalidSetNames.
      for (const std::string& name : c.invalid) detail += "\n" + name;
      EXPECT_EQ(messages_.texts, std::vector<std::string>{"Invalid Analysis Sets found." + detail});
      // The texts outlive the loop body; left in place, they would spoil the comparison in the
      // next case with invalid sets.
      messages_.texts.clear();
    } else {
      EXPECT_TRUE(sets.mValidateSets(nullptr));
    }
  }
}

TEST_F(AnalysisSetManagerTest, BooleanMethods) {
  // With A = {1,2,3}, B = {2,3,4} and C = {3,9}, method 1 leaves {4} and method 4 leaves {1,4}.
  // "In A but not B" with three operands gives nothing, although taking both B and C from A would
  // leave 1. A single operand and an unknown method give an empty set too.
  struct Case {
    int32_t method;
    int operands;
    std::vector<int32_t> expected;
    const char* name;
  } cases[] = {
      {0, 2, {2, 3}, "Intersection"},
      {1, 2, {4}, "Not in A but in B"},
      {2, 2, {1}, "In A but not B"},
      {3, 2, {1, 2, 3, 4}, "Union"},
      {4, 2, {1, 4}, "In only A or only B"},
      {2, 3, {}, "In A but not B"},
      {3, 3, {1, 2, 3, 4, 9}, "Union"},
      {0, 3, {3}, "Intersection"},
      {7, 2, {}, "<unknown>"},
      {3, 1, {}, "Union"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " of " + std::to_string(c.operands));
    MatchSet& mset = mExperiment(12);
    AnalysisSetManager& sets = manager(mset);
    ArbitraryAnalysisSet& a = picked(sets, "A", {3, 1, 2, 40});  // 40 is past the master
    ArbitraryAnalysisSet& b = picked(sets, "B", {4, 2, 3});
    ArbitraryAnalysisSet& third = picked(sets, "C", {9, 3});
    std::vector<const AnalysisSet*> operands = {&a, &b, &third};
    // Cuts the list to its first two or three operands, or to A alone, as the case asks.
    operands.resize(std::size_t(c.operands));
    BooleanAnalysisSet& set = combined(sets, "Both", c.method, operands);
    // Only the Boolean set is told to evaluate: the picked operands already hold their spots,
    // including A's 40, which must not reach the result.
    set.mEvaluate();
    EXPECT_EQ(spots(set), c.expected);
    EXPECT_EQ(set.mGetMethodName(), c.name);
  }
  // The description names every operand, a deleted one as unknown.
  MatchSet& mset = mExperiment(12);
  AnalysisSetManager& sets = manager(mset);
  ArbitraryAnalysisSet& a = picked(sets, "Up", {1});
  ArbitraryAnalysisSet& b = picked(sets, "Down", {2});
  BooleanAnalysisSet& set = combined(sets, "Either", 3, {&a, &b});
  EXPECT_TRUE(set.mHasOperandSet(a.m_setId));
  sets.mDeleteSet(&b, true);
  // The deleted set's id stays in the operand list, so resolving fails. Evaluation then empties
  // the set instead of falling back to the union of what is left, which would be {1}.
  EXPECT_FALSE(set.mResolveOperands(false));
  set.mEvaluate();
  EXPECT_EQ(set.mGetSpotCount(), 0u);
  std::vector<std::string> lines;
  set.mGetDescriptionText(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Name: Either", "Type: Boolean Analysis Set", "Method: Union",
                                             "Operand A: Up", "Operand B: <unknown>"}));
  // Adding refuses the set itself and one listed already.
  alert_answers::answer_next(0);
  // Both refusals raise an alert, so each call needs an answer set up before it.
  EXPECT_FALSE(set.mAddOperandSet(set.m_setId, nullptr));
  alert_answers::answer_next(0);
  EXPECT_FALSE(set.mAddOperandSet(a.m_setId, nullptr));
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{"This analysis set is the current set.",
                                                               "This analysis set is already selected."}));
}

TEST_F(AnalysisSetManagerTest, EvaluationMarksOnlyChangedSpots) {
  MatchSet& mset = mExperiment(12);
  AnalysisSetManager& sets = manager(mset);
  ArbitraryAnalysisSet& a = picked(sets, "A", {1, 2, 3});
  ArbitraryAnalysisSet& b = picked(sets, "B", {3, 4});
  BooleanAnalysisSet& both = combined(sets, "U", BooleanAnalysisSet::BOOL_UNION, {&a, &b});
  // Sets fresh from the manager count as loading, and evaluation does not mark those. Without this
  // step the later check for a mark could not succeed.
  for (AnalysisSet* s : {static_cast<AnalysisSet*>(&a), static_cast<AnalysisSet*>(&b),
                         static_cast<AnalysisSet*>(&both)})
    s->m_loading = false;
  // The same spots in another order are no change.
  for (int32_t spot : {4, 2, 1, 3}) both.mAddSpot(spot);
  for (auto* s : {static_cast<AnalysisSet*>(&a), static_cast<AnalysisSet*>(&b), static_cast<AnalysisSet*>(&both)})
    s->m_modified = false;
  // The manager has a flag of its own besides those of the sets; both levels start clear so that a
  // mark seen later comes from the evaluation.
  sets.m_modified = false;
  sets.mEvaluateAll();
  EXPECT_EQ(spots(both), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_FALSE(both.mIsModified());
  EXPECT_FALSE(sets.mIsModified());
  // Another spot is one.
  b.mAddSpot(5);
  // With b's own mark cleared again, the mark expected on the union can only come from its
  // recalculated spots, now with 5 added.
  b.m_modified = false;
  sets.mEvaluateAll();
  EXPECT_TRUE(both.mIsModified());
  // A set still loading is never marked.
  both.m_modified = false;
  // Loading holds back the mark, not the work: the union still loses 5 and returns to {1,2,3,4}.
  both.m_loading = true;
  b.mRemoveSpot(5);
  b.m_modified = false;
  sets.mEvaluateAll();
  EXPECT_EQ(spots(both), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_FALSE(both.mIsModified());
  // Deleting with notice marks the manager.
  sets.mDeleteSet(&b, true);
  EXPECT_TRUE(sets.mIsModified());
}

// Arbitrary and matching sets worked out from the matches: master spots
// 0..7, members 1 and 2.
TEST_F(AnalysisSetManagerTest, SpotsFromTheMatches) {
  MatchSet& mset = mExperiment(8);
  GelSpots* master = mset.mGetGelSpots(0);
  GelSpots* one = mGel(8);
  GelSpots* two = mGel(8);
  // Each pair is a master spot and its partner in the member; the numbers differ in member 2,
  // where master 2 is matched to spot 4.
  mAddMember(mset, one, {{0, 0}, {1, 1}, {2, 2}, {5, 5}});
  mAddMember(mset, two, {{0, 3}, {2, 4}, {6, 6}});
  one->set[2] |= GSP_SATURATED;
  two->set[6] |= GSP_SATURATED;
  two->set[4] &= ~GSP_VALID;  // master 2's partner in member 2 is not in use
  master->set[5] &= ~GSP_VALID;
  AnalysisSetManager& sets = manager(mset);

  // Matches count only where the member's spot is in use, so master 2 drops out of "all in member
  // 2" and counts as unique to member 1. Master 5 is left out of the matching sets because the
  // master spot itself is not in use. Picked spots keep their order, {7,1}, while the other
  // methods replace the starting spots. An unmatched limit of 5 still does not let in spots 3, 4
  // and 7, which have no match at all.
  struct Case {
    const char* what;
    int kind;  // ASET_ARBITRARY or ASET_MATCHING
    int32_t method;
    const GelSpots* operand;
    int32_t unmatched;
    std::vector<int32_t> start;
    std::vector<int32_t> expected;
  } cases[] = {
      {"picked: spots not in use go", ASET_ARBITRARY, 0, nullptr, 0, {7, 5, 1, 30}, {7, 1}},
      {"all in member 1 (5 is matched, not in use in the master)", ASET_ARBITRARY, 1, one, 0, {}, {0, 1, 2, 5}},
      {"all in member 2", ASET_ARBITRARY, 1, two, 0, {3}, {0, 6}},
      {"saturated in some member", ASET_ARBITRARY, 3, nullptr, 0, {1}, {2, 6}},
      {"matched in every member", ASET_MATCHING, 1, nullptr, 0, {}, {0}},
      {"unique to member 1", ASET_MATCHING, 2, one, 0, {}, {1, 2}},
      {"unmatched in at most one", ASET_MATCHING, 3, nullptr, 1, {}, {0, 1, 2, 6}},
      {"unmatched count above the members", ASET_MATCHING, 3, nullptr, 5, {}, {0, 1, 2, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperandAnalysisSet* set = c.kind == ASET_ARBITRARY ? static_cast<OperandAnalysisSet*>(sets.mCreateArbitrarySet())
                                                       : static_cast<OperandAnalysisSet*>(sets.mCreateMatchingSet());
    set->m_method = c.method;
    // Each of the two kinds has its own m_operand, so the cast has to follow the kind the set was
    // created with. The method numbers also depend on the kind: 1 means "in the named member" for
    // one and "in every member" for the other.
    AnalysisSetOperand& operand = c.kind == ASET_ARBITRARY ? static_cast<ArbitraryAnalysisSet*>(set)->m_operand
                                                           : static_cast<MatchingAnalysisSet*>(set)->m_operand;
    if (c.operand) {
      operand.m_kind = SpotQuanTypes::SQ_OPERAND_GELS;
      operand.m_id = c.operand->m_gspId;
      operand.mSetName(c.operand == one ? "member one" : "member two");
    }
    if (c.kind == ASET_MATCHING) static_cast<MatchingAnalysisSet*>(set)->m_unMatchCount = c.unmatched;
    for (int32_t spot : c.start) set->mAddSpot(spot);
    ASSERT_TRUE(set->mResolveOperands(false));
    set->mEvaluate();
    EXPECT_EQ(spots(*set), c.expected);
    // A set that names no member depends on member 2 as well, even a hand-picked one; a set that
    // names member 1 does not.
    EXPECT_EQ(set->mDependsOnGel(two), c.operand == nullptr || c.operand == two);
  }
  // A member operand that names no gel resolves to nothing and empties.
  ArbitraryAnalysisSet* lost = sets.mCreateArbitrarySet();
  lost->mSetName("Lost");
  lost->m_method = 1;
  lost->m_operand.m_kind = SpotQuanTypes::SQ_OPERAND_GELS;
  lost->m_operand.m_id = 999;
  lost->m_operand.mSetName("gone gel");
  // A starting spot makes the empty result below meaningful, since the set would otherwise have
  // been empty from the beginning.
  lost->mAddSpot(3);
  alert_answers::answer_next(0);
  // Passing true reports the failure in an alert that lists the operand by its stored name; the
  // calls with false elsewhere only return the result.
  EXPECT_FALSE(lost->mResolveOperands(true));
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{"Unable to resolve operands in Analysis Set 'Lost'.\ngone gel"}));
  lost->mEvaluate();
  EXPECT_EQ(lost->mGetSpotCount(), 0u);
  // New gel ids reach the operands.
  sets.m_modified = false;
  // Replaces the id 999 in the operands with that of a real gel. The set resolves again, and the
  // manager counts as modified because its stored ids changed.
  sets.mRemapOperands(999, one->m_gspId);
  EXPECT_TRUE(lost->mResolveOperands(false));
  EXPECT_TRUE(sets.mIsModified());
}

// A higher-level experiment brings the sets of the experiments below up as
// transferred sets and drops those whose source went, with the Boolean
// sets built on them.
TEST_F(AnalysisSetManagerTest, SetsOfLowerLevelsComeUp) {
  MatchSet& child = mExperiment(10);
  MatchSet& parent = mExperiment(10);
  parent.m_treelevel = 2;
  // Pairs run from parent spot to child spot: 0 to 4, 1 to 5 and 2 to 6.
  mAddMember(parent, child.mGetGelSpots(0), {{0, 4}, {1, 5}, {2, 6}}, &child);
  AnalysisSetManager& below = manager(child);
  AnalysisSetManager& top = manager(parent);
  // Child spots 4 and 6 come up as parent spots 0 and 2; 9 has no partner in the parent and is
  // dropped.
  ArbitraryAnalysisSet& source = picked(below, "Spots", {4, 6, 9});
  ArbitraryAnalysisSet& other = picked(below, "Others", {5});
  ArbitraryAnalysisSet& local = picked(top, "Local", {1});

  top.mEvaluateAll();
  ASSERT_EQ(top.mGetKindSets(ASET_TRANSFERRED).size(), 2u);
  auto* up = static_cast<TransferredAnalysisSet*>(top.mGetKindSets(ASET_TRANSFERRED)[0]);
  EXPECT_EQ(up->mGetName(), "() Spots");  // the child has no item to name it
  // The operand is the id of a set in the child's manager, which is how a later evaluation can
  // tell that the source is gone or was already brought up.
  EXPECT_EQ(up->m_operandId, source.m_setId);
  EXPECT_FALSE(up->m_loading);
  EXPECT_EQ(spots(*up), (std::vector<int32_t>{0, 2}));
  // A second evaluation adds nothing.
  top.mEvaluateAll();
  EXPECT_EQ(top.mGetKindSets(ASET_TRANSFERRED).size(), 2u);

  // The union of {0,2} from below and the local {1} gives {0,1,2}.
  BooleanAnalysisSet& onTop = combined(top, "Both", BooleanAnalysisSet::BOOL_UNION, {up, &local});
  top.mEvaluateAll();
  EXPECT_EQ(spots(onTop), (std::vector<int32_t>{0, 1, 2}));
  // Deleting the source changes nothing above until the parent evaluates again. That evaluation
  // removes the transferred set and the union built on it, so up and onTop must not be used
  // afterwards.
  below.mDeleteSet(&source, true);
  top.mEvaluateAll();
  ASSERT_EQ(top.mGetKindSets(ASET_TRANSFERRED).size(), 1u);
  EXPECT_EQ(static_cast<TransferredAnalysisSet*>(top.mGetKindSets(ASET_TRANSFERRED)[0])->m_operandId, other.m_setId);
  EXPECT_TRUE(top.mGetKindSets(ASET_BOOLEAN).empty());
  EXPECT_EQ(top.mFindSetByName("Local", 0), &local);
}

// Flagged master spots kept as a set: a set of that name is overwritten in
// place, keeping its id, so a set built on it keeps its operand.
TEST_F(AnalysisSetManagerTest, SavedSpotsReplaceASetInPlace) {
  MatchSet& mset = mExperiment(10);
  AnalysisSetManager& sets = manager(mset);
  GelSpots* master = mset.mGetGelSpots(0);
  constexpr uint32_t kPicked = 0x100000;
  // The mask chooses the spots to keep. They are flagged as 8, 2, 5 but saved in ascending order,
  // {2,5,8}.
  for (int spot : {8, 2, 5}) master->set[spot] |= kPicked;
  ArbitraryAnalysisSet& first = picked(sets, "Before", {1});
  ArbitraryAnalysisSet& old = picked(sets, "Picks", {1, 3});
  BooleanAnalysisSet& onIt = combined(sets, "Union", BooleanAnalysisSet::BOOL_UNION, {&first, &old});
  // Copied now because the overwrite replaces the contents behind this reference.
  const int64_t oldId = old.m_setId;

  // No: nothing changes.
  alert_answers::answer_next(alert_answers::NO);
  // "PICKS" meets the existing "Picks" despite the case, and the question shows the stored name
  // and the old count of 2.
  EXPECT_EQ(aset_save_spots_as_set(&mset, kPicked, nullptr, "PICKS", "again"), nullptr);
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0],
            "Overwrite analysis set.\nThe analysis set 'Picks' (2 Spots) already exists.\n\n"
            "Do you want to overwrite existing analysis set?");
  EXPECT_EQ(sets.mFindSetById(oldId, false), &old);
  EXPECT_EQ(spots(old), (std::vector<int32_t>{1, 3}));

  // Yes: the contents go, the place and the id stay.
  alert_answers::answer_next(alert_answers::YES);
  ArbitraryAnalysisSet* saved = aset_save_spots_as_set(&mset, kPicked, nullptr, "Picks", "from the review");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{"Successfully created analysis set 'Picks'\nwith 3 spots."});
  EXPECT_EQ(saved->m_setId, oldId);
  EXPECT_EQ(sets.mGetSet(1), saved);
  EXPECT_EQ(sets.mGetSetCount(), 3);
  EXPECT_EQ(spots(*saved), (std::vector<int32_t>{2, 5, 8}));
  EXPECT_EQ(saved->mGetDescription(), "from the review");
  // Method 0 is the hand-picked one: evaluation keeps the saved spots instead of working them out
  // from the matches.
  EXPECT_EQ(saved->m_method, 0);
  // Unlike a set straight from mCreateArbitrarySet, a saved one is already out of loading, so its
  // changes can be marked.
  EXPECT_FALSE(saved->m_loading);
  EXPECT_TRUE(saved->mIsModified());
  // The union still holds the old id, which now leads to the new contents: {1} and {2,5,8}
  // together.
  ASSERT_TRUE(onIt.mResolveOperands(false));
  onIt.mEvaluate();
  EXPECT_EQ(spots(onIt), (std::vector<int32_t>{1, 2, 5, 8}));

  // A new name makes a new set; a name the workset refuses makes none.
  ArbitraryAnalysisSet* fresh = aset_save_spots_as_set(&mset, kPicked, nullptr, "Fresh", "");
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->m_setId, oldId);
  EXPECT_EQ(sets.mGetSet(3), fresh);
  // Drops the success notices gathered so far, so that front() is the message about the refused
  // name.
  messages_.texts.clear();
  EXPECT_EQ(aset_save_spots_as_set(&mset, kPicked, nullptr, "bad/name", ""), nullptr);
  ASSERT_FALSE(messages_.texts.empty());
  EXPECT_EQ(messages_.texts.front().substr(0, messages_.texts.front().find('\n')),
            "Sorry, the name 'bad/name' may not be used.");
  EXPECT_EQ(sets.mGetSetCount(), 4);

  // The experiment's own view keeps a set of another kind in place too.
  const int64_t unionId = onIt.m_setId;
  std::vector<int32_t> kept = {7, 6};
  // Returns the list index of the stored set. The Boolean union at index 2 turns into an arbitrary
  // set under the same id, with the spots sorted to {6,7}.
  const int index = sets.mStoreSpots("Union", "from the marks", kept);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(sets.mGetSet(2)->m_setType, ASET_ARBITRARY);
  EXPECT_EQ(sets.mGetSet(2)->m_setId, unionId);
  EXPECT_EQ(spots(*sets.mGetSet(2)), (std::vector<int32_t>{6, 7}));
  EXPECT_EQ(sets.mGetKindSets(ASET_BOOLEAN).size(), 0u);
}

TEST_F(AnalysisSetManagerTest, SelectionLists) {
  MatchSet& mset = mExperiment(10);
  AnalysisSetManager& sets = manager(mset);
  ArbitraryAnalysisSet& one = picked(sets, "One", {1});
  ArbitraryAnalysisSet& many = picked(sets, "Many", {1, 2, 3});
  ArbitraryAnalysisSet& none = picked(sets, "None", {});
  // One operand is too few for an intersection, so this set does not resolve and is missing from
  // the candidates below.
  BooleanAnalysisSet& broken = combined(sets, "Broken", 0, {&one});
  EXPECT_EQ(AnalysisSetManager::mSelectionText(one), "One (1 spot)");
  EXPECT_EQ(AnalysisSetManager::mSelectionText(many), "Many (3 spots)");
  EXPECT_EQ(AnalysisSetManager::mSelectionText(none), "None (0 spots)");
  // The ids passed in are left out of the choice. An empty set is still offered, since having no
  // spots does not make it invalid.
  EXPECT_EQ(sets.mSelectionCandidates({many.m_setId}), (std::vector<int64_t>{one.m_setId, none.m_setId}));

  // Only sets that do not resolve: nothing to choose.
  MatchSet& other = mExperiment(10);
  AnalysisSetManager& only = manager(other);
  // A Boolean set without operands is the only set here, so the dialog has nothing to offer and
  // returns null after a notice.
  combined(only, "Alone", 0, {});
  EXPECT_EQ(only.mSelectSetDialog(nullptr, {}), nullptr);
  EXPECT_EQ(messages_.texts, (std::vector<std::string>{"No analysis sets found."}));
  (void)broken;
}

TEST_F(AnalysisSetManagerTest, ExperimentQuestions) {
  MatchSet& mset = mExperiment(10);
  AnalysisSetManager& sets = manager(mset);
  // With no alert placement the question is answered silently; with one, the lack of sets is also
  // reported. Hence two calls but a single message.
  EXPECT_FALSE(aset_has_sets(&mset, nullptr));
  EXPECT_FALSE(aset_has_sets(&mset, &mset.m_alertPlacement));
  EXPECT_EQ(messages_.texts, (std::vector<std::string>{"This Experiment has no Analysis Sets."}));
  GelSpots* gel = mGel(10);
  mAddMember(mset, gel, {{1, 1}, {2, 2}});
  ArbitraryAnalysisSet& cut = picked(sets, "Cut", {1});
  picked(sets, "Kept", {2});
  // The bit is set on the member's spot, not on the master's. Cut is named because its master spot
  // 1 is matched to that spot, while Kept holds only master spot 2.
  gel->set[1] |= kAsetExcisedSpotBit;
  EXPECT_TRUE(aset_has_sets(&mset, nullptr));
  EXPECT_EQ(aset_count_sets(&mset), 2);
  EXPECT_EQ(aset_first_set(&mset), &cut);
  EXPECT_EQ(aset_find_set_by_name(&mset, "kept"), sets.mGetSet(1));
  EXPECT_EQ(aset_excised_set_names(&mset), (std::vector<std::string>{"Cut"}));

  alert_answers::answer_next(alert_answers::NO);
  // Answering No returns false and leaves both sets in place.
  EXPECT_FALSE(aset_delete_all_sets(&mset, "Really?", nullptr));
  EXPECT_EQ(aset_count_sets(&mset), 2);
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_TRUE(aset_delete_all_sets(&mset, "Really?", nullptr));
  // Deleting all sets takes the manager away as well, so sets and cut must not be used from here
  // on. Counting still works without a manager and gives 0.
  EXPECT_EQ(aset_manager_of(&mset), nullptr);
  EXPECT_EQ(aset_count_sets(&mset), 0);
}

}  // namespace
