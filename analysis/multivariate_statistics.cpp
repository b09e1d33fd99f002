/*
 * Holds the data of a two-group analysis and the steps its models share: entering values, dropping
 * flat variables, scaling rows, laying out folds, testing by jackknife and writing reports. Rows
 * are variables and columns are samples, with group A first as class -1 and group B after it as
 * +1. Once the raw values are in, mFilterVariables copies the rows that vary enough into the
 * retained table and mScaleRows scales that copy in place. The raw table is not touched by either,
 * so mKeptVariables and mScaledRows can start from it again for any subset of samples.
 */
#include "analysis/multivariate_statistics.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "numerics/critical_values.h"
#include "window/commands/replaced_file.h"

namespace {

// A variable whose spread or most of whose values lie within this percent
// of its mean carries no information.
constexpr double kFilterPercent = 2.0;
// The most components a default model reports.
constexpr unsigned kDefaultDimension = 3;
// K-fold folds hold a fifteenth of the samples, rounded from just below a
// half.
constexpr double kFoldFraction = 1.0 / 15.0;
constexpr double kFoldRounding = 0.499;

// The second field is the plain sum of squares, not divided by n; its users apply their own
// divisor.
struct RowMoments {
  double mean;
  double squaredDeviations;
};

RowMoments row_moments(const double* x, unsigned n) {
  double sum = 0.0;
  for (unsigned k = 0; k < n; ++k) sum += x[k];
  const double mean = sum / n;
  double d = 0.0;
  for (unsigned k = 0; k < n; ++k) d += (x[k] - mean) * (x[k] - mean);
  return {mean, d};
}

}  // namespace

CMultivariateStatistics::CMultivariateStatistics(unsigned groupA, unsigned groupB, unsigned variables,
                                                 bool usable, int validationMode) {
  m_data.validationMode = validationMode;
  // All counts then stay as m_data was constructed and no tables are allocated; the index checks
  // in the setters and getters go by those counts.
  if (!usable) return;
  const unsigned samples = groupA + groupB;
  m_data.variableCount = variables;
  m_data.sampleCount = samples;
  m_data.groupACount = groupA;
  m_data.raw = CDoubleMatrix(int(variables), int(samples), 0.0);
  m_data.ids.assign(variables, -1);
  m_data.excluded.assign(variables, 0);
  m_data.retainedIndex.assign(variables, 0);
  m_data.classValues.assign(samples, 1.0);
  // The first groupA columns become class A, so callers must enter that group's samples first.
  std::fill_n(m_data.classValues.begin(), groupA, -1.0);
  m_data.predictions.assign(samples, 0.0);
}

CMultivariateStatistics::~CMultivariateStatistics() = default;

void CMultivariateStatistics::mSetVariableId(unsigned variable, int id) {
  if (variable < m_data.variableCount) m_data.ids[variable] = id;
}

void CMultivariateStatistics::mSetValue(unsigned variable, unsigned sample, double value) {
  if (variable < m_data.variableCount && sample < m_data.sampleCount) m_data.raw[int(variable)][sample] = value;
}

void CMultivariateStatistics::mSetValidationMode(int mode) { m_data.validationMode = mode; }
void CMultivariateStatistics::mSetSignificanceLevel(int level) { m_data.significanceLevel = level; }
// The count is capped by the samples entered, so it has to be set after construction has fixed
// their number.
void CMultivariateStatistics::mSetComponentCount(unsigned count) {
  m_data.componentCount = std::min(count, m_data.sampleCount);
}
void CMultivariateStatistics::mSetScaling(int mode) { m_data.scalingMode = mode; }
void CMultivariateStatistics::mSetOutputFolder(std::string folder) { m_data.outputFolder = std::move(folder); }

int CMultivariateStatistics::mGetDefaultDimension() { return int(std::min(m_data.sampleCount, kDefaultDimension)); }

// An unknown variable gives 0, whereas a known one whose id was never set gives -1.
int CMultivariateStatistics::mGetVariableId(unsigned variable) {
  return variable < m_data.variableCount ? m_data.ids[variable] : 0;
}

double CMultivariateStatistics::mGetCriticalValue(int level) {
  if (m_data.sampleCount < 2 || level < 0 || level > 3) return 0.0;
  // The test has one degree of freedom less than there are samples, which is why at least two are
  // required above.
  return t_critical_value(stat_significance_level(level), int(m_data.sampleCount - 1));
}

double CMultivariateStatistics::mGetValidPercent() {
  return mValidPercentOf(m_data.predictions, m_data.classValues);
}

int CMultivariateStatistics::mGetVariableCount() { return int(m_data.retainedCount); }

// The first index is a row of the retained table, not a variable number; m_data.retainedIndex
// translates from one to the other.
double CMultivariateStatistics::mGetValue(unsigned retained, unsigned sample) {
  if (retained >= m_data.retainedCount || sample >= m_data.sampleCount) return 0.0;
  return m_data.retained[int(retained)][sample];
}

// Values of 0 or below take the logarithm of the smallest positive value: 0, 2, 8 become log 2,
// log 2, log 8. With no positive value the whole row becomes 0.
void CMultivariateStatistics::mLogTransform(double* values, unsigned count) {
  double floor = std::numeric_limits<double>::infinity();
  for (unsigned k = 0; k < count; ++k)
    if (values[k] > 0.0) floor = std::min(floor, values[k]);
  for (unsigned k = 0; k < count; ++k)
    values[k] = std::isinf(floor) ? 0.0 : std::log(values[k] > 0.0 ? values[k] : floor);
}

CMultivariateStatistics::FoldLayout CMultivariateStatistics::mFoldLayout(unsigned samples, bool leaveOneOut) {
  if (samples == 0) return {};
  if (leaveOneOut) return {1, samples};
  // Fewer than eight samples would give empty folds: one sample each then.
  const unsigned size = std::max(1u, unsigned(samples * kFoldFraction + kFoldRounding));
  // For 30 samples the size is 2 (2.499 cut down) with 15 folds; for 40 it is 3 with 13 folds, and
  // the division leaves one sample over.
  return {size, samples / size};
}

// Each fold's estimate becomes a pseudo-value n * all - (n - 1) * q, and the result is their mean
// over its standard error. With all = 2 and folds 1 and 3 the pseudo-values are 3 and 1, the mean
// is 2, the variance of the mean 1 and t is 2.
double CMultivariateStatistics::mJackknifeT(double all, const std::vector<double>& folds) {
  const double n = double(folds.size());
  if (folds.size() < 2) return 0.0;
  double s1 = 0.0, s2 = 0.0;
  for (double q : folds) {
    const double pseudo = n * all - (n - 1.0) * q;
    s1 += pseudo;
    s2 += pseudo * pseudo;
  }
  const double mean = std::fabs(s1 / n);
  // Rounding can take the sum of squared deviations just below 0.
  const double variance = std::fabs((s2 - s1 * s1 / n) / n / (n - 1.0));
  // Folds that agree exactly give infinity, which passes any finite threshold, unless the mean
  // itself is 0.
  if (variance == 0.0) return mean == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  return mean / std::sqrt(variance);
}

// The vectors are not centred here, so this equals a squared correlation only if the caller has
// centred both. Row (1, 0) against scores (1, 1) gives 0.5.
double CMultivariateStatistics::mSquaredCosine(const double* row, const double* scores, unsigned count) {
  double xt = 0.0, tt = 0.0, xx = 0.0;
  for (unsigned k = 0; k < count; ++k) {
    xt += row[k] * scores[k];
    tt += scores[k] * scores[k];
    xx += row[k] * row[k];
  }
  // A vector of zeros has no direction; 0 is returned in place of a division by zero.
  if (tt == 0.0 || xx == 0.0) return 0.0;
  const double c = xt / std::sqrt(tt) / std::sqrt(xx);
  return c * c;
}

bool CMultivariateStatistics::mVariesEnough(const double* x, unsigned n) {
  const RowMoments moments = row_moments(x, n);
  const double m = moments.mean;
  // Spread is measured against the mean's size: the logarithms of small
  // quantities lie below 0, and a negative mean would take every row for
  // flat.
  const double size = std::fabs(m);
  unsigned near = 0, zeros = 0;
  for (unsigned k = 0; k < n; ++k) {
    // A NaN (a mean of 0) compares false, as it should.
    if (std::fabs(x[k] - m) * (1.0 / size) * kPercent < kFilterPercent) ++near;
    if (x[k] == 0.0) ++zeros;
  }
  // The spread is the root of the summed squares over n, which is smaller than the standard
  // deviation by a factor of the root of n.
  const bool flat = std::sqrt(moments.squaredDeviations) / n / size * kPercent < kFilterPercent;
  // n - 1 values near the mean, or n - 1 zeros, are enough to refuse a row: 0, 0, 0, 5 is dropped.
  // A single sample is therefore refused as well.
  return !(flat || near + 1 >= n || zeros + 1 >= n);
}

std::vector<unsigned> CMultivariateStatistics::mKeptVariables(const std::vector<unsigned>& candidates,
                                                              const std::vector<unsigned>& samples) const {
  std::vector<unsigned> kept;
  std::vector<double> x(samples.size());
  for (unsigned v : candidates) {
    const double* row = m_data.raw[int(v)];
    // The chosen samples need not be adjacent, so they are gathered into one block before the
    // test.
    for (size_t k = 0; k < samples.size(); ++k) x[k] = row[samples[k]];
    if (mVariesEnough(x.data(), unsigned(x.size()))) kept.push_back(v);
  }
  return kept;
}

std::vector<unsigned> CMultivariateStatistics::mEveryIndex(unsigned n) {
  std::vector<unsigned> all(n);
  std::iota(all.begin(), all.end(), 0u);
  return all;
}

// Starts from every variable of the raw table, so variables that mNarrowSelection had excluded can
// come back. The retained rows are unscaled afterwards and mScaleRows has to follow.
unsigned CMultivariateStatistics::mFilterVariables() {
  const unsigned n = m_data.sampleCount;
  const std::vector<unsigned> kept = mKeptVariables(mEveryIndex(m_data.variableCount), mEveryIndex(n));
  std::fill(m_data.excluded.begin(), m_data.excluded.end(), 1);
  std::fill(m_data.retainedIndex.begin(), m_data.retainedIndex.end(), -1);
  // The two arrays are kept in step: if variables 2 and 5 are kept, retainedIndex[2] is 0,
  // retainedIndex[5] is 1 and the others hold -1.
  for (size_t r = 0; r < kept.size(); ++r) {
    m_data.excluded[kept[r]] = 0;
    m_data.retainedIndex[kept[r]] = int(r);
  }
  const unsigned retained = unsigned(kept.size());
  m_data.retainedCount = retained;
  // Every row is copied over: a refit of the same shape keeps its block.
  m_data.retained.mReshapeForOverwrite(int(retained), int(n));
  for (unsigned r = 0; r < retained; ++r) std::copy_n(m_data.raw[int(kept[r])], n, m_data.retained[int(r)]);
  return retained;
}

// Entries of selected are positions in variableOf, and tStatistics runs parallel to selected. The
// flags follow the selection as it came in: with three variables, selected {0, 2}, statistics {5,
// 1} and threshold 2, position 1 is marked excluded now, while position 2 only leaves selected and
// is marked by the next call.
void CMultivariateStatistics::mNarrowSelection(std::vector<unsigned>& selected, const std::vector<unsigned>& variableOf,
                                               const std::vector<double>& tStatistics, double threshold) {
  std::vector<bool> inSelection(variableOf.size(), false);
  for (unsigned r : selected) inSelection[r] = true;
  for (size_t r = 0; r < variableOf.size(); ++r)
    if (!inSelection[r]) {
      m_data.excluded[variableOf[r]] = 1;
      m_data.retainedIndex[variableOf[r]] = -1;
    }
  std::vector<unsigned> next;
  // An entry without a statistic is dropped, and so is one exactly at the threshold.
  for (size_t j = 0; j < selected.size() && j < tStatistics.size(); ++j)
    if (tStatistics[j] > threshold) next.push_back(selected[j]);
  selected.swap(next);
}

// The scale is the root of the summed squares, so an autoscaled row has length 1: 1, 2, 3 become
// about -0.707, 0, 0.707. Autoscaling divides by 0 for a constant row, and scaling by the mean
// does so for a mean of 0. Mean and root are handed back in every mode.
void CMultivariateStatistics::mScaleRow(double* x, unsigned n, int mode, double* mean, double* scale) {
  const RowMoments moments = row_moments(x, n);
  const double m = moments.mean, root = std::sqrt(moments.squaredDeviations);
  *mean = m;
  *scale = root;
  for (unsigned k = 0; k < n; ++k) {
    switch (mode) {
      case kScaleAutoscale: x[k] = (x[k] - m) / root; break;
      case kScaleByMean: x[k] = x[k] / m; break;
      case kScaleCentre: x[k] = x[k] - m; break;
      default: break;
    }
  }
}

// Works in place, so it is to be called once after each mFilterVariables; a second call would
// scale scaled values and overwrite the stored means and scales.
void CMultivariateStatistics::mScaleRows() {
  const unsigned n = m_data.sampleCount;
  m_data.rowMeans.assign(m_data.retainedCount, 0.0);
  m_data.rowScales.assign(m_data.retainedCount, 0.0);
  for (unsigned r = 0; r < m_data.retainedCount; ++r)
    mScaleRow(m_data.retained[int(r)], n, m_data.scalingMode, &m_data.rowMeans[r], &m_data.rowScales[r]);
}

CMultivariateStatistics::ScaledRows CMultivariateStatistics::mScaledRows(const std::vector<unsigned>& variables,
                                                                         const std::vector<unsigned>& samples) const {
  ScaledRows rows;
  const unsigned n = unsigned(samples.size());
  rows.table = CDoubleMatrix(int(variables.size()), int(n), 0.0);
  rows.means.assign(variables.size(), 0.0);
  rows.scales.assign(variables.size(), 0.0);
  for (size_t j = 0; j < variables.size(); ++j) {
    const double* raw = m_data.raw[int(variables[j])];
    double* x = rows.table[int(j)];
    for (unsigned k = 0; k < n; ++k) x[k] = raw[samples[k]];
    // Mean and scale come from the given samples alone, so samples left out of a fold have no
    // influence on them.
    mScaleRow(x, n, m_data.scalingMode, &rows.means[j], &rows.scales[j]);
  }
  return rows;
}

double CMultivariateStatistics::mValidPercentOf(const std::vector<double>& predictions,
                                                const std::vector<double>& classValues) const {
  const unsigned n = m_data.sampleCount;
  if (n == 0 || predictions.size() < n || classValues.size() < n) return 0.0;
  unsigned right = 0;
  for (unsigned k = 0; k < n; ++k)
    if (predictions[k] * classValues[k] > 0.0) ++right;
  return double(right) / n * kPercent;
}

std::string CMultivariateStatistics::mOutputPath(const std::string& name) const {
  // The empty path is the sign for a missing folder, which both report writers test before opening
  // anything.
  if (m_data.outputFolder.empty()) return std::string();
  const bool joined = m_data.outputFolder.back() == '/';
  return m_data.outputFolder + (joined ? "" : "/") + name;
}

namespace {

bool no_output_folder(std::string* error) {
  if (error) *error = "No output folder is set for the report files.";
  return false;
}

bool opened(const std::string& path, const ReplacedFile& file, std::string* error) {
  if (file) return true;
  if (error) *error = "Cannot write " + path + ": " + std::strerror(errno);
  return false;
}

bool commit_replacement(const std::string& path, ReplacedFile& file, bool written, std::string* error) {
  // A failed write skips the commit, so an incomplete report is never put in place.
  if (written && file.commit() == 0) return true;
  // Saved before the abort, which may itself change errno.
  const int code = errno;
  file.abort();
  if (error) *error = "Cannot write " + path + ": " + std::strerror(code);
  return false;
}

}  // namespace

bool CMultivariateStatistics::mWriteScoreFile(const std::string& name, const std::vector<double>& classValues,
                                              std::string* error) {
  const std::string path = mOutputPath(name);
  if (path.empty()) return no_output_folder(error);
  ReplacedFile file(path);
  if (!opened(path, file, error)) return false;
  const unsigned components = m_data.componentCount;
  std::vector<double> scores(components);
  bool written = true;
  for (unsigned s = 0; s < m_data.sampleCount && written; ++s) {
    // The vector is sized to the component count once and filled again for each sample; the row is
    // then the group letter followed by the tab-separated scores.
    mGetSampleScores(s, scores);
    written = std::fputs(classValues[s] < 0.0 ? "A" : "B", file.get()) >= 0;
    for (unsigned a = 0; a < components && written; ++a) written = std::fprintf(file.get(), "\t%g", scores[a]) > 0;
    written = written && std::fputc('\n', file.get()) != EOF;
  }
  return commit_replacement(path, file, written, error);
}

bool CMultivariateStatistics::mWriteRankingFile(const std::string& name, std::string* error) {
  const std::string path = mOutputPath(name);
  if (path.empty()) return no_output_folder(error);
  ReplacedFile file(path);
  if (!opened(path, file, error)) return false;
  std::vector<std::pair<double, unsigned>> ranking;
  ranking.reserve(m_data.variableCount);
  // Every variable is listed, including those the filter excluded.
  for (unsigned v = 0; v < m_data.variableCount; ++v) ranking.emplace_back(mGetVariableImportance(v, 0, true), v);
  // The stable sort keeps variables of equal importance in the order of their numbers, so the file
  // comes out the same each time.
  std::stable_sort(ranking.begin(), ranking.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  bool written = true;
  for (const auto& [importance, v] : ranking) {
    if (!written) break;
    written = std::fprintf(file.get(), "%d\t%g\n", mGetVariableId(v), importance) > 0;
  }
  return commit_replacement(path, file, written, error);
}
