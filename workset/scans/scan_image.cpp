// Scans: construction, identity and change marks, the header's getters and
// setters, geometry, statistics and the repairs after a header was read.
#include "workset/scans/scan_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/windows/event_polling.h"
#include "workset/scans/image_histogram.h"
#include "workset/items/item_types.h"
#include "workset/scans/scan_text.h"
#include "workset/services/scan_services.h"
#include "workset/items/wsitem.h"

namespace {

// The tag handed to the small-memory calls in these sources and to the CTLException thrown for
// points off the image.
constexpr const char* kTag = "HA";
// Both constructors write this into filevers. It lies above kCurrentVersionFloor, so a header made
// here keeps its quantity info when mAfterRead looks at it.
constexpr const char* kVersionText = "3.2";
// Headers with a lower version get their quantity info rebuilt from max_OD and pix_at_max_OD in
// mAfterRead. A version text without a number parses as 0 and so counts as old.
constexpr double kCurrentVersionFloor = 3.1;
// Largest description made from the old description and comment.
constexpr std::size_t kOldDescriptionLimit = 1028;
// Display-state flags.
constexpr uint32_t kStateFractions = 0x4;
constexpr uint32_t kStateConvertedFractions = 0x800;
// Uncalibrated densities above this range are the remains of an old fault.
constexpr double kUncalibratedRangeLimit = 5;
constexpr double kUncalibratedRange = 3;
// The subtype of backup scans and the application bits of the scan subtypes.
constexpr int16_t kBackupSubtype = 7;
constexpr uint32_t kRawImageApps = 0x30c;
constexpr uint32_t kDnaApps = 0x10;
// Memory a scan takes besides its pixels: the header record, and for
// 16-bit scans the quantity table.
constexpr int64_t kHeaderBytes8 = 2016;
constexpr int64_t kHeaderBytes16 = 132576;

// Clears the field after freeing it, so a second call on the same field does nothing.
void free_text(char** field) {
  if (*field) sm_free(*field, kTag);
  *field = nullptr;
}

// A null text stays null instead of becoming an empty string, so copies keep the difference
// between no text and an empty one.
char* dup_text(const char* text) {
  char* out = nullptr;
  if (text) sm_strdup(&out, text, kTag);
  return out;
}

}  // namespace

// The old text is freed before the new one is copied, so text must not point into the field's
// present contents. A null text just empties the field.
void scn_replace_text(char** field, const char* text) {
  free_text(field);
  *field = dup_text(text);
}

std::string scn_date_text(uint32_t time) {
  return tm_format(time, TM_DATE_DMY_NAME | TM_TIME_HM);
}

// ---------------------------------------------------------------------------
// Construction

void ScanImage::mInitRunTime() {
  // The name comes from the address of the object itself, so a copied scan gets its own name and
  // not that of its source.
  std::snprintf(block_name, sizeof block_name, "scn0x%x",
                unsigned(reinterpret_cast<uintptr_t>(this)));
}

// Fills a header for an empty scan; no pixel memory is set up here. The arguments are taken as
// they come, because scn_new has checked counts and depth for its callers.
ScanImage::ScanImage(int nxpix, int nypix, int bytes_per_pixel, float width_mm, float height_mm) {
  mInitRunTime();
  h.imgstate.mReset();
  h.img_size_x = width_mm;
  h.img_size_y = height_mm;
  h.nxpix = uint16_t(nxpix);
  h.nypix = uint16_t(nypix);
  h.bytes_per_pix = int16_t(bytes_per_pixel);
  h.data_fmt = SCN_FMT_STANDARD;
  h.size_mode = SCN_SIZE_ABSOLUTE;
  scn_put_text(h.filevers, kScnVersionChars, kVersionText);
  scn_put_text(h.creation_date, kScnDateChars, scn_date_text(tm_now()).c_str());
  std::memcpy(h.last_use_date, h.creation_date, kScnDateChars);
  scn_put_text(h.user_id, kScnUserChars, default_user_name());
  scn_put_text(h.prog_name, kScnProgramChars, ws_scan_services().mShortName().c_str());
  scn_put_text(h.scanner, kScnScannerChars, "Unknown");
  const bool eight = bytes_per_pixel == 1;
  // The top quantity equals the top pixel value, 255 or 65535, so c_pro below becomes exactly 1
  // and quantities equal pixel values until a calibration is set.
  h.max_OD = eight ? 255.0f : 65535.0f;
  h.pix_at_max_OD = eight ? 255 : 65535;
  h.qinf.qty_range = h.qinf.scanner_maxqty = h.max_OD;
  // Equal unit codes together with SCN_NO_FORMULA are what scn_is_calibrated reads as "not
  // calibrated".
  h.qinf.qty_units = h.qinf.scanner_units = SCN_UNITS_INTENSITY;
  h.qinf.scanner_maxpix = h.pix_at_max_OD;
  h.formula.type = SCN_NO_FORMULA;
  h.formula.c_pro = double(h.max_OD) / h.pix_at_max_OD;
  if (nxpix && nypix) scn_compute_geometry(this);
  h.pH_orient = ws_scan_services().mIsAcidToBase() ? 0 : 1;
  h.m_scnId = int64_t(skel_unique_id());
}

// Copies the header and the geometry but not the pixels. The members are taken one by one because
// the header holds owned pointers: each text needs its own duplicate, or both destructors would
// free the same memory.
ScanImage::ScanImage(const ScanImage& o) {
  mInitRunTime();
  h.imgstate = o.h.imgstate;
  h.pH_orient = o.h.pH_orient;
  h.Mr_orient = o.h.Mr_orient;
  h.nxpix = o.h.nxpix;
  h.nypix = o.h.nypix;
  h.bytes_per_pix = o.h.bytes_per_pix;
  h.max_OD = o.h.max_OD;
  h.pix_at_max_OD = o.h.pix_at_max_OD;
  h.img_size_x = o.h.img_size_x;
  h.img_size_y = o.h.img_size_y;
  h.min_pix = o.h.min_pix;
  h.max_pix = o.h.max_pix;
  h.mean_pix = o.h.mean_pix;
  h.data_ceiling = o.h.data_ceiling;
  h.data_floor = o.h.data_floor;
  h.color = o.h.color;
  h.light_mode = o.h.light_mode;
  h.size_mode = o.h.size_mode;
  h.norm_pix = o.h.norm_pix;
  h.bkgd_pix = o.h.bkgd_pix;
  h.faint_loc = o.h.faint_loc;
  h.small_loc = o.h.small_loc;
  h.large_box = o.h.large_box;
  h.bkgd_box = o.h.bkgd_box;
  pixel_width = o.pixel_width;
  pixel_height = o.pixel_height;
  first_x = o.first_x;
  last_x = o.last_x;
  first_y = o.first_y;
  last_y = o.last_y;
  h.m_endian = o.h.m_endian;
  std::memcpy(h.creation_date, o.h.creation_date, kScnDateChars);
  std::memcpy(h.last_use_date, o.h.last_use_date, kScnDateChars);
  std::memcpy(h.user_id, o.h.user_id, kScnUserChars);
  std::memcpy(h.prog_name, o.h.prog_name, kScnProgramChars);
  std::memcpy(h.scanner, o.h.scanner, kScnScannerChars);
  std::memcpy(h.old_description, o.h.old_description, kScnOldTextChars);
  std::memcpy(h.old_comment, o.h.old_comment, kScnOldTextChars);
  h.cal = o.h.cal;
  h.formula = o.h.formula;
  h.desc = dup_text(o.h.desc);
  h.history = dup_text(o.h.history);
  h.dtct_parm_name = dup_text(o.h.dtct_parm_name);
  mCopyParamStrings(o);
  scn_set_params(this, o.h.params);
  // Claiming and releasing the gray response needs a non-const scan, though the source's header
  // values are left as they were. The claim has to span scn_set_qty_info, which reads the source's
  // table through the pointer in qinf.
  ScanImage& other = const_cast<ScanImage&>(o);
  const bool gray = other.h.qinf.gray_response_data && scn_claim_gray_response(&other);
  scn_set_qty_info(this, other.h.qinf);
  if (gray) scn_release_gray_response(&other, false);
  h.data_fmt = SCN_FMT_STANDARD;
  // The copy must not pass for its source. The old 32-bit id is cleared too, because mAfterRead
  // falls back on it when m_scnId is 0.
  h.m_id32 = 0;
  h.m_scnId = int64_t(skel_unique_id());
  // With an older version text taken over from the source, a later mAfterRead would replace the
  // copied quantity info by values made from max_OD.
  scn_put_text(h.filevers, kScnVersionChars, kVersionText);
}

// Releases all the header's texts, the pixels, the raw file and the derived tables, then detaches
// the scan from its owner.
ScanImage::~ScanImage() {
  free_text(&h.desc);
  free_text(&h.history);
  free_text(&h.dtct_parm_name);
  for (int k = 0; k < kScnParamStrings; ++k) {
    free_text(&h.params.filter_name[k]);
    free_text(&h.params.filter_id[k]);
    free_text(&h.params.laser_name[k]);
    free_text(&h.params.laser_id[k]);
  }
  free_text(&h.params.app_name);
  mFreeParamStrings();
  mFreePixels();
  mCloseRawFile();
  scn_free_qty_table(this);
  scn_free_code_table8(this);
  scn_free_code_table16(this);
  scn_free_gray_response(this);
  if (crop_area) sm_free(crop_area, kTag);
  crop_area = nullptr;
  if (Wsitem* o = owner) {
    // The link is cut before the call, so that whatever the owner does in mSetScanImage finds no
    // way back to it through this dying scan.
    owner = nullptr;
    o->mSetScanImage(nullptr);
  }
}

// Returns null for sizes the header cannot hold: the counts are stored in 16 bits, where 65536
// would turn into 0. The caller owns the scan and gives it back with scn_delete, unless an owner
// item has taken it.
ScanImage* scn_new(int nxpix, int nypix, int bytes_per_pixel, float width_mm, float height_mm) {
  if (nxpix <= 0 || nypix <= 0 || nxpix > 65535 || nypix > 65535) return nullptr;
  if (bytes_per_pixel != 1 && bytes_per_pixel != 2) return nullptr;
  return new ScanImage(nxpix, nypix, bytes_per_pixel, width_mm, height_mm);
}

void scn_delete(ScanImage* scan) { delete scan; }

// ---------------------------------------------------------------------------
// Identity and change marks

int64_t ScanImage::mImageId(bool renew, bool mark) {
  // An id of 0 means "none yet", so a first request draws one even without renew. With mark false
  // the new id is not recorded as a change of the header.
  if (renew || h.m_scnId == 0) {
    h.m_scnId = int64_t(skel_unique_id());
    if (mark) mMarkHeaderChanged();
  }
  return h.m_scnId;
}

void ScanImage::mTouchLastUse() {
  scn_put_text(h.last_use_date, kScnDateChars, scn_date_text(tm_now()).c_str());
}

// The scan's own flag works without an owner; with one, the item is flagged and marked as well, so
// both levels agree on what has to be saved.
void ScanImage::mMarkHeaderChanged() {
  header_changed = true;
  mTouchLastUse();
  if (owner) {
    owner->mSetFlags(WS_MOD_HDR);
    owner->mMarkChanged(false);
  }
}

void ScanImage::mMarkDataChanged() {
  data_changed = true;
  mTouchLastUse();
  if (owner) {
    owner->mSetFlags(WS_MOD_DATA);
    owner->mMarkChanged(false);
  }
}

// Clears the header and the data mark together, here and in the owner. It leaves the date of last
// use alone.
void ScanImage::mClearChanged() {
  header_changed = data_changed = false;
  if (owner) owner->mClearFlags(WS_MOD_HDR | WS_MOD_DATA, false);
}

// Setting touches just the header mark, but a false flag goes through mClearChanged and so clears
// the data mark too.
void scn_set_header_changed(ScanImage* scan, bool flag) {
  if (!scan) return;
  if (flag) scan->mMarkHeaderChanged();
  else scan->mClearChanged();
}

void scn_set_data_changed(ScanImage* scan, bool flag) {
  if (!scan) return;
  if (flag) scan->mMarkDataChanged();
  else scan->mClearChanged();
}

bool scn_is_data_changed(const ScanImage* scan) { return scan && scan->data_changed; }

// ---------------------------------------------------------------------------
// Texts

bool ScanImage::mHasDescription() const { return !str_blank(h.desc); }

// A description that str_blank finds blank is returned as an empty string, and a null one never
// reaches the std::string.
std::string ScanImage::mDescription() const { return mHasDescription() ? h.desc : ""; }

void ScanImage::mSetDescription(const char* text) {
  // No text and an empty one are the same description: setting one over the
  // other is no change.
  if (std::strcmp(text ? text : "", h.desc ? h.desc : "") == 0) return;
  scn_replace_text(&h.desc, text);
  mMarkHeaderChanged();
}

std::string ScanImage::mQtyUnitName(bool long_name) const {
  return scn_unit_name(h.qinf.qty_units, long_name);
}

// The stored list is flat: name, value, name, value. With an odd count the last name has no
// partner and is left out, so 3 strings give one pair. If a name occurs twice, the later value
// wins.
std::map<std::string, std::string> ScanImage::mParamMap() const {
  std::map<std::string, std::string> map;
  if (!h.m_prm_str) return map;
  for (int k = 0; k + 1 < h.m_prm_str_used; k += 2) {
    const char* name = h.m_prm_str[k];
    const char* value = h.m_prm_str[k + 1];
    map[name ? name : ""] = value ? value : "";
  }
  return map;
}

// The count is reset along with the pointer, because the loops over the list rely on both being in
// step.
void ScanImage::mFreeParamStrings() {
  if (h.m_prm_str) {
    for (int k = 0; k < h.m_prm_str_used; ++k) free_text(&h.m_prm_str[k]);
    sm_free(h.m_prm_str, kTag);
  }
  h.m_prm_str = nullptr;
  h.m_prm_str_used = 0;
}

// Replaces the value of the first pair with this name, or appends a new pair. The header is marked
// as changed even when the value is the same as before.
void ScanImage::mSetParam(const char* name, const char* value) {
  if (!name) return;
  for (int k = 0; h.m_prm_str && k + 1 < h.m_prm_str_used; k += 2)
    if (h.m_prm_str[k] && std::strcmp(h.m_prm_str[k], name) == 0) {
      scn_replace_text(&h.m_prm_str[k + 1], value);
      mMarkHeaderChanged();
      return;
    }
  // A name left without value by an odd count gets an empty one first, so
  // that the new pair is read as one.
  const int used = h.m_prm_str_used > 0 ? h.m_prm_str_used : 0;
  // Rounds an odd count up to the next even one: 3 used strings put the new name at 4 and its
  // value at 5, and slot 3 becomes the missing value. With 4 used strings the name also goes to 4.
  const int at = used + (used & 1);
  auto** grown = static_cast<char**>(sm_calloc(std::size_t(at) + 2, sizeof(char*), kTag));
  // The strings move to the new array by pointer, so only the old array is freed afterwards and
  // not the texts in it.
  for (int k = 0; k < used; ++k) grown[k] = h.m_prm_str[k];
  if (h.m_prm_str) sm_free(h.m_prm_str, kTag);
  grown[at] = dup_text(name);
  grown[at + 1] = dup_text(value);
  h.m_prm_str = grown;
  h.m_prm_str_used = int16_t(at + 2);
  mMarkHeaderChanged();
}

// A source without strings leaves the present list as it is; otherwise the list is replaced by
// duplicates owned by this scan.
void ScanImage::mCopyParamStrings(const ScanImage& other) {
  if (!other.h.m_prm_str || other.h.m_prm_str_used <= 0) return;
  mFreeParamStrings();
  const int n = other.h.m_prm_str_used;
  h.m_prm_str = static_cast<char**>(sm_calloc(std::size_t(n), sizeof(char*), kTag));
  for (int k = 0; k < n; ++k) h.m_prm_str[k] = dup_text(other.h.m_prm_str[k]);
  h.m_prm_str_used = int16_t(n);
}

// ---------------------------------------------------------------------------
// Header getters

int scn_qty_units(const ScanImage* s) {
  if (!s) return -1;
  // With a formula set, its units are the ones in force, and qinf.qty_units counts only without
  // one.
  return s->h.formula.type != SCN_NO_FORMULA ? s->h.formula.units : s->h.qinf.qty_units;
}

int scn_units_code12(const ScanImage* s) { return scn_units_code12_of(scn_qty_units(s)); }
// No scan gives -1, because 0 is a real code, SCN_UNITS_OD.
int scn_scanner_units(const ScanImage* s) { return s ? s->h.qinf.scanner_units : -1; }
int scn_scanner_bias(const ScanImage* s) { return s ? s->h.qinf.scanner_bias : 0; }

// A scanner_maxpix of 0 means it was not recorded, and the header's older pix_at_max_OD stands in
// for it.
int scn_max_pixel_value(const ScanImage* s) {
  if (!s) return 0;
  return s->h.qinf.scanner_maxpix ? s->h.qinf.scanner_maxpix : s->h.pix_at_max_OD;
}

double scn_scanner_max_qty(const ScanImage* s) {
  if (!s) return 0;
  return s->h.qinf.scanner_maxqty != 0 ? s->h.qinf.scanner_maxqty : s->h.max_OD;
}

namespace {

// The quantity of a table entry (claimed for the lookup).
double table_quantity(ScanImage* s, int value) {
  uint16_t* table = scn_claim_qty_table(s);
  if (!table) return 0;
  // Values beyond the end of the table read as its top entry. The product is formed while the
  // table is still claimed, and the release follows on the one path that holds a claim.
  double entry = value >= 0 && value < s->qty_table_len ? table[value] : double(kScnTableTop);
  double q = entry * s->qty_factor;
  scn_release_qty_table(s);
  return q;
}

// Both limits at 0 are taken as "not computed yet". An image of zeros only therefore goes through
// the pixels again on each request.
void need_statistics(ScanImage* s) {
  if (s->h.min_pix == 0 && s->h.max_pix == 0) scn_compute_statistics(s, true);
}

}  // namespace

// Takes the first non-zero of the three stored maxima. Only when none is set is the table asked
// for the quantity of the highest pixel value of this depth.
double scn_max_qty(ScanImage* s) {
  if (!s) return 0;
  if (s->h.qinf.qty_range != 0) return s->h.qinf.qty_range;
  if (s->h.qinf.scanner_maxqty != 0) return s->h.qinf.scanner_maxqty;
  if (s->h.max_OD != 0) return s->h.max_OD;
  return table_quantity(s, s->h.bytes_per_pix == 2 ? 65535 : 255);
}

int scn_min_pixel(ScanImage* s) {
  if (!s) return 0;
  need_statistics(s);
  return s->h.min_pix;
}

int scn_max_pixel(ScanImage* s) {
  if (!s) return 0;
  need_statistics(s);
  return s->h.max_pix;
}

// Both ends are looked up because quantities may fall as pixel values rise; then the smallest
// pixel carries the largest quantity.
double scn_max_data_qty(ScanImage* s) {
  if (!s) return 0;
  need_statistics(s);
  return std::max(table_quantity(s, s->h.min_pix), table_quantity(s, s->h.max_pix));
}

// A stored gray response counts only while no formula is set; a formula takes precedence over it.
bool scn_has_gray_response(const ScanImage* s) {
  return s && s->h.formula.type == SCN_NO_FORMULA && s->h.qinf.gray_response_len != 0;
}

// Without a formula a scan is calibrated when its quantities are in other units than the scanner
// delivered. With one, only the calibrated codes OD and RD count, so OD_UNCAL gives false.
bool scn_is_calibrated(const ScanImage* s) {
  if (!s) return false;
  if (s->h.formula.type == SCN_NO_FORMULA) return s->h.qinf.qty_units != s->h.qinf.scanner_units;
  return s->h.formula.units == SCN_UNITS_OD || s->h.formula.units == SCN_UNITS_RD;
}

// Settles the mode on first use and keeps it in params: first the value there, then the header's
// own, then relative for intensity scans and absolute for the rest. Storing it does not mark the
// header as changed.
int scn_size_mode(ScanImage* s) {
  if (!s) return 0;
  if (s->h.params.size_mode) return s->h.params.size_mode;
  s->h.params.size_mode = s->h.size_mode;
  if (!s->h.params.size_mode)
    s->h.params.size_mode =
        scn_qty_units(s) == SCN_UNITS_INTENSITY ? SCN_SIZE_RELATIVE : SCN_SIZE_ABSOLUTE;
  return s->h.params.size_mode;
}

void scn_image_size(const ScanImage* s, float* width, float* height) {
  if (!s) return;
  *width = s->h.img_size_x;
  *height = s->h.img_size_y;
}

int64_t scn_pixel_bytes(const ScanImage* s) {
  if (!s) return 0;
  // Widened before multiplying: 65535 by 65535 pixels of 2 bytes are 8589672450 bytes, more than
  // 32 bits hold. A depth other than 2 counts as one byte.
  return int64_t(s->h.nxpix) * s->h.nypix * (s->h.bytes_per_pix == 2 ? 2 : 1);
}

// An estimate from the header alone, whether or not the pixels are loaded. For 1000 by 1000 pixels
// it gives 1002016 bytes at 8 bits and 2132576 at 16 bits.
int64_t scn_memory_size(const ScanImage* s) {
  if (!s) return 0;
  const int64_t n = int64_t(s->h.nxpix) * s->h.nypix;
  return s->h.bytes_per_pix == 2 ? 2 * n + kHeaderBytes16 : n + kHeaderBytes8;
}

int scn_new_item_subtype(uint32_t application_bits) {
  // The raw-image bits are tested first and win when both groups are present: 0x14 gives 2, 0x10
  // alone gives 3, and bits from neither group give 1.
  if (application_bits & kRawImageApps) return 2;
  if (application_bits & kDnaApps) return 3;
  return 1;
}

bool scn_is_backup_name(const char* name) {
  if (!name || std::strlen(name) < 5) return false;
  return ws_type_extension_matches(WS_KIND_SCAN, kBackupSubtype, name);
}

// ---------------------------------------------------------------------------
// Header setters

void scn_set_pixel_counts(ScanImage* s, int x, int y) {
  if (!s) return;
  s->h.nxpix = uint16_t(x);
  s->h.nypix = uint16_t(y);
  // The geometry is derived from counts and size, so a setter of either has to recompute it. With
  // a count of 0 the former geometry stays.
  scn_compute_geometry(s);
  s->mMarkHeaderChanged();
}

void scn_set_image_size(ScanImage* s, float width, float height) {
  if (!s) return;
  s->h.img_size_x = width;
  s->h.img_size_y = height;
  scn_compute_geometry(s);
  s->mMarkHeaderChanged();
}

void scn_set_image_width(ScanImage* s, float width) {
  if (!s || !s->h.nxpix) return;
  s->h.img_size_x = width;
  // The height follows the width so that the pixels come out square: 1000 by 500 pixels at width
  // 20 get height 10. The check above keeps the division from a zero count.
  s->h.img_size_y = float(double(s->h.nypix) * width / s->h.nxpix);
  scn_compute_geometry(s);
  s->mMarkHeaderChanged();
}

// Pixels and quantity table belong to the old depth and are dropped, not converted; the caller has
// to supply pixels of the new depth.
void scn_set_bytes_per_pixel(ScanImage* s, int n) {
  if (!s) return;
  s->mFreePixels();
  scn_free_qty_table(s);
  s->h.bytes_per_pix = int16_t(n);
  s->mMarkHeaderChanged();
}

double scn_set_max_qty(ScanImage* s, double value) {
  if (!s) return 0;
  // Asked before the table is freed, because scn_max_qty may have to look the old maximum up in
  // it. So the result is the maximum in force, where scn_set_qty_range returns just the stored
  // field.
  double old = scn_max_qty(s);
  scn_free_qty_table(s);
  s->h.qinf.qty_range = s->h.qinf.scanner_maxqty = float(value);
  s->mMarkHeaderChanged();
  return old;
}

double scn_set_qty_range(ScanImage* s, double value) {
  if (!s) return 0;
  double old = s->h.qinf.qty_range;
  scn_free_qty_table(s);
  s->h.qinf.qty_range = float(value);
  s->mMarkHeaderChanged();
  return old;
}

// With release false an existing quantity table is kept, and only the unit codes change.
int scn_set_qty_units(ScanImage* s, int code, bool release) {
  if (!s) return -1;
  int old = s->h.qinf.qty_units;
  if (release) scn_free_qty_table(s);
  // Both places are written because scn_qty_units reads the one or the other, depending on whether
  // a formula is set.
  s->h.qinf.qty_units = s->h.formula.units = int16_t(code);
  s->mMarkHeaderChanged();
  return old;
}

int scn_set_black_is_zero(ScanImage* s, int flag) {
  if (!s) return 0;
  int old = s->h.qinf.blackIsZero;
  scn_free_qty_table(s);
  s->h.qinf.blackIsZero = int16_t(flag);
  s->mMarkHeaderChanged();
  return old;
}

int scn_set_scanner_max_pixel(ScanImage* s, int value) {
  if (!s) return 0;
  int old = s->h.qinf.scanner_maxpix;
  scn_free_qty_table(s);
  // mAfterRead copies pix_at_max_OD over scanner_maxpix for scans with a formula, so a value
  // written to only one of them would be lost at the next reading.
  s->h.qinf.scanner_maxpix = s->h.pix_at_max_OD = uint16_t(value);
  s->mMarkHeaderChanged();
  return old;
}

double scn_set_scanner_max_qty(ScanImage* s, double value) {
  if (!s) return 0;
  double old = s->h.qinf.scanner_maxqty;
  scn_free_qty_table(s);
  // max_OD is written as well because mAfterRead restores scanner_maxqty from it for scans with a
  // formula.
  s->h.qinf.scanner_maxqty = s->h.qinf.qty_range = s->h.max_OD = float(value);
  s->mMarkHeaderChanged();
  return old;
}

int scn_set_scanner_units(ScanImage* s, int code) {
  if (!s) return -1;
  int old = s->h.qinf.scanner_units;
  scn_free_qty_table(s);
  s->h.qinf.scanner_units = int16_t(code);
  s->mMarkHeaderChanged();
  return old;
}

int scn_set_scanner_bias(ScanImage* s, int value) {
  if (!s) return 0;
  int old = s->h.qinf.scanner_bias;
  scn_free_qty_table(s);
  s->h.qinf.scanner_bias = uint16_t(value);
  s->mMarkHeaderChanged();
  return old;
}

void scn_set_size_mode(ScanImage* s, int mode) {
  if (!s) return;
  // scn_size_mode prefers the value in params, so setting only the header's field could go
  // unnoticed.
  s->h.params.size_mode = s->h.size_mode = int16_t(mode);
  s->mMarkHeaderChanged();
}

void scn_set_params(ScanImage* s, const ScnParams& p) {
  // The scan's own params are refused as a source, since scn_replace_text would free each text
  // before copying it.
  if (!s || &p == &s->h.params) return;
  ScnParams& d = s->h.params;
  d.resolution = p.resolution;
  d.scan_area = p.scan_area;
  d.exposure_time = p.exposure_time;
  d.ref_bkg_time = p.ref_bkg_time;
  d.gain_setting = p.gain_setting;
  d.light_mode = p.light_mode;
  d.color = p.color;
  d.intf_type = p.intf_type;
  d.size_mode = p.size_mode;
  d.imaging_mode = p.imaging_mode;
  d.pmt_voltage = p.pmt_voltage;
  d.dark_type = p.dark_type;
  d.live_count = p.live_count;
  d.flat_field = p.flat_field;
  for (int k = 0; k < kScnParamStrings; ++k) {
    scn_replace_text(&d.filter_name[k], p.filter_name[k]);
    scn_replace_text(&d.filter_id[k], p.filter_id[k]);
    scn_replace_text(&d.laser_name[k], p.laser_name[k]);
    scn_replace_text(&d.laser_id[k], p.laser_id[k]);
  }
  scn_replace_text(&d.app_name, p.app_name);
  s->mMarkHeaderChanged();
}

// Replaces the quantity info and takes a private copy of the gray response. If info belongs to
// another scan, its gray response must stay claimed during the call, as the copy constructor does
// it.
void scn_set_qty_info(ScanImage* s, const ScnQtyInfo& info) {
  if (!s || &info == &s->h.qinf) return;
  scn_free_qty_table(s);
  // Must come before qinf is overwritten, or the pointer to the old gray response would be lost.
  scn_free_gray_response(s);
  ScnQtyInfo copy = info;
  // Emptied so that the assignment does not leave two scans with the same gray response memory. If
  // the allocation below fails, the scan simply ends up without one.
  copy.gray_response_data = nullptr;
  copy.gray_response_len = 0;
  s->h.qinf = copy;
  if (info.gray_response_data && info.gray_response_len) {
    if (uint16_t* data = scn_alloc_gray_response(s, long(info.gray_response_len), true)) {
      // gray_response_len counts 16-bit entries, not bytes.
      std::memcpy(data, info.gray_response_data, info.gray_response_len * sizeof(uint16_t));
      s->h.qinf.gray_response_len = info.gray_response_len;
      scn_release_gray_response(s, true);
    }
  }
  s->mMarkHeaderChanged();
}

namespace {

bool same_loc(const Imgloc& a, const Imgloc& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// An unchanged position returns early, so the scan is not marked for saving without need; the next
// two setters do the same.
void scn_set_faint_loc(ScanImage* s, const Imgloc& loc) {
  if (!s || same_loc(s->h.faint_loc, loc)) return;
  s->h.faint_loc = loc;
  s->mMarkHeaderChanged();
}

void scn_set_small_loc(ScanImage* s, const Imgloc& loc) {
  if (!s || same_loc(s->h.small_loc, loc)) return;
  s->h.small_loc = loc;
  s->mMarkHeaderChanged();
}

void scn_set_large_box(ScanImage* s, const Imgbox& box) {
  if (!s || (same_loc(s->h.large_box.first, box.first) && same_loc(s->h.large_box.last, box.last)))
    return;
  s->h.large_box = box;
  s->mMarkHeaderChanged();
}

// Unlike mSetDescription, this keeps null and empty apart: an empty text over a missing one is a
// change.
void scn_set_detection_name(ScanImage* s, const char* text) {
  if (!s) return;
  if (!text && !s->h.dtct_parm_name) return;
  if (text && s->h.dtct_parm_name && std::strcmp(text, s->h.dtct_parm_name) == 0) return;
  scn_replace_text(&s->h.dtct_parm_name, text);
  s->mMarkHeaderChanged();
}

void scn_append_history(ScanImage* s, const char* text) {
  if (!s || !text) return;
  // The joined text is built in its own string first, because scn_replace_text frees the old
  // history before copying. No line break is added here; scn_add_history_line brings its own.
  std::string all = s->h.history ? s->h.history : "";
  all += text;
  scn_replace_text(&s->h.history, all.c_str());
  s->mMarkHeaderChanged();
}

// Appends one dated line. The date is cut or padded to 20 characters so that the colons line up,
// and a text too long for the buffer is cut.
void scn_add_history_line(ScanImage* s, const char* text) {
  if (!s) return;
  char when[21];
  str_ncopy(when, scn_date_text(tm_now()).c_str(), sizeof when);
  char line[1100];
  std::snprintf(line, sizeof line, "%-20s : %s\n", when, text ? text : "");
  scn_append_history(s, line);
}

// ---------------------------------------------------------------------------
// Geometry

int scn_compute_geometry(ScanImage* s) {
  // Zero counts would divide by zero; they give -1 and leave the former geometry untouched.
  if (!s || !s->h.nxpix || !s->h.nypix) return -1;
  // For img_size_x 20 and 1000 pixels the width is 10 * 20 / 1000 = 0.2. The first and last
  // positions are pixel centres, half a pixel inside the edges: 0.1 and 199.9.
  s->pixel_width = float(10.0 * s->h.img_size_x / s->h.nxpix);
  s->pixel_height = float(10.0 * s->h.img_size_y / s->h.nypix);
  s->first_x = s->pixel_width / 2;
  s->last_x = float(10.0 * s->h.img_size_x - s->pixel_width / 2.0);
  s->first_y = s->pixel_height / 2;
  s->last_y = float(10.0 * s->h.img_size_y - s->pixel_height / 2.0);
  return 0;
}

// Column and row are written even when a coordinate is off the image, so callers have to test the
// result and not the indices.
int scn_real_to_pixel(const ScanImage* s, float x, float y, int* column, int* row) {
  int c = 0, r = 0;
  int rx = bin_index(x, s->first_x, s->last_x, s->pixel_width, s->h.nxpix, &c);
  int ry = bin_index(y, s->first_y, s->last_y, s->pixel_height, s->h.nypix, &r);
  *column = c;
  *row = r;
  return rx < 0 || ry < 0 ? -1 : 0;
}

// Both corners are converted even if the first one fails, and they are not put in order.
int scn_real_box_to_pixel_box(const ScanImage* s, const Crdbox& box, Imgbox* out) {
  int a = scn_real_to_pixel(s, box.first.x, box.first.y, &out->first.x, &out->first.y);
  int b = scn_real_to_pixel(s, box.last.x, box.last.y, &out->last.x, &out->last.y);
  return a < 0 || b < 0 ? -1 : 0;
}

// Gives the centre of the pixel: with first_x 0.1 and pixel width 0.2, column 10 lies at 2.1.
// Indices outside the image are extrapolated without complaint.
void scn_pixel_to_real(const ScanImage* s, int column, int row, float* x, float* y) {
  *x = float(s->first_x + double(column) * s->pixel_width);
  *y = float(s->first_y + double(row) * s->pixel_height);
}

int ScanImage::mRealToPixel(float x, float y, int* column, int* row) const {
  return scn_real_to_pixel(this, x, y, column, row);
}

void ScanImage::mPixelToReal(int column, int row, float* x, float* y) const {
  scn_pixel_to_real(this, column, row, x, y);
}

CRealPoint ScanImage::mMapPoint(const CImagePoint& p) const {
  CRealPoint r;
  scn_pixel_to_real(this, p.m_x, p.m_y, &r.m_x, &r.m_y);
  return r;
}

CImagePoint ScanImage::mRealToPixelChecked(const CRealPoint& p) const {
  CImagePoint out;
  if (mRealToPixel(p.m_x, p.m_y, &out.m_x, &out.m_y) < 0) throw CTLException(kTag);
  return out;
}

// The image rectangle takes top, left, right and bottom in this order, so the values come
// alternately from the two corners. A corner off the image throws through mRealToPixelChecked.
CImageRect ScanImage::mRealRectToPixelRect(const CRealRect& r) const {
  CImagePoint a = mRealToPixelChecked(CRealPoint(r.m_left, r.m_bottom));
  CImagePoint b = mRealToPixelChecked(CRealPoint(r.m_right, r.m_top));
  return CImageRect(b.m_y, a.m_x, b.m_x, a.m_y);
}

// The larger y becomes the top and the smaller x the left, whichever way round the corners come
// out. No corner is checked against the image.
CRealRect ScanImage::mPixelRectToRealRect(const CImageRect& r) const {
  CRealPoint a = mMapPoint(CImagePoint(r.m_left, r.m_bottom));
  CRealPoint b = mMapPoint(CImagePoint(r.m_right, r.m_top));
  return CRealRect(std::max(a.m_y, b.m_y), std::min(a.m_x, b.m_x), std::max(a.m_x, b.m_x),
                   std::min(a.m_y, b.m_y));
}

CImagePoint ScanImage::mRealToNearestPixel(const CRealPoint& p) const {
  return CImagePoint(int(std::lround(p.m_x / pixel_width)), int(std::lround(p.m_y / pixel_height)));
}

// ---------------------------------------------------------------------------
// Statistics

uint32_t scn_round_mean(uint64_t sum, uint64_t count) {
  // Rounds to nearest with ties going to the even number: 5 / 2 gives 2 and 7 / 2 gives 4. An
  // empty count gives 0.
  if (!count) return 0;
  uint64_t q = sum / count, r = sum % count;
  if (2 * r > count || (2 * r == count && (q & 1))) ++q;
  return uint32_t(q);
}

namespace {

// min_nonzero stays at UINT32_MAX when the pass meets no pixel above 0; scn_compute_statistics
// relies on that to recognise such an image.
struct PassResult {
  uint64_t sum = 0;
  uint32_t min_nonzero = UINT32_MAX;
  uint32_t max = 0;
  bool clamped = false;
};

// Lowers values above the ceiling in the pixel memory itself and counts them as lowered, so the
// sums describe the pixels as they are afterwards. A ceiling of 0 means no limit.
template <class T>
PassResult statistics_pass(T* p, std::size_t n, uint32_t ceiling) {
  PassResult r;
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t v = p[i];
    if (ceiling && v > ceiling) {
      v = ceiling;
      p[i] = T(v);
      r.clamped = true;
    }
    r.sum += v;
    if (v && v < r.min_nonzero) r.min_nonzero = v;
    if (v > r.max) r.max = v;
  }
  return r;
}

}  // namespace

void scn_compute_statistics(ScanImage* s, bool with_background) {
  // If the pixels cannot be claimed, the old statistics stay as they were.
  if (!s || s->mClaimPixels(true) != 0) return;
  const std::size_t n = std::size_t(s->h.nxpix) * s->h.nypix;
  const uint32_t ceiling = s->h.qinf.scanner_maxpix;
  PassResult r = s->h.bytes_per_pix == 2 ? statistics_pass(s->pix16, n, ceiling)
                                         : statistics_pass(s->pix8, n, ceiling);
  const uint32_t top = s->h.bytes_per_pix == 2 ? 65535 : 255;
  // The minimum ignores zeros. If nothing but the top value is left, as in an 8-bit image of only
  // 0 and 255, it is set to 0 so that the range does not shrink to one value.
  uint32_t min = r.min_nonzero == UINT32_MAX || r.min_nonzero == top ? 0 : r.min_nonzero;
  s->h.min_pix = uint16_t(min);
  s->h.max_pix = uint16_t(r.max);
  s->h.mean_pix = uint16_t(scn_round_mean(r.sum, n));
  if (with_background) {
    // The exception is caught here so that the release of the pixels below is still reached;
    // bkgd_pix then keeps its former value.
    try {
      ImageHistogram histogram(s);
      histogram.mComputeAll();
      s->h.bkgd_pix = uint16_t(histogram.mValue(HISTOGRAM_BACKGROUND));
    } catch (const CTLException&) {
      // A scan without a range has no background value.
    }
  }
  // Values lowered to the scanner's range are a change of the pixels: kept
  // unchanged, the block could be dropped and read back uncorrected.
  s->mReleasePixels(r.clamped, r.clamped);
}

// Refreshes minimum, maximum and mean but leaves bkgd_pix alone. The message and the busy cursor
// are taken back in the reverse order.
void ScanImage::mRecomputeStatistics() {
  vgi_busy_cursor();
  skel_msg("Calculating image statistics...");
  scn_compute_statistics(this, false);
  skel_clear_msg();
  gfx_pop_cursor();
}

// ---------------------------------------------------------------------------
// Corrections after reading

void ScanImage::mAfterRead() {
  const double version = std::atof(scn_get_text(h.filevers, kScnVersionChars).c_str());
  ScnQtyInfo& q = h.qinf;
  // Old headers take their quantity info wholly from the older fields, with units 0, which is OD.
  // They do not enter the formula branch, even if a formula is set.
  if (version < kCurrentVersionFloor) {
    q.scanner_units = 0;
    q.scanner_bias = 0;
    q.qty_units = 0;
    q.qty_range = h.max_OD;
    q.blackIsZero = 0;
    q.scanner_maxpix = h.pix_at_max_OD;
    q.scanner_maxqty = h.max_OD;
  } else if (h.formula.type != SCN_NO_FORMULA) {
    q.qty_units = h.formula.units;
    q.scanner_maxpix = h.pix_at_max_OD;
    q.scanner_maxqty = h.max_OD;
  }
  h.imgstate.mValidate();
  // Runs after the branches above because they settle the units and the range it tests. A range of
  // 8 in OD_UNCAL becomes 3, while exactly 5 is kept.
  if ((q.qty_units == SCN_UNITS_OD_UNCAL || q.qty_units == SCN_UNITS_RD_UNCAL) &&
      q.qty_range > kUncalibratedRangeLimit) {
    skel_msg("Correcting scn max qty.");
    q.qty_range = q.scanner_maxqty = float(kUncalibratedRange);
  }
  scn_adopt_gray_response(this);
  // The geometry is not part of the header record, so it has to be derived again after each
  // reading.
  scn_compute_geometry(this);
  // Only for headers without a description: the two old texts are joined by a line break, or the
  // one that is not blank is used. With both blank, desc stays null.
  if (!h.desc) {
    std::string d = scn_get_text(h.old_description, kScnOldTextChars);
    std::string c = scn_get_text(h.old_comment, kScnOldTextChars);
    const bool has_d = !str_blank(d.c_str()), has_c = !str_blank(c.c_str());
    std::string text = has_d && has_c ? d + "\n" + c : has_d ? d : c;
    if (text.size() > kOldDescriptionLimit) text.resize(kOldDescriptionLimit);
    if (has_d || has_c) h.desc = dup_text(text.c_str());
  }
  // The 32-bit id of an older header is widened and kept. Only when that is 0 too is a new id
  // drawn, and the header is marked as changed so that the id can be saved and not differ at the
  // next reading.
  if (h.m_scnId == 0) {
    h.m_scnId = h.m_id32;
    if (h.m_scnId == 0) mImageId(true, true);
  }
  // Comes last so that the owner gets the description that may just have been put together from
  // the old texts.
  if (owner) owner->mSetDescription(mDescription());
}

// Turns contrast limits stored as quantities into fractions of max_OD: mincon 0.5 with max_OD 2
// gives a low fraction of 0.25. Without the flag, or with a max_OD of 0 that would divide by zero,
// the full range 0 to 1 is set.
void ScanImage::mConvertOldImgState() {
  ImgState& st = h.imgstate;
  if ((st.state & kStateFractions) && h.max_OD != 0) {
    st.mSetLowFrac(st.mincon / h.max_OD);
    st.mSetHighFrac(st.maxcon / h.max_OD);
    st.state |= kStateConvertedFractions;
  } else {
    st.low_frac = 0;
    st.high_frac = 1;
  }
}
