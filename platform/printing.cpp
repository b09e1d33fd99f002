/*
 * Lists the printers and turns drawn pages into PDF documents. A PrintJob goes through startDoc,
 * then startPage, drawing and endPage for each page, then endDoc. While a page is open, textDrawn
 * collects the texts drawn through the job's device context, and endPage writes them beneath the
 * page's picture. The PDF grows in a temporary file, which endDoc renames to the target or hands
 * to CUPS. When a document step fails it returns false and leaves the reason in error_.
 */
#include "platform/printing.h"

#include "platform/font.h"
#include "platform/stdio_file.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The keys are the addresses of the jobs' own contexts; the constructor adds an entry and the
// destructor removes it, so an entry does not outlive its job.
std::map<const DeviceContext*, PrintJob*>& jobs() {
  static std::map<const DeviceContext*, PrintJob*> m;
  return m;
}

std::string tempDir() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return t && *t ? t : "/tmp";
}

// A temporary beside the target, so that the rename stays on one file system.
std::string makeTemp(const std::string& near) {
  std::string dir;
  if (!near.empty()) {
    auto slash = near.find_last_of('/');
    // "out.pdf" gives ".", "/a.pdf" gives "/" and "/home/x/a.pdf" gives "/home/x"; without the
    // special case for a slash at 0 the root would become an empty name.
    dir = slash == std::string::npos ? "." : near.substr(0, slash == 0 ? 1 : slash);
  } else {
    dir = tempDir();
  }
  std::string pattern = dir + "/.gelvara-print-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable buffer with a terminating
  // zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  int fd = mkstemp(buf.data());
  // An empty name means failure, which startDoc reports together with errno.
  if (fd < 0) return {};
  // The user's document, not the private temporary's mode.
  if (!near.empty()) ::fchmod(fd, replacementFileMode(near));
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
      // An index of -1 matches no entry, so the PDF printer becomes the default below.
      bool d = int(i) == o->defaultIndex;
      haveDefault |= d;
      out.push_back({o->names[i], false, d});
    }
  } else {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
      // An instance is a saved set of options for a queue, not a printer of its own.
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

// The margin comes off both sides. Letter at 300 dpi with a 0.25 inch margin gives 2550 by 3300
// physical pixels, offsets of 75, a printable area of 2400 by 3150 and, rounded, 203 by 267 mm.
// Too large a margin makes the area zero or negative, which startDoc refuses.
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

// The faces of the text layer come from the fonts' own files through
// FreeType, not through Cairo's font matching: the text is set in the face
// the page was drawn with.
FT_Library freetype_library() {
  // Started on first use and shared by all jobs. If FreeType cannot start, no face is made and the
  // pages are printed without their text layer.
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return library;
}

const cairo_user_data_key_t kFaceKey{};

void release_face(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

struct PrintJob::Pdf {
  cairo_surface_t* surface = nullptr;
  std::map<std::string, cairo_font_face_t*> faces;
  ~Pdf() {
    if (surface) cairo_surface_destroy(surface);
    for (auto& [file, face] : faces) cairo_font_face_destroy(face);
  }
  // Null when the file cannot be read as a face.
  cairo_font_face_t* face(const std::string& file) {
    auto it = faces.find(file);
    if (it != faces.end()) return it->second;
    cairo_font_face_t* made = nullptr;
    FT_Face ft = nullptr;
    if (freetype_library() && FT_New_Face(freetype_library(), file.c_str(), 0, &ft) == 0) {
      made = cairo_ft_font_face_create_for_ft_face(ft, 0);
      // The FreeType face goes when Cairo lets its face go.
      if (cairo_font_face_set_user_data(made, &kFaceKey, ft, &release_face) != CAIRO_STATUS_SUCCESS) {
        // The user data was not attached, so release_face will not run for this face and
        // FreeType's part has to be freed by hand.
        cairo_font_face_destroy(made);
        FT_Done_Face(ft);
        made = nullptr;
      }
    }
    // A failure is stored as null too, so an unreadable font file is tried once per document and
    // not for each text.
    faces[file] = made;
    return made;
  }
};

// The registry and the text observer hold addresses inside this job, which is why it must stay in
// place and cannot be copied.
PrintJob::PrintJob(std::string printer, const PrinterCaps& caps)
    : printer_(std::move(printer)), caps_(caps) {
  jobs()[&dc_] = this;
  dc_.setTextObserver(this);
  dc_.setDpi({caps_.dpiX, caps_.dpiY});
}

void PrintJob::textDrawn(int x, int baseline, int width, const Font& font, std::string_view text) {
  // Text drawn while no page is open has no layer to go to.
  if (!inPage_) return;
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    uint32_t u = font.isSymbol() ? symbolToUnicode(uint8_t(c)) : cp1252ToUnicode(uint8_t(c));
    // Control characters become spaces; a zero among them would otherwise cut the text short when
    // endPage passes it on as a C string.
    if (u < 0x20) u = ' ';
    // Encodes the code point as UTF-8, in one to four bytes by its size: U+20AC takes the third
    // branch and gives E2 82 AC.
    if (u < 0x80) {
      utf8 += char(u);
    } else if (u < 0x800) {
      utf8 += char(0xc0 | (u >> 6));
      utf8 += char(0x80 | (u & 0x3f));
    } else if (u < 0x10000) {
      utf8 += char(0xe0 | (u >> 12));
      utf8 += char(0x80 | ((u >> 6) & 0x3f));
      utf8 += char(0x80 | (u & 0x3f));
    } else {
      utf8 += char(0xf0 | (u >> 18));
      utf8 += char(0x80 | ((u >> 12) & 0x3f));
      utf8 += char(0x80 | ((u >> 6) & 0x3f));
      utf8 += char(0x80 | (u & 0x3f));
    }
  }
  const FontMetrics& m = font.metrics();
  // The em is the font height without its internal leading, for example 50 - 8 = 42, and at least
  // 1 so that Cairo gets a usable size.
  double em = std::max(1, m.height - m.internalLeading);
  runs_.push_back({x, baseline, width, font.fileName(), em, std::move(utf8)});
}

// An unfinished document is dropped first, along with its temporary file.
PrintJob::~PrintJob() {
  abortDoc();
  jobs().erase(&dc_);
}

PrintJob* printJobOf(const DeviceContext* dc) {
  auto it = jobs().find(dc);
  return it == jobs().end() ? nullptr : it->second;
}

// Nothing is created until the checks have passed, and inDoc_ is set last, so after a failed start
// the job can try again. A start during an open document leaves that document as it is.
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
  // An empty target marks a CUPS job; endDoc chooses between renaming and sending by it.
  target_ = pdfPrinter ? outputFile : std::string();
  temp_ = makeTemp(target_);
  if (temp_.empty()) {
    error_ = "cannot create a temporary file for " + (target_.empty() ? printer_ : target_) +
             ": " + std::strerror(errno);
    return false;
  }
  pdf_ = std::make_unique<Pdf>();
  // PDF sizes are in points, 72 to the inch: 2550 pixels at 300 dpi make 612 points. The page has
  // the full paper size, not just the printable area.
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
  runs_.clear();
  pagesEnded_ = 0;
  inDoc_ = true;
  return true;
}

bool PrintJob::startPage() {
  if (!inDoc_) {
    error_ = "no document is open on " + printer_;
    return false;
  }
  if (inPage_) endPage();
  // One page surface serves the whole document: a page at printer
  // resolution is tens of megabytes, which the system would map afresh.
  if (page_.width() != caps_.horzRes || page_.height() != caps_.vertRes)
    page_ = Surface(PixelFormat::Rgb32, caps_.horzRes, caps_.vertRes);
  // Bytes of 0xff make white paper and wipe the previous page, as the surface is reused.
  std::memset(page_.bits(), 0xff, page_.byteSize());
  dc_.setSurface(&page_);
  // A clip left from the last page must not limit this one.
  dc_.setClip(std::nullopt);
  runs_.clear();
  inPage_ = true;
  return true;
}

bool PrintJob::endPage() {
  if (!inDoc_ || !inPage_) {
    error_ = "no page is open on " + printer_;
    return false;
  }
  // Cleared before the drawing, so that a page Cairo refuses does not stay open.
  inPage_ = false;
  // Cairo's RGB24 is our Rgb32 layout: 0x00RRGGBB words, rows a multiple of
  // four bytes.
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      page_.bits(), CAIRO_FORMAT_RGB24, page_.width(), page_.height(), page_.stride());
  cairo_t* cr = cairo_create(pdf_->surface);
  // The order matters: the shift by the margin is in points, and the scale after it makes one unit
  // one printer pixel. An offset of 75 pixels at 300 dpi moves the origin by 18 points.
  cairo_translate(cr, caps_.offsetX * 72.0 / caps_.dpiX, caps_.offsetY * 72.0 / caps_.dpiY);
  cairo_scale(cr, 72.0 / caps_.dpiX, 72.0 / caps_.dpiY);
  // The text layer lies under the opaque picture: readers find the text
  // where it is printed, and nobody sees it twice.
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const TextRun& run : runs_) {
    cairo_font_face_t* face = pdf_->face(run.file);
    // A font without a usable face loses its searchable text, but the picture still shows it.
    if (!face) continue;
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, run.em);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, run.utf8.c_str(), &extents);
    cairo_save(cr);
    // The origin moves to the start of the run before the stretch, so the text keeps its place and
    // changes in width alone: an advance of 90 for a width of 99 scales x by 1.1.
    cairo_translate(cr, run.x, run.baseline);
    // The same advance as the picture's text, whatever the face's metrics.
    if (extents.x_advance > 0) cairo_scale(cr, run.width / extents.x_advance, 1);
    cairo_move_to(cr, 0, 0);
    cairo_show_text(cr, run.utf8.c_str());
    cairo_restore(cr);
  }
  runs_.clear();
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_show_page(cr);
  // Cairo contexts keep their first error, so one look after the last call covers all the drawing
  // above.
  cairo_status_t st = cairo_status(cr);
  cairo_destroy(cr);
  // The image borrows the pixels of page_ without owning them, so releasing it leaves the surface
  // intact for the copy below and the next page.
  cairo_surface_destroy(image);
  if (keepPages_) pages_.push_back(page_);
  dc_.setSurface(nullptr);
  if (st != CAIRO_STATUS_SUCCESS) {
    error_ = std::string("cannot write the page: ") + cairo_status_to_string(st);
    return false;
  }
  ++pagesEnded_;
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
  // Finishing writes out the rest of the PDF, so the status is read after it and before the
  // surface is let go.
  cairo_surface_finish(pdf_->surface);
  cairo_status_t st = cairo_surface_status(pdf_->surface);
  pdf_.reset();
  // From here abortDoc does nothing, so each way out below has to remove or rename the temporary
  // itself.
  inDoc_ = false;
  if (st != CAIRO_STATUS_SUCCESS) {
    error_ = std::string("cannot write ") + temp_ + ": " + cairo_status_to_string(st);
    std::remove(temp_.c_str());
    return false;
  }
  if (!target_.empty()) {
    // The rename replaces an existing file in one step, and a failure leaves the old one in place.
    // The message is made before the removal, which could change errno.
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      error_ = "cannot write " + target_ + ": " + std::strerror(errno);
      std::remove(temp_.c_str());
      return false;
    }
    return true;
  }
  cups_option_t* options = nullptr;
  int count = 0;
  // cupsAddOption returns the new count and may move the array, so both are carried along. A
  // repeated name replaces the earlier value.
  for (const auto& [name, value] : options_) count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  int id = cupsPrintFile(printer_.c_str(), temp_.c_str(), title_.c_str(), count, options);
  cupsFreeOptions(count, options);
  // The file has been sent to CUPS by now, so it goes whether or not the job was accepted. A job
  // id of 0 means it was not.
  std::remove(temp_.c_str());
  if (id == 0) {
    error_ = "cannot print on " + printer_ + ": " + cupsLastErrorString();
    return false;
  }
  return true;
}

// Does nothing without an open document, which lets the destructor call it unconditionally.
// Resetting pdf_ closes the temporary before it is removed.
void PrintJob::abortDoc() {
  if (!inDoc_) return;
  inPage_ = false;
  runs_.clear();
  dc_.setSurface(nullptr);
  pdf_.reset();
  std::remove(temp_.c_str());
  inDoc_ = false;
}

}  // namespace plat
