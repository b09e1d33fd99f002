/*
 * Fits a two-group partial least squares model, in which a linear combination of the variables
 * predicts the class of a sample. mCompute drives a run: it clears the results, filters and scales
 * the variables, then lets the validation mode choose a single fit, one cross-validation or
 * repeated rounds that narrow the variables. All three rest on mFit, which works only on its
 * arguments and the shared settings, so the same code serves the full data and the folds. Results
 * land in m_pls and m_data.predictions, and the getters and the report read them from there, so
 * mCompute has to run first.
 */
#include "analysis/partial_least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "numerics/critical_values.h"
#include "numerics/two_sample_tests.h"

namespace {

// A weight vector, score column or diagonal of the triangular system that
// falls below this fraction of the first component's is rounding noise:
// the data hold no further component, and the fit stops before it.
constexpr double kUsableFraction = 1e-10;
// The selection's error starts above any PRESS.
constexpr double kFirstError = 1.0e20;
// The weights of the train error against the cross-validated error in the
// .632 estimate.
constexpr double kTrainWeight = 0.368;
// The two weights add up to 1 and enter only the logged E632 value; the selection itself compares
// plain PRESS values.
constexpr double kPressWeight = 0.632;

// Gives the squared length of a column; callers take its root to normalise scores, and a sum of 0
// marks a component that was not fitted.
double column_sum_of_squares(const CDoubleMatrix& m, int column) {
  double sum = 0.0;
  for (int r = 0; r < m.mRows(); ++r) sum += m[r][column] * m[r][column];
  return sum;
}

void log_matrix(const CDoubleMatrix& m) {
  dbg_printf_logging("%d %d\n", m.mRows(), m.mColumns());
  for (int r = 0; r < m.mRows(); ++r) {
    for (int c = 0; c < m.mColumns(); ++c) dbg_printf_logging("%g ", m[r][c]);
    dbg_printf_logging("\n");
  }
}

void log_vector(const std::vector<double>& v) {
  dbg_printf_logging("%zu\n", v.size());
  for (double x : v) dbg_printf_logging("%g\n", x);
  dbg_printf_logging("\n");
}

}  // namespace

// Centres the class values once, since mCompute carries the response over instead of rebuilding
// it. The mean formula holds for class values of -1 in A and +1 in B: with 3 and 5 samples it is
// (5 - 3) / 8 = 0.25, and the responses -1.25 and 0.75 add up to 0.
CPartialLeastSquares::CPartialLeastSquares(unsigned groupA, unsigned groupB, unsigned variables)
    : CMultivariateStatistics(groupA, groupB, variables, groupA != 0 && groupB != 0 && variables != 0,
                              kSelectLeaveOneOut) {
  const unsigned n = m_data.sampleCount;
  if (n == 0) return;
  m_pls.responseMean = (double(groupB) - double(groupA)) / n;
  for (double c : m_data.classValues) m_pls.response.push_back(c - m_pls.responseMean);
}

CPartialLeastSquares::~CPartialLeastSquares() = default;

// Extracts components one by one from a table with variables as rows and samples as columns, then
// solves a small triangular system for the regression coefficients. The response must already be
// centred, with its mean passed separately. On false the fit is left untouched, which
// mCrossValidate's callers notice by its empty coefficients.
bool CPartialLeastSquares::mFit(unsigned components, const CDoubleMatrix& table, const std::vector<double>& response,
                                double responseMean, const std::vector<double>& scales,
                                const std::vector<double>& means, Fit* fit) const {
  const int q = table.mRows(), m = table.mColumns();
  if (size_t(m) != response.size() || size_t(q) != scales.size() || size_t(q) != means.size() ||
      components > m_data.componentCount)
    return false;
  const unsigned asked = std::min(components, unsigned(m));
  // The copy must be deep: the deflation below overwrites these rows while the unchanged table is
  // still read for the triangular system.
  CDoubleMatrix residual = table.mDeepCopy();
  CDoubleMatrix weights(q, m, 0.0), scores(m, m, 0.0), original(m, int(asked), 0.0);
  std::vector<double> w(q), t(m);
  double firstWeight = 0.0;
  unsigned used = 0;
  for (; used < asked; ++used) {
    const int a = int(used);
    double ww = 0.0;
    for (int j = 0; j < q; ++j) {
      // Each weight is the product of the variable's residual row and the response. The response
      // itself is never deflated: the residual rows are already orthogonal to the earlier scores,
      // so deflating it would not change these products.
      const double* e = residual[j];
      double s = 0.0;
      for (int k = 0; k < m; ++k) s += e[k] * response[k];
      w[j] = s;
      ww += s * s;
    }
    const double norm = std::sqrt(ww);
    if (used == 0) firstWeight = norm;
    // Written as a negated comparison so that a NaN also stops the loop. With a first norm of 50,
    // a later component needs a norm above 5e-9.
    if (!std::isfinite(norm) || !(norm > kUsableFraction * firstWeight) || norm == 0.0) break;
    for (int j = 0; j < q; ++j) w[j] /= norm;
    std::fill(t.begin(), t.end(), 0.0);
    for (int j = 0; j < q; ++j) {
      const double* e = residual[j];
      const double* x = table[j];
      for (int c = 0; c < m; ++c) {
        t[c] += e[c] * w[j];
        // Projects the undeflated table on the same weights. The coefficients must apply to the
        // original rows, not to the residuals, and these columns supply the link between the two.
        original[c][a] += x[c] * w[j];
      }
    }
    double tt = 0.0;
    for (int c = 0; c < m; ++c) tt += t[c] * t[c];
    if (!(tt > 0.0)) break;
    // Weights and scores are stored only after both tests have passed, so a component that stops
    // the loop leaves its columns at 0.
    for (int j = 0; j < q; ++j) weights[j][a] = w[j];
    for (int c = 0; c < m; ++c) scores[c][a] = t[c];
    // Removes from every variable the part explained by this score, which makes the next score
    // orthogonal to it. The triangular shape of the system below depends on this.
    for (int j = 0; j < q; ++j) {
      double* e = residual[j];
      double et = 0.0;
      for (int k = 0; k < m; ++k) et += e[k] * t[k];
      const double factor = et / tt;
      for (int k = 0; k < m; ++k) e[k] -= factor * t[k];
    }
  }
  // The triangular system of the components' response loadings.
  std::vector<double> norms(used), g(used), u(used, 0.0);
  for (unsigned a = 0; a < used; ++a) {
    norms[a] = std::sqrt(column_sum_of_squares(scores, int(a)));
    double yt = 0.0;
    for (int k = 0; k < m; ++k) yt += response[k] * scores[k][a];
    g[a] = yt / norms[a];
  }
  // Entry (v, c) is the normalised score v times the undeflated projection c. Entries below the
  // diagonal vanish apart from rounding, and the back substitution does not read them.
  std::vector<double> r(size_t(used) * used, 0.0);
  for (unsigned v = 0; v < used; ++v)
    for (unsigned c = 0; c < used; ++c) {
      double s = 0.0;
      for (int k = 0; k < m; ++k) s += scores[k][v] / norms[v] * original[k][c];
      r[v * used + c] = s;
    }
  for (unsigned i = 0; i < used; ++i) {
    const double d = std::fabs(r[i * used + i]);
    if (!std::isfinite(d) || !(d > kUsableFraction * std::fabs(r[0]))) {
      // A diagonal this small would blow up the division below. The later components go as well,
      // because the solution is built from the last one backwards, and their columns return to 0
      // like those never fitted.
      for (unsigned a = i; a < used; ++a) {
        for (int j = 0; j < q; ++j) weights[j][a] = 0.0;
        for (int k = 0; k < m; ++k) scores[k][a] = 0.0;
      }
      used = i;
      break;
    }
  }
  // Back substitution from the last component to the first. With rows (2, 1) and (0, 4) and right
  // sides 5 and 8, u[1] = 8 / 4 = 2 and u[0] = (5 - 1 * 2) / 2 = 1.5.
  for (unsigned i = used; i-- > 0;) {
    double s = g[i];
    for (unsigned k = i + 1; k < used; ++k) s -= r[i * used + k] * u[k];
    u[i] = s / r[i * used + i];
  }
  fit->scaledCoefficients.assign(q, 0.0);
  fit->coefficients.assign(size_t(q) + 1, 0.0);
  double intercept = responseMean;
  for (int j = 0; j < q; ++j) {
    double b = 0.0;
    for (unsigned i = 0; i < used; ++i) b += weights[j][i] * u[i];
    fit->scaledCoefficients[j] = b;
    double& coefficient = fit->coefficients[j];
    // Turns the coefficient for scaled values into one for raw values, moving the centring into
    // the intercept. Autoscaling with b = 0.5, scale 2 and mean 10 gives coefficient 0.25 and
    // takes 2.5 off the intercept: a raw 14 contributes 3.5 - 2.5 = 1, the same as (14 - 10) / 2 *
    // 0.5. Scaling by the mean does not centre, so the intercept stays.
    switch (m_data.scalingMode) {
      case kScaleAutoscale:
        coefficient = b / scales[j];
        intercept -= means[j] / scales[j] * b;
        break;
      case kScaleByMean: coefficient = b / means[j]; break;
      case kScaleCentre:
        coefficient = b;
        intercept -= means[j] * b;
        break;
      default: coefficient = b; break;
    }
  }
  // The intercept sits behind the q variable coefficients; code that reads or stores the
  // coefficients relies on this extra last entry.
  fit->coefficients[q] = intercept;
  fit->weights = weights;
  fit->scores = scores;
  fit->usedComponents = used;
  return true;
}

// Narrows the base class's choice by a t-test between the groups, using only the given samples, so
// that a fold can filter without seeing the samples it predicts. A pre-filter level of 0 or below
// turns the test off.
std::vector<unsigned> CPartialLeastSquares::mKeptVariables(const std::vector<unsigned>& candidates,
                                                           const std::vector<unsigned>& samples) const {
  std::vector<unsigned> kept = CMultivariateStatistics::mKeptVariables(candidates, samples);
  if (!(m_pls.preFilter > 0.0)) return kept;
  std::vector<float> a, b;
  unsigned countA = 0;
  for (unsigned s : samples) countA += m_data.classValues[s] < 0.0 ? 1 : 0;
  const int degrees = int(samples.size()) - 2;
  // Too few samples for the test: it decides nothing, and nothing goes.
  if (countA < 2 || samples.size() - countA < 2) return kept;
  const double critical = t_critical_value(m_pls.preFilter, degrees);
  std::vector<unsigned> passed;
  for (unsigned v : kept) {
    a.clear();
    b.clear();
    const double* row = m_data.raw[int(v)];
    for (unsigned s : samples) (m_data.classValues[s] < 0.0 ? a : b).push_back(float(row[s]));
    // Only a test that decides "not significant" leaves a variable out.
    bool notSignificant = false;
    try {
      const double t = CReplicateStatisticalSamplePair(CStatisticalSample(a), CStatisticalSample(b)).mTStatistic();
      // A statistic equal to the critical value still counts as not significant. NaN, or an
      // EResult thrown by the test, leaves the flag false and the variable stays.
      notSignificant = !std::isnan(t) && !(critical < t);
    } catch (CStatEnums::EResult) {
    }
    if (!notSignificant) passed.push_back(v);
  }
  return passed;
}

// Fits the model on all samples first, then refits it for each fold to predict the samples left
// out and to see how much each coefficient varies. Predictions are indexed by sample, coefficients
// and t statistics by position in result->variables with the intercept last. If the full fit
// fails, the coefficients stay empty and no fold runs.
void CPartialLeastSquares::mCrossValidate(unsigned components, const std::vector<unsigned>& candidates,
                                          bool leaveOneOut, Validation* result, unsigned round,
                                          unsigned rounds) const {
  const int m = int(m_data.sampleCount);
  const std::vector<unsigned> everySample = mEveryIndex(unsigned(m));
  result->variables = mKeptVariables(candidates, everySample);
  const int q = int(result->variables.size());
  result->rows = mScaledRows(result->variables, everySample);
  result->predictions.assign(m, 0.0);
  result->tStatistics.assign(size_t(q) + 1, 0.0);
  if (!mFit(components, result->rows.table, m_pls.response, m_pls.responseMean, result->rows.scales,
            result->rows.means, &result->all))
    return;
  // Where each variable of the fit on all samples sits among a fold's.
  std::vector<int> inFold(m_data.variableCount, -1);
  const FoldLayout folds = mFoldLayout(unsigned(m), leaveOneOut);
  // The coefficients of each used fold, fold after fold.
  std::vector<std::vector<double>> byQuantity(size_t(q) + 1);
  std::vector<unsigned> kept;
  std::vector<double> keptResponse;
  Fit fold;
  for (unsigned f = 0; f < folds.count; ++f) {
    // Progress counts folds over all rounds: fold 5 of round 2, both from 0, with 8 folds and 3
    // rounds reports 21 of 24. The exception is not caught in the calling methods here, so a
    // cancelled run ends mCompute as well.
    if (m_stopCheck && m_stopCheck(round * folds.count + f, rounds * folds.count)) throw CTLCanceledException();
    // Fold f predicts the consecutive samples from first up to, but not including, last; the next
    // fold starts at last.
    const int first = int(folds.size * f), last = int(folds.size * (f + 1));
    kept.clear();
    for (int k = 0; k < m; ++k)
      if (k < first || k >= last) kept.push_back(unsigned(k));
    // A fold that keeps one group only cannot be fitted.
    const double firstClass = m_data.classValues[kept[0]];
    if (!leaveOneOut && std::all_of(kept.begin(), kept.end(),
                                    [&](unsigned k) { return m_data.classValues[k] == firstClass; }))
      continue;
    // The fold's own model: its filter, scaling and response mean are
    // taken from the samples it keeps, never from those it predicts.
    double keptMean = 0.0;
    for (unsigned k : kept) keptMean += m_data.classValues[k] / double(kept.size());
    keptResponse.clear();
    for (unsigned k : kept) keptResponse.push_back(m_data.classValues[k] - keptMean);
    const std::vector<unsigned> variables = mKeptVariables(candidates, kept);
    const ScaledRows rows = mScaledRows(variables, kept);
    if (!mFit(components, rows.table, keptResponse, keptMean, rows.scales, rows.means, &fold)) continue;
    const int qf = int(variables.size());
    // On the raw values the coefficients and intercept predict directly.
    for (int l = first; l < last; ++l) {
      // The intercept already contains the mean of the kept class values, so predictions are on
      // the scale of the class values, not of the centred response.
      double prediction = fold.coefficients[qf];
      for (int j = 0; j < qf; ++j) prediction += fold.coefficients[j] * m_data.raw[int(variables[j])][l];
      result->predictions[l] = prediction;
    }
    for (int j = 0; j < qf; ++j) inFold[variables[j]] = j;
    // A variable the fold's filter left out has no coefficient there.
    for (int i = 0; i < q; ++i) {
      const int j = inFold[result->variables[i]];
      byQuantity[i].push_back(j < 0 ? 0.0 : fold.coefficients[j]);
    }
    byQuantity[q].push_back(fold.coefficients[qf]);
    // Only the entries this fold set go back to -1. A stale one would make a later fold read
    // another variable's coefficient, or read past the end of its list.
    for (int j = 0; j < qf; ++j) inFold[variables[j]] = -1;
  }
  // Sets the coefficient from all samples against its values over the folds that were fitted; the
  // last round of the loop does the same for the intercept.
  for (int i = 0; i <= q; ++i) result->tStatistics[i] = mJackknifeT(result->all.coefficients[i], byQuantity[i]);
}

// Sizes the results for the retained variables, so it can run only after the filter has set their
// number. The zeros matter: modes that compute no t statistics or predictions leave them as they
// are.
void CPartialLeastSquares::mAllocateResults() {
  const int p = int(m_data.retainedCount), n = int(m_data.sampleCount);
  m_pls.weights = CDoubleMatrix(p, n, 0.0);
  m_pls.scores = CDoubleMatrix(n, n, 0.0);
  m_pls.coefficients.assign(size_t(p) + 1, 0.0);
  m_pls.scaledCoefficients.assign(p, 0.0);
  m_pls.tStatistics.assign(size_t(p) + 1, 0.0);
  m_pls.xVariance.assign(n, 0.0);
  m_pls.yVariance.assign(n, 0.0);
  m_pls.usedComponents = 0;
  m_pls.iterations = 0;
  m_data.predictions.assign(n, 0.0);
}

// Computes each component's share of the response's and the variables' sum of squares. It reads
// the stored scores together with the scaled retained rows, so both must be in place. The scores
// of one fit are orthogonal, so the shares can be added up.
void CPartialLeastSquares::mExplainedVariance() {
  const int n = int(m_data.sampleCount), p = int(m_data.retainedCount);
  const std::vector<double>& y = m_pls.response;
  double yy = 0.0, xx = 0.0;
  for (double v : y) yy += v * v;
  for (int j = 0; j < p; ++j)
    for (int k = 0; k < n; ++k) xx += m_data.retained[j][k] * m_data.retained[j][k];
  for (int i = 0; i < n; ++i) {
    const double tt = column_sum_of_squares(m_pls.scores, i);
    m_pls.yVariance[i] = m_pls.xVariance[i] = 0.0;
    // Columns beyond the fitted components hold no scores.
    if (tt == 0.0) continue;
    const double norm = std::sqrt(tt);
    double yt = 0.0;
    for (int k = 0; k < n; ++k) yt += y[k] * m_pls.scores[k][i];
    // With yy = 4, tt = 9 and yt = 3 the share is 9 / 4 / 9 = 0.25, times kPercent.
    if (yy > 0.0) m_pls.yVariance[i] = yt * yt / yy / tt * kPercent;
    double explained = 0.0;
    for (int j = 0; j < p; ++j) {
      double xt = 0.0;
      for (int k = 0; k < n; ++k) xt += m_data.retained[j][k] * m_pls.scores[k][i] / norm;
      explained += xt * xt;
    }
    if (xx > 0.0) m_pls.xVariance[i] = explained / xx * kPercent;
  }
}

// Copies by position without mapping, so the result's variables must be exactly the retained ones
// in their order. mSelectVariables does not use it, because its later rounds hold fewer variables.
void CPartialLeastSquares::mStoreAll(const Validation& result) {
  m_pls.weights = result.all.weights;
  m_pls.scores = result.all.scores;
  m_pls.coefficients = result.all.coefficients;
  m_pls.scaledCoefficients = result.all.scaledCoefficients;
  m_pls.tStatistics = result.tStatistics;
  m_pls.usedComponents = result.all.usedComponents;
  m_data.predictions = result.predictions;
}

void CPartialLeastSquares::mFitOnce() {
  Fit fit;
  if (!mFit(m_data.componentCount, m_data.retained, m_pls.response, m_pls.responseMean, m_data.rowScales,
            m_data.rowMeans, &fit))
    return;
  Validation all;
  all.all = fit;
  // mStoreAll overwrites predictions and t statistics too; handing it the current ones keeps their
  // allocated sizes and zeros, since a single fit produces neither.
  all.predictions = m_data.predictions;
  all.tStatistics = m_pls.tStatistics;
  mStoreAll(all);
  mExplainedVariance();
}

void CPartialLeastSquares::mCrossValidateOnce(bool leaveOneOut) {
  Validation result;
  mCrossValidate(m_data.componentCount, mEveryIndex(m_data.variableCount), leaveOneOut, &result);
  // The fit on all samples keeps what the model's filter kept.
  if (result.all.coefficients.empty() || result.variables.size() != m_data.retainedCount) return;
  mStoreAll(result);
  mExplainedVariance();
}

// Repeats the cross-validation on ever fewer variables while the error falls. The selection holds
// rows of the retained table, and variableOf turns these into variable numbers for the candidates.
// The first completed round is stored in any case, a later one only when accepted, so a rejected
// round leaves the previous model standing.
void CPartialLeastSquares::mSelectVariables(bool leaveOneOut) {
  const unsigned p = m_data.retainedCount, n = m_data.sampleCount;
  const double threshold = mGetCriticalValue(m_data.significanceLevel);
  const std::vector<double>& y = m_pls.response;
  std::vector<unsigned> variableOf(p);
  for (unsigned v = 0; v < m_data.variableCount; ++v)
    if (m_data.retainedIndex[v] >= 0) variableOf[m_data.retainedIndex[v]] = v;
  std::vector<unsigned> selected(p);
  for (unsigned r = 0; r < p; ++r) selected[r] = r;
  double previousError = kFirstError;
  for (int iteration = 0;; ++iteration) {
    // The first round's folds choose from every variable, as the fit on all
    // samples did; later rounds from the selection.
    std::vector<unsigned> candidates;
    if (iteration == 0) {
      candidates = mEveryIndex(m_data.variableCount);
    } else {
      for (unsigned r : selected) candidates.push_back(variableOf[r]);
    }
    Validation result;
    mCrossValidate(m_data.componentCount, candidates, leaveOneOut, &result, unsigned(iteration),
                   unsigned(kSelectionIterations));
    // Results are written back by position through the selection, so a differing number of
    // variables cannot be mapped. The method then ends with whatever earlier rounds stored.
    if (result.all.coefficients.empty() || result.variables.size() != selected.size()) return;
    const ScaledRows& rows = result.rows;
    const size_t q = selected.size();
    double press = 0.0, train = 0.0;
    for (unsigned k = 0; k < n; ++k) {
      // Takes the mean off the prediction to compare it with the centred response: with mean 0.25,
      // prediction 0.9 and response 0.75 the sample adds 0.1. PRESS here sums absolute errors, not
      // squares.
      press += std::fabs(result.predictions[k] - m_pls.responseMean - y[k]);
      double fitted = 0.0;
      for (size_t j = 0; j < q; ++j) fitted += result.all.scaledCoefficients[j] * rows.table[int(j)][k];
      train += std::fabs(fitted - y[k]);
    }
    dbg_printf_logging("Iter = %d Valid Spots = %d Press = %f Train = %f E632 = %f\n", iteration, int(q), press,
                       train, kTrainWeight * train + kPressWeight * press);
    size_t significant = 0;
    for (size_t j = 0; j < q; ++j)
      if (result.tStatistics[j] > threshold) ++significant;
    // A round leads to another only if rounds remain, some variables drop out, more significant
    // ones than samples are left, and the error fell. With 200 variables and 12 samples, 40
    // significant ones may go on, while 12 end the selection.
    const bool accepted = iteration + 1 < kSelectionIterations && significant < q && significant > n &&
                          previousError > press;
    if (!accepted && iteration > 0) break;
    // Everything is cleared before the selected rows are filled in, so variables dropped since the
    // last stored round read 0 and not their old values.
    std::fill(m_pls.coefficients.begin(), m_pls.coefficients.end(), 0.0);
    std::fill(m_pls.scaledCoefficients.begin(), m_pls.scaledCoefficients.end(), 0.0);
    std::fill(m_pls.tStatistics.begin(), m_pls.tStatistics.end(), 0.0);
    m_pls.weights = CDoubleMatrix(int(p), int(n), 0.0);
    for (size_t j = 0; j < q; ++j) {
      const unsigned r = selected[j];
      m_pls.coefficients[r] = result.all.coefficients[j];
      m_pls.scaledCoefficients[r] = result.all.scaledCoefficients[j];
      m_pls.tStatistics[r] = result.tStatistics[j];
      std::copy_n(result.all.weights[int(j)], n, m_pls.weights[int(r)]);
    }
    m_pls.coefficients[p] = result.all.coefficients[q];
    m_pls.tStatistics[p] = result.tStatistics[q];
    m_data.predictions = result.predictions;
    m_pls.scores = result.all.scores;
    m_pls.usedComponents = result.all.usedComponents;
    m_pls.iterations = iteration + 1;
    if (!accepted) break;
    // Narrowing has to follow the storing above, which pairs selected[j] with entry j of this
    // round's result.
    mNarrowSelection(selected, variableOf, result.tStatistics, threshold);
    previousError = press;
  }
}

// Each step needs the one before: the filter determines the retained variables, the allocation
// takes its sizes from them, and the fits write into the allocated results. When no variable is
// retained, the predictions are zeros and the model stays empty.
void CPartialLeastSquares::mCompute() {
  if (m_data.variableCount == 0 || m_data.sampleCount == 0) return;
  // The response is fixed at construction; every result starts again.
  Pls fresh;
  fresh.response.swap(m_pls.response);
  fresh.responseMean = m_pls.responseMean;
  fresh.preFilter = m_pls.preFilter;
  m_pls = std::move(fresh);
  m_data.predictions.assign(m_data.sampleCount, 0.0);
  if (mFilterVariables() == 0) return;
  mAllocateResults();
  mScaleRows();
  switch (m_data.validationMode) {
    case kSelectLeaveOneOut: mSelectVariables(true); break;
    case kSelectKFold: mSelectVariables(false); break;
    case kCrossValidateLeaveOneOut: mCrossValidateOnce(true); break;
    case kCrossValidateKFold: mCrossValidateOnce(false); break;
    case kSingleFit: mFitOnce(); break;
    default: return;
  }
  // The single fit and the single cross-validation compute the variances themselves. The selection
  // leaves its loop at several points, so its variances are computed once here, for the round that
  // was stored.
  if (m_data.validationMode == kSelectLeaveOneOut || m_data.validationMode == kSelectKFold) mExplainedVariance();
}

// Fills in the absolute weights of one component, counted from 0, in the order of the retained
// variables. A wrong size or component returns 0 and leaves the output as it was.
int CPartialLeastSquares::mGetComponentLoadings(unsigned component, std::vector<double>& out) {
  if (out.size() != m_data.retainedCount || component > m_data.componentCount ||
      int(component) >= m_pls.weights.mColumns())
    return 0;
  for (unsigned j = 0; j < m_data.retainedCount; ++j) out[j] = std::fabs(m_pls.weights[int(j)][component]);
  return 1;
}

// Gives a sample's scores with each component scaled to unit length: in a column holding 3 and 4
// the norm is 5, so the samples get 0.6 and 0.8. A component that was not fitted gives 0 instead
// of a division by zero.
void CPartialLeastSquares::mGetSampleScores(unsigned sample, std::vector<double>& out) {
  if (out.size() != m_data.componentCount || sample >= m_data.sampleCount || m_pls.scores.mIsEmpty()) return;
  for (unsigned a = 0; a < m_data.componentCount; ++a) {
    const double norm = std::sqrt(column_sum_of_squares(m_pls.scores, int(a)));
    out[a] = norm > 0.0 ? m_pls.scores[int(sample)][a] / norm : 0.0;
  }
}

// Adds up the explained response shares and returns the number of components at which the sum
// first exceeds the limit. Shares of 60, 25 and 10 against a limit of 80 would give 2.
int CPartialLeastSquares::mGetBestDimension(bool) {
  double sum = 0.0;
  for (size_t i = 0; i < m_pls.yVariance.size(); ++i) {
    sum += m_pls.yVariance[i];
    if (sum > kBestDimensionPercent) return int(i + 1);
  }
  return mGetDefaultDimension();
}

// Component 0 asks for the whole model: the absolute t statistic with the flag, else the absolute
// scaled coefficient. Other components count from 1 here, unlike in mGetComponentLoadings and
// mGetComponentScores, and compare the variable's row with that score column.
double CPartialLeastSquares::mGetVariableImportance(unsigned variable, unsigned component, bool flag) {
  if (variable >= m_data.variableCount || component > m_data.componentCount || (component != 0 && flag) ||
      m_data.excluded[variable] || m_pls.scaledCoefficients.empty())
    return 0.0;
  const int j = m_data.retainedIndex[variable];
  if (component == 0) return std::fabs(flag ? m_pls.tStatistics[j] : m_pls.scaledCoefficients[j]);
  const unsigned n = m_data.sampleCount;
  std::vector<double> column(n);
  for (unsigned k = 0; k < n; ++k) column[k] = m_pls.scores[int(k)][component - 1];
  return mSquaredCosine(m_data.retained[j], column.data(), n);
}

double CPartialLeastSquares::mGetValidPercent() { return mValidPercentOf(m_data.predictions, m_pls.response); }

// Takes raw values for all variables, excluded ones included, in their original order. The
// coefficients already contain the scaling, so the caller must not scale the values.
double CPartialLeastSquares::mPredict(const std::vector<double>& values) {
  if (values.size() != m_data.variableCount || m_pls.coefficients.empty()) return 0.0;
  double prediction = m_pls.coefficients[m_data.retainedCount];
  for (unsigned v = 0; v < m_data.variableCount; ++v)
    if (!m_data.excluded[v]) prediction += m_pls.coefficients[m_data.retainedIndex[v]] * values[v];
  return prediction;
}

// Fills in the scores of a component, counted from 0, without normalising them, and returns the
// component's share of the variables' variation.
double CPartialLeastSquares::mGetComponentScores(unsigned component, std::vector<double>& out) {
  if (out.size() != m_data.sampleCount || int(component) >= m_pls.scores.mColumns()) return 0.0;
  for (unsigned s = 0; s < m_data.sampleCount; ++s) out[s] = m_pls.scores[int(s)][component];
  return m_pls.xVariance[component];
}

// Returns the importance at the given fraction of the sorted positive importances. Variables with
// a coefficient of 0, such as those the selection dropped, do not count. Without a positive one
// the cutoff is infinite, so no finite importance reaches it.
double CPartialLeastSquares::mGetImportanceCutoff(double fraction) {
  std::vector<double> positive;
  for (unsigned v = 0; v < m_data.variableCount; ++v) {
    const double w = mGetVariableImportance(v, 0, false);
    if (w > 0.0) positive.push_back(w);
  }
  if (positive.empty()) return std::numeric_limits<double>::infinity();
  std::sort(positive.begin(), positive.end());
  // The position is cut down to a whole index: 4 values at fraction 0.5 give 1.5, hence index 1,
  // the second smallest.
  const double position = std::clamp(fraction, 0.0, 1.0) * double(positive.size() - 1);
  return positive[std::min(size_t(position), positive.size() - 1)];
}

bool CPartialLeastSquares::mWriteReport(std::string* error) {
  dbg_printf_logging("V\n");
  log_matrix(m_pls.scores);
  dbg_printf_logging("\n");
  for (unsigned s = 0; s < m_data.sampleCount; ++s) dbg_printf_logging("Clustering plot point %u\n", s);
  dbg_printf_logging("X variations\n");
  log_vector(m_pls.xVariance);
  dbg_printf_logging("\nY variations\n");
  log_vector(m_pls.yVariance);
  dbg_printf_logging("\nModel Coeff\n");
  log_vector(m_pls.coefficients);
  dbg_printf_logging("\n");
  log_vector(m_data.predictions);
  double press = 0.0;
  for (size_t k = 0; k < m_pls.response.size() && k < m_data.predictions.size(); ++k)
    press += (m_data.predictions[k] - m_pls.response[k]) * (m_data.predictions[k] - m_pls.response[k]);
  dbg_printf_logging("\nValid percent = %g\nBest dimension = %d\nPRESS = %g\n", mGetValidPercent(),
                     mGetBestDimension(true), press);
  // The ranking file is written only after the score file succeeded, so a failure there skips it.
  return mWriteScoreFile(kScoreFileName, m_pls.response, error) && mWriteRankingFile(kRankingFileName, error);
}
