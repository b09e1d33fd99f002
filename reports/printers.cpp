/*
 * Opens, steps through and ends print jobs for reports. A CPrinter resets its virtual printer,
 * whose mBeginJob then runs the print dialog, makes the platform job, starts the first page and
 * attaches the vgc, in that order, because the page and the vgc need the job. The caller takes
 * page numbers from mNextPage, draws each page and calls mNewPage after it; mEndJob then prints
 * the document and mAbortJob drops it. Printer name and settings live in the shared
 * printer_selection, so a choice made through one CPrinter holds for the others too.
 */
#include "reports/printers.h"

#include <algorithm>
#include <cmath>

#include "foundation/coordinate_systems.h"
#include "platform/printing.h"
#include "reports/event_log.h"
#include "reports/report.h"
#include "window/commands/command_table.h"
#include "window/graphics/device_record.h"
#include "window/printing/printing.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "window/services/viewing_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/program_window.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kScreenDpi = 96;
constexpr const char* kPrinterError = "Printer Error";
constexpr const char* kPrinterFailed = "The selected printer failed to open";

struct PrinterDialogsState {
  ServiceSlot<PrinterDialogs> dialogs;
};
PrinterDialogsState g_printer_dialogs;

void alert_printer_failed(Gvrwin* window, const std::string& reason) {
  std::string detail = kPrinterFailed;
  if (!reason.empty()) detail += "\n" + reason;
  app_commands().mAlert(ALERT_ERROR, kPrinterError, detail.c_str(), window);
}

// The vgc of a printer page back to its idle state.
void release_vgc(vgc* g) {
  if (g->device) dsp_end_doc(g);
  crd_view_free_tables(&g->view);
  vgi_init(g, VGC_IDLE);
}

// Device units to pixels at 96 per inch, rounded to the nearest: 2550 units at 300 dpi give 816.
int32_t to_screen(int32_t device, int dpi) { return int32_t(std::lround(double(device) * kScreenDpi / dpi)); }

}  // namespace

PrinterDialogs& printer_dialogs() { return g_printer_dialogs.dialogs.get(); }
void printer_set_dialogs(PrinterDialogs* dialogs) { g_printer_dialogs.dialogs.set(dialogs); }

// ---- CVirtualPrinter ----

CVirtualPrinter::CVirtualPrinter() {
  vgi_init(&m_vgc, VGC_IDLE);
  mResetJob();
}

CVirtualPrinter::~CVirtualPrinter() { crd_view_free_tables(&m_vgc.view); }

// Leaves m_pages_ended and m_error alone, so the outcome of a job can still be read after
// CPrinter::mEndJob has reset the rest.
void CVirtualPrinter::mResetJob() {
  m_page_count = 1;
  m_all_pages = true;
  m_first_page = m_last_page = m_current_page = 1;
  m_requested_first = m_requested_last = -1;
  m_job_name = kDefaultJobName;
}

// Hands out the current page and steps on. Behind the last page the current page becomes 0, which
// also tells mNewPage that no further page may start. For the range 2 to 3 the calls return 2, 3
// and then 0.
int32_t CVirtualPrinter::mNextPage() {
  if (m_current_page == 0) return 0;
  int32_t page = m_current_page;
  m_current_page = m_current_page >= m_last_page ? 0 : m_current_page + 1;
  return page;
}

// Null means that no job is open. A missing window or a cancelled dialog ends quietly; a missing
// printer or a device that fails raises the alert.
vgc* CVirtualPrinter::mBeginJob(const PrintJobSpec& spec) {
  m_page_count = spec.page_count;
  m_requested_first = spec.first_page;
  m_requested_last = spec.last_page;
  m_job_name = spec.job_name;
  m_error.clear();
  m_pages_ended = 0;
  if (!spec.window) return nullptr;
  if (!mHasDefaultPrinter()) {
    alert_printer_failed(spec.window, "");
    return nullptr;
  }
  if (!mPrintDialog(spec.window)) return nullptr;
  if (!mCreateDC() || !mStartPage() || !mAttachVgc(spec.window)) {
    alert_printer_failed(spec.window, m_error);
    // Drops whatever the steps before the failing one had already made.
    mEndJob(false);
    return nullptr;
  }
  vgi_reset_view(&m_vgc);
  m_active = true;
  return &m_vgc;
}

bool CVirtualPrinter::mEndJob(bool keep) {
  bool printed = mEndDocument(keep);
  // The vgc is released before the device: it is attached to the dc of the job that mDeleteDC
  // destroys.
  release_vgc(&m_vgc);
  mDeleteDC();
  m_active = false;
  return printed;
}

// ---- CVirtualWinPrinter ----

CVirtualWinPrinter::CVirtualWinPrinter() = default;

CVirtualWinPrinter::~CVirtualWinPrinter() {
  // A job nobody ended is dropped, not printed half drawn.
  if (m_job) mEndJob(false);
}

// More than a query: an empty selection is filled with the system's default printer and stays
// filled for the whole program.
bool CVirtualWinPrinter::mHasDefaultPrinter() {
  PrinterSelection& s = printer_selection();
  if (!s.name.empty()) return true;
  for (const plat::PrinterInfo& p : plat::listPrinters())
    if (p.isDefault) s.name = p.name;
  return !s.name.empty();
}

bool CVirtualWinPrinter::mPageSetup(Gvrwin* window) {
  mHasDefaultPrinter();
  // The dialog edits a copy, so cancelling it or returning without a printer name leaves the
  // shared selection untouched.
  PrinterSelection chosen = printer_selection();
  if (!printer_dialogs().mPageSetup(window, &chosen) || chosen.name.empty()) return false;
  printer_selection() = chosen;
  return true;
}

// Nothing is stored until the dialog, and for the PDF printer also the file name, has been
// accepted. Of the settings in the answer only copies and collation go back into the selection;
// paper, orientation and resolution are not taken from this dialog.
bool CVirtualWinPrinter::mPrintDialog(Gvrwin* window) {
  PrinterSelection& s = printer_selection();
  PrintDialogRequest r;
  r.printer = s.name;
  r.settings = s.settings;
  r.max_page = std::max(1, m_page_count);
  // A requested range needs both ends; otherwise the dialog opens on all pages.
  const bool requested = m_requested_first != -1 && m_requested_last != -1;
  r.all = !requested;
  r.from = requested ? m_requested_first : 1;
  r.to = requested ? m_requested_last : r.max_page;
  if (!printer_dialogs().mPrintDialog(window, &r) || r.printer.empty()) return false;
  if (r.all) {
    r.from = 1;
    r.to = r.max_page;
  }
  // The "PDF file" printer writes a file the user names.
  std::string output;
  if (r.printer == plat::kPdfPrinterName) {
    output = printer_dialogs().mPdfFileName(window, m_job_name);
    if (output.empty()) return false;
  }
  s.name = r.printer;
  s.settings.copies = std::clamp(r.settings.copies, 1, kMaxPrintCopies);
  s.settings.collate = r.settings.collate;
  m_output = output;
  // Judged by the range and not by the dialog's choice: 1 to 5 of a five-page job counts as all
  // pages, and mSetPageCount then lets the range follow the page count.
  m_all_pages = r.from == 1 && r.to == m_page_count;
  // With five pages, 0 becomes 1 and 9 becomes 5. A reversed range shrinks to its end: 4 to 2
  // becomes 2 to 2.
  auto clamp_page = [&](int32_t p) { return p > m_page_count ? m_page_count : p <= 0 ? 1 : p; };
  m_first_page = clamp_page(r.from);
  m_last_page = clamp_page(r.to);
  if (m_first_page > m_last_page) m_first_page = m_last_page;
  m_current_page = m_first_page;
  return true;
}

bool CVirtualWinPrinter::mMakeJob() {
  if (!mHasDefaultPrinter()) return false;
  const PrinterSelection& s = printer_selection();
  m_job = std::make_unique<plat::PrintJob>(s.name, printer_caps(s.settings));
  // Pages of a long report at printer resolution are not kept in memory.
  m_job->setKeepPages(false);
  m_job->setJobOptions(printer_job_options(s.settings));
  return true;
}

bool CVirtualWinPrinter::mCreateDC() {
  if (m_active) return true;
  if (!mMakeJob()) return false;
  if (!m_job->startDoc(m_job_name, m_output)) {
    m_error = m_job->error();
    return false;
  }
  return true;
}

bool CVirtualWinPrinter::mStartPage() {
  if (m_job && m_job->startPage()) return true;
  if (m_job) m_error = m_job->error();
  return false;
}

bool CVirtualWinPrinter::mEndPage() {
  if (m_job && m_job->endPage()) return true;
  if (m_job) m_error = m_job->error();
  return false;
}

bool CVirtualWinPrinter::mAttachVgc(Gvrwin* /*window*/) {
  if (!m_job) return false;
  vgi_init(&m_vgc, VGC_PRINTER_RGB);
  // The page is no window: its view is its own pixel size, not the size of
  // the window it is printed for.
  if (dsp_attach_dc(&m_vgc, nullptr, m_job->dc(), false, 0) == 0) return true;
  m_error = "the printer page could not be set up";
  return false;
}

// Attaches the vgc to a job without calling startDoc, so mEndDocument later finds no document and
// answers false.
vgc* CVirtualWinPrinter::mBeginDocument(Gvrwin* window) {
  // A measuring job has no document: there is nothing to discard.
  if (!mMakeJob() || !mAttachVgc(window)) {
    mEndJob(false);
    return nullptr;
  }
  vgi_reset_view(&m_vgc);
  m_active = true;
  return &m_vgc;
}

void CVirtualWinPrinter::mDeleteDC() {
  m_job.reset();
  m_active = false;
}

bool CVirtualWinPrinter::mEndDocument(bool keep) {
  if (!m_job || !m_job->inDoc()) return false;
  if (!keep) {
    m_job->abortDoc();
    return false;
  }
  // A page still open has to end before the document can. If that fails, the whole document is
  // aborted.
  bool ok = !m_job->inPage() || m_job->endPage();
  if (ok) ok = m_job->endDoc();
  else m_job->abortDoc();
  // Pages of a document that was not written reached no printer.
  m_pages_ended = ok ? m_job->pagesEnded() : 0;
  if (!ok) m_error = m_job->error();
  return ok;
}

void CVirtualWinPrinter::mGetPaperSize(int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (!mHasDefaultPrinter()) return;
  plat::PrinterCaps c = printer_caps(printer_selection().settings);
  *width = to_screen(c.physicalWidth, c.dpiX);
  *height = to_screen(c.physicalHeight, c.dpiY);
}

void CVirtualWinPrinter::mGetPrintableArea(int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (!mHasDefaultPrinter()) return;
  const PrinterSelection& s = printer_selection();
  // This short-lived job only supplies a dc to measure; no document is started on it.
  plat::PrintJob probe(s.name, printer_caps(s.settings));
  Imgbox box;
  dsp_page_geometry(&box, probe.dc(), false, nullptr);
  *width = to_screen(box.last.x - box.first.x, probe.caps().dpiX);
  *height = to_screen(box.last.y - box.first.y, probe.caps().dpiY);
}

// The factors from device units to screen pixels, for example 96 / 300 = 0.32 at the default
// resolution.
void CVirtualWinPrinter::mGetScreenScale(float* x, float* y) {
  plat::PrinterCaps c = printer_caps(printer_selection().settings);
  *x = float(kScreenDpi) / float(c.dpiX);
  *y = float(kScreenDpi) / float(c.dpiY);
}

std::string CVirtualWinPrinter::mGetPrinterName() {
  const std::string& name = printer_selection().name;
  return name.empty() ? kPrinterNameUnavailable : name;
}

// ---- CPrinter ----

CPrinter::CPrinter() : m_printer(std::make_unique<CVirtualWinPrinter>()) {}

CPrinter::~CPrinter() {
  if (m_printer && m_printer->m_active) m_printer->mEndJob(false);
}

vgc* CPrinter::mBeginJob(const PrintJobSpec& spec) {
  if (!m_printer) return nullptr;
  // One job at a time: a job still open is dropped, not printed.
  if (m_printer->m_active) m_printer->mEndJob(false);
  m_printer->mResetJob();
  return m_printer->mBeginJob(spec);
}

vgc* CPrinter::mBeginWindowJob(Gvrwin* window) {
  if (!m_printer) return nullptr;
  if (m_printer->m_active) m_printer->mEndJob(false);
  m_printer->mResetJob();
  return m_printer->mBeginDocument(window);
}

// Fits the range to the pages the printer's own formatting gave, which may differ from the count
// the dialog was opened with. A range of all pages follows the count, a chosen one is only cut: 2
// to 6 becomes 2 to 3 when there are three pages. A current page past the end becomes 0, which
// stops mNextPage.
void CPrinter::mSetPageCount(int32_t count) {
  if (!m_printer) return;
  CVirtualPrinter& p = *m_printer;
  p.m_page_count = count;
  if (p.m_all_pages) p.m_last_page = count;
  // A range past the pages this formatting has would print empty sheets.
  if (p.m_last_page > count) p.m_last_page = std::max(count, 0);
  if (p.m_first_page > p.m_last_page) p.m_first_page = p.m_last_page;
  if (p.m_current_page > p.m_last_page || count <= 0) p.m_current_page = 0;
}

int32_t CPrinter::mNextPage() { return m_printer ? m_printer->mNextPage() : 0; }

// Once mNextPage has handed out the last page this returns -1 without touching the device. The
// page just drawn stays open, and mEndDocument ends it.
int CPrinter::mNewPage() {
  if (!m_printer || !m_printer->m_active || m_printer->m_current_page == 0) return -1;
  return m_printer->mEndPage() && m_printer->mStartPage() ? 0 : -1;
}

int32_t CPrinter::mGetFirstPage() const { return m_printer ? m_printer->m_first_page : 0; }
int32_t CPrinter::mGetLastPage() const { return m_printer ? m_printer->m_last_page : 0; }

vgc* CPrinter::mGetVgc() { return m_printer && m_printer->m_active ? &m_printer->m_vgc : nullptr; }

void CPrinter::mGetPaperSize(int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (m_printer) m_printer->mGetPaperSize(width, height);
}

void CPrinter::mGetPrintableArea(int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (m_printer) m_printer->mGetPrintableArea(width, height);
}

void CPrinter::mGetScreenScale(float* x, float* y) {
  *x = *y = 1.0f;
  if (m_printer) m_printer->mGetScreenScale(x, y);
}

std::string CPrinter::mGetPrinterName() { return m_printer ? m_printer->mGetPrinterName() : kPrinterNameUnavailable; }

bool CPrinter::mPageSetup(Gvrwin* window) {
  if (!m_printer || !window) return false;
  bool accepted = m_printer->mPageSetup(window);
  if (accepted) CReport::mRebuildAll();
  return accepted;
}

bool CPrinter::mEndJob() {
  bool printed = false;
  if (m_printer && m_printer->m_active) printed = m_printer->mEndJob(true);
  if (m_printer) m_printer->mResetJob();
  return printed;
}

void CPrinter::mAbortJob() {
  if (m_printer && m_printer->m_active) m_printer->mEndJob(false);
  if (m_printer) m_printer->mResetJob();
}

int32_t CPrinter::mPagesPrinted() const { return m_printer ? m_printer->m_pages_ended : 0; }
std::string CPrinter::mError() const { return m_printer ? m_printer->m_error : std::string(); }

// Reads the printer name and the page count at the time of the call, so it belongs after the end
// of the job and before the next mBeginJob, which sets the count back to 0.
void CPrinter::mReportPrintJob(const PrintJobLogEntry& entry) {
  if (!eventlog_recording()) return;
  std::string text = eventlog_escape(entry.title) + "\n";
  if (entry.item) text += "Associated Item: " + eventlog_escape(entry.item->mDisplayName()) + "\n";
  text += "Printer Name: " + eventlog_escape(mGetPrinterName()) + "\n";
  text += "Pages Printed: " + std::to_string(mPagesPrinted()) + "\n";
  for (const std::string& line : entry.lines)
    if (!line.empty()) text += eventlog_escape(line) + "\n";
  eventlog_report(text.c_str(), "");
}

int cmd_page_setup(CommandRecord* record) {
  CPrinter printer;
  Gvrwin* window = record ? record->window : nullptr;
  // A command without a window of its own puts the dialog on the program window.
  if (!window) window = skel_program_window();
  return printer.mPageSetup(window) ? 0 : -1;
}
