// The pixel block of a gel image: claiming and releasing it, its own block
// in the large memory manager or a read-only view of the gel image file,
// loading it and turning an old file's pixels into the standard layout and
// byte order. Declared in workset/gel_image.h.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "platform/file_mapping.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "workset/gel_images/gel_image.h"
#include "workset/services/scan_services.h"
#include "workset/items/open_errors.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kGimPixTag = "HA";
constexpr std::size_t kGimAuxNameChars = 64;

// Busy cursor and a message for the length of a conversion.
struct GimConverting {
  explicit GimConverting(const char* text) {
    vgi_busy_cursor();
    skel_msg(text);
  }
  ~GimConverting() {
    skel_clear_msg();
    gfx_pop_cursor();
  }
};

std::size_t gim_pixel_count(const GelImage* g) { return std::size_t(g->h.nxpix) * std::size_t(g->h.nypix); }

void gim_swap_all(uint16_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = uint16_t((p[i] >> 8) | (p[i] << 8));
}

}  // namespace

int GelImage::mAllocPixels() {
  if (pixels || (storage_flags & GIM_STORE_MAPPED)) {
    dbg_printf("%s(): pointer not nil\n", "GelImage::mAllocPixels");
    return -1;
  }
  const std::size_t bytes = gim_pixel_count(this) * 2;
  if (h.nxpix <= 0 || h.nypix <= 0) return -1;
  if (block) {
    qvb_free(block);
    block = nullptr;
  }
  char aux[kGimAuxNameChars + 1];
  if (item) std::snprintf(aux, sizeof aux, "%s", item->mName().c_str());
  else std::snprintf(aux, sizeof aux, "gim_0x%x", unsigned(reinterpret_cast<uintptr_t>(this)));
  void* p = qvm_alloc("gimdata", aux, bytes);
  if (!p) return -1;
  pixels = static_cast<uint16_t*>(p);
  claims = 1;
  storage_flags |= GIM_STORE_OWN_BLOCK | GIM_STORE_KEEP;
  block = qvb_handle(p);
  if (block) qvb_set_discardable(block, 0);
  return 0;
}

int gim_alloc_pixels(GelImage* g) { return g ? g->mAllocPixels() : -1; }

int GelImage::mClaimPixels(bool private_copy) {
  const bool standard = h.data_fmt == GIM_FMT_STANDARD && h.endian == GIM_ENDIAN_LITTLE;
  bool copy = standard ? private_copy : true;
  const bool swap = h.endian != GIM_ENDIAN_LITTLE && h.endian != GIM_ENDIAN_UNKNOWN;
  const bool sfb = item && item->mHasFlags(WS_USES_SFB, false);
  if (!sfb) copy = true;
  if (storage_flags & GIM_STORE_MAPPED) {
    if (!copy) {
      pixels = reinterpret_cast<uint16_t*>(view + view_offset);
      ++claims;
      return 0;
    }
    // Others read the view: ending it would pull the pixels away from them.
    if (claims > 0) return -1;
    mUnmapPixels();
  }
  if (pixels) {
    ++claims;
    return 0;
  }
  if (sfb && !copy && !(storage_flags & GIM_STORE_OWN_BLOCK)) {
    const int mapped = mMapPixels();
    if (mapped < 0) return -1;
    if (mapped == 0) {
      ++claims;
      return 0;
    }
    // The block cannot be viewed in place: read a copy of it below.
  }
  if (block) {
    qvm_set_error_code(QVM_OK);
    if (void* p = qvb_reclaim(block)) {
      pixels = static_cast<uint16_t*>(p);
      ++claims;
      return 0;
    }
    if (qvm_error_code() != QVM_OK) return -1;
    // Dropped while released: read again from the file.
    qvb_free(block);
    block = nullptr;
  }
  if (mLoadPixels(sfb && !(conversion_flags & GIM_FROM_TEXT_HEADER), swap) != 0) return -1;
  if (!pixels) return -1;
  // The allocation counted this claim.
  if (h.max_pix == 0) h.max_pix = uint16_t(gim_max_pixel(this));
  if (h.sat_den == 0) h.sat_den = h.max_pix;
  return 0;
}

int GelImage::mReleasePixels(bool changed, bool notify) {
  if (claims >= 2) {
    --claims;
    if (changed && notify) mMarkPixelsChanged();
    return 0;
  }
  claims = 0;
  if (storage_flags & GIM_STORE_MAPPED) {
    mUnmapPixels();
    return 0;
  }
  if (!pixels) return 0;
  block = qvm_release(pixels, changed ? 1 : 0);
  pixels = nullptr;
  if (changed && notify) mMarkPixelsChanged();
  const bool unchanged = !changed && !pixels_changed && item &&
                         !item->mHasFlags(WS_MODIFICATION_BITS, true) && !(storage_flags & GIM_STORE_KEEP);
  if (block) qvb_set_discardable(block, unchanged ? 1 : 0);
  return 0;
}

void GelImage::mFreePixels() {
  if (storage_flags & GIM_STORE_MAPPED) mUnmapPixels();
  else if (pixels) qvm_free(pixels);
  else if (block) qvb_free(block);
  pixels = nullptr;
  block = nullptr;
  view = nullptr;
  storage_flags = 0;
  conversion_flags &= GIM_FROM_TEXT_HEADER;
  claims = 0;
}

int GelImage::mMapPixels() {
  if (!item) return -1;
  bool opened = false;
  SFB_BlockLock lock;
  try {
    item->mOpenForReading(0);
    opened = true;
    SFB_Handle* handle = item->mFileHandle();
    if (!handle) throw CTLException(kGimPixTag);
    lock = SFB_BlockLock(handle, handle->mLockBlock(GIM_BLOCK_PIXELS, 0, false));
    const std::size_t bytes = gim_pixel_count(this) * 2;
    if (lock->length < bytes) throw CTLSFileException(SFB_ERR_END_OF_FILE, handle->m_fileName.c_str());
    if (lock->offset % alignof(uint16_t) != 0) {
      // Files written before the pixels were placed on an even offset.
      lock.unlock(false);
      opened = false;
      item->mReleaseFileHandle();
      return 1;
    }
    view = static_cast<uint8_t*>(handle->mMapFile(std::size_t(lock->offset) + bytes, false));
    view_offset = long(lock->offset);
    pixels = reinterpret_cast<uint16_t*>(view + view_offset);
    storage_flags |= GIM_STORE_MAPPED;
    lock.unlock(false);
    opened = false;
    item->mReleaseFileHandle();
  } catch (const CTLException& e) {
    lock.unlock(false);
    if (opened) {
      try {
        item->mReleaseFileHandle();
      } catch (...) {
      }
    }
    ws_show_open_error(e.text());
    return -1;
  }
  return 0;
}

void GelImage::mUnmapPixels() {
  if (view) plat::unmapFile(view);
  view = nullptr;
  pixels = nullptr;
  storage_flags &= ~GIM_STORE_MAPPED;
}

void gim_unmap_if_unclaimed(GelImage* g) {
  if (g && (g->storage_flags & GIM_STORE_MAPPED) && g->claims <= 0) g->mUnmapPixels();
}

int GelImage::mLoadPixels(bool stable_file_backed, bool swap) {
  if (!item) return -1;
  try {
    if (stable_file_backed) {
      mReadStablePixels();
    } else {
      std::string path = item->mGetFullPath();
      if (path.size() > 260) path.resize(260);
      mReadTextPixels(path.c_str());
    }
    // The file holds these pixels: unchanged, the block may be dropped.
    storage_flags &= ~GIM_STORE_KEEP;
    if (h.data_fmt != GIM_FMT_STANDARD) mConvertLayout();
    if (h.endian == GIM_ENDIAN_UNKNOWN) gim_guess_byte_order(this);
    else if (swap) gim_swap_bytes(this);
  } catch (const CTLException& e) {
    mFreePixels();
    ws_show_open_error(e.text());
    return -1;
  } catch (...) {
    mFreePixels();
    ws_show_open_error(nullptr);
    return -1;
  }
  return 0;
}

void GelImage::mReadStablePixels() {
  if (!item) throw CTLException(kGimPixTag);
  if (mAllocPixels() != 0) throw CTLSFileException(SFB_ERR_NO_MEMORY);
  vgi_busy_cursor();
  try {
    item->mOpenForReading(0);
    try {
      gim_read_pixels(this, item->mFileHandle());
    } catch (...) {
      item->mReleaseFileHandle();
      throw;
    }
    item->mReleaseFileHandle();
  } catch (...) {
    mFreePixels();
    gfx_pop_cursor();
    throw;
  }
  gfx_pop_cursor();
}

void GelImage::mConvertLayout() {
  GimConverting busy("Converting image format.");
  WsImagingServices& imaging = ws_imaging_services();
  const int r = h.data_fmt == GIM_FMT_ROWS_REVERSED ? imaging.mReverseRows(pixels, 2, h.nxpix, h.nypix)
                                                    : imaging.mTransposeColumns(pixels, 2, h.nxpix, h.nypix);
  if (r != 0) throw CTLException("Unable to convert the pixel layout of the gel image.");
  conversion_flags |= GIM_CONVERTED;
  h.data_fmt = GIM_FMT_STANDARD;
  if (item) item->mSetFlags(WS_DATA_FMT);
}

// Every pixel is kept: an old file's corners hold image data like any other
// place (older readers cleared four 3 x 3 corner blocks here).
void gim_swap_bytes(GelImage* g) {
  if (!g) return;
  GimConverting busy("Converting image data endian.");
  if (g->pixels) gim_swap_all(g->pixels, gim_pixel_count(g));
  g->conversion_flags |= GIM_CONVERTED;
  g->h.endian = GIM_ENDIAN_LITTLE;
  if (g->item) g->item->mSetFlags(WS_DATA_FMT);
}

// Densities cluster at the low end of the scale: of the two byte orders the
// one with the lower mean is taken to be the right one.
void gim_guess_byte_order(GelImage* g) {
  if (!g) return;
  GimConverting busy("Converting image data endian.");
  if (g->pixels) {
    const int before = gim_mean_pixel(g);
    gim_swap_all(g->pixels, gim_pixel_count(g));
    const int after = gim_mean_pixel(g);
    if (after > before) gim_swap_all(g->pixels, gim_pixel_count(g));
    else g->conversion_flags |= GIM_CONVERTED;
  }
  g->h.endian = GIM_ENDIAN_LITTLE;
  if (g->item) g->item->mSetFlags(WS_DATA_FMT);
}

void GelImage::mAfterLoad() {
  gim_compute_geometry(this);
  if (!mHasDescription()) {
    const std::string comments(h.comments, strnlen(h.comments, kGimCommentChars));
    bool blank = true;
    for (char c : comments) blank = blank && (c == ' ' || c == '\t');
    if (!blank) {
      if (h.desc) sm_free(h.desc, kGimPixTag);
      h.desc = nullptr;
      sm_strdup(&h.desc, comments.c_str(), kGimPixTag);
    }
  }
  if (h.m_gimId == 0) mGetId(true, true);
}
