/*
 * Adapts the workset's imaging interface to the image processing functions. The workset passes
 * untyped blocks with a byte count per value; each block method picks the 16-bit or 8-bit function
 * from that count and hands its result back. The display methods forward their arguments
 * unchanged. One stateless object serves all calls, and the workset reaches it once the installer
 * has registered its address.
 */
#include "imaging/services/workset_imaging.h"

#include "imaging/display_range.h"
#include "imaging/display_transforms.h"
#include "imaging/orientation.h"
#include "imaging/pixel_inversion.h"
#include "imaging/region_statistics.h"
#include "workset/image_histogram.h"
#include "workset/services/scan_services.h"

namespace {

class WorksetImaging : public WsImagingServices {
 public:
  int mReverseRows(void* block, int bytes, int width, int rows) override {
    return bytes == 2 ? flip_vertical_s(static_cast<uint16_t*>(block), width, rows)
                      : flip_vertical_b(static_cast<uint8_t*>(block), width, rows);
  }
  // nxpix columns of nypix values: a quarter turn gives rows of nxpix
  // values in mirrored order, which the mirror of every row puts right.
  int mTransposeColumns(void* block, int bytes, int nxpix, int nypix) override {
    // Both steps work on the same block, so their order matters: the turn reads it as rows of
    // nypix values, the mirror as the nxpix-wide rows the turn left. A failed turn returns -1
    // before the mirror runs.
    if (bytes == 2) {
      auto* p = static_cast<uint16_t*>(block);
      return rotate_90_s(p, nypix, nxpix) != 0 ? -1 : flip_rows_s(p, nxpix, nypix);
    }
    auto* p = static_cast<uint8_t*>(block);
    return rotate_90(p, nypix, nxpix) != 0 ? -1 : flip_rows_b(p, nxpix, nypix);
  }
  int mInvert(void* pixels, int bytes, int width, int height, uint32_t top) override {
    return bytes == 2 ? invert_pixels_s(static_cast<uint16_t*>(pixels), width, height, top)
                      : invert_pixels_b(static_cast<uint8_t*>(pixels), width, height, top);
  }
  bool mRegionStatistics(const void* pixels, int bytes, int width, int height, uint32_t top) override {
    return bytes == 2 ? region_statistics_s(static_cast<const uint16_t*>(pixels), width, height, top)
                      : region_statistics_b(static_cast<const uint8_t*>(pixels), width, height, top);
  }
  uint32_t mTableMask(uint32_t value) override { return transform_table_mask(value); }
  int mSetRange(ImgState* state, int low, int high, int maximum) override {
    return imgstate_set_range(state, low, high, maximum);
  }
  int mAutoRange(ImgState* state, ImageHistogram& histogram, double range_top) override {
    return imgstate_auto_range(state, histogram, range_top);
  }
};

WorksetImaging& workset_imaging() {
  // Built on the first call and kept until the program ends, so the registered pointer stays
  // valid.
  static WorksetImaging s;
  return s;
}

}  // namespace

void imaging_install_services() { ws_set_imaging_services(&workset_imaging()); }
