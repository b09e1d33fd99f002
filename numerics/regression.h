// Standard curves: the regression base class with its error codes and texts,
// and the closed-form kinds (linear, quadratic, cubic, Elder-Southern).
// x is the measured value, y the quantity. Nothing here throws: a failed fit
// leaves an object that is not fitted and carries an error code.
#pragma once
#include <cstdint>

class CRegression {
 public:
  CRegression(const double* x, const double* y, int n);
  CRegression(const CRegression&) = delete;
  CRegression& operator=(const CRegression&) = delete;
  virtual ~CRegression() = default;

  virtual void mGetCoefficients(double* out) const;
  virtual bool mInvert(double y, double& x) = 0;
  virtual bool mEvaluate(double x, double& y) const = 0;
  // -1 when the kind has no goodness of fit.
  virtual double mGoodnessOfFit() const;
  virtual char* mEquationText(const char* xName, const char* yName, char* buffer,
                              int size) const = 0;

  // Empty when fitted, else the text of the error code (at most size - 1
  // characters and the terminator).
  char* mErrorText(char* buffer, int size) const;

  bool mIsFitted() const { return m_fitted; }
  int mErrorCode() const { return m_errorCode; }
  int mCount() const { return m_count; }
  double mXMin() const { return m_xMin; }
  double mXMax() const { return m_xMax; }
  double mYMin() const { return m_yMin; }
  double mYMax() const { return m_yMax; }

  static const char* mCodeText(int code);

 protected:
  // Sets code 6 for a y outside [y min, y max]; the inverse still computes.
  void mCheckYRange(double y);

  bool m_fitted = false;
  int32_t m_count = 0;
  double m_xMin = 0, m_xMax = 0;
  double m_yMin = 0, m_yMax = 0;
  int32_t m_errorCode = 0;
};

class CLinearRegression : public CRegression {
 public:
  CLinearRegression(const double* x, const double* y, int n, bool throughOrigin);
  void mGetCoefficients(double* out) const override;  // a0, a1
  bool mInvert(double y, double& x) override;
  bool mEvaluate(double x, double& y) const override;
  double mGoodnessOfFit() const override { return m_goodness; }
  char* mEquationText(const char* xName, const char* yName, char* buffer, int size) const override;

 private:
  double m_a0 = 0, m_a1 = 0;
  double m_goodness = -1;
};

class CQuadraticRegression : public CRegression {
 public:
  CQuadraticRegression(const double* x, const double* y, int n, bool flag = false);
  void mGetCoefficients(double* out) const override;  // c0, c1, c2
  bool mInvert(double y, double& x) override;
  bool mEvaluate(double x, double& y) const override;
  double mGoodnessOfFit() const override { return m_goodness; }
  char* mEquationText(const char* xName, const char* yName, char* buffer, int size) const override;

 private:
  double m_c[3] = {0, 0, 0};
  double m_goodness = -1;
  double m_meanX = 0;
};

class CCubicRegression : public CRegression {
 public:
  CCubicRegression(const double* x, const double* y, int n, bool flag = false);
  void mGetCoefficients(double* out) const override;  // c0, c1, c2, c3
  bool mInvert(double y, double& x) override;
  bool mEvaluate(double x, double& y) const override;
  double mGoodnessOfFit() const override { return m_goodness; }
  char* mEquationText(const char* xName, const char* yName, char* buffer, int size) const override;

 private:
  double m_c[4] = {0, 0, 0, 0};
  double m_goodness = -1;
  double m_meanX = 0;
};

// The hyperbola (y - Y0)(x - X0) = K.
class CElderSouthernRegression : public CRegression {
 public:
  CElderSouthernRegression(const double* x, const double* y, int n);
  // K, Y0, Y0 - K/X0, X0, -X0/K
  void mGetCoefficients(double* out) const override;
  bool mInvert(double y, double& x) override;
  bool mEvaluate(double x, double& y) const override;
  double mGoodnessOfFit() const override { return m_goodness; }
  char* mEquationText(const char* xName, const char* yName, char* buffer, int size) const override;

 private:
  double m_k = 0, m_y0 = 0, m_intercept = 0, m_x0 = 0, m_slope = 0;
  double m_goodness = 0;
};

// Solves c0 + c1 x + c2 x^2 + c3 x^3 = y for the real root nearest to near
// (the cubic inverse of the standard curves, also used by the spline).
// Returns 0 with the root, 7 when there is none, 4 on a numerical failure.
int regression_cubic_root(double c0, double c1, double c2, double c3, double y, double near,
                          double& x);

// Equation texts: a bounded printf into buffer (which is returned), and the
// sign character written before the absolute value of a signed term.
char* regression_text(char* buffer, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
char regression_sign(double value);
