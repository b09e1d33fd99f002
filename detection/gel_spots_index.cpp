// The x and y orders of a gel's spots and the searches that use them. The
// x table splits the frame into 999 bins and keeps, per bin, where the
// spots of the following bins begin in the x order, so that an x-range
// scan starts with one table access.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gel_spots_services.h"
#include "foundation/debug_log.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"

namespace {

// The frame split into 999 bins (as a 32-bit float).
constexpr float kIndexBinFraction = 0.001001001f;
constexpr int kIndexNoBest = 999999999;
constexpr double kIndexNoBestDistance = 1e10;
constexpr float kIndexNoMinimum = 3.4028235e38f;
constexpr float kIndexNoMaximum = -9999;
// Integer distances truncate and round the coordinates; the scans reach one
// unit further on either side so that they never miss a spot the distance
// test takes.
constexpr float kIndexScanMargin = 1;

// Sorting order for a column; NaN coordinates go last, so the order stays
// a strict weak one.
float index_key(float v) { return std::isnan(v) ? std::numeric_limits<float>::infinity() : v; }

void index_sort(int16_t* index, int n, const float* column) {
  std::iota(index, index + n, int16_t(0));
  std::stable_sort(index, index + n,
                   [column](int16_t a, int16_t b) { return index_key(column[a]) < index_key(column[b]); });
}

// The abovex bin of x, or -1 when the table cannot place it.
int index_bin_of(const GelSpots* gs, float x) {
  if (!(gs->abovex_inc > 0)) return -1;
  const float m = (x - gs->fstx) / gs->abovex_inc;
  if (!(m >= 0) || m >= float(kGspAboveXCount)) return -1;
  return int(m);
}

bool index_usable(const GelSpots* gs) { return gs && gs->totspots > 0 && gs->xindex && gs->abovex; }

// The first position past the bin of x: the end (included) of a scan.
int index_scan_end(const GelSpots* gs, float x) {
  const int last = gs->totspots - 1;
  if (x >= gs->lasx) return last;
  const int bin = index_bin_of(gs, std::max(x, gs->fstx));
  if (bin < 0) return last;
  return std::clamp<int>(gs->abovex[bin], 0, last);
}

bool index_has_bit(const GelSpots* gs, int j, uint32_t mask) { return (gs->set[j] & mask) != 0; }

int index_list_sorted(int16_t* buffer, const GelSpots* gs, uint32_t mask, const float* key) {
  if (!buffer || !gs) return 0;
  std::fill(buffer, buffer + gs->totspots, int16_t(0));
  if (!gs->set || !key) return 0;
  int n = 0;
  for (int i = 0; i < gs->totspots; ++i)
    if (index_has_bit(gs, i, mask)) buffer[n++] = int16_t(i);
  std::stable_sort(buffer, buffer + n, [key](int16_t a, int16_t b) { return index_key(key[a]) < index_key(key[b]); });
  return n;
}

}  // namespace

int gsp_build_xindex(GelSpots* gs) {
  if (!gs || gs->totspots <= 0 || !gs->xcrd) return -1;
  gs->mEnsureXIndex();
  if (!gs->xindex) return -1;
  index_sort(gs->xindex, gs->totspots, gs->xcrd);
  gs->xindex_count = gs->totspots;
  gsp_build_abovex(gs);
  return 0;
}

namespace {

// The order the sort gives: by key, equal keys by spot number (the sort is
// stable over spots in number order).
bool index_before(const float* column, int16_t a, int16_t b) {
  const float ka = index_key(column[a]), kb = index_key(column[b]);
  return ka < kb || (!(kb < ka) && a < b);
}

// Spot i into an order of count entries that holds every other spot of the
// gel in order: out of its old place when it has one, into its new one.
// False (the order to be sorted anew) when the order is not in that state.
bool index_reinsert(int16_t* index, int16_t* count, int totspots, const float* column, int i) {
  int n = *count;
  if (n == totspots) {
    int16_t* at = std::find(index, index + n, int16_t(i));
    if (at == index + n) return false;
    std::copy(at + 1, index + n, at);
    --n;
  } else if (n != totspots - 1 || i != totspots - 1) {
    return false;
  }
  // Spots moved without a word leave the rest out of order.
  if (!std::is_sorted(index, index + n, [column](int16_t a, int16_t b) { return index_before(column, a, b); })) {
    *count = 0;
    return false;
  }
  int16_t* place = std::lower_bound(index, index + n, int16_t(i),
                                    [column](int16_t a, int16_t b) { return index_before(column, a, b); });
  std::copy_backward(place, index + n, index + n + 1);
  *place = int16_t(i);
  *count = int16_t(n + 1);
  return true;
}

}  // namespace

int gsp_index_update_spot(GelSpots* gs, int i) {
  if (!gs || i < 0 || i >= gs->totspots || !gs->xcrd || !gs->ycrd) return -1;
  // An order that does not hold the other spots in order is made anew.
  if (!gs->xindex || !index_reinsert(gs->xindex, &gs->xindex_count, gs->totspots, gs->xcrd, i)) {
    if (gsp_build_xindex(gs) != 0) return -1;
  } else {
    gsp_build_abovex(gs);
  }
  if (!gs->yindex || !index_reinsert(gs->yindex, &gs->yindex_count, gs->totspots, gs->ycrd, i))
    return gsp_build_yindex(gs);
  return 0;
}

int gsp_build_yindex(GelSpots* gs) {
  if (!gs || gs->totspots <= 0 || !gs->ycrd) return -1;
  gs->mEnsureYIndex();
  if (!gs->yindex) return -1;
  index_sort(gs->yindex, gs->totspots, gs->ycrd);
  gs->yindex_count = gs->totspots;
  return 0;
}

void gsp_build_abovex(GelSpots* gs) {
  if (!gs) return;
  gs->mEnsureAboveX();
  if (!gs->abovex) return;
  std::fill(gs->abovex, gs->abovex + kGspAboveXCount, int16_t(0));
  const float w = (gs->lasx - gs->fstx) * kIndexBinFraction;
  gs->abovex_inc = w;
  if (!(w > 0) || !gs->xindex) {
    // A frame without width: every scan covers every spot.
    std::fill(gs->abovex, gs->abovex + kGspAboveXCount, int16_t(std::max(gs->totspots - 1, 0)));
    return;
  }
  int n = 0;
  for (int i = 0; i < gs->totspots; ++i) {
    const int j = gs->xindex[i];
    const float mf = (gs->xcrd[j] - gs->fstx) / w;
    if (!(mf >= 0) || mf >= float(kGspAboveXCount)) {
      // A damaged file's coordinate may lie far beyond any bin.
      dbg_printf("gsp xcrd err: %d %.1f  curidx %d\n", j, double(gs->xcrd[j]), gsp_int_part(mf, -1));
      continue;
    }
    const int m = int(mf);
    if (m > n) {
      std::fill(gs->abovex + n, gs->abovex + m, int16_t(i));
      n = m;
    }
  }
  if (n < kGspAboveXCount) std::fill(gs->abovex + n, gs->abovex + kGspAboveXCount, int16_t(gs->totspots - 1));
}

int gsp_xindex_lookup(const GelSpots* gs, float x) {
  if (!index_usable(gs)) return 0;
  // abovex[k] is where the bins above k begin, so x's own bin begins where
  // the bins above the one below it do.
  if (x <= gs->fstx) return 0;
  const int bin = index_bin_of(gs, std::min(x, gs->lasx));
  if (bin <= 0) return 0;
  return std::clamp<int>(gs->abovex[bin - 1], 0, gs->totspots - 1);
}

bool gsp_xindex_unsorted(const GelSpots* gs) {
  if (!gs || !gs->xindex || gs->xindex_count != gs->totspots) return gs && gs->totspots > 0;
  for (int i = 1; i < gs->totspots; ++i)
    if (gs->xcrd[gs->xindex[i]] < gs->xcrd[gs->xindex[i - 1]]) return true;
  return false;
}

bool gsp_yindex_unsorted(const GelSpots* gs) {
  if (!gs || !gs->yindex || gs->yindex_count != gs->totspots) return gs && gs->totspots > 0;
  for (int i = 1; i < gs->totspots; ++i)
    if (gs->ycrd[gs->yindex[i]] < gs->ycrd[gs->yindex[i - 1]]) return true;
  return false;
}

int gsp_find_nearest_spot(const GelSpots* gs, float x, float y, float dx, float dy, uint32_t include,
                          uint32_t exclude) {
  if (!index_usable(gs)) return -1;
  const long X = std::lround(x), Y = std::lround(y), DX = std::lround(dx), DY = std::lround(dy);
  const int first = gsp_xindex_lookup(gs, x - dx - kIndexScanMargin);
  const int last = index_scan_end(gs, x + dx + kIndexScanMargin);
  int64_t best = kIndexNoBest;
  int answer = -1;
  for (int k = first; k <= last; ++k) {
    const int j = gs->xindex[k];
    if (!(gs->set[j] & include) || (gs->set[j] & exclude)) continue;
    const long ax = std::labs(long(gs->xcrd[j]) - X);
    if (ax >= DX) continue;
    const long ay = std::labs(long(gs->ycrd[j]) - Y);
    if (ay >= DY) continue;
    const int64_t d = int64_t(ax) * ax + int64_t(ay) * ay;
    if (d < best) {
      best = d;
      answer = j;
    }
  }
  return answer;
}

int GelSpots::mFindSpotNear(const CRealPoint& point, uint32_t mask) {
  return gsp_find_nearest_spot(this, point.m_x, point.m_y, kGspNearDistance, kGspNearDistance, mask, 0);
}

int gsp_find_spot_near_bit(GelSpots* gs, const CRealPoint& point, int bit) {
  if (!gs) return -1;
  return gs->mFindSpotNear(point, 1u << (unsigned(bit) % 32u));
}

GelSpots* gsp_of_window(const Gvrwin* window) {
  Wsitem* item = window ? gvrwin_slot_item(window) : nullptr;
  return item && item->mType() == WS_KIND_GAUSSIAN ? item->mGetGelSpots() : nullptr;
}

namespace {

// The gel spots of the window's current item of kind 8: the gel spots it
// shows, or those beside the gel image or scan it shows (a member's tile of
// an experiment shows its gel image or scan, as the preferences say).
const GelSpots* spots_of_current_item(Gvrwin* window) {
  if (const GelSpots* gs = gsp_of_window(window)) return gs;
  const Wsitem* beside = window->mGetSlotItem(WS_KIND_GAUSSIAN, 0, SLOT_CURRENT);
  return beside ? beside->mGetGelSpots() : nullptr;
}

}  // namespace

int gsp_spot_at_cursor(const CommandRecord* command, uint32_t mask, bool show_alert) {
  if (!command || !command->window) return -1;
  const char* message = "There are no Gel Spots in this window.";
  if (const GelSpots* gs = spots_of_current_item(command->window); gs && index_usable(gs)) {
    const float cx = command->real.x, cy = command->real.y;
    const int first = gsp_xindex_lookup(gs, cx - kGspNearDistance);
    const int last = index_scan_end(gs, cx + kGspNearDistance);
    double best = kIndexNoBestDistance;
    int answer = -1;
    for (int k = first; k <= last; ++k) {
      const int j = gs->xindex[k];
      if (!index_has_bit(gs, j, mask)) continue;
      const float x = gs->xcrd[j], y = gs->ycrd[j];
      if (x < cx - kGspNearDistance || x > cx + kGspNearDistance || y < cy - kGspNearDistance ||
          y > cy + kGspNearDistance)
        continue;
      const double d = double(cy - y) * double(cy - y) + double(cx - x) * double(cx - x);
      if (d < best) {
        best = d;
        answer = j;
      }
    }
    if (answer >= 0) return answer;
    message = "The cursor is too far from a spot.";
  } else if (gs) {
    message = "The cursor is too far from a spot.";
  }
  if (show_alert) app_commands().mAlert(ALERT_ALERT, message, nullptr, command->window);
  return -1;
}

int gsp_count_in_box(const GelSpots* gs, const Crdbox& box, uint32_t mask) {
  if (!index_usable(gs)) return 0;
  const float x0 = std::min(box.first.x, box.last.x), x1 = std::max(box.first.x, box.last.x);
  int count = 0;
  for (int k = gsp_xindex_lookup(gs, x0), last = index_scan_end(gs, x1); k <= last; ++k) {
    const int j = gs->xindex[k];
    if (index_has_bit(gs, j, mask) && crdbox_contains_point(box, {gs->xcrd[j], gs->ycrd[j]})) ++count;
  }
  return count;
}

float gsp_min_xcrd(const GelSpots* gs, uint32_t mask) {
  float v = kIndexNoMinimum;
  if (gs && gs->set)
    for (int i = 0; i < gs->totspots; ++i)
      if (index_has_bit(gs, i, mask)) v = std::min(v, gs->xcrd[i]);
  return v;
}

float gsp_max_xcrd(const GelSpots* gs, uint32_t mask) {
  float v = kIndexNoMaximum;
  if (gs && gs->set)
    for (int i = 0; i < gs->totspots; ++i)
      if (index_has_bit(gs, i, mask)) v = std::max(v, gs->xcrd[i]);
  return v;
}

int gsp_list_by_height(int16_t* buffer, const GelSpots* gs, uint32_t mask) {
  return index_list_sorted(buffer, gs, mask, gs ? gs->hgt : nullptr);
}

int gsp_list_by_quantity(int16_t* buffer, const GelSpots* gs, uint32_t mask) {
  return index_list_sorted(buffer, gs, mask, gs ? gs->bstdpm : nullptr);
}

int gsp_list_by_quality(int16_t* buffer, const GelSpots* gs, uint32_t mask) {
  if (!buffer || !gs) return 0;
  std::vector<float> quality(std::size_t(std::max<int>(gs->totspots, 0)));
  for (int i = 0; i < gs->totspots && gs->qual; ++i) quality[std::size_t(i)] = gs->qual[i];
  return index_list_sorted(buffer, gs, mask, gs->qual ? quality.data() : nullptr);
}

int GelSpots::mRebuildIndexes(bool with_calibration) {
  gsp_build_xindex(this);
  gsp_build_yindex(this);
  gsp_compute_synim_maxden(this);
  return with_calibration ? gsp_experiment_services().mRecomputeMrPI(this) : 0;
}
