// The report viewer: a tool window that shows a paginated report a page at
// a time, pages through it by buttons, the page field and keys, prints the
// page shown or the whole report, and offers export and reformat buttons.
// It knows nothing of the report: its client counts and draws the pages
// through the callbacks of the descriptor.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"

class Gvrwin;
class ReportViewer;
class Wsitem;
struct PanelEvent;
struct vgc;

// Window kinds of a viewer.
constexpr int kReportViewerPalette = 1;
constexpr int kReportViewerTitleChars = 40;
// The answer of a filter that swallows its event.
constexpr int kReportViewerSwallow = -1;

struct ReportViewerDesc {
  void* client_data = nullptr;
  int (*paginate)(Gvrwin* window, vgc* g, void* data) = nullptr;
  void (*draw_page)(Gvrwin* window, vgc* g, void* data, int page) = nullptr;
  // 0 allows the viewer to close.
  int (*close)(void* data) = nullptr;
  int (*export_report)(void* data) = nullptr;
  int (*draw_filter)(PanelEvent* event, ReportViewer* viewer) = nullptr;
  int (*key_filter)(PanelEvent* event, ReportViewer* viewer) = nullptr;
  int (*reformat)(void* data, const PlacementDesc* placement) = nullptr;
  int (*start_page)(Gvrwin* window, vgc* g, void* data) = nullptr;
  std::string print_name;
  std::string title;  // at most 40 characters; "Report Viewer" when blank
  Wsitem* item = nullptr;
  int width = 0;
  int window_kind = kReportViewerPalette;
  int min_width = 0, min_height = 0;
};

// The viewer's controls.
enum : int32_t {
  RPV_ID_GRAPHICS = 10,
  RPV_ID_PRINT_PAGE = 20,
  RPV_ID_PRINT_ALL = 21,
  RPV_ID_EXPORT = 22,
  RPV_ID_REFORMAT = 23,
  RPV_ID_FIRST = 30,
  RPV_ID_PREVIOUS = 31,
  RPV_ID_PAGE_LABEL = 32,
  RPV_ID_PAGE = 33,
  RPV_ID_PAGE_COUNT = 34,
  RPV_ID_NEXT = 35,
  RPV_ID_LAST = 36,
  RPV_ID_CLOSE = 37,
};

// Opens the viewer; null when its window could not be made.
ReportViewer* rpv_show_report(const ReportViewerDesc& desc);
// Raises the window when asked, takes the client data, paginates (page 1
// again, or the start page) and redraws: the page count.
int rpv_refresh(ReportViewer* viewer, void* client_data, bool raise);
// Closes the viewer when its client allows: 0; otherwise the client's
// answer, and the viewer stays.
int rpv_delete(ReportViewer* viewer);

class ReportViewer : public CPanel {
 public:
  explicit ReportViewer(const ReportViewerDesc& desc);
  ~ReportViewer() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;

  // Counts the pages on the graphics window's vgc: the page count.
  int mPaginate();
  // A key of the graphics window: true when it changed the page.
  bool mOnKey(uint32_t keysym);
  // The page shown or the whole report to the printer: the pages printed.
  int mPrint(bool whole);
  // A page in 1..count becomes the current one and is drawn.
  bool mGoTo(int page);
  // The graphics window's events (the draw and key handlers).
  int mOnGraphicsDraw(PanelEvent* event);
  int mOnGraphicsKey(PanelEvent* event);

  int mCurrentPage() const { return m_page; }
  int mPageCount() const { return m_pageCount; }
  Gvrwin* mGraphicsWindow() const { return m_graphics; }
  const ReportViewerDesc& mDesc() const { return m_desc; }
  void mSetClientData(void* data) { m_desc.client_data = data; }
  // The graphics element's size when the viewer was made.
  int mGraphicsWidth() const { return m_graphicsWidth; }
  int mGraphicsHeight() const { return m_graphicsHeight; }

 private:
  void mRedraw();

  ReportViewerDesc m_desc;
  Gvrwin* m_graphics = nullptr;
  int m_page = 1;
  int m_pageCount = 0;
  int m_graphicsWidth = 0, m_graphicsHeight = 0;
  // The graphics window's size at the last pagination.
  int m_laidOutWidth = -1, m_laidOutHeight = -1;
  char m_pageText[16] = "1";
  char m_countText[24] = "of 0";
  bool m_busy = false;
  bool m_printCancel = false;
};
