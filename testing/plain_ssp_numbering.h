// An SSP numbering for tests that only answers lookups: the gel's sspnum
// column is its whole state, so a test writes the numbers it wants there.
#pragma once
#include <memory>

#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "detection/gel_spots_services.h"

class PlainSspNumbering : public SSPManager {
 public:
  using SSPManager::SSPManager;
  std::unique_ptr<SSPManager> mClone(GelSpots* owner) const override {
    return std::make_unique<PlainSspNumbering>(owner);
  }
  void mComputeGrid() override {}
  void mInit() override {}
  void mRebuild() override {}
  int mCellOf(float, float) const override { return 0; }
  int32_t mAssignNumber(int) override { return kSspNotAssigned; }
  void mReleaseNumber(int32_t) override {}
  int CheckSspAssignments() override { return 0; }
};

// Gives the gel the numbers (spot i takes numbers[i]) and the numbering.
inline void plain_ssp_numbers(GelSpots& gs, const std::vector<int32_t>& numbers) {
  for (std::size_t i = 0; i < numbers.size() && int(i) < gs.totspots; ++i) gs.sspnum[i] = numbers[i];
  gs.ssp_manager = std::make_unique<PlainSspNumbering>(&gs);
}
