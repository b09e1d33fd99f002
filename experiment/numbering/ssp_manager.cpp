#include "experiment/numbering/ssp_manager.h"

#include <cmath>
#include <cstring>
#include <new>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"

namespace {

// The histogram bin width is this share of the frame.
constexpr double kSspBinShare = 0.01;
constexpr int kSspBitsPerByte = 8;
constexpr uint8_t kSspFullByte = 0xff;
// The repair's table of numbers seen, in the large-block memory.
constexpr const char* kSspRepairOwner = "SSPManager";
constexpr const char* kSspRepairTag = "CheckSspAssignments";

// The bin of a coordinate: below 0 (or not a number) counts in bin 0,
// beyond the last bin in the last. A frame without width puts every spot
// in bin 0 instead of dividing by zero.
int ssp_bin_of(float value, double width) {
  if (!(width > 0)) return 0;
  const double q = double(value) / width;
  if (!(q >= 0)) return 0;
  if (q >= kSspGridBins - 1) return kSspGridBins - 1;
  return int(q);
}

// The boundaries of one axis: a boundary where the running count reaches
// the target, at most nine. The walk may stop short (spots bunched in a
// few bins); the boundaries it does not reach go to the frame's far edge,
// so that the grid stays ascending and no stale boundary of an earlier
// grid is left inside it.
void ssp_walk_axis(const int (&bins)[kSspGridBins], int target, double width, float far_edge,
                   float (&grid)[kGspSspGridCount]) {
  int stored = 0, sum = 0;
  for (int b = 0; b < kSspGridBins && stored < kGspSspGridCount; ++b) {
    sum += bins[b];
    if (sum >= target) {
      grid[stored++] = float(double(b) * width);
      sum = 0;
    }
  }
  for (int k = stored; k < kGspSspGridCount; ++k) grid[k] = far_edge;
}

// The cell along one axis: the first boundary strictly above the value,
// kSspGridCells - 1 when none is.
int ssp_axis_cell(const float (&grid)[kGspSspGridCount], float value) {
  for (int k = 0; k < kGspSspGridCount; ++k)
    if (grid[k] > value) return k;
  return kSspGridCells - 1;
}

bool ssp_grid_complete(const GelSpots& gs) {
  for (int k = 0; k < kGspSspGridCount; ++k)
    if (gs.ssp_xgrid[k] == 0 || gs.ssp_ygrid[k] == 0) return false;
  return true;
}

// The byte and bit of a number's serial in the table of taken serials;
// false for values outside the numbers and for serial 0, which name no bit.
bool ssp_bit_of(int32_t number, std::size_t* byte, uint8_t* mask) {
  const int32_t serial = number % kSspCellFactor;
  if (!ssp_is_number(number) || serial == 0) return false;
  const std::size_t bit = std::size_t(serial - 1);
  *byte = std::size_t(number / kSspCellFactor) * kSspCellBytes + bit / kSspBitsPerByte;
  *mask = uint8_t(1u << (bit % kSspBitsPerByte));
  return true;
}

struct SspQvmFree {
  void operator()(void* p) const { qvm_free(p); }
};

}  // namespace

std::unique_ptr<SSPManager> SspGridManager::mClone(GelSpots* owner) const {
  auto copy = std::unique_ptr<SspGridManager>(new (std::nothrow) SspGridManager(owner));
  if (copy) copy->m_taken = m_taken;
  return copy;
}

void SspGridManager::mComputeGrid() {
  GelSpots* gs = mOwner();
  mClearTaken();
  if (!gs) return;
  int xbins[kSspGridBins] = {}, ybins[kSspGridBins] = {};
  const double wx = double(gs->lasx) * kSspBinShare, wy = double(gs->lasy) * kSspBinShare;
  const int n = (gs->xcrd && gs->ycrd) ? int(gs->totspots) : 0;
  for (int i = 0; i < n; ++i) {
    ++xbins[ssp_bin_of(gs->xcrd[i], wx)];
    ++ybins[ssp_bin_of(gs->ycrd[i], wy)];
  }
  const int target = n / kSspGridCells;
  ssp_walk_axis(xbins, target, wx, gs->lasx, gs->ssp_xgrid);
  ssp_walk_axis(ybins, target, wy, gs->lasy, gs->ssp_ygrid);
}

void SspGridManager::mInit() {
  GelSpots* gs = mOwner();
  if (gs && !ssp_grid_complete(*gs)) mComputeGrid();
  else mClearTaken();
  mMarkSpotNumbers();
}

void SspGridManager::mRebuild() {
  mComputeGrid();
  mMarkSpotNumbers();
}

int SspGridManager::mCellOf(float x, float y) const {
  const GelSpots* gs = mOwner();
  if (!gs) return 0;
  return kSspGridCells * ssp_axis_cell(gs->ssp_xgrid, x) + ssp_axis_cell(gs->ssp_ygrid, y);
}

int32_t SspGridManager::mAssignNumber(int spot) {
  GelSpots* gs = mOwner();
  if (!gs || !gs->sspnum || !gs->xcrd || !gs->ycrd || spot < 0 || spot >= gs->totspots) return kSspNotAssigned;
  if (gs->sspnum[spot] != kSspNoNumber) return 0;
  for (int cell = mCellOf(gs->xcrd[spot], gs->ycrd[spot]); cell < kSspCellCount; ++cell) {
    const uint8_t* bytes = &m_taken[std::size_t(cell) * kSspCellBytes];
    for (int j = 0; j < kSspCellBytes; ++j) {
      // Full bytes are passed eight serials at a time.
      if (bytes[j] == kSspFullByte) continue;
      for (int k = 0; k < kSspBitsPerByte; ++k) {
        const int32_t number = cell * kSspCellFactor + kSspBitsPerByte * j + k + 1;
        if (number % kSspCellFactor == 0) break;  // serial 1000 is never handed out
        if (mIsTaken(number)) continue;
        mMarkTaken(number);
        gs->sspnum[spot] = number;
        return number;
      }
    }
  }
  return kSspNotAssigned;
}

void SspGridManager::mReleaseNumber(int32_t number) {
  std::size_t byte = 0;
  uint8_t mask = 0;
  if (ssp_bit_of(number, &byte, &mask)) m_taken[byte] &= uint8_t(~mask);
}

bool SspGridManager::mIsTaken(int32_t number) const {
  std::size_t byte = 0;
  uint8_t mask = 0;
  return ssp_bit_of(number, &byte, &mask) && (m_taken[byte] & mask) != 0;
}

void SspGridManager::mMarkTaken(int32_t number) {
  std::size_t byte = 0;
  uint8_t mask = 0;
  if (ssp_bit_of(number, &byte, &mask)) m_taken[byte] |= mask;
}

void SspGridManager::mMarkSpotNumbers() {
  const GelSpots* gs = mOwner();
  if (!gs || !gs->sspnum) return;
  for (int i = 0; i < gs->totspots; ++i) mMarkTaken(gs->sspnum[i]);
}

int SspGridManager::CheckSspAssignments() {
  GelSpots* gs = mOwner();
  if (!gs || !gs->sspnum) return 0;
  std::unique_ptr<void, SspQvmFree> block(
      qvm_alloc_or_report(kSspRepairOwner, kSspRepairTag, std::size_t(kSspMaxNumber) + 1));
  if (!block) return 0;
  auto* seen = static_cast<uint8_t*>(block.get());
  std::memset(seen, 0, std::size_t(kSspMaxNumber) + 1);
  int renumbered = 0;
  for (int i = 0; i < gs->totspots; ++i) {
    const int32_t n = gs->sspnum[i];
    if (!ssp_is_number(n) || seen[n]) {
      gs->sspnum[i] = kSspNoNumber;
      mAssignNumber(i);
      ++renumbered;
    }
    if (ssp_is_number(gs->sspnum[i])) seen[gs->sspnum[i]] = 1;
  }
  return renumbered;
}

std::unique_ptr<SSPManager> ssp_make_manager(GelSpots* gs) {
  return std::unique_ptr<SSPManager>(new (std::nothrow) SspGridManager(gs));
}
