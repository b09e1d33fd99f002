/*
 * Ties a set of gel spots to a workset item through its whole life: creating, opening,
 * identifying, loading, saving, cloning and deleting. The item owns its GelSpots, and the two
 * point at each other through mSetGelSpots, the one place where the link is made. Opening reads
 * and repairs the header; mLoadData then finds the related gel image and scan, puts watches on
 * them and fills in missing quantity units. A detection takes another way in:
 * gsp_item_from_detection makes the item, mFillFromPeakAnalysis fills the columns and
 * mFinishDetection tidies them and calls mLoadData. A shared list of live items lets the watch
 * callbacks check an owner pointer before using it.
 */
#include "detection/gsp_item.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_file.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gsp_display.h"
#include "detection/overlay_spots.h"
#include "detection/peak_analysis.h"
#include "detection/spot_dialogs.h"
#include "detection/spot_match_view.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/name_tables.h"
#include "foundation/stable_file.h"
#include "foundation/text_utils.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/gel_images/gel_image.h"
#include "workset/scans/scan_image.h"
#include "workset/services/audit_services.h"
#include "workset/services/scan_services.h"

namespace {

constexpr const char* kGspiTag = "HA";
constexpr const char* kGspiClaimName = "GelSpots";
constexpr const char* kGspiMasterExtension = ".sgs";
constexpr const char* kGspiExperimentExtension = ".ms";
constexpr const char* kGspiHlExperimentExtension = ".hms";
// Names the data folder beside an experiment: "Run1" gives "_Run1 Data".
constexpr const char* kGspiDataFolderFormat = "_%s Data";
constexpr int16_t kGspiExperimentSubtype = 1;
constexpr int16_t kGspiHlExperimentSubtype = 2;
constexpr std::size_t kGspiUnitChars = 16;
// One less than the name field, which leaves room for the terminating zero.
constexpr std::size_t kGspiNameChars = kGspNameSize - 1;
// Rows allocated when a peak analysis finds nothing, so that the columns exist although totspots
// is 0.
constexpr int kGspiNoSpotsAlloc = 100;
// The item flags a save clears (the save-clear set and NO_COLL_CHK).
constexpr uint32_t kGspiSaveClears = WS_SAVE_CLEARS | WS_NO_COLL_CHK;
// The two sets differ in one place: a saturated spot carries GSP_SATURATED instead of GSP_NORMAL.
constexpr uint32_t kGspiPeakSet = GSP_NORMAL | GSP_VALID | GSP_NO_DATA | GSP_UNFIT;            // 0x2002401
constexpr uint32_t kGspiPeakSaturatedSet = GSP_VALID | GSP_SATURATED | GSP_NO_DATA | GSP_UNFIT;  // 0x2003400
constexpr double kGspiPi = 3.14159265358979323846;

// Shared by all gel spots items of the program. Nothing here locks the two vectors.
struct GspItemState {
  std::vector<WsRecordHook> subdocuments;
  // Every gel spots item alive, so that a watch's owner can be trusted.
  std::vector<const WsGspFileItem*> live;
};
// The state is built at the first call, so it is ready even for a caller that runs during static
// initialisation.
GspItemState& gspi_state() {
  static GspItemState s;
  return s;
}

void gspi_note_live(const WsGspFileItem* item) { gspi_state().live.push_back(item); }

// Compares addresses and does not touch the item, so it may run while the item is being destroyed.
void gspi_forget_live(const WsGspFileItem* item) {
  auto& v = gspi_state().live;
  v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

// Places the watch on a related item unless it already carries one with
// that callback; answers the item when the watch is this item's.
Wsitem* gspi_watch(Wsitem* target, ws_claim_callback callback, WsGspFileItem* owner) {
  // The cast to Wsitem* comes before the one to void*, because a base's address can differ from
  // the object's. gsp_live_item makes the same conversion when it compares.
  void* as_owner = static_cast<Wsitem*>(owner);
  if (!target->mFindClaimOwner(callback, nullptr))
    target->mAddClaim(callback, as_owner, WS_CLAIM_WATCH, kGspiClaimName);
  // Null when the watch found belongs to another gel spots item; the caller then remembers no
  // watched item.
  return target->mFindClaimOwner(callback, as_owner) ? target : nullptr;
}

// The id after the file's header message: two integers "low,high" or one
// 64-bit decimal; 0 when there is none.
int64_t gspi_message_id(const char* message) {
  // The id is read right behind the fixed message, so a message that does not start with it has no
  // id.
  const std::size_t n = std::strlen(kGspFileMessage);
  if (!message || std::strncmp(message, kGspFileMessage, n) != 0) return 0;
  const char* s = message + n;
  char* end = nullptr;
  const unsigned long long first = std::strtoull(s, &end, 10);
  // No digit was read. Without this test a text without a number would go on to the comma test.
  if (end == s) return 0;
  if (*end == ',') {
    const char* high_text = end + 1;
    char* high_end = nullptr;
    const unsigned long long high = std::strtoull(high_text, &high_end, 10);
    if (high_end == high_text) return 0;
    // The low half comes first in the text: "5,1" gives 1 * 4294967296 + 5 = 4294967301. Each half
    // is cut to 32 bits so that neither spills into the other.
    return int64_t((uint64_t(high & 0xffffffffu) << 32) | (first & 0xffffffffu));
  }
  return int64_t(first);
}

std::string gspi_lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The last component of a directory, and the directory above it.
void gspi_split_directory(const std::string& directory, std::string* above, std::string* last) {
  // Trailing separators are dropped first, so "/data/gelA/" gives "/data" and "gelA". A directory
  // right under the root keeps "/" as the one above, and a name without a separator has an empty
  // one.
  std::string d = directory;
  while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  const std::size_t slash = d.find_last_of("/\\");
  if (slash == std::string::npos) {
    *above = "";
    *last = d;
  } else {
    *above = d.substr(0, slash == 0 ? 1 : slash);
    *last = d.substr(slash + 1);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

WsGspFileItem::WsGspFileItem(GelSpots* gs, const Wsitem* parent)
    : WsImageFileItem(WS_KIND_GAUSSIAN, GSP_SUB_GAUSSIAN, parent, WS_CREATE_NEW) {
  // Every constructor enters the item in the live list and the destructor takes it out; a new
  // constructor must do the same, or gsp_live_item will not know its items.
  gspi_note_live(this);
  // From here the item owns gs, so a caller holding it in a smart pointer must release it once the
  // constructor returns.
  mSetGelSpots(gs);
}

WsGspFileItem::WsGspFileItem(int16_t subtype, const std::string& directory, const std::string& file_name)
    : WsImageFileItem(WS_KIND_GAUSSIAN, subtype, directory, file_name, 0) {
  gspi_note_live(this);
}

WsGspFileItem::WsGspFileItem(GelSpots* gs, int16_t subtype, const std::string& name, int channel, int version,
                             int exposure)
    : WsImageFileItem(WS_KIND_GAUSSIAN, subtype, name, channel, version, exposure, WS_CREATE_NEW) {
  gspi_note_live(this);
  mSetGelSpots(gs);
}

// The copying constructors leave the new item without spots; mApplyCloneMode brings them over when
// its mode asks for data.
WsGspFileItem::WsGspFileItem(const WsGspFileItem* other, int version)
    : WsImageFileItem(other, version, WS_CREATE_NEW) {
  gspi_note_live(this);
}

WsGspFileItem::WsGspFileItem(const WsGspFileItem* other) : WsImageFileItem(other, WS_CREATE_NEW) {
  gspi_note_live(this);
}

// The watches go first, while the object is still a WsGspFileItem: gspi_unwatch finds the watched
// items by a dynamic_cast that would fail in a base destructor. The spots are freed last.
WsGspFileItem::~WsGspFileItem() {
  gsp_unwatch_gel_image(this);
  gsp_unwatch_scan(this);
  gspi_forget_live(this);
  mSettleMirror();
  mBeginDestruction();
  mFreeImageData();
}

void WsGspFileItem::mKeepBackdrop(std::unique_ptr<Wsitem> item) { m_ownBackdrop = std::move(item); }

// For methods that cannot work without spots: it throws instead of answering null.
GelSpots* WsGspFileItem::mNeedSpots() const {
  if (!m_spots) throw CTLException(kGspiTag);
  return m_spots;
}

// Replaces the link but does not delete the old spots; mFreeImageData is the place that does. The
// old spots' back pointer is cleared only if it still names this item, as another item may have
// taken them.
void WsGspFileItem::mSetGelSpots(GelSpots* gs) {
  if (gs == m_spots) return;
  if (m_spots && m_spots->item == this) m_spots->item = nullptr;
  m_spots = gs;
  if (m_spots) m_spots->item = this;
}

// ---------------------------------------------------------------------------
// Identity and texts

uint64_t WsGspFileItem::mGetImageId() const { return m_spots ? uint64_t(m_spots->m_gspId) : 0; }

// The id is kept twice, whole and as two 32-bit halves with the low one first, and both must
// change together. 4294967301 is stored as halves 5 and 1.
void WsGspFileItem::mSetImageId(uint64_t id) {
  GelSpots* gs = mNeedSpots();
  gs->m_gspId = int64_t(id);
  gs->m_gelspots_id32[0] = uint32_t(id & 0xffffffffu);
  gs->m_gelspots_id32[1] = uint32_t(id >> 32);
}

std::string WsGspFileItem::mGetDescription() const { return m_spots ? m_spots->mGetDescription() : ""; }

bool WsGspFileItem::mHasDescription() const { return m_spots && m_spots->mHasDescription(); }

void WsGspFileItem::mSetDescription(const std::string& text) {
  if (m_spots) m_spots->mSetDescription(text.c_str());
}

// The old id is read before mNewGspId can replace it, because the children are told both. They are
// told even if the id stays the same.
uint64_t WsGspFileItem::mGetUniqueId(bool force, bool mark_changed) {
  GelSpots* gs = mNeedSpots();
  const uint64_t before = uint64_t(gs->m_gspId);
  const uint64_t id = uint64_t(gs->mNewGspId(force, mark_changed));
  mTellChildrenIdChanged(before, id);
  return id;
}

const char* WsGspFileItem::mFileHeaderText() const { return kGspFileMessage; }

// ---------------------------------------------------------------------------
// Changes

bool WsGspFileItem::mHasChanges(uint32_t mask) const {
  // A hidden image reports no changes, whatever its spots or flags say.
  if (mIsHiddenImage()) return false;
  // An item that is read-only, not modifiable or signed takes no new change flags from its spots;
  // the base class still judges the flags it already has.
  if (!mIsReadOnly(true) && mIsModifiable() && !(m_flags & WS_CFR_SIGNED)) {
    uint32_t found = 0;
    if (mHasFlags(WS_UNSAVED_PAIR, true)) {
      found = WS_MOD_HDR | WS_MOD_DATA;
    } else if (m_spots) {
      if (m_spots->changed) found |= WS_MOD_DATA;
      // Corrected units raise the light flag, apart from the data flag, so a load that filled in
      // units can be told from an edit.
      if (m_spots->units_corrected) found |= WS_MOD_LIGHT;
    }
    // The object's state becomes the item's, which the save then reads.
    const_cast<WsGspFileItem*>(this)->m_flags |= found;
  }
  return WsImageFileItem::mHasChanges(mask);
}

// Marks the spots as well as the item; without spots nothing is marked and nothing is passed up.
void WsGspFileItem::mMarkChanged(bool pass_up) {
  if (!m_spots) return;
  m_spots->mStampChanged();
  m_flags |= WS_MOD_HDR;
  WsImageFileItem::mMarkChanged(pass_up);
}

// A window takes precedence over state, which is then ignored. The answer tells whether the
// display state differed, and mark decides whether a difference also counts as a change of the
// spots.
bool WsGspFileItem::mTakeDisplayState(const ImgState* state, Gvrwin* window, bool mark) {
  GelSpots* gs = mNeedSpots();
  bool changed = false;
  if (window) {
    changed = mTakeWindowState(&gs->imgstate, window);
  } else {
    if (!state) return false;
    // The states are compared byte by byte, before the assignment that would make them equal.
    changed = std::memcmp(&gs->imgstate, state, sizeof(ImgState)) != 0;
    gs->imgstate = *state;
  }
  if (changed && mark) gs->mSetChanged(true, kGspNoRedraw);
  return changed;
}

void WsGspFileItem::mAfterSave() {
  // The spots' own state must be cleared as well as the flags: mHasChanges copies it into m_flags,
  // so a leftover would make a saved item look changed again.
  if (m_spots) m_spots->mClearChanged();
  m_flags &= ~kGspiSaveClears;
  WsImageFileItem::mAfterSave();
}

// ---------------------------------------------------------------------------
// Loading

void WsGspFileItem::mLoadData() {
  // Needs the spots in place. Related items are optional, but one that is found without its image
  // or scan object is an error.
  GelSpots* gs = mNeedSpots();
  GelImage* image = nullptr;
  if (Wsitem* g = mFindRelated(WS_KIND_FILTERED, 0, 0)) {
    image = g->mGetGelImage();
    if (!image) throw CTLException(kGspiTag);
    // The spots take over the pixel counts of the gel image as it is now.
    gs->gim_nxpix = uint32_t(image->h.nxpix);
    gs->gim_nypix = uint32_t(image->h.nypix);
    m_watchedGelImage = gspi_watch(g, &gsp_gel_image_overlays_changed, this);
  }
  ScanImage* scan = nullptr;
  if (Wsitem* s = mFindRelated(WS_KIND_SCAN, 0, 0)) {
    scan = s->mGetScanImage();
    if (!scan) throw CTLException(kGspiTag);
    m_watchedScan = gspi_watch(s, &gsp_scan_overlays_changed, this);
  }
  // Units already known are kept. If there is a scan, it alone decides; the gel image's
  // calibration is asked only when there is none.
  if (gs->gel && gs->gel->quan_units == 0) {
    bool set = false;
    if (scan) {
      if (const int units = scn_qty_units(scan)) {
        gs->gel->quan_units = int16_t(units);
        // The field is emptied first so that a shorter text leaves no tail of an older one.
        std::memset(gs->gel->quan_units_text, 0, sizeof gs->gel->quan_units_text);
        const std::string area = unit_area_name(units);
        std::memcpy(gs->gel->quan_units_text, area.c_str(), std::min(area.size(), kGspiUnitChars));
        set = true;
      }
    } else if (image && image->h.cal.units != 0) {
      gs->gel->quan_units = image->h.cal.units;
      std::memset(gs->gel->quan_units_text, 0, sizeof gs->gel->quan_units_text);
      std::memcpy(gs->gel->quan_units_text, image->h.cal.units_text,
                  strnlen(image->h.cal.units_text, std::min(sizeof image->h.cal.units_text, kGspiUnitChars)));
      set = true;
    }
    if (set) {
      // mHasChanges turns this into WS_MOD_LIGHT, which lets the corrected units be saved.
      gs->units_corrected = true;
      dbg_printf("Corrected quan units for gelspots %s\n", mName().c_str());
    }
  }
  mLoadChildren();
}

// The item leaves the group's other windows before the base class shows it here. A null window has
// no group, so that step is skipped.
void WsGspFileItem::mShowInWindow(Gvrwin* window, int mode, int claim_kind) {
  mNeedSpots();
  // An experiment's gel spots are shown in one window of a group at a time.
  WindowGroup* group = window ? window->mGetGroup() : nullptr;
  if (group && ws_item_in_experiment(this))
    for (int n = 0; n < group->mCount(); ++n) {
      Gvrwin* w = group->mMember(n);
      if (w && w != window && gvrwin_slot_item(w) == this) w->mClearSlot(true, SLOT_CURRENT);
    }
  WsImageFileItem::mShowInWindow(window, mode, claim_kind);
  // Must follow the base call: gsp_display_shown does nothing unless the window's current slot
  // already holds this item.
  gsp_display_shown(this, window);
}

void WsGspFileItem::mReadHeader() { gsp_read_file(mNeedSpots(), mFileHandle(), m_readOptions); }

// Spots read from an older form get the same repair, called from mImportForeign.
void WsGspFileItem::mAfterReadHeader() { gsp_repair_header(mNeedSpots()); }

void WsGspFileItem::mWriteHeader() { gsp_write_file(mNeedSpots(), mFileHandle()); }

// Reads the older form of the file. mImageData creates the spots if there are none yet, and an
// error code becomes an exception with its text.
void WsGspFileItem::mImportForeign(int) {
  GelSpots* gs = static_cast<GelSpots*>(mImageData());
  const int code = gsp_read_old_file(gs, m_readOptions);
  if (code != 0)
    throw CTLWorksetException((std::string(CTLSFileException::mCodeText(code)) + "\n").c_str(),
                              ws_code_of_stable_file_error(code));
  // Saved again, the file takes the current form.
  m_flags |= WS_DATA_FMT;
  // The item is made read-only when its file cannot be written, so mHasChanges then takes no new
  // changes from the spots.
  if (!file_is_writable(mGetFullPath().c_str())) m_flags |= WS_READONLY;
  gsp_repair_header(gs);
  mRunTypeHooks();
}

// A null header text or a zero record count selects the gel spots' own. The check for spots comes
// before the base call, so an item without them throws before the file is opened for writing.
void WsGspFileItem::mOpenForWriting(const char* header_text, int record_count, int mode) {
  mNeedSpots();
  WsImageFileItem::mOpenForWriting(header_text ? header_text : kGspFileMessage,
                                   record_count ? record_count : kGspFileBlocks, mode);
}

// Both links are cut before the delete, so that nothing reached from gsp_delete can find the item
// or the dying spots through them. A second call does nothing.
void WsGspFileItem::mFreeImageData() {
  GelSpots* gs = m_spots;
  m_spots = nullptr;
  if (gs) {
    gs->item = nullptr;
    gsp_delete(gs);
  }
}

// Creates the spots at first need, so this does not answer null; use m_spots to ask whether there
// are any.
void* WsGspFileItem::mImageData() {
  if (!m_spots) {
    GelSpots* gs = gsp_create_for_item(this);
    if (!gs) throw CTLException(kGspiTag);
    mSetGelSpots(gs);
  }
  return m_spots;
}

// The answer points into the shared vector. A later gsp_register_subdocument may move its storage
// and gsp_reset_subdocuments empties it, so the list must be used at once.
WsRecordHookList WsGspFileItem::mSubDocumentTable() {
  const auto& e = gspi_state().subdocuments;
  return {e.data(), int(e.size())};
}

void WsGspFileItem::mRunTypeHooks() { mRunHookList(mSubDocumentTable()); }

// ---------------------------------------------------------------------------
// Copies

void WsGspFileItem::mCopyDataFrom(const WsGspFileItem* other) {
  // A source without spots leaves this item's own spots as they were. The source must be another
  // item, because this item's spots are freed before the copying starts.
  const GelSpots* from = other ? other->m_spots : nullptr;
  if (!from) return;
  mFreeImageData();
  GelSpots* gs = static_cast<GelSpots*>(mImageData());
  gs->mCopyHeader(*from);
  gs->mset_seq_num = 0;
  gs->mSetChanged(true, kGspNoRedraw);
  // The columns must be allocated for the source's spots before mCopyColumns fills them.
  if (gs->mAllocSpotArrays(from->totspots, 0) < 0) throw CTLWorksetException("Insufficient memory.", WS_ERR_MEMORY);
  gs->mCopyColumns(*from);
  gsp_repair_header(gs);
}

// Modes 1 to 3 copy the spots and the audit trail, and mode 3 also the children. Any other mode
// leaves the new item as its constructor made it.
void WsGspFileItem::mApplyCloneMode(int mode, const WsGspFileItem* other) {
  if (mode < 1 || mode > 3 || !other) return;
  mCopyDataFrom(other);
  if (const AuditTrail* trail = other->mGetAuditTrail()) {
    if (AuditTrail* copy = ws_audit_services().mNewTrail(this)) {
      ws_audit_services().mCopyEntries(copy, trail);
      mSetAuditTrail(copy);
    }
  }
  if (mode == 3) mCloneChildrenOf(other);
}

Wsitem* WsGspFileItem::mClone(int mode, int version) {
  const bool versions = ws_type_has_flag(m_type, m_subtype, TF_VERSION);
  // Only a type with TF_VERSION uses the version argument. The unique_ptr deletes the half-made
  // clone if copying throws.
  std::unique_ptr<WsGspFileItem> clone(versions ? new WsGspFileItem(this, version) : new WsGspFileItem(this));
  clone->mApplyCloneMode(mode, this);
  return clone.release();
}

// ---------------------------------------------------------------------------
// Detection

void WsGspFileItem::mFinishDetection(Wsitem* g, CommandContext*) {
  // Expects mFillFromPeakAnalysis to have filled the columns. g may be null or hold no gel image,
  // and then the display state is left alone.
  GelSpots* gs = mNeedSpots();
  if (gs->gel) gs->gel->detect_status = kGspDetectStatusPeakAnalysis;
  gs->mSetChanged(true, kGspNoRedraw);
  if (GelImage* image = g ? g->mGetGelImage() : nullptr) gs->imgstate = image->h.imgstate;
  if (gs->totspots > 0) {
    // The order matters: duplicates are cancelled first, the indexes are rebuilt before spots are
    // replaced from overlays, and compacting comes last because it can change spot numbers.
    det_cancel_duplicates(gs);
    gs->mRebuildIndexes(false);
    gsp_replace_spots_from_overlays(gs, g, false);
    gs->mCompactSpots(GSP_CANCELLED);
  }
  // Comes after compacting, so that the limits reflect the spots that remain.
  gsp_update_quantity_limits(gs);
  mLoadData();
}

void WsGspFileItem::mFillFromPeakAnalysis(PeakAnalysis& a) {
  GelSpots* gs = mNeedSpots();
  // Columns from an earlier run are released first, since the new ones are allocated for a
  // different number of spots.
  if (gs->allocspots > 0) gs->mReleaseColumns();
  const unsigned n = a.mSpotCount();
  if (n == 0) {
    gs->mAllocSpotArrays(kGspiNoSpotsAlloc, 0);
    // Set explicitly, because the allocation asks for rows that hold no spot.
    gs->totspots = 0;
    return;
  }
  // Spots are stored in the order they are visited, so sorting here puts the columns in x order.
  a.mSortByX();
  if (gs->mAllocSpotArrays(int(n), 0) < 0) throw CTLException(kGspiTag);
  const float h = gs->hgt_to_den;
  int i = 0;
  // The second condition guards the columns: i must stay below the rows allocated.
  for (auto it = a.mSpotsBegin(); it != a.mSpotsEnd() && i < gs->allocspots; ++it) {
    const PeakAnalysisSpot& s = **it;
    const CRealPoint centre{s.mCentreX(), s.mCentreY()};
    // A spot outside the frame is skipped without advancing i, so the columns have no gaps and
    // totspots may end below the analysis's count.
    if (!gsp_point_inside_frame(gs, centre)) continue;
    const CRealPoint sigma = s.mSigma();
    gs->xcrd[i] = gs->orig_xcrd[i] = centre.m_x;
    gs->ycrd[i] = gs->orig_ycrd[i] = centre.m_y;
    gs->xsig[i] = sigma.m_x;
    gs->ysig[i] = sigma.m_y;
    gs->hgt[i] = s.mValue();
    // Truncated toward zero, not rounded: a value of 0.57 with a factor of 10 gives 5.
    gs->synimhgt[i] = int16_t(std::trunc(double(s.mValue()) * h));
    // Every spot carries its quantity from the start, in the gel's units.
    gs->bstdpm[i] = float(kGspiPi * double(gs->xsig[i]) * double(gs->ysig[i]) * double(gs->hgt[i]));
    gs->set[i] = s.mSaturated() ? kGspiPeakSaturatedSet : kGspiPeakSet;
    ++i;
  }
  gs->totspots = int16_t(i);
}

// ---------------------------------------------------------------------------
// Watches

void WsGspFileItem::mForgetWatched(const Wsitem* item) {
  // Drops the pointers only; releasing the claim on the watched item is the caller's part, as in
  // gspi_unwatch.
  if (item == m_watchedGelImage) m_watchedGelImage = nullptr;
  if (item == m_watchedScan) m_watchedScan = nullptr;
}

namespace {

// A detached item no longer finds its gel's items; the ones it watches are
// remembered.
void gspi_unwatch(Wsitem* item, int32_t kind, ws_claim_callback callback) {
  if (!item) return;
  auto* own = dynamic_cast<WsGspFileItem*>(item);
  // The remembered item comes first, and the search by kind is the fallback when none is
  // remembered or item is no gel spots item.
  Wsitem* target = own ? (kind == WS_KIND_FILTERED ? own->mWatchedGelImage() : own->mWatchedScan()) : nullptr;
  if (!target) target = item->mFindRelated(kind, 0, 0);
  // The claim is released under the same callback and owner that gspi_watch gave it, and before
  // the pointer is forgotten.
  if (target) target->mReleaseClaim(callback, item);
  if (own && target) own->mForgetWatched(target);
}

}  // namespace

void gsp_unwatch_gel_image(Wsitem* item) { gspi_unwatch(item, WS_KIND_FILTERED, &gsp_gel_image_overlays_changed); }

void gsp_unwatch_scan(Wsitem* item) { gspi_unwatch(item, WS_KIND_SCAN, &gsp_scan_overlays_changed); }

// Turns a watch's owner pointer back into an item, or null if that item is gone. The owner is
// compared by address and not read, so a stale pointer does no harm here.
WsGspFileItem* gsp_live_item(void* owner) {
  for (const WsGspFileItem* item : gspi_state().live)
    if (static_cast<const void*>(static_cast<const Wsitem*>(item)) == owner) return const_cast<WsGspFileItem*>(item);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Hooks

Wsitem* gsp_item_new(int16_t subtype, const char* name, int16_t channel, int16_t version, int16_t exposure) {
  // The smart pointer holds the spots until the item's constructor has returned, and then gives
  // them up to the item.
  GelSpotsPtr gs(gsp_create());
  if (!gs) throw CTLException(kGspiTag);
  auto* item = new WsGspFileItem(gs.get(), subtype, name ? name : "", channel, version, exposure);
  gs.release();
  return item;
}

Wsitem* gsp_item_open_with(int16_t subtype, const char* directory, const char* file_name, uint16_t options) {
  // The unique_ptr deletes the item if opening throws. Storage kind and options are set before
  // mOpenFromStorage because mReadHeader passes the options on to the reader.
  auto item = std::make_unique<WsGspFileItem>(subtype, directory ? directory : "", file_name ? file_name : "");
  item->mSetDbState(WS_STORE_FILE);
  item->mSetStorageKind(WS_STORE_FILE);
  item->mSetReadOptions(options);
  item->mOpenFromStorage();
  return item.release();
}

Wsitem* gsp_item_open(int16_t subtype, const char* directory, const char* file_name) {
  return gsp_item_open_with(subtype, directory, file_name, 0);
}

// Tells whether a file holds gel spots without making an item. Failures are not thrown on: the
// result then keeps its default type, which means not recognised here.
DetectResult gsp_item_identify(const char* directory, const char* file_name) {
  DetectResult r;
  const std::string path = path_join(std::string(directory ? directory : ""), std::string(file_name ? file_name : ""));
  if (str_blank(path.c_str())) return r;
  try {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    const int64_t id = gspi_message_id(h->mMessage());
    // A file that opens but carries no gel spots message gives 0 and is left to other kinds.
    if (id != 0) {
      r.type = WS_KIND_GAUSSIAN;
      r.image_id = uint64_t(id);
      sf_file_summary(&r, *h);
    }
    h->mClose();
  } catch (const CTLSFileException& e) {
    // Only an old-format file goes on to the tests of its header text, which the exception carries
    // in detail.
    if (e.code != SFB_ERR_OLD_FORMAT) return r;
    const char* header = e.detail;
    if (gsp_is_gel_spots_text(header)) {
      r.type = WS_KIND_GAUSSIAN;
      // No id is read from an old file here, so it is reported with the fixed id 1.
      r.image_id = 1;
    } else if (!gim_text_header_matches(header) && !scn_is_scan_text(header)) {
      // The extension decides last, and only when the text matches neither a gel image nor a scan,
      // so a misnamed file of those kinds is not claimed.
      const char* dot = file_name ? std::strrchr(file_name, '.') : nullptr;
      if (dot && ws_type_from_extension(dot).type == WS_KIND_GAUSSIAN) {
        r.type = WS_KIND_GAUSSIAN;
        r.image_id = 1;
      }
    }
  } catch (...) {
  }
  return r;
}

// Turns the opening of a master gel into the opening of its experiment by rewriting the item's
// type, subtype, directory and file name. The item is changed only when the answer is true.
bool gsp_open_master_experiment(WsFileItem* item, int16_t subtype, const char* directory, const char* file_name) {
  if (!item || subtype != GSP_SUB_MASTER || !directory || !file_name) return false;
  std::string e = file_name;
  const std::size_t ext = std::strlen(kGspiMasterExtension);
  // The extension is cut in any letter case, but only if at least one character stands before it.
  if (e.size() >= ext + 1 && gspi_lower(e.substr(e.size() - ext)) == kGspiMasterExtension) e.resize(e.size() - ext);
  std::string above, last;
  gspi_split_directory(directory, &above, &last);
  // Asks whether the folder's name begins with the master's name. If not, the file may lie in the
  // experiment's data folder: "/gels/_Run1 Data" with "Run1.sgs" leads to "Run1.ms" in "/gels".
  if (last.compare(0, e.size(), e) != 0) {
    char folder[512];
    std::snprintf(folder, sizeof folder, kGspiDataFolderFormat, e.c_str());
    const std::string experiment = e + kGspiExperimentExtension;
    if (last == folder && file_exists(path_join(above, experiment).c_str())) {
      item->mSetType(WS_KIND_EXPERIMENT);
      item->mSetSubtype(kGspiExperimentSubtype);
      item->mSetDirectory(above);
      item->mSetFileName(experiment);
      return true;
    }
    char detail[600];
    std::snprintf(detail, sizeof detail, "Expected name is: %s", e.c_str());
    gsp_dialogs().mAlert(ALERT_ALERT, "Unable to find the corresponding Experiment.", detail, nullptr);
    return false;
  }
  // 1 selects the first experiment extension and subtype, a larger answer the second, and zero or
  // less means that the folder holds no experiment.
  const int r = gsp_match_view().mDirectoryHoldsExperiment(directory, e.c_str());
  if (r <= 0) return false;
  const bool first_level = r == 1;
  item->mSetType(WS_KIND_EXPERIMENT);
  item->mSetSubtype(first_level ? kGspiExperimentSubtype : kGspiHlExperimentSubtype);
  item->mSetDirectory(directory);
  item->mSetFileName(e + (first_level ? kGspiExperimentExtension : kGspiHlExperimentExtension));
  return true;
}

void gsp_install_item_hooks() {
  ws_type_set_new_hook(WS_KIND_GAUSSIAN, &gsp_item_new);
  ws_type_set_open_hook(WS_KIND_GAUSSIAN, &gsp_item_open);
  ws_type_set_identify_hook(WS_KIND_GAUSSIAN, &gsp_item_identify);
  ws_type_set_redirect_hook(WS_KIND_GAUSSIAN, &gsp_open_master_experiment);
  // The scan's own watch for the gel spots of its gel.
  ws_set_gel_spots_claim_callback(&gsp_scan_overlays_changed);
}

void gsp_register_subdocument(int32_t kind, int16_t subtype, int32_t block_a, int32_t block_b, bool create,
                              void (*create_fn)(WsFileItem*, int16_t),
                              void (*load_fn)(WsFileItem*, int16_t, SFB_Handle*, int32_t, int32_t)) {
  // The first registration of a kind wins; a later one is ignored even if its subtype, blocks or
  // functions differ.
  auto& e = gspi_state().subdocuments;
  for (const WsRecordHook& h : e)
    if (h.type == kind) return;
  e.push_back({kind, subtype, create, block_a, block_b, create_fn, load_fn});
}

// Empties the table but leaves the list of live items alone, as those items still exist.
void gsp_reset_subdocuments() { gspi_state().subdocuments.clear(); }

// ---------------------------------------------------------------------------
// From a detection

WsGspFileItem* gsp_item_from_detection(Wsitem* g) {
  // Without a gel image or without new spots it answers null instead of throwing, unlike
  // gsp_item_new.
  GelImage* image = g ? g->mGetGelImage() : nullptr;
  if (!image) return nullptr;
  GelSpotsPtr gs(gsp_create());
  if (!gs) return nullptr;
  gs->mNewGspId(false, true);
  auto item = std::make_unique<WsGspFileItem>(gs.get(), g);
  gs.release();
  // The file name is built while the subtype is GSP_SUB_OF_GEL, in an experiment too. The final
  // subtype is set after the name has been recorded as the original one.
  item->mSetSubtype(GSP_SUB_OF_GEL);
  item->mBuildFileName(true);
  item->mSetOriginalFileName(item->mGetFileName());
  item->mSetFlags(WS_USE_ORIG);
  item->mSetSubtype(ws_item_in_experiment(g) ? GSP_SUB_IN_EXPERIMENT : GSP_SUB_OF_GEL);
  GelSpots* spots = item->mGetGelSpots();
  // The precision cuts a longer name to the field's size, less one for the terminator.
  std::snprintf(spots->name, sizeof spots->name, "%.*s", int(kGspiNameChars), item->mName().c_str());
  // What a detection finds is of this version, whether it has been saved
  // yet or not: its limits come from its spots, as they do once it is read.
  spots->filevers = kGspFileVersion;
  gsp_init_header_from_image(spots, *image);
  gsp_init_gel_record_from_image(spots, *image);
  item->mSetStorageKind(g->mStorageKind());
  // A database item takes over the gel image's references and its mirror flag.
  if (g->mIsStorageKind(WS_STORE_DATABASE)) {
    item->mSetDbRef1(g->mGetDbRef1());
    item->mSetDbRef7(g->mGetDbRef7());
    item->mSetDbRef5(g->mGetDbRef5());
    item->mCopyFlags(g, WS_IS_MIRROR);
  }
  item->mAuditEntry("Spot Detection", kGspAuditCreated,
                    {"Gaussian Image " + item->mGetFileName() + " created from: " + g->mGetFileName()});
  // From here the tree owns the item (when the gel image is in it).
  WsGspFileItem* placed = item.release();
  // Until release the unique_ptr would delete the item if a step threw, so the move comes after
  // everything else is set.
  placed->mMoveNextTo(g);
  return placed;
}
