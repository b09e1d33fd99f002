// A scan in memory: its stored header (scan_header.h), the geometry derived
// from it, the claim counts and the blocks of pixels and tables, and the
// operations on them. The pixels live in the large memory manager ("Scndata8"
// or "Scndata16") or, while nobody needs to change them, as a read-only view
// of the scan file. Quantity tables: scan_quantities.cpp; the stored forms:
// scan_file.cpp.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "foundation/coordinates.h"
#include "workset/scans/scan_header.h"

class Wsitem;
class SFB_Handle;
struct qvb;

// Conversion flags.
enum : int { SCN_CONVERTED = 1, SCN_FROM_TEXT_HEADER = 2 };
// Storage flags.
enum : int { SCN_STORE_MAPPED = 4, SCN_STORE_OWN_BLOCK = 8, SCN_STORE_KEEP = 16 };
// The data offset of old text-header files unless their header names another.
constexpr long kScnTextDataOffset = 2000;
// Stable-file blocks of a scan file.
enum : int { SCN_BLOCK_DICTIONARY = 128, SCN_BLOCK_HEADER = 129, SCN_BLOCK_PIXELS = 130 };
constexpr int kScnPixelBlockFormat = 4;
// Top table value of the quantity tables.
constexpr uint32_t kScnTableTop = 65535;
// The parameter string of a scan converted from a TIFF file whose values
// were turned over (v becomes top - v): its value is the top, so that the
// file's own values can be given back.
constexpr const char* kScnParamInvertedFromTiff = "Values inverted from TIFF below";

class ScanImage {
 public:
  // A new version 3.2 header (scn_new refuses bad arguments instead).
  ScanImage(int nxpix, int nypix, int bytes_per_pixel, float width_mm, float height_mm);
  // A copy of another scan's header for a new scan of the same pixels.
  explicit ScanImage(const ScanImage& other);
  ScanImage& operator=(const ScanImage&) = delete;
  ~ScanImage();

  // Identity and change marks.
  int64_t mImageId(bool renew, bool mark);
  void mMarkHeaderChanged();
  void mMarkDataChanged();
  void mClearChanged();

  // Texts.
  bool mHasDescription() const;
  std::string mDescription() const;
  void mSetDescription(const char* text);
  std::string mQtyUnitName(bool long_name) const;
  std::map<std::string, std::string> mParamMap() const;
  // Sets the value of the parameter string of the name, adding the pair
  // when the scan has none yet.
  void mSetParam(const char* name, const char* value);
  void mCopyParamStrings(const ScanImage& other);
  void mFreeParamStrings();

  // Geometry (real coordinates count tenths of a millimetre).
  int mRealToPixel(float x, float y, int* column, int* row) const;
  void mPixelToReal(int column, int row, float* x, float* y) const;
  CRealPoint mMapPoint(const CImagePoint& point) const;
  CImagePoint mRealToPixelChecked(const CRealPoint& point) const;
  CImageRect mRealRectToPixelRect(const CRealRect& rect) const;
  CRealRect mPixelRectToRealRect(const CImageRect& rect) const;
  CImagePoint mRealToNearestPixel(const CRealPoint& point) const;

  // Statistics under the busy cursor, without background.
  void mRecomputeStatistics();

  // Pixel blocks.
  int mClaimPixels(bool for_writing);
  int mReleasePixels(bool changed, bool mark);
  int mAllocPixels();
  void mFreePixels();
  // 0 mapped, -1 failed, 1 the block is not aligned for a view in place.
  int mMapFromFile();
  void mUnmap();
  int mLoadPixels(bool from_stable_file, bool swap_bytes);
  void mReadPixelsFromFile();
  void mReadPixelsFromRawFile(const char* path);
  void mConvertLayout();
  void mSwapBytes();
  // The first pixel while claimed (8-bit or 16-bit block), else null.
  void* mPixels() const { return pix8 ? static_cast<void*>(pix8) : static_cast<void*>(pix16); }

  // Header repair after reading.
  void mAfterRead();
  void mConvertOldImgState();

  // The stored forms.
  void mWriteHeader(SFB_Handle* handle);
  void mWritePixels(SFB_Handle* handle);
  void mReadHeader(SFB_Handle* handle);
  void mReadPixels(SFB_Handle* handle);
  int mReadTextHeader(const char* path);
  int mReadRawPixels(const char* path);
  void mCloseRawFile();

  // The stored header.
  ScnHeader h{};

  // Run-time part.
  float pixel_width = 0, pixel_height = 0;
  float first_x = 0, last_x = 0, first_y = 0, last_y = 0;
  Wsitem* owner = nullptr;
  uint16_t* qty_table = nullptr;
  int qty_table_len = 0;
  qvb* qty_desc = nullptr;
  int qty_claims = 0;
  double qty_factor = 1;
  uint8_t* code_table8 = nullptr;
  uint16_t* code_table16 = nullptr;
  uint8_t* pix8 = nullptr;
  uint16_t* pix16 = nullptr;
  qvb* pix_desc = nullptr;
  qvb* gray_desc = nullptr;
  // The gray response lives in the large memory manager (1024 entries or more).
  bool gray_in_large = false;
  int gray_claims = 0;
  char block_name[32] = {};
  int pixel_claims = 0;
  int raw_fd = -1;
  bool header_changed = false, data_changed = false;
  int conversion_flags = 0;
  uint8_t* view = nullptr;
  long pixel_offset = 0;
  int storage_flags = 0;
  void* crop_area = nullptr;
  // The file error code of the last failed old-format read (0 none).
  int file_error = 0;

 private:
  void mInitRunTime();
  void mTouchLastUse();
  void mReleaseView();
};

// Plain-function forms; a null scan gives 0, -1 or "unknown" as noted.
ScanImage* scn_new(int nxpix, int nypix, int bytes_per_pixel, float width_mm, float height_mm);
void scn_delete(ScanImage* scan);
int scn_alloc_pixels(ScanImage* scan);
void scn_unmap_if_unclaimed(ScanImage* scan);
int64_t scn_pixel_bytes(const ScanImage* scan);

void scn_set_header_changed(ScanImage* scan, bool flag);
void scn_set_data_changed(ScanImage* scan, bool flag);
bool scn_is_data_changed(const ScanImage* scan);

int scn_qty_units(const ScanImage* scan);
int scn_units_code12(const ScanImage* scan);
int scn_scanner_units(const ScanImage* scan);
int scn_scanner_bias(const ScanImage* scan);
int scn_max_pixel_value(const ScanImage* scan);
double scn_scanner_max_qty(const ScanImage* scan);
double scn_max_qty(ScanImage* scan);
int scn_min_pixel(ScanImage* scan);
int scn_max_pixel(ScanImage* scan);
double scn_max_data_qty(ScanImage* scan);
bool scn_has_gray_response(const ScanImage* scan);
bool scn_is_calibrated(const ScanImage* scan);
int scn_size_mode(ScanImage* scan);
void scn_image_size(const ScanImage* scan, float* width, float* height);
int64_t scn_memory_size(const ScanImage* scan);
int scn_new_item_subtype(uint32_t application_bits);
bool scn_is_backup_name(const char* file_name);

void scn_set_pixel_counts(ScanImage* scan, int x, int y);
void scn_set_image_size(ScanImage* scan, float width, float height);
void scn_set_image_width(ScanImage* scan, float width);
void scn_set_bytes_per_pixel(ScanImage* scan, int n);
double scn_set_max_qty(ScanImage* scan, double value);
double scn_set_qty_range(ScanImage* scan, double value);
int scn_set_qty_units(ScanImage* scan, int code, bool release);
int scn_set_black_is_zero(ScanImage* scan, int flag);
int scn_set_scanner_max_pixel(ScanImage* scan, int value);
double scn_set_scanner_max_qty(ScanImage* scan, double value);
int scn_set_scanner_units(ScanImage* scan, int code);
int scn_set_scanner_bias(ScanImage* scan, int value);
void scn_set_size_mode(ScanImage* scan, int mode);
void scn_set_params(ScanImage* scan, const ScnParams& params);
void scn_set_qty_info(ScanImage* scan, const ScnQtyInfo& info);
void scn_set_faint_loc(ScanImage* scan, const Imgloc& loc);
void scn_set_small_loc(ScanImage* scan, const Imgloc& loc);
void scn_set_large_box(ScanImage* scan, const Imgbox& box);
void scn_set_detection_name(ScanImage* scan, const char* text);
void scn_append_history(ScanImage* scan, const char* text);
void scn_add_history_line(ScanImage* scan, const char* text);
// Frees a small-memory text field and sets it from text (null clears it).
void scn_replace_text(char** field, const char* text);

int scn_compute_geometry(ScanImage* scan);
int scn_real_to_pixel(const ScanImage* scan, float x, float y, int* column, int* row);
int scn_real_box_to_pixel_box(const ScanImage* scan, const Crdbox& box, Imgbox* out);
void scn_pixel_to_real(const ScanImage* scan, int column, int row, float* x, float* y);
void scn_compute_statistics(ScanImage* scan, bool with_background);

// The date and time text of the scan headers ("dd-mmm-yyyy hh:mm").
std::string scn_date_text(uint32_t time);

// Quantity tables and calibration (scan_quantities.cpp).
uint16_t* scn_claim_qty_table(ScanImage* scan);
int scn_release_qty_table(ScanImage* scan);
void scn_free_qty_table(ScanImage* scan);
uint16_t* scn_alloc_qty_table(ScanImage* scan);
void scn_build_qty_table(ScanImage* scan);
void scn_build_scaling_table(ScanImage* scan);
void scn_repair_formula(ScanImage* scan);
int scn_set_gray_response(ScanImage* scan, const uint16_t* values, long length, double factor);
uint16_t* scn_alloc_gray_response(ScanImage* scan, long length, bool attach);
uint16_t* scn_claim_gray_response(ScanImage* scan);
void scn_release_gray_response(ScanImage* scan, bool drop_copy);
void scn_free_gray_response(ScanImage* scan);
bool scn_adopt_gray_response(ScanImage* scan);
void scn_set_formula(ScanImage* scan, int type, int units, double c_pro, double c_exp);
uint8_t* scn_code_table8(ScanImage* scan);
uint16_t* scn_code_table16(ScanImage* scan);
void scn_free_code_table8(ScanImage* scan);
void scn_free_code_table16(ScanImage* scan);
double scn_solve_logxp1(double x, double y, double s);

// Scan files (scan_file.cpp).
int64_t scn_file_id(const char* path);
// Whether the 16-bit pixels of a scan file need their bytes swapped here:
// its order word is relative to the byte order of the file that holds it.
bool scn_pixels_need_swap(int m_endian, int file_byte_order);
bool scn_is_scan_text(const char* text);
