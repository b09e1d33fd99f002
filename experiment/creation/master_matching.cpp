// The master of a new experiment and the matching of its members against
// it: the member the configuration names, or the one the experiment finds
// best, becomes the master; then each listed member is matched with the
// point-pattern driver (after a first pass, warped onto the master when
// asked), its line and the log saying how it went.
#include <cstdio>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "matching/tools/vessa_match_driver.h"
#include "matching/tools/vessa_match_settings.h"
#include "window/commands/message_line.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kMmInternalError = "Internal error in master creation.";
constexpr const char* kMmMasterNotMade = "Unable to make the master from '";
constexpr const char* kMmMasterFrom = "Master created from '";
constexpr const char* kMmNoMaster = "No master image found. Unable to match";
constexpr const char* kMmMatchingTitle = "Matching:";
constexpr const char* kMmWarping = "Warping images before matching.";
constexpr const char* kMmUnableToWarp = "Unable to warp images.";
constexpr const char* kMmNoMatches = "No matches found.";
constexpr const char* kMmCommandMaster = "Master";
constexpr const char* kMmCommandMatching = "Matching";
constexpr const char* kMmCommandWarped = "Warped Matching";

// Log levels: the step's title, a member's heading, the member's details.
constexpr int kMmLogTitle = 1;
constexpr int kMmLogMember = 2;
constexpr int kMmLogDetail = 3;

// The driver's calls: with its progress panel, without alerts (the log
// reports what went wrong).
constexpr bool kMmShowProgress = true;
constexpr bool kMmQuiet = true;

std::string mm_format(const char* format, const std::string& text) {
  char line[256];
  std::snprintf(line, sizeof line, format, text.c_str());
  return line;
}

std::string mm_format(const char* format, int value) {
  char line[64];
  std::snprintf(line, sizeof line, format, value);
  return line;
}

// An empty image area, then the member's scan in it, as the detection
// steps show their gels.
void mm_show_scan(Gvrwin* window, MatchSet& experiment, int member) {
  if (!window) return;
  window->mClearSlot(true, SLOT_CURRENT);
  if (Wsitem* scan = experiment.mGetMemberScanItem(member)) scan->mShowInWindow(window, 0, WS_CLAIM_WATCH);
}

}  // namespace

void ExperimentProcessor::createMaster(WsMsetFileItem* item, const ExperimentConfiguration& configuration,
                                       int32_t functionCode) {
  MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
  if (!experiment) throw CTLException(kMmInternalError);
  int member = configuration.master_index;
  if (configuration.auto_select_master) {
    const std::vector<int16_t> listed = configuration.mMasterCandidates();
    const std::vector<int> candidates(listed.begin(), listed.end());
    member = experiment->mAutoSelectMaster(&candidates);
    if (member < 1) throw CTLException(kMmInternalError);
  }
  const std::string image = experiment->mGetMemberImageName(member);
  // An experiment without its master cannot be matched: the step fails here
  // rather than leave the failure to every later step.
  if (!experiment->mChangeMaster(member) || !experiment->m_master)
    throw CTLException(std::string(kMmMasterNotMade) + image + "'");
  item->mAuditCommand(functionCode, kExpAuditExperiment, {std::string(kMmMasterFrom) + image + "'"});
}

bool ExperimentProcessor::matchExperiment(WsMsetFileItem* item, const std::vector<int16_t>& members,
                                          const VessaMatchSettings& settings, int32_t functionCode, bool warp) {
  bool result = true;
  MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
  if (!experiment) return false;
  if (!experiment->m_master) {
    experiment->mLogWarning(kMmNoMaster);
    return false;
  }
  VessaMatchDriver driver;
  driver.m_settings.mAssign(settings);
  driver.m_ownSettings = true;
  experiment->mLogAppend(kMmMatchingTitle, kMmLogTitle);
  const std::string& settingsName = settings.mGetName();

  for (int16_t d : members) {
    mm_show_scan(mImageWindow(), *experiment, d);
    if (experiment->mMatchCopiedMember(d)) {
      mLineState(d, EXP_LINE_DONE);
      mLineCommand(d, kMmCommandMaster);
    } else {
      mLineState(d, EXP_LINE_WORKING);
      mLineCommand(d, kMmCommandMatching);
      const std::string heading = mm_format("Matching %s", experiment->mGetMemberName(d));
      mPanelMessage(heading);
      experiment->mLogAppend(heading.c_str(), kMmLogMember);
      experiment->mLogAppend(mm_format("Using param file '%s'", settingsName).c_str(), kMmLogDetail);

      driver.m_warpBeforeMatching = false;
      driver.mMatchMemberSafe(experiment, d, kMmShowProgress, kMmQuiet);
      if (warp) {
        if (driver.mGetPrimaryPairCount() > 0) {
          mLineCommand(d, kMmCommandWarped);
          experiment->mLogAppend(kMmWarping, kMmLogDetail);
          driver.m_warpBeforeMatching = true;
          driver.mMatchMemberSafe(experiment, d, kMmShowProgress, kMmQuiet);
        } else {
          experiment->mLogWarning(kMmUnableToWarp);
          result = false;
        }
      }
      mLineState(d, EXP_LINE_DONE);
      const int found = driver.mGetPrimaryPairCount();
      if (found > 0) {
        const std::string text = mm_format("%d matches found", found);
        mLineCommand(d, text);
        experiment->mLogAppend(text.c_str(), kMmLogDetail);
      } else {
        experiment->mLogWarning(kMmNoMatches);
        if (!driver.mGetNoWarpReason().empty()) experiment->mLogWarning(driver.mGetNoWarpReason().c_str());
        result = false;
      }
      item->mAuditCommand(functionCode, kExpAuditExperiment, vessa_settings_summary(settings, experiment, d));
    }
    if (SpotMatchList* list = experiment->mGetMasterMatchList(d)) list->mSetMatchSettingsName(settingsName.c_str());
    mPanelMessage("");
    if (status_panel_ && status_panel_->mCancelRequested()) {
      mLineState(d, EXP_LINE_FAILED);
      throw CTLCanceledException();
    }
  }
  skel_clear_msg();
  return result;
}
