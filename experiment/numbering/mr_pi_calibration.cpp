#include "experiment/numbering/mr_pi_calibration.h"

#include <cmath>

#include "foundation/debug_log.h"

namespace {

// One standard met by a walk: its value, position and walk position.
struct MrpiPoint {
  double value = 0;
  double at = 0;
  int k = -1;
};

// The Mr at y on the line in log10 Mr through two standards of different y.
double mrpi_mr_on_line(const MrpiPoint& a, const MrpiPoint& b, double y) {
  const double la = std::log10(a.value), lb = std::log10(b.value);
  return std::pow(10.0, la + (lb - la) / (b.at - a.at) * (y - a.at));
}

bool mrpi_differ(const MrpiPoint& a, const MrpiPoint& b) { return a.at != b.at && a.value != b.value; }

void mrpi_calculate_mr(GelSpots& gs) {
  const int n = gs.totspots;
  const int16_t* order = gs.yindex;
  // First walk: the values to compute start unknown; the first two and
  // the last two standards are kept for the extrapolation.
  MrpiPoint first[2], last[2];
  int count = 0;
  for (int k = 0; k < n; ++k) {
    const int s = order[k];
    if (!mrpi_is_mr_standard(gs, s)) {
      gs.Mr[s] = kMrpiUnknownMr;
      continue;
    }
    const MrpiPoint p{gs.Mr[s], gs.ycrd[s], k};
    if (count < 2) first[count] = p;
    last[0] = last[1];
    last[1] = p;
    ++count;
  }
  if (count < 2) return;
  const bool below = mrpi_differ(first[0], first[1]);
  const bool above = mrpi_differ(last[0], last[1]);
  // Second walk: each stretch between two standards on the line through
  // them, the spots outside them on the line through the end standards.
  MrpiPoint ref;
  for (int k = 0; k < n; ++k) {
    const int s = order[k];
    const double y = gs.ycrd[s];
    if (mrpi_is_mr_standard(gs, s)) {
      const MrpiPoint p{gs.Mr[s], y, k};
      if (ref.k >= 0 && mrpi_differ(ref, p) && k - ref.k > 1)
        for (int q = ref.k; q < k; ++q) {
          const int t = order[q];
          if (!mrpi_is_mr_standard(gs, t)) gs.Mr[t] = float(mrpi_mr_on_line(ref, p, gs.ycrd[t]));
        }
      ref = p;
    } else if (y < first[0].at && below) {
      gs.Mr[s] = float(mrpi_mr_on_line(first[0], first[1], y));
    } else if (y > last[1].at && above) {
      gs.Mr[s] = float(mrpi_mr_on_line(last[0], last[1], y));
    }
  }
}

void mrpi_calculate_pi(GelSpots& gs) {
  const int n = gs.totspots;
  const int16_t* order = gs.xindex;
  MrpiPoint ref;
  for (int k = 0; k < n; ++k) {
    const int s = order[k];
    if (!mrpi_is_pi_standard(gs, s)) {
      gs.pI[s] = kMrpiUnknownPi;
      continue;
    }
    const MrpiPoint p{gs.pI[s], gs.xcrd[s], k};
    if (ref.k >= 0 && mrpi_differ(ref, p) && k - ref.k > 1)
      for (int q = ref.k; q < k; ++q) {
        const int t = order[q];
        if (!mrpi_is_pi_standard(gs, t) || !(gs.pI[t] > 0))
          gs.pI[t] = float(ref.value + (double(gs.xcrd[t]) - ref.at) * (p.value - ref.value) / (p.at - ref.at));
      }
    ref = p;
  }
}

// The x or y order of the spots, rebuilt when stale.
bool mrpi_has_index(GelSpots* gs, bool along_x) {
  if (along_x) {
    if (gsp_xindex_unsorted(gs)) gsp_build_xindex(gs);
    return gs->xindex && gs->xindex_count == gs->totspots;
  }
  if (gsp_yindex_unsorted(gs)) gsp_build_yindex(gs);
  return gs->yindex && gs->yindex_count == gs->totspots;
}

// Where a value lies along one axis: the valid spots in the axis order,
// the first with a value above 0 the reference. A spot holding the value
// gives its place; one past the value (in the sense the gel's values run)
// ends the walk between it and the reference; any other becomes the
// reference. Spots without a value (a line through log10 0 has no finite
// point) and spots at the reference's place take no part. -1 before the
// first value, the far edge after the last.
template <class Past, class Between>
float mrpi_walk_to(const GelSpots& gs, const int16_t* order, const float* values, const float* at, float target,
                   float far_edge, Past past, Between between) {
  bool have_ref = false;
  float v_r = 0, at_r = 0;
  for (int k = 0; k < gs.totspots; ++k) {
    const int s = order[k];
    if (!gs.mIsValidSpot(s)) continue;
    const float v = values[s], p = at[s];
    if (!have_ref) {
      if (!(v > 0)) continue;
      if (past(v)) return kMrpiBelowFirst;
      if (v == target) return p;
      have_ref = true;
      v_r = v, at_r = p;
      continue;
    }
    if (v == target) return p;
    if (!(v > 0) || p == at_r) continue;
    if (past(v)) return between(v_r, at_r, v, p);
    v_r = v, at_r = p;
  }
  return have_ref ? far_edge : kMrpiBelowFirst;
}

}  // namespace

bool mrpi_is_mr_standard(const GelSpots& gs, int spot) {
  return gs.mTestSpotFlags(spot, kMrpiMrStandard) && gs.Mr && gs.Mr[spot] > 0;
}

bool mrpi_is_pi_standard(const GelSpots& gs, int spot) {
  return gs.mTestSpotFlags(spot, kMrpiPiStandard) && gs.pI && gs.pI[spot] >= 0;
}

int mrpi_calculate(GelSpots* gs) {
  if (!gs || gs->totspots <= 0 || !gs->set || !gs->xcrd || !gs->ycrd) return 0;
  if (gs->Mr && mrpi_has_index(gs, false)) mrpi_calculate_mr(*gs);
  if (gs->pI && mrpi_has_index(gs, true)) mrpi_calculate_pi(*gs);
  return 0;
}

float mrpi_log_interp(float mr1, float y1, float mr2, float y2, float mr) {
  const double l1 = std::log10(double(mr1));
  const double d = std::log10(double(mr2)) - l1;
  if (d == 0) {
    dbg_printf("slope denominator zero.\n");
    return y1;
  }
  return float(double(y1) + (double(y2) - y1) / d * (std::log10(double(mr)) - l1));
}

float mrpi_linear_interp(float x1, float v1, float x2, float v2, float v) {
  const double d = double(v2) - v1;
  if (d == 0) {
    dbg_printf("slope denominator zero.\n");
    return x1;
  }
  return float(double(x1) + (double(v) - v1) * (double(x2) - x1) / d);
}

float gsp_y_of_mr(GelSpots* gs, float mr) {
  if (!gs || !gs->Mr || !gs->set || !gs->ycrd || gs->totspots <= 0 || !mrpi_has_index(gs, false))
    return kMrpiBelowFirst;
  return mrpi_walk_to(*gs, gs->yindex, gs->Mr, gs->ycrd, mr, gs->lasy, [mr](float v) { return v > mr; },
                      [mr](float v1, float y1, float v2, float y2) { return mrpi_log_interp(v1, y1, v2, y2, mr); });
}

float gsp_x_of_pi(GelSpots* gs, float pi) {
  if (!gs || !gs->pI || !gs->set || !gs->xcrd || gs->totspots <= 0 || !mrpi_has_index(gs, true))
    return kMrpiBelowFirst;
  // pI rises along x on an acid-base gel and falls on a base-acid one.
  const bool acid_base = gs->mIsAcidBase();
  return mrpi_walk_to(
      *gs, gs->xindex, gs->pI, gs->xcrd, pi, gs->lasx, [acid_base, pi](float v) { return acid_base ? v > pi : v < pi; },
      [pi](float v1, float x1, float v2, float x2) { return mrpi_linear_interp(x1, v1, x2, v2, pi); });
}
