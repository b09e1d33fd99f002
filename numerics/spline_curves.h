// Standard curves through the standards themselves: straight lines between
// neighbours, and a cubic spline. Both need y strictly monotonic in x.
#pragma once
#include <vector>

#include "numerics/regression.h"

class CLocalRegression : public CRegression {
 public:
  char* mEquationText(const char* xName, const char* yName, char* buffer, int size) const override;
  // The segment whose y range holds y; code 6 and the end segment beyond the
  // ends, 0 when not fitted or not monotonic.
  int mFindSegment(double y);

  bool mIsMonotonic() const { return m_monotonic; }
  bool mIsIncreasing() const { return m_increasing; }

 protected:
  CLocalRegression(const double* x, const double* y, int n);

  std::vector<double> m_x;  // sorted ascending
  std::vector<double> m_y;
  bool m_monotonic = true;
  bool m_increasing = false;
};

class CPiecewiseLinearRegression : public CLocalRegression {
 public:
  CPiecewiseLinearRegression(const double* x, const double* y, int n);
  bool mInvert(double y, double& x) override;
  bool mEvaluate(double x, double& y) const override;
};

class CCubicSplineRegression : public CLocalRegression {
 public:
  static constexpr int kKnots = 96;

  // S is the smoothing value of Reinsch's procedure; 0 interpolates.
  CCubicSplineRegression(const double* x, const double* y, int n, double s = 0.0);
  bool mInvert(double y, double& x) override;
  bool mEvaluate(double x, double& y) const override;

  // Coefficients of segment i: a + b t + c t^2 + d t^3 with t = x - x_i.
  double mA(int i) const { return m_a[i]; }
  double mB(int i) const { return m_b[i]; }
  double mC(int i) const { return m_c[i]; }
  double mD(int i) const { return m_d[i]; }

 private:
  bool mSmooth();

  double m_a[kKnots] = {};
  double m_b[kKnots] = {};
  double m_c[kKnots] = {};
  double m_d[kKnots] = {};
  double m_smoothing = 0;
};
