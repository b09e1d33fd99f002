/*
 * Ties a ScanImage to an item of the workset, so that scans can be created, opened, loaded,
 * copied, converted and saved. The hooks at the end build items from new data, scan files or TIFF
 * files; the item then owns its ScanImage and deletes it. Pixels are reached by claiming them on
 * the scan and releasing them again, and the claim count decides when a file view or a block may
 * be dropped. Changes are marked on the scan and mirrored in the item's flags, and both are
 * cleared after a write. Documents stored with a scan come from one process-wide table, filled by
 * registration.
 */
#include "workset/scans/scan_item.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "foundation/text_utils.h"
#include "window/commands/app_flags.h"
#include "window/services/command_services.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_text.h"
#include "workset/services/audit_services.h"
#include "workset/services/scan_services.h"
#include "workset/tiff/tiff_reader.h"
#include "workset/items/workset_state.h"

namespace {

constexpr const char* kTag = "HA";
// This program's application identity; it shows the scan subtypes below.
constexpr uint32_t kThisApplication = 256;
// The order matters: mCheckSubtype gives the first entry to a scan whose subtype is not listed
// here.
constexpr int16_t kAcceptedSubtypes[] = {SCN_SUB_RAW_2D, SCN_SUB_CALSTRIP, SCN_SUB_SCAN};
// The audit function code of a conversion from TIFF.
constexpr int32_t kAuditConvertedFromTiff = 7502;
// Headers below this version keep their display state in the old form.
constexpr double kCurrentLayoutVersion = 3.1;
// Longer paths are left out of the renaming in mConvertFormatTo.
constexpr std::size_t kPathLimit = 260;
constexpr int kWrapColumns = 45;

// The document kinds stored inside scan files.
struct SubDocuments {
  std::vector<WsRecordHook> entries;
};
// The table is built on the first call, so registration does not depend on the order in which
// static objects are initialised.
SubDocuments& sub_documents() {
  static SubDocuments s;
  return s;
}

// Text that does not start with a number gives 0 from atof, so such a header counts as older than
// any real version.
double header_version(const ScanImage* scan) {
  return std::atof(scn_get_text(scan->h.filevers, kScnVersionChars).c_str());
}

// Gives null for a null item and for other kinds, so the cast is made only after the kind has been
// checked.
WsScnFileItem* as_scan_item(Wsitem* item) {
  return item && item->mType() == WS_KIND_SCAN ? static_cast<WsScnFileItem*>(item) : nullptr;
}

// Wraps at blanks so that no line is longer than `columns` where a blank allows.
std::string word_wrap(const std::string& text, int columns) {
  // A blank is replaced by the line break, so the text keeps its length. With 5 columns "aa bb cc"
  // becomes "aa bb\ncc": the second blank is the sixth character of the line, goes over the limit
  // and is itself the last blank. A word longer than the limit stays whole and the line breaks at
  // the blank after it.
  std::string out;
  std::size_t line_start = 0;
  std::size_t last_blank = std::string::npos;
  for (char c : text) {
    out += c;
    if (c == '\n') {
      line_start = out.size();
      last_blank = std::string::npos;
      continue;
    }
    if (c == ' ') last_blank = out.size() - 1;
    if (out.size() - line_start > std::size_t(columns) && last_blank != std::string::npos &&
        last_blank >= line_start) {
      out[last_blank] = '\n';
      line_start = last_blank + 1;
      // What follows the broken blank holds no other blank yet, so the search starts afresh.
      last_blank = std::string::npos;
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

WsScnFileItem::WsScnFileItem(ScanImage* scan, const Wsitem* item)
    : WsImageFileItem(WS_KIND_SCAN, item ? item->mSubtype() : int16_t(SCN_SUB_RAW_2D), item, 0) {
  // From here on the item owns the scan and deletes it in its destructor.
  mSetScanImage(scan);
}

// Leaves the item without a scan; mImageData makes an empty one when it is first asked for.
WsScnFileItem::WsScnFileItem(int16_t subtype, const std::string& directory,
                             const std::string& file_name)
    : WsImageFileItem(WS_KIND_SCAN, subtype, directory, file_name, 0) {}

WsScnFileItem::WsScnFileItem(ScanImage* scan, int16_t subtype, const std::string& name,
                             int channel, int version, int exposure)
    : WsImageFileItem(WS_KIND_SCAN, subtype, name, channel, version, exposure, WS_CREATE_NEW) {
  mSetScanImage(scan);
}

// The base class copies the item's own data, but no scan is attached: mCloneScan does that
// afterwards.
WsScnFileItem::WsScnFileItem(const WsScnFileItem* other, int16_t subtype)
    : WsImageFileItem(other, WS_CREATE_NEW) {
  m_subtype = subtype;
}

// The scan goes last, so that the two calls before it can still reach m_scan.
WsScnFileItem::~WsScnFileItem() {
  mSettleMirror();
  mBeginDestruction();
  scn_delete(m_scan);
  m_scan = nullptr;
}

// For methods that cannot work without a scan. Those that have a sensible answer without one, such
// as mGetImageId with 0, test m_scan themselves.
ScanImage* WsScnFileItem::mNeedScan() const {
  if (!m_scan) throw CTLException(kTag);
  return m_scan;
}

// The earlier scan is detached but not deleted, so whoever replaces a scan must take care of the
// old one. Its owner is cleared only if it still names this item, since another item may have
// taken the scan over.
void WsScnFileItem::mSetScanImage(ScanImage* scan) {
  if (scan == m_scan) return;
  if (m_scan && m_scan->owner == this) m_scan->owner = nullptr;
  m_scan = scan;
  if (m_scan) m_scan->owner = this;
}

// ---------------------------------------------------------------------------
// Identity and texts

uint64_t WsScnFileItem::mGetImageId() const { return m_scan ? uint64_t(m_scan->h.m_scnId) : 0; }

void WsScnFileItem::mSetImageId(uint64_t id) { mNeedScan()->h.m_scnId = int64_t(id); }

std::string WsScnFileItem::mGetDescription() const {
  return m_scan ? m_scan->mDescription() : std::string();
}

bool WsScnFileItem::mHasDescription() const { return m_scan && m_scan->mHasDescription(); }

void WsScnFileItem::mSetDescription(const std::string& text) {
  mNeedScan()->mSetDescription(text.c_str());
}

// The old id is read first because mImageId may replace it; the children need both values to
// recognise what referred to the old one.
uint64_t WsScnFileItem::mGetUniqueId(bool renew, bool mark) {
  ScanImage* scan = mNeedScan();
  const uint64_t before = uint64_t(scan->h.m_scnId);
  const uint64_t id = uint64_t(scan->mImageId(renew, mark));
  mTellChildrenIdChanged(before, id);
  return id;
}

// ---------------------------------------------------------------------------
// The data of the documents stored with the scan

CalstripData* WsScnFileItem::mGetCalstripData() const {
  const Wsitem* data = mFindDescendant(WS_KIND_CALSTRIP_DATA, 0);
  return data ? data->mGetCalstripData() : nullptr;
}

Description1D* WsScnFileItem::mGet1DDescription() const {
  const Wsitem* description = mFindDescendant(WS_KIND_DESCRIPTION_1D, 0);
  return description ? description->mGet1DDescription() : nullptr;
}

// ---------------------------------------------------------------------------
// Statistics and changes

void WsScnFileItem::mResetStatistics() {
  ScanImage* scan = mNeedScan();
  // The stored results are emptied first, then recomputed; windows and children are told last, so
  // that they pick up the new values.
  scan->h.norm_pix = 0;
  scan->h.bkgd_pix = 0;
  scan->h.faint_loc = Imgloc{};
  scan->h.small_loc = Imgloc{};
  scan->h.large_box = Imgbox{};
  scn_set_detection_name(scan, nullptr);
  scan->mRecomputeStatistics();
  mExposeWatchingWindows();
  mResetChildStatistics();
}

void WsScnFileItem::mImageChanged() {
  mNeedScan()->mRecomputeStatistics();
  mImageChangedChildren();
}

// The scan's own marks count only for an item that is writable, modifiable and unsigned; otherwise
// just the base class's answer is left. A pending conversion is reported as WS_MOD_LIGHT, apart
// from real header and data changes. A hidden image reports nothing at all.
bool WsScnFileItem::mHasChanges(uint32_t mask) const {
  if (mIsHiddenImage()) return false;
  uint32_t found = 0;
  if (!mIsReadOnly(true) && mIsModifiable() && !(m_flags & WS_CFR_SIGNED)) {
    if (m_flags & WS_UNSAVED_PAIR) {
      found |= WS_MOD_HDR | WS_MOD_DATA;
    } else if (m_scan) {
      if (m_scan->header_changed) found |= WS_MOD_HDR;
      if (m_scan->data_changed) found |= WS_MOD_DATA;
      if (m_scan->conversion_flags) found |= WS_MOD_LIGHT;
    }
  }
  return (found & mask) != 0 || WsImageFileItem::mHasChanges(mask);
}

// Only adds flags and never clears them; mAfterWrite takes them away again. The claim holders are
// notified even when there is no scan.
void WsScnFileItem::mMarkChanged(bool pass_up) {
  if (m_scan) {
    if (m_scan->header_changed) m_flags |= WS_MOD_HDR;
    if (m_scan->data_changed) m_flags |= WS_MOD_DATA;
  }
  mNotifyClaims(WS_EVENT_CHANGED, pass_up);
}

// Changes are recorded both on the scan and in m_flags, so both must be cleared, or mHasChanges
// would go on reporting a scan that has just been saved.
void WsScnFileItem::mAfterWrite() {
  if (m_scan) {
    m_scan->mClearChanged();
    m_scan->conversion_flags = 0;
  }
  m_flags &= ~(WS_UNSAVED | WS_UNTITLED | WS_NO_COLL_CHK | WS_DATA_FMT | WS_NAME_FMT |
               WS_SUB_FMT | WS_MODIFICATION_BITS);
  WsImageFileItem::mAfterWrite();
}

// ---------------------------------------------------------------------------
// Loading

void WsScnFileItem::mLoadData() {
  ScanImage* scan = mNeedScan();
  // A trial claim: it shows that the pixels can be read before anything else relies on them, and
  // is given back at once to keep the claim count balanced.
  if (scan->mClaimPixels(false) != 0)
    throw CTLWorksetException("The file is unreadable.", WS_ERR_UNREADABLE);
  scan->mReleasePixels(false, false);
  // A version of 3.0 is converted here, while 3.1 and 3.2 pass unchanged.
  if (header_version(scan) < kCurrentLayoutVersion) {
    scan->mRecomputeStatistics();
    scan->mConvertOldImgState();
    // Bringing an old header up to date is not an edit by the user, so the change marks are
    // removed again. WS_DATA_FMT alone keeps the record that the format was converted.
    scan->mClearChanged();
    m_flags &= ~(WS_MOD_HDR | WS_MOD_DATA | WS_SUB_MOD | WS_MOD_LIGHT);
    m_flags |= WS_DATA_FMT;
  }
  // A header that names 1023 as the scanner's top while its largest pixel is 4000 leads to the
  // question. If the user declines, loading goes on with the header as it is.
  if (scan->h.qinf.scanner_maxpix < scan->h.max_pix) {
    const std::string detail = std::string("Do you want ") + ws_scan_services().mShortName() +
                               " to try to fix the image before displaying?";
    if (ws_scan_services().mAskYesNo("Pixel Values Out Of Range", detail.c_str()))
      scan->mRecomputeStatistics();
  }
  if (!mIsBackup()) mCheckSubtype();
  mWatchForGelSpots();
  // A calibration strip without its data document gets it from the registered table. This comes
  // before the children are loaded, so that the new document is among them.
  if (m_subtype == SCN_SUB_CALSTRIP && !mFindDescendant(WS_KIND_CALSTRIP_DATA, 0))
    mDispatchByKey(mSubDocumentTable(), WS_KIND_CALSTRIP_DATA);
  mLoadChildren();
}

// Does nothing without a callback or a Gaussian relative. The check for an existing claim keeps a
// repeated load from adding a second one.
void WsScnFileItem::mWatchForGelSpots() {
  ws_claim_callback callback = ws_gel_spots_claim_callback();
  if (!callback) return;
  Wsitem* gaussian = mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
  if (!gaussian || mFindClaimOwner(callback, gaussian)) return;
  mAddClaim(callback, gaussian, WS_CLAIM_WATCH, "GelSpots");
}

// Returns true when the subtype is accepted or could be changed to the default one, and false when
// another open item already has the resulting identity.
bool WsScnFileItem::mCheckSubtype() {
  for (int16_t s : kAcceptedSubtypes)
    if (m_subtype == s) return true;
  const int16_t old = m_subtype;
  m_subtype = kAcceptedSubtypes[0];
  WsQuery q;
  q.type = m_type;
  q.subtype = m_subtype;
  q.name = mName();
  q.channel = m_channel;
  q.version = m_version;
  q.exposure = m_exposure;
  // m_subtype has already been changed, so without this the query could find the item itself and
  // report a false clash.
  q.exclude = this;
  Wsitem* root = ws_state().root;
  if (root && root->mFindByQuery(q)) {
    app_commands().mAlert(ALERT_ALERT, "Unable to change image type.",
                          "There is already an image open with this name.", nullptr);
    m_subtype = old;
    return false;
  }
  // The item now differs from its stored form, so its pixels are brought into memory and it is
  // marked unsaved.
  mReadIntoMemory();
  mMarkUnsaved(false);
  return true;
}

// Claiming for writing asks for a changeable block in place of the read-only file view. The keep
// flag is set before the release and the block is made non-discardable after it, so that the
// pixels stay when no claim is left. Throws if the pixels cannot be read.
void WsScnFileItem::mReadIntoMemory() {
  ScanImage* scan = mNeedScan();
  if (scan->mClaimPixels(true) != 0)
    throw CTLWorksetException("Unable to read file (toMemory)", WS_ERR_UNREADABLE);
  scan->storage_flags |= SCN_STORE_KEEP;
  scan->mReleasePixels(false, false);
  if (scan->pix_desc) qvb_set_discardable(scan->pix_desc, 0);
  m_flags |= WS_IN_MEM;
  mReadChildrenIntoMemory();
}

void WsScnFileItem::mConvertFormatTo(int16_t subtype) {
  if (subtype == SCN_SUB_BACKUP) return;
  // Taken before the subtype and the names change, because the file on disk still has the old
  // path.
  const std::string old_path = mGetFullPath();
  m_subtype = subtype;
  const char* backup_ext = ws_type_extension(WS_KIND_SCAN, SCN_SUB_BACKUP);
  const std::size_t ext_len = backup_ext ? std::strlen(backup_ext) : 0;
  if (backup_ext && old_path.size() > 4 && old_path.size() <= kPathLimit &&
      str_icmp(old_path.c_str() + old_path.size() - ext_len, backup_ext) == 0 &&
      file_exists(old_path.c_str())) {
    // The backup extension is cut off and that of the new subtype put in its place; file_move
    // takes the new path first. Files without the backup extension, or not on disk, keep their
    // name here.
    const std::string moved = old_path.substr(0, old_path.size() - ext_len) +
                              ws_type_extension(WS_KIND_SCAN, subtype);
    if (file_move(moved.c_str(), old_path.c_str(), 1) != 0)
      throw CTLWorksetException(("Unable to rename " + old_path + ": " + std::strerror(errno_code())).c_str(),
                                WS_ERR_GENERAL);
  }
  // The new id is set first, then the file name is built, and the display name is rebuilt after
  // it.
  mGetUniqueId(true, true);
  mBuildFileName(true);
  mRebuildDisplayName();
  mMarkUnsaved(false);
}

// ---------------------------------------------------------------------------
// Writing and the slots of image file items

void WsScnFileItem::mOpenForWriting(const char* header_text, int record_count, int mode) {
  // The view may map the very file about to be written, so it is dropped before the file is
  // opened. While pixels are claimed it has to stay, since their pointers lead into it.
  if (m_scan && m_scan->pixel_claims == 0) m_scan->mUnmap();
  WsImageFileItem::mOpenForWriting(header_text && *header_text ? header_text : kScanFileHeader,
                                   record_count ? record_count : kScanFileRecords, mode);
}

// A mode other than 0 claims for writing. Each successful call needs one mReleasePixels, whose
// mode tells whether the pixels were changed.
void WsScnFileItem::mClaimPixels(int mode) {
  if (mNeedScan()->mClaimPixels(mode != 0) != 0)
    throw CTLWorksetException("The file is unreadable.", WS_ERR_UNREADABLE);
}

void WsScnFileItem::mReleasePixels(int mode) { mNeedScan()->mReleasePixels(mode != 0, true); }

// A mapped view does not count, only a block of the scan's own. An unclaimed block counts only if
// it is not discardable, because otherwise the memory manager may already have dropped it.
bool WsScnFileItem::mPixelsPresent() {
  ScanImage* scan = mNeedScan();
  if (!(scan->storage_flags & SCN_STORE_OWN_BLOCK)) return false;
  if (scan->mPixels()) return true;
  return scan->pix_desc && !qvb_is_discardable(scan->pix_desc);
}

void WsScnFileItem::mLockQuantities() {
  ScanImage* scan = mNeedScan();
  if (scn_has_gray_response(scan)) scn_claim_gray_response(scan);
}

// The count is tested so that an unlock without a matching lock does not take it below zero.
// Passing false keeps the copy of the response.
void WsScnFileItem::mUnlockQuantities() {
  ScanImage* scan = mNeedScan();
  if (scn_has_gray_response(scan) && scan->gray_claims > 0) scn_release_gray_response(scan, false);
}

// The pointer is cleared so that the destructor does not delete the same scan twice.
void WsScnFileItem::mFreeImageData() {
  scn_delete(m_scan);
  m_scan = nullptr;
}

bool WsScnFileItem::mDataFormatChanged() { return m_scan && m_scan->conversion_flags != 0; }

// Creates an empty scan of 0 by 0 pixels on demand, so that a reader has something to fill in.
void* WsScnFileItem::mImageData() {
  if (!m_scan) mSetScanImage(new ScanImage(0, 0, 1, 0.f, 0.f));
  return m_scan;
}

// The result points into the vector itself, so it must not be kept across a later registration or
// reset.
WsRecordHookList WsScnFileItem::mSubDocumentTable() {
  const auto& e = sub_documents().entries;
  return {e.data(), int(e.size())};
}

void WsScnFileItem::mRunTypeHooks() { mRunHookList(mSubDocumentTable()); }

void WsScnFileItem::mImportForeign(int) {
  ScanImage* scan = static_cast<ScanImage*>(mImageData());
  const std::string path = mGetFullPath();
  if (scan->mReadTextHeader(path.c_str()) != 0) {
    // The reader's own error code goes first; errno is used only when the reader left none.
    const int code = scan->file_error ? scan->file_error : errno_code();
    throw CTLWorksetException((path + ": " + std::strerror(code)).c_str(), WS_ERR_FORMAT);
  }
  m_flags |= WS_DATA_FMT;
  // Makes mDataFormatChanged true, and lets mHasChanges report a light change until the scan is
  // written.
  scan->conversion_flags |= SCN_FROM_TEXT_HEADER;
  if (!file_is_writable(path.c_str())) m_flags |= WS_READONLY;
  mParseFileName();
  scan->mAfterRead();
  mRunTypeHooks();
}

void WsScnFileItem::mAfterReadHeader() { mNeedScan()->mAfterRead(); }

// Claimed pixels are left alone, since somebody still holds pointers to them.
void WsScnFileItem::mDropPixels() {
  if (!m_scan || m_scan->pixel_claims > 0) return;
  m_scan->mFreePixels();
  m_flags &= ~WS_IN_MEM;
}

void WsScnFileItem::mReadHeader() { mNeedScan()->mReadHeader(mFileHandle()); }
void WsScnFileItem::mWriteHeader() { mNeedScan()->mWriteHeader(mFileHandle()); }
void WsScnFileItem::mWritePixels() { mNeedScan()->mWritePixels(mFileHandle()); }
// A negative count becomes 0 before the cast; -1 would otherwise turn into 18446744073709551615.
uint64_t WsScnFileItem::mPixelBlockBytes() const { return uint64_t(std::max<int64_t>(scn_pixel_bytes(m_scan), 0)); }

// ---------------------------------------------------------------------------
// Pixels and copies

bool WsScnFileItem::mHoldsPixels() const { return m_scan && m_scan->pixel_claims > 0; }

bool WsScnFileItem::mCanSaveToFreeMemory() const {
  return m_scan && (m_scan->storage_flags & SCN_STORE_OWN_BLOCK) && !mIsReadOnly(true);
}

// Needs a scan in both items and the same number of pixel bytes in each. If the allocation or the
// size check fails, this item loses its scan before the exception is thrown, so a caller must not
// go on using it.
void WsScnFileItem::mCopyPixelsFrom(WsScnFileItem* other) {
  ScanImage* from = other ? other->mGetScanImage() : nullptr;
  // The claim is tried last, so a missing scan on either side throws without leaving a claim on
  // the source.
  if (!from || !m_scan || from->mClaimPixels(false) != 0)
    throw CTLWorksetException("Unable to copy scan.", WS_ERR_GENERAL);
  mBeginBusy();
  if (m_scan->mAllocPixels() != 0 || scn_pixel_bytes(m_scan) != scn_pixel_bytes(from)) {
    from->mReleasePixels(false, false);
    mEndBusy();
    mFreeImageData();
    throw CTLWorksetException("Unable to copy scan.", WS_ERR_GENERAL);
  }
  std::memcpy(m_scan->mPixels(), from->mPixels(), std::size_t(scn_pixel_bytes(m_scan)));
  from->mReleasePixels(false, false);
  // Gives back the claim that came with mAllocPixels and marks the copied pixels as changed.
  m_scan->mReleasePixels(true, true);
  mEndBusy();
}

// On success the new pixels are still claimed and the caller has to release them. If memory is
// short, the user may save the original item to free its block, and the allocation is tried once
// more. Without a placement window the failure is reported only by the exception.
void WsScnFileItem::mAllocPixels(WsScnFileItem* item, Gvrwin* placement) {
  ScanImage* scan = mNeedScan();
  if (item && item->mType() != WS_KIND_SCAN) throw CTLException(kTag);
  if (scan->mAllocPixels() == 0) return;
  if (item && item->mCanSaveToFreeMemory()) {
    char detail[600];
    std::snprintf(detail, sizeof detail,
                  "There is not enough memory available to hold the original\nscan file while "
                  "making a copy of it.\n\nThe memory can be made available by saving the "
                  "original\nscan file before going on with the operation.  Do\nyou wish to save "
                  "the file '%s' and continue?",
                  item->mDisplayName().c_str());
    if (ws_scan_services().mAskYesNo("Unable to proceed.", word_wrap(detail, kWrapColumns).c_str())) {
      mBeginBusy();
      // A claim on the original would keep its block in memory, so it is given up for the save. It
      // is taken again on both ways out, also when the save throws.
      const bool held = item->mHoldsPixels();
      if (held) item->mGetScanImage()->mReleasePixels(false, false);
      try {
        item->mSave();
      } catch (...) {
        if (held) item->mGetScanImage()->mClaimPixels(false);
        mEndBusy();
        throw;
      }
      // The new block is allocated before the original is claimed again, because that claim could
      // take back the memory just freed.
      const int again = scan->mAllocPixels();
      if (held) item->mGetScanImage()->mClaimPixels(false);
      mEndBusy();
      if (again == 0) return;
    }
  }
  if (placement) app_commands().mAlert(ALERT_ALERT, "Not enough memory.  Command cancelled.", "", nullptr);
  throw CTLWorksetException("Unable to allocate image data.", WS_ERR_MEMORY);
}

void WsScnFileItem::mResize(const CImageSize& counts, float width_mm, float height_mm,
                            WsScnFileItem* item, Gvrwin* placement) {
  scn_set_image_size(mNeedScan(), width_mm, height_mm);
  mResizeCounts(counts, item, placement);
}

// The old pixels and the quantity table are freed while the old counts still hold, and the new
// block is allocated only after the new counts are set. The new pixels stay claimed for the
// caller.
void WsScnFileItem::mResizeCounts(const CImageSize& counts, WsScnFileItem* item, Gvrwin* placement) {
  ScanImage* scan = mNeedScan();
  scan->mFreePixels();
  scn_free_qty_table(scan);
  scn_set_pixel_counts(scan, int(counts.m_width), int(counts.m_height));
  mAllocPixels(item, placement);
}

// Clones in mode 1, without pixels, because the copy gets other counts and its own block. Whatever
// goes wrong inside is reported as a memory exception, and the half-made clone is deleted on the
// way out.
WsScnFileItem* WsScnFileItem::mCloneWithCounts(const CImageSize& counts) {
  std::unique_ptr<Wsitem> clone;
  try {
    clone.reset(mClone(1, m_subtype));
    auto* scan_item = as_scan_item(clone.get());
    if (!scan_item || !scan_item->mGetScanImage()) throw CTLException(kTag);
    scan_item->mResizeCounts(counts, nullptr, nullptr);
    // The new pixels belong to nobody else: the clone's own, not yet released.
    scan_item->mGetScanImage()->mReleasePixels(true, true);
  } catch (...) {
    throw CTLMemoryException("Allocate scan image data failed.");
  }
  return static_cast<WsScnFileItem*>(clone.release());
}

// Held by a unique_ptr because copying the pixels may throw.
Wsitem* WsScnFileItem::mClone(int mode, int subtype) {
  std::unique_ptr<WsScnFileItem> clone(new WsScnFileItem(this, int16_t(subtype)));
  clone->mCloneScan(mode, this);
  return clone.release();
}

// Mode 1 copies the header and the audit trail, mode 2 the pixels as well, mode 3 also the
// children. With another mode, or a source without a scan, the item is left without one.
void WsScnFileItem::mCloneScan(int mode, const WsScnFileItem* other) {
  if (mode < 1 || mode > 3 || !other || !other->m_scan) return;
  auto* scan = new ScanImage(*other->m_scan);
  mSetScanImage(scan);
  // The copied header still carries the source's id, so the clone takes a new one.
  scan->mImageId(true, true);
  if (const AuditTrail* trail = other->mGetAuditTrail()) {
    if (AuditTrail* copy = ws_audit_services().mNewTrail(this)) {
      ws_audit_services().mCopyEntries(copy, trail);
      mSetAuditTrail(copy);
    }
  }
  // The const is cast away because claiming changes the source's claim count; its pixels are only
  // read.
  if (mode >= 2) mCopyPixelsFrom(const_cast<WsScnFileItem*>(other));
  if (mode == 3) mCloneChildrenOf(other);
}

// ---------------------------------------------------------------------------
// Hooks

Wsitem* scn_new_item(int16_t subtype, const char* name, int16_t channel, int16_t version,
                     int16_t exposure) {
  auto scan = std::make_unique<ScanImage>(0, 0, 1, 0.f, 0.f);
  auto* item = new WsScnFileItem(scan.get(), subtype, name ? name : "", channel, version, exposure);
  // Given up only after the constructor has succeeded: until then the unique_ptr frees the scan if
  // the constructor throws, afterwards the item owns it.
  scan.release();
  return item;
}

Wsitem* scn_open_item(int16_t subtype, const char* directory, const char* file_name) {
  auto item = std::make_unique<WsScnFileItem>(subtype, directory ? directory : "",
                                              file_name ? file_name : "");
  item->mSetDbState(WS_STORE_FILE);
  item->mSetStorageKind(WS_STORE_FILE);
  item->mOpenFromStorage();
  return item.release();
}

// Never passes an exception on: a file that cannot be opened or recognised gives the default
// result. The header texts are tried in turn, where a message number of 0 means not found.
DetectResult scn_identify(const char* directory, const char* file_name) {
  DetectResult r;
  const std::string path = path_join(std::string(directory ? directory : ""),
                                     std::string(file_name ? file_name : ""));
  if (str_blank(path.c_str())) return r;
  try {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    int64_t id = h->mMessageNumber(kScanFileHeader);
    if (!id) id = h->mMessageNumber("ZEL Scan File - ID");
    if (!id) id = h->mMessageNumber("ZEL Scan File");
    if (id) {
      r.type = WS_KIND_SCAN;
      r.subtype = 0;
      r.image_id = uint64_t(id);
      r.status[DETECT_REGULATED] = h->mIsCFR() ? 1 : 0;
      r.status[DETECT_SIGNED] = h->mIsSigned() ? 1 : 0;
      r.status[DETECT_BACKUP] = h->mIsReviewed() ? 1 : 0;
    }
    h->mClose();
  } catch (const CTLSFileException& e) {
    // An old text-header file is no stable file, so opening it throws. It is recognised by the
    // text in the exception and gets the fixed image id 1.
    if (e.code == SFB_ERR_OLD_FORMAT && scn_is_scan_text(e.detail)) {
      r.type = WS_KIND_SCAN;
      r.image_id = 1;
    }
  } catch (...) {
  }
  return r;
}

DetectResult scn_tiff_identify(const char* directory, const char* file_name) {
  DetectResult r;
  const int kind = tiff_identify(directory, file_name);
  if (kind != TIFF_KIND_NONE) r.type = kind;
  return r;
}

// The TIFF is read completely into a scan first, then wrapped in an item with a new id and marked
// changed, since no scan file holds it yet. The subtype argument is not used.
Wsitem* scn_open_tiff(int16_t, const char* directory, const char* file_name) {
  try {
    std::unique_ptr<ScanImage> scan(tiff_read_scan(directory, file_name));
    const std::string file = file_name ? file_name : "";
    const std::string dir = directory ? directory : "";
    std::string name = file;
    // Only the last extension is cut: "gel.1.tif" gives "gel.1", while ".tif" stays whole because
    // its dot comes first.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
      name.resize(dot);
    auto item = std::make_unique<WsScnFileItem>(scan.get(), int16_t(scn_new_item_subtype(kThisApplication)),
                                                name, 1, 1, 1);
    scan.release();
    item->mSetOriginalFileName(file);
    item->mSetOriginalDirectory(dir);
    item->mSetFileName(file);
    item->mSetDirectory(dir);
    item->mSetVersion(1, true, false);
    // mSetVersion may settle on another number than the 1 asked for, and then the change is
    // reported.
    if (item->mVersion() != 1) item->mReportVersionChange();
    ScanImage* s = item->mGetScanImage();
    item->mGetUniqueId(true, true);
    s->mMarkHeaderChanged();
    item->mImageChanged();
    if (app_flags_test(APP_CFR_MODE)) {
      item->mSetFlags(WS_CFR);
      if (ws_audit_services().mAutoBackupsOn()) item->mSetFlags(WS_AUTO_BACKUP);
    }
    item->mRunTypeHooks();
    // The TIFF file holds no trail to read: the conversion starts a new one,
    // or its own entry would be lost with the unreadable one.
    if (!item->mGetAuditTrail()) item->mSetAuditTrail(ws_audit_services().mNewTrail(item.get()));
    item->mAuditCommand(kAuditConvertedFromTiff, WS_AUDIT_CATEGORY_B,
                        {"Converted from TIFF", std::string("Original file name: ") + file});
    {
      ImageAccess access(item.get());
      if (access.mRegionStatistics() && access.mInvert() == 0) {
        // The values are turned over, the picture is not: value 0 now
        // stands for the other end of the scanner's grey scale, so a
        // white-is-zero file becomes black-is-zero and the reverse. The
        // scan keeps the top it was turned over below, so that its raw
        // export gives the file's own values back.
        s->h.qinf.blackIsZero = s->h.qinf.blackIsZero ? 0 : 1;
        s->h.imgstate.state &= ~ImgState::INVERTED;
        // With a top of 65535, a file value of 100 is held as 65435, and 65535 - 65435 gives the
        // 100 back.
        s->mSetParam(kScnParamInvertedFromTiff, std::to_string(access.mPixelRangeTop()).c_str());
      }
      // Runs after the inversion, so that the display range fits the values as they are now held.
      scn_auto_display_range(access, &s->h.imgstate);
      s->mMarkHeaderChanged();
    }
    return item.release();
  } catch (const CTLTIFFException& e) {
    // Callers have to deal with workset exceptions only: a TIFF error is rethrown as one with its
    // text and code kept.
    throw CTLWorksetException(e.text(), e.code);
  } catch (const CTLWorksetException&) {
    throw;
  } catch (...) {
    throw CTLWorksetException("Unknown error", WS_ERR_GENERAL);
  }
}

WsScnFileItem* WsScnFileItem::sImportImage(const std::string& directory, const std::string& file_name) {
  return static_cast<WsScnFileItem*>(scn_open_tiff(0, directory.c_str(), file_name.c_str()));
}

void scn_install_item_hooks() {
  ws_type_set_new_hook(WS_KIND_SCAN, &scn_new_item);
  ws_type_set_open_hook(WS_KIND_SCAN, &scn_open_item);
  ws_type_set_identify_hook(WS_KIND_SCAN, &scn_identify);
  // These kinds get no hook for new items, because what is opened from them becomes a scan item.
  for (int32_t kind : {WS_KIND_TIFF_IMAGE, WS_KIND_MD_TIFF_IMAGE, WS_KIND_MELANIE_IMAGE}) {
    ws_type_set_identify_hook(kind, &scn_tiff_identify);
    ws_type_set_open_hook(kind, &scn_open_tiff);
  }
}

// Splits at the last slash of either sort: "a/b\c.scn" gives the directory "a/b" and the file
// "c.scn". Without a slash the directory is empty.
Wsitem* scn_open_path(const char* path) {
  const std::string p = path ? path : "";
  const std::size_t slash = p.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash);
  const std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  return scn_open_item(int16_t(scn_new_item_subtype(kThisApplication)), dir.c_str(), file.c_str());
}

// The first registration of a child type wins; a later one is ignored even if its subtype or
// functions differ. The entry stores create_fn before load_fn, the reverse of the parameter order.
void scn_register_subdocument(int32_t child_type, int16_t child_subtype, int32_t record_a,
                              int32_t record_b, bool create,
                              void (*load_fn)(WsFileItem*, int16_t, SFB_Handle*, int32_t, int32_t),
                              void (*create_fn)(WsFileItem*, int16_t)) {
  auto& e = sub_documents().entries;
  for (const WsRecordHook& h : e)
    if (h.type == child_type) return;
  e.push_back({child_type, child_subtype, create, record_a, record_b, create_fn, load_fn});
}

// Afterwards the same child types can be registered anew.
void scn_reset_subdocuments() { sub_documents().entries.clear(); }
