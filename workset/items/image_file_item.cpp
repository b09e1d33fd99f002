/*
 * Opens, saves, versions and exports image documents kept as stable files, and passes requests on
 * to the items below them. Opening runs from mOpenFile to mReadFile, and turns to mImportForeign
 * when the format is not recognized. Saving runs from mSave through mSaveToFile to mWriteFile,
 * which settles name, permissions and backups before it opens the file, then writes, seals and
 * closes it. The bits of m_flags carry decisions between these steps. Stable-file errors met while
 * reading or writing records reach callers as workset exceptions.
 */
#include "workset/items/image_file_item.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/exceptions.h"
#include "foundation/file_transaction.h"
#include "foundation/image_state.h"
#include "foundation/file_utils.h"
#include "window/commands/app_flags.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"
#include "workset/items/data_item.h"
#include "workset/scans/image_access.h"
#include "workset/services/audit_services.h"
#include "workset/services/database_services.h"
#include "workset/saving/stable_codes.h"
#include "workset/export/tiff_export.h"

// Callers decide by the workset code, so several file errors may share one; a code not listed
// becomes the general error.
int ws_code_of_stable_file_error(int code) {
  switch (code) {
    case SFB_ERR_NONE: return WS_ERR_NO_RETRY;
    case SFB_ERR_DISK_FULL: return WS_ERR_DISK_FULL;
    case SFB_ERR_PERMISSION: return WS_ERR_PERMISSION;
    case SFB_ERR_UNRECOGNIZED_FORMAT:
    // mOpenFile answers this code by trying an import, so an old format takes that way as well as
    // an unknown one.
    case SFB_ERR_OLD_FORMAT: return WS_ERR_FORMAT;
    case SFB_ERR_ALLOCATION_REFUSED:
    case SFB_ERR_NO_MEMORY: return WS_ERR_MEMORY;
    case ws_sf::kCancelled: return WS_ERR_CANCELLED;
    default: return WS_ERR_GENERAL;
  }
}

CTLWorksetException ws_stable_file_failure(const CTLSFileException& e, const std::string& path) {
  std::string text = e.text();
  if (!path.empty()) text += "\nFile: " + path;
  return CTLWorksetException((text + "\n").c_str(), ws_code_of_stable_file_error(e.code));
}

// A size equal to the limit still passes. mWriteFile calls this before it makes a backup or opens
// the file, so a refused save leaves the disk as it was.
void ws_refuse_oversized_pixels(uint64_t bytes, const std::string& path) {
  if (bytes <= kSfbMaxBlockBytes) return;
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  char text[256];
  std::snprintf(text, sizeof text,
                "The image is too large to save: its pixels take %" PRIu64 " bytes (%.2f GiB), and a file holds at most %" PRIu64
                " bytes.\n",
                bytes, double(bytes) / kGiB, kSfbMaxBlockBytes);
  // The path is added outside the fixed buffer because its length has no bound here and snprintf
  // would cut it.
  throw CTLWorksetException((text + ("File: " + path + "\n")).c_str(), WS_ERR_GENERAL);
}

WsImageFileItem::WsImageFileItem(int32_t type, int16_t subtype, const Wsitem* model,
                                 uint32_t create_flags)
    : WsFileItem(type, subtype, model, create_flags) {}

WsImageFileItem::WsImageFileItem(int32_t type, int16_t subtype, const std::string& name,
                                 int channel, int version, int exposure, uint32_t create_flags)
    : WsFileItem(type, subtype, name, channel, version, exposure, create_flags) {}

WsImageFileItem::WsImageFileItem(int32_t type, int16_t subtype, const std::string& directory,
                                 const std::string& file_name, uint32_t create_flags)
    : WsFileItem(type, subtype, directory, file_name, create_flags) {}

WsImageFileItem::WsImageFileItem(const WsImageFileItem* other, uint32_t create_flags)
    : WsFileItem(other, create_flags) {
  // A field added to this class must be copied both here and in the constructor that takes a
  // version.
  if (!other) return;
  m_categoryA = other->m_categoryA;
  m_categoryB = other->m_categoryB;
}

WsImageFileItem::WsImageFileItem(const WsImageFileItem* other, int version, uint32_t create_flags)
    : WsFileItem(other, version, create_flags) {
  if (!other) return;
  m_categoryA = other->m_categoryA;
  m_categoryB = other->m_categoryB;
}

// Both calls stand here because they need the members of this class, which are gone by the time
// the base destructor runs.
WsImageFileItem::~WsImageFileItem() {
  mSettleMirror();
  mBeginDestruction();
}

// ---------------------------------------------------------------------------

void WsImageFileItem::mClearData() {
  // A deletion may change the children, so the scan starts again after each.
  for (bool again = true; again;) {
    again = false;
    for (int i = 0; i < mChildCount(); ++i) {
      Wsitem* c = mChildAt(i);
      if (c && (c->mGetFlagWord() & WS_SUBFILE)) {
        // The child must not be used after this, and the index may no longer fit the list; hence
        // the break and the new scan.
        ws_delete_item(c);
        again = true;
        break;
      }
    }
  }
  mRunTypeHooks();
}

void WsImageFileItem::mOpenFromStorage() {
  if (mStorageKind() == WS_STORE_FILE) mOpenFile(0);
}

// Hidden images and storage kinds other than file and database return without an error, so a
// normal return does not prove that something was written.
void WsImageFileItem::mSave() {
  if (mIsHiddenImage()) return;
  uint32_t kind = mStorageKind();
  if (kind == WS_STORE_FILE) mSaveToFile();
  else if (kind == WS_STORE_DATABASE) mSaveToDatabase();
}

void WsImageFileItem::mBeginBusy() {
  // The flag keeps cursor pushes and pops paired: repeated calls push once, and a single mEndBusy
  // undoes them. No nesting is counted.
  if (m_waitCursor) return;
  vgi_busy_cursor();
  m_waitCursor = true;
}

void WsImageFileItem::mEndBusy() {
  if (m_waitCursor) {
    vgi_pop_cursor();
    m_waitCursor = false;
  }
  // The message line is cleared even when no busy cursor was set.
  skel_clear_msg();
}

void WsImageFileItem::mResetChildStatistics() {
  for (int i = 0; i < mChildCount(); ++i)
    if (Wsitem* c = mChildAt(i)) c->mResetStatistics();
}

void WsImageFileItem::mLoadChildren() {
  for (int i = 0; i < mChildCount(); ++i)
    if (Wsitem* c = mChildAt(i)) c->mLoadData();
}

void WsImageFileItem::mImageChangedChildren() {
  for (int i = 0; i < mChildCount(); ++i)
    if (Wsitem* c = mChildAt(i)) c->mImageChanged();
}

void WsImageFileItem::mReadChildrenIntoMemory() {
  for (int i = 0; i < mChildCount(); ++i)
    if (Wsitem* c = mChildAt(i)) c->mReadIntoMemory();
}

void WsImageFileItem::mTellChildrenIdChanged(uint64_t old_id, uint64_t new_id) {
  if (old_id == new_id) return;
  for (int i = 0; i < mChildCount(); ++i)
    if (Wsitem* c = mChildAt(i)) c->mImageIdChanged(old_id, new_id);
}

// ---------------------------------------------------------------------------
// Reading

void WsImageFileItem::mOpenFile(int mode) {
  if (mGetDirectory().empty() || mGetFileName().empty()) return;
  mImageData();
  // Set before reading, because mGetSourcePath takes the path for error texts from the originals,
  // and mHasNameChanged later compares against them.
  mSetOriginalDirectory(mGetDirectory());
  mSetOriginalFileName(mGetFileName());
  mBeginBusy();
  try {
    mReadFile(mode);
  } catch (const CTLWorksetException& e) {
    // The busy state ends before the import starts, so an import that wants the cursor must set it
    // itself.
    mEndBusy();
    // Only a format error leads on to the import; a full disk, lack of memory or refused access
    // would not be cured by reading the file another way.
    if (e.code != WS_ERR_FORMAT) {
      mFreeImageData();
      throw;
    }
    // Not a stable file of the kind: one of the formats the kind imports.
    try {
      // An exception thrown inside a handler does not reach the handlers beside it, so the import
      // needs its own try block to free the image data.
      mImportForeign(mode);
    } catch (...) {
      mFreeImageData();
      throw;
    }
    return;
  } catch (...) {
    mFreeImageData();
    mEndBusy();
    throw;
  }
  mEndBusy();
}

void WsImageFileItem::mReadFile(int mode) {
  // Tells whether there is a handle to release: if mOpenForReading itself throws, there is none.
  // It is cleared before closing, so release cannot close twice.
  bool opened = false;
  auto release = [&] {
    if (!opened) return;
    opened = false;
    try {
      mReleaseFileHandle();
    } catch (...) {
      // Closing a file that was only read loses nothing.
    }
  };
  try {
    mOpenForReading(mode);
    opened = true;
    mReadHeader();
    mAfterReadHeader();
    mReadRegisteredRecords(mSubDocumentTable());
    WsAuditServices& audit = ws_audit_services();
    // A trail found changed outside the program has said so, and that the
    // file opens read-only: its changed blocks are what that alert is about.
    bool opens_read_only = false;
    if (AuditTrail* trail = audit.mNewTrail(this)) {
      // The trail is attached before it is read, so the handler below can drop it by attaching
      // null.
      mSetAuditTrail(trail);
      try {
        audit.mRead(trail, mFileHandle());
        if (audit.mLatestVersionSigned(trail)) m_flags |= WS_CFR_SIGNED;
        opens_read_only = audit.mOpensReadOnly(trail);
        if (opens_read_only) m_flags |= WS_READONLY;
      } catch (...) {
        // An unreadable trail is dropped; the document is read all the same.
        mSetAuditTrail(nullptr);
      }
    }
    // Checksums are checked only in the regulated mode, and not for a trail that has already made
    // the file read-only.
    if (app_flags_test(APP_CFR_MODE) && mIsRegulated() && !opens_read_only) mVerifyChecksums();
  } catch (const CTLSFileException& e) {
    release();
    throw ws_stable_file_failure(e, mGetSourcePath());
  } catch (...) {
    release();
    throw;
  }
  opened = false;
  // This close stands outside the try block, so unlike in release its failure reaches the caller.
  mReleaseFileHandle();
}

// mOpenFile takes a normal return as success, so a version that does import must throw when it
// cannot read the file.
void WsImageFileItem::mImportForeign(int) {}

// The result is always true and mReadFile ignores it; a mismatch can stop the opening only as an
// exception from the handle.
bool WsImageFileItem::mVerifyChecksums() {
  mFileHandle()->mVerifyChecksums();
  return true;
}

void WsImageFileItem::mSealFile() {
  SFB_Handle* file = mFileHandle();
  // The commit comes first, so the checksums are computed from the committed contents.
  file->mCommit();
  file->mComputeChecksums();
}

std::string WsImageFileItem::mGetChecksumText() {
  // Opens the file just for this text and releases the handle on both ways out; if the opening
  // throws, nothing is held yet.
  mOpenForReading(0);
  std::string text;
  try {
    text = mFileHandle()->mChecksumText();
  } catch (...) {
    mReleaseFileHandle();
    throw;
  }
  mReleaseFileHandle();
  return text;
}

// ---------------------------------------------------------------------------
// Writing

void WsImageFileItem::mWriteAuditTrail() {
  AuditTrail* trail = mGetAuditTrail();
  if (!trail) return;
  ws_audit_services().mWrite(trail, mFileHandle());
  // Reached only when mWrite did not throw, so a trail that failed to be written still counts as
  // unsaved.
  ws_audit_services().mMarkSaved(trail);
}

void WsImageFileItem::mWriteDataChildren(const WsRecordHookList& table) {
  SFB_Handle* file = mFileHandle();
  for (int i = 0; i < mChildCount(); ++i) {
    Wsitem* c = mChildAt(i);
    // File items below the image are documents of their own and are not written into its file.
    if (!c || dynamic_cast<WsFileItem*>(c)) continue;
    for (int k = 0; k < table.count; ++k)
      if (table.entries[k].type == c->mType()) {
        c->mWriteData(file, table.entries[k].record_a, table.entries[k].record_b);
        // The first entry for a type wins, so a child is written once even if the table lists its
        // type twice.
        break;
      }
  }
}

// Takes the same table as mWriteDataChildren, but runs after the file is closed and reaches only
// children that are data items.
void WsImageFileItem::mSettleDataChildren(const WsRecordHookList& table) {
  for (int i = 0; i < mChildCount(); ++i) {
    auto* c = dynamic_cast<WsDataItem*>(mChildAt(i));
    if (!c) continue;
    for (int k = 0; k < table.count; ++k)
      if (table.entries[k].type == c->mType()) {
        c->mAfterHostSaved();
        break;
      }
  }
}

// More than a query: it builds the file name anew and leaves WS_NAME_FMT or WS_DATA_FMT set. The
// bits are not cleared here, so one set earlier also answers true. Temporary and unsaved items
// have no earlier file to differ from and answer false.
bool WsImageFileItem::mHasNameChanged() {
  if (m_flags & (WS_TEMPORARY | WS_UNSAVED)) return false;
  mBuildFileName(false);
  std::string original = mGetOriginalFileName();
  // File names are told apart exactly: a change of case is a new name.
  if (!original.empty() && original != mGetFileName()) m_flags |= WS_NAME_FMT;
  if (mDataFormatChanged()) m_flags |= WS_DATA_FMT;
  return (m_flags & (WS_NAME_FMT | WS_DATA_FMT)) != 0;
}

void WsImageFileItem::mWriteFile() {
  // The name must be built before the checks, which need the final path.
  mBuildFileName(false);
  ws_refuse_oversized_pixels(mPixelBlockBytes(), mGetFullPath());
  bool name_changed = mHasNameChanged();
  mCheckFolderPermissions(name_changed);
  if ((m_flags & WS_UNSAVED) && !(m_flags & WS_NO_COLL_CHK)) mCheckTarget();
  mBeginBusy();
  try {
    if (name_changed) {
      // With a changed name the original is backed up. The other branch serves unsaved items, for
      // which mHasNameChanged returns false, and clears its flag only after the backup succeeded,
      // so a failed one is tried again at the next save.
      mBackupOriginal();
    } else if ((m_flags & WS_AUTO_BACKUP) && (m_flags & WS_UNSAVED)) {
      mWriteBackup();
      m_flags &= ~WS_AUTO_BACKUP;
    }
  } catch (...) {
    mEndBusy();
    throw;
  }
  try {
    mOpenForWriting(mFileHeaderText(), mFileRecordCount(), 0);
    mWriteRecords(true);
    // Within a transaction the file may still be put back: the pixels stay
    // until it is committed (its owner lets them go then).
    if (!file_transaction_active()) mDropPixels();
    // The order is fixed: the trail is sealed while the file is open, then mSealFile commits and
    // computes the checksums, then the signed status is set, and only then is the handle released.
    if (AuditTrail* trail = mGetAuditTrail()) ws_audit_services().mSeal(trail, mFileHandle());
    if (mIsRegulatedFile()) {
      mSealFile();
      AuditTrail* trail = mGetAuditTrail();
      if (trail && ws_audit_services().mLatestVersionSigned(trail)) mSetFileStatus(SFB_STATUS_SIGNED);
    }
    mReleaseFileHandle();
    mSettleDataChildren(mSubDocumentTable());
    // The original is retired only after the new file is closed, so a failed write never costs the
    // user the old one.
    mRetireOriginal();
    mAfterSave();
    mRedraw();
  } catch (...) {
    // Whatever was written goes: the file on disk stays as it was before
    // the save, whether the item was saved before or not.
    mReleaseWriteHandle();
    mEndBusy();
    throw;
  }
  mEndBusy();
}

void WsImageFileItem::mWriteRecords(bool with_pixels) {
  mWriteDataChildren(mSubDocumentTable());
  mWriteAuditTrail();
  // Without WS_HEADER_DUE the pixels are skipped too, even if WS_PIXELS_DUE is set; children and
  // audit trail are written in either case.
  if (!(m_flags & WS_HEADER_DUE)) return;
  mLockQuantities();
  try {
    mWriteHeader();
  } catch (...) {
    mUnlockQuantities();
    throw;
  }
  mUnlockQuantities();
  if (!with_pixels || !(m_flags & WS_PIXELS_DUE) || !mCarriesPixels() || !mPixelsPresent()) return;
  // The claim must be given back on both ways out, and so must the quantities lock above.
  mClaimPixels(0);
  try {
    mWritePixels();
  } catch (...) {
    mReleasePixels(0);
    throw;
  }
  mReleasePixels(0);
}

void WsImageFileItem::mSaveToFile() {
  try {
    mWriteFile();
  } catch (const CTLSFileException& e) {
    // Callers tell a full disk from other failures by the workset code.
    throw ws_stable_file_failure(e, mGetFullPath());
  }
}

void WsImageFileItem::mSaveAsNewVersion(bool audit) {
  // Version, image id and flags are kept for the handler below, which puts them back when any
  // later step fails.
  int old_version = m_version;
  uint64_t old_id = mGetImageId();
  uint32_t old_flags = m_flags;
  try {
    // Done while the item still carries the old version, since mSetVersion changes the number its
    // file name is built from.
    mReadIntoMemory();
    int v = old_version + 1;
    for (;;) {
      mSetVersion(v, true, false);
      std::string path = mGetFullPath();
      if (path.empty() || !file_exists(path.c_str())) break;
      // Goes on from the number the item now holds. From version 2 with a v3 file on disk, the
      // first pass finds v3 taken and the second settles on 4.
      v = m_version + 1;
    }
    mGetUniqueId(true, true);
    mMarkUnsaved(false);
    if (audit)
      mAuditEntry("Save As New Version", WS_AUDIT_CATEGORY_B,
                  {"Old version: v" + std::to_string(old_version),
                   "New version: v" + std::to_string(m_version)});
    mSave();
  } catch (...) {
    mSetVersion(old_version, false, false);
    mSetImageId(old_id);
    // Restored last, so that nothing the two setters did to the flags remains.
    m_flags = old_flags;
    app_commands().mAlert(ALERT_ERROR, "Unable to save new version.", nullptr, nullptr);
    throw;
  }
}

// The copy is named through a scratch TIFF item below the image, so that the
// Save As dialog and the overwrite checks see a TIFF document; the writer
// replaces an older file there only once the whole copy is written.
std::string WsImageFileItem::mSaveTiffCopy(bool ask) {
  auto* scratch = new WsFileItem(WS_KIND_TIFF_IMAGE, 0, mName(), mChannel(), mVersion(), mExposure(), 0);
  scratch->mAppendTo(this);
  // Deletes the scratch item on every way out, including an exception from the dialog or the
  // writer.
  struct DropScratch {
    WsFileItem* item;
    ~DropScratch() { ws_delete_item(item); }
  } drop{scratch};
  scratch->mSetStorageKind(WS_STORE_FILE);
  scratch->mSetDirectory(mGetDirectory());
  scratch->mBuildFileName(false);
  if (ask) scratch->mChooseTarget("Save TIFF As");
  // The path is copied because the scratch item is gone by the time the caller uses it.
  const std::string path = scratch->mGetFullPath();
  if (path.empty()) throw CTLException("Unable to write TIFF file.");
  // Declared after the guard and so destroyed before it: the access ends before the scratch item
  // is deleted.
  ImageAccess access(this);
  tiff_save_image_as(&access, path.c_str());
  return path;
}
void WsImageFileItem::mWriteJpegRendering(const std::string& path, int quality) {
  ImageAccess access(this);
  access.mSaveAsJpeg(path.c_str(), quality);
}

void WsImageFileItem::mWriteTiffRendering(const std::string& path, int bit_depth, int dpi) {
  ImageAccess access(this);
  // The server shows the rendering in place of the image: every pixel of
  // it, at the resolution the save-image panel's options give.
  access.mSaveAsTiff(path.c_str(), double(dpi), bit_depth, false);
}

// Returns the item that mReopenFile made, or null if there is none; this item stays and only lends
// its database identity.
Wsitem* WsImageFileItem::mReloadFromFile() {
  Wsitem* fresh = mReopenFile();
  if (fresh) fresh->mCopyDatabaseIdentity(this, true);
  return fresh;
}

namespace {
// Slot state flags read when a state follows its window.
constexpr uint32_t kImgSlotLocked = 0x1;
constexpr uint32_t kImgSlotZoomed = 0x8;
constexpr uint32_t kImgSlotFlags = 0x7f00;
}  // namespace

// Copies display settings from the window's slot into state and returns whether anything changed.
// A locked slot, or a window owned by a child or transform window, leaves state untouched.
bool WsImageFileItem::mTakeWindowState(ImgState* state, Gvrwin* window) {
  if (!state || !window) return false;
  const ImgState& slot = window->slots[window->mSlotOfItem(this)].state;
  if (slot.state & kImgSlotLocked) return false;
  const Gvrwin* owner = window->group ? window->group->owner : nullptr;
  // Without a group or owner the type is -1, which passes the exclusion and still lets contrast
  // and flags be taken.
  const int owner_type = owner ? owner->mType() : -1;
  if (owner_type == WT_CHILD || owner_type == WT_TRANSFORM_IMAGE || owner_type == WT_TRANSFORM)
    return false;
  bool changed = false;
  // A document owner can only have been read through the group, so window->group needs no further
  // test. The merge is for a window alone in its group and not zoomed.
  if (owner_type == WT_DOCUMENT && window->group->mCount() == 1 && !(slot.state & kImgSlotZoomed))
    changed |= state->mMergeOut(slot);
  if (slot.state & ImgState::FRACTIONS_SET) {
    // mMergeFractions stands first so that it runs in any case; behind the || it could be skipped.
    if (state->mMergeFractions(slot) || state->mincon != slot.mincon ||
        state->maxcon != slot.maxcon) {
      // The contrast limits are the fractions in pixel values.
      state->mincon = slot.mincon;
      state->maxcon = slot.maxcon;
      changed = true;
    }
    changed |= state->mMergeGamma(slot);
  }
  // The |= evaluates its right side even when changed is already true, so each merge takes place.
  changed |= state->mMergeFlags(slot, kImgSlotFlags);
  // Set only on a real change, so looking at an image without altering its display does not mark
  // it.
  if (changed) m_flags |= WS_MOD_LIGHT;
  return changed;
}
