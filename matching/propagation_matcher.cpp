/*
 * Grows spot matches between two gels outward from known pairs by carrying a pair's offset over to
 * the spots around it. The generation form loads both gels into 16-bit arrays ordered by x, seeds
 * itself from the landmarks, and lets each round's new pairs seed the next until a round adds none
 * or the rank limit is reached. The one-pair form works on the gels' own float coordinates and x
 * index with a stack of seeds. Both write to the match list as they go, so earlier matches decide
 * what later seeds may still take.
 */
#include "matching/propagation_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "foundation/large_memory.h"
#include "matching/matching_experiment.h"
#include "matching/pair_list_services.h"
#include "matching/spot_match_list.h"
#include "window/graphics/cvgc.h"
#include "window/windows/gvrwin.h"

namespace {

constexpr const char* kPropXA = "xcd0";
constexpr const char* kPropYA = "ycd0";
constexpr const char* kPropXB = "xcd1";
constexpr const char* kPropYB = "ycd1";
// Generations are ranks of 16 bits.
constexpr int kPropLastGeneration = std::numeric_limits<int16_t>::max();

// A coordinate truncated toward zero into 16 bits; what cannot be held
// lies far outside every gel.
int16_t prop_integer(float v) {
  // The clamp precedes the cast because converting an out-of-range floating value to int16_t is
  // undefined. 12.9 becomes 12, -3.7 becomes -3 and 50000 becomes 32767; NaN cannot be ordered, so
  // it is given the minimum.
  if (std::isnan(v)) return std::numeric_limits<int16_t>::min();
  const double t = std::trunc(double(v));
  return int16_t(std::clamp(t, double(std::numeric_limits<int16_t>::min()),
                            double(std::numeric_limits<int16_t>::max())));
}

int prop_round(float v) {
  // NaN fails the comparison and takes the minimum. Finite halves round away from zero, so 99.5
  // gives 100.
  if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<int16_t>::max() : std::numeric_limits<int16_t>::min();
  return int(std::lround(std::clamp(double(v), -1.0e6, 1.0e6)));
}

bool prop_has_columns(const GelSpots* gel) {
  // An empty gel passes without columns, since no element of them will be read.
  return gel && (gel->totspots <= 0 || (gel->xcrd && gel->ycrd && gel->set));
}

// A usable x index of the gel itself (the one-pair form searches through
// it): built again when it is missing or no longer in order.
bool prop_ensure_xindex(GelSpots* gel) {
  if (!prop_has_columns(gel) || gel->totspots <= 0) return false;
  if (gel->xindex && gel->abovex && !gsp_xindex_unsorted(gel)) return true;
  return gsp_build_xindex(gel) == 0 && gel->xindex && gel->abovex;
}

// Whether each quantity is at least the ratio times the other; a gel
// without quantities gives no evidence against a pair.
bool prop_quantities_agree(const GelSpots* a, int o, const GelSpots* b, int n) {
  if (!a->bstdpm || !b->bstdpm) return true;
  const double qa = a->bstdpm[o], qb = b->bstdpm[n];
  // With the ratio 0.2, quantities 100 and 25 agree (25 >= 20), while 100 and 15 do not (15 < 20).
  // Testing both ways makes the order of the gels irrelevant.
  return qa >= PropagationMatcher::kQuantityRatio * qb && qb >= PropagationMatcher::kQuantityRatio * qa;
}

void prop_draw_symbol(Gvrwin* window, const GelSpots* gel, int spot, char symbol) {
  if (!window || !window->gc || !gsp_is_spot_in_view(gel, spot, window)) return;
  CVgc v(window->gc);
  v.mSetColor(PropagationMatcher::kSymbolTag);
  v.mWorldPoint(CRealPoint(gel->xcrd[spot], gel->ycrd[spot]), symbol);
}

}  // namespace

int PropagationMatcher::LoadedGel::mPositionOf(int v) const {
  // For x values 3, 7, 7, 9 the value 7 gives position 1 and 8 gives 3; a value above them all
  // gives count, which callers use as an exclusive end.
  return int(std::lower_bound(order, order + count, v, [this](int16_t s, int value) { return x[s] < value; }) -
             order);
}

PropagationMatcher::PropagationMatcher(MatchSet* experiment)
    : m_experiment(experiment), m_new(new Pair[kMaxPairs]), m_previous(new Pair[kMaxPairs]) {}

PropagationMatcher::~PropagationMatcher() { mFreeCoordinates(); }

bool PropagationMatcher::mLoad(LoadedGel& into, GelSpots* gel, const char* block, const char* xName,
                               const char* yName) {
  mFree(into, block);
  if (!prop_has_columns(gel)) return false;
  const std::size_t n = std::size_t(std::max<int>(gel->totspots, 0));
  // A block of the name left by a run that was interrupted goes first.
  qvm_free_by_name(block, "");
  // One block holds two arrays of n 16-bit values, x first and the order after it: 100 spots need
  // 400 bytes and the order starts at element 100. The minimum of 8 keeps an empty gel from asking
  // for zero bytes.
  auto* xs = static_cast<int16_t*>(qvm_alloc_or_report(block, xName, qvm_round8(std::max<std::size_t>(4 * n, 8))));
  auto* ys = static_cast<int16_t*>(qvm_alloc_or_report(block, yName, qvm_round8(std::max<std::size_t>(2 * n, 8))));
  if (!xs || !ys) {
    qvm_free_by_name(block, "");
    return false;
  }
  // Set only after both blocks exist, because mFree takes a non-null gel as the sign that there
  // are blocks to free.
  into.gel = gel;
  into.count = int(n);
  into.set = gel->set;
  into.x = xs;
  into.order = xs + n;
  into.y = ys;
  for (std::size_t i = 0; i < n; ++i) {
    into.x[i] = prop_integer(gel->xcrd[i]);
    into.y[i] = prop_integer(gel->ycrd[i]);
    into.order[i] = int16_t(i);
  }
  // The order of the integer coordinates themselves, so that the window
  // searches take exactly the spots whose integer x lies in the window.
  std::stable_sort(into.order, into.order + n, [&into](int16_t p, int16_t q) { return into.x[p] < into.x[q]; });
  into.fstx = prop_round(gel->fstx);
  into.lasx = prop_round(gel->lasx);
  return true;
}

void PropagationMatcher::mFree(LoadedGel& gel, const char* block) {
  if (gel.gel) qvm_free_by_name(block, "");
  gel = LoadedGel{};
}

bool PropagationMatcher::mLoadGelA(GelSpots* gel) { return mLoad(m_a, gel, kBlockA, kPropXA, kPropYA); }
bool PropagationMatcher::mLoadGelB(GelSpots* gel) { return mLoad(m_b, gel, kBlockB, kPropXB, kPropYB); }

void PropagationMatcher::mFreeCoordinates() {
  mFree(m_a, kBlockA);
  mFree(m_b, kBlockB);
}

int PropagationMatcher::mCollectLandmarkSeeds(GelSpots* a, SpotMatchList* list) {
  m_newCount = 0;
  if (!a || !list || !a->set) return 0;
  for (int i = 0; i < a->totspots && m_newCount < kMaxPairs; ++i) {
    const int partner = list->mGetMatch(i);
    // Only the gel-A spot's state is tested here; the partner's upper bound is checked in
    // mPropagateSeed, where gel B is loaded.
    if (list->mGetKind(i) != SPOT_MATCH_LANDMARK || partner < 0 || !(a->set[i] & GSP_VALID)) continue;
    m_new[m_newCount++] = Pair{int16_t(i), int16_t(partner)};
  }
  return m_newCount;
}

int PropagationMatcher::mNearestInB(int x, int y) const {
  if (!m_b.gel) return -1;
  // Both positions are lower bounds, so the x range excludes its upper end while the y test
  // includes it: around (100, 100) a spot may have x 96 to 103 and y 96 to 104, within the frame.
  const int from = m_b.mPositionOf(std::max(x - kSearchHalf, m_b.fstx));
  const int to = m_b.mPositionOf(std::min(x + kSearchHalf, m_b.lasx));
  int nearest = -1;
  int best = 0;
  for (int p = from; p < to; ++p) {
    const int n = m_b.order[p];
    const int dy = m_b.y[n] - y;
    if (dy < -kSearchHalf || dy > kSearchHalf) continue;
    if (!(m_b.set[n] & GSP_VALID) || (m_b.set[n] & GSP_MANUALLY_UNMATCHED)) continue;
    const int dx = m_b.x[n] - x;
    const int d = dx * dx + dy * dy;
    // The strict comparison keeps the first of equally near spots, which is the one with the
    // smaller x, then the smaller spot number.
    if (nearest < 0 || d < best) {
      nearest = n;
      best = d;
    }
  }
  return nearest;
}

int PropagationMatcher::mPropagateSeed(SpotMatchList* list, const Pair& seed) {
  const int s = seed.a, t = seed.b;
  if (s < 0 || s >= m_a.count || t < 0 || t >= m_b.count) return 0;
  const int g = m_generation;
  // A seed at (100, 200) with its partner at (110, 195) gives the offset (10, -5), so a neighbour
  // at (130, 220) is looked for at (140, 215).
  const int dx = m_b.x[t] - m_a.x[s], dy = m_b.y[t] - m_a.y[s];
  // The end is counted from the clamped start, so at the left frame the window shifts instead of
  // shrinking: a seed at x 20 with the frame at 0 covers x from 0 up to but not including 120.
  const int h = std::max(m_a.x[s] - kWindowHalf, m_a.fstx);
  const int from = m_a.mPositionOf(h), to = m_a.mPositionOf(std::min(h + kWindowWidth, m_a.lasx));
  const int ylo = m_a.y[s] - kWindowHalf, yhi = m_a.y[s] + kWindowHalf;
  int made = 0;
  for (int p = from; p < to; ++p) {
    const int o = m_a.order[p];
    if (m_a.y[o] < ylo || m_a.y[o] > yhi) continue;
    if (!(m_a.set[o] & GSP_VALID) || (m_a.set[o] & GSP_MANUALLY_UNMATCHED)) continue;
    // A match of this generation or an earlier one, a landmark or a
    // manual match (rank 0) stays.
    if (!list->mInRange(o) || (list->mHasMatch(o) && list->mGetScore(o) <= g)) continue;
    const int n = mNearestInB(m_a.x[o] + dx, m_a.y[o] + dy);
    if (n < 0 || !list->mInRange(n) || list->mGetMatch(o) == n) continue;
    const int v = list->mGetReverseMatch(n);
    // The gel-B spot may be taken from its present owner only if that match is no landmark and has
    // a later rank than this generation.
    if (v >= 0 && (list->mIsLandmark(v) || list->mGetScore(v) <= g)) continue;
    // Checked before anything is cleared, so a full array never costs an old match and each match
    // made is also recorded as a seed.
    if (m_newCount >= kMaxPairs) break;
    // Both old matches go before the new one is set, so that neither spot is left in two pairs.
    if (v >= 0) list->mClearMatch(v);
    if (list->mHasMatch(o)) list->mClearMatch(o);
    list->mSetMatch(o, n, SPOT_MATCH_PROPAGATED, g);
    m_new[m_newCount++] = Pair{int16_t(o), int16_t(n)};
    ++made;
  }
  return made;
}

int PropagationMatcher::mPropagateGeneration(SpotMatchList* list) {
  if (!list || !m_a.gel || !m_b.gel) return 0;
  const int start = m_generation;
  int made = 0;
  // Each generation's matches are never taken by a later one, so every
  // generation that finds something uses up spots of gel A for good: the
  // chain ends within the spot count.
  while (m_newCount > 0 && m_generation < kPropLastGeneration) {
    ++m_generation;
    // The seeds are copied away because mPropagateSeed fills m_new while they are being read.
    std::copy(m_new.get(), m_new.get() + m_newCount, m_previous.get());
    m_previousCount = m_newCount;
    m_newCount = 0;
    for (int k = 0; k < m_previousCount; ++k) made += mPropagateSeed(list, m_previous[k]);
  }
  m_generation = start;
  return made;
}

int PropagationMatcher::mPropagateLoadedPair(SpotMatchList* list) {
  mCollectLandmarkSeeds(m_a.gel, list);
  // Counting starts at 0 and is raised before the first round, so spots found from the landmarks
  // get rank 1.
  m_generation = 0;
  return mPropagateGeneration(list);
}

int PropagationMatcher::mPropagatePair(GelSpots* a, GelSpots* b) {
  if (!a || !b || a == b) return 0;
  SpotMatchList* list = matching_pair_list_services().mGetPairMatchList(m_experiment, a, b, SPOT_MATCH_LIST_CREATE);
  return list ? mPropagatePair(a, b, list) : 0;
}

int PropagationMatcher::mPropagatePair(GelSpots* a, GelSpots* b, SpotMatchList* list) {
  if (!a || !b || a == b || !list) return 0;
  int made = 0;
  if (mLoadGelA(a) && mLoadGelB(b)) made = mPropagateLoadedPair(list);
  // Runs after a failed load too, since gel A may be loaded when gel B could not be.
  mFreeCoordinates();
  return made;
}

int PropagationMatcher::mPropagateAllPairs() {
  MatchingExperimentServices& gels = matching_experiment_services();
  MatchingPairListServices& lists = matching_pair_list_services();
  const int members = gels.mMemberCount(m_experiment);
  int made = 0;
  // Index 0 is the master, hence the inclusive end: 3 members make 4 gels and up to 12 ordered
  // pairs.
  for (int i = 0; i <= members; ++i) {
    GelSpots* a = gels.mGelSpots(m_experiment, i);
    if (!a || !mLoadGelA(a)) continue;
    for (int j = 0; j <= members; ++j) {
      GelSpots* b = j == i ? nullptr : gels.mGelSpots(m_experiment, j);
      if (!b || b == a) continue;
      SpotMatchList* list = lists.mGetPairMatchList(m_experiment, a, b, SPOT_MATCH_LIST_CREATE);
      if (list && mLoadGelB(b)) made += mPropagateLoadedPair(list);
      mFree(m_b, kBlockB);
    }
    mFreeCoordinates();
  }
  return made;
}

int PropagationMatcher::mPropagateFrom(SpotMatchList* list, GelSpots* a, int s, GelSpots* b, int t,
                                       Gvrwin* windowA, Gvrwin* windowB, int counted) {
  if (!list || !a || !b || a == b || s < 0 || s >= a->totspots || t < 0 || t >= b->totspots) return counted;
  if (!prop_ensure_xindex(a) || !prop_ensure_xindex(b)) return counted;
  int made = 0;
  // The pairs found around one seed, matched at once; each is a seed in
  // turn, depth first.
  auto around = [&](int s0, int t0) {
    std::vector<Pair> found;
    const float xs = a->xcrd[s0], ys = a->ycrd[s0];
    // The window ends at xs + 60 whether or not it starts at the frame.
    const float lo = xs - kWindowHalf, hi = xs + kWindowHalf;
    // The y window slides at the top edge: a seed at y 30.7 gets 0 to 120, one at 200.7 gets 140
    // to 260.
    const float y0 = std::max(0.0f, std::trunc(ys) - kWindowHalf), y1 = y0 + kWindowWidth;
    for (int k = gsp_xindex_lookup(a, lo); k < a->totspots; ++k) {
      const int o = a->xindex[k];
      const float xo = a->xcrd[o], yo = a->ycrd[o];
      if (xo > hi) break;
      if (xo < lo || o == s0 || yo < y0 || yo > y1 || !(a->set[o] & GSP_VALID)) continue;
      // Unlike the generation form, this one never replaces a match. Each match uses up a spot of
      // gel A, so the work below must end.
      if (!list->mInRange(o) || list->mHasMatch(o)) continue;
      const int n = gsp_find_nearest_spot(b, b->xcrd[t0] + xo - xs, b->ycrd[t0] + yo - ys, kPairBoxX, kPairBoxY,
                                          GSP_VALID, 0);
      if (n < 0 || !list->mInRange(n) || list->mHasReverseMatch(n)) continue;
      if (!prop_quantities_agree(a, o, b, n)) continue;
      list->mSetMatch(o, n, SPOT_MATCH_PROPAGATED, kPairScore);
      const char symbol = list->mGetMatchSymbol(o);
      prop_draw_symbol(windowA, a, o, symbol);
      prop_draw_symbol(windowB, b, n, symbol);
      ++made;
      found.push_back(Pair{int16_t(o), int16_t(n)});
      if (int(found.size()) >= kMaxPairs) break;
    }
    return found;
  };
  struct Frame {
    std::vector<Pair> pairs;
    std::size_t next = 0;
  };
  std::vector<Frame> work;
  work.push_back(Frame{around(s, t)});
  while (!work.empty()) {
    Frame& top = work.back();
    if (top.next == top.pairs.size()) {
      work.pop_back();
      continue;
    }
    // The seed is copied out and top is not used again after the push, which may move the frames
    // and leave the reference dangling.
    const Pair seed = top.pairs[top.next++];
    std::vector<Pair> found = around(seed.a, seed.b);
    if (!found.empty()) work.push_back(Frame{std::move(found)});
  }
  m_pairMatches += made;
  return counted + made;
}
