// The choice of a detection parameter set for the gels of an experiment
// that still need detection: a set saved in the experiment's data
// directory, the set another experiment was detected with, or the spot
// detection wizard to make a new one. Run modally; after OK it tells which
// was chosen, and gives a copy of the chosen set and its name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "detection/detection_parameters.h"
#include "panels/panel_base.h"

class MatchSet;

enum : int32_t {
  SDP_GELS_LABEL = 101,
  SDP_GELS = 102,
  SDP_USE_WIZARD = 103,
  SDP_USE_SAVED = 104,
  SDP_NAME = 105,
  SDP_CHOOSE = 106,
  SDP_OTHER_EXPERIMENT = 107,
  SDP_OK = 110,
  SDP_CANCEL = 111,
};
// The modal results.
enum : int { SDP_RESULT_OK = 1 };
constexpr int SDP_NAME_SIZE = 64;

class SelectDetParamsPanel : public CPanel {
 public:
  // text: the gels to be detected, one name a line.
  SelectDetParamsPanel(MatchSet* experiment, const std::string& text);

  // The current set and its name; a name preselects the saved set instead
  // of the wizard.
  void mSetCurrent(const DetectionParameters& set, const std::string& name);
  // After OK: whether the wizard was chosen, else the set and its name.
  bool mWizardChosen() const { return m_wizard; }
  DetectionParameters mGetParameters() const { return m_set; }
  std::string mGetParameterName() const { return m_name; }

  // The names of the sets saved in the experiment's data directory, sorted.
  std::vector<std::string> mSavedSets() const;
  // The set of another experiment the user picks; false when none came.
  bool mTakeFromOtherExperiment();
  // OK: the choice made, or false (the panel stays) after the refusal of a
  // set that cannot be had.
  bool mAccept();

  void mBuildControls() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

 private:
  MatchSet* m_experiment;
  std::string m_text;
  DetectionParameters m_set;
  std::string m_name;
  // A set taken from another experiment, kept under its name: it is not in
  // this experiment's folder (yet).
  DetectionParameters m_taken;
  std::string m_takenName;
  bool m_wizard = true;
  char m_nameText[SDP_NAME_SIZE] = {};
};
