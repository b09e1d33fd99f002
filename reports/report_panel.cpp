/*
 * Puts a report on screen: it lays out the window, draws the print preview and passes user input
 * on to the report. Events of the drawing area come in through two callbacks that are registered
 * once the window is open and find the panel in the handler entry's owner. Buttons and text fields
 * come in through the overridden handlers, which call the report and then refresh the controls
 * from its mode, current page and page count. Panel and report point at each other, so the
 * handlers test m_report before they use it, and the destructor cuts both links before it deletes
 * the report.
 */
#include "reports/report_panel.h"

#include <algorithm>
#include <cmath>

#include "panels/panel_builder.h"
#include "reports/report.h"
#include "shell/help_engine.h"
#include "window/commands/command_table.h"
#include "window/graphics/device_record.h"
#include "window/images/interactive_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"

namespace {

constexpr int kGroupRightMargin = 30;
// The page-setup command.
constexpr int32_t kPageSetupCode = 135;
constexpr int kButtonRightMargin = 10;
constexpr int kAreaMinWidth = 300, kAreaMinHeight = 100;
constexpr int kPageNumberShown = 5;
constexpr int kPageCountShown = 7;
constexpr int kPassOn = HANDLER_GO_ON;
constexpr int kHandled = HANDLER_STOP;
constexpr uint32_t kExportOptionsOpenFlags = PNL_OPEN_PLAIN;
// X11 keysym values, matched against the keysym of a key press in mOnNavigationKey.
enum : uint32_t { KEY_HOME = 0xFF50, KEY_PAGE_UP = 0xFF55, KEY_PAGE_DOWN = 0xFF56, KEY_END = 0xFF57 };

// The tool buttons show their icon alone, the guide text tells what they do.
constexpr int kToolWidth = 30, kToolHeight = 26;

// Minimum and fixed size get the same values, so the button is 30 by 26 and does not grow or
// shrink with the layout. The element must not be null; it is returned so that a caller can go on
// to set its margins.
pel* tool_look(pel* e, const char* guide) {
  e->mSetMessage(guide);
  e->fixed_width = e->min_width = kToolWidth;
  e->fixed_height = e->min_height = kToolHeight;
  return e;
}

pel* tool_button(PanelBuilder& b, int32_t ident, int icon, const char* guide) {
  return report_tool_button(b, ident, icon, guide);
}

}  // namespace

pel* report_tool_button(PanelBuilder& b, int32_t ident, int icon, const char* guide) {
  return tool_look(b.mAddButton(ident, ROW_SAME, "", 0, 0, icon), guide);
}

// ---- the report's window operations ----

void CReport::mBuildPanel() {
  if (!m_window) return;
  PanelBuilder root(m_window);
  // Everything sits inside this one frame, so that mUpdateControls can switch the whole content on
  // or off with a single ident.
  PanelBuilder all = root.mAddFrame(REPORT_ID_ALL, ROW_NEW);
  PanelBuilder area = all.mAddFrame(REPORT_ID_DRAWING_FRAME, ROW_NEW);
  area.mAddDrawingArea(REPORT_ID_DRAWING, ROW_NEW, m_area_width, m_area_height);
  PanelBuilder print = all.mAddFrame(REPORT_ID_PRINT_GROUP, ROW_NEW);
  tool_button(print, REPORT_ID_PAGE_SETUP, ICON_PAGE_SETUP, "Page Setup")->margin[1] = kButtonRightMargin;
  tool_look(print.mAddToggleButton(REPORT_ID_PREVIEW, ROW_SAME, "", 0, ICON_PREVIEW, true), "Print Preview");
  tool_button(print, REPORT_ID_PRINT_CURRENT, ICON_PRINT_CURRENT, "Print Current Page")->margin[1] =
      kButtonRightMargin;
  tool_button(print, REPORT_ID_PRINT_ALL, ICON_PRINT_ALL, "Print All Pages");
  PanelBuilder navigation = all.mAddFrame(REPORT_ID_NAVIGATION_GROUP, ROW_SAME);
  tool_button(navigation, REPORT_ID_FIRST_PAGE, ICON_FIRST_PAGE, "Go To First Page");
  tool_button(navigation, REPORT_ID_PREVIOUS_PAGE, ICON_PREVIOUS_PAGE, "Go To Previous Page");
  navigation.mAddValueLabel(REPORT_ID_PAGE_LABEL, ROW_SAME, "Page", 0);
  // Both page fields work on character buffers that belong to the report. mUpdateControls
  // therefore has the report renew the texts first and refreshes the two fields afterwards.
  navigation.mAddTextInput(REPORT_ID_PAGE_NUMBER, ROW_SAME, m_page_number_text, sizeof m_page_number_text,
                           kPageNumberShown);
  navigation.mAddTextField(REPORT_ID_PAGE_COUNT, ROW_SAME, m_page_count_text, sizeof m_page_count_text,
                           kPageCountShown, true, false, false);
  tool_button(navigation, REPORT_ID_NEXT_PAGE, ICON_NEXT_PAGE, "Go To Next Page");
  tool_button(navigation, REPORT_ID_LAST_PAGE, ICON_LAST_PAGE, "Go To Last Page");
  PanelBuilder tools = all.mAddFrame(REPORT_ID_EXPORT_GROUP, ROW_SAME);
  tool_button(tools, REPORT_ID_EXPORT, ICON_EXPORT, "Export To Spreadsheet");
  tool_button(tools, REPORT_ID_REFORMAT, ICON_REFORMAT, "Reformat Report");
  tool_button(tools, REPORT_ID_HELP, ICON_HELP, "Report Help");
  // The builders are not elements, so the group frames are looked up by ident to get at their
  // margins; a group that is not found is skipped.
  for (int32_t group : {REPORT_ID_PRINT_GROUP, REPORT_ID_NAVIGATION_GROUP, REPORT_ID_EXPORT_GROUP})
    if (pel* e = root.mGetControl(group)) e->margin[1] = kGroupRightMargin;
  m_exporter.mSetName("Export Data ");
}

// Sets each control from the report's present state, so it can be called after any change. On page
// 1 of 3 the first and previous buttons go off while next and last stay on; on page 3 it is the
// other way round, and with a single page all four are off.
void CReport::mUpdateControls() {
  CReportPanel* w = m_window;
  if (!w || !w->mGetRecord()) return;
  const bool preview = mCurrentMode() == REPORT_MODE_PREVIEW;
  const int32_t count = mPageCount();
  const int32_t at = m_current ? m_current->m_number : 0;
  // Undoes the disabling of the whole frame that a call without a current page leaves behind. It
  // comes before the single controls so that their own states are set last.
  w->mEnableControl(REPORT_ID_ALL, true);
  w->mEnableControl(REPORT_ID_PRINT_CURRENT, preview);
  w->mSetChecked(REPORT_ID_PREVIEW, preview);
  w->mEnableControl(REPORT_ID_FIRST_PAGE, at != 1);
  w->mEnableControl(REPORT_ID_PREVIOUS_PAGE, at != 1);
  mUpdatePageNumberText();
  mUpdatePageCountText();
  w->mEnableControl(REPORT_ID_NEXT_PAGE, at != count);
  w->mEnableControl(REPORT_ID_LAST_PAGE, at != count);
  w->mRefreshControl(REPORT_ID_PAGE_NUMBER, false);
  w->mRefreshControl(REPORT_ID_PAGE_COUNT, false);
  // Without a current page the navigation tests above mean nothing, as the page number is then
  // just 0, so the whole frame is disabled over them.
  if (!m_current) w->mEnableControl(REPORT_ID_ALL, false);
  // The preview toggle stays usable: it is the way back from a failed preview.
  w->mEnableControl(REPORT_ID_PREVIEW, true);
}

// ---- the preview ----

CReportPrintPreviewer::~CReportPrintPreviewer() = default;

// Any pair of scales is accepted, also without a report. Scales of 1 and 1 would change nothing,
// so the dimensions are left alone for them.
bool CReportPrintPreviewer::mAcceptScales(float x, float y) {
  if (m_report && (x != 1.0f || y != 1.0f)) m_report->m_dimensions.mScale(x, y);
  return true;
}

// Builds a throw-away page of up to three cells, the desk, the paper and the printed image, and
// lets the page draw itself. In a 1000 by 1000 window, paper of 800 by 1000 gives a scale of
// min(1.25, 1.0) * 0.96 = 0.96, so the sheet is 768 by 960 and starts at 116, 20.
bool CReportPrintPreviewer::mDrawPreview(vgc* window_gc) {
  PreviewPrinter* printer = mPrinter();
  if (!window_gc || !printer) return false;
  const CWindowRect r = CWindowRect(window_gc->drawable_box, true);
  // Edges are inclusive, hence the + 1, and y grows upwards, so top is the larger value.
  // Rectangles and cells take their edges in the order top, left, right, bottom.
  const double ww = r.m_right - r.m_left + 1, wh = r.m_top - r.m_bottom + 1;
  int pw = 0, ph = 0;
  printer->mGetPaperSize(&pw, &ph);
  // Paper without a size would make the scale below a division by zero.
  if (pw == 0 || ph == 0) return false;
  // The paper fills 96 % of the tighter side of the window.
  const double s = std::min(ww / pw, wh / ph) * 0.96;
  const int32_t paper_w = int32_t(pw * s), paper_h = int32_t(ph * s);
  const int32_t ox = int32_t((ww - paper_w) * 0.5), oy = int32_t((wh - paper_h) * 0.5);
  CReportPage page;
  auto desk = std::make_unique<CReportCell>(r.m_top, r.m_left, r.m_right, r.m_bottom, REPORT_TAG_DESK,
                                            REPORT_CELL_FILL | REPORT_CELL_BORDER | REPORT_SHOWN_PREVIEW);
  auto paper = std::make_unique<CReportCell>(oy + paper_h, ox, ox + paper_w, oy, REPORT_TAG_PAGE,
                                             REPORT_CELL_FILL | REPORT_CELL_BORDER | REPORT_SHOWN_PREVIEW);
  // The cells go in from back to front: the desk, the paper on it, then the image.
  page.mAddCell(std::move(desk));
  page.mAddCell(std::move(paper));
  int aw = 0, ah = 0;
  printer->mGetPrintableArea(window_gc, &aw, &ah);
  // Without a printable area the image is left out, and the empty sheet is still drawn. Otherwise
  // the image uses the paper's scale and is centred on the sheet: in the example above, a
  // printable area of 700 by 900 becomes 672 by 864 and starts at 116 + 48 = 164, 20 + 48 = 68.
  if (aw != 0 && ah != 0) {
    const double sw = s * aw, sh = s * ah;
    const int32_t left = ox + int32_t((paper_w + 1 - sw) / 2), bottom = oy + int32_t((paper_h + 1 - sh) / 2);
    page.mAddCell(std::make_unique<CReportPixMapCell>(bottom + int32_t(sh), left, left + int32_t(sw), bottom,
                                                      REPORT_SHOWN_PREVIEW, mPreviewVgc()));
  }
  // Cells made in the preview mode.
  for (auto& c : page.m_cells) c->m_flags |= REPORT_MODE_PREVIEW;
  return page.mDraw(window_gc);
}

// ---- the window ----

CReportPanel::CReportPanel(CReport* report) : m_report(report) {}

// m_report is cleared first, so that anything the report calls on this panel while closing finds
// no report. The report's own window pointers go next, before its closing steps run, and the
// delete comes last. After mForgetReport there is nothing to delete here.
CReportPanel::~CReportPanel() {
  CReport* report = m_report;
  m_report = nullptr;
  if (!report) return;
  report->m_window = nullptr;
  report->m_drawing_window = nullptr;
  report->mReleaseItem();
  report->mOnWindowClosed();
  delete report;
}

void CReportPanel::mBuildControls() {
  if (!m_report) return;
  m_report->mBuildPanel();
  mSetTitle(m_report->mGetTitle().c_str());
}

void CReportPanel::mAfterBuild() {
  if (!m_report) return;
  // All controls have been built by now, and the flags only collapse some of them. Navigation and
  // help need a flag to be shown, while the others need one to be hidden: with no flags set, the
  // print, export and reformat tools appear without navigation and help.
  const uint32_t f = m_report->m_flags;
  mCollapseControl(REPORT_ID_PRINT_GROUP, f & REPORT_HIDE_PRINT);
  mCollapseControl(REPORT_ID_NAVIGATION_GROUP, !(f & REPORT_SHOW_NAVIGATION));
  mCollapseControl(REPORT_ID_EXPORT, f & REPORT_HIDE_EXPORT);
  mCollapseControl(REPORT_ID_REFORMAT, f & REPORT_HIDE_REFORMAT);
  mCollapseControl(REPORT_ID_HELP, !(f & REPORT_HAS_HELP));
  mCollapseControl(REPORT_ID_PREVIEW, f & REPORT_HIDE_PREVIEW);
  m_report->mSyncControls();
}

void CReportPanel::mAfterOpen() {
  if (!m_report) return;
  Gvrwin* area = mGetControlWindow(REPORT_ID_DRAWING);
  // Makes a repeated call harmless: once the report knows this drawing window, the callbacks are
  // not registered again. They have to be in place before the redraw below, because that redraw
  // reaches the report through report_draw_callback.
  if (!area || m_report->m_drawing_window == area) return;
  m_report->m_drawing_window = area;
  mSetControlEventCallback(REPORT_ID_DRAWING, report_event_callback, this, 0);
  mSetControlDrawCallback(REPORT_ID_DRAWING, report_draw_callback, this, 0);
  // The first redraw formats the report, the expose draws it.
  skel_redraw(area, area->gc, nullptr);
  skel_expose_all(area);
}

void CReportPanel::mUpdateControls() {
  if (m_report) m_report->mUpdateControls();
}

// A result other than 0 leaves the controls as they were; 2 stands for a panel without a report.
int CReportPanel::mRebuild() {
  if (!m_report) return 2;
  int result = m_report->mFormat();
  if (result == 0) mUpdateControls();
  return result;
}

int CReportPanel::mOnResize() {
  if (!m_report) return 0;
  int result = 0;
  // The preview needs no new format, since mDrawPreview works out its scale from the window's size
  // at each drawing. The controls are refreshed in both cases, whatever the format returned.
  if (m_report->mCurrentMode() != REPORT_MODE_PREVIEW) result = m_report->mFormat();
  mUpdateControls();
  return result;
}

bool CReportPanel::mRunExport() {
  if (!m_report) return false;
  // The options panel works directly on the report's exporter, so the choices are already there
  // when mExport runs and the modal result is not needed.
  CExportOptionsPanel options(&m_report->m_exporter, m_report->mHasSelection(), nullptr);
  options.mRunModal(kExportOptionsOpenFlags);
  // A cancelled panel leaves nothing requested: the export does nothing.
  return m_report->mExport();
}

int CReportPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (!m_report) return PANEL_GO_ON;
  CReport* r = m_report;
  switch (event.ident) {
    case REPORT_ID_PAGE_SETUP: fun_exec_at_centre(kPageSetupCode, -1, mGetRecord() ? mGetRecord()->window : nullptr); break;
    case REPORT_ID_PREVIEW: r->mTogglePreview(); break;
    case REPORT_ID_PRINT_CURRENT: r->mPrintCurrentPage(); break;
    case REPORT_ID_PRINT_ALL: r->mPrintAllPages(); break;
    // mGoToPage takes the ident of the button as the direction, which lets the four buttons share
    // one call and lets mOnNavigationKey map its keys to the same idents.
    case REPORT_ID_FIRST_PAGE:
    case REPORT_ID_PREVIOUS_PAGE:
    case REPORT_ID_NEXT_PAGE:
    case REPORT_ID_LAST_PAGE: r->mGoToPage(event.ident); break;
    case REPORT_ID_EXPORT: mRunExport(); break;
    case REPORT_ID_REFORMAT: r->mReformat(); break;
    case REPORT_ID_HELP:
      if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(r->m_help_topic);
      break;
    default: r->mOnControlEvent(event); break;
  }
  // The command may have closed the window and with it the report.
  if (m_report) mUpdateControls();
  return PANEL_GO_ON;
}

int CReportPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (!m_report) return PANEL_GO_ON;
  if (event.ident == REPORT_ID_PAGE_NUMBER && (event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT))
    m_report->mGoToTypedPage();
  mUpdateControls();
  return PANEL_GO_ON;
}

// Resizes the drawing area by the distance the pointer has moved, with 300 by 100 as the smallest
// size.
int CReportPanel::mOnEvent14(ControlEvent& /*event*/, PlacementDesc& /*placement*/) {
  int dx = 0, dy = 0;
  mGetPointerOffset(&dx, &dy);
  return mGrowControlWindow(REPORT_ID_DRAWING, Imgloc{dx, dy}, Imgloc{kAreaMinWidth, kAreaMinHeight});
}

// Turns a click into a rectangle according to the report's selection flags and selects what it
// touches. The flags are tested in the order click, drag, row, column, so the first one set wins.
// For a click at 40, 70 on a page 600 wide, row selection gives a rectangle from 0 to 600 at
// height 70.
int CReportPanel::mSelectAt(int32_t x, int32_t y) {
  CReport* r = m_report;
  if (!r || r->mCurrentMode() == REPORT_MODE_PREVIEW || !(r->m_flags & REPORT_SELECTION_FLAGS)) return kPassOn;
  CWindowRect rect;
  if (r->m_flags & REPORT_SELECT_CLICK) {
    rect = CWindowRect(y, x, x, y);
  } else if (r->m_flags & REPORT_SELECT_DRAG) {
    Imgbox box{{x, y}, {x, y}};
    // The rubber band writes the dragged box back into box. Without a window or graphics context
    // the box stays the single clicked point, and the drag acts like a plain click.
    if (r->m_drawing_window && r->m_vgc) vgi_rubber_band_box(r->m_drawing_window, r->m_vgc, &box, Imgloc{x, y}, 0);
    rect = CWindowRect(box, true);
  } else if (r->m_flags & REPORT_SELECT_ROW) {
    rect = CWindowRect(y, 0, r->m_page_width, y).mNormalized();
  } else {
    rect = CWindowRect(r->m_page_height, x, x, 0).mNormalized();
  }
  return mSelectRect(rect) ? kHandled : kPassOn;
}

bool CReportPanel::mSelectRect(const CWindowRect& rect) {
  if (!m_report) return false;
  // Only the cells whose state changed are redrawn. The report is told about the selection even if
  // the list is empty, but the result is true only for a real change.
  std::vector<ReportCellIndex> changed = m_report->mSelectInRect(rect);
  m_report->mRedrawCells(changed);
  m_report->mSelectionChanged();
  return !changed.empty();
}

bool CReportPanel::mOnRightClick(int32_t x, int32_t y) {
  if (!m_report) return false;
  // A click inside the selection keeps it, so the context menu can act on several cells; a click
  // elsewhere first selects at the pointer.
  if (!m_report->mIsPointInSelection(x, y)) mSelectRect(CWindowRect(y, x, x, y));
  return m_report->mOnContextMenu(m_report->mGetSelectedCells(), x, y);
}

bool CReportPanel::mEditSelectedCell() {
  if (!m_report) return false;
  std::vector<ReportCellIndex> selected = m_report->mGetSelectedCells();
  // With several cells selected, only the first in the list is edited.
  return !selected.empty() && m_report->mOnCellEdit(selected.front());
}

bool CReportPanel::mCopySelection() {
  if (!m_report || !m_report->mHasSelection()) return false;
  CReportExporter& e = m_report->m_exporter;
  // Fills in what the options panel would otherwise ask for. Without m_requested the export would
  // do nothing.
  e.m_destination_kind = STREAM_CLIPBOARD;
  e.m_selection_only = true;
  e.m_requested = true;
  return m_report->mExport();
}

bool CReportPanel::mOnNavigationKey(uint32_t keysym) {
  if (!m_report) return false;
  int32_t ident = 0;
  switch (keysym) {
    case KEY_HOME: ident = REPORT_ID_FIRST_PAGE; break;
    case KEY_PAGE_UP: ident = REPORT_ID_PREVIOUS_PAGE; break;
    case KEY_PAGE_DOWN: ident = REPORT_ID_NEXT_PAGE; break;
    case KEY_END: ident = REPORT_ID_LAST_PAGE; break;
    default: return false;
  }
  // When the page does not change, the key counts as unused and the event callback passes it on.
  if (!m_report->mGoToPage(ident)) return false;
  mUpdateControls();
  return true;
}

// The owner must be the CReportPanel given at registration in mAfterOpen. A redraw formats the
// report anew, while an expose only draws the current page. The event is passed on in every case,
// whatever the format returned.
int report_draw_callback(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = entry ? static_cast<CReportPanel*>(entry->owner) : nullptr;
  if (!event || !panel || !panel->mReport()) return kPassOn;
  switch (event->type) {
    case PE_REDRAW: panel->mRebuild(); break;
    case PE_EXPOSE:
    case PE_REDRAW_OVERLAY: panel->mReport()->mDrawPage(); break;
    case PE_RESIZE: panel->mOnResize(); break;
    default: break;
  }
  return kPassOn;
}

int report_event_callback(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry) return kHandled;
  auto* panel = static_cast<CReportPanel*>(entry->owner);
  if (!panel || !panel->mReport()) return kPassOn;
  if (event->type == PE_BUTTON_PRESS && !event->mIsRightButton()) {
    int result = panel->mSelectAt(event->x, event->y);
    // The report is fetched again because the selection has just run report code, which may have
    // detached it from the panel.
    if (CReport* r = panel->mReport(); r && r->m_drawing_window) skel_set_active_window(r->m_drawing_window, false);
    if (result == kHandled && event->mIsDoubleClick()) panel->mEditSelectedCell();
    return result;
  }
  if (event->type == PE_BUTTON_PRESS) return panel->mOnRightClick(event->x, event->y) ? kHandled : kPassOn;
  if (event->type == PE_KEY_PRESS) {
    bool used = event->mIsCopyKey() ? panel->mCopySelection() : panel->mOnNavigationKey(event->keysym);
    return used ? kHandled : kPassOn;
  }
  return kPassOn;
}
