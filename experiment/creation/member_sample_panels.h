// The sample dialogs of the member list: the sample panel, which picks one
// of the database's samples or makes a new one, and edits the sample of a
// member.
#pragma once
#include "experiment/creation/experiment_select_comp.h"

class MemberSamplePanels : public MemberSampleDialogs {
 public:
  AnalysisSample* mChooseOrCreate(SampleDatabase& database, const PlacementDesc* placement) override;
  bool mEdit(SampleDatabase& database, AnalysisSample& sample, const PlacementDesc* placement) override;
};

// The dialogs every member list starts with.
MemberSampleDialogs* member_sample_panels();
