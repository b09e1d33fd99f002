// One spot's values as the tools above read them, the reordering of the
// columns by set bits, and the neighbour index: which spots lie close
// enough to share their light. Declared in gel_spots.h.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/lasso.h"

namespace {

// How many widths a spot's light reaches each way.
constexpr float kGvSigmaReach = 4.0f;

// A null gs answers false, so callers can read the columns of gs after this test in the same
// condition.
bool gv_in_spots(const GelSpots* gs, int i) { return gs && i >= 0 && i < gs->totspots; }

// T comes from the column, so the float getters answer 0.0 and the annotation key an integer 0.
// That zero also answers a bad index or a missing column; a caller cannot tell it from a stored
// zero.
template <class T>
T gv_value(const GelSpots* gs, const T* column, int i) {
  return gv_in_spots(gs, i) && column ? column[i] : T(0);
}

}  // namespace

CRealPoint GelSpots::mGetSpotSigmas(int i) const {
  if (!gv_in_spots(this, i) || !xsig || !ysig) return CRealPoint(0, 0);
  return CRealPoint(xsig[i], ysig[i]);
}

float GelSpots::mGetSpotHeight(int i) const { return gv_value(this, hgt, i); }
float GelSpots::mGetSpotQuantity(int i) const { return gv_value(this, bstdpm, i); }
float GelSpots::mGetSpotMr(int i) const { return gv_value(this, Mr, i); }
float GelSpots::mGetSpotPi(int i) const { return gv_value(this, pI, i); }
int32_t GelSpots::mGetSpotAnnotationKey(int i) const { return gv_value(this, sspnum, i); }

std::string GelSpots::mGetIdText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, m_gspId);
  return text;
}

// Id 7 and spot 12 give "7_00012". The index is not checked against totspots.
std::string GelSpots::mGetSpotIdText(int i) const {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 "_%05d", m_gspId, i);
  return text;
}

// A stable partition: spots with none of the bits come first, spots with at least one after them,
// each group in its old order. With bits 1 and set {1, 0, 1, 0}, order becomes {1, 3, 0, 2}. Spot
// numbers held outside the columns are stale afterwards.
void GelSpots::mSortBySetBits(uint32_t bits) {
  if (totspots <= 0 || !set) return;
  const int n = totspots;
  std::vector<int> order;  // new position -> old spot
  order.reserve(std::size_t(n));
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n; ++i)
      if (((set[i] & bits) != 0) == (pass == 1)) order.push_back(i);
  // The inverse of order, old spot to new position: {2, 0, 3, 1} for the example above. The
  // partner numbers in comb_link are old ones and need this direction.
  std::vector<int16_t> moved_to(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) moved_to[std::size_t(order[std::size_t(k)])] = int16_t(k);
  auto permute = [&order, n](auto* column) {
    if (!column) return;
    using T = std::remove_pointer_t<decltype(column)>;
    // The copy keeps old values that the loop would otherwise overwrite before reading them.
    std::vector<T> copy(column, column + n);
    for (int k = 0; k < n; ++k) column[k] = copy[std::size_t(order[std::size_t(k)])];
  };
  for (float* c : {orig_xcrd, orig_ycrd, xcrd, ycrd, xsig, ysig, hgt, bstdpm, added_dpm, pixel_ratio, Mr, pI})
    permute(c);
  permute(set);
  for (int16_t* c : {match_link, comb_link, lappct, xlocval, ylocval, fitval, qual, synimhgt}) permute(c);
  permute(match_code);
  permute(sspnum);
  permute(dsn);
  permute(saveLasso);
  // A combination names its partner by spot number.
  if (comb_link)
    for (int k = 0; k < n; ++k)
      if (comb_link[k] >= 0 && comb_link[k] < n && mTestSpotFlags(k, GSP_COMBINED))
        comb_link[k] = moved_to[std::size_t(comb_link[k])];
  // The neighbour lists hold old spot numbers. Once cleared they answer empty spans until
  // gsp_build_neighbour_index runs again, while the x and y indexes are rebuilt at once.
  neighbour_first.clear();
  neighbour_list.clear();
  gsp_build_xindex(this);
  gsp_build_yindex(this);
}

bool gsp_spot_sigma_box(const GelSpots* gs, int i, float* left, float* right, float* bottom, float* top) {
  if (!gv_in_spots(gs, i) || !gs->xcrd || !gs->xsig) return false;
  // A negative width counts as zero, which leaves a box of one point.
  const float ex = kGvSigmaReach * std::max(0.0f, gs->xsig[i]), ey = kGvSigmaReach * std::max(0.0f, gs->ysig[i]);
  // The frame's first edge may be the larger one, and std::clamp needs its bounds in order. With
  // centre 10, width 2 and a frame from 5 to 40, the box runs from 5 to 18, not from 2.
  const float x0 = std::min(gs->fstx, gs->lasx), x1 = std::max(gs->fstx, gs->lasx);
  const float y0 = std::min(gs->fsty, gs->lasy), y1 = std::max(gs->fsty, gs->lasy);
  *left = std::clamp(gs->xcrd[i] - ex, x0, x1);
  *right = std::clamp(gs->xcrd[i] + ex, x0, x1);
  *bottom = std::clamp(gs->ycrd[i] - ey, y0, y1);
  *top = std::clamp(gs->ycrd[i] + ey, y0, y1);
  return true;
}

// Answers the number of pairs; each pair is stored under both spots, so neighbour_list ends with
// twice as many entries.
int gsp_build_neighbour_index(GelSpots* gs) {
  if (!gs) return 0;
  // One entry more than there are spots, so that a list's end is the next list's start. Lists of
  // 1, 2 and 1 neighbours give {0, 1, 3, 4}.
  gs->neighbour_first.assign(std::size_t(std::max<int>(gs->totspots, 0)) + 1, 0);
  gs->neighbour_list.clear();
  if (gs->totspots <= 0 || !gs->xcrd) return 0;
  const int n = gs->totspots;
  struct Box {
    float left, right, bottom, top;
    int spot;
  };
  std::vector<Box> boxes;
  boxes.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    Box b{0, 0, 0, 0, i};
    if (gsp_spot_sigma_box(gs, i, &b.left, &b.right, &b.bottom, &b.top)) boxes.push_back(b);
  }
  // A sweep in x: each box meets only the boxes that start before it ends.
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  std::vector<std::vector<int16_t>> lists(static_cast<std::size_t>(n));
  int pairs = 0;
  for (std::size_t a = 0; a < boxes.size(); ++a)
    for (std::size_t b = a + 1; b < boxes.size() && boxes[b].left <= boxes[a].right; ++b) {
      // Boxes that just touch count as neighbours, in y here as in x above.
      if (boxes[b].bottom > boxes[a].top || boxes[b].top < boxes[a].bottom) continue;
      lists[std::size_t(boxes[a].spot)].push_back(int16_t(boxes[b].spot));
      lists[std::size_t(boxes[b].spot)].push_back(int16_t(boxes[a].spot));
      ++pairs;
    }
  for (int i = 0; i < n; ++i) {
    std::vector<int16_t>& l = lists[std::size_t(i)];
    std::sort(l.begin(), l.end());
    gs->neighbour_first[std::size_t(i)] = int32_t(gs->neighbour_list.size());
    gs->neighbour_list.insert(gs->neighbour_list.end(), l.begin(), l.end());
  }
  gs->neighbour_first[std::size_t(n)] = int32_t(gs->neighbour_list.size());
  return pairs;
}

// The span points into neighbour_list, so it must not be kept across a rebuild or mSortBySetBits.
std::span<const int16_t> gsp_spot_neighbours(const GelSpots* gs, int i) {
  if (!gs || i < 0 || std::size_t(i) + 1 >= gs->neighbour_first.size()) return {};
  const std::size_t first = std::size_t(gs->neighbour_first[std::size_t(i)]);
  const std::size_t last = std::size_t(gs->neighbour_first[std::size_t(i) + 1]);
  if (first > last || last > gs->neighbour_list.size()) return {};
  return std::span<const int16_t>(gs->neighbour_list.data() + first, last - first);
}
