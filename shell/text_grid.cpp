/*
 * Keeps a table of texts and paints it as a framed box beside an anchor rectangle. The cells sit
 * row by row in one array of string copies that the grid owns, and fonts and widths are kept per
 * column. mDraw measures the columns first, places the box from the measured size and only then
 * paints, so the column widths and the box describe the last draw and stay zero before it. After
 * mFree the cell pointer is null, which turns cell access and drawing into no-ops.
 */
#include "shell/text_grid.h"

#include <algorithm>
#include <cctype>

#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"

namespace {
constexpr const char* kTextGridTag = "TextGrid";

// The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
bool grid_cell_blank(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

template <typename T>
T* grid_zeroed(int count) {
  auto* p = static_cast<T*>(sm_calloc(std::size_t(count), sizeof(T), kTextGridTag));
  if (!p) throw CTLException("TextGrid: out of memory");
  return p;
}
}  // namespace

TextGrid::TextGrid(int rows, int columns) {
  if (rows <= 0 || columns <= 0) throw CTLException("Invalid 0 arg.");
  m_rows = rows;
  m_columns = columns;
  // The destructor does not run when a constructor throws, so arrays already obtained are released
  // here. The cells come last, so mFree finds them null if an allocation fails.
  try {
    m_column_fonts = grid_zeroed<int>(columns);
    m_column_widths = grid_zeroed<int>(columns);
    m_cells = grid_zeroed<char*>(rows * columns);
  } catch (...) {
    mFree();
    throw;
  }
}

TextGrid::~TextGrid() { mFree(); }

// Frees the strings before the array that points to them. Nulling the pointers lets the destructor
// run after an explicit call.
void TextGrid::mFree() {
  if (m_cells)
    for (int i = 0; i < m_rows * m_columns; ++i)
      if (m_cells[i]) sm_free(m_cells[i], kTextGridTag);
  if (m_cells) sm_free(m_cells, kTextGridTag);
  if (m_column_fonts) sm_free(m_column_fonts, kTextGridTag);
  if (m_column_widths) sm_free(m_column_widths, kTextGridTag);
  if (m_title) sm_free(m_title, kTextGridTag);
  m_cells = nullptr;
  m_column_fonts = m_column_widths = nullptr;
  m_title = nullptr;
}

bool TextGrid::mInside(int row, int column) const {
  return m_cells && row >= 0 && row < m_rows && column >= 0 && column < m_columns;
}

void TextGrid::mSetColumnFont(int column, int font) {
  if (m_column_fonts && column >= 0 && column < m_columns) m_column_fonts[column] = font;
}

void TextGrid::mSetTitle(const char* text) {
  if (m_title) sm_free(m_title, kTextGridTag);
  m_title = nullptr;
  if (text) sm_strdup(&m_title, text, kTextGridTag);
}

void TextGrid::mSetAnchor(const CImageRect& box) { m_anchor = box; }
void TextGrid::mSetFrameAnchor(bool on) { m_outline_anchor = on; }

void TextGrid::mSetCell(int row, int column, const char* text) {
  if (!mInside(row, column)) return;
  // With 3 columns, row 2 and column 1 give index 1 + 2 * 3 = 7.
  char*& cell = m_cells[column + row * m_columns];
  if (cell) sm_free(cell, kTextGridTag);
  cell = nullptr;
  if (text) sm_strdup(&cell, text, kTextGridTag);
}

const char* TextGrid::mCell(int row, int column) const {
  return mInside(row, column) ? m_cells[column + row * m_columns] : nullptr;
}

int TextGrid::mColumnWidth(int column) const {
  return m_column_widths && column >= 0 && column < m_columns ? m_column_widths[column] : 0;
}

void TextGrid::mDraw(vgc* g) {
  if (!g || !m_cells) return;
  int row_height = 0;
  for (int c = 0; c < m_columns; ++c) {
    // Height and text width are read from the context's current font, so each column's font is set
    // before measuring.
    vgi_set_font(g, m_column_fonts[c], 0, 0);
    row_height = std::max(row_height, int(g->font.height));
    int widest = 0;
    for (int r = 0; r < m_rows; ++r) {
      const char* text = m_cells[c + r * m_columns];
      if (!grid_cell_blank(text)) widest = std::max(widest, vgi_text_width(g, text));
    }
    m_column_widths[c] = widest;
  }
  // Widths 10, 20 and 30 with margin 5 and two rows of height 12 give 20 + 60 = 80 by 24 + 10 =
  // 34.
  Imgres size{m_margin * (m_columns + 1), m_rows * row_height + m_margin * 2};
  for (int c = 0; c < m_columns; ++c) size.x += m_column_widths[c];

  Imgbox anchor = CWindowRect(m_anchor, g->view).mToBox();
  box_normalize(&anchor);
  Imgloc corner{};
  box_place_beside(&corner, anchor, g->drawable_box, size);
  // The last corner is inclusive: a width of 80 from x 100 ends at 179.
  m_box = {corner, {corner.x + size.x - 1, corner.y + size.y - 1}};

  if (m_outline_anchor) {
    vgi_set_color(g, kAnchorColour);
    vgi_rect_r(g, anchor);
  }
  vgi_set_color(g, kFillColour);
  vgi_fill_rect_r(g, m_box);
  vgi_set_color(g, kFrameColour);
  vgi_rect_r(g, m_box);

  // With y up, row 0 takes the highest position and later rows step down.
  int y = m_box.last.y - m_margin - row_height;
  for (int r = 0; r < m_rows; ++r, y -= row_height) {
    int x = m_box.first.x + m_margin;
    for (int c = 0; c < m_columns; ++c) {
      const char* text = m_cells[c + r * m_columns];
      if (!grid_cell_blank(text)) {
        // Measuring left the last column's font set, so it is chosen again per cell.
        vgi_set_font(g, m_column_fonts[c], 0, 0);
        vgi_text(g, x, y, text);
      }
      x += m_column_widths[c] + m_margin;
    }
  }
}
