// The gel image record: its dictionary, construction, identity, texts,
// geometry, values, the stable form and the header taken from a scan.
// Declared in workset/gel_image.h.
#include "workset/gel_images/gel_image.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "foundation/coordinate_records.h"
#include "foundation/exceptions.h"
#include "foundation/name_tables.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_records.h"
#include "foundation/text_utils.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/windows/event_polling.h"
#include "workset/scans/scan_image.h"
#include "workset/services/scan_services.h"
#include "workset/items/image_file_item.h"
#include "workset/items/wsitem.h"

namespace {

// Keeps a gel image's header consistent through construction, writing and reading, and answers for
// its geometry, values and units. One dictionary drives both directions: the header is written
// from the image and read straight back into it, while separately allocated pieces pass through a
// read context that settles who owns them. Pixels travel as a raw block of their own, so the
// header must be read and pixel memory obtained before they are loaded. Geometry is derived from
// the counts and the size in millimetres, and must be recomputed when these change.
constexpr const char* kGimTag = "HA";
// The header is read into the gel image itself, whose run-time part must
// survive the read; the description is a pointer field.
constexpr uint16_t kGimConstructed = SF_REC_CONSTRUCTED;
constexpr uint16_t kGimDictVersion = 1000;

// The member's spelling becomes the field name in the dictionary that is written to files, so
// renaming a member changes the stored description too.
#define GF(id, kind, type, member, ...) sf_field(id, kind, offsetof(type, member), #member, ##__VA_ARGS__)

// The dictionary points into arrays of the same object, so the object must stay where it was
// built; a copy would still point at the first one.
struct GimDictionary {
  Field calib[kGimCalibFields] = {
      GF(1, SF_sshort, GimCalibInfo, calfmt),
      GF(2, SF_sshort, GimCalibInfo, dettyp),
      GF(3, SF_sshort, GimCalibInfo, isotop),
      GF(4, SF_slong, GimCalibInfo, gel_run_date),
      GF(5, SF_slong, GimCalibInfo, cnts_loaded),
      GF(6, SF_sbyte, GimCalibInfo, calrec_name, kGimCalNameChars),
      GF(7, SF_sshort, GimCalibInfo, units),
      GF(8, SF_sbyte, GimCalibInfo, units_text, kGimCalNameChars),
  };
  // The offsets come from offsetof, so the list need not follow the order of the struct: max_pix
  // is entry 27 here but sits beside pix_at_max_OD in memory. Identifiers 28 and 29 are skipped,
  // which makes 28 entries although the last identifier is 30.
  Field header[kGimHeaderFields] = {
      GF(1, SF_float, GimHeader, filevers),
      GF(2, SF_sbyte, GimHeader, scanner, kGimScannerChars),
      GF(3, SF_sbyte, GimHeader, comments, kGimCommentChars),
      GF(4, SF_string, GimHeader, desc),
      GF(5, SF_sshort, GimHeader, seq_num),
      GF(6, SF_sshort, GimHeader, pH_orient),
      GF(7, SF_sshort, GimHeader, Mr_orient),
      GF(8, SF_slong, GimHeader, nxpix),
      GF(9, SF_slong, GimHeader, nypix),
      GF(10, SF_sshort, GimHeader, endian),
      GF(11, SF_sshort, GimHeader, data_fmt),
      GF(12, SF_float, GimHeader, max_OD),
      GF(13, SF_ushort, GimHeader, pix_at_max_OD),
      GF(14, SF_float, GimHeader, img_size_x),
      GF(15, SF_float, GimHeader, img_size_y),
      GF(16, SF_float, GimHeader, hgt_to_den),
      GF(17, SF_ushort, GimHeader, bkg_den),
      GF(18, SF_ushort, GimHeader, sat_den),
      GF(19, SF_slong, GimHeader, mrgcnt),
      GF(20, SF_slong, GimHeader, mrgxpos, kGimMerges),
      GF(21, SF_slong, GimHeader, mrgseqs, kGimMerges),
      GF(22, SF_ushort, GimHeader, mrgminden, kGimMerges),
      GF(23, SF_ushort, GimHeader, mrgmaxden, kGimMerges),
      GF(24, SF_float, GimHeader, mrgxpolen, kGimMerges),
      GF(25, GIM_REC_CALIB, GimHeader, cal),
      GF(26, 106, GimHeader, imgstate),
      GF(27, SF_ushort, GimHeader, max_pix),
      GF(30, SF_slong_8, GimHeader, m_gimId),
  };
  Record records[5];
  Dictionary dict;

  GimDictionary() {
    records[0] = sf_record(GIM_REC_HEADER, "GIM Header", sizeof(GimHeader), header,
                           kGimHeaderFields, kGimDictVersion, kGimConstructed);
    records[1] = sf_record(GIM_REC_CALIB, "GIM Calib Info", sizeof(GimCalibInfo), calib,
                           kGimCalibFields);
    // These three are described elsewhere; their descriptions are copied in by value, so one
    // dictionary carries all five records.
    records[2] = *sf_record_type<Imgloc>();
    records[3] = *sf_record_type<Imgbox>();
    records[4] = *ImgState::mRecordType();
    dict.type = GIM_DICTIONARY;
    dict.version = kGimDictVersion;
    dict.nrecs = uint16_t(std::size(records));
    dict.records = records;
    dict.name = "Gel Image Description";
    // Comes last because the check needs the record list and its count in place.
    sf_check_dictionary(&dict);
  }
};

#undef GF

// What a header read gave out: the root goes into the gel image, the one
// text it may point at is kept, anything else is freed.
struct GimReadContext {
  GelImage* image = nullptr;
  bool root_given = false;
  std::vector<void*> pieces;

  // Must run once after every read, failed or not. With keep false the description is not looked
  // at, so each piece is freed and h.desc ends null.
  void settle(bool keep) {
    char* desc = keep ? image->h.desc : nullptr;
    bool kept = false;
    for (void* p : pieces) {
      if (desc && p == desc && !kept) kept = true;
      else sm_free(p, kGimTag);
    }
    pieces.clear();
    // A pointer that matches none of the pieces was not allocated by this read; clearing it keeps
    // the destructor from freeing it.
    if (!kept) image->h.desc = nullptr;
  }
};

// The allocation callback of mReadRecords. The header gets no memory of its own but the image's h,
// once and only at the exact size; a second header or another size gets null. Other requests are
// zeroed and noted in pieces so that settle can find them.
void* gim_record_alloc(uint32_t bytes, int type, sf_statistics*, void* user) {
  auto* c = static_cast<GimReadContext*>(user);
  if (type == GIM_REC_HEADER) {
    if (c->root_given || bytes != sizeof(GimHeader)) return nullptr;
    c->root_given = true;
    return &c->image->h;
  }
  // A request for no bytes still gets one, so null here means only that memory ran out.
  void* p = sm_calloc(bytes ? bytes : 1, 1, kGimTag);
  if (p) c->pieces.push_back(p);
  return p;
}

// Frees the old text before copying the new one, so text must not point into the present field. A
// null text just empties the field.
void gim_replace_text(char** field, const char* text) {
  if (*field) sm_free(*field, kGimTag);
  *field = nullptr;
  if (text) sm_strdup(field, text, kGimTag);
}

}  // namespace

// Built on the first call and shared from then on; callers get the same pointer each time and do
// not own it.
Dictionary* gim_dictionary() {
  static GimDictionary d;
  return &d.dict;
}

// ---------------------------------------------------------------------------
// Construction and identity

GelImage::GelImage(int nxpix, int nypix, float width_mm, float height_mm) {
  h.filevers = kGimNewVersion;
  h.data_fmt = GIM_FMT_STANDARD;
  h.endian = GIM_ENDIAN_UNKNOWN;
  h.nxpix = nxpix;
  h.nypix = nypix;
  h.img_size_x = width_mm;
  h.img_size_y = height_mm;
  h.imgstate.mReset();
  if (nxpix > 0 && nypix > 0) gim_compute_geometry(this);
  // Every new image gets a fresh identifier. Without notification, construction leaves
  // header_changed false.
  mGetId(true, false);
}

GelImage::GelImage(const GelImage& other) : h(other.h) {
  // The member-wise copy of h has brought along the other image's pointer. It must be cleared
  // before gim_replace_text, which would otherwise free a text that the other image still owns.
  h.desc = nullptr;
  if (other.h.desc) gim_replace_text(&h.desc, other.h.desc);
  dx = other.dx;
  dy = other.dy;
  x0 = other.x0;
  y0 = other.y0;
  x1 = other.x1;
  y1 = other.y1;
}

GelImage::~GelImage() {
  mCloseFile();
  // Only an image that is both claimed and mapped is unmapped here; the rest goes through
  // mFreePixels.
  if (claims <= 0 || !(storage_flags & GIM_STORE_MAPPED)) mFreePixels();
  else mUnmapPixels();
  gim_replace_text(&h.desc, nullptr);
  // The back pointer is dropped first, and the item is cleared only if it still names this image,
  // so an item that has meanwhile taken another one keeps it.
  if (item) {
    Wsitem* owner = item;
    item = nullptr;
    if (owner->mGetGelImage() == this) owner->mSetGelImage(nullptr);
  }
}

void GelImage::mInitRunTime() {
  claims = 0;
  block = nullptr;
  view = nullptr;
  storage_flags = 0;
  conversion_flags = 0;
  header_changed = pixels_changed = false;
}

// Zero stands for no identifier, so the first request creates one even when renew is false.
int64_t GelImage::mGetId(bool renew, bool notify) {
  if (renew || h.m_gimId == 0) {
    h.m_gimId = int64_t(skel_unique_id());
    if (notify) mMarkHeaderChanged();
  }
  return h.m_gimId;
}

void GelImage::mMarkHeaderChanged() {
  header_changed = true;
  if (item) item->mMarkChanged(false);
}

// Data changes set WS_MOD_DATA on the item besides the general mark, which is how they differ from
// header changes there.
void GelImage::mMarkPixelsChanged() {
  pixels_changed = true;
  if (item) {
    item->mSetFlags(WS_MOD_DATA);
    item->mMarkChanged(false);
  }
}

void GelImage::mClearChanged() { header_changed = pixels_changed = false; }

bool GelImage::mHasDescription() const { return h.desc && !str_blank(h.desc); }

std::string GelImage::mGetDescription() const { return mHasDescription() ? h.desc : ""; }

void GelImage::mSetDescription(const char* text) {
  // Null and an empty text count as different, although mHasDescription is false for both. An
  // equal text returns early and leaves no change mark.
  const bool same = (!text && !h.desc) || (text && h.desc && std::strcmp(text, h.desc) == 0);
  if (same) return;
  gim_replace_text(&h.desc, text);
  mMarkHeaderChanged();
}

// ---------------------------------------------------------------------------
// Geometry

int gim_compute_geometry(GelImage* g) {
  if (!g || g->h.nxpix <= 0 || g->h.nypix <= 0) return -1;
  g->dx = float(g->h.img_size_x * 10.0 / g->h.nxpix);
  g->dy = float(g->h.img_size_y * 10.0 / g->h.nypix);
  g->x0 = g->dx / 2;
  g->y0 = g->dy / 2;
  g->x1 = float((g->h.nxpix - 0.5) * g->dx);
  g->y1 = float((g->h.nypix - 0.5) * g->dy);
  return 0;
}

void GelImage::mPixelToReal(int ix, int iy, float* x, float* y) const {
  *x = float(ix * double(dx) + x0);
  *y = float(iy * double(dy) + y0);
}

// Both axes are worked out and both results written before the test, so the outputs are set even
// when -1 is returned.
int GelImage::mRealToPixel(float x, float y, int* ix, int* iy) const {
  int a = 0, b = 0;
  const int rx = bin_index(x, x0, x1, dx, h.nxpix, &a);
  const int ry = bin_index(y, y0, y1, dy, h.nypix, &b);
  *ix = a;
  *iy = b;
  return rx < 0 || ry < 0 ? -1 : 0;
}

int gim_real_to_pixel(const GelImage* g, float x, float y, int* ix, int* iy) {
  return g ? g->mRealToPixel(x, y, ix, iy) : -1;
}

int gim_pixel_to_real(const GelImage* g, int ix, int iy, float* x, float* y) {
  if (!g) return -1;
  g->mPixelToReal(ix, iy, x, y);
  return 0;
}

// ---------------------------------------------------------------------------
// Values

int gim_max_pixel(const GelImage* g) {
  if (!g || !g->pixels) return 0;
  // Widened before multiplying, since the product of two 32-bit counts may not fit an int.
  const std::size_t n = std::size_t(g->h.nxpix) * std::size_t(g->h.nypix);
  uint16_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m = std::max(m, g->pixels[i]);
  return m;
}

// A max_pix of 0 means not yet measured, so an image whose pixels are all zero is scanned again on
// each call. If the pixels can't be claimed, the former value stays and is returned.
int gim_find_max_pixel(GelImage* g, bool force) {
  if (!g) return 0;
  if (force || g->h.max_pix == 0) {
    vgi_busy_cursor();
    skel_msg("...finding max pix");
    if (g->mClaimPixels(false) == 0) {
      g->h.max_pix = uint16_t(gim_max_pixel(g));
      g->mReleasePixels(false, false);
    }
    skel_clear_msg();
    gfx_pop_cursor();
    if (g->item) g->item->mSetFlags(WS_MOD_LIGHT);
  }
  return g->h.max_pix;
}

int gim_mean_pixel(const GelImage* g) {
  if (!g || !g->pixels) return 0;
  const std::size_t n = std::size_t(g->h.nxpix) * std::size_t(g->h.nypix);
  if (n == 0) return 0;
  uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += g->pixels[i];
  // Halves round up: a mean of 2.5 gives 3.
  return int(std::llround(double(sum) / double(n)));
}

// May scan the pixels through gim_find_max_pixel. A maximum of 255 at 127.5 values per unit gives
// 2.0, the same figure returned when there is no scale to divide by.
double gim_max_od(GelImage* g) {
  if (!g) return 0;
  if (g->h.hgt_to_den == 0) return 2.0;
  return gim_find_max_pixel(g, false) / double(g->h.hgt_to_den);
}

double gim_density_per_value(const GelImage* g) {
  if (!g) return 0;
  return g->h.hgt_to_den == 0 ? 1.0 / kGimDefaultHeightToDensity : 1.0 / g->h.hgt_to_den;
}

uint32_t gim_table_mask(const GelImage* g) {
  if (!g) return 0;
  // Takes max_pix as it stands, without measuring it; while it is still 0 the other two limits
  // decide.
  const int top = std::max({int(g->h.pix_at_max_OD), int(g->h.sat_den), int(g->h.max_pix)});
  return ws_imaging_services().mTableMask(uint32_t(top));
}

// Two bytes a pixel, computed in 64 bits: even two counts of 2^31 - 1 stay just below 2^63.
int64_t gim_pixel_bytes(const GelImage* g) { return g ? int64_t(g->h.nxpix) * g->h.nypix * 2 : 0; }

int64_t gim_file_size(const GelImage* g) { return g ? gim_pixel_bytes(g) + kGimHeaderBytes : 0; }

std::string gim_unit_name(const GelImage* g) {
  if (!g) return {};
  // The stored text may fill its whole array without a terminator, hence the bounded length.
  if (g->h.cal.units == kGimUnitsText)
    return std::string(g->h.cal.units_text, strnlen(g->h.cal.units_text, kGimCalNameChars));
  return unit_name(g->h.cal.units);
}

// ---------------------------------------------------------------------------
// The stable form

void GelImage::mWriteRecords(SFB_Handle* handle) {
  if (!handle) throw CTLException(kGimTag);
  // Changes the image in memory as well: after a write it carries the written version, not the one
  // it was created with.
  h.filevers = kGimWrittenVersion;
  char message[96];
  // gim_file_id finds the identifier again by this prefix, so the two must keep to the same form.
  std::snprintf(message, sizeof message, "%s %" PRId64, kGimFileHeader, h.m_gimId);
  handle->mSetMessage(message);
  handle->mWriteDictionary(GIM_BLOCK_DICTIONARY, 0, gim_dictionary());
  handle->mWriteRecords(GIM_BLOCK_HEADER, 0, gim_dictionary(), &h, 1, GIM_REC_HEADER);
}

void GelImage::mReadRecords(SFB_Handle* handle) {
  if (!handle) throw CTLException(kGimTag);
  handle->mReadDictionary(GIM_BLOCK_DICTIONARY, 0);
  // The owned text has to go before h is overwritten, or its only pointer would be lost. The
  // display state is set aside so that a file which does not supply one leaves it as it was.
  gim_replace_text(&h.desc, nullptr);
  const ImgState state = h.imgstate;
  h = GimHeader{};
  h.imgstate = state;
  GimReadContext context;
  context.image = this;
  sf_result result;
  try {
    handle->mReadRecords(GIM_BLOCK_HEADER, 0, gim_dictionary(), &result, &gim_record_alloc,
                         &context, nullptr);
  } catch (...) {
    // Frees what the read had handed out, then empties the half-filled header, so a failure leaves
    // neither dangling pointers nor partial fields.
    context.settle(false);
    h = GimHeader{};
    throw;
  }
  // Ownership is settled before the size check, so the description already belongs to the image if
  // that check throws.
  context.settle(true);
  // A damaged header may give sizes no pixel block can have.
  if (h.nxpix < 0 || h.nypix < 0 || uint64_t(gim_pixel_bytes(this)) > kSfbMaxBlockBytes)
    throw CTLSFileException(SFB_ERR_UNRECOGNIZED_FORMAT, handle->m_fileName.c_str());
  gim_compute_geometry(this);
}

void gim_write_pixels(GelImage* g, SFB_Handle* handle) {
  if (!g || !handle || !g->pixels) throw CTLException(kGimTag);
  // The size is checked before the block length is narrowed to 32 bits below.
  ws_refuse_oversized_pixels(uint64_t(gim_pixel_bytes(g)), handle->m_fileName);
  handle->mWriteRawBlock(GIM_BLOCK_PIXELS, 0, g->pixels, uint32_t(gim_pixel_bytes(g)),
                         SFB_RESERVE_DISCARD | SFB_RESERVE_EVEN);
}

// The pixel memory must already exist and match the current counts, because the number of bytes
// read is taken from the header.
void gim_read_pixels(GelImage* g, SFB_Handle* handle) {
  if (!g || !handle || !g->pixels) throw CTLException(kGimTag);
  handle->mReadRawBlock(GIM_BLOCK_PIXELS, 0, g->pixels, std::size_t(gim_pixel_bytes(g)));
}

bool gim_text_header_matches(const char* text) {
  if (!text) return false;
  for (const char* key : {"Gel Image", "= gim", "= mgm"})
    if (std::strstr(text, key)) return true;
  return false;
}

// Returns 1 for an old file recognised either by its text header or by its older message. A
// message ending in "ID 42" gives 42: strtoll skips the space after the prefix.
int64_t gim_file_id(const char* path) {
  char message[96] = {};
  try {
    sfb_read_message(message, 81, path);
  } catch (const CTLSFileException& e) {
    return e.code == SFB_ERR_OLD_FORMAT && gim_text_header_matches(e.detail) ? 1 : 0;
  } catch (const CTLException&) {
    return 0;
  }
  if (const char* p = std::strstr(message, kGimFileHeader)) {
    const long long n = std::strtoll(p + std::strlen(kGimFileHeader), nullptr, 10);
    return n;
  }
  return std::strstr(message, kGimOldFileHeader) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// From a scan

void gim_copy_scan_calibration(GelImage* g, const ScanImage* s) {
  GimCalibInfo& c = g->h.cal;
  c.calfmt = s->h.cal.calfmt;
  c.dettyp = s->h.cal.dettyp;
  c.isotop = s->h.cal.isotop;
  c.gel_run_date = int32_t(s->h.cal.gel_run_date);
  c.cnts_loaded = s->h.cal.cnts_loaded;
  // The calibration name is left empty here; gim_make_calibrated_item fills it in after this call.
  std::memset(c.calrec_name, 0, sizeof c.calrec_name);
  // The gel image keeps the scan's unit in its own code set.
  c.units = int16_t(scn_units_code12(s));
  std::memset(c.units_text, 0, sizeof c.units_text);
  const std::string area = unit_area_name(c.units);
  // At most 16 characters are copied, so the last zero from the memset ends the text.
  std::memcpy(c.units_text, area.c_str(), std::min(area.size(), sizeof c.units_text - 1));
}

void gim_init_from_scan(GelImage* g, ScanImage* s, const Wsitem* scan_item) {
  if (!g || !s) return;
  GimHeader& h = g->h;
  h.pH_orient = s->h.pH_orient;
  h.Mr_orient = s->h.Mr_orient;
  h.nxpix = s->h.nxpix;
  h.nypix = s->h.nypix;
  h.data_fmt = s->h.data_fmt;
  h.max_OD = s->h.max_OD;
  h.pix_at_max_OD = s->h.pix_at_max_OD;
  h.img_size_x = s->h.img_size_x;
  h.img_size_y = s->h.img_size_y;
  h.endian = GIM_ENDIAN_LITTLE;
  h.hgt_to_den = kGimDefaultHeightToDensity;
  h.bkg_den = s->h.bkgd_pix;
  h.sat_den = s->h.pix_at_max_OD;
  // The scan counts as a single merged exposure, so only entry 0 of the merge arrays is filled;
  // without an item its exposure is 0.
  h.mrgcnt = 1;
  h.mrgxpos[0] = scan_item ? scan_item->mExposure() : 0;
  h.mrgminden[0] = s->h.min_pix;
  h.mrgmaxden[0] = s->h.max_pix;
  h.mrgxpolen[0] = 0;
  gim_copy_scan_calibration(g, s);
  h.imgstate = s->h.imgstate;
  // Must follow the copying of counts and sizes, from which it derives the pixel spacing.
  gim_compute_geometry(g);
}
