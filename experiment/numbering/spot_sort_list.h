// Lists of spots of one gel that the export and report code put in the
// order of a spot's numbers or calibration: standard spot number, database
// spot number, molecular weight or isoelectric point.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

class GelSpots;

class SpotSortList {
 public:
  SpotSortList(const GelSpots* spots, std::vector<int32_t> indices)
      : m_spots(spots), m_indices(std::move(indices)) {}

  // Each sorts the list in place, ascending or descending; spots of equal
  // keys keep their order. Indices outside the gel, and missing columns,
  // sort as key 0; unknown values (NaN) count as larger than any number.
  void mSortBySsp(bool ascending);
  void mSortByDsn(bool ascending);
  void mSortByMr(bool ascending);
  void mSortByPi(bool ascending);

  const GelSpots* mSpots() const { return m_spots; }
  const std::vector<int32_t>& mIndices() const { return m_indices; }
  int mCount() const { return int(m_indices.size()); }

 private:
  const GelSpots* m_spots;
  std::vector<int32_t> m_indices;
};

// Copies count indices from source to destination (unless they are the
// same array) and sorts them by ascending x of their spots.
void gsp_sort_spots_by_x(const GelSpots* spots, const int32_t* source, int count, int32_t* destination);
