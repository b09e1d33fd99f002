/*
 * Holds the spot-cut table of one chosen analysis set: a row for each master spot, a column for
 * each member gel, and in the cells the cut requests and wells. Choosing another set drops the
 * table, and mBuildTable then fills a new one from the experiment and the set's saved file. Gel
 * choices and option changes rework the cells in place, and mProceed assigns wells and run
 * numbers, writes the file and passes the set's name to the cut list command. Those methods share
 * m_table, which is null until a build succeeds. Some of the helpers use it unchecked, so their
 * callers must test it first.
 */
#include "excision/tools/analysis_set_excision_utils.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "analysis/analysis_set.h"
#include "cutters/spot_cutter_base.h"
#include "detection/busy_cursor.h"
#include "detection/gel_spots.h"
#include "excision/excision_request.h"
#include "excision/excision_tool_options.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/spot_cutter.h"
#include "excision/tools/cut_run.h"
#include "excision/tools/cut_run_plates_panel.h"
#include "experiment/match_set.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "quantities/spot_quantity_operand.h"
#include "quantities/spot_quantity_source.h"
#include "quantities/spot_quantity_table.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "workset/items/item_flags.h"
#include "workset/items/file_item.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kPreconditionText = "HA";
constexpr uint32_t kLowWordMask = 0xFFFFFFFFu;
constexpr int kHighWordShift = 32;

// Any bit under the mask counts, so the two tests are independent: a cell can be both planned and
// performed.
bool planned(const CSpotCutCell& cell) { return (cell.m_status & kSctPlannedMask) != 0; }
bool performed(const CSpotCutCell& cell) { return (cell.m_status & kSctPerformedMask) != 0; }
// Planned and not cut yet: the cells a new run serves.
bool pending(const CSpotCutCell& cell) { return planned(cell) && !performed(cell); }

// Plate number 0 means that the cell has no well. The well is given back only if the table still
// holds the plate and the number lies on it, but both numbers are cleared in every case, so the
// cell stops naming a well it no longer owns.
void free_cell_well(CSpotCutTable& table, CSpotCutCell& cell) {
  if (cell.m_mtp_number != 0)
    if (CMicroTiterPlate* plate = table.mFindPlate(cell.m_mtp_number))
      if (int(cell.m_well_number) < plate->mGetWellCount()) plate->mFreeWell(cell.m_well_number);
  cell.mSetPlateNumber(0);
  cell.mSetWellNumber(0);
}

// An empty detail is passed on as null, so callers may hand over a string's c_str() without
// testing it.
void show_alert(int kind, const char* message, const char* detail, Gvrwin* placement) {
  app_commands().mAlert(kind, message, detail && *detail ? detail : nullptr, placement);
}

// Why the set's file refuses the name ("" when it takes it).
std::string refused_set_name(Wsitem* item, const std::string& setName) {
  try {
    // Constructing the object is the whole test: its constructor throws for a name it refuses, and
    // the object itself is not used.
    const CSpotCutTableIO io(item, setName);
  } catch (const CTLException& e) {
    return e.text();
  }
  return {};
}

// Text beyond 127 characters is cut off by snprintf rather than overrunning the buffer.
std::string too_few_wells_text(int needed, int available) {
  char text[128];
  std::snprintf(text, sizeof text, kExcisionTooFewWellsFormat, needed, available);
  return text;
}

}  // namespace

// Callers narrow the result to uint16_t for the table, so the clamp has to come before that
// conversion.
int excision_clamp_max_cuts(int cuts) {
  return std::clamp(cuts, int(CExcisionToolOptions::kMinCuts), int(CExcisionToolOptions::kMaxCuts));
}

// An experiment without an item counts as unlocked. The file test applies only to items that are
// files; for others the signature alone decides.
bool excision_experiment_locked(const MatchSet& experiment) {
  const Wsitem* item = experiment.m_item;
  if (!item) return false;
  const auto* file = dynamic_cast<const WsFileItem*>(item);
  return item->mIsSigned(false) || (file && file->mCannotBeModified());
}

// Needs an experiment with an item and with gel spots at index 0, which serve as the master spots
// from here on. Otherwise it throws before a cutter is created.
AnalysisSetExcisionUtils::AnalysisSetExcisionUtils(MatchSet* experiment) : m_experiment(experiment) {
  if (!experiment || !experiment->m_item || !experiment->mGetGelSpots(0)) throw CTLException(kPreconditionText);
  mInit(CSpotCutter::sCreateFromPreferences(false, false));
}

// Takes ownership of the cutter given, and a null one is refused like a missing experiment.
AnalysisSetExcisionUtils::AnalysisSetExcisionUtils(MatchSet* experiment, std::unique_ptr<CSpotCutter> cutter)
    : m_experiment(experiment) {
  if (!experiment || !experiment->m_item || !experiment->mGetGelSpots(0) || !cutter)
    throw CTLException(kPreconditionText);
  mInit(std::move(cutter));
}

// The cutter is settled before the options are made, because the options are then restricted to
// the materials it allows. Throws for a real cutter that is not calibrated.
void AnalysisSetExcisionUtils::mInit(std::unique_ptr<CSpotCutter> cutter) {
  m_item = m_experiment->m_item;
  m_masterSpots = m_experiment->mGetGelSpots(0);
  m_cutter = std::move(cutter);
  const auto* base = dynamic_cast<const CSpotCutterBase*>(m_cutter.get());
  // A cutter that is not a CSpotCutterBase counts as real, so it has to be calibrated; a simulated
  // one need not be.
  m_simulated = base && base->mIsRobotSimulated();
  if (!m_simulated && !m_cutter->mIsCalibrated()) {
    m_cutter.reset();
    throw CTLException(kCutterNotCalibratedText);
  }
  m_options = std::make_unique<CExcisionToolOptions>();
  m_options->mAllowCutterMaterials(*m_cutter);
}

AnalysisSetExcisionUtils::~AnalysisSetExcisionUtils() = default;

// Choosing the same set again keeps the table with its edits. Another set, or null, drops it, and
// mBuildTable must run before there is a table again.
void AnalysisSetExcisionUtils::mChooseSet(AnalysisSet* set) {
  if (set == m_set) return;
  mDropTable();
  m_set = set;
}

void AnalysisSetExcisionUtils::mDropTable() { m_table.reset(); }

// ---------------------------------------------------------------------------
// The table

bool AnalysisSetExcisionUtils::mBuildTable(const std::string& setName, Gvrwin* placement) {
  // Returns true with m_table filled. A refused name leaves the former table as it was, while a
  // failure after the reset below leaves no table at all.
  if (!m_set) return false;
  // The set's file comes first: a name the data directory cannot hold is
  // refused before the table changes.
  if (const std::string refused = refused_set_name(m_item, setName); !refused.empty()) {
    show_alert(ALERT_ALERT, refused.c_str(), nullptr, placement);
    return false;
  }
  CSpotCutTableIO file(m_item, setName);
  GspBusyScope busy;
  m_table.reset();
  std::unique_ptr<CSpotCutTable> old;
  // A missing file is no error: the set has no earlier cuts, and old stays null.
  if (file_exists(file.mPath())) {
    try {
      old = file.mReadTable(true);
    } catch (const CTLException& e) {
      show_alert(ALERT_ERROR, e.text(), file.mPath().c_str(), placement);
      return false;
    }
  }

  const std::vector<int32_t> setSpots(m_set->mGetSpotListBegin(), m_set->mGetSpotListEnd());
  std::vector<int32_t> spots = setSpots;
  // The set known keeps a spot from getting a second row. With a set of spots 4 and 9 and an old
  // file holding cut rows 9 and 12 and an uncut row 15, the list becomes 4, 9, 12.
  std::set<int32_t> known(setSpots.begin(), setSpots.end());
  if (old) {
    for (const CSpotCutSpotRow& row : old->m_rows) {
      const bool cut = std::any_of(row.m_cells.begin(), row.m_cells.end(), performed);
      if (cut && known.insert(row.m_masterSpot).second) spots.push_back(row.m_masterSpot);
    }
  }
  if (spots.empty()) {
    show_alert(ALERT_ALERT, kExcisionNoSpotsText, setName.c_str(), placement);
    return false;
  }

  SpotQuanSource source(m_experiment);
  std::vector<SpotQuanOperand> operands;
  const int members = m_experiment->mUsedMemberCount();
  // Members count from 1 and operands from 0. A member without a gel still gets an operand, with
  // id 0, so that operand c keeps matching table column c, as mFillRow expects.
  for (int m = 1; m <= members; ++m) {
    const GelSpots* gel = m_experiment->mGetMemberGelSpots(m);
    operands.emplace_back(SpotQuanTypes::SQ_OPERAND_GELS, gel ? gel->m_gspId : 0);
  }
  source.mSetOperands(operands);
  SpotQuanTable quantities;  // one spot's, refilled for each row
  // The set's spots, then those cut before that it no longer holds, in the
  // old file's order.
  std::unique_ptr<CSpotCutTable> table;
  try {
    table = std::make_unique<CSpotCutTable>(uint32_t(spots.size()), uint32_t(members));
  } catch (const CTLException& e) {
    show_alert(ALERT_ERROR, e.text(), setName.c_str(), placement);  // an experiment without members
    return false;
  }

  if (old) {
    for (uint32_t c = 0; c < table->mColumnCount() && c < old->mColumnCount(); ++c) {
      table->m_cols[c].m_gspId = old->m_cols[c].m_gspId;
      table->m_cols[c].m_gspId32[0] = old->m_cols[c].m_gspId32[0];
      table->m_cols[c].m_gspId32[1] = old->m_cols[c].m_gspId32[1];
    }
    // The stored material matters for a resumed run, since mProceed checks it against the cutter.
    // The tip radius and the two cut count settings are replaced by the current options at the end
    // of the build.
    table->m_poolCuts = old->m_poolCuts;
    table->m_multipleCuts = old->m_multipleCuts;
    table->m_maxCutsPerSpot = uint16_t(excision_clamp_max_cuts(old->m_maxCutsPerSpot));
    table->m_materialType = old->m_materialType;
    table->m_tipRadiusMM = old->m_tipRadiusMM;
    table->m_plateSize = old->m_plateSize;
    table->m_wellSort = old->m_wellSort;
  }
  // The table becomes the member before it is filled, because mLinkColumns and mFillRow work on
  // m_table.
  m_table = std::move(table);
  // Every row sets its columns to the member gels; that is done once.
  mLinkColumns();
  std::map<int32_t, uint32_t> rowOfSpot;
  for (uint32_t r = 0; r < uint32_t(spots.size()); ++r) {
    mFillRow(r, spots[r], source, quantities);
    rowOfSpot.emplace(spots[r], r);
  }
  if (old) {
    for (uint32_t o = 0; o < old->mRowCount(); ++o) {
      const CSpotCutSpotRow& row = old->m_rows[o];
      // Rows are matched by master spot, since the old file's row numbers need not agree with the
      // new ones. Old rows that got no place in the new table are skipped.
      const auto at = rowOfSpot.find(row.m_masterSpot);
      if (at == rowOfSpot.end()) continue;
      // Cuts made are copied even when the set no longer holds the spot, so the record of them
      // survives. Plans are copied only for spots still in the set.
      if (std::any_of(row.m_cells.begin(), row.m_cells.end(), performed))
        m_table->mCopyCells(at->second, *old, o, kSctPerformedMask);
      if (std::any_of(row.m_cells.begin(), row.m_cells.end(), planned) && m_set->mContainsSpot(row.m_masterSpot))
        m_table->mCopyCells(at->second, *old, o, kSctPlannedMask);
    }
    // The copied cells name their plates by number, so the plates have to come along for those
    // numbers to be found.
    for (const CMicroTiterPlate& plate : old->mPlates()) m_table->mAddPlate(&plate);
    // A run that ended in the middle of a spot (the program killed) left it
    // in progress, its row kept as a cut one: it is re-cut into its well,
    // as the cut list tool takes it, and counts among the unfinished cuts.
    cut_run_recover_table(*m_table);
  } else {
    mRemakeRequests();
  }
  old.reset();
  m_table->mComputeQuantities(false);
  // Sorting moves the rows, so it has to wait until the copying by rowOfSpot is finished.
  m_table->mSortRowsBySsp();
  m_table->m_tipRadiusMM = m_options->mGetTipRadius();
  m_table->m_multipleCuts = m_options->mGetMultipleCuts();
  m_table->m_maxCutsPerSpot = uint16_t(excision_clamp_max_cuts(m_options->mGetMaxCuts()));
  return true;
}

// Column c stands for member c + 1. This has to run before mFillRow, which reads the gel pointers
// set here. Every column starts out active.
void AnalysisSetExcisionUtils::mLinkColumns() {
  for (uint32_t c = 0; c < m_table->mColumnCount(); ++c) {
    const int member = int(c) + 1;
    CSpotCutGelColumn& column = m_table->m_cols[c];
    GelSpots* gel = m_experiment->mGetMemberGelSpots(member);
    column.m_gspId = gel ? gel->m_gspId : 0;
    // The id is also kept as two 32-bit halves, the low one first: 0x100000002 gives 2 and then 1.
    column.m_gspId32[0] = uint32_t(uint64_t(column.m_gspId) & kLowWordMask);
    column.m_gspId32[1] = uint32_t(uint64_t(column.m_gspId) >> kHighWordShift);
    column.m_memberNumber = uint16_t(member);
    column.m_gelSpots = gel;
    column.m_gelImage = m_experiment->mGetMemberGelImage(member);
    column.m_active = true;
  }
}

void AnalysisSetExcisionUtils::mFillRow(uint32_t row, int32_t masterSpot, SpotQuanSource& source,
                                        SpotQuanTable& quantities) {
  CSpotCutSpotRow& r = m_table->m_rows[row];
  r.m_masterSpot = masterSpot;
  // The number falls back to 0 when the master spot is out of range or the master gel has no such
  // numbers.
  r.m_sspnum = masterSpot >= 0 && masterSpot < m_masterSpots->totspots && m_masterSpots->sspnum
                   ? m_masterSpots->sspnum[masterSpot]
                   : 0;
  source.mFillTable(quantities, masterSpot);
  for (uint32_t c = 0; c < m_table->mColumnCount(); ++c) {
    const int member = int(c) + 1;
    GelSpots* gel = m_table->m_cols[c].m_gelSpots;
    CSpotCutCell& cell = r.m_cells[c];
    const bool hasCell = quantities.mGetCellCount(0, int(c)) > 0;
    const SpotQuanCell value = hasCell ? quantities.mGetCell(0, int(c), 0) : SpotQuanCell();
    // Without a matched quantity the cell is made inactive and its spot set to -1, which
    // mMakeRequest takes as having nothing to cut.
    if (!hasCell || value.m_unmatched) {
      cell.m_status &= ~SCT_ACTIVE;
      cell.m_memspot = -1;
      cell.m_quantity = 0;
      continue;
    }
    const int spot = m_experiment->mMemberSpotOfMasterSpot(member, masterSpot);
    // A quantity without a member spot leaves the cell as the new table made it.
    if (spot < 0) continue;
    cell.m_memspot = spot;
    cell.m_status |= SCT_ACTIVE;
    cell.m_quantity = value.m_value;
    // Quality is 0 where the gel has no quality values or the spot lies outside them.
    cell.m_quality = gel && gel->qual && spot < gel->totspots ? gel->qual[spot] : 0;
  }
}

// ---------------------------------------------------------------------------
// Requests

void AnalysisSetExcisionUtils::mMakeRequest(uint32_t column, uint32_t row, float kx, float ky) {
  // Builds a box around the member spot, reaching kx and ky spot widths to either side of its
  // centre, and gives the cell a new request from it. Indexes outside the table are ignored.
  if (!m_table || column >= m_table->mColumnCount() || row >= m_table->mRowCount()) return;
  CSpotCutCell& cell = m_table->mCell(row, column);
  // The former request goes first, so a cell whose spot or gel cannot be used ends up with none
  // rather than an outdated one.
  cell.mSetRequest(nullptr);
  const GelSpots* gel = m_table->m_cols[column].m_gelSpots;
  if (!gel || cell.m_memspot < 0 || cell.m_memspot >= gel->totspots || !gel->xcrd || !gel->ycrd) return;
  const int s = cell.m_memspot;
  const float cx = gel->xcrd[s], cy = gel->ycrd[s];
  const float sx = gel->xsig ? gel->xsig[s] : 0, sy = gel->ysig ? gel->ysig[s] : 0;
  // With a centre of 10, a width of 2 and kx of 1.5, x runs from 7 to 13. A gel without width
  // values gives a box of no size at the centre.
  const float x0 = cx - kx * sx, x1 = cx + kx * sx, y0 = cy - ky * sy, y1 = cy + ky * sy;
  // The arguments run from the larger y through the two x values to the smaller y. The min and max
  // keep that order even if a factor or width is negative.
  const CRealRect box(std::max(y0, y1), std::min(x0, x1), std::max(x0, x1), std::min(y0, y1));
  cell.mSetRequest(std::make_unique<CExcisionRequest>(
      m_options->mGetSelectedPlateType(), m_options->mGetLoadingOrder(), m_options->mGetTipRadius(), box, 0, 0,
      m_table->m_multipleCuts, excision_clamp_max_cuts(m_table->m_maxCutsPerSpot)));
}

// Replaces the request of a cell not yet cut. An active cell that is no longer planned just loses
// its request, and freeWell decides whether its well is given up too.
void AnalysisSetExcisionUtils::mRemakeCell(uint32_t row, uint32_t column, bool freeWell) {
  CSpotCutCell& cell = m_table->mCell(row, column);
  // A cut made keeps its request and its well.
  if (performed(cell)) return;
  if (cell.m_status & SCT_ACTIVE) {
    cell.mSetRequest(nullptr);
    if (freeWell) free_cell_well(*m_table, cell);
  }
  if (planned(cell)) mMakeRequest(column, row, kExcisionRequestWidths, kExcisionRequestWidths);
}

// Remakes the whole table and gives up the wells of active uncut cells, whereas
// mRemakeColumnRequests leaves the wells alone.
void AnalysisSetExcisionUtils::mRemakeRequests() {
  if (!m_table) return;
  for (uint32_t r = 0; r < m_table->mRowCount(); ++r)
    for (uint32_t c = 0; c < m_table->mColumnCount(); ++c) mRemakeCell(r, c, true);
}

void AnalysisSetExcisionUtils::mRemakeColumnRequests(uint32_t column) {
  if (!m_table || column >= m_table->mColumnCount()) return;
  for (uint32_t r = 0; r < m_table->mRowCount(); ++r) mRemakeCell(r, column, false);
}

// ---------------------------------------------------------------------------
// Gel choice and options

void AnalysisSetExcisionUtils::mApplyGelList(const std::vector<bool>& chosen) {
  // Entry c of the list stands for column c, that is member c + 1. A short list deselects the
  // rest: with four columns and the entries true, false, only column 0 is selected.
  if (!m_table) return;
  for (uint32_t c = 0; c < m_table->mColumnCount(); ++c) {
    m_table->mSelectGel(c, c < chosen.size() && chosen[c]);
    mRemakeColumnRequests(c);
  }
}

void AnalysisSetExcisionUtils::mAutoSelectGels() {
  if (!m_table) return;
  m_table->mAutoSelectGels(m_options->mGetSelectionRatio(), m_options->mGetIncludeQuality());
  // The automatic choice can change any column, so the requests of the whole table are made again.
  mRemakeRequests();
}

// Does not test m_table; mApplyCutOptions checks it beforehand, and mProceed does so before
// mRunProceed.
void AnalysisSetExcisionUtils::mTakeCutOptions() {
  m_table->m_multipleCuts = m_options->mGetMultipleCuts();
  m_table->m_maxCutsPerSpot = uint16_t(excision_clamp_max_cuts(m_options->mGetMaxCuts()));
  m_table->m_materialType = m_options->mGetMaterial();
  m_table->m_tipRadiusMM = m_options->mGetTipRadius();
}

// Changes the existing requests in place instead of building new ones from the spot widths. Cells
// without a request are passed over.
void AnalysisSetExcisionUtils::mApplyCutOptions() {
  if (!m_table) return;
  mTakeCutOptions();
  for (CSpotCutSpotRow& row : m_table->m_rows)
    for (CSpotCutCell& cell : row.m_cells) {
      if (!cell.mGetRequest()) continue;
      cell.mSetTipRadius(m_table->m_tipRadiusMM);
      cell.mReplanCuts(m_table->m_multipleCuts, m_table->m_maxCutsPerSpot);
    }
}

// Failures are shown here and returned as false. mProceed ignores the result, so a run goes on
// even when the options could not be saved.
bool AnalysisSetExcisionUtils::mSaveOptions(Gvrwin* placement) {
  try {
    return m_options->mSave();
  } catch (const CTLException& e) {
    show_alert(ALERT_ERROR, kExcisionOptionsNotSavedText, e.text(), placement);
  } catch (...) {
    show_alert(ALERT_ERROR, kExcisionOptionsNotSavedText, kExcisionUnknownErrorText, placement);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Wells and the run

std::vector<CMicroTiterPlate> AnalysisSetExcisionUtils::mPreparePlates(const std::string& setName) {
  return spot_cut_table_choose_plates(*m_table, m_experiment, setName, m_options->mGetSelectedPlateType(),
                                      m_options->mGetLoadingOrder());
}

void AnalysisSetExcisionUtils::mAssignWells(const std::string& setName) {
  // Gives each pending cut a free well, or one well to each row when cuts are pooled. Throws when
  // the wells do not suffice, and sets m_ranOutOfWells so that mProceed can show the plates.
  if (!m_table) throw CTLException(kPreconditionText);
  m_ranOutOfWells = false;
  const std::vector<CMicroTiterPlate> chosen = mPreparePlates(setName);
  // The run's plates as the table holds them, in the order chosen.
  std::vector<CMicroTiterPlate*> plates;
  // The chosen plates are copies. Wells must be taken on the table's own plates, found by number,
  // or the table would not know that they are used.
  for (const CMicroTiterPlate& p : chosen) {
    CMicroTiterPlate* own = m_table->mFindPlate(p.mGetPlateNumber());
    if (!own) {
      m_table->mAddPlate(&p);
      own = &m_table->mPlates().back();
    }
    // A plate chosen twice is listed once; otherwise its free wells would be counted twice below.
    if (std::find(plates.begin(), plates.end(), own) == plates.end()) plates.push_back(own);
  }

  struct Pending {
    uint32_t row, column;
    float quantity;
  };
  std::vector<Pending> cuts;
  for (uint32_t r = 0; r < m_table->mRowCount(); ++r)
    for (uint32_t c = 0; c < m_table->mColumnCount(); ++c) {
      const CSpotCutCell& cell = m_table->mCell(r, c);
      if (!pending(cell)) continue;
      cuts.push_back({r, c, cell.m_quantity});
      // A pooled row needs a single well, so only its first pending cell is listed. The break
      // leaves the column loop, and the next row follows.
      if (m_table->m_poolCuts) break;
    }
  // Wells are filled gel by gel, the smallest quantity first, and ties keep row order. Cuts of
  // column 1 with 5, column 0 with 9 and column 0 with 2 are served as column 0 with 2, column 0
  // with 9, column 1 with 5.
  std::stable_sort(cuts.begin(), cuts.end(), [](const Pending& a, const Pending& b) {
    return a.column != b.column ? a.column < b.column : a.quantity < b.quantity;
  });

  int available = 0;
  for (const CMicroTiterPlate* p : plates) available += p->mCountFreeWells();
  // Checked before any well is taken: a run short of wells takes none.
  if (available < int(cuts.size())) {
    m_ranOutOfWells = true;
    throw CTLException(too_few_wells_text(int(cuts.size()), available));
  }

  std::size_t at = 0;
  // The plate index only moves forward, so one plate is filled before the next begins. With 2 and
  // 3 free wells, four cuts go two to each plate.
  for (const Pending& cut : cuts) {
    while (at < plates.size() && !plates[at]->mHasFreeWell()) ++at;
    // Keeps the index inside the list should the plates run out of wells earlier than their counts
    // promised.
    if (at >= plates.size()) {
      m_ranOutOfWells = true;
      throw CTLException(too_few_wells_text(int(cuts.size()), available));
    }
    CSpotCutCell& cell = m_table->mCell(cut.row, cut.column);
    cell.mSetPlateNumber(uint16_t(plates[at]->mGetPlateNumber()));
    cell.mSetWellNumber(uint16_t(plates[at]->mTakeFreeWell(true)));
  }
  // The other pending cells of a pooled row share the first one's well. With cells pending in
  // columns 1, 3 and 4, column 1 took the well and columns 3 and 4 copy its numbers.
  if (!m_table->m_poolCuts) return;
  for (const Pending& cut : cuts) {
    const CSpotCutCell& first = m_table->mCell(cut.row, cut.column);
    for (uint32_t c = cut.column + 1; c < m_table->mColumnCount(); ++c) {
      CSpotCutCell& other = m_table->mCell(cut.row, c);
      if (!pending(other)) continue;
      other.mSetPlateNumber(first.m_mtp_number);
      other.mSetWellNumber(first.m_well_number);
    }
  }
}

// The new run's number is one above the largest among the cuts made, or 1 when there are none.
// With performed runs 1 and 3, pending cells without a number get 4, while those that have one
// keep it.
void AnalysisSetExcisionUtils::mAssignRunNumbers() {
  if (!m_table) return;
  int32_t largest = 0;
  for (const CSpotCutSpotRow& row : m_table->m_rows)
    for (const CSpotCutCell& cell : row.m_cells)
      if (performed(cell)) largest = std::max(largest, cell.m_cutRunSerial);
  for (CSpotCutSpotRow& row : m_table->m_rows)
    for (CSpotCutCell& cell : row.m_cells)
      if (pending(cell) && cell.m_cutRunSerial == 0) cell.m_cutRunSerial = largest + 1;
  m_table->m_currCutRunSerial = largest + 1;
}

// Gives back the wells of planned cells not yet cut, so that an earlier assignment does not use up
// wells in the next one. Wells of cuts made stay taken.
void AnalysisSetExcisionUtils::mFreePendingWells() {
  for (CSpotCutSpotRow& row : m_table->m_rows)
    for (CSpotCutCell& cell : row.m_cells)
      if (pending(cell)) free_cell_well(*m_table, cell);
}

// The order matters: pending wells are freed first, so that plates holding nothing else can be
// removed, and only then are wells assigned and the table written. Failures are thrown, and
// mProceed puts the table back.
void AnalysisSetExcisionUtils::mRunProceed(const std::string& setName) {
  mTakeCutOptions();
  mFreePendingWells();
  m_table->mRemoveEmptyPlates();
  mAssignWells(setName);
  mAssignRunNumbers();
  CSpotCutTableIO io(m_item, setName);
  try {
    io.mWriteTable(*m_table);
  } catch (const CTLException& e) {
    // The file's path is added on a second line, so the message tells which file could not be
    // written.
    throw CTLException(std::string(e.text()) + "\n" + io.mPath());
  }
}

bool AnalysisSetExcisionUtils::mProceed(bool newRun, Gvrwin* placement) {
  if (!m_set || !m_table) return false;
  // Both a new and a resumed run are handed on under this name. A resumed run keeps the wells and
  // run numbers already in the table.
  const std::string setName = m_set->mGetName();
  m_ranOutOfWells = false;
  if (newRun) {
    // Everything a failed proceed would have changed comes back.
    const CSpotCutTable before = *m_table;
    std::string failure;
    try {
      mRunProceed(setName);
    } catch (const CTLCanceledException&) {
      *m_table = before;
      // Cancelling restores the table like a failure does, but shows no message.
      return false;
    } catch (const CTLException& e) {
      failure = e.text();
    } catch (...) {
      failure = kExcisionUnknownErrorText;
    }
    if (!failure.empty()) {
      *m_table = before;
      show_alert(ALERT_ERROR, kExcisionProceedFailedText, failure.c_str(), placement);
      // The plates are shown only when wells were lacking, and after the table has been restored.
      if (m_ranOutOfWells) mShowPlates();
      return false;
    }
    // The options are saved only once the run has been written, so a failed run does not store
    // them.
    mSaveOptions(placement);
    // A set in a database experiment is marked for saving on the server, and the item is saved
    // with that mark. A set already marked skips this.
    if (m_item->mStorageKind() == WS_STORE_DATABASE && !m_set->m_saveInDBServer) {
      m_set->mSetSaveInDBServer(true);
      try {
        m_item->mSave();
      } catch (const CTLException& e) {
        show_alert(ALERT_ERROR, kExcisionProceedFailedText, e.text(), placement);
        return false;
      }
    }
  } else if (!m_cutter->mIsMaterialAllowed(m_table->m_materialType)) {
    // A resumed run uses the material stored in the table, which this cutter may not allow. A new
    // run takes its material from the options, which mInit restricted to the cutter's.
    show_alert(ALERT_ALERT, kExcisionWrongMaterialText, kExcisionWrongMaterialDetail, placement);
    return false;
  }
  // Until the cut list tool answers its command, the user is told where the
  // planned run was kept rather than seeing nothing happen.
  if (Gvrwin* window = m_masterSpots->item ? ws_item_window(m_masterSpots->item) : nullptr) {
    // The command is given the set's name and a 1 when the cutter is simulated. Without a handler
    // the user gets a message instead.
    const FunctionTableEntry* cut_list = fun_table_find(kExcisionCutListCommand);
    if (!cut_list || !cut_list->handler)
      show_alert(ALERT_INFO, kExcisionCutListMissingText, setName.c_str(), placement);
    else
      fun_cmd_fill(kExcisionCutListCommand, window, nullptr, FUN_ORIGIN_PROGRAM, setName.c_str(), nullptr, nullptr,
                   m_simulated ? 1 : 0);
  }
  // Also reached when the master gel has no window and no command was sent.
  return true;
}

// ---------------------------------------------------------------------------
// Counts

int AnalysisSetExcisionUtils::mCountSelected(int member) const {
  // Members count from 1, and one outside the table gives 0, as does a missing table. Planned
  // cells count whether or not they have been cut.
  if (!m_table || member < 1 || member > int(m_table->mColumnCount())) return 0;
  int n = 0;
  for (uint32_t r = 0; r < m_table->mRowCount(); ++r)
    if (planned(m_table->mCell(r, uint32_t(member - 1)))) ++n;
  return n;
}

int AnalysisSetExcisionUtils::mCountValidSpots(int member) const {
  if (!m_table || member < 1 || member > int(m_table->mColumnCount())) return 0;
  const GelSpots* gel = m_experiment->mGetMemberGelSpots(member);
  // Without spot flags no spot can be shown to be valid, so the count is 0.
  if (!gel || !gel->set) return 0;
  int n = 0;
  for (uint32_t r = 0; r < m_table->mRowCount(); ++r) {
    const int s = m_table->mCell(r, uint32_t(member - 1)).m_memspot;
    if (s >= 0 && s < gel->totspots && (gel->set[s] & GSP_VALID)) ++n;
  }
  return n;
}

// Takes a member number from 1; without a table, or for a number outside it, the answer is false.
bool AnalysisSetExcisionUtils::mIsColumnActive(int member) const {
  return m_table && member >= 1 && member <= int(m_table->mColumnCount()) &&
         m_table->m_cols[std::size_t(member - 1)].m_active;
}

// Counts the columns marked active, whether or not they hold planned cells.
int AnalysisSetExcisionUtils::mCountActiveColumns() const {
  if (!m_table) return 0;
  return int(std::count_if(m_table->m_cols.begin(), m_table->m_cols.end(),
                           [](const CSpotCutGelColumn& c) { return c.m_active; }));
}

int AnalysisSetExcisionUtils::mColumnCount() const { return m_table ? int(m_table->mColumnCount()) : 0; }
