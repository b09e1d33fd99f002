#include "quantities/spot_quantity_members.h"

#include "experiment/match_set.h"
#include "quantities/spot_quantity_operand.h"

void spot_quan_collect_sample_gels(MatchSet* experiment, int64_t sampleId, std::vector<GelSpots*>& list) {
  if (!experiment || !experiment->mHasSampleDatabase()) return;
  if (spot_quan_component_kind(sampleId) != int(kSqComponentSample)) return;
  (void)list;
}

void spot_quan_collect_class_gels(MatchSet* experiment, int64_t classId, std::vector<GelSpots*>& list) {
  if (!experiment || !experiment->mHasSampleDatabase()) return;
  if (spot_quan_component_kind(classId) != int(kSqComponentClass)) return;
  (void)list;
}
