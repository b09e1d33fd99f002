// Standards of known quantity and the standard curve built from them,
// optionally on logarithmic axes.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "numerics/regression.h"

class CStandard {
 public:
  // Curve kinds, in the order of the program's name table of kinds.
  enum { eLinear = 0, eQuadratic, eCubic, eLogistic, ePointToPoint, eCubicSpline, eElderSouthern };

  CStandard() = default;
  CStandard(const CStandard& other) = default;
  virtual ~CStandard() = default;
  virtual CStandard& operator=(const CStandard& other);

  void mAddPoint(double x, double y);
  void mClearPoints();
  // Copies the points out in their order; both arrays hold mCount() values.
  void mGetPoints(double* x, double* y) const;
  int mCount() const { return static_cast<int>(m_x.size()); }

  // The name of a kind ("Linear" ... "Elder Southern"), null outside 0 to 6.
  static const char* mKindName(int kind);

  std::vector<double> m_x;
  std::vector<double> m_y;
  int32_t m_kind = 0;
  int32_t m_xLogarithmic = 0;
  int32_t m_yLogarithmic = 0;
  uint8_t m_throughOrigin = 0;
};

class CInterpolate {
 public:
  // The standard must outlive this object.
  explicit CInterpolate(const CStandard& standard);
  CInterpolate(const CInterpolate&) = delete;
  CInterpolate& operator=(const CInterpolate&) = delete;
  virtual ~CInterpolate();

  // False without a code when there is no regression (a kind outside 0 to 6).
  bool mIsFitted(int* code = nullptr) const;
  bool mEvaluate(double x, double& y) const;
  // count points of the curve from from to to; a point the curve cannot give
  // gets y = 0.
  void mSampleCurve(double* xs, double* ys, int count, double from, double to, double& smallestY,
                    double& largestY) const;
  virtual char* mEquationText(const char* xName, const char* yName, char* buffer, int size) const;

  int mPointsUsed() const { return m_pointsUsed; }
  CRegression* mRegression() const { return m_regression.get(); }

 private:
  int32_t m_pointsUsed = 0;
  const CStandard& m_standard;
  std::unique_ptr<CRegression> m_regression;
};
