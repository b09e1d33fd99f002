// The pipeline's steps on an experiment that exists already (members added
// or re-detected, members that lost their matches) and on a new experiment
// of experiments, whose members are whole component experiments matched
// through their masters.
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/files/match_set_window.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "matching/tools/vessa_match_settings.h"
#include "panels/alert_panel.h"
#include "shell/file_select.h"
#include "window/commands/command_table.h"
#include "window/services/shell_services.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace {

// Removes the tools stacked on the experiment's image windows.
constexpr int32_t kRpCmdHideAllOverlays = 2101;
// The experiment's flags word: the next save writes everything.
constexpr uint16_t kRpNewFileFlag = MSET_NEW_FILE;  // value 2

constexpr const char* kRpDetectionTitle = "Automatic Detection";
constexpr const char* kRpMatchingTitle = "Automatic Matching";
constexpr const char* kRpHigherLevelTitle = "Creating Higher Level Experiment";
constexpr const char* kRpLoading = "Loading";
constexpr const char* kRpLoaded = "Loaded";

const char* rp_detail(const CTLException& e) { return e.message ? e.message : ""; }

// The "Automatch Settings" file, made with its defaults when it is missing;
// matching goes on with the built-in values when it cannot be made.
void rp_ensure_automatch_settings() {
  try {
    if (!vessa_settings_exist(vessa_automatch_settings_name())) vessa_create_automatch_settings();
  } catch (const CTLException&) {
  }
}

void rp_remember_folder(const std::string& folder) {
  const std::string last = app_shell().mConfigString("last open path");
  if (last.empty() || strcasecmp(last.c_str(), folder.c_str()) != 0) file_select_remember_folder(folder);
  file_select_goto_last_folder();
}

}  // namespace

int ExperimentProcessor::detectNewMembers(MatchSet& experiment, const DetectionParameters& parameters,
                                          const std::string& parameterName) {
  auto* item = dynamic_cast<WsMsetFileItem*>(experiment.m_item);
  if (!item) return EXP_PROCESS_FAILED;
  item_ = item;
  experiment.mLogStamp();
  if (Gvrwin* window = item->mFindWindow(false)) fun_exec_at_centre(kRpCmdHideAllOverlays, 0, window);

  const std::vector<int16_t> members = selectMembers(experiment, EXP_SELECT_UNDETECTED);
  if (members.empty()) return EXP_PROCESS_DONE;
  const PlacementDesc place = openStatusPanel(&experiment, members, kRpDetectionTitle);
  try {
    for (int16_t m : members) detectMember(item, m, parameters, parameterName, false);
  } catch (const CTLCanceledException&) {
    alert_show("Detection canceled.", nullptr, &place);
    closeStatusPanel();
    // The experiment is the user's, saved before and in use by its caller:
    // re-detecting its last member and cancelling must not delete it.
    dropUndetectedMembers(item, true);
    return EXP_PROCESS_CANCELED;
  } catch (const CTLException& e) {
    alert_show("Detection failed.", rp_detail(e), &place);
    closeStatusPanel();
    dropUndetectedMembers(item, true);
    return EXP_PROCESS_FAILED;
  }
  closeStatusPanel();
  releaseMemberItems(item);
  return EXP_PROCESS_DONE;
}

int ExperimentProcessor::rematchMembers(MatchSet& experiment, int32_t functionCode) {
  auto* item = dynamic_cast<WsMsetFileItem*>(experiment.m_item);
  if (!item) return EXP_PROCESS_FAILED;
  item_ = item;
  const std::vector<int16_t> members = selectMembers(experiment, EXP_SELECT_UNMATCHED);
  if (members.empty()) return EXP_PROCESS_DONE;
  const PlacementDesc place = openStatusPanel(&experiment, members, kRpMatchingTitle);

  // The settings the experiment was matched with, while they still exist.
  std::string name = experiment.mGetMatchSettingsName();
  VessaMatchSettings settings;
  if (name.empty() || !vessa_settings_exist(name) || !settings.mLoadByName(name)) {
    name = vessa_automatch_settings_name();
    rp_ensure_automatch_settings();
    settings.mLoadByName(name);
  }
  try {
    // Members left without matches are in the experiment's log.
    matchExperiment(item, members, settings, functionCode, false);
  } catch (const CTLCanceledException&) {
    alert_show("Matching canceled.", nullptr, &place);
    closeStatusPanel();
    return EXP_PROCESS_CANCELED;
  }
  closeStatusPanel();
  return EXP_PROCESS_DONE;
}

int ExperimentProcessor::computeTreeLevel(const MatchSet& experiment) {
  int highest = 0;
  for (int i = 1; i <= experiment.m_memberCount; ++i) {
    const MatchSetMember* m = experiment.mGetMember(i);
    if (!m || (m->m_childMsetPathname.empty() && !m->m_childMset)) continue;
    const int level = m->m_childMset ? m->m_childMset->m_treelevel : m->m_childTreeLevel;
    highest = std::max(highest, std::max(level, int(kMsetGelTreeLevel)));
  }
  return 1 + highest;
}

int ExperimentProcessor::createHigherLevelExperiment(ExperimentConfiguration& configuration, int32_t functionCode) {
  item_ = nullptr;
  try {
    item_ = createExperimentOnDisk(configuration.name, configuration.directory, *configuration.experiment,
                                   kExpTreeLevelExperiments, functionCode);
  } catch (const CTLException& e) {
    if (item_) ws_delete_item(item_);
    item_ = nullptr;
    alert_error("Creation of Experiment failed.", rp_detail(e), nullptr);
    return EXP_PROCESS_FAILED;
  }
  if (!item_ || !item_->mGetMatchSet()) return EXP_PROCESS_FAILED;
  MatchSet& experiment = *item_->mGetMatchSet();
  experiment.m_treelevel = int16_t(computeTreeLevel(experiment));

  const PlacementDesc place =
      openStatusPanel(&experiment, selectMembers(experiment, EXP_SELECT_ALL), kRpHigherLevelTitle);
  const int first = experiment.m_master ? 0 : 1;
  // A component opens only while no experiment of experiments is open; the
  // one being made is not open to the user yet, so it counts as one of gels
  // until its components are in.
  item_->mSetSubtype(MSET_SUB_GELS);
  for (int i = first; i <= experiment.m_memberCount; ++i) {
    mLineState(i, EXP_LINE_WORKING);
    mLineCommand(i, kRpLoading);
    try {
      experiment.mLoadMember(i, false, true);
    } catch (const CTLException& e) {
      // Said over the panel while it is still there; the experiment goes
      // once the panel no longer shows its gels.
      alert_show("Unable to load experiment.", rp_detail(e), &place);
      {
        WsBusyScope busy;
        closeStatusPanel();
      }
      ws_delete_item(item_);
      item_ = nullptr;
      ws_remove_empty_groups(nullptr);
      return EXP_PROCESS_FAILED;
    }
    mLineState(i, EXP_LINE_NONE);
    mLineCommand(i, kRpLoaded);
  }

  item_->mSetSubtype(MSET_SUB_HIGHER_LEVEL);
  item_->mSetItemKey(-1);
  experiment.mUpdateQuanUnits();
  experiment.mCheckNormalization();
  experiment.m_flags |= kRpNewFileFlag;
  experiment.m_membersPrivate = 0;
  experiment.mSetDataDirFromItem();
  experiment.mSetDescription(configuration.mGetDescription());

  try {
    createMaster(item_, configuration, functionCode);
  } catch (const CTLException& e) {
    alert_error("Creation of Experiment failed.", rp_detail(e), &place);
    WsBusyScope busy;
    closeStatusPanel();
    experiment.mShowWindow(nullptr, kMswinClaimKind);
    return EXP_PROCESS_FAILED;
  }

  rp_ensure_automatch_settings();
  VessaMatchSettings settings;
  settings.mLoadByName(vessa_automatch_settings_name());
  // A cancel passes to the caller; the destructor closes the panel.
  matchExperiment(item_, selectMembers(experiment, EXP_SELECT_ALL), settings, functionCode, false);

  {
    // The experiment's window holds it before the panel lets go of the
    // last gel it showed.
    WsBusyScope busy;
    closeStatusPanel();
    experiment.mShowWindow(nullptr, kMswinClaimKind);
  }

  try {
    item_->mSave();
  } catch (const CTLException& e) {
    alert_error("Unable to save Experiment.", rp_detail(e), nullptr);
    return EXP_PROCESS_FAILED;
  }
  rp_remember_folder(item_->mGetDirectory());
  ws_remove_empty_groups(nullptr);
  return EXP_PROCESS_DONE;
}
