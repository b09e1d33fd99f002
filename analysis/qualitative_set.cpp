// Qualitative sets: master spots missing from one operand and clearly
// present in the other ("On in A", "On in B").
#include "analysis/operand_sets.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"

namespace {

// Only a table of one row (a gel-level experiment) holds both operands'
// cells side by side.
constexpr int kQualitRows = 1;
constexpr int kColumnA = 0, kColumnB = 1;
// With missing spots estimated, an operand is present when more than this
// share of its members hold the spot.
constexpr double kPresentShare = 0.5;

bool isGelKind(int32_t kind) {
  return kind == SpotQuanTypes::SQ_OPERAND_GELS || kind == SpotQuanTypes::SQ_OPERAND_GELS_2;
}

}  // namespace

std::unique_ptr<SpotQuanSource> QualitativeAnalysisSet::mMakeQuantitySource() const {
  std::unique_ptr<SpotQuanSource> source = ComparisonAnalysisSet::mMakeQuantitySource();
  // A missing spot is what this kind looks for: it must never be filled in.
  source->m_unmatMethod = SQ_METHOD_FLAG;
  return source;
}

bool QualitativeAnalysisSet::mResolveOperands(bool report) { return mResolveThroughSource(report); }

bool QualitativeAnalysisSet::mPresent(int32_t count, int members) const {
  if (m_estimateMissing) return members > 0 && double(uint32_t(count)) / double(uint32_t(members)) > kPresentShare;
  return count == members || isGelKind(m_oprndType);
}

void QualitativeAnalysisSet::mEvaluate() {
  std::unique_ptr<SpotQuanSource> source = mStartEvaluation();
  if (!source) return;
  GelSpots* master = mMasterSpots();
  const int membersA = source->mGetOperandMemberCount(kColumnA);
  const int membersB = source->mGetOperandMemberCount(kColumnB);
  SpotQuanTable table;
  for (int spot = 0; spot < master->totspots; ++spot) {
    if (!master->mIsValidSpot(spot)) continue;
    source->mFillTable(table, spot);
    const int rows = table.mGetRowCount();
    if (rows == 0) continue;
    // More rows (an experiment over gel-level experiments): the cells stay
    // empty, and an empty cell is neither missing nor present.
    SpotQuanCell a, b, backgroundA, backgroundB;
    if (rows == kQualitRows) {
      a = table.mGetCell(0, kColumnA, 0);
      b = table.mGetCell(0, kColumnB, 0);
      backgroundA = table.mGetBackgroundCell(0, kColumnA);
      backgroundB = table.mGetBackgroundCell(0, kColumnB);
    }
    const float thresholdA = float(double(backgroundA.m_value) * m_qualitFactor);
    const float thresholdB = float(double(backgroundB.m_value) * m_qualitFactor);
    bool selected = false;
    if (m_method == QUALIT_ON_IN_A)
      selected = b.m_unmatched && a.m_value >= thresholdA && b.m_valueCount == 0 && mPresent(a.m_valueCount, membersA);
    else if (m_method == QUALIT_ON_IN_B)
      selected = a.m_unmatched && b.m_value >= thresholdB && a.m_valueCount == 0 && mPresent(b.m_valueCount, membersB);
    if (selected) mAddSpot(spot);
  }
}

void QualitativeAnalysisSet::mGetDescriptionText(std::vector<std::string>& lines) const {
  lines.push_back("Name: " + mGetName());
  lines.push_back("Type: Qualitative Analysis Set");
  if (!isGelKind(m_oprndType)) {
    lines.push_back(mGetEstimateMissingText());
    lines.push_back(mGetEstimateSaturatedText());
  }
  lines.push_back("Compare: " + mGetOperandTypeName());
  lines.push_back("Operand A: " + m_operandA.mGetName());
  lines.push_back("Operand B: " + m_operandB.mGetName());
  lines.push_back("Method: " + mGetMethodName());
  lines.push_back(mGetQualitFactorText(true));
}
