/*
 * Lays a report out in bands of rows and columns, splits them into pages, and draws, previews,
 * prints or exports the result. mFormat is the centre: it picks the vgc for the mode on top of the
 * mode stack, lets mLayout add the band sizes, paginates and returns to the page shown before;
 * mDrawPage then builds that page's cells when needed. Printing, preview and export switch the
 * mode, format, switch back and format again. Reports stay listed from constructor to destructor,
 * and a shared alive flag tells callers when a call has deleted the report.
 */
#include "reports/report.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "foundation/date_time.h"
#include "reports/report_panel.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"

namespace {

// The open reports, in the order they were made.
struct OpenReportsState {
  std::vector<CReport*> reports;
};
OpenReportsState g_open_reports;

constexpr int32_t kCellMarginFont = MEDIUM_SANS_FONT;
constexpr int32_t kExportRowTolerance = 6;  // pixels between centres that start a new line
// Far below the coordinates of real cells, so the first cell exported is seen as starting a new
// row.
constexpr int32_t kNoExportedCell = -32768;
constexpr int kNoVgc = 2;
constexpr int kNoWindow = 2;

// Holds the busy cursor for the life of the object, so that early returns and exceptions take it
// down too.
class BusyCursor {
 public:
  BusyCursor() { vgi_busy_cursor(); }
  ~BusyCursor() { vgi_pop_cursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Orders the edges for a y axis that grows upwards: top is the larger y, left the smaller x.
CWindowRect normalised(int32_t top, int32_t left, int32_t right, int32_t bottom) {
  return CWindowRect(std::max(top, bottom), std::min(left, right), std::max(left, right), std::min(top, bottom));
}

}  // namespace

// ---- life ----

CReport::CReport() : m_previewer(this) {
  m_modes.push_back(REPORT_MODE_SCREEN);
  m_dimensions.mReset(0, REPORT_MODE_SCREEN);
  g_open_reports.reports.push_back(this);
}

// The alive flag goes false first. Functions further up the call stack, such as mOpen, hold a
// share of it and test it before they touch the report again.
CReport::~CReport() {
  *m_alive = false;
  std::erase(g_open_reports.reports, this);
  // A report deleted while its window is up takes the window with it; the
  // window no longer touches the report.
  if (m_window) {
    CReportPanel* window = m_window;
    m_window = nullptr;
    window->mForgetReport();
    delete window;
  }
  // Inside this destructor the virtual mGetItemCallback answers with the version of this class. A
  // subclass that claims its item with its own callback must therefore release the claim in its
  // own destructor.
  if (m_item) mReleaseItem();
  m_previewer.mEndPreview();
}

const std::vector<CReport*>& CReport::mOpenReports() { return g_open_reports.reports; }

// Takes ownership of the report. It is returned when its panel opened; otherwise it is deleted and
// null is returned, also when another report was raised in its place. The alive flag is copied
// because the report can be deleted by its own window while that opens.
CReport* CReport::mOpen(CReport* report) {
  if (!report) return nullptr;
  std::unique_ptr<CReport> owned(report);
  const std::shared_ptr<bool> alive = report->m_alive;
  try {
    bool other = false;
    ws_watch_callback callback = report->mGetItemCallback();
    if ((report->m_flags & REPORT_UNIQUE_PER_ITEM) && callback && report->m_item) {
      // Another report of the same kind watching the item: that one is shown.
      for (int i = 0; i < report->m_item->mClaimCount() && !other; ++i) {
        const WsClaim* c = report->m_item->mClaimAt(i);
        // An equal callback marks the claim's owner as a report, which the cast below relies on.
        // Classes can share a callback, so the type is compared as well.
        if (!c || c->callback != callback || c->owner == report) continue;
        auto* existing = static_cast<CReport*>(c->owner);
        if (typeid(*existing) != typeid(*report)) continue;
        existing->mRaiseWindow();
        other = true;
      }
    }
    bool stop = false;
    // A report that is unique per item opens without the options dialog.
    if (!(report->m_flags & REPORT_UNIQUE_PER_ITEM)) stop = report->mRunOptionsDialog() != 0;
    const bool opened = !other && !stop && report->mOpenPanel();
    if (!*alive) {
      // Its window took it along while it opened.
      (void)owned.release();
      return nullptr;
    }
    if (opened) return owned.release();
  } catch (...) {
    if (!*alive) (void)owned.release();
    // Nothing of a report that did not open stays listed or claimed.
    else report->mReleaseItem();
    throw;
  }
  // The claim is released while the object is still whole, so a subclass's mGetItemCallback is the
  // one asked; the owner deletes the report afterwards.
  report->mReleaseItem();
  return nullptr;
}

// True only when the panel is open and still belongs to this report. mShow can run code that
// closes the window and deletes the report, so the alive flag is tested before any member is read.
bool CReport::mOpenPanel() {
  const std::shared_ptr<bool> alive = m_alive;
  auto* panel = new CReportPanel(this);
  m_window = panel;
  const uint32_t flags = (m_flags & REPORT_PALETTE_WINDOW) ? PNL_OPEN_PALETTE : PNL_OPEN_MODELESS;
  try {
    panel->mShow(flags);
  } catch (...) {
    // A window that went deleted the report with it.
    if (!*alive || m_window != panel) throw;
    m_window = nullptr;
    panel->mForgetReport();
    delete panel;
    throw;
  }
  if (!*alive) return false;
  if (m_window != panel) return false;  // the window closed and forgot the report
  // A panel that did not open is made to forget the report before it is deleted, because mOpen
  // still owns the report.
  if (!panel->mGetRecord() || !panel_is_open(panel->mGetRecord())) {
    m_window = nullptr;
    panel->mForgetReport();
    delete panel;
    return false;
  }
  return true;
}

int CReport::mRebuild() { return m_window ? m_window->mRebuild() : kNoWindow; }

bool CReport::mRaiseWindow() {
  if (!m_window) return false;
  m_window->mRaiseWindow();
  return true;
}

// The report may be gone when this returns, since a window can take its report with it. A window
// running modally is only marked as closing and not deleted here.
void CReport::mCloseWindow() {
  if (!m_window) return;
  CReportPanel* window = m_window;
  if (pnl* p = window->mGetRecord()) p->state |= PNL_CLOSING;
  if (!window->mRunningModally()) delete window;
}

void CReport::mSetHelpTopic(int32_t topic) {
  m_help_topic = topic;
  m_flags |= REPORT_HAS_HELP;
}

// ---- the item ----

ws_watch_callback CReport::mGetItemCallback() { return &CReport::mOnItemEvent; }

int CReport::mSetItem(Wsitem* item, int claim_kind) {
  // The old claim goes first, because mReleaseItem works on the item still stored in m_item.
  // Setting the same item again therefore releases the claim and makes a new one.
  mReleaseItem();
  m_item = item;
  if (item) item->mAddClaim(mGetItemCallback(), this, claim_kind, "report");
  if (m_window) {
    m_window->mRebuild();
    mRedrawWindow();
  }
  return 0;
}

void CReport::mReleaseItem() {
  if (m_item) {
    ws_watch_callback callback = mGetItemCallback();
    // Released only when the claim is found, so a second call, or one for an item that holds no
    // such claim, just clears the pointer.
    if (m_item->mFindClaimOwner(callback, this) == this) m_item->mReleaseClaim(callback, this);
  }
  m_item = nullptr;
}

// A frozen report ignores changes of its item but still closes when the item is destroyed.
void CReport::mOnItemEvent(int event, Wsitem* /*item*/, void* owner) {
  auto* report = static_cast<CReport*>(owner);
  if (!report) return;
  if (event == REPORT_ITEM_DESTROYED) {
    // The item is gone: nothing may release a claim on it any more.
    report->m_item = nullptr;
    // This may delete the report, so nothing below may use it on this path.
    report->mCloseWindow();
  } else if ((event == REPORT_ITEM_CHANGED || event == REPORT_ITEM_CHANGED_TOO) &&
             !(report->m_flags & REPORT_FROZEN)) {
    report->mRebuild();
  }
}

// Returns the result of the last report rebuilt, or 0 when there was none.
int CReport::mRebuildAll() {
  int result = 0;
  // A rebuild may open or close reports: walk a copy.
  std::vector<CReport*> reports = g_open_reports.reports;
  for (CReport* r : reports) {
    // An earlier rebuild may have deleted this report, so the pointer is looked up in the live
    // list before it is followed.
    if (std::find(g_open_reports.reports.begin(), g_open_reports.reports.end(), r) == g_open_reports.reports.end())
      continue;
    result = r->mRebuild();
    r->mRedrawWindow();
  }
  return result;
}

int CReport::mUpdateReportsOfItem(Wsitem* item) {
  int result = 0;
  std::vector<CReport*> reports = g_open_reports.reports;
  for (CReport* r : reports) {
    if (std::find(g_open_reports.reports.begin(), g_open_reports.reports.end(), r) == g_open_reports.reports.end())
      continue;
    // Without the null test, a null item would match every report that has no item.
    if (!item || r->m_item != item) continue;
    result = r->mRebuild();
    r->mRedrawWindow();
  }
  return result;
}

// ---- modes, formatting, drawing ----

void CReport::mPushMode(uint32_t mode) { m_modes.push_back(mode); }

void CReport::mPopMode() {
  // The bottom mode stays, so the stack is never empty.
  if (m_modes.size() > 1) m_modes.pop_back();
}

void CReport::mRedrawWindow() {
  if (m_drawing_window) skel_expose_all(m_drawing_window);
}

// Replaces everything that depends on the layout: vgc, band sizes and pages. The first row and
// column of the current page are kept, so that the new layout opens on the page that holds them,
// whatever its number is now. Returns 0, or kNoVgc when the mode has nothing to draw on; the
// report then has no pages and no current page.
int CReport::mFormat() {
  BusyCursor busy;
  const int32_t row = m_current ? m_current->m_first_row : 0;
  const int32_t column = m_current ? m_current->m_first_column : 0;
  m_current = nullptr;
  m_pages.clear();
  m_vgc = nullptr;
  // Without a vgc this only sets the page size to 0, so the old size is not around while the new
  // vgc is sought.
  mMeasurePage();
  vgc* window_gc = m_drawing_window ? m_drawing_window->gc : nullptr;
  const uint32_t mode = mCurrentMode();
  switch (mode) {
    case REPORT_MODE_PRINTER: m_vgc = m_printer.mGetVgc(); break;
    case REPORT_MODE_PREVIEW: m_vgc = window_gc ? m_previewer.mBeginPreview(window_gc) : nullptr; break;
    default: m_vgc = window_gc; break;
  }
  mMeasurePage();
  if (!m_vgc) return kNoVgc;
  m_dimensions.mReset(mGetCellMargin(m_vgc), mode);
  mLayout(m_vgc);
  // Measured again for export, where the page is as large as the bands that mLayout has just
  // added. Pagination reads this size.
  mMeasurePage();
  mPaginate(-1, -1, -1, -1);
  m_current = mFindPage(row, column);
  if (mode == REPORT_MODE_PREVIEW) {
    // The pages were divided for the vgc of mBeginPreview. Drawing goes through the one returned
    // here, so the page size is taken from it.
    m_vgc = m_previewer.mTargetVgc(m_vgc);
    mMeasurePage();
  }
  return 0;
}

bool CReport::mDrawPage() {
  if (!m_vgc || m_vgc->kind == VGC_IDLE) return false;
  bool result = false;
  if (m_current) {
    // Cells are built when a page is first drawn and kept until another page has to be built or
    // mFormat drops the pages. Moving between pages therefore needs no new layout.
    if (!m_current->m_built) {
      // Only the page drawn holds cells.
      for (auto& p : m_pages)
        if (p->m_built) p->mSetBuilt(false);
      mAddPageBackground(m_vgc);
      mBuildCells(m_vgc);
      m_current->m_built = true;
    }
    result = m_current->mDraw(m_vgc);
  }
  m_previewer.mShowPreview();
  return result;
}

// Numbers start at 1, the vector at 0. A number outside 1 to the page count gives null.
CReportPage* CReport::mPage(int32_t number) const {
  if (number < 1 || number > mPageCount()) return nullptr;
  return m_pages[size_t(number) - 1].get();
}

// True for each of the four navigation controls even when the page stays, as for the previous page
// on page 1. False tells the caller that the control is a different one.
bool CReport::mGoToPage(int32_t ident) {
  bool navigation = true;
  const int32_t count = mPageCount();
  const int32_t at = m_current ? m_current->m_number : 0;
  switch (ident) {
    case REPORT_ID_FIRST_PAGE:
      if (count > 0) m_current = mPage(1);
      break;
    case REPORT_ID_PREVIOUS_PAGE:
      if (at > 1) m_current = mPage(at - 1);
      break;
    case REPORT_ID_NEXT_PAGE:
      if (at >= 1 && at < count) m_current = mPage(at + 1);
      break;
    case REPORT_ID_LAST_PAGE:
      if (count > 0) m_current = mPage(count);
      break;
    default: navigation = false; break;
  }
  mRedrawWindow();
  return navigation;
}

void CReport::mGoToTypedPage() {
  const int32_t count = mPageCount();
  errno = 0;
  char* end = nullptr;
  long long typed = std::strtoll(m_page_number_text, &end, 10);
  if (end == m_page_number_text) typed = 0;  // no number
  // Compared as long long before narrowing, so a huge number cannot wrap. With seven pages, "12"
  // goes to page 7, while "0" and "abc" go to page 1.
  int32_t page = typed > count ? count : typed <= 0 ? 1 : int32_t(typed);
  m_current = count > 0 ? mPage(std::clamp(page, 1, count)) : nullptr;
  mRedrawWindow();
}

void CReport::mUpdatePageNumberText() {
  if (m_current) std::snprintf(m_page_number_text, sizeof m_page_number_text, "%d", int(m_current->m_number));
}

void CReport::mUpdatePageCountText() {
  std::snprintf(m_page_count_text, sizeof m_page_count_text, "of %d", int(mPageCount()));
}

void CReport::mGetDateText(std::string* out) {
  *out = tm_format_now(TM_DATE_YMD);
  *out += "/";
  *out += tm_format_now(TM_TIME_HMS);
}

void CReport::mGetPageText(std::string* out) {
  *out = "page " + std::to_string(m_current ? m_current->m_number : 0) + " of " + std::to_string(mPageCount());
}

void CReport::mAddPageBackground(vgc* g) {
  if (!g) return;
  const Imgbox& d = g->drawable_box;
  auto cell = std::make_unique<CReportCell>(std::max(d.first.y, d.last.y), std::min(d.first.x, d.last.x),
                                            std::max(d.first.x, d.last.x), std::min(d.first.y, d.last.y),
                                            REPORT_TAG_PAGE,
                                            REPORT_CELL_FILL | REPORT_CELL_NOT_SELECTABLE | REPORT_SHOWN_SCREEN |
                                                REPORT_SHOWN_PREVIEW);
  mAddCell(std::move(cell), REPORT_NO_INDEX);
}

// A quarter of the height of a W, cut to whole units: a height of 18 gives 4. The font stays set
// on the vgc afterwards.
int32_t CReport::mGetCellMargin(vgc* g) {
  if (!g) return 0;
  vgi_set_font(g, kCellMarginFont, 0, 0.0f);
  return int32_t(0.25 * vgi_text_height(g, "W"));
}

void CReport::mGetJobTitle(std::string* out) { *out = m_title; }

// ---- printing and preview ----

int32_t CReport::mCountPrintPages() {
  int32_t count = 0;
  {
    // The number of printed pages is known only after formatting for paper, so the report is
    // formatted once in preview mode. The scope closes before the second mFormat, which thus works
    // in the earlier mode again and restores its pages.
    ReportModeScope preview(this, REPORT_MODE_PREVIEW);
    mFormat();
    count = mPageCount();
  }
  m_previewer.mEndPreview();
  mFormat();
  return count;
}

// mFormat reads the top of the mode stack, so the push or pop has to come before it. In any mode
// other than the screen's, the call goes back.
void CReport::mTogglePreview() {
  if (mCurrentMode() != REPORT_MODE_SCREEN) {
    m_previewer.mEndPreview();
    mPopMode();
    mFormat();
  } else {
    mPushMode(REPORT_MODE_PREVIEW);
    if (mFormat() == kNoVgc) {
      // No printer or no memory for the page: back to the screen.
      m_previewer.mEndPreview();
      mPopMode();
      mFormat();
    }
  }
  mRedrawWindow();
}

bool CReport::mPrintCurrentPage() {
  // Read before counting, because mCountPrintPages formats the report and replaces m_current.
  const int32_t page = m_current ? m_current->m_number : 1;
  const int32_t count = mCountPrintPages();
  {
    ReportModeScope printer(this, REPORT_MODE_PRINTER);
    m_previewer.mEndPreview();
  }
  std::string job;
  mGetJobTitle(&job);
  vgc* g = m_printer.mBeginJob({m_drawing_window, job, count, page, page});
  bool result = false;
  if (g) {
    ReportModeScope printer(this, REPORT_MODE_PRINTER);
    bool formatted = mFormat() == 0;
    if (formatted) {
      m_current = mPage(page);
      if (m_current) mDrawPage();
    }
    result = formatted && m_printer.mEndJob();
    if (!formatted) m_printer.mAbortJob();
    mLogPrint(result, formatted ? m_printer.mError() : "The report could not be formatted for the printer.");
  }
  // The scope has closed, so this restores the pages of the mode that was active before printing.
  mFormat();
  mRedrawWindow();
  return result;
}

bool CReport::mPrintAllPages() {
  const int32_t count = mCountPrintPages();
  int32_t row = 0, column = 0;
  {
    ReportModeScope printer(this, REPORT_MODE_PRINTER);
    m_previewer.mEndPreview();
    if (m_current) {
      row = m_current->m_first_row;
      column = m_current->m_first_column;
    }
  }
  std::string job;
  mGetJobTitle(&job);
  // -1 at both ends requests no range, so the dialog opens on all pages.
  vgc* g = m_printer.mBeginJob({m_drawing_window, job, count, -1, -1});
  bool result = false;
  if (g) {
    ReportModeScope printer(this, REPORT_MODE_PRINTER);
    bool formatted = mFormat() == 0;
    // The dialog worked with the count from the preview formatting; the pages just formatted for
    // the printer decide which ones are printed.
    m_printer.mSetPageCount(mPageCount());
    if (formatted) {
      // Copies, collation and the range are the printer's business.
      while (int32_t n = m_printer.mNextPage()) {
        m_current = mPage(n);
        if (m_current) mDrawPage();
        m_printer.mNewPage();
      }
      result = m_printer.mEndJob();
    } else {
      m_printer.mAbortJob();
    }
    mLogPrint(result, formatted ? m_printer.mError() : "The report could not be formatted for the printer.");
  }
  mFormat();
  // Goes back to the page that holds the row and column shown before the job.
  if (CReportPage* p = mFindPage(row, column)) m_current = p;
  mRedrawWindow();
  return result;
}

// When the options dialog answers nonzero the report stays as it is, and the result is still 0.
int CReport::mReformat() {
  if (mRunOptionsDialog() != 0) return 0;
  int result = mFormat();
  mRedrawWindow();
  return result;
}

// Names the item when there is one, otherwise the report's title. A failure without an error text
// gets a general reason, so the entry always states one.
void CReport::mLogPrint(bool printed, const std::string& reason) {
  PrintJobLogEntry entry;
  entry.item = m_item;
  entry.title = printed ? "Report Printed" : "Report Print Failed";
  entry.lines[0] = "Report Title: " + (m_item ? m_item->mDisplayName() : m_title);
  if (!printed) entry.lines[1] = "Reason: " + (reason.empty() ? std::string("the print was not finished") : reason);
  m_printer.mReportPrintJob(entry);
}

// ---- bands ----

void CReport::mAddHeaderRows(int32_t size, int32_t count, uint32_t mask) {
  m_dimensions.mAddSizes(REPORT_HEADER_ROWS, size, count, mask);
}
void CReport::mAddBodyRows(int32_t size, int32_t count, uint32_t mask) {
  m_dimensions.mAddSizes(REPORT_BODY_ROWS, size, count, mask);
}
void CReport::mAddFooterRows(int32_t size, int32_t count, uint32_t mask) {
  m_dimensions.mAddSizes(REPORT_FOOTER_ROWS, size, count, mask);
}
void CReport::mAddFixedColumns(int32_t size, int32_t count, uint32_t mask) {
  m_dimensions.mAddSizes(REPORT_FIXED_COLUMNS, size, count, mask);
}
void CReport::mAddBodyColumns(int32_t size, int32_t count, uint32_t mask) {
  m_dimensions.mAddSizes(REPORT_BODY_COLUMNS, size, count, mask);
}

// ---- geometry ----

int32_t CReport::mPageFirstRow() const { return m_current ? m_current->m_first_row : 0; }
int32_t CReport::mPageLastRow() const { return m_current ? m_current->m_last_row : 0; }
int32_t CReport::mPageFirstColumn() const { return m_current ? m_current->m_first_column : 0; }
int32_t CReport::mPageLastColumn() const { return m_current ? m_current->m_last_column : 0; }

// y grows upwards from the bottom of the page. Headers hang from the top edge, body rows follow
// below them starting with the page's first row, and footers stand on the bottom edge with footer
// 0 uppermost. On a page 1000 high with one header of 50 and body rows of 20, row 2 of a page that
// starts at row 0 runs from 910 down to 890. A pair of -1 asks mSumSizes for the whole band.
CWindowRect CReport::mRowExtent(int kind, int32_t index) const {
  const CReportDimensions& d = m_dimensions;
  int64_t top = 0;
  switch (kind) {
    case REPORT_HEADER_ROWS: top = int64_t(m_page_height) - d.mSumSizes(kind, 0, index - 1); break;
    case REPORT_BODY_ROWS:
      top = int64_t(m_page_height) - d.mSumSizes(REPORT_HEADER_ROWS, -1, -1) -
            d.mSumSizes(kind, mPageFirstRow(), index - 1);
      break;
    case REPORT_FOOTER_ROWS:
      top = int64_t(d.mSumSizes(kind, -1, -1)) - d.mSumSizes(kind, 0, index - 1);
      break;
    default: break;
  }
  const int64_t bottom = top - d.mSize(kind, index);
  return normalised(int32_t(top), 0, m_page_width, int32_t(bottom));
}

// Fixed columns are measured from the left edge on every page. Body columns come to their right,
// counted from the page's first column, so the same column index lies elsewhere on another page.
CWindowRect CReport::mColumnExtent(int kind, int32_t index) const {
  const CReportDimensions& d = m_dimensions;
  int64_t left = 0;
  if (kind == REPORT_FIXED_COLUMNS) left = d.mSumSizes(kind, 0, index - 1);
  else if (kind == REPORT_BODY_COLUMNS)
    left = int64_t(d.mSumSizes(REPORT_FIXED_COLUMNS, -1, -1)) + d.mSumSizes(kind, mPageFirstColumn(), index - 1);
  const int64_t right = left + d.mSize(kind, index);
  return normalised(m_page_height, int32_t(left), int32_t(right), 0);
}

// The cell is where the row's full-width strip crosses the column's full-height strip. If they do
// not meet, the result is a default rectangle.
CWindowRect CReport::mCellRect(int row_kind, int32_t row, int column_kind, int32_t column) const {
  WRectIntersection r = wrect_intersection(mRowExtent(row_kind, row), mColumnExtent(column_kind, column));
  return r.valid ? r.rect : CWindowRect();
}

// Header and footer take the full width, and the fixed columns only the height between them. Body
// rows and body columns share the area that is left.
CWindowRect CReport::mBandRect(int kind) const {
  const CReportDimensions& d = m_dimensions;
  const int32_t h = m_page_height, w = m_page_width;
  const int32_t hh = d.mSumSizes(REPORT_HEADER_ROWS, -1, -1), hf = d.mSumSizes(REPORT_FOOTER_ROWS, -1, -1);
  const int32_t wf = d.mSumSizes(REPORT_FIXED_COLUMNS, -1, -1);
  switch (kind) {
    case REPORT_HEADER_ROWS: return normalised(h, 0, w, h - hh);
    case REPORT_FOOTER_ROWS: return normalised(hf, 0, w, 0);
    case REPORT_FIXED_COLUMNS: return normalised(h - hh, 0, wf, hf);
    case REPORT_BODY_ROWS:
    case REPORT_BODY_COLUMNS: return normalised(h - hh, wf, w, hf);
    default: return CWindowRect();
  }
}

// The row sits above the lower 16 bits and the column in them, so a column must lie within 0 to
// 65535. Row 2, column 3 gives 131075, which mSplitCellIndex takes apart into 2 and 3 again.
ReportCellIndex CReport::mMakeCellIndex(int32_t row, int32_t column) {
  return ReportCellIndex(row) * 65536 + ReportCellIndex(column);
}

void CReport::mSplitCellIndex(ReportCellIndex index, int32_t* row, int32_t* column) {
  *row = int32_t(index >> 16);
  *column = int32_t(index & 0xffff);
}

CWindowRect CReport::mUnionRect(const CWindowRect& a, const CWindowRect& b) {
  CWindowRect out;
  wrect_union(&out, a, b);
  return out;
}

// ---- pagination ----

bool CReport::mMeasurePage() {
  // Zeroed first, so a missing vgc or an unknown mode leaves a page without size.
  m_page_width = m_page_height = 0;
  if (!m_vgc) return false;
  switch (mCurrentMode()) {
    case REPORT_MODE_EXPORT: {
      // Export has no paper to respect: the page grows to the sum of its bands, so that the report
      // fits on one page. The sums are added in 64 bits and capped at the largest int32_t.
      const CReportDimensions& d = m_dimensions;
      m_page_width = int32_t(std::min<int64_t>(INT32_MAX, int64_t(d.mSumSizes(REPORT_FIXED_COLUMNS, -1, -1)) +
                                                             d.mSumSizes(REPORT_BODY_COLUMNS, -1, -1)));
      m_page_height = int32_t(std::min<int64_t>(
          INT32_MAX, int64_t(d.mSumSizes(REPORT_HEADER_ROWS, -1, -1)) + d.mSumSizes(REPORT_BODY_ROWS, -1, -1) +
                         d.mSumSizes(REPORT_FOOTER_ROWS, -1, -1)));
      return true;
    }
    case REPORT_MODE_SCREEN:
    case REPORT_MODE_PRINTER:
    case REPORT_MODE_PREVIEW:
      m_page_width = m_vgc->drawable_box.last.x;
      m_page_height = m_vgc->drawable_box.last.y;
      return true;
    default: return false;
  }
}

int32_t CReport::mFitColumns(int32_t first) const {
  const int64_t fixed = m_dimensions.mSumSizes(REPORT_FIXED_COLUMNS, -1, -1);
  return m_dimensions.mLastFitting(REPORT_BODY_COLUMNS, first, int64_t(m_page_width) - fixed);
}

// Header and footer rows take their space on every page, and the body gets the rest: a height of
// 1000 with bands of 50 and 30 leaves 920.
int32_t CReport::mFitRows(int32_t first) const {
  const int64_t bands =
      int64_t(m_dimensions.mSumSizes(REPORT_HEADER_ROWS, -1, -1)) + m_dimensions.mSumSizes(REPORT_FOOTER_ROWS, -1, -1);
  return m_dimensions.mLastFitting(REPORT_BODY_ROWS, first, int64_t(m_page_height) - bands);
}

// True moves the range on to the right. False means the columns are used up, and the range is then
// back at the first columns, ready for the next rows. From -1, -1 the first call gives the range
// that starts at column 0. Without body columns the range is left untouched.
bool CReport::mNextColumnRange(int32_t* first, int32_t* last) const {
  const int32_t n = m_dimensions.mCount(REPORT_BODY_COLUMNS);
  if (n < 1) return false;
  if (*last >= n - 1) {
    *first = 0;
    *last = mFitColumns(0);
    return false;
  }
  *first = *last + 1;
  *last = mFitColumns(*first);
  return true;
}

// Rows do not wrap as columns do: false leaves the range alone and ends the pagination.
bool CReport::mNextRowRange(int32_t* first, int32_t* last) const {
  const int32_t n = m_dimensions.mCount(REPORT_BODY_ROWS);
  if (n < 1 || *last >= n - 1) return false;
  *first = *last + 1;
  *last = mFitRows(*first);
  return true;
}

// Pages go across before they go down. Two column ranges and two row ranges give the order top
// left, top right, bottom left, bottom right. A pair of -1 starts at the beginning. At least one
// page is appended, so a report without body rows still has a page for its headers and footers.
void CReport::mPaginate(int32_t first_row, int32_t last_row, int32_t first_column, int32_t last_column) {
  if (first_row == -1 && last_row == -1) mNextRowRange(&first_row, &last_row);
  if (first_column == -1 && last_column == -1) mNextColumnRange(&first_column, &last_column);
  for (;;) {
    mAppendPage(std::make_unique<CReportPage>(first_row, last_row, first_column, last_column));
    if (mNextColumnRange(&first_column, &last_column)) continue;
    // The columns went back to the start: the next rows, if any.
    if (!mNextRowRange(&first_row, &last_row)) break;
  }
}

void CReport::mAppendPage(std::unique_ptr<CReportPage> page) {
  page->m_number = mPageCount() + 1;
  m_pages.push_back(std::move(page));
}

// Falls back step by step, from a page with both row and column to one with the row, then to the
// first page. Null comes back only when there are no pages.
CReportPage* CReport::mFindPage(int32_t row, int32_t column) const {
  for (const auto& p : m_pages)
    if (p->mHoldsRow(row) && p->mHoldsColumn(column)) return p.get();
  for (const auto& p : m_pages)
    if (p->mHoldsRow(row)) return p.get();
  return m_pages.empty() ? nullptr : m_pages.front().get();
}

// ---- cells ----

ReportCellIndex CReport::mAddCell(std::unique_ptr<CReportCell> cell, ReportCellIndex index) {
  if (!cell) return index;
  // Cells belong to the current page; without one the cell is dropped and 0 is returned.
  if (!m_current) return 0;
  if (index == REPORT_AUTO_INDEX) index = m_next_index--;
  cell->m_index = index;
  cell->m_flags |= mCurrentMode();
  mPlaceCell(std::move(cell));
  return index;
}

ReportCellIndex CReport::mAddCellCopy(const CReportCell& cell, ReportCellIndex index) {
  return mAddCell(std::make_unique<CReportCell>(cell), index);
}

ReportCellIndex CReport::mAddTextCell(vgc* g, const CReportTextCell& model, ReportCellIndex index) {
  if (!m_current) return 0;
  // Works on a copy, so the caller can use one model for many cells. The margin of the present
  // layout is set before the text is placed.
  auto cell = std::make_unique<CReportTextCell>(model);
  cell->m_margin = m_dimensions.mMargin();
  cell->mPlaceText(g);
  return mAddCell(std::move(cell), index);
}

ReportCellIndex CReport::mAddTextCell(vgc* g, const CReportCellDesc& desc, ReportCellIndex index) {
  return mAddTextCell(g, CReportTextCell(desc), index);
}

ReportCellIndex CReport::mAddImageCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags,
                                       Gvrwin* window, ReportCellIndex index) {
  auto cell = std::make_unique<CReportImageCell>(top, left, right, bottom, flags, window);
  cell->m_margin = m_dimensions.mMargin();
  cell->m_colour = REPORT_TAG_IMAGE_BACKGROUND;
  return mAddCell(std::move(cell), index);
}

ReportCellIndex CReport::mAddImageCellView(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags,
                                           Gvrwin* window, const Crdbox& view, ReportCellIndex index) {
  auto cell = std::make_unique<CReportImageCell>(top, left, right, bottom, flags | REPORT_IMAGE_VIEW_RECT, window,
                                                 view);
  cell->m_margin = m_dimensions.mMargin();
  cell->m_colour = REPORT_TAG_IMAGE_BACKGROUND;
  return mAddCell(std::move(cell), index);
}

// A cell whose index is in the remembered selection is marked again, which lets a selection
// outlast the rebuilding of the cells. In export mode the cell is written out at once and never
// reaches the page.
bool CReport::mPlaceCell(std::unique_ptr<CReportCell> cell) {
  if (!m_selection.empty())
    cell->m_selected = std::find(m_selection.begin(), m_selection.end(), cell->m_index) != m_selection.end();
  if (mCurrentMode() != REPORT_MODE_EXPORT) {
    m_current->mAddCell(std::move(cell));
    return true;
  }
  mCheckNewExportRow(*cell);
  bool written = cell->mExport(&m_exporter);
  if (written) m_last_exported = cell->m_rect;
  return written;
}

// Compares the vertical centre of the cell with that of the last one exported. Spans of 100 to 80
// and 98 to 82 are both centred on 90 and share a row; a span of 80 to 60 is centred on 70 and
// starts a new one. Only the previous cell is looked at, so mBuildCells has to add cells row by
// row for export.
bool CReport::mCheckNewExportRow(const CReportCell& cell) {
  const CWindowRect& l = m_last_exported;
  const CWindowRect& c = cell.m_rect;
  const int64_t d = (int64_t(l.m_bottom) + (int64_t(l.m_top) - l.m_bottom) / 2) -
                    (int64_t(c.m_bottom) + (int64_t(c.m_top) - c.m_bottom) / 2);
  if (std::llabs(d) < kExportRowTolerance) return false;
  m_exporter.m_new_row_pending = true;
  return true;
}

// ---- selection ----

std::vector<ReportCellIndex> CReport::mSelectInRect(const CWindowRect& rect) {
  return m_current ? m_current->mSelectInRect(rect) : std::vector<ReportCellIndex>();
}

void CReport::mRedrawCells(const std::vector<ReportCellIndex>& indexes) {
  if (m_current && m_vgc) m_current->mDrawCells(m_vgc, indexes);
}

std::vector<ReportCellIndex> CReport::mGetSelectedCells() const {
  return m_current ? m_current->mGetSelectedIndexes() : std::vector<ReportCellIndex>();
}

void CReport::mSelectionChanged() {
  m_selection = mGetSelectedCells();
  mOnCellsSelected(m_selection);
}

bool CReport::mIsPointInSelection(int32_t x, int32_t y) const {
  return m_current && m_current->mSelectedCellAt(x, y) != nullptr;
}

// ---- export ----

bool CReport::mExport() {
  if (!m_exporter.mOpen()) return false;
  m_last_exported = CWindowRect(kNoExportedCell, kNoExportedCell, kNoExportedCell, kNoExportedCell);
  bool ok = false;
  mPushMode(REPORT_MODE_EXPORT);
  try {
    // Export has no vgc of its own and is laid out with the window's, so it fails when the report
    // has no window.
    if (mFormat() == 0 && m_current) {
      // Each cell added here goes straight to the exporter through mPlaceCell, so the file is
      // complete when the call returns.
      mBuildCells(m_vgc);
      ok = m_exporter.mClose(m_item, "Report Exported: " + m_title);
    } else {
      m_exporter.mDiscard();
      app_commands().mAlert(ALERT_ERROR, "The report could not be exported.",
                            "There is no report window to lay the report out in.", nullptr);
    }
  } catch (...) {
    m_exporter.mDiscard();
    // Without this pop an exception would leave the report in export mode.
    mPopMode();
    mFormat();
    throw;
  }
  mPopMode();
  mFormat();
  mRedrawWindow();
  return ok;
}

// Both texts get the same footer rectangle, so only the two sets of flags keep them apart. Call it
// while the cells of a page are built, because the page text reads the current page and the final
// page count.
void report_add_date_and_page(CReport* r, vgc* g, int32_t font, uint32_t date_flags, uint32_t page_flags,
                              int32_t footer_row) {
  std::string date, page;
  r->mGetDateText(&date);
  r->mGetPageText(&page);
  const CWindowRect footer = r->mRowExtent(REPORT_FOOTER_ROWS, footer_row);
  r->mAddTextCell(g, report_cell_desc(footer, date, font, 0, date_flags), REPORT_NO_INDEX);
  r->mAddTextCell(g, report_cell_desc(footer, page, font, 0, page_flags), REPORT_NO_INDEX);
}
