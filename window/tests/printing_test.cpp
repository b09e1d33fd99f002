// Printer pages: page geometry, documents and pages through the window layer,
// the printed page read back through pdftoppm, and print preview.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/printing.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/text.h"
#include "window/printing/printing.h"
#include "window/services/command_services.h"

namespace {

// Checks that pages drawn through a printer vgc land where and as they should, in memory, in the
// written PDF and in the preview. A test attaches a vgc to the context of a print job, starts a
// document and then each page, draws, and reads back pixels through the device origin, because vgc
// coordinates run up and surface rows run down. One picture is drawn for both the printed page and
// the preview so the two can be compared pixel by pixel. The colours, the preview printer factory,
// the command services and the printer image bitmap are shared global state, so tests that install
// their own factory or services take them out again.
const plat::Rgb kWhite{255, 255, 255};

struct GeometryCase {
  const char* name;
  double widthIn, heightIn, offsetIn;
  bool noMargins;
  double margin;  // expected, inches
};

// The expected margin depends on the paper and on the unprintable strip: 0.3 inch leaves the
// label's 0.25 inch margin alone, while 1.2 inches raises it to one whole inch.
TEST(PageGeometry, MarginsFollowPaperWidthAndWholeInchOffsets) {
  const GeometryCase cases[] = {
      {"letter", 8.5, 11, 0, false, 0.75},
      {"4-inch label", 4, 6, 0, false, 0.25},
      {"label with 0.3 inch unprintable", 4, 6, 0.3, false, 0.25},
      {"label with 1.2 inch unprintable", 4, 6, 1.2, false, 1.0},
      {"no margins", 8.5, 11, 0, true, 0},
  };
  const int dpi = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::PrintJob job(plat::kPdfPrinterName,
                       plat::makeCaps(c.widthIn * 25.4, c.heightIn * 25.4, dpi, dpi, c.offsetIn));
    // The box is measured from the corner of the printable area, so the unprintable strip is
    // subtracted. At 100 dpi the 0.3 inch label has m = 25 and off = 30, and its box starts at -5,
    // outside the printable area.
    int off = int(std::lround(c.offsetIn * dpi));
    Imgbox box;
    dsp_device d{};
    dsp_page_geometry(&box, job.dc(), c.noMargins, &d);
    int m = int(std::lround(c.margin * dpi));
    EXPECT_EQ(box.first.x, m - off);
    EXPECT_EQ(box.last.x, int(std::lround((c.widthIn - c.margin) * dpi)) - off);
    EXPECT_EQ(box.first.y, m - off);
    EXPECT_EQ(box.last.y, int(std::lround((c.heightIn - c.margin) * dpi)) - off);
    // The device origin is the lower-left corner of the margin box with y counted down. For the
    // 0.3 inch label oy is 600 - 25 - 30 = 545, the same as box.last.y.
    EXPECT_EQ(d.ox, m - off);
    EXPECT_EQ(d.oy, int(std::lround(c.heightIn * dpi)) - m - off);
  }
  // The box starts out filled, so a zero afterwards shows that the call cleared it when there was
  // no context to measure.
  Imgbox none{{1, 1}, {2, 2}};
  dsp_page_geometry(&none, nullptr, false, nullptr);
  EXPECT_EQ(none.last.x, 0);
  plat::DeviceContext screen;
  dsp_page_geometry(&none, &screen, false, nullptr);
  EXPECT_EQ(none.last.y, 0);
}

// The same picture for the printed page and the preview.
void drawPage(vgc* g) {
  // CWindowRect takes top, left, right, bottom. The red rectangle therefore covers x 20 to 150 and
  // y 40 to 120, which is why the tests look for red at (30, 100) and white at (100, 20).
  CVgc c(g);
  c.mSetColor(TAG_SATUR_RED);
  c.mRect(CWindowRect(120, 20, 150, 40), 1);
  c.mSetColor(TAG_FIXED_BLUE);
  c.mCircle(CWindowPoint(200, 100), 40, 3);
  // A frame along the outermost pixels of the page, so a page shifted or cut by a single pixel
  // shows up; its lower-left corner is the pixel at (0, 0).
  c.mRect(CWindowRect(g->pixel_height - 1, 0, g->pixel_width - 1, 0), 2);
  c.mSetColor(TAG_FIXED_BLACK);
  c.mSetFont(2, 0, 0);
  c.mText(CWindowPoint(30, 160), "Gel 12: 418 spots", 0, 1);
}

// Ties a vgc to the job it prints on. The destructor body frees the vgc while the job member is
// still alive, and this order matters because freeing the vgc can still end a page and the
// document on that job.
struct PrintedPage {
  plat::PrintJob job;
  vgc* g;
  explicit PrintedPage(const plat::PrinterCaps& caps)
      : job(plat::kPdfPrinterName, caps), g(vgi_new(VGC_PRINTER_RGB)) {}
  ~PrintedPage() { vgi_free(g); }
  // The page pixel of vgc (x, y).
  plat::Rgb at(int x, int y) const {
    // Reads the first page of the job, so at least one page must exist; later pages can't be
    // reached from here.
    const plat::Surface& s = job.pages().at(0);
    return plat::unpackRgb(s.rawPixel(x + g->device->ox, g->device->oy - y));
  }
};

class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::resetColors();
    wtest::ensureFonts();
  }
  // A 4 x 3 inch card at screen resolution, so the preview's fonts match.
  plat::PrinterCaps caps_ = plat::makeCaps(4 * 25.4, 3 * 25.4, 96, 96, 0.1);
};

TEST_F(Printing, APrintedPageComesOutAsPdfAsDrawn) {
  TempDir dir{"window"};
  PrintedPage page(caps_);
  ASSERT_EQ(dsp_attach_dc(page.g, nullptr, page.job.dc(), false, 0), 0);
  // The margins take 24 pixels from each side at 96 dpi, so 336 of the 384 columns remain.
  EXPECT_EQ(page.g->device_flags & 1, 1u);
  // 4 inches less two quarter-inch margins; the height also loses a text line.
  EXPECT_EQ(page.g->pixel_width, 96 * 4 - 48);
  EXPECT_LT(page.g->pixel_height, 96 * 3 - 48);
  EXPECT_GT(page.g->pixel_height, 96 * 3 - 48 - 40);
  // The size in inches is that of the whole paper, margins included, unlike the pixel size above.
  auto [w, h] = CVgc(page.g).mPageSizeInches();
  EXPECT_FLOAT_EQ(w, 4);
  EXPECT_FLOAT_EQ(h, 3);
  std::string out = dir.path("page.pdf");
  ASSERT_EQ(dsp_start_doc(page.job.dc(), "Gel 12", out.c_str()), 0);
  EXPECT_FALSE(page.job.inPage());  // pages are started on their own
  ASSERT_TRUE(dsp_start_page(page.g));
  drawPage(page.g);
  EXPECT_TRUE(dsp_end_page(page.g));
  EXPECT_EQ(page.at(30, 100), wtest::tagColor(TAG_SATUR_RED));
  EXPECT_EQ(page.at(200, 100), wtest::tagColor(TAG_FIXED_BLUE));
  EXPECT_EQ(page.at(0, 0), wtest::tagColor(TAG_FIXED_BLUE));
  EXPECT_EQ(page.at(100, 20), kWhite);
  // Releasing the page finishes the document.
  {
    wtest::DebugCapture debug;
    EXPECT_EQ(dsp_end_doc(page.g), 0);
    EXPECT_EQ(debug.text().find("EndDoc failed"), std::string::npos);
  }
  EXPECT_FALSE(page.job.inDoc());
  ASSERT_TRUE(std::ifstream(out).good());

  // The checks on the page in memory and on the file have already run here, so a machine without
  // the tool skips just the rendering part.
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  std::string png = dir.path("page");
  ASSERT_EQ(std::system(("pdftoppm -r 24 -gray '" + out + "' '" + png + "'").c_str()), 0);
  // A grey render at a quarter of the resolution: each pixel against the
  // mean grey of its 4 x 4 block of our page.
  std::string data = read_file_text(png + "-1.pgm");
  int rw = 0, rh = 0, maxval = 0, used = 0;
  // %n stores how many characters were read and doesn't count as a conversion, hence 3 and not 4.
  // One whitespace character follows the maximum value, so the pixels begin at used + 1.
  ASSERT_EQ(sscanf(data.c_str(), "P5 %d %d %d%n", &rw, &rh, &maxval, &used), 3);
  ASSERT_EQ(rw, caps_.physicalWidth / 4);
  ASSERT_EQ(rh, caps_.physicalHeight / 4);
  const uint8_t* pix = reinterpret_cast<const uint8_t*>(data.data() + used + 1);
  const plat::Surface& s = page.job.pages()[0];
  // The render shows the whole paper but our surface begins at the printable area, so the offsets
  // are subtracted and anything outside the surface counts as white paper. Grey is weighted per
  // channel: pure red gives 255 * 299 / 1000 = 76.
  auto blockGrey = [&](int x0, int y0) {
    int sum = 0;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        int px = x0 + i - caps_.offsetX, py = y0 + j - caps_.offsetY;
        plat::Rgb c = px >= 0 && py >= 0 && px < s.width() && py < s.height()
                          ? plat::unpackRgb(s.rawPixel(px, py))
                          : kWhite;
        sum += (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
      }
    return sum / 16;
  };
  int bad = 0, dark = 0;
  for (int y = 0; y < rh; ++y)
    for (int x = 0; x < rw; ++x) {
      // Counts the dark blocks of our own page, so that two blank pages can't pass as a match.
      dark += blockGrey(4 * x, 4 * y) < 128;
      // Poppler's resampling may place the page up to two of our pixels off.
      int best = 255;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          best = std::min(best, std::abs(int(pix[y * rw + x]) - blockGrey(4 * x + dx, 4 * y + dy)));
      // A rendered pixel is bad when none of the 25 shifted blocks comes within 32 grey levels. Of
      // the 96 x 72 = 6912 pixels, at most 69 may be bad.
      bad += best > 32;
    }
  EXPECT_GT(dark, 150);
  EXPECT_LT(double(bad) / (rw * rh), 0.01);
}

// A report that releases its page vgc with the last page still open must
// not lose that page nor leave the document unwritten.
TEST_F(Printing, ReleasingThePageEndsTheOpenPageAndTheDocument) {
  TempDir dir{"window"};
  std::string out = dir.path("two.pdf");
  PrintedPage page(caps_);
  ASSERT_EQ(dsp_open_printer(page.g, nullptr, page.job.dc()), 0);
  ASSERT_EQ(dsp_start_doc(page.job.dc(), "two pages", out.c_str()), 0);
  ASSERT_TRUE(dsp_start_page(page.g));
  drawPage(page.g);
  ASSERT_TRUE(dsp_end_page(page.g));
  // This second page is deliberately left open; vgi_free has to end it and then the document.
  ASSERT_TRUE(dsp_start_page(page.g));
  drawPage(page.g);
  vgi_free(page.g);
  // The destructor of PrintedPage frees g again, so it needs a fresh vgc in place of the one
  // already released.
  page.g = vgi_new(VGC_PRINTER_RGB);
  EXPECT_FALSE(page.job.inDoc());
  ASSERT_EQ(page.job.pages().size(), 2u);
  ASSERT_TRUE(std::ifstream(out).good()) << out;

  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  std::string png = dir.path("two");
  ASSERT_EQ(std::system(("pdftoppm -r 12 -gray '" + out + "' '" + png + "'").c_str()), 0);
  EXPECT_TRUE(std::ifstream(png + "-1.pgm").good());
  EXPECT_TRUE(std::ifstream(png + "-2.pgm").good());
  // No third file means that ending the open page added no blank one.
  EXPECT_FALSE(std::ifstream(png + "-3.pgm").good());
}

// The kind of the device context decides, not that of the vgc: a printer vgc on a plain surface is
// refused by both calls and is left without a device.
TEST_F(Printing, OnlyAPrinterContextMakesAPage) {
  wtest::DebugCapture debug;
  plat::Surface surface(plat::PixelFormat::Rgb32, 40, 40);
  plat::DeviceContext plain(&surface);
  vgc* g = vgi_new(VGC_PRINTER_RGB);
  EXPECT_EQ(dsp_attach_dc(g, nullptr, &plain, false, 0), -1);
  EXPECT_EQ(g->device, nullptr);
  EXPECT_EQ(dsp_open_printer(g, nullptr, &plain), -1);
  EXPECT_EQ(g->device, nullptr);
  vgi_free(g);
}

TEST_F(Printing, PagesAndDocumentsRefuseWhatTheyCannotDo) {
  wtest::DebugCapture debug;
  EXPECT_EQ(dsp_start_doc(nullptr, "x", nullptr), -1);
  PrintedPage page(caps_);
  ASSERT_EQ(dsp_attach_dc(page.g, nullptr, page.job.dc(), true, 0), 0);
  EXPECT_EQ(dsp_start_doc(page.job.dc(), nullptr, nullptr), -1);
  EXPECT_NE(debug.text().find("StartDoc failed: "), std::string::npos);
  // No page has been started, so ending one fails and is logged.
  EXPECT_FALSE(dsp_end_page(page.g));
  EXPECT_NE(debug.text().find("EndPage failed: "), std::string::npos);
  EXPECT_FALSE(dsp_start_page(page.g));  // no document
  EXPECT_NE(debug.text().find("StartPage failed: "), std::string::npos);
  // Searching from the EndPage message onwards shows that the failed page start did not try to
  // start a document by itself.
  EXPECT_EQ(debug.text().find("StartDoc failed: ", debug.text().find("EndPage")), std::string::npos);
  // With no vgc, or one that belongs to a window, there is no page to end and the call reports
  // success.
  EXPECT_TRUE(dsp_end_page(nullptr));
  wtest::Canvas window(20, 20);
  EXPECT_TRUE(dsp_end_page(window.g));
}

// A printer of the reports' kind, drawing into the preview page.
struct FakePrinter : PreviewPrinter {
  // Static because the previewer gets its printer from the factory and the test never holds the
  // object. The size is set before a preview begins, and the count of ended jobs can be read after
  // the printer is gone.
  static inline int width = 0, height = 0, jobs = 0, ends = 0;
  vgc* page = nullptr;
  void mGetPrintableArea(vgc*, int* w, int* h) override { *w = width, *h = height; }
  void mBeginWindowJob(vgc* p) override { page = p, ++jobs; }
  void mGetScreenScale(float* x, float* y) override { *x = 0.5f, *y = 0.25f; }
  void mEndJob() override { page = nullptr, ++ends; }
  vgc* mVgc() override { return page; }
};

struct Alerts : CommandServices {
  std::vector<std::string> seen;
  void mAlert(int, const char* m, const char* d, Gvrwin*) override {
    seen.push_back(std::string(m) + " / " + d);
  }
};

// Replaces the decision on the screen scales, so a test can choose whether drawing is directed to
// the preview page or stays in the window.
struct Previewer : CPrintPreviewer {
  bool accept = true;
  bool mAcceptScales(float, float) override { return accept; }
};

TEST_F(Printing, PreviewShowsThePrintedPage) {
  PrintedPage printed(caps_);
  ASSERT_EQ(dsp_attach_dc(printed.g, nullptr, printed.job.dc(), false, 0), 0);
  // A path that can't be created makes the start fail, yet the same job accepts the next document.
  ASSERT_EQ(dsp_start_doc(printed.job.dc(), "p", "/dev/null/never"), -1);
  // The PDF file itself is the other test's; pages here stay in memory.
  TempDir dir{"window"};
  ASSERT_EQ(dsp_start_doc(printed.job.dc(), "p", dir.path("p.pdf").c_str()), 0);
  ASSERT_TRUE(dsp_start_page(printed.g));
  drawPage(printed.g);
  ASSERT_TRUE(dsp_end_page(printed.g));

  dsp_set_preview_printer_factory([]() -> PreviewPrinter* { return new FakePrinter; });
  // The printer reports the last pixel index, not the count: a page 336 pixels wide is given as
  // 335, and the preview page must come out 336 wide again.
  FakePrinter::width = printed.g->pixel_width - 1;
  FakePrinter::height = printed.g->pixel_height - 1;
  wtest::Canvas window(50, 50, plat::PixelFormat::Rgb32, VGC_WINDOW_RGB);
  {
    Previewer preview;
    vgc* page = preview.mBeginPreview(window.g);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(preview.mTargetVgc(window.g), page);
    preview.accept = false;
    EXPECT_EQ(preview.mTargetVgc(window.g), window.g);
    ASSERT_EQ(page->pixel_width, printed.g->pixel_width);
    ASSERT_EQ(page->pixel_height, printed.g->pixel_height);
    vgi_clear(page, TAG_FIXED_WHITE);
    drawPage(page);
    const plat::Surface& s = *page->device->bitmap->surface;
    int differ = 0;
    for (int y = 0; y < page->pixel_height; ++y)
      for (int x = 0; x < page->pixel_width; ++x)
        differ += !(s.pixel(x, page->pixel_height - 1 - y, *gfx_palette()) == printed.at(x, y));
    EXPECT_EQ(differ, 0);

    // A second preview ends the first one first.
    int ends = FakePrinter::ends;
    ASSERT_NE(preview.mBeginPreview(window.g), nullptr);
    EXPECT_EQ(FakePrinter::ends, ends + 1);
    preview.mEndPreview();
    EXPECT_EQ(preview.mPreviewVgc()->kind, VGC_IDLE);
    // Ending a preview that has already ended does nothing: the count stays at two, one from the
    // replaced preview and one from the explicit end.
    preview.mEndPreview();
    EXPECT_EQ(FakePrinter::ends, ends + 2);
  }
  dsp_set_preview_printer_factory(nullptr);
  // The temporary folder goes out of scope before printed does, so a document still open here
  // would be finished by vgi_free after its folder's lifetime.
  printed.job.abortDoc();
}

TEST_F(Printing, PreviewWithoutAPrinterSaysSoAndStaysIdle) {
  Alerts alerts;
  app_set_commands(&alerts);
  // A printer without printable width is treated like no printer at all, so both rounds must end
  // with the same idle preview.
  FakePrinter::width = 0;
  wtest::Canvas window(50, 50, plat::PixelFormat::Rgb32, VGC_WINDOW_RGB);
  for (bool withFactory : {false, true}) {
    dsp_set_preview_printer_factory(
        withFactory ? PreviewPrinterFactory([]() -> PreviewPrinter* { return new FakePrinter; })
                    : nullptr);
    Previewer preview;
    EXPECT_EQ(preview.mBeginPreview(window.g), nullptr);
    EXPECT_EQ(preview.mPreviewVgc()->kind, VGC_IDLE);
    EXPECT_EQ(preview.mTargetVgc(window.g), window.g);
    EXPECT_FALSE(preview.mShowPreview());
  }
  // The alerts object is local, so the global pointer to it must be cleared before the test
  // returns.
  app_set_commands(nullptr);
  dsp_set_preview_printer_factory(nullptr);
  ASSERT_EQ(alerts.seen.size(), 2u);
  EXPECT_EQ(alerts.seen[0],
            "There Is No Printer Available / Make Sure A Printer Has Been Installed");
}

TEST_F(Printing, ThePrinterImageBitmapFollowsThePageKind) {
  wtest::Canvas window(10, 10);
  // A window vgc gets no printer bitmap, even when a valid size is asked for.
  EXPECT_FALSE(dsp_prepare_dib(window.g, 16));
  EXPECT_EQ(dsp_printer_dib(), nullptr);
  PrintedPage rgb(caps_);
  ASSERT_EQ(dsp_attach_dc(rgb.g, nullptr, rgb.job.dc(), false, 0), 0);
  ASSERT_TRUE(dsp_prepare_dib(rgb.g, 3));
  EXPECT_EQ(dsp_printer_dib()->bits_per_pixel, 32);
  EXPECT_EQ(dsp_printer_dib()->pixels_per_metre_x, 4000);
  // Rows swap end for end; the middle row of an odd count stays.
  uint8_t* px = dsp_printer_dib()->pixels;
  // Marks the first byte of each row: three pixels of four bytes make rows of 12 bytes.
  for (int row = 0; row < 3; ++row) px[row * 12] = uint8_t(row + 1);
  dsp_flip_rows(px, 3);
  EXPECT_EQ(px[0], 3);
  EXPECT_EQ(px[12], 2);
  EXPECT_EQ(px[24], 1);

  vgc* indexed = vgi_new(VGC_PRINTER);
  // Preparing for another page kind replaces the bitmap, so pointers into the old one, such as px,
  // must not be used after this. The vgc has no device here; its kind is enough.
  ASSERT_TRUE(dsp_prepare_dib(indexed, 5));
  dsp_print_dib* d = dsp_printer_dib();
  EXPECT_EQ(d->bits_per_pixel, 8);
  EXPECT_EQ(d->size_image, 8u * 5);  // rows padded to four bytes
  const plat::Rgb& c = (*gfx_palette())[TAG_SATUR_RED];
  // Colour table entries are stored blue first, with red at index 2.
  EXPECT_EQ(d->colors[TAG_SATUR_RED][0], c.b);
  EXPECT_EQ(d->colors[TAG_SATUR_RED][2], c.r);
  // Padded rows swap whole: row 1 starts eight bytes in, not five.
  d->pixels[0] = 1;
  d->pixels[8] = 2;
  dsp_flip_rows(d->pixels, 2);
  EXPECT_EQ(d->pixels[0], 2);
  EXPECT_EQ(d->pixels[8], 1);
  // Frees the bitmap along with its palette, so the getter returns null again.
  dsp_free_dib_palette();
  EXPECT_EQ(dsp_printer_dib(), nullptr);
  vgi_free(indexed);
}

// A resolution of 600 by 300 dpi keeps the factor 1, because both axes have to reach 600 before
// the factor becomes 4.
TEST_F(Printing, ImagesPrintCoarselyOnlyFromSixHundredDpiInBothAxes) {
  struct Case {
    int dpi_x, dpi_y, factor;
  } cases[] = {{600, 600, 4}, {600, 300, 1}, {300, 300, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi_x * 1000 + c.dpi_y);
    wtest::Canvas page(402, 302);
    page.g->device->dpi_x = c.dpi_x;
    page.g->device->dpi_y = c.dpi_y;
    crd_system image;
    image.width = 100, image.height = 100;
    vgi_set_view(page.g, &image, nullptr);
    crd_view view{};
    Imgbox source;
    EXPECT_FALSE(dsp_print_view(&view, page.g, {{0, 0}, {401, 301}}, &source));
    // The coarse size is rounded up so the last partial pixel is still covered: 402 becomes 405 /
    // 4 = 101 and 302 becomes 305 / 4 = 76.
    EXPECT_EQ(view.window.width, (402 + c.factor - 1) / c.factor);
    EXPECT_EQ(view.window.height, (302 + c.factor - 1) / c.factor);
    // Each coarse pixel spans four times as much of the image, so the picture keeps its size on
    // the page.
    EXPECT_FLOAT_EQ(view.window.size_x, c.factor * page.g->view.window.size_x);
    EXPECT_EQ(source.first.x, 0);
    // The image of 100 pixels covers a quarter as many coarse pixels.
    EXPECT_EQ(source.last.x, 100 / c.factor - 1);
    EXPECT_EQ(source.last.x, view.visible_window.last.x);
    // The view is a local of each round and its tables are not freed with it, so they are released
    // here.
    crd_view_free_tables(&view);
  }
}

}  // namespace
