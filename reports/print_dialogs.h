// The print and page-setup dialogs: panels of our own over the printer
// selection. The print dialog chooses the printer, the page range, the
// copies and their collation; the page setup the printer, the paper, the
// orientation and the resolution.
#pragma once
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "reports/printers.h"

enum : int32_t {
  PRINT_ID_PRINTERS = 2001,
  PRINT_ID_RANGE = 2002,
  PRINT_ID_ALL = 2003,
  PRINT_ID_PAGES = 2004,
  PRINT_ID_FROM = 2005,
  PRINT_ID_TO = 2006,
  PRINT_ID_COPIES = 2007,
  PRINT_ID_COLLATE = 2008,
  PRINT_ID_PRINT = 2009,
  PRINT_ID_CANCEL = 2010,
  PRINT_ID_PAPERS = 2011,
  PRINT_ID_ORIENTATION = 2012,
  PRINT_ID_PORTRAIT = 2013,
  PRINT_ID_LANDSCAPE = 2014,
  PRINT_ID_RESOLUTIONS = 2015,
  PRINT_ID_OK = 2016,
  // The radio buttons of the printers, papers and resolutions, in list order.
  PRINT_ID_PRINTER_FIRST = 2100,
  PRINT_ID_PAPER_FIRST = 2300,
  PRINT_ID_RESOLUTION_FIRST = 2400,
};

// The toolkit queues a click on a radio button as its action but leaves the
// choice to the panel: the reports' panels turn the clicked member on (and
// the rest of its group off) before they look at the event.
void report_select_clicked_radio(CPanel* panel, const ControlEvent& event);

class CPrintDialogPanel : public CPanel {
 public:
  explicit CPrintDialogPanel(PrintDialogRequest* request);
  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  const std::vector<std::string>& mPrinters() const { return m_printers; }

 private:
  PrintDialogRequest* m_request;
  std::vector<std::string> m_printers;
  char m_from[16] = {}, m_to[16] = {}, m_copies[8] = {};
};

class CPageSetupPanel : public CPanel {
 public:
  explicit CPageSetupPanel(PrinterSelection* selection);
  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  const std::vector<std::string>& mPrinters() const { return m_printers; }

 private:
  PrinterSelection* m_selection;
  std::vector<std::string> m_printers;
};
