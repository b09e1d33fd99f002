// The four-parameter logistic standard curve y = (A - D) / (1 + (x/C)^B) + D,
// fitted by iteratively reweighted least squares.
#pragma once
#include "numerics/regression.h"

class CLogisticRegression : public CRegression {
 public:
  CLogisticRegression(const double* x, const double* y, int n);
  void mGetCoefficients(double* out) const override;  // A, B, C, D
  bool mInvert(double y, double& x) override;
  bool mEvaluate(double x, double& y) const override;
  char* mEquationText(const char* xName, const char* yName, char* buffer, int size) const override;

 private:
  bool mFit(const double* x, const double* y, int n);

  double m_a = 0, m_b = 0, m_c = 0, m_d = 0;
};
