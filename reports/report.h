// The report base: every report of the program derives from CReport. The
// subclass declares its rows and columns in five bands (mLayout) and makes
// the cells of one page at a time (mBuildCells); the base owns the rest: the
// report window, the stack of output modes (screen, printer, print preview,
// export), pagination, building and drawing the current page, navigation,
// printing through the report's own printer, export as delimited text, the
// claim on the workset item it shows, and the list of open reports.
//
// A command hands a new report to CReport::mOpen; from then on the report
// belongs to its window, which deletes it when it closes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reports/printers.h"
#include "reports/report_cells.h"
#include "reports/report_export.h"
#include "reports/report_geometry.h"
#include "window/printing/printing.h"
#include "window/services/workset_services.h"

class CReport;
class CReportPanel;
class Gvrwin;
class Wsitem;
struct ControlEvent;

// Report flags.
// The window opens with the open flags 770, not 2.
inline constexpr uint32_t REPORT_PALETTE_WINDOW = 0x1;
inline constexpr uint32_t REPORT_HIDE_PRINT = 0x2;
inline constexpr uint32_t REPORT_SHOW_NAVIGATION = 0x4;
inline constexpr uint32_t REPORT_HIDE_EXPORT = 0x8;
inline constexpr uint32_t REPORT_HIDE_PREVIEW = 0x10;
inline constexpr uint32_t REPORT_HIDE_REFORMAT = 0x20;
inline constexpr uint32_t REPORT_SELECT_CLICK = 0x40;
inline constexpr uint32_t REPORT_SELECT_DRAG = 0x80;
inline constexpr uint32_t REPORT_SELECT_ROW = 0x100;
inline constexpr uint32_t REPORT_SELECT_COLUMN = 0x200;
inline constexpr uint32_t REPORT_UNIQUE_PER_ITEM = 0x400;
inline constexpr uint32_t REPORT_FROZEN = 0x800;
inline constexpr uint32_t REPORT_HAS_HELP = 0x1000;
inline constexpr uint32_t REPORT_SELECTION_FLAGS = 0x3c0;
constexpr uint32_t kReportDefaultFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION;

// Controls of the report window.
enum : int32_t {
  REPORT_ID_DRAWING = 1000,
  REPORT_ID_ALL = 1001,
  REPORT_ID_DRAWING_FRAME = 1002,
  REPORT_ID_PRINT_GROUP = 1003,
  REPORT_ID_NAVIGATION_GROUP = 1004,
  REPORT_ID_EXPORT_GROUP = 1005,
  REPORT_ID_PAGE_SETUP = 1006,
  REPORT_ID_PREVIEW = 1007,
  REPORT_ID_PRINT_CURRENT = 1008,
  REPORT_ID_PRINT_ALL = 1009,
  REPORT_ID_FIRST_PAGE = 1010,
  REPORT_ID_PREVIOUS_PAGE = 1011,
  REPORT_ID_PAGE_LABEL = 1012,
  REPORT_ID_PAGE_NUMBER = 1013,
  REPORT_ID_PAGE_COUNT = 1014,
  REPORT_ID_NEXT_PAGE = 1015,
  REPORT_ID_LAST_PAGE = 1016,
  REPORT_ID_EXPORT = 1017,
  REPORT_ID_REFORMAT = 1018,
  REPORT_ID_HELP = 1019,
};

// Claim kinds and events of the workset's item claims.
enum : int { REPORT_CLAIM_WATCH = 1 };
enum : int { REPORT_ITEM_DESTROYED = 1, REPORT_ITEM_CHANGED = 2, REPORT_ITEM_CHANGED_TOO = 3 };

// The argument of the add operations that asks for the next automatic index.
constexpr ReportCellIndex REPORT_AUTO_INDEX = INT64_MAX;
constexpr ReportCellIndex REPORT_NO_INDEX = -1;

// The print preview front bound to one report.
class CReportPrintPreviewer : public CPrintPreviewer {
 public:
  explicit CReportPrintPreviewer(CReport* report) : m_report(report) {}
  ~CReportPrintPreviewer() override;
  // Scales the report's dimensions from the printer to the screen.
  bool mAcceptScales(float x, float y) override;
  // The desk, the paper and the page image into the window.
  bool mDrawPreview(vgc* window_gc) override;

 private:
  CReport* m_report;
};

class CReport {
 public:
  CReport();
  virtual ~CReport();
  CReport(const CReport&) = delete;
  CReport& operator=(const CReport&) = delete;

  // ---- what subclasses provide ----
  // Declares the rows and columns of the bands, measuring with the vgc.
  virtual void mLayout(vgc* g) = 0;
  // Adds the cells of the current page.
  virtual void mBuildCells(vgc* g) = 0;
  // 0 to go on, anything else to stop.
  virtual int mRunOptionsDialog() { return 0; }
  // False when the export could not be opened or written.
  virtual bool mExport();
  virtual void mGetDateText(std::string* out);
  virtual void mGetPageText(std::string* out);
  virtual void mAddPageBackground(vgc* g);
  virtual int32_t mGetCellMargin(vgc* g);
  virtual void mOnCellsSelected(const std::vector<ReportCellIndex>& /*cells*/) {}
  virtual bool mOnCellEdit(ReportCellIndex /*cell*/) { return false; }
  virtual bool mOnContextMenu(const std::vector<ReportCellIndex>& /*selection*/, int32_t /*x*/, int32_t /*y*/) {
    return false;
  }
  virtual void mOnWindowClosed() {}
  virtual ws_watch_callback mGetItemCallback();
  virtual void mGetJobTitle(std::string* out);
  virtual void mBuildPanel();
  virtual void mUpdateControls();
  virtual bool mOnControlEvent(ControlEvent& /*event*/) { return false; }
  virtual void mSyncControls() {}

  // ---- life ----
  // Shows a new report: the report, or null after deleting it.
  static CReport* mOpen(CReport* report);
  bool mOpenPanel();
  // 2 without a window, else the window's rebuild (0 on success).
  int mRebuild();
  bool mRaiseWindow();
  void mCloseWindow();
  void mSetHelpTopic(int32_t topic);
  std::string mGetTitle() const { return m_title; }
  void mSetTitle(const std::string& title) { m_title = title; }

  // ---- the item shown ----
  int mSetItem(Wsitem* item, int claim_kind);
  void mReleaseItem();
  Wsitem* mItem() const { return m_item; }
  // The claim callback: the item destroyed closes the window, a change
  // re-formats the report unless it is frozen.
  static void mOnItemEvent(int event, Wsitem* item, void* report);
  static int mRebuildAll();
  static int mUpdateReportsOfItem(Wsitem* item);
  static const std::vector<CReport*>& mOpenReports();

  // ---- formatting, drawing, navigation ----
  // 0, or 2 when the mode has no vgc.
  int mFormat();
  bool mDrawPage();
  bool mGoToPage(int32_t ident);
  void mGoToTypedPage();
  void mUpdatePageNumberText();
  void mUpdatePageCountText();
  uint32_t mCurrentMode() const { return m_modes.back(); }
  void mPushMode(uint32_t mode);
  void mPopMode();
  // Redraws the drawing window when there is one.
  void mRedrawWindow();

  // ---- printing and preview ----
  int32_t mCountPrintPages();
  void mTogglePreview();
  bool mPrintCurrentPage();
  bool mPrintAllPages();
  // 0 when the options dialog stops; else the format's result.
  int mReformat();
  // The record of a print that ended: printed, or failed with the reason.
  void mLogPrint(bool printed, const std::string& reason);

  // ---- bands ----
  void mAddHeaderRows(int32_t size, int32_t count, uint32_t mask);
  void mAddBodyRows(int32_t size, int32_t count, uint32_t mask);
  void mAddFooterRows(int32_t size, int32_t count, uint32_t mask);
  void mAddFixedColumns(int32_t size, int32_t count, uint32_t mask);
  void mAddBodyColumns(int32_t size, int32_t count, uint32_t mask);

  // ---- geometry of the current page ----
  int32_t mPageFirstRow() const;
  int32_t mPageLastRow() const;
  int32_t mPageFirstColumn() const;
  int32_t mPageLastColumn() const;
  CWindowRect mRowExtent(int kind, int32_t index) const;
  CWindowRect mColumnExtent(int kind, int32_t index) const;
  CWindowRect mCellRect(int row_kind, int32_t row, int column_kind, int32_t column) const;
  CWindowRect mBandRect(int kind) const;
  static ReportCellIndex mMakeCellIndex(int32_t row, int32_t column);
  static void mSplitCellIndex(ReportCellIndex index, int32_t* row, int32_t* column);
  static CWindowRect mUnionRect(const CWindowRect& a, const CWindowRect& b);

  // ---- pagination ----
  bool mMeasurePage();
  int32_t mFitColumns(int32_t first) const;
  int32_t mFitRows(int32_t first) const;
  bool mNextColumnRange(int32_t* first, int32_t* last) const;
  bool mNextRowRange(int32_t* first, int32_t* last) const;
  void mPaginate(int32_t first_row, int32_t last_row, int32_t first_column, int32_t last_column);
  void mAppendPage(std::unique_ptr<CReportPage> page);
  // The page holding the row and column, else the first holding the row,
  // else the first page; null without pages.
  CReportPage* mFindPage(int32_t row, int32_t column) const;
  int32_t mPageCount() const { return int32_t(m_pages.size()); }
  CReportPage* mPage(int32_t number) const;
  CReportPage* mCurrentPage() const { return m_current; }
  void mSetCurrentPage(CReportPage* page) { m_current = page; }

  // ---- cells of the current page ----
  ReportCellIndex mAddCell(std::unique_ptr<CReportCell> cell, ReportCellIndex index);
  ReportCellIndex mAddCellCopy(const CReportCell& cell, ReportCellIndex index);
  ReportCellIndex mAddTextCell(vgc* g, const CReportTextCell& model, ReportCellIndex index);
  ReportCellIndex mAddTextCell(vgc* g, const CReportCellDesc& desc, ReportCellIndex index);
  ReportCellIndex mAddImageCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags,
                                Gvrwin* window, ReportCellIndex index);
  ReportCellIndex mAddImageCellView(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags,
                                    Gvrwin* window, const Crdbox& view, ReportCellIndex index);
  bool mPlaceCell(std::unique_ptr<CReportCell> cell);
  bool mCheckNewExportRow(const CReportCell& cell);

  // ---- selection ----
  std::vector<ReportCellIndex> mSelectInRect(const CWindowRect& rect);
  void mRedrawCells(const std::vector<ReportCellIndex>& indexes);
  std::vector<ReportCellIndex> mGetSelectedCells() const;
  void mSelectionChanged();
  bool mIsPointInSelection(int32_t x, int32_t y) const;
  bool mHasSelection() const { return !m_selection.empty(); }

  // ---- fields ----
  Gvrwin* m_drawing_window = nullptr;
  vgc* m_vgc = nullptr;
  CPrinter m_printer;
  CReportPrintPreviewer m_previewer;
  CReportPanel* m_window = nullptr;
  // False once the report is deleted: a window that settles while it opens
  // serves events, and one of them (the item's destruction, a close) may
  // take the window and the report with it.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  uint32_t m_flags = kReportDefaultFlags;
  std::vector<uint32_t> m_modes;
  int32_t m_area_width = 500, m_area_height = 500;
  CReportDimensions m_dimensions;
  int32_t m_page_width = 0, m_page_height = 0;
  std::string m_title = "*** DEFAULT WINDOW TITLE ***";
  std::vector<std::unique_ptr<CReportPage>> m_pages;
  CReportPage* m_current = nullptr;
  Wsitem* m_item = nullptr;
  ReportCellIndex m_next_index = -2;
  // Sized for any 32-bit page number; the field shows five characters.
  char m_page_number_text[16] = {};
  char m_page_count_text[24] = {};
  std::vector<ReportCellIndex> m_selection;
  CReportExporter m_exporter;
  CWindowRect m_last_exported;
  int32_t m_help_topic = 0;
};

// The footer row's date at its left and the page text at its right.
void report_add_date_and_page(CReport* report, vgc* g, int32_t font, uint32_t date_flags, uint32_t page_flags,
                              int32_t footer_row = 0);

// A mode pushed for one scope, popped on every way out of it.
class ReportModeScope {
 public:
  ReportModeScope(CReport* report, uint32_t mode) : m_report(report) { m_report->mPushMode(mode); }
  ~ReportModeScope() { m_report->mPopMode(); }
  ReportModeScope(const ReportModeScope&) = delete;
  ReportModeScope& operator=(const ReportModeScope&) = delete;

 private:
  CReport* m_report;
};
