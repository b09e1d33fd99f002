/*
 * Builds a little-endian TIFF in memory and streams it out with one pixel row per strip. The add
 * methods append twelve-byte entries to table_ and move longer data to values_, whose final
 * offsets are not known yet. mWriteHeader must come first, because later positions count from its
 * twelve bytes. mFinish runs once after the last entry; it checks the size, turns stored positions
 * into file offsets and sorts the entries by tag. mWriteTags then writes table_ and values_, and
 * the pixel rows follow at once in the same stream, since the strip offsets count on that layout.
 */
#include "workset/tiff/tiff_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "numerics/row_reduction.h"
#include "window/images/display_transform.h"
#include "workset/scans/scan_image.h"

namespace {

constexpr uint16_t kTiffLittleEndian = 0x4949;  // "II"
constexpr uint16_t kTiffMagic = 42;
// The directory starts two bytes after the eight-byte header, so its two-byte count sits at 10 and
// the entries at 12, on a four-byte boundary.
constexpr uint32_t kTiffFirstTable = 10;
constexpr std::size_t kTiffEntryBytes = 12;
constexpr std::size_t kTiffInlineBytes = 4;
constexpr uint32_t kTiffShortTop = 65535;
// "YYYY:MM:DD HH:MM:SS" is 19 characters, plus the terminating null.
constexpr int kTiffDateBytes = 20;
constexpr int kTiffDateParse = 2;
// Lengths a gray response curve may have in the file: 2 to the power of 8, 10, 12 and 16. Shorter
// curves are padded up to the next one.
constexpr long kTiffGraySizes[] = {256, 1024, 4096, 65536};
constexpr int kTiffGrayCurve = 256;
// GrayResponseUnit: the curve's values count 10^-unit.
constexpr int kTiffGrayUnitMax = 6;
constexpr int kTiffGrayUnitMilli = 3;
constexpr int kTiffGrayUnitTenThousandth = 4;
// Relative to the power of ten being tested, so that 1e-6 is matched as strictly as 1.
constexpr double kTiffGrayFactorTolerance = 1e-6;

void tw_put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void tw_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t tw_get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One byte a pixel through a display transform: the display value of a
// one-byte transform, the grey level of a four-byte one.
template <class T>
void tw_lookup(const CTransform& t, uint8_t* out, const T* in, int count) {
  if (t.mBytesPerPixel() == 1)
    for (int i = 0; i < count; ++i) out[i] = uint8_t(t.mDisplayValue(in[i]));
  else
    for (int i = 0; i < count; ++i) out[i] = t.mLevel(in[i]);
}

// The system's reason goes with the error, taken before anything can
// change it.
[[noreturn]] void tw_write_error() { throw CTLTIFFException("Write error", TIFF_ERR_WRITE, errno ? errno : EIO); }

// Rounds to the nearest integer before limiting it, so 12.6 becomes 13, -3 becomes 0 and 70000
// becomes 65535.
uint16_t tw_clamp16(double v) { return uint16_t(std::clamp(std::lround(v), 0L, 65535L)); }

}  // namespace

// ---------------------------------------------------------------------------

void TiffBuffer::mAppend(const void* bytes, std::size_t count) {
  // Growth moves the data, so a pointer from mData() must not be kept across an append. The old
  // block is replaced after the copy, so a failed allocation leaves the contents as they were.
  if (length_ + count > capacity_) {
    const std::size_t grown = std::max(length_ + count, capacity_ + kStep);
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[grown]);
    if (!data) throw CTLMemoryException("TiffBuffer");
    if (length_) std::memcpy(data.get(), data_.get(), length_);
    data_ = std::move(data);
    capacity_ = grown;
  }
  if (count) {
    // A null source asks for zeros; mAppendZeros relies on this.
    if (bytes)
      std::memcpy(data_.get() + length_, bytes, count);
    else
      std::memset(data_.get() + length_, 0, count);
  }
  length_ += count;
}

void TiffBuffer::mAppendZeros(std::size_t count) { mAppend(nullptr, count); }

// ---------------------------------------------------------------------------

TiffWriter::TiffWriter(std::FILE* stream) : stream_(stream) {}
TiffWriter::~TiffWriter() = default;

// Fills table_, not the stream. The last two bytes are the entry count, a placeholder until
// mFinish knows the number.
void TiffWriter::mWriteHeader() {
  uint8_t h[12];
  tw_put16(h, kTiffLittleEndian);
  tw_put16(h + 2, kTiffMagic);
  tw_put32(h + 4, kTiffFirstTable);
  tw_put16(h + 8, 0);
  tw_put16(h + 10, 0);
  table_.mAppend(h, sizeof h);
  count_position_ = 10;
  first_entry_ = 12;
}

// Entries may be added in any order, as mFinish sorts them. Written low byte first, a SHORT value
// lands in the first two bytes of the value field, where TIFF wants it.
void TiffWriter::mEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  uint8_t e[kTiffEntryBytes];
  tw_put16(e, tag);
  tw_put16(e + 2, type);
  tw_put32(e + 4, count);
  tw_put32(e + 8, value);
  table_.mAppend(e, sizeof e);
  ++entries_;
}

// Up to four bytes are stored in the entry itself: "Ab" with its null takes three. Anything longer
// goes to values_, and the entry holds its position there until mFinish adds the place of values_
// in the file.
void TiffWriter::mEntryBytes(uint16_t tag, uint16_t type, uint32_t count, const void* bytes,
                             std::size_t size) {
  if (size <= kTiffInlineBytes) {
    uint8_t v[kTiffInlineBytes] = {};
    if (size) std::memcpy(v, bytes, size);
    mEntry(tag, type, count, tw_get32(v));
    return;
  }
  // Taken before mEntry appends, so it marks the start of the new entry; mFinish finds the value
  // field eight bytes further on.
  relocations_.push_back(table_.mLength());
  mEntry(tag, type, count, uint32_t(values_.mLength()));
  values_.mAppend(bytes, size);
  // Every value starts on a word boundary, also after an odd-length text.
  if (values_.mLength() & 1) values_.mAppendZeros(1);
}

void TiffWriter::mShort(uint16_t tag, int value) { mEntry(tag, TIFF_SHORT, 1, uint16_t(value)); }
void TiffWriter::mLong(uint16_t tag, uint32_t value) { mEntry(tag, TIFF_LONG, 1, value); }

// The count includes the terminating null, as TIFF demands of ASCII fields.
void TiffWriter::mAscii(uint16_t tag, const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  mEntryBytes(tag, TIFF_ASCII, uint32_t(n), text, n);
}

void TiffWriter::mAddNewSubfileType() { mLong(TIFF_TAG_NEW_SUBFILE_TYPE, 0); }

void TiffWriter::mAddImageSize(uint32_t width, uint32_t height) {
  // SHORT as the readers of old expect, LONG where the value needs it.
  auto put = [this](uint16_t tag, uint32_t v) {
    // 65535 is still written as a SHORT, 65536 becomes a LONG.
    if (v > kTiffShortTop)
      mLong(tag, v);
    else
      mShort(tag, int(v));
  };
  put(TIFF_TAG_IMAGE_LENGTH, height);
  put(TIFF_TAG_IMAGE_WIDTH, width);
}

void TiffWriter::mAddBitsPerSample(int samples, int bits) {
  if (samples <= 1) {
    mShort(TIFF_TAG_BITS_PER_SAMPLE, bits);
    return;
  }
  // Three SHORTs take six bytes, too many for the entry, so they end up in values_.
  uint8_t v[6];
  for (int i = 0; i < 3; ++i) tw_put16(v + 2 * i, uint16_t(bits));
  mEntryBytes(TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, 3, v, sizeof v);
}

void TiffWriter::mAddCompression(int v) { mShort(TIFF_TAG_COMPRESSION, v); }
void TiffWriter::mAddPhotometric(int v) { mShort(TIFF_TAG_PHOTOMETRIC, v); }
void TiffWriter::mAddSamplesPerPixel(int v) { mShort(TIFF_TAG_SAMPLES_PER_PIXEL, v); }
void TiffWriter::mAddRowsPerStrip(uint32_t v) { mLong(TIFF_TAG_ROWS_PER_STRIP, v); }
void TiffWriter::mAddMinSampleValue(int v) { mShort(TIFF_TAG_MIN_SAMPLE_VALUE, v); }
void TiffWriter::mAddMaxSampleValue(int v) { mShort(TIFF_TAG_MAX_SAMPLE_VALUE, v); }
void TiffWriter::mAddPlanarConfiguration(int v) { mShort(TIFF_TAG_PLANAR_CONFIGURATION, v); }
void TiffWriter::mAddResolutionUnit(int v) { mShort(TIFF_TAG_RESOLUTION_UNIT, v); }
void TiffWriter::mAddSampleFormat(int v) { mShort(TIFF_TAG_SAMPLE_FORMAT, v); }
// The cast keeps the bit pattern: -1 is stored as 0xFFFFFFFF.
void TiffWriter::mAddSMinSampleValue(int32_t v) { mLong(TIFF_TAG_S_MIN_SAMPLE_VALUE, uint32_t(v)); }
void TiffWriter::mAddSMaxSampleValue(int32_t v) { mLong(TIFF_TAG_S_MAX_SAMPLE_VALUE, uint32_t(v)); }

// Reserves room only, since the pixel position depends on entries still to come. strip_offsets_ is
// a position in table_ or in values_, and strip_offsets_inline_ tells mFinish which.
void TiffWriter::mAddStripOffsets(uint32_t strips) {
  have_strip_offsets_ = true;
  if (strips <= 1) {
    // One offset fits in its entry, where the readers look for it.
    strip_offsets_inline_ = true;
    strip_offsets_ = table_.mLength();
    mEntry(TIFF_TAG_STRIP_OFFSETS, TIFF_LONG, strips, 0);
    return;
  }
  strip_offsets_inline_ = false;
  // Two or more offsets take at least eight bytes, so mEntryBytes is sure to append them at this
  // position in values_.
  strip_offsets_ = values_.mLength();
  std::vector<uint8_t> zeros(std::size_t(strips) * 4);
  mEntryBytes(TIFF_TAG_STRIP_OFFSETS, TIFF_LONG, strips, zeros.data(), zeros.size());
}

// Also sets strip_size_, from which mFinish computes the file size and the strip offsets, so it
// must be called before mFinish. An RGB row of 1000 pixels at 3 bytes gives 3000.
void TiffWriter::mAddStripByteCounts(uint32_t width, uint32_t strips, int bytes_per_pixel) {
  const uint64_t size = uint64_t(width) * uint64_t(std::max(bytes_per_pixel, 1));
  if (size > UINT32_MAX) throw CTLException("TIFF rows are too long.");
  strip_size_ = uint32_t(size);
  if (strip_size_ > kTiffShortTop) {
    // A row too long for 16 bits is counted in 32.
    std::vector<uint8_t> v(std::size_t(strips) * 4);
    for (uint32_t i = 0; i < strips; ++i) tw_put32(v.data() + 4 * i, strip_size_);
    mEntryBytes(TIFF_TAG_STRIP_BYTE_COUNTS, TIFF_LONG, strips, v.data(), v.size());
    return;
  }
  // An odd number of counts is padded to a multiple of four bytes.
  std::vector<uint8_t> v(std::size_t(strips + (strips & 1)) * 2, 0);
  for (uint32_t i = 0; i < strips; ++i) tw_put16(v.data() + 2 * i, uint16_t(strip_size_));
  // One or two counts fit in the entry and pass their bare size. Three counts need 6 bytes and
  // pass the padded 8, while the entry's count stays 3.
  const std::size_t used = std::size_t(strips) * 2;
  mEntryBytes(TIFF_TAG_STRIP_BYTE_COUNTS, TIFF_SHORT, strips, v.data(),
              used <= kTiffInlineBytes ? used : v.size());
}

void TiffWriter::mAddResolution(double x, double y) {
  for (auto [tag, value] : {std::pair{TIFF_TAG_X_RESOLUTION, x}, std::pair{TIFF_TAG_Y_RESOLUTION, y}}) {
    uint8_t v[8];
    // The numerator is the resolution times the fixed denominator, rounded; negative values become
    // 0 and huge ones stop at the 32-bit limit.
    const double scaled = std::clamp(std::round(value * kTiffResolutionDenominator), 0.0,
                                     double(UINT32_MAX));
    tw_put32(v, uint32_t(scaled));
    tw_put32(v + 4, kTiffResolutionDenominator);
    mEntryBytes(tag, TIFF_RATIONAL, 1, v, sizeof v);
  }
}

void TiffWriter::mAddSoftware(const char* text) {
  if (!text || str_blank(text)) return;
  mAscii(TIFF_TAG_SOFTWARE, text);
}

void TiffWriter::mAddMakeModel(const char* model) {
  mAscii(TIFF_TAG_MAKE, kTiffMake);
  if (model && !str_blank(model)) mAscii(TIFF_TAG_MODEL, model);
}

// A missing or blank text, or one that parses to zero, gives the current time.
void TiffWriter::mAddDateTime(const char* date_text) {
  tm_time t = 0;
  if (date_text && !str_blank(date_text)) t = tm_parse(date_text, kTiffDateParse);
  if (!t) t = tm_now();
  const tm_fields* f = tm_breakdown(t, true);
  char text[kTiffDateBytes + 8];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", int(f->year), int(f->month),
                int(f->day), int(f->hour), int(f->minute), int(f->second));
  char field[kTiffDateBytes] = {};
  // Copies at most 19 characters into a zeroed field, so the null stays in place even if a number
  // prints wider than its format.
  std::memcpy(field, text, std::min(std::strlen(text), std::size_t(kTiffDateBytes - 1)));
  mEntryBytes(TIFF_TAG_DATE_TIME, TIFF_ASCII, kTiffDateBytes, field, kTiffDateBytes);
}

// The caller must supply kTiffColorMapValues values.
void TiffWriter::mAddColorMap(const uint16_t* values) {
  std::vector<uint8_t> v(kTiffColorMapValues * 2);
  for (int i = 0; i < kTiffColorMapValues; ++i) tw_put16(v.data() + 2 * i, values[i]);
  mEntryBytes(TIFF_TAG_COLOR_MAP, TIFF_SHORT, kTiffColorMapValues, v.data(), v.size());
}

// Rounds the length up to a listed size and repeats the last value: 300 values become 1024, with
// entries 300 to 1023 equal to curve[299]. More than 65536 throws, even when the curve is null,
// because the length is checked first.
void TiffWriter::mAddGrayResponseCurve(const uint16_t* curve, long length, int unit) {
  long size = 0;
  for (long s : kTiffGraySizes)
    if (length <= s) {
      size = s;
      break;
    }
  if (!size) throw CTLException("Unsupported gray response length.");
  if (!curve || length <= 0) return;
  std::vector<uint8_t> v(std::size_t(size) * 2);
  for (long i = 0; i < size; ++i) tw_put16(v.data() + 2 * i, curve[std::min(i, length - 1)]);
  mEntryBytes(TIFF_TAG_GRAY_RESPONSE_CURVE, TIFF_SHORT, uint32_t(size), v.data(), v.size());
  mShort(TIFF_TAG_GRAY_RESPONSE_UNIT, unit);
}

// Without a formula the scan's own curve is written. With one, a 256-entry curve is computed from
// the quantity table.
void TiffWriter::mAddGrayResponse(ScanImage* scan) {
  if (!scan) return;
  if (scan->h.formula.type == SCN_NO_FORMULA) {
    const long length = long(scan->h.qinf.gray_response_len);
    if (length <= 0) return;
    // Stays in force when the factor matches no power of ten from 1 down to 1e-6; a factor of
    // 0.001 gives unit 3.
    int unit = kTiffGrayUnitMax;
    for (int n = 0; n <= kTiffGrayUnitMax; ++n)
      if (std::fabs(std::pow(10.0, -n) - scan->h.qinf.gray_response_factor) <=
          kTiffGrayFactorTolerance * std::pow(10.0, -n)) {
        unit = n;
        break;
      }
    const uint16_t* curve = scn_claim_gray_response(scan);
    if (!curve) return;
    // Gives the claim back on each way out, including a throw from mAddGrayResponseCurve. It is
    // set up after the null check, so a failed claim is not released.
    struct Release {
      ScanImage* s;
      ~Release() { scn_release_gray_response(s, false); }
    } release{scan};
    mAddGrayResponseCurve(curve, length, unit);
    return;
  }
  const uint16_t* q = scn_claim_qty_table(scan);
  if (!q) throw CTLMemoryException("Unable to claim qty table");
  struct Release {
    ScanImage* s;
    ~Release() { scn_release_qty_table(s); }
  } release{scan};
  const int n = std::min(kTiffGrayCurve, std::max(scan->qty_table_len, 0));
  if (n <= 0) return;
  const double u = scan->qty_factor;
  uint16_t curve[kTiffGrayCurve];
  int unit = kTiffGrayUnitMilli;
  // Indexes past the end of a short table read its last value, so 256 entries can be filled from
  // fewer.
  auto qv = [&](int i) { return double(q[std::min(i, n - 1)]); };
  switch (scan->h.formula.units) {
    case SCN_UNITS_OD:
      // Thousandths to match unit 3: a quantity of 1.234 is stored as 1234, and anything above
      // 65.535 is cut to 65535.
      for (int i = 0; i < kTiffGrayCurve; ++i) curve[i] = tw_clamp16(qv(i) * u * 1000);
      break;
    case SCN_UNITS_INTENSITY:
      // Same scale, but the table is read backwards: entry 0 takes the value of index 255.
      for (int i = 0; i < kTiffGrayCurve; ++i) curve[i] = tw_clamp16(qv(255 - i) * u * 1000);
      break;
    default: {
      unit = kTiffGrayUnitTenThousandth;
      // Other units are scaled so that the last entry means 2.0, stored as 20000 in
      // ten-thousandths; half of it gives 10000. The quantity factor would cancel out and is not
      // used. A top of zero gives a flat zero curve instead of a division by zero.
      const double top = qv(255);
      for (int i = 0; i < kTiffGrayCurve; ++i)
        curve[i] = top > 0 ? tw_clamp16(qv(i) * 2 / top * 10000) : 0;
      break;
    }
  }
  mAddGrayResponseCurve(curve, kTiffGrayCurve, unit);
}

void TiffWriter::mFinish(uint32_t strips) {
  // Classic TIFF addresses its strips with 32-bit offsets.
  const uint64_t end = uint64_t(table_.mLength()) + 4 + values_.mLength() + uint64_t(strips) * strip_size_;
  // The sum is made in 64 bits and tested before anything is changed, so the 32-bit offset
  // arithmetic below cannot wrap unnoticed.
  if (end > kTiffMaxFileBytes) {
    char text[192];
    std::snprintf(text, sizeof text,
                  "The image is too large for a TIFF file: it would take %" PRIu64
                  " bytes (%.2f GiB), and a TIFF file holds at most %" PRIu64 " bytes.",
                  end, double(end) / (1024.0 * 1024.0 * 1024.0), kTiffMaxFileBytes);
    throw CTLException(text);
  }
  // A zero offset says that no further directory follows. It must be appended before the base is
  // taken, because it is part of the table's length.
  uint8_t next[4] = {};
  table_.mAppend(next, sizeof next);
  tw_put16(table_.mData() + count_position_, uint16_t(entries_));
  // values_ follows table_ directly in the file. With ten entries the table is 12 + 120 + 4 = 136
  // bytes, so a value at position 6 gets offset 142.
  const uint32_t base = uint32_t(table_.mLength());
  for (std::size_t position : relocations_) {
    uint8_t* field = table_.mData() + position + 8;
    tw_put32(field, tw_get32(field) + base);
  }
  const uint32_t pixels = base + uint32_t(values_.mLength());
  if (have_strip_offsets_) {
    if (strip_offsets_inline_) {
      // With no strips the offset keeps its zero.
      if (strips) tw_put32(table_.mData() + strip_offsets_ + 8, pixels);
    } else {
      // Strips lie back to back: with pixels at 500 and rows of 100 bytes the offsets are 500,
      // 600, 700.
      for (uint32_t i = 0; i < strips; ++i)
        tw_put32(values_.mData() + strip_offsets_ + 4 * i, pixels + i * strip_size_);
    }
  }
  // Stable, so that equal tags keep the order in which they were added.
  uint8_t* first = table_.mData() + first_entry_;
  // TIFF wants entries in ascending tag order. Sorting must come last, since relocations_ and
  // strip_offsets_ hold positions in the unsorted table.
  std::vector<std::array<uint8_t, kTiffEntryBytes>> entries(static_cast<std::size_t>(entries_));
  for (int i = 0; i < entries_; ++i) std::memcpy(entries[i].data(), first + i * kTiffEntryBytes, kTiffEntryBytes);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return (a[0] | a[1] << 8) < (b[0] | b[1] << 8);
  });
  for (int i = 0; i < entries_; ++i) std::memcpy(first + i * kTiffEntryBytes, entries[i].data(), kTiffEntryBytes);
}

// A short write counts as an error. Empty data passes even without a stream.
void TiffWriter::mWrite(std::FILE* stream, const void* bytes, std::size_t size) {
  if (!size) return;
  if (!stream || std::fwrite(bytes, 1, size, stream) != size) tw_write_error();
}

void TiffWriter::mWriteTags() {
  mWrite(stream_, table_.mData(), table_.mLength());
  mWrite(stream_, values_.mData(), values_.mLength());
}

void TiffWriter::mWriteRows8(const uint8_t* pixels, int width, int rows, bool bottom_up,
                             int bytes_per_pixel) {
  const std::size_t row = std::size_t(std::max(width, 0)) * std::size_t(std::max(bytes_per_pixel, 1));
  for (int r = 0; r < rows; ++r) {
    // Bottom-up input is written last row first: for three rows, memory rows 2, 1, 0. Rows are
    // taken as packed, with no padding between them.
    const int source = bottom_up ? rows - 1 - r : r;
    mWrite(stream_, pixels + std::size_t(source) * row, row);
  }
}

namespace {

// 16-bit values as the file stores them (little-endian).
void tw_write16(std::FILE* stream, const uint16_t* values, int count, std::vector<uint8_t>& work) {
  const std::size_t bytes = std::size_t(std::max(count, 0)) * 2;
  const void* data = values;
  // On a little-endian machine the values already have the file's byte order and are written
  // straight from memory. Otherwise they are swapped through work, which the caller keeps so that
  // it is reused from row to row.
  if constexpr (std::endian::native != std::endian::little) {
    work.resize(bytes);
    for (int i = 0; i < count; ++i) tw_put16(work.data() + 2 * i, values[i]);
    data = work.data();
  }
  if (bytes && (!stream || std::fwrite(data, 1, bytes, stream) != bytes)) tw_write_error();
}

}  // namespace

void TiffWriter::mWriteRows16(const uint16_t* pixels, int width, int rows, bool bottom_up) {
  std::vector<uint8_t> work;
  for (int r = 0; r < rows; ++r) {
    const int source = bottom_up ? rows - 1 - r : r;
    tw_write16(stream_, pixels + std::size_t(source) * std::size_t(std::max(width, 0)), width, work);
  }
}

namespace {

template <class T>
void tw_resampled(std::FILE* stream, const T* pixels, int row_length, const CImageSize& output,
                  const Imgbox& box, CTransform* transform, bool sixteen) {
  // The box includes both corners: columns 10 to 19 make a width of 10.
  const int in_w = box.last.x - box.first.x + 1, in_h = box.last.y - box.first.y + 1;
  const int out_w = int(output.m_width), out_h = int(output.m_height);
  if (in_w <= 0 || in_h <= 0 || out_w <= 0 || out_h <= 0) return;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(out_w));
  std::vector<uint8_t> work;
  // Row 0 is the box's last row in memory, so the picture is read from last.y upwards. The box
  // must lie within the pixels, as nothing here checks it.
  auto fetch = [&](int i) {
    return pixels + std::size_t(box.last.y - i) * std::size_t(row_length) + box.first.x;
  };
  // Ignores the row number, so rows reach the file in the order the resampling hands them over. A
  // transform takes precedence and gives one byte a pixel.
  auto emit = [&](const T* row, int) {
    if (transform) {
      tw_lookup(*transform, bytes.data(), row, out_w);
    } else if constexpr (sizeof(T) == 2) {
      if (sixteen) {
        tw_write16(stream, row, out_w, work);
        return;
      }
      // Keeps the high byte: 0x1234 becomes 0x12.
      for (int c = 0; c < out_w; ++c) bytes[c] = uint8_t(row[c] >> 8);
    } else {
      std::memcpy(bytes.data(), row, std::size_t(out_w));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) tw_write_error();
  };
  xlt_resample_pass<T>(out_w, out_h, in_w, in_h, fetch, emit);
}

}  // namespace

void TiffWriter::mWriteResampledRows8(std::FILE* stream, const uint8_t* pixels, int row_length,
                                      const CImageSize& output, const Imgbox& box,
                                      CTransform* transform, bool sixteen_bit_output) {
  // Eight-bit samples have no 16-bit form here, so such a request writes nothing and does not
  // throw.
  if (!stream || !pixels || sixteen_bit_output) return;
  tw_resampled(stream, pixels, row_length, output, box, transform, false);
}

void TiffWriter::mWriteResampledRows16(std::FILE* stream, const uint16_t* pixels, int row_length,
                                       const CImageSize& output, const Imgbox& box,
                                       CTransform* transform, bool sixteen_bit_output) {
  // A transform yields single bytes, so asking for it together with 16-bit output writes nothing.
  if (!stream || !pixels || (transform && sixteen_bit_output)) return;
  tw_resampled(stream, pixels, row_length, output, box, transform, sixteen_bit_output);
}
