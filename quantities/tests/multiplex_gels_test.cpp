// The multichannel setup: its entries and gel names, standards, member
// index and validation, the spot-to-spot factor and the pixel-volume ratio
// as the experiment's quantities use them, and the check of the spot
// normalisation with the sets it makes.
#include "quantities/multiplex_gels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "experiment/match_set_quantities.h"
#include "quantities/tests/quantity_experiment.h"

namespace {

using qtest::member_id;

// Analysis sets as the experiment sees them, kept in a list.
struct RecordedSets : ExperimentAnalysisSets {
  // One stored set. The spot lists hold master spot numbers, as the expected lists of the check
  // below show.
  struct Set {
    std::string name, description;
    std::vector<int32_t> spots;
  };
  // Public, so that a test can still read the recorded sets through a reference after the
  // experiment has taken ownership of the object.
  std::vector<Set> sets;
  int mCount() const override { return int(sets.size()); }
  // The pointer goes into the vector element, so it holds until the next store or delete moves the
  // elements.
  const std::vector<int32_t>* mSpotList(int i) const override { return &sets[std::size_t(i)].spots; }
  std::string mNameOf(int i) const override { return sets[std::size_t(i)].name; }
  // The id follows the position and is offset from it: index 0 gives 100. After a delete at 0, the
  // set that had id 101 answers to 100.
  int64_t mSetId(int i) const override { return 100 + i; }
  int mStoreSpots(const std::string& name, const std::string& description,
                  const std::vector<int32_t>& spots) override {
    // A name is held once: storing it again drops the earlier set and appends the new one. With
    // "a", "b" held, storing "a" leaves "b", "a" and returns 1, the index after the erase.
    std::erase_if(sets, [&](const Set& s) { return s.name == name; });
    sets.push_back({name, description, spots});
    return int(sets.size()) - 1;
  }
  // Later sets move down one place, so an index taken before a delete may name another set after
  // it.
  void mDeleteSetAt(int i) override { sets.erase(sets.begin() + i); }
};

// Follows one list of entries through assigning, renaming, replacing and removing. The steps build
// on each other, so the expected positions depend on the order of the calls above them.
TEST(MultiplexEntries, GelNamesCompareAsEachOperationSays) {
  MultiplexGelManager g;
  g.mAssignToGel({1, 2}, "Gel A");
  g.mAssignToGel({3}, "gel a");
  g.mAssignToGel({4, 5}, "gel b");
  EXPECT_TRUE(g.mIsModified());
  // "Gel A" and "gel a" count as two gels here, so members 1 and 3 can both be standards without
  // breaking the limit of one per gel.
  ASSERT_TRUE(g.mAssignStandards({1, 3, 4}, nullptr));
  // Standards and members go by the name with regard to case, the
  // position of a name without.
  EXPECT_EQ(g.mFindStandardOf(2), 0);
  // The answer is a position in the entry list, not a member id: member 3 is its own standard and
  // sits at index 2.
  EXPECT_EQ(g.mFindStandardOf(3), 2);
  EXPECT_EQ(g.mGetGelMembers("Gel A"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(g.mGetGelNames(), (std::vector<std::string>{"Gel A", "gel a", "gel b"}));
  EXPECT_EQ(g.mFindGelName("GEL A"), 0);
  EXPECT_EQ(g.mFindGelName("Gel C"), -1);

  // Renaming "gel a" to "Gel B" takes "Gel A" along and merges with
  // "gel b": of the three standards only the first in list order stays.
  g.mClearModified();
  // The old name is matched without regard to case, so entries 0 to 2 are renamed. Before the
  // merge, entries 0, 2 and 3 are standards.
  g.mRenameGel("gel a", "Gel B");
  EXPECT_TRUE(g.mIsModified());
  std::vector<std::string> names;
  std::vector<int> standards;
  for (const MultiplexMemberInfo& e : g.mEntries()) {
    names.push_back(e.m_gelName);
    standards.push_back(e.m_pooledGel);
  }
  // The entries of "gel b" keep their own spelling, though they now belong to the same gel as "Gel
  // B" for the count of standards.
  EXPECT_EQ(names, (std::vector<std::string>{"Gel B", "Gel B", "Gel B", "gel b", "gel b"}));
  EXPECT_EQ(standards, (std::vector<int>{1, 0, 0, 0, 0}));

  // A member already assigned takes the new gel and loses its standard.
  g.mAssignToGel({1}, "Gel C");
  EXPECT_EQ(g.mGetGelName(1), "Gel C");
  EXPECT_FALSE(g.mIsInternalStandard(1));
  EXPECT_EQ(g.mGetGelName(99), "");
  // A member without an entry gives the entry count, one past the last index, whereas an unknown
  // gel name gives -1. Callers must test for the right one.
  EXPECT_EQ(g.mFindStandardOf(99), g.mEntryCount());

  // The id changes in place: member 5 was the fifth entry, and 50 is found at the same index 4
  // with the list order kept.
  g.mReplaceGspId(5, 50);
  EXPECT_EQ(g.mFindMember(50), 4);
  g.mClearModified();
  // Neither id has an entry, so nothing changes and the setup must not be marked as modified.
  g.mRemoveMembers({98, 99});
  EXPECT_FALSE(g.mIsModified());
  // Id 50 is the entry that was 5 until the replacement. Of the five entries, those of 1, 3 and 4
  // remain.
  g.mRemoveMembers({2, 50});
  EXPECT_TRUE(g.mIsModified());
  EXPECT_EQ(g.mEntryCount(), 3);

  // Ratios outside the array are 0 and are not stored.
  g.mResetAverageRatios(3, 1.0f);
  // With three ratios, index 2 is the last valid one. The writes to 3 and -1 must neither grow the
  // array nor change a neighbour.
  g.mSetAverageRatio(2, 0.5f);
  g.mSetAverageRatio(3, 9.0f);
  g.mSetAverageRatio(-1, 9.0f);
  EXPECT_EQ(g.mGetAverageRatios(), (std::vector<float>{1, 1, 0.5f}));
  EXPECT_EQ(g.mGetAverageRatio(3), 0.0f);
  EXPECT_EQ(g.mGetAverageRatio(-2), 0.0f);

  // A copy is a setup of its own.
  MultiplexGelManager copy(g);
  EXPECT_EQ(copy.mEntries(), g.mEntries());
  EXPECT_EQ(copy.mGetAverageRatios(), g.mGetAverageRatios());
  EXPECT_EQ(copy.mIsModified(), g.mIsModified());
  // Adding to the copy must not reach the source, where looking up 77 still gives the entry count,
  // meaning not found.
  copy.mAssignToGel({77}, "x");
  EXPECT_EQ(g.mFindMember(77), g.mEntryCount());
}

// Gives the tests below a fixed experiment of two gels whose setup is owned by the experiment
// itself, as the quantity code expects to find it. Tests then damage one part of it and look at
// the result.
class MultiplexSetup : public qtest::QuantityExperimentTest {
 public:
  // Two physical gels of three channels: gel A (members 1-3, the standard
  // member 1, from which the master was made) and gel B (members 4-6, the
  // standard member 4).
  MultiplexGelManager& six(int spots = 8) {
    MatchSet& set = make(6, spots);
    auto setup = std::make_unique<MultiplexGelManager>();
    setup->mSetExperiment(&set);
    setup->mAssignToGel({member_id(1), member_id(2), member_id(3)}, "A");
    setup->mAssignToGel({member_id(4), member_id(5), member_id(6)}, "B");
    // The gels come first, because a standard can be given only to a member that already has an
    // entry in a gel.
    EXPECT_TRUE(setup->mAssignStandards({member_id(1), member_id(4)}, nullptr));
    // Taken before the move, which empties the unique_ptr. The object itself stays where it is, so
    // the reference remains valid while the experiment holds the setup.
    MultiplexGelManager& g = *setup;
    set.m_multichannel = std::move(setup);
    return g;
  }
};

TEST_F(MultiplexSetup, StandardsAreAssignedOnePerGelOrNotAtAll) {
  MultiplexGelManager& g = six();
  // A copy of the entries, to show that a refused assignment changes nothing.
  const auto before = g.mEntries();
  alert_answers::answer_next(0);
  // Members 2 and 3 both belong to gel A, so the request would give that gel two standards.
  EXPECT_FALSE(g.mAssignStandards({member_id(2), member_id(3)}, nullptr));
  alert_answers::answer_next(0);
  // Member 5 alone would be acceptable, but 12345 has no entry. The whole request is refused, and
  // member 5 does not become a standard either.
  EXPECT_FALSE(g.mAssignStandards({member_id(5), 12345}, nullptr));
  EXPECT_EQ(g.mEntries(), before);
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{"Can't assign more than one internal standards per gel.\n- gel 2 (A)\n- gel 3 (A)",
                                      "Assignment of internal standards failed.\nThe following members are not "
                                      "assigned to a gel:\n- \n"}));
  // A valid request replaces the standard of the gel concerned: in gel A it passes from member 1
  // to member 2.
  ASSERT_TRUE(g.mAssignStandards({member_id(2)}, nullptr));
  EXPECT_FALSE(g.mIsInternalStandard(member_id(1)));
  EXPECT_TRUE(g.mIsInternalStandard(member_id(2)));

  // Defaults: the preferred member where it belongs, else the gel's first.
  MultiplexGelManager d;
  d.mAssignToGel({1, 2}, "A");
  d.mAssignToGel({3, 4}, "B");
  d.mAssignToGel({5, 6}, "C");
  ASSERT_TRUE(d.mAssignStandards({6}, nullptr));
  // Gel A takes the preferred member 2, gel B does not hold it and takes its first member 3, and
  // gel C keeps member 6, which was already its standard.
  d.mAssignDefaultStandards(2);
  std::vector<int> flags;
  for (const MultiplexMemberInfo& e : d.mEntries()) flags.push_back(e.m_pooledGel);
  EXPECT_EQ(flags, (std::vector<int>{0, 1, 1, 0, 0, 1}));
}

TEST_F(MultiplexSetup, TheMemberIndexNamesEachMembersStandard) {
  // In the index the position is a member number, with the master at 0, and the value is the
  // member number of the standard to use, or -1 for none.
  MultiplexGelManager& g = six();
  g.mClearModified();
  g.mBuildMemberIndex(false);
  // The members of the master's own gel have no factor of their own.
  EXPECT_EQ(g.mGetMemberIndex(), (std::vector<int16_t>{1, -1, -1, -1, 4, 4, 4}));
  // The full index, as the pixel ratios need it, changes no switch.
  g.mBuildMemberIndex(true);
  EXPECT_EQ(g.mGetMemberIndex(), (std::vector<int16_t>{1, 1, 1, 1, 4, 4, 4}));
  EXPECT_FALSE(g.mIsPixelNormalizationEnabled());
  EXPECT_FALSE(g.mIsModified());
  // With pixel normalisation on, a build without the full option gives the full index too, since
  // the pixel ratios need the standard of the reference gel's members as well.
  g.mSetPixelNormalizationEnabled(true);
  g.mBuildMemberIndex(false);
  EXPECT_EQ(g.mGetMemberIndex(), (std::vector<int16_t>{1, 1, 1, 1, 4, 4, 4}));
  // A member in no gel, and no master.
  g.mRemoveMember(member_id(6));
  g.mBuildMemberIndex(false);
  EXPECT_EQ(g.mGetMemberIndex()[6], -1);
  // The master finds its gel through the member it was made from. An id of 0 names no member, so
  // slot 0 has no standard.
  spots(0)->from_gsp_id = 0;
  g.mBuildMemberIndex(false);
  EXPECT_EQ(g.mGetMemberIndex()[0], -1);
}

TEST_F(MultiplexSetup, ValidationMessagesInTheirOrder) {
  const std::string head = "Invalid Multichannel Experiment setup.\n";
  // Each shape breaks a sound setup in one way. Assigning member 4 to gel B again, for example,
  // clears its standard mark and leaves member 1 as the single standard.
  struct Case {
    const char* what;
    void (*shape)(MultiplexGelManager&);
    // Decides whether the master's gel must have a standard. With member 2 unmarked as the
    // master's source, no such rule can be seen from the names alone: the same shape fails with
    // true and passes with false.
    bool requireMaster;
    const char* message;  // empty: valid
  } cases[] = {
      {"two three-channel gels", [](MultiplexGelManager&) {}, true, ""},
      {"one standard", [](MultiplexGelManager& g) { g.mAssignToGel({member_id(4)}, "B"); }, false,
       "At least two internal standards are required to use\nthe spot-to-spot normalization."},
      {"no standard on the master's gel",
       [](MultiplexGelManager& g) { g.mAssignStandards({member_id(2)}, nullptr); }, true,
       "One of the internal standards must be assigned to the Master gel."},
      {"no standard on the master's gel, not required",
       [](MultiplexGelManager& g) { g.mAssignStandards({member_id(2)}, nullptr); }, false, ""},
      {"a gel of its standard alone",
       [](MultiplexGelManager& g) {
         // Both standards remain, but gel B is left with member 4 alone, its standard, and so has
         // no sample channel. It does not count as a multichannel gel.
         g.mAssignToGel({member_id(5), member_id(6)}, "A");
       },
       true, "At least two Multichannel gels are required to use\nthe spot-to-spot normalization."},
      {"spot-to-spot on without gels",
       [](MultiplexGelManager& g) {
         g.mRemoveMembers({member_id(1), member_id(2), member_id(3), member_id(4), member_id(5), member_id(6)});
         // An empty setup is valid by itself, as the next case shows. The switch makes it an
         // error, because normalisation is asked for with nothing to work on.
         g.mSetNormalizationEnabled(true);
       },
       true, "No gels are assigned to the Experiment Members."},
      {"no gels, spot-to-spot off",
       [](MultiplexGelManager& g) {
         g.mRemoveMembers({member_id(1), member_id(2), member_id(3), member_id(4), member_id(5), member_id(6)});
       },
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new experiment for each case, so that what one shape removes is back for the next.
    MultiplexGelManager& g = six();
    c.shape(g);
    // Filled beforehand, so that a valid setup passes only if the validation clears the text.
    std::string message = "stale";
    const bool valid = g.mValidate(c.requireMaster, message);
    EXPECT_EQ(valid, *c.message == 0);
    EXPECT_EQ(message, *c.message ? head + c.message : "");
  }
}

TEST_F(MultiplexSetup, EntriesOfNoMemberTakeNoPartAndStay) {
  MultiplexGelManager& g = six();
  // The wizard assigns gels the experiment does not hold yet.
  g.mAssignToGel({901, 902}, "C");
  ASSERT_TRUE(g.mAssignStandards({901}, nullptr));
  g.mClearModified();
  std::string message;
  std::vector<int64_t> strangers;
  // Ids without a member do not make the setup invalid. They are handed back through the optional
  // last argument, in entry order.
  EXPECT_TRUE(g.mValidate(true, message, &strangers));
  EXPECT_EQ(strangers, (std::vector<int64_t>{901, 902}));
  EXPECT_EQ(g.mEntryCount(), 8);
  EXPECT_FALSE(g.mIsModified());
  // They are named to the user, whatever the check then finds.
  EXPECT_EQ(g.mNotMembersText(), "- C (gel 0000000000000385)\n- C (gel 0000000000000386)\n");
  alert_answers::answer_next(0);
  EXPECT_TRUE(g.mReportNotMembers(nullptr));
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  // Ids are shown as sixteen hexadecimal digits: 901 is 3 * 256 + 8 * 16 + 5, hence 385.
  EXPECT_EQ(alert_answers::shown()[0],
            "Gels of the Multichannel setup are not Experiment Members.\nThe following gels of the Multichannel "
            "Experiment setup\nbelong to no Member of this Experiment.\nThey are kept, but take no part in the "
            "normalization:\n- C (gel 0000000000000385)\n- C (gel 0000000000000386)\n");
  alert_answers::shown().clear();
  // One answer for the report of the gels that are no members, then No to the question about
  // making sets.
  qtest::answer_in_turn({0, alert_answers::NO});
  g.mCheckSpotNormalization(nullptr);
  ASSERT_EQ(alert_answers::shown().size(), 2u);
  EXPECT_EQ(alert_answers::shown()[0].rfind("Gels of the Multichannel setup are not Experiment Members.", 0), 0u);
  EXPECT_EQ(g.mEntryCount(), 8);
  alert_answers::shown().clear();
  // A standard of no member counts for nothing.
  g.mAssignToGel({member_id(4)}, "B");
  // Assigning member 4 again cleared its mark, so members 1 and 901 are marked. As 901 is not in
  // the experiment, one standard counts, and two are needed.
  EXPECT_FALSE(g.mValidate(true, message));
  EXPECT_NE(message.find("At least two internal standards"), std::string::npos) << message;
}

TEST_F(MultiplexSetup, SpotToSpotFactorsScaleByTheReferenceStandard) {
  MultiplexGelManager& g = six();
  // The quantities tell where they came from: tens for the member, units for the master spot.
  // Member 4 at master spot 3 holds 43, so a factor built from the wrong spot shows at once.
  for (int m = 1; m <= 6; ++m)
    for (int i = 0; i < 8; ++i) spots(m)->bstdpm[spot_of(m, i)] = float(10 * m + i);
  // Member 5's spot of master spot 3: Q(1, 3) / Q(4, 3) = 13 / 43.
  EXPECT_FLOAT_EQ(g.mSpotToSpotFactor(5, spot_of(5, 3)), 13.0f / 43.0f);
  // The standard's own spot, against its own quantity.
  EXPECT_FLOAT_EQ(g.mSpotToSpotFactor(4, spot_of(4, 3)), 13.0f / 43.0f);
  // Members of the reference gel are not scaled.
  EXPECT_EQ(g.mSpotToSpotFactor(2, spot_of(2, 3)), 1.0f);
  // Where a factor cannot be worked out the answer is 1, which leaves the quantity as it is,
  // unlike the pixel ratio, which answers -1.
  struct Case {
    const char* what;
    // A plain function pointer cannot capture the fixture, so the fixture is passed in.
    void (*change)(MultiplexSetup&);
    int member, masterSpot;
  } neutral[] = {
      {"unmatched in the reference gel", [](MultiplexSetup& t) { t.unmatch(1, 3); }, 5, 3},
      {"unmatched in the standard", [](MultiplexSetup& t) { t.unmatch(4, 3); }, 5, 3},
      {"a standard spot of quantity 0", [](MultiplexSetup& t) { t.spots(4)->bstdpm[t.spot_of(4, 3)] = 0; }, 5, 3},
      {"an invalid spot", [](MultiplexSetup& t) { t.spots(5)->set[t.spot_of(5, 3)] = 0; }, 5, 3},
      {"a member in no gel",
       [](MultiplexSetup& t) { multiplex_manager_of(t.set_.get())->mRemoveMember(member_id(5)); }, 5, 3},
  };
  for (const auto& c : neutral) {
    SCOPED_TRACE(c.what);
    six();
    for (int m = 1; m <= 6; ++m)
      for (int i = 0; i < 8; ++i) spots(m)->bstdpm[spot_of(m, i)] = float(10 * m + i);
    c.change(*this);
    // Looked up again, because six() has just built another experiment and the reference taken at
    // the top belongs to the first one.
    MultiplexGelManager* setup = multiplex_manager_of(set_.get());
    EXPECT_EQ(setup->mSpotToSpotFactor(int16_t(c.member), spot_of(c.member, c.masterSpot)), 1.0f);
  }
  EXPECT_EQ(multiplex_manager_of(set_.get())->mSpotToSpotFactor(5, -1), 1.0f);
}

TEST_F(MultiplexSetup, PixelRatiosAnswerNoValueWhereTheyCannotBeWorkedOut) {
  struct Case {
    const char* what;
    void (*change)(MultiplexSetup&, MultiplexGelManager&);
    int member;
    bool divide, times1000;
    // Member 5 has volume 3 and its standard 4, giving 0.75, or 750 per mille, or 0.75 / 0.5 = 1.5
    // when divided by the average. The -1 for no value is not multiplied by 1000.
    float expected;
  } cases[] = {
      {"a sample channel", [](MultiplexSetup&, MultiplexGelManager&) {}, 5, false, false, 0.75f},
      {"per mille", [](MultiplexSetup&, MultiplexGelManager&) {}, 5, false, true, 750.0f},
      {"divided by the gel's average", [](MultiplexSetup&, MultiplexGelManager& g) { g.mSetAverageRatio(5, 0.5f); },
       5, true, false, 1.5f},
      {"a member beyond the ratios is not divided", [](MultiplexSetup&, MultiplexGelManager& g) {
         // Three ratios end at index 2, so member 5 has none and the division is skipped. A stored
         // ratio of 0 is different: there the division is impossible and the answer is -1.
         g.mResetAverageRatios(3, 1.0f);
       }, 5, true, false, 0.75f},
      {"the standard itself", [](MultiplexSetup&, MultiplexGelManager&) {}, 4, true, true, 1000.0f},
      {"the reference gel's channels count", [](MultiplexSetup&, MultiplexGelManager&) {}, 2, false, false, 0.75f},
      {"a standard spot of volume 0",
       [](MultiplexSetup& t, MultiplexGelManager&) { t.spots(4)->pixel_ratio[t.spot_of(4, 3)] = 0; }, 5, false, true,
       -1.0f},
      {"an average ratio of 0", [](MultiplexSetup&, MultiplexGelManager& g) { g.mSetAverageRatio(5, 0.0f); }, 5, true,
       true, -1.0f},
      {"an average ratio of 0, not divided", [](MultiplexSetup&, MultiplexGelManager& g) {
         // The zero average matters only to a caller that asks for the division.
         g.mSetAverageRatio(5, 0.0f);
       }, 5, false, false, 0.75f},
      {"unmatched in the standard", [](MultiplexSetup& t, MultiplexGelManager&) { t.unmatch(4, 3); }, 5, false, false,
       -1.0f},
      {"unmatched in the master", [](MultiplexSetup& t, MultiplexGelManager&) { t.unmatch(5, 3); }, 5, false, false,
       -1.0f},
      {"an invalid standard spot",
       [](MultiplexSetup& t, MultiplexGelManager&) { t.spots(4)->set[t.spot_of(4, 3)] = 0; }, 5, false, false, -1.0f},
      {"a member in no gel", [](MultiplexSetup&, MultiplexGelManager& g) { g.mRemoveMember(member_id(5)); }, 5, false,
       false, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MultiplexGelManager& g = six();
    // Ratios are indexed by member number, so six members and the master at 0 take seven.
    g.mResetAverageRatios(7, 1.0f);
    // The remainder 1 picks members 1 and 4, the two standards, which get volume 4. The sample
    // channels get 3.
    for (int m = 1; m <= 6; ++m) spots(m)->pixel_ratio[spot_of(m, 3)] = m % 3 == 1 ? 4.0f : 3.0f;
    // Runs after the ratios and volumes are filled in, which would otherwise overwrite the change.
    c.change(*this, g);
    const int spot = spot_of(c.member, 3);
    EXPECT_FLOAT_EQ(g.mPixelRatio(int16_t(c.member), spot, c.divide, c.times1000), c.expected);
  }
}

TEST_F(MultiplexSetup, TheExperimentsQuantitiesGoThroughTheSetup) {
  MultiplexGelManager& g = six();
  MatchSet& set = *set_;
  for (int m = 1; m <= 6; ++m)
    for (int i = 0; i < 8; ++i) {
      spots(m)->bstdpm[spot_of(m, i)] = float(10 * m + i);
      spots(m)->pixel_ratio[spot_of(m, i)] = float(m);
    }
  set.m_norm_method = MSET_NORM_SPECIFIED;
  set.mSetNormUnits(MSET_UNITS_NORM, false);
  for (int m = 1; m <= 6; ++m) set.mSetMemberNormDenom(m, 2.0f);
  const int s = spot_of(5, 3);
  // Both switches are still off, so the member's denominator alone applies: 53 / 2 = 26.5.
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(5, s, false), 53.0f / 2);
  g.mSetNormalizationEnabled(true);
  // Each quantity divided by 2, so the factor is 13 / 43 as raw.
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(5, s, false), 53.0f / 2 * (13.0f / 43.0f));
  // The last argument set to true leaves the spot-to-spot factor out, while the denominator still
  // applies.
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(5, s, true), 53.0f / 2);
  // The pixel ratio now takes the place of the whole calculation, though the spot-to-spot switch
  // is still on: 5 / 4 * 1000 = 1250, with neither the 53 nor the denominator in it.
  g.mSetPixelNormalizationEnabled(true);
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(5, s, false), 5.0f / 4.0f * 1000.0f);
  // A standard volume of 0 leaves the spot without a value.
  spots(4)->pixel_ratio[spot_of(4, 3)] = 0;
  // There is no falling back to the quantity of 26.5 when the pixel ratio has no value.
  EXPECT_EQ(set.mGetSpotQuantity(5, s, false), kMsetNoQuantity);
  // Unnormalised experiments read raw quantities.
  set.m_norm_method = MSET_NORM_NONE;
  // The experiment's method overrules both switches, and the standard's zero volume no longer
  // matters.
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(5, s, false), 53.0f);

  // A copy of the experiment carries a setup of its own.
  MatchSet copy(false);
  copy = set;
  MultiplexGelManager* c = multiplex_manager_of(&copy);
  ASSERT_NE(c, nullptr);
  // The copied setup must point to the copy. If it kept the old pointer, it would look up spots
  // and matches in the source experiment.
  EXPECT_EQ(c->mGetExperiment(), &copy);
  EXPECT_EQ(c->mEntries(), g.mEntries());
  EXPECT_TRUE(copy.mIsMultiplex());
}

TEST_F(MultiplexSetup, TheCheckMakesSetsOfTheSpotsTheStandardsLack) {
  MultiplexGelManager& g = six(6);
  auto recorded = std::make_unique<RecordedSets>();
  // Keeps access to the recorder, which the experiment owns after the move on the next line.
  RecordedSets& sets = *recorded;
  set_->m_analysisSets = std::move(recorded);
  // Master spots 0 and 4 are missing from gel B's standard; another tool's
  // selection mark stays where it was.
  unmatch(4, 0);
  unmatch(4, 4);
  const uint32_t selection = 0x200000;
  spots(0)->set[2] |= selection;

  // Yes to making the sets, then the answer that closes the summary.
  qtest::answer_in_turn({alert_answers::YES, 0});
  g.mCheckSpotNormalization(nullptr);
  ASSERT_EQ(sets.sets.size(), 2u);
  EXPECT_EQ(sets.sets[0].name, "Unnormalized spots B");
  EXPECT_EQ(sets.sets[0].description, "Un-normalized spots in multiplex gel 'B'");
  // The two lists divide the six master spots between them: those the standard of gel B lacks and
  // those it has. Gel A, the reference, gets no sets.
  EXPECT_EQ(sets.sets[0].spots, (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(sets.sets[1].name, "Normalized spots B");
  EXPECT_EQ(sets.sets[1].description, "Normalized spots in mulitplex gel 'B'");
  EXPECT_EQ(sets.sets[1].spots, (std::vector<int32_t>{1, 2, 3, 5}));
  ASSERT_EQ(alert_answers::shown().size(), 2u);
  // rfind with position 0 finds the text only at the very start, so this is a test for a prefix.
  EXPECT_EQ(alert_answers::shown()[0].rfind("Not all spots can be normalized.\nThere could be missing spots", 0), 0u);
  EXPECT_EQ(alert_answers::shown()[1],
            "The following Analysis Set were created\n- Unnormalized spots B (2 spots)\n- Normalized spots B (4 spots)\n");
  // All six master spots are looked at: the check must neither clear the foreign bit on spot 2 nor
  // set it on another.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(spots(0)->set[i] & selection, i == 2 ? selection : 0u) << i;

  // A second run asks first; No keeps the old sets and makes none.
  alert_answers::shown().clear();
  qtest::answer_in_turn({alert_answers::YES, alert_answers::NO});
  g.mCheckSpotNormalization(nullptr);
  // After the No there is no summary box, so the two boxes are the question about making sets and
  // the one about deleting the old ones.
  EXPECT_EQ(sets.sets.size(), 2u);
  ASSERT_EQ(alert_answers::shown().size(), 2u);
  EXPECT_EQ(alert_answers::shown()[1],
            "Delete old analysis sets?\nThe following Analysis Sets will be deleted:\n- Unnormalized spots B (2 spots)\n"
            "- Normalized spots B (4 spots)\n");

  // Once the standard has every spot, everything is normalised.
  match(4, 0, spot_of(4, 0));
  match(4, 4, spot_of(4, 4));
  alert_answers::shown().clear();
  // Three boxes this time: make sets, delete the old ones, close the summary.
  qtest::answer_in_turn({alert_answers::YES, alert_answers::YES, 0});
  g.mCheckSpotNormalization(nullptr);
  // Both earlier sets are gone, and no empty set is made for spots that could not be normalised.
  ASSERT_EQ(sets.sets.size(), 1u);
  EXPECT_EQ(sets.sets[0].spots, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(alert_answers::shown().size(), 3u);
  EXPECT_EQ(alert_answers::shown()[0], "All spots are normalized.\nDo you want to create Analysis Sets of the normalized spots?");

  // An unusable setup stops before anything.
  alert_answers::shown().clear();
  g.mAssignToGel({member_id(4)}, "B");
  alert_answers::answer_next(0);
  g.mCheckSpotNormalization(nullptr);
  // Assigning member 4 again took its standard mark, so validation fails and the single box is the
  // error, with no question after it.
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0].rfind("Unable to proceed\nInvalid Multichannel Experiment setup.", 0), 0u);
}

TEST_F(MultiplexSetup, WithoutAnalysisSetsNoSetIsCreated) {
  // No recorder is installed in this test, so the Yes below leads to the companion the experiment
  // has by default.
  MultiplexGelManager& g = six(4);
  unmatch(5, 1);
  unmatch(4, 1);
  qtest::answer_in_turn({alert_answers::YES, 0});
  // The experiment's default companion makes no sets.
  g.mCheckSpotNormalization(nullptr);
  ASSERT_EQ(alert_answers::shown().size(), 2u);
  EXPECT_EQ(alert_answers::shown()[1], "No analysis sets created");
}

}  // namespace
