#include "imaging/crop_image.h"

#include <cstdint>
#include <cstring>

#include "foundation/coordinates.h"
#include "workset/scans/image_access.h"

namespace {

// Real units (tenths of a millimetre) per centimetre.
constexpr double kRealPerCm = 100;

}  // namespace

std::unique_ptr<ImageAccess> crop_image(ImageAccess& source, int x, int y, int width, int height) {
  const CImageSize counts = source.mPixelCounts();
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t(x) + width > int64_t(counts.m_width) ||
      int64_t(y) + height > int64_t(counts.m_height))
    return nullptr;
  const CRealSize size(float(width * double(source.mPixelWidth()) / kRealPerCm),
                       float(height * double(source.mPixelHeight()) / kRealPerCm));
  auto copy = std::make_unique<ImageAccess>(source.mIsSixteenBit() ? 1 : 0, source.mUnitKind(),
                                            CImageSize(uint32_t(width), uint32_t(height)), size);
  if (copy->mClaimBuffer(ACCESS_WRITE) < 0) return nullptr;
  if (source.mClaimBuffer(ACCESS_READ) < 0) {
    copy->mReleaseBuffer(false);
    return nullptr;
  }
  const std::size_t bytes = source.mIsSixteenBit() ? 2 : 1;
  bool ok = true;
  for (int r = 0; r < height && ok; ++r) {
    const auto* from = static_cast<const uint8_t*>(source.mRow(y + r));
    auto* to = static_cast<uint8_t*>(copy->mRow(r));
    ok = from && to;
    if (ok) std::memcpy(to, from + std::size_t(x) * bytes, std::size_t(width) * bytes);
  }
  source.mReleaseBuffer(false);
  copy->mReleaseBuffer(ok);
  if (!ok) return nullptr;
  return copy;
}
