// The processor's own state and its use of the status panel; the pipeline
// itself follows in this file's later sections.
#include "experiment/creation/experiment_processor.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "detection/gel_spots.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/files/match_set_window.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/date_time.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "matching/tools/vessa_match_settings.h"
#include "panels/alert_panel.h"
#include "shell/file_select.h"
#include "window/commands/message_line.h"
#include "window/services/shell_services.h"
#include "workset/services/database_services.h"
#include <strings.h>
#include "workset/items/item_flags.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace {

// The status panel that is open now: the target of the message line.
struct ProcessorState {
  ExperimentStatusPanel* open_panel = nullptr;
};
ProcessorState g_processor;

// Scans copied into the data directory need this many times their size
// (the scan, its gel image and the working copies).
constexpr double kExpDiskSpaceFactor = 2.5;
// Divides byte counts only for the figures in the disk space alert; the comparison itself is made
// in bytes.
constexpr double kExpBytesPerMegabyte = 1048576.0;
constexpr long kExpMsPerSecond = 1000;
constexpr long kExpSecondsPerMinute = 60;

// An exception may carry no message; the empty string keeps a null pointer out of the alerts and
// the log. A null detail in the end handlers therefore means that the run was canceled.
const char* exception_detail(const CTLException& e) { return e.message ? e.message : ""; }

// A name that becomes a file and a folder: no separator, no leading dot,
// no control character, not empty.
bool experiment_name_is_safe(const std::string& name, std::string& reason) {
  if (name.empty()) {
    reason = "(blank)";
    return false;
  }
  if (name[0] == '.') {
    reason = "Leading .";
    return false;
  }
  // The unsigned type matters: as signed chars, bytes above 0x7f would be negative and count as
  // control characters, so accented or UTF-8 names would be refused.
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7f) {
      reason = c == '/' ? "/" : "control characters";
      return false;
    }
  return true;
}

// Fits the message line's callback signature. The user pointer is not needed, since the target
// panel is found through g_processor.
void message_to_panel(void* /*user*/, const char* text, int /*kind*/) {
  ExperimentProcessor::forwardMessageToStatusPanel(text);
}

}  // namespace

ExperimentProcessor::ExperimentProcessor(int32_t destination) : destination_(destination) {}

ExperimentProcessor::~ExperimentProcessor() { closeStatusPanel(); }

PlacementDesc ExperimentProcessor::openStatusPanel(MatchSet* experiment, const std::vector<int16_t>& members,
                                                   const std::string& title) {
  // A processor has one panel at most; closing the old one first also takes its callback off
  // before the new one is installed.
  closeStatusPanel();
  status_panel_ = std::make_unique<ExperimentStatusPanel>(experiment, members, title);
  status_panel_->mShowDefault();
  // Set before the callback is installed, so that the first message already has a target.
  g_processor.open_panel = status_panel_.get();
  skel_msg_set_callback(&message_to_panel, nullptr, false);
  return status_panel_->mPlacementOverPanel();
}

void ExperimentProcessor::closeStatusPanel() {
  // Makes repeated calls harmless, and keeps a processor without a panel from taking away a
  // callback that another one installed.
  if (!status_panel_) return;
  // The message line is the main window's again before the panel goes.
  skel_msg_set_callback(nullptr, nullptr, false);
  if (g_processor.open_panel == status_panel_.get()) g_processor.open_panel = nullptr;
  status_panel_.reset();
}

void ExperimentProcessor::forwardMessageToStatusPanel(const char* text) {
  // Messages that arrive while no panel is registered are dropped.
  if (g_processor.open_panel) g_processor.open_panel->mSetMessage(text);
}

void ExperimentProcessor::mLineState(int member, int state) {
  if (status_panel_) status_panel_->mSetLineState(int16_t(member), state);
}

void ExperimentProcessor::mLineCommand(int member, const std::string& text) {
  if (status_panel_) status_panel_->mSetLineCommand(int16_t(member), text.c_str());
}

void ExperimentProcessor::mPanelMessage(const std::string& text) {
  if (status_panel_) status_panel_->mSetMessage(text.c_str());
}

void ExperimentProcessor::mCancelCheck() {
  // Canceling travels as an exception, so a step deep in the work needs no return code for it;
  // processNewExperiment turns it into EXP_PROCESS_CANCELED during detection and matching.
  if (status_panel_ && status_panel_->mCancelRequested()) throw CTLCanceledException();
}

Gvrwin* ExperimentProcessor::mImageWindow() const {
  if (status_panel_ && status_panel_->mImageWindow()) return status_panel_->mImageWindow();
  return image_window_;
}

// ---------------------------------------------------------------------------
// The pipeline

int ExperimentProcessor::processNewExperiment(ExperimentConfiguration& configuration, int32_t functionCode,
                                              const PlacementDesc* placement, bool quiet) {
  // The order is: create the experiment, detect or copy each member, make the master, match, add
  // spots and normalize if configured, analyse, show the window and save. A stop during detection
  // drops the members without results; a later one keeps them all. A false answer from matching,
  // adding spots or normalizing only marks the result as failed, and the run still goes on to the
  // save.
  long start_s = 0, start_ms = 0;
  tm_stopwatch_start(&start_s, &start_ms);
  // A processor used twice must not show the item of its earlier run through mItem when this run
  // fails.
  item_ = nullptr;
  MatchSet& configured = *configuration.experiment;
  // The log is started on the configured set, before createExperimentOnDisk assigns that set to
  // the new experiment.
  configured.mLogStamp();
  configured.mLogAppend(("Experiment: " + configuration.name).c_str(), 0);

  try {
    // When creation throws, createExperimentOnDisk has already deleted its own item and this
    // assignment does not happen, so item_ stays null.
    item_ = createExperimentOnDisk(configuration.name, configuration.directory, configured, kExpTreeLevelGels,
                                   functionCode);
  } catch (const CTLException& e) {
    if (item_) ws_delete_item(item_);
    item_ = nullptr;
    if (!quiet) alert_show("Creation of Experiment failed.", exception_detail(e), placement);
    return EXP_PROCESS_FAILED;
  }
  if (!item_ || !item_->mGetMatchSet()) return EXP_PROCESS_FAILED;
  // From here on the work is done on the new experiment's own set, not on the configured one. The
  // reference is valid only while the item lives, and end_detection may delete that item.
  MatchSet& experiment = *item_->mGetMatchSet();
  int result = EXP_PROCESS_DONE;

  const PlacementDesc panel_place = openStatusPanel(&experiment, selectMembers(experiment, EXP_SELECT_ALL),
                                                    "Processing Experiment - '" + configuration.name + "'");
  // What ends the run early: the alert, the log and what stays of the
  // experiment.
  auto end_detection = [&](const char* alert, const char* detail, const char* log, int code) {
    // Shown while the status panel is still open, because panel_place is a position over that
    // panel.
    if (!quiet) alert_show(alert, detail, &panel_place);
    {
      // As below: the status panel's hold on the last gel it showed must
      // not delete the experiment before its members are sorted out and
      // its window holds it (or it is deleted here, left without members).
      WsBusyScope busy;
      closeStatusPanel();
      experiment.mLogAppend(log, 0);
      if (detail) experiment.mLogAppend(detail, 1);
      experiment.mLogStamp();
      // Answers null when no member was left; the experiment reference is then dead, and the
      // folder made for the run is removed below.
      item_ = dropUndetectedMembers(item_);
    }
    // Everything in the folder is this run's: the folder was made for it.
    if (!item_ && !made_data_directory_.empty()) dir_delete_tree(made_data_directory_.c_str());
    return code;
  };
  // Members are numbered from 1, as the loop below and selectMembers count them.
  const int members = experiment.mUsedMemberCount();
  try {
    for (int i = 1; i <= members; ++i) {
      // A spot count of -1 means never detected. A count of 0 is a result, so such a member is
      // copied and not detected again.
      if (experiment.mGetMemberSpotCount(i) != -1) copyDetectedMember(item_, i);
      else
        detectMember(item_, i, configuration.spot_detection_parameters, configuration.detection_parameter_name,
                     true);
    }
  } catch (const CTLCanceledException&) {
    // Members finished before the cancel keep their results: only those without a gel spots item
    // are dropped, so a partial experiment may stay open although the code says canceled.
    return end_detection("Detection canceled.", nullptr, "Detection canceled", EXP_PROCESS_CANCELED);
  } catch (const CTLException& e) {
    return end_detection("Detection failed.", exception_detail(e), "Detection failed.", EXP_PROCESS_FAILED);
  }

  experiment.mUpdateQuanUnits();
  experiment.mCheckNormalization();
  experiment.m_membersPrivate = 1;
  experiment.mApplyMemberColours();

  // Master creation and matching keep the experiment with all its members.
  auto end_kept = [&](const char* alert, const char* detail, const char* log, int code) {
    // This way out does not reach mSave at the end of the run: the experiment stays open in its
    // window with what was done so far.
    if (!quiet) alert_show(alert, detail, &panel_place);
    {
      // The panel's image area holds the last gel it showed; until the
      // experiment's window holds the experiment, dropping that hold must
      // not take the experiment for an empty group.
      WsBusyScope busy;
      closeStatusPanel();
      experiment.mLogAppend(log, 0);
      if (detail) experiment.mLogAppend(detail, 1);
      experiment.mLogStamp();
      experiment.mShowWindow(nullptr, kMswinClaimKind);
    }
    // Must follow mShowWindow: this clears the flags that protect the members' items from
    // deletion, so the window has to hold the experiment first.
    releaseMemberItems(item_);
    return code;
  };
  try {
    // Without a master there is nothing to match against, so a failure here ends the run, unlike a
    // false answer from the later steps.
    createMaster(item_, configuration, functionCode);
  } catch (const CTLException& e) {
    return end_kept("Creation of Master failed.", exception_detail(e), "Creation of Experiment failed.",
                    EXP_PROCESS_FAILED);
  }

  try {
    // Settings that exist under this name are left as they are; they are created only when
    // missing.
    if (!vessa_settings_exist(vessa_automatch_settings_name())) vessa_create_automatch_settings();
  } catch (const CTLException&) {
    // Matching goes on with the built-in values of the settings.
  }
  VessaMatchSettings settings;
  settings.mLoadByName(vessa_automatch_settings_name());
  try {
    // False lets the run go on and shows only in the final result; a cancel arrives as an
    // exception and ends it.
    if (!matchExperiment(item_, selectMembers(experiment, EXP_SELECT_ALL), settings, functionCode,
                         configuration.warp_members))
      result = EXP_PROCESS_FAILED;
  } catch (const CTLCanceledException&) {
    return end_kept("Matching canceled.", nullptr, "Matching canceled.", EXP_PROCESS_CANCELED);
  }

  // With a value other than these two, no spots are added.
  if (configuration.auto_add_spots == EXP_ADD_SPOTS_BY_MEMBER) {
    if (!autoAddSpotsByMember(experiment, functionCode)) result = EXP_PROCESS_FAILED;
  } else if (configuration.auto_add_spots == EXP_ADD_SPOTS_BY_GROUP) {
    if (!autoAddSpotsByGroup(experiment, configuration.missing_in_x_gels, functionCode)) result = EXP_PROCESS_FAILED;
  }
  if (configuration.enable_normalization &&
      !autoNormalize(experiment, configuration.normalization_method, configuration.multichannel))
    result = EXP_PROCESS_FAILED;
  // Returns nothing, so the analysis cannot change the result of the run.
  autoAnalysis(experiment, configuration, functionCode);

  {
    // As above: the experiment's window holds it before the panel lets go.
    WsBusyScope busy;
    closeStatusPanel();
    experiment.mShowWindow(nullptr, kMswinClaimKind);
  }
  releaseMemberItems(item_);
  // These log lines are written before mSave, so that the saved experiment can include them.
  experiment.mLogAppend("Creation of Experiment completed.", 0);
  // Whole seconds, rounded down: 125400 ms gives 125 s, which is logged as "2:05 min".
  const long seconds = tm_stopwatch_ms(&start_s, &start_ms) / kExpMsPerSecond;
  char line[64];
  std::snprintf(line, sizeof line, "Processing time: %ld:%02ld min", seconds / kExpSecondsPerMinute,
                seconds % kExpSecondsPerMinute);
  experiment.mLogAppend(line, 1);

  try {
    // A failed save makes the run failed whatever the result was so far; the experiment itself
    // stays open.
    item_->mSave();
  } catch (const CTLException& e) {
    // The status panel is closed by now, so the caller's placement is used instead of panel_place.
    if (!quiet) alert_error("Unable to save Experiment.", exception_detail(e), placement);
    return EXP_PROCESS_FAILED;
  }

  const std::string folder = item_->mGetDirectory();
  const std::string last = app_shell().mConfigString("last open path");
  // The folder is remembered only when it differs from the last one, ignoring case.
  if (last.empty() || strcasecmp(last.c_str(), folder.c_str()) != 0) file_select_remember_folder(folder);
  file_select_goto_last_folder();
  ws_remove_empty_groups(nullptr);
  return result;
}

WsMsetFileItem* ExperimentProcessor::createExperimentOnDisk(const std::string& name, const std::string& directory,
                                                            MatchSet& configured, int16_t treeLevel,
                                                            int32_t functionCode) {
  // Cleared before anything can throw: end_detection deletes the tree named here, so a folder left
  // over from an earlier run must not remain in it.
  made_data_directory_.clear();
  // Cut before the check, so that the name checked is the name used for the file and the folder.
  const std::string kept = name.substr(0, std::min(name.size(), kExpNameMaxChars));
  // The name becomes the experiment's file and data folder.
  std::string reason;
  if (!experiment_name_is_safe(kept, reason))
    throw CTLException("Sorry, the name '" + kept + "' may not be used.\nRemove the following characters: " +
                       reason);
  auto set = std::make_unique<MatchSet>(true);
  *set = configured;
  // Kept as a plain pointer because ownership moves into the item below; it stays valid as long as
  // the item does.
  MatchSet* experiment = set.get();
  const int n = experiment->m_memberCount;
  char line[160];
  if (destination_ == EXP_DESTINATION_DATABASE)
    std::snprintf(line, sizeof line, "Create Experiment in %s: %d gel%s", ws_database_services().mServerName().c_str(),
                  n, n == 1 ? "" : "s");
  else
    std::snprintf(line, sizeof line, "Create Experiment on disk: %d gel%s", n, n == 1 ? "" : "s");
  experiment->mLogAppend(line, 0);

  auto item = std::make_unique<WsMsetFileItem>(std::move(set), treeLevel, kept, 1, 1, 1);
  experiment->mGetId(true, true);
  WsMsetFileItem* raw = item.get();
  // Ownership passes from the unique_ptr to the workset tree here. A parent node shows that the
  // attachment worked; without one the unique_ptr keeps the item and destroys it on the throw.
  raw->mAttachToRoot(false);
  // The root holds the item now.
  if (raw->mParentNode()) item.release();
  else throw CTLException();
  // The tree owns the item now, so leaving this function by an exception would not remove it; the
  // handler has to do that.
  try {
    raw->mAuditCommand(functionCode, kExpAuditExperiment, {"Created Experiment"});
    raw->mSetStorageKind(uint32_t(destination_));
    if (destination_ == EXP_DESTINATION_DISK || destination_ == EXP_DESTINATION_DATABASE)
      raw->mSetDirectory(directory);
    // Comes after the storage kind and the directory are set and before the data directory is
    // taken from the item, since each of these steps builds on the ones before it.
    raw->mBuildFileName(true);
    raw->mSetItemKey(-1);
    experiment->mSetDataDirFromItem();
    if (!file_is_directory(experiment->m_dataDirectory.c_str())) {
      if (dir_create_path(experiment->m_dataDirectory.c_str(), false) != 0)
        throw CTLException("Failed to create directory: " + experiment->m_dataDirectory);
      // Recorded only when the folder was made here. A folder that was there before may hold other
      // data, and an empty value keeps end_detection from deleting it.
      made_data_directory_ = experiment->m_dataDirectory;
    }
  } catch (...) {
    // Nothing of a failed creation stays in the workset.
    ws_delete_item(raw);
    // Passed on so that the caller can show the reason.
    throw;
  }
  return raw;
}

std::vector<int16_t> ExperimentProcessor::selectMembers(const MatchSet& experiment, int mode) {
  std::vector<int16_t> list;
  // An unknown mode gives an empty list, not all members.
  if (mode != EXP_SELECT_ALL && mode != EXP_SELECT_UNDETECTED && mode != EXP_SELECT_UNMATCHED) return list;
  const int n = experiment.m_memberCount;
  for (int i = 1; i <= n; ++i) {
    bool take = true;
    // For example, spot counts of 120, -1 and 0 give the list {2}: the third member was detected,
    // though nothing was found.
    if (mode == EXP_SELECT_UNDETECTED) take = experiment.mGetMemberSpotCount(i) == -1;
    // The member the master was made from always goes with the unmatched
    // ones: matching marks it as the master's copy.
    else if (mode == EXP_SELECT_UNMATCHED)
      take = !experiment.mHasMatches(i) || experiment.mIsCopiedMember(i);
    if (take) list.push_back(int16_t(i));
  }
  return list;
}

// Clears the flag that keeps the scan, gel image and gel spots items of each member from being
// deleted. Call it only once something else, such as the experiment's window, holds the
// experiment. A null item, or a member without one of the three items, is skipped.
void ExperimentProcessor::releaseMemberItems(WsMsetFileItem* item) {
  MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
  if (!experiment) return;
  for (int i = 1; i <= experiment->m_memberCount; ++i)
    for (Wsitem* w : {experiment->mGetMemberScanItem(i), experiment->mGetMemberGimItem(i),
                      experiment->mGetMemberGspItem(i)})
      if (w) w->mClearFlags(WS_NO_DELETE, false);
}

WsMsetFileItem* ExperimentProcessor::dropUndetectedMembers(WsMsetFileItem* item, bool keepEmpty) {
  // The caller must go on with the returned pointer: it is null when there is no experiment or
  // when the item was deleted here.
  MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
  if (!experiment) return nullptr;
  // From the last member down, so that a removal moves no member not yet
  // looked at.
  for (int i = experiment->m_memberCount; i >= 1; --i) {
    if (!experiment->mGetMember(i)) continue;
    Wsitem* spots_item = experiment->mGetMemberGspItem(i);
    // A missing gel spots item marks a member as undetected, whatever its spot count says.
    if (!spots_item) {
      experiment->mRemoveMember(i, false, true);
      continue;
    }
    // The spots are there but the count was never stored, as can happen when a run stops part way.
    // It is counted now, or the member would still pass for undetected.
    if (experiment->mGetMemberSpotCount(i) == -1)
      if (MatchSetMember* m = experiment->mGetMember(i); m && experiment->mGetMemberGelSpots(i))
        m->m_spotCount = experiment->mGetMemberGelSpots(i)->mCountValidSpots();
  }
  // Done once after all removals: if members 2 and 4 of four were removed, the old 1 and 3 become
  // 1 and 2. Member numbers kept from before the call are no longer valid.
  experiment->mRenumberMembers();
  experiment->mMembersChanged();
  if (experiment->m_memberCount <= 0 && !keepEmpty) {
    // Cleared before the deletion, so that mItem does not hand out a dangling pointer.
    if (item == item_) item_ = nullptr;
    ws_delete_item(item);
    ws_remove_empty_groups(nullptr);
    return nullptr;
  }
  item->mSetItemKey(-1);
  // The window takes hold of the experiment before the items lose their protection and the empty
  // groups are removed; the order of these three calls matters.
  experiment->mShowWindow(nullptr, kMswinClaimKind);
  releaseMemberItems(item);
  ws_remove_empty_groups(nullptr);
  return item;
}

// Compares the estimated need with the free space at the configured directory, and shows the alert
// itself when there is too little. Without an experiment it answers false and shows no alert.
bool ExperimentProcessor::checkDiskSpace(const ExperimentConfiguration& configuration, const PlacementDesc* placement,
                                         bool fixedDestination) {
  const MatchSet* experiment = configuration.experiment.get();
  if (!experiment) return false;
  // Kept in 64 bits: experiments of large scans need more than 4 GB.
  double required = 0;
  for (int i = 1; i <= experiment->m_memberCount; ++i) {
    const MatchSetMember* m = experiment->mGetMember(i);
    // A member without a scan path has no file to copy and adds nothing.
    if (!m || m->m_SCNpathname.empty()) continue;
    std::string folder, file;
    path_split_std(m->m_SCNpathname, folder, file);
    // A scan already in the data directory is not copied, so it needs no space. The comparison
    // ignores case.
    if (strcasecmp(folder.c_str(), experiment->m_dataDirectory.c_str()) == 0) continue;
    const int64_t size = file_size(m->m_SCNpathname);
    // A file whose size is not positive is left out, so a scan that cannot be measured does not
    // lower the sum.
    if (size > 0) required += double(size);
  }
  // Two scans of 100 MB and 300 MB outside the data directory need 400 * 2.5 = 1000 MB.
  required *= kExpDiskSpaceFactor;
  const double available = disk_free_bytes(configuration.directory.c_str());
  if (available >= required) return true;
  // A very long path cuts the text short at the end of the buffer, which may lose the advice in
  // the last line.
  char detail[1024];
  std::snprintf(detail, sizeof detail,
                "Experiment path: %s\n\nRequired at least %.1f MB\nAvailable disk space %.1f MB\n\n%s",
                configuration.directory.c_str(), required / kExpBytesPerMegabyte, available / kExpBytesPerMegabyte,
                fixedDestination ? "Please remove some files from that drive."
                                 : "Please remove some files from that drive or change the\nthe destination of the "
                                   "experiment.");
  alert_error("Not enough disk space available", detail, placement);
  return false;
}
