// Printers: the object through which reports obtain a printer page to draw
// on. A CPrinter owns one CVirtualPrinter; the implementation drives our own
// print and page-setup panels and a print job of the platform (the "PDF
// file" printer or a CUPS queue). A job opens with a name and a page count,
// gives a printer-page vgc, advances page by page through the range the user
// chose and ends when the caller ends it; only a job that ended with its
// pages counts as printed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reports/printer_settings.h"
#include "window/graphics/vgc.h"

class CPanel;
class Gvrwin;
class Wsitem;
struct CommandRecord;
namespace plat {
class PrintJob;
}

struct PrintJobSpec {
  Gvrwin* window = nullptr;  // the owner of the dialog
  std::string job_name;
  int32_t page_count = 1;
  int32_t first_page = -1;  // -1: none requested
  int32_t last_page = -1;
};

struct PrintJobLogEntry {
  Wsitem* item = nullptr;
  std::string title;  // the first line, "Report Printed" for instance
  std::string lines[3];
};

// What the print dialog asks and answers.
struct PrintDialogRequest {
  std::string printer;
  PrinterSettings settings;
  int32_t max_page = 1;
  bool all = true;
  int32_t from = 1, to = 1;
};

// The dialogs the printers run: our own panels by default; tests answer
// in their place.
class PrinterDialogs {
 public:
  virtual ~PrinterDialogs() = default;
  virtual bool mPrintDialog(Gvrwin* owner, PrintDialogRequest* request);
  virtual bool mPageSetup(Gvrwin* owner, PrinterSelection* selection);
  // The file a print to the "PDF file" printer writes; empty when cancelled.
  virtual std::string mPdfFileName(Gvrwin* owner, const std::string& job_name);
  // One of the names, picked in a popup beside a control of the panel: its
  // index, or -1.
  virtual int mChooseFromList(CPanel* panel, int32_t anchor, const std::vector<std::string>& names);
};
PrinterDialogs& printer_dialogs();
// Null returns to the panels; the caller keeps ownership.
void printer_set_dialogs(PrinterDialogs* dialogs);

constexpr const char* kDefaultJobName = "The Larimont Vizezi Print Job";
constexpr const char* kPrinterNameUnavailable = "PRINTER NAME UNAVAILABLE";

class CVirtualPrinter {
 public:
  CVirtualPrinter();
  virtual ~CVirtualPrinter();
  CVirtualPrinter(const CVirtualPrinter&) = delete;
  CVirtualPrinter& operator=(const CVirtualPrinter&) = delete;

  virtual bool mPageSetup(Gvrwin* /*window*/) { return true; }
  virtual bool mHasDefaultPrinter() { return true; }
  virtual bool mPrintDialog(Gvrwin* window) = 0;
  virtual bool mAttachVgc(Gvrwin* window) = 0;
  // The job's document, started under the job name.
  virtual bool mCreateDC() = 0;
  // A job for measuring and preview: its document never prints.
  virtual vgc* mBeginDocument(Gvrwin* window) = 0;
  virtual void mDeleteDC() = 0;
  // The pages of the chosen range in turn; 0 once it is exhausted.
  virtual int32_t mNextPage();
  virtual void mGetPaperSize(int32_t* width, int32_t* height) = 0;
  virtual void mGetPrintableArea(int32_t* width, int32_t* height) = 0;
  virtual void mGetScreenScale(float* x, float* y) = 0;
  virtual bool mStartPage() = 0;
  virtual bool mEndPage() = 0;
  virtual std::string mGetPrinterName() = 0;
  // Ends the document: printed when keep is set and all of it could be
  // written, else dropped. False with m_error set when it was not printed.
  virtual bool mEndDocument(bool keep) = 0;

  void mResetJob();
  // Through the print dialog; the job's vgc, or null.
  vgc* mBeginJob(const PrintJobSpec& request);
  // Releases the job's vgc and device; what the document became is
  // mEndDocument's answer.
  bool mEndJob(bool keep);

  vgc m_vgc{};
  int32_t m_page_count = 1;
  int32_t m_requested_first = -1, m_requested_last = -1;
  int32_t m_current_page = 1;
  bool m_all_pages = true;
  int32_t m_first_page = 1, m_last_page = 1;
  bool m_active = false;
  std::string m_job_name = kDefaultJobName;
  // The outcome of the last job: pages ended on the device, and why it was
  // not printed.
  int32_t m_pages_ended = 0;
  std::string m_error;
};

class CVirtualWinPrinter : public CVirtualPrinter {
 public:
  CVirtualWinPrinter();
  ~CVirtualWinPrinter() override;

  bool mPageSetup(Gvrwin* window) override;
  bool mHasDefaultPrinter() override;
  bool mPrintDialog(Gvrwin* window) override;
  bool mAttachVgc(Gvrwin* window) override;
  bool mCreateDC() override;
  vgc* mBeginDocument(Gvrwin* window) override;
  void mDeleteDC() override;
  void mGetPaperSize(int32_t* width, int32_t* height) override;
  void mGetPrintableArea(int32_t* width, int32_t* height) override;
  void mGetScreenScale(float* x, float* y) override;
  bool mStartPage() override;
  bool mEndPage() override;
  std::string mGetPrinterName() override;
  bool mEndDocument(bool keep) override;

  // The device of the job; null while idle.
  plat::PrintJob* mJob() const { return m_job.get(); }

 private:
  bool mMakeJob();
  std::unique_ptr<plat::PrintJob> m_job;
  std::string m_output;
};

class CPrinter {
 public:
  CPrinter();
  virtual ~CPrinter();
  CPrinter(const CPrinter&) = delete;
  CPrinter& operator=(const CPrinter&) = delete;

  vgc* mBeginJob(const PrintJobSpec& request);
  vgc* mBeginWindowJob(Gvrwin* window);
  void mSetPageCount(int32_t count);
  int32_t mNextPage();
  // Ends the page drawn and starts the next: 0, or -1 when that failed or
  // the range is over (nothing is issued then).
  int mNewPage();
  int32_t mGetFirstPage() const;
  int32_t mGetLastPage() const;
  vgc* mGetVgc();
  void mGetPaperSize(int32_t* width, int32_t* height);
  void mGetPrintableArea(int32_t* width, int32_t* height);
  void mGetScreenScale(float* x, float* y);
  std::string mGetPrinterName();
  // Accepted settings re-format every open report.
  bool mPageSetup(Gvrwin* window);
  // Prints what the job drew: false when it could not (mError says why).
  bool mEndJob();
  // Drops the job's document.
  void mAbortJob();
  int32_t mPagesPrinted() const;
  std::string mError() const;
  void mReportPrintJob(const PrintJobLogEntry& entry);

  CVirtualPrinter* mImplementation() const { return m_printer.get(); }

 private:
  std::unique_ptr<CVirtualPrinter> m_printer;
};

// "Page Setup...": 0 when accepted, -1 otherwise.
int cmd_page_setup(CommandRecord* record);
