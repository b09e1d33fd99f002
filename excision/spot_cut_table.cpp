// The spot-cut table: its cells and requests, the quantities and the gel
// selection, the counts, the plates and the links to its experiment.
#include "excision/spot_cut_table.h"

#include <algorithm>
#include <cmath>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "window/windows/event_polling.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kSctFailure = "HA";
constexpr const char* kUnknownColumnName = "unknown";
// The plate list grows by this many plates at a time.
constexpr std::size_t kPlateGrowth = 10;

// Colour tags of the statuses.
constexpr int kColourCancelled = 205;
constexpr int kColourCompleted = 206;
constexpr int kColourInProgress = 204;
constexpr int kColourPlanned = 239;
constexpr int kColourActive = 246;
constexpr int kColourNone = 234;

// One status bit and its word. The leading blank lets the words be strung together without a
// separator.
struct StatusText {
  uint32_t bit;
  const char* text;
};
// The order here is the order of the words in the text that spot_cut_status_text builds.
constexpr StatusText kStatusTexts[] = {
    {SCT_ACTIVE, " Active"},         {SCT_SELECTED, " Selected"},       {SCT_AUTO_SELECTED, " Auto-selected"},
    {SCT_DESELECTED, " Deselected"}, {SCT_RECUT, " Re-cut"},            {SCT_IN_PROGRESS, " In progress"},
    {SCT_OFF_STAGE, " Off stage"},   {SCT_COMPLETED, " Completed"},     {SCT_CANCELLED, " Cancelled"},
};

// A cut still to be made: planned by one of the bits in kSctPlannedMask and with no bit of
// kSctPerformedMask set.
bool pending(const CSpotCutCell& cell) {
  return (cell.m_status & kSctPlannedMask) && !(cell.m_status & kSctPerformedMask);
}

}  // namespace

// ---------------------------------------------------------------------------
// Cells and rows.

CSpotCutCell::CSpotCutCell(const CSpotCutCell& other) { *this = other; }

// The request is owned by the cell, so it is cloned; two cells never share one, and changing the
// copy's plate or well leaves the source alone. A source without a request clears the one held
// here.
CSpotCutCell& CSpotCutCell::operator=(const CSpotCutCell& other) {
  if (this == &other) return *this;
  m_memspot = other.m_memspot;
  m_status = other.m_status;
  m_quantity = other.m_quantity;
  m_quality = other.m_quality;
  m_cutRunSerial = other.m_cutRunSerial;
  m_cutClock = other.m_cutClock;
  m_sendAMBClock = other.m_sendAMBClock;
  m_mtp_number = other.m_mtp_number;
  m_well_number = other.m_well_number;
  m_excsReq = other.m_excsReq ? std::make_unique<CExcisionRequest>(*other.m_excsReq) : nullptr;
  return *this;
}

CSpotCutCell::~CSpotCutCell() = default;

void CSpotCutCell::mSetRequest(std::unique_ptr<CExcisionRequest> request) { m_excsReq = std::move(request); }

// The number is kept in the cell and in its request, and both are set together so that they agree.
// A request attached later by mSetRequest is not brought into line.
void CSpotCutCell::mSetPlateNumber(uint16_t n) {
  m_mtp_number = n;
  if (m_excsReq) m_excsReq->mSetPlateNumber(n);
}

void CSpotCutCell::mSetWellNumber(uint16_t n) {
  m_well_number = n;
  if (m_excsReq) m_excsReq->mSetWellNumber(n);
}

void CSpotCutCell::mSetTipRadius(float radiusMM) {
  if (m_excsReq) m_excsReq->mSetTipRadius(radiusMM);
}

// The earlier excisions are removed before planning, so the new plan does not add to them. A cell
// without a request is left alone.
void CSpotCutCell::mReplanCuts(bool multiple, int maxCuts) {
  if (!m_excsReq) return;
  m_excsReq->mRemoveAllExcisions();
  m_excsReq->mPlanCuts(multiple, maxCuts);
}

// A cell without a request counts as 0 cuts even when it is planned, which matters to
// mCountExcisions and mLargestWellLoad.
int CSpotCutCell::mGetCutCount() const { return m_excsReq ? m_excsReq->mGetExcisionCount() : 0; }

// Replaces all cells of the row with empty ones, so earlier statuses and requests are lost.
void CSpotCutSpotRow::mAllocateCells(uint32_t n) {
  if (n == 0) throw CTLException(kSctFailure);
  m_cells.assign(n, CSpotCutCell());
}

// One common bit is enough for a match. The pointer leads into m_cells and does not outlast a new
// mAllocateCells.
CSpotCutCell* CSpotCutSpotRow::mFindCellWithStatus(uint32_t mask) {
  for (CSpotCutCell& cell : m_cells)
    if (cell.m_status & mask) return &cell;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The table.

CSpotCutTable::CSpotCutTable() = default;

// Gives each row one cell per gel column, the shape that mCell(row, column) and the loops over
// m_cols depend on.
CSpotCutTable::CSpotCutTable(uint32_t rows, uint32_t columns) {
  if (rows == 0 || columns == 0) throw CTLException(kSctFailure);
  m_id = int64_t(skel_unique_id());
  m_rows.resize(rows);
  for (CSpotCutSpotRow& row : m_rows) row.mAllocateCells(columns);
  m_cols.resize(columns);
}

// The one definition of how much a cell counts: nothing unless it is active, else its quantity,
// multiplied by the quality when weighted.
float CSpotCutTable::mCellValue(const CSpotCutCell& cell, bool weighted) {
  if (!(cell.m_status & SCT_ACTIVE)) return 0;
  return weighted ? cell.m_quantity * float(cell.m_quality) : cell.m_quantity;
}

// Fills the column totals and, for each row, the average, the largest gel and the ratio of largest
// to average. Quantities 2, 6 and 1 on three gels give an average of 3, a ratio of 2 and column 1
// as the largest.
void CSpotCutTable::mComputeQuantities(bool weighted) {
  for (CSpotCutGelColumn& column : m_cols) {
    // The gel selection flags are cleared too, so a caller that needs them has to set them again
    // afterwards.
    column.m_active = false;
    column.m_total_quantity = 0;
  }
  for (CSpotCutSpotRow& row : m_rows) {
    float sum = 0, largest = 0;
    uint16_t largestAt = 0;
    for (uint32_t c = 0; c < row.m_cells.size() && c < m_cols.size(); ++c) {
      const float value = mCellValue(row.m_cells[c], weighted);
      m_cols[c].m_total_quantity += value;
      sum += value;
      // A strict comparison, so the first of several equal gels is kept.
      if (value > largest) {
        largest = value;
        largestAt = uint16_t(c);
      }
    }
    // The average is taken over all gels, those without an active cell included. A spot found on
    // one gel of three therefore has a ratio of 3.
    row.m_avg_quantity = m_cols.empty() ? 0 : sum / float(m_cols.size());
    // A row with nothing to cut keeps a ratio that no selection accepts,
    // and that the file and the table view can show.
    row.m_max_avg_ratio = sum != 0 && row.m_avg_quantity != 0 ? largest / row.m_avg_quantity : 0;
    row.m_max_quan_geli = largestAt;
  }
}

void CSpotCutTable::mClearSelection() {
  for (CSpotCutSpotRow& row : m_rows)
    for (CSpotCutCell& cell : row.m_cells) cell.m_status &= ~kSctPlannedMask;
  for (CSpotCutGelColumn& column : m_cols) column.m_active = false;
}

// Replaces an earlier choice in the cell and marks its gel as chosen, which the second pass of
// mAutoSelectGels looks at. The row and column must exist, as they are not checked here.
void CSpotCutTable::mAutoSelectCell(uint32_t row, uint32_t column) {
  CSpotCutCell& cell = mCell(row, column);
  cell.m_status = (cell.m_status & ~kSctChoiceMask) | SCT_AUTO_SELECTED;
  m_cols[column].m_active = true;
}

// Works through the whole column: active cells are selected when on is true, and the others lose
// their choice bits.
void CSpotCutTable::mSelectGel(uint32_t column, bool on) {
  if (column >= m_cols.size()) return;
  bool any = false;
  for (uint32_t r = 0; r < m_rows.size(); ++r) {
    CSpotCutCell& cell = mCell(r, column);
    if (on && (cell.m_status & SCT_ACTIVE)) {
      mAutoSelectCell(r, column);
      any = true;
    } else {
      cell.m_status &= ~kSctChoiceMask;
    }
  }
  // Switching on a gel without active cells leaves it unselected.
  m_cols[column].m_active = any;
}

// Chooses a gel for each spot that has something to cut, aiming at few gels. Spots that stand out
// fix the first gels, and the rest follow those gels where they can.
void CSpotCutTable::mAutoSelectGels(float ratio, bool weighted) {
  // Written as a negation so that a ratio that is not a number is turned away as well. Below 1 the
  // ratio of 0 given to empty rows could be accepted.
  if (!(ratio >= 1) || m_cols.empty()) return;
  // The totals and ratios read below come from this call, so it must use the same weighting as the
  // mCellValue calls further on.
  mComputeQuantities(weighted);
  mClearSelection();
  uint32_t best = 0;
  float bestTotal = 0;
  for (uint32_t c = 0; c < m_cols.size(); ++c)
    if (m_cols[c].m_total_quantity > bestTotal) {
      bestTotal = m_cols[c].m_total_quantity;
      best = c;
    }
  // Spots that stand out on one gel are cut from it.
  for (uint32_t r = 0; r < m_rows.size(); ++r)
    if (m_rows[r].m_max_avg_ratio >= ratio) mAutoSelectCell(r, m_rows[r].m_max_quan_geli);
  // The others from a gel already chosen when it holds enough of the spot,
  // else from the best gel, else from where the spot is largest.
  for (uint32_t r = 0; r < m_rows.size(); ++r) {
    CSpotCutSpotRow& row = m_rows[r];
    // The spot was already placed by the first pass.
    if (row.mFindCellWithStatus(kSctPlannedMask)) continue;
    float sum = 0;
    for (const CSpotCutCell& cell : row.m_cells) sum += mCellValue(cell, weighted);
    if (!(sum > 0)) continue;
    // The spot's average divided by the ratio, so a larger ratio accepts weaker gels. For
    // quantities 2, 6 and 1 with a ratio of 3 the threshold is 1, and a chosen gel holding 2 is
    // good enough although another holds 6.
    const float threshold = sum / float(m_cols.size()) / ratio;
    int activeAt = -1;
    float activeValue = 0;
    for (uint32_t c = 0; c < m_cols.size(); ++c) {
      // The flags grow during this loop, since mAutoSelectCell sets them, so gels picked for
      // earlier rows are open to later ones and the row order can affect the result.
      if (!m_cols[c].m_active) continue;
      const float value = mCellValue(row.m_cells[c], weighted);
      if (activeAt < 0 || value > activeValue) {
        activeAt = int(c);
        activeValue = value;
      }
    }
    // The fallback, used when neither a chosen gel nor the best one reaches the threshold.
    uint32_t chosen = row.m_max_quan_geli;
    if (activeAt >= 0 && activeValue >= threshold)
      chosen = uint32_t(activeAt);
    else if (mCellValue(row.m_cells[best], weighted) >= threshold)
      chosen = best;
    mAutoSelectCell(r, chosen);
  }
}

// Rows with equal numbers keep their order. Row indices obtained earlier are no longer valid, and
// the numbers must be current, which mLinkToExperiment sees to.
void CSpotCutTable::mSortRowsBySsp() {
  std::stable_sort(m_rows.begin(), m_rows.end(),
                   [](const CSpotCutSpotRow& a, const CSpotCutSpotRow& b) { return a.m_sspnum < b.m_sspnum; });
}

// ---------------------------------------------------------------------------
// Counts.

template <typename Test>
int CSpotCutTable::mCountCells(Test test) const {
  int n = 0;
  for (const CSpotCutSpotRow& row : m_rows)
    for (uint32_t c = 0; c < row.m_cells.size(); ++c)
      if (test(row.m_cells[c], c)) ++n;
  return n;
}

int CSpotCutTable::mCountPlannedCuts() const {
  return mCountCells([](const CSpotCutCell& cell, uint32_t) { return (cell.m_status & kSctPlannedMask) != 0; });
}

int CSpotCutTable::mCountPerformedCuts() const {
  return mCountCells([](const CSpotCutCell& cell, uint32_t) { return (cell.m_status & kSctPerformedMask) != 0; });
}

int CSpotCutTable::mCountPlannedCutsInGel(uint32_t column) const {
  return mCountCells(
      [column](const CSpotCutCell& cell, uint32_t c) { return c == column && (cell.m_status & kSctPlannedMask); });
}

int CSpotCutTable::mCountPerformedCutsInGel(uint32_t column) const {
  return mCountCells(
      [column](const CSpotCutCell& cell, uint32_t c) { return c == column && (cell.m_status & kSctPerformedMask); });
}

// Plate number 0 stands for no plate, as in mFindPlate, so the plate number alone decides here.
int CSpotCutTable::mCountPendingWithWell() const {
  return mCountCells([](const CSpotCutCell& cell, uint32_t) { return pending(cell) && cell.m_mtp_number != 0; });
}

int CSpotCutTable::mCountManualChanges() const {
  return mCountCells(
      [](const CSpotCutCell& cell, uint32_t) { return (cell.m_status & (SCT_SELECTED | SCT_DESELECTED)) != 0; });
}

// Reads the flags of the columns, not the cells, so it reflects the last call that set or cleared
// them.
int CSpotCutTable::mCountSelectedGels() const {
  return int(std::count_if(m_cols.begin(), m_cols.end(), [](const CSpotCutGelColumn& c) { return c.m_active; }));
}

int CSpotCutTable::mCountExcisions() const {
  int n = 0;
  for (const CSpotCutSpotRow& row : m_rows)
    for (const CSpotCutCell& cell : row.m_cells)
      if (cell.m_status & kSctPlannedMask) n += cell.mGetCutCount();
  return n;
}

// Pooled cuts of one spot share a well, so a row needs at most one; otherwise each pending cell
// needs its own. Rows with 3 and 1 pending cells need 2 wells when pooled and 4 when not.
int CSpotCutTable::mCountWellsNeeded() const {
  int wells = 0;
  for (const CSpotCutSpotRow& row : m_rows) {
    const int n = int(std::count_if(row.m_cells.begin(), row.m_cells.end(), pending));
    if (n > 0) wells += m_poolCuts ? 1 : n;
  }
  return wells;
}

// The most cuts that end up in one well. Pending cells with 2 and 5 cuts in a row give 7 when
// pooled, as they share the well, and 5 when not.
int CSpotCutTable::mLargestWellLoad() const {
  int most = 0;
  for (const CSpotCutSpotRow& row : m_rows) {
    int sum = 0, largest = 0;
    for (const CSpotCutCell& cell : row.m_cells)
      if (pending(cell)) {
        sum += cell.mGetCutCount();
        largest = std::max(largest, cell.mGetCutCount());
      }
    if (sum != 0) most = std::max(most, m_poolCuts ? sum : largest);
  }
  return most;
}

// Looks at planned cells whether or not they have been cut, unlike the well counts, which take
// pending ones alone.
bool CSpotCutTable::mHasMultiGelSpots() const {
  return std::any_of(m_rows.begin(), m_rows.end(), [](const CSpotCutSpotRow& row) {
    return std::count_if(row.m_cells.begin(), row.m_cells.end(), [](const CSpotCutCell& cell) {
             return (cell.m_status & kSctPlannedMask) != 0;
           }) > 1;
  });
}

// ---------------------------------------------------------------------------
// Lookups.

uint32_t CSpotCutTable::mFindRowOfSpot(int32_t masterSpot) const {
  for (uint32_t r = 0; r < m_rows.size(); ++r)
    if (m_rows[r].m_masterSpot == masterSpot) return r;
  // A spot that is not in the table gives the same answer as the first row, so a caller that needs
  // to know compares that row's m_masterSpot.
  return 0;
}

// Searches gel by gel and answers with the first cut of the run that has a time, or 0 when there
// is none.
uint32_t CSpotCutTable::mGetRunDate(int32_t serial) const {
  for (uint32_t c = 0; c < m_cols.size(); ++c)
    for (const CSpotCutSpotRow& row : m_rows) {
      if (c >= row.m_cells.size()) continue;
      const CSpotCutCell& cell = row.m_cells[c];
      if ((cell.m_status & kSctPerformedMask) && cell.m_cutRunSerial == serial && cell.m_cutClock != 0)
        return cell.m_cutClock;
    }
  return 0;
}

// The name of the spots comes before that of the image. Both links are set by mLinkToExperiment,
// so before that call a column may have no name to show.
std::string CSpotCutTable::mGetColumnName(uint32_t column) const {
  if (column >= m_cols.size()) return kUnknownColumnName;
  const CSpotCutGelColumn& col = m_cols[column];
  if (col.m_gelSpots && col.m_gelSpots->item) return col.m_gelSpots->item->mName();
  if (col.m_gelImage && col.m_gelImage->item) return col.m_gelImage->item->mName();
  return kUnknownColumnName;
}

// Gives row and column pairs in row order. Several cells can be in one well, for example when the
// cuts of a spot are pooled.
std::vector<std::pair<uint32_t, uint32_t>> CSpotCutTable::mFindCellsInWell(uint16_t plate, uint16_t well) const {
  std::vector<std::pair<uint32_t, uint32_t>> found;
  for (uint32_t r = 0; r < m_rows.size(); ++r)
    for (uint32_t c = 0; c < m_rows[r].m_cells.size(); ++c) {
      const CSpotCutCell& cell = m_rows[r].m_cells[c];
      if (cell.m_mtp_number == plate && cell.m_well_number == well) found.emplace_back(r, c);
    }
  return found;
}

// ---------------------------------------------------------------------------
// Plates.

CMicroTiterPlate* CSpotCutTable::mFindPlate(int number) {
  // The number is reduced to 16 bits before the test, so 65536 is treated like 0 and finds
  // nothing.
  const uint16_t wanted = uint16_t(number);
  if (wanted == 0) return nullptr;
  // The pointer returned leads into m_plates and is good only until plates are added or removed.
  for (CMicroTiterPlate& plate : m_plates)
    if (plate.m_pltn == wanted) return &plate;
  return nullptr;
}

// Upper and lower case differ here, and the first match wins.
CMicroTiterPlate* CSpotCutTable::mFindPlateByName(const std::string& name) {
  for (CMicroTiterPlate& plate : m_plates)
    if (name == plate.mGetName()) return &plate;
  return nullptr;
}

void CSpotCutTable::mAddPlate(const CMicroTiterPlate* plate) {
  if (!plate) return;
  // Reserving in steps moves the plates less often, but each such step ends the validity of
  // pointers from mFindPlate.
  if (m_plates.size() == m_plates.capacity()) m_plates.reserve(m_plates.size() + kPlateGrowth);
  m_plates.push_back(*plate);
  CMicroTiterPlate& added = m_plates.back();
  // A plate without a number gets its position counted from 1, so the third plate becomes number
  // 3. A number it already has is kept.
  if (added.m_pltn == 0) added.mSetPlateNumber(uint16_t(m_plates.size()));
}

// The plates left keep their numbers, so after this a number need not match the position in the
// list.
void CSpotCutTable::mRemoveEmptyPlates() {
  std::erase_if(m_plates, [](const CMicroTiterPlate& plate) { return plate.mCountUsedWells() == 0; });
}

// The result tells the caller whether a plate without an id was met.
bool CSpotCutTable::mAssignPlateIds() {
  bool changed = false;
  for (CMicroTiterPlate& plate : m_plates)
    if (plate.mId() == 0) {
      plate.mGetId(false);
      changed = true;
    }
  return changed;
}

// ---------------------------------------------------------------------------
// The experiment.

void CSpotCutTable::mLinkToExperiment(MatchSet* experiment) {
  for (CSpotCutGelColumn& column : m_cols) {
    // Old links are dropped first, so a column without a match, or a null experiment, ends up with
    // no member and no pointers.
    column.m_memberNumber = 0;
    column.m_gelSpots = nullptr;
    column.m_gelImage = nullptr;
    if (column.m_gspId == 0)
      column.m_gspId = int64_t(uint64_t(column.m_gspId32[0]) | uint64_t(column.m_gspId32[1]) << 32);
    if (!experiment || column.m_gspId == 0) continue;
    // Members count from 1, which leaves 0 for a column that is not linked.
    for (int m = 1; m <= experiment->mUsedMemberCount(); ++m) {
      GelSpots* spots = experiment->mGetMemberGelSpots(m);
      if (spots && spots->m_gspId != 0 && spots->m_gspId == column.m_gspId) {
        column.m_memberNumber = uint16_t(m);
        column.m_gelSpots = spots;
        column.m_gelImage = experiment->mGetMemberGelImage(m);
        break;
      }
    }
  }
  const GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  // Without a master the rows keep the numbers they had.
  if (!master || !master->sspnum) return;
  for (CSpotCutSpotRow& row : m_rows)
    row.m_sspnum = row.m_masterSpot >= 0 && row.m_masterSpot < master->totspots ? master->sspnum[row.m_masterSpot] : 0;
}

// Columns are matched by gel id, because the two tables may hold their gels in a different order.
// Cells without a bit of the mask are passed over, and gels missing here are skipped.
void CSpotCutTable::mCopyCells(uint32_t row, const CSpotCutTable& other, uint32_t otherRow, uint32_t mask) {
  if (row >= m_rows.size() || otherRow >= other.m_rows.size()) return;
  const CSpotCutSpotRow& from = other.m_rows[otherRow];
  for (uint32_t oc = 0; oc < from.m_cells.size() && oc < other.m_cols.size(); ++oc) {
    if (!(from.m_cells[oc].m_status & mask)) continue;
    for (uint32_t c = 0; c < m_cols.size(); ++c)
      if (m_cols[c].m_gspId == other.m_cols[oc].m_gspId) {
        // Overwrites the whole cell, including its status and a cloned request; the selection flag
        // of the column is not touched.
        mCell(row, c) = from.m_cells[oc];
        break;
      }
  }
}

// Each column is looked up once with its old id, so pairs that exchange two ids work as intended.
// The links still belong to the old ids until mLinkToExperiment runs.
void CSpotCutTable::mRemapGelIds(const std::vector<std::pair<int64_t, int64_t>>& pairs) {
  for (CSpotCutGelColumn& column : m_cols) {
    auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == column.m_gspId; });
    if (found == pairs.end()) continue;
    column.m_gspId = found->second;
    // The halves are rewritten along with the full id so that both forms agree: 4294967301 is
    // stored as 5 and 1.
    column.m_gspId32[0] = uint32_t(uint64_t(found->second));
    column.m_gspId32[1] = uint32_t(uint64_t(found->second) >> 32);
    m_modified = true;
  }
}

// ---------------------------------------------------------------------------
// Display.

std::string spot_cut_status_text(uint32_t status, uint32_t mask) {
  std::string text;
  for (const StatusText& s : kStatusTexts)
    if (status & mask & s.bit) text += s.text;
  return text;
}

// Several bits can be set at once, so the order of the tests is a ranking: a cell both planned and
// completed gets the colour for completed, and cancelled or off stage outranks everything else.
int spot_cut_status_colour(uint32_t status, uint32_t mask) {
  const uint32_t bits = status & mask;
  if (bits & (SCT_CANCELLED | SCT_OFF_STAGE)) return kColourCancelled;
  if (bits & SCT_COMPLETED) return kColourCompleted;
  if (bits & SCT_IN_PROGRESS) return kColourInProgress;
  if (bits & kSctPlannedMask) return kColourPlanned;
  if (bits & SCT_ACTIVE) return kColourActive;
  return kColourNone;
}
