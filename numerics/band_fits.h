// Closed-form Gaussian fits of found bands: the logarithm of a Gaussian is
// a parabola, so three samples (or two flank samples of a saturated band)
// fix it. The fits are then measured against the line and peeled off a
// working copy, weakest first.
#pragma once
#include <cstdint>

#include "numerics/band_finding.h"

// Fills bands->gaussians (the shapes must be present). Returns 0.
int gaussfit_found_bands(FoundBands* bands, const uint16_t* line, int count, uint16_t saturation);

// Limits of the band around peak; 3 when it is saturated, else 0.
int band_limits(int count, const uint16_t* line, int peak, uint16_t saturation, int* left,
                int* right);
// 1 when fitted from sample triples, 0 when the defaults (peak, its value,
// width 10) were kept.
int fit_unsaturated_peak(const uint16_t* line, int peak, uint16_t saturation, int left, int right,
                         float* centre, float* height, float* width);
void gaufit_satur_peak(const uint16_t* line, int peak, int left, int right, float* centre,
                       float* height, float* width);
// The Gaussian through three points: 1, or 0 when there is none.
int fit_nonsat_sub(double x1, double y1, double x2, double y2, double x3, double y3,
                   float* centre, float* height, float* width);
// The Gaussian centred at 0 through two flank points: 0, or -1.
int fit_satpeak_subr(double x1, double x2, double y1, double y2, float* height, float* width);
