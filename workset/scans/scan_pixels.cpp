// The pixel block of a scan: claiming and releasing it, its own block in the
// large memory manager or a read-only view of the scan file, loading it from
// the file and turning it into the standard layout and byte order.
// Declared in workset/scan_image.h.
#include <cstdio>
#include <cstring>

#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "platform/file_mapping.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "workset/scans/scan_image.h"
#include "workset/services/scan_services.h"
#include "workset/items/open_errors.h"
#include "workset/items/wsitem.h"

namespace {

// Maximum length of the auxiliary name taken from the owner.
constexpr std::size_t kAuxNameChars = 63;

// Busy cursor and a message for the length of a conversion.
struct Converting {
  explicit Converting(const char* text) {
    vgi_busy_cursor();
    skel_msg(text);
  }
  // Runs also when the conversion throws, so neither the message nor the busy cursor outlasts it.
  ~Converting() {
    skel_clear_msg();
    gfx_pop_cursor();
  }
};

bool uses_stable_file(const Wsitem* owner) { return owner && (owner->mGetFlagWord() & WS_USES_SFB); }

}  // namespace

// Tries the cheapest source first: the standing view, the block in memory, a new view, the
// released block, and last a load from the file. A return of 0 means one claim more, to be given
// back through mReleasePixels; -1 leaves the claims as they were or, after a failed load, at zero.
int ScanImage::mClaimPixels(bool for_writing) {
  const bool sfb = uses_stable_file(owner);
  const bool swap = h.bytes_per_pix == 2 && h.m_endian != 0;
  // A view shows the bytes of the file as they lie there and is read-only. Writing, another layout
  // or swapped bytes therefore need a block: a 16-bit scan with m_endian 1 is never viewed in
  // place.
  const bool private_copy = for_writing || h.data_fmt != SCN_FMT_STANDARD || swap || !sfb;
  if (storage_flags & SCN_STORE_MAPPED) {
    if (!private_copy) {
      uint8_t* p = view + pixel_offset;
      if (h.bytes_per_pix == 2) pix16 = reinterpret_cast<uint16_t*>(p);
      else pix8 = p;
      ++pixel_claims;
      return 0;
    }
    // Others read the view: ending it would pull the pixels away from them.
    if (pixel_claims > 0) return -1;
    mUnmap();
  }
  if (mPixels()) {
    ++pixel_claims;
    return 0;
  }
  // Once the scan has had a block of its own, that block may differ from the file, so no view may
  // take its place until mFreePixels clears the flag.
  if (sfb && !private_copy && !(storage_flags & SCN_STORE_OWN_BLOCK)) {
    const int mapped = mMapFromFile();
    if (mapped < 0) return -1;
    if (mapped == 0) {
      ++pixel_claims;
      return 0;
    }
    // The block cannot be viewed in place: read a copy of it below.
  }
  if (pix_desc) {
    // Cleared first, so that a null from qvb_reclaim can be told apart: with QVM_OK still set the
    // block was discarded and can be loaded anew, with another code the claim fails.
    qvm_set_error_code(QVM_OK);
    if (void* p = qvb_reclaim(pix_desc)) {
      if (h.bytes_per_pix == 2) pix16 = static_cast<uint16_t*>(p);
      else pix8 = static_cast<uint8_t*>(p);
      ++pixel_claims;
      return 0;
    }
    if (qvm_error_code() != QVM_OK) return -1;
    // Dropped while released: read again from the file.
    qvb_free(pix_desc);
    pix_desc = nullptr;
  }
  // No claim is counted here because mAllocPixels, called by the load, sets the count to 1.
  if (mLoadPixels(!(conversion_flags & SCN_FROM_TEXT_HEADER), swap) != 0) return -1;
  return mPixels() ? 0 : -1;
}

// While other claims remain only the count drops. The last release ends a view, or hands the block
// to the memory manager and keeps pix_desc, through which mClaimPixels gets it back. Pointers to
// the pixels are invalid after that.
int ScanImage::mReleasePixels(bool changed, bool mark) {
  if (pixel_claims >= 2) {
    --pixel_claims;
    if (changed && mark) mMarkDataChanged();
    return 0;
  }
  pixel_claims = 0;
  if (storage_flags & SCN_STORE_MAPPED) {
    mUnmap();
    return 0;
  }
  void* p = mPixels();
  if (!p) return 0;
  pix_desc = qvm_release(p, changed ? 1 : 0);
  pix8 = nullptr;
  pix16 = nullptr;
  if (changed && mark) {
    data_changed = true;
    mTouchLastUse();
  }
  // The manager may discard the block only if the file can supply the same pixels again: no change
  // now or earlier, an unmodified owner, and SCN_STORE_KEEP cleared by mLoadPixels.
  const bool unchanged = !changed && !data_changed && owner && !owner->mIsModified() &&
                         !(storage_flags & SCN_STORE_KEEP);
  if (pix_desc) qvb_set_discardable(pix_desc, unchanged ? 1 : 0);
  return 0;
}

// Refuses while pixels are in memory or viewed; a block that was released is freed and its
// contents are lost. On success the caller holds the one claim.
int ScanImage::mAllocPixels() {
  if (mPixels() || (storage_flags & SCN_STORE_MAPPED)) return -1;
  const int64_t bytes = scn_pixel_bytes(this);
  if (bytes <= 0) return -1;
  if (pix_desc) {
    qvb_free(pix_desc);
    pix_desc = nullptr;
  }
  char aux[kAuxNameChars + 1];
  if (owner) std::snprintf(aux, sizeof aux, "%s", owner->mName().c_str());
  else std::snprintf(aux, sizeof aux, "scn@0x%x", unsigned(reinterpret_cast<uintptr_t>(this)));
  void* p = qvm_alloc(h.bytes_per_pix == 2 ? "Scndata16" : "Scndata8", aux, std::size_t(bytes));
  if (!p) return -1;
  if (h.bytes_per_pix == 2) pix16 = static_cast<uint16_t*>(p);
  else pix8 = static_cast<uint8_t*>(p);
  // Until mLoadPixels says otherwise the contents exist nowhere else, so the block must be kept.
  storage_flags |= SCN_STORE_OWN_BLOCK | SCN_STORE_KEEP;
  pix_desc = qvb_handle(p);
  if (pix_desc) qvb_set_discardable(pix_desc, 0);
  pixel_claims = 1;
  return 0;
}

int scn_alloc_pixels(ScanImage* scan) { return scan ? scan->mAllocPixels() : -1; }

// Frees the pixels in whichever form they exist, whatever the claims. All flags go too, so the
// next mClaimPixels may view the file again.
void ScanImage::mFreePixels() {
  if (storage_flags & SCN_STORE_MAPPED) {
    mUnmap();
  } else if (void* p = mPixels()) {
    qvm_free(p);
  } else if (pix_desc) {
    qvb_free(pix_desc);
  }
  pix_desc = nullptr;
  pix8 = nullptr;
  pix16 = nullptr;
  storage_flags = 0;
  conversion_flags = 0;
  pixel_claims = 0;
}

// Returns 0 with the view in place, 1 when the pixels need a copy instead, and -1 on failure,
// which is shown to the user unless there is no owner. Counting the claim is left to the caller.
int ScanImage::mMapFromFile() {
  if (!owner) return -1;
  bool opened = false;
  SFB_BlockLock block;
  try {
    owner->mOpenForReading(0);
    opened = true;
    SFB_Handle* handle = owner->mFileHandle();
    if (!handle) throw CTLException("HA");
    block = SFB_BlockLock(handle, handle->mLockBlock(SCN_BLOCK_PIXELS, 0, false));
    const int64_t bytes = scn_pixel_bytes(this);
    // A block shorter than the header's sizes demand would let readers run past the pixels.
    if (int64_t(block->length) < bytes) throw CTLSFileException(SFB_ERR_END_OF_FILE);
    if (h.bytes_per_pix == 2 && block->offset % alignof(uint16_t) != 0) {
      // 16-bit pixels at an odd place in the file cannot be read in place.
      block.unlock(false);
      // Cleared before the release, so that the handler below does not release a second time if
      // the release itself throws.
      opened = false;
      owner->mReleaseFileHandle();
      return 1;
    }
    // The view starts at the beginning of the file, not at the pixels: with an offset of 1000 and
    // 5000 bytes of pixels, 6000 bytes are mapped and the pixels begin at view + 1000.
    const std::size_t size = std::size_t(block->offset) + std::size_t(bytes);
    view = static_cast<uint8_t*>(handle->mMapFile(size, false));
    pixel_offset = long(block->offset);
    uint8_t* p = view + pixel_offset;
    if (h.bytes_per_pix == 2) pix16 = reinterpret_cast<uint16_t*>(p);
    else pix8 = p;
    storage_flags |= SCN_STORE_MAPPED;
    block.unlock(false);
    opened = false;
    owner->mReleaseFileHandle();
  } catch (const CTLException& e) {
    block.unlock(false);
    if (opened) {
      try {
        owner->mReleaseFileHandle();
      } catch (...) {
      }
    }
    ws_show_open_error(e.text());
    return -1;
  }
  return 0;
}

// Leaves pixel_claims alone; callers make sure that nobody still reads the view, since both pixel
// pointers point into it.
void ScanImage::mUnmap() {
  if (view) plat::unmapFile(view);
  view = nullptr;
  pix8 = nullptr;
  pix16 = nullptr;
  storage_flags &= ~SCN_STORE_MAPPED;
}

void scn_unmap_if_unclaimed(ScanImage* scan) {
  if (scan && (scan->storage_flags & SCN_STORE_MAPPED) && scan->pixel_claims == 0) scan->mUnmap();
}

// Allocates, reads, then brings the pixels to standard layout and byte order. If a step throws,
// the block is freed, the error is shown and the result is -1.
int ScanImage::mLoadPixels(bool from_stable_file, bool swap_bytes) {
  if (!owner) return -1;
  const int kept = conversion_flags & SCN_FROM_TEXT_HEADER;
  try {
    if (mAllocPixels() != 0) throw CTLSFileException(SFB_ERR_NO_MEMORY);
    // The file holds these pixels: unchanged, the block may be dropped.
    storage_flags &= ~SCN_STORE_KEEP;
    if (from_stable_file) mReadPixelsFromFile();
    else mReadPixelsFromRawFile(owner->mGetFullPath().c_str());
    if (h.data_fmt != SCN_FMT_STANDARD) mConvertLayout();
    if (swap_bytes) mSwapBytes();
  } catch (const CTLException& e) {
    mFreePixels();
    // mFreePixels wiped this flag; without it the next claim would try the stable file reader on a
    // file that needs the raw one.
    conversion_flags |= kept;
    ws_show_open_error(e.text());
    return -1;
  }
  return 0;
}

void ScanImage::mReadPixelsFromFile() {
  owner->mOpenForReading(0);
  try {
    mReadPixels(owner->mFileHandle());
  } catch (...) {
    owner->mReleaseFileHandle();
    throw;
  }
  owner->mReleaseFileHandle();
}

void ScanImage::mReadPixelsFromRawFile(const char* path) {
  if (mReadRawPixels(path) != 0)
    throw CTLSFileException(file_error ? file_error : SFB_ERR_END_OF_FILE, path);
}

// Called only for a layout that is not standard; whatever is not SCN_FMT_ROWS_REVERSED is taken as
// stored by columns.
void ScanImage::mConvertLayout() {
  Converting busy("Converting image format.");
  WsImagingServices& imaging = ws_imaging_services();
  void* p = mPixels();
  const int bpp = h.bytes_per_pix == 2 ? 2 : 1;
  int r = h.data_fmt == SCN_FMT_ROWS_REVERSED ? imaging.mReverseRows(p, bpp, h.nxpix, h.nypix)
                                              : imaging.mTransposeColumns(p, bpp, h.nxpix, h.nypix);
  if (r != 0) throw CTLException("Unable to convert the pixel layout of the scan.");
  // Set only after success, and it keeps a later load from converting again.
  h.data_fmt = SCN_FMT_STANDARD;
  conversion_flags |= SCN_CONVERTED;
  if (owner) owner->mSetFlags(WS_DATA_FMT);
}

void ScanImage::mSwapBytes() {
  Converting busy("Converting image data endian.");
  if (pix16) {
    const std::size_t n = std::size_t(h.nxpix) * h.nypix;
    // Exchanges the two bytes of each pixel: 0x1234 becomes 0x3412.
    for (std::size_t i = 0; i < n; ++i) pix16[i] = uint16_t((pix16[i] >> 8) | (pix16[i] << 8));
  }
  conversion_flags |= SCN_CONVERTED;
  // The header must now describe the pixels in memory; otherwise the next claim would ask for
  // another swap.
  h.m_endian = 0;
  if (owner) owner->mSetFlags(WS_DATA_FMT);
}
