// The drawn analysis sets' spots as quantity graphs on the master's
// sub-window of the experiment window.
#include <algorithm>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "quantities/quan_graph_commands.h"
#include "quantities/quan_graph_page.h"

namespace {

constexpr const char* kUnableToGraph = "Unable to graph sets";
constexpr const char* kMasterNotShown = "The master needs to be displayed";

}  // namespace

// Walks the sets in list order and passes over those not displayed, the one being edited and,
// while m_onlySet is set, the others. Spots outside 0 to totspots - 1 are dropped, as both taken
// and xcrd are indexed with them. Sets holding 5, 2 and 2, 9 give 5, 2, 9 before the sort.
std::vector<int> AnalysisSetManager::mDrawnSetSpots() const {
  std::vector<int> spots;
  GelSpots* master = m_matchSet ? m_matchSet->mGetGelSpots(0) : nullptr;
  if (!master || master->totspots <= 0) return spots;
  // A set's spot is taken once, whichever sets hold it.
  std::vector<char> taken(std::size_t(master->totspots), 0);
  for (int k = 0; k < mGetSetCount(); ++k) {
    const AnalysisSet* set = mGetSet(k);
    if (!set || !set->m_display || set == m_editedSet || (m_onlySet && set != m_onlySet) || !set->mHasSpotList())
      continue;
    for (const int32_t* p = set->mGetSpotListBegin(); p != set->mGetSpotListEnd(); ++p) {
      const int spot = *p;
      if (spot < 0 || spot >= master->totspots || taken[std::size_t(spot)]) continue;
      taken[std::size_t(spot)] = 1;
      spots.push_back(spot);
    }
  }
  // Puts the spots in ascending xcrd of the master; equal values keep the order in which the sets
  // gave them, and without coordinates that order stays for all.
  if (master->xcrd)
    std::stable_sort(spots.begin(), spots.end(), [master](int a, int b) { return master->xcrd[a] < master->xcrd[b]; });
  return spots;
}

bool AnalysisSetManager::mGraphSets(const PlacementDesc* placement) {
  Gvrwin* window = m_matchSet ? m_matchSet->mGetMemberSubwindow(0) : nullptr;
  if (!window) {
    alert_show(kUnableToGraph, kMasterNotShown, placement);
    return false;
  }
  // The page already in the window goes before the spots are gathered, so it is gone even when no
  // drawn set has one.
  delete QuanGraphPage::mFindInWindow(window);
  const std::vector<int> spots = mDrawnSetSpots();
  if (spots.empty()) return false;
  return quan_graph_show_master_spots(m_matchSet, window, spots);
}
