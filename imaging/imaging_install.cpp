/*
 * Connects the image functions of this folder to the scans. imaging_install_services hands one
 * shared ImagingForScans to the workset, then adds the filter and display commands. Calls through
 * that object end in plain functions: the block operations pick the 8-bit or 16-bit variant from
 * the bytes per pixel, the display ones pass their arguments straight on, and filters and
 * backgrounds go through on_block, which adds the progress and the side the spots lie on. The
 * object holds no data, so calls share nothing through it.
 */
#include "imaging/imaging_install.h"

#include "imaging/background_subtraction.h"
#include "imaging/display_commands.h"
#include "imaging/display_range.h"
#include "imaging/display_transforms.h"
#include "imaging/filter_command_handlers.h"
#include "imaging/image_filters.h"
#include "imaging/imaging_dialogs.h"
#include "imaging/orientation.h"
#include "imaging/pixel_inversion.h"
#include "imaging/region_statistics.h"
#include "workset/scans/image_histogram.h"
#include "workset/services/scan_services.h"

namespace {

// Pixel sizes of the blocks the scans hand over.
constexpr int kBytes8 = 1;
constexpr int kBytes16 = 2;

class ImagingForScans : public WsImagingServices {
 public:
  int mReverseRows(void* block, int bytes, int width, int rows) override {
    // The block arrives untyped, so bytes alone decides how it is read; it must match the real
    // pixel size, or width would cover the wrong stretch of memory.
    if (bytes == kBytes8) return flip_vertical_b(static_cast<uint8_t*>(block), width, rows);
    if (bytes == kBytes16) return flip_vertical_s(static_cast<uint16_t*>(block), width, rows);
    return -1;
  }
  // With nxpix 2 and nypix 3, the columns a b c and d e f lie one after the other. The turn, given
  // nypix as its width, makes d a, e b, f c; mirroring each row makes a d, b e, c f, which are
  // rows of nxpix pixels. If the turn fails, the mirroring is skipped and the block stays as it
  // was.
  int mTransposeColumns(void* block, int bytes, int nxpix, int nypix) override {
    // A quarter turn of the column-wise block followed by mirrored rows is
    // its transpose.
    if (bytes == kBytes8) {
      auto* b = static_cast<uint8_t*>(block);
      return rotate_90(b, nypix, nxpix) == 0 ? flip_rows_b(b, nxpix, nypix) : -1;
    }
    if (bytes == kBytes16) {
      auto* b = static_cast<uint16_t*>(block);
      return rotate_90_s(b, nypix, nxpix) == 0 ? flip_rows_s(b, nxpix, nypix) : -1;
    }
    return -1;
  }
  int mInvert(void* pixels, int bytes, int width, int height, uint32_t top) override {
    if (bytes == kBytes8) return invert_pixels_b(static_cast<uint8_t*>(pixels), width, height, top);
    if (bytes == kBytes16)
      return invert_pixels_s(static_cast<uint16_t*>(pixels), width, height, top);
    return -1;
  }
  bool mRegionStatistics(const void* pixels, int bytes, int width, int height,
                         uint32_t top) override {
    if (bytes == kBytes8)
      return region_statistics_b(static_cast<const uint8_t*>(pixels), width, height, top);
    if (bytes == kBytes16)
      return region_statistics_s(static_cast<const uint16_t*>(pixels), width, height, top);
    // An unsupported pixel size gives the same answer as an image that is not mostly high-valued.
    return false;
  }
  uint32_t mTableMask(uint32_t value) override { return transform_table_mask(value); }
  int mSetRange(ImgState* state, int low, int high, int maximum) override {
    return imgstate_set_range(state, low, high, maximum);
  }
  int mAutoRange(ImgState* state, ImageHistogram& histogram, double range_top) override {
    return imgstate_auto_range(state, histogram, range_top);
  }
  std::unique_ptr<CTransform> mMakeTransform(const ImgState& state, uint32_t range_top,
                                             int kind) override {
    return transform_make(state, range_top, kind);
  }
  std::unique_ptr<CTransform> mMakeRgbTransform(const ImgState& state, uint32_t range_top,
                                                int channel, int option) override {
    return std::make_unique<CRGB24Transform>(state, range_top, channel, option);
  }
  int mApplyFilter(void* pixels, int bytes, int width, int height, uint32_t top, int type,
                   double parameter, const char* progress_text) override {
    return on_block({pixels, bytes, width, height, top}, progress_text,
                    [&](const PixelBlock& b, const PixelProgress& p, bool spots_high) {
                      return apply_image_filter(b, type, parameter, spots_high, p);
                    });
  }
  int mSubtractBackground(void* pixels, int bytes, int width, int height, uint32_t top, int method,
                          int radius, const char* progress_text) override {
    return on_block({pixels, bytes, width, height, top}, progress_text,
                    [&](const PixelBlock& b, const PixelProgress& p, bool spots_high) {
                      return subtract_background(b, method, radius, spots_high, p);
                    });
  }

 private:
  // An operation with progress, told which side of the block's values the
  // spots lie on.
  template <class Operation>
  static int on_block(const PixelBlock& block, const char* progress_text, Operation operation) {
    // Asked before the operation starts, because the operation rewrites the pixels that are judged
    // here.
    const bool spots_high = pixels_spots_high(block);
    // Capturing by reference is enough, as run_pixel_operation calls this before it returns.
    return run_pixel_operation(block, progress_text, [&](const PixelBlock& b, const PixelProgress& p) {
      return operation(b, p, spots_high);
    });
  }
};

// Built at the first call and kept until the program ends, so the pointer given to the workset
// stays valid and nobody has to free it.
ImagingForScans& imaging_for_scans() {
  static ImagingForScans s;
  return s;
}

}  // namespace

void imaging_install_services() {
  ws_set_imaging_services(&imaging_for_scans());
  imaging_install_filter_commands();
  imaging_install_display_commands();
}
