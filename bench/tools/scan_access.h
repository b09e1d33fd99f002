// A scan's pixels copied into an image access of their own with square
// pixels of 0.1 mm, as the command-line tools detect on them; the rows stay
// in the scan's order, from the bottom.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "detection/spot_pixel_rows.h"
#include "foundation/unit_kinds.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"

// Null when the pixels cannot be held in memory.
inline std::unique_ptr<ImageAccess> scan_access_copy(ScanImage& scan) {
  const int w = scan.h.nxpix, h = scan.h.nypix;
  auto image = std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(uint32_t(w), uint32_t(h)),
                                             CRealSize(w * 0.01f, h * 0.01f));
  image->mClaimBuffer(ACCESS_WRITE);
  scan.mClaimPixels(false);
  bool whole = scan.pix16 || scan.pix8;
  for (int y = 0; whole && y < h; ++y) {
    auto* out = static_cast<uint16_t*>(image->mRow(y));
    if (!out) {
      whole = false;
      break;
    }
    const std::size_t from = std::size_t(y) * std::size_t(w);
    for (int x = 0; x < w; ++x)
      out[x] = scan.pix16 ? scan.pix16[from + std::size_t(x)] : scan.pix8[from + std::size_t(x)];
  }
  scan.mReleasePixels(false, false);
  image->mReleaseBuffer(true);
  if (!whole) return nullptr;
  return image;
}

// The pixel frame of such an access of `rows` rows, for the spots' CSV fields.
inline SpotPixelFrame scan_access_frame(const ImageAccess& image, int rows) {
  const CRealPoint origin = image.mPixelToRealF(CRealPoint(0, 0));
  const CRealPoint one = image.mPixelToRealF(CRealPoint(1, 1));
  SpotPixelFrame frame;
  frame.x0 = origin.m_x, frame.y0 = origin.m_y;
  frame.step_x = one.m_x - origin.m_x, frame.step_y = one.m_y - origin.m_y;
  frame.rows = rows;
  return frame;
}
