/*
 * Runs the window that shows a client's report one page at a time and prints it. The client's
 * callbacks lay out and draw the pages, while the viewer keeps the current page, the page count
 * and the window size of the last layout. Page buttons, keys and the page field all lead to mGoTo,
 * which changes the page and exposes the graphics window; the draw handler then calls draw_page.
 * Each vgc is paginated before pages are drawn on it, so printing lays the report out on the
 * printer and afterwards paginates for the screen again.
 */
#include "overlays/report_viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "panels/panel_builder.h"
#include "platform/window.h"
#include "panels/progress_panel.h"
#include "reports/printers.h"
#include "reports/report_panel.h"
#include "window/commands/message_line.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/services/viewing_services.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"

namespace {

constexpr int kPageChars = 5;
constexpr int kPageCountChars = 8;
constexpr int kScreenMargin = 10;       // the graphics element is narrower than the screen by this
constexpr int kHeightShareNumerator = 4;  // and 4/5 of its height
constexpr int kHeightShareDenominator = 5;
constexpr int kPendingEventsPerPage = 10;
constexpr int kResizeAnswer = 3;
constexpr const char* kDefaultTitle = "Report Viewer";

// Keys of the graphics window.
constexpr uint32_t kNextKeys[] = {0x20, 0xff0d, 0xff53, 0xff54, 0xff56, 0xffb2, 0xffb3, 0xffb6, 0xffe0};
constexpr uint32_t kPreviousKeys[] = {0xff08, 0xff51, 0xff52, 0xff55, 0xffb4, 0xffb8, 0xffb9, 0xffda, 0xffff};
constexpr uint32_t kHomeKey = 0xff50;
constexpr uint32_t kEndKey = 0xff57;

// The parameter accepts arrays of exactly nine keys, so both tables must keep that length, or this
// signature must change with them.
bool listed(const uint32_t (&keys)[9], uint32_t key) { return std::find(std::begin(keys), std::end(keys), key) != std::end(keys); }

// The cast relies on the entry's owner being the viewer that mAfterOpen passes when it registers
// the handler. Without an owner or an event the panel's normal handling goes on.
int draw_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* viewer = entry ? static_cast<ReportViewer*>(entry->owner) : nullptr;
  return viewer && event ? viewer->mOnGraphicsDraw(event) : HANDLER_GO_ON;
}

int key_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* viewer = entry ? static_cast<ReportViewer*>(entry->owner) : nullptr;
  return viewer && event ? viewer->mOnGraphicsKey(event) : HANDLER_GO_ON;
}

}  // namespace

// The title is cut to the character limit, and the width is held to the screen less its margin.
// The height comes from the screen alone: 1080 pixels give 1080 * 4 / 5 = 864, whatever the
// descriptor says.
ReportViewer::ReportViewer(const ReportViewerDesc& desc) : m_desc(desc) {
  if (m_desc.title.size() > size_t(kReportViewerTitleChars)) m_desc.title.resize(size_t(kReportViewerTitleChars));
  const plat::Size screen = plat::screenSize();
  const int screen_w = screen.width, screen_h = screen.height;
  m_graphicsWidth = std::min(m_desc.width, screen_w - kScreenMargin);
  m_graphicsHeight = screen_h * kHeightShareNumerator / kHeightShareDenominator;
}

ReportViewer::~ReportViewer() = default;

// The page field and the count field are given the member buffers m_pageText and m_countText with
// their sizes. mUpdateControls rewrites those buffers and refreshes the fields, and mOnTextEvent
// reads the typed page from m_pageText.
void ReportViewer::mBuildControls() {
  PanelBuilder root(this);
  root.mAddDrawingArea(RPV_ID_GRAPHICS, ROW_NEW, m_graphicsWidth, m_graphicsHeight);
  PanelBuilder print = root.mAddFrame(0, ROW_NEW);
  report_tool_button(print, RPV_ID_PRINT_PAGE, ICON_PRINT_CURRENT, "Print this page of the report.");
  report_tool_button(print, RPV_ID_PRINT_ALL, ICON_PRINT_ALL, "Print the entire report.");
  PanelBuilder navigation = root.mAddFrame(0, ROW_SAME);
  report_tool_button(navigation, RPV_ID_FIRST, ICON_FIRST_PAGE, "View the first page.");
  report_tool_button(navigation, RPV_ID_PREVIOUS, ICON_PREVIOUS_PAGE, "View the previous page.");
  navigation.mAddValueLabel(RPV_ID_PAGE_LABEL, ROW_SAME, "Page", 0);
  navigation.mAddTextInput(RPV_ID_PAGE, ROW_SAME, m_pageText, sizeof m_pageText, kPageChars);
  navigation.mAddTextField(RPV_ID_PAGE_COUNT, ROW_SAME, m_countText, sizeof m_countText, kPageCountChars, true, false,
                           false);
  report_tool_button(navigation, RPV_ID_NEXT, ICON_NEXT_PAGE, "View the next page.");
  report_tool_button(navigation, RPV_ID_LAST, ICON_LAST_PAGE, "View the last page.");
  // The third frame is made only when it will hold a button; mUpdateControls tests the same
  // callbacks before it enables these two.
  if (m_desc.export_report || m_desc.reformat) {
    PanelBuilder tools = root.mAddFrame(0, ROW_SAME);
    if (m_desc.export_report) report_tool_button(tools, RPV_ID_EXPORT, ICON_EXPORT, "Export the report to disk.");
    if (m_desc.reformat)
      report_tool_button(tools, RPV_ID_REFORMAT, ICON_REFORMAT, "Reformat the report - add and remove columns");
  }
  // An empty title and one of blanks alone both give npos here, so both get the default title.
  const bool blank = m_desc.title.find_first_not_of(' ') == std::string::npos;
  mSetTitle(blank ? kDefaultTitle : m_desc.title.c_str());
}

// Finishes the set-up that needs an existing graphics window: the handlers, the first pagination
// and the first drawing. If it is called again with the same window it returns early, so the
// handlers are not registered twice and the current page is kept.
void ReportViewer::mAfterOpen() {
  Gvrwin* area = mGetControlWindow(RPV_ID_GRAPHICS);
  if (!area || area == m_graphics) return;
  m_graphics = area;
  mSetControlDrawCallback(RPV_ID_GRAPHICS, draw_handler, this, 0);
  mSetControlEventCallback(RPV_ID_GRAPHICS, key_handler, this, 0);
  mPaginate();
  mUpdateControls();
  mRedraw();
}

void ReportViewer::mRedraw() {
  if (m_graphics) skel_expose_all(m_graphics);
}

// Lays the report out for the graphics window and goes to page 1, or to the client's start page if
// that lies within the new count. Without a paginate callback or a vgc the count is 0 and the page
// stays 1.
int ReportViewer::mPaginate() {
  // While this is set, a resize event that arrives during the layout does not start another
  // pagination from mOnGraphicsDraw.
  m_busy = true;
  vgc* g = m_graphics ? m_graphics->gc : nullptr;
  m_pageCount = m_desc.paginate && g ? m_desc.paginate(m_graphics, g, m_desc.client_data) : 0;
  if (g) m_laidOutWidth = g->pixel_width, m_laidOutHeight = g->pixel_height;
  m_page = 1;
  if (m_desc.start_page && g) {
    // Asked after the count is known, because the answer is checked against it; a page outside
    // 1..count leaves page 1.
    const int start = m_desc.start_page(m_graphics, g, m_desc.client_data);
    if (start >= 1 && start <= m_pageCount) m_page = start;
  }
  mUpdateControls();
  m_busy = false;
  return m_pageCount;
}

// Does nothing until the panel has a record. With no pages the page is 1 and the count 0, so all
// four page buttons are disabled: 1 != 1 and 1 < 0 are both false.
void ReportViewer::mUpdateControls() {
  if (!mGetRecord()) return;
  std::snprintf(m_pageText, sizeof m_pageText, "%1d", m_page);
  std::snprintf(m_countText, sizeof m_countText, "of %1d", m_pageCount);
  mEnableControl(RPV_ID_FIRST, m_page != 1);
  mEnableControl(RPV_ID_PREVIOUS, m_page != 1);
  mEnableControl(RPV_ID_NEXT, m_page < m_pageCount);
  mEnableControl(RPV_ID_LAST, m_page < m_pageCount);
  mEnableControl(RPV_ID_PRINT_PAGE, true);
  mEnableControl(RPV_ID_PRINT_ALL, true);
  if (m_desc.export_report) mEnableControl(RPV_ID_EXPORT, true);
  if (m_desc.reformat) mEnableControl(RPV_ID_REFORMAT, true);
  mRefreshControl(RPV_ID_PAGE, false);
  mRefreshControl(RPV_ID_PAGE_COUNT, false);
}

// Refuses a page outside the report, which lets the callers pass m_page - 1 or m_page + 1
// unchecked. The current page is refused too, so it causes no needless redraw.
bool ReportViewer::mGoTo(int page) {
  if (page < 1 || page > m_pageCount || page == m_page) return false;
  m_page = page;
  mUpdateControls();
  mRedraw();
  return true;
}

bool ReportViewer::mOnKey(uint32_t key) {
  if (listed(kNextKeys, key)) return mGoTo(m_page + 1);
  if (listed(kPreviousKeys, key)) return mGoTo(m_page - 1);
  if (key == kHomeKey) return mGoTo(1);
  if (key == kEndKey) return mGoTo(m_pageCount);
  return false;
}

// The client's filter sees the event first and can swallow it; otherwise the event goes on to the
// panel after the page is drawn or laid out.
int ReportViewer::mOnGraphicsDraw(PanelEvent* event) {
  if (m_desc.draw_filter && m_desc.draw_filter(event, this) == kReportViewerSwallow) return HANDLER_STOP;
  vgc* g = m_graphics ? m_graphics->gc : nullptr;
  if (!g) return HANDLER_GO_ON;
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE: {
      // A region whose last point lies before its first is taken as no region, and the page is
      // then drawn unclipped. A clip that was set is removed after drawing, so that it does not
      // confine later output on this vgc.
      const bool clipped = event->region.last.x >= event->region.first.x && event->region.last.y >= event->region.first.y;
      if (clipped) vgi_set_clip(g, &event->region);
      if (m_desc.draw_page && m_pageCount > 0) m_desc.draw_page(m_graphics, g, m_desc.client_data, m_page);
      if (clipped) vgi_set_clip(g, nullptr);
      break;
    }
    case PE_RESIZE:
      // The panel places its windows again at every redraw; only a new
      // size lays the pages out again (and shows page 1).
      if (m_desc.window_kind == kReportViewerPalette && !m_busy &&
          (g->pixel_width != m_laidOutWidth || g->pixel_height != m_laidOutHeight)) {
        // The view is reset before the client measures the window. mPaginate then records the new
        // size, so a further resize event of the same size changes nothing.
        vgi_reset_view(g);
        mPaginate();
      }
      break;
    default: break;
  }
  return HANDLER_GO_ON;
}

int ReportViewer::mOnGraphicsKey(PanelEvent* event) {
  if (m_desc.key_filter && m_desc.key_filter(event, this) == kReportViewerSwallow) return HANDLER_STOP;
  if (event->type != PE_KEY_PRESS) return HANDLER_GO_ON;
  // Worked out separately from mOnKey's answer, because a page key must be stopped even when it
  // changes nothing, such as a next key on the last page.
  const bool navigation = listed(kNextKeys, event->keysym) || listed(kPreviousKeys, event->keysym) ||
                          event->keysym == kHomeKey || event->keysym == kEndKey;
  mOnKey(event->keysym);
  return navigation ? HANDLER_STOP : HANDLER_GO_ON;
}

// Prints in two passes: a trial job counts the pages on the printer's vgc, then a real job lays
// the report out again and draws. Returns 0 when the trial finds no pages, there is no draw_page
// or the job does not begin.
int ReportViewer::mPrint(bool whole) {
  int printed = 0;
  CPrinter printer;
  int n = 0;
  if (vgc* measure = printer.mBeginWindowJob(m_graphics)) {
    if (m_desc.paginate) n = m_desc.paginate(m_graphics, measure, m_desc.client_data);
    // The trial job served only to measure, so it is dropped before the real one begins.
    printer.mAbortJob();
  }
  const std::string job = m_desc.print_name.empty() ? kDefaultTitle : m_desc.print_name;
  if (n > 0 && m_desc.draw_page && !whole) {
    if (vgc* g = printer.mBeginJob({m_graphics, job, 1, -1, -1})) {
      skel_msg("Printing the page...");
      // The page's layout on the printer, as a whole-report print has it.
      m_desc.paginate(m_graphics, g, m_desc.client_data);
      // The printer may need fewer pages than the window. With page 7 on screen and 5 printer
      // pages, page 5 is printed.
      m_desc.draw_page(m_graphics, g, m_desc.client_data, std::min(m_page, n));
      printed = 1;
      printer.mEndJob();
    }
  } else if (n > 0 && m_desc.draw_page) {
    if (vgc* g = printer.mBeginJob({m_graphics, job, n, -1, -1})) {
      n = m_desc.paginate(m_graphics, g, m_desc.client_data);
      // A range outside the report prints the pages it has.
      const int last = std::clamp(printer.mGetLastPage(), 1, std::max(n, 1));
      const int first = std::clamp(printer.mGetFirstPage(), 1, last);
      CProgressIndicator progress(false);
      progress.mSetText(job.c_str());
      progress.mAddLine(PROGRESS_LINE_MAX);
      progress.mAddLine(PROGRESS_LINE_MAX);
      progress.mAddLine(PROGRESS_LINE_MAX);
      progress.mAddButton("Cancel");
      progress.mOpen(nullptr, true);
      char text[PROGRESS_LINE_MAX];
      std::snprintf(text, sizeof text, "First Page  %d", first);
      progress.mSetLineText(1, text);
      std::snprintf(text, sizeof text, "Last Page  %d", last);
      progress.mSetLineText(2, text);
      m_printCancel = false;
      for (int p = first; p <= last && n > 0; ++p) {
        skel_msgf("Formatting Page %d", p);
        // Handles waiting events between pages, so that a press of Cancel can reach the progress
        // panel before mChosen is asked.
        skel_poll_events(kPendingEventsPerPage, 0);
        if (progress.mChosen() >= 0) m_printCancel = true;
        if (m_printCancel) break;
        std::snprintf(text, sizeof text, "Formatting Page %d", p);
        progress.mSetLineText(0, text);
        m_desc.draw_page(m_graphics, g, m_desc.client_data, p);
        ++printed;
        // Only between pages, so that no empty page follows the last one.
        if (p < last) printer.mNewPage();
      }
      progress.mClose();
      PrintJobLogEntry entry;
      entry.item = m_desc.item;
      entry.title = "Report Printed";
      entry.lines[0] = job;
      printer.mReportPrintJob(entry);
      printer.mEndJob();
    }
  }
  // The client's layout still fits the printer, so the report is paginated for the window again.
  // This also returns the viewer to page 1 or the start page.
  mPaginate();
  mRedraw();
  return printed;
}

int ReportViewer::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case RPV_ID_PRINT_PAGE: mPrint(false); break;
    case RPV_ID_PRINT_ALL: mPrint(true); break;
    case RPV_ID_EXPORT:
      if (m_desc.export_report) m_desc.export_report(m_desc.client_data);
      break;
    case RPV_ID_REFORMAT:
      // The client's answer becomes the panel's answer, so the reformat callback decides what
      // happens to the panel next.
      return m_desc.reformat ? m_desc.reformat(m_desc.client_data, &placement) : PANEL_GO_ON;
    case RPV_ID_FIRST: mGoTo(1); break;
    case RPV_ID_PREVIOUS: mGoTo(m_page - 1); break;
    case RPV_ID_NEXT: mGoTo(m_page + 1); break;
    case RPV_ID_LAST: mGoTo(m_pageCount); break;
    case RPV_ID_CLOSE: return mOnCloseRequest(event, placement);
    default: break;
  }
  return PANEL_GO_ON;
}

int ReportViewer::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.ident != RPV_ID_PAGE || (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT)) return PANEL_GO_ON;
  // Text that does not start with a number gives 0, which fails the range test and leads to the
  // alert.
  const int page = std::atoi(m_pageText);
  if (page >= 1 && page <= m_pageCount) {
    mGoTo(page);
    return PANEL_GO_ON;
  }
  if (m_pageCount < 2) {
    app_commands().mAlert(ALERT_ALERT, "The report has only one page.", nullptr, m_graphics);
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "The report includes pages 1 to %1d.", m_pageCount);
    app_commands().mAlert(ALERT_ALERT, text, nullptr, m_graphics);
  }
  // Puts the current page's number back in place of the refused entry.
  mUpdateControls();
  return PANEL_GO_ON;
}

// An answer other than 0 from the client keeps the window open. Once the client agrees, its data
// pointer is dropped before the base class closes the panel, so a callback during the closing gets
// null.
int ReportViewer::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  if (m_desc.close && m_desc.close(m_desc.client_data) != 0) return PANEL_GO_ON;
  m_desc.client_data = nullptr;
  return CPanel::mOnCloseRequest(event, placement);
}

// For a palette, the graphics window follows the pointer offset down to the descriptor's minimum
// size. The pages are laid out again by the resize event in mOnGraphicsDraw, not here.
int ReportViewer::mOnEvent14(ControlEvent& /*event*/, PlacementDesc& /*placement*/) {
  if (m_desc.window_kind != kReportViewerPalette) return PANEL_GO_ON;
  int dx = 0, dy = 0;
  mGetPointerOffset(&dx, &dy);
  mGrowControlWindow(RPV_ID_GRAPHICS, Imgloc{dx, dy}, Imgloc{m_desc.min_width, m_desc.min_height});
  return kResizeAnswer;
}

// ---------------------------------------------------------------------------

ReportViewer* rpv_show_report(const ReportViewerDesc& desc) {
  // The viewer is owned here until its window is known to be open. A failed opening destroys it on
  // return; success hands the raw pointer to the caller.
  auto viewer = std::make_unique<ReportViewer>(desc);
  PlacementDesc centre;
  centre.mClear();
  centre.mCentreOnScreen();
  viewer->mSetPlacement(&centre);
  viewer->mShow(desc.window_kind == kReportViewerPalette ? PNL_OPEN_PALETTE : PNL_OPEN_MODELESS);
  if (!viewer->mGetRecord() || !panel_is_open(viewer->mGetRecord())) return nullptr;
  return viewer.release();
}

int rpv_refresh(ReportViewer* viewer, void* client_data, bool raise) {
  if (!viewer) return 0;
  if (raise) viewer->mRaiseWindow();
  // The new data must be in place before mPaginate, which passes it to the client's callbacks.
  viewer->mSetClientData(client_data);
  const int pages = viewer->mPaginate();
  if (viewer->mGraphicsWindow()) skel_expose_all(viewer->mGraphicsWindow());
  return pages;
}

int rpv_delete(ReportViewer* viewer) {
  if (!viewer) return 0;
  const ReportViewerDesc& d = viewer->mDesc();
  if (d.close) {
    // Asked before the delete, since the descriptor lives inside the viewer. A refusal returns
    // with the viewer untouched.
    const int answer = d.close(d.client_data);
    if (answer != 0) return answer;
  }
  delete viewer;
  return 0;
}
