/*
 * Offers the wizard, a saved parameter set or one from another experiment, and keeps the answer
 * for the caller to read. mSetCurrent is called before the panel opens and decides which radio
 * button mAfterOpen checks. The choosers only fill the name buffer m_nameText and switch to the
 * saved choice. Not until OK does mAccept turn the buttons and that name into m_wizard, m_set and
 * m_name, so a cancelled panel leaves these as they were.
 */
#include "detection/select_det_params_panel.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "detection/spot_dialogs.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace {

constexpr const char* kSdpTitle = "Spot Detection Parameters";
constexpr int kSdpGelRows = 6;
constexpr int kSdpNameChars = 24;
constexpr int kSdpRadioGroup = 1;
constexpr int kSdpButtonGroup = 3;
constexpr int kSdpButtonMargin = 4;

}  // namespace

SelectDetParamsPanel::SelectDetParamsPanel(MatchSet* experiment, const std::string& text)
    : m_experiment(experiment), m_text(text) {}

void SelectDetParamsPanel::mSetCurrent(const DetectionParameters& set, const std::string& name) {
  m_set = set;
  m_name = name;
  // An empty name means there is no set to preselect, and the panel then opens on the wizard.
  m_wizard = name.empty();
  std::snprintf(m_nameText, sizeof m_nameText, "%s", name.c_str());
}

std::vector<std::string> SelectDetParamsPanel::mSavedSets() const {
  std::vector<std::string> names;
  const std::string folder = det_experiment_services().mDataDirectory(m_experiment);
  if (folder.empty()) return names;
  // With an error code the directory calls do not throw. A folder that cannot be read ends the
  // loop, and the list holds what was found until then.
  std::error_code ignored;
  for (std::filesystem::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
    const std::string file = it->path().filename().string();
    // A file name that det_params_name_of gives back unchanged is not listed as a parameter set.
    if (it->is_regular_file(ignored) && det_params_name_of(file) != file) names.push_back(det_params_name_of(file));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool SelectDetParamsPanel::mTakeFromOtherExperiment() {
  // Works on a copy, so giving up the pick leaves m_set alone.
  DetectionParameters taken = m_set;
  const std::string name = taken.mTakeFromExperiment(nullptr);
  if (name.empty()) return false;
  m_taken = taken;
  m_takenName = name;
  std::snprintf(m_nameText, sizeof m_nameText, "%s", name.c_str());
  if (mGetRecord() && panel_is_open(mGetRecord())) {
    mSetChecked(SDP_USE_SAVED, true);
    panel_redraw_element(mGetRecord(), SDP_NAME);
  }
  return true;
}

bool SelectDetParamsPanel::mAccept() {
  const bool open = mGetRecord() && panel_is_open(mGetRecord());
  // Without an open panel there are no radio buttons to ask, so the flag from mSetCurrent or an
  // earlier choice decides.
  if (open ? mIsChecked(SDP_USE_WIZARD) : m_wizard) {
    m_wizard = true;
    return true;
  }
  const std::string name = m_nameText;
  if (name.empty()) {
    gsp_dialogs().mAlert(ALERT_ALERT, "Please choose a parameter set.", nullptr, nullptr);
    return false;
  }
  DetectionParameters chosen = m_set;
  // A set taken from another experiment is used from memory. Once the name differs, the set is
  // loaded from this experiment instead.
  if (!m_takenName.empty() && name == m_takenName) {
    chosen = m_taken;
  } else {
    std::string error;
    // Loads into the local copy, so a failed load does not disturb the current set.
    if (chosen.mLoad(m_experiment, name, &error) != DET_PARAMS_LOADED) {
      gsp_dialogs().mAlert(ALERT_ALERT, "Unable to use the parameter set.", error.c_str(), nullptr);
      return false;
    }
  }
  m_wizard = false;
  m_set = chosen;
  m_name = name;
  return true;
}

void SelectDetParamsPanel::mBuildControls() {
  mSetTitle(kSdpTitle);
  PanelBuilder b(this);
  b.mAddLabel(SDP_GELS_LABEL, ROW_NEW, "Gels to detect:");
  b.mAddTextList(SDP_GELS, ROW_NEW, m_text.c_str(), kSdpGelRows);
  b.mAddRadioButton(SDP_USE_WIZARD, ROW_NEW, "Use 'Spot Detection Wizard'.", kSdpRadioGroup, 0);
  b.mAddRadioButton(SDP_USE_SAVED, ROW_NEW, "Choose previous spot detection parameters.", kSdpRadioGroup, 0);
  b.mAddTextInput(SDP_NAME, ROW_NEW, m_nameText, sizeof m_nameText, kSdpNameChars);
  b.mAddButton(SDP_CHOOSE, ROW_SAME, "Choose...", kSdpButtonGroup);
  b.mAddButton(SDP_OTHER_EXPERIMENT, ROW_SAME, "Other Experiment...", kSdpButtonGroup);
  PanelBuilder buttons = b.mAddFrame(0, ROW_NEW);
  buttons.mAddButton(SDP_OK, ROW_NEW, "OK", kSdpButtonGroup, kSdpButtonMargin);
  buttons.mAddCancelButton(SDP_CANCEL, ROW_SAME, kSdpButtonGroup, kSdpButtonMargin);
  mSetCancelControl(SDP_CANCEL);
  mSetDefaultControl(SDP_OK);
}

void SelectDetParamsPanel::mAfterOpen() { mSetChecked(m_wizard ? SDP_USE_WIZARD : SDP_USE_SAVED, true); }

int SelectDetParamsPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case SDP_CHOOSE: {
      const std::vector<std::string> names = mSavedSets();
      if (names.empty()) {
        gsp_dialogs().mAlert(ALERT_MESSAGE, "The experiment has no saved parameter sets.", nullptr, nullptr);
        break;
      }
      CComboBoxChooser chooser(names, this, SDP_NAME);
      chooser.mRunModal(0);
      if (!chooser.mGetSelectedText().empty()) {
        // The buffer changes behind the control's back, hence the redraw below to show the new
        // name.
        std::snprintf(m_nameText, sizeof m_nameText, "%s", chooser.mGetSelectedText().c_str());
        mSetChecked(SDP_USE_SAVED, true);
        panel_redraw_element(mGetRecord(), SDP_NAME);
      }
      break;
    }
    case SDP_OTHER_EXPERIMENT: mTakeFromOtherExperiment(); break;
    case SDP_OK:
      // After a refusal the panel stays open and the user can choose again.
      if (!mAccept()) break;
      mSetModalResult(SDP_RESULT_OK);
      return mRunningModally() ? PANEL_END_MODAL : mOnCloseRequest(event, placement);
    case SDP_CANCEL: return mOnCloseRequest(event, placement);
    default: break;
  }
  return PANEL_GO_ON;
}
