/*
 * Loads an uncompressed 8- or 16-bit TIFF into a ScanImage, and answers two cheaper questions
 * about a file: its dimensions and its kind. One TiffReader serves one file: it opens it, learns
 * the byte order from the header and reads the tag tables, after which each step fills members
 * that later steps rely on. The strips are checked against the file size once, so that rows can
 * then be read without further bounds checks. Pixels are copied bottom row first, in one of four
 * conversion modes. Errors are thrown; loading passes them on, while the two queries turn them
 * into a negative answer.
 */
#include "workset/tiff/tiff_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_text.h"

namespace {

constexpr const char* kTag = "HA";
// The Orientation tag's value for rows from the top, columns from the left.
constexpr uint32_t kOrientationTopLeft = 1;

enum : uint16_t {
  TAG_WIDTH = 256,
  TAG_LENGTH = 257,
  TAG_BITS = 258,
  TAG_COMPRESSION = 259,
  TAG_PHOTOMETRIC = 262,
  TAG_FILL_ORDER = 266,
  TAG_MAKE = 271,
  TAG_MODEL = 272,
  TAG_STRIP_OFFSETS = 273,
  TAG_ORIENTATION = 274,
  TAG_SAMPLES = 277,
  TAG_ROWS_PER_STRIP = 278,
  TAG_MAX_SAMPLE = 281,
  TAG_XRES = 282,
  TAG_YRES = 283,
  TAG_PLANAR = 284,
  TAG_GRAY_UNIT = 290,
  TAG_GRAY_CURVE = 291,
  TAG_RES_UNIT = 296,
  TAG_SOFTWARE = 305,
  TAG_DATETIME = 306,
  TAG_COLORMAP = 320,
  TAG_TILE_OFFSETS = 324,
  TAG_SAMPLE_FORMAT = 339,
  TAG_MD_FILETAG = 33445,
  TAG_MD_SCALE = 33446,
  TAG_MD_UNITS = 33452,
  TAG_MELANIE = 36864,
};

enum : uint16_t {
  TT_BYTE = 1,
  TT_ASCII = 2,
  TT_SHORT = 3,
  TT_LONG = 4,
  TT_RATIONAL = 5,
};

// Bytes per value, indexed by the TIFF type number; index 0 is no type. type_size gives 0 for
// numbers outside 1 to 12, and its callers raise that to 1 so that an unknown type still has a
// length.
constexpr int kTypeSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
int type_size(int type) { return type >= 1 && type <= 12 ? kTypeSizes[type] : 0; }

// Weights for turning colour into gray. They add up to 1, so three 8-bit samples give a gray that
// still fits 8 bits.
constexpr double kRed = 0.33, kGreen = 0.45, kBlue = 0.22;
// Pixel size assumed when the file gives no usable resolution: 1000 pixels become about 84.7 mm.
constexpr double kDefaultPixelMm = 0.084666667;
constexpr double kInchMm = 25.4;
constexpr double kCentimetreMm = 10;
// Width in mm given to an image whose resolution has no unit; its height then follows from the
// proportions.
constexpr double kNoUnitWidth = 100;
constexpr double kLetterWidthMm = 355.6, kLetterHeightMm = 431.8;
constexpr double kInchesPerCentimetre = 0.39370078740157477;
constexpr int kMaxSide = 65535;
// BitsPerSample when the tag is missing (the TIFF default: a bilevel image).
constexpr uint32_t kDefaultBits = 1;
// The directories counted when telling a multi-page file; more are not looked for.
constexpr int kMaxPagesCounted = 10000;
constexpr int kTextLimit = 128;
constexpr std::size_t kIoBufferBytes = 1 << 18;
// Stands for "the stream may be anywhere". Offsets are checked against the file size and cannot
// equal it, so the next read is sure to seek.
constexpr uint64_t kUnknownPosition = UINT64_MAX;
// The Molecular Dynamics file tags.
constexpr int kMdFileTags[] = {0, 1, 2, 3, 128};
// The Melanie tags written to the import log, with their titles.
struct MelanieSection {
  uint16_t tag;
  const char* name;
};
constexpr MelanieSection kMelanieSections[] = {
    {0, "Chain codes"}, {1, "Spot Data"},        {2, "Landmarks"}, {3, "Labels"},
    {4, "Serial Number"}, {5, "Color Adjustment"}, {6, "Comments"},  {50, "OGSTags"},
};

// Every byte with its bits in the opposite order.
struct ReversedBits {
  uint8_t v[256];
  constexpr ReversedBits() : v() {
    for (int i = 0; i < 256; ++i) {
      // Bit b of the index becomes bit 7 - b of the result: 0x01 gives 0x80, and 0x06 (bits 1 and
      // 2) gives 0x60 (bits 6 and 5).
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      v[i] = uint8_t(r);
    }
  }
  uint8_t operator[](uint8_t i) const { return v[i]; }
};
constexpr ReversedBits kReversedBits;

// SampleFormat values: unsigned integers, and data of no stated format.
enum : uint32_t { SAMPLE_UNSIGNED = 1, SAMPLE_UNDEFINED = 4 };

// How mMakeScan turns samples into pixels and quantities: stored values as they are, stored values
// with the file's gray response curve, values mapped through m_scaling to 8 bits, or stored values
// with quantities computed from the Molecular Dynamics tags.
enum { MODE_PLAIN = 0, MODE_GRAY_RESPONSE = 1, MODE_SCALING = 2, MODE_MD = 3 };

// One 12-byte directory entry. `raw` stays in the file's byte order because its meaning depends on
// type and count: up to 4 bytes of values are stored in it directly, anything longer is stored
// elsewhere and `raw` holds the offset. One SHORT sits in raw[0..1]; three SHORTs take 6 bytes and
// lie at an offset.
struct TiffEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint8_t raw[4];
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Does not return, which lets functions such as mConversionMode end in a call to it without a
// return value.
[[noreturn]] void fail(int code, const std::string& text) {
  throw CTLTIFFException(text.c_str(), code);
}

// Reads one file and is then discarded: flags such as m_rgb, m_maker and m_mdFlag are only ever
// switched on, so a second file would inherit them. The steps depend on each other:
// mReadBitsPerSample looks at m_samples and m_colour, mReadCompression at m_valueCount, and
// mReadStrips at the height, sample count and depth.
class TiffReader {
 public:
  void mOpen(const char* directory, const char* name);
  int mCheckHeader(bool throw_errors);
  void mReadTags();
  void mReadSoftware();
  void mReadDateTime();
  void mReadMakeModel();
  void mReadSize();
  void mReadPhotometric();
  // After mReadSize, mReadSamplesPerPixel and mReadBitsPerSample.
  bool mDimensions(uint32_t* width, uint32_t* height, int* bytes_per_pixel) const {
    if (width) *width = m_width;
    if (height) *height = m_height;
    // Gray samples of more than 8 bits make a 16-bit scan; colour becomes 8-bit gray.
    if (bytes_per_pixel) *bytes_per_pixel = m_samples == 1 && m_bits > 8 ? 2 : 1;
    return m_width > 0 && m_height > 0;
  }
  void mReadSamplesPerPixel();
  void mReadBitsPerSample();
  void mReadCompression();
  void mCheckLayout();
  void mReadResolution();
  void mReadMdTags();
  int mReadMelanieTags();
  void mReadStrips();
  void mCheckIntensityRange();
  void mReadGrayResponse();
  // The number of images in the file's chain of directories (at least 1).
  int mCountPages();
  ScanImage* mMakeScan();
  // 0 is a valid file tag, so -1 marks a file in which mReadMdTags found none.
  bool mIsMd() const { return m_mdFileTag >= 0; }
  bool m_melanie = false;

 private:
  const TiffEntry* mFind(uint16_t tag, bool second_too = false) const;
  uint16_t get16(const uint8_t* p) const { return byte_order::get16(p, m_big); }
  uint32_t get32(const uint8_t* p) const { return byte_order::get32(p, m_big); }
  uint32_t mScalar(const TiffEntry& e) const;
  uint32_t mFirstShort(const TiffEntry& e);
  void mReadAt(uint64_t offset, void* buffer, uint64_t bytes, const std::string& damaged);
  void mReadInside(uint64_t offset, void* buffer, uint64_t bytes);
  // The bytes of `count` values of `size` bytes (0: the entry's own type's).
  std::vector<uint8_t> mValueBytes(const TiffEntry& e, uint32_t count, int size = 0);
  std::vector<uint16_t> mShorts(const TiffEntry& e, uint32_t count);
  std::string mAscii(const TiffEntry& e, uint32_t limit);
  double mRational(const TiffEntry& e, uint32_t* num = nullptr, uint32_t* den = nullptr);
  std::vector<TiffEntry> mReadTable(uint64_t offset, uint32_t count, const std::string& read_error);
  std::string mDamaged(uint16_t tag) const;
  int mConversionMode() const;
  void mBuildScalingTable(ScanImage* scan);
  void mReadRow(uint32_t row, void* buffer);
  void mReadRows8(ScanImage* scan);
  void mReadRows16(ScanImage* scan);
  void mReadRowsScaled(ScanImage* scan);
  void mSetPlainQuantities(ScanImage* scan);
  void mSetGrayResponseQuantities(ScanImage* scan);
  void mSetMdQuantities(ScanImage* scan);
  int mRangeMask() const;

  std::string m_path, m_name;
  // The stream's buffer outlives the stream (members go in reverse order).
  std::vector<char> m_ioBuffer;
  std::unique_ptr<FILE, FileCloser> m_file;
  // Where the stream stands after the last successful read; mReadInside seeks only when the wanted
  // offset differs.
  uint64_t m_pos = kUnknownPosition;
  uint64_t m_size = 0;
  bool m_big = false;
  // Each table is sorted by tag in mReadTable, which the binary search in mFind needs for the
  // first two.
  std::vector<TiffEntry> m_tags, m_tags2, m_melanieTags;
  std::string m_software, m_date, m_scanner;
  bool m_hasSoftware = false, m_hasDate = false, m_hasScanner = false;
  uint32_t m_width = 0, m_height = 0;
  double m_widthMm = 0, m_heightMm = 0;
  bool m_palette = false, m_rgb = false, m_colour = false, m_blackIsZero = true;
  int m_samples = 1;
  // m_bits is the depth of one stored sample, so it stays 8 for colour made of three 8-bit
  // samples. m_scanBits decides whether the scan gets one or two bytes per pixel.
  int m_bits = 8, m_outBits = 8, m_scanBits = 8;
  // Number of values a sample may take, 256 or 65536 by depth, until mReadGrayResponse replaces it
  // with the length of the file's curve.
  uint32_t m_valueCount = 256;
  uint32_t m_maxSample = 255;
  std::vector<uint32_t> m_strips;
  // From mReadStrips on this lies between 1 and m_height, so mReadRow may divide by it.
  uint32_t m_rowsPerStrip = 0;
  uint64_t m_rowBytes = 0;
  std::vector<uint16_t> m_grayCurve;
  double m_grayUnit = 0.01;
  uint8_t m_scaling[256] = {};
  bool m_hasScaling = false;
  bool m_optimas = false, m_maker = false, m_mdFlag = false;
  int m_mdFileTag = -1;
  uint32_t m_mdNum = 0, m_mdDen = 0;
  double m_mdScale = 0;
  bool m_hasMdScale = false;
  std::string m_mdUnits;
  uint32_t m_minSample = 0, m_maxFound = 0;
  // FillOrder 2: the bits of every byte are stored lowest first.
  bool m_bitsReversed = false;
};

std::string TiffReader::mDamaged(uint16_t tag) const {
  return "Image format error in " + m_name + "\n   The values of tag " + std::to_string(tag) +
         " lie outside the file.\n";
}

// m_size is taken first because every later offset check is made against it. Eight bytes is the
// length of a TIFF header: byte order mark, version and the offset of the first directory.
void TiffReader::mOpen(const char* directory, const char* name) {
  m_name = name ? name : "";
  m_path = path_join(std::string(directory ? directory : ""), m_name);
  struct stat st;
  const std::string os = os_path(m_path.c_str());
  if (::stat(os.c_str(), &st) != 0)
    fail(TIFF_ERR_READ, "Error reading " + m_name + ": " + std::strerror(errno) + "\n");
  m_size = uint64_t(st.st_size);
  if (m_size < 8) fail(TIFF_ERR_SHORT, m_name + " is too short to be a Tiff file.\n");
  m_file.reset(std::fopen(os.c_str(), "rb"));
  if (!m_file) fail(TIFF_ERR_READ, "Error reading " + m_name + ": " + std::strerror(errno) + "\n");
  // No larger than the file: identifying small files stays cheap.
  m_ioBuffer.resize(std::size_t(std::min<uint64_t>(m_size, kIoBufferBytes)));
  // The buffer has to be handed over before anything is read from the stream, and must stay
  // allocated and unmoved for as long as the stream is open.
  std::setvbuf(m_file.get(), m_ioBuffer.data(), _IOFBF, m_ioBuffer.size());
}

void TiffReader::mReadAt(uint64_t offset, void* buffer, uint64_t bytes, const std::string& damaged) {
  // Compared by subtraction so that a huge length cannot wrap around. In a file of 100 bytes, 20
  // bytes at offset 90 are refused because only 10 remain.
  if (offset > m_size || bytes > m_size - offset) fail(TIFF_ERR_BAD_FILE, damaged);
  mReadInside(offset, buffer, bytes);
}

// The bytes are known to lie inside the file. Reading on from where the last
// read ended keeps the stream's buffer.
void TiffReader::mReadInside(uint64_t offset, void* buffer, uint64_t bytes) {
  if (bytes == 0) return;
  if (offset != m_pos) {
    // Marked unknown before seeking, so that a failed seek cannot leave m_pos naming a place where
    // the stream no longer is.
    m_pos = kUnknownPosition;
    if (std::fseek(m_file.get(), long(offset), SEEK_SET) != 0)
      fail(TIFF_ERR_SEEK, "Error reading " + m_name + ": " + std::strerror(errno) + "\n");
  }
  if (std::fread(buffer, 1, std::size_t(bytes), m_file.get()) != bytes) {
    m_pos = kUnknownPosition;
    fail(TIFF_ERR_READ, "Error reading " + m_name + ": " +
                            (errno ? std::strerror(errno) : "unexpected end of file") + "\n");
  }
  m_pos = offset + bytes;
}

// Sets m_big, on which get16 and get32 depend, so it must run before any tag is read. With
// throw_errors false a wrong mark or version gives -1, but a failed read still throws, so such
// callers need their own try block.
int TiffReader::mCheckHeader(bool throw_errors) {
  uint8_t head[4];
  mReadAt(0, head, 4, m_name + " is too short to be a Tiff file.\n");
  if (head[0] == 'I' && head[1] == 'I') {
    m_big = false;
  } else if (head[0] == 'M' && head[1] == 'M') {
    m_big = true;
  } else {
    if (!throw_errors) return -1;
    fail(TIFF_ERR_BYTE_ORDER, m_name + " has an incorrect Tiff endian.\n");
  }
  if (get16(head + 2) != 42) {
    if (!throw_errors) return -1;
    fail(TIFF_ERR_BAD_FILE, m_name + " has an incorrect Tiff version.\n");
  }
  return 0;
}

// Reads `count` entries of 12 bytes and returns them sorted by tag. The caller must already have
// checked that the table lies inside the file: the buffer is sized from `count` before anything is
// read.
std::vector<TiffEntry> TiffReader::mReadTable(uint64_t offset, uint32_t count,
                                              const std::string& read_error) {
  std::vector<uint8_t> bytes(std::size_t(count) * 12);
  if (!bytes.empty()) {
    m_pos = kUnknownPosition;
    if (std::fseek(m_file.get(), long(offset), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), m_file.get()) != bytes.size())
      fail(TIFF_ERR_READ, read_error + ": " + (errno ? std::strerror(errno) : "short read") + "\n");
    m_pos = offset + bytes.size();
  }
  std::vector<TiffEntry> table(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Layout of an entry: tag at byte 0, type at 2, count at 4, value or offset at 8.
    const uint8_t* p = bytes.data() + std::size_t(i) * 12;
    TiffEntry& e = table[i];
    e.tag = get16(p);
    e.type = get16(p + 2);
    e.count = get32(p + 4);
    std::memcpy(e.raw, p + 8, 4);
    // Only logged. The entry stays in the table, and the step that looks for its tag decides
    // whether the type is acceptable.
    if (e.type >= 13)
      dbg_printf("Unknown tiff tag: ttype %d  dtype %d  count %d\n", e.tag, e.type, int(e.count));
  }
  // mFind searches by halves and needs ascending tags, which a file may not deliver. The sort is
  // stable so that, when a tag occurs twice, the one that came first in the file is found.
  std::stable_sort(table.begin(), table.end(),
                   [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  return table;
}

// Reads the first directory and, when it links to one, the second. With the directory at offset 8
// and 10 entries, the count is at 8, the entries run from 10 to 129 and the link to the next
// directory is at 130.
void TiffReader::mReadTags() {
  uint8_t b[4];
  mReadAt(4, b, 4, m_name + " is too short to be a Tiff file.\n");
  // Held in 64 bits so that the additions below cannot wrap for an offset near the 32-bit limit.
  const uint64_t offset = get32(b);
  const std::string bad_header = m_name + " has an invalid Tiff header.\n    The tag table cannot be found.\n";
  if (m_size < offset + 2) fail(TIFF_ERR_BAD_FILE, bad_header);
  uint8_t n2[2];
  mReadAt(offset, n2, 2, bad_header);
  const uint32_t n = get16(n2);
  if (m_size < offset + 2 + 12ull * n) fail(TIFF_ERR_BAD_FILE, m_name + " has an invalid tags table.\n");
  m_tags = mReadTable(offset + 2, n, "Error reading Tiff tags for " + m_name);
  uint64_t next = 0;
  // A file that ends right after its table, without the link, is accepted as having one directory.
  if (m_size >= offset + 2 + 12ull * n + 4) {
    mReadAt(offset + 2 + 12ull * n, b, 4, bad_header);
    next = get32(b);
  }
  // The second directory is read for every file that has one: whether it holds Molecular Dynamics
  // tags is known only when mReadMdTags searches it. A link that leads outside the file refuses
  // the file.
  if (next) {
    const std::string invalid = "Invalid MD Tiff tags in " + m_name + "\n";
    if (m_size < next + 2) fail(TIFF_ERR_BAD_FILE, invalid);
    mReadAt(next, n2, 2, invalid);
    const uint32_t n_2 = get16(n2);
    if (m_size < next + 2 + 12ull * n_2) fail(TIFF_ERR_BAD_FILE, invalid);
    m_tags2 = mReadTable(next + 2, n_2, "Error reading MD Tiff tags in " + m_name);
  }
}

// Returns a pointer into m_tags or m_tags2, or null when the tag is absent. With second_too the
// second directory is searched as well, but an entry in the first one wins.
const TiffEntry* TiffReader::mFind(uint16_t tag, bool second_too) const {
  auto look = [tag](const std::vector<TiffEntry>& t) -> const TiffEntry* {
    auto it = std::lower_bound(t.begin(), t.end(), tag,
                               [](const TiffEntry& e, uint16_t v) { return e.tag < v; });
    return it != t.end() && it->tag == tag ? &*it : nullptr;
  };
  const TiffEntry* e = look(m_tags);
  if (!e && second_too) e = look(m_tags2);
  return e;
}

// Takes the value straight from the entry's four bytes and ignores the count. Types other than
// BYTE and SHORT are read as 32 bits. For several SHORTs that do not fit in the entry these bytes
// are an offset, which is why tags with one value per sample go through mFirstShort.
uint32_t TiffReader::mScalar(const TiffEntry& e) const {
  switch (e.type) {
    case TT_BYTE: return e.raw[0];
    case TT_SHORT: return get16(e.raw);
    default: return get32(e.raw);
  }
}

// The first value of an entry that may hold one value per sample.
uint32_t TiffReader::mFirstShort(const TiffEntry& e) {
  // BitsPerSample of an RGB image is 8, 8, 8: six bytes stored elsewhere, so the values must be
  // fetched before the first can be taken. A single value is in the entry itself.
  if (e.count <= 1 || e.type != TT_SHORT) return mScalar(e);
  return mShorts(e, e.count)[0];
}

// Fetches the first `count` values, from the entry itself when they take at most 4 bytes and from
// the offset it holds otherwise. That choice is made from `count` and not from e.count, so a
// caller that asks for fewer values than the entry has must still ask for more than 4 bytes if
// they are stored elsewhere. The callers that shorten keep to this: the text limits are 32 and
// more, and the colour map is read as 768 values.
std::vector<uint8_t> TiffReader::mValueBytes(const TiffEntry& e, uint32_t count, int size) {
  if (size == 0) size = std::max(type_size(e.type), 1);
  const uint64_t bytes = uint64_t(count) * uint64_t(size);
  std::vector<uint8_t> out;
  if (bytes <= 4) {
    out.assign(e.raw, e.raw + bytes);
    return out;
  }
  const uint64_t offset = get32(e.raw);
  // Checked before the buffer is resized, so a damaged count cannot ask for more memory than the
  // file is long.
  if (offset > m_size || bytes > m_size - offset) fail(TIFF_ERR_BAD_FILE, mDamaged(e.tag));
  out.resize(std::size_t(bytes));
  mReadAt(offset, out.data(), bytes, mDamaged(e.tag));
  return out;
}

std::vector<uint16_t> TiffReader::mShorts(const TiffEntry& e, uint32_t count) {
  // Read as 16-bit values whatever type the entry claims: a map or curve
  // stored under a narrower type must not send the reading past its bytes.
  std::vector<uint8_t> bytes = mValueBytes(e, count, 2);
  std::vector<uint16_t> out(count);
  for (uint32_t i = 0; i < count; ++i) out[i] = get16(bytes.data() + 2 * std::size_t(i));
  return out;
}

std::string TiffReader::mAscii(const TiffEntry& e, uint32_t limit) {
  std::vector<uint8_t> bytes = mValueBytes(e, std::min(e.count, limit));
  std::string s(bytes.begin(), bytes.end());
  // Cuts the text at its first zero byte. Text without a terminator is fine, since the string
  // supplies one.
  s.resize(std::strlen(s.c_str()));
  return s;
}

// Returns 0 for a wrong type, an empty entry or a zero denominator, and callers take 0 as "not
// given". Numerator and denominator are passed out even when the denominator is 0, so
// mReadResolution can tell which part was zero; for a wrong type they are left untouched.
double TiffReader::mRational(const TiffEntry& e, uint32_t* num, uint32_t* den) {
  if (e.type != TT_RATIONAL || e.count < 1) return 0;
  std::vector<uint8_t> b = mValueBytes(e, 1);
  const uint32_t n = get32(b.data()), d = get32(b.data() + 4);
  if (num) *num = n;
  if (den) *den = d;
  // A zero denominator gives no value rather than an infinite one.
  return d ? double(n) / double(d) : 0;
}

void TiffReader::mReadSoftware() {
  const TiffEntry* e = mFind(TAG_SOFTWARE);
  // Text of up to 4 bytes, terminator included, is ignored.
  if (!e || e->type != TT_ASCII || e->count <= 4) return;
  m_software = mAscii(*e, 256).substr(0, kTextLimit);
  m_hasSoftware = true;
  // These two prefixes change later steps: OPTIMAS makes mReadResolution use the horizontal
  // resolution for both directions, TOVALIN makes mSetPlainQuantities treat the file as plain
  // intensity.
  if (str_nicmp(m_software.c_str(), "OPTIMAS", 7) == 0) m_optimas = true;
  if (str_nicmp(m_software.c_str(), "TOVALIN", 7) == 0) m_maker = true;
}

void TiffReader::mReadDateTime() {
  const TiffEntry* e = mFind(TAG_DATETIME);
  if (!e || e->type != TT_ASCII || e->count <= 4) return;
  const std::string text = mAscii(*e, 128);
  // Splits at colons and blanks: "2003:05:14 09:30:00" gives 2003, 5, 14, 9, 30, 0. atoi stops at
  // the separator by itself, and fields missing at the end stay 0.
  int v[6] = {};
  int k = 0;
  const char* p = text.c_str();
  while (k < 6 && *p) {
    v[k++] = std::atoi(p);
    while (*p && *p != ':' && *p != ' ') ++p;
    if (*p) ++p;
  }
  tm_fields f{};
  f.year = v[0];
  f.month = v[1];
  f.day = v[2];
  f.hour = v[3];
  f.minute = v[4];
  f.second = v[5];
  const tm_time t = tm_make(&f, true);
  m_date = tm_format(t, TM_DATE_LONG | TM_TIME_HM);
  m_hasDate = true;
}

void TiffReader::mReadMakeModel() {
  // Tells whether the make went into m_scanner. A TOVALIN make only sets m_maker, so the scanner
  // name is then the model alone; otherwise it is make, two blanks and model.
  bool make_kept = false;
  if (const TiffEntry* e = mFind(TAG_MAKE); e && e->type == TT_ASCII && e->count >= 5) {
    std::string make = mAscii(*e, 127);
    if (str_nicmp(make.c_str(), "TOVALIN", 7) == 0) {
      m_maker = true;
    } else if (make.size() >= 5) {
      if (str_nicmp(make.c_str(), "Molecular Dynamics", 18) == 0) m_mdFlag = true;
      m_scanner = make;
      make_kept = true;
    }
  }
  if (const TiffEntry* e = mFind(TAG_MODEL); e && e->type == TT_ASCII && e->count > 4) {
    std::string model = mAscii(*e, 127);
    m_scanner = make_kept ? m_scanner + "  " + model : model;
  }
  // Make and model may each bring up to 127 characters, so the joined name is cut again.
  if (m_scanner.size() > kTextLimit) m_scanner.resize(kTextLimit);
  m_hasScanner = !m_scanner.empty();
}

void TiffReader::mReadSize() {
  const TiffEntry* w = mFind(TAG_WIDTH);
  if (!w) fail(TIFF_ERR_BAD_FILE, "The X dimension is missing in " + m_name + "\n");
  const TiffEntry* h = mFind(TAG_LENGTH);
  if (!h) fail(TIFF_ERR_BAD_FILE, "The Y dimension is missing in " + m_name + "\n");
  m_width = mScalar(*w);
  m_height = mScalar(*h);
  // Later steps divide by the width and rely on at least one row, so an empty image is refused
  // here.
  if (m_width == 0 || m_height == 0)
    fail(TIFF_ERR_BAD_FILE, m_name + " holds no pixels.\n");
  // The limit also keeps the sides within int for scn_new, and the image size in mReadStrips far
  // below what 64 bits hold.
  if (m_width > uint32_t(kMaxSide) || m_height > uint32_t(kMaxSide))
    fail(TIFF_ERR_UNSUPPORTED, m_name + " is too large (" + std::to_string(m_width) + " x " +
                                   std::to_string(m_height) + " pixels).\n" +
                                   "  Up to 65535 pixels a side may be loaded.\n");
}

void TiffReader::mReadPhotometric() {
  const TiffEntry* e = mFind(TAG_PHOTOMETRIC);
  // A missing tag counts as 1, black is zero. tiff_read_dimensions leaves this step out, so asking
  // for the size of a colour file raises no alert.
  const uint32_t v = e ? mScalar(*e) : 1;
  static const char* kDetail =
      "This color image will be converted to gray scale.\nThe conversion may be inaccurate. For "
      "best results\nscan image in gray scale mode.";
  switch (v) {
    case 1: m_blackIsZero = true; break;
    case 0: m_blackIsZero = false; break;
    // Colour becomes 255 - gray, whether from RGB or a palette: what was
    // dark is high, and zero is white in what the scan holds.
    case 2:
      app_commands().mAlert(ALERT_ALERT, "RGB color tiff image", kDetail, nullptr);
      m_rgb = m_colour = true;
      m_blackIsZero = false;
      break;
    case 3:
      app_commands().mAlert(ALERT_ALERT, "Index color tiff image", kDetail, nullptr);
      m_palette = m_colour = true;
      m_blackIsZero = false;
      break;
    default:
      fail(TIFF_ERR_UNSUPPORTED, "Unsupported Photometric Interpretation. (" + std::to_string(v) + ")\n");
  }
}

void TiffReader::mReadSamplesPerPixel() {
  const TiffEntry* e = mFind(TAG_SAMPLES);
  // A value of 2^31 or more turns negative in the cast and is caught by the check for less than 1.
  m_samples = e ? int(mScalar(*e)) : 1;
  if (m_samples > 3)
    fail(TIFF_ERR_UNSUPPORTED, m_name + " has too many samples/pixel (" + std::to_string(m_samples) +
                                   ").\n   Up to 3 are supported.\n");
  if (m_samples < 1) fail(TIFF_ERR_BAD_FILE, m_name + " has no samples per pixel.\n");
}

// Must follow mReadSamplesPerPixel and, when loading, mReadPhotometric. One value or a
// gray-and-extra pair gives the depth directly, 8 or 16; three or more values are taken as colour
// and must all be 8.
void TiffReader::mReadBitsPerSample() {
  const TiffEntry* e = mFind(TAG_BITS);
  if (e && e->type != TT_SHORT)
    fail(TIFF_ERR_BAD_FILE, "The BitsPerSample tag is not a short in " + m_name + "\n");
  // Two values are gray and an extra sample (alpha) of the same depth: the
  // gray is read, the extra sample left.
  const bool gray_and_extra = e && e->count == 2 && m_samples == 2 && !m_colour && [&] {
    // Both depths have to agree because the rows are stepped through with one sample size: 8 and 8
    // or 16 and 16 pass, 8 and 16 do not.
    const std::vector<uint16_t> v = mShorts(*e, 2);
    return v[0] == v[1] && (v[0] == 8 || v[0] == 16);
  }();
  if (e && (e->count == 0 || (e->count == 2 && !gray_and_extra)))
    fail(TIFF_ERR_BAD_FILE, "The BitsPerSample count (" + std::to_string(e->count) + ") is invalid in " +
                                m_name + "\n");
  if (!e || e->count <= 2) {
    // Without the tag the depth counts as 1 bit, which is refused below like every depth other
    // than 8 and 16.
    const uint32_t v = !e ? kDefaultBits : mFirstShort(*e);
    if (v == 8) {
      m_bits = m_outBits = m_scanBits = 8;
      m_valueCount = 256;
    } else if (v == 16) {
      m_bits = m_outBits = m_scanBits = 16;
      m_valueCount = 65536;
    } else {
      fail(TIFF_ERR_BAD_FILE, m_name + " is a " + std::to_string(v) +
                                  " bit image.\n  Only 8 and 16 bit images may be loaded.\n");
    }
    return;
  }
  // 8, 8, 8 passes and 16, 16, 16 is refused: colour is reduced to gray from 8-bit samples only.
  for (uint16_t v : mShorts(*e, e->count))
    if (v != 8) fail(TIFF_ERR_BAD_FILE, "Only 24-bit rgb color is supported in " + m_name + "\n");
  m_bits = 8;
  m_outBits = 24;
  m_scanBits = 8;
  m_valueCount = 256;
}

void TiffReader::mReadCompression() {
  // A missing Compression tag counts as uncompressed.
  if (const TiffEntry* e = mFind(TAG_COMPRESSION); e && mScalar(*e) != 1)
    fail(TIFF_ERR_UNSUPPORTED, m_name + " is compressed.\n  Only uncompressed images may be loaded.\n");
  const TiffEntry* m = mFind(TAG_MAX_SAMPLE);
  // Without a stated maximum, or with 0, the largest value of the depth is used: 255 or 65535.
  // m_valueCount must be known by now, so this follows mReadBitsPerSample. mRangeMask builds the
  // pixel range from the result.
  m_maxSample = m ? mScalar(*m) : 0;
  if (m_maxSample == 0) m_maxSample = m_valueCount - 1;
}

// Layouts that the rows below would misread are refused: the rows are taken
// as stored, first row at the top, so an image that says its rows or columns
// run another way would be shown turned or mirrored.
void TiffReader::mCheckLayout() {
  if (const TiffEntry* e = mFind(TAG_ORIENTATION); e && mFirstShort(*e) != kOrientationTopLeft)
    fail(TIFF_ERR_UNSUPPORTED, m_name + " is stored turned or mirrored (orientation " +
                                   std::to_string(mFirstShort(*e)) + ").\n" +
                                   "  Only images stored from the top left may be loaded.\n");
  // With a single sample per pixel separate planes and interleaved samples look the same in the
  // file, so the tag matters only from two samples on.
  if (const TiffEntry* e = mFind(TAG_PLANAR); e && m_samples > 1 && mFirstShort(*e) == 2)
    fail(TIFF_ERR_UNSUPPORTED, m_name + " stores its colour samples in separate planes.\n" +
                                   "  Only interleaved samples may be loaded.\n");
  if (const TiffEntry* e = mFind(TAG_SAMPLE_FORMAT)) {
    const uint32_t f = mFirstShort(*e);
    if (f != SAMPLE_UNSIGNED && f != SAMPLE_UNDEFINED)
      fail(TIFF_ERR_UNSUPPORTED, m_name + " has signed or floating-point samples.\n" +
                                     "  Only unsigned integer samples may be loaded.\n");
  }
}

void TiffReader::mReadResolution() {
  const TiffEntry* unit = mFind(TAG_RES_UNIT);
  // A missing unit counts as 2, inches. A value of 1 means the numbers give only proportions, and
  // any other value is taken as centimetres.
  const uint32_t u = unit ? mScalar(*unit) : 2;
  const bool absolute = u != 1;
  const double factor = u == 2 ? kInchMm : kCentimetreMm;
  uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
  const TiffEntry* xe = mFind(TAG_XRES);
  // For files written by OPTIMAS the horizontal resolution serves both directions.
  const TiffEntry* ye = mFind(m_optimas ? TAG_XRES : TAG_YRES);
  const double x = xe ? mRational(*xe, &xn, &xd) : 0;
  const double y = ye ? mRational(*ye, &yn, &yd) : 0;
  const double dw = m_width * kDefaultPixelMm, dh = m_height * kDefaultPixelMm;
  // Millimetres per unit times pixels, divided by pixels per unit: 1000 pixels at 300 per inch
  // give 25.4 * 1000 / 300, about 84.7 mm.
  double width = absolute ? (x > 0 ? factor * m_width / x : -1) : kNoUnitWidth;
  if (!(width > 0)) width = dw;
  double height = -1;
  if (ye) {
    if (absolute) {
      height = y > 0 ? factor * m_height / y : -1;
    } else if (xn && xd && yn && yd) {
      // The width is fixed at 100 mm, so the height comes from the proportions: 1000 x 500 pixels
      // with equal resolutions give 50 mm. The test above makes sure that neither x nor y is 0
      // here.
      height = m_height * x * kNoUnitWidth / (m_width * y);
    } else {
      width = dw;
      height = dh;
    }
  }
  // Written as !(x > 0) so that values that are not numbers fail too. If one side is unusable both
  // take the default pixel size, which keeps the pixels square; a missing vertical resolution ends
  // here through the height of -1.
  if (!(height > 0) || !(width > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    width = dw;
    height = dh;
  }
  // Without a unit tag, inches were only assumed. If that makes the image larger than 355.6 x
  // 431.8 mm, the resolution is taken as per centimetre instead: 2000 pixels at 100 come to 508
  // mm, and then to 200 mm.
  if (!unit && (width > kLetterWidthMm || height > kLetterHeightMm)) {
    width *= kInchesPerCentimetre;
    height *= kInchesPerCentimetre;
  }
  m_widthMm = width;
  m_heightMm = height;
}

// Looks in both directories, since the file's own tags may stand in the second one. It runs after
// mReadMakeModel because the general scanner name is used only when the file gave none.
void TiffReader::mReadMdTags() {
  if (const TiffEntry* e = mFind(TAG_MD_FILETAG, true)) {
    m_mdFileTag = int(mScalar(*e));
    m_mdFlag = true;
    if (m_scanner.empty()) {
      m_scanner = "Molecular Dynamics (Imported)";
      m_hasScanner = true;
    }
  }
  if (const TiffEntry* e = mFind(TAG_MD_SCALE, true)) {
    m_mdScale = mRational(*e, &m_mdNum, &m_mdDen);
    // A scale of 0, or one with a zero denominator, counts as missing, and mSetMdQuantities then
    // uses the default for the kind of file.
    m_hasMdScale = m_mdScale > 0;
  }
  if (const TiffEntry* e = mFind(TAG_MD_UNITS, true)) m_mdUnits = mAscii(*e, 32);
}

// Returns 0 only when the private table was read, and -1 when the tag is absent or holds a single
// value; in the latter case m_melanie is still set. Reading the table also writes its known
// sections to MelanieImport.log in the user's log directory, replacing what was there, and this
// happens when a file is merely identified as well.
int TiffReader::mReadMelanieTags() {
  const TiffEntry* e = mFind(TAG_MELANIE);
  if (!e) return -1;
  m_melanie = true;
  if (e->count == 1) return -1;
  const uint64_t base = get32(e->raw);
  const std::string invalid = m_name + " has an invalid Melanie tags table.\n";
  uint8_t n2[2];
  mReadAt(base, n2, 2, invalid);
  const uint32_t n = get16(n2);
  if (m_size < uint64_t(n) * 12 + base + 2) fail(TIFF_ERR_BAD_FILE, invalid);
  m_melanieTags = mReadTable(base + 2, n, "Error reading Melanie tags for " + m_name);
  const std::string dir = user_log_directory();
  dir_create_path(dir.c_str(), true);
  std::unique_ptr<FILE, FileCloser> log(std::fopen((dir + "/MelanieImport.log").c_str(), "w"));
  // The log is optional: if it cannot be opened the sections are skipped and the import goes on.
  if (log) {
    std::fprintf(log.get(), "Here are the melanie tags for file < %s >\n\n", m_name.c_str());
    for (const MelanieSection& s : kMelanieSections) {
      auto it = std::find_if(m_melanieTags.begin(), m_melanieTags.end(),
                             [&](const TiffEntry& t) { return t.tag == s.tag; });
      if (it == m_melanieTags.end()) {
        std::fprintf(log.get(), " ###### No %s #####\n\n", s.name);
        continue;
      }
      std::fprintf(log.get(), " ***** %s *****\n\n", s.name);
      const uint64_t bytes = uint64_t(it->count) * uint64_t(std::max(type_size(it->type), 1));
      std::vector<uint8_t> data;
      if (bytes <= 4) {
        data.assign(it->raw, it->raw + bytes);
      } else {
        // Offsets in this table count from its own start: with the table at 1000, a value of 200
        // means byte 1200 of the file.
        const uint64_t at = base + get32(it->raw);
        // The buffer is capped at the file's size so that a damaged count cannot ask for huge
        // memory. It cannot be overrun: a length above the file's size makes mReadAt throw before
        // it writes anything.
        data.resize(std::size_t(std::min<uint64_t>(bytes, m_size)));
        mReadAt(at, data.data(), bytes, invalid);
      }
      if (!data.empty()) std::fwrite(data.data(), 1, data.size(), log.get());
      std::fputs("\n\n", log.get());
    }
  }
  m_scanner = "Melanie File (Imported)";
  m_hasScanner = true;
  return 0;
}

// Fills m_strips, m_rowsPerStrip and m_rowBytes, and proves that every row lies inside the file.
// mReadRow relies on that proof, so no row may be read before this step has succeeded.
void TiffReader::mReadStrips() {
  const TiffEntry* e = mFind(TAG_STRIP_OFFSETS);
  if (!e && mFind(TAG_TILE_OFFSETS))
    fail(TIFF_ERR_UNSUPPORTED, m_name + " is stored in tiles.\n  Only images stored in strips may be loaded.\n");
  if (!e) fail(TIFF_ERR_BAD_FILE, "No image data in " + m_name + "\n");
  const std::string invalid = "Image format error in " + m_name + "\n   Invalid strip offset.\n";
  if (const TiffEntry* fill = mFind(TAG_FILL_ORDER)) m_bitsReversed = mScalar(*fill) == 2;
  const TiffEntry* r = mFind(TAG_ROWS_PER_STRIP);
  m_rowsPerStrip = r ? mScalar(*r) : m_height;
  // A missing, zero or oversized value means that one strip holds the whole image. This includes
  // the largest 32-bit number, TIFF's default for this tag.
  if (m_rowsPerStrip == 0 || m_rowsPerStrip > m_height) m_rowsPerStrip = m_height;
  // 1000 pixels take 3000 bytes as 8-bit RGB and 2000 as 16-bit gray. Rows are taken to follow
  // each other without padding.
  m_rowBytes = uint64_t(m_samples) * m_width * (m_bits / 8);
  const uint64_t image_bytes = m_rowBytes * m_height;
  if (e->type == TT_LONG && e->count <= 1) {
    uint64_t offset = get32(e->raw);
    // When the image does not fit behind the stated offset, the offset is followed once more as a
    // pointer; if the image does not fit there either, the file is refused.
    if (m_size < offset + image_bytes) {
      // Some writers point at a word that holds the offset.
      uint8_t b[4];
      mReadAt(offset, b, 4, invalid);
      offset = get32(b);
      if (m_size < offset + image_bytes) fail(TIFF_ERR_BAD_FILE, invalid);
    }
    m_strips.assign(1, uint32_t(offset));
    // With a single strip all rows follow its offset, whatever the RowsPerStrip tag says.
    m_rowsPerStrip = m_height;
  } else if (e->type == TT_LONG) {
    if (m_size < uint64_t(get32(e->raw)) + 6) fail(TIFF_ERR_BAD_FILE, invalid);
    std::vector<uint8_t> bytes = mValueBytes(*e, e->count);
    m_strips.resize(e->count);
    for (uint32_t i = 0; i < e->count; ++i) m_strips[i] = get32(bytes.data() + 4 * std::size_t(i));
  } else if (e->type == TT_SHORT && e->count <= 1) {
    m_strips.assign(1, get16(e->raw));
    m_rowsPerStrip = m_height;
  } else if (e->type == TT_SHORT) {
    // Offsets may be SHORT or LONG, for any number of strips.
    const std::vector<uint16_t> offsets = mShorts(*e, e->count);
    m_strips.assign(offsets.begin(), offsets.end());
  } else {
    fail(TIFF_ERR_BAD_FILE, invalid);
  }
  // Every row must have a strip, and every strip its rows inside the file.
  const uint64_t needed = (uint64_t(m_height) + m_rowsPerStrip - 1) / m_rowsPerStrip;
  // The number of strips is rounded up: 1000 rows at 64 a strip need (1000 + 63) / 64 = 16.
  // Surplus strips are ignored.
  if (m_strips.size() < needed)
    fail(TIFF_ERR_BAD_FILE, "Image format error in " + m_name + "\n   " +
                                std::to_string(m_strips.size()) + " strips for " +
                                std::to_string(m_height) + " rows.\n");
  for (uint64_t s = 0; s < needed; ++s) {
    // The last strip may be shorter: in the example above it holds 1000 - 15 * 64 = 40 rows. Strip
    // lengths are worked out from the row size and not read from a tag.
    const uint64_t rows = std::min<uint64_t>(m_rowsPerStrip, m_height - s * m_rowsPerStrip);
    if (m_strips[s] > m_size || rows * m_rowBytes > m_size - m_strips[s])
      fail(TIFF_ERR_BAD_FILE, invalid);
  }
}

void TiffReader::mReadRow(uint32_t row, void* buffer) {
  // With 64 rows a strip, row 130 is row 2 of strip 2.
  const uint32_t strip = row / m_rowsPerStrip;
  const uint64_t at = uint64_t(m_strips[strip]) + uint64_t(row % m_rowsPerStrip) * m_rowBytes;
  // mReadStrips has checked that every strip lies inside the file.
  mReadInside(at, buffer, m_rowBytes);
  // Done byte by byte before any 16-bit value is put together; the byte order is applied later, by
  // the callers' get16.
  if (m_bitsReversed) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    for (uint64_t i = 0; i < m_rowBytes; ++i) p[i] = kReversedBits[p[i]];
  }
}

// Reads the whole image once before it is converted, to refuse a blank one and to find the largest
// stored sample. mSetMdQuantities scales its curves by that value, so this step has to run before
// mMakeScan.
void TiffReader::mCheckIntensityRange() {
  skel_msg("Checking intensity range.");
  std::vector<uint8_t> row(static_cast<std::size_t>(m_rowBytes));
  uint32_t lo = UINT32_MAX, hi = 0;
  // Every colour sample counts; an extra sample beside gray (alpha) is no
  // part of the image.
  const std::size_t counted = m_rgb ? std::size_t(m_samples) : 1;
  for (uint32_t y = 0; y < m_height; ++y) {
    mReadRow(y, row.data());
    for (std::size_t x = 0; x < m_width; ++x)
      for (std::size_t k = 0; k < counted; ++k) {
        // Samples of a pixel lie side by side: in an RGB row, green of pixel 10 is sample 31. With
        // 16 bits the byte position is twice that.
        const std::size_t i = x * std::size_t(m_samples) + k;
        const uint32_t v = m_bits == 16 ? get16(row.data() + 2 * i) : row[i];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
  }
  m_minSample = lo;
  m_maxFound = hi;
  // An image with the same value everywhere counts as blank, whatever that value is. At least two
  // values exist afterwards, so m_maxFound is 1 or more.
  if (hi < 1 || hi == lo) fail(TIFF_ERR_BAD_FILE, m_name + " is blank.\n");
}

void TiffReader::mReadGrayResponse() {
  skel_msg("Reading gray response curve.");
  // The tag gives a negative power of ten: 2 means that curve entries are in hundredths, which is
  // also the default.
  if (const TiffEntry* u = mFind(TAG_GRAY_UNIT)) m_grayUnit = std::pow(10.0, -double(mScalar(*u)));
  const TiffEntry* e = mFind(TAG_GRAY_CURVE);
  // Without a curve m_grayCurve stays empty, and mConversionMode chooses by that.
  if (!e) return;
  if (e->count < 256) fail(TIFF_ERR_BAD_FILE, "The gray response curve is too short in " + m_name + "\n");
  const uint32_t n = e->count;
  const bool known = n == 256 || n == 1024 || n == 4096 || n == 65536;
  // The size is judged before the values are read: a damaged count would
  // otherwise send the read far past the file.
  if (!known || (m_bits == 8 && n != 256) || (m_bits != 8 && n == 256)) {
    fail(TIFF_ERR_UNSUPPORTED,
         "Gray Response Curve size(" + std::to_string(n) + ") in " + m_name + " is unsupported.\n" +
             (known ? "  an 8-bit file must have a 256 element GRC.\n"
                    : "  only sizes 256, 1024, 4096, and 65536 are supported.\n"));
  }
  m_grayCurve = mShorts(*e, n);
  if (std::all_of(m_grayCurve.begin(), m_grayCurve.end(), [](uint16_t v) { return v == 0; }))
    fail(TIFF_ERR_BAD_FILE, "Gray response curve is null in " + m_name + "\n");
  // The curve's length replaces the count derived from the depth; a 16-bit file may bring a curve
  // of 1024, 4096 or 65536 entries.
  m_valueCount = n;
}

// Follows the links from directory to directory and counts those that have a width tag, so
// directories holding only other data are not taken for pages. Every read is preceded by a check
// against the file size, as mReadInside requires.
int TiffReader::mCountPages() {
  uint8_t b[4];
  mReadAt(4, b, 4, m_name + " is too short to be a Tiff file.\n");
  std::vector<uint64_t> seen;
  int pages = 0;
  for (uint64_t at = get32(b); at && pages < kMaxPagesCounted;) {
    // A chain that loops or leaves the file ends the count.
    if (std::find(seen.begin(), seen.end(), at) != seen.end() || m_size < at + 2) break;
    seen.push_back(at);
    uint8_t n2[2];
    mReadInside(at, n2, 2);
    const uint64_t n = get16(n2);
    if (m_size < at + 2 + 12 * n + 4) break;
    std::vector<uint8_t> entries(std::size_t(12 * n));
    mReadInside(at + 2, entries.data(), entries.size());
    bool image = false;
    // All entries are looked at, because the raw table has not been sorted.
    for (uint64_t i = 0; i < n; ++i) image = image || get16(entries.data() + 12 * i) == TAG_WIDTH;
    if (image) ++pages;
    mReadInside(at + 2 + 12 * n, b, 4);
    at = get32(b);
  }
  return std::max(pages, 1);
}

// The order of the tests is the priority: a palette needs the scaling table even in a Molecular
// Dynamics file, and a file tag from those files outranks the gray response curve. A file tag that
// is not in kMdFileTags refuses the file.
int TiffReader::mConversionMode() const {
  if (m_palette) return MODE_SCALING;
  if (!mIsMd()) {
    if (m_hasSoftware && m_software.compare(0, 5, "Vexil") == 0) return MODE_SCALING;
    return m_grayCurve.empty() ? MODE_PLAIN : MODE_GRAY_RESPONSE;
  }
  for (int t : kMdFileTags)
    if (m_mdFileTag == t) return MODE_MD;
  fail(TIFF_ERR_BAD_FILE, "Unrecognized M/D filetag in " + m_name + "\n");
}

int TiffReader::mRangeMask() const {
  // Gives the smallest number of the form 2^n - 1, from 255 to 65535, that covers m_maxSample: 200
  // gives 255, 1000 gives 1023, 4096 gives 8191.
  uint32_t m = 255;
  while (m < m_maxSample && m < 65535) m = m * 2 + 1;
  return int(m);
}

// Fills m_scaling, which mReadRowsScaled applies to each pixel, and sets the scan's quantities to
// match, so no mSet...Quantities call follows in this mode.
void TiffReader::mBuildScalingTable(ScanImage* scan) {
  if (m_palette) {
    if (m_bits != 8)
      fail(TIFF_ERR_BAD_FILE, "Unsupported format in " + m_name + "\n   This is a " +
                                  std::to_string(m_bits) + " bit palette color image.\n" +
                                  "   Only 8 bit images of this type are supported.\n");
    const TiffEntry* e = mFind(TAG_COLORMAP);
    if (!e || e->count < 768)
      fail(TIFF_ERR_BAD_FILE, "Tiff header error in " + m_name +
                                  "\n   This is a palette color image requiring a\n" +
                                  "   color map but the color map is missing.\n");
    // The map holds 256 reds, then 256 greens, then 256 blues, hence the steps of 256 below.
    std::vector<uint16_t> map = mShorts(*e, 768);
    uint32_t gray[256];
    uint32_t largest = 0;
    for (int i = 0; i < 256; ++i) {
      gray[i] = uint32_t(std::nearbyint(kRed * map[i] + kGreen * map[256 + i] + kBlue * map[512 + i]));
      largest = std::max(largest, gray[i]);
    }
    // Map entries normally use 16 bits and are reduced by their high byte: white, 65535, becomes
    // 255 and is stored as 0. If no gray reaches 256 the map evidently holds 8-bit values and is
    // used as it is, so a gray of 200 is stored as 55.
    for (int i = 0; i < 256; ++i)
      m_scaling[i] = uint8_t(255 - (largest < 256 ? gray[i] : std::min<uint32_t>(gray[i] >> 8, 255)));
    scan->h.qinf.scanner_maxqty = 255;
    scan->h.qinf.scanner_maxpix = 255;
    scan->h.qinf.blackIsZero = m_blackIsZero ? 1 : 0;
    scan->h.formula = ScnFormula{0, SCN_UNITS_INTENSITY, 1, 0};
  } else if (!mIsMd()) {
    // The values stay as they are, or are inverted for colour. The formula's 0.00392156862745098
    // is 1/255, matching a largest quantity of 1 at pixel 255.
    for (int i = 0; i < 256; ++i) m_scaling[i] = uint8_t(m_colour ? 255 - i : i);
    scan->h.qinf.scanner_maxqty = 1;
    scan->h.qinf.scanner_maxpix = 255;
    scan->h.qinf.blackIsZero = m_blackIsZero ? 1 : 0;
    scan->h.formula = ScnFormula{0, SCN_UNITS_INTENSITY, 0.00392156862745098, 0};
  } else {
    // Leaves m_hasScaling false, which mReadRowsScaled refuses.
    return;
  }
  m_hasScaling = true;
}

void TiffReader::mReadRows8(ScanImage* scan) {
  if (m_bits != 8) fail(TIFF_ERR_BAD_FILE, std::string(kTag) + "(): expect 8 bits per sample.\n");
  std::vector<uint8_t> row(static_cast<std::size_t>(m_rowBytes));
  for (uint32_t y = 0; y < m_height; ++y) {
    mReadRow(y, row.data());
    // The scan keeps its rows from the bottom up: in an image of 500 rows, row 0 of the file goes
    // to row 499.
    uint8_t* out = scan->pix8 + std::size_t(m_height - 1 - y) * m_width;
    for (uint32_t x = 0; x < m_width; ++x) {
      const uint8_t* p = row.data() + std::size_t(x) * m_samples;
      // For gray the first sample is the pixel, and an extra sample beside it is stepped over.
      uint32_t v = p[0];
      // Red 200, green 100, blue 60 give 66 + 45 + 13.2, cut to 124, and the inversion below
      // stores 131.
      if (m_rgb && m_samples == 3) v = uint32_t(kRed * p[0] + kGreen * p[1] + kBlue * p[2]);
      out[x] = uint8_t(m_colour ? 255 - std::min<uint32_t>(v, 255) : v);
    }
  }
}

void TiffReader::mReadRows16(ScanImage* scan) {
  if (m_bits != 16) fail(TIFF_ERR_BAD_FILE, std::string(kTag) + "(): expect 16 bits per sample.\n");
  std::vector<uint8_t> row(static_cast<std::size_t>(m_rowBytes));
  for (uint32_t y = 0; y < m_height; ++y) {
    mReadRow(y, row.data());
    uint16_t* out = scan->pix16 + std::size_t(m_height - 1 - y) * m_width;
    // Steps by all samples of a pixel but keeps the first; get16 turns the file's byte order into
    // the machine's.
    for (uint32_t x = 0; x < m_width; ++x) out[x] = get16(row.data() + 2 * std::size_t(x) * m_samples);
  }
}

void TiffReader::mReadRowsScaled(ScanImage* scan) {
  // The lookup below takes each sample as a pixel of its own, which holds only for one sample per
  // pixel.
  if (m_samples != 1)
    fail(TIFF_ERR_BAD_FILE, std::string(kTag) + "(): multiple samples per pixel not supported.\n");
  if (!m_hasScaling) fail(TIFF_ERR_BAD_FILE, std::string(kTag) + "(): expect m_scaling_table.\n");
  std::vector<uint8_t> row(static_cast<std::size_t>(m_rowBytes));
  for (uint32_t y = 0; y < m_height; ++y) {
    mReadRow(y, row.data());
    uint8_t* out = scan->pix8 + std::size_t(m_height - 1 - y) * m_width;
    for (uint32_t x = 0; x < m_width; ++x) {
      // The table has an entry for each 8-bit value; 16-bit samples are
      // looked up by their high byte so that the whole range stays visible.
      const uint32_t v = m_bits == 16 ? get16(row.data() + 2 * std::size_t(x)) >> 8 : row[x];
      out[x] = m_scaling[v];
    }
  }
}

// Sets units and range for files that bring neither a curve nor a Molecular Dynamics file tag.
// m_maker overrides m_mdFlag, which a make of Molecular Dynamics sets even when the file tag is
// missing.
void TiffReader::mSetPlainQuantities(ScanImage* scan) {
  ScnQtyInfo& q = scan->h.qinf;
  q.blackIsZero = m_blackIsZero ? 1 : 0;
  q.scanner_bias = 0;
  const int m = mRangeMask();
  if (m_maker || !m_mdFlag) {
    q.scanner_maxpix = uint16_t(m);
    q.scanner_units = SCN_UNITS_INTENSITY;
    q.scanner_maxqty = float(m);
    q.qty_units = SCN_UNITS_INTENSITY;
  } else if (str_nicmp(m_mdUnits.c_str(), "O.D.", 4) == 0) {
    q.scanner_maxpix = uint16_t(m);
    q.scanner_units = SCN_UNITS_CPM;
    q.scanner_maxqty = float(m);
    q.qty_units = SCN_UNITS_CPM;
  } else {
    // The optical density range depends on the pixel range: 8-bit data reaches 3.0 at 255, a
    // largest sample below 4096 reaches 3.0 at 4095, and anything above reaches 4.0 at the range
    // mask, for instance 65535.
    if (m_bits == 8 || (m_melanie && m_maxSample < 256)) {
      q.scanner_maxpix = 255;
      q.scanner_maxqty = 3.0f;
    } else if (m_maxSample >= 4096) {
      q.scanner_maxpix = uint16_t(m);
      q.scanner_maxqty = 4.0f;
    } else {
      q.scanner_maxpix = 4095;
      q.scanner_maxqty = 3.0f;
    }
    q.scanner_units = SCN_UNITS_OD_UNCAL;
    q.qty_units = SCN_UNITS_OD_UNCAL;
  }
  q.qty_range = q.scanner_maxqty;
}

void TiffReader::mSetGrayResponseQuantities(ScanImage* scan) {
  scan->h.formula = ScnFormula{SCN_NO_FORMULA, 0, 0, 0};
  ScnQtyInfo& q = scan->h.qinf;
  q.scanner_units = SCN_UNITS_INTENSITY;
  q.qty_units = SCN_UNITS_OD_UNCAL;
  q.blackIsZero = m_blackIsZero ? 1 : 0;
  // The curve has one entry per pixel value, so 4096 entries make 4095 the largest pixel.
  q.scanner_maxpix = uint16_t(m_grayCurve.size() - 1);
  q.scanner_bias = 0;
  scn_set_gray_response(scan, m_grayCurve.data(), long(m_grayCurve.size()), m_grayUnit);
}

namespace {
// One value of a computed gray response, rounded and held to 16 bits. A file
// whose scale or largest pixel is 0 gives 0 / 0 here: such values count as 0.
uint16_t curve_value(double x) {
  // Written as !(x > 0) so that 0 / 0, which compares false with everything, is caught together
  // with zero and negative values.
  if (!(x > 0)) return 0;
  // Capped before the cast, because converting a double that does not fit 16 bits is undefined in
  // C++.
  return uint16_t(std::min(std::nearbyint(x), 65535.0));
}
}  // namespace

void TiffReader::mSetMdQuantities(ScanImage* scan) {
  scan->h.formula = ScnFormula{SCN_NO_FORMULA, 0, 0, 0};
  ScnQtyInfo& q = scan->h.qinf;
  // The largest sample really found, not the stated maximum. The curves below end at it, so they
  // have M + 1 entries and their last one is 65535.
  const double M = m_maxFound;
  const int m = mRangeMask();
  auto scale = [&](double fallback) { return m_hasMdScale ? m_mdScale : fallback; };
  q.blackIsZero = m_blackIsZero ? 1 : 0;
  q.scanner_bias = 0;
  q.scanner_maxpix = uint16_t(m);
  q.scanner_units = SCN_UNITS_RAW;
  switch (m_mdFileTag) {
    case 0: {
      // Pixels are logarithmic: the quantity is 10^(s * v) - 1. The curve stretches this to 16
      // bits, and the factor Q / 65535 brings it back. With the default s and M = 26214, Q is 99;
      // pixel 13107 stands for 9, is held as 5958, and 5958 * 99 / 65535 is 9 again.
      const double s = scale(1.0 / 13107);
      const double Q = std::pow(10.0, s * M) - 1;
      std::vector<uint16_t> curve(std::size_t(M) + 1);
      for (std::size_t v = 0; v < curve.size(); ++v)
        curve[v] = curve_value(65535 * (std::pow(10.0, s * v) - 1) / Q);
      q.qty_units = SCN_UNITS_COUNTS;
      scn_set_gray_response(scan, curve.data(), long(curve.size()), Q / 65535);
      // Set again after scn_set_gray_response, so that these are the values that remain.
      q.scanner_maxpix = uint16_t(m);
      q.scanner_units = SCN_UNITS_RAW;
      q.scanner_maxqty = float(Q);
      break;
    }
    case 1:
    case 3: {
      // Pixels are linear, so a factor is enough and no curve is attached: with the default scale
      // a largest pixel of 1000 means 1526.
      const double s = scale(1526.0 / 1000);
      q.scanner_maxqty = float(M * s);
      q.qty_units = m_mdFileTag == 1 ? SCN_UNITS_CPM : SCN_UNITS_INTENSITY;
      break;
    }
    case 2: {
      // Pixels are square roots: the quantity is v * v * s. With M = 1000, pixel 500 is held as a
      // quarter of 65535, rounded to 16384, and the factor M * M * s / 65535 turns that into about
      // 11.64 with the default scale.
      const double s = scale(1.0 / 21471);
      std::vector<uint16_t> curve(std::size_t(M) + 1);
      for (std::size_t v = 0; v < curve.size(); ++v)
        curve[v] = curve_value(double(v) * v * 65535 / (M * M));
      q.qty_units = SCN_UNITS_COUNTS;
      scn_set_gray_response(scan, curve.data(), long(curve.size()), M * M * s / 65535);
      q.scanner_maxpix = uint16_t(m);
      q.scanner_units = SCN_UNITS_RAW;
      q.scanner_maxqty = float(M * M * s);
      break;
    }
    case 128: {
      const double s = scale(1.0 / 1000);
      q.qty_units = SCN_UNITS_OD_UNCAL;
      // Uses the range mask and not the largest pixel found: 4095 with the default scale gives
      // 4.095.
      q.scanner_maxqty = float(m * s);
      break;
    }
  }
  q.qty_range = q.scanner_maxqty;
}

ScanImage* TiffReader::mMakeScan() {
  if (m_valueCount > 65536)
    fail(TIFF_ERR_BAD_FILE, "Unsupported data_range(" + std::to_string(m_valueCount) + ") in " + m_name + "\n");
  const int mode = mConversionMode();
  // Scaling always ends in 8 bits, so a 16-bit file in that mode still gets one byte per pixel.
  const int bytes = m_scanBits == 16 && mode != MODE_SCALING ? 2 : 1;
  // Held by a unique_ptr until the end, so the scan is freed if one of the later steps throws.
  std::unique_ptr<ScanImage> scan(
      scn_new(int(m_width), int(m_height), bytes, float(m_widthMm), float(m_heightMm)));
  if (!scan) throw CTLException(kTag);
  scan->h.size_mode = SCN_SIZE_RELATIVE;
  if (m_hasDate) scn_put_text(scan->h.creation_date, kScnDateChars, m_date.c_str());
  if (m_hasSoftware) scn_put_text(scan->h.prog_name, kScnProgramChars, m_software.c_str());
  scn_put_text(scan->h.scanner, kScnScannerChars, m_hasScanner ? m_scanner.c_str() : "");
  // Built before the pixels are allocated: a missing colour map is reported without claiming the
  // memory first.
  if (mode == MODE_SCALING) mBuildScalingTable(scan.get());
  if (scan->mAllocPixels() != 0) fail(TIFF_ERR_MEMORY, "Insufficient memory to load " + m_name + "\n");
  if (mode == MODE_SCALING && bytes == 2)
    fail(TIFF_ERR_MISUSE, std::string(kTag) + "(): scaling is only for 8-bit scans.\n");
  if (mode == MODE_SCALING) mReadRowsScaled(scan.get());
  else if (bytes == 2) mReadRows16(scan.get());
  else mReadRows8(scan.get());
  if (mode == MODE_GRAY_RESPONSE) mSetGrayResponseQuantities(scan.get());
  else if (mode == MODE_MD) mSetMdQuantities(scan.get());
  else if (mode == MODE_PLAIN) mSetPlainQuantities(scan.get());
  scan->mReleasePixels(true, true);
  // The scanner field must not stay empty: the program's name stands in for a missing scanner, and
  // a fixed text for a missing program name.
  if (scan->h.scanner[0] == 0) std::memcpy(scan->h.scanner, scan->h.prog_name, kScnProgramChars);
  if (scan->h.scanner[0] == 0) scn_put_text(scan->h.scanner, kScnScannerChars, "Unknown (Imported)");
  return scan.release();
}

}  // namespace

// Runs every step in the order the steps depend on. For the scanner name the order is also the
// priority: make and model first, the general Molecular Dynamics name only if there is none, and
// the Melanie name over both. Errors leave as exceptions; the caller owns the scan returned.
ScanImage* tiff_read_scan(const char* directory, const char* file_name) {
  TiffReader r;
  r.mOpen(directory, file_name);
  r.mCheckHeader(true);
  r.mReadTags();
  r.mReadSoftware();
  r.mReadDateTime();
  r.mReadMakeModel();
  r.mReadSize();
  r.mReadPhotometric();
  r.mReadSamplesPerPixel();
  r.mReadBitsPerSample();
  r.mReadCompression();
  r.mCheckLayout();
  r.mReadResolution();
  r.mReadMdTags();
  r.mReadMelanieTags();
  r.mReadStrips();
  r.mCheckIntensityRange();
  r.mReadGrayResponse();
  // Molecular Dynamics files keep their own tags in a second directory.
  if (const int pages = r.mIsMd() ? 1 : r.mCountPages(); pages > 1)
    app_commands().mAlert(ALERT_INFO, "Multi-page tiff image",
                          (std::string(file_name ? file_name : "") + " holds " + std::to_string(pages) +
                           " images.\nOnly the first one is opened.")
                              .c_str(),
                          nullptr);
  skel_msgf("Opening %s.", file_name ? file_name : "");
  ScanImage* scan = r.mMakeScan();
  skel_clear_msg();
  return scan;
}

// Returns false on any error and then leaves the three results untouched. True does not promise
// that the file can be loaded: compression, layout and strips are not looked at.
bool tiff_read_dimensions(const char* directory, const char* file_name, uint32_t* width, uint32_t* height,
                          int* bytes_per_pixel) {
  try {
    TiffReader r;
    r.mOpen(directory, file_name);
    if (r.mCheckHeader(false) != 0) return false;
    r.mReadTags();
    r.mReadSize();
    r.mReadSamplesPerPixel();
    r.mReadBitsPerSample();
    return r.mDimensions(width, height, bytes_per_pixel);
  } catch (...) {
    return false;
  }
}

// The Molecular Dynamics tag is tested first and wins over a Melanie table. TIFF_KIND_PLAIN means
// only that the header and tag tables could be read, and a file with a damaged table counts as no
// TIFF at all.
int tiff_identify(const char* directory, const char* file_name) {
  try {
    const std::string path = path_join(std::string(directory ? directory : ""),
                                       std::string(file_name ? file_name : ""));
    if (!file_exists(path.c_str())) return TIFF_KIND_NONE;
    TiffReader r;
    r.mOpen(directory, file_name);
    if (r.mCheckHeader(false) != 0) return TIFF_KIND_NONE;
    r.mReadTags();
    r.mReadMdTags();
    if (r.mIsMd()) return TIFF_KIND_MD;
    return r.mReadMelanieTags() == 0 ? TIFF_KIND_MELANIE : TIFF_KIND_PLAIN;
  } catch (...) {
    return TIFF_KIND_NONE;
  }
}
