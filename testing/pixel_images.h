// Small images held by an access object of their own, for tests that read
// pixels through ImageAccess (line readers, spot finders): the large memory
// manager is set up for the test's life, and an image's pixels are filled
// from a function of (x, y), row 0 being the image's first row.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "testing/temp_dir.h"
#include "workset/scans/image_access.h"

namespace gvtest {

class PixelImageTest : public ::testing::Test {
 protected:
  // The smallest pool the manager accepts.
  static constexpr std::size_t kPixelImagePool = 104857600;

  void SetUp() override {
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPixelImagePool, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
  }
  void TearDown() override { qvm_shutdown(); }

  // A new scan of w x h pixels of 0.1 mm, its pixels value(x, y) clamped to
  // the pixel range.
  std::unique_ptr<ImageAccess> makeImage(int w, int h, bool sixteen_bit,
                                         const std::function<double(int, int)>& value) {
    auto image = std::make_unique<ImageAccess>(sixteen_bit ? 1 : 0, UNIT_NONE,
                                               CImageSize(uint32_t(w), uint32_t(h)),
                                               CRealSize(float(w * 0.01), float(h * 0.01)));
    const double top = sixteen_bit ? 65535 : 255;
    image->mClaimBuffer(ACCESS_WRITE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double v = std::clamp(std::round(value(x, y)), 0.0, top);
        if (sixteen_bit) static_cast<uint16_t*>(image->mRow(y))[x] = uint16_t(v);
        else static_cast<uint8_t*>(image->mRow(y))[x] = uint8_t(v);
      }
    image->mReleaseBuffer(true);
    return image;
  }

  TempDir dir{"pixels"};
};

// h exp(-((x - cx)^2 + (y - cy)^2) / s^2) at the pixel centre (x + 0.5, y + 0.5).
inline double gaussian_at(int x, int y, double cx, double cy, double s, double h) {
  const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
  return h * std::exp(-(dx * dx + dy * dy) / (s * s));
}

}  // namespace gvtest
