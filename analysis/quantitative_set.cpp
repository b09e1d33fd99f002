// Quantitative sets: fold changes of a master spot's quantity between two
// operands, with the qualitative changes (a spot absent from one operand
// and clearly present in the other) when the set asks for them. Also the
// quantity source the comparing kinds read through.
#include <cmath>
#include <sstream>

#include "analysis/operand_sets.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"

namespace {

inline constexpr const char* kNoOperandsText = "No operands";
inline constexpr const char* kNoMasterText = "No master gel spots";

// A float as a stream writes it by default (2, 0.5, 8).
std::string floatText(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

bool isGelKind(int32_t kind) {
  return kind == SpotQuanTypes::SQ_OPERAND_GELS || kind == SpotQuanTypes::SQ_OPERAND_GELS_2;
}

// A table of one row holds B beside A; a table of two rows (a higher-level
// experiment over two gel-level ones) holds A in the first and B in the
// second. Anything else has no pair of cells.
constexpr int kMostComparisonRows = 2;

}  // namespace

// ---------------------------------------------------------------------------
// What the comparing kinds share.

std::unique_ptr<SpotQuanSource> ComparisonAnalysisSet::mMakeSource(bool perGel) const {
  if (m_operandA.m_kind == SQ_OPERAND_NONE || m_operandB.m_kind == SQ_OPERAND_NONE)
    throw CTLException(kNoOperandsText);
  auto source = std::make_unique<SpotQuanSource>(mGetMatchSet());
  source->m_avgMode = perGel ? SQ_AVERAGE_NONE : SQ_AVERAGE_OPERANDS;
  source->m_round = 0;
  source->m_saturMethod = m_estimateSaturated ? SQ_METHOD_ESTIMATE : SQ_METHOD_FLAG;
  source->m_unmatMethod = m_estimateMissing ? SQ_METHOD_ESTIMATE : SQ_METHOD_FLAG;
  std::vector<SpotQuanOperand> operands;
  for (const AnalysisSetOperand* operand : {&m_operandA, &m_operandB}) {
    SpotQuanOperand copy(operand->m_kind, operand->m_id);
    copy.mSetName(operand->mGetName());
    operands.push_back(std::move(copy));
  }
  source->mSetOperands(operands);
  return source;
}

std::vector<std::string> ComparisonAnalysisSet::mMissingOperands(const SpotQuanSource& source) const {
  std::vector<std::string> missing;
  for (const AnalysisSetOperand* operand : {&m_operandA, &m_operandB})
    if (!source.mHasOperand(operand->m_id)) {
      std::string name = operand->mGetName();
      missing.push_back(name.empty() ? kAsetUnknownText : name);
    }
  return missing;
}

GelSpots* ComparisonAnalysisSet::mMasterSpots() const {
  MatchSet* mset = mGetMatchSet();
  return mset ? mset->mGetGelSpots(0) : nullptr;
}

std::unique_ptr<SpotQuanSource> ComparisonAnalysisSet::mMakeQuantitySource() const {
  if (m_operandA.m_kind == SQ_OPERAND_NONE || m_operandB.m_kind == SQ_OPERAND_NONE)
    throw CTLException(kNoOperandsText);
  if (!mMasterSpots()) throw CTLException(kNoMasterText);
  return mMakeSource(isGelKind(m_oprndType));
}

bool ComparisonAnalysisSet::mResolveThroughSource(bool report) {
  if (m_operandA.m_kind == SQ_OPERAND_NONE || m_operandB.m_kind == SQ_OPERAND_NONE) return false;
  // Resolution is asked by the manager's checks and the dialog's buttons,
  // which have no handler: a source that cannot be made resolves nothing.
  std::vector<std::string> missing;
  try {
    missing = mMissingOperands(*mMakeQuantitySource());
  } catch (...) {
    return false;
  }
  if (!missing.empty() && report) mReportUnresolvedOperands(missing);
  return missing.empty();
}

std::unique_ptr<SpotQuanSource> ComparisonAnalysisSet::mStartEvaluation() {
  mEnsureSpotList();
  if (!mResolveOperands(false)) {
    mClearSpots();
    return nullptr;
  }
  if (!mMasterSpots()) return nullptr;
  mClearSpots();
  try {
    return mMakeQuantitySource();
  } catch (...) {
    return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Quantitative sets.

bool QuantitativeAnalysisSet::mResolveOperands(bool report) { return mResolveThroughSource(report); }

void QuantitativeAnalysisSet::mEvaluate() {
  std::unique_ptr<SpotQuanSource> source = mStartEvaluation();
  if (!source) return;
  GelSpots* master = mMasterSpots();
  const bool grouped = m_oprndType == SQ_OPERAND_REPLICATES || m_oprndType == SQ_OPERAND_CLASSES;
  const double upper = m_upperFactor, lower = m_lowerFactor;
  SpotQuanTable table;
  for (int spot = 0; spot < master->totspots; ++spot) {
    if (!master->mIsValidSpot(spot)) continue;
    source->mFillTable(table, spot);
    const int rows = table.mGetRowCount();
    // No cells for the spot, or more experiments than the two operands
    // can be told apart in: nothing to compare.
    if (rows == 0 || rows > kMostComparisonRows) continue;
    const int rowB = rows - 1;
    const SpotQuanCell a = table.mGetCell(0, 0, 0), b = table.mGetCell(rowB, 1, 0);
    const float backgroundA = table.mGetBackgroundCell(0, 0).m_value;
    const float backgroundB = table.mGetBackgroundCell(rowB, 1).m_value;
    const bool qualitative = grouped ? (a.m_valueCount == 0 || b.m_valueCount == 0) : (a.m_unmatched || b.m_unmatched);
    if (qualitative && !m_inclQualit) continue;
    const float thresholdA = float(double(backgroundA) * m_qualitFactor);
    const float thresholdB = float(double(backgroundB) * m_qualitFactor);
    const double va = a.m_value, vb = b.m_value;
    const bool onInB = a.m_unmatched && vb >= thresholdB;
    const bool onInA = b.m_unmatched && va >= thresholdA;
    bool selected = false;
    switch (m_method) {
      case QUANT_ABOVE: selected = qualitative ? onInB : vb > upper * va; break;
      case QUANT_BELOW: selected = qualitative ? onInA : vb < lower * va; break;
      case QUANT_BETWEEN: selected = !qualitative && lower * va <= vb && vb <= upper * va; break;
      case QUANT_OUTSIDE: selected = qualitative ? (onInB || onInA) : (vb < lower * va || vb > upper * va); break;
      default: break;
    }
    if (selected) mAddSpot(spot);
  }
}

void QuantitativeAnalysisSet::mGetDescriptionText(std::vector<std::string>& lines) const {
  lines.push_back("Name: " + mGetName());
  lines.push_back("Type: Quantitative Analysis Set");
  if (!isGelKind(m_oprndType)) {
    lines.push_back(std::string("Estimate missing spots: ") + (m_estimateMissing ? "on" : "off"));
    lines.push_back(std::string("Estimate saturated spots: ") + (m_estimateSaturated ? "on" : "off"));
  }
  if (m_inclQualit) lines.push_back("Min. fold over background: " + floatText(m_qualitFactor));
  lines.push_back(std::string("Compare: ") + spot_quan_kind_name(m_oprndType));
  lines.push_back("Operand A: " + m_operandA.mGetName());
  lines.push_back("Operand B: " + m_operandB.mGetName());
  lines.push_back("Method: " + mGetMethodName());
  if (m_method == QUANT_ABOVE || m_method == QUANT_BETWEEN || m_method == QUANT_OUTSIDE)
    lines.push_back("Upper limit: " + floatText(m_upperFactor));
  if (m_method == QUANT_BELOW || m_method == QUANT_BETWEEN || m_method == QUANT_OUTSIDE)
    lines.push_back("Lower limit: " + floatText(m_lowerFactor));
}
