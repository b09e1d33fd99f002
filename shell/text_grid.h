// A small table of texts drawn beside a box of an image (the box statistics
// readout of the image windows): one row per quantity, one column per kind
// of value, each column in its own font.
#pragma once
#include "foundation/coordinates.h"

struct vgc;

class TextGrid {
 public:
  static constexpr int kMargin = 5;
  static constexpr int kAnchorColour = 221;
  static constexpr int kFillColour = 202;
  static constexpr int kFrameColour = 201;

  // Rows and columns both at least 1, else CTLException "Invalid 0 arg.".
  TextGrid(int rows, int columns);
  ~TextGrid();
  TextGrid(const TextGrid&) = delete;
  TextGrid& operator=(const TextGrid&) = delete;

  void mSetColumnFont(int column, int font);
  void mSetTitle(const char* text);
  void mSetAnchor(const CImageRect& box);
  void mSetFrameAnchor(bool on);
  // The text is copied; null or blank leaves the cell empty.
  void mSetCell(int row, int column, const char* text);
  void mFree();
  void mDraw(vgc* g);

  int mRows() const { return m_rows; }
  int mColumns() const { return m_columns; }
  const char* mTitle() const { return m_title; }
  const char* mCell(int row, int column) const;
  // The column widths and the box of the last draw (pixels, y up).
  int mColumnWidth(int column) const;
  const Imgbox& mBox() const { return m_box; }

 private:
  bool mInside(int row, int column) const;

  int m_rows = 0, m_columns = 0;
  CImageRect m_anchor;
  bool m_outline_anchor = false;
  char* m_title = nullptr;
  int* m_column_fonts = nullptr;
  char** m_cells = nullptr;
  int* m_column_widths = nullptr;
  int m_margin = kMargin;
  Imgbox m_box{};
};
