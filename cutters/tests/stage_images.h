// The pixels of the cutters' stage images, read out of their workset items
// for the tests to compare.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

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

}  // namespace cutter_test
