// Least-squares straight lines, filling of missing values in short series,
// and the slope of a sliding least-squares line (a smoothed derivative).
// All return 0 on success and -1 on failure.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

// Slope and intercept of y = slope * x + intercept; correlation may be null.
// Coincident x give the largest float as slope, intercept 0 and -1.
int linear_fit_f(const float* x, const float* y, unsigned n, double* slope, double* intercept,
                 double* correlation);
int linear_fit_ff(const float* x, const float* y, unsigned n, float* slope, float* intercept);
int linear_fit_pairs(const std::vector<std::pair<float, float>>& points, double* slope,
                     double* intercept, double* correlation);

// Fills runs of values equal to missing between present values linearly;
// with extrapolate, also the ends, along the line fitted to the present
// values. -1 when count <= 0 or nothing is present (all values become 0).
int interpolate_f(float* values, int count, float missing, int extrapolate);

// slopes[j] = slope of the least-squares line through the window of n
// samples j - (n-1)/2 .. j + n/2; the ends repeat the nearest full window.
// A window shorter than 2 or longer than the series has no slope: the
// slopes are set to 0 and the result is -1.
int sliding_slope_f(float* slopes, const float* values, int count, int n);
int sliding_slope_s(float* slopes, const uint16_t* values, int count, int n);
// The local slope of a calibration curve at every index: the sliding
// least-squares slope over a window centred on the index, the ends taking
// the nearest computed slope.
int curve_local_slope(float* result, const float* curve, int count, int window);
