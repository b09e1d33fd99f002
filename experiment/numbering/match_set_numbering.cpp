/*
 * Numbers a target's spots one by one on a freshly computed grid, or above the gel tree level
 * takes over the source's grid instead, and words a spot's number for the audit.
 */
#include "experiment/numbering/match_set_numbering.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "detection/gel_spots_services.h"
#include "experiment/match_set.h"
#include "experiment/numbering/numbering_commands.h"
#include "window/services/command_services.h"

// Without spots the line reads "SSP 0".
void mset_lines_add_ssp(WsAuditDetails& lines, const GelSpots* spots, int spot) {
  lines.push_back("SSP " + (spots ? spots->mGetSspText(spot) : std::string("0")));
}

// Returns how many spots got no number; 0 also covers a null target, a higher tree level and a
// manager that could not be created.
int MatchSet::mAssignSsps(GelSpots* target, GelSpots* source) {
  if (!target) return 0;
  if (m_treelevel > kMsetGelTreeLevel) {
    // The numbers of the experiments below stay as they came with the spots.
    if (source) {
      std::memcpy(target->ssp_xgrid, source->ssp_xgrid, sizeof target->ssp_xgrid);
      std::memcpy(target->ssp_ygrid, source->ssp_ygrid, sizeof target->ssp_ygrid);
    }
    target->mCreateSspManager();
    target->mInitSspManager();
    return 0;
  }
  if (!target->mCreateSspManager()) return 0;
  target->mComputeSspGrid();
  int failed = 0;
  for (int i = 0; i < target->totspots && target->sspnum; ++i) {
    target->sspnum[i] = kSspNoNumber;
    // Adds 1 per refused spot, so three refusals among 200 spots give one alert naming 3.
    failed += target->mAssignSsp(i) == kSspNotAssigned;
  }
  if (failed > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Unable to assign %d SSP numbers.", failed);
    numbering_dialogs().mAlert(ALERT_ALERT, text, nullptr, &m_alertPlacement);
  }
  return failed;
}
