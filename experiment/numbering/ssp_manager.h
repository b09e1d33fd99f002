// The standard spot numbers of a master's gel spots: a 10 by 10 grid laid
// over the gel so that every x strip and every y strip holds about a tenth
// of the spots, and a serial within each grid cell. Numbers close to each
// other lie close to each other on the gel; a full cell hands out the
// serials of the next higher cell number.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "detection/gel_spots_numbers.h"
#include "detection/gel_spots_services.h"

class GelSpots;

// Bytes of taken serials per cell: bit k of byte j is serial 8j + k + 1, so
// serial 1000 (the last bit) is never handed out.
constexpr int kSspCellBytes = 125;
// Bins of the histograms the grid is computed from, per axis.
constexpr int kSspGridBins = 100;

class SspGridManager final : public SSPManager {
 public:
  explicit SspGridManager(GelSpots* owner) : SSPManager(owner) {}

  std::unique_ptr<SSPManager> mClone(GelSpots* owner) const override;
  void mComputeGrid() override;
  void mInit() override;
  void mRebuild() override;
  int mCellOf(float x, float y) const override;
  int32_t mAssignNumber(int spot) override;
  void mReleaseNumber(int32_t number) override;
  int CheckSspAssignments() override;

  bool mIsTaken(int32_t number) const;

 private:
  void mClearTaken() { m_taken.fill(0); }
  void mMarkTaken(int32_t number);
  void mMarkSpotNumbers();

  std::array<uint8_t, std::size_t(kSspCellBytes) * kSspCellCount> m_taken{};
};

// The numbering the gel spots make on demand.
std::unique_ptr<SSPManager> ssp_make_manager(GelSpots* gs);
