/*
 * Runs the print panel and the page setup panel as modal questions over a record that the caller
 * owns, and asks through the platform's save dialog for the name of a PDF file. Each panel takes
 * the printer list once, when it is constructed, and gives the radio button of entry i the first
 * ident of its group plus i; the answer is read back with the same arithmetic. The caller's record
 * is written only on the answering button, so a cancelled panel leaves it as it was. The result 0
 * means answered, -1 cancelled.
 */
#include "reports/print_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "platform/dialogs.h"
#include "platform/printing.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// The group numbers must not be 0, because report_select_clicked_radio takes group 0 for a control
// that is no radio button.
enum : int { RADIO_PRINTER = 1, RADIO_RANGE = 2, RADIO_PAPER = 3, RADIO_ORIENTATION = 4, RADIO_RESOLUTION = 5 };
constexpr int kButtonGroup = 6;
constexpr int kNumberShown = 5;
constexpr uint32_t kDialogOpenFlags = PNL_OPEN_PLAIN;
constexpr const char* kPdfTitle = "Print to PDF File";

// The names stay in listed order, since the position of a name becomes the offset of its button's
// ident. The panels store the result, so a printer added or removed while a panel is open cannot
// shift the answer.
std::vector<std::string> printer_names() {
  std::vector<std::string> names;
  for (const plat::PrinterInfo& p : plat::listPrinters()) names.push_back(p.name);
  return names;
}

// A whole number typed into a field, else the fallback.
int32_t typed_number(const char* text, int32_t fallback) {
  // strtoll leaves end at the start when it finds no digits, so "" and "abc" give the fallback,
  // while "12x" gives 12.
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text) return fallback;
  // The clamp comes before the narrowing: "3000000000" becomes 2147483647 instead of a negative
  // number.
  return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The result has to be set before the panel ends, as the callers of mRunModal compare it with 0.
int end_modal(CPanel* panel, int result) {
  panel->mSetModalResult(result);
  return PANEL_END_MODAL;
}

// Printer i gets ident 2100 + i. The papers begin at 2300, which leaves room for 200 printers in
// the page setup, where both groups stand together.
void add_printer_buttons(PanelBuilder& frame, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    frame.mAddRadioButton(PRINT_ID_PRINTER_FIRST + int32_t(i), ROW_NEW, names[i].c_str(), RADIO_PRINTER, 0);
}

// A name that is not in the list falls back to the first printer, so the group starts with a
// choice whenever there is a printer at all. With the names A and B, a chosen B has index 1 and
// checks ident 2101.
void check_printer(CPanel* panel, const std::vector<std::string>& names, const std::string& chosen) {
  auto it = std::find(names.begin(), names.end(), chosen);
  size_t index = it == names.end() ? 0 : size_t(it - names.begin());
  if (!names.empty()) panel->mSetChecked(PRINT_ID_PRINTER_FIRST + int32_t(index), true);
}

// The button that answers, "Cancel" beside it.
void add_answer_buttons(CPanel* panel, PanelBuilder& b, int32_t answer, const char* text) {
  b.mAddButton(answer, ROW_NEW, text, kButtonGroup);
  b.mAddButton(PRINT_ID_CANCEL, ROW_SAME, "Cancel", kButtonGroup);
  panel->mSetDefaultControl(answer);
  panel->mSetCancelControl(PRINT_ID_CANCEL);
}

// Needs the same list the buttons were made from. The result is empty when no button is checked,
// as with no printers.
std::string checked_printer(const CPanel* panel, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (panel->mIsChecked(PRINT_ID_PRINTER_FIRST + int32_t(i))) return names[i];
  return {};
}

}  // namespace

void report_select_clicked_radio(CPanel* panel, const ControlEvent& event) {
  if (event.kind != CE_ACTION || !panel->mGetRecord()) return;
  const pel* e = pnl_find(panel->mGetRecord(), event.ident);
  // Controls outside a radio group pass untouched, so the panels can hand over their events
  // unsorted; a member that is already on is not selected again.
  if (e && e->radio_group != 0 && !panel->mIsChecked(event.ident)) panel->mSelectControl(event.ident);
}

// ---- the dialogs the printers run ----

bool PrinterDialogs::mPrintDialog(Gvrwin* /*owner*/, PrintDialogRequest* request) {
  CPrintDialogPanel panel(request);
  return panel.mRunModal(kDialogOpenFlags) == 0;
}

bool PrinterDialogs::mPageSetup(Gvrwin* /*owner*/, PrinterSelection* selection) {
  CPageSetupPanel panel(selection);
  return panel.mRunModal(kDialogOpenFlags) == 0;
}

std::string PrinterDialogs::mPdfFileName(Gvrwin* /*owner*/, const std::string& job_name) {
  plat::SaveFileRequest request;
  request.title = kPdfTitle;
  request.filters.push_back({"PDF File (*.pdf)", "*.pdf"});
  // The job's name is a title, never a path.
  std::string name = job_name;
  // For example, the job "Sales 3/4" is offered as "Sales 3-4.pdf".
  std::replace(name.begin(), name.end(), '/', '-');
  request.fileName = name + ".pdf";
  plat::DialogAnswer answer = plat::dialogs().saveFile(request);
  // An empty string tells the caller that no file was chosen.
  if (!answer.ok || answer.names.empty() || answer.names[0].empty()) return {};
  std::string file = answer.names[0];
  // The size is tested first because size() - 4 would wrap around for a name shorter than four
  // characters. "march" becomes "march.pdf", and "march.pdf" stays.
  if (file.size() < 4 || file.compare(file.size() - 4, 4, ".pdf") != 0) file += ".pdf";
  if (answer.directory.empty()) return file;
  return answer.directory.back() == '/' ? answer.directory + file : answer.directory + "/" + file;
}

// The result is used as an index into names; -1 stands for an empty list or no panel to anchor it
// to.
int PrinterDialogs::mChooseFromList(CPanel* panel, int32_t anchor, const std::vector<std::string>& names) {
  if (names.empty() || !panel) return -1;
  CComboBoxChooser chooser(names, panel, anchor);
  return chooser.mRunModal(0);
}

// ---- print dialog ----

CPrintDialogPanel::CPrintDialogPanel(PrintDialogRequest* request) : m_request(request), m_printers(printer_names()) {
  // The text inputs are built on these arrays, which carry the numbers into the panel and, after
  // typing, back to mOnControlEvent. They are filled before the controls exist.
  std::snprintf(m_from, sizeof m_from, "%d", int(request->from));
  std::snprintf(m_to, sizeof m_to, "%d", int(request->to));
  std::snprintf(m_copies, sizeof m_copies, "%d", std::clamp(request->settings.copies, 1, kMaxPrintCopies));
}

void CPrintDialogPanel::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder printers = b.mAddTitledFrame(PRINT_ID_PRINTERS, ROW_NEW, "Printer", TITLED_FRAME_ETCHED);
  add_printer_buttons(printers, m_printers);
  PanelBuilder range = b.mAddTitledFrame(PRINT_ID_RANGE, ROW_NEW, "Print Range", TITLED_FRAME_ETCHED);
  range.mAddRadioButton(PRINT_ID_ALL, ROW_NEW, "All Pages", RADIO_RANGE, 0);
  range.mAddRadioButton(PRINT_ID_PAGES, ROW_NEW, "Pages", RADIO_RANGE, 0);
  range.mAddTextInput(PRINT_ID_FROM, ROW_SAME, m_from, sizeof m_from, kNumberShown);
  range.mAddLabel(0, ROW_SAME, "to");
  range.mAddTextInput(PRINT_ID_TO, ROW_SAME, m_to, sizeof m_to, kNumberShown);
  char of[32];
  std::snprintf(of, sizeof of, "of %d", int(m_request->max_page));
  range.mAddLabel(0, ROW_SAME, of);
  b.mAddLabel(0, ROW_NEW, "Copies");
  b.mAddTextInput(PRINT_ID_COPIES, ROW_SAME, m_copies, sizeof m_copies, 3);
  b.mAddCheckBox(PRINT_ID_COLLATE, ROW_SAME, "Collate", 0);
  add_answer_buttons(this, b, PRINT_ID_PRINT, "Print");
}

// Checking goes by ident, so it has to wait until mBuildControls has made the buttons.
void CPrintDialogPanel::mAfterBuild() {
  mSetTitle("Print");
  check_printer(this, m_printers, m_request->printer);
  mSetChecked(m_request->all ? PRINT_ID_ALL : PRINT_ID_PAGES, true);
  mSetChecked(PRINT_ID_COLLATE, m_request->settings.collate);
}

int CPrintDialogPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // This comes first so that the checks read below already show the clicked button.
  report_select_clicked_radio(this, event);
  if (event.ident == PRINT_ID_CANCEL) return end_modal(this, -1);
  if (event.ident != PRINT_ID_PRINT) return PANEL_GO_ON;
  PrintDialogRequest& r = *m_request;
  r.printer = checked_printer(this, m_printers);
  r.all = !mIsChecked(PRINT_ID_PAGES);
  // An emptied field falls back to page 1, to the last page or to one copy. The page numbers go on
  // as typed; only the copies are held between 1 and kMaxPrintCopies, so a typed 0 gives 1.
  r.from = typed_number(m_from, 1);
  r.to = typed_number(m_to, r.max_page);
  r.settings.copies = std::clamp(typed_number(m_copies, 1), 1, kMaxPrintCopies);
  r.settings.collate = mIsChecked(PRINT_ID_COLLATE);
  return end_modal(this, 0);
}

// ---- page setup ----

CPageSetupPanel::CPageSetupPanel(PrinterSelection* selection) : m_selection(selection), m_printers(printer_names()) {}

void CPageSetupPanel::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder printers = b.mAddTitledFrame(PRINT_ID_PRINTERS, ROW_NEW, "Printer", TITLED_FRAME_ETCHED);
  add_printer_buttons(printers, m_printers);
  PanelBuilder papers = b.mAddTitledFrame(PRINT_ID_PAPERS, ROW_NEW, "Paper", TITLED_FRAME_ETCHED);
  const auto& kinds = report_paper_kinds();
  // The first button opens a row and the others join it. The index becomes the offset of the ident
  // and, in the answer, the number of the paper.
  for (size_t i = 0; i < kinds.size(); ++i)
    papers.mAddRadioButton(PRINT_ID_PAPER_FIRST + int32_t(i), i ? ROW_SAME : ROW_NEW, kinds[i].name, RADIO_PAPER, 0);
  PanelBuilder orientation = b.mAddTitledFrame(PRINT_ID_ORIENTATION, ROW_NEW, "Orientation", TITLED_FRAME_ETCHED);
  orientation.mAddRadioButton(PRINT_ID_PORTRAIT, ROW_NEW, "Portrait", RADIO_ORIENTATION, 0);
  orientation.mAddRadioButton(PRINT_ID_LANDSCAPE, ROW_SAME, "Landscape", RADIO_ORIENTATION, 0);
  PanelBuilder resolutions = b.mAddTitledFrame(PRINT_ID_RESOLUTIONS, ROW_NEW, "Resolution", TITLED_FRAME_ETCHED);
  const auto& dpi = report_resolutions();
  for (size_t i = 0; i < dpi.size(); ++i) {
    char text[24];
    std::snprintf(text, sizeof text, "%d dpi", dpi[i]);
    resolutions.mAddRadioButton(PRINT_ID_RESOLUTION_FIRST + int32_t(i), i ? ROW_SAME : ROW_NEW, text,
                                RADIO_RESOLUTION, 0);
  }
  add_answer_buttons(this, b, PRINT_ID_OK, "OK");
}

void CPageSetupPanel::mAfterBuild() {
  mSetTitle("Page Setup");
  const PrinterSettings& s = m_selection->settings;
  check_printer(this, m_printers, m_selection->name);
  // The paper is an index into the list of kinds; one outside the list is drawn to the nearer end,
  // so -1 checks the first.
  mSetChecked(PRINT_ID_PAPER_FIRST + std::clamp(s.paper, 0, int(report_paper_kinds().size()) - 1), true);
  mSetChecked(s.landscape ? PRINT_ID_LANDSCAPE : PRINT_ID_PORTRAIT, true);
  const auto& dpi = report_resolutions();
  auto it = std::find(dpi.begin(), dpi.end(), s.resolution);
  // A resolution that is not listed checks the second entry.
  mSetChecked(PRINT_ID_RESOLUTION_FIRST + int32_t(it == dpi.end() ? 1 : it - dpi.begin()), true);
}

int CPageSetupPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  report_select_clicked_radio(this, event);
  if (event.ident == PRINT_ID_CANCEL) return end_modal(this, -1);
  if (event.ident != PRINT_ID_OK) return PANEL_GO_ON;
  // With no printer checked the name comes back empty; CPrintRequestPanel::mRunProperties then
  // keeps the name it had.
  m_selection->name = checked_printer(this, m_printers);
  PrinterSettings& s = m_selection->settings;
  // If no paper button is checked the old paper stays, and the resolution below works the same
  // way.
  for (size_t i = 0; i < report_paper_kinds().size(); ++i)
    if (mIsChecked(PRINT_ID_PAPER_FIRST + int32_t(i))) s.paper = int(i);
  s.landscape = mIsChecked(PRINT_ID_LANDSCAPE);
  const auto& dpi = report_resolutions();
  for (size_t i = 0; i < dpi.size(); ++i)
    if (mIsChecked(PRINT_ID_RESOLUTION_FIRST + int32_t(i))) s.resolution = dpi[i];
  return end_modal(this, 0);
}
