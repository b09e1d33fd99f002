#include "matching/colony_match.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "detection/gel_spots.h"
#include "matching/spot_match_list.h"

namespace {

// The squared distance of a spot not matched in this run.
constexpr double kColonyUnmatched = -1;
// Squared distances to a landmark are at least this (a point on it).
constexpr double kColonyNearest = 1;

bool colony_usable(const GelSpots* gel) {
  return gel && gel->totspots > 0 && gel->xcrd && gel->ycrd && gel->set;
}

// Gel B's own x index, which the nearest-spot search goes through; built
// again when it is missing or out of order.
bool colony_indexed(GelSpots* gel) {
  if (gel->xindex && gel->abovex && !gsp_xindex_unsorted(gel)) return true;
  return gsp_build_xindex(gel) == 0 && gel->xindex && gel->abovex;
}

}  // namespace

ColonyTransform colony_pair_transform(const ColonyLandmark& i, const ColonyLandmark& j) {
  ColonyTransform t;
  const double wx = double(j.ax) - i.ax, wy = double(j.ay) - i.ay;
  const double ex = double(j.bx) - i.bx, ey = double(j.by) - i.by;
  const double dA = std::hypot(wx, wy), dB = std::hypot(ex, ey);
  // Landmarks that coincide in gel B give no direction.
  if (dB == 0) return t;
  const double ux = ex / dB, uy = ey / dB;
  // The gel-B segment takes the gel-A segment's length.
  const double sx = i.bx + ux * (dA - dB) / 2, sy = i.by + uy * (dA - dB) / 2;
  const double vx = (sx + ux * dA) - sx, vy = (sy + uy * dA) - sy;
  const double n = vx * vx + vy * vy;
  if (n == 0) return t;
  t.a = (wx * vx + wy * vy) / n;
  t.b = (vx * wy - vy * wx) / n;
  t.tx = i.ax - (t.a * sx - t.b * sy);
  t.ty = i.ay - (t.a * sy + t.b * sx);
  t.weight = dA;
  return t;
}

void colony_landmark_transforms(ColonyLandmark* landmarks, int count) {
  for (int i = 0; i < count; ++i) {
    double sum = 0, tx = 0, ty = 0, a = 0, b = 0;
    for (int j = 0; j < count; ++j) {
      if (j == i) continue;
      const ColonyTransform t = colony_pair_transform(landmarks[i], landmarks[j]);
      if (t.weight == 0) continue;
      sum += t.weight;
      tx += t.weight * t.tx, ty += t.weight * t.ty;
      a += t.weight * t.a, b += t.weight * t.b;
    }
    ColonyLandmark& l = landmarks[i];
    if (sum == 0) {
      l.set = 0;
      continue;
    }
    l.tx = tx / sum, l.ty = ty / sum, l.a = a / sum, l.b = b / sum;
    l.set = 1;
  }
}

bool colony_predict(double x, double y, const ColonyLandmark* landmarks, int count, double* X, double* Y) {
  double sum = 0, tx = 0, ty = 0, a = 0, b = 0;
  for (int k = 0; k < count; ++k) {
    const ColonyLandmark& l = landmarks[k];
    if (!l.set) continue;
    const double dx = x - l.ax, dy = y - l.ay;
    const double d2 = std::max(dx * dx + dy * dy, kColonyNearest);
    const double w = kColonyWeightScale / d2;
    sum += w;
    tx += w * l.tx, ty += w * l.ty;
    a += w * l.a, b += w * l.b;
  }
  if (sum == 0) return false;
  tx /= sum, ty /= sum, a /= sum, b /= sum;
  // The inverse of the blended transform. A blend of rotations is shorter
  // than a rotation: dividing by its squared length keeps the scale at 1.
  const double r = a * a + b * b;
  if (!(r > 0)) return false;
  *X = (a * (x - tx) + b * (y - ty)) / r;
  *Y = (a * (y - ty) - b * (x - tx)) / r;
  return true;
}

int colony_match(GelSpots* a, GelSpots* b, SpotMatchList* list) {
  if (!colony_usable(a) || !colony_usable(b) || !list) return -1;
  auto landmark = [&](int i) {
    const int j = list->mGetMatch(i);
    return list->mGetKind(i) == SPOT_MATCH_LANDMARK && j >= 0 && j < b->totspots && (b->set[j] & GSP_VALID);
  };
  int landmarks = 0;
  for (int i = 0; i < a->totspots; ++i) landmarks += landmark(i);
  if (landmarks < 2) return -1;
  std::vector<ColonyLandmark> marks;
  marks.reserve(std::size_t(landmarks));
  for (int i = 0; i < a->totspots; ++i) {
    if (!landmark(i)) {
      list->mClearMatch(i);
      continue;
    }
    const int j = list->mGetMatch(i);
    ColonyLandmark l;
    l.ax = a->xcrd[i], l.ay = a->ycrd[i];
    l.bx = b->xcrd[j], l.by = b->ycrd[j];
    marks.push_back(l);
  }
  colony_landmark_transforms(marks.data(), int(marks.size()));
  if (!colony_indexed(b)) return 0;

  std::vector<double> distance(std::size_t(a->totspots), kColonyUnmatched);
  for (int k = 0; k < a->totspots; ++k) {
    if (!(a->set[k] & GSP_VALID) || list->mHasMatch(k) || !list->mInRange(k)) continue;
    double X = 0, Y = 0;
    if (!colony_predict(a->xcrd[k], a->ycrd[k], marks.data(), int(marks.size()), &X, &Y)) continue;
    if (!std::isfinite(X) || !std::isfinite(Y)) continue;
    const int n = gsp_find_nearest_spot(b, float(X), float(Y), kColonySearchBox, kColonySearchBox, GSP_VALID, 0);
    if (n < 0 || !list->mInRange(n) || (b->set[n] & GSP_MANUALLY_UNMATCHED)) continue;
    const int g = list->mGetReverseMatch(n);
    if (g >= 0 && list->mIsLandmark(g)) continue;
    const double o = (X - b->xcrd[n]) * (X - b->xcrd[n]) + (Y - b->ycrd[n]) * (Y - b->ycrd[n]);
    if (g >= 0) {
      // The first spot keeps its gel-B spot unless this one lies strictly
      // nearer to its prediction (a first at distance 0 keeps it too).
      const double held = g < a->totspots ? distance[std::size_t(g)] : kColonyUnmatched;
      if (held >= 0 && held <= o) continue;
      list->mClearMatch(g);
      if (g < a->totspots) distance[std::size_t(g)] = kColonyUnmatched;
    }
    list->mSetMatch(k, n, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    distance[std::size_t(k)] = o;
  }

  // Outliers against the mean squared distance of the matches made.
  double total = 0;
  int counted = 0;
  for (int k = 0; k < a->totspots; ++k)
    if (distance[std::size_t(k)] > 0 && list->mHasMatch(k)) {
      total += distance[std::size_t(k)];
      ++counted;
    }
  if (counted > 0) {
    const double limit = kColonyDropFactor * (total / counted + kColonyDropMargin);
    for (int k = 0; k < a->totspots; ++k) {
      const double d = distance[std::size_t(k)];
      if (d > 0 && d > limit && list->mHasMatch(k) && !list->mIsLandmark(k)) {
        list->mClearMatch(k);
        distance[std::size_t(k)] = kColonyUnmatched;
      }
    }
  }
  int matched = 0;
  for (int k = 0; k < a->totspots; ++k) matched += distance[std::size_t(k)] >= 0 && list->mHasMatch(k);
  return matched;
}
