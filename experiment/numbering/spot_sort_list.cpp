/*
 * Puts lists of spot indices in the order of one column of their gel, without changing the gel.
 * Each sort method passes its column to one shared stable sort, which looks up every key through a
 * helper that checks the index and the column first.
 */
#include "experiment/numbering/spot_sort_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "detection/gel_spots.h"

namespace {

template <class T>
double ssl_key(const GelSpots* gs, const T* column, int32_t spot) {
  if (!gs || !column || spot < 0 || spot >= gs->totspots) return 0;
  const double v = double(column[spot]);
  // NaN has no place among the numbers: it goes last, so that the order
  // stays a strict weak one.
  return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
}

template <class T>
void ssl_sort(const GelSpots* gs, const T* column, std::vector<int32_t>& indices, bool ascending) {
  // Descending order swaps the comparison instead of reversing the result, so spots of equal keys
  // keep their order both ways. NaN keys come first in it.
  std::stable_sort(indices.begin(), indices.end(), [&](int32_t a, int32_t b) {
    const double ka = ssl_key(gs, column, a), kb = ssl_key(gs, column, b);
    return ascending ? ka < kb : kb < ka;
  });
}

}  // namespace

void SpotSortList::mSortBySsp(bool ascending) {
  ssl_sort(m_spots, m_spots ? m_spots->sspnum : nullptr, m_indices, ascending);
}
void SpotSortList::mSortByDsn(bool ascending) {
  ssl_sort(m_spots, m_spots ? m_spots->dsn : nullptr, m_indices, ascending);
}
void SpotSortList::mSortByMr(bool ascending) { ssl_sort(m_spots, m_spots ? m_spots->Mr : nullptr, m_indices, ascending); }
void SpotSortList::mSortByPi(bool ascending) { ssl_sort(m_spots, m_spots ? m_spots->pI : nullptr, m_indices, ascending); }

void gsp_sort_spots_by_x(const GelSpots* spots, const int32_t* source, int count, int32_t* destination) {
  if (!source || !destination || count <= 0) return;
  if (source != destination) std::copy(source, source + count, destination);
  // The shared sort works on a vector, so the indices make a round trip through one.
  std::vector<int32_t> order(destination, destination + count);
  ssl_sort(spots, spots ? spots->xcrd : nullptr, order, true);
  std::copy(order.begin(), order.end(), destination);
}
