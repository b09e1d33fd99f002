/*
 * Runs the dialog in which the plates for a spot-cut run are chosen, and keeps the cut table in
 * step with it. Table plates of the run's type become panel entries, with used wells taken from
 * the table's performed cells and then, if enabled, from the service. Loading must come before the
 * sync, since the sync walks the entries, and both before the modal run, so that the user sees
 * current well usage. On Done the panel's plates go back into the table and the chosen ones to the
 * caller.
 */
#include "excision/tools/cut_run_plates_panel.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "annotations/ambrova_interface.h"
#include "detection/gel_spots.h"
#include "excision/cut_list_export.h"
#include "excision/plate_diagram.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "window/services/command_services.h"
#include "window/windows/window_group.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kNamePrefix = "MTP_";
constexpr unsigned kNameClockFormat = TM_DATE_COMPACT;

}  // namespace

CSpotCutTableMTPPanel::CSpotCutTableMTPPanel(const std::string& title, MatchSet* experiment, CSpotCutTable* table)
    : CMicroTiterPlateTablePanel(title), m_experiment(experiment), m_table(table) {
  // The other methods use both pointers without testing them, so a null has to stop here.
  if (!experiment || !table) throw CTLException("HA");
  m_exportOffered = true;
}

std::string CSpotCutTableMTPPanel::sWellNote(const std::string& ssp, int32_t runSerial, tm_time cutClock) {
  return mtp_cut_well_note(ssp, runSerial, cutClock);
}

void CSpotCutTableMTPPanel::mLoadPlates(int32_t plateType) {
  const GelSpots* master = m_experiment->mGetGelSpots(0);
  if (!master) throw CTLException("HA");
  // Cells name their plate by number, so the rows are scanned once for each plate of the type.
  for (const CMicroTiterPlate& plate : m_table->mPlates()) {
    if (plate.mGetType() != plateType) continue;
    CAmbrovaPlate entry(plate, 1);
    for (const CSpotCutSpotRow& row : m_table->m_rows)
      for (const CSpotCutCell& cell : row.m_cells) {
        // A cell without a performed bit is still just planned and leaves its well free.
        if (cell.m_mtp_number != plate.mGetPlateNumber() || !(cell.m_status & kSctPerformedMask)) continue;
        if (!entry.mHasWell(cell.m_well_number)) continue;
        entry.mSetWellUsed(cell.m_well_number);
        // A row without a valid master spot index still takes its well; its note is built with an
        // empty SSP.
        const std::string ssp = row.m_masterSpot >= 0 && row.m_masterSpot < master->totspots
                                    ? master->mGetSspText(row.m_masterSpot)
                                    : std::string();
        entry.mAddWellLabel(cell.m_well_number, sWellNote(ssp, cell.m_cutRunSerial, cell.m_cutClock));
      }
    mAddEntry(entry);
  }
}

void CSpotCutTableMTPPanel::mExport(const PlacementDesc* placement) {
  const int plate = mtp_choose_plate(*this, placement);
  if (plate > 0) spot_cut_export_plate_text(*m_table, m_experiment, uint16_t(plate), placement);
}

std::string CSpotCutTableMTPPanel::mDefaultPlateName(int number, int attempt) {
  std::string experiment = m_experiment->m_item ? m_experiment->m_item->mName() : std::string();
  if (experiment.size() > kExperimentNameChars) experiment.resize(kExperimentNameChars);
  const std::string clock = tm_format(m_nameClock ? m_nameClock : tm_now(), kNameClockFormat);
  char digits[16];
  // Three digits are a minimum: 7 gives 007, while 1234 stays 1234.
  std::snprintf(digits, sizeof digits, "%03d", number);
  std::string name = kNamePrefix + std::string(digits) + "_" + experiment + "_" + clock;
  if (attempt != 0) name += "-" + std::to_string(attempt);
  return name;
}

bool CSpotCutTableMTPPanel::mIsNameTaken(const std::string& name) {
  // The base panel is asked first, so the stored tables are read only when it has not already
  // found the name taken.
  if (CMicroTiterPlateTablePanel::mIsNameTaken(name)) return true;
  for (const std::string& set : m_experiment->mGetExcisedSetNames()) {
    if (!m_experiment->mHasCutTableFile(set)) continue;
    std::unique_ptr<CSpotCutTable> stored = CSpotCutTableIO(m_experiment, set).mReadTable(false);
    if (stored && stored->mFindPlateByName(name)) return true;
  }
  return false;
}

bool CSpotCutTableMTPPanel::mFindServicePlate(const std::string& name) {
  return ambrova_with_service([&name](CAmbrovaInterface& service) { return !service.mFindPlate(name).empty(); });
}

void CSpotCutTableMTPPanel::mFetchServicePlate(const std::string& name, CAmbrovaPlate& entry) {
  ambrova_with_service([&](CAmbrovaInterface& service) {
    service.mGetPlate(name, entry);
    return true;
  });
}

void CSpotCutTableMTPPanel::mSyncWithService() {
  if (!gvr_config_flag("enableAmbrova")) return;
  for (CAmbrovaPlate& entry : mEntries()) {
    if (!entry.m_sendToAmbrova || !mFindServicePlate(entry.mGetName())) continue;
    // Entry and table plate are paired by identifier, not by name. An entry without a partner in
    // the table is left as it was.
    auto same = std::find_if(m_table->mPlates().begin(), m_table->mPlates().end(),
                             [&entry](const CMicroTiterPlate& p) { return p.mId() == entry.mId(); });
    if (same == m_table->mPlates().end()) continue;
    mFetchServicePlate(same->mGetName(), entry);
    // The fetch fills the entry first; its well map then goes to the table's plate, so both agree
    // on the used wells.
    same->mCopyWellMap(entry);
  }
  // Well maps may have changed in the loop, so the free wells are counted again once at its end.
  mCountAvailableWells();
}

std::vector<CMicroTiterPlate> spot_cut_table_choose_plates(CSpotCutTable& table, MatchSet* experiment,
                                                           const std::string& title, int32_t plateType,
                                                           int32_t fillOrder) {
  const int needed = table.mCountWellsNeeded();
  // With no wells to fill there is nothing to choose, and the caller sees the same exception as
  // for Cancel.
  if (needed == 0) throw CTLCanceledException();
  CSpotCutTableMTPPanel panel(title, experiment, &table);
  panel.mLoadPlates(plateType);
  if (gvr_config_flag("enableAmbrova")) {
    // A failed sync does not stop the run: the user gets an alert, then the dialog opens with the
    // wells already known from the table.
    try {
      panel.mSyncWithService();
    } catch (const CTLException& e) {
      app_commands().mAlert(ALERT_ERROR, CSpotCutTableMTPPanel::kSyncFailed, e.text(), nullptr);
    } catch (...) {
      app_commands().mAlert(ALERT_ERROR, CSpotCutTableMTPPanel::kSyncFailed, nullptr, nullptr);
    }
  }
  panel.mSetRequirements(plateType, fillOrder, needed);
  if (panel.mRunModal(0) == kMtpTableCancelled) throw CTLCanceledException();
  panel.mCopyPlatesTo(table.mPlates());
  // These are copies in entry order, so changing one later does not change the table's plate.
  std::vector<CMicroTiterPlate> chosen;
  const std::vector<int> numbers = panel.mSelectedPlateNumbers();
  for (const CAmbrovaPlate& entry : panel.mEntries())
    if (std::find(numbers.begin(), numbers.end(), entry.mGetPlateNumber()) != numbers.end()) chosen.push_back(entry);
  return chosen;
}
