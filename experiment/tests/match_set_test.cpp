// The experiment object and its member gels: defaults, change marks,
// copies, member order, gel ids, spot marks and queries, stored paths.
#include "experiment/match_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/tests/experiment_samples.h"
#include "matching/matching_experiment.h"
#include "matching/tests/match_memory_fixture.h"
#include "experiment/experiment_install.h"
#include "experiment/model/match_set_matching.h"
#include "testing/file_text.h"
#include "testing/gel_spots_samples.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "testing/window_test_util.h"
#include "window/commands/sequence_files.h"
#include "window/services/report_table.h"

namespace {

using MatchSetTest = MatchMemoryTest;

TEST_F(MatchSetTest, NewExperimentDefaults) {
  MatchSet set(true);
  EXPECT_EQ(set.m_treelevel, 1);
  EXPECT_EQ(set.m_selectedSpotAttribute, 1);
  EXPECT_FLOAT_EQ(set.m_desc_ver, 4.0f);
  EXPECT_FLOAT_EQ(set.m_norm_scale, 1.0f);
  EXPECT_EQ(set.m_flags, MSET_INTERACTIVE);
  EXPECT_NE(set.m_matchLists, nullptr);
  EXPECT_TRUE(set.mHasSampleDatabase());
  // The id stays 0 until mGetId is first called. That call draws one, later calls return the same
  // one, and drawing it does not mark the experiment as changed.
  EXPECT_EQ(set.m_msetId, 0);
  int64_t id = set.mGetId(false, false);
  EXPECT_NE(id, 0);
  EXPECT_EQ(set.mGetId(false, false), id);
  EXPECT_EQ(set.m_flags & MSET_CHANGED, 0);
  EXPECT_EQ(set.mGetIdText(), std::to_string(id));
}

TEST_F(MatchSetTest, TextSettersMarkOnlyRealChanges) {
  MatchSet set(false);
  // The description is already empty, so setting it to an empty text is no change.
  set.mSetDescription("");
  EXPECT_EQ(set.m_flags & MSET_CHANGED, 0);
  set.mSetDescription("Serum");
  EXPECT_NE(set.m_flags & MSET_CHANGED, 0);
  // The mark from the previous setter has to be cleared first, otherwise the check after the
  // repeated "Serum" would see the old mark and prove nothing.
  set.mSetChanged(false, false);
  set.mSetDescription("Serum");
  EXPECT_EQ(set.m_flags & MSET_CHANGED, 0);
  set.mSetReportTitle("Run 7");
  EXPECT_NE(set.m_flags & MSET_CHANGED, 0);
  set.mSetChanged(false, false);
  // Selections set the layout mark, not MSET_CHANGED, and a layout mark alone does not count as
  // unsaved work. A change to the groups does.
  set.mSetSelectedCategory("Identified");
  set.mSetSelectedSpotAttribute(1);
  EXPECT_EQ(set.m_flags & MSET_CHANGED, 0);
  EXPECT_NE(set.m_flags & MSET_LAYOUT_CHANGED, 0);
  EXPECT_TRUE(set.mHasUnsavedChanges() == false);
  set.m_flags |= MSET_GROUPS_CHANGED;
  EXPECT_TRUE(set.mHasUnsavedChanges());
}

TEST_F(MatchSetTest, CopyTakesEveryMemberAndNoLayout) {
  ExperimentShape shape;
  shape.members = 5;
  shape.skipped = 2;
  auto source = sample_experiment(shape);
  source->m_replicateGroups.push_back(MatchSetGroup{3, "Control", 1});
  MatchSet copy(false);
  copy = *source;
  EXPECT_EQ(copy.m_memberCount, 5);
  EXPECT_EQ(copy.m_skippedMembers, 2);
  ASSERT_EQ(copy.m_members.size(), 5u);
  EXPECT_EQ(copy.m_subwinSave, nullptr);
  EXPECT_TRUE(copy.m_selectedDocTools.empty());
  ASSERT_EQ(copy.m_replicateGroups.size(), 1u);
  EXPECT_STREQ(copy.m_replicateGroups.front().m_name, "Control");
  // Starts at 0 to take in the master. Each copied member must point to the copy as its owner,
  // since a pointer to the source would dangle once the source is gone.
  for (int i = 0; i <= 5; ++i) {
    EXPECT_EQ(copy.mGetMember(i)->m_owner, &copy);
    expect_same_member(*copy.mGetMember(i), *source->mGetMember(i), i == 0);
  }
  // The curves are the copy's own.
  ASSERT_NE(copy.mGetMember(1)->m_normCurve, nullptr);
  EXPECT_NE(copy.mGetMember(1)->m_normCurve.get(), source->mGetMember(1)->m_normCurve.get());
  NormalizationCurve kept = *copy.mGetMember(1)->m_normCurve;
  // Destroying the source shows that the copy does not lean on its memory: the curve must still
  // equal the value kept beforehand.
  source.reset();
  EXPECT_EQ(*copy.mGetMember(1)->m_normCurve, kept);
}

TEST_F(MatchSetTest, ReorderTakesOnlyAPermutation) {
  ExperimentShape shape;
  shape.members = 4;
  auto set = sample_experiment(shape);
  auto names = [&] {
    std::vector<std::string> out;
    for (int i = 1; i <= 4; ++i) out.push_back(set->mGetMember(i)->m_name.substr(0, 6));
    return out;
  };
  const std::vector<std::string> before = names();
  const struct {
    const char* name;
    // Each pair is an old number followed by a new one, as the first two refused cases show: {1,
    // 1}, {2, 1} repeats the new number, {1, 2}, {1, 1} the old one.
    std::vector<std::pair<int, int>> pairs;
  } refused[] = {
      {"a new number twice", {{1, 1}, {2, 1}, {3, 3}, {4, 4}}},
      {"an old number twice", {{1, 2}, {1, 1}, {3, 3}, {4, 4}}},
      {"too few pairs", {{1, 2}, {2, 1}, {3, 3}}},
      {"a number beyond the members", {{1, 5}, {2, 1}, {3, 3}, {4, 4}}},
      {"member 0", {{1, 0}, {2, 1}, {3, 3}, {4, 4}}},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(set->mReorderMembers(c.pairs)) << c.name;
    // A refused list must leave the order untouched, so the pairs have to be checked before any
    // member moves.
    EXPECT_EQ(names(), before) << c.name;
  }
  ASSERT_TRUE(set->mReorderMembers({{1, 4}, {2, 3}, {3, 2}, {4, 1}}));
  EXPECT_EQ(names(), (std::vector<std::string>{before[3], before[2], before[1], before[0]}));
  // After the move the members are renumbered, so m_midx again equals the position at which a
  // member is found.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(set->mGetMember(i)->m_midx, i);
}

TEST_F(MatchSetTest, GelsThatShareAnIdGetTheirOwnListsBack) {
  ExperimentShape shape;
  shape.members = 3;
  shape.spots = 0;
  auto set = sample_experiment(shape);
  // Two gels made in one loop drew the same id.
  set->mGetMember(3)->m_gspId = set->mGetMember(1)->m_gspId;
  const uint64_t first = set->mGetMember(1)->m_gspId;
  // Returns how many ids were renewed. The earlier member keeps its id and the later one gets a
  // new one, so member 1 stays as it was and member 3 changes.
  EXPECT_EQ(set->mRenewSharedGelIds(), 1);
  EXPECT_EQ(set->mGetMember(1)->m_gspId, first);
  EXPECT_NE(set->mGetMember(3)->m_gspId, first);
  EXPECT_NE(set->mGetMatchList(0, 1, true), set->mGetMatchList(0, 3, true));
  // A member appended with a taken id is renewed on its way in.
  auto extra = std::make_unique<MatchSetMember>(set.get());
  extra->m_gspId = set->mGetMember(2)->m_gspId;
  // Ownership passes to the set here, so the test goes on with the returned pointer; extra is
  // empty afterwards.
  MatchSetMember* added = set->mAppendMember(std::move(extra));
  EXPECT_NE(added->m_gspId, set->mGetMember(2)->m_gspId);
  std::set<uint64_t> ids;
  for (int i = 0; i <= set->m_memberCount; ++i) ids.insert(set->mGetMember(i)->m_gspId);
  // The master counts too: the loop runs from 0, so the number of distinct ids must be one more
  // than the member count.
  EXPECT_EQ(ids.size(), std::size_t(set->m_memberCount + 1));
  EXPECT_EQ(set->mRenewSharedGelIds(), 0);
}

// An experiment of real gel spots with the master matched to each member.
class SpotsExperimentTest : public MatchSetTest {
 protected:
  static constexpr int kSpots = 12;
  // Builds the experiment by hand: gel 0 becomes the master and gels 1 and 2 the members, with ids
  // 100 to 102. Gel and member must carry the same id, because match lists are kept by gel id.
  void SetUp() override {
    MatchSetTest::SetUp();
    set_ = std::make_unique<MatchSet>(false);
    for (int g = 0; g <= 2; ++g) {
      gels_.push_back(gsp_samples::make_gel(kSpots, false, false, uint32_t(g + 1)));
      ASSERT_NE(gels_.back(), nullptr);
      GelSpots& gs = *gels_.back();
      gs.m_gspId = int64_t(100 + g);
      for (int i = 0; i < kSpots; ++i) gs.set[i] = kMsetSpotValidBit | 0x1;
      auto m = g == 0 ? std::make_unique<MatchSetMaster>(set_.get()) : std::make_unique<MatchSetMember>(set_.get(), g);
      m->m_gsp = &gs;
      m->m_gspId = uint64_t(gs.m_gspId);
      // The downcast is valid because the object was created as a MatchSetMaster when g is 0;
      // release hands it over without destroying it.
      if (g == 0) set_->m_master.reset(static_cast<MatchSetMaster*>(m.release()));
      else set_->m_members.push_back(std::move(m));
    }
    // The members were pushed straight into the vector, so the count has to be set by hand.
    set_->m_memberCount = 2;
    // Master spot i matches spot i of member 1; member 2 has only the even ones.
    SpotMatchList* one = set_->mGetMatchList(0, 1, true);
    SpotMatchList* two = set_->mGetMatchList(0, 2, true);
    for (int i = 0; i < kSpots; ++i) {
      one->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 1);
      if (i % 2 == 0) two->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 1);
    }
  }
  void TearDown() override {
    // The members hold plain pointers into gels_, so the experiment goes first. Left to the
    // destructor, the gels would go first, as they are declared last.
    set_.reset();
    gels_.clear();
    MatchSetTest::TearDown();
  }
  std::unique_ptr<MatchSet> set_;
  std::vector<GelSpotsPtr> gels_;
};

TEST_F(SpotsExperimentTest, ListingByModeKeepsOnlyWhatTheModeAsks) {
  auto all = set_->mListMasterSpots(0x1, MSET_LIST_ALL);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->m_indices.size(), std::size_t(kSpots));
  auto every = set_->mListMasterSpots(0x1, MSET_LIST_MATCHED_ALL);
  ASSERT_NE(every, nullptr);
  // Spot i must be matched in both members, and member 2 has the even spots alone, which leaves 6
  // of the 12.
  for (int i : every->m_indices) EXPECT_EQ(i % 2, 0);
  EXPECT_EQ(every->m_indices.size(), std::size_t(kSpots / 2));
  // A member spot that is not valid does not count as a match.
  gels_[1]->set[0] = 0;
  auto any = set_->mListMasterSpots(0x1, MSET_LIST_MATCHED_ANY);
  // Spot 0 loses its match in member 1 but keeps the one in member 2, and the odd spots are
  // matched through member 1, so all 12 remain.
  EXPECT_EQ(any->m_indices.size(), std::size_t(kSpots));
  EXPECT_TRUE(std::is_sorted(any->m_indices.begin(), any->m_indices.end()));
  // A member without its master list: no list at all.
  set_->m_matchLists->mRemoveGel(102);
  EXPECT_EQ(set_->mListMasterSpots(0x1, MSET_LIST_ALL), nullptr);
}

// Analysis sets of which one lost its spot list.
class BrokenSets : public ExperimentAnalysisSets {
 public:
  int mCount() const override { return 2; }
  // Set 0 has no list at all, and set 1 also names spots 500 and -2, which lie outside the 12
  // spots of the gel. Marking has to pass over all of these.
  const std::vector<int32_t>* mSpotList(int set) const override { return set == 0 ? nullptr : &spots_; }
  std::vector<int32_t> spots_{1, 3, 500, -2};
};

TEST_F(SpotsExperimentTest, MarkingSkipsASetWithoutSpotsAndMarksExcisedMatches) {
  set_->m_analysisSets = std::make_unique<BrokenSets>();
  // The excised bit is set on member 2's spot, not on the master's. Marking carries it over the
  // match 4 to 4 to master spot 4.
  gels_[2]->set[4] |= kMsetExcisedBit;
  EXPECT_NO_THROW(set_->mMarkMasterSpots(kMsetAnalysisSetBit | kMsetExcisedBit));
  for (int i = 0; i < kSpots; ++i) {
    EXPECT_EQ((gels_[0]->set[i] & kMsetAnalysisSetBit) != 0, i == 1 || i == 3) << i;
    EXPECT_EQ((gels_[0]->set[i] & kMsetExcisedBit) != 0, i == 4) << i;
  }
  auto listed = set_->mListMasterSpots(0x1, MSET_LIST_SETS_OR_ANNOTATED);
  ASSERT_NE(listed, nullptr);
  // Spot 4 carries the excised mark but is not listed: this mode picks up the analysis set marks
  // on 1 and 3.
  EXPECT_EQ(listed->m_indices, (std::vector<int32_t>{1, 3}));
  // Marking again clears the old marks first.
  set_->m_analysisSets.reset();
  set_->mMarkMasterSpots(kMsetAnalysisSetBit);
  for (int i = 0; i < kSpots; ++i) EXPECT_EQ(gels_[0]->set[i] & kMsetAnalysisSetBit, 0u);
}

TEST_F(SpotsExperimentTest, MatchersReachTheExperimentThroughTheInstalledServices) {
  experiment_install_services();
  MatchingExperimentServices& s = matching_experiment_services();
  EXPECT_EQ(s.mMemberCount(set_.get()), 2);
  EXPECT_EQ(s.mGelSpots(set_.get(), 0), gels_[0].get());
  EXPECT_EQ(s.mGelSpots(set_.get(), 3), nullptr);
  EXPECT_EQ(s.mGetMatchList(set_.get(), gels_[0].get(), gels_[1].get()), set_->mGetMatchList(0, 1, false));
  // The lists here run from the master to a member, so asking for the opposite direction finds
  // none.
  EXPECT_EQ(s.mGetMatchList(set_.get(), gels_[1].get(), gels_[0].get()), nullptr);
  // The services are shared by the whole program, so they are taken out again before the
  // experiment behind this test is destroyed.
  mset_uninstall_matching_services();
}

TEST_F(SpotsExperimentTest, ReplicateGroupFallsBackToTheGelSpots) {
  MatchSetMember& m = *set_->mGetMember(1);
  // A group of 0 means the member has none of its own, so the gel spots' number 3 is used. Without
  // gel spots the answer is -1.
  m.m_replGroup = 0;
  gels_[1]->repl_group_num = 3;
  EXPECT_EQ(m.mGetReplGroup(), 3);
  EXPECT_TRUE(m.mHasReplGroup());
  m.m_gsp = nullptr;
  EXPECT_EQ(m.mGetReplGroup(), -1);
  m.m_replGroup = -4;
  EXPECT_FALSE(m.mHasReplGroup());
  m.m_replGroup = 2;
  EXPECT_EQ(m.mGetReplGroup(), 2);
}

TEST(MemberGel, StoredPathsCarryTheirMarker) {
  MatchSetMember m(nullptr, 1);
  m.mSetScanPath("C:\\gels\\a.scn");
  // The path is stored behind a \x13 marker, which the getter takes off again.
  EXPECT_EQ(m.m_SCNpathname, std::string("\x13") + "C:\\gels\\a.scn");
  EXPECT_EQ(m.mGetScanPath(), "C:\\gels\\a.scn");
  // For a path marked \x07, what follows the last colon is kept. Without a colon the text stays
  // whole, marker included.
  m.mSetGspPath(std::string("\x07") + "OLD:DIR:gel.gsp");
  EXPECT_EQ(m.mGetGspPath(), "gel.gsp");
  EXPECT_EQ(m.m_GSPpathname, "gel.gsp");
  m.mSetGimPath(std::string("\x07") + "nocolon.gim");
  EXPECT_EQ(m.mGetGimPath(), std::string("\x07") + "nocolon.gim");
  m.mSetGimPath("");
  EXPECT_EQ(m.m_GIMpathname, "");
  EXPECT_EQ(m.mGetGimPath(), "");
  m.m_SCNpathname = "plain.scn";
  EXPECT_EQ(m.mGetScanPath(), "plain.scn");
  // A given id is kept without reading the file.
  m.mSetGspRef("/no/such/file.gsp", 77);
  EXPECT_EQ(m.m_gspId, 77u);
  // An id of 0 does not leave the earlier 77 in place; for this path the result is 0.
  m.mSetGspRef("/no/such/file.gsp", 0);
  EXPECT_EQ(m.m_gspId, 0u);
}

TEST(MemberGel, SizeEditableFromTheRecord) {
  MatchSetMember m(nullptr, 1);
  EXPECT_TRUE(m.mIsSizeEditable(true));
  // Either a spot count or the fixed-size acquisition is enough to lock the size, so the count
  // goes back to 0 before the second is tried.
  m.m_spotCount = 10;
  EXPECT_FALSE(m.mIsSizeEditable(true));
  m.m_spotCount = 0;
  m.m_acquisition = kMemberFixedSizeAcquisition;
  EXPECT_FALSE(m.mIsSizeEditable(true));
  EXPECT_FALSE(m.mIsSizeEditable(false));
  EXPECT_EQ(m.mGetSpotsName(), "Unknown");
}

}  // namespace

namespace {

struct DefaultName : ::testing::Test {
  TempDir dir{"msetname"};
  wtest::CommandFixture fx;
  // Points the local path at a temporary directory, so the sequence number starts afresh and the
  // real one is not touched.
  void SetUp() override { fx.shell.prefs["local path"] = dir.root(); }
};

TEST_F(DefaultName, PrefixNumberAndDateAndTheNumberMovesOn) {
  char name[128];
  mset_next_sequence_name(name, sizeof name);
  const std::string text = name;
  ASSERT_GE(text.size(), 9u);
  EXPECT_EQ(text.substr(0, 9), "EXP00001 ");
  EXPECT_GT(text.size(), 9u);
  EXPECT_EQ(seq_read_mset_number(), 2);
  // The prefix now comes from this file with the trailing blanks and line end cut off: "LAB7" and
  // the number 00002 give "LAB700002 ".
  write_file_text(dir.path("dbnodeid"), "LAB7   \n");
  mset_next_sequence_name(name, sizeof name);
  EXPECT_EQ(std::string(name).substr(0, 10), "LAB700002 ");
  // A small buffer gets what fits, terminated.
  char small[6];
  mset_next_sequence_name(small, sizeof small);
  // Six bytes hold five characters and the terminator, so "LAB700003" is cut to "LAB70". The
  // number is used up all the same and moves on to 4.
  EXPECT_STREQ(small, "LAB70");
  EXPECT_EQ(seq_read_mset_number(), 4);
}

}  // namespace

namespace {

// Samples by item: member 1 and 3 share sample 7, member 2 has sample 9.
class FakeSamples : public ExperimentSampleDatabase {
 public:
  int64_t mGetSampleOfItem(const Wsitem* item) const override {
    for (auto& [i, id] : byItem)
      if (i == item) return id;
    // 0 stands for an item without a sample; the queries below leave such a member out.
    return 0;
  }
  std::vector<ExperimentSampleClass> mGetClassesOfItem(const Wsitem*) const override {
    return {{"Control", {"s1", "s2", "s3"}}, {"Treated", {"s4"}}};
  }
  std::vector<std::pair<const Wsitem*, int64_t>> byItem;
};

TEST_F(MatchSetTest, SampleIdsOncePerSampleAndTheClassReport) {
  ExperimentShape shape;
  shape.members = 3;
  shape.spots = 0;
  auto set = sample_experiment(shape);
  EXPECT_TRUE(set->mListSampleIds().empty());
  auto samples = std::make_unique<FakeSamples>();
  const int64_t ids[] = {7, 9, 7};
  for (int i = 1; i <= 3; ++i) {
    // Stand-ins: the queries only compare item addresses.
    auto* item = reinterpret_cast<WsGspFileItem*>(static_cast<std::uintptr_t>(0x1000 * i));
    set->mGetMember(i)->m_gspItem = item;
    samples->byItem.push_back({item, ids[i - 1]});
  }
  // Member 2's item no longer matches an entry, so its lookup gives 0 and 9 drops out. Members 1
  // and 3 share sample 7, which is listed once.
  samples->byItem[1].first = nullptr;  // member 2's item holds no sample after all
  set->mSetSampleDatabase(std::move(samples));
  EXPECT_EQ(set->mListSampleIds(), (std::vector<int64_t>{7}));
  EXPECT_EQ(set->mGetMemberSampleIdText(1), "7");
  EXPECT_EQ(set->mGetMemberSampleIdText(2), "");
  std::unique_ptr<ReportTable> report = set->mMakeClassReport();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->m_title, "Class Report - ");
  EXPECT_EQ(report->mRows(), 2);
  // There is a row for each class and as many columns as the largest class has samples, here 3.
  // The row of "Treated" has one sample, and its remaining cells are empty.
  EXPECT_EQ(report->mColumns(), 3);
  EXPECT_EQ(report->mGetRowHeader(1), "Treated");
  EXPECT_EQ(report->mGetCell(0, 2), "s3");
  EXPECT_EQ(report->mGetCell(1, 1), "");
  // The made-up addresses are taken out before the experiment is destroyed, so that nothing can
  // follow them.
  for (int i = 1; i <= 3; ++i) set->mGetMember(i)->m_gspItem = nullptr;
  set->mSetSampleDatabase(nullptr);
  EXPECT_EQ(set->mMakeClassReport(), nullptr);
}

}  // namespace
