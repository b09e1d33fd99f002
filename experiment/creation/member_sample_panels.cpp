/*
 * Runs the sample panel modally to pick, create or edit a database sample; a nonzero modal result
 * ends either path before anything is created or updated.
 */
#include "experiment/creation/member_sample_panels.h"

#include <vector>

#include "quantities/sample_database.h"
#include "quantities/sample_panels.h"

AnalysisSample* MemberSamplePanels::mChooseOrCreate(SampleDatabase& database, const PlacementDesc* placement) {
  std::vector<uint64_t> ids;
  for (const AnalysisSample* s : *database.m_sampleList) ids.push_back(s->m_ID);
  // Names must be unique: a name that is taken is the picked sample's.
  SampleDetailPanel panel(&database, true, true, std::move(ids));
  if (placement) panel.mSetPlacement(placement);
  if (panel.mRunModal(0) != 0) return nullptr;
  // The pick counts only while its ID is still the one shown; otherwise a new sample is created
  // and looked up by its ID.
  if (AnalysisSample* picked = panel.mFindSample(); picked && picked->m_ID == panel.mShownId()) return picked;
  return database.mFindSample(panel.mCreateSample());
}

bool MemberSamplePanels::mEdit(SampleDatabase& database, AnalysisSample& sample, const PlacementDesc* placement) {
  SampleDetailPanel panel(&database, false, true);
  panel.mShowSample(sample);
  if (placement) panel.mSetPlacement(placement);
  if (panel.mRunModal(0) != 0) return false;
  panel.mUpdateSample(sample.m_ID);
  return true;
}

// One instance, built on the first call and shared by all callers, who must not delete it.
MemberSampleDialogs* member_sample_panels() {
  static MemberSamplePanels panels;
  return &panels;
}
