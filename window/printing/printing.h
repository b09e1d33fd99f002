// Printer pages as vgcs: attaching a page to a printer's device context with
// the page geometry of its margins, documents and pages, and print preview
// into an off-screen bitmap in place of the printer.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/graphics/vgc.h"

namespace plat {
class DeviceContext;
}

// The drawable box of a page in printable-area pixels and, with a device
// record, its origin. All zero without a device context.
void dsp_page_geometry(Imgbox* out, plat::DeviceContext* dc, bool no_margins, dsp_device* device);
// -1 for a context that is not a printer's.
int dsp_attach_dc(vgc* g, gfxwin* window, plat::DeviceContext* dc, bool no_margins,
                  float font_size);
// Starts the document; its pages start with dsp_start_page. -1 for a
// context that is not a printer's, or when the document cannot start.
int dsp_start_doc(plat::DeviceContext* dc, const char* name, const char* output);
// Starts a page of a printer vgc: the first after dsp_start_doc, the next
// after dsp_end_page.
bool dsp_start_page(vgc* g);
bool dsp_end_page(vgc* g);

// Paper width and height in inches of the vgc's device.
void dsp_page_size_inches(const vgc* g, float* width, float* height);

// The printer the previewer draws for: the reports' printer classes
// implement it and register a factory; without one there is no printer.
class PreviewPrinter {
 public:
  virtual ~PreviewPrinter() = default;
  // The printable area, in screen pixels, for pages previewed in a window.
  virtual void mGetPrintableArea(vgc* window_gc, int* width, int* height) = 0;
  // The sheet of paper in screen pixels; 0 by 0 when not known.
  virtual void mGetPaperSize(int* width, int* height) { *width = *height = 0; }
  virtual void mBeginWindowJob(vgc* page) = 0;
  virtual void mGetScreenScale(float* x, float* y) = 0;
  virtual void mEndJob() = 0;
  // The vgc the report drawing code draws the page into.
  virtual vgc* mVgc() = 0;
};
using PreviewPrinterFactory = PreviewPrinter* (*)();
void dsp_set_preview_printer_factory(PreviewPrinterFactory factory);

class CVirtualPrintPreviewer {
 public:
  virtual ~CVirtualPrintPreviewer();
  virtual vgc* mBeginPreview(vgc* window_gc) = 0;
  virtual void mEndPreview() = 0;

  vgc m_page{};  // kind 10 while no preview is active
  PreviewPrinter* m_printer = nullptr;
  vgc* m_window = nullptr;
  float m_scale_x = 1.0f, m_scale_y = 1.0f;
};

class CVirtualWinPrintPreviewer : public CVirtualPrintPreviewer {
 public:
  CVirtualWinPrintPreviewer();
  ~CVirtualWinPrintPreviewer() override;
  vgc* mBeginPreview(vgc* window_gc) override;
  void mEndPreview() override;

  bool mActive() const { return m_page.kind == VGC_BITMAP; }
  // The one-byte mark set when a preview begins.
  uint8_t m_mark = 0;
};

class CPrintPreviewer {
 public:
  CPrintPreviewer();
  virtual ~CPrintPreviewer() = 0;
  virtual bool mAcceptScales(float /*x*/, float /*y*/) { return true; }
  virtual bool mDrawPreview(vgc* /*window_gc*/) { return false; }

  vgc* mBeginPreview(vgc* window_gc);
  void mEndPreview();
  vgc* mTargetVgc(vgc* g);
  bool mShowPreview();
  vgc* mPreviewVgc();
  PreviewPrinter* mPrinter();

 protected:
  CVirtualWinPrintPreviewer* m_impl;
};

constexpr int32_t VGC_IDLE = 10;

// The one printer image bitmap used while an image is printed: a square
// device-independent bitmap, 8-bit with the logical palette's colours as
// blue-green-red quads for indexed pages, 32-bit for RGB pages.
struct dsp_print_dib {
  int32_t width, height, bits_per_pixel;
  uint32_t size_image;
  int32_t pixels_per_metre_x, pixels_per_metre_y;
  uint8_t colors[256][4];
  uint8_t* pixels;
};
bool dsp_prepare_dib(vgc* g, int side);
void dsp_free_dib_palette();
// The current printer image bitmap, or null.
dsp_print_dib* dsp_printer_dib();
// Back to the state before start-up: no bitmap, no preview-printer factory.
void dsp_printing_reset();
// Swaps row i with row rows - 1 - i of the printer image bitmap's rows
// (each padded to four bytes, as the bitmap keeps them).
void dsp_flip_rows(uint8_t* pixels, int rows);
// A view with the vgc's image system and a window system coarser by 4 on
// printers of 600 dpi and more, so that images are rendered at a sensible
// resolution; the destination box in that coarse grid. Returns false.
bool dsp_print_view(crd_view* out, vgc* g, const Imgbox& destination, Imgbox* source);

class CTransform;
// Prints the destination box (page pixels) of an 8-bit (dsp_print_image)
// or 16-bit (dsp_print_imgformat) image: its rows are formatted through the
// coarse view of dsp_print_view into the printer image bitmap and, with
// draw set, stretched onto the page. background and option are those of
// the row formatting. 0; -1 without a printer image bitmap or when the box
// does not fit it.
int dsp_print_image(vgc* g, crd_view* view, const uint8_t* pixels, const Imgbox& destination,
                    CTransform* transform, uint32_t background, int option, bool draw);
int dsp_print_imgformat(vgc* g, crd_view* view, const uint16_t* pixels,
                        const Imgbox& destination, CTransform* transform, uint32_t background,
                        int option, bool draw);
