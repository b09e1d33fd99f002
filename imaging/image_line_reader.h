// One row or one column of an image at a time, as 16-bit values: each value
// is the mean over 1, 3, 5 or 7 neighbouring lines (the line-width kind),
// taken through a value table (the image's quantity table, or the pixel
// values themselves), inverted on request so that dark spots read as
// peaks. The peak analysis reads every line of a gel through one reader, so
// the reader can keep the whole image converted (the cache) for the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class ImageAccess;

// Line-width kinds: the number of lines averaged is 2 * kind + 1.
enum : int {
  LINE_WIDTH_SINGLE = 0,  // 1 line
  LINE_WIDTH_THREE = 1,   // 3 lines
  LINE_WIDTH_FIVE = 2,    // 5 lines
  LINE_WIDTH_SEVEN = 3,   // 7 lines
};

// 1, 3, 5 or 7 for the kinds 0..3; kinds outside are clamped.
int line_width_of_kind(int kind);

class ImageLineReader {
 public:
  ImageLineReader() = default;
  ~ImageLineReader();
  ImageLineReader(const ImageLineReader&) = delete;
  ImageLineReader& operator=(const ImageLineReader&) = delete;

  // Builds the value table of the image (claiming and releasing its
  // quantity table) and keeps the access for the reads. 0, or -1 with a
  // diagnostic without an access or with a kind outside 0..3. The pixels
  // must be claimed while lines are read.
  int mAttach(ImageAccess* access, int kind, bool invert);
  // Whole-image cache: converted once, at the first read after it is
  // switched on; switching it off frees it.
  void mSetCaching(bool on);
  // 0, or -1 with the diagnostic "%s(): bad y value(%d)" (x for columns)
  // when the line lies closer to the border than the half width, and -1
  // when the pixels are not claimed.
  int mReadRow(int y);
  int mReadColumn(int x);
  // Forgets the access, the table, the cache and the buffer.
  void mRelease();

  // Value-weighted mean index of the buffer over from..to (inclusive);
  // 0 without a buffer or when an index lies outside the line.
  float mCentroid(int from, int to) const;

  // The line last read (empty before the first read).
  const uint16_t* mBuffer() const { return m_buffer.empty() ? nullptr : m_buffer.data(); }
  int mLength() const { return static_cast<int>(m_buffer.size()); }
  // The table entry of a pixel value (inverted when the reader inverts).
  uint16_t mValue(uint32_t pixel) const;
  int mKind() const { return m_kind; }
  int mWidth() const { return line_width_of_kind(m_kind); }
  int mHalfWidth() const { return m_kind; }
  bool mInverted() const { return m_invert; }
  bool mCaching() const { return m_caching; }

 private:
  bool mFillCache();
  bool mFillColumnCache();
  uint32_t mPixel(int x, int y) const;
  void mAverageLines(const uint16_t* cache, std::size_t length, int first);

  ImageAccess* m_access = nullptr;
  int m_kind = 0;
  bool m_invert = false;
  bool m_caching = false;
  int m_width = 0, m_height = 0;
  std::vector<uint16_t> m_table;        // one entry per pixel value
  std::vector<uint16_t> m_buffer;       // the line last read
  std::vector<uint16_t> m_cache;        // converted rows, row after row
  std::vector<uint16_t> m_columnCache;  // converted columns, column after column
  std::vector<uint32_t> m_sums;         // sums across the line width
};
