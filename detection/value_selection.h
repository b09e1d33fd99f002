// The k-th smallest of a run of values, as std::nth_element answers it (the
// same value, exactly), in fewer steps on the detection's data: the noise
// map, the background cells and the streak levels select medians and low
// percentiles of thousands of runs, where the branches of the library's
// partition, taken one way or the other at random, cost more than the
// comparisons. Each partition step here moves a value without a branch on
// it; values equal to the pivot are set aside in a second sweep only when
// the first made no progress (runs of equal values, as integer data have).
// After the call the run holds its values in another order. No NaN.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace value_selection_detail {

// Runs this short are sorted by insertion.
constexpr std::size_t kVsSmall = 12;

template <class T>
T vs_median3(T a, T b, T c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Runs longer than this take the median of three medians of three as
// their pivot, the shorter ones the median of three.
constexpr std::size_t kVsNintherFrom = 128;

template <class T>
T vs_pivot(const T* v, std::size_t lo, std::size_t hi) {
  const std::size_t m = hi - lo;
  if (m <= kVsNintherFrom) return vs_median3(v[lo], v[lo + m / 2], v[hi - 1]);
  const std::size_t e = m / 8, mid = lo + m / 2;
  return vs_median3(vs_median3(v[lo], v[lo + e], v[lo + 2 * e]), vs_median3(v[mid - e], v[mid], v[mid + e]),
                    vs_median3(v[hi - 1 - 2 * e], v[hi - 1 - e], v[hi - 1]));
}

// Moves the values of [lo, hi) that `before` holds for to the front, in
// place; answers where the others start.
template <class T, class Before>
std::size_t vs_partition(T* v, std::size_t lo, std::size_t hi, Before before) {
  std::size_t s = lo;
  for (std::size_t i = lo; i < hi; ++i) {
    const T x = v[i];
    v[i] = v[s];
    v[s] = x;
    s += before(x) ? 1 : 0;
  }
  return s;
}

}  // namespace value_selection_detail

// The value sorted order would put at position k of v[0 .. n) (k < n).
template <class T>
T select_kth_value(T* v, std::size_t n, std::size_t k) {
  using namespace value_selection_detail;
  std::size_t lo = 0, hi = n;
  // Unlucky pivots on and on (a run laid out against the median of
  // three): the library's selection, whose worst case is bounded, ends it.
  int budget = 2 * int(std::bit_width(n)) + 8;
  while (hi - lo > kVsSmall) {
    if (--budget < 0) {
      std::nth_element(v + lo, v + k, v + hi);
      return v[k];
    }
    const T p = vs_pivot(v, lo, hi);
    const std::size_t below = vs_partition(v, lo, hi, [p](T x) { return x < p; });
    if (k < below) {
      hi = below;
      continue;
    }
    if (below > lo) {
      lo = below;
      continue;
    }
    // Nothing lay below the pivot: the values equal to it (one at least)
    // come next, and k lies among them or beyond.
    const std::size_t equal = vs_partition(v, lo, hi, [p](T x) { return !(p < x); });
    if (k < equal) return p;
    lo = equal;
  }
  for (std::size_t i = lo + 1; i < hi; ++i) {
    const T x = v[i];
    std::size_t j = i;
    for (; j > lo && x < v[j - 1]; --j) v[j] = v[j - 1];
    v[j] = x;
  }
  return v[k];
}

namespace value_selection_detail {

// Batcher's odd-even merge network sorting `n` values: its comparators in
// the order they apply (`count` of them).
constexpr int vs_network(int n, std::pair<int, int>* out) {
  int count = 0;
  for (int p = 1; p < n; p += p)
    for (int k = p; k >= 1; k /= 2)
      for (int j = k % p; j + k < n; j += 2 * k)
        for (int i = 0; i < std::min(k, n - j - k); ++i)
          if ((i + j) / (p * 2) == (i + j + k) / (p * 2)) {
            if (out) out[count] = {i + j, i + j + k};
            ++count;
          }
  return count;
}
constexpr int kVsLanesRun = 16;
constexpr int kVsNetwork16 = vs_network(kVsLanesRun, nullptr);
constexpr std::array<std::pair<int, int>, kVsNetwork16> vs_network16() {
  std::array<std::pair<int, int>, kVsNetwork16> c{};
  vs_network(kVsLanesRun, c.data());
  return c;
}

}  // namespace value_selection_detail

// Four runs of 16 values at once: runs[i][lane] is the i-th value of run
// `lane`; answers the k-th smallest of each run into out[lane], as
// select_kth_value would (the runs may be left in another order).
inline void select_kth_of_16_in_lanes(float runs[16][4], int k, float out[4]) {
  using namespace value_selection_detail;
  static constexpr std::array<std::pair<int, int>, kVsNetwork16> kNetwork = vs_network16();
#if defined(__SSE2__)
  __m128 v[kVsLanesRun];
  for (int i = 0; i < kVsLanesRun; ++i) v[i] = _mm_loadu_ps(runs[i]);
  for (const auto& [a, b] : kNetwork) {
    const __m128 x = v[a], y = v[b];
    v[a] = _mm_min_ps(x, y);
    v[b] = _mm_max_ps(x, y);
  }
  _mm_storeu_ps(out, v[k]);
#else
  for (const auto& [a, b] : kNetwork)
    for (int lane = 0; lane < 4; ++lane) {
      const float x = runs[a][lane], y = runs[b][lane];
      runs[a][lane] = std::min(x, y);
      runs[b][lane] = std::max(x, y);
    }
  for (int lane = 0; lane < 4; ++lane) out[lane] = runs[k][lane];
#endif
}
