// The numbers of gel images made through the calibration of a calibration
// strip: the scale that turns curve values into pixel values, and the table
// that maps the scan's values through the curve. Declared in
// workset/gel_image.h.
#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/line_fits.h"
#include "workset/gel_images/gel_image.h"

namespace {

// The local slopes are taken over this many points; the ends of the curve,
// half a window wide, have no slope of their own.
constexpr int kGimSlopeWindow = 11;
constexpr int kGimSlopeMargin = 6;
constexpr double kGimTopValue = 32767;

}  // namespace

double gim_curve_scale(const float* curve, int first, int last) {
  if (!curve || first < 0 || last <= first) return 1;
  if (last - kGimSlopeMargin >= first + kGimSlopeMargin) {
    const int count = last - first + 1;
    std::vector<float> slopes(std::size_t(count), 0.f);
    if (curve_local_slope(slopes.data(), curve + first, count, kGimSlopeWindow) == 0) {
      double smallest = 0;
      for (int i = kGimSlopeMargin; i <= count - 1 - kGimSlopeMargin; ++i) {
        const double s = slopes[std::size_t(i)];
        if (s > 0 && (smallest == 0 || s < smallest)) smallest = s;
      }
      if (smallest > 0) {
        double scale = 1 / smallest;
        if (curve[last] > 0 && std::lround(curve[last] * scale) > kGimTopValue) scale = kGimTopValue / curve[last];
        return scale;
      }
    }
  }
  const double rise = double(curve[last]) - curve[first];
  return rise != 0 ? (last - first) / rise : 1;
}

int gim_calibrated_table(uint16_t* out, int top, const uint16_t* q, const float* curve, int curve_length,
                         double scale) {
  if (!out || !q || !curve || top < 0 || curve_length <= 0 || q[top] == 0) return -1;
  for (int v = 0; v <= top; ++v) {
    long at = std::lround(double(q[v]) * top / q[top]);
    at = std::clamp(at, 0L, long(curve_length - 1));
    const double value = std::round(curve[at] * scale);
    out[v] = uint16_t(std::clamp(value, 0.0, 65535.0));
  }
  return 0;
}
