// Printers: the "PDF file" printer that is always there and the CUPS queues,
// print jobs whose pages are surfaces drawn by our own rasteriser at the
// printer's resolution, and their output as PDF through Cairo (to a file, or
// to a CUPS queue).
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_context.h"
#include "platform/surface.h"

namespace plat {

// The name of the printer that writes PDF files.
inline constexpr const char* kPdfPrinterName = "PDF file";

struct PrinterInfo {
  std::string name;
  bool pdf = false;      // the PDF file printer
  bool isDefault = false;
};

// The PDF file printer first, then the CUPS destinations (none when no CUPS
// server answers). The default is the CUPS default, else the PDF printer.
std::vector<PrinterInfo> listPrinters();
// Replaces the CUPS part of the list (tests; an empty list stands for a
// machine without CUPS). clearPrinterOverride() returns to libcups.
void overridePrinters(const std::vector<std::string>& cupsNames, int defaultIndex = -1);
void clearPrinterOverride();

// What the device-capability queries report, from a paper size and resolution.
struct PrinterCaps {
  int dpiX = 300, dpiY = 300;                // LOGPIXELSX, LOGPIXELSY
  int physicalWidth = 0, physicalHeight = 0;  // PHYSICALWIDTH/HEIGHT, device pixels
  int offsetX = 0, offsetY = 0;              // PHYSICALOFFSETX/Y: unprintable margin
  int horzRes = 0, vertRes = 0;              // HORZRES, VERTRES: printable area
  int horzSizeMm = 0, vertSizeMm = 0;        // HORZSIZE, VERTSIZE: printable area
  int colors = 256;                          // NUMCOLORS; 2 for black and white
};

// Capabilities of a paper of the given size in millimetres at a resolution,
// with an unprintable margin (inches) on every side.
PrinterCaps makeCaps(double paperWidthMm, double paperHeightMm, int dpiX, int dpiY,
                     double unprintableInches = 0, bool colour = true);
// Letter paper (215.9 x 279.4 mm).
PrinterCaps letterCaps(int dpi = 300);

// One document on one printer. Pages are Rgb32 surfaces of the printable
// area, white when the page starts; the document is written when it ends.
// The texts drawn on a page also go into the PDF as a text layer under the
// page's picture, so that the document can be searched and its text copied.
class PrintJob : private TextObserver {
 public:
  PrintJob(std::string printer, const PrinterCaps& caps);
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  const std::string& printer() const { return printer_; }
  const PrinterCaps& caps() const { return caps_; }
  // The device context pages are drawn into.
  DeviceContext* dc() { return &dc_; }

  // Starts the document. The PDF printer needs an output file; a CUPS queue
  // ignores it. False with error() set when the document cannot start.
  bool startDoc(const std::string& title, const std::string& outputFile);
  bool startPage();
  // Hands the page to Cairo; false when no page is open or Cairo refuses.
  bool endPage();
  // Finishes the PDF (written to a temporary and renamed into place) or
  // sends it to the CUPS queue. An open page is ended first.
  bool endDoc();
  // Drops the document; nothing is written.
  void abortDoc();

  // Whether ended pages are kept for pages() (the default). A long document
  // at printer resolution would otherwise hold every page in memory.
  void setKeepPages(bool keep) { keepPages_ = keep; }
  // Options of the CUPS job ("copies", "collate", ...); the PDF file
  // printer writes one document whatever they say.
  void setJobOptions(std::vector<std::pair<std::string, std::string>> options) { options_ = std::move(options); }
  const std::vector<std::pair<std::string, std::string>>& jobOptions() const { return options_; }
  // Pages handed to Cairo since the document started.
  int pagesEnded() const { return pagesEnded_; }

  bool inDoc() const { return inDoc_; }
  bool inPage() const { return inPage_; }
  // Copies of the finished pages, for read-back and comparison.
  const std::vector<Surface>& pages() const { return pages_; }
  const std::string& error() const { return error_; }

 private:
  // A text of the page's text layer: baseline origin and advance in page
  // pixels, the face's file, its em size in pixels, and the text as UTF-8.
  struct TextRun {
    int x, baseline, width;
    std::string file;  // the font's file, its face drawn straight from it
    double em;
    std::string utf8;
  };
  void textDrawn(int x, int baseline, int width, const Font& font, std::string_view text) override;

  struct Pdf;
  std::string printer_;
  PrinterCaps caps_;
  Surface page_;
  DeviceContext dc_;
  std::unique_ptr<Pdf> pdf_;
  std::string title_, target_, temp_;
  std::vector<Surface> pages_;
  std::vector<TextRun> runs_;
  std::vector<std::pair<std::string, std::string>> options_;
  std::string error_;
  bool inDoc_ = false, inPage_ = false;
  bool keepPages_ = true;
  int pagesEnded_ = 0;
};

// The job a device context belongs to; null for screen and memory contexts.
PrintJob* printJobOf(const DeviceContext* dc);

}  // namespace plat
