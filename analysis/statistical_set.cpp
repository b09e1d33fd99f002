// Statistical sets: the master spots whose quantities in the member gels of
// operand A differ significantly from those in the gels of operand B, by
// the pooled Student t-test, the Mann-Whitney rank-sum test or the
// Wilcoxon test of paired samples, or by the spots' importance in a
// partial least squares model of the two groups. The tests make no
// multiple-testing correction: each spot is decided at the set's level on
// its own.
#include <algorithm>
#include <cmath>

#include "analysis/operand_sets.h"
#include "analysis/partial_least_squares.h"
#include "detection/gel_spots.h"
#include "foundation/exceptions.h"
#include "experiment/match_set.h"
#include "numerics/two_sample_tests.h"
#include "panels/alert_panel.h"
#include "window/services/command_services.h"

namespace {

// The Student table has at least this many degrees of freedom.
constexpr int kStudentFewestDegrees = 50;
// The Mann-Whitney table covers samples of 1..20 values, the Wilcoxon
// table 1..25 differences.
constexpr int kMannWhitneyTableSize = 20;
constexpr int kWilcoxonTableSize = 25;
// The components of the partial least squares model.
constexpr unsigned kPlsComponents = 3;
// The fewest paired samples the Wilcoxon evaluation takes.
constexpr int kWilcoxonFewestSamples = 6;
// The progress panel moves every this many master spots.
constexpr int kProgressSpotStep = 20;
// A table of one row holds B beside A; of two rows, A in the first and B
// in the second; more rows cannot be told apart as two operands.
constexpr int kMostComparisonRows = 2;

inline constexpr const char* kProgressText = "Statistical test in progress";
inline constexpr const char* kTwoSamplesDetail = "Make sure that each group or class has at least 2 samples.";
inline constexpr const char* kStudentFailText = "Unable to perform Student T test.";
inline constexpr const char* kMannWhitneyFailText = "Unable to perform Mann Whitney test.";
inline constexpr const char* kMannWhitneyDetail =
    "Make sure that each group or class has at least 4 and at most 20 samples.";
inline constexpr const char* kWilcoxonFailText = "Unable to perform Wilcoxon test.";
inline constexpr const char* kWilcoxonDetail =
    "Make sure that each group or class has at least 6 and at most 25 samples.\n"
    "And, that the two groups or classes have same number of samples.";
inline constexpr const char* kPlsFailText = "Unable to perform PLS test.";
inline constexpr const char* kSameCountReason = "The two classes should have same number of samples.";
inline constexpr const char* kFewestSamplesReason = "A class should have at least 6 samples.";
inline constexpr const char* kPairingReason = "Please recheck sample pairing and classes.";
inline constexpr const char* kNoQuantitiesReason = "A master spot has no quantities in the operands.";
inline constexpr const char* kCancelledReason = "The statistical test was cancelled.";
inline constexpr const char* kNoTableReason = "The significance level has no critical values.";
inline constexpr const char* kNoSpotKeptReason =
    "No spot varies enough between the samples (or passes the noise filter) to enter the model.";

const char* significanceText(int32_t level) {
  switch (level) {
    case STAT_SIGNIF_90: return "90%";
    case STAT_SIGNIF_95: return "95%";
    case STAT_SIGNIF_98: return "98%";
    case STAT_SIGNIF_99: return "99%";
    default: return "";
  }
}

// The values that are numbers (a value without a logarithm is not one).
std::vector<float> presentValues(std::vector<float> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](float v) { return std::isnan(v); }), values.end());
  return values;
}

// Whether the test of the two samples says significant; a sample without
// values cannot be decided.
template <class Test>
bool significant(const std::vector<float>& a, const std::vector<float>& b, Test&& test) {
  if (a.empty() || b.empty()) return false;
  const CReplicateStatisticalSamplePair pair{CStatisticalSample(a), CStatisticalSample(b)};
  return test(pair) == CStatEnums::eSignificant;
}

// The member gel of a gel spots id as the user knows it.
std::string gel_name(const MatchSet* mset, int64_t gelSpotsId) {
  const int member = mset ? mset->mFindMemberByGspId(gelSpotsId) : -1;
  return member >= 0 ? "gel '" + mset->mGetMemberName(member) + "'" : std::string("a member gel");
}

}  // namespace

std::string StatisticalAnalysisSet::mGetMethodName() const {
  switch (m_method) {
    case STAT_T_TEST: return "Student's t-test";
    case STAT_MANN_WHITNEY: return "Mann-Whitney Rank-Sum Test";
    case STAT_WILCOXON: return "Wilcoxon Paired-Sample Test";
    case STAT_PLS: return "Partial Least Squares";
    default: return kAsetUnknownText;
  }
}

void StatisticalAnalysisSet::mGetDescriptionText(std::vector<std::string>& lines) const {
  lines.push_back("Name: " + mGetName());
  lines.push_back("Type: Statistical Analysis Set");
  lines.push_back(std::string("Compare: ") + spot_quan_kind_name(m_operandA.m_kind));
  lines.push_back("Operand A: " + m_operandA.mGetName());
  lines.push_back("Operand B: " + m_operandB.mGetName());
  lines.push_back("Method: " + mGetMethodName());
  if (m_method >= STAT_T_TEST && m_method <= STAT_PLS)
    lines.push_back(std::string("Significance level: ") + significanceText(m_significance));
  if (m_method != STAT_PLS) return;
  if (m_useConvergence) lines.push_back("Iteratively remove insignificant spots");
  if (m_useJackknife) lines.push_back("Compute confidence values");
  if (m_scaleSpots) lines.push_back("Scale spots to ignore size differences");
  if (m_preFilter) lines.push_back("Prefilter noisy data");
}

void StatisticalAnalysisSet::mGetSampleValues(const SpotQuanTable& table, std::vector<float>& a,
                                              std::vector<float>& b) const {
  a.clear();
  b.clear();
  mAppendCellValues(a, table.mGetCellList(0, 0));
  mAppendCellValues(b, table.mGetCellList(table.mGetRowCount() - 1, 1));
}

void StatisticalAnalysisSet::mAppendCellValues(std::vector<float>& values,
                                               const SpotQuanTable::CellList& cells) const {
  for (const SpotQuanCell& cell : cells) {
    if (m_transform != 1)
      values.push_back(cell.m_value);
    else
      values.push_back(cell.m_value > 0 ? std::log(cell.m_value) : std::nanf(""));
  }
}

bool StatisticalAnalysisSet::mSizesFit(int countA, int countB) const {
  switch (m_method) {
    case STAT_T_TEST: return stat_ttest_sizes_ok(countA, countB);
    case STAT_MANN_WHITNEY: return stat_mannwhitney_sizes_ok(countA, countB);
    case STAT_WILCOXON: return stat_wilcoxon_sizes_ok(countA, countB);
    case STAT_PLS: return stat_pls_sizes_ok(countA, countB);
    default: return true;
  }
}

bool StatisticalAnalysisSet::mResolveOperands(bool report) {
  if (!m_failure.empty()) return false;
  MatchSet* mset = mGetMatchSet();
  GelSpots* master = mMasterSpots();
  if (!mset || !master) return false;
  if (m_operandA.m_id == m_operandB.m_id) return false;
  if (m_operandA.m_kind == SQ_OPERAND_NONE || m_operandB.m_kind == SQ_OPERAND_NONE) return false;
  std::unique_ptr<SpotQuanSource> source;
  try {
    source = mMakeSource(true);
  } catch (...) {
    return false;
  }
  std::vector<std::string> missing = mMissingOperands(*source);
  if (!missing.empty()) {
    if (report) mReportUnresolvedOperands(missing);
    return false;
  }
  const PlacementDesc* placement = &mset->m_alertPlacement;
  auto refuse = [report, placement](const char* message, const char* detail) {
    if (report) alert_message(message, detail, placement);
    return false;
  };
  const int countA = source->mGetOperandMemberCount(0), countB = source->mGetOperandMemberCount(1);
  if (!mSizesFit(countA, countB)) {
    switch (m_method) {
      case STAT_T_TEST: return refuse(kStudentFailText, kTwoSamplesDetail);
      case STAT_MANN_WHITNEY: return refuse(kMannWhitneyFailText, kMannWhitneyDetail);
      case STAT_WILCOXON: return refuse(kWilcoxonFailText, kWilcoxonDetail);
      default: return refuse(kPlsFailText, kTwoSamplesDetail);
    }
  }
  if (m_method != STAT_WILCOXON) return true;
  // The pairing of the gels, on the first master spot in use.
  for (int spot = 0; spot < master->totspots; ++spot) {
    if (!master->mIsValidSpot(spot)) continue;
    SpotQuanTable table;
    source->mFillTable(table, spot);
    const int rows = table.mGetRowCount();
    if (rows < 1 || rows > kMostComparisonRows) return false;
    SpotQuanTable::CellList cellsB = table.mGetCellList(rows - 1, 1);
    std::vector<int> pairs;
    if (!source->mPairOperands(table.mGetCellList(0, 0), cellsB, pairs, true))
      return refuse(kWilcoxonFailText, kPairingReason);
    return true;
  }
  return true;
}

void StatisticalAnalysisSet::mEvaluate() {
  mEnsureSpotList();
  m_failure.clear();
  if (!mResolveOperands(false)) {
    mClearSpots();
    return;
  }
  mClearSpots();
  std::unique_ptr<SpotQuanSource> source;
  try {
    source = mMakeSource(true);
  } catch (...) {
    return;
  }
  struct Progress {
    bool shown;
    explicit Progress(bool on) : shown(on) {
      if (shown) app_commands().mProgressOpen(kProgressText);
    }
    ~Progress() {
      if (shown) app_commands().mProgressClose();
    }
  } progress(m_interactive != 0);
  bool finished = true;
  switch (m_method) {
    case STAT_T_TEST: finished = mRunStudentTest(*source); break;
    case STAT_MANN_WHITNEY: finished = mRunMannWhitneyTest(*source); break;
    case STAT_WILCOXON: finished = mRunWilcoxonTest(*source); break;
    case STAT_PLS: finished = mRunPartialLeastSquares(*source); break;
    default: break;
  }
  // Part of the spots would pass for the whole answer: nothing is kept.
  if (!finished) mClearSpots();
}

bool StatisticalAnalysisSet::mWasStopped() const { return m_failure == kCancelledReason; }

StatisticalAnalysisSet::Outcome StatisticalAnalysisSet::mGetOutcome() const {
  return Outcome{mCopySpots(), m_plsValues, m_separability, m_plsCutoff};
}

void StatisticalAnalysisSet::mRestoreOutcome(const Outcome& outcome) {
  m_failure.clear();
  mClearSpots();
  for (int32_t spot : outcome.spots) mAddSpot(spot);
  m_plsValues = outcome.plsValues;
  m_separability = outcome.separability;
  m_plsCutoff = outcome.plsCutoff;
}

template <class Visit>
bool StatisticalAnalysisSet::mVisitSpots(SpotQuanSource& source, Visit&& visit) {
  GelSpots* master = mMasterSpots();
  if (!master) return true;
  const int total = master->totspots;
  SpotQuanTable table;
  for (int spot = 0; spot < total; ++spot) {
    if (m_interactive && spot % kProgressSpotStep == 0 && app_commands().mProgressCount(spot, total)) {
      m_failure = kCancelledReason;
      return false;
    }
    if (!master->mIsValidSpot(spot)) continue;
    source.mFillTable(table, spot);
    const int rows = table.mGetRowCount();
    if (rows < 1 || rows > kMostComparisonRows) {
      m_failure = kNoQuantitiesReason;
      return false;
    }
    if (!visit(spot, table)) return false;
  }
  return true;
}

template <class Table, class Test>
bool StatisticalAnalysisSet::mRunUnpairedTest(SpotQuanSource& source, int tableSize, Test&& test) {
  std::unique_ptr<Table> critical;
  try {
    critical = std::make_unique<Table>(m_significance, tableSize);
  } catch (CStatEnums::EResult) {
    m_failure = kNoTableReason;
    return false;
  }
  std::vector<float> a, b;
  return mVisitSpots(source, [&](int spot, const SpotQuanTable& table) {
    mGetSampleValues(table, a, b);
    if (significant(presentValues(a), presentValues(b),
                    [&](const CReplicateStatisticalSamplePair& pair) { return test(pair, *critical); }))
      mAddSpot(spot);
    return true;
  });
}

bool StatisticalAnalysisSet::mRunStudentTest(SpotQuanSource& source) {
  const int countA = source.mGetOperandMemberCount(0), countB = source.mGetOperandMemberCount(1);
  return mRunUnpairedTest<CtStudentTable>(
      source, std::max(countA + countB - 2, kStudentFewestDegrees),
      [](const CReplicateStatisticalSamplePair& pair, const CtStudentTable& table) { return pair.mTTest(table); });
}

bool StatisticalAnalysisSet::mRunMannWhitneyTest(SpotQuanSource& source) {
  return mRunUnpairedTest<CMannWhitneyTable>(
      source, kMannWhitneyTableSize, [](const CReplicateStatisticalSamplePair& pair, const CMannWhitneyTable& table) {
        return pair.mMannWhitneyTest(table);
      });
}

bool StatisticalAnalysisSet::mRunWilcoxonTest(SpotQuanSource& source) {
  std::unique_ptr<CWilcoxonTable> critical;
  try {
    critical = std::make_unique<CWilcoxonTable>(m_significance, kWilcoxonTableSize);
  } catch (CStatEnums::EResult) {
    m_failure = kNoTableReason;
    return false;
  }
  MatchSet* mset = mGetMatchSet();
  std::vector<int> pairs;
  bool paired = false;
  std::vector<float> a, b;
  return mVisitSpots(source, [&](int spot, const SpotQuanTable& table) {
    const SpotQuanTable::CellList cellsA = table.mGetCellList(0, 0);
    SpotQuanTable::CellList cellsB = table.mGetCellList(table.mGetRowCount() - 1, 1);
    const char* reason = nullptr;
    if (cellsA.size() != cellsB.size())
      reason = kSameCountReason;
    else if (int(cellsA.size()) < kWilcoxonFewestSamples)
      reason = kFewestSamplesReason;
    else if (!source.mPairOperands(cellsA, cellsB, pairs, !paired))
      reason = kPairingReason;
    if (reason) {
      m_failure = reason;
      if (m_interactive) alert_message(kWilcoxonFailText, reason, mset ? &mset->m_alertPlacement : nullptr);
      return false;
    }
    paired = true;
    a.clear();
    b.clear();
    mAppendCellValues(a, cellsA);
    mAppendCellValues(b, cellsB);
    // A value without a logarithm leaves its pair out of the test.
    if (significant(a, b, [&](const CReplicateStatisticalSamplePair& pair) { return pair.mWilcoxonTest(*critical); }))
      mAddSpot(spot);
    return true;
  });
}

bool StatisticalAnalysisSet::mRunPartialLeastSquares(SpotQuanSource& source) {
  m_plsValues.clear();
  GelSpots* master = mMasterSpots();
  if (!master) return true;
  unsigned validSpots = 0;
  for (int spot = 0; spot < master->totspots; ++spot) validSpots += master->mIsValidSpot(spot) ? 1 : 0;
  const int countA = source.mGetOperandMemberCount(0), countB = source.mGetOperandMemberCount(1);
  const unsigned samples = unsigned(countA + countB);
  if (validSpots == 0) return true;
  CPartialLeastSquares model(unsigned(countA), unsigned(countB), validSpots);
  model.mSetValidationMode(m_useConvergence  ? CMultivariateStatistics::kSelectLeaveOneOut
                           : m_useJackknife ? CMultivariateStatistics::kCrossValidateLeaveOneOut
                                            : CMultivariateStatistics::kSingleFit);
  // Without scaling the spots are centred only: a model about the origin
  // would fit the spots' sizes instead of the groups.
  model.mSetScaling(m_scaleSpots ? CMultivariateStatistics::kScaleAutoscale : CMultivariateStatistics::kScaleCentre);
  model.mSetComponentCount(kPlsComponents);
  const int level =
      m_significance == STAT_SIGNIF_90 || m_significance == STAT_SIGNIF_98 || m_significance == STAT_SIGNIF_99
          ? m_significance
          : int(STAT_SIGNIF_95);
  // Noisy spots are filtered by the t-test at 0.10 inside the model, on
  // the samples of each fit: a filter on all of them would let the samples
  // a cross-validation leaves out choose the spots that predict them.
  if (m_preFilter) model.mSetPreFilter(stat_significance_level(STAT_SIGNIF_90));
  unsigned variable = 0;
  std::vector<double> values;
  const bool visited = mVisitSpots(source, [&](int spot, const SpotQuanTable& table) {
    values.clear();
    for (const SpotQuanTable::CellList& cells :
         {table.mGetCellList(0, 0), table.mGetCellList(table.mGetRowCount() - 1, 1)})
      for (const SpotQuanCell& cell : cells) {
        const double value = cell.m_unmatched && m_preFilter ? 0.0 : cell.m_value;
        // A missing quantity has no place in the model: every component,
        // coefficient and prediction would be no number.
        if (!std::isfinite(value)) {
          m_failure = "The quantity of " + table.mSspText(0) + " in " +
                      gel_name(mGetMatchSet(), cell.m_gelSpotsId) + " is missing.";
          return false;
        }
        values.push_back(value);
      }
    // A quantity of 0 or below takes the spot's smallest positive one
    // before the logarithm.
    if (m_transform == 1) CMultivariateStatistics::mLogTransform(values.data(), unsigned(values.size()));
    for (unsigned j = 0; j < samples && j < values.size(); ++j) model.mSetValue(variable, j, values[j]);
    model.mSetVariableId(variable, spot);
    ++variable;
    return true;
  });
  // What stopped the model is said where the user edits the set; elsewhere
  // the set is named invalid with the reason.
  auto refuse = [this] {
    MatchSet* mset = mGetMatchSet();
    if (m_interactive && !mWasStopped())
      alert_message(kPlsFailText, m_failure.c_str(), mset ? &mset->m_alertPlacement : nullptr);
    return false;
  };
  if (!visited) return refuse();
  // The fit, above all the iterative selection, takes long on large
  // experiments: the editor's progress panel can stop it.
  if (m_interactive)
    model.mSetStopCheck([](unsigned done, unsigned total) { return app_commands().mProgressCount(int(done), int(total)); });
  try {
    model.mCompute();
  } catch (const CTLCanceledException&) {
    m_failure = kCancelledReason;
    return false;
  }
  if (model.mGetVariableCount() == 0) {
    m_failure = kNoSpotKeptReason;
    return refuse();
  }
  if (m_useJackknife || m_useConvergence) m_separability = float(model.mGetValidPercent());
  // Without a positive importance the cutoff lies above every spot.
  const double cutoff =
      m_useJackknife ? model.mGetCriticalValue(level) : model.mGetImportanceCutoff(m_signifCutoffFrac);
  m_plsCutoff = float(cutoff);
  for (unsigned v = 0; v < validSpots; ++v) {
    const double importance = model.mGetVariableImportance(v, 0, m_useJackknife != 0);
    const int spot = model.mGetVariableId(v);
    if (importance >= cutoff && spot >= 0) mAddSpot(spot);
    m_plsValues.push_back(float(importance));
  }
  std::sort(m_plsValues.begin(), m_plsValues.end());
  if (m_useJackknife) m_signifCutoffFrac = kDefaultCutoffFraction;
  return true;
}
