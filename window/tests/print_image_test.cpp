// Images printed on pages: the page pixels against the display transform on
// indexed and RGB pages, at full and at coarse printer resolution, and the
// printed image read back from the PDF through pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/printing.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/images/display_transform.h"
#include "window/images/image_display.h"
#include "window/images/image_panels.h"
#include "window/printing/printing.h"
#include "window/services/image_render_services.h"
#include "window/windows/window_types.h"

namespace {

constexpr int kImgW = 12, kImgH = 8;
constexpr int kCorner = 16;  // page pixels from the drawable's corner to the image's

Wsitem* fakeItem() { return reinterpret_cast<Wsitem*>(uintptr_t(0x7150)); }

struct PrintCase {
  const char* name;
  int kind, dpi, bits;
  int block;  // page pixels a side per image pixel
};

class PrintImage : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    p8_.resize(kImgW * kImgH);
    p16_.resize(kImgW * kImgH);
    for (int i = 0; i < kImgW * kImgH; ++i) {
      p8_[i] = uint8_t((i * 37) % 256);
      p16_[i] = uint16_t(p8_[i] * 200);
    }
    image_.width = kImgW;
    image_.height = kImgH;
    image_render_attach(fakeItem(), &image_);
    holder_ = window(100, 100, 139, 129);
    holder_->current_slot = 0;
    holder_->slots[0].item = fakeItem();
  }
  void TearDown() override {
    image_render_attach(fakeItem(), nullptr);
    WindowTest::TearDown();
  }

  void useBits(int bits) {
    image_.bits = bits;
    image_.pixels = bits == 16 ? static_cast<const void*>(p16_.data()) : p8_.data();
    image_.state.mincon = bits == 16 ? 3000 : 15;
    image_.state.maxcon = bits == 16 ? 45000 : 225;
    image_.state.mSetGamma(bits == 16 ? 0.7 : 1.5);
  }
  uint32_t value(int x, int y) const {
    const size_t i = size_t(y) * kImgW + x;
    return image_.bits == 16 ? p16_[i] : p8_[i];
  }

  // Prints the image on one page with each image pixel a block of page
  // pixels, the image's lower-left corner kCorner pixels inside the page.
  vgc* printPage(plat::PrintJob& job, const PrintCase& c, const std::string& pdf) {
    vgc* g = vgi_new(c.kind);
    EXPECT_EQ(dsp_attach_dc(g, nullptr, job.dc(), false, 0), 0);
    crd_system image;
    image.width = kImgW;
    image.height = kImgH;
    crd_system page;
    page.size_x = page.size_y = 1.0f / c.block;
    // The centre of page pixel 0 lies half a block pixel inside.
    page.origin_x = page.origin_y = -0.5f - (kCorner - 0.5f) / c.block;
    vgi_set_view(g, &image, &page);
    EXPECT_EQ(crd_view_update(&g->view), 0);
    EXPECT_EQ(g->view.visible_window.first.x, kCorner);
    EXPECT_EQ(dsp_start_doc(job.dc(), "image", pdf.c_str()), 0);
    EXPECT_TRUE(dsp_start_page(g));
    const Imgbox all = g->drawable_box;
    EXPECT_EQ(vgi_display_image(holder_, g, &all, false, true), 0);
    EXPECT_TRUE(dsp_end_page(g));
    // The printer image bitmap lives only while the image prints.
    EXPECT_EQ(dsp_printer_dib(), nullptr);
    return g;
  }

  // The colour the transform gives image pixel (x, y) on a page of a kind.
  plat::Rgb expected(int kind, int x, int y) const {
    CTransform t(image_.state, 4);
    const uint8_t l = t.mLevel(value(x, y));
    if (kind == VGC_PRINTER_RGB) return {l, l, l};
    return (*gfx_palette())[vgi_gamma_table(false)[l]];
  }

  std::vector<uint8_t> p8_;
  std::vector<uint16_t> p16_;
  MemoryImage image_;
  Gvrwin* holder_ = nullptr;
};

const plat::Rgb kWhite{255, 255, 255};

TEST_F(PrintImage, PagesShowTheTransformsColoursAtThePrintersResolution) {
  const PrintCase cases[] = {
      {"RGB page, 8-bit image", VGC_PRINTER_RGB, 96, 8, 6},
      {"indexed page, 8-bit image", VGC_PRINTER, 96, 8, 6},
      {"RGB page, 16-bit image", VGC_PRINTER_RGB, 96, 16, 5},
      // Rendered at a quarter of the resolution: blocks of 4 x 4 coarse
      // pixels stretched onto 16 x 16 page pixels.
      {"600 dpi RGB page, 16-bit image", VGC_PRINTER_RGB, 600, 16, 16},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    useBits(c.bits);
    TempDir dir{"window"};
    plat::PrintJob job(plat::kPdfPrinterName, plat::makeCaps(2 * 25.4, 1.5 * 25.4, c.dpi, c.dpi));
    vgc* g = printPage(job, c, dir.path("image.pdf"));
    const plat::Surface& page = job.pages().at(0);
    auto at = [&](int x, int y) {
      return plat::unpackRgb(page.rawPixel(x + g->device->ox, g->device->oy - y));
    };
    int bad = 0;
    for (int iy = 0; iy < kImgH; ++iy)
      for (int ix = 0; ix < kImgW; ++ix) {
        // Every page pixel of the block, its edges included.
        const plat::Rgb want = expected(c.kind, ix, iy);
        for (int j = 0; j < c.block; ++j)
          for (int i = 0; i < c.block; ++i)
            bad += !(at(kCorner + ix * c.block + i, kCorner + iy * c.block + j) == want);
      }
    EXPECT_EQ(bad, 0);
    // Nothing is printed around the image.
    EXPECT_EQ(at(kCorner - 1, kCorner), kWhite);
    EXPECT_EQ(at(kCorner, kCorner - 1), kWhite);
    EXPECT_EQ(at(kCorner + kImgW * c.block, kCorner), kWhite);
    EXPECT_EQ(at(kCorner, kCorner + kImgH * c.block), kWhite);
    job.abortDoc();
    vgi_free(g);
  }
}

TEST_F(PrintImage, APrintedImageComesOutOfThePdfAsTheTransformSays) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  useBits(16);
  const PrintCase c{"RGB page", VGC_PRINTER_RGB, 96, 16, 16};
  TempDir dir{"window"};
  const std::string pdf = dir.path("image.pdf");
  plat::PrintJob job(plat::kPdfPrinterName, plat::makeCaps(4 * 25.4, 3 * 25.4, 96, 96));
  vgc* g = printPage(job, c, pdf);
  ASSERT_TRUE(job.endDoc()) << job.error();
  const std::string out = dir.path("render");
  ASSERT_EQ(std::system(("pdftoppm -r 24 -gray '" + pdf + "' '" + out + "'").c_str()), 0);
  std::string data = read_file_text(out + "-1.pgm");
  int rw = 0, rh = 0, maxval = 0, used = 0;
  ASSERT_EQ(sscanf(data.c_str(), "P5 %d %d %d%n", &rw, &rh, &maxval, &used), 3);
  ASSERT_EQ(rw, 96);
  ASSERT_EQ(rh, 72);
  const auto* pix = reinterpret_cast<const uint8_t*>(data.data() + used + 1);
  // Each image pixel is a block of 4 x 4 rendered pixels. Poppler's
  // resampling may place the page up to one rendered pixel off and blends
  // the block edges, so the best of the pixels around the block's centre
  // counts.
  int bad = 0;
  for (int iy = 0; iy < kImgH; ++iy)
    for (int ix = 0; ix < kImgW; ++ix) {
      const int want = expected(c.kind, ix, iy).r;
      const int px = (kCorner + ix * c.block + c.block / 2 + g->device->ox) / 4;
      const int py = (g->device->oy - (kCorner + iy * c.block + c.block / 2)) / 4;
      int best = 255;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          best = std::min(best, std::abs(int(pix[size_t(py + dy) * rw + px + dx]) - want));
      if (best > 6 && ++bad < 5) ADD_FAILURE() << "image pixel " << ix << "," << iy << " for " << want;
    }
  EXPECT_EQ(bad, 0);
  vgi_free(g);
}

TEST_F(PrintImage, RgbPagesCarryTheLabelInTheirCorner) {
  image_.label = "Gel 7";
  Gvrwin* tile = window(200, 100, 239, 129, 0x1, WT_TILE);
  tile->current_slot = 0;
  tile->slots[0].item = fakeItem();
  for (int kind : {VGC_PRINTER_RGB, VGC_PRINTER}) {
    SCOPED_TRACE(kind);
    TempDir dir{"window"};
    plat::PrintJob job(plat::kPdfPrinterName, plat::makeCaps(2 * 25.4, 1.5 * 25.4, 96, 96));
    vgc* g = vgi_new(kind);
    ASSERT_EQ(dsp_attach_dc(g, nullptr, job.dc(), false, 0), 0);
    ASSERT_EQ(dsp_start_doc(job.dc(), "label", dir.path("label.pdf").c_str()), 0);
    ASSERT_TRUE(dsp_start_page(g));
    EXPECT_EQ(panel_draw_image_label(tile, g), 0);
    ASSERT_TRUE(dsp_end_page(g));
    const plat::Surface& page = job.pages().at(0);
    Imgbox ink{};
    bool any = false;
    for (int y = 0; y < g->pixel_height; ++y)
      for (int x = 0; x < g->pixel_width; ++x) {
        const plat::Rgb p = plat::unpackRgb(page.rawPixel(x + g->device->ox, g->device->oy - y));
        if (p == kWhite) continue;
        if (!any) ink = {{x, y}, {x, y}};
        any = true;
        ink.first.x = std::min(ink.first.x, x);
        ink.first.y = std::min(ink.first.y, y);
        ink.last.x = std::max(ink.last.x, x);
        ink.last.y = std::max(ink.last.y, y);
      }
    if (kind == VGC_PRINTER) {
      // Indexed pages show no label.
      EXPECT_FALSE(any);
    } else {
      ASSERT_TRUE(any);
      // The text starts one digit width in, its baseline one digit width up.
      const int m = g->font.char_width;
      EXPECT_GE(ink.first.x, m);
      EXPECT_LE(ink.first.x, m + 2);
      EXPECT_GE(ink.first.y, m);
      EXPECT_LE(ink.first.y, m + 2);
      EXPECT_LT(ink.last.x, 80);
    }
    job.abortDoc();
    vgi_free(g);
  }
  tile->slots[0].item = nullptr;
}

}  // namespace
