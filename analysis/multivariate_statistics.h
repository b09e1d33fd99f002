// The shared base of the multivariate models over a table of variables (rows,
// one per master spot) by samples (columns, one per member gel; the first
// group-A count samples form group A, the rest group B). A model removes the
// uninformative variables, scales the rest row by row, fits a fixed number of
// components, can estimate each variable's significance by a jackknife over
// folds of samples and answers queries per variable, sample and component.
//
// Calling order: construct, mSetValidationMode, mSetScaling,
// mSetComponentCount (optionally mSetSignificanceLevel, mSetOutputFolder),
// mSetValue and mSetVariableId for every variable, mCompute, then the
// queries. A model built from unusable counts stays empty: every operation
// does nothing and every query answers 0.
#pragma once
#include <string>
#include <vector>

#include "numerics/double_matrix.h"

class CMultivariateStatistics {
 public:
  // Validation modes.
  enum { kSelectLeaveOneOut = 0, kSelectKFold = 1, kCrossValidateLeaveOneOut = 2, kCrossValidateKFold = 3,
         kSingleFit = 4 };
  // Scaling modes: none; centre and divide by the root of the sum of squared
  // deviations; divide by the mean; centre only.
  enum { kScaleNone = 0, kScaleAutoscale = 1, kScaleByMean = 2, kScaleCentre = 3 };
  // The iterative selection stops after this many iterations.
  static constexpr int kSelectionIterations = 10;
  static constexpr double kPercent = 100.0;

  virtual ~CMultivariateStatistics();

  // Builds the model from the raw table; a second call starts again from the
  // raw table and gives what a first call would.
  virtual void mCompute() = 0;
  // Writes the sample score file and the variable ranking file into the
  // output folder, replacing earlier ones only once each is complete.
  // Without an output folder, or when a file cannot be written, nothing is
  // replaced and the result is false with a message naming the folder or
  // file in *error (when given).
  virtual bool mWriteReport(std::string* error) = 0;
  virtual void mSetVariableId(unsigned variable, int id);
  virtual void mSetValue(unsigned variable, unsigned sample, double value);
  virtual void mSetValidationMode(int mode);
  // 0 to 3: two-sided significance 0.10, 0.05, 0.02, 0.01.
  virtual void mSetSignificanceLevel(int level);
  // The count is clamped to the sample count.
  virtual void mSetComponentCount(unsigned count);
  // Spots that are not to be scaled are centred only (kScaleCentre): kScaleNone
  // fits a model through the origin.
  virtual void mSetScaling(int mode);
  virtual void mSetOutputFolder(std::string folder);
  // One value per retained variable; out keeps its contents unless its size
  // is the retained count and the component is in range. 1 when filled.
  virtual int mGetComponentLoadings(unsigned component, std::vector<double>& out) = 0;
  // One normalised score per component; nothing happens unless out's size
  // is the component count and the sample is in range.
  virtual void mGetSampleScores(unsigned sample, std::vector<double>& out) = 0;
  // min(sample count, 3).
  virtual int mGetDefaultDimension();
  virtual int mGetBestDimension(bool flag) = 0;
  // 0 for a variable out of range or excluded, a component above the
  // component count, or a non-zero component with the flag set.
  virtual double mGetVariableImportance(unsigned variable, unsigned component, bool flag) = 0;
  // The stored id, -1 until set; 0 out of range.
  virtual int mGetVariableId(unsigned variable);
  // The two-sided critical t value at the level for sample count - 1
  // degrees of freedom, exact (Student's t quantile); 0 below one degree of
  // freedom or for a level outside 0 to 3.
  virtual double mGetCriticalValue(int level);
  // Percent of samples whose cross-validated prediction has the sign of its
  // class value; 0 until a cross-validation ran.
  virtual double mGetValidPercent();
  // From raw values, one per variable; 0 when the size is not the variable
  // count.
  virtual double mPredict(const std::vector<double>& values) = 0;
  // One score per sample; returns the percent of variance the component
  // explains. 0 and out unchanged unless its size is the sample count.
  virtual double mGetComponentScores(unsigned component, std::vector<double>& out) = 0;
  // The retained count.
  virtual int mGetVariableCount();
  // The scaled value of the retained table; 0 out of range.
  virtual double mGetValue(unsigned retained, unsigned sample);

  // The natural logarithm of a variable's values, for models of log
  // quantities: a value <= 0 (no quantity) takes the variable's smallest
  // positive value first, so that it sits at the floor of the measured
  // ones; a variable without a positive value becomes all 0 (and is then
  // removed by the filter).
  static void mLogTransform(double* values, unsigned count);

  // The folds of a jackknife over m samples: size samples in each of count
  // folds, fold f leaving out samples size*f .. size*(f+1)-1. Leave-one-out
  // has m folds of one; K-fold folds hold about a fifteenth of the samples
  // (at least one), and samples from size*count on are never left out.
  struct FoldLayout {
    unsigned size = 0;
    unsigned count = 0;
  };
  static FoldLayout mFoldLayout(unsigned samples, bool leaveOneOut);
  // The jackknife t statistic of a quantity from its value on all samples
  // and on the kept samples of each used fold. 0 below two folds; a
  // variance of 0 gives 0 for a zero mean pseudo-value, else +infinity.
  static double mJackknifeT(double all, const std::vector<double>& folds);
  // The squared cosine between a row and a column of scores over the same
  // samples; 0 when either is all 0.
  static double mSquaredCosine(const double* row, const double* scores, unsigned count);

  unsigned mGetSampleCount() const { return m_data.sampleCount; }
  unsigned mGetComponentCount() const { return m_data.componentCount; }
  bool mIsExcluded(unsigned variable) const {
    return variable >= m_data.variableCount || m_data.excluded[variable] != 0;
  }

 protected:
  // Usable counts fill the model; the validation mode default is the
  // model's own.
  CMultivariateStatistics(unsigned groupA, unsigned groupB, unsigned variables, bool usable,
                          int validationMode);
  CMultivariateStatistics(const CMultivariateStatistics&) = delete;
  CMultivariateStatistics& operator=(const CMultivariateStatistics&) = delete;

  // Sets the excluded flags and retained index anew and copies the retained
  // rows into the retained table; answers the retained count.
  unsigned mFilterVariables();
  // Of the candidate variables (in their order), those that a fit on the
  // given samples keeps: whose values there are not flat about their mean
  // (the spread and most values within 2 % of its size) and not all zero
  // but one. A model may ask more of them.
  virtual std::vector<unsigned> mKeptVariables(const std::vector<unsigned>& candidates,
                                               const std::vector<unsigned>& samples) const;
  // Whether one variable's values (n of them) vary enough to be kept.
  static bool mVariesEnough(const double* x, unsigned n);
  // Transforms n values by the scaling mode, from their mean and the root
  // of their sum of squared deviations (both returned).
  static void mScaleRow(double* x, unsigned n, int mode, double* mean, double* scale);
  // The raw rows of the variables over the samples, each scaled by the
  // model's mode on those samples alone, with the rows' means and scales.
  struct ScaledRows {
    CDoubleMatrix table;
    std::vector<double> means, scales;
  };
  ScaledRows mScaledRows(const std::vector<unsigned>& variables, const std::vector<unsigned>& samples) const;
  // 0 .. n - 1.
  static std::vector<unsigned> mEveryIndex(unsigned n);
  // One step of the iterative selection: the retained rows outside the
  // selection (row indexes into the retained table, `variableOf` their
  // variables) are excluded, and the selection keeps the rows whose t is
  // above the threshold (t given in selection order).
  void mNarrowSelection(std::vector<unsigned>& selected, const std::vector<unsigned>& variableOf,
                        const std::vector<double>& tStatistics, double threshold);
  // Stores each retained row's mean and root of its sum of squared
  // deviations, then transforms the row by the scaling mode.
  void mScaleRows();
  // Percent of the samples whose prediction times its class value is
  // strictly positive.
  double mValidPercentOf(const std::vector<double>& predictions, const std::vector<double>& classValues) const;
  // Writes the sample score file: "A" or "B" by the sign of the class
  // value, then a tab and each normalised score.
  bool mWriteScoreFile(const std::string& name, const std::vector<double>& classValues, std::string* error);
  // Writes the variable ranking file: id, tab, importance (component 0 with
  // the flag set), largest importance first.
  bool mWriteRankingFile(const std::string& name, std::string* error);
  // The output folder joined with a file name; empty without a folder.
  std::string mOutputPath(const std::string& name) const;

  // Everything a model holds in common, in one record.
  struct Data {
    unsigned variableCount = 0;
    unsigned sampleCount = 0;
    unsigned groupACount = 0;
    unsigned retainedCount = 0;
    CDoubleMatrix raw;                    // variables x samples
    std::vector<int> ids;                 // per variable, -1 until set
    std::vector<unsigned char> excluded;  // per variable
    std::vector<int> retainedIndex;       // per variable, -1 when excluded
    CDoubleMatrix retained;               // retained x samples, scaled in place
    std::vector<double> rowMeans;         // per retained variable, before scaling
    std::vector<double> rowScales;
    std::vector<double> classValues;  // -1 for group A, +1 for group B
    int validationMode = kSingleFit;
    int significanceLevel = 1;
    unsigned componentCount = 3;
    int scalingMode = kScaleAutoscale;
    std::string outputFolder;
    std::vector<double> predictions;  // cross-validated, per sample
  };
  Data m_data;
};
