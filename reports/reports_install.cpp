/*
 * Connects the reports to the window layer: event log lines, the printer choice, windows on tables
 * and texts, the printer the print preview measures with, and menu commands. The window layer
 * reaches them through two hooks, a pointer to one shared services object and a factory function
 * for preview printers. reports_install_services sets both hooks and registers the commands;
 * reports_reset sets both hooks to null and resets the state that the reports keep.
 */
#include "reports/reports_install.h"

#include <memory>

#include "reports/event_log.h"
#include "reports/image_export_dialogs.h"
#include "reports/image_info_panel.h"
#include "reports/image_report.h"
#include "reports/print_request.h"
#include "reports/printed_image_report.h"
#include "reports/printers.h"
#include "reports/statistical_table_reports.h"
#include "reports/table_reports.h"
#include "window/printing/printing.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"

namespace {

constexpr int32_t kPageSetupCode = 135;
constexpr uint32_t kPageSetupFlags = CFR_EVERYBODY | CFR_GUEST_OK;

class ReportServicesImpl : public ReportServices {
 public:
  void mEventLogReport(const char* text) override { eventlog_report(text, ""); }
  // The output dialog of a print: the printer chosen, empty when cancelled.
  bool mChoosePrinter(const char* title, std::string* printer) override {
    PrintRequest format;
    format.allowed = PRINT_ALLOW_PRINTER;
    format.format = PRINT_FORMAT_POSTSCRIPT;
    PrintRequest defaults;
    defaults.destination = PRINT_DEST_PRINTER;
    // The request may come back empty, so it is tested before its printer name is read.
    PrintRequestHandle request(printRequestDialogBasic(title, format, defaults, 0, nullptr));
    *printer = request ? request->printer : std::string();
    // The answer is true after a cancel as well; a caller tells the two apart by the empty printer
    // name.
    return true;
  }
  bool mShowTableReport(const char* title, const ReportTable& table) override {
    // The report takes ownership of its table, so it gets a copy of the caller's. The title
    // argument only fills in for a table whose own title is empty.
    auto copy = std::make_unique<ReportTable>(table);
    if (copy->m_title.empty() && title) copy->m_title = title;
    return CReport::mOpen(new CTableReport(std::move(copy), nullptr)) != nullptr;
  }
  bool mShowTextReport(const char* title, const std::string& text, int font) override {
    // A null title becomes "", since a std::string must not be built from a null pointer.
    auto* report = new CTextReport(title ? title : "", nullptr);
    report->m_font = font;
    report->mAddText(text);
    return CReport::mOpen(report) != nullptr;
  }
};

// The preview's printer: the reports' own, opened for measuring only.
class ReportPreviewPrinter : public PreviewPrinter {
 public:
  void mGetPrintableArea(vgc* /*window_gc*/, int* width, int* height) override {
    // CPrinter writes through int32_t pointers while the interface has int, hence the locals. They
    // start at 0, so a size the printer does not write comes out as 0.
    int32_t w = 0, h = 0;
    m_printer.mGetPrintableArea(&w, &h);
    *width = w;
    *height = h;
  }
  void mGetPaperSize(int* width, int* height) override {
    int32_t w = 0, h = 0;
    m_printer.mGetPaperSize(&w, &h);
    *width = w;
    *height = h;
  }
  void mBeginWindowJob(vgc* /*page*/) override { m_printer.mBeginWindowJob(nullptr); }
  void mGetScreenScale(float* x, float* y) override { m_printer.mGetScreenScale(x, y); }
  // The job serves for measuring only, so it is aborted rather than finished.
  void mEndJob() override { m_printer.mAbortJob(); }
  vgc* mVgc() override { return m_printer.mGetVgc(); }

 private:
  CPrinter m_printer;
};

PreviewPrinter* make_preview_printer() { return new ReportPreviewPrinter; }

ReportServicesImpl& report_services() {
  // Built at the first call and kept until the program exits, so the pointer given to
  // app_set_reports stays valid.
  static ReportServicesImpl services;
  return services;
}

}  // namespace

void reports_install_services() {
  app_set_reports(&report_services());
  dsp_set_preview_printer_factory(&make_preview_printer);
  skel_add_command_handler({kPageSetupCode, &cmd_page_setup, kPageSetupFlags});
  image_export_install_commands();
  // File > Print > "Print Image..." and "Print Settings...".
  printed_image_install_commands();
  // "Image Report..." and "Help Contents and Index".
  image_report_install_commands();
  // "Image Info...".
  image_info_install_commands();
  // Report > "Statistical Tables...".
  stat_table_reports_install_commands();
}

void reports_reset() {
  app_set_reports(nullptr);
  dsp_set_preview_printer_factory(nullptr);
  printer_set_dialogs(nullptr);
  printer_selection_reset();
  printRequestReset();
  eventlog_set_sink(nullptr);
  stat_table_reports_reset();
}
