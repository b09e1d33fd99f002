// A gel image in memory: the 16-bit image of densities that spot detection
// works on, made from a scan. Its stored header (record type 1001 "GIM
// Header" with the calibration record 1000 "GIM Calib Info"), the geometry
// derived from it, and the pixel block, which lives in the large memory
// manager ("gimdata") or, while nobody needs to change it, as a read-only
// view of the gel image file. The stored forms: a stable file (dictionary
// "Gel Image Description"), and the old text-header files, which are read
// only (gel_image_text.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"

class Wsitem;
class SFB_Handle;
class ScanImage;
struct Dictionary;
struct qvb;

// The dictionary and its record types.
enum : uint16_t {
  GIM_DICTIONARY = 723,
  GIM_REC_CALIB = 1000,
  GIM_REC_HEADER = 1001,
};
constexpr int kGimHeaderFields = 28;
constexpr int kGimCalibFields = 8;
// Stable-file blocks of a gel image file.
enum : int { GIM_BLOCK_DICTIONARY = 128, GIM_BLOCK_HEADER = 129, GIM_BLOCK_PIXELS = 130 };
// The header message of a gel image file, followed by its identifier, and
// the message of files written before there were identifiers.
constexpr const char* kGimFileHeader = "Tovalin GelImage File - ID";
constexpr const char* kGimOldFileHeader = "Tovalin Gel Image File";
// File versions: new records, and every record written.
constexpr float kGimNewVersion = 3.0f;
constexpr float kGimWrittenVersion = 4.0f;
// The fixed part of a gel image file besides its pixels.
constexpr int64_t kGimHeaderBytes = 512;

// Pixel layouts (data_fmt): 2 rows from the bottom up, as held in memory;
// 1 rows from the top down; anything else column by column.
enum : int16_t { GIM_FMT_COLUMNS = 0, GIM_FMT_ROWS_REVERSED = 1, GIM_FMT_STANDARD = 2 };
// Byte order of the stored pixels (endian): 0 least significant byte
// first, any other value most significant first, -1 not known.
enum : int16_t { GIM_ENDIAN_LITTLE = 0, GIM_ENDIAN_BIG = 1, GIM_ENDIAN_UNKNOWN = -1 };
// Storage flags.
enum : int { GIM_STORE_MAPPED = 4, GIM_STORE_OWN_BLOCK = 8, GIM_STORE_KEEP = 16 };
// Conversion flags.
enum : int { GIM_CONVERTED = 1, GIM_FROM_TEXT_HEADER = 2 };
// The quantity unit that stands for the text in units_text.
constexpr int16_t kGimUnitsText = 9;
// Pixel values per density unit when nothing else is known (1/127.5 density a value).
constexpr float kGimDefaultHeightToDensity = 127.5f;
constexpr int kGimMerges = 9;
constexpr int kGimScannerChars = 20;
constexpr int kGimCommentChars = 80;
constexpr int kGimCalNameChars = 17;

struct GimCalibInfo {
  int16_t calfmt;
  int16_t dettyp;
  int16_t isotop;
  int32_t gel_run_date;
  int32_t cnts_loaded;
  char calrec_name[kGimCalNameChars];
  int16_t units;
  char units_text[kGimCalNameChars];
};

// The fields in the order of their place in the record image.
struct GimHeader {
  float filevers;
  char scanner[kGimScannerChars];
  char comments[kGimCommentChars];
  char* desc;
  int16_t seq_num;
  int16_t pH_orient;
  int16_t Mr_orient;
  int32_t nxpix;
  int32_t nypix;
  int16_t endian;
  int16_t data_fmt;
  float max_OD;
  uint16_t pix_at_max_OD;
  uint16_t max_pix;
  float img_size_x;
  float img_size_y;
  float hgt_to_den;
  uint16_t bkg_den;
  uint16_t sat_den;
  int32_t mrgcnt;
  int32_t mrgxpos[kGimMerges];
  int32_t mrgseqs[kGimMerges];
  uint16_t mrgminden[kGimMerges];
  uint16_t mrgmaxden[kGimMerges];
  float mrgxpolen[kGimMerges];
  GimCalibInfo cal;
  ImgState imgstate;
  int64_t m_gimId;
};

// The dictionary "Gel Image Description", analysed on first use.
Dictionary* gim_dictionary();

class GelImage {
 public:
  // A new version 3.0 header; the geometry is computed when both counts
  // are positive.
  GelImage(int nxpix, int nypix, float width_mm, float height_mm);
  // A copy of every stored field, the geometry and the identifier; no
  // item, file, pixels or flags.
  explicit GelImage(const GelImage& other);
  GelImage& operator=(const GelImage&) = delete;
  ~GelImage();

  // Identity and change marks.
  int64_t mGetId(bool renew, bool notify);
  void mMarkHeaderChanged();
  void mMarkPixelsChanged();
  void mClearChanged();

  bool mHasDescription() const;
  std::string mGetDescription() const;
  void mSetDescription(const char* text);

  // Geometry (real coordinates count tenths of a millimetre).
  void mPixelToReal(int ix, int iy, float* x, float* y) const;
  int mRealToPixel(float x, float y, int* ix, int* iy) const;

  // The stored stable form.
  void mWriteRecords(SFB_Handle* handle);
  void mReadRecords(SFB_Handle* handle);
  // The old text form: 0, or -1 (with a debug line) for an unreadable
  // file or one without its sizes.
  int mReadHeader(const char* path);
  void mReadTextPixels(const char* path);
  int mReadRawBlock(const char* path);
  void mCloseFile();

  // Pixel block.
  int mAllocPixels();
  int mClaimPixels(bool private_copy);
  int mReleasePixels(bool changed, bool notify);
  void mFreePixels();
  // 0 when the pixels are viewed in the file, 1 when they lie where they
  // cannot be (they are then read by copy), -1 on a failure (shown).
  int mMapPixels();
  void mUnmapPixels();
  int mLoadPixels(bool stable_file_backed, bool swap);
  void mReadStablePixels();
  void mConvertLayout();
  void mAfterLoad();

  GimHeader h{};

  // Run-time part.
  float dx = 0, dy = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Wsitem* item = nullptr;
  int fd = -1;
  uint16_t* pixels = nullptr;
  qvb* block = nullptr;
  int claims = 0;
  long data_offset = 0;
  uint8_t* view = nullptr;
  long view_offset = 0;
  int storage_flags = 0;
  bool header_changed = false, pixels_changed = false;
  int conversion_flags = 0;

 private:
  void mInitRunTime();
};

int gim_compute_geometry(GelImage* image);
int gim_real_to_pixel(const GelImage* image, float x, float y, int* ix, int* iy);
int gim_pixel_to_real(const GelImage* image, int ix, int iy, float* x, float* y);
int gim_alloc_pixels(GelImage* image);
void gim_unmap_if_unclaimed(GelImage* image);
void gim_write_pixels(GelImage* image, SFB_Handle* handle);
void gim_read_pixels(GelImage* image, SFB_Handle* handle);
// The byte conversions after loading an old file.
void gim_swap_bytes(GelImage* image);
void gim_guess_byte_order(GelImage* image);

// Values and statistics; a null image gives 0.
int gim_max_pixel(const GelImage* image);
int gim_find_max_pixel(GelImage* image, bool force);
int gim_mean_pixel(const GelImage* image);
double gim_max_od(GelImage* image);
double gim_density_per_value(const GelImage* image);
uint32_t gim_table_mask(const GelImage* image);
int64_t gim_file_size(const GelImage* image);
// The bytes of the pixel block (0 for a null image).
int64_t gim_pixel_bytes(const GelImage* image);
std::string gim_unit_name(const GelImage* image);

// Fills the header of a new gel image from a scan and its item.
void gim_init_from_scan(GelImage* image, ScanImage* scan, const Wsitem* scan_item);
// The calibration fields of a scan (calibration text emptied; the scan's unit).
void gim_copy_scan_calibration(GelImage* image, const ScanImage* scan);

// The identifier of a gel image file: the number in its header message, 1
// for an old file of the kind, 0 for anything else.
int64_t gim_file_id(const char* path);
// Whether a file's text header names a gel image.
bool gim_text_header_matches(const char* text);

// The scale of a gel image calibrated through a calibration curve whose
// valid entries run from first to last: 1 over the smallest positive local
// slope (least-squares over 11 points) inside the curve's ends, kept so
// that the last curve value stays within 32767; for short curves the mean
// slope. 1 when the curve gives no scale.
double gim_curve_scale(const float* curve, int first, int last);
// The conversion table of a calibrated gel image: for every scan value v
// from 0 to top, round(curve[round(q[v] * top / q[top])] * scale), where q
// is the scan's quantity table (at least top + 1 entries). -1 when the
// tables cannot give one.
int gim_calibrated_table(uint16_t* out, int top, const uint16_t* q, const float* curve, int curve_length,
                         double scale);
