// Operands of samples and classes, resolved through the experiment's sample
// database to the gel spots of the images bound to them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/spot_quantity_operand.h"
#include "quantities/tests/sample_test_memory.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

// A gel spots item that only hands out its gel spots.
class GelSpotsItem : public Wsitem {
 public:
  GelSpotsItem(const std::string& name, GelSpots* spots)
      : Wsitem(WS_KIND_GAUSSIAN, 0, name, 1, 1, 0, 0), m_spots(spots) {}
  GelSpots* mGetGelSpots() const override { return m_spots; }
  GelSpots* m_spots;
};

class SampleOperandTest : public SampleMemoryTest {
 protected:
  void SetUp() override {
    SampleMemoryTest::SetUp();
    experiment_ = std::make_unique<MatchSet>(false);
    auto samples = std::make_unique<ExperimentSamples>();
    db_ = &samples->mDatabase();
    experiment_->mSetSampleDatabase(std::move(samples));
  }
  void TearDown() override {
    experiment_.reset();
    items_.clear();
    gels_.clear();
    SampleMemoryTest::TearDown();
  }

  // An image bound to a gel spots item of its own gel, or of gel.
  AnalysisImage* mImage(const std::string& name, GelSpots* gel = nullptr) {
    if (!gel) {
      gels_.emplace_back(gsp_create());
      gel = gels_.back().get();
    }
    items_.push_back(std::make_unique<GelSpotsItem>(name, gel));
    AnalysisImage* image = db_->mCreateImage(name, false);
    image->mBindGelSpots(items_.back().get());
    return image;
  }

  std::vector<GelSpots*> mResolve(int32_t kind, uint64_t id) {
    SpotQuanOperand operand(kind, int64_t(id));
    operand.mResolveMembers({experiment_.get()});
    return operand.mGetMembers() ? *operand.mGetMembers() : std::vector<GelSpots*>{};
  }

  std::unique_ptr<MatchSet> experiment_;
  SampleDatabase* db_ = nullptr;
  std::vector<GelSpotsPtr> gels_;
  std::vector<std::unique_ptr<GelSpotsItem>> items_;
};

TEST_F(SampleOperandTest, SamplesAndClassesGiveEachGelOnce) {
  AnalysisImage* first = mImage("first");
  AnalysisImage* second = mImage("second");
  // A third image of the first gel (the same gel scanned under two names).
  AnalysisImage* again = mImage("again", first->mGetGelSpots());
  ASSERT_NE(first->mGetGelSpots(), nullptr);

  AnalysisSample* a = db_->mCreateSample("A");
  a->mAddImageId(first->m_ID);
  a->mAddImageId(again->m_ID);
  AnalysisSample* b = db_->mCreateSample("B");
  b->mAddImageId(first->m_ID);
  b->mAddImageId(second->m_ID);
  AnalysisClass* all = db_->mCreateClass("all");

  GelSpots* g1 = first->mGetGelSpots();
  GelSpots* g2 = second->mGetGelSpots();
  struct Case {
    int32_t kind;
    uint64_t id;
    std::vector<GelSpots*> gels;
  } cases[] = {
      {3, a->m_ID, {g1}},
      {4, b->m_ID, {g1, g2}},
      {7, all->m_ID, {g1, g2}},  // both samples reach the first gel
      {7, a->m_ID, {}},          // a sample id is not a class
      {3, all->m_ID, {}},        // nor a class id a sample
      {3, sdb_make_id(SDB_KIND_SAMPLE, 999), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(mResolve(c.kind, c.id), c.gels) << c.kind << " " << std::hex << c.id;
}

TEST_F(SampleOperandTest, UnboundImagesAddNothing) {
  AnalysisImage* bound = mImage("bound");
  AnalysisImage* unbound = db_->mCreateImage("unbound", false);
  AnalysisSample* s = db_->mCreateSample("S");
  s->mAddImageId(unbound->m_ID);
  s->mAddImageId(bound->m_ID);
  EXPECT_EQ(mResolve(3, s->m_ID), (std::vector<GelSpots*>{bound->mGetGelSpots()}));
}

}  // namespace
