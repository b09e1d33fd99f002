// Printers and print jobs: the printer list with and without CUPS, and PDF
// output read back through poppler's pdftoppm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/printing.h"
#include "testing/file_text.h"

using namespace plat;

namespace {

std::string scratchDir() {
  static std::string dir = [] {
    char buf[] = "/tmp/gv-print-test-XXXXXX";
    return std::string(mkdtemp(buf));
  }();
  return dir;
}

bool havePdftoppm() { return std::system("command -v pdftoppm >/dev/null 2>&1") == 0; }

// Reads a binary PPM (P6, maxval 255) as an Rgb32 surface.
bool readPpm(const std::string& path, Surface* out) {
  std::string data = read_file_text(path);
  size_t pos = 0;
  auto token = [&]() {
    while (pos < data.size() && (isspace(uint8_t(data[pos])) || data[pos] == '#')) {
      if (data[pos] == '#')
        while (pos < data.size() && data[pos] != '\n') ++pos;
      else
        ++pos;
    }
    size_t start = pos;
    while (pos < data.size() && !isspace(uint8_t(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  if (token() != "P6") return false;
  int w = std::stoi(token()), h = std::stoi(token());
  if (token() != "255") return false;
  ++pos;
  if (data.size() < pos + size_t(w) * h * 3) return false;
  *out = Surface(PixelFormat::Rgb32, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&data[pos + (size_t(y) * w + x) * 3]);
      out->setRawPixel(x, y, packRgb({p[0], p[1], p[2]}));
    }
  return true;
}

// The whole sheet of paper as our raster sees it: the printable area placed at
// its offset on white.
Surface sheetOf(const Surface& page, const PrinterCaps& c) {
  Surface sheet(PixelFormat::Rgb32, c.physicalWidth, c.physicalHeight);
  for (int y = 0; y < sheet.height(); ++y)
    for (int x = 0; x < sheet.width(); ++x) {
      int px = x - c.offsetX, py = y - c.offsetY;
      bool in = px >= 0 && py >= 0 && px < page.width() && py < page.height();
      sheet.setRawPixel(x, y, in ? page.rawPixel(px, py) : 0xFFFFFF);
    }
  return sheet;
}

// Mean of each factor x factor block.
Surface downscale(const Surface& s, int factor) {
  Surface out(PixelFormat::Rgb32, s.width() / factor, s.height() / factor);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      int r = 0, g = 0, b = 0;
      for (int j = 0; j < factor; ++j)
        for (int i = 0; i < factor; ++i) {
          Rgb c = unpackRgb(s.rawPixel(x * factor + i, y * factor + j));
          r += c.r, g += c.g, b += c.b;
        }
      int n = factor * factor;
      out.setRawPixel(x, y, packRgb({uint8_t(r / n), uint8_t(g / n), uint8_t(b / n)}));
    }
  return out;
}

// Fraction of pixels whose channels differ by more than tol.
double mismatch(const Surface& a, const Surface& b, int tol) {
  int bad = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      Rgb p = unpackRgb(a.rawPixel(x, y)), q = unpackRgb(b.rawPixel(x, y));
      if (std::abs(p.r - q.r) > tol || std::abs(p.g - q.g) > tol || std::abs(p.b - q.b) > tol)
        ++bad;
    }
  return double(bad) / (a.width() * a.height());
}

void drawShapes(DeviceContext* dc, int variant) {
  dc->selectPen({PenStyle::Solid, 3, Color::rgb(0, 0, 160)});
  dc->selectBrush(Brush::solid(Color::rgb(220, 30, 30)));
  dc->rectangle(20 + variant * 60, 20, 160, 90);
  dc->selectBrush(Brush::solid(Color::rgb(30, 180, 40)));
  dc->ellipse(60, 100, 200, 190);
  dc->selectPen({PenStyle::Solid, 1, Color::rgb(0, 0, 0)});
  dc->line(0, 0, 239, 199);
}

TEST(Printers, ThePdfPrinterIsAlwaysListedFirst) {
  overridePrinters({});
  auto none = listPrinters();
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].name, "PDF file");
  EXPECT_TRUE(none[0].pdf);
  EXPECT_TRUE(none[0].isDefault);

  overridePrinters({"laser", "colour"}, 1);
  auto two = listPrinters();
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[1].name, "laser");
  EXPECT_FALSE(two[0].isDefault);
  EXPECT_TRUE(two[2].isDefault);
  clearPrinterOverride();

  // Whatever libcups finds (CI has no server), the PDF printer leads.
  auto real = listPrinters();
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real[0].name, "PDF file");
}

TEST(Printers, CapsFollowPaperAndResolution) {
  PrinterCaps c = makeCaps(101.6, 152.4, 300, 150, 0.3, false);  // a 4 x 6 inch label
  EXPECT_EQ(c.physicalWidth, 1200);
  EXPECT_EQ(c.physicalHeight, 900);
  EXPECT_EQ(c.offsetX, 90);
  EXPECT_EQ(c.offsetY, 45);
  EXPECT_EQ(c.horzRes, 1020);
  EXPECT_EQ(c.vertRes, 810);
  EXPECT_EQ(c.colors, 2);
  EXPECT_EQ(letterCaps(300).physicalWidth, 2550);
  // A page's context tells the printer's resolution, a plain one the screen's.
  PrintJob job(kPdfPrinterName, c);
  EXPECT_EQ(job.dc()->dpi(), (Dpi{300, 150}));
  EXPECT_EQ(DeviceContext().dpi(), (Dpi{96, 96}));
}

TEST(PrintJob, PagesComeOutAsPdfThatPopplerRendersAsDrawn) {
  if (!havePdftoppm()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  // A small sheet at 72 dpi: 240 x 200 pixels with a quarter inch unprintable.
  PrinterCaps caps = makeCaps(240 * 25.4 / 72, 200 * 25.4 / 72, 72, 72, 0.25);
  PrintJob job(kPdfPrinterName, caps);
  EXPECT_EQ(printJobOf(job.dc()), &job);
  std::string out = scratchDir() + "/two pages.pdf";
  ASSERT_TRUE(job.startDoc("Two pages", out)) << job.error();
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(job.startPage());
    drawShapes(job.dc(), page);
    ASSERT_TRUE(job.endPage()) << job.error();
  }
  ASSERT_TRUE(job.endDoc()) << job.error();
  ASSERT_EQ(job.pages().size(), 2u);
  EXPECT_EQ(read_file_text(out).substr(0, 5), "%PDF-");

  std::string prefix = scratchDir() + "/render";
  std::string cmd = "pdftoppm -r 72 '" + out + "' '" + prefix + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (int page = 0; page < 2; ++page) {
    Surface rendered;
    ASSERT_TRUE(readPpm(prefix + "-" + std::to_string(page + 1) + ".ppm", &rendered));
    Surface sheet = sheetOf(job.pages()[page], caps);
    ASSERT_EQ(rendered.width(), sheet.width());
    ASSERT_EQ(rendered.height(), sheet.height());
    // Poppler resamples the page image and blends the edge pixels of shapes
    // by up to half a pixel, so compare blocks of 4 x 4 pixels.
    Surface expected = downscale(sheet, 4);
    EXPECT_LT(mismatch(downscale(rendered, 4), expected, 48), 0.04) << "page " << page + 1;
    // The pages differ from each other, so the comparison sees page order.
    if (page == 1) {
      EXPECT_GT(mismatch(downscale(sheetOf(job.pages()[0], caps), 4), expected, 48), 0.05);
    }
  }
}

TEST(PrintJob, ErrorsLeaveThePreviousFileIntact) {
  PrinterCaps caps = makeCaps(50, 50, 72, 72);
  std::string out = scratchDir() + "/kept.pdf";
  {
    std::ofstream(out) << "previous";
  }
  {
    PrintJob job(kPdfPrinterName, caps);
    EXPECT_FALSE(job.startDoc("x", ""));
    EXPECT_NE(job.error().find("output file"), std::string::npos);
    ASSERT_TRUE(job.startDoc("x", out));
    ASSERT_TRUE(job.startPage());
    // Dropped, not written.
  }
  EXPECT_EQ(read_file_text(out), "previous");

  PrintJob missingDir(kPdfPrinterName, caps);
  EXPECT_FALSE(missingDir.startDoc("x", scratchDir() + "/no/such/dir/out.pdf"));
  EXPECT_NE(missingDir.error().find("no/such/dir"), std::string::npos);

  PrintJob empty(kPdfPrinterName, PrinterCaps{});
  EXPECT_FALSE(empty.startDoc("x", out));
  EXPECT_FALSE(empty.endPage());
  EXPECT_FALSE(empty.endDoc());
}

TEST(PrintJob, AWrittenFileHasTheModeOfTheFileItReplacesOrOfTheUmask) {
  // A new file gets the mode the umask gives; a replaced one keeps its own.
  PrinterCaps caps = makeCaps(50, 50, 72, 72);
  const std::string fresh = scratchDir() + "/fresh.pdf", out = scratchDir() + "/replaced.pdf";
  std::remove(fresh.c_str());
  {
    std::ofstream(out) << "previous";
  }
  struct UmaskScope {
    mode_t old = ::umask(022);
    ~UmaskScope() { ::umask(old); }
  } umask_022;
  for (const std::string& path : {fresh, out}) {
    if (path == out) ::chmod(out.c_str(), 0640);
    PrintJob job(kPdfPrinterName, caps);
    ASSERT_TRUE(job.startDoc("x", path));
    ASSERT_TRUE(job.startPage());
    ASSERT_TRUE(job.endPage());
    ASSERT_TRUE(job.endDoc()) << job.error();
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, path == out ? 0640u : 0644u) << path;
  }
}

// The text drawn on a page is the PDF's text too: pdftotext finds it in
// place, in the order and columns of the page, with its non-ASCII letters.
TEST(PrintJob, TextDrawnOnAPageIsThePdfsText) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  PrintJob job(kPdfPrinterName, makeCaps(100, 60, 150, 150));
  job.setKeepPages(false);
  std::string out = scratchDir() + "/text.pdf";
  ASSERT_TRUE(job.startDoc("Text", out)) << job.error();
  Font font(FontSpec{"Arial", -24});
  ASSERT_TRUE(job.startPage());
  job.dc()->selectFont(&font);
  job.dc()->textOut(20, 20, "Spot 12");
  job.dc()->textOut(300, 20, "Mr \xb5g");  // the cp1252 micro sign
  job.dc()->textOut(20, 80, "caf\xe9");
  // Nothing of it lies inside the clip: no text on the page either.
  job.dc()->setClip(Rect{0, 0, 10, 10});
  job.dc()->textOut(200, 200, "hidden");
  ASSERT_TRUE(job.endPage()) << job.error();
  ASSERT_TRUE(job.startPage());
  ASSERT_TRUE(job.endPage());
  ASSERT_TRUE(job.endDoc()) << job.error();
  EXPECT_TRUE(job.pages().empty());
  EXPECT_EQ(job.pagesEnded(), 2);
  std::string text = scratchDir() + "/text.txt";
  ASSERT_EQ(std::system(("pdftotext -layout -f 1 -l 1 '" + out + "' '" + text + "'").c_str()), 0);
  std::string got = read_file_text(text);
  size_t spot = got.find("Spot 12"), mr = got.find("Mr \xc2\xb5g"), cafe = got.find("caf\xc3\xa9");
  ASSERT_NE(spot, std::string::npos) << got;
  ASSERT_NE(mr, std::string::npos) << got;
  ASSERT_NE(cafe, std::string::npos) << got;
  // One line holds both texts of the first row, the second row comes after.
  EXPECT_EQ(got.find('\n', spot), got.find('\n', mr));
  EXPECT_GT(cafe, mr);
  EXPECT_EQ(got.find("hidden"), std::string::npos);
}

TEST(PrintJob, CupsJobsCarryTheirOptions) {
  PrintJob job("gelvara-no-such-queue", makeCaps(50, 50, 72, 72));
  job.setJobOptions({{"copies", "3"}, {"collate", "true"}});
  ASSERT_EQ(job.jobOptions().size(), 2u);
  EXPECT_EQ(job.jobOptions()[0].second, "3");
  ASSERT_TRUE(job.startDoc("x", ""));
  ASSERT_TRUE(job.startPage());
  EXPECT_FALSE(job.endDoc());  // no such queue, with or without options
}

TEST(PrintJob, AQueueThatDoesNotAnswerFailsNamingThePrinter) {
  // CUPS with no server (as in CI) refuses the job; a real queue of that name
  // is most unlikely.
  PrintJob job("gelvara-no-such-queue", makeCaps(50, 50, 72, 72));
  ASSERT_TRUE(job.startDoc("x", ""));
  ASSERT_TRUE(job.startPage());
  EXPECT_FALSE(job.endDoc());
  EXPECT_NE(job.error().find("gelvara-no-such-queue"), std::string::npos);
}

}  // namespace
