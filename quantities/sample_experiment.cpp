/*
 * Passes an experiment's questions about samples, classes and attributes on to the SampleDatabase
 * that each ExperimentSamples owns, and turns the answers into ids, names and plain structs. The
 * companion services make an empty one, while the companion storage loads or saves one by data
 * directory and item name. Code that holds only the interface gets back to the full database
 * through sample_database_of, which goes by the object's dynamic type.
 */
#include "quantities/sample_experiment.h"

#include <algorithm>

#include "shell/item_list.h"
#include "workset/items/wsitem.h"

ExperimentSamples::ExperimentSamples() : m_database(std::make_unique<SampleDatabase>()) {}

ExperimentSamples::ExperimentSamples(std::unique_ptr<SampleDatabase> database) : m_database(std::move(database)) {
  // A null database becomes an empty one, so m_database is set after either constructor and the
  // other methods dereference it without a check.
  if (!m_database) m_database = std::make_unique<SampleDatabase>();
}

std::unique_ptr<ExperimentSampleDatabase> ExperimentSamples::mCopy() const {
  return std::make_unique<ExperimentSamples>(std::make_unique<SampleDatabase>(*m_database));
}

bool ExperimentSamples::mChanged() const { return m_database->mIsModified(); }

int64_t ExperimentSamples::mGetSampleOfItem(const Wsitem* item) const {
  AnalysisSample* s = m_database->mGetSampleOfItem(item);
  // 0 stands for no sample. Ids cross this interface as int64_t and are cast back to uint64_t on
  // the way in, which restores the same value.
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
    // A class without samples stays in the result, with an empty list of names.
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

void ExperimentSamples::mNoteExperimentItem(Wsitem* item) { m_database->mBindItems(item); }

bool ExperimentSamples::mReplaceImageItem(int64_t oldId, Wsitem* gelSpotsItem) {
  return m_database->mReplaceImageItem(uint64_t(oldId), gelSpotsItem);
}

std::vector<int64_t> ExperimentSamples::mImageEntriesOf(Wsitem* item) const {
  std::vector<int64_t> ids;
  if (!item) return ids;
  WsItemList items;
  SampleDatabase::mCollectImageItems(items, item);
  // Two collected items can lead to the same image, so an id is added only once; null items and
  // items without an image are skipped.
  for (Wsitem* i : items.mItems())
    if (AnalysisImage* image = i ? m_database->mGetImageOfItem(i) : nullptr)
      if (std::find(ids.begin(), ids.end(), int64_t(image->m_ID)) == ids.end()) ids.push_back(int64_t(image->m_ID));
  return ids;
}

bool ExperimentSamples::mDetachImageEntries(const std::vector<int64_t>& imageIds) {
  std::vector<AnalysisImage*> images;
  // Unknown ids and images that no sample holds are passed over: of 5, 6 and 7, with 6 unknown and
  // 7 in no sample, only 5 is detached.
  for (int64_t id : imageIds)
    if (AnalysisImage* image = m_database->mFindImage(uint64_t(id)))
      if (m_database->mGetSampleOfImage(image->m_ID)) images.push_back(image);
  if (images.empty()) return false;
  m_database->mDetachImages(images);
  // The detaching itself leaves the mark alone: the experiment's change
  // must reach the file.
  m_database->mSetModified();
  return true;
}

SampleDatabase* sample_database_of(ExperimentSampleDatabase* companion) {
  // The cast of a null companion gives null as well, so callers need only one check.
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
  // This check must come before the wrapping: the constructor would turn null into an empty
  // database, and a failed read would look like an experiment without samples.
  if (!db) return nullptr;
  return std::make_unique<ExperimentSamples>(std::move(db));
}
