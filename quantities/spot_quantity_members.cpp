/*
 * Turns a sample or class id into gel spots through the experiment's sample database. Both entry
 * points take one path: fetch the database, check the kind that the id itself encodes, collect
 * into a scratch vector, then append to the caller's list without repeats.
 */
#include "quantities/spot_quantity_members.h"

#include "experiment/match_set.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/spot_quantity_operand.h"

namespace {

const SampleDatabase* databaseOf(MatchSet* experiment) {
  if (!experiment || !experiment->mHasSampleDatabase()) return nullptr;
  return sample_database_of(experiment->m_sampleDatabase.get());
}

// The database lists a gel once for each image or sample that reaches it;
// an operand holds each gel once, where first seen.
void appendEach(const std::vector<GelSpots*>& found, std::vector<GelSpots*>& list) {
  for (GelSpots* gel : found) spot_quan_append_unique(list, gel);
}

}  // namespace

void spot_quan_collect_sample_gels(MatchSet* experiment, int64_t sampleId, std::vector<GelSpots*>& list) {
  const SampleDatabase* database = databaseOf(experiment);
  if (!database || SampleDatabase::mKindOfId(uint64_t(sampleId)) != SDB_KIND_SAMPLE) return;
  // The caller's list may already hold gels from earlier experiments, as mResolveMembers passes
  // one list through them in turn, so repeats are dropped against those too.
  std::vector<GelSpots*> found;
  database->mCollectGelSpotsOfSample(&found, uint64_t(sampleId));
  appendEach(found, list);
}

void spot_quan_collect_class_gels(MatchSet* experiment, int64_t classId, std::vector<GelSpots*>& list) {
  const SampleDatabase* database = databaseOf(experiment);
  if (!database || SampleDatabase::mKindOfId(uint64_t(classId)) != SDB_KIND_CLASS) return;
  std::vector<GelSpots*> found;
  database->mCollectGelSpotsOfClass(&found, uint64_t(classId));
  appendEach(found, list);
}
