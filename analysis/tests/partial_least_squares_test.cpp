#include "analysis/partial_least_squares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"

namespace {

// Seeded table of quantities: variables x samples, every value positive.
class Table {
 public:
  Table(unsigned variables, unsigned samples) : variables_(variables), samples_(samples), v_(variables * samples) {}
  double& at(unsigned v, unsigned s) { return v_[v * samples_ + s]; }
  double at(unsigned v, unsigned s) const { return v_[v * samples_ + s]; }
  unsigned variables() const { return variables_; }
  unsigned samples() const { return samples_; }

 private:
  unsigned variables_, samples_;
  std::vector<double> v_;
};

class Lcg {
 public:
  explicit Lcg(uint64_t seed) : state_(seed) {}
  // Uniform in [0, 1).
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state_ >> 11) / double(1ULL << 53);
  }

 private:
  uint64_t state_;
};

// Quantities of spots of sizes 200 to 2200 spread uniformly by +-30 %; the first
// `informative` spots are larger in group B by a spot-specific step.
Table seeded_table(unsigned variables, unsigned groupA, unsigned groupB, unsigned informative, uint64_t seed) {
  Lcg random(seed);
  Table t(variables, groupA + groupB);
  for (unsigned v = 0; v < variables; ++v) {
    const double size = 200.0 + 2000.0 * random.next();
    const double step = v < informative ? 0.2 + 0.6 * random.next() : 0.0;
    for (unsigned s = 0; s < t.samples(); ++s)
      t.at(v, s) = size * (1.0 + (s >= groupA ? step : 0.0) + 0.6 * (random.next() - 0.5));
  }
  return t;
}

// Gaussian noise about spot sizes of 200 to 2200 (CV 15 %), nothing told
// apart by the groups. The linear generator above is not used here: draws
// that lie samples + 1 apart in its sequence are correlated enough to give
// such a table groups of its own.
Table noise_table(unsigned variables, unsigned samples, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> size(200.0, 2200.0);
  std::normal_distribution<double> spread(1.0, 0.15);
  Table t(variables, samples);
  for (unsigned v = 0; v < variables; ++v) {
    const double s0 = size(random);
    for (unsigned s = 0; s < samples; ++s) t.at(v, s) = s0 * spread(random);
  }
  return t;
}

std::unique_ptr<CPartialLeastSquares> model_of(const Table& t, unsigned groupA, int mode, int scaling = 1,
                                               unsigned components = 3, double preFilter = 0.0) {
  auto model = std::make_unique<CPartialLeastSquares>(groupA, t.samples() - groupA, t.variables());
  model->mSetValidationMode(mode);
  model->mSetPreFilter(preFilter);
  model->mSetScaling(scaling);
  model->mSetComponentCount(components);
  for (unsigned v = 0; v < t.variables(); ++v) {
    for (unsigned s = 0; s < t.samples(); ++s) model->mSetValue(v, s, t.at(v, s));
    model->mSetVariableId(v, int(100 + v));
  }
  model->mCompute();
  return model;
}

// The table's values sample by sample, each after a blank.
void put_values(std::ostream& input, const Table& t) {
  for (unsigned s = 0; s < t.samples(); ++s)
    for (unsigned v = 0; v < t.variables(); ++v) input << ' ' << t.at(v, s);
}

pyrun::RunStatus sklearn(const char* mode, const std::string& input, std::string* output, std::string* why) {
  return pyrun::run(pyrun::source_file("analysis/tests/pls_sklearn.py"), mode, input, output, why);
}

std::vector<double> sample_values(const Table& t, unsigned s) {
  std::vector<double> values(t.variables());
  for (unsigned v = 0; v < t.variables(); ++v) values[v] = t.at(v, s);
  return values;
}

double largest_magnitude(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// On all samples with three components the model is scikit-learn's
// PLSRegression of the -1/+1 response on autoscaled variables.
TEST(PartialLeastSquares, SingleFitEqualsScikitLearn) {
  struct Case {
    unsigned variables, groupA, groupB, informative;
  };
  const Case cases[] = {{40, 6, 6, 8}, {25, 4, 7, 3}, {300, 10, 10, 30}, {12, 2, 3, 2}};
  std::ostringstream input;
  input.precision(17);
  std::vector<Table> tables;
  for (const Case& c : cases) {
    tables.push_back(seeded_table(c.variables, c.groupA, c.groupB, c.informative, 7 + c.variables));
    const Table& t = tables.back();
    input << t.samples() << ' ' << t.variables() << " 3";
    put_values(input, t);
    for (unsigned s = 0; s < t.samples(); ++s) input << (s < c.groupA ? " -1" : " 1");
    input << '\n';
  }
  std::string output, why;
  const auto status = sklearn("fit", input.str(), &output, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream lines(output);
  for (size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(i);
    const Table& t = tables[i];
    auto model = model_of(t, cases[i].groupA, CMultivariateStatistics::kSingleFit);
    ASSERT_EQ(model->mGetVariableCount(), int(t.variables())) << "the filter keeps every spread variable";
    ASSERT_EQ(model->mGetUsedComponentCount(), 3u);
    std::string coefficientLine, predictionLine;
    ASSERT_TRUE(std::getline(lines, coefficientLine) && std::getline(lines, predictionLine));
    std::istringstream cs(coefficientLine), ps(predictionLine);
    std::vector<double> expected(t.variables() + 1), predicted(t.samples());
    for (double& x : expected) cs >> x;
    for (double& x : predicted) ps >> x;
    const std::vector<double>& coefficients = model->mGetCoefficients();
    ASSERT_EQ(coefficients.size(), expected.size());
    const double scale = largest_magnitude(expected);
    for (size_t j = 0; j < expected.size(); ++j) EXPECT_NEAR(coefficients[j], expected[j], 1e-6 * scale) << j;
    for (unsigned s = 0; s < t.samples(); ++s)
      EXPECT_NEAR(model->mPredict(sample_values(t, s)), predicted[s], 1e-6 * std::fabs(predicted[s])) << s;
  }
}

// A cross-validation refits every fold from its training samples alone:
// their filter (the t-test prefilter included), their scaling and their
// response mean. Checked against scikit-learn refitted fold by fold. On
// pure noise a t-test on all samples picks the spots that happen to
// separate the groups, left-out samples included, and a validation of the
// fits on those spots says nearly 100 %; refitted, it says whatever twelve
// samples of noise give.
TEST(PartialLeastSquares, CrossValidationRefitsEachFoldLikeScikitLearn) {
  struct Case {
    const char* name;
    unsigned variables, groupA, groupB, informative;
    double preFilter;
    uint64_t seed;
  };
  const Case cases[] = {{"noise only, prefiltered", 200, 6, 6, 0, 0.10, 31},
                        {"informative spots", 60, 10, 10, 12, 0.0, 5},
                        {"unequal groups, prefiltered", 80, 4, 7, 10, 0.10, 41},
                        {"a few informative among noise, prefiltered", 150, 8, 8, 6, 0.10, 47}};
  std::ostringstream input;
  input.precision(17);
  std::vector<Table> tables;
  for (const Case& c : cases) {
    tables.push_back(c.informative ? seeded_table(c.variables, c.groupA, c.groupB, c.informative, c.seed)
                                   : noise_table(c.variables, c.groupA + c.groupB, c.seed));
    const Table& t = tables.back();
    input << t.samples() << ' ' << t.variables() << " 3 " << c.groupA << ' ' << c.preFilter;
    put_values(input, t);
    input << '\n';
  }
  std::string output, why;
  const auto status = sklearn("cv", input.str(), &output, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream lines(output);
  for (size_t i = 0; i < tables.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Table& t = tables[i];
    auto model = model_of(t, c.groupA, CMultivariateStatistics::kCrossValidateLeaveOneOut, 1, 3, c.preFilter);
    std::string predictionLine, validLine;
    ASSERT_TRUE(std::getline(lines, predictionLine) && std::getline(lines, validLine));
    std::istringstream ps(predictionLine);
    const std::vector<double>& predictions = model->mGetPredictions();
    ASSERT_EQ(predictions.size(), t.samples());
    for (unsigned s = 0; s < t.samples(); ++s) {
      double expected = 0.0;
      ps >> expected;
      EXPECT_NEAR(predictions[s], expected, 1e-7) << "sample " << s;
    }
    EXPECT_NEAR(model->mGetValidPercent(), std::stod(validLine), 1e-9);
  }
}

// The filter as written keeps a variable whose mean-relative spread of the
// mean (root of the squared deviations over n, over the mean) reaches 2 %.
TEST(PartialLeastSquares, VariableFilter) {
  // Twenty values alternating around 100 with a sample coefficient of
  // variation of 4.6 % and 9.5 %, then rows the filter must drop.
  auto alternating = [](double cv) {
    std::vector<double> row(20);
    const double deviation = cv * std::sqrt(19.0 / 20.0);
    for (unsigned k = 0; k < 20; ++k) row[k] = 100.0 * (1.0 + (k % 2 ? deviation : -deviation));
    return row;
  };
  auto sample_cv = [](const std::vector<double>& x) {
    double mean = 0.0, d = 0.0;
    for (double v : x) mean += v / double(x.size());
    for (double v : x) d += (v - mean) * (v - mean);
    return std::sqrt(d / double(x.size() - 1)) / mean;
  };
  struct Case {
    const char* what;
    std::vector<double> row;
    bool kept;
  };
  std::vector<double> nearMean(20, 100.0), zerosButOne(20, 0.0), fewNear = alternating(0.3);
  for (unsigned k = 0; k < 20; ++k) nearMean[k] += (k % 3) * 0.6;
  // The natural logarithms of percent volumes below 1 % lie below 0: their
  // spread counts against the mean's size, not its sign.
  std::vector<double> logPercents(20), negativeNearMean(20);
  for (unsigned k = 0; k < 20; ++k) {
    logPercents[k] = std::log(0.05 + 0.02 * k);
    negativeNearMean[k] = -nearMean[k];
  }
  zerosButOne[4] = 50.0;
  fewNear[0] = fewNear[1] = 100.5;
  const Case cases[] = {
      {"sample CV 4.6 %", alternating(0.046), false},
      {"sample CV 9.5 %", alternating(0.095), true},
      {"all within 2 % of the mean", nearMean, false},
      {"all zero but one", zerosButOne, false},
      {"two values near the mean", fewNear, true},
      {"logarithms below 0 that spread", logPercents, true},
      {"below 0, all within 2 % of the mean", negativeNearMean, false},
  };
  EXPECT_NEAR(sample_cv(cases[0].row), 0.046, 1e-12);
  EXPECT_NEAR(sample_cv(cases[1].row), 0.095, 1e-12);
  CPartialLeastSquares model(10, 10, std::size(cases));
  model.mSetValidationMode(CMultivariateStatistics::kSingleFit);
  for (unsigned v = 0; v < std::size(cases); ++v)
    for (unsigned s = 0; s < 20; ++s) model.mSetValue(v, s, cases[v].row[s]);
  model.mCompute();
  for (unsigned v = 0; v < std::size(cases); ++v) EXPECT_EQ(!model.mIsExcluded(v), cases[v].kept) << cases[v].what;
}

// With two samples a variable survives only when both values are non-zero
// and they differ by about 5.66 % of their mean or more.
TEST(PartialLeastSquares, TwoSampleFilter) {
  struct Case {
    double a, b;
    bool kept;
  };
  const Case cases[] = {{100.0, 105.5, false}, {100.0, 106.0, true}, {106.0, 100.0, true},
                        {0.0, 50.0, false},    {50.0, 0.0, false},   {100.0, 100.0, false}};
  CPartialLeastSquares model(1, 1, std::size(cases));
  model.mSetValidationMode(CMultivariateStatistics::kSingleFit);
  for (unsigned v = 0; v < std::size(cases); ++v) {
    model.mSetValue(v, 0, cases[v].a);
    model.mSetValue(v, 1, cases[v].b);
  }
  model.mCompute();
  for (unsigned v = 0; v < std::size(cases); ++v)
    EXPECT_EQ(!model.mIsExcluded(v), cases[v].kept) << cases[v].a << " " << cases[v].b;
  // Two samples hold one component: the fit stops there, finite.
  EXPECT_EQ(model.mGetUsedComponentCount(), 1u);
  for (double c : model.mGetCoefficients()) EXPECT_TRUE(std::isfinite(c));
}

TEST(PartialLeastSquares, CriticalValuesAndFolds) {
  struct Critical {
    unsigned samples;
    int level;
    double value;
  };
  // SciPy's t.isf of half the level at samples - 1 degrees of freedom: the
  // exact quantile for every count, where a table of rows 1-5, 10, 15, 20
  // and 25 gave 9 degrees the row of 5 (2.571 for 2.262).
  const Critical critical[] = {{2, 0, 6.313751514800938}, {2, 3, 63.65674116287404},  {7, 1, 2.446911848791681},
                               {8, 1, 2.3646242510103},   {10, 1, 2.262157162740992}, {11, 2, 2.7637694574478893},
                               {12, 1, 2.200985160082949}, {20, 1, 2.0930240544082634}, {30, 3, 2.756385903670335},
                               {30, 0, 1.6991270265334977}, {6, 4, 0.0}, {6, -1, 0.0}, {1, 1, 0.0}};
  for (const Critical& c : critical) {
    CPartialLeastSquares model(1, c.samples - 1, 1);
    EXPECT_NEAR(model.mGetCriticalValue(c.level), c.value, 1e-8 * c.value) << c.samples << " samples, level "
                                                                           << c.level;
  }
  struct Folds {
    unsigned samples;
    bool leaveOneOut;
    unsigned size, count;
  };
  const Folds folds[] = {{30, false, 2, 15}, {23, false, 2, 11}, {7, false, 1, 7}, {20, false, 1, 20},
                         {45, false, 3, 15}, {12, true, 1, 12}};
  for (const Folds& f : folds) {
    const auto layout = CMultivariateStatistics::mFoldLayout(f.samples, f.leaveOneOut);
    EXPECT_EQ(layout.size, f.size) << f.samples;
    EXPECT_EQ(layout.count, f.count) << f.samples;
  }
}

TEST(PartialLeastSquares, JackknifeT) {
  // Pseudo-values 2 * 3 - 1 * {2, 4} = {4, 2}: mean 3, variance
  // (20 - 36 / 2) / 2 / 1 = 1.
  EXPECT_NEAR(CMultivariateStatistics::mJackknifeT(3.0, {2.0, 4.0}), 3.0, 1e-12);
  // Pseudo-values 3 - 2 * {1, 1.5, 2.5} = {1, 0, -2}: mean 1 / 3, variance
  // (5 - 1 / 3) / 3 / 2.
  EXPECT_NEAR(CMultivariateStatistics::mJackknifeT(1.0, {1.0, 1.5, 2.5}), (1.0 / 3.0) / std::sqrt((5.0 - 1.0 / 3.0) / 6.0),
              1e-12);
  EXPECT_EQ(CMultivariateStatistics::mJackknifeT(3.0, {3.0}), 0.0) << "below two folds";
  EXPECT_EQ(CMultivariateStatistics::mJackknifeT(0.0, {0.0, 0.0, 0.0}), 0.0) << "no variance, zero mean";
  EXPECT_EQ(CMultivariateStatistics::mJackknifeT(2.0, {2.0, 2.0, 2.0}), std::numeric_limits<double>::infinity())
      << "no variance, non-zero mean";
}

TEST(PartialLeastSquares, SettingsAndEdgeCases) {
  CPartialLeastSquares four(2, 2, 3);
  four.mSetComponentCount(10);
  EXPECT_EQ(four.mGetComponentCount(), 4u);
  EXPECT_EQ(CPartialLeastSquares(1, 1, 3).mGetDefaultDimension(), 2);
  EXPECT_EQ(four.mGetDefaultDimension(), 3);

  CPartialLeastSquares mixed(2, 3, 1);
  EXPECT_NEAR(mixed.mGetResponseMean(), 0.2, 1e-15);
  EXPECT_NEAR(mixed.mGetResponse()[0], -1.2, 1e-15);
  EXPECT_NEAR(mixed.mGetResponse()[4], 0.8, 1e-15);

  // Unusable counts leave an empty, harmless model.
  CPartialLeastSquares empty(0, 4, 5);
  empty.mSetValue(0, 0, 1.0);
  empty.mCompute();
  EXPECT_EQ(empty.mGetVariableCount(), 0);
  EXPECT_EQ(empty.mGetVariableImportance(0, 0, false), 0.0);
  EXPECT_EQ(empty.mPredict({}), 0.0);
  EXPECT_EQ(empty.mGetVariableId(0), 0);

  // A single fit: no t statistics, no valid percent; one component's
  // coefficients follow the first weight vector.
  const Table t = seeded_table(15, 5, 5, 4, 3);
  auto single = model_of(t, 5, CMultivariateStatistics::kSingleFit, 1, 1);
  EXPECT_EQ(single->mGetValidPercent(), 0.0);
  std::vector<double> loadings(single->mGetVariableCount());
  ASSERT_EQ(single->mGetComponentLoadings(0, loadings), 1);
  const std::vector<double>& b = single->mGetScaledCoefficients();
  ASSERT_EQ(single->mGetVariableCount(), int(t.variables()));
  for (unsigned v = 0; v < t.variables(); ++v) {
    EXPECT_EQ(single->mGetVariableImportance(v, 0, true), 0.0);
    EXPECT_NEAR(std::fabs(b[v]) / loadings[v], std::fabs(b[0]) / loadings[0], 1e-9);
  }
  EXPECT_EQ(single->mGetVariableId(3), 103);

  // Centred only: raw values at the rows' means predict the response mean.
  auto centred = model_of(t, 5, CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kScaleCentre);
  std::vector<double> means(t.variables(), 0.0);
  for (unsigned v = 0; v < t.variables(); ++v)
    for (unsigned s = 0; s < t.samples(); ++s) means[v] += t.at(v, s) / t.samples();
  EXPECT_NEAR(centred->mPredict(means), centred->mGetResponseMean(), 1e-9);
  EXPECT_EQ(centred->mPredict({1.0}), 0.0) << "a size that is not the variable count";
}

// The importance without confidence values is the coefficient on the scaled
// values: a spot a thousand times larger than an identical one ranks the
// same, where the coefficient on raw values would be a thousand times less.
TEST(PartialLeastSquares, ImportanceIgnoresSpotSize) {
  Table t = seeded_table(20, 6, 6, 5, 11);
  for (unsigned s = 0; s < t.samples(); ++s) t.at(1, s) = 1000.0 * t.at(0, s);
  auto model = model_of(t, 6, CMultivariateStatistics::kSingleFit);
  EXPECT_GT(model->mGetVariableImportance(0, 0, false), 0.0);
  EXPECT_NEAR(model->mGetVariableImportance(1, 0, false), model->mGetVariableImportance(0, 0, false), 1e-12);
  EXPECT_NEAR(model->mGetCoefficients()[1] * 1000.0, model->mGetCoefficients()[0], 1e-9);
  // Squared cosines lie in 0..1; the flag with a component asks nothing.
  const double cosine = model->mGetVariableImportance(0, 1, false);
  EXPECT_GT(cosine, 0.0);
  EXPECT_LE(cosine, 1.0);
  EXPECT_EQ(model->mGetVariableImportance(0, 1, true), 0.0);
  EXPECT_EQ(model->mGetVariableImportance(0, 4, false), 0.0);
}

// A data set of lower rank than the components asked ends the fit at its
// last usable component, with finite coefficients and predictions.
TEST(PartialLeastSquares, StopsAtLastUsableComponent) {
  // Every row is one of two patterns: centred and scaled, the table has
  // rank 2.
  Table t(10, 8);
  for (unsigned v = 0; v < 10; ++v)
    for (unsigned s = 0; s < 8; ++s) t.at(v, s) = (v % 2 ? 100.0 + 10.0 * s : 300.0 - 7.0 * s * s) * (1 + v);
  for (int mode : {CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kCrossValidateLeaveOneOut}) {
    auto model = model_of(t, 4, mode);
    EXPECT_EQ(model->mGetUsedComponentCount(), 2u) << mode;
    for (double c : model->mGetCoefficients()) EXPECT_TRUE(std::isfinite(c)) << mode;
    for (double p : model->mGetPredictions()) EXPECT_TRUE(std::isfinite(p)) << mode;
    for (unsigned s = 0; s < 8; ++s) EXPECT_TRUE(std::isfinite(model->mPredict(sample_values(t, s))));
  }
}

TEST(PartialLeastSquares, CrossValidation) {
  const Table t = seeded_table(60, 10, 10, 12, 5);
  auto loo = model_of(t, 10, CMultivariateStatistics::kCrossValidateLeaveOneOut);
  EXPECT_GE(loo->mGetValidPercent(), 90.0);
  // Informative spots carry the largest t statistics.
  double informative = 0.0, noise = 0.0;
  for (unsigned v = 0; v < 60; ++v)
    (v < 12 ? informative : noise) += loo->mGetVariableImportance(v, 0, true) / (v < 12 ? 12 : 48);
  EXPECT_GT(informative, 3.0 * noise);

  // K-fold over 30 samples (fold size 2): the first fold leaves out both
  // group-A samples, keeps one group only and is skipped; the others
  // predict about the response, mean included.
  const Table k = seeded_table(40, 2, 28, 10, 9);
  auto kfold = model_of(k, 2, CMultivariateStatistics::kCrossValidateKFold);
  const auto& predictions = kfold->mGetPredictions();
  EXPECT_EQ(predictions[0], 0.0);
  EXPECT_EQ(predictions[1], 0.0);
  double meanPrediction = 0.0;
  for (unsigned s = 2; s < 30; ++s) meanPrediction += predictions[s] / 28.0;
  // Group B's centred response is 1 - 26 / 30; its predictions centre on 1.
  EXPECT_NEAR(meanPrediction, 1.0, 0.3);
}

TEST(PartialLeastSquares, IterativeSelection) {
  const Table t = seeded_table(400, 10, 10, 60, 21);
  auto model = model_of(t, 10, CMultivariateStatistics::kSelectLeaveOneOut);
  ASSERT_GE(model->mGetSelectionIterations(), 1);
  EXPECT_GT(model->mGetValidPercent(), 90.0);
  unsigned informativeLeft = 0, noiseLeft = 0;
  for (unsigned v = 0; v < 400; ++v)
    if (model->mGetVariableImportance(v, 0, true) > model->mGetCriticalValue(1)) ++(v < 60 ? informativeLeft : noiseLeft);
  EXPECT_GT(informativeLeft, 30u);
  EXPECT_LT(noiseLeft, informativeLeft);
  // A second computation starts from the raw table and gives the same.
  const std::vector<double> first = model->mGetCoefficients();
  model->mCompute();
  EXPECT_EQ(model->mGetCoefficients(), first);
}

TEST(PartialLeastSquares, ImportanceCutoff) {
  const Table t = seeded_table(30, 5, 5, 6, 13);
  auto model = model_of(t, 5, CMultivariateStatistics::kSingleFit);
  std::vector<double> importances;
  for (unsigned v = 0; v < 30; ++v) importances.push_back(model->mGetVariableImportance(v, 0, false));
  std::sort(importances.begin(), importances.end());
  EXPECT_EQ(model->mGetImportanceCutoff(0.5), importances[14]);
  EXPECT_EQ(model->mGetImportanceCutoff(1.0), importances[29]);
  // Nothing retained: no importance is positive, and no spot reaches the
  // cutoff.
  Table flat(4, 10);
  for (unsigned v = 0; v < 4; ++v)
    for (unsigned s = 0; s < 10; ++s) flat.at(v, s) = 100.0 + 0.1 * s;
  auto none = model_of(flat, 5, CMultivariateStatistics::kSingleFit);
  EXPECT_EQ(none->mGetVariableCount(), 0);
  EXPECT_EQ(none->mGetImportanceCutoff(0.5), std::numeric_limits<double>::infinity());
}

TEST(PartialLeastSquares, LogTransform) {
  double values[] = {0.0, 2.0, 4.0, -1.0, 0.5};
  CMultivariateStatistics::mLogTransform(values, 5);
  const double expected[] = {std::log(0.5), std::log(2.0), std::log(4.0), std::log(0.5), std::log(0.5)};
  for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(values[k], expected[k]) << k;
  double none[] = {0.0, -2.0};
  CMultivariateStatistics::mLogTransform(none, 2);
  EXPECT_EQ(none[0], 0.0);
  EXPECT_EQ(none[1], 0.0);
}

// The report files go only into the output folder, replacing the old ones
// only once complete; every failure names what failed.
TEST(PartialLeastSquares, ReportFiles) {
  const Table t = seeded_table(6, 2, 2, 2, 17);
  auto model = model_of(t, 2, CMultivariateStatistics::kCrossValidateLeaveOneOut, 1, 2);
  std::string error;
  EXPECT_FALSE(model->mWriteReport(&error));
  EXPECT_EQ(error, "No output folder is set for the report files.");
  EXPECT_FALSE(path_exists(CPartialLeastSquares::kScoreFileName));

  TempDir dir("pls");
  model->mSetOutputFolder(dir.path("missing"));
  EXPECT_FALSE(model->mWriteReport(&error));
  EXPECT_NE(error.find(dir.path("missing/pls_score.xls")), std::string::npos) << error;

  model->mSetOutputFolder(dir.root());
  ASSERT_TRUE(model->mWriteReport(&error)) << error;
  const std::string scores = read_file_text(dir.path("pls_score.xls"));
  std::istringstream scoreLines(scores);
  std::string line;
  for (unsigned s = 0; s < 4; ++s) {
    ASSERT_TRUE(std::getline(scoreLines, line));
    std::vector<double> expected(2);
    model->mGetSampleScores(s, expected);
    char text[64];
    std::snprintf(text, sizeof text, "%s\t%g\t%g", s < 2 ? "A" : "B", expected[0], expected[1]);
    EXPECT_EQ(line, text);
  }
  EXPECT_FALSE(std::getline(scoreLines, line));
  std::istringstream ranking(read_file_text(dir.path("ssp_pls.txt")));
  double previous = std::numeric_limits<double>::infinity();
  unsigned lines = 0;
  int id = 0;
  double importance = 0.0;
  while (ranking >> id >> importance) {
    ++lines;
    EXPECT_LE(importance, previous);
    previous = importance;
    EXPECT_GE(id, 100);
    EXPECT_NEAR(importance, model->mGetVariableImportance(unsigned(id - 100), 0, true), 1e-5 * importance + 1e-9);
  }
  EXPECT_EQ(lines, 6u);

  // A save that fails keeps the previous files.
  file_inject_replace_failures(1);
  EXPECT_FALSE(model->mWriteReport(&error));
  file_inject_replace_failures(0);
  EXPECT_EQ(read_file_text(dir.path("pls_score.xls")), scores);
}

}  // namespace

namespace {

// The stop check is asked before every fold, with counts that rise within
// the total it names (a selection's rounds of folds, or one round); a true
// answer stops the computation, and a model without a check runs through.
TEST(PartialLeastSquares, TheStopCheckIsAskedFoldByFoldAndStops) {
  const unsigned groupA = 6, groupB = 6;
  const Table t = seeded_table(30, groupA, groupB, 8, 17);
  struct Case {
    int mode;
    unsigned total;
  } cases[] = {{CMultivariateStatistics::kSelectLeaveOneOut,
                unsigned(CMultivariateStatistics::kSelectionIterations) * (groupA + groupB)},
               {CMultivariateStatistics::kCrossValidateLeaveOneOut, groupA + groupB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    for (const unsigned stopAt : {0u, 3u}) {
      CPartialLeastSquares model(groupA, groupB, t.variables());
      model.mSetValidationMode(c.mode);
      model.mSetComponentCount(3);
      for (unsigned v = 0; v < t.variables(); ++v)
        for (unsigned s = 0; s < t.samples(); ++s) model.mSetValue(v, s, t.at(v, s));
      std::vector<unsigned> asked;
      model.mSetStopCheck([&](unsigned done, unsigned total) {
        EXPECT_EQ(total, c.total);
        EXPECT_LT(done, total);
        if (!asked.empty()) {
          EXPECT_GT(done, asked.back());
        }
        asked.push_back(done);
        return stopAt > 0 && asked.size() == stopAt;
      });
      if (stopAt > 0) {
        EXPECT_THROW(model.mCompute(), CTLCanceledException);
        EXPECT_EQ(asked.size(), stopAt);
      } else {
        model.mCompute();
        EXPECT_GE(asked.size(), std::size_t(groupA + groupB));
      }
    }
  }
}

}  // namespace
