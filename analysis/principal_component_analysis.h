// A principal component analysis of the retained table (variables by
// samples) by singular value decomposition: X = U diag(s) V^T. The columns
// of V are the components' sample scores (unit length), the squared
// singular values the variance each component explains, and the squared
// cosines of the variables' rows with the score columns their loadings.
// Cross-validation gives each left-out sample the class value of its
// nearest training sample in score space.
//
// A table of any shape is decomposed: a component whose singular value is
// not above 1e-10 of the first carries no variance (after centring, m
// samples leave at most m - 1 such components; fewer variables than
// samples leave fewer still), and its loadings, scores and singular value
// are all 0. Each component's sign is fixed so that its largest loading (by
// magnitude) is positive, so that repeated runs and plots agree.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "analysis/multivariate_statistics.h"
#include "numerics/double_matrix.h"

class CPrincipalComponentAnalysis : public CMultivariateStatistics {
 public:
  // The files that mWriteReport writes into the output folder.
  static constexpr const char* kScoreFileName = "pca_score.xls";
  static constexpr const char* kRankingFileName = "ssp_pca.txt";
  // The first count of components whose explained variance sums above this
  // percent is the best dimension.
  static constexpr double kBestDimensionPercent = 60.0;
  // A singular value not above this fraction of the first is rounding noise.
  static constexpr double kUsableFraction = 1e-10;

  // The model is filled when there are samples and variables; all samples
  // may be in one group (the clustering by response does so).
  CPrincipalComponentAnalysis(unsigned groupA, unsigned groupB, unsigned variables);
  ~CPrincipalComponentAnalysis() override;

  void mCompute() override;
  // Diagnostics go to the debug log.
  bool mWriteReport(std::string* error) override;
  // The squared cosine of each retained row with score column component.
  int mGetComponentLoadings(unsigned component, std::vector<double>& out) override;
  void mGetSampleScores(unsigned sample, std::vector<double>& out) override;
  int mGetBestDimension(bool flag) override;
  // Component a >= 1: squared cosine with score column a - 1. Component 0:
  // |jackknife t| with the flag set, else the variance-weighted sum of the
  // squared cosines over the component count.
  double mGetVariableImportance(unsigned variable, unsigned component, bool flag) override;
  // The class value of the nearest sample of the fit, from raw values.
  double mPredict(const std::vector<double>& values) override;
  double mGetComponentScores(unsigned component, std::vector<double>& out) override;

  // The first count (1-based) at which the running sum of the percents
  // exceeds 60; min(samples, 3) when none does.
  static int mBestDimensionOf(const std::vector<double>& percent, unsigned samples);

  // One decomposition of a table of q rows and m samples.
  struct Decomposition {
    CDoubleMatrix loadings;              // U, q x m; columns beyond the rank 0
    CDoubleMatrix scores;                // V, m x m; columns beyond the rank 0
    std::vector<double> singularValues;  // min(q, m), descending, 0 beyond the rank
    std::vector<double> importance;      // q
    unsigned rank = 0;
  };
  // False and no result for an empty table or one with a value that is not
  // finite. Without importance (a single fit needs none) it stays 0.
  bool mDecompose(const CDoubleMatrix& table, Decomposition* out, bool importance = true) const;

  // Results for tests and reports.
  const std::vector<double>& mGetSingularValues() const { return m_pca.fit.singularValues; }
  const std::vector<double>& mGetXVariance() const { return m_pca.xVariance; }
  const std::vector<double>& mGetTStatistics() const { return m_pca.tStatistics; }
  const std::vector<double>& mGetPredictions() const { return m_data.predictions; }
  const CDoubleMatrix& mGetLoadingMatrix() const { return m_pca.fit.loadings; }
  const CDoubleMatrix& mGetScoreMatrix() const { return m_pca.fit.scores; }
  int mGetSelectionIterations() const { return m_pca.iterations; }

 private:
  struct Validation {
    Decomposition all;
    std::vector<double> predictions;  // m
    std::vector<double> tStatistics;  // q
  };
  void mCrossValidate(const CDoubleMatrix& table, bool leaveOneOut, Validation* result) const;
  // The class value of the training sample nearest to x in score space:
  // x . U against s x V, over the component count.
  double mNearestClassValue(const double* x, const Decomposition& fit, const std::vector<double>& classValues) const;
  // Decomposes into spare's blocks; the fit when it succeeds.
  void mFitOnce(Decomposition& spare);
  void mCrossValidateOnce(bool leaveOneOut);
  void mSelectVariables(bool leaveOneOut);
  void mExplainedVariance();

  // What the PCA adds to the common record.
  struct Pca {
    Decomposition fit;
    std::vector<double> tStatistics;
    std::vector<double> xVariance;
    int iterations = 0;
  };
  Pca m_pca;
  struct Workspace;
  mutable std::unique_ptr<Workspace> m_work;
};
