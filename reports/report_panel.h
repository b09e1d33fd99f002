// The report window: a drawing area showing the current page, with one row
// of tool groups below it for printing, page navigation, export,
// reformatting and help. The window hands the drawing area's redraws,
// exposes and resizes to the report, turns clicks and keys into selection,
// navigation, cell editing, context requests and copying, and deletes the
// report when it closes.
#pragma once
#include <cstdint>

#include "panels/panel_base.h"

class CReport;
class PanelBuilder;
struct PanelEvent;
struct HandlerEntry;
struct pel;

// Icons of the report windows' tool buttons.
enum : int {
  ICON_PAGE_SETUP = 464,
  ICON_PREVIEW = 470,
  ICON_PRINT_CURRENT = 469,
  ICON_PRINT_ALL = 467,
  ICON_FIRST_PAGE = 459,
  ICON_PREVIOUS_PAGE = 466,
  ICON_NEXT_PAGE = 462,
  ICON_LAST_PAGE = 461,
  ICON_EXPORT = 457,
  ICON_REFORMAT = 472,
  ICON_HELP = 317,
};
// A tool button on the same row: its icon alone, the guide text its help.
pel* report_tool_button(PanelBuilder& b, int32_t ident, int icon, const char* guide);

class CReportPanel : public CPanel {
 public:
  // The window owns the report from now on.
  explicit CReportPanel(CReport* report);
  ~CReportPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;

  // Formats the report and updates the controls; the format's result.
  int mRebuild();
  // Unless the preview is on, the report re-formats for the new size.
  int mOnResize();
  // 0 when a click changed the selection, else 2.
  int mSelectAt(int32_t x, int32_t y);
  bool mSelectRect(const CWindowRect& rect);
  bool mOnRightClick(int32_t x, int32_t y);
  bool mEditSelectedCell();
  // Ctrl+C: the selected cells to the clipboard as delimited text.
  bool mCopySelection();
  bool mOnNavigationKey(uint32_t keysym);
  // The export options, then the export.
  bool mRunExport();

  CReport* mReport() const { return m_report; }
  // The report is going (or never came): the window leaves it alone.
  void mForgetReport() { m_report = nullptr; }

 private:
  CReport* m_report;
};

int report_draw_callback(PanelEvent* event, HandlerEntry* entry);
int report_event_callback(PanelEvent* event, HandlerEntry* entry);
