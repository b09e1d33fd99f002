/*
 * Lays out printer pages, drives the print job, runs the print preview and prints images through
 * an intermediate bitmap. dsp_attach_dc binds a printer context and sizes its drawable from
 * dsp_page_geometry; the document and page calls then go to the job behind that context. Images
 * need dsp_prepare_dib first, which allocates the one shared bitmap; printImage formats into it,
 * flips and packs the rows and stretches the result onto the page. The preview instead draws into
 * an offscreen bitmap, through a printer made by the registered factory.
 */
#include "window/printing/printing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/debug_log.h"
#include "platform/printing.h"
#include "window/graphics/color_table.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/images/display_transform.h"
#include "window/images/image_display.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"

namespace {

// Printing's state: the factory of preview printers a later subsystem
// registers, and the printer image bitmap of the image being printed.
struct PrintingState {
  PreviewPrinterFactory printer_factory = nullptr;
  // Owned here together with its pixels; dsp_free_dib_palette releases both.
  dsp_print_dib* print_dib = nullptr;
};
PrintingState g_printing;

int roundi(double v) { return int(std::lround(v)); }

}  // namespace

// Gives the area inside the margins in device pixels, counted from the corner of the printable
// area, hence the offsets taken off each edge. For paper 5100 pixels wide at 600 dpi with an
// offset of 100, the margin of 0.75 inch gives 450 - 100 = 350 to 4650 - 100 = 4550. A context
// that is not a printer, or has no resolution, leaves the box zero and the device untouched.
void dsp_page_geometry(Imgbox* out, plat::DeviceContext* dc, bool no_margins, dsp_device* device) {
  *out = {};
  plat::PrintJob* job = plat::printJobOf(dc);
  if (!dc || !job) return;
  const plat::PrinterCaps& c = job->caps();
  if (c.dpiX <= 0 || c.dpiY <= 0) return;
  double width = double(c.physicalWidth) / c.dpiX;
  double height = double(c.physicalHeight) / c.dpiY;
  double mx = 0, my = 0;
  if (!no_margins) {
    // The width alone decides the margin for both directions: paper narrower than 6 inches gets a
    // quarter inch.
    double m = width < 6 ? 0.25 : 0.75;
    // Offsets count only in whole inches, so a printer's usual unprintable
    // strip leaves the margins as they are.
    mx = std::max(m, double(c.offsetX / c.dpiX));
    // An integer division: an offset of 100 at 600 dpi counts as 0, one of 700 as a full inch.
    my = std::max(m, double(c.offsetY / c.dpiY));
  }
  out->first.x = roundi(mx * c.dpiX) - c.offsetX;
  out->last.x = roundi((width - mx) * c.dpiX) - c.offsetX;
  out->first.y = roundi(my * c.dpiY) - c.offsetY;
  out->last.y = roundi((height - my) * c.dpiY) - c.offsetY;
  if (device) {
    device->ox = roundi(mx * c.dpiX) - c.offsetX;
    // The origin goes to the bottom margin, where the drawable's y up starts: 6600 - 450 - 100 =
    // 6050, the same as last.y of the box.
    device->oy = c.physicalHeight - roundi(my * c.dpiY) - c.offsetY;
  }
}

// Returns 0 on success and -1 on failure; a null context hands the work to
// dsp_open_printer_default. The context is checked as a printer before anything is attached, so a
// refusal there leaves g as it was.
int dsp_attach_dc(vgc* g, gfxwin* window, plat::DeviceContext* dc, bool no_margins,
                  float font_size) {
  if (!g) return -1;
  if (!dc) return dsp_open_printer_default(g, window);
  // Only a printer reports the capabilities a page is laid out by; any
  // other context would give a page of no size.
  plat::PrintJob* job = plat::printJobOf(dc);
  if (!job || job->caps().dpiX <= 0 || job->caps().dpiY <= 0) {
    dbg_printf("dsp_attach_dc: the device context is not a printer.\n");
    return -1;
  }
  if (dsp_attatch(g, window, dc, nullptr) != 0) return -1;
  dsp_device* d = g->device;
  g->window = window;
  const plat::PrinterCaps caps = job->caps();
  // Two colours mean a black and white printer; any other count is treated as colour.
  if (caps.colors == 2)
    g->device_flags &= ~VGC_DEVICE_COLOR;
  else
    g->device_flags |= VGC_DEVICE_COLOR;
  d->dpi_x = caps.dpiX;
  d->dpi_y = caps.dpiY;
  Imgbox box;
  dsp_page_geometry(&box, dc, no_margins, d);
  int w = box.last.x - box.first.x, h = box.last.y - box.first.y;
  vgi_set_pixel_size(g, w, h);
  dc->setClip(std::nullopt);
  // The font is selected on the full page because its line height is needed for the final size: a
  // height of 5500 with spacing 100 and descent 20 leaves 5380. That is why the pixel size is set
  // twice.
  gfx_select_font(g, 2, 0, font_size);
  // One line of text at the foot of the page stays outside the drawable.
  h -= g->font.line_spacing + g->font.descent;
  vgi_set_pixel_size(g, w, h);
  if (caps.horzRes > 0 && caps.vertRes > 0) {
    // The page size is kept in tenths of a millimetre, scaled from the printer's full area to the
    // drawable: 200 mm over 4800 pixels gives 2000 / 4800 * 4200 = 1750 for a drawable 4200 wide.
    g->page_width = float(caps.horzSizeMm) * 10.0f / caps.horzRes * w;
    g->page_height = float(caps.vertSizeMm) * 10.0f / caps.vertRes * h;
  }
  dc->setTextAlign(plat::TextAlign::Baseline);
  dsp_resize(g);
  // font_size served only to measure the line at the foot; the page starts with the font that size
  // 0 selects.
  gfx_select_font(g, 2, 0, 0);
  return 0;
}

// Returns -1 when the context has no print job or the job refuses to start; the job's own message
// goes to the log.
int dsp_start_doc(plat::DeviceContext* dc, const char* name, const char* output) {
  plat::PrintJob* job = plat::printJobOf(dc);
  if (!dc || !job) return -1;
  if (!job->startDoc(name ? name : "", output ? output : "")) {
    dbg_printf("StartDoc failed: %s\n", job->error().c_str());
    return -1;
  }
  return 0;
}

// Guards the page calls, which reach the context through the device.
static bool isPrinterPage(const vgc* g) {
  return g && (g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB) && g->device;
}

bool dsp_start_page(vgc* g) {
  if (!isPrinterPage(g)) return false;
  plat::PrintJob* job = plat::printJobOf(g->device->dc);
  if (!job || !job->startPage()) {
    dbg_printf("StartPage failed: %s\n", job ? job->error().c_str() : "not a printer");
    return false;
  }
  return true;
}

bool dsp_end_page(vgc* g) {
  // Anything but a printer page counts as ended, whereas dsp_start_page refuses it, so a caller
  // cannot take true here as proof that a page was open.
  if (!isPrinterPage(g)) return true;
  plat::PrintJob* job = plat::printJobOf(g->device->dc);
  if (!job || !job->endPage()) {
    dbg_printf("EndPage failed: %s\n", job ? job->error().c_str() : "not a printer");
    return false;
  }
  return true;
}

// Measures the whole sheet, not the printable area. A direction without a resolution stays 0, and
// so do both when there is no print job; the two pointers must not be null.
void dsp_page_size_inches(const vgc* g, float* width, float* height) {
  *width = *height = 0;
  plat::PrintJob* job = g && g->device ? plat::printJobOf(g->device->dc) : nullptr;
  if (!job) return;
  const plat::PrinterCaps& c = job->caps();
  if (c.dpiX > 0) *width = float(c.physicalWidth) / c.dpiX;
  if (c.dpiY > 0) *height = float(c.physicalHeight) / c.dpiY;
}

// Reaches only previewers built afterwards, as the constructor calls the factory once.
void dsp_set_preview_printer_factory(PreviewPrinterFactory factory) { g_printing.printer_factory = factory; }

// ---- preview ----

CVirtualPrintPreviewer::~CVirtualPrintPreviewer() = default;

CVirtualWinPrintPreviewer::CVirtualWinPrintPreviewer() {
  vgi_init(&m_page, VGC_IDLE);
  // Without a factory the printer stays null, and mBeginPreview then reports that there is none.
  m_printer = g_printing.printer_factory ? g_printing.printer_factory() : nullptr;
}

CVirtualWinPrintPreviewer::~CVirtualWinPrintPreviewer() {
  // Comes before the printer is deleted, because ending the preview still calls it.
  mEndPreview();
  delete m_printer;
  // mEndPreview returns early when no preview is active, so the tables are released here too.
  crd_view_free_tables(&m_page.view);
}

// Prepares an offscreen page of the printer's size and returns the context to draw on, which is
// the printer's and not m_page itself. On null nothing is left running: the bitmap is freed and
// m_window cleared.
vgc* CVirtualWinPrintPreviewer::mBeginPreview(vgc* window_gc) {
  mEndPreview();
  if (!window_gc) return nullptr;
  m_window = window_gc;
  int width = 0, height = 0;
  if (m_printer) m_printer->mGetPrintableArea(window_gc, &width, &height);
  // Both sizes stay 0 without a printer, so past this test m_printer is known to be set.
  if (width == 0 || height == 0) {
    app_commands().mAlert(ALERT_ERROR, "There Is No Printer Available",
                          "Make Sure A Printer Has Been Installed", nullptr);
    m_window = nullptr;
    return nullptr;
  }
  // One more pixel each way, so that the printable size itself is still a valid coordinate: 4800
  // needs 0..4800, which is 4801 pixels.
  dsp_bitmap* dib = dsp_new_dib(window_gc, width + 1, height + 1);
  if (!dib) {
    app_commands().mAlert(ALERT_ERROR, "Insufficient Memory To Create Print Preview",
                          "Try allocating more memory to the application.", nullptr);
    m_window = nullptr;
    return nullptr;
  }
  vgi_init(&m_page, VGC_BITMAP);
  m_page.pixel_width = width + 1;
  m_page.pixel_height = height + 1;
  if (dsp_attatch(&m_page, nullptr, nullptr, dib) != 0) {
    dsp_free_bitmap(dib);
    vgi_init(&m_page, VGC_IDLE);
    m_window = nullptr;
    return nullptr;
  }
  vgi_set_pixel_size(&m_page, width + 1, height + 1);
  vgi_set_clip(&m_page, &m_page.drawable_box);
  m_printer->mBeginWindowJob(&m_page);
  m_printer->mGetScreenScale(&m_scale_x, &m_scale_y);
  // Set last, once nothing can fail any more; mEndPreview puts it back to 0.
  m_mark = 1;
  return m_printer->mVgc();
}

void CVirtualWinPrintPreviewer::mEndPreview() {
  if (!mActive()) return;
  // The job was begun on m_page, so it has to end while that page still exists.
  if (m_printer) m_printer->mEndJob();
  // Fetched before dsp_end_doc, since the device is not relied on after it; the bitmap is ours to
  // free.
  dsp_bitmap* dib = m_page.device ? m_page.device->bitmap : nullptr;
  dsp_end_doc(&m_page);
  if (dib) dsp_free_bitmap(dib);
  crd_view_free_tables(&m_page.view);
  vgi_init(&m_page, VGC_IDLE);
  m_scale_x = m_scale_y = 1.0f;
  m_window = nullptr;
  m_mark = 0;
}

CPrintPreviewer::CPrintPreviewer() : m_impl(new CVirtualWinPrintPreviewer) {}
CPrintPreviewer::~CPrintPreviewer() { delete m_impl; }

vgc* CPrintPreviewer::mBeginPreview(vgc* window_gc) {
  if (!m_impl) return nullptr;
  vgc* g = m_impl->mBeginPreview(window_gc);
  if (!g) m_impl->mEndPreview();
  return g;
}

void CPrintPreviewer::mEndPreview() {
  if (m_impl) m_impl->mEndPreview();
}

// Sends drawing meant for g to the preview page, but only while a preview is active and
// mAcceptScales agrees to its scales. Otherwise g comes back unchanged.
vgc* CPrintPreviewer::mTargetVgc(vgc* g) {
  if (m_impl && m_impl->mActive() && mAcceptScales(m_impl->m_scale_x, m_impl->m_scale_y))
    return &m_impl->m_page;
  return g;
}

bool CPrintPreviewer::mShowPreview() {
  return m_impl && m_impl->mActive() ? mDrawPreview(m_impl->m_window) : false;
}

vgc* CPrintPreviewer::mPreviewVgc() { return m_impl ? &m_impl->m_page : nullptr; }
PreviewPrinter* CPrintPreviewer::mPrinter() { return m_impl ? m_impl->m_printer : nullptr; }

// ---- the printer image bitmap ----

dsp_print_dib* dsp_printer_dib() { return g_printing.print_dib; }

void dsp_printing_reset() {
  // Must come before the reset, which would drop the pointer without freeing the bitmap.
  dsp_free_dib_palette();
  reset_module_state(g_printing);
}

void dsp_free_dib_palette() {
  if (!g_printing.print_dib) return;
  delete[] g_printing.print_dib->pixels;
  delete g_printing.print_dib;
  g_printing.print_dib = nullptr;
}

// Replaces the shared bitmap by a zeroed square one, 8 bits deep for VGC_PRINTER and 32 for
// VGC_PRINTER_RGB. The old one is freed before the arguments are checked, so after a false return
// there is no bitmap at all.
bool dsp_prepare_dib(vgc* g, int side) {
  dsp_free_dib_palette();
  if (!g || (g->kind != VGC_PRINTER && g->kind != VGC_PRINTER_RGB) || side <= 0) return false;
  auto* d = new dsp_print_dib{};
  d->width = d->height = side;
  d->bits_per_pixel = g->kind == VGC_PRINTER ? 8 : 32;
  // Rows are rounded up to four bytes: a side of 101 takes 104 bytes at 8 bits and 404 at 32.
  int stride = (side * d->bits_per_pixel / 8 + 3) & ~3;
  d->size_image = uint32_t(stride) * uint32_t(side);
  d->pixels_per_metre_x = d->pixels_per_metre_y = 4000;
  if (g->kind == VGC_PRINTER) {
    const plat::Palette& pal = gfx_palette() ? *gfx_palette() : plat::defaultPalette();
    for (int i = 0; i < 256; ++i) {
      // Entries are stored blue, green, red; dibSurface reads them back in that order.
      d->colors[i][0] = pal[i].b;
      d->colors[i][1] = pal[i].g;
      d->colors[i][2] = pal[i].r;
      d->colors[i][3] = 0;
    }
  }
  // The nothrow form turns a lack of memory into a false return instead of an exception.
  d->pixels = new (std::nothrow) uint8_t[d->size_image]();
  if (!d->pixels) {
    delete d;
    return false;
  }
  g_printing.print_dib = d;
  return true;
}

// Swaps rows from both ends towards the middle; with 5 rows, 0 and 4 then 1 and 3 change places
// and row 2 stays. The row length comes from the shared bitmap's present depth, so pixels must be
// laid out like it.
void dsp_flip_rows(uint8_t* pixels, int rows) {
  if (!pixels || !g_printing.print_dib || rows < 2) return;
  // Rows keep their padding to four bytes, so an 8-bit bitmap of a side
  // that is no multiple of four still swaps whole rows.
  size_t length = (size_t(g_printing.print_dib->bits_per_pixel / 8) * size_t(g_printing.print_dib->width) + 3) & ~size_t(3);
  std::vector<uint8_t> swap(length);
  for (int i = 0; i < rows / 2; ++i) {
    uint8_t* a = pixels + size_t(i) * length;
    uint8_t* b = pixels + size_t(rows - 1 - i) * length;
    std::memcpy(swap.data(), a, length);
    std::memcpy(a, b, length);
    std::memcpy(b, swap.data(), length);
  }
}

// Builds a view of the page with coarser pixels and finds the part of it that the destination
// covers. The results are in out and source, and the return value is false on every path. The
// caller has to release out's tables with crd_view_free_tables, and g must not be null.
bool dsp_print_view(crd_view* out, vgc* g, const Imgbox& destination, Imgbox* source) {
  const dsp_device* d = g->device;
  // From 600 dpi in both directions, one coarse pixel stands for 4 x 4 page pixels, which keeps
  // the bitmap small; below that the two grids are the same.
  int f = d && d->dpi_x > 599 && d->dpi_y > 599 ? 4 : 1;
  const crd_system& fine = g->view.window;
  crd_system coarse = fine;
  // Rounded up so that the last page pixels are covered: 4801 pixels at f = 4 give 1201.
  coarse.width = (g->pixel_width + f - 1) / f;
  coarse.height = (g->pixel_height + f - 1) / f;
  coarse.reference_x = coarse.reference_y = 0;
  coarse.size_x = f * fine.size_x;
  coarse.size_y = f * fine.size_y;
  // A coarse pixel's centre lies in the middle of the f fine pixels it covers.
  coarse.origin_x = crd_pixel_to_real_x(0, fine) + (f - 1) * fine.size_x / 2;
  coarse.origin_y = crd_pixel_to_real_y(0, fine) + (f - 1) * fine.size_y / 2;
  // Needs the final sizes and origin, so it follows the assignments above and precedes the view
  // setup.
  crd_update_inverse(&coarse);
  crd_view_setup(out, &g->view.image, &coarse);
  Crdbox real;
  crd_box_to_real(&real, destination, fine);
  // The destination goes through real coordinates from the fine grid to the coarse one. Clipping
  // to the visible window below can leave last before first, which printImage takes as nothing to
  // print.
  crd_real_to_box(real, source, coarse);
  const Imgbox& v = out->visible_window;
  source->first.x = std::max(source->first.x, v.first.x);
  source->first.y = std::max(source->first.y, v.first.y);
  source->last.x = std::min(source->last.x, v.last.x);
  source->last.y = std::min(source->last.y, v.last.y);
  return false;
}

// ---- printed images ----

namespace {

struct DibTarget {
  dsp_print_dib* dib;
  int first_y;
  size_t stride;
  // Handed to the formatters to find the memory for a row. Row first_y lands at the start of the
  // pixels, so with first_y 50, y 52 is the third row.
  static uint8_t* at(void* user, int y) {
    auto* t = static_cast<DibTarget*>(user);
    // Bottom-up, as device-independent bitmaps keep their rows.
    return t->dib->pixels + size_t(y - t->first_y) * t->stride;
  }
};

// Three bytes a pixel, rows padded to four bytes, in place.
void packTo24(dsp_print_dib* d, int rows) {
  const size_t from = size_t(d->width) * 4;
  const size_t to = (size_t(d->width) * 3 + 3) & ~size_t(3);
  // Going forwards is what makes this work in place: the target never runs ahead of the source.
  // For a width of 5 the rows shrink from 20 bytes to 16, of which the last one is padding.
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = d->pixels + r * from;
    uint8_t* t = d->pixels + r * to;
    for (int x = 0; x < d->width; ++x) {
      t[3 * x] = s[4 * x];
      t[3 * x + 1] = s[4 * x + 1];
      t[3 * x + 2] = s[4 * x + 2];
    }
    for (size_t p = size_t(d->width) * 3; p < to; ++p) t[p] = 0;
  }
  d->bits_per_pixel = 24;
  d->size_image = uint32_t(to * size_t(d->height));
}

// The part of the bitmap that holds the image, top-down, as a surface the
// page can stretch: the rows were flipped, pixels are 8-bit indices into
// the bitmap's colours or blue, green, red triplets.
plat::Surface dibSurface(const dsp_print_dib* d, int width, int rows, plat::Palette* colors) {
  plat::Surface s(d->bits_per_pixel == 8 ? plat::PixelFormat::Index8 : plat::PixelFormat::Rgb32,
                  width, rows);
  // Steps by the full width of the bitmap, though only the first width pixels of a row are copied.
  // At 24 bits this matches the rows packTo24 leaves.
  const size_t stride = (size_t(d->width) * (d->bits_per_pixel / 8) + 3) & ~size_t(3);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* p = d->pixels + r * stride;
    if (d->bits_per_pixel == 8) {
      std::memcpy(s.row(r), p, size_t(width));
      continue;
    }
    auto* out = reinterpret_cast<uint32_t*>(s.row(r));
    for (int x = 0; x < width; ++x, p += 3) out[x] = plat::packRgb({p[2], p[1], p[0]});
  }
  if (d->bits_per_pixel == 8)
    for (int i = 0; i < 256; ++i) (*colors)[i] = {d->colors[i][2], d->colors[i][1], d->colors[i][0]};
  return s;
}

// Formats the visible part of the image into the shared bitmap and, if draw is set, stretches it
// onto the page. Returns 0 when done or when nothing is visible, and -1 when an argument or the
// bitmap is missing or does not fit.
template <typename Pixel>
int printImage(vgc* g, crd_view* view, const Pixel* pixels, const Imgbox& destination,
               CTransform* t, uint32_t background, int option, bool draw) {
  dsp_print_dib* d = g_printing.print_dib;
  if (!d || !g || !g->device || !view || !pixels || !t) return -1;
  // The transform writes the bitmap's pixels directly, so it must produce 1 byte for the 8-bit
  // bitmap or 4 for the 32-bit one.
  if (t->mBytesPerPixel() != d->bits_per_pixel / 8) return -1;
  crd_view coarse{};
  Imgbox source;
  dsp_print_view(&coarse, g, destination, &source);
  const int width = source.last.x - source.first.x + 1;
  const int rows = source.last.y - source.first.y + 1;
  if (width <= 0 || rows <= 0) {
    crd_view_free_tables(&coarse);
    return 0;
  }
  // The formatters would write past the bitmap's end if the part were larger than its side.
  if (width > d->width || rows > d->height) {
    crd_view_free_tables(&coarse);
    return -1;
  }
  // The coarse view shows the image of the page's view; the pixels are the
  // same image.
  DibTarget target{d, source.first.y,
                   (size_t(d->width) * (d->bits_per_pixel / 8) + 3) & ~size_t(3)};
  if constexpr (sizeof(Pixel) == 1)
    vgi_format_box8(&coarse, pixels, source, t, background, option, &DibTarget::at, &target);
  else
    vgi_format_box16(&coarse, pixels, source, t, background, option, &DibTarget::at, &target);
  crd_view_free_tables(&coarse);
  // Without drawing, the rows stay bottom-up and unpacked, and the caller can get at them through
  // dsp_printer_dib.
  if (!draw) return 0;
  // Has to come before packing, because the flip works with the row length of the present depth.
  dsp_flip_rows(d->pixels, rows);
  const bool wide = d->bits_per_pixel == 32;
  const uint32_t size32 = d->size_image;
  if (wide) packTo24(d, rows);
  plat::Palette colors;
  plat::Surface s = dibSurface(d, width, rows, &colors);
  // Each coarse pixel covers f x f page pixels; the page's drawable clips
  // the last ones.
  const int f = coarse.window.size_x > 0 && g->view.window.size_x > 0
                    ? int(std::lround(coarse.window.size_x / g->view.window.size_x))
                    : 1;
  // Source pixels 10..19 at f = 4 cover page pixels 40..79, the far edge included.
  const Imgbox fine{{source.first.x * f, source.first.y * f},
                    {(source.last.x + 1) * f - 1, (source.last.y + 1) * f - 1}};
  plat::DeviceContext* dc = g->device->dc;
  // Kept so that the page's own clipping is back in force after the stretch.
  const std::optional<plat::Rect> clip = dc->clip();
  dc->setClip(dsp_device_rect(g->device, g->drawable_box));
  dc->stretch(dsp_device_rect(g->device, fine), s, plat::Rect{0, 0, width, rows}, &colors);
  dc->setClip(clip);
  if (wide) {
    // The next image is formatted at 32 bits again, and the depth check above would refuse it if
    // 24 were left here. The buffer still has its full size, as packing only moved bytes within
    // it.
    d->bits_per_pixel = 32;
    d->size_image = size32;
  }
  return 0;
}

}  // namespace

// For images of 8-bit pixels; the pixel type selects vgi_format_box8 at compile time.
int dsp_print_image(vgc* g, crd_view* view, const uint8_t* pixels, const Imgbox& destination,
                    CTransform* transform, uint32_t background, int option, bool draw) {
  return printImage(g, view, pixels, destination, transform, background, option, draw);
}

// The same path for 16-bit pixels, which go through vgi_format_box16.
int dsp_print_imgformat(vgc* g, crd_view* view, const uint16_t* pixels,
                        const Imgbox& destination, CTransform* transform, uint32_t background,
                        int option, bool draw) {
  return printImage(g, view, pixels, destination, transform, background, option, draw);
}
