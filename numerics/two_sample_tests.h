// One group's values of a spot, the pair of groups compared, and the three
// two-sample tests decided against a critical-value table.
#pragma once
#include <cstdint>
#include <vector>

#include "numerics/critical_values.h"

class CStatisticalSample : public virtual CStatEnums {
 public:
  explicit CStatisticalSample(const std::vector<float>& values);
  CStatisticalSample(const CStatisticalSample& other) = default;
  virtual ~CStatisticalSample() = default;

  double mMean() const;
  // The sample standard deviation; fewer than two values throw eUndetermined.
  double mStandardDeviation() const;

  int mCount() const { return m_count; }
  const std::vector<float>& mValues() const { return m_values; }

 private:
  std::vector<float> m_values;
  int32_t m_count = 0;
};

class CReplicateStatisticalSamplePair : public virtual CStatEnums {
 public:
  // Refuses (eUndetermined) a pair in which either sample has no values.
  CReplicateStatisticalSamplePair(const CStatisticalSample& a, const CStatisticalSample& b);
  virtual ~CReplicateStatisticalSamplePair() = default;

  double mStandardError() const;
  double mTStatistic() const;

  // These never throw: any failure inside is the result eUndetermined, and
  // so is a value that is not a number (the t-test and the Mann-Whitney
  // test take the values as given; leaving missing ones out is the
  // caller's choice).
  EResult mTTest(const CtStudentTable& table) const;
  EResult mMannWhitneyTest(const CMannWhitneyTable& table) const;
  // Pairs in which either value is not a number carry no difference: they
  // are left out (their number goes to droppedPairs), and the test needs
  // four complete pairs.
  EResult mWilcoxonTest(const CWilcoxonTable& table, int* droppedPairs = nullptr) const;

  // The smaller rank sum statistic of each rank test (U, and T of the k
  // non-zero differences of the complete pairs), for reports and tests; U
  // is not a number when a value is not.
  double mMannWhitneyU() const;
  double mWilcoxonT(int* differences = nullptr, int* droppedPairs = nullptr) const;

 private:
  bool mHoldsNaN() const;

  CStatisticalSample m_a;
  int32_t m_countA = 0;
  CStatisticalSample m_b;
  int32_t m_countB = 0;
  int32_t m_total = 0;
};

// Which tests the group sizes admit.
bool stat_ttest_sizes_ok(int a, int b);
bool stat_mannwhitney_sizes_ok(int a, int b);
bool stat_wilcoxon_sizes_ok(int a, int b);
bool stat_pls_sizes_ok(int a, int b);
