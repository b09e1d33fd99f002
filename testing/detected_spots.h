// Seeded gels in an image access and the spots a detection found on them
// in the gel's pixels, for the detection's tests and benchmarks. The large
// memory manager must be set up (the image is a scan of its own).
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/unit_kinds.h"
#include "testing/synthetic_gels.h"
#include "workset/scans/image_access.h"

namespace gvtest {

// The gel in an 8-bit or 16-bit image of its own (by the gel's bits), with
// pixels of 0.1 mm; row 0 is the gel's row 0.
inline std::unique_ptr<ImageAccess> syntheticGelImage(const SyntheticGel& gel) {
  const bool sixteen = gel.bits == 16;
  auto image = std::make_unique<ImageAccess>(sixteen ? 1 : 0, UNIT_NONE,
                                             CImageSize(uint32_t(gel.width), uint32_t(gel.height)),
                                             CRealSize(gel.width * 0.01f, gel.height * 0.01f));
  image->mClaimBuffer(ACCESS_WRITE);
  for (int y = 0; y < gel.height; ++y) {
    const uint16_t* from = gel.pixels.data() + std::size_t(y) * std::size_t(gel.width);
    void* row = image->mRow(y);
    if (!row) continue;
    if (sixteen) std::copy_n(from, gel.width, static_cast<uint16_t*>(row));
    else
      for (int x = 0; x < gel.width; ++x) static_cast<uint8_t*>(row)[x] = uint8_t(from[x]);
  }
  image->mReleaseBuffer(true);
  return image;
}

// The valid spots of gs in pixels of the image they were found on (pixel
// i's centre at i + 0.5, rows as the image's), volumes pi h sx sy.
inline std::vector<DetectedSpot> detectedSpotsInPixels(const GelSpots& gs, const ImageAccess& image) {
  const CRealPoint o = image.mPixelToRealF(CRealPoint(0, 0));
  const CRealPoint one = image.mPixelToRealF(CRealPoint(1, 1));
  const double sx = one.m_x - o.m_x, sy = one.m_y - o.m_y;
  std::vector<DetectedSpot> out;
  for (int i = 0; i < gs.totspots; ++i) {
    if (!gs.mIsValidSpot(i)) continue;
    const double wx = gs.xsig[i] / sx, wy = gs.ysig[i] / sy;
    out.push_back({(gs.xcrd[i] - o.m_x) / sx + 0.5, (gs.ycrd[i] - o.m_y) / sy + 0.5, wx, wy, gs.hgt[i],
                   3.14159265358979323846 * gs.hgt[i] * wx * wy});
  }
  return out;
}

}  // namespace gvtest
