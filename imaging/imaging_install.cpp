#include "imaging/imaging_install.h"

#include "imaging/display_commands.h"
#include "imaging/display_range.h"
#include "imaging/display_transforms.h"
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
    if (bytes == kBytes8) return flip_vertical_b(static_cast<uint8_t*>(block), width, rows);
    if (bytes == kBytes16) return flip_vertical_s(static_cast<uint16_t*>(block), width, rows);
    return -1;
  }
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
};

ImagingForScans& imaging_for_scans() {
  static ImagingForScans s;
  return s;
}

}  // namespace

void imaging_install_services() {
  ws_set_imaging_services(&imaging_for_scans());
  imaging_install_display_commands();
}
