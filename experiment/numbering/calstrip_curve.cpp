// The calibration curve of a calstrip: quantity per mm² for every density
// level, piecewise linear through the segments from the background up, flat
// beyond the highest segment or continued to the top when a segment is
// saturated; and the claims on its table, which lives only while somebody
// holds one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "experiment/numbering/calstrip.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"

namespace {

constexpr const char* kCurveTag = "HA";
// Tables of more entries live in the large memory (16-bit scans).
constexpr int kCurveSmallEntries = 8191;
constexpr const char* kCurveBlockName = "CalibTable";
constexpr const char* kCurveUnnamedBatch = "Calstrip";
constexpr double kCurveNoSlopeYet = 1e10;
// A piece this much steeper than the flattest one, from it on, is where
// the strip saturates: the curve ends there.
constexpr double kCurveSaturationSteepness = 10;
constexpr const char* kCurveClaimFailed = "\nUnable to claim calibration table.\n";

struct CurveTable {
  float* values = nullptr;
  int32_t length = 0;
  bool large = false;
  int32_t claims = 0;
};

// Every table made, by the data it belongs to.
struct CurveState {
  std::map<const CalstripData*, CurveTable> tables;
};

CurveState& curve_state() {
  static CurveState state;
  return state;
}

CurveTable* curve_table(const CalstripData* cal) {
  auto& tables = curve_state().tables;
  auto it = tables.find(cal);
  return it == tables.end() ? nullptr : &it->second;
}

void curve_free(CurveTable& t) {
  if (t.values) {
    if (t.large) qvm_free(t.values);
    else sm_free(t.values, kCurveTag);
  }
  t = CurveTable{};
}

bool curve_included(const CdaSegment& s) { return (s.flag & CAL_SEG_DEFINED) && !(s.flag & CAL_SEG_EXCLUDED); }

bool curve_has_segments(const CalstripData* cal) {
  return std::any_of(std::begin(cal->cda_seg), std::end(cal->cda_seg),
                     [](const CdaSegment& s) { return (s.flag & CAL_SEG_DEFINED) != 0; });
}

// The table from level `from` to level `to` on the line through (from, value)
// of the slope.
void curve_fill(float* table, int from, int to, double value, double slope) {
  for (int l = from; l <= to; ++l) table[l] = float(value + slope * (l - from));
}

}  // namespace

int calstrip_build_curve(CalstripData* cal, float* table, std::string* reasons) {
  auto fail = [&](const char* text) {
    if (reasons) *reasons += text;
    return -1;
  };
  if (!cal || !table) return fail("Build failed.\n");
  calstrip_order_segments(cal);
  // The order moved the segments: their count order follows them.
  calstrip_sort_by_counts(cal);
  const int top = std::max(cal->scanner_maxpix, 0);
  const int background = std::clamp(cal->bkg_den, 0, top);
  const double factor = cal->decay_fact;
  const int n = std::clamp(int(cal->num_segs), 0, kCdaSegments);
  cal->sat_den = top;

  // The segments in ascending counts must darken as their counts grow.
  double lowest = kCurveNoSlopeYet;
  int lowest_at = -1;
  int previous_level = background, highest = background;
  double previous_q = 0;
  for (int k = 0; k < n; ++k) {
    const CdaSegment& s = cal->cda_seg[cal->index[k]];
    if (!curve_included(s)) continue;
    if (s.avg_den < background) {
      cal->avg_slope = 0;
      return fail("The background density is darker than a segment density.\n");
    }
    const double q = factor * s.known_qty;
    if (s.avg_den == previous_level) continue;
    highest = std::max(highest, int(s.avg_den));
    if (s.avg_den >= top) break;
    const double m = (q - previous_q) / (s.avg_den - previous_level);
    if (!(m > 0)) {
      cal->avg_slope = 0;
      return fail("The segment density decreases while the counts increase;\ncalibration cannot proceed.\n");
    }
    if (m < lowest) {
      lowest = m;
      lowest_at = k;
    }
    previous_level = s.avg_den;
    previous_q = q;
  }

  // The pieces of the curve.
  std::fill(table, table + top + 1, 0.0f);
  int level = background, last_level = background;
  double value = 0, last_slope = 0, slope_sum = 0;
  int pieces = 0;
  for (int k = 0; k < n; ++k) {
    const CdaSegment& s = cal->cda_seg[cal->index[k]];
    if (!curve_included(s)) continue;
    last_level = s.avg_den;
    if (s.avg_den == level) continue;
    if (s.avg_den >= top) break;
    const double q = factor * s.known_qty;
    const double m = (q - value) / (s.avg_den - level);
    if (!(m > 0)) continue;
    curve_fill(table, level, s.avg_den, value, m);
    value = q;
    if (m > kCurveSaturationSteepness * lowest && k >= lowest_at) {
      // The piece stays; its slope is that of a saturated strip.
      highest = s.avg_den;
      break;
    }
    ++pieces;
    slope_sum += m;
    level = s.avg_den;
    last_slope = m;
  }
  if (last_level <= background) return fail("No non-background segments.\n");
  if (highest < top) {
    for (int l = highest; l <= top; ++l) table[l] = float(value);
    cal->sat_den = highest;
    cal->sat_quan = float(value);
  } else {
    if (last_slope == 0) return fail("No non-saturated segments.\n");
    curve_fill(table, level, top, value, last_slope);
    cal->sat_quan = table[top];
  }
  const double slope = pieces > 0 ? slope_sum / pieces : 0;
  if (!(slope > 0)) return fail("Calcurve slope is 0.0.\n");
  cal->avg_slope = float(slope);

  const int saturation = std::clamp(int(cal->sat_den), background, top);
  bool positive = false;
  for (int l = background; l <= saturation; ++l) {
    if (table[l] < 0) return fail("Negative calcurve values.\n");
    positive = positive || table[l] > 0;
  }
  if (!positive) return fail("Calcurve slope is zero.\n");
  for (int l = background; l < saturation; ++l) {
    if (!(table[l + 1] > table[l])) {
      char text[64];
      std::snprintf(text, sizeof text, "Misshapen calib. curve at index %d.\n", l);
      return fail(text);
    }
  }
  return 0;
}

float* calstrip_alloc_table(CalstripData* cal) {
  if (!cal) return nullptr;
  const int32_t length = std::max(cal->scanner_maxpix, 0) + 1;
  CurveTable& t = curve_state().tables[cal];
  curve_free(t);
  const std::size_t bytes = std::size_t(length) * sizeof(float);
  if (length > kCurveSmallEntries) {
    char name[kCdaTextChars];
    str_ncopy(name, cal->calrec_name, sizeof name);
    t.values = static_cast<float*>(qvm_alloc(str_blank(name) ? kCurveUnnamedBatch : name, kCurveBlockName, bytes));
    t.large = true;
  } else {
    t.values = static_cast<float*>(sm_calloc(std::size_t(length), sizeof(float), kCurveTag));
  }
  if (!t.values) {
    curve_state().tables.erase(cal);
    return nullptr;
  }
  t.length = length;
  return t.values;
}

void calstrip_free_table(CalstripData* cal) {
  CurveTable* t = curve_table(cal);
  if (!t) return;
  curve_free(*t);
  curve_state().tables.erase(cal);
}

bool calstrip_table_is_large(const CalstripData* cal) {
  const CurveTable* t = curve_table(cal);
  return t && t->values && t->large;
}

float* calstrip_claim_curve(CalstripData* cal, std::string* reasons, ScanImage* strip) {
  auto fail = [&](const std::string& text) -> float* {
    if (reasons) *reasons += kCurveClaimFailed + text;
    return nullptr;
  };
  if (!cal) return fail("No segments have been defined.");
  if (CurveTable* t = curve_table(cal); t && t->values) {
    ++t->claims;
    return t->values;
  }
  if (!curve_has_segments(cal)) return fail("No segments have been defined.");
  if (strip) calstrip_measure_segments(cal, strip);
  float* table = calstrip_alloc_table(cal);
  if (!table) return fail("Allocation failed.\n");
  std::string why;
  if (calstrip_build_curve(cal, table, &why) != 0) {
    calstrip_free_table(cal);
    return fail(why + "Build failed.\n");
  }
  curve_table(cal)->claims = 1;
  return table;
}

void calstrip_release_curve(CalstripData* cal) {
  CurveTable* t = curve_table(cal);
  if (!t) return;
  if (--t->claims <= 0) calstrip_free_table(cal);
}

int calstrip_curve_claims(const CalstripData* cal) {
  const CurveTable* t = curve_table(cal);
  return t ? t->claims : 0;
}

void calstrip_curves_reset() {
  for (auto& [cal, t] : curve_state().tables) curve_free(t);
  curve_state().tables.clear();
}
