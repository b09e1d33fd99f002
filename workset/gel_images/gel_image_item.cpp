/*
 * Ties one GelImage to its place in the item tree: the item owns the image, the image points back
 * through its item field, and pixel claims, change marks, reading and writing pass through that
 * pair. The item type table reaches this code through three installed hooks that create an empty
 * item, open a stored one, or identify a file from its header. A gel image can also be derived
 * from a scan: the item and its header are made first, then pixels are allocated and filled
 * through the scan's quantity table. Pixels may be touched only between a claim and its release,
 * and most methods throw when no image is attached.
 */
#include "workset/gel_images/gel_image_item.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/name_tables.h"
#include "foundation/stable_file.h"
#include "foundation/text_utils.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "workset/items/data_item.h"
#include "workset/gel_images/gel_image.h"
#include "workset/scans/scan_image.h"
#include "workset/services/audit_services.h"
#include "workset/services/scan_services.h"

namespace {

constexpr const char* kGimItemTag = "HA";
// The audit code of a gel image made from a scan.
constexpr int kGimAuditCreated = 401;
// Bounds the copies of both the units text and the calibration record name; a name that fills all
// 16 characters is copied without a closing zero.
constexpr std::size_t kGimUnitChars = 16;

// The document kinds stored inside gel image files.
struct GimSubDocuments {
  std::vector<WsRecordHook> entries;
};
// The list is built on the first call, so a registration that runs during static initialization
// already finds it.
GimSubDocuments& gim_sub_documents() {
  static GimSubDocuments s;
  return s;
}

GelImage* gim_new_empty() { return new GelImage(0, 0, 0.f, 0.f); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

WsGimFileItem::WsGimFileItem(GelImage* image, const Wsitem* model)
    : WsImageFileItem(WS_KIND_FILTERED, GIM_SUB_FILTERED, model, WS_CREATE_NEW) {
  // From here the item owns the image and deletes it in mFreeImageData; the caller must give up
  // its own ownership.
  mSetGelImage(image);
}

WsGimFileItem::WsGimFileItem(int16_t subtype, const std::string& directory,
                             const std::string& file_name, uint32_t create_flags)
    : WsImageFileItem(WS_KIND_FILTERED, subtype, directory, file_name, create_flags) {}

WsGimFileItem::WsGimFileItem(GelImage* image, int16_t subtype, const std::string& name,
                             int channel, int version, int exposure, uint32_t create_flags)
    : WsImageFileItem(WS_KIND_FILTERED, subtype, name, channel, version, exposure, create_flags) {
  mSetGelImage(image);
}

// Copies the item part only and leaves m_image null; mClone attaches an image afterwards if the
// mode asks for one.
WsGimFileItem::WsGimFileItem(const WsGimFileItem* other, int version)
    : WsImageFileItem(other, version, WS_CREATE_NEW) {}

// The image goes last, so the two steps before it still find m_image set.
WsGimFileItem::~WsGimFileItem() {
  mSettleMirror();
  mBeginDestruction();
  mFreeImageData();
}

// Throws rather than returning null, so callers use the result without a check.
GelImage* WsGimFileItem::mNeedImage() const {
  if (!m_image) throw CTLException(kGimItemTag);
  return m_image;
}

// Moves the back pointer along with the image. The previous image is detached but not deleted, and
// its back pointer is cleared only if it still names this item. Setting the same image again does
// nothing.
void WsGimFileItem::mSetGelImage(GelImage* image) {
  if (image == m_image) return;
  if (m_image && m_image->item == this) m_image->item = nullptr;
  m_image = image;
  if (m_image) m_image->item = this;
}

// ---------------------------------------------------------------------------
// Identity and texts

uint64_t WsGimFileItem::mGetImageId() const { return m_image ? uint64_t(m_image->h.m_gimId) : 0; }

void WsGimFileItem::mSetImageId(uint64_t id) { mNeedImage()->h.m_gimId = int64_t(id); }

std::string WsGimFileItem::mGetDescription() const { return m_image ? m_image->mGetDescription() : ""; }

bool WsGimFileItem::mHasDescription() const { return m_image && m_image->mHasDescription(); }

void WsGimFileItem::mSetDescription(const std::string& text) {
  if (m_image) m_image->mSetDescription(text.c_str());
}

// The old id is read before mGetId, which may replace it, because the children are told both the
// old and the new value.
uint64_t WsGimFileItem::mGetUniqueId(bool force, bool mark_changed) {
  GelImage* g = mNeedImage();
  const uint64_t before = uint64_t(g->h.m_gimId);
  const uint64_t id = uint64_t(g->mGetId(force, mark_changed));
  mTellChildrenIdChanged(before, id);
  return id;
}

const char* WsGimFileItem::mFileHeaderText() const { return kGimFileHeader; }

// ---------------------------------------------------------------------------
// Statistics and changes

void WsGimFileItem::mResetStatistics() {
  GelImage* g = mNeedImage();
  gim_find_max_pixel(g, true);
  mExposeWatchingWindows();
  mResetChildStatistics();
}

// The maximum is searched again before the children hear of the change, so they react to an image
// whose maximum is already up to date.
void WsGimFileItem::mImageChanged() {
  GelImage* g = mNeedImage();
  vgi_busy_cursor();
  gim_find_max_pixel(g, true);
  mImageChangedChildren();
  gfx_pop_cursor();
}

// Collects the change bits from the image and tests them against the mask; if none match, the base
// class decides. Hidden images report no changes at all, and read-only, unmodifiable or signed
// items skip the image's own marks. With only header_changed set, a mask of WS_MOD_DATA finds
// nothing here and falls through to the base class.
bool WsGimFileItem::mHasChanges(uint32_t mask) const {
  if (mIsHiddenImage()) return false;
  uint32_t found = 0;
  if (!mIsReadOnly(true) && mIsModifiable() && !(m_flags & WS_CFR_SIGNED)) {
    // An unsaved pair counts as changed in both header and data, whatever the image's own marks
    // say.
    if (m_flags & WS_UNSAVED_PAIR) {
      found |= WS_MOD_HDR | WS_MOD_DATA;
    } else if (m_image) {
      if (m_image->header_changed) found |= WS_MOD_HDR;
      if (m_image->pixels_changed) found |= WS_MOD_DATA;
      if (m_image->conversion_flags & GIM_CONVERTED) found |= WS_MOD_LIGHT;
    }
  }
  return (found & mask) != 0 || WsImageFileItem::mHasChanges(mask);
}

// Copies the image's marks into the item flags before the claims are notified, so listeners see
// them. It only adds bits, and the notice goes out even when neither mark is set.
void WsGimFileItem::mMarkChanged(bool pass_up) {
  if (!m_image) return;
  if (m_image->header_changed) m_flags |= WS_MOD_HDR;
  if (m_image->pixels_changed) m_flags |= WS_MOD_DATA;
  mNotifyClaims(WS_EVENT_CHANGED, pass_up);
}

// The state of the window's slot when a window is named, as for scans; the
// state given otherwise.
bool WsGimFileItem::mTakeDisplayState(const ImgState* state, Gvrwin* window, bool mark) {
  GelImage* g = mNeedImage();
  bool changed = false;
  if (window) {
    changed = mTakeWindowState(&g->h.imgstate, window);
  } else {
    if (!state) return false;
    // The comparison must come before the assignment, which would make both sides equal. A null
    // state counts as no change only when no window is given.
    changed = std::memcmp(&g->h.imgstate, state, sizeof(ImgState)) != 0;
    g->h.imgstate = *state;
  }
  if (changed && mark) g->mMarkHeaderChanged();
  return changed;
}

// Clearing conversion_flags also drops GIM_FROM_TEXT_HEADER, so later pixel loads of an item that
// uses stable files take the stable file route instead of the text one.
void WsGimFileItem::mAfterWrite() {
  if (m_image) {
    m_image->mClearChanged();
    m_image->conversion_flags = 0;
  }
  m_flags &= ~WS_SAVE_CLEARS;
  WsImageFileItem::mAfterWrite();
}

// ---------------------------------------------------------------------------
// Loading and copies

void WsGimFileItem::mLoadData() {
  GelImage* g = mNeedImage();
  // The claim is a trial that shows the pixels can be read. If it has to load a copy, it also
  // fills in a zero max_pix or sat_den. The release passes no change, so it leaves the image
  // unmodified.
  if (g->mClaimPixels(false) != 0) throw CTLWorksetException("The file is unreadable.", WS_ERR_UNREADABLE);
  g->mReleasePixels(false, false);
  // A gel image without units borrows them from its related scan, if that scan has a units code.
  // This marks the header changed, so merely loading such a file can leave it with unsaved
  // changes.
  if (g->h.cal.units == 0) {
    if (Wsitem* scan_item = mFindRelated(WS_KIND_SCAN, 0, WS_TEMPORARY)) {
      ScanImage* scan = scan_item->mGetScanImage();
      if (!scan) throw CTLException(kGimItemTag);
      if (const int units = scn_units_code12(scan)) {
        std::memset(g->h.cal.calrec_name, 0, sizeof g->h.cal.calrec_name);
        g->h.cal.units = int16_t(units);
        std::memset(g->h.cal.units_text, 0, sizeof g->h.cal.units_text);
        const std::string area = unit_area_name(units);
        // The field was zeroed first, so a shorter text ends in zeros; a 20-character name is cut
        // to its first 16.
        std::memcpy(g->h.cal.units_text, area.c_str(), std::min(area.size(), kGimUnitChars));
        g->mMarkHeaderChanged();
      }
    }
  }
  mLoadChildren();
}

void WsGimFileItem::mReadIntoMemory() {
  GelImage* g = mNeedImage();
  // Asking for a private copy rules out a mapped view of the file. The claim therefore fails while
  // others hold claims on such a view.
  if (g->mClaimPixels(true) != 0)
    throw CTLWorksetException("Unable to read file (toMemory)", WS_ERR_MEMORY);
  // Must be set before the release, which reads this flag when deciding whether the block may be
  // discarded.
  g->storage_flags |= GIM_STORE_KEEP;
  g->mReleasePixels(false, false);
  if (g->block) qvb_set_discardable(g->block, 0);
  m_flags |= WS_IN_MEM;
  mReadChildrenIntoMemory();
}

// Both images must have the same dimensions: the target block is sized from this image's header,
// the copy length from the other's. At two bytes a pixel, 1000 x 800 pixels copy 1,600,000 bytes.
// This image must not hold pixels yet, or mAllocPixels refuses.
void WsGimFileItem::mCopyPixelsFrom(const WsGimFileItem* other) {
  GelImage* from = other->m_image;
  if (from->mClaimPixels(false) != 0)
    throw CTLWorksetException("Unable to copy filtered image.", WS_ERR_MEMORY);
  mBeginBusy();
  if (m_image->mAllocPixels() != 0) {
    from->mReleasePixels(false, false);
    mEndBusy();
    throw CTLWorksetException("Unable to copy filtered image.", WS_ERR_MEMORY);
  }
  std::memcpy(m_image->pixels, from->pixels, std::size_t(from->h.nxpix) * std::size_t(from->h.nypix) * 2);
  from->mReleasePixels(false, false);
  // Allocation already counted one claim, which this gives back; passing the change keeps the new
  // block from being discardable, as no file holds it yet.
  m_image->mReleasePixels(true, true);
  mEndBusy();
}

// Modes build on each other: 1 copies the image header and audit trail, 2 adds the pixels, 3 adds
// the children. Any other mode, or an item without an image, gives a bare item.
Wsitem* WsGimFileItem::mClone(int mode, int version) {
  std::unique_ptr<WsGimFileItem> clone(new WsGimFileItem(this, version));
  if (mode < 1 || mode > 3 || !m_image) return clone.release();
  clone->mSetGelImage(new GelImage(*m_image));
  if (const AuditTrail* trail = mGetAuditTrail()) {
    if (AuditTrail* copy = ws_audit_services().mNewTrail(clone.get())) {
      ws_audit_services().mCopyEntries(copy, trail);
      clone->mSetAuditTrail(copy);
    }
  }
  if (mode >= 2) {
    try {
      clone->mCopyPixelsFrom(this);
    } catch (...) {
      // Frees the half-made image early; the destructor's second mFreeImageData then finds m_image
      // null and does nothing.
      clone->mFreeImageData();
      throw;
    }
  }
  if (mode == 3) clone->mCloneChildrenOf(this);
  return clone.release();
}

// ---------------------------------------------------------------------------
// The slots of image file items

void WsGimFileItem::mOpenForWriting(const char* header_text, int record_count, int mode) {
  // An idle mapped view of the file is ended before the file is opened for writing; a view that
  // still has claims stays.
  gim_unmap_if_unclaimed(m_image);
  WsImageFileItem::mOpenForWriting(header_text ? header_text : kGimFileHeader,
                                   record_count ? record_count : kGimFileRecords, mode);
}

// A nonzero mode asks for a private copy instead of a view of the file. Each successful claim
// needs one mReleasePixels, whose nonzero mode means the pixels were changed.
void WsGimFileItem::mClaimPixels(int mode) {
  if (mNeedImage()->mClaimPixels(mode != 0) != 0)
    throw CTLWorksetException("The file is unreadable.", WS_ERR_UNREADABLE);
}

void WsGimFileItem::mReleasePixels(int mode) {
  GelImage* g = mNeedImage();
  g->mReleasePixels(mode != 0, true);
}

// Counts only pixels in the image's own block, so a mapped view gives false. A released block
// counts only while it is not discardable, since a discardable one may vanish at any time.
bool WsGimFileItem::mPixelsPresent() {
  GelImage* g = mNeedImage();
  if (!(g->storage_flags & GIM_STORE_OWN_BLOCK)) return false;
  if (g->pixels) return true;
  return g->block && !qvb_is_discardable(g->block);
}

// Both pointers are cut before the delete, so nothing run by it can reach the item through the
// image or the dying image through the item.
void WsGimFileItem::mFreeImageData() {
  GelImage* g = m_image;
  m_image = nullptr;
  if (g) {
    g->item = nullptr;
    delete g;
  }
}

bool WsGimFileItem::mDataFormatChanged() { return m_image && m_image->conversion_flags != 0; }

void* WsGimFileItem::mImageData() {
  // Makes a 0 x 0 image on demand, giving a header read somewhere to store its values. Callers
  // cast the result back to GelImage.
  if (!m_image) mSetGelImage(gim_new_empty());
  return m_image;
}

// The result points into the registration list itself, so it goes stale once another kind is
// registered or the list is reset.
WsRecordHookList WsGimFileItem::mSubDocumentTable() {
  const auto& e = gim_sub_documents().entries;
  return {e.data(), int(e.size())};
}

void WsGimFileItem::mRunTypeHooks() { mRunHookList(mSubDocumentTable()); }

void WsGimFileItem::mImportForeign(int) {
  GelImage* g = static_cast<GelImage*>(mImageData());
  const std::string path = mGetFullPath();
  if (g->mReadHeader(path.c_str()) != 0) throw CTLWorksetException("Unknown read error.", WS_ERR_FORMAT);
  mSetGelImage(g);
  m_flags |= WS_DATA_FMT;
  // Makes later claims read the pixels by the text file route. mFreePixels keeps this one flag, so
  // the route survives dropping and reloading the pixels.
  g->conversion_flags |= GIM_FROM_TEXT_HEADER;
  if (!file_is_writable(path.c_str())) m_flags |= WS_READONLY;
  mParseFileName();
  g->mAfterLoad();
  mRunTypeHooks();
}

void WsGimFileItem::mAfterReadHeader() { mNeedImage()->mAfterLoad(); }

void WsGimFileItem::mDropPixels() {
  // Pixels in use are left alone; only an unclaimed image gives up its block and the in-memory
  // flag.
  if (!m_image || m_image->claims > 0) return;
  m_image->mFreePixels();
  m_flags &= ~WS_IN_MEM;
}

void WsGimFileItem::mReadHeader() { mNeedImage()->mReadRecords(mFileHandle()); }
void WsGimFileItem::mWriteHeader() { mNeedImage()->mWriteRecords(mFileHandle()); }
void WsGimFileItem::mWritePixels() { gim_write_pixels(mNeedImage(), mFileHandle()); }
uint64_t WsGimFileItem::mPixelBlockBytes() const { return uint64_t(std::max<int64_t>(gim_pixel_bytes(m_image), 0)); }

// ---------------------------------------------------------------------------
// Hooks

Wsitem* gim_new_item(int16_t subtype, const char* name, int16_t channel, int16_t version,
                     int16_t exposure) {
  // Holds the image until the item has taken it over, so a throwing constructor does not leak it;
  // the release must follow at once, or both would delete it.
  std::unique_ptr<GelImage> g(gim_new_empty());
  auto* item = new WsGimFileItem(g.get(), subtype, name ? name : "", channel, version, exposure,
                                 WS_CREATE_NEW);
  g.release();
  return item;
}

Wsitem* gim_open_item(int16_t subtype, const char* directory, const char* file_name) {
  auto item = std::make_unique<WsGimFileItem>(subtype, directory ? directory : "",
                                              file_name ? file_name : "", 0);
  // The storage state is set before opening, so mOpenFromStorage already sees a file item. If it
  // throws, the unique_ptr deletes the item.
  item->mSetDbState(WS_STORE_FILE);
  item->mSetStorageKind(WS_STORE_FILE);
  item->mOpenFromStorage();
  return item.release();
}

// Tries the stable file header first, then the text header of an old format file, and last the
// file extension. Failures are not passed on: the caller gets the result as filled so far, which
// is the default one when nothing matched.
DetectResult gim_identify_file(const char* directory, const char* file_name) {
  DetectResult r;
  const std::string path = path_join(std::string(directory ? directory : ""),
                                     std::string(file_name ? file_name : ""));
  if (str_blank(path.c_str())) return r;
  try {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    int64_t id = h->mMessageNumber(kGimFileHeader);
    // An old header carries no usable number, so 1 stands in as a nonzero id that marks the file
    // as recognized.
    if (!id && h->mMessageStartsWith(kGimOldFileHeader)) id = 1;
    if (id) {
      r.type = WS_KIND_FILTERED;
      r.subtype = GIM_SUB_FILTERED;
      r.image_id = uint64_t(id);
      sf_file_summary(&r, *h);
    }
    h->mClose();
  } catch (const CTLSFileException& e) {
    if (e.code != SFB_ERR_OLD_FORMAT) return r;
    const char* header = e.detail;
    // Headers that belong to scans or to the listed other documents block the extension test
    // below, so a file containing "GelSpots" is not taken for a gel image because of its extension
    // alone.
    bool other = scn_is_scan_text(header);
    for (const char* key : {"Gel Spots", "GelSpots", "= gsp", "= mgs"})
      other = other || (header && std::strstr(header, key));
    if (gim_text_header_matches(header)) {
      r.type = WS_KIND_FILTERED;
      r.image_id = 1;
    } else if (!other) {
      const char* dot = file_name ? std::strrchr(file_name, '.') : nullptr;
      if (dot && ws_type_from_extension(dot).type == WS_KIND_FILTERED) {
        r.type = WS_KIND_FILTERED;
        r.image_id = 1;
      }
    }
  } catch (...) {
  }
  return r;
}

void gim_install_item_hooks() {
  ws_type_set_new_hook(WS_KIND_FILTERED, &gim_new_item);
  ws_type_set_open_hook(WS_KIND_FILTERED, &gim_open_item);
  ws_type_set_identify_hook(WS_KIND_FILTERED, &gim_identify_file);
}

void gim_register_subdocument(int32_t kind, int16_t subtype, int32_t block_a, int32_t block_b,
                              bool create, void (*create_fn)(WsFileItem*, int16_t),
                              void (*load_fn)(WsFileItem*, int16_t, SFB_Handle*, int32_t, int32_t)) {
  // Only the kind is compared, so a second registration of a kind under a different subtype is
  // ignored too.
  auto& e = gim_sub_documents().entries;
  for (const WsRecordHook& h : e)
    if (h.type == kind) return;
  e.push_back({kind, subtype, create, block_a, block_b, create_fn, load_fn});
}

void gim_reset_subdocuments() { gim_sub_documents().entries.clear(); }

// ---------------------------------------------------------------------------
// From a scan

WsGimFileItem* gim_create_from_scan(Wsitem* scan_item) {
  ScanImage* scan = scan_item ? scan_item->mGetScanImage() : nullptr;
  if (!scan) return nullptr;
  std::unique_ptr<GelImage> g(new GelImage(scan->h.nxpix, scan->h.nypix, scan->h.img_size_x,
                                           scan->h.img_size_y));
  auto item = std::make_unique<WsGimFileItem>(g.get(), scan_item);
  g.release();
  // The file name is built while the subtype is GIM_SUB_OF_SCAN; the experiment subtype is set
  // afterwards and plays no part in mBuildFileName.
  item->mSetSubtype(GIM_SUB_OF_SCAN);
  item->mBuildFileName(true);
  item->mSetOriginalFileName(item->mGetFileName());
  item->mSetFlags(WS_USE_ORIG);
  if (ws_item_in_experiment(scan_item)) item->mSetSubtype(GIM_SUB_IN_EXPERIMENT);
  item->mGetUniqueId(true, true);
  GelImage* image = item->mGetGelImage();
  gim_init_from_scan(image, scan, scan_item);
  // Cleared first, so the name stays empty when neither the scan nor a descendant has calibration
  // strip data.
  std::memset(image->h.cal.calrec_name, 0, sizeof image->h.cal.calrec_name);
  const CalstripData* cal = scan_item->mGetCalstripData();
  if (!cal)
    if (const Wsitem* data = scan_item->mFindDescendant(WS_KIND_CALSTRIP_DATA, 0)) cal = data->mGetCalstripData();
  if (cal) {
    std::memcpy(image->h.cal.calrec_name, cal->calrec_name, strnlen(cal->calrec_name, kGimUnitChars));
  }
  image->mMarkHeaderChanged();
  item->mSetStorageKind(scan_item->mStorageKind());
  if (scan_item->mIsStorageKind(WS_STORE_DATABASE)) {
    item->mSetDbRef1(scan_item->mGetDbRef1());
    item->mSetDbRef7(scan_item->mGetDbRef7());
    item->mSetDbRef5(scan_item->mGetDbRef5());
    item->mCopyFlags(scan_item, WS_IS_MIRROR);
  }
  item->mAuditEntry("Spot Detection", kGimAuditCreated,
                    {"Filtered Image " + item->mName() + " (gim) created from: " + scan_item->mName() +
                     " (gsc)"});
  // From here the tree owns the item (when the scan is in it).
  WsGimFileItem* placed = item.release();
  placed->mMoveNextTo(scan_item);
  return placed;
}

// Needs claimed pixels in the gel image, dimensions equal to the scan's, and a table of at least
// one entry.
void gim_transfer_scan_pixels(GelImage* g, ScanImage* s, const uint16_t* table, int length) {
  const std::size_t n = std::size_t(s->h.nxpix) * std::size_t(s->h.nypix);
  // Clamps the index into the table: with a length of 256, the value 300 reads entry 255 and -1
  // reads entry 0.
  auto at = [&](int v) { return table[std::min(std::max(v, 0), length - 1)]; };
  uint16_t* out = g->pixels;
  // 16-bit data wins over 8-bit. With neither present the pixels stay as they are, but the header
  // values below are still set.
  if (s->pix16) {
    const uint16_t* in = s->pix16;
    std::size_t i = 0;
    // Four pixels a step.
    for (; i + 4 <= n; i += 4) {
      out[i] = at(in[i]);
      out[i + 1] = at(in[i + 1]);
      out[i + 2] = at(in[i + 2]);
      out[i + 3] = at(in[i + 3]);
    }
    // Takes the remainder: for 10 pixels the loop above does 0 to 7 and this one 8 and 9.
    for (; i < n; ++i) out[i] = at(in[i]);
  } else if (s->pix8) {
    for (std::size_t i = 0; i < n; ++i) out[i] = at(s->pix8[i]);
  }
  GimHeader& h = g->h;
  // The limits go through the same table as the pixels, so header and pixels share one scale.
  h.bkg_den = at(s->h.bkgd_pix);
  h.sat_den = h.pix_at_max_OD = at(s->h.max_pix);
  h.mrgcnt = 1;
  h.mrgminden[0] = at(s->h.min_pix);
  h.mrgmaxden[0] = at(s->h.max_pix);
  h.max_OD = float(scn_max_data_qty(s));
  // The reciprocal of the scan's factor: 0.5 gives 2.0. A factor of zero has none, so the default
  // is used.
  h.hgt_to_den = s->qty_factor != 0 ? float(1.0 / s->qty_factor) : kGimDefaultHeightToDensity;
}

WsGimFileItem* gim_make_item_from_scan(Wsitem* scan_item, std::string* report) {
  auto fail = [&](const char* format) -> WsGimFileItem* {
    char text[512];
    std::snprintf(text, sizeof text, format, scan_item ? scan_item->mDisplayName().c_str() : "");
    if (report) *report = text;
    return nullptr;
  };
  ScanImage* scan = scan_item ? scan_item->mGetScanImage() : nullptr;
  if (!scan) return fail("Unable to claim image for '%s'");
  if (scan->h.data_fmt != SCN_FMT_STANDARD) return fail("Cannot process format 0 data.");
  // The earlier gel image is deleted before the claims below, so it is gone even if a later step
  // fails.
  if (Wsitem* old = scan_item->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0)) ws_delete_item(old);
  if (scan->mClaimPixels(false) != 0) return fail("Unable to claim image for '%s'");
  // From here two things are held, the pixel claim and the table, and every way out must give back
  // both.
  uint16_t* table = scn_claim_qty_table(scan);
  if (!table) {
    scan->mReleasePixels(false, false);
    return fail("Unable to claim qty table for '%s'");
  }
  skel_msg("..calculating image statistics");
  // Runs before the transfer, which reads the background, minimum and maximum from the scan
  // header.
  scn_compute_statistics(scan, true);
  WsGimFileItem* item = gim_create_from_scan(scan_item);
  GelImage* g = item ? item->mGetGelImage() : nullptr;
  // A successful allocation leaves one claim on the new pixels, given back by the release near the
  // end. On failure the item, if there is one, is deleted as well.
  if (!g || g->mAllocPixels() != 0) {
    if (item) ws_delete_item(item);
    scn_release_qty_table(scan);
    scan->mReleasePixels(false, false);
    return fail("Insufficient memory.\nUnable to allocate image for '%s'");
  }
  gim_copy_scan_calibration(g, scan);
  skel_msg("..transferring image data");
  gim_transfer_scan_pixels(g, scan, table, scan->qty_table_len);
  scan->mReleasePixels(false, false);
  scn_release_qty_table(scan);
  // Passing the change keeps the block from being discardable, since these pixels exist nowhere
  // but in memory. The pixel pointer is null afterwards; the range below needs only header values.
  g->mReleasePixels(true, true);
  g->mMarkPixelsChanged();
  ws_imaging_services().mSetRange(&g->h.imgstate, g->h.mrgminden[0], g->h.mrgmaxden[0], g->h.pix_at_max_OD);
  skel_msg("Gel Image is ready");
  return item;
}
