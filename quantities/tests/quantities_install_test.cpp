/*
 * Installs the quantities services over the experiment's companion services, runs one sample
 * database through them and takes them out again. The database is filled, asked for a value,
 * copied, written to a scratch folder and read back, each time through the companion interface.
 * sample_database_of() reaches the concrete database under a companion and gives null for one made
 * by the earlier services, which is how the test tells the two providers apart.
 */
#include "quantities/quantities_install.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/file_utils.h"
#include "quantities/sample_experiment.h"
#include "quantities/tests/sample_test_memory.h"
#include "testing/temp_dir.h"

namespace {

class QuantitiesInstall : public SampleMemoryTest {
 protected:
  // Runs also when an ASSERT has left the test early, so the installed services do not leak into
  // the next test. After a full run this is the second uninstall in a row.
  void TearDown() override {
    quantities_uninstall_services();
    SampleMemoryTest::TearDown();
  }
  TempDir data_{"sdb-data"};
};

TEST_F(QuantitiesInstall, ExperimentsGetSampleDatabasesThatSaveBesideThem) {
  // The address is kept so that the end can tell that the very same services object is back.
  ExperimentCompanionServices* before = &experiment_companion_services();
  quantities_install_services();
  std::unique_ptr<ExperimentSampleDatabase> companion = experiment_companion_services().mNewSampleDatabase(nullptr);
  SampleDatabase* db = sample_database_of(companion.get());
  ASSERT_NE(db, nullptr);
  // The other companions still come from the services installed before.
  EXPECT_NE(experiment_companion_services().mNewAnalysisSets(nullptr), nullptr);

  SampleAttribute* tissue = db->mCreateAttribute("Tissue");
  AnalysisSample* s = db->mCreateSample("S1");
  s->mSetAttributeValueText("Tissue", "liver");
  s->mAddAttributeId(tissue->m_ID);
  EXPECT_TRUE(companion->mChanged());
  companion->mUpdateClasses();
  EXPECT_TRUE(companion->mHasClasses());
  std::vector<std::pair<std::string, std::string>> values;
  companion->mGetSampleAttributeValues("S1", values);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].second, "liver");

  std::unique_ptr<ExperimentSampleDatabase> copy = companion->mCopy();
  ASSERT_NE(sample_database_of(copy.get()), nullptr);
  // The copy is a database of its own but keeps the ids, so an id taken from one finds the same
  // sample in the other.
  EXPECT_NE(sample_database_of(copy.get()), db);
  EXPECT_EQ(sample_database_of(copy.get())->mFindSampleByName("S1")->m_ID, s->m_ID);

  EXPECT_EQ(experiment_companion_storage().mWriteSampleDatabase(*companion, "Study", data_.root()), 0);
  // A write that returns 0 also clears the changed state that filling the database had set.
  EXPECT_FALSE(companion->mChanged());
  EXPECT_TRUE(file_exists((data_.root() + "/Study.gsdb").c_str()));
  std::unique_ptr<ExperimentSampleDatabase> read = experiment_companion_storage().mReadSampleDatabase("Study", data_.root());
  ASSERT_NE(sample_database_of(read.get()), nullptr);
  EXPECT_EQ(sample_database_of(read.get())->m_sampleDBID, db->m_sampleDBID);
  // No file: a new empty database.
  std::unique_ptr<ExperimentSampleDatabase> none = experiment_companion_storage().mReadSampleDatabase("Other", data_.root());
  ASSERT_NE(sample_database_of(none.get()), nullptr);
  EXPECT_EQ(sample_database_of(none.get())->m_sampleList->size(), 0u);

  // The companions made above are still alive here and are destroyed after the services that made
  // them are gone.
  quantities_uninstall_services();
  EXPECT_EQ(&experiment_companion_services(), before);
  EXPECT_EQ(sample_database_of(experiment_companion_services().mNewSampleDatabase(nullptr).get()), nullptr);
}

}  // namespace
