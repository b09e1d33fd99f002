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
#include <bit>
#include <cstddef>

namespace value_selection_detail {

// Runs this short are sorted by insertion.
constexpr std::size_t kVsSmall = 24;

template <class T>
T vs_median3(T a, T b, T c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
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
    const T p = vs_median3(v[lo], v[lo + (hi - lo) / 2], v[hi - 1]);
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
