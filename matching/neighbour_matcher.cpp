/*
 * Improves an existing match list by predicting, from matched neighbours, where each spot of gel A
 * should lie in gel B. A pair call makes sure gel A has neighbour lists, then repeats passes until
 * few matches change or the pass limit is reached. A pass loads both gels' coordinates in tenths,
 * proposes gel-B spots near each prediction, settles rival claims in stages and writes the list
 * only at the end. Coordinates, neighbour lists and pass tables live in named blocks; the loaded
 * gels, the cached list ranges and the last prediction are members that the steps share.
 */
#include "matching/neighbour_matcher.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "detection/gel_spots.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"

namespace {

constexpr const char* kNbrStorage = "nbr_storage";
constexpr const char* kNbrList = "nbrlist";
constexpr const char* kNbrXCoords = "intxcd";
constexpr const char* kNbrYCoords = "intycd";
constexpr const char* kNbrBTables = "gs0tmp";
constexpr const char* kNbrATables = "gs1tmp";
constexpr const char* kNbrTooLarge = "The image is too large to be matched.";
constexpr const char* kNbrAllocTag = "HA";
constexpr int kNbrTenths = 10;
// Gels of more spots keep shorter neighbour lists.
constexpr int kNbrManySpots = 3000, kNbrVeryManySpots = 6000;
constexpr int kNbrListsMany = 35, kNbrListsVeryMany = 30;
// Scale samples in thousandths, the ranges they are kept in, and the
// relative positions they are taken from (tenths).
constexpr int kNbrUnitScale = 1000;
// Ten units: at this offset one truncated tenth shifts a ratio by about 1 percent, while at
// shorter offsets the error would grow quickly.
constexpr int kNbrScaleFrom = 100;
constexpr int kNbrScaleXLow = 500, kNbrScaleXHigh = 2000;
constexpr int kNbrScaleYLow = 700, kNbrScaleYHigh = 1300;
constexpr int kNbrScaleSpread = 5;  // samples within mean / 5 are kept
constexpr int kNbrShearFrom = 200;
constexpr int kNbrShearLimit = 100;
constexpr int kNbrShearSpread = 40;
constexpr int kNbrMinNeighbours = 3;
constexpr float kNbrWholeGelLo = 0.0f;
// Coordinates beyond this many tenths are held at it (far outside any gel).
constexpr double kNbrCoordinateLimit = 1.0e9;

// The second name of a gel's blocks: the gel's identity, so that two gels
// of one name keep blocks of their own.
struct NbrAux {
  // Room for "gs", two hex digits for each byte of the pointer and the closing zero.
  char text[2 * sizeof(uintptr_t) + 3];
  explicit NbrAux(const GelSpots* gel) {
    std::snprintf(text, sizeof text, "gs%" PRIxPTR, reinterpret_cast<uintptr_t>(gel));
  }
};

// Truncates toward zero, so 12.37 becomes 123 and -0.05 becomes 0. The clamp must come before the
// cast, since converting a double outside the range of int32_t is undefined.
int32_t nbr_tenths(float v) {
  const double t = std::trunc(double(v) * kNbrTenths);
  return int32_t(std::clamp(t, -kNbrCoordinateLimit, kNbrCoordinateLimit));
}

int64_t nbr_rnd(double v) { return int64_t(std::trunc(v + 0.5)); }

int nbr_round(float v) { return int(std::lround(v)); }

// Takes the next table out of a block and moves the cursor on by a multiple of 8 bytes, so that an
// int64_t table may follow an int16_t one: five int16_t fill 10 bytes and advance it by 16.
// nbr_room must round in the same way, or the tables overrun their block.
template <typename T>
T* nbr_carve(char*& at, std::size_t count) {
  T* p = reinterpret_cast<T*>(at);
  at += (count * sizeof(T) + 7) / 8 * 8;
  return p;
}

template <typename T>
std::size_t nbr_room(std::size_t count) {
  return (count * sizeof(T) + 7) / 8 * 8;
}

// Replaces any block of the same two names, so pointers into the old one are dead afterwards. At
// least 8 bytes are asked for, which gives a gel without spots a block too, and failure throws
// instead of returning null.
char* nbr_alloc(const char* name, const NbrAux& aux, std::size_t bytes) {
  qvm_free_by_name(name, aux.text);
  void* p = qvm_alloc_or_report(name, aux.text, std::max<std::size_t>(bytes, 8));
  if (!p) throw CTLMemoryException("Insufficient memory.");
  return static_cast<char*>(p);
}

// The per-spot tables of one pass: per spot of gel B its best and second
// gel-A spot, per spot of gel A its first and second choice in gel B with
// the competing gel-A spot of each, and the assignment.
struct NbrPassTables {
  int16_t *best, *second;
  // Squared distances. The constructor leaves all distance tables unset, so a distance means
  // something only where its spot number is not negative.
  int64_t *bestDev, *secondDev;
  int16_t* assigned;  // per gel-A spot: its gel-B spot
  uint8_t* taken;     // per gel-B spot
  int16_t *first, *next, *firstRival, *nextRival;
  int64_t *firstDev, *nextDev, *firstRivalDev, *nextRivalDev;

  // n must be the larger of the two spot counts, since some tables are indexed by gel-A spots and
  // others by gel-B spots. The room asked for has to match the carving table for table.
  NbrPassTables(std::size_t n, const NbrAux& aux) {
    char* b = nbr_alloc(kNbrBTables, aux,
                        4 * nbr_room<int16_t>(n) + 2 * nbr_room<int64_t>(n) + nbr_room<uint8_t>(n));
    best = nbr_carve<int16_t>(b, n);
    second = nbr_carve<int16_t>(b, n);
    bestDev = nbr_carve<int64_t>(b, n);
    secondDev = nbr_carve<int64_t>(b, n);
    assigned = nbr_carve<int16_t>(b, n);
    taken = nbr_carve<uint8_t>(b, n);
    char* a = nbr_alloc(kNbrATables, aux, 4 * nbr_room<int16_t>(n) + 4 * nbr_room<int64_t>(n));
    first = nbr_carve<int16_t>(a, n);
    next = nbr_carve<int16_t>(a, n);
    firstRival = nbr_carve<int16_t>(a, n);
    nextRival = nbr_carve<int16_t>(a, n);
    firstDev = nbr_carve<int64_t>(a, n);
    nextDev = nbr_carve<int64_t>(a, n);
    firstRivalDev = nbr_carve<int64_t>(a, n);
    nextRivalDev = nbr_carve<int64_t>(a, n);
    for (int16_t* t : {best, second, assigned, first, next, firstRival, nextRival})
      std::fill(t, t + n, int16_t(-1));
    std::fill(taken, taken + n, uint8_t(0));
  }

  // Offers gel-A spot i to gel-B spot s at squared distance d.
  void mOffer(int s, int i, int64_t d) {
    // Keeps the two nearest, the earlier one on a tie: offers at 50, 30 and 40 end with best 30
    // and second 40, the 50 having moved down and then been displaced.
    if (best[s] < 0) {
      best[s] = int16_t(i);
      bestDev[s] = d;
    } else if (d < bestDev[s]) {
      second[s] = best[s];
      secondDev[s] = bestDev[s];
      best[s] = int16_t(i);
      bestDev[s] = d;
    } else if (second[s] < 0 || d < secondDev[s]) {
      second[s] = int16_t(i);
      secondDev[s] = d;
    }
  }

  // Offers gel-B spot n to gel-A spot a as a choice at distance d, wanted
  // too by the rival at its distance.
  void mChoose(int a, int n, int64_t d, int rival, int64_t rivalDev) {
    // Ranks as mOffer does, but a rival and its distance move down together with the choice they
    // belong to. A rival of -1 means nobody else wants the spot, and its distance is then
    // meaningless.
    if (first[a] < 0) {
      first[a] = int16_t(n), firstDev[a] = d, firstRival[a] = int16_t(rival), firstRivalDev[a] = rivalDev;
    } else if (d < firstDev[a]) {
      next[a] = first[a], nextDev[a] = firstDev[a], nextRival[a] = firstRival[a];
      nextRivalDev[a] = firstRivalDev[a];
      first[a] = int16_t(n), firstDev[a] = d, firstRival[a] = int16_t(rival), firstRivalDev[a] = rivalDev;
    } else if (next[a] < 0 || d < nextDev[a]) {
      next[a] = int16_t(n), nextDev[a] = d, nextRival[a] = int16_t(rival), nextRivalDev[a] = rivalDev;
    }
  }
};

// A mean of thousandths refined once: samples further than the spread from
// it are dropped. The fallback when none are left; the kept count.
int64_t nbr_refined_mean(const int64_t* samples, int n, int64_t fallback, bool relative_spread,
                         int64_t spread, int* kept) {
  *kept = 0;
  if (n == 0) return fallback;
  // With a relative spread, samples 1000, 1020, 1040 and 1500 average 1140 and the reach is 228,
  // so 1500 is dropped and the result is 1020 with 3 kept.
  int64_t mean = std::accumulate(samples, samples + n, int64_t(0)) / n;
  const int64_t reach = relative_spread ? mean / kNbrScaleSpread : spread;
  int64_t sum = 0;
  for (int k = 0; k < n; ++k)
    if (std::llabs(samples[k] - mean) <= reach) {
      sum += samples[k];
      ++*kept;
    }
  // Scattered samples can all be dropped: 1000 and 1900 average 1450 with a reach of 290, which
  // keeps neither, so the division needs this guard.
  return *kept ? sum / *kept : fallback;
}

}  // namespace

// The neighbour lists of a gel: 40 spot numbers of room per spot, and per
// spot the start and length of its list, after the spot count they were
// built for.
struct NeighbourMatcher::Lists {
  int16_t* storage = nullptr;
  uint32_t* table = nullptr;
  // The table is indexed by spot number, so lists built for another spot count cannot be used.
  bool mUsable(int count) const { return storage && table && table[0] == uint32_t(count); }
  uint32_t mStart(int i) const { return table[1 + 2 * i]; }
  uint32_t mLength(int i) const { return table[2 + 2 * i]; }
};

// Binary search in the x order for the first spot at or right of the unit, giving count when there
// is none. Used for both ends of a range, it makes the right end exclusive.
int NeighbourMatcher::LoadedGel::mPositionOf(int unit) const {
  const int64_t at = int64_t(unit) * kNbrTenths;
  return int(std::lower_bound(order, order + count, at,
                              [this](int16_t s, int64_t v) { return x[s] < v; }) -
             order);
}

NeighbourMatcher::NeighbourMatcher()
    : m_alert([](const char* message) { alert_error(message, nullptr, nullptr); }) {}

NeighbourMatcher::~NeighbourMatcher() { mReleaseScratch(); }

void NeighbourMatcher::mReleaseScratch() {
  m_snapshot.reset();
  m_snapshotList = nullptr;
  for (const char* name : {kNbrStorage, kNbrList, kNbrBTables, kNbrATables, kNbrXCoords, kNbrYCoords})
    qvm_free_by_name(name, "");
  // The cache and the loaded gels describe named blocks, so they must not outlive them.
  for (CacheEntry& e : m_cache) e = CacheEntry{};
  m_a = LoadedGel{};
  m_b = LoadedGel{};
}

NeighbourMatcher::CacheEntry* NeighbourMatcher::mCacheOf(GelSpots* gel) {
  for (CacheEntry& e : m_cache)
    if (e.gel == gel) return &e;
  return nullptr;
}

NeighbourMatcher::Lists NeighbourMatcher::mFindLists(GelSpots* gel) const {
  NbrAux aux(gel);
  Lists l;
  l.storage = static_cast<int16_t*>(qvm_find_and_lock(kNbrStorage, aux.text));
  l.table = static_cast<uint32_t*>(qvm_find_and_lock(kNbrList, aux.text));
  return l;
}

void NeighbourMatcher::mDropNeighbourLists(GelSpots* gel) {
  NbrAux aux(gel);
  qvm_free_by_name(kNbrStorage, aux.text);
  qvm_free_by_name(kNbrList, aux.text);
  // The entry keeps its gel, and with it its place in the cache; only the range it vouches for is
  // withdrawn.
  for (CacheEntry& e : m_cache)
    if (e.gel == gel) e.lo = e.hi = 0;
}

// Reuses the lists only if the remembered range covers lo to hi, the blocks are still found and
// the spot count is unchanged. Lists for 0 to 500 serve a request for 100 to 400, but one for 100
// to 600 rebuilds them for just that range.
void NeighbourMatcher::mEnsureNeighbourLists(GelSpots* gel, float lo, float hi) {
  CacheEntry* entry = mCacheOf(gel);
  if (entry && entry->lo <= lo && entry->hi >= hi && mFindLists(gel).mUsable(gel->totspots)) return;
  mDropNeighbourLists(gel);
  mBuildNeighbourLists(gel, lo, hi);
  // An entry with a null gel is a free place. When there is none the lists are still built and
  // usable, but they are not remembered, so the next call builds them again.
  if (!entry) entry = mCacheOf(nullptr);
  if (entry) *entry = CacheEntry{gel, lo, hi};
}

void NeighbourMatcher::mFreeCoordinates(GelSpots* gel) {
  NbrAux aux(gel);
  qvm_free_by_name(kNbrXCoords, aux.text);
  qvm_free_by_name(kNbrYCoords, aux.text);
}

void NeighbourMatcher::mLoad(LoadedGel& into, GelSpots* gel) {
  NbrAux aux(gel);
  const int n = std::max<int>(gel->totspots, 0);
  // x and order share this block and y has the other, so mFreeCoordinates releases all three
  // tables through two names.
  char* xb = nbr_alloc(kNbrXCoords, aux, nbr_room<int32_t>(std::size_t(n)) + nbr_room<int16_t>(std::size_t(n)));
  char* yb = nbr_alloc(kNbrYCoords, aux, nbr_room<int32_t>(std::size_t(n)));
  into.gel = gel;
  into.count = n;
  into.x = nbr_carve<int32_t>(xb, std::size_t(n));
  into.order = nbr_carve<int16_t>(xb, std::size_t(n));
  into.y = nbr_carve<int32_t>(yb, std::size_t(n));
  into.set = gel->set;
  for (int i = 0; i < n; ++i) {
    into.x[i] = nbr_tenths(gel->xcrd[i]);
    into.y[i] = nbr_tenths(gel->ycrd[i]);
    into.order[i] = int16_t(i);
  }
  // The order of the integer coordinates themselves, so that the range
  // searches and the distances agree on every spot.
  std::stable_sort(into.order, into.order + n,
                   [&into](int16_t p, int16_t q) { return into.x[p] < into.x[q]; });
  into.fstx = nbr_round(gel->fstx);
  into.lasx = nbr_round(gel->lasx);
}

void NeighbourMatcher::mLoadGelA(GelSpots* gel) { mLoad(m_a, gel); }
void NeighbourMatcher::mLoadGelB(GelSpots* gel) { mLoad(m_b, gel); }

void NeighbourMatcher::mBuildNeighbourLists(GelSpots* gel, float lo, float hi) {
  // A gel loaded for the pass under way keeps its coordinates; any other
  // is loaded for the building only.
  const bool loaded = (m_a.gel == gel || m_b.gel == gel);
  LoadedGel own;
  // Loading a gel replaces its coordinate blocks, so doing it for a gel that m_a or m_b already
  // holds would leave their pointers dangling in the middle of a pass.
  if (!loaded) mLoad(own, gel);
  const LoadedGel& g = m_a.gel == gel ? m_a : m_b.gel == gel ? m_b : own;
  const int n = g.count;
  NbrAux aux(gel);
  const uint32_t room = uint32_t(kListLength) * uint32_t(n);
  auto* storage = reinterpret_cast<int16_t*>(nbr_alloc(kNbrStorage, aux, sizeof(int16_t) * room));
  auto* table = reinterpret_cast<uint32_t*>(nbr_alloc(kNbrList, aux, sizeof(uint32_t) * (1 + 2 * std::size_t(n))));
  table[0] = uint32_t(n);
  // Spots that the loop below skips keep an empty list, from which no prediction can be made.
  for (int i = 0; i < n; ++i) table[1 + 2 * i] = table[2 + 2 * i] = 0;
  const int keep = n < kNbrManySpots ? kListLength : n < kNbrVeryManySpots ? kNbrListsMany : kNbrListsVeryMany;

  int16_t found[kListLength];
  int counted = 0;
  // Gathers the valid spots in a square of half side r around X, Y. found stops filling at
  // kListLength while counted goes on, which tells the shrinking how crowded the place is. The
  // centre spot is not left out. Limits in x are cut to whole units: X 1234 with r 100 takes x
  // from 1130 to below 1330, unless the gel's edges cut in earlier.
  auto collect = [&](int X, int Y, int r) {
    counted = 0;
    const int from = g.mPositionOf(std::max((X - r) / kNbrTenths, g.fstx));
    const int to = g.mPositionOf(std::min((X + r) / kNbrTenths, g.lasx));
    for (int p = from; p < to; ++p) {
      const int s = g.order[p];
      if (!(g.set[s] & GSP_VALID) || g.y[s] <= Y - r || g.y[s] >= Y + r) continue;
      if (counted < kListLength) found[counted] = int16_t(s);
      ++counted;
    }
  };
  uint32_t used = 0;
  // Carried over from spot to spot, so each search begins with the radius the one before ended
  // with.
  int r = kStartRadius;
  for (int p = 0; p < n; ++p) {
    const int i = g.order[p];
    if (gel->xcrd[i] < lo || gel->xcrd[i] > hi) continue;
    // A list takes at most kListLength places and the room is that times n, so this trips only if
    // a change below breaks the limit.
    if (room - used < uint32_t(kListLength)) {
      dbg_printf("ERROR: nxtlistpn %d maxlistpn %d\n", int(used), int(room));
      break;
    }
    const int X = g.x[i], Y = g.y[i];
    while (r < kLargestRadius) {
      collect(X, Y, r);
      // The wanted count falls as the radius grows, so a thinly filled region settles for fewer
      // neighbours.
      const int target = kTargetArea / r;
      r += kGrowStep;
      if (counted >= target) break;
    }
    r -= kFirstShrink;
    // Shrinks by one step a round, or two when very crowded. At the end r is already a step below
    // the radius last searched, which the line after the loop puts back.
    while (counted > keep && r > kSmallestRadius) {
      if (counted > kCrowded) r -= kShrinkStep;
      collect(X, Y, r);
      r -= kShrinkStep;
    }
    r = std::min(r + kShrinkStep, kStartRadius);
    // The smallest radius can stop the shrinking while more spots are counted than found holds;
    // the list then has the first kListLength of them in x order.
    const int length = std::min(counted, kListLength);
    std::copy(found, found + length, storage + used);
    table[1 + 2 * i] = used;
    table[2 + 2 * i] = uint32_t(length);
    used += uint32_t(length);
  }
  if (!loaded) mFreeCoordinates(gel);
}

// Returns 1 with the prediction in m_predictedX and m_predictedY, in tenths, 0 for too few matched
// neighbours, and -1 for unusable arguments or lists. Both gels must be loaded already. The
// prediction is the neighbours' centroid in gel B plus the spot's offset from their centroid in
// gel A, scaled and then sheared.
int NeighbourMatcher::mPredictFromNeighbours(GelSpots* a, int i, GelSpots* b, SpotMatchList* list) {
  if (!a || !b || !list || i < 0 || i >= a->totspots || m_a.gel != a || m_b.gel != b) return -1;
  Lists lists = mFindLists(a);
  auto malformed = [&] {
    if (!lists.mUsable(a->totspots)) return true;
    return lists.mLength(i) > uint32_t(kListLength) ||
           uint64_t(lists.mStart(i)) + lists.mLength(i) > uint64_t(kListLength) * uint64_t(a->totspots);
  };
  if (malformed()) {
    // Rebuilt once over the whole width; a spot that still has none is skipped.
    for (const char* name : {kNbrStorage, kNbrList}) qvm_free_by_name(name, "");
    for (CacheEntry& e : m_cache) e.lo = e.hi = 0;
    // Gel A is loaded at this point, so the building borrows its coordinates and leaves them in
    // place for the rest of the pass.
    mEnsureNeighbourLists(a, kNbrWholeGelLo, kMaxExtent);
    lists = mFindLists(a);
    if (malformed()) return -1;
  }
  const int16_t* members = lists.storage + lists.mStart(i);
  const int length = int(lists.mLength(i));
  int tA[kListLength], tB[kListLength];
  int n = 0;
  for (int k = 0; k < length; ++k) {
    const int t = members[k];
    const int j = list->mGetMatch(t);
    if (j < 0 || j >= m_b.count || t >= m_a.count) continue;
    tA[n] = t;
    tB[n] = j;
    ++n;
  }
  // Existing matches are the only source of neighbours, so a list without any gives no predictions
  // at all.
  if (n < kNbrMinNeighbours) return 0;
  int64_t sAx = 0, sAy = 0, sBx = 0, sBy = 0;
  for (int k = 0; k < n; ++k) {
    sAx += m_a.x[tA[k]], sAy += m_a.y[tA[k]];
    sBx += m_b.x[tB[k]], sBy += m_b.y[tB[k]];
  }
  // Measuring from the centroids removes the shift between the gels, which leaves only scale and
  // shear to estimate.
  const int64_t cAx = sAx / n, cAy = sAy / n, cBx = sBx / n, cBy = sBy / n;
  int64_t ax[kListLength], ay[kListLength], bx[kListLength], by[kListLength];
  for (int k = 0; k < n; ++k) {
    ax[k] = m_a.x[tA[k]] - cAx, ay[k] = m_a.y[tA[k]] - cAy;
    bx[k] = m_b.x[tB[k]] - cBx, by[k] = m_b.y[tB[k]] - cBy;
  }
  int64_t px = m_a.x[i] - cAx, py = m_a.y[i] - cAy;

  int64_t samples[kListLength];
  int ns = 0, kept = 0;
  // Only neighbours well to the right of both centroids give samples, so the ratio is positive and
  // its divisor never small: offsets 400 and 440 give 1100, a stretch of 10 percent.
  for (int k = 0; k < n; ++k)
    if (ax[k] > kNbrScaleFrom && bx[k] > kNbrScaleFrom) {
      const int64_t s = bx[k] * kNbrUnitScale / ax[k];
      if (s > kNbrScaleXLow && s < kNbrScaleXHigh) samples[ns++] = s;
    }
  const int64_t sx = nbr_refined_mean(samples, ns, kNbrUnitScale, true, 0, &kept);
  ns = 0;
  for (int k = 0; k < n; ++k)
    if (ay[k] > kNbrScaleFrom && by[k] > kNbrScaleFrom) {
      const int64_t s = by[k] * kNbrUnitScale / ay[k];
      if (s > kNbrScaleYLow && s < kNbrScaleYHigh) samples[ns++] = s;
    }
  const int64_t sy = nbr_refined_mean(samples, ns, kNbrUnitScale, true, 0, &kept);
  const double fx = double(sx) / kNbrUnitScale, fy = double(sy) / kNbrUnitScale;
  px = nbr_rnd(fx * double(px));
  py = nbr_rnd(fy * double(py));
  // The neighbours are scaled like the spot, so that the shear is measured on what the scaling
  // leaves over.
  for (int k = 0; k < n; ++k) {
    ax[k] = nbr_rnd(fx * double(ax[k]));
    ay[k] = nbr_rnd(fy * double(ay[k]));
  }

  ns = 0;
  // Drift of x along y, in thousandths: with ay 500 and bx 20 more than ax the sample is 40.
  for (int k = 0; k < n; ++k)
    if (std::llabs(ay[k]) > kNbrShearFrom) {
      const int64_t h = (bx[k] - ax[k]) * kNbrUnitScale / ay[k];
      if (std::llabs(h) < kNbrShearLimit) samples[ns++] = h;
    }
  int keptX = 0;
  const int64_t hx = nbr_refined_mean(samples, ns, 0, false, kNbrShearSpread, &keptX);
  ns = 0;
  for (int k = 0; k < n; ++k)
    if (std::llabs(ax[k]) > kNbrShearFrom) {
      const int64_t h = (by[k] - ay[k]) * kNbrUnitScale / ax[k];
      if (std::llabs(h) < kNbrShearLimit) samples[ns++] = h;
    }
  int keptY = 0;
  const int64_t hy = nbr_refined_mean(samples, ns, 0, false, kNbrShearSpread, &keptY);
  // The order matters, as px is sheared with the corrected py. With hy 20 and hx 40 an offset of
  // 500, 300 first gets py 310 and then px 512. An axis without kept samples stays as it was.
  if (keptY) py = nbr_rnd(double(hy) / kNbrUnitScale * double(px) + double(py));
  if (keptX) px = nbr_rnd(double(hx) / kNbrUnitScale * double(py) + double(px));
  // Leaves headroom for the int arithmetic that follows: coordinates stay within 1.0e9 and
  // predictions within about 1.07e9, so a difference is at most about 2.07e9 and still fits.
  m_predictedX = int32_t(std::clamp<int64_t>(cBx + px, INT32_MIN / 2, INT32_MAX / 2));
  m_predictedY = int32_t(std::clamp<int64_t>(cBy + py, INT32_MIN / 2, INT32_MAX / 2));
  return 1;
}

// Returns the gel-B spot nearest to the prediction within a square window, or -1, and leaves the
// runner-up in m_second. Spots that already have a match are not passed over; mMatchPass weighs
// the claims.
int NeighbourMatcher::mFindCandidates() {
  const int PX = m_predictedX, PY = m_predictedY;
  // The window widens for predictions of small y, by one tenth for each full kWidenStep below
  // kWidenBelowY.
  const int c = PY < kWidenBelowY ? kSearchBase + (kWidenBelowY - PY) / kWidenStep : kSearchBase;
  const int from = m_b.mPositionOf(std::max((PX - c) / kNbrTenths, m_b.fstx));
  const int to = m_b.mPositionOf(std::min((PX + c) / kNbrTenths, m_b.lasx - 1));
  int nearest = -1;
  m_second = -1;
  int64_t nearestDev = 0, secondDev = 0;
  for (int p = from; p < to; ++p) {
    const int s = m_b.order[p];
    if (m_b.y[s] < PY - c || m_b.y[s] > PY + c) continue;
    if (!(m_b.set[s] & GSP_VALID) || (m_b.set[s] & GSP_MANUALLY_UNMATCHED)) continue;
    const int64_t dx = m_b.x[s] - PX, dy = m_b.y[s] - PY;
    const int64_t d = dx * dx + dy * dy;
    if (nearest < 0 || d < nearestDev) {
      m_second = nearest;
      secondDev = nearestDev;
      nearest = s;
      nearestDev = d;
    } else if (m_second < 0 || d < secondDev) {
      m_second = s;
      secondDev = d;
    }
  }
  return nearest;
}

// The match list is read throughout but changed only in the last loop, so the predictions of a
// pass do not depend on the order in which spots are visited.
void NeighbourMatcher::mMatchPass(GelSpots* a, GelSpots* b, uint32_t mask, SpotMatchList* list,
                                  int score) {
  mLoadGelA(a);
  mLoadGelB(b);
  const int na = m_a.count, nb = m_b.count;
  NbrAux aux(a);
  NbrPassTables t(std::size_t(std::max(na, nb)), aux);
  auto open = [&](int i) {
    // A spot that is not open gets no proposals and no new match, yet its present match still
    // helps to predict its neighbours.
    return (m_a.set[i] & mask) && !(m_a.set[i] & GSP_MANUALLY_UNMATCHED) && !list->mIsFixed(i);
  };
  // Proposals to the spots of gel B.
  for (int i = 0; i < na; ++i) {
    if (!open(i) || mPredictFromNeighbours(a, i, b, list) != 1) continue;
    const int s = mFindCandidates();
    if (s < 0 || s >= list->mGetCount()) continue;
    if (list->mIsFixed(list->mGetReverseMatch(s))) continue;
    auto dev = [this](int spot) {
      const int64_t dx = m_b.x[spot] - m_predictedX, dy = m_b.y[spot] - m_predictedY;
      return dx * dx + dy * dy;
    };
    t.mOffer(s, i, dev(s));
    if (m_second >= 0) t.mOffer(m_second, i, dev(m_second));
  }
  // The choices of each spot of gel A.
  for (int s = 0; s < nb; ++s) {
    if (t.best[s] < 0) continue;
    // A gel-B spot offers itself only to the two gel-A spots that came nearest to it, naming each
    // as the other's rival.
    t.mChoose(t.best[s], s, t.bestDev[s], t.second[s], t.secondDev[s]);
    if (t.second[s] >= 0) t.mChoose(t.second[s], s, t.secondDev[s], t.best[s], t.bestDev[s]);
  }
  // Settling in stages of growing reach.
  auto volume = [](const GelSpots* g, int s) { return double(g->hgt[s]) * g->xsig[s] * g->ysig[s]; };
  auto give = [&t](int i, int s) {
    t.assigned[i] = int16_t(s);
    t.taken[s] = 1;
  };
  for (int stage = 0; stage < kStageCount; ++stage) {
    const int64_t reach = kStageReach[stage];
    // Distances are squared, so the bound is too: a reach of 10 gives 200, the squared diagonal of
    // a 10 by 10 square.
    const int64_t G = 2 * reach * reach;
    const int64_t tolerance = int64_t(kVolumeTolerance * double(G));
    for (int i = 0; i < na; ++i) {
      if (t.assigned[i] >= 0) continue;
      const int b1 = t.first[i] >= 0 && !t.taken[t.first[i]] ? t.first[i] : -1;
      const int b2 = t.next[i] >= 0 && !t.taken[t.next[i]] ? t.next[i] : -1;
      // A spot whose first choice is gone does not turn to its second by itself; it can still
      // receive a spot below, as the rival of another.
      if (b1 < 0) continue;
      const int64_t I = t.firstDev[i];
      const int k1 = t.firstRival[i];
      if (b2 < 0) {
        // With a single choice left, the spot takes it only when no rival lies nearer to it.
        if ((k1 < 0 || t.firstRivalDev[i] >= I) && I < G) give(i, b1);
        continue;
      }
      const int64_t J = t.nextDev[i];
      const int k2 = t.nextRival[i];
      // A rival settled on another spot no longer competes for this one, so its distance is
      // replaced.
      const int64_t e = k1 < 0 || (t.assigned[k1] >= 0 && t.assigned[k1] != b1) ? kNoCompetitor
                                                                                 : t.firstRivalDev[i];
      const int64_t f = k2 < 0 || (t.assigned[k2] >= 0 && t.assigned[k2] != b2) ? kNoCompetitor
                                                                                 : t.nextRivalDev[i];
      int winner = -1;
      // Weighs two pairings: i with b1 and k2 with b2 cost I + f, i with b2 and k1 with b1 cost J
      // + e. With I 100, J 160, e 90 and f 400 that is 500 against 250, so i leaves its nearer
      // spot to k1 and takes b2, provided 160 is below G and the gap is not within the tolerance.
      // Near ties go to the spot of more similar volume, b2 if those are equal too.
      if (std::llabs((I + f) - (J + e)) < tolerance && std::min(I, J) < G) {
        const double v = volume(a, i);
        const double d1 = std::fabs(std::trunc(v - volume(b, b1)));
        const double d2 = std::fabs(std::trunc(v - volume(b, b2)));
        winner = d1 < d2 ? b1 : b2;
      } else if (I + f < J + e && I < G) {
        winner = b1;
      } else if (J < G) {
        winner = b2;
      }
      if (winner < 0) continue;
      give(i, winner);
      const int rival = winner == b1 ? k2 : k1;
      const int other = winner == b1 ? b2 : b1;
      // The spot left over goes at once to the rival it was weighed for, without a reach test of
      // its own. Testing taken before giving is what keeps the assignment one to one.
      if (rival >= 0 && rival != i && t.assigned[rival] < 0 && !t.taken[other]) give(rival, other);
    }
  }
  // Writing the settled matches; unchanged ones keep their kind and score.
  for (int i = 0; i < na; ++i) {
    if (!open(i)) continue;
    const int F = t.assigned[i];
    if (F == list->mGetMatch(i)) continue;
    if (F < 0) {
      // An open spot that ended the pass without a partner loses the match it had.
      list->mClearMatch(i);
      continue;
    }
    const int g = list->mGetReverseMatch(F);
    // Only the nearest candidate was checked against fixed matches, so a runner-up held by one can
    // get this far. The fixed match stands and i goes without.
    if (g >= 0 && list->mIsFixed(g)) {
      list->mClearMatch(i);
      continue;
    }
    // The former holder is released first, which keeps the list one to one. If it is open and its
    // turn is still to come, it gets its own new match then.
    if (g >= 0) list->mClearMatch(g);
    list->mSetMatch(i, F, SPOT_MATCH_AUTOMATIC, score);
  }
  for (const char* name : {kNbrBTables, kNbrATables}) qvm_free_by_name(name, aux.text);
  mFreeCoordinates(a);
  mFreeCoordinates(b);
  // The pointers lead into blocks just freed, and mBuildNeighbourLists would take a gel still
  // named here as loaded.
  m_a = LoadedGel{};
  m_b = LoadedGel{};
}

// Counts the gel-A spots whose match differs from that at the previous call, updating the snapshot
// as it goes. The first call for a list only takes the snapshot and returns the largest int, so
// that the threshold does not hold back the first pass.
int NeighbourMatcher::mCountChanges(GelSpots* a, SpotMatchList* list) {
  const int n = std::max<int>(a->totspots, 0);
  if (!m_snapshot || m_snapshotList != list || m_snapshotCount != n) {
    m_snapshot.reset(static_cast<int16_t*>(sm_alloc(sizeof(int16_t) * std::size_t(std::max(n, 1)), kNbrAllocTag)));
    m_snapshotList = list;
    m_snapshotCount = n;
    for (int i = 0; i < n; ++i) m_snapshot[i] = int16_t(list->mGetMatch(i));
    return std::numeric_limits<int>::max();
  }
  int changed = 0;
  for (int i = 0; i < n; ++i) {
    const int16_t now = int16_t(list->mGetMatch(i));
    if (now != m_snapshot[i]) {
      ++changed;
      m_snapshot[i] = now;
    }
  }
  return changed;
}

int NeighbourMatcher::mDefaultThreshold(int spots) {
  // In double: the float product of 2000 and 0.02f rounds up to 40.
  return std::max(kMinChangeThreshold, int(double(spots) * double(kChangeFraction)));
}

// Returns -1 for arguments that cannot be matched and otherwise 0, even when no pass was run.
// Negative passes or threshold select the defaults, while zero passes run none. The mask selects
// spots of gel A only; candidates in gel B must be GSP_VALID whatever it says.
int NeighbourMatcher::mMatchGelPair(GelSpots* a, GelSpots* b, SpotMatchList* list, int passes,
                                    int threshold, uint32_t mask, int score) {
  if (!a || !b || !list || a == b) return -1;
  for (const GelSpots* g : {a, b})
    if (g->totspots > 0 && (!g->xcrd || !g->ycrd || !g->set || !g->hgt || !g->xsig || !g->ysig))
      return -1;
  const float lo = gsp_min_xcrd(a, mask);
  float hi = gsp_max_xcrd(a, mask);
  if (hi > kMaxExtent) {
    if (m_alert) m_alert(kNbrTooLarge);
    // The matching still goes on; spots beyond the cap just get no neighbour list.
    hi = kMaxExtent;
  }
  mEnsureNeighbourLists(a, lo, hi);
  if (passes < 0) passes = kPassesPerCall;
  if (threshold < 0) threshold = mDefaultThreshold(a->totspots);
  int run = 0;
  int changes = mCountChanges(a, list);
  while (changes > threshold && run < passes) {
    mMatchPass(a, b, mask, list, score);
    ++run;
    changes = mCountChanges(a, list);
  }
  // A snapshot is recognised by its list's address, so one left behind could pass for that of a
  // later list at the same address.
  m_snapshot.reset();
  m_snapshotList = nullptr;
  return 0;
}
