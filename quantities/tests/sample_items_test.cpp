// The sample database against workset items: images bound to a gel's
// items, the samples and classes of an item, and the choosers' refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "foundation/exceptions.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/tests/sample_test_memory.h"
#include "testing/alert_answers.h"
#include "testing/window_fixture.h"
#include "workset/items/file_item.h"
#include "workset/tests/workset_fixture.h"

namespace {

// A document item with an identity of its own, as scans and images have.
class IdItem : public WsFileItem {
 public:
  IdItem(int32_t type, int16_t subtype, const std::string& name, uint64_t id)
      : WsFileItem(type, subtype, name, 1, 1, 1, 0), m_id(id) {}
  // Called from this destructor and not left to the base: here the object is still an IdItem, so a
  // virtual call made during the notice reaches the mGetImageId below, with m_id still alive.
  ~IdItem() override { mBeginDestruction(); }
  uint64_t mGetImageId() const override { return m_id; }

 private:
  uint64_t m_id;
};

constexpr int16_t kScan2D = 2;

// One gel: a gel node with its scan, filtered image and gel spots.
struct Gel {
  Wsitem* node;
  IdItem* scan;
  IdItem* filtered;
  // Null for a gel made without spots. The struct owns none of its four pointers; a test that
  // deletes one of the items leaves the pointer here dangling.
  WsGspFileItem* spots;
};

// Fixture with a fresh quantity memory, an empty database and an empty experiment root for each
// test. Tests hang gels below the root with gel() and attach samples to them with sample_of().
class SampleItems : public WindowTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install();
    alert_install_hooks();
    alert_answers::shown().clear();
    if (qvm_is_setup()) qvm_shutdown();
    // A null return means success. On failure ASSERT leaves SetUp at once with db_ and root_ still
    // null; TearDown still runs then, and both its reset and its delete accept null.
    ASSERT_EQ(qvm_setup(104857600, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    db_ = std::make_unique<SampleDatabase>();
    root_ = new Wsitem(WS_KIND_EXPERIMENT, 0, "experiment", 1, 1, 1, 0);
    root_->mAttachToRoot(false);
  }
  void TearDown() override {
    // The database goes first, while the items its images are bound to and the quantity memory
    // still exist. A test that moved db_ away leaves null here, and the reset does nothing.
    db_.reset();
    delete root_;
    qvm_shutdown();
    uninstall();
    WindowTest::TearDown();
  }

  // The id is added to a different base for each item: gel 1 gets scan 0x6001, filtered image
  // 0x7001 and spots 0x8001. Ids must differ between gels and stay below 0x1000, or one gel's scan
  // would share its identity with another's filtered image.
  Gel gel(const std::string& name, uint64_t id, bool with_spots = true) {
    Gel g{};
    g.node = new Wsitem(WS_KIND_GEL, 0, name, 1, 1, 1, 0);
    g.node->mAppendTo(root_);
    g.scan = new IdItem(WS_KIND_SCAN, kScan2D, name, 0x6000 + id);
    g.scan->mAppendTo(g.node);
    g.filtered = new IdItem(WS_KIND_FILTERED, 1, name, 0x7000 + id);
    g.filtered->mAppendTo(g.node);
    if (with_spots) {
      g.spots = new WsGspFileItem(gsp_create(), 1, name, 1, 1, 1);
      g.spots->mSetImageId(0x8000 + id);
      g.spots->mAppendTo(g.node);
    }
    return g;
  }

  // A sample with one image of a gel, and the attribute Treatment=value.
  AnalysisSample* sample_of(const Gel& g, const char* name, const char* treatment) {
    AnalysisImage* image = db_->mCreateImageForItem(g.scan, true);
    AnalysisSample* s = db_->mCreateSample(name);
    s->mAddImageId(image->m_ID);
    if (treatment) {
      s->mSetAttributeValueText("Treatment", treatment);
      // Setting the text gives the sample its value; the attribute is also listed on the sample
      // here, since the text alone need not do that when the attribute already exists. The lookup
      // is dereferenced unchecked and relies on the line above having made Treatment.
      s->mAddAttributeId(db_->mFindAttributeByName("Treatment")->m_ID);
    }
    return s;
  }

  TempDir scratch_{"sdb-items"};
  Wsitem* root_ = nullptr;
  std::unique_ptr<SampleDatabase> db_;
};

TEST_F(SampleItems, AnImageBindsTheGelsThreeItemsAndForgetsADestroyedOne) {
  Gel g = gel("gel 1", 1);
  // Made from the filtered image alone, yet the checks below expect the scan and the spots as
  // well: they are found through the gel the three items share. With false as second argument the
  // database stays unmodified.
  AnalysisImage* image = db_->mCreateImageForItem(g.filtered, false);
  EXPECT_FALSE(db_->mIsModified());
  EXPECT_EQ(image->mGetName(), g.filtered->mDisplayName());
  EXPECT_EQ(image->mScanItem(), g.scan);
  EXPECT_EQ(image->mFilteredItem(), g.filtered);
  EXPECT_EQ(image->mGelSpotsItem(), g.spots);
  EXPECT_EQ(image->m_scnId64, 0x6001u);
  EXPECT_EQ(image->m_gimId64, 0x7001u);
  EXPECT_EQ(image->m_gspId64, 0x8001u);
  EXPECT_EQ(image->mGetGelSpots(), g.spots->mGetGelSpots());
  for (Wsitem* i : std::vector<Wsitem*>{g.scan, g.filtered, g.spots}) EXPECT_TRUE(image->mMatchesItem(i));
  EXPECT_FALSE(image->mMatchesItem(g.node));
  EXPECT_FALSE(image->mMatchesItem(nullptr));
  EXPECT_EQ(db_->mGetImageOfItem(g.spots), image);

  // A copy watches the items itself.
  SampleDatabase copy(*db_);
  AnalysisImage* copied = copy.mFindImage(image->m_ID);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->mScanItem(), g.scan);

  // Both the image and its copy must drop their pointer, which shows that the copy is told of the
  // destruction on its own account. The stored identity 0x6001 stays, so a later item can still be
  // recognised.
  delete g.scan;
  EXPECT_EQ(image->mScanItem(), nullptr);
  EXPECT_EQ(copied->mScanItem(), nullptr);
  EXPECT_EQ(image->m_scnId64, 0x6001u);
  EXPECT_EQ(image->mFilteredItem(), g.filtered);
  // A different object with the old scan's identity, outside the experiment's tree. It matches by
  // its id 0x6001, as no pointer to it was ever bound.
  IdItem again(WS_KIND_SCAN, kScan2D, "gel 1", 0x6001);
  EXPECT_TRUE(image->mMatchesItem(&again));
  // Bound again from the experiment's items.
  db_->mBindItems(root_);
  EXPECT_EQ(image->mFilteredItem(), g.filtered);
}

TEST_F(SampleItems, SamplesOfAnItem) {
  Gel g1 = gel("gel 1", 1);
  Gel g2 = gel("gel 2", 2);
  AnalysisSample* s1 = sample_of(g1, "S1", "A");
  AnalysisSample* s2 = sample_of(g2, "S2", "B");
  EXPECT_EQ(db_->mGetSampleOfItem(g1.spots), s1);
  EXPECT_EQ(db_->mGetSampleOfItem(g2.filtered), s2);
  std::vector<AnalysisSample*> samples;
  db_->mGetSamplesOfItem(samples, root_);
  // Each gel has three items below the root, but its sample is listed once, and S1 comes before
  // S2.
  EXPECT_EQ(samples, (std::vector<AnalysisSample*>{s1, s2}));
  // An item with no scans and no gel spots below it is looked at itself.
  auto* other = new IdItem(WS_KIND_FILTERED, 1, "other", 0x7777);
  other->mAppendTo(root_);
  AnalysisImage* lone = db_->mCreateImage("lone", false);
  lone->mBindFiltered(other);
  samples.clear();
  db_->mGetSamplesOfItem(samples, other);
  // The image is known to the database but belongs to no sample yet, so there is nothing to list
  // until s1 takes its id below.
  EXPECT_TRUE(samples.empty());
  s1->mAddImageId(lone->m_ID);
  db_->mGetSamplesOfItem(samples, other);
  EXPECT_EQ(samples, std::vector<AnalysisSample*>{s1});
  EXPECT_EQ(db_->mGetValueIdOfItem(g1.scan, db_->mFindAttributeByName("Treatment")->m_ID),
            db_->mFindAttributeByName("Treatment")->mFindValueId("A"));

  std::vector<uint64_t> used, unused;
  SampleAttribute* dose = db_->mCreateAttribute("Dose");
  // The null entry must be passed over. The last argument picks the side: false gives the
  // attributes in use by the item's samples, here Treatment, and true gives the rest, here Dose,
  // which no sample was given.
  db_->mCollectAttributeIds(used, {g1.scan, nullptr}, false);
  db_->mCollectAttributeIds(unused, {g1.scan}, true);
  EXPECT_EQ(used, std::vector<uint64_t>{db_->mFindAttributeByName("Treatment")->m_ID});
  EXPECT_EQ(unused, std::vector<uint64_t>{dose->m_ID});
}

TEST_F(SampleItems, ClassesOfAnItemNeedGelSpots) {
  Gel with = gel("gel 1", 1);
  Gel without = gel("gel 2", 2, false);
  sample_of(with, "S1", "A");
  sample_of(without, "S2", "B");
  std::vector<AnalysisClass*> classes;
  db_->mGetClassesOfItem(classes, root_);
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0]->mGetName(), "Treatment=A");
  // Treatment=B holds the second gel, but its sample has no gel spots.
  std::vector<AnalysisClass*> holding;
  db_->mGetClassesHoldingItems(holding, {without.scan});
  ASSERT_EQ(holding.size(), 1u);
  EXPECT_EQ(holding[0]->mGetName(), "Treatment=B");
  std::vector<GelSpots*> spots;
  db_->mCollectGelSpotsOfClass(&spots, holding[0]->m_ID);
  EXPECT_TRUE(spots.empty());
  // The same vector is filled again without clearing; that works because the check above found it
  // empty.
  db_->mCollectGelSpotsOfClass(&spots, classes[0]->m_ID);
  EXPECT_EQ(spots, std::vector<GelSpots*>{with.spots->mGetGelSpots()});
}

TEST_F(SampleItems, AnImageTakesTheIdentityOfARenewedGelSpotsItem) {
  Gel g = gel("gel 1", 1);
  AnalysisImage* image = db_->mCreateImageForItem(g.spots, false);
  auto* renewed = new WsGspFileItem(gsp_create(), 1, "gel 1", 1, 2, 1);
  renewed->mSetImageId(0x9001);
  renewed->mAppendTo(g.node);
  // The first argument is the old identity to look for. No image holds 0x1234, so the call reports
  // false and must leave the database unmodified; 0x8001 below is the identity gel() gave the old
  // spots.
  EXPECT_FALSE(db_->mReplaceImageItem(0x1234, renewed));
  EXPECT_FALSE(db_->mIsModified());
  EXPECT_TRUE(db_->mReplaceImageItem(0x8001, renewed));
  EXPECT_TRUE(db_->mIsModified());
  EXPECT_EQ(image->m_gspId64, 0x9001u);
  EXPECT_EQ(image->mGelSpotsItem(), renewed);
  EXPECT_EQ(db_->mGetImageOfItem(renewed), image);
  // The old spots item still sits in the same gel, but its identity 0x8001 is no longer the
  // image's, so sharing the gel is not enough to match.
  EXPECT_FALSE(image->mMatchesItem(g.spots));
}

// Items leave the experiment: the experiment's companion finds their image
// (once for a gel's three items) and takes it from its sample, which goes
// when it has no other image; the change is marked for the next save.
TEST_F(SampleItems, TheExperimentsCompanionTakesLeavingImagesFromTheirSamples) {
  Gel one = gel("gel 1", 1);
  Gel two = gel("gel 2", 2);
  // The id is kept instead of the pointer, because this sample is deleted further down and is then
  // looked up again.
  const uint64_t first = sample_of(one, "s1", nullptr)->m_ID;
  sample_of(two, "s2", nullptr);
  // Creating the samples changed the database; clearing the mark here makes the later checks speak
  // for the detaching alone.
  db_->mClearModified();
  // From here db_ is null and the companion owns the database. The reference taken below is valid
  // as long as the companion, which ends with the test body, before TearDown shuts the quantity
  // memory down.
  ExperimentSamples companion(std::move(db_));
  SampleDatabase& db = companion.mDatabase();
  const std::vector<int64_t> images = companion.mImageEntriesOf(one.node);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(uint64_t(images[0]), db.mGetImageOfItem(one.scan)->m_ID);
  EXPECT_FALSE(companion.mDetachImageEntries({}));
  EXPECT_FALSE(db.mIsModified());
  EXPECT_TRUE(companion.mDetachImageEntries(images));
  EXPECT_EQ(db.mFindSample(first), nullptr);
  EXPECT_NE(db.mFindSampleByName("s2"), nullptr);
  EXPECT_TRUE(db.mIsModified());
  // Nothing is left to take.
  EXPECT_FALSE(companion.mDetachImageEntries(images));
}

TEST_F(SampleItems, ChoosersRefuseEmptyChoices) {
  Gel g1 = gel("gel 1", 1);
  Gel g2 = gel("gel 2", 2);
  // Without an item and with an empty database the choosers return 0 instead of throwing, unlike
  // the cases with an item below.
  EXPECT_EQ(db_->mChooseSample(nullptr, nullptr), 0u);
  EXPECT_EQ(db_->mChooseClass(nullptr, nullptr, 0), 0u);
  struct Case {
    const char* what;
    bool sample;
    const char* alert;
  };
  const Case cases[] = {
      {"no sample for the gel", true, "There were no samples associated with this item to choose from."},
      {"no class at all", false, "There were no classes to choose from."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alert_answers::shown().clear();
    // The answer has to be queued before the chooser is called, since the alert comes up inside
    // that call.
    alert_answers::answer_next(0);
    EXPECT_THROW(c.sample ? db_->mChooseSample(g2.scan, nullptr) : db_->mChooseClass(g2.scan, nullptr, 0),
                 CTLCanceledException);
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{c.alert});
  }
  // Classes exist, but none holds a sample of the second gel.
  sample_of(g1, "S1", "A");
  // Makes the class Treatment=A from the first gel's sample. The database now has a class, so the
  // refusal for the second gel must change from no classes at all to none associated with this
  // item.
  db_->mCreateAttributeClasses();
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  EXPECT_THROW(db_->mChooseClass(g2.scan, nullptr, 0), CTLCanceledException);
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{"There were no classes associated with this item to choose from."});
}

}  // namespace
