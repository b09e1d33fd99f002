// Robust locally weighted linear regression (Cleveland's LOWESS, 1979):
// tricube distance weights, bisquare robustness weights.
#pragma once

// x in non-decreasing order, n points; span f (fraction of the points in
// each local fit), nsteps robustness iterations, and delta: points within
// delta of the last fitted one are interpolated instead of fitted.
// ys receives the fitted values; rw and res are work arrays of n values
// (on return the robustness weights of the last pass and the residuals).
// The robustness iterations stop early when most points are fitted to
// rounding (six median absolute residuals below 1e-7 of their mean).
void lowess(const double* x, const double* y, int n, double f, int nsteps, double delta,
            double* ys, double* rw, double* res);

// One local fit at xs over the window nleft..nright (0-based); w is work
// storage of n weights. ok is false when every weight is 0.
void lowess_fit_point(const double* x, const double* y, int n, double xs, double* ys, int nleft,
                      int nright, double* w, bool useRobustness, const double* rw, bool* ok);

// Puts into a[k] the value it would hold after sorting, with nothing
// greater before it and nothing smaller after it.
void select_kth(double* a, int n, int k);
