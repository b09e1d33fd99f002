/*
 * Gathers the quantities of one master spot from the gels of an experiment tree and turns them
 * into table rows. Operands go in through mSetOperands before a fill: it flattens the tree to its
 * gel-level experiments and resolves the member gels, which decide the columns a gel counts in.
 * mFillTable then hands the settings to the table, and mFillRows walks the tree again, translating
 * the spot number at each level, taking a cell per member from mMemberCell and averaging where
 * asked. mPairOperands works on finished per-gel cells and reorders one column's by the samples
 * behind them.
 */
#include "quantities/spot_quantity_source.h"

#include <algorithm>
#include <cmath>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "panels/choosers.h"
#include "quantities/multiplex_gels.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "shell/preferences.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kSqDefaultTag = "HA";
constexpr const char* kSqInvalidNormalization = "Invalid normalization.";
constexpr const char* kSqInvalidCompensation = "Invalid compensation";

// Asked for each experiment, since a child has its own m_norm_method; the fill pairs it with
// m_normalize, and a cell is normalised only when both hold.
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

// An upper bound for the rows: mFillRows visits the same gel-level experiments but adds no row for
// one whose normalisation is invalid. Two children, one of them invalid, give 2 here and one row
// there.
int sq_row_count(MatchSet* experiment) {
  std::vector<MatchSet*> levels;
  sq_collect_gel_levels(experiment, levels);
  return int(levels.size());
}

}  // namespace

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

// A result of 0 means either the first operand or no match, so a caller that must tell them apart
// has to compare the id itself.
int SpotQuanSource::mFindOperandIndex(int64_t id) const {
  for (std::size_t i = 0; i < m_operands.size(); ++i)
    if (m_operands[i].m_id == id) return int(i);
  return 0;
}

bool SpotQuanSource::mHasOperand(int64_t id) const {
  // Looks past the first operand with the id, unlike mGetMemberCountById. With two operands of one
  // id, the first empty and the second holding a gel, this gives true while the count gives 0.
  return std::any_of(m_operands.begin(), m_operands.end(), [id](const SpotQuanOperand& o) {
    return o.m_id == id && o.mGetMembers() && !o.mGetMembers()->empty();
  });
}

int SpotQuanSource::mGetMemberCountById(int64_t id) const {
  for (std::size_t i = 0; i < m_operands.size(); ++i)
    if (m_operands[i].m_id == id) return mGetOperandMemberCount(int(i));
  return 0;
}

SpotQuanOperand SpotQuanSource::mMakeOperand(int32_t kind, int64_t id) const {
  SpotQuanOperand operand;
  switch (kind) {
    case SQ_OPERAND_GELS:
    case SQ_OPERAND_GELS_2:
      for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) {
        Wsitem* item = m_experiment->mGetMemberGspItem(m);
        if (!item) break;
        if (m_experiment->mGetMemberGspId(m) != id) continue;
        operand = SpotQuanOperand(kind, id);
        operand.mSetName(item->mName());
        break;
      }
      break;
    case SQ_OPERAND_REPLICATES:
    case SQ_OPERAND_REPLICATES_2:
      for (const MatchSetGroup& g : m_experiment->m_replicateGroups) {
        if (spot_quan_replicate_group_id(g.m_id) != id) continue;
        operand = SpotQuanOperand(kind, id);
        operand.mSetName(m_experiment->mGetGroupName(g.m_id));
        break;
      }
      break;
    case SQ_OPERAND_CLASSES:
      if (SampleDatabase* database = sample_database_of(m_experiment->m_sampleDatabase.get())) {
        operand = SpotQuanOperand(kind, id);
        operand.mSetName(database->mGetClassName(uint64_t(id)));
      }
      break;
    default:
      break;
  }
  return operand;
}

SpotQuanOperand SpotQuanSource::mChooseOperand(int32_t kind, CPanel* panel, int32_t element) {
  SpotQuanOperand operand;
  SampleDatabase* database = sample_database_of(m_experiment->m_sampleDatabase.get());
  // The class chooser's own failures end the choice as a cancel does.
  auto chooseClass = [&]() {
    if (!database) return;
    uint64_t id = 0;
    try {
      id = database->mChooseClass(m_experiment->m_item, panel, element);
    } catch (...) {
      throw CTLCanceledException();
    }
    if (!id) return;
    operand = SpotQuanOperand(kind, int64_t(id));
    operand.mSetName(database->mGetClassName(id));
  };
  switch (kind) {
    case SQ_OPERAND_GELS:
    case SQ_OPERAND_GELS_2: {
      const int m = m_experiment->mChooseMember(panel, element, false, true);
      // Member numbers start at 1, so anything lower is no choice. This branch throws, whereas no
      // group or analysis set chosen below returns the default operand.
      if (m < 1) throw CTLCanceledException();
      if (Wsitem* item = m_experiment->mGetMemberGspItem(m)) {
        operand = SpotQuanOperand(kind, m_experiment->mGetMemberGspId(m));
        operand.mSetName(item->mName());
      }
      break;
    }
    case SQ_OPERAND_REPLICATES:
    case SQ_OPERAND_REPLICATES_2:
      // With no replicate group in use the class chooser stands in: the operand then keeps the
      // replicate kind asked for but carries a class id.
      if (m_experiment->mCountUsedGroups(false) == 0) {
        chooseClass();
      } else if (MatchSetGroup* g = m_experiment->mChooseGroup(panel, element)) {
        operand = SpotQuanOperand(kind, spot_quan_replicate_group_id(g->m_id));
        operand.mSetName(m_experiment->mGetGroupName(g->m_id));
      }
      break;
    case SQ_OPERAND_ANALYSIS_SETS:
    case SQ_OPERAND_ANALYSIS_SETS_2: {
      ExperimentAnalysisSets* sets = m_experiment->mGetAnalysisSets();
      if (!sets || sets->mCount() <= 0) break;
      std::vector<std::string> names;
      for (int i = 0; i < sets->mCount(); ++i) names.push_back(sets->mNameOf(i));
      CComboBoxChooser chooser(names, panel, element);
      const int chosen = chooser.mRunModal(0);
      if (chosen < 0 || chosen >= sets->mCount()) break;
      operand = SpotQuanOperand(kind, sets->mSetId(chosen));
      operand.mSetName(sets->mNameOf(chosen));
      break;
    }
    case SQ_OPERAND_CLASSES:
      chooseClass();
      break;
    default:
      break;
  }
  return operand;
}

uint64_t SpotQuanSource::mSampleOfGel(const SampleDatabase& database, int operand, int64_t gelSpotsId) const {
  if (operand < 0 || std::size_t(operand) >= m_operands.size()) return 0;
  const SpotQuanOperand::MemberList* members = m_operands[std::size_t(operand)].mGetMembers();
  if (!members) return 0;
  for (GelSpots* gs : *members) {
    if (!gs || gs->m_gspId != gelSpotsId) continue;
    std::vector<AnalysisSample*> samples;
    database.mGetSamplesOfItem(samples, gs->item);
    return samples.empty() || !samples.front() ? 0 : samples.front()->m_ID;
  }
  return 0;
}

bool SpotQuanSource::mPairOperands(const SpotQuanTable::CellList& a, SpotQuanTable::CellList& b,
                                   std::vector<int>& pairs, bool compute) const {
  const SampleDatabase* database = sample_database_of(m_experiment->m_sampleDatabase.get());
  if (!database) return false;
  std::vector<int> order;
  if (compute) {
    // Cleared at once so that a failed computation leaves no old pairs behind; the new ones are
    // stored only when every cell of a has a partner.
    pairs.clear();
    // Every gel of B needs its sample, whichever A finds it.
    std::vector<uint64_t> samplesB;
    for (const SpotQuanCell& cell : b) {
      const uint64_t s = mSampleOfGel(*database, 1, cell.m_gelSpotsId);
      if (!s) return false;
      samplesB.push_back(s);
    }
    std::vector<bool> used(b.size(), false);
    // Each cell of a takes the first free partner in b's order. If a[0] pairs only with b[1] and
    // a[1] only with b[0], order becomes 1, 0 and b comes back swapped.
    for (const SpotQuanCell& cell : a) {
      const uint64_t sa = mSampleOfGel(*database, 0, cell.m_gelSpotsId);
      if (!sa) return false;
      // A cell of B stands for one gel: it pairs with one cell of A only.
      std::size_t j = 0;
      while (j < b.size() && (used[j] || !database->mArePaired(sa, samplesB[j]))) ++j;
      if (j == b.size()) return false;
      used[j] = true;
      order.push_back(int(j));
    }
    pairs = order;
  } else {
    // Pairs handed in must give one index per cell of a, each within b and none twice; for two
    // cells, 1 and 1 is refused.
    if (pairs.size() != a.size()) return false;
    std::vector<bool> used(b.size(), false);
    for (int j : pairs) {
      if (j < 0 || std::size_t(j) >= b.size() || used[std::size_t(j)]) return false;
      used[std::size_t(j)] = true;
    }
    order = pairs;
  }
  if (order.size() != a.size()) return false;
  SpotQuanTable::CellList reordered;
  reordered.reserve(order.size());
  // Cells of b that no pair names are dropped here, so b shrinks to a's length. It is replaced
  // only now, after the last test that can fail.
  for (int j : order) reordered.push_back(b[std::size_t(j)]);
  b = std::move(reordered);
  return true;
}

SpotQuanTable* SpotQuanSource::mAddSpotTable(SpotQuanTableList& list, int masterSpot, float x, float y) {
  SpotQuanTable* table = list.mAppend(std::make_unique<SpotQuanTable>());
  mFillTable(*table, masterSpot);
  // Set after mFillTable, which clears the table first. Both must be nonzero: 0 and 5 leave the
  // position as the fill made it.
  if (x != 0 && y != 0) {
    table->m_x = x;
    table->m_y = y;
  }
  return table;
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
  // Returns before anything is allocated. Without operands the returned count is itself 0, the
  // same value as after a completed fill.
  if (rows == 0 || columns == 0) return columns;
  table.mAllocate(rows, columns);
  table.mSetSpot(m_experiment, masterSpot);
  table.mSetOperands(m_operands);
  mFillRows(table, m_experiment, masterSpot);
  return 0;
}

float SpotQuanSource::mBackgroundValue(MatchSet* experiment, int member, GelSpots* gs) const {
  float value = 0;
  if (m_normalize && sq_normalised(experiment)) {
    value = experiment->mGetMemberDetectionLimit(member);
  } else if (gs) {
    value = gs->gel ? gs->gel->min_detect_spot : 0.0f;
  }
  if (m_round == 1) value = std::floor(value + 0.5f);
  return value;
}

SpotQuanCell SpotQuanSource::mMemberCell(MatchSet* experiment, int member, GelSpots* gs, int memberSpot) const {
  SpotQuanCell cell;
  if (!gs) return cell;
  // An unmatched gel does not read as zero: its smallest detected spot quantity stands in, flagged
  // so that the averaging can tell it from a measured spot.
  if (memberSpot < 0) {
    cell.m_raw = gs->gel ? gs->gel->min_detect_spot : 0.0f;
    cell.m_unmatched = true;
  } else {
    cell.m_raw = memberSpot < gs->totspots ? gs->mGetSpotQuantity(memberSpot) : 0.0f;
    cell.m_saturated = gs->mIsSpotSaturated(memberSpot);
  }
  cell.m_value = cell.m_raw;
  if (m_normalize && sq_normalised(experiment)) {
    cell.mNormalize(experiment, member, memberSpot);
    // A quantity without value (the multichannel ratios have none for a
    // spot whose standard lacks it) is a missing spot, never a quantity.
    if (memberSpot >= 0 && cell.m_value < 0) {
      // Only m_raw is reset here, so it falls to the second mNormalize, now with spot -1, to
      // replace the negative m_value.
      cell.m_raw = gs->gel ? gs->gel->min_detect_spot : 0.0f;
      cell.m_saturated = false;
      cell.m_unmatched = true;
      cell.mNormalize(experiment, member, -1);
    }
  }
  // Rounded last, because the test for a negative value needs the unrounded number: -0.3 would
  // round to 0 and pass as a quantity.
  if (m_round == 1) cell.m_value = std::floor(cell.m_value + 0.5f);
  return cell;
}

void SpotQuanSource::mFillRows(SpotQuanTable& table, MatchSet* experiment, int spot) {
  if (!experiment) return;
  // A spot number is valid at one level only, so it is translated for each child on the way down.
  // If spot 12 is 7 in the first child and has no match in the second, the second is still visited
  // with -1 and gets a row whose cells are all unmatched.
  if (experiment->m_treelevel > kMsetGelTreeLevel) {
    for (int m = 1; m <= experiment->mUsedMemberCount(); ++m) {
      MatchSet* child = experiment->mGetChildMatchSet(m);
      if (!child) continue;
      mFillRows(table, child, spot < 0 ? -1 : experiment->mMemberSpotOfMasterSpot(m, spot));
    }
    return;
  }
  // An experiment whose normalisation is no longer valid has nothing to show.
  if (m_normalize && sq_normalised(experiment)) {
    // Tested again on every fill, and before mAddRow, so that an invalid experiment takes up no
    // row.
    if (!experiment->mValidateNormalization(nullptr)) return;
    auto* setup = dynamic_cast<MultiplexGelManager*>(experiment->m_multichannel.get());
    if (setup && setup->mIsNormalizationEnabled()) setup->mBuildMemberIndex(false);
  }
  const int row = table.mAddRow(experiment, spot);
  const int members = experiment->mUsedMemberCount();
  // Each member's gel spots, found once for all the columns: a table is
  // filled for every spot of the master, and finding a member walks the
  // members.
  std::vector<GelSpots*> gels(std::size_t(members) + 1, nullptr);
  for (int m = 1; m <= members; ++m) gels[std::size_t(m)] = experiment->mGetMemberGelSpots(m);
  for (int c = 0; c < int(m_operands.size()); ++c) {
    const SpotQuanOperand& operand = m_operands[std::size_t(c)];
    SpotQuanTable::CellList* list = table.mCellList(row, c);
    SpotQuanCell* background = table.mBackgroundCell(row, c);
    if (!list || !background) continue;
    // sum, sumSq and n cover the values that enter the mean; sumS with j and sumU with k cover the
    // saturated and the unmatched ones, whether or not they enter it. The bg group serves the
    // background cell.
    double sum = 0, sumSq = 0, sumS = 0, sumU = 0, bgSum = 0, bgSumSq = 0;
    int n = 0, j = 0, k = 0, bgN = 0;
    for (int m = 1; m <= members; ++m) {
      GelSpots* gs = gels[std::size_t(m)];
      if (!gs || !operand.mHasMemberGel(gs)) continue;
      const int d = spot < 0 ? -1 : experiment->mMemberSpotOfMasterSpot(m, spot);
      SpotQuanCell cell = mMemberCell(experiment, m, gs, d);
      const double bg = mBackgroundValue(experiment, m, gs);
      // The background takes in each loaded member gel of the operand, including those whose spot
      // the average leaves out below.
      bgSum += bg;
      bgSumSq += bg * bg;
      ++bgN;
      // Per-gel mode stores the cell and skips the sums. m_gelSpotsId has to be set here, as
      // mPairOperands finds a cell's sample through it; averaged cells are not given one.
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
      // Take values 10 and 20 and a saturated 90. Unless the method is SQ_METHOD_ESTIMATE, 90
      // stays out: n is 2, the mean 15, and the cell is still flagged saturated because j is 1.
      // With the estimate method n is 3 and the mean 40. If only the 90 existed and were left out,
      // the next branch would show 90 with a value count of 0.
      if (n >= 1) {
        const double mean = sum / n;
        avg.m_value = avg.m_raw = float(mean);
        // A spread needs two values: with one, the unbiased form would divide by n - 1 = 0.
        if (n >= 2) avg.mSetCv(sum, sumSq, n, mean, m_unbiasedSD);
        avg.m_saturated = j > 0;
        avg.m_unmatched = k > 0;
      } else if (j > 0) {
        avg.m_saturated = true;
        avg.m_value = avg.m_raw = float(sumS / j);
      } else {
        // Also reached when the operand has no gel in this experiment; the cell is then unmatched
        // and keeps its default value.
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
  // Row maximum, trend and ratios compare columns, so they wait until every column of the row is
  // filled.
  table.mComputeRowMax(row);
  if (m_trend) table.mComputeTrend(row);
  // Ratios to an operand that is not there would be ratios to some other
  // column: none are made.
  if (m_refOperand != 0) {
    // mFindOperandIndex would not do here, since its 0 for a missing id would pick the first
    // column. As 0 in m_refOperand means no reference, an operand whose id is 0 cannot serve as
    // one.
    const auto it = std::find_if(m_operands.begin(), m_operands.end(),
                                 [this](const SpotQuanOperand& o) { return o.m_id == m_refOperand; });
    if (it != m_operands.end()) table.mComputeRatios(row, int(it - m_operands.begin()));
  }
}
