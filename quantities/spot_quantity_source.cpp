#include "quantities/spot_quantity_source.h"

#include <cmath>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "shell/preferences.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kSqDefaultTag = "HA";
constexpr const char* kSqInvalidNormalization = "Invalid normalization.";
constexpr const char* kSqInvalidCompensation = "Invalid compensation";

bool sq_normalised(const MatchSet* experiment) { return experiment->m_norm_method != MSET_NORM_NONE; }

// The gel-level experiments below an experiment, in member order.
void sq_collect_gel_levels(MatchSet* experiment, std::vector<MatchSet*>& out) {
  if (!experiment) return;
  if (experiment->m_treelevel <= kMsetGelTreeLevel) {
    out.push_back(experiment);
    return;
  }
  for (int m = 1; m <= experiment->mUsedMemberCount(); ++m)
    sq_collect_gel_levels(experiment->mGetChildMatchSet(m), out);
}

int sq_row_count(MatchSet* experiment) {
  std::vector<MatchSet*> levels;
  sq_collect_gel_levels(experiment, levels);
  return int(levels.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Cells and tables.

void SpotQuanCell::mSetCv(double sum, double sumOfSquares, int n, double mean, int unbiased) {
  m_cv = 0;
  if (n <= 0 || !(mean > 0)) return;
  double d = 0;
  if (unbiased == 1)
    d = n - 1;
  else if (unbiased == 0)
    d = n;
  if (d <= 0) return;
  m_cv = float(std::sqrt(std::fabs(sumOfSquares - sum * sum / n) / d) / mean * 100.0);
}

void SpotQuanTable::mClear() {
  m_cells.clear();
  m_background.clear();
  m_rows.clear();
  m_allocRows = m_allocColumns = 0;
}

void SpotQuanTable::mAllocate(int rows, int columns) {
  if (m_allocRows > 0 || m_allocColumns > 0 || rows <= 0 || columns <= 0) return;
  m_allocRows = rows;
  m_allocColumns = columns;
  m_cells.assign(std::size_t(rows) * std::size_t(columns), CellList());
  m_background.assign(std::size_t(rows) * std::size_t(columns), SpotQuanCell());
}

int SpotQuanTable::mAddRow(MatchSet* experiment, int spot) {
  m_rows.push_back({experiment, spot});
  return int(m_rows.size()) - 1;
}

void SpotQuanTable::mSetSpot(MatchSet* experiment, int spot) {
  m_experiment = experiment;
  m_masterSpot = spot;
  m_x = m_y = 0;
  m_ssp = m_dsn = 0;
  GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  if (!master || spot < 0 || spot >= master->totspots) return;
  const CRealPoint p = master->mGetSpotPosition(spot);
  m_x = p.m_x;
  m_y = p.m_y;
  if (master->sspnum) m_ssp = master->sspnum[spot];
  if (master->dsn) m_dsn = master->dsn[spot];
}

bool SpotQuanTable::mInside(int row, int column) const {
  // Rows are filled in order, so a filled row always lies within the size.
  return row >= 0 && row < int(m_rows.size()) && row < m_allocRows && column >= 0 &&
         column < int(m_operands.size()) && column < m_allocColumns;
}

SpotQuanTable::CellList* SpotQuanTable::mCellList(int row, int column) {
  if (!mInside(row, column)) return nullptr;
  return &m_cells[std::size_t(row) * std::size_t(m_allocColumns) + std::size_t(column)];
}

SpotQuanCell* SpotQuanTable::mBackgroundCell(int row, int column) {
  if (!mInside(row, column)) return nullptr;
  return &m_background[std::size_t(row) * std::size_t(m_allocColumns) + std::size_t(column)];
}

int SpotQuanTable::mGetCellCount(int row, int column) const {
  return mInside(row, column) ? int(m_cells[std::size_t(row) * std::size_t(m_allocColumns) + std::size_t(column)].size())
                              : 0;
}

SpotQuanCell SpotQuanTable::mGetCell(int row, int column, int item) const {
  if (!mInside(row, column)) return {};
  const CellList& list = m_cells[std::size_t(row) * std::size_t(m_allocColumns) + std::size_t(column)];
  if (item < 0 || std::size_t(item) >= list.size()) return {};
  return list[std::size_t(item)];
}

SpotQuanTable::CellList SpotQuanTable::mGetCellList(int row, int column) const {
  if (!mInside(row, column)) return {};
  return m_cells[std::size_t(row) * std::size_t(m_allocColumns) + std::size_t(column)];
}

SpotQuanCell SpotQuanTable::mGetBackgroundCell(int row, int column) const {
  if (!mInside(row, column)) return {};
  return m_background[std::size_t(row) * std::size_t(m_allocColumns) + std::size_t(column)];
}

std::string SpotQuanTable::mOperandName(int column) const {
  if (column < 0 || std::size_t(column) >= m_operands.size()) return kSqUnknownName;
  return m_operands[std::size_t(column)].mGetName();
}

// ---------------------------------------------------------------------------
// The source.

SpotQuanSource::SpotQuanSource(MatchSet* experiment) : m_experiment(experiment) {
  if (!experiment) throw CTLException(kSqDefaultTag);
  m_unbiasedSD = user_preferences().gel.use_unbiased_stddev ? 1 : 0;
  m_normalize = sq_normalised(experiment);
  if (!m_normalize) return;
  PlacementDesc placement;
  placement.mClear();
  placement.mCentreOn(experiment->m_displayWindow);
  if (!experiment->mValidateNormalization(&placement)) throw CTLException(kSqInvalidNormalization);
  if (!experiment->mCheckPipettingFactors(&placement)) throw CTLException(kSqInvalidCompensation);
}

SpotQuanSource::~SpotQuanSource() = default;

void SpotQuanSource::mSetOperands(const std::vector<SpotQuanOperand>& list) {
  m_operands = list;
  m_experiments.clear();
  sq_collect_gel_levels(m_experiment, m_experiments);
  for (SpotQuanOperand& operand : m_operands) operand.mResolveMembers(m_experiments);
}

std::string SpotQuanSource::mGetOperandName(int index) const {
  if (index < 0 || std::size_t(index) >= m_operands.size()) return kSqUnknownName;
  return m_operands[std::size_t(index)].mGetName();
}

int SpotQuanSource::mGetOperandMemberCount(int index) const {
  if (index < 0 || std::size_t(index) >= m_operands.size()) return 0;
  const SpotQuanOperand::MemberList* members = m_operands[std::size_t(index)].mGetMembers();
  return members ? int(members->size()) : 0;
}

int SpotQuanSource::mFillTable(SpotQuanTable& table, int masterSpot) {
  m_masterSpot = masterSpot;
  table.mClear();
  table.m_avgMode = m_avgMode;
  table.m_round = m_round;
  table.m_saturMethod = m_saturMethod;
  table.m_saturCode = m_saturCode;
  table.m_unmatMethod = m_unmatMethod;
  table.m_unmatCode = m_unmatCode;
  table.m_unbiasedSD = m_unbiasedSD;
  const int rows = sq_row_count(m_experiment);
  const int columns = int(m_operands.size());
  if (rows == 0 || columns == 0) return columns;
  table.mAllocate(rows, columns);
  table.mSetSpot(m_experiment, masterSpot);
  table.mSetOperands(m_operands);
  mFillRows(table, m_experiment, masterSpot);
  return 0;
}

float SpotQuanSource::mBackgroundValue(MatchSet* experiment, int member) const {
  float value = 0;
  if (m_normalize && sq_normalised(experiment)) {
    value = experiment->mGetMemberDetectionLimit(member);
  } else if (GelSpots* gs = experiment->mGetMemberGelSpots(member)) {
    value = gs->gel ? gs->gel->min_detect_spot : 0.0f;
  }
  if (m_round == 1) value = std::floor(value + 0.5f);
  return value;
}

SpotQuanCell SpotQuanSource::mMemberCell(MatchSet* experiment, int member, int memberSpot) const {
  SpotQuanCell cell;
  GelSpots* gs = experiment->mGetMemberGelSpots(member);
  if (!gs) return cell;
  if (memberSpot < 0) {
    cell.m_raw = gs->gel ? gs->gel->min_detect_spot : 0.0f;
    cell.m_unmatched = true;
  } else {
    cell.m_raw = memberSpot < gs->totspots ? gs->mGetSpotQuantity(memberSpot) : 0.0f;
    cell.m_saturated = gs->mIsSpotSaturated(memberSpot);
  }
  cell.m_value = cell.m_raw;
  if (m_normalize && sq_normalised(experiment))
    cell.m_value = memberSpot < 0 ? experiment->mGetMemberDetectionLimit(member)
                                  : experiment->mGetSpotQuantity(member, memberSpot, false);
  if (m_round == 1) cell.m_value = std::floor(cell.m_value + 0.5f);
  return cell;
}

void SpotQuanSource::mFillRows(SpotQuanTable& table, MatchSet* experiment, int spot) {
  if (!experiment) return;
  if (experiment->m_treelevel > kMsetGelTreeLevel) {
    for (int m = 1; m <= experiment->mUsedMemberCount(); ++m) {
      MatchSet* child = experiment->mGetChildMatchSet(m);
      if (!child) continue;
      mFillRows(table, child, spot < 0 ? -1 : experiment->mMemberSpotOfMasterSpot(m, spot));
    }
    return;
  }
  // An experiment whose normalisation is no longer valid has nothing to show.
  if (m_normalize && sq_normalised(experiment) && !experiment->mValidateNormalization(nullptr)) return;
  const int row = table.mAddRow(experiment, spot);
  const int members = experiment->mUsedMemberCount();
  for (int c = 0; c < int(m_operands.size()); ++c) {
    const SpotQuanOperand& operand = m_operands[std::size_t(c)];
    SpotQuanTable::CellList* list = table.mCellList(row, c);
    SpotQuanCell* background = table.mBackgroundCell(row, c);
    if (!list || !background) continue;
    double sum = 0, sumSq = 0, sumS = 0, sumU = 0, bgSum = 0, bgSumSq = 0;
    int n = 0, j = 0, k = 0, bgN = 0;
    for (int m = 1; m <= members; ++m) {
      GelSpots* gs = experiment->mGetMemberGelSpots(m);
      if (!gs || !operand.mHasMemberGel(gs)) continue;
      const int d = spot < 0 ? -1 : experiment->mMemberSpotOfMasterSpot(m, spot);
      SpotQuanCell cell = mMemberCell(experiment, m, d);
      const double bg = mBackgroundValue(experiment, m);
      bgSum += bg;
      bgSumSq += bg * bg;
      ++bgN;
      if (m_avgMode == SQ_AVERAGE_NONE) {
        Wsitem* item = experiment->mGetMemberGspItem(m);
        cell.m_text = item ? item->mName() : std::string(kSqUnknownName);
        cell.m_gelSpotsId = gs->m_gspId;
        list->push_back(cell);
        continue;
      }
      bool excluded = false;
      if (cell.m_saturated) {
        sumS += cell.m_value;
        ++j;
        excluded = m_saturMethod != SQ_METHOD_ESTIMATE;
      }
      if (!excluded && cell.m_unmatched) {
        sumU += cell.m_value;
        ++k;
        excluded = m_unmatMethod != SQ_METHOD_ESTIMATE;
      }
      if (excluded) continue;
      ++n;
      sum += cell.m_value;
      sumSq += double(cell.m_value) * cell.m_value;
    }
    if (m_avgMode != SQ_AVERAGE_NONE) {
      SpotQuanCell avg;
      avg.m_text = operand.mGetName();
      avg.m_valueCount = n;
      if (n >= 1) {
        const double mean = sum / n;
        avg.m_value = avg.m_raw = float(mean);
        if (n >= 2) avg.mSetCv(sum, sumSq, n, mean, m_unbiasedSD);
        avg.m_saturated = j > 0;
        avg.m_unmatched = k > 0;
      } else if (j > 0) {
        avg.m_saturated = true;
        avg.m_value = avg.m_raw = float(sumS / j);
      } else {
        avg.m_unmatched = true;
        if (k > 0) avg.m_value = avg.m_raw = float(sumU / k);
      }
      list->push_back(avg);
    }
    background->m_text = operand.mGetName();
    background->m_valueCount = bgN;
    if (bgN >= 1) {
      const double mean = bgSum / bgN;
      background->m_value = background->m_raw = float(mean);
      if (bgN >= 2) background->mSetCv(bgSum, bgSumSq, bgN, mean, m_unbiasedSD);
    }
  }
}
