#include "quantities/sample_experiment.h"

#include "shell/item_list.h"
#include "workset/items/wsitem.h"

ExperimentSamples::ExperimentSamples() : m_database(std::make_unique<SampleDatabase>()) {}

ExperimentSamples::ExperimentSamples(std::unique_ptr<SampleDatabase> database) : m_database(std::move(database)) {
  if (!m_database) m_database = std::make_unique<SampleDatabase>();
}

std::unique_ptr<ExperimentSampleDatabase> ExperimentSamples::mCopy() const {
  return std::make_unique<ExperimentSamples>(std::make_unique<SampleDatabase>(*m_database));
}

bool ExperimentSamples::mChanged() const { return m_database->mIsModified(); }

int64_t ExperimentSamples::mGetSampleOfItem(const Wsitem* item) const {
  AnalysisSample* s = m_database->mGetSampleOfItem(item);
  return s ? int64_t(s->m_ID) : 0;
}

void ExperimentSamples::mUpdateClasses() { m_database->mCreateAttributeClasses(); }

bool ExperimentSamples::mHasClasses() const { return m_database->m_classList->size() > 0; }

std::vector<ExperimentSampleClass> ExperimentSamples::mGetClassesOfItem(const Wsitem* item) const {
  std::vector<AnalysisClass*> classes;
  m_database->mGetClassesOfItem(classes, const_cast<Wsitem*>(item));
  std::vector<ExperimentSampleClass> out;
  for (AnalysisClass* c : classes) {
    ExperimentSampleClass entry{c->mGetName(), {}};
    std::vector<uint64_t> ids;
    c->mCollectSampleIds(ids);
    for (uint64_t id : ids) entry.samples.push_back(m_database->mGetSampleName(id));
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<int64_t> ExperimentSamples::mListAttributeIds(const std::vector<const Wsitem*>& items, bool unused) const {
  std::vector<Wsitem*> list;
  for (const Wsitem* i : items) list.push_back(const_cast<Wsitem*>(i));
  std::vector<uint64_t> ids;
  m_database->mCollectAttributeIds(ids, list, unused);
  return std::vector<int64_t>(ids.begin(), ids.end());
}

void ExperimentSamples::mGetSampleAttributeValues(const std::string& sample,
                                                  std::vector<std::pair<std::string, std::string>>& out) const {
  m_database->mGetSampleAttributes(out, sample);
}

SampleDatabase* sample_database_of(ExperimentSampleDatabase* companion) {
  auto* samples = dynamic_cast<ExperimentSamples*>(companion);
  return samples ? &samples->mDatabase() : nullptr;
}

std::unique_ptr<ExperimentSampleDatabase> SampleCompanionServices::mNewSampleDatabase(MatchSet*) {
  return std::make_unique<ExperimentSamples>();
}

int SampleCompanionStorage::mWriteSampleDatabase(const ExperimentSampleDatabase& database,
                                                 const std::string& item_name, const std::string& data_directory) {
  auto* samples = dynamic_cast<const ExperimentSamples*>(&database);
  if (!samples) return m_previous->mWriteSampleDatabase(database, item_name, data_directory);
  return samples->mDatabase().mSave(data_directory, item_name);
}

std::unique_ptr<ExperimentSampleDatabase> SampleCompanionStorage::mReadSampleDatabase(
    const std::string& item_name, const std::string& data_directory) {
  std::unique_ptr<SampleDatabase> db = sdb_open(data_directory, item_name);
  if (!db) return nullptr;
  return std::make_unique<ExperimentSamples>(std::move(db));
}
