// The experiment's sample database filled from the server's record, read
// from testing/lab_server.py: samples by name, attribute values and the
// sample/image assignments of the open items that carry the server's
// document keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/server_members.h"
#include "database/tests/lab_client_fixture.h"
#include "foundation/large_memory.h"
#include "quantities/sample_database.h"
#include "testing/lab_server.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/services/database_records.h"

namespace {

// The smallest pool the large memory manager accepts.
constexpr std::size_t kMemoryPool = 104857600;
constexpr int16_t kScanSubtype = 2;

// A scan item with an identity of its own, as the sample database binds it.
class IdScan : public WsFileItem {
 public:
  IdScan(const std::string& name, uint64_t id) : WsFileItem(WS_KIND_SCAN, kScanSubtype, name, 1, 1, 1, 0), id_(id) {}
  ~IdScan() override { mBeginDestruction(); }
  uint64_t mGetImageId() const override { return id_; }

 private:
  uint64_t id_;
};

class SampleFill : public LabClient {
 protected:
  void SetUp() override {
    LabClient::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kMemoryPool, dir_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
  }
  void TearDown() override {
    qvm_shutdown();
    LabClient::TearDown();
  }
};

struct SampleSeen {
  std::string name;
  std::vector<std::string> values;  // "attribute=value"
  int images = 0;
  bool keyedImage = false, unrelatedImage = false;
};

std::vector<SampleSeen> seen_of(const SampleDatabase& database, const Wsitem* keyed, const Wsitem* unrelated) {
  std::vector<SampleSeen> out;
  for (SampleDatabaseComponent* c : database.mGetList(SDB_KIND_SAMPLE)) {
    auto* sample = static_cast<AnalysisSample*>(c);
    SampleSeen s;
    s.name = database.mGetSampleName(sample->m_ID);
    std::vector<uint64_t> attributes;
    sample->mGetAttributeIds(attributes);
    for (uint64_t a : attributes) s.values.push_back(database.mGetComponentName(a) + "=" + sample->mGetValueText(a));
    s.images = sample->mGetImageCount();
    s.keyedImage = sample->mHasImageOfItem(keyed);
    s.unrelatedImage = sample->mHasImageOfItem(unrelated);
    out.push_back(s);
  }
  return out;
}

}  // namespace

// The server's experiment 17 (samples "Liver A" with tissue=liver and
// "Liver B"; the scan a.scn, document D1, is Liver A's image) fills a
// database that already has "Liver A" with another attribute: the sample
// merges by name, gains the server's value, and gets the image of the open
// item keyed D1, never that of the unrelated item of the same file name;
// a second fill adds nothing.
TEST_F(SampleFill, FillingTwiceMergesByNameAndAddsNoDuplicates) {
  START_LAB(lab, "--seed", seed_);
  std::unique_ptr<DatabaseAdapter> adapter = connected(lab, false);
  DBExperiment record;
  adapter->mGetExperimentInfo(&record, "17", true);

  // The unrelated item comes first under the root: a look-up by file name
  // would take it.
  auto* unrelated = new IdScan("a.scn", 0x6002);
  unrelated->mAttachToRoot(false);
  auto* keyed = new IdScan("a.scn", 0x6001);
  keyed->mSetServerExperimentKey("17");
  keyed->mSetServerDocumentKey("D1");
  keyed->mAttachToRoot(false);
  ItemPtr ownUnrelated(unrelated), ownKeyed(keyed);

  SampleDatabase database;
  AnalysisSample* before = database.mCreateSample("Liver A");
  before->mSetAttributeValueText("grade", "2");

  const std::vector<SampleSeen> want = {
      {"Liver A", {"grade=2", "tissue=liver"}, 1, true, false},
      {"Liver B", {}, 0, false, false},
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("fill " + std::to_string(round));
    db_fill_sample_database(database, record);
    const std::vector<SampleSeen> got = seen_of(database, keyed, unrelated);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(got[i].name, want[i].name);
      EXPECT_EQ(got[i].values, want[i].values);
      EXPECT_EQ(got[i].images, want[i].images);
      EXPECT_EQ(got[i].keyedImage, want[i].keyedImage);
      EXPECT_EQ(got[i].unrelatedImage, want[i].unrelatedImage);
    }
    EXPECT_EQ(database.mGetList(SDB_KIND_IMAGE).size(), 1u);
  }
}
