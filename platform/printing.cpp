#include "platform/printing.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace plat {

namespace {

struct Override {
  std::vector<std::string> names;
  int defaultIndex = -1;
};
std::optional<Override>& printerOverride() {
  static std::optional<Override> o;
  return o;
}

std::map<const DeviceContext*, PrintJob*>& jobs() {
  static std::map<const DeviceContext*, PrintJob*> m;
  return m;
}

std::string tempDir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// A temporary beside the target, so that the rename stays on one file system.
std::string makeTemp(const std::string& near) {
  std::string dir;
  if (!near.empty()) {
    auto slash = near.find_last_of('/');
    dir = slash == std::string::npos ? "." : near.substr(0, slash == 0 ? 1 : slash);
  } else {
    dir = tempDir();
  }
  std::string pattern = dir + "/.gelvara-print-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  int fd = mkstemp(buf.data());
  if (fd < 0) return {};
  close(fd);
  return buf.data();
}

}  // namespace

std::vector<PrinterInfo> listPrinters() {
  std::vector<PrinterInfo> out;
  out.push_back({kPdfPrinterName, true, false});
  bool haveDefault = false;
  if (auto& o = printerOverride()) {
    for (size_t i = 0; i < o->names.size(); ++i) {
      bool d = int(i) == o->defaultIndex;
      haveDefault |= d;
      out.push_back({o->names[i], false, d});
    }
  } else {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
      if (dests[i].instance) continue;
      haveDefault |= dests[i].is_default != 0;
      out.push_back({dests[i].name, false, dests[i].is_default != 0});
    }
    cupsFreeDests(n, dests);
  }
  if (!haveDefault) out.front().isDefault = true;
  return out;
}

void overridePrinters(const std::vector<std::string>& cupsNames, int defaultIndex) {
  printerOverride() = Override{cupsNames, defaultIndex};
}

void clearPrinterOverride() { printerOverride().reset(); }

PrinterCaps makeCaps(double paperWidthMm, double paperHeightMm, int dpiX, int dpiY,
                     double unprintableInches, bool colour) {
  PrinterCaps c;
  c.dpiX = dpiX;
  c.dpiY = dpiY;
  c.physicalWidth = int(std::lround(paperWidthMm / 25.4 * dpiX));
  c.physicalHeight = int(std::lround(paperHeightMm / 25.4 * dpiY));
  c.offsetX = int(std::lround(unprintableInches * dpiX));
  c.offsetY = int(std::lround(unprintableInches * dpiY));
  c.horzRes = c.physicalWidth - 2 * c.offsetX;
  c.vertRes = c.physicalHeight - 2 * c.offsetY;
  c.horzSizeMm = int(std::lround(c.horzRes * 25.4 / dpiX));
  c.vertSizeMm = int(std::lround(c.vertRes * 25.4 / dpiY));
  c.colors = colour ? 256 : 2;
  return c;
}

PrinterCaps letterCaps(int dpi) { return makeCaps(215.9, 279.4, dpi, dpi); }

struct PrintJob::Pdf {
  cairo_surface_t* surface = nullptr;
  ~Pdf() {
    if (surface) cairo_surface_destroy(surface);
  }
};

PrintJob::PrintJob(std::string printer, const PrinterCaps& caps)
    : printer_(std::move(printer)), caps_(caps) {
  jobs()[&dc_] = this;
}

PrintJob::~PrintJob() {
  abortDoc();
  jobs().erase(&dc_);
}

PrintJob* printJobOf(const DeviceContext* dc) {
  auto it = jobs().find(dc);
  return it == jobs().end() ? nullptr : it->second;
}

bool PrintJob::startDoc(const std::string& title, const std::string& outputFile) {
  error_.clear();
  if (inDoc_) {
    error_ = "a document is already open on " + printer_;
    return false;
  }
  if (caps_.horzRes <= 0 || caps_.vertRes <= 0 || caps_.dpiX <= 0 || caps_.dpiY <= 0) {
    error_ = "the printer " + printer_ + " has no printable area";
    return false;
  }
  bool pdfPrinter = printer_ == kPdfPrinterName;
  if (pdfPrinter && outputFile.empty()) {
    error_ = "the PDF file printer needs an output file";
    return false;
  }
  target_ = pdfPrinter ? outputFile : std::string();
  temp_ = makeTemp(target_);
  if (temp_.empty()) {
    error_ = "cannot create a temporary file for " + (target_.empty() ? printer_ : target_) +
             ": " + std::strerror(errno);
    return false;
  }
  pdf_ = std::make_unique<Pdf>();
  double wpt = caps_.physicalWidth * 72.0 / caps_.dpiX;
  double hpt = caps_.physicalHeight * 72.0 / caps_.dpiY;
  pdf_->surface = cairo_pdf_surface_create(temp_.c_str(), wpt, hpt);
  if (cairo_surface_status(pdf_->surface) != CAIRO_STATUS_SUCCESS) {
    error_ = std::string("cannot write ") + temp_ + ": " +
             cairo_status_to_string(cairo_surface_status(pdf_->surface));
    pdf_.reset();
    std::remove(temp_.c_str());
    return false;
  }
  if (!title.empty())
    cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  title_ = title;
  pages_.clear();
  inDoc_ = true;
  return true;
}

bool PrintJob::startPage() {
  if (!inDoc_) {
    error_ = "no document is open on " + printer_;
    return false;
  }
  if (inPage_) endPage();
  page_ = Surface(PixelFormat::Rgb32, caps_.horzRes, caps_.vertRes);
  std::memset(page_.bits(), 0xff, page_.byteSize());
  dc_.setSurface(&page_);
  dc_.setClip(std::nullopt);
  inPage_ = true;
  return true;
}

bool PrintJob::endPage() {
  if (!inDoc_ || !inPage_) {
    error_ = "no page is open on " + printer_;
    return false;
  }
  inPage_ = false;
  // Cairo's RGB24 is our Rgb32 layout: 0x00RRGGBB words, rows a multiple of
  // four bytes.
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      page_.bits(), CAIRO_FORMAT_RGB24, page_.width(), page_.height(), page_.stride());
  cairo_t* cr = cairo_create(pdf_->surface);
  cairo_translate(cr, caps_.offsetX * 72.0 / caps_.dpiX, caps_.offsetY * 72.0 / caps_.dpiY);
  cairo_scale(cr, 72.0 / caps_.dpiX, 72.0 / caps_.dpiY);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_status_t st = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  pages_.push_back(page_);
  dc_.setSurface(nullptr);
  if (st != CAIRO_STATUS_SUCCESS) {
    error_ = std::string("cannot write the page: ") + cairo_status_to_string(st);
    return false;
  }
  return true;
}

bool PrintJob::endDoc() {
  if (!inDoc_) {
    error_ = "no document is open on " + printer_;
    return false;
  }
  if (inPage_ && !endPage()) {
    abortDoc();
    return false;
  }
  cairo_surface_finish(pdf_->surface);
  cairo_status_t st = cairo_surface_status(pdf_->surface);
  pdf_.reset();
  inDoc_ = false;
  if (st != CAIRO_STATUS_SUCCESS) {
    error_ = std::string("cannot write ") + temp_ + ": " + cairo_status_to_string(st);
    std::remove(temp_.c_str());
    return false;
  }
  if (!target_.empty()) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      error_ = "cannot write " + target_ + ": " + std::strerror(errno);
      std::remove(temp_.c_str());
      return false;
    }
    return true;
  }
  int id = cupsPrintFile(printer_.c_str(), temp_.c_str(), title_.c_str(), 0, nullptr);
  std::remove(temp_.c_str());
  if (id == 0) {
    error_ = "cannot print on " + printer_ + ": " + cupsLastErrorString();
    return false;
  }
  return true;
}

void PrintJob::abortDoc() {
  if (!inDoc_) return;
  inPage_ = false;
  dc_.setSurface(nullptr);
  pdf_.reset();
  std::remove(temp_.c_str());
  inDoc_ = false;
}

}  // namespace plat
