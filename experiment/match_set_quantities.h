// The normalisation and quantity units of an experiment: method and unit
// names, the scale factor of a unit, and the normalised quantity of a spot
// from its raw quantity.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct NormalizationCurve;

// Normalisation methods (m_norm_method).
enum : int32_t {
  MSET_NORM_NONE = 0,
  MSET_NORM_ANALYSIS_SET = 1,
  MSET_NORM_VALID_SPOTS = 2,
  MSET_NORM_TOTAL_DENSITY = 3,
  MSET_NORM_SPECIFIED = 4,
  MSET_NORM_COUNTS_LOADED = 5,
  MSET_NORM_MEAN_LOG_RATIOS = 6,
  MSET_NORM_LOCAL_REGRESSION = 7,
};
// Normalisation units (m_norm_units): the unit code in the low four bits,
// pipetting error compensation in bit 0x10.
enum : int16_t {
  MSET_UNITS_UNNORM = 0,
  MSET_UNITS_PPM = 1,
  MSET_UNITS_PERCENT = 2,
  MSET_UNITS_USER = 3,
  MSET_UNITS_NORM = 4,
  MSET_UNITS_K = 5,
  MSET_UNITS_M = 6,
  MSET_UNITS_CODE_MASK = 0x0f,
  MSET_UNITS_COMPENSATED = 0x10,
};
// Quantity units of the foundation's unit tables; 9 is the user's own text.
constexpr int32_t kMsetQuanUnitsUser = 9;
constexpr int32_t kMsetQuanUnitsMax = 11;
// The quantity of a spot that has none (as the multichannel road answers).
constexpr float kMsetNoQuantity = -1.0f;
// The text fields of the units hold this many bytes, the terminator included.
constexpr std::size_t kMsetUnitsTextBytes = 17;

// "Un-normalized", "Analysis Set", ... "n.a." for other codes.
const char* mset_norm_method_name(int method);
// The unit name of a units word (code and compensation bit); code 3 names
// the user's text.
std::string mset_norm_units_name(int units, const char* user_text);
// The scale factor of a unit code: 1000000 for PPM, 100 for %, the user's
// scale (when above 0) for code 3, else 1.
float mset_norm_scale(int units, float user_scale);
// Whether the method divides by a member's denominator.
inline bool mset_norm_uses_denominator(int method) {
  return method >= MSET_NORM_ANALYSIS_SET && method <= MSET_NORM_MEAN_LOG_RATIOS;
}

// The normalised quantity of a raw quantity under a method: for methods
// 1..6 (pipetting factor x q) / denominator, for method 7 the curve's
// correction (none without a curve), then the scale. A denominator of 0 or
// less is never divided by: the quantity has no value (-1).
float mset_normalise_quantity(float q, int method, float pipetting_factor, float denominator,
                              const NormalizationCurve* curve, float scale);
