// Report geometry: the five bands of rows and columns a report declares, the
// output modes and the masks that say where a row, column or cell is shown,
// and the pages the body rows and columns are split into.
//
// Sizes are pixels of the current output's graphics context, y growing
// upward. Counts, indexes and page bounds are 32-bit; each band keeps the
// running sums of its sizes as shown in the current mode, so that fitting a
// page, finding a row and measuring a range cost the same however long the
// report is.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"

struct vgc;
class CReportCell;

// Bands, by their kind numbers.
enum : int {
  REPORT_HEADER_ROWS = 1,
  REPORT_BODY_ROWS = 2,
  REPORT_FOOTER_ROWS = 3,
  REPORT_FIXED_COLUMNS = 4,
  REPORT_BODY_COLUMNS = 5,
};

// Output modes (the words of the mode stack).
inline constexpr uint32_t REPORT_MODE_SCREEN = 0x10000000;
inline constexpr uint32_t REPORT_MODE_PRINTER = 0x20000000;
inline constexpr uint32_t REPORT_MODE_PREVIEW = 0x40000000;
inline constexpr uint32_t REPORT_MODE_EXPORT = 0x80000000;
inline constexpr uint32_t REPORT_MODE_BITS = 0xf0000000;

// Where an entry or a cell is shown: one bit per mode, a nibble below the
// mode's own.
inline constexpr uint32_t REPORT_SHOWN_SCREEN = 0x1000000;
inline constexpr uint32_t REPORT_SHOWN_PRINTER = 0x2000000;
inline constexpr uint32_t REPORT_SHOWN_PREVIEW = 0x4000000;
inline constexpr uint32_t REPORT_SHOWN_EXPORT = 0x8000000;
inline constexpr uint32_t REPORT_SHOWN_EVERYWHERE = 0xf000000;
// Titles: printed, previewed and exported, not on the screen.
inline constexpr uint32_t REPORT_SHOWN_OFF_SCREEN = 0xe000000;
// Printer and preview only.
inline constexpr uint32_t REPORT_SHOWN_ON_PAPER = 0x6000000;

// The "shown in" bit of a mode word.
constexpr uint32_t report_shown_bit(uint32_t mode) { return (mode & REPORT_MODE_BITS) >> 4; }

// A cell of the grid: its body row and column, row x 65536 + column. Cells
// outside the grid take -1 or an automatic index (counting down from -2).
using ReportCellIndex = int64_t;

class CReportDimensions {
 public:
  virtual ~CReportDimensions() = default;

  // Empties every band; the margin is added twice to each entry added later.
  void mReset(int32_t margin, uint32_t mode);
  // Appends count entries of size + 2 x margin; nothing for a count of 0 or
  // less or a kind outside 1 to 5.
  void mAddSizes(int kind, int32_t size, int32_t count, uint32_t mask);
  // The shown sizes of entries first..last; (-1, -1) the whole band, last
  // below first 0, indexes outside the band add nothing.
  int32_t mSumSizes(int kind, int32_t first, int32_t last) const;
  // Entries of the band, shown or not.
  int32_t mCount(int kind) const;
  // The size of one entry as shown in the current mode.
  int32_t mSize(int kind, int32_t index) const;
  bool mIsShownInMode(uint32_t mask) const;
  // Rows by y, columns and the margin by x, each truncated.
  void mScale(float x, float y);
  // The last index i >= first whose entries first..i take at most room;
  // first itself when even it alone does not fit (or first is past the end).
  int32_t mLastFitting(int kind, int32_t first, int64_t room) const;

  uint32_t mMode() const { return m_mode; }
  int32_t mMargin() const { return m_margin; }

 private:
  struct Band {
    std::vector<int32_t> sizes;
    std::vector<uint32_t> masks;
    // prefix[i]: the shown sizes of entries 0..i-1.
    std::vector<int64_t> prefix{0};
  };
  const Band* mBand(int kind) const;
  Band* mBand(int kind);
  void mRebuildSums(Band* band) const;

  uint32_t m_mode = REPORT_MODE_SCREEN;
  int32_t m_margin = 0;
  Band m_bands[5];
};

class CReportPage {
 public:
  CReportPage() = default;
  CReportPage(int32_t first_row, int32_t last_row, int32_t first_column, int32_t last_column);
  virtual ~CReportPage();
  CReportPage(const CReportPage&) = delete;
  CReportPage& operator=(const CReportPage&) = delete;

  // The page owns the cell; the page counts as built from now on.
  void mAddCell(std::unique_ptr<CReportCell> cell);
  // False also deletes the cells.
  void mSetBuilt(bool built);
  // Every cell in order; the last cell's answer, true for a null vgc or a
  // page without cells.
  bool mDraw(vgc* g);

  bool mHoldsRow(int32_t row) const { return row >= m_first_row && row <= m_last_row; }
  bool mHoldsColumn(int32_t column) const { return column >= m_first_column && column <= m_last_column; }

  // Selection: every selectable cell whose rectangle (less a pixel at the
  // top and at the left) meets the rectangle becomes selected, the others
  // not. The answer is the new selection followed by the cells that left it.
  std::vector<ReportCellIndex> mSelectInRect(const CWindowRect& rect);
  std::vector<ReportCellIndex> mGetSelectedIndexes() const;
  // Draws again the cells whose index is in the list.
  void mDrawCells(vgc* g, const std::vector<ReportCellIndex>& indexes);
  // The first selected cell holding the point, or null.
  CReportCell* mSelectedCellAt(int32_t x, int32_t y) const;

  bool m_built = false;
  int32_t m_number = 0;
  int32_t m_first_row = -1, m_last_row = -1, m_first_column = -1, m_last_column = -1;
  std::vector<std::unique_ptr<CReportCell>> m_cells;
};
