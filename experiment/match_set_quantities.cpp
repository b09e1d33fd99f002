#include "experiment/match_set_quantities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace {

constexpr float kScalePpm = 1000000.0f;
constexpr float kScalePercent = 100.0f;

}  // namespace

const char* mset_norm_method_name(int method) {
  static const char* const names[] = {
      "Un-normalized",   "Analysis Set",   "All valid spots", "Total density on Gel Image",
      "Specified denominator", "Counts Loaded", "Mean log ratios", "Local regression",
  };
  if (method < 0 || method > MSET_NORM_LOCAL_REGRESSION) return "n.a.";
  return names[method];
}

std::string mset_norm_units_name(int units, const char* user_text) {
  static const char* const plain[] = {"Un-norm", "PPM", "%", nullptr, "Norm", "K", "M"};
  int code = units & MSET_UNITS_CODE_MASK;
  bool comp = (units & MSET_UNITS_COMPENSATED) != 0;
  if (code > MSET_UNITS_M) return "Unknown";
  if (code == MSET_UNITS_USER) {
    std::string text = user_text ? user_text : "";
    return comp ? "(comp) " + text : text;
  }
  return comp ? std::string("(comp)") + plain[code] : std::string(plain[code]);
}

float mset_norm_scale(int units, float user_scale) {
  switch (units & MSET_UNITS_CODE_MASK) {
    case MSET_UNITS_PPM: return kScalePpm;
    case MSET_UNITS_PERCENT: return kScalePercent;
    case MSET_UNITS_USER: return user_scale > 0 ? user_scale : 1.0f;
    default: return 1.0f;
  }
}

float mset_curve_correct(const MsetCurveView& curve, float q) {
  std::size_t n = curve.count;
  if (n == 0 || !curve.x || !curve.y || !(q > 0)) return q;
  double x = std::log10(double(q));
  double y;
  if (x <= curve.x[0]) {
    y = curve.y[0];
  } else if (x >= curve.x[n - 1]) {
    y = curve.y[n - 1];
  } else {
    std::size_t i = 1;
    while (i < n - 1 && curve.x[i] < x) ++i;
    double x0 = curve.x[i - 1], x1 = curve.x[i];
    double t = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0;
    y = curve.y[i - 1] + t * (curve.y[i] - curve.y[i - 1]);
  }
  return float(std::pow(10.0, y + x));
}

float mset_normalise_quantity(float q, int method, float pipetting_factor, float denominator,
                              const MsetCurveView* curve, float scale) {
  if (q == 0) return 0;
  if (mset_norm_uses_denominator(method)) {
    if (!(denominator > 0)) return kMsetNoQuantity;
    q = float(pipetting_factor * q);
    q = float(q / denominator);
  } else if (method == MSET_NORM_LOCAL_REGRESSION && curve) {
    q = mset_curve_correct(*curve, q);
  }
  return float(scale * q);
}
