// Writing TIFF files: TiffWriter collects the tag entries and their
// out-of-line values in memory, finishes the table with the final offsets,
// writes header, table and values in two writes, then the pixel rows one
// strip a row, as stored or resampled to an export size through an
// optional display transform. Little-endian throughout.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"

class CTransform;
class ScanImage;

// The error number of CTLTIFFException "Write error"; its extra field holds
// the system's error number.
constexpr int TIFF_ERR_WRITE = 3;

// Field types.
enum : uint16_t { TIFF_ASCII = 2, TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5 };

// Tags written.
enum : uint16_t {
  TIFF_TAG_NEW_SUBFILE_TYPE = 254,
  TIFF_TAG_IMAGE_WIDTH = 256,
  TIFF_TAG_IMAGE_LENGTH = 257,
  TIFF_TAG_BITS_PER_SAMPLE = 258,
  TIFF_TAG_COMPRESSION = 259,
  TIFF_TAG_PHOTOMETRIC = 262,
  TIFF_TAG_MAKE = 271,
  TIFF_TAG_MODEL = 272,
  TIFF_TAG_STRIP_OFFSETS = 273,
  TIFF_TAG_SAMPLES_PER_PIXEL = 277,
  TIFF_TAG_ROWS_PER_STRIP = 278,
  TIFF_TAG_STRIP_BYTE_COUNTS = 279,
  TIFF_TAG_MIN_SAMPLE_VALUE = 280,
  TIFF_TAG_MAX_SAMPLE_VALUE = 281,
  TIFF_TAG_X_RESOLUTION = 282,
  TIFF_TAG_Y_RESOLUTION = 283,
  TIFF_TAG_PLANAR_CONFIGURATION = 284,
  TIFF_TAG_GRAY_RESPONSE_UNIT = 290,
  TIFF_TAG_GRAY_RESPONSE_CURVE = 291,
  TIFF_TAG_RESOLUTION_UNIT = 296,
  TIFF_TAG_SOFTWARE = 305,
  TIFF_TAG_DATE_TIME = 306,
  TIFF_TAG_COLOR_MAP = 320,
  TIFF_TAG_SAMPLE_FORMAT = 339,
  TIFF_TAG_S_MIN_SAMPLE_VALUE = 340,
  TIFF_TAG_S_MAX_SAMPLE_VALUE = 341,
};

// Values of the single-value tags.
enum : int {
  TIFF_COMPRESSION_NONE = 1,
  TIFF_PHOTOMETRIC_WHITE_IS_ZERO = 0,
  TIFF_PHOTOMETRIC_BLACK_IS_ZERO = 1,
  TIFF_PHOTOMETRIC_RGB = 2,
  TIFF_PHOTOMETRIC_PALETTE = 3,
  TIFF_PLANAR_CONTIGUOUS = 1,
  TIFF_RESOLUTION_INCH = 2,
  TIFF_SAMPLE_UNSIGNED = 1,
};

// The largest classic TIFF file: its offsets are 32-bit.
constexpr uint64_t kTiffMaxFileBytes = UINT32_MAX;
// The Make text of every file.
constexpr const char* kTiffMake = "Tovalin Laboratories";
// Entries of a ColorMap: 256 red, 256 green, 256 blue.
constexpr int kTiffColorMapValues = 768;
// The denominator of the resolutions.
constexpr uint32_t kTiffResolutionDenominator = 10000;

// A growable byte buffer that keeps its contents when it grows (by at least
// the step).
class TiffBuffer {
 public:
  static constexpr std::size_t kStep = 1024;
  void mAppend(const void* bytes, std::size_t count);
  void mAppendZeros(std::size_t count);
  uint8_t* mData() { return data_.get(); }
  const uint8_t* mData() const { return data_.get(); }
  std::size_t mLength() const { return length_; }
  std::size_t mCapacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  std::size_t length_ = 0, capacity_ = 0;
};

class TiffWriter {
 public:
  // The stream is opened for binary writing and closed by the caller.
  explicit TiffWriter(std::FILE* stream);
  ~TiffWriter();
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;

  void mWriteHeader();
  void mAddNewSubfileType();
  // ImageLength, then ImageWidth; SHORT unless a value needs LONG.
  void mAddImageSize(uint32_t width, uint32_t height);
  void mAddBitsPerSample(int samples, int bits);
  void mAddCompression(int value);
  void mAddPhotometric(int value);
  void mAddSamplesPerPixel(int value);
  void mAddRowsPerStrip(uint32_t value);
  void mAddMinSampleValue(int value);
  void mAddMaxSampleValue(int value);
  void mAddPlanarConfiguration(int value);
  void mAddResolutionUnit(int value);
  void mAddSampleFormat(int value);
  void mAddSMinSampleValue(int32_t value);
  void mAddSMaxSampleValue(int32_t value);
  // Reserves the offsets, filled by mFinish.
  void mAddStripOffsets(uint32_t strips);
  // Every strip is width x bytes per pixel; SHORT values unless a strip
  // needs LONG.
  void mAddStripByteCounts(uint32_t width, uint32_t strips, int bytes_per_pixel);
  void mAddResolution(double x, double y);
  void mAddSoftware(const char* text);
  void mAddMakeModel(const char* model);
  void mAddDateTime(const char* date_text);
  void mAddColorMap(const uint16_t* values);
  void mAddGrayResponseCurve(const uint16_t* curve, long length, int unit);
  void mAddGrayResponse(ScanImage* scan);

  // Fills in the offsets; an image beyond what classic TIFF can address
  // is refused (CTLException with its size) before anything is written.
  void mFinish(uint32_t strips);
  void mWriteTags();

  void mWriteRows8(const uint8_t* pixels, int width, int rows, bool bottom_up, int bytes_per_pixel);
  void mWriteRows16(const uint16_t* pixels, int width, int rows, bool bottom_up);
  // The source box (inclusive, rows stored bottom-up, row_length values a
  // row) scaled to the output size, the top of the image first.
  void mWriteResampledRows8(std::FILE* stream, const uint8_t* pixels, int row_length,
                            const CImageSize& output, const Imgbox& box,
                            CTransform* transform, bool sixteen_bit_output);
  void mWriteResampledRows16(std::FILE* stream, const uint16_t* pixels, int row_length,
                             const CImageSize& output, const Imgbox& box,
                             CTransform* transform, bool sixteen_bit_output);

  // For tests: the buffers as they stand.
  const TiffBuffer& mTable() const { return table_; }
  const TiffBuffer& mValues() const { return values_; }
  int mEntryCount() const { return entries_; }

 private:
  void mEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
  // An entry whose value bytes lie in the value buffer (or in the entry
  // when they fit in four bytes).
  void mEntryBytes(uint16_t tag, uint16_t type, uint32_t count, const void* bytes,
                   std::size_t size);
  void mShort(uint16_t tag, int value);
  void mLong(uint16_t tag, uint32_t value);
  void mAscii(uint16_t tag, const char* text);
  void mWrite(std::FILE* stream, const void* bytes, std::size_t size);

  std::FILE* stream_;
  TiffBuffer table_, values_;
  std::size_t count_position_ = 0, first_entry_ = 0;
  int entries_ = 0;
  // Entries whose values lie in the value buffer (table positions).
  std::vector<std::size_t> relocations_;
  // The strip offsets: in the value buffer, or in their entry for one strip.
  std::size_t strip_offsets_ = 0;
  bool strip_offsets_inline_ = false;
  bool have_strip_offsets_ = false;
  uint32_t strip_size_ = 0;
};
