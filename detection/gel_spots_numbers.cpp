/*
 * Converts spot numbers between their stored five-digit value and the written form, maps numbers
 * back to spots, and counts or finds the Mr and pI marker spots. The numbering itself is left to
 * the SSPManager that the gel spots own: the forwarding methods do nothing, or answer null, zero
 * or kSspNotAssigned, until mCreateSspManager has obtained one. Text and direct lookups read the
 * sspnum column and work without a manager.
 */
#include "detection/gel_spots_numbers.h"

#include <cctype>
#include <cstdio>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "shell/preferences.h"

namespace {

// The width of the written form before a '0' in third place is dropped.
constexpr int kSspFormatWidth = 5;
constexpr std::size_t kSspDroppedDigit = 2;
// 2305 is cell 23, serial 05: the digits above the last two name the cell.
constexpr int32_t kSspShortSerials = 100;
// Moving the cell from the hundreds to the thousands adds 1000 - 100 = 900 for each cell.
constexpr int32_t kSspWiden = kSspCellFactor - kSspShortSerials;

bool ssp_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// For 2305 the cell is 23, so 23 x 900 = 20700 is added, which gives 23005.
int32_t ssp_expand(int32_t four_digit) { return four_digit + (four_digit / kSspShortSerials) * kSspWiden; }

std::string ssp_format(int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", kSspFormatWidth, int(number));
  std::string out = text;
  // Dropping the digit loses nothing, because a serial of 100 or more has a nonzero digit here and
  // keeps all five.
  if (out.size() > kSspDroppedDigit && out[kSspDroppedDigit] == '0') out.erase(kSspDroppedDigit, 1);
  return out;
}

// Only the first run of digits counts: "SSP 2305R" gives 5 + 23 x 1000 = 23005, but "1: 2305" is
// refused for its lone 1. "0000" reads as 0, which is kSspNoNumber and not kSspUnreadable.
int32_t ssp_parse(const char* text) {
  if (!text) return kSspUnreadable;
  while (*text && !ssp_digit(*text)) ++text;
  int digits = 0;
  while (ssp_digit(text[digits])) ++digits;
  // Only the two lengths are numbers; anything longer is refused before it
  // is converted, so no run of digits can overflow.
  if (digits != kSspShortDigits && digits != kSspLongDigits) return kSspUnreadable;
  int32_t v = 0;
  for (int k = 0; k < digits; ++k) v = v * 10 + (text[k] - '0');
  if (digits == kSspShortDigits) return v % kSspShortSerials + (v / kSspShortSerials) * kSspCellFactor;
  return text[kSspDroppedDigit] == '0' ? kSspUnreadable : v;
}

// A snapshot: numbers changed in sspnum afterwards are not seen, so build a new index after
// renumbering.
SspIndex::SspIndex(const GelSpots& gs) {
  if (!gs.sspnum) return;
  for (int i = 0; i < gs.totspots; ++i)
    if (ssp_is_number(gs.sspnum[i])) m_spots[gs.sspnum[i]] = i;
}

int SspIndex::mFind(int32_t number) const {
  auto it = m_spots.find(number);
  return it == m_spots.end() ? -1 : it->second;
}

std::unique_ptr<SspIndex> SSPManager::mMakeSspIndex() const {
  return m_owner ? std::make_unique<SspIndex>(*m_owner) : nullptr;
}

bool gsp_is_acid_base(const GelSpots* gs) {
  if (gs) return gs->pH_orient == 0;
  const UserPreferences& prefs = user_preferences();
  const char* gradient = prefs.gel.ph_gradient;
  return !gradient || !*gradient || prefs.mIsAcidToBase();
}

// ---------------------------------------------------------------------------
// The gel spots' side of the numbering

SSPManager* GelSpots::mCreateSspManager() {
  // The old manager goes first, so when the service supplies none the gel spots are left without
  // one. The pointer returned stays owned by the gel spots.
  ssp_manager.reset();
  ssp_manager = gsp_experiment_services().mMakeSspManager(this);
  return ssp_manager.get();
}

void GelSpots::mInitSspManager() {
  if (ssp_manager) ssp_manager->mInit();
}

void GelSpots::mRebuildSspManager() {
  if (ssp_manager) ssp_manager->mRebuild();
}

void GelSpots::mComputeSspGrid() {
  if (ssp_manager) ssp_manager->mComputeGrid();
}

void GelSpots::mReleaseSsp(int32_t number) {
  if (ssp_manager) ssp_manager->mReleaseNumber(number);
}

// Having no manager gives the same answer as finding no free serial.
int32_t GelSpots::mAssignSsp(int i) { return ssp_manager ? ssp_manager->mAssignNumber(i) : kSspNotAssigned; }

int GelSpots::mCheckSspAssignments() { return ssp_manager ? ssp_manager->CheckSspAssignments() : 0; }

std::unique_ptr<SSPManager> GelSpots::mCloneSspManager() {
  return ssp_manager ? ssp_manager->mClone(this) : nullptr;
}

std::unique_ptr<SspIndex> GelSpots::mMakeSspIndex() const {
  return ssp_manager ? ssp_manager->mMakeSspIndex() : nullptr;
}

// The first spot wins here, the last in SspIndex: if spots 3 and 7 both hold 23005, this gives 3
// and the index 7. Searching for 0 finds the first spot whose stored number is 0.
int GelSpots::mFindSpotBySsp(int32_t number) const {
  if (!sspnum) return -1;
  for (int i = 0; i < totspots; ++i)
    if (sspnum[i] == number) return i;
  return -1;
}

std::string GelSpots::mGetSspText(int i) const {
  if (!sspnum || i < 0 || i >= totspots) return "0";
  return ssp_format(sspnum[i]) + (mTestSpotFlags(i, GSP_REFERENCE_SSP) ? "R" : "");
}

// ---------------------------------------------------------------------------
// Mr and pI standards

bool GelSpots::mHasMrPiStandard(uint32_t mask) const {
  // Other bits of the mask are ignored; a mask with neither marker bit gives false.
  const uint32_t marks = mask & (GSP_MR_MARKER | GSP_PI_MARKER);
  if (!set || !marks) return false;
  for (int i = 0; i < totspots; ++i)
    if (set[i] & marks) return true;
  return false;
}

int GelSpots::mCountMrStandards() {
  // A stale y order is rebuilt even when the count then comes out as 0.
  if (gsp_yindex_unsorted(this)) gsp_build_yindex(this);
  if (!set || !Mr) return 0;
  int n = 0;
  // A marker whose Mr is still 0 is not counted.
  for (int i = 0; i < totspots; ++i) n += (set[i] & GSP_MR_MARKER) && Mr[i] > 0;
  return n;
}

bool GelSpots::mIsAcidBase() const { return gsp_is_acid_base(this); }
