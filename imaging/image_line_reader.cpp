/*
 * Turns rows and columns of an image into lines of converted values, each averaged over a band of
 * parallel neighbouring lines. mAttach builds one conversion table, and both read methods send
 * pixels through it and leave the averaged line in m_buffer, where mCentroid measures it. An image
 * has to be attached and its pixels claimed before a line can be read. With caching on, the first
 * read converts the whole image, and later reads average from that copy, or from its transpose for
 * columns.
 */
#include "imaging/image_line_reader.h"

#include <algorithm>

#include "foundation/debug_log.h"
#include "imaging/display_transforms.h"
#include "workset/scans/image_access.h"

namespace {

constexpr int kLineReaderMaxKind = LINE_WIDTH_SEVEN;
constexpr uint32_t kLineReaderValues16 = 65536;
constexpr uint32_t kLineReaderValues8 = 256;

// Rounded mean of n summed values.
inline uint16_t line_reader_mean(uint32_t sum, int n) {
  // Adding half the divisor first rounds to nearest: for n = 3 a sum of 5 gives (5 + 1) / 3 = 2,
  // and a sum of 4 gives 1.
  return static_cast<uint16_t>((sum + static_cast<uint32_t>(n / 2)) / static_cast<uint32_t>(n));
}

template <int N>
void line_reader_means(const uint32_t* sums, uint16_t* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<uint16_t>((sums[i] + N / 2) / N);
}

}  // namespace

// Widths are odd so that a band has a centre line: kind 1 gives 3, kind 2 gives 5. A kind out of
// range is clamped here, whereas mAttach refuses it.
int line_width_of_kind(int kind) { return 2 * std::clamp(kind, 0, kLineReaderMaxKind) + 1; }

ImageLineReader::~ImageLineReader() = default;

// Releases the previous image before checking the arguments, so a failed call leaves the reader
// detached. The pixels are not claimed here; the read methods check for them.
int ImageLineReader::mAttach(ImageAccess* access, int kind, bool invert) {
  mRelease();
  if (!access) {
    dbg_printf("%s(): no image\n", "mAttach");
    return -1;
  }
  if (kind < 0 || kind > kLineReaderMaxKind) {
    dbg_printf("%s(): bad line width kind(%d)\n", "mAttach", kind);
    return -1;
  }
  m_access = access;
  m_kind = kind;
  m_invert = invert;
  m_width = static_cast<int>(access->mPixelCounts().m_width);
  m_height = static_cast<int>(access->mPixelCounts().m_height);

  const uint32_t values = access->mIsSixteenBit() ? kLineReaderValues16 : kLineReaderValues8;
  m_table.resize(values);
  const uint16_t* qty = access->mClaimQtyTable();
  const int qtyLength = qty ? access->mQtyTableLength() : 0;
  // Pixel values past the end of the quantity table take its last entry: with 256 entries, pixel
  // 300 reads qty[255]. Without a table, or with an empty one, values stay as they are.
  for (uint32_t v = 0; v < values; ++v)
    m_table[v] = qtyLength > 0 ? qty[std::min<uint32_t>(v, static_cast<uint32_t>(qtyLength - 1))]
                               : static_cast<uint16_t>(v);
  if (qty) access->mReleaseQtyTable();
  if (invert) {
    // Inverted within the smallest full range that holds every entry, so
    // that an 8-bit image stays in its 8-bit range.
    const uint32_t top = transform_table_mask(*std::max_element(m_table.begin(), m_table.end()));
    // Inversion follows the quantity conversion: with a top of 255, an entry of 200 becomes 55.
    for (uint16_t& entry : m_table) entry = static_cast<uint16_t>(top - entry);
  }
  return 0;
}

// Turning caching on builds nothing until the next read. Turning it off swaps with empty vectors,
// which gives the memory back where clear() would keep the capacity.
void ImageLineReader::mSetCaching(bool on) {
  m_caching = on;
  if (!on) {
    std::vector<uint16_t>().swap(m_cache);
    std::vector<uint16_t>().swap(m_columnCache);
  }
}

// The caching choice survives a release, so it carries over to the next image attached.
void ImageLineReader::mRelease() {
  m_access = nullptr;
  m_width = m_height = 0;
  std::vector<uint16_t>().swap(m_table);
  std::vector<uint16_t>().swap(m_buffer);
  std::vector<uint16_t>().swap(m_cache);
  std::vector<uint16_t>().swap(m_columnCache);
  std::vector<uint32_t>().swap(m_sums);
}

uint16_t ImageLineReader::mValue(uint32_t pixel) const {
  if (m_table.empty()) return 0;
  return m_table[std::min<std::size_t>(pixel, m_table.size() - 1)];
}

// Checks nothing: the caller must have an image attached, its pixels claimed, and x and y inside
// it.
uint32_t ImageLineReader::mPixel(int x, int y) const {
  const void* row = m_access->mRow(y);
  if (m_access->mIsSixteenBit()) return static_cast<const uint16_t*>(row)[x];
  return static_cast<const uint8_t*>(row)[x];
}

// A filled cache counts as current, so pixels changed afterwards are not seen until the cache is
// dropped by mRelease or mSetCaching(false).
bool ImageLineReader::mFillCache() {
  if (!m_cache.empty()) return true;
  if (!m_access || !m_access->mPixels() || m_width <= 0 || m_height <= 0) return false;
  m_cache.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
  for (int y = 0; y < m_height; ++y) {
    uint16_t* out = m_cache.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
    const void* row = m_access->mRow(y);
    if (m_access->mIsSixteenBit()) {
      const auto* in = static_cast<const uint16_t*>(row);
      // No clamp is needed, since the table has an entry for every value a pixel of this depth can
      // hold.
      for (int x = 0; x < m_width; ++x) out[x] = m_table[in[x]];
    } else {
      const auto* in = static_cast<const uint8_t*>(row);
      for (int x = 0; x < m_width; ++x) out[x] = m_table[in[x]];
    }
  }
  return true;
}

// Columns read from a transposed copy run along memory as rows do.
bool ImageLineReader::mFillColumnCache() {
  if (!m_columnCache.empty()) return true;
  if (!mFillCache()) return false;
  m_columnCache.resize(m_cache.size());
  constexpr int kBlock = 64;
  const auto w = static_cast<std::size_t>(m_width), h = static_cast<std::size_t>(m_height);
  // Working in 64 x 64 tiles keeps both the reads and the scattered writes within a small stretch
  // of memory. Column x starts at x * h, so with h = 100 the pixel at x = 2, y = 5 lands at 205.
  for (std::size_t y0 = 0; y0 < h; y0 += kBlock)
    for (std::size_t x0 = 0; x0 < w; x0 += kBlock) {
      const std::size_t y1 = std::min(h, y0 + kBlock), x1 = std::min(w, x0 + kBlock);
      for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x) m_columnCache[x * h + y] = m_cache[y * w + x];
    }
  return true;
}

// The mean of the converted lines first .. first + width - 1 of a cache
// holding lines of `length` values one after the other.
void ImageLineReader::mAverageLines(const uint16_t* cache, std::size_t length, int first) {
  const int n = mWidth();
  const uint16_t* line = cache + static_cast<std::size_t>(first) * length;
  uint16_t* out = m_buffer.data();
  if (n == 1) {
    std::copy_n(line, length, out);
    return;
  }
  // 32 bits are enough: seven lines of 65535 add up to 458745.
  m_sums.assign(line, line + length);
  uint32_t* sums = m_sums.data();
  for (int k = 1; k < n; ++k) {
    const uint16_t* next = line + static_cast<std::size_t>(k) * length;
    for (std::size_t i = 0; i < length; ++i) sums[i] += next[i];
  }
  // Constant divisors let the compiler turn the divisions into multiplies.
  switch (n) {
    case 3: line_reader_means<3>(sums, out, length); break;
    case 5: line_reader_means<5>(sums, out, length); break;
    default: line_reader_means<7>(sums, out, length); break;
  }
}

// Rows whose band would cross the edge are refused: three lines wide in an image 100 high, y may
// run from 1 to 98. On failure m_buffer keeps the line read before.
int ImageLineReader::mReadRow(int y) {
  const int half = mHalfWidth();
  if (!m_access || y < half || y >= m_height - half) {
    dbg_printf("%s(): bad y value(%d)\n", "mReadRow", y);
    return -1;
  }
  if (!m_access->mPixels()) {
    dbg_printf("%s(): pixels not claimed\n", "mReadRow");
    return -1;
  }
  const int n = mWidth();
  m_buffer.resize(static_cast<std::size_t>(m_width));
  if (m_caching && mFillCache()) {
    mAverageLines(m_cache.data(), static_cast<std::size_t>(m_width), y - half);
    return 0;
  }
  // The uncached path converts and sums pixel by pixel with the same rounding, so it gives the
  // same values as the cache while reading the pixels as they are now.
  for (int x = 0; x < m_width; ++x) {
    uint32_t sum = 0;
    for (int k = y - half; k <= y + half; ++k) sum += m_table[mPixel(x, k)];
    m_buffer[static_cast<std::size_t>(x)] = line_reader_mean(sum, n);
  }
  return 0;
}

int ImageLineReader::mReadColumn(int x) {
  const int half = mHalfWidth();
  if (!m_access || x < half || x >= m_width - half) {
    dbg_printf("%s(): bad x value(%d)\n", "mReadColumn", x);
    return -1;
  }
  if (!m_access->mPixels()) {
    dbg_printf("%s(): pixels not claimed\n", "mReadColumn");
    return -1;
  }
  const int n = mWidth();
  m_buffer.resize(static_cast<std::size_t>(m_height));
  // Caching columns holds two converted copies of the image, since the transpose is made from the
  // row cache.
  if (m_caching && mFillColumnCache()) {
    mAverageLines(m_columnCache.data(), static_cast<std::size_t>(m_height), x - half);
    return 0;
  }
  for (int y = 0; y < m_height; ++y) {
    uint32_t sum = 0;
    for (int k = x - half; k <= x + half; ++k) sum += m_table[mPixel(k, y)];
    m_buffer[static_cast<std::size_t>(y)] = line_reader_mean(sum, n);
  }
  return 0;
}

// Weighted mean position over both ends inclusive, in either order: values 1 and 3 at positions 4
// and 5 give 19 / 4 = 4.75. An end outside the line yields 0.
float ImageLineReader::mCentroid(int from, int to) const {
  const int n = mLength();
  if (n == 0 || from < 0 || to < 0 || from >= n || to >= n) return 0.0f;
  if (from > to) std::swap(from, to);
  double sum = 0, moment = 0;
  for (int i = from; i <= to; ++i) {
    const double v = m_buffer[static_cast<std::size_t>(i)];
    sum += v;
    moment += v * i;
  }
  // A line of zeros has its centroid in the middle of the range.
  return sum > 0 ? static_cast<float>(moment / sum) : 0.5f * static_cast<float>(from + to);
}
