/*
 * Cuts a rectangle of pixels out of one image, either into a new stand-alone image or into a scan
 * item that is resized to fit. The item overload builds on the other: it takes the crop in full as
 * a separate image, then resizes the copy's scan and moves the rows across. Rows are reached only
 * between claiming and releasing an image's buffer, and a failed second claim gives back the
 * first.
 */
#include "imaging/crop_image.h"

#include <cstdint>
#include <cstring>

#include "foundation/coordinates.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

// Real units (tenths of a millimetre) per centimetre, millimetres per centimetre.
constexpr double kRealPerCm = 100;
constexpr double kMmPerCm = 10;

// Copies the rows of one image into another of the same size and depth.
bool copy_rows(ImageAccess& from, ImageAccess& to) {
  const CImageSize counts = from.mPixelCounts();
  const std::size_t bytes = std::size_t(counts.m_width) * (from.mIsSixteenBit() ? 2 : 1);
  if (to.mClaimBuffer(ACCESS_WRITE) < 0) return false;
  if (from.mClaimBuffer(ACCESS_READ) < 0) {
    to.mReleaseBuffer(false);
    return false;
  }
  // The byte count of a row comes from the source alone, so a target of another width or depth has
  // to be refused before the first memcpy.
  bool ok = to.mPixelCounts().m_width == counts.m_width && to.mPixelCounts().m_height == counts.m_height &&
            to.mIsSixteenBit() == from.mIsSixteenBit();
  for (uint32_t r = 0; r < counts.m_height && ok; ++r) {
    const void* line = from.mRow(int(r));
    void* target = to.mRow(int(r));
    ok = line && target;
    if (ok) std::memcpy(target, line, bytes);
  }
  from.mReleaseBuffer(false);
  to.mReleaseBuffer(ok);
  return ok;
}

}  // namespace

std::unique_ptr<ImageAccess> crop_image(ImageAccess& source, int x, int y, int width, int height) {
  const CImageSize counts = source.mPixelCounts();
  // The sums are widened because x + width can overflow an int. In an image 100 pixels wide, x =
  // 90 with width 10 passes and x = 91 does not.
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t(x) + width > int64_t(counts.m_width) ||
      int64_t(y) + height > int64_t(counts.m_height))
    return nullptr;
  // 200 pixels at a pitch of 0.5 tenths of a millimetre give 200 * 0.5 / 100 = 1 cm.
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
    // The row is addressed in bytes, so x = 10 starts 20 bytes in at 16 bits.
    if (ok) std::memcpy(to, from + std::size_t(x) * bytes, std::size_t(width) * bytes);
  }
  source.mReleaseBuffer(false);
  copy->mReleaseBuffer(ok);
  if (!ok) return nullptr;
  return copy;
}

bool crop_image(Wsitem* copy, const Imgbox& box, Wsitem* source) {
  auto* to = dynamic_cast<WsScnFileItem*>(copy);
  auto* from = dynamic_cast<WsScnFileItem*>(source);
  if (!to || !from || !to->mGetScanImage() || !from->mGetScanImage()) return false;
  ImageAccess source_access(source);
  // Both corners belong to the box: columns 10 to 19 make a width of 10. A last corner before the
  // first gives a width or height of zero or less, which comes back as null.
  std::unique_ptr<ImageAccess> part = crop_image(source_access, box.first.x, box.first.y,
                                                 box.last.x - box.first.x + 1, box.last.y - box.first.y + 1);
  if (!part) return false;
  const CRealSize size = part->mImageSizeCm();
  to->mResize(part->mPixelCounts(), float(size.m_width * kMmPerCm), float(size.m_height * kMmPerCm), nullptr,
              nullptr);
  // The new pixels are the copy's own, not yet released.
  to->mGetScanImage()->mReleasePixels(true, true);
  // Opened only after the resize, since copy_rows compares this image's counts with those of the
  // crop.
  ImageAccess target(copy);
  if (!copy_rows(*part, target)) return false;
  to->mImageChanged();
  return true;
}
