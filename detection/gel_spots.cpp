#include "detection/gel_spots.h"

#include "detection/gel_spots_services.h"
#include "detection/lasso.h"

GelSpots::~GelSpots() = default;

int GelSpots::mLockHeap(uint32_t) { return -1; }
int GelSpots::mUnlockHeap(int) { return 0; }
int GelSpots::mAllocSpotArrays(int, uint32_t) { return -1; }
int GelSpots::mResizeSpotArrays(int) { return -1; }
int GelSpots::mMakeRoomForSpot(MatchSet*) { return -1; }
int GelSpots::mClearSpot(int i) { return i; }
void GelSpots::mCompactSpots(uint32_t) {}
void GelSpots::mFreeGelRecord() {}
void GelSpots::mEnsureXIndex() {}
void GelSpots::mEnsureYIndex() {}
void GelSpots::mEnsureAboveX() {}
std::size_t GelSpots::mMemorySize() const { return sizeof(GelSpots); }
void GelSpots::mFree() {}
void GelSpots::mReleaseColumns() {}
int64_t GelSpots::mNewGspId(bool, bool) { return m_gspId; }
void GelSpots::mSetChanged(bool changed_now, int) { changed = changed_now; }
void GelSpots::mStampChanged() { changed = true; }
void GelSpots::mClearChanged() { changed = units_corrected = false; }
void GelSpots::mSetDescription(const char* text) { description = text ? text : ""; }
std::string GelSpots::mGetDescription() const { return description; }
bool GelSpots::mHasDescription() const { return !description.empty(); }
void GelSpots::mRemoveSpot(int, uint32_t) {}
int GelSpots::mUncombine(int, uint32_t) { return 0; }
int GelSpots::mNextRemovedSpot(int) const { return -1; }
int GelSpots::mCountRemovedSpots(int) const { return 0; }
bool GelSpots::mHasDsnGrid() const { return false; }
CLasso* GelSpots::mGetLasso(int) const { return nullptr; }
void GelSpots::mSetLasso(int, const CLasso*) {}
void GelSpots::mMoveLasso(int, int, int) {}
int GelSpots::mCountValidSpots() const { return 0; }
int GelSpots::mCountSpotsInSet(uint32_t) const { return 0; }
void GelSpots::mClearSetBits(uint32_t) {}
CRealPoint GelSpots::mGetSpotPosition(int) const { return {}; }
const char* GelSpots::mGetSetInfo(int, uint32_t*, float*) const { return ""; }
void GelSpots::mCopyHeader(const GelSpots&) {}
void GelSpots::mCopyColumns(const GelSpots&) {}
void GelSpots::mCopySpotFrom(int, const GelSpots&, int) {}
void GelSpots::mCopySpotGeometry(int, const GelSpots&, int) {}
bool GelSpots::mSpotDiffers(int, const GelSpots&, int) const { return false; }
bool GelSpots::mIsDerivedFrom(const GelSpots&) const { return false; }
void GelSpots::mSetStdOffset(const CRealPoint&) {}
int GelSpots::mRebuildIndexes(bool) { return 0; }
int GelSpots::mFindSpotNear(const CRealPoint&, uint32_t) { return -1; }
uint16_t GelSpots::mGetSynimMaxDen() { return synim_maxden; }
uint16_t GelSpots::mRenderImage(uint16_t*, int, int) const { return 0; }
void GelSpots::mDeleteLassoOverlays(int, bool) {}
void GelSpots::mOnHeapMoved(void*, void*) {}
void GelSpots::mDeleteLassos() {}
void GelSpots::mClearColumnPointers() {}

const char* gsp_set_bit_name(int) { return ""; }
GelSpots* gsp_create() { return nullptr; }
GelSpots* gsp_create_for_item(Wsitem*) { return nullptr; }
GelSpots* gsp_delete(GelSpots* gs) {
  delete gs;
  return nullptr;
}
void gsp_heap_moved(void*, void*, void*) {}
bool pmat_update_comb_set(GelSpots*) { return false; }
void gsp_reset_match_columns(GelSpots*) {}
float gsp_quantity_scale(const GelSpots*, const GelSpots*) { return 1; }
float gsp_gaussian_quantity(const GelSpots*, int) { return 0; }
int gsp_count_spots_in_set(const GelSpots*, uint32_t) { return 0; }
void gsp_clear_set_bits(GelSpots*, uint32_t) {}
int gsp_find_spot_near_bit(GelSpots*, const CRealPoint&, int) { return -1; }
int gsp_build_xindex(GelSpots*) { return -1; }
int gsp_build_yindex(GelSpots*) { return -1; }
void gsp_build_abovex(GelSpots*) {}
int gsp_xindex_lookup(const GelSpots*, float) { return 0; }
bool gsp_xindex_unsorted(const GelSpots*) { return false; }
bool gsp_yindex_unsorted(const GelSpots*) { return false; }
int gsp_find_nearest_spot(const GelSpots*, float, float, float, float, uint32_t, uint32_t) { return -1; }
int gsp_spot_at_cursor(const CommandRecord*, uint32_t, bool) { return -1; }
int gsp_count_in_box(const GelSpots*, const Crdbox&, uint32_t) { return 0; }
float gsp_min_xcrd(const GelSpots*, uint32_t) { return 3.4028235e38f; }
float gsp_max_xcrd(const GelSpots*, uint32_t) { return -9999; }
int gsp_list_by_height(int16_t*, const GelSpots*, uint32_t) { return 0; }
int gsp_list_by_quantity(int16_t*, const GelSpots*, uint32_t) { return 0; }
int gsp_list_by_quality(int16_t*, const GelSpots*, uint32_t) { return 0; }
GelSpots* gsp_of_window(const Gvrwin*) { return nullptr; }
uint16_t gsp_compute_synim_maxden(GelSpots*) { return 0; }
bool gsp_point_inside_frame(const GelSpots*, const CRealPoint&) { return false; }
int gsp_remove_spot_with_lasso(Wsitem*, GelSpots*, int spot) { return spot == -1 ? -1 : 0; }
int det_cancel_duplicates(GelSpots*) { return 0; }
