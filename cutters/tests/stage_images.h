// The pixels of the cutters' stage images, read out of their workset items
// for the tests to compare.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cutters/spot_cutter_calibration.h"
#include "foundation/coordinates.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace cutter_test {

// The smallest pool the large memory manager accepts, and the time that
// passes between the test's inputs while the camera exposes.
constexpr std::size_t kImagePool = 104857600;
constexpr int kClockSteps = 20000;
constexpr uint32_t kClockStepMs = 20;

struct Image {
  int width = 0, height = 0;
  std::vector<int> pixels;
  int at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

inline Image read_item(Wsitem* item) {
  ImageAccess access(item);
  Image image;
  image.width = int(access.mPixelCounts().m_width);
  image.height = int(access.mPixelCounts().m_height);
  access.mClaimBuffer(ACCESS_READ);
  for (int y = 0; y < image.height; ++y) {
    const auto* row = static_cast<const uint16_t*>(access.mRow(y));
    image.pixels.insert(image.pixels.end(), row, row + image.width);
  }
  access.mReleaseBuffer(false);
  return image;
}

// A 2 x 2 lens grid over a width x height image that moves everything
// shift pixels to the right (0: nothing).
inline void set_shift_lens_grid(SpotCutterCalibrationRecord& record, int width, int height, int shift) {
  record.m_lensGridRows = record.m_lensGridCols = 2;
  record.m_lensGrid.clear();
  for (int16_t row = 0; row < 2; ++row)
    for (int16_t col = 0; col < 2; ++col) {
      GridPoint g;
      g.row = row;
      g.col = col;
      g.cameraPt = CRealPoint(float(col * (width - 1)), float(row * (height - 1)));
      g.idealPt = CRealPoint(g.cameraPt.m_x + float(shift), g.cameraPt.m_y);
      record.m_lensGrid.push_back(g);
    }
}

}  // namespace cutter_test
