// A one-response partial least squares regression of the samples' group
// membership (-1 for group A, +1 for group B, centred by their mean) on the
// variables. Its coefficients, their jackknife t statistics and the
// variables' correlations with the score columns tell which variables
// separate the two groups.
//
// The fit stops at the last usable component: a weight vector or a score
// column that vanishes (the response is orthogonal to every residual row,
// or the data hold fewer components than asked) ends it, so the
// coefficients stay finite.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "analysis/multivariate_statistics.h"
#include "numerics/double_matrix.h"

class CPartialLeastSquares : public CMultivariateStatistics {
 public:
  // The files that mWriteReport writes into the output folder.
  static constexpr const char* kScoreFileName = "pls_score.xls";
  static constexpr const char* kRankingFileName = "ssp_pls.txt";
  // The first count of components whose explained response variance sums
  // above this percent is the best dimension.
  static constexpr double kBestDimensionPercent = 97.0;

  // The model is filled only when all three counts are non-zero.
  CPartialLeastSquares(unsigned groupA, unsigned groupB, unsigned variables);
  ~CPartialLeastSquares() override;

  void mCompute() override;
  // Diagnostics go to the debug log.
  bool mWriteReport(std::string* error) override;
  // |W[j][component]| for every retained variable j.
  int mGetComponentLoadings(unsigned component, std::vector<double>& out) override;
  void mGetSampleScores(unsigned sample, std::vector<double>& out) override;
  // The first count of components whose explained response variance sums
  // above 97 percent; min(sample count, 3) when none does.
  int mGetBestDimension(bool flag) override;
  // Component 0 with the flag clear: |coefficient on the scaled values|, so
  // that the ranking does not follow the variables' sizes; with the flag
  // set: |jackknife t statistic|. Component a >= 1: the squared cosine of
  // the variable's scaled row with score column a - 1.
  double mGetVariableImportance(unsigned variable, unsigned component, bool flag) override;
  double mGetValidPercent() override;
  // Intercept plus the coefficients times the raw values of the variables
  // that are not excluded.
  double mPredict(const std::vector<double>& values) override;
  double mGetComponentScores(unsigned component, std::vector<double>& out) override;

  // The importance from which a selection of the variables with importance
  // (component 0, flag clear) at least the cutoff starts: the element at the
  // fraction (0..1) of the positive importances in ascending order. Without
  // a positive importance it is +infinity, so nothing is selected.
  double mGetImportanceCutoff(double fraction);

  // Variables whose pooled t-test between the two groups is not significant
  // at this two-sided level are left out (0: no such filter). Like every
  // filter it runs on the samples a fit is given: in a cross-validation
  // each fold tests its own training samples, so that the left-out samples
  // choose nothing of the model that predicts them.
  void mSetPreFilter(double significance) { m_pls.preFilter = significance; }

  // Results for tests and reports.
  double mGetResponseMean() const { return m_pls.responseMean; }
  const std::vector<double>& mGetResponse() const { return m_pls.response; }
  // Coefficients on the raw values of the retained variables, then the
  // intercept.
  const std::vector<double>& mGetCoefficients() const { return m_pls.coefficients; }
  const std::vector<double>& mGetScaledCoefficients() const { return m_pls.scaledCoefficients; }
  // Jackknife t statistic of each coefficient, then the intercept's.
  const std::vector<double>& mGetTStatistics() const { return m_pls.tStatistics; }
  const std::vector<double>& mGetPredictions() const { return m_data.predictions; }
  const std::vector<double>& mGetXVariance() const { return m_pls.xVariance; }
  const std::vector<double>& mGetYVariance() const { return m_pls.yVariance; }
  // Components the last fit on all samples could use.
  unsigned mGetUsedComponentCount() const { return m_pls.usedComponents; }
  // Iterations of the last selection (modes 0 and 1) that ran.
  int mGetSelectionIterations() const { return m_pls.iterations; }

  // Asked before each fold of a cross-validation with the folds done and
  // the most there can be (a selection counts its rounds' folds on); true
  // stops mCompute with CTLCanceledException, and the model's results are
  // then of no use. Without a check nothing is asked.
  using StopCheck = std::function<bool(unsigned done, unsigned total)>;
  void mSetStopCheck(StopCheck check) { m_stopCheck = std::move(check); }

  // One fit's results over q rows and m samples.
  struct Fit {
    CDoubleMatrix weights;                   // q x m, column a for component a
    CDoubleMatrix scores;                    // m x m, column a for component a
    std::vector<double> scaledCoefficients;  // q
    std::vector<double> coefficients;        // q + 1, the intercept last
    unsigned usedComponents = 0;
  };
  // A cross-validation's results.
  struct Validation {
    std::vector<unsigned> variables;  // q, the variables the fit on all samples kept
    ScaledRows rows;                  // their rows scaled on all samples
    Fit all;                          // on all samples
    std::vector<double> predictions;  // m, response mean included
    std::vector<double> tStatistics;  // q + 1
  };

 protected:
  std::vector<unsigned> mKeptVariables(const std::vector<unsigned>& candidates,
                                       const std::vector<unsigned>& samples) const override;

 private:
  // Fits components on a table (rows x samples, scaled) with the response
  // (centred on its mean), the rows' scales and means; false and no result
  // when the sizes differ.
  bool mFit(unsigned components, const CDoubleMatrix& table, const std::vector<double>& response,
            double responseMean, const std::vector<double>& scales, const std::vector<double>& means,
            Fit* fit) const;
  // A cross-validation of the candidate variables: the fit on all samples,
  // then every fold filtered, scaled and fitted on its kept samples alone
  // and predicting the samples it leaves out. Round (from 0) of rounds
  // tells the stop check how far the work is.
  void mCrossValidate(unsigned components, const std::vector<unsigned>& candidates, bool leaveOneOut,
                      Validation* result, unsigned round = 0, unsigned rounds = 1) const;
  void mExplainedVariance();
  void mFitOnce();
  void mCrossValidateOnce(bool leaveOneOut);
  void mSelectVariables(bool leaveOneOut);
  void mAllocateResults();
  // Takes a fit over all retained rows as the model's.
  void mStoreAll(const Validation& result);

  // What the PLS model adds to the common record.
  struct Pls {
    std::vector<double> response;  // centred class values
    double responseMean = 0.0;
    CDoubleMatrix weights;  // retained x samples
    CDoubleMatrix scores;   // samples x samples
    std::vector<double> coefficients;
    std::vector<double> scaledCoefficients;
    std::vector<double> tStatistics;
    std::vector<double> xVariance;
    std::vector<double> yVariance;
    unsigned usedComponents = 0;
    int iterations = 0;
    double preFilter = 0.0;
  };
  Pls m_pls;
  StopCheck m_stopCheck;
};
