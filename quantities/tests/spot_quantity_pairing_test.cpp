// Pairing the per-gel cells of two operands by the samples of their gels:
// four gels in two replicate groups, their samples in the experiment's
// sample database, pairs made and checked afresh or given by the caller.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "foundation/large_memory.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/spot_quantity_source.h"
#include "testing/alert_answers.h"
#include "testing/window_fixture.h"
#include "workset/items/file_item.h"
#include "workset/tests/workset_fixture.h"

namespace {

// A scan with an identity of its own, which an image of a sample names.
class IdItem : public WsFileItem {
 public:
  IdItem(const std::string& name, uint64_t id) : WsFileItem(WS_KIND_SCAN, kScan2D, name, 1, 1, 1, 0), m_id(id) {}
  ~IdItem() override { mBeginDestruction(); }
  uint64_t mGetImageId() const override { return m_id; }

 private:
  static constexpr int16_t kScan2D = 2;
  uint64_t m_id;
};

constexpr int kGels = 4;
constexpr int64_t kGelIdBase = 0x8000;

class SpotQuanPairingTest : public WindowTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install();
    alert_install_hooks();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(104857600, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    root_ = new Wsitem(WS_KIND_EXPERIMENT, 0, "experiment", 1, 1, 1, 0);
    root_->mAttachToRoot(false);
    set_ = std::make_unique<MatchSet>(false);
    db_ = std::make_unique<SampleDatabase>();
    // Gels 1 and 2 in group 1 (A), gels 3 and 4 in group 2 (B).
    for (int g = 1; g <= kGels; ++g) {
      const std::string name = "gel " + std::to_string(g);
      Wsitem* node = new Wsitem(WS_KIND_GEL, 0, name, 1, 1, 1, 0);
      node->mAppendTo(root_);
      scans_.push_back(new IdItem(name, uint64_t(0x6000 + g)));
      scans_.back()->mAppendTo(node);
      auto* spots = new WsGspFileItem(gsp_create(), 1, name, 1, 1, 1);
      spots->mSetImageId(uint64_t(kGelIdBase + g));
      spots->mAppendTo(node);
      spots->mGetGelSpots()->m_gspId = kGelIdBase + g;
      auto member = std::make_unique<MatchSetMember>(set_.get());
      member->m_gsp = spots->mGetGelSpots();
      member->m_replGroup = int16_t(g <= 2 ? 1 : 2);
      set_->mAppendMember(std::move(member));
    }
  }
  void TearDown() override {
    set_.reset();
    db_.reset();
    delete root_;
    qvm_shutdown();
    uninstall();
    WindowTest::TearDown();
  }

  // A sample with an image of each gel given.
  uint64_t sample(const char* name, std::vector<int> gels) {
    AnalysisSample* s = db_->mCreateSample(name);
    for (int g : gels) s->mAddImageId(db_->mCreateImageForItem(scans_[std::size_t(g - 1)], true)->m_ID);
    return s->m_ID;
  }
  // The source over groups 1 and 2, the database handed to the experiment.
  SpotQuanSource source() {
    set_->mSetSampleDatabase(std::make_unique<ExperimentSamples>(std::move(db_)));
    SpotQuanSource s(set_.get());
    s.mSetOperands({SpotQuanOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(1)),
                    SpotQuanOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(2))});
    return s;
  }
  static SpotQuanTable::CellList cells(std::vector<int> gels) {
    SpotQuanTable::CellList out;
    for (int g : gels) {
      SpotQuanCell c;
      c.m_gelSpotsId = kGelIdBase + g;
      c.m_value = float(g);
      out.push_back(c);
    }
    return out;
  }
  static std::vector<int> gels(const SpotQuanTable::CellList& list) {
    std::vector<int> out;
    for (const SpotQuanCell& c : list) out.push_back(int(c.m_gelSpotsId - kGelIdBase));
    return out;
  }

  TempDir scratch_{"pairing"};
  Wsitem* root_ = nullptr;
  std::vector<IdItem*> scans_;
  std::unique_ptr<MatchSet> set_;
  std::unique_ptr<SampleDatabase> db_;
};

TEST_F(SpotQuanPairingTest, BIsOrderedByTheSamplesPairs) {
  const uint64_t s1 = sample("S1", {1}), s2 = sample("S2", {2}), s3 = sample("S3", {3}), s4 = sample("S4", {4});
  db_->mPairSamples(s1, s4);
  db_->mPairSamples(s2, s3);
  SpotQuanSource s = source();
  SpotQuanTable::CellList b = cells({3, 4});
  std::vector<int> pairs = {7, 7, 7};
  ASSERT_TRUE(s.mPairOperands(cells({1, 2}), b, pairs, true));
  EXPECT_EQ(gels(b), (std::vector<int>{4, 3}));
  EXPECT_EQ(pairs, (std::vector<int>{1, 0}));
  // The pairs found are used again for the next spot's cells.
  SpotQuanTable::CellList next = cells({3, 4});
  ASSERT_TRUE(s.mPairOperands(cells({1, 2}), next, pairs, false));
  EXPECT_EQ(gels(next), (std::vector<int>{4, 3}));
  // Pairs of the caller that do not fit B: false, B as it was.
  for (std::vector<int> bad : {std::vector<int>{0, 2}, std::vector<int>{1, 1}, std::vector<int>{-1, 0},
                               std::vector<int>{0}}) {
    SpotQuanTable::CellList kept = cells({3, 4});
    EXPECT_FALSE(s.mPairOperands(cells({1, 2}), kept, bad, false)) << bad.size();
    EXPECT_EQ(gels(kept), (std::vector<int>{3, 4}));
  }
}

TEST_F(SpotQuanPairingTest, ACellOfBPairsOnce) {
  // Gels 1 and 2 are both images of S1, whose pair is S3 (gel 3): gel 4
  // has no partner, and gel 3 is not taken twice.
  const uint64_t s1 = sample("S1", {1, 2}), s3 = sample("S3", {3});
  sample("S4", {4});
  db_->mPairSamples(s1, s3);
  SpotQuanSource s = source();
  SpotQuanTable::CellList b = cells({3, 4});
  std::vector<int> pairs;
  EXPECT_FALSE(s.mPairOperands(cells({1, 2}), b, pairs, true));
  EXPECT_EQ(gels(b), (std::vector<int>{3, 4}));
  EXPECT_TRUE(pairs.empty());
  // Given twice by a caller, the same.
  pairs = {0, 0};
  EXPECT_FALSE(s.mPairOperands(cells({1, 2}), b, pairs, false));
}

TEST_F(SpotQuanPairingTest, MissingSamplesOrDatabase) {
  const uint64_t s1 = sample("S1", {1}), s2 = sample("S2", {2}), s3 = sample("S3", {3});
  db_->mPairSamples(s1, s3);
  (void)s2;
  {
    // Gel 4 has no sample.
    SpotQuanSource s = source();
    SpotQuanTable::CellList b = cells({3, 4});
    std::vector<int> pairs;
    EXPECT_FALSE(s.mPairOperands(cells({1}), b, pairs, true));
    EXPECT_EQ(gels(b), (std::vector<int>{3, 4}));
    // Gel 2's sample has no pair.
    SpotQuanTable::CellList three = cells({3});
    EXPECT_FALSE(s.mPairOperands(cells({1, 2}), three, pairs, true));
    // A gel of neither operand.
    EXPECT_FALSE(s.mPairOperands(cells({3}), three, pairs, true));
    // Only gel 1 against gel 3: paired.
    EXPECT_TRUE(s.mPairOperands(cells({1}), three, pairs, true));
  }
  set_->mSetSampleDatabase(nullptr);
  SpotQuanSource none(set_.get());
  SpotQuanTable::CellList b = cells({3});
  std::vector<int> pairs = {0};
  EXPECT_FALSE(none.mPairOperands(cells({1}), b, pairs, false));
}

}  // namespace
