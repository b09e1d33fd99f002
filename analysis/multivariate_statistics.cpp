#include "analysis/multivariate_statistics.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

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

// Two-sided critical values of Student's t by degrees of freedom, at
// significance 0.10, 0.05, 0.02 and 0.01 (levels 0 to 3). Between the
// tabulated rows the next smaller one serves.
struct CriticalRow {
  unsigned freedom;
  double values[4];
};
constexpr CriticalRow kCriticalRows[] = {
    {1, {6.314, 12.71, 31.82, 63.66}},  {2, {2.92, 4.303, 6.965, 9.925}},
    {3, {2.353, 3.182, 4.541, 5.841}},  {4, {2.132, 2.776, 3.747, 4.604}},
    {5, {2.015, 2.571, 3.365, 4.032}},  {10, {1.812, 2.228, 2.764, 3.169}},
    {15, {1.753, 2.132, 2.602, 2.947}}, {20, {1.725, 2.086, 2.528, 2.845}},
    {25, {1.708, 2.06, 2.485, 2.787}},
};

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
void CMultivariateStatistics::mSetComponentCount(unsigned count) {
  m_data.componentCount = std::min(count, m_data.sampleCount);
}
void CMultivariateStatistics::mSetScaling(int mode) { m_data.scalingMode = mode; }
void CMultivariateStatistics::mSetOutputFolder(std::string folder) { m_data.outputFolder = std::move(folder); }

int CMultivariateStatistics::mGetDefaultDimension() { return int(std::min(m_data.sampleCount, kDefaultDimension)); }

int CMultivariateStatistics::mGetVariableId(unsigned variable) {
  return variable < m_data.variableCount ? m_data.ids[variable] : 0;
}

double CMultivariateStatistics::mGetCriticalValue(int level) {
  if (m_data.sampleCount < 2 || level < 0 || level > 3) return 0.0;
  const unsigned freedom = m_data.sampleCount - 1;
  const CriticalRow* row = &kCriticalRows[0];
  for (const CriticalRow& r : kCriticalRows)
    if (r.freedom <= freedom) row = &r;
  return row->values[level];
}

double CMultivariateStatistics::mGetValidPercent() {
  return mValidPercentOf(m_data.predictions, m_data.classValues);
}

int CMultivariateStatistics::mGetVariableCount() { return int(m_data.retainedCount); }

double CMultivariateStatistics::mGetValue(unsigned retained, unsigned sample) {
  if (retained >= m_data.retainedCount || sample >= m_data.sampleCount) return 0.0;
  return m_data.retained[int(retained)][sample];
}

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
  return {size, samples / size};
}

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
  if (variance == 0.0) return mean == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  return mean / std::sqrt(variance);
}

double CMultivariateStatistics::mSquaredCosine(const double* row, const double* scores, unsigned count) {
  double xt = 0.0, tt = 0.0, xx = 0.0;
  for (unsigned k = 0; k < count; ++k) {
    xt += row[k] * scores[k];
    tt += scores[k] * scores[k];
    xx += row[k] * row[k];
  }
  if (tt == 0.0 || xx == 0.0) return 0.0;
  const double c = xt / std::sqrt(tt) / std::sqrt(xx);
  return c * c;
}

unsigned CMultivariateStatistics::mFilterVariables() {
  const unsigned n = m_data.sampleCount;
  unsigned retained = 0;
  for (unsigned v = 0; v < m_data.variableCount; ++v) {
    const double* x = m_data.raw[int(v)];
    const RowMoments moments = row_moments(x, n);
    const double m = moments.mean;
    unsigned near = 0, zeros = 0;
    for (unsigned k = 0; k < n; ++k) {
      // A NaN (a mean of 0) compares false, as it should.
      if (std::fabs(x[k] - m) * (1.0 / m) * kPercent < kFilterPercent) ++near;
      if (x[k] == 0.0) ++zeros;
    }
    const bool flat = std::sqrt(moments.squaredDeviations) / n / m * kPercent < kFilterPercent;
    const bool excluded = flat || near + 1 >= n || zeros + 1 >= n;
    m_data.excluded[v] = excluded ? 1 : 0;
    m_data.retainedIndex[v] = excluded ? -1 : int(retained);
    if (!excluded) ++retained;
  }
  m_data.retainedCount = retained;
  // Every row is copied over: a refit of the same shape keeps its block.
  m_data.retained.mReshapeForOverwrite(int(retained), int(n));
  for (unsigned v = 0; v < m_data.variableCount; ++v)
    if (m_data.retainedIndex[v] >= 0) std::copy_n(m_data.raw[int(v)], n, m_data.retained[m_data.retainedIndex[v]]);
  return retained;
}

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
  for (size_t j = 0; j < selected.size() && j < tStatistics.size(); ++j)
    if (tStatistics[j] > threshold) next.push_back(selected[j]);
  selected.swap(next);
}

void CMultivariateStatistics::mScaleRows() {
  const unsigned n = m_data.sampleCount;
  m_data.rowMeans.assign(m_data.retainedCount, 0.0);
  m_data.rowScales.assign(m_data.retainedCount, 0.0);
  for (unsigned r = 0; r < m_data.retainedCount; ++r) {
    double* x = m_data.retained[int(r)];
    const RowMoments moments = row_moments(x, n);
    const double m = moments.mean, scale = std::sqrt(moments.squaredDeviations);
    m_data.rowMeans[r] = m;
    m_data.rowScales[r] = scale;
    for (unsigned k = 0; k < n; ++k) {
      switch (m_data.scalingMode) {
        case kScaleAutoscale: x[k] = (x[k] - m) / scale; break;
        case kScaleByMean: x[k] = x[k] / m; break;
        case kScaleCentre: x[k] = x[k] - m; break;
        default: break;
      }
    }
  }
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
  if (written && file.commit() == 0) return true;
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
  for (unsigned v = 0; v < m_data.variableCount; ++v) ranking.emplace_back(mGetVariableImportance(v, 0, true), v);
  std::stable_sort(ranking.begin(), ranking.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  bool written = true;
  for (const auto& [importance, v] : ranking) {
    if (!written) break;
    written = std::fprintf(file.get(), "%d\t%g\n", mGetVariableId(v), importance) > 0;
  }
  return commit_replacement(path, file, written, error);
}
