// Report cells: everything a report page shows is a cell, a rectangle that
// draws itself into a vgc, shows itself selected and writes its text into an
// export. Plain cells are backgrounds, frames and rules; text cells draw one
// line of text; pixmap cells stretch a bitmap; image cells draw the live
// content of an image window.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"
#include "reports/report_geometry.h"

class CReportExporter;
class Gvrwin;

// Cell flags.
inline constexpr uint32_t REPORT_CELL_ALIGN_MASK = 0x7;
inline constexpr uint32_t REPORT_CELL_CENTRED = 2;
inline constexpr uint32_t REPORT_CELL_RIGHT = 4;
inline constexpr uint32_t REPORT_CELL_DECIMAL = 0x8;
inline constexpr uint32_t REPORT_CELL_BORDER = 0x10;
inline constexpr uint32_t REPORT_CELL_FILL = 0x20;
inline constexpr uint32_t REPORT_CELL_UNDERLINE = 0x40;
inline constexpr uint32_t REPORT_CELL_RULE = 0x80;
inline constexpr uint32_t REPORT_CELL_NOT_SELECTABLE = 0x100;
inline constexpr uint32_t REPORT_IMAGE_WINDOW_MAPPING = 0x200;
inline constexpr uint32_t REPORT_IMAGE_FIT_VIEW = 0x400;
inline constexpr uint32_t REPORT_IMAGE_SCALE_CENTRE = 0x800;
inline constexpr uint32_t REPORT_IMAGE_VIEW_RECT = 0x1000;
inline constexpr uint32_t REPORT_IMAGE_OVERLAYS = 0x2000;
inline constexpr uint32_t REPORT_IMAGE_FRAME = 0x4000;

// Colour tags of the cells.
enum : int {
  REPORT_TAG_TEXT = 201,           // outlines and default text
  REPORT_TAG_IMAGE_BACKGROUND = 214,
  REPORT_TAG_HEADING = 216,
  REPORT_TAG_DESK = 218,
  REPORT_TAG_PAGE = 219,
  REPORT_TAG_SELECTED_FILL = 235,
  REPORT_TAG_SELECTED_TEXT = 237,
};

class CReportCell {
 public:
  CReportCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t colour, uint32_t flags);
  CReportCell(const CReportCell&) = default;
  CReportCell& operator=(const CReportCell&) = default;
  virtual ~CReportCell() = default;

  // False for a null vgc or a cell not shown in the mode it was made in.
  virtual bool mDraw(vgc* g);
  // A plain cell writes an empty field.
  virtual bool mExport(CReportExporter* exporter);
  // True when the selection fill took the place of the background.
  virtual bool mDrawSelection(vgc* g);

  // Writes one field when the cell goes into the export and, for an export
  // of the selection, is selected; false when nothing was written.
  bool mExportText(CReportExporter* exporter, const std::string& text);
  bool mIsShown() const;

  CWindowRect m_rect;
  uint32_t m_flags;
  uint32_t m_colour;
  ReportCellIndex m_index = 0;
  bool m_selected = false;
  bool m_selection_changed = false;
  int32_t m_margin = 0;
};

// What a report fills in for a text cell.
struct CReportCellDesc {
  int32_t top = 0, left = 0, right = 0, bottom = 0;
  std::string text;
  int32_t font = 2;
  uint32_t text_colour = REPORT_TAG_TEXT;
  uint32_t background = 0;
  uint32_t flags = 0;
};

// A text cell's description over a rectangle of the page; without a text
// colour, in the default one.
CReportCellDesc report_cell_desc(const CWindowRect& rect, const std::string& text, int32_t font,
                                 uint32_t text_colour, uint32_t background, uint32_t flags);
CReportCellDesc report_cell_desc(const CWindowRect& r, const std::string& text, int32_t font, uint32_t background,
                                 uint32_t flags);

class CReportTextCell : public CReportCell {
 public:
  explicit CReportTextCell(const CReportCellDesc& desc);
  CReportTextCell(const CReportTextCell&) = default;

  bool mDraw(vgc* g) override;
  bool mExport(CReportExporter* exporter) override;

  std::string mGetText() const { return m_text; }
  void mSetText(const std::string& text) { m_text = text; }
  // Where the text goes: by the alignment across, centred up and down.
  bool mPlaceText(vgc* g);

  int32_t m_text_x = 0, m_text_y = 0;
  std::string m_text;
  int32_t m_font;
  uint32_t m_text_colour;
  // Of the cell's width from its right edge: where the decimal point stands.
  float m_decimal_position = 0.25f;
};

// A bitmap stretched into the cell: the bitmap's vgc, which the cell does
// not own.
class CReportPixMapCell : public CReportCell {
 public:
  CReportPixMapCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags, vgc* pixmap);
  bool mDraw(vgc* g) override;
  bool mExport(CReportExporter* exporter) override;

  vgc* m_pixmap;
};

// The content of an image window, drawn by the first image flag set.
class CReportImageCell : public CReportCell {
 public:
  CReportImageCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags, Gvrwin* window);
  CReportImageCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags, Gvrwin* window,
                   const Crdbox& view);
  bool mDraw(vgc* g) override;
  bool mExport(CReportExporter* exporter) override;

  Gvrwin* m_window;
  Crdloc m_centre{};
  Crdscale m_scale{};
  Crdbox m_view{};

 private:
  bool mDrawContent(vgc* target, const CWindowRect& inner);
};
