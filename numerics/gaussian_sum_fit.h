// Levenberg-Marquardt fit of a sum of two-dimensional Gaussians over one
// shared offset, on a window of pixels:
//   model(X, Y) = b + sum_k h_k exp(-((X - x_k) / sx_k)^2 - ((Y - y_k) / sy_k)^2)
// with every component's centre, widths (1/e distances) and height fitted at
// once, so that the parameters of spots that overlap are found together
// rather than one after the other.
//
// Each component is separable, so its values and derivatives are products
// of tables along the window's columns and rows; a component counts only
// inside its reach (3.5 widths each way), where exp(-12) leaves nothing to
// see. The damped normal equations are solved by a Cholesky factorisation.
#pragma once
#include <vector>

struct GaussianComponent {
  double x = 0, y = 0;    // centre, in the window's coordinates
  double sx = 0, sy = 0;  // 1/e widths
  double h = 0;           // height above the offset
  double widest = 0;      // the widest either width may become; 0: the limits' widest
};

// The data: nx * ny values row by row; column i lies at x0 + i, row j at
// y0 + j. Weights, when given, are per pixel (inverse variances); the fit is
// then weighted and its chi-square in those units.
struct GaussianSumWindow {
  const double* data = nullptr;
  const double* weights = nullptr;
  int nx = 0, ny = 0;
  double x0 = 0, y0 = 0;
};

struct GaussianSumLimits {
  double min_sigma = 0.6, max_sigma = 30;
  int max_iterations = 30;
  // A step below these (window units; fraction of a width) ends the fit.
  double position_tolerance = 0.004, width_tolerance = 0.004;
  bool fit_offset = true;
  // A component's centre stays this far inside the window.
  double inner_margin = 0;
  // A step that lowers the chi-square by less than this (in its units)
  // ends the fit: 0 leaves only the tolerances above.
  double least_drop = 0;
};

struct GaussianSumOutcome {
  bool converged = false;
  int iterations = 0;
  double chisq = 0;  // sum of (weighted) squared residuals at the result
};

// Work storage reused from fit to fit.
class GaussianSumWork {
 public:
  std::vector<double> ex, ux, wx, ey, vy, zy;  // per component, per column / row
  std::vector<int> colFrom, colTo, rowFrom, rowTo;
  std::vector<double> jac;
  std::vector<int> jacIndex;
  // The separable evaluation's column and row functions, their sums of
  // products, the data's projections and the parameters' terms.
  std::vector<double> F, G, SX, SY, P, coef;
  std::vector<double> values;  // the model over the window, for its chi-square
  std::vector<int> pa, pb, pm;
  // The data's sum and sum of squares, for the window they were taken of.
  const double* sumsOf = nullptr;
  int sumsNx = 0, sumsNy = 0;
  double dsum = 0, d2 = 0;
};

// The model's value at every pixel of the window (nx * ny values, row by
// row), the offset included.
void gaussian_sum_values(const GaussianSumWindow& window, const std::vector<GaussianComponent>& components,
                         double offset, GaussianSumWork& work, double* out);

// The chi-square of the components and offset on the window.
double gaussian_sum_chisq(const GaussianSumWindow& window, const std::vector<GaussianComponent>& components,
                          double offset, GaussianSumWork& work);

// Fits the components (the first guesses) and the offset; they receive the
// best values reached. Heights stay above zero, widths within the limits and
// centres inside the window: a step that would leave them stops at their
// edge, and a parameter at its edge that the gradient pushes beyond it is
// held there while the step is solved for the others. With no component,
// only the offset is fitted.
GaussianSumOutcome fit_gaussian_sum(const GaussianSumWindow& window, std::vector<GaussianComponent>& components,
                                    double* offset, const GaussianSumLimits& limits, GaussianSumWork& work);
