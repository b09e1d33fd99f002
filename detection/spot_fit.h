// Levenberg-Marquardt fit of one spot's two-dimensional Gaussian
// h exp(-((X - x) / sx)^2 - ((Y - y) / sy)^2) + b on its own pixels, with the
// fitted Gaussians of its neighbours taken off first.
//
// The model is separable, so every sum the fit needs (the curvature matrix,
// the gradient, the chi-square) factors into sums along the window's columns
// and rows: one iteration costs three multiply-adds per pixel and one
// exponential per column and per row. The damped normal equations (six
// unknowns) are solved on the stack by elimination with partial pivoting.
//
// Positions are in pixels of the image the fit reads, the centre of pixel i
// at i + 0.5; widths are the 1/e distances; h and b are in the image's values.
#pragma once
#include <cstdint>
#include <vector>

struct GaussianSpot {
  double x = 0, y = 0;    // centre
  double sx = 0, sy = 0;  // 1/e widths
  double h = 0;           // height above the local offset
  double b = 0;           // local offset under the spot
  double volume() const { return 3.14159265358979323846 * h * sx * sy; }
};

// A float image with its row stride; row 0 is the first row in memory.
struct SpotFitPlane {
  float* data = nullptr;
  int width = 0, height = 0;
  float* row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * width; }
};

struct SpotFitLimits {
  double min_sigma = 0.6, max_sigma = 30;
  double window_sigmas = 2.2;  // half window in widths of the first guess
  int min_half_window = 3, max_half_window = 40;
  int max_iterations = 20;
  // A step smaller than these (pixels; fraction of the width) ends the fit.
  double position_tolerance = 0.003, width_tolerance = 0.002;
  // A step that lowers the chi-square by less than this (image values
  // squared) ends the fit too: 0 leaves only the tolerances.
  double least_drop = 0;
  bool fit_offset = true;
};

struct SpotFitOutcome {
  bool converged = false;
  int iterations = 0;  // steps tried
  double rms = 0;         // residual per pixel
  int pixels = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // window, inclusive
};

// Work storage of the fits of one image: the window's data and the separable
// tables, sized once for the largest window and reused spot after spot.
class SpotFitBuffers {
 public:
  // For windows up to (2 max_half_window + 1) pixels on a side.
  explicit SpotFitBuffers(int max_half_window = 40);
  int mMaxSide() const { return m_maxSide; }

  std::vector<double> data;  // window pixels, row by row
  std::vector<double> ex, ux, ey, vy;
  std::vector<double> eu, euu;  // e u and e u^2 along the window's columns
  std::vector<double> rowSums;  // four sums per window row

 private:
  int m_maxSide = 0;
};

// Adds sign times the spot's Gaussian (without its offset) into the plane,
// out to `reach` widths.
void spot_model_add(const SpotFitPlane& plane, const GaussianSpot& spot, double sign,
                    double reach = 3.5);

// Fits the spot on `image` minus `model` (the sum of the fitted Gaussians),
// where `in_model` says whether `model` holds this spot's own current
// Gaussian (it is then put back for the fit's data). The spot holds the first
// guess and receives the best parameters the fit reached (converged says
// whether its steps became small); when nothing could be fitted it is left
// as it was. A step to a height of zero or below is refused, so no quantity
// is ever made from a zero height.
SpotFitOutcome fit_gaussian_spot(const SpotFitPlane& image, const SpotFitPlane* model,
                                 bool in_model, GaussianSpot& spot, SpotFitBuffers& buffers,
                                 const SpotFitLimits& limits);
