/*
 * Keeps a gel's spots as parallel columns, one array per property, in a heap that may move its
 * memory. totspots counts the spots in use, allocspots the elements the per-spot columns hold;
 * mMakeRoomForSpot grows them when the two meet. Heap moves come back through gsp_heap_moved, so a
 * new column must join the lists in mOnHeapMoved, mClearColumnPointers, mAllocSpotArrays and
 * mResizeSpotArrays. The lasso objects lie outside the heap, each owned by one element of
 * saveLasso. mSetChanged stamps an edit, marks the item and redraws; some edits, such as
 * mCompactSpots, leave that call to the caller.
 */
#include "detection/gel_spots.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "detection/busy_cursor.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gel_spots_services.h"
#include "detection/lasso.h"
#include "foundation/date_time.h"
#include "window/graphics/cursors.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_list.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kGspHeapName = "gsp";
constexpr const char* kGspTag = "gsp";

// Entry k names the set whose mask is 1u << k, as mGetSetInfo hands it out, so the entries cannot
// be reordered.
constexpr const char* kGspSetNames[kGspSetCount] = {
    "normal",        "streak",          "tail",           "combined",           "manually placed",
    "low quantity",  "low quality",     "auto-combined",  "auto-cancelled",     "auto-added",
    "valid",         "cancelled",       "saturated",      "no data",            "manually flagged",
    "added",         "matched",         "Mr marker",      "pI marker",          "annotated",
    "user set",      "edit set",        "faint",          "manually unmatched", "in WB",
    "un-fit",        "reference SSP",   "reference DSN",  "lasso",              "added to",
    "excised",       "set31"};
// Belongs to kGspSetIndexMrPI, an index that stands for two bits at once and so has no entry in
// the table.
constexpr const char* kGspSetNameMrPI = "Mr,pI";
// Sets 19, 20 and 21 may carry a display name of their own.
constexpr int kGspFirstNamedSet = 19;
constexpr int kGspNamedSets = 3;

template <typename T>
T* gsp_calloc(mm_heap* heap, int count) {
  return static_cast<T*>(mm_calloc(heap, uint32_t(count), sizeof(T), kGspTag));
}

// Resizes one column and fills its elements from `from` up.
template <typename T, typename Slot>
bool gsp_resize_column(mm_heap* heap, T*& column, int count, int from, Slot fill) {
  // The column is passed as unsigned elements, because the fill is a bit pattern; the pattern 0 is
  // also 0.0f. T and Slot must have the same size, or the elements would be counted wrongly.
  auto** slot = reinterpret_cast<Slot**>(&column);
  // When the column shrinks below from, the fill starts at its end and writes nothing: 10 spots in
  // use and a new count of 8 give a start of 8.
  return mm_realloc_fill(heap, slot, uint32_t(count), uint32_t(std::min(from, count)), fill, kGspTag) == 0;
}

bool gsp_resize_pointers(mm_heap* heap, CLasso**& column, int count, int from) {
  // The pointers are filled as 64-bit elements, which holds as long as a pointer is that wide.
  static_assert(sizeof(CLasso*) == sizeof(uint64_t));
  auto** slot = reinterpret_cast<uint64_t**>(&column);
  return mm_realloc_fill(heap, slot, uint32_t(count), uint32_t(std::min(from, count)), 0, 0, kGspTag) == 0;
}

// Rounds up to a multiple of 8: 13 bytes count as 16, and 16 stay 16.
uint32_t gsp_round8(std::size_t bytes) { return uint32_t((bytes + 7) / 8 * 8); }

template <typename T>
std::size_t gsp_column_bytes(const T* column, int count) {
  return column ? gsp_round8(sizeof(T) * std::size_t(count)) : 0;
}

// An empty text counts as blank, since all_of is true over nothing. The characters go in as
// unsigned char because isspace is undefined for negative values.
bool gsp_is_blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A column that either side lacks is skipped, and the target keeps what it had.
template <typename T>
void gsp_copy_prefix(T* to, const T* from, int n) {
  if (to && from && n > 0) std::memcpy(static_cast<void*>(to), from, sizeof(T) * std::size_t(n));
}

}  // namespace

const char* gsp_set_bit_name(int bit) {
  if (bit == kGspSetIndexMrPI) return kGspSetNameMrPI;
  return bit >= 0 && bit < kGspSetCount ? kGspSetNames[bit] : "";
}

// Sigmas of 2 and 3 with a height of 10 give pi * 60, about 188.5. mUncombine and
// pmat_update_comb_set use it to give a spot its own quantity back after a group's sum.
float gsp_gaussian_quantity(const GelSpots* gs, int i) {
  return float(std::numbers::pi * gs->xsig[i] * gs->ysig[i] * gs->hgt[i]);
}

// ---------------------------------------------------------------------------
// Creation and teardown

GelSpots::GelSpots() = default;

GelSpots::~GelSpots() {
  mDeleteLassos();
  mReleaseColumns();
}

GelSpots* gsp_create() {
  auto* gs = new (std::nothrow) GelSpots;
  if (!gs) return nullptr;
  // A heap that cannot be made now is made by the first allocation.
  gs->mLockHeap(kGspHeapInitialSize);
  return gs;
}

GelSpots* gsp_create_for_item(Wsitem* item) {
  GelSpots* gs = gsp_create();
  // The item and the spots point at each other from here on; mFree undoes both links.
  if (gs && item) {
    gs->item = item;
    item->mSetGelSpots(gs);
  }
  return gs;
}

GelSpots* gsp_delete(GelSpots* gs) {
  if (!gs) return nullptr;
  // Needed before the delete: the destructor's own code deals with the lassos and the columns, and
  // would leave the item pointing at freed spots.
  gs->mFree();
  delete gs;
  return nullptr;
}

void GelSpots::mFree() {
  std::free(read_header);
  std::free(read_basic);
  std::free(read_detail);
  read_header = read_basic = read_detail = nullptr;
  read_context = nullptr;
  read_context_moved = nullptr;
  if (Wsitem* owner = item) {
    // Cleared before the owner is told, so that whatever mSetGelSpots sets off finds these spots
    // already detached. The owner is changed only if it still holds these spots and not others.
    item = nullptr;
    if (owner->mGetGelSpots() == this) owner->mSetGelSpots(nullptr);
  }
  mDeleteLassos();
}

// Does not delete the lassos. Once the heap is gone nothing points to them, so mDeleteLassos must
// run first, as it does in the destructor.
void GelSpots::mReleaseColumns() {
  if (heap.base || heap.handle) mm_destroy(&heap);
  heap = mm_heap{};
  mClearColumnPointers();
  heap_lock_depth = 0;
  ssp_manager.reset();
  description.clear();
  ad_log_filename.clear();
}

void GelSpots::mDeleteLassos() {
  if (!saveLasso) return;
  // Runs to allocspots and not totspots, since mCopySpotFrom may put a lasso in an element past
  // the spots in use. Nulling each element lets the method run twice, as it does when mFree is
  // followed by the destructor.
  for (int i = 0; i < allocspots; ++i) {
    delete saveLasso[i];
    saveLasso[i] = nullptr;
  }
}

// Forgets the pointers without freeing anything, so the memory must be dealt with by the caller.
// The counts go to 0 as well, so that no loop runs over columns that are gone.
void GelSpots::mClearColumnPointers() {
  gel = nullptr;
  orig_xcrd = orig_ycrd = xcrd = ycrd = xsig = ysig = hgt = bstdpm = added_dpm = pixel_ratio = nullptr;
  set = nullptr;
  match_link = comb_link = lappct = xlocval = ylocval = fitval = qual = synimhgt = nullptr;
  match_code = nullptr;
  sspnum = dsn = nullptr;
  Mr = pI = nullptr;
  saveLasso = nullptr;
  xindex = yindex = abovex = nullptr;
  dsn_grid = nullptr;
  totspots = allocspots = 0;
  xindex_count = yindex_count = 0;
}

// ---------------------------------------------------------------------------
// Heap

void gsp_heap_moved(void* user, void* new_base, void* old_base) {
  // user is the object given to mm_setup in mLockHeap, so a GelSpots must stay at its address as
  // long as it has a heap.
  static_cast<GelSpots*>(user)->mOnHeapMoved(new_base, old_base);
}

void GelSpots::mOnHeapMoved(void* new_base, void* old_base) {
  mm_rebase(gel, new_base, old_base);
  for (float** c : {&orig_xcrd, &orig_ycrd, &xcrd, &ycrd, &xsig, &ysig, &hgt, &bstdpm, &added_dpm, &pixel_ratio,
                    &Mr, &pI, &dsn_grid})
    mm_rebase(*c, new_base, old_base);
  for (int16_t** c : {&match_link, &comb_link, &lappct, &xlocval, &ylocval, &fitval, &qual, &synimhgt, &xindex,
                      &yindex, &abovex})
    mm_rebase(*c, new_base, old_base);
  mm_rebase(set, new_base, old_base);
  mm_rebase(match_code, new_base, old_base);
  mm_rebase(sspnum, new_base, old_base);
  mm_rebase(dsn, new_base, old_base);
  mm_rebase(saveLasso, new_base, old_base);
  // Whoever set read_context gets the same two bases, so that pointers it keeps into the heap can
  // be moved alike.
  if (read_context && read_context_moved) read_context_moved(read_context, new_base, old_base);
}

// Makes the heap on first use and otherwise counts one more lock; initial_size matters only when
// the heap is made. 0 means success.
int GelSpots::mLockHeap(uint32_t initial_size) {
  if (heap.base || heap.handle) {
    ++heap_lock_depth;
    return mm_reclaim(&heap);
  }
  int rc = mm_setup(&heap, kGspHeapName, name, initial_size, gsp_heap_moved, this);
  if (rc == 0) heap_lock_depth = 1;
  return rc;
}

int GelSpots::mUnlockHeap(int release_argument) {
  // The last lock releases the heap, an inner one just counts down: after two mLockHeap calls the
  // first unlock takes the depth from 2 to 1 and the second releases.
  if (heap_lock_depth < 2) {
    heap_lock_depth = 0;
    mm_release(&heap, release_argument);
  } else {
    --heap_lock_depth;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Columns

void gsp_alert_too_many_spots() {
  app_commands().mAlert(ALERT_ALERT, kGspTooManySpots, "Please lower the detection sensitivity and try again.",
                        nullptr);
}

int GelSpots::mAllocSpotArrays(int count, uint32_t options) {
  read_options = options;
  // Compared as unsigned, a negative count is huge: it is not raised to the minimum but fails the
  // next test and is refused as too many spots.
  if (uint32_t(count) < uint32_t(kGspMinAlloc)) count = kGspMinAlloc;
  if (uint32_t(count) > uint32_t(kGspMaxSpots)) {
    gsp_alert_too_many_spots();
    return -1;
  }
  // A heap that was there before returns to its former lock depth after the allocations; one made
  // by this call keeps its first lock.
  const bool had_heap = heap.base || heap.handle;
  if (mLockHeap(kGspHeapLockSize) != 0) return -1;
  mm_heap* h = &heap;
  // The chain stops at the first allocation that fails. It overwrites the column pointers without
  // freeing what they held, so the object should have no columns when this is called.
  bool ok = (bstdpm = gsp_calloc<float>(h, count)) && (set = gsp_calloc<uint32_t>(h, count)) &&
            (match_link = gsp_calloc<int16_t>(h, count)) && (match_code = gsp_calloc<int8_t>(h, count)) &&
            (sspnum = gsp_calloc<int32_t>(h, count)) && (dsn = gsp_calloc<int32_t>(h, count)) &&
            (orig_xcrd = gsp_calloc<float>(h, count)) && (orig_ycrd = gsp_calloc<float>(h, count)) &&
            (xcrd = gsp_calloc<float>(h, count)) && (ycrd = gsp_calloc<float>(h, count)) &&
            (xsig = gsp_calloc<float>(h, count)) && (ysig = gsp_calloc<float>(h, count)) &&
            (hgt = gsp_calloc<float>(h, count)) && (added_dpm = gsp_calloc<float>(h, count)) &&
            (pixel_ratio = gsp_calloc<float>(h, count)) && (comb_link = gsp_calloc<int16_t>(h, count)) &&
            (dsn_grid = gsp_calloc<float>(h, kGspDsnGridCount)) && (lappct = gsp_calloc<int16_t>(h, count)) &&
            (xlocval = gsp_calloc<int16_t>(h, count)) && (ylocval = gsp_calloc<int16_t>(h, count)) &&
            (fitval = gsp_calloc<int16_t>(h, count)) && (qual = gsp_calloc<int16_t>(h, count)) &&
            (synimhgt = gsp_calloc<int16_t>(h, count)) && (Mr = gsp_calloc<float>(h, count)) &&
            (pI = gsp_calloc<float>(h, count)) && (saveLasso = gsp_calloc<CLasso*>(h, count)) &&
            (xindex = gsp_calloc<int16_t>(h, count)) && (yindex = gsp_calloc<int16_t>(h, count)) &&
            (abovex = gsp_calloc<int16_t>(h, kGspAboveXCount));
  // A gel record that is already there is kept, which is why the failure path below leaves gel out
  // of its list.
  if (ok && !(options & kGspOptionNoGelRecord) && !gel) ok = (gel = gsp_calloc<GspGelRecord>(h, 1)) != nullptr;
  if (had_heap) mUnlockHeap(0);
  if (!ok) {
    // Half a set of columns is no set: give back what was had.
    for (void* p : {static_cast<void*>(bstdpm), static_cast<void*>(set), static_cast<void*>(match_link),
                    static_cast<void*>(match_code), static_cast<void*>(sspnum), static_cast<void*>(dsn),
                    static_cast<void*>(orig_xcrd), static_cast<void*>(orig_ycrd), static_cast<void*>(xcrd),
                    static_cast<void*>(ycrd), static_cast<void*>(xsig), static_cast<void*>(ysig),
                    static_cast<void*>(hgt), static_cast<void*>(added_dpm), static_cast<void*>(pixel_ratio),
                    static_cast<void*>(comb_link), static_cast<void*>(dsn_grid), static_cast<void*>(lappct),
                    static_cast<void*>(xlocval), static_cast<void*>(ylocval), static_cast<void*>(fitval),
                    static_cast<void*>(qual), static_cast<void*>(synimhgt), static_cast<void*>(Mr),
                    static_cast<void*>(pI), static_cast<void*>(saveLasso), static_cast<void*>(xindex),
                    static_cast<void*>(yindex), static_cast<void*>(abovex)})
      if (p) mm_free(h, p, kGspTag);
    // mClearColumnPointers would wipe these two along with the failed columns, so they are set
    // aside and put back.
    GspGelRecord* keep = gel;
    const int16_t spots = totspots;
    mClearColumnPointers();
    gel = keep;
    totspots = spots;
    return -1;
  }
  allocspots = int16_t(count);
  // May be more than was asked for, as small requests are raised to kGspMinAlloc.
  return count;
}

int GelSpots::mResizeSpotArrays(int n) {
  if (!heap.base && !heap.handle) return -1;
  if (n < 0 || n > kGspMaxSpots) return -1;
  if (int rc = mLockHeap(0); rc != 0) return rc;
  mm_heap* h = &heap;
  // The fill starts at the spots in use and not at the old allocspots, so leftovers in the unused
  // elements are overwritten too.
  const int from = totspots;
  bool ok = gsp_resize_column<float, uint32_t>(h, bstdpm, n, from, 0) &&
            gsp_resize_column<uint32_t, uint32_t>(h, set, n, from, 0) &&
            gsp_resize_column<int16_t, uint16_t>(h, match_link, n, from, uint16_t(kGspMatchLinkFill)) &&
            gsp_resize_column<int8_t, uint8_t>(h, match_code, n, from, uint8_t(kGspMatchCodeFill)) &&
            gsp_resize_column<int32_t, uint32_t>(h, sspnum, n, from, 0) &&
            gsp_resize_column<int32_t, uint32_t>(h, dsn, n, from, 0);
  // The lists hold the addresses of the members, because a resize may move a column and must store
  // the new address in the member itself.
  for (float** c : {&orig_xcrd, &orig_ycrd, &xcrd, &ycrd, &xsig, &ysig, &hgt, &added_dpm, &pixel_ratio})
    ok = ok && gsp_resize_column<float, uint32_t>(h, *c, n, from, 0);
  for (int16_t** c : {&comb_link, &lappct, &xlocval, &ylocval, &fitval, &qual, &synimhgt})
    ok = ok && gsp_resize_column<int16_t, uint16_t>(h, *c, n, from, 0);
  for (float** c : {&Mr, &pI}) ok = ok && gsp_resize_column<float, uint32_t>(h, *c, n, from, 0);
  ok = ok && gsp_resize_pointers(h, saveLasso, n, from);
  for (int16_t** c : {&xindex, &yindex}) ok = ok && gsp_resize_column<int16_t, uint16_t>(h, *c, n, from, 0);
  // If growing fails half way, some columns are already longer than the others; the old allocspots
  // still holds for all of them.
  if (ok) allocspots = int16_t(n);
  mUnlockHeap(0);
  return ok ? 0 : -1;
}

int GelSpots::mMakeRoomForSpot(MatchSet* experiment) {
  GspBusyScope busy;
  if (!experiment && item) experiment = gsp_experiment_services().mExperimentOfItem(item);
  if (totspots >= allocspots) {
    // Asks for kGspGrowStep elements beyond the spots in use, so that the next few spots need no
    // resize.
    const int wanted = totspots + kGspGrowStep;
    if (mResizeSpotArrays(wanted) != 0) {
      app_commands().mAlert(ALERT_ERROR, "Unable to make room for another spot.", nullptr, nullptr);
      return -1;
    }
    if (experiment) gsp_experiment_services().mReserveMatchLists(experiment, wanted);
  }
  const int spot = totspots++;
  // The element may still hold values of an earlier spot, since totspots can fall without the
  // columns being cleared.
  mClearSpot(spot);
  return spot;
}

int GelSpots::mClearSpot(int i) {
  // The limit is allocspots, so an element not yet in use can be cleared. The match, number and
  // combination columns, Mr, pI and synimhgt keep their values; a caller that reuses an element
  // sets those itself.
  if (i < 0 || i >= allocspots) return i;
  for (float* c : {orig_xcrd, orig_ycrd, xcrd, ycrd, xsig, ysig, hgt, bstdpm, added_dpm, pixel_ratio})
    if (c) c[i] = 0;
  if (set) set[i] = 0;
  for (int16_t* c : {lappct, xlocval, ylocval, fitval, qual})
    if (c) c[i] = 0;
  if (saveLasso) {
    delete saveLasso[i];
    saveLasso[i] = nullptr;
  }
  return i;
}

// Drops the spots that have at least one bit of mask and renumbers the rest by x. With an x order
// of 2, 0, 1 and spot 0 dropped, old spot 2 becomes 0 and spot 1 stays 1. Spot numbers noted
// before the call no longer hold.
void GelSpots::mCompactSpots(uint32_t mask) {
  // Without the index there is no order to follow, and the spots are left as they were.
  if (gsp_build_xindex(this) != 0) return;
  // The kept spots are gathered first: writing them in place in x order
  // would overwrite spots that are still to be read.
  std::vector<int> kept;
  kept.reserve(std::size_t(totspots));
  for (int k = 0; k < totspots; ++k) {
    const int j = xindex[k];
    if (set[j] & mask) {
      delete saveLasso[j];
      saveLasso[j] = nullptr;
    } else {
      kept.push_back(j);
    }
  }
  auto compact = [&kept](auto* column) {
    if (!column) return;
    using T = std::remove_pointer_t<decltype(column)>;
    std::vector<T> copy(kept.size());
    for (std::size_t n = 0; n < kept.size(); ++n) copy[n] = column[kept[n]];
    std::copy(copy.begin(), copy.end(), column);
  };
  for (float* c : {orig_xcrd, orig_ycrd, xcrd, ycrd, xsig, ysig, hgt, bstdpm, added_dpm}) compact(c);
  compact(set);
  for (int16_t* c : {lappct, xlocval, ylocval, fitval, qual}) compact(c);
  compact(saveLasso);
  // Moving the pointers forward leaves old copies in the tail, where a lasso would have two owners
  // and be deleted twice. With 3 of 5 spots kept, elements 3 and 4 are nulled.
  for (int k = int(kept.size()); k < totspots; ++k) saveLasso[k] = nullptr;
  totspots = int16_t(kept.size());
  // The index used above holds the old numbers, so it is built again for the new ones.
  gsp_build_xindex(this);
}

void GelSpots::mFreeGelRecord() {
  if (gel) mm_free(&heap, gel, kGspTag);
  gel = nullptr;
}

// Makes the array but gives it no order. A failed allocation is not reported: xindex stays null,
// so test it after the call.
void GelSpots::mEnsureXIndex() {
  if (!xindex && allocspots > 0) xindex = gsp_calloc<int16_t>(&heap, allocspots);
}
void GelSpots::mEnsureYIndex() {
  if (!yindex && allocspots > 0) yindex = gsp_calloc<int16_t>(&heap, allocspots);
}
void GelSpots::mEnsureAboveX() {
  if (!abovex) abovex = gsp_calloc<int16_t>(&heap, kGspAboveXCount);
}

std::size_t GelSpots::mMemorySize() const {
  // Counts the elements held, not the spots in use. Per-spot columns are rounded up to 8 bytes, so
  // 101 one-byte match codes count as 104.
  const int n = allocspots;
  std::size_t bytes = sizeof(GelSpots) + description.size() + 1;
  for (const float* c : {orig_xcrd, orig_ycrd, xcrd, ycrd, xsig, ysig, hgt, bstdpm, added_dpm, pixel_ratio, Mr, pI})
    bytes += gsp_column_bytes(c, n);
  for (const int16_t* c : {match_link, comb_link, lappct, xlocval, ylocval, fitval, qual, synimhgt, xindex, yindex})
    bytes += gsp_column_bytes(c, n);
  bytes += gsp_column_bytes(set, n) + gsp_column_bytes(match_code, n) + gsp_column_bytes(sspnum, n) +
           gsp_column_bytes(dsn, n) + gsp_column_bytes(saveLasso, n);
  if (saveLasso)
    for (int i = 0; i < n; ++i)
      if (saveLasso[i]) bytes += saveLasso[i]->mStorageSize();
  if (dsn_grid) bytes += sizeof(float) * kGspDsnGridCount;
  if (abovex) bytes += sizeof(int16_t) * kGspAboveXCount;
  if (gel) bytes += sizeof(GspGelRecord);
  return bytes;
}

// ---------------------------------------------------------------------------
// Identity and change state

int64_t GelSpots::mNewGspId(bool force, bool mark_changed) {
  // An id of 0 means none has been given yet. Forcing a new one cuts the tie to spots whose
  // from_gsp_id names the old id, and mIsDerivedFrom then fails for them.
  if (force || m_gspId == 0) {
    const uint64_t id = skel_unique_id();
    // The id is kept twice, whole and as its low and high halves, and both must change together:
    // 0x0000000200000001 gives the words 1 and 2.
    m_gspId = int64_t(id);
    m_gelspots_id32[0] = uint32_t(id & 0xffffffffu);
    m_gelspots_id32[1] = uint32_t(id >> 32);
    if (mark_changed) mSetChanged(true, kGspNoRedraw);
  }
  return m_gspId;
}

void GelSpots::mSetChanged(bool changed_now, int how) {
  changed = changed_now;
  if (changed_now) {
    last_edit_clock = tm_now();
    // The limits are worked out anew here, so the columns must hold their final values before
    // mSetChanged is called.
    gsp_update_quantity_limits(this);
    if (item) {
      // The flag is up just while the item is marked; redrawing is left to mRedrawWindows below,
      // as how asks.
      item->mSetFlags(WS_NO_UPD_DSP);
      item->mMarkChanged(false);
      item->mClearFlags(WS_NO_UPD_DSP, false);
    }
  } else if (item) {
    item->mClearFlags(WS_MOD_DATA, false);
  }
  mRedrawWindows(how);
}

void GelSpots::mRedrawWindows(int how) {
  // Anything but these two values redraws nothing, and neither do spots without an item.
  if (!item || (how != kGspRedraw && how != kGspExpose)) return;
  // Every window whose current gel spots these are: showing them, or their
  // gel image or scan beside them (the windows of a document's tiles and of
  // an experiment's sub-windows among them).
  for (Gvrwin* w : gvrwin_every_window()) {
    if (!w || w->mGetSlotItem(item->mType(), item->mSubtype(), SLOT_CURRENT) != item) continue;
    if (how == kGspRedraw) skel_redraw_all(w);
    else skel_expose_all(w);
  }
}

// The light form of mSetChanged: the item, the quantity limits and the windows are left alone.
void GelSpots::mStampChanged() {
  changed = true;
  last_edit_clock = tm_now();
}

// Leaves the item's own flags as they are, unlike mSetChanged with false.
void GelSpots::mClearChanged() { changed = units_corrected = false; }

void GelSpots::mSetDescription(const char* text) {
  const std::string next = text ? text : "";
  // Returns before the stamp, so setting the same text again does not mark the spots as changed.
  // Null counts as an empty text.
  if (next == description) return;
  description = next;
  // Stamps, marks the item, redraws nothing.
  mSetChanged(true, kGspNoRedraw);
}

// A description of blanks alone reads as empty, although the member keeps the blanks.
std::string GelSpots::mGetDescription() const { return mHasDescription() ? description : std::string(); }
bool GelSpots::mHasDescription() const { return !gsp_is_blank(description); }

// ---------------------------------------------------------------------------
// Spot editing

void GelSpots::mRemoveSpot(int i, uint32_t bits) {
  // The element stays in place, so the other spots keep their numbers; mCompactSpots is what
  // closes gaps.
  if (i < 0 || i >= totspots || !set) return;
  // Dissolves the whole group, not just this spot, so the others get their own quantities back. It
  // must run before set[i] is overwritten, because mUncombine looks for the combined bit.
  if (set[i] & GSP_COMBINED) mUncombine(i, GSP_VALID);
  if (saveLasso) {
    delete saveLasso[i];
    saveLasso[i] = nullptr;
  }
  // Replaces the whole word, so bits such as GSP_VALID are gone unless bits brings them back;
  // mNextRemovedSpot passes over the spot if bits holds GSP_VALID or GSP_CANCELLED.
  set[i] = GSP_NO_DATA | bits;
}

int GelSpots::mUncombine(int i, uint32_t bits) {
  // Membership is told by the combined bit alone: a link of 0 on a single
  // spot is no link to spot 0.
  if (i < 0 || i >= totspots || !set || !(set[i] & GSP_COMBINED)) return 0;
  // Copied before the loop, which sets comb_link[i] to 0 on reaching i; later members would then
  // no longer match.
  const int16_t group = comb_link[i];
  int count = 0;
  for (int j = 0; j < totspots; ++j) {
    if (!(set[j] & GSP_COMBINED) || comb_link[j] != group) continue;
    comb_link[j] = 0;
    bstdpm[j] = gsp_gaussian_quantity(this, j);
    set[j] = (set[j] & ~GSP_COMBINED) | bits;
    ++count;
  }
  mSetChanged(true, kGspNoRedraw);
  return count;
}

// Rebuilds the groups of combined spots. The head is a valid spot that links to itself and holds
// the sum; members are not valid and link to the head. With quantities of 10, 4 and 3 and spots 1
// and 2 linked to a valid spot 0, spot 0 ends with 17 while the members keep 4 and 3.
bool pmat_update_comb_set(GelSpots* gs) {
  if (!gs || !gs->set) return false;
  const int n = gs->totspots;
  std::vector<float> before(gs->bstdpm, gs->bstdpm + n);
  for (int i = 0; i < n; ++i) {
    // Valid spots lose the combined bit first, so that the bit marks members alone in the next
    // loop; a head gets it back when a member adds to it.
    if (gs->set[i] & GSP_VALID) gs->set[i] &= ~GSP_COMBINED;
    if (!(gs->set[i] & GSP_LASSO)) gs->bstdpm[i] = gsp_gaussian_quantity(gs, i);
  }
  for (int i = 0; i < n; ++i) {
    if (!(gs->set[i] & GSP_COMBINED)) {
      gs->comb_link[i] = -1;
      continue;
    }
    const int t = gs->comb_link[i];
    if (t == i) continue;
    if (t >= 0 && t < n && (gs->set[t] & GSP_VALID)) {
      gs->bstdpm[t] += gs->bstdpm[i];
      gs->set[t] |= GSP_COMBINED;
      // The loop may have passed the head already and set its link to -1, so the link is written
      // here. If the head is still to come, the test for t == i leaves it alone.
      gs->comb_link[t] = int16_t(t);
    } else {
      // The head is out of range or no longer valid, so the member becomes a single spot again.
      gs->set[i] &= ~GSP_COMBINED;
      gs->comb_link[i] = -1;
    }
  }
  // Tells whether a quantity changed; a change in the set bits or links alone gives false.
  for (int i = 0; i < n; ++i)
    if (gs->bstdpm[i] != before[std::size_t(i)]) return true;
  return false;
}

int GelSpots::mNextRemovedSpot(int from) const {
  if (!set) return -1;
  for (int i = std::max(from, 0); i < totspots; ++i)
    if ((set[i] & GSP_NO_DATA) && !(set[i] & (GSP_VALID | GSP_CANCELLED))) return i;
  return -1;
}

int GelSpots::mCountRemovedSpots(int from) const {
  int count = 0;
  // The search includes its starting spot, so it must go on from i + 1 or it would find the same
  // one again.
  for (int i = mNextRemovedSpot(from); i >= 0; i = mNextRemovedSpot(i + 1)) ++count;
  return count;
}

void gsp_reset_match_columns(GelSpots* gs) {
  if (!gs || !gs->match_link || !gs->match_code) return;
  // The same fills that mResizeSpotArrays gives to new elements, so reset and fresh spots look
  // alike.
  std::fill(gs->match_link, gs->match_link + gs->totspots, kGspMatchLinkFill);
  std::fill(gs->match_code, gs->match_code + gs->totspots, kGspMatchCodeFill);
}

bool GelSpots::mHasDsnGrid() const {
  // mAllocSpotArrays gives the grid its memory before there are values in it, so a grid of zeros
  // counts as none.
  return dsn_grid && std::any_of(dsn_grid, dsn_grid + kGspDsnGridCount, [](float v) { return v != 0; });
}

// The lasso stays owned by the spots: do not delete it, nor keep it past the next edit of the
// spot.
CLasso* GelSpots::mGetLasso(int i) const {
  return saveLasso && i >= 0 && i < totspots ? saveLasso[i] : nullptr;
}

void GelSpots::mSetLasso(int i, const CLasso* lasso) {
  if (!saveLasso || i < 0 || i >= totspots) return;
  // Cloned before the old lasso is deleted, so that passing a spot its own lasso works.
  CLasso* copy = lasso ? lasso->mClone() : nullptr;
  delete saveLasso[i];
  saveLasso[i] = copy;
}

void GelSpots::mMoveLasso(int i, int dx, int dy) {
  if (CLasso* l = mGetLasso(i)) l->mTranslate(dx, dy);
}

int GelSpots::mCountValidSpots() const { return mCountSpotsInSet(GSP_VALID); }

int GelSpots::mCountSpotsInSet(uint32_t bits) const {
  if (!set) return 0;
  // One bit in common is enough, and a spot with several of them counts once.
  return int(std::count_if(set, set + totspots, [bits](uint32_t s) { return (s & bits) != 0; }));
}
int gsp_count_spots_in_set(const GelSpots* gs, uint32_t bits) { return gs ? gs->mCountSpotsInSet(bits) : 0; }

void GelSpots::mClearSetBits(uint32_t bits) {
  if (set)
    for (int i = 0; i < totspots; ++i) set[i] &= ~bits;
}
void gsp_clear_set_bits(GelSpots* gs, uint32_t bits) {
  if (gs) gs->mClearSetBits(bits);
}

CRealPoint GelSpots::mGetSpotPosition(int i) const {
  if (i < 0 || i >= totspots || !xcrd) return CRealPoint(0, 0);
  return CRealPoint(xcrd[i], ycrd[i]);
}

const char* GelSpots::mGetSetInfo(int k, uint32_t* mask, float* constant) const {
  if (k == kGspSetIndexMrPI) {
    if (mask) *mask = GSP_MR_MARKER | GSP_PI_MARKER;
    if (constant) *constant = 0;
    return kGspSetNameMrPI;
  }
  if (k < 0 || k >= kGspSetCount) {
    if (mask) *mask = 0;
    if (constant) *constant = 0;
    return "";
  }
  // The shift is unsigned because the table's last entry is bit 31, which would not fit a positive
  // int.
  if (mask) *mask = 1u << k;
  if (constant) *constant = setcons[k];
  // Sets 19, 20 and 21 use display names 0, 1 and 2. The pointer returned then belongs to that
  // string and holds until the name is changed.
  if (k >= kGspFirstNamedSet && k < kGspFirstNamedSet + kGspNamedSets &&
      !set_display_name[k - kGspFirstNamedSet].empty())
    return set_display_name[k - kGspFirstNamedSet].c_str();
  return kGspSetNames[k];
}

// ---------------------------------------------------------------------------
// Copying between gels

void GelSpots::mCopyHeader(const GelSpots& o) {
  filevers = o.filevers;
  std::memcpy(name, o.name, sizeof name);
  description = o.description;
  matched = o.matched;
  referenced = o.referenced;
  treelevel = o.treelevel;
  repl_group_num = o.repl_group_num;
  mset_seq_num = o.mset_seq_num;
  gim_seq_num = o.gim_seq_num;
  darkxpo = o.darkxpo;
  pHlow = o.pHlow;
  pHhigh = o.pHhigh;
  acrylconc = o.acrylconc;
  pH_orient = o.pH_orient;
  img_size_x = o.img_size_x;
  img_size_y = o.img_size_y;
  fstx = o.fstx;
  lasx = o.lasx;
  fsty = o.fsty;
  lasy = o.lasy;
  xinc = o.xinc;
  yinc = o.yinc;
  gim_nxpix = o.gim_nxpix;
  gim_nypix = o.gim_nypix;
  max_OD = o.max_OD;
  pix_at_max_OD = o.pix_at_max_OD;
  bkgd_den = o.bkgd_den;
  maxden = o.maxden;
  hgt_to_den = o.hgt_to_den;
  std::memcpy(ssp_xgrid, o.ssp_xgrid, sizeof ssp_xgrid);
  std::memcpy(ssp_ygrid, o.ssp_ygrid, sizeof ssp_ygrid);
  std::memcpy(setcons, o.setcons, sizeof setcons);
  last_edit_clock = o.last_edit_clock;
  m_gelspots_id32[0] = o.m_gelspots_id32[0];
  m_gelspots_id32[1] = o.m_gelspots_id32[1];
  // Both objects now carry the same id; mNewGspId with force gives the copy one of its own.
  m_gspId = o.m_gspId;
  // The counts follow the other's; the caller gives the columns to match.
  totspots = o.totspots;
  // The count changes while the columns here do not, so they must be given this size before a loop
  // up to allocspots, such as mDeleteLassos, runs.
  allocspots = o.allocspots;
  resolved_spots = o.resolved_spots;
  synim_maxden = o.synim_maxden;
  pqw_minod = o.pqw_minod;
  pqw_maxod = o.pqw_maxod;
  imgstate = o.imgstate;
  ad_log_filename = o.ad_log_filename;
  from_gsp_id = o.from_gsp_id;
  std_offset_x = o.std_offset_x;
  std_offset_y = o.std_offset_y;
  // The index arrays are not copied, so their counts must not describe the other's.
  xindex_count = yindex_count = 0;
  if (dsn_grid && o.dsn_grid) std::memcpy(dsn_grid, o.dsn_grid, sizeof(float) * kGspDsnGridCount);
  std::memcpy(dsn_cell_count, o.dsn_cell_count, sizeof dsn_cell_count);
  // The copy numbers this object's spots, not the other's.
  if (o.ssp_manager) ssp_manager = o.ssp_manager->mClone(this);
}

void GelSpots::mCopyColumns(const GelSpots& o) {
  // The smaller count keeps the copy within the spots of both sides.
  const int n = std::min(totspots, o.totspots);
  gsp_copy_prefix(orig_xcrd, o.orig_xcrd, n);
  gsp_copy_prefix(orig_ycrd, o.orig_ycrd, n);
  gsp_copy_prefix(xcrd, o.xcrd, n);
  gsp_copy_prefix(ycrd, o.ycrd, n);
  gsp_copy_prefix(xsig, o.xsig, n);
  gsp_copy_prefix(ysig, o.ysig, n);
  gsp_copy_prefix(hgt, o.hgt, n);
  gsp_copy_prefix(bstdpm, o.bstdpm, n);
  gsp_copy_prefix(added_dpm, o.added_dpm, n);
  gsp_copy_prefix(pixel_ratio, o.pixel_ratio, n);
  gsp_copy_prefix(set, o.set, n);
  gsp_copy_prefix(comb_link, o.comb_link, n);
  gsp_copy_prefix(match_link, o.match_link, n);
  gsp_copy_prefix(match_code, o.match_code, n);
  gsp_copy_prefix(sspnum, o.sspnum, n);
  gsp_copy_prefix(lappct, o.lappct, n);
  gsp_copy_prefix(xlocval, o.xlocval, n);
  gsp_copy_prefix(ylocval, o.ylocval, n);
  gsp_copy_prefix(fitval, o.fitval, n);
  gsp_copy_prefix(qual, o.qual, n);
  gsp_copy_prefix(Mr, o.Mr, n);
  gsp_copy_prefix(pI, o.pI, n);
  gsp_copy_prefix(dsn, o.dsn, n);
  // Cloned one by one, as each object deletes its own lassos; copying the pointers would give a
  // lasso two owners. A spot without a lasso in o loses the one it has here.
  if (saveLasso)
    for (int i = 0; i < n; ++i) mSetLasso(i, o.saveLasso ? o.saveLasso[i] : nullptr);
  if (gel && o.gel) *gel = *o.gel;
}

bool GelSpots::mIsDerivedFrom(const GelSpots& other) const {
  // Spots without an item have no experiment and so count as not derived, and no offset is applied
  // to them.
  MatchSet* experiment = item ? gsp_experiment_services().mExperimentOfItem(item) : nullptr;
  return experiment && gsp_experiment_services().mIsMasterGelSpots(experiment, this) &&
         other.treelevel < treelevel && from_gsp_id == other.m_gspId;
}

// The factor that turns other's quantities into those of gs: with 40000 at the maximum OD here and
// 20000 there it is 2. It is 1 wherever scaling does not apply.
float gsp_quantity_scale(const GelSpots* gs, const GelSpots* other) {
  if (!gs || !other || !gs->gel || !other->gel) return 1;
  const int16_t units = gs->gel->quan_units;
  if (units != other->gel->quan_units || (units != kGspUnitsInt && units != kGspUnitsCntPerMm2)) return 1;
  // A gel without its pixel value at the maximum OD cannot be scaled.
  if (other->pix_at_max_OD == 0) return 1;
  return float(gs->pix_at_max_OD) / float(other->pix_at_max_OD);
}

void GelSpots::mCopySpotGeometry(int i, const GelSpots& o, int j) {
  // The target may lie past totspots, so that a spot can be filled in before it is counted; the
  // source must be in use.
  if (i < 0 || i >= allocspots || j < 0 || j >= o.totspots) return;
  if (mIsDerivedFrom(o)) {
    xcrd[i] = o.xcrd[j] + std_offset_x;
    ycrd[i] = o.ycrd[j] + std_offset_y;
  } else {
    xcrd[i] = o.xcrd[j];
    ycrd[i] = o.ycrd[j];
  }
  xsig[i] = o.xsig[j];
  ysig[i] = o.ysig[j];
  const float s = gsp_quantity_scale(this, &o);
  hgt[i] = s * o.hgt[j];
  bstdpm[i] = s * o.bstdpm[j];
  added_dpm[i] = s * o.added_dpm[j];
  pixel_ratio[i] = o.pixel_ratio[j];
  lappct[i] = o.lappct[j];
  xlocval[i] = o.xlocval[j];
  ylocval[i] = o.ylocval[j];
  fitval[i] = o.fitval[j];
  qual[i] = o.qual[j];
}

void GelSpots::mCopySpotFrom(int i, const GelSpots& o, int j) {
  if (i < 0 || i >= allocspots || j < 0 || j >= o.totspots) return;
  // The original position is taken as it stands; the standard offset goes on xcrd and ycrd alone.
  orig_xcrd[i] = o.orig_xcrd[j];
  orig_ycrd[i] = o.orig_ycrd[j];
  mCopySpotGeometry(i, o, j);
  set[i] = o.set[j];
  // Copied as a number, so it still means a spot of o and fits here only where both number their
  // spots alike.
  comb_link[i] = o.comb_link[j];
  match_link[i] = o.match_link[j];
  match_code[i] = o.match_code[j];
  sspnum[i] = o.sspnum[j];
  if (Mr && o.Mr) Mr[i] = o.Mr[j];
  if (pI && o.pI) pI[i] = o.pI[j];
  if (dsn && o.dsn) dsn[i] = o.dsn[j];
  // A source without a lasso leaves the target's in place, whereas mCopyColumns would remove it.
  if (saveLasso && o.saveLasso && o.saveLasso[j]) {
    CLasso* copy = o.saveLasso[j]->mClone();
    delete saveLasso[i];
    saveLasso[i] = copy;
  }
}

bool GelSpots::mSpotDiffers(int i, const GelSpots& o, int j) const {
  if (i < 0 || i >= totspots || j < 0 || j >= o.totspots) return true;
  const bool derived = mIsDerivedFrom(o);
  // Repeats the sums of mCopySpotGeometry, so that a spot just copied compares equal without a
  // tolerance. Change both together, or fresh copies will count as different.
  const float x = derived ? o.xcrd[j] + std_offset_x : o.xcrd[j];
  const float y = derived ? o.ycrd[j] + std_offset_y : o.ycrd[j];
  const float s = gsp_quantity_scale(this, &o);
  return xcrd[i] != x || ycrd[i] != y || xsig[i] != o.xsig[j] || ysig[i] != o.ysig[j] || hgt[i] != s * o.hgt[j] ||
         bstdpm[i] != s * o.bstdpm[j] || added_dpm[i] != s * o.added_dpm[j] || pixel_ratio[i] != o.pixel_ratio[j] ||
         lappct[i] != o.lappct[j] || xlocval[i] != o.xlocval[j] || ylocval[i] != o.ylocval[j] ||
         fitval[i] != o.fitval[j] || qual[i] != o.qual[j];
}

void GelSpots::mSetStdOffset(const CRealPoint& point) {
  // Used by later copies and comparisons; spots already here do not move.
  std_offset_x = point.m_x;
  std_offset_y = point.m_y;
}

void GelSpots::mDeleteLassoOverlays(int i, bool refresh_all) {
  gsp_overlay_services().mDeleteLassoOverlays(this, i, refresh_all);
}
