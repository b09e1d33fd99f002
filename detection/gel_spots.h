// The spots of one gel, each a two-dimensional Gaussian, with the gel's
// image frame, identity and bookkeeping.
//
// Every per-spot attribute is a column indexed by spot number; the columns,
// the gel record and the index tables live in one private movable heap
// owned by the object. The heap may move whenever it grows, so nobody keeps
// a column pointer across an operation that can resize the columns.
//
// Spot numbers are stable: removing a spot only marks its set word; only
// compaction right after detection renumbers spots (in ascending x order).
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"
#include "foundation/named_heap.h"

class CGspSymbolFormat;
class CGspTextFormat;
class CLasso;
class Gvrwin;
class SFB_Handle;
struct CRealRect;
class MatchSet;
class SSPManager;
class SspIndex;
class Wsitem;
struct CommandRecord;
struct vgc;

// ---- the set word: one bit per named set ----
enum : uint32_t {
  GSP_NORMAL = 0x1,
  GSP_STREAK = 0x2,
  GSP_TAIL = 0x4,
  GSP_COMBINED = 0x8,
  GSP_MANUALLY_PLACED = 0x10,
  GSP_LOW_QUANTITY = 0x20,
  GSP_LOW_QUALITY = 0x40,
  GSP_AUTO_COMBINED = 0x80,
  GSP_AUTO_CANCELLED = 0x100,
  GSP_AUTO_ADDED = 0x200,
  GSP_VALID = 0x400,
  GSP_CANCELLED = 0x800,
  GSP_SATURATED = 0x1000,
  GSP_NO_DATA = 0x2000,
  GSP_MANUALLY_FLAGGED = 0x4000,
  GSP_ADDED = 0x8000,
  GSP_MATCHED = 0x10000,
  GSP_MR_MARKER = 0x20000,
  GSP_PI_MARKER = 0x40000,
  GSP_ANNOTATED = 0x80000,
  GSP_USER_SET = 0x100000,
  GSP_EDIT_SET = 0x200000,
  GSP_FAINT = 0x400000,
  GSP_MANUALLY_UNMATCHED = 0x800000,
  GSP_IN_WB = 0x1000000,
  GSP_UNFIT = 0x2000000,
  GSP_REFERENCE_SSP = 0x4000000,
  GSP_REFERENCE_DSN = 0x8000000,
  GSP_LASSO = 0x10000000,
  GSP_ADDED_TO = 0x20000000,
  GSP_EXCISED = 0x40000000,
  GSP_SET31 = 0x80000000,
};
// Spots that are never cancelled or absorbed into a combination (besides
// combined spots): manually flagged, Mr or pI marker, annotated, user set,
// reference SSP or DSN, excised.
constexpr uint32_t kGspProtectedMask = 0x4C1E4000;
constexpr int kGspSetCount = 32;
// The set index that stands for "Mr,pI" in spot-set commands.
constexpr int kGspSetIndexMrPI = 32;
// The names of the 32 sets, by bit number.
const char* gsp_set_bit_name(int bit);

// ---- sizes and fills ----
constexpr int kGspMaxSpots = 32767;
// The alert's title when a gel would hold more spots than that.
constexpr const char* kGspTooManySpots = "Too many spots were found.";
constexpr int kGspMinAlloc = 500;
constexpr int kGspGrowStep = 10;
constexpr int kGspAboveXCount = 1000;
constexpr int kGspDsnGridCount = 32;  // 16 y boundaries, then 16 x boundaries
constexpr int kGspDsnCells = 16;
constexpr int kGspSspGridCount = 9;
constexpr int kGspExposureCount = 9;
constexpr int kGspNameSize = 65;
constexpr int kGspUnitsTextSize = 17;
constexpr int16_t kGspMatchLinkFill = -1;
constexpr int8_t kGspMatchCodeFill = ' ';
constexpr float kGspFileVersion = 5.3f;
constexpr uint32_t kGspHeapInitialSize = 1252;
constexpr uint32_t kGspHeapLockSize = 100;
// Options of mAllocSpotArrays and of reading (read_options).
constexpr uint32_t kGspOptionNoGelRecord = 2;
constexpr uint32_t kGspOptionNoColumns = 4;
// Values of `how` in mSetChanged.
constexpr int kGspRedraw = 11;
constexpr int kGspExpose = 12;
constexpr int kGspNoRedraw = -1;
// Manually placed spots take these fit and quality values.
constexpr int16_t kGspManualFitValue = 100;
constexpr int16_t kGspManualQuality = 100;
// Detection status of spots that come from peak analysis.
constexpr int16_t kGspDetectStatusPeakAnalysis = 5;
// Quantity units that scale by pix_at_max_OD between gels ("INT", "CNT/mm2").
constexpr int16_t kGspUnitsInt = 7;
constexpr int16_t kGspUnitsCntPerMm2 = 11;
constexpr int16_t kGspUnitsUserText = 9;
constexpr int16_t kGspNormUnitsUserText = 3;
// The search half-size of mFindSpotNear and gsp_spot_at_cursor.
constexpr float kGspNearDistance = 20;

// ---- the gel record: how the gel image was made and calibrated ----
struct GspGelRecord {
  int16_t calfmt;
  int16_t dettyp;
  int16_t isotop;
  int32_t gel_run_date;
  int32_t cnts_loaded;
  char calrec_name[kGspNameSize];
  int16_t quan_units;
  char quan_units_text[kGspUnitsTextSize];
  int16_t norm_basis;
  float norm_userset;
  float norm_totspots;
  float norm_totdens;
  float norm_spec_denom;
  float norm_scale;
  int16_t norm_units;
  char norm_units_text[kGspUnitsTextSize];
  float norm_comp_factor;
  int16_t num_xpos;
  int16_t xponums[kGspExposureCount];
  float xpolen[kGspExposureCount];
  float min_detect_spot;
  float max_detect_spot;
  float min_valid_spot;
  float max_valid_spot;
  float tot_added_dpms;
  int16_t detect_status;
};

class GelSpots {
 public:
  // Out of line, where the SSP manager's type is complete.
  GelSpots();
  GelSpots(const GelSpots&) = delete;
  GelSpots& operator=(const GelSpots&) = delete;
  // Frees what gsp_delete would; prefer gsp_delete, which also detaches the
  // object from its item.
  ~GelSpots();

  // ---- header (stored) ----
  float filevers = 0;
  char name[kGspNameSize] = {};
  std::string description;
  int8_t matched = 0;
  int8_t referenced = 0;
  int8_t treelevel = 0;
  int8_t repl_group_num = 0;
  int8_t mset_seq_num = 0;
  int8_t gim_seq_num = 0;
  int8_t darkxpo = 0;
  float pHlow = 0, pHhigh = 0, acrylconc = 0;
  int8_t pH_orient = 0;
  float img_size_x = 0, img_size_y = 0;  // one unit is ten coordinate units
  float fstx = 0, lasx = 0, fsty = 0, lasy = 0;
  float xinc = 0, yinc = 0;
  uint32_t gim_nxpix = 0, gim_nypix = 0;
  float max_OD = 0;
  uint16_t pix_at_max_OD = 0;
  uint16_t bkgd_den = 0;
  uint16_t maxden = 0;
  float hgt_to_den = 0;
  float ssp_xgrid[kGspSspGridCount] = {};
  float ssp_ygrid[kGspSspGridCount] = {};
  float setcons[kGspSetCount] = {};
  uint32_t last_edit_clock = 0;
  uint32_t m_gelspots_id32[2] = {};
  int64_t m_gspId = 0;
  int16_t totspots = 0;
  int16_t allocspots = 0;
  int16_t resolved_spots = 0;
  uint16_t synim_maxden = 0;
  float pqw_minod = 0, pqw_maxod = 0;
  ImgState imgstate;
  std::string ad_log_filename;
  int64_t from_gsp_id = 0;
  float std_offset_x = 0, std_offset_y = 0;

  // ---- gel record (in the heap; null when none) ----
  GspGelRecord* gel = nullptr;

  // ---- spot columns (in the heap; allocspots elements each) ----
  float* orig_xcrd = nullptr;
  float* orig_ycrd = nullptr;
  float* xcrd = nullptr;
  float* ycrd = nullptr;
  float* xsig = nullptr;
  float* ysig = nullptr;
  float* hgt = nullptr;
  float* bstdpm = nullptr;
  float* added_dpm = nullptr;
  float* pixel_ratio = nullptr;
  uint32_t* set = nullptr;
  int16_t* match_link = nullptr;
  int8_t* match_code = nullptr;
  int16_t* comb_link = nullptr;
  int32_t* sspnum = nullptr;
  int32_t* dsn = nullptr;
  int16_t* lappct = nullptr;
  int16_t* xlocval = nullptr;
  int16_t* ylocval = nullptr;
  int16_t* fitval = nullptr;
  int16_t* qual = nullptr;
  int16_t* synimhgt = nullptr;
  float* Mr = nullptr;
  float* pI = nullptr;
  CLasso** saveLasso = nullptr;  // the pointer array lies in the heap; the lassos do not
  int16_t* xindex = nullptr;
  int16_t* yindex = nullptr;

  // ---- per-gel arrays beside the columns (in the heap) ----
  float* dsn_grid = nullptr;  // kGspDsnGridCount
  int16_t* abovex = nullptr;  // kGspAboveXCount
  float abovex_inc = 0;

  // ---- in memory only ----
  mm_heap heap;
  int heap_lock_depth = 0;
  Wsitem* item = nullptr;  // the owning workset item, or null
  // The highest DSN serial handed out in each cell (row x 16 + column).
  uint16_t dsn_cell_count[kGspDsnCells][kGspDsnCells] = {};
  int16_t xindex_count = 0;
  int16_t yindex_count = 0;
  std::unique_ptr<SSPManager> ssp_manager;
  // Which spots lie close enough to share light, built on demand
  // (gsp_build_neighbour_index): spot i's neighbours are
  // neighbour_list[neighbour_first[i] .. neighbour_first[i + 1]).
  std::vector<int32_t> neighbour_first;
  std::vector<int16_t> neighbour_list;
  // Display names of sets 19, 20 and 21 (empty: the set's own name).
  std::string set_display_name[3];
  bool changed = false;
  bool units_corrected = false;
  uint32_t read_options = 0;
  // A read of the gel spots file in progress: its record reader, to which
  // heap moves are forwarded, and its temporary records.
  void* read_context = nullptr;
  void (*read_context_moved)(void* context, void* new_base, void* old_base) = nullptr;
  void* read_header = nullptr;
  void* read_basic = nullptr;
  void* read_detail = nullptr;

  // ---- heap and storage ----
  int mLockHeap(uint32_t initial_size);
  int mUnlockHeap(int release_argument);
  int mAllocSpotArrays(int count, uint32_t options);
  int mResizeSpotArrays(int new_capacity);
  int mMakeRoomForSpot(MatchSet* experiment);
  int mClearSpot(int i);
  void mCompactSpots(uint32_t mask);
  void mFreeGelRecord();
  void mEnsureXIndex();
  void mEnsureYIndex();
  void mEnsureAboveX();
  std::size_t mMemorySize() const;
  void mFree();
  void mReleaseColumns();

  // ---- identity and change state ----
  int64_t mNewGspId(bool force, bool mark_changed);
  void mSetChanged(bool changed_now, int how);
  // Draws again (kGspRedraw) or exposes (kGspExpose) every window whose
  // current gel spots these are; a run of edits that drew nothing ends so.
  void mRedrawWindows(int how);
  void mStampChanged();
  void mClearChanged();
  void mSetDescription(const char* text);
  std::string mGetDescription() const;
  bool mHasDescription() const;

  // ---- spot editing ----
  void mRemoveSpot(int i, uint32_t bits);
  int mUncombine(int i, uint32_t bits);
  bool mIsValidSpot(int i) const { return mTestSpotFlags(i, GSP_VALID); }
  bool mTestSpotFlags(int i, uint32_t bits) const {
    return i >= 0 && i < totspots && set && (set[i] & bits) != 0;
  }
  void mSetSpotFlags(int i, uint32_t bits) {
    if (i >= 0 && i < totspots && set) set[i] |= bits;
  }
  void mClearSpotFlags(int i, uint32_t bits) {
    if (i >= 0 && i < totspots && set) set[i] &= ~bits;
  }
  bool mIsSpotSaturated(int i) const { return mTestSpotFlags(i, GSP_SATURATED); }
  int mNextRemovedSpot(int from) const;
  int mCountRemovedSpots(int from) const;
  bool mHasDsnGrid() const;
  CLasso* mGetLasso(int i) const;
  void mSetLasso(int i, const CLasso* lasso);
  void mMoveLasso(int i, int dx, int dy);
  int mCountValidSpots() const;
  int mCountSpotsInSet(uint32_t bits) const;
  void mClearSetBits(uint32_t bits);
  // (0, 0) past the end.
  CRealPoint mGetSpotPosition(int i) const;
  // One spot's values; 0 (or (0, 0)) for an index outside the spots or a
  // column the gel spots do not keep.
  CRealPoint mGetSpotSigmas(int i) const;
  float mGetSpotHeight(int i) const;
  float mGetSpotQuantity(int i) const;
  float mGetSpotMr(int i) const;
  float mGetSpotPi(int i) const;
  // Spot i's symbol: its bounds, and the symbol or the label drawn over it
  // (gel_spots_geometry.h does the work; nothing without a vgc).
  CRealRect mGetSymbolRect(int i, const CGspSymbolFormat& format) const;
  void mDrawSpotSymbol(vgc* g, int i, const CGspSymbolFormat& format) const;
  void mDrawSpotText(vgc* g, int i, const CGspSymbolFormat& symbol, const CGspTextFormat& format,
                     const char* text) const;
  // The key of the spot's annotation entries: its SSP number.
  int32_t mGetSpotAnnotationKey(int i) const;
  // m_gspId as signed decimal text.
  std::string mGetIdText() const;
  // The gel's id text, "_" and the spot index in five digits (7001_00042).
  std::string mGetSpotIdText(int i) const;
  // Reorders every spot column so that the spots with none of the bits
  // come first and those with any of them last, each group in its former
  // order; combination links follow their spots, the orders are rebuilt.
  void mSortBySetBits(uint32_t bits);
  // The name of set index k (32: "Mr,pI") with its mask and constant.
  const char* mGetSetInfo(int k, uint32_t* mask, float* constant) const;

  // ---- copying between gels ----
  void mCopyHeader(const GelSpots& other);
  void mCopyColumns(const GelSpots& other);
  void mCopySpotFrom(int i, const GelSpots& other, int j);
  void mCopySpotGeometry(int i, const GelSpots& other, int j);
  bool mSpotDiffers(int i, const GelSpots& other, int j) const;
  bool mIsDerivedFrom(const GelSpots& other) const;
  void mSetStdOffset(const CRealPoint& point);

  // ---- index and lookups ----
  int mRebuildIndexes(bool with_calibration);
  int mFindSpotNear(const CRealPoint& point, uint32_t mask);

  // ---- standard spot numbers (detection/gel_spots_numbers.cpp) ----
  // Each acts through the numbering object and does nothing (or answers as
  // noted) without one.
  // Replaces the numbering object by a new empty one (null when there is no
  // numbering).
  SSPManager* mCreateSspManager();
  void mInitSspManager();
  void mRebuildSspManager();
  void mComputeSspGrid();
  void mReleaseSsp(int32_t number);
  // Spot i's new number, 0 when it had one, -2 when it got none.
  int32_t mAssignSsp(int i);
  // The count of spots renumbered.
  int mCheckSspAssignments();
  std::unique_ptr<SSPManager> mCloneSspManager();
  std::unique_ptr<SspIndex> mMakeSspIndex() const;
  // The first spot with the number; -1 when none.
  int mFindSpotBySsp(int32_t number) const;
  // The written number of spot i, "R" appended for a reference number; "0"
  // without the column or the spot.
  std::string mGetSspText(int i) const;

  // ---- database spot numbers (detection/gel_spots_dsn.cpp) ----
  // dsn_format of spot i's number, "R" appended for a reference number;
  // "0" without the column or the spot.
  std::string mGetDsnText(int i) const;
  bool mHasDsn(int i) const;
  // Spots whose number is above 0.
  int mCountDsnSpots() const;
  // Every grid boundary and cell counter zero.
  void mClearDsnGrid();
  // The counters from the spots' numbers (each cell's highest serial), once
  // the grid holds at least three boundaries; zero otherwise.
  void mRebuildDsnCounters();
  // The next number of the cell spot i lies in; -1 (spot unchanged) outside
  // the grid, without the columns, or when the cell has no serial left.
  int32_t mAssignDsn(int i);
  // Valid again, not cancelled; nothing past the end.
  void mRestoreSpot(int i);

  // ---- Mr and pI standards (detection/gel_spots_numbers.cpp) ----
  // Whether a spot carries a standard mark of the mask (GSP_MR_MARKER,
  // GSP_PI_MARKER or both).
  bool mHasMrPiStandard(uint32_t mask) const;
  // Spots marked as Mr standards with an Mr above 0.
  int mCountMrStandards();
  // pI rises with x (pH_orient 0).
  bool mIsAcidBase() const;

  // ---- synthetic image ----
  uint16_t mGetSynimMaxDen();
  void mSetSynimMaxDen(uint16_t value) { synim_maxden = value; }
  // Renders the Gaussian image of the spots into nx x ny 16-bit pixels, rows
  // from the bottom; answers the largest value written.
  uint16_t mRenderImage(uint16_t* pixels, int nx, int ny) const;

  // ---- overlays ----
  void mDeleteLassoOverlays(int i, bool refresh_all);

  // ---- the gel spots file (defined with the file's code) ----
  void mWriteFile(SFB_Handle* handle);
  void mReadFile(SFB_Handle* handle, uint32_t options);
  // A stable-file error code, 0 on success.
  int mReadOldFile(uint32_t options);
  void mRepairHeader();
  void mUpgradeOldSetBits();

  // ---- geometry (defined with the spot geometry and display) ----
  int mCoordToPixel(float x, float y, int32_t* px, int32_t* py) const;
  Imgloc mCoordToPixelChecked(const CRealPoint& point) const;
  int mPixelToCoord(int32_t px, int32_t py, float* x, float* y) const;
  CRealPoint mPixelToCoordPoint(const Imgloc& location) const;
  CRealRect mPixelBoxToRect(const CImageRect& pixels) const;
  CImageRect mRectToPixelBox(const CRealRect& rect) const;
  bool mIsSpotInView(int i, Gvrwin* window) const;
  bool mIsPixelInLasso(int i, const CRealPoint& point) const;
  // Half-sizes (ex, ey) of the box tools treat as the spot's area.
  Crdloc mSpotExtent(int i) const;
  void mUpdateDetectLimits();
  void mUpdateValidLimits();
  float mGetSynimMaxOD();

  // ---- the heap moved: rebase every pointer into it ----
  void mOnHeapMoved(void* new_base, void* old_base);

 private:
  void mDeleteLassos();
  void mClearColumnPointers();
};

// ---- creation and teardown ----
GelSpots* gsp_create();
GelSpots* gsp_create_for_item(Wsitem* item);
// "Too many spots were found." with its advice, the one alert of a gel that
// would hold more than kGspMaxSpots spots.
void gsp_alert_too_many_spots();
GelSpots* gsp_delete(GelSpots* gs);
// Deletes with gsp_delete.
struct GelSpotsDeleter {
  void operator()(GelSpots* gs) const { gsp_delete(gs); }
};
using GelSpotsPtr = std::unique_ptr<GelSpots, GelSpotsDeleter>;

void gsp_heap_moved(void* gs, void* new_base, void* old_base);
bool pmat_update_comb_set(GelSpots* gs);
void gsp_reset_match_columns(GelSpots* gs);
float gsp_quantity_scale(const GelSpots* gs, const GelSpots* other);
// A spot's Gaussian volume: pi x xsig x ysig x hgt.
float gsp_gaussian_quantity(const GelSpots* gs, int i);
int gsp_count_spots_in_set(const GelSpots* gs, uint32_t bits);
void gsp_clear_set_bits(GelSpots* gs, uint32_t bits);
int gsp_find_spot_near_bit(GelSpots* gs, const CRealPoint& point, int bit);

// ---- index and lookups ----
int gsp_build_xindex(GelSpots* gs);
int gsp_build_yindex(GelSpots* gs);
// Spot i was placed anew (moved, reused or appended as the last spot): the
// x and y orders take it at its place without sorting every spot, the x
// bins follow. Orders that did not hold the other spots in order are
// rebuilt. 0, or -1 without spots or columns.
int gsp_index_update_spot(GelSpots* gs, int i);
void gsp_build_abovex(GelSpots* gs);
int gsp_xindex_lookup(const GelSpots* gs, float x);
bool gsp_xindex_unsorted(const GelSpots* gs);
bool gsp_yindex_unsorted(const GelSpots* gs);
int gsp_find_nearest_spot(const GelSpots* gs, float x, float y, float dx, float dy, uint32_t include,
                          uint32_t exclude);
int gsp_spot_at_cursor(const CommandRecord* command, uint32_t mask, bool show_alert);
int gsp_count_in_box(const GelSpots* gs, const Crdbox& box, uint32_t mask);
float gsp_min_xcrd(const GelSpots* gs, uint32_t mask);
float gsp_max_xcrd(const GelSpots* gs, uint32_t mask);
int gsp_list_by_height(int16_t* buffer, const GelSpots* gs, uint32_t mask);
int gsp_list_by_quantity(int16_t* buffer, const GelSpots* gs, uint32_t mask);
int gsp_list_by_quality(int16_t* buffer, const GelSpots* gs, uint32_t mask);
// The gel spots of the window's current Gaussian item, or null.
GelSpots* gsp_of_window(const Gvrwin* window);
// The spot's box in image coordinates: its centre plus and minus four
// widths each way, clipped to the frame; false outside the spots.
bool gsp_spot_sigma_box(const GelSpots* gs, int i, float* left, float* right, float* bottom, float* top);
// Pairs the spots whose sigma boxes overlap (every spot in use, whatever
// its set word); the number of pairs.
int gsp_build_neighbour_index(GelSpots* gs);
// Spot i's neighbours as the last build found them; none outside them.
std::span<const int16_t> gsp_spot_neighbours(const GelSpots* gs, int i);

// ---- what detection does with gel spots ----
// Renders the synthetic image and sets synim_maxden; answers it.
uint16_t gsp_compute_synim_maxden(GelSpots* gs);
// Whether the point lies more than five pixel steps inside the frame.
bool gsp_point_inside_frame(const GelSpots* gs, const CRealPoint& point);
// -1 for spot -1, else 0.
int gsp_remove_spot_with_lasso(Wsitem* gel_image, GelSpots* gs, int spot);
// Cancels the lower of two valid spots closer than one pixel step; the
// number cancelled. Protected and combined spots stay.
int det_cancel_duplicates(GelSpots* gs);
