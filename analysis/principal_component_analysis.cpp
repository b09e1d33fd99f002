/*
 * Decomposes the scaled table of retained variables by samples into singular vectors and predicts
 * a sample's group from its nearest training sample in the space of the leading components.
 * mCompute filters and scales the rows, then runs a single fit, a cross-validation or a variable
 * selection; each goes through mDecompose and leaves its outcome in m_pca and m_data.predictions.
 * The getters, mPredict and mWriteReport read that state, so they need a finished mCompute;
 * several recognise an absent fit by its empty scores. Score columns are unit right singular
 * vectors: a sample's coordinate is its score times the singular value.
 */
#include "analysis/principal_component_analysis.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/debug_log.h"

namespace {

// The selection's error starts above any PRESS.
constexpr double kFirstError = 1.0e20;

void log_vector(const std::vector<double>& v) {
  dbg_printf_logging("%zu\n", v.size());
  for (double x : v) dbg_printf_logging("%g\n", x);
  dbg_printf_logging("\n");
}

// A score column is not contiguous, since the matrix lies row by row; the copy gives
// mSquaredCosine the plain array it takes.
std::vector<double> score_column(const CDoubleMatrix& scores, unsigned column) {
  std::vector<double> c(size_t(scores.mRows()));
  for (int k = 0; k < scores.mRows(); ++k) c[size_t(k)] = scores[k][column];
  return c;
}

// Percent of the sum of squares per singular value; all 0 for a sum of 0.
std::vector<double> percent_per_component(const std::vector<double>& s, size_t count) {
  // Singular values 2 and 1 have squares 4 and 1, giving 80 and 20 percent. Entries past the end
  // of s stay 0, so the result has count elements even when there are fewer singular values.
  std::vector<double> pct(count, 0.0);
  double sum = 0.0;
  for (double v : s) sum += v * v;
  if (!(sum > 0.0)) return pct;
  for (size_t i = 0; i < count && i < s.size(); ++i) pct[i] = s[i] * s[i] / sum * CMultivariateStatistics::kPercent;
  return pct;
}

}  // namespace

// One empty group is accepted here: only the total of the samples and the count of variables must
// be non-zero. The model starts as a single fit without validation.
CPrincipalComponentAnalysis::CPrincipalComponentAnalysis(unsigned groupA, unsigned groupB, unsigned variables)
    : CMultivariateStatistics(groupA, groupB, variables, groupA + groupB != 0 && variables != 0, kSingleFit) {}

CPrincipalComponentAnalysis::~CPrincipalComponentAnalysis() = default;

// What the decompositions of a model reuse from one to the next: the work
// copy of the table, which the QR overwrites.
struct CPrincipalComponentAnalysis::Workspace {
  // One object's decompositions share this copy, even though mDecompose is const, so two of them
  // must not run at the same time.
  Eigen::MatrixXd table;
};

// Computes table = loadings * diag(singularValues) * transposed scores, limited to the usable
// components. An empty table or a non-finite value returns false before out is touched, which lets
// callers detect a failure by scores that are still empty. With importance false the importances
// are left at 0.
bool CPrincipalComponentAnalysis::mDecompose(const CDoubleMatrix& table, Decomposition* out, bool importance) const {
  const int q = table.mRows(), m = table.mColumns();
  if (q <= 0 || m <= 0) return false;
  using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  // Rows are laid end to end in one block.
  const Eigen::Map<const RowMajor> x(table[0], q, m);
  for (int j = 0; j < q; ++j) {
    const double* row = table[j];
    for (int k = 0; k < m; ++k)
      if (!std::isfinite(row[k])) return false;
  }
  if (!m_work) m_work = std::make_unique<Workspace>();
  Eigen::MatrixXd& a = m_work->table;
  a = x;
  // A tall table (the usual one: many spots, few gels) is reduced in place
  // to its m x m triangular factor by a Householder QR, whose SVD gives V
  // and the singular values; the left vectors then follow from the table,
  // U = X V / s, for the components that carry variance. A wide table is
  // decomposed directly.
  Eigen::VectorXd s;
  Eigen::MatrixXd u, v;
  if (q >= m) {
    // The Ref makes the QR work inside a's own storage. Afterwards the upper triangle of the first
    // m rows is R and the rest holds the reflectors, which triangularView replaces by zeros. As Q
    // has orthonormal columns, R has the same singular values and right vectors as the table.
    const Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXd>> qr(a);
    const Eigen::MatrixXd r = a.topRows(m).triangularView<Eigen::Upper>();
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(r, Eigen::ComputeFullV);
    s = svd.singularValues();
    v = svd.matrixV();
  } else {
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    s = svd.singularValues();
    u = svd.matrixU();
    v = svd.matrixV();
  }
  const int r = int(s.size());
  const double first = r > 0 ? s(0) : 0.0;
  // Singular values come in descending order, so the first one too small relative to the largest
  // ends the count. An all-zero table gets rank 0.
  int rank = 0;
  while (rank < r && s(rank) > kUsableFraction * first && s(rank) > 0.0) ++rank;
  // The result is written over the blocks out has when they fit.
  out->loadings.mReshapeForOverwrite(q, m);
  Eigen::Map<RowMajor> loadings(out->loadings[0], q, m);
  // u is filled only on the wide path, so an empty u marks the QR path. The division by s is
  // limited to the first rank columns, where s is above zero.
  if (u.size() == 0)
    loadings.leftCols(rank).noalias() = x * (v.leftCols(rank) * s.head(rank).cwiseInverse().asDiagonal());
  else
    loadings.leftCols(rank) = u.leftCols(rank);
  // The reused blocks may still hold an earlier result, so the columns past the rank must be
  // cleared.
  loadings.rightCols(m - rank).setZero();
  // Each component's largest loading by magnitude (the first of equals),
  // found in one walk down the rows, is made positive.
  Eigen::VectorXd largest = loadings.row(0).head(rank).cwiseAbs().transpose();
  // A singular vector pair is determined only up to a common sign, so a fixed choice makes results
  // repeatable. A loading column (0.6, -0.8) has its largest magnitude at -0.8, gets sign -1 and
  // becomes (-0.6, 0.8). The scores take the same sign below, which leaves the product of the two
  // unchanged.
  Eigen::VectorXd sign = Eigen::VectorXd::Ones(rank);
  for (int i = 0; i < rank; ++i) sign(i) = loadings(0, i) < 0.0 ? -1.0 : 1.0;
  for (int j = 1; j < q; ++j) {
    const double* row = out->loadings[j];
    for (int i = 0; i < rank; ++i)
      if (std::fabs(row[i]) > largest(i)) {
        largest(i) = std::fabs(row[i]);
        sign(i) = row[i] < 0.0 ? -1.0 : 1.0;
      }
  }
  if ((sign.array() < 0.0).any()) loadings.leftCols(rank) = loadings.leftCols(rank) * sign.asDiagonal();
  out->scores.mReshapeForOverwrite(m, m);
  Eigen::Map<RowMajor> scores(out->scores[0], m, m);
  scores.leftCols(rank) = v.leftCols(rank) * sign.asDiagonal();
  scores.rightCols(m - rank).setZero();
  // Singular values past the rank are stored as 0, so the percentages below refer to the usable
  // components' sum of squares.
  out->singularValues.assign(size_t(r), 0.0);
  for (int i = 0; i < rank; ++i) out->singularValues[size_t(i)] = s(i);
  out->rank = unsigned(rank);
  out->importance.assign(size_t(q), 0.0);
  const std::vector<double> pct = percent_per_component(out->singularValues, out->singularValues.size());
  // A variable's importance is the sum, over the leading components, of its squared cosine with
  // the score column times that component's percent of variance.
  const unsigned components = importance ? std::min(m_data.componentCount, out->rank) : 0u;
  for (unsigned i = 0; i < components; ++i) {
    const std::vector<double> column = score_column(out->scores, i);
    for (int j = 0; j < q; ++j)
      out->importance[size_t(j)] += mSquaredCosine(table[j], column.data(), unsigned(m)) * pct[i];
  }
  return true;
}

// Classifies x, one scaled value per loading row, by its nearest training sample. classValues must
// follow the order of the fit's score rows. Of equally near samples the first wins; with no usable
// component all distances are 0, so the first sample's class is returned.
double CPrincipalComponentAnalysis::mNearestClassValue(const double* x, const Decomposition& fit,
                                                       const std::vector<double>& classValues) const {
  const int q = fit.loadings.mRows();
  const unsigned r = unsigned(fit.scores.mRows());
  const unsigned components = std::min({m_data.componentCount, fit.rank, r});
  std::vector<double> projection(components, 0.0);
  for (unsigned i = 0; i < components; ++i) {
    double sum = 0.0;
    for (int j = 0; j < q; ++j) sum += x[j] * fit.loadings[j][i];
    projection[i] = sum;
  }
  double best = std::numeric_limits<double>::infinity(), value = 0.0;
  for (unsigned k = 0; k < r && k < classValues.size(); ++k) {
    double d = 0.0;
    for (unsigned i = 0; i < components; ++i) {
      // The training sample's coordinate is rebuilt as singular value times score: 2 times 0.5 is
      // 1, so a projection of 1.5 adds 0.25 to the squared distance.
      const double e = projection[i] - fit.singularValues[i] * fit.scores[int(k)][i];
      d += e * e;
    }
    if (d < best) {
      best = d;
      value = classValues[k];
    }
  }
  return value;
}

// Fits all samples, then refits without each fold in turn and predicts the samples left out. When
// the full fit fails, result->all stays empty, and the callers take that as no result.
void CPrincipalComponentAnalysis::mCrossValidate(const CDoubleMatrix& table, bool leaveOneOut,
                                                 Validation* result) const {
  const int q = table.mRows(), m = table.mColumns();
  result->predictions.assign(size_t(m), 0.0);
  result->tStatistics.assign(size_t(q), 0.0);
  if (!mDecompose(table, &result->all)) return;
  const FoldLayout folds = mFoldLayout(unsigned(m), leaveOneOut);
  // A fold as large as the sample count would leave nothing to train on; the full fit is then
  // kept, with predictions and t statistics at 0.
  if (folds.size >= unsigned(m)) return;
  std::vector<std::vector<double>> byVariable(static_cast<size_t>(q));
  CDoubleMatrix kept(q, m - int(folds.size), 0.0);
  std::vector<double> keptClass(size_t(m) - folds.size);
  std::vector<double> left(static_cast<size_t>(q));
  Decomposition fold;
  for (unsigned f = 0; f < folds.count; ++f) {
    const int first = int(folds.size * f), last = int(folds.size * (f + 1));
    int c = 0;
    for (int k = 0; k < m; ++k) {
      if (k >= first && k < last) continue;
      for (int j = 0; j < q; ++j) kept[j][c] = table[j][k];
      // The class moves with its column: kept column c and keptClass[c] must describe the same
      // sample, because mNearestClassValue pairs them by index.
      keptClass[size_t(c++)] = m_data.classValues[size_t(k)];
    }
    // A fold that cannot be decomposed leaves its predictions at 0 and adds no value to the
    // jackknife lists.
    if (!mDecompose(kept, &fold)) continue;
    for (int l = first; l < last; ++l) {
      for (int j = 0; j < q; ++j) left[size_t(j)] = table[j][l];
      result->predictions[size_t(l)] = mNearestClassValue(left.data(), fold, keptClass);
    }
    for (int j = 0; j < q; ++j) byVariable[size_t(j)].push_back(fold.importance[size_t(j)]);
  }
  for (int j = 0; j < q; ++j)
    result->tStatistics[size_t(j)] = mJackknifeT(result->all.importance[size_t(j)], byVariable[size_t(j)]);
}

// Decomposes into spare to reuse its blocks. On failure m_pca.fit stays empty. Importances are
// skipped because only the jackknife uses them; mGetVariableImportance works its own out from the
// scores.
void CPrincipalComponentAnalysis::mFitOnce(Decomposition& spare) {
  if (mDecompose(m_data.retained, &spare, false)) m_pca.fit = std::move(spare);
}

void CPrincipalComponentAnalysis::mCrossValidateOnce(bool leaveOneOut) {
  Validation result;
  mCrossValidate(m_data.retained, leaveOneOut, &result);
  if (result.all.scores.mIsEmpty()) return;
  m_pca.fit = std::move(result.all);
  m_pca.tStatistics = std::move(result.tStatistics);
  m_data.predictions = std::move(result.predictions);
}

// Repeats the cross-validation on ever fewer variables while the prediction error falls. selected
// holds retained row numbers, and variableOf leads from those back to variable numbers.
void CPrincipalComponentAnalysis::mSelectVariables(bool leaveOneOut) {
  const unsigned p = m_data.retainedCount, n = m_data.sampleCount;
  const double threshold = mGetCriticalValue(m_data.significanceLevel);
  std::vector<unsigned> variableOf(p);
  for (unsigned v = 0; v < m_data.variableCount; ++v)
    if (m_data.retainedIndex[v] >= 0) variableOf[size_t(m_data.retainedIndex[v])] = v;
  std::vector<unsigned> selected(p);
  for (unsigned r = 0; r < p; ++r) selected[r] = r;
  double previousError = kFirstError;
  for (int iteration = 0;; ++iteration) {
    const size_t q = selected.size();
    CDoubleMatrix rows(int(q), int(n), 0.0);
    for (size_t j = 0; j < q; ++j) std::copy_n(m_data.retained[int(selected[j])], n, rows[int(j)]);
    Validation result;
    mCrossValidate(rows, leaveOneOut, &result);
    if (result.all.scores.mIsEmpty()) return;
    double press = 0.0;
    for (unsigned k = 0; k < n; ++k) {
      // With class values -1 and +1, each wrongly classified sample adds 4.
      const double e = result.predictions[k] - m_data.classValues[k];
      press += e * e;
    }
    dbg_printf_logging("Iter = %d Valid Spots = %d Press = %f\n", iteration, int(q), press);
    size_t significant = 0;
    for (size_t j = 0; j < q; ++j)
      if (result.tStatistics[j] > threshold) ++significant;
    // Narrowing goes on only if it drops some variable, keeps more variables than samples and the
    // error fell. With 10 samples and 100 variables, 40 significant ones can pass; 10 cannot.
    const bool accepted = iteration + 1 < kSelectionIterations && significant < q && significant > n &&
                          previousError > press;
    // The first iteration is stored even when not accepted, so a result exists; a later one that
    // is not accepted is discarded and the previous results stand.
    if (!accepted && iteration > 0) break;
    // The iteration's results, spread back over the retained rows.
    Decomposition stored = result.all;
    // Loadings need one row per retained variable because mPredict builds its vector in that
    // layout; rows of variables not selected stay 0 and add nothing to a projection.
    stored.loadings = CDoubleMatrix(int(p), int(n), 0.0);
    m_pca.tStatistics.assign(p, 0.0);
    for (size_t j = 0; j < q; ++j) {
      std::copy_n(result.all.loadings[int(j)], n, stored.loadings[int(selected[j])]);
      m_pca.tStatistics[selected[j]] = result.tStatistics[j];
    }
    m_pca.fit = std::move(stored);
    m_data.predictions = result.predictions;
    m_pca.iterations = iteration + 1;
    if (!accepted) break;
    mNarrowSelection(selected, variableOf, result.tStatistics, threshold);
    previousError = press;
  }
}

void CPrincipalComponentAnalysis::mExplainedVariance() {
  m_pca.xVariance = percent_per_component(m_pca.fit.singularValues, m_data.sampleCount);
}

void CPrincipalComponentAnalysis::mCompute() {
  if (m_data.variableCount == 0 || m_data.sampleCount == 0) return;
  // Every result starts again from the raw table; a single fit writes
  // over the blocks of the last one.
  Decomposition spare = std::move(m_pca.fit);
  m_pca = Pca();
  m_data.predictions.assign(m_data.sampleCount, 0.0);
  if (mFilterVariables() == 0) return;
  const unsigned p = m_data.retainedCount, n = m_data.sampleCount;
  m_pca.tStatistics.assign(p, 0.0);
  m_pca.xVariance.assign(n, 0.0);
  mScaleRows();
  switch (m_data.validationMode) {
    case kSelectLeaveOneOut: mSelectVariables(true); break;
    case kSelectKFold: mSelectVariables(false); break;
    case kCrossValidateLeaveOneOut: mCrossValidateOnce(true); break;
    case kCrossValidateKFold: mCrossValidateOnce(false); break;
    case kSingleFit: mFitOnce(spare); break;
    default: return;
  }
  mExplainedVariance();
}

// Gives each retained variable's squared cosine with the score column, not the stored loadings.
// out must already have retainedCount elements; otherwise 0 is returned and out is unchanged.
// Component counts from 0 here, but from 1 in mGetVariableImportance.
int CPrincipalComponentAnalysis::mGetComponentLoadings(unsigned component, std::vector<double>& out) {
  const CDoubleMatrix& v = m_pca.fit.scores;
  if (out.size() != m_data.retainedCount || v.mIsEmpty() || int(component) >= v.mColumns()) return 0;
  const std::vector<double> column = score_column(v, component);
  for (unsigned j = 0; j < m_data.retainedCount; ++j)
    out[j] = mSquaredCosine(m_data.retained[int(j)], column.data(), m_data.sampleCount);
  return 1;
}

void CPrincipalComponentAnalysis::mGetSampleScores(unsigned sample, std::vector<double>& out) {
  const CDoubleMatrix& v = m_pca.fit.scores;
  if (out.size() != m_data.componentCount || sample >= m_data.sampleCount || v.mIsEmpty()) return;
  for (unsigned a = 0; a < m_data.componentCount; ++a) {
    double norm = 0.0;
    for (int k = 0; k < v.mRows(); ++k) norm += v[k][a] * v[k][a];
    norm = std::sqrt(norm);
    out[a] = norm > 0.0 ? v[int(sample)][a] / norm : 0.0;
  }
}

// Returns the component's percent of explained variance along with the scores; 0 also stands for a
// refused request.
double CPrincipalComponentAnalysis::mGetComponentScores(unsigned component, std::vector<double>& out) {
  const CDoubleMatrix& v = m_pca.fit.scores;
  if (out.size() != m_data.sampleCount || v.mIsEmpty() || int(component) >= v.mColumns()) return 0.0;
  for (unsigned s = 0; s < m_data.sampleCount; ++s) out[s] = v[int(s)][component];
  return component < m_pca.xVariance.size() ? m_pca.xVariance[component] : 0.0;
}

// With a limit of 90, percents 60, 25 and 10 sum to 60, 85 and 95, giving 3. The sum must exceed
// the limit, not just reach it.
int CPrincipalComponentAnalysis::mBestDimensionOf(const std::vector<double>& percent, unsigned samples) {
  double sum = 0.0;
  for (size_t i = 0; i < percent.size(); ++i) {
    sum += percent[i];
    if (sum > kBestDimensionPercent) return int(i + 1);
  }
  return int(std::min(samples, 3u));
}

int CPrincipalComponentAnalysis::mGetBestDimension(bool) {
  return mBestDimensionOf(m_pca.xVariance, m_data.sampleCount);
}

double CPrincipalComponentAnalysis::mGetVariableImportance(unsigned variable, unsigned component, bool flag) {
  if (variable >= m_data.variableCount || component > m_data.componentCount || (component != 0 && flag) ||
      m_data.excluded[variable] || m_pca.fit.scores.mIsEmpty())
    return 0.0;
  // Valid as a row number only after the exclusion test above, since retainedIndex can be negative
  // for a variable without a row.
  const int j = m_data.retainedIndex[variable];
  const unsigned n = m_data.sampleCount;
  if (component >= 1) {
    const std::vector<double> column = score_column(m_pca.fit.scores, component - 1);
    return mSquaredCosine(m_data.retained[j], column.data(), n);
  }
  // After a single fit the t statistics are all 0, as only the validating modes compute them.
  if (flag) return std::fabs(m_pca.tStatistics[size_t(j)]);
  double sum = 0.0;
  for (unsigned i = 0; i < m_data.componentCount && i < m_pca.xVariance.size(); ++i) {
    const std::vector<double> column = score_column(m_pca.fit.scores, i);
    sum += mSquaredCosine(m_data.retained[j], column.data(), n) * m_pca.xVariance[i];
  }
  return std::fabs(sum);
}

// Takes raw values for all variables and returns the class value of the nearest training sample,
// not a graded score.
double CPrincipalComponentAnalysis::mPredict(const std::vector<double>& values) {
  if (values.size() != m_data.variableCount || m_pca.fit.scores.mIsEmpty()) return 0.0;
  std::vector<double> x(m_data.retainedCount, 0.0);
  for (unsigned v = 0; v < m_data.variableCount; ++v) {
    if (m_data.excluded[v]) continue;
    const int j = m_data.retainedIndex[v];
    const double mean = m_data.rowMeans[size_t(j)], scale = m_data.rowScales[size_t(j)];
    double value = values[v];
    // New values must be scaled with the training rows' means and scales, or the projection would
    // not be comparable with the stored sample coordinates.
    switch (m_data.scalingMode) {
      case kScaleAutoscale: value = (value - mean) / scale; break;
      case kScaleByMean: value = value / mean; break;
      case kScaleCentre: value = value - mean; break;
      default: break;
    }
    x[size_t(j)] = value;
  }
  return mNearestClassValue(x.data(), m_pca.fit, m_data.classValues);
}

bool CPrincipalComponentAnalysis::mWriteReport(std::string* error) {
  std::vector<double> squares;
  for (double s : m_pca.fit.singularValues) squares.push_back(s * s);
  dbg_printf_logging("Singular Values\n");
  log_vector(m_pca.fit.singularValues);
  dbg_printf_logging("\nSquares\n");
  log_vector(squares);
  dbg_printf_logging("\n");
  for (unsigned s = 0; s < m_data.sampleCount; ++s) dbg_printf_logging("Clustering plot point %u\n", s);
  dbg_printf_logging("X Variations\n");
  log_vector(m_pca.xVariance);
  dbg_printf_logging("\n");
  log_vector(m_data.predictions);
  dbg_printf_logging("\nValid percent = %g\nBest dimension = %d\n", mGetValidPercent(), mGetBestDimension(true));
  // The ranking file is attempted only once the score file has been written.
  return mWriteScoreFile(kScoreFileName, m_data.classValues, error) && mWriteRankingFile(kRankingFileName, error);
}
