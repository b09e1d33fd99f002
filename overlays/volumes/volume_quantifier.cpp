/*
 * Reduces the pixels under a mask to exact integer sums and turns those into the statistics stored
 * on a volume. mMeasure tests the mask's box against the pixel counts kept by mUpdateImage, claims
 * the buffer and the quantity table, has volume_sum_pixels make one pass over the box, and applies
 * the pixel scale only when storing. The claim ends with each measurement unless batch mode holds
 * it; it then lasts until batch is turned off, the image is updated or the object is destroyed.
 */
#include "overlays/volumes/volume_quantifier.h"

#include <algorithm>
#include <cmath>

#include "foundation/exceptions.h"
#include "overlays/overlay_mask.h"
#include "overlays/volume_overlay.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"

namespace {

// The unit names: the long form ("Optical Density") and the short ("OD").
constexpr bool kLongUnitName = true;
constexpr bool kShortUnitName = false;
// A physical size is kept in centimetres; pixels per mm divide by ten of them.
constexpr float kMmPerCm = 10.0f;

// A size of 0 or less gives 0 instead of a division by zero. For example 1000 pixels over 10 cm
// give 1000 / (10 x 10) = 10 pixels per mm.
float pixels_per_mm(uint32_t count, float size_cm) {
  return size_cm > 0 ? float(count) / (kMmPerCm * size_cm) : 0.0f;
}

template <class Pixel>
void add_rows(const ImageAccess& image, const uint16_t* table, int table_length, const CMask& mask, int32_t ring,
              const CImageRect& scan, VolumeSums* sums) {
  // The sums start with smallest at 0, and a minimum taken against that would stay 0, so the first
  // inside pixel sets both extremes outright.
  bool any = false;
  for (int32_t y = scan.m_bottom; y <= scan.m_top; ++y) {
    const auto* row = static_cast<const Pixel*>(image.mRow(y));
    if (!row) continue;
    for (int32_t x = scan.m_left; x <= scan.m_right; ++x) {
      const uint32_t stored = row[x];
      const uint16_t v = !table ? uint16_t(stored)
                         : stored < uint32_t(table_length) ? table[stored]
                                                           : uint16_t(kScnTableTop);
      const CImagePoint p(x, y);
      // Inside is tested before the ring, so a pixel enters one set of sums at most.
      if (mask.mInside(p)) {
        ++sums->count;
        sums->sum += v;
        // The casts matter: two uint16_t operands would be promoted to int, and 65535 x 65535
        // overflows it, while it still fits in uint32_t.
        sums->squares += VolumeWideSum(uint32_t(v) * uint32_t(v));
        sums->smallest = any ? std::min(sums->smallest, v) : v;
        sums->largest = any ? std::max(sums->largest, v) : v;
        any = true;
      } else if (mask.mRing(p, ring)) {
        ++sums->ringCount;
        sums->ringSum += v;
      }
    }
  }
}

}  // namespace

// For the values 1 and 3, n is 2, the sum 4 and the squares 10; the spread is 2 x 10 - 16 = 4, and
// sqrt(4) / 2 gives 1, times the scale.
double volume_standard_deviation(const VolumeSums& sums, double scale) {
  if (sums.count == 0) return 0;
  const VolumeWideSum n = sums.count;
  const VolumeWideSum total = sums.sum;
  // n Σv² >= (Σv)² always (Cauchy-Schwarz), so the difference is exact.
  const VolumeWideSum spread = n * sums.squares - total * total;
  return scale * std::sqrt(double(spread)) / double(sums.count);
}

VolumeSums volume_sum_pixels(const ImageAccess& image, const uint16_t* table, int table_length, const CMask& mask,
                             int32_t ring_width) {
  VolumeSums sums;
  const CImageRect& b = mask.mGetBounds();
  const CImageSize counts = image.mPixelCounts();
  const int32_t w = std::max(ring_width, 0);
  // The corners are passed as top, left, right, bottom, with top the larger y. Taking min and max
  // first accepts a box whose edges are swapped.
  CImageRect scan(std::max(b.m_top, b.m_bottom) + w, std::min(b.m_left, b.m_right) - w,
                  std::max(b.m_left, b.m_right) + w, std::min(b.m_top, b.m_bottom) - w);
  scan.m_left = std::max(scan.m_left, 0);
  scan.m_bottom = std::max(scan.m_bottom, 0);
  // Subtracting in 64 bits lets a width of 0 become -1, which the test for an empty box below
  // turns into all-zero sums.
  scan.m_right = int32_t(std::min<int64_t>(scan.m_right, int64_t(counts.m_width) - 1));
  scan.m_top = int32_t(std::min<int64_t>(scan.m_top, int64_t(counts.m_height) - 1));
  if (scan.m_left > scan.m_right || scan.m_bottom > scan.m_top) return sums;
  if (image.mIsSixteenBit())
    add_rows<uint16_t>(image, table, table_length, mask, w, scan, &sums);
  else
    add_rows<uint8_t>(image, table, table_length, mask, w, scan, &sums);
  return sums;
}

CVolumeQuantifier::CVolumeQuantifier(Wsitem* item) : m_item(item) {
  if (!item) throw CTLException("CVolumeQuantifier: no image item");
  mUpdateImage();
}

CVolumeQuantifier::~CVolumeQuantifier() { mRelease(); }

void CVolumeQuantifier::mUpdateImage() {
  // A claim belongs to the access object that made it.
  mRelease();
  m_access = std::make_unique<ImageAccess>(m_item);
  const CImageSize counts = m_access->mPixelCounts();
  m_countX = int32_t(counts.m_width);
  m_countY = int32_t(counts.m_height);
  const CRealSize size = m_access->mImageSizeCm();
  m_pixelsPerMmX = pixels_per_mm(counts.m_width, size.m_width);
  m_pixelsPerMmY = pixels_per_mm(counts.m_height, size.m_height);
  mFillUnitNames();
}

// Runs at each new access object and again after a claim, so a name still empty the first time
// gets another chance; a name once found is kept.
void CVolumeQuantifier::mFillUnitNames() {
  if (m_longUnits.empty()) m_longUnits = m_access->mGetUnitsName(kLongUnitName);
  if (m_shortUnits.empty()) m_shortUnits = m_access->mGetUnitsName(kShortUnitName);
}

// If claiming the table throws, the buffer is given back here, because m_claimed is still false
// and mRelease would do nothing.
void CVolumeQuantifier::mClaim() {
  if (m_claimed) return;
  m_access->mClaimBuffer(ACCESS_READ);
  try {
    m_table = m_access->mClaimQtyTable();
  } catch (...) {
    m_access->mReleaseBuffer(false);
    throw;
  }
  m_tableLength = m_table ? m_access->mQtyTableLength() : 0;
  m_claimed = true;
  m_pixelScale = m_access->mPixelScale();
  mFillUnitNames();
}

void CVolumeQuantifier::mRelease() {
  if (!m_claimed) return;
  // Cleared first, so a repeated call returns at once. The table then goes before the buffer, the
  // reverse of the claiming order.
  m_claimed = false;
  if (m_table) m_access->mReleaseQtyTable();
  m_table = nullptr;
  m_tableLength = 0;
  m_access->mReleaseBuffer(false);
}

// Turning batch on claims nothing by itself; the next mMeasure that reaches the pixels does.
void CVolumeQuantifier::mSetBatch(bool batch) {
  m_batch = batch;
  if (!batch) mRelease();
}

void CVolumeQuantifier::mMeasure(CVolumeOverlay* volume, const CMask& mask) {
  if (!volume) return;
  // The box one pixel in on every side must lie in the image.
  const CImageRect& b = mask.mGetBounds();
  // Min and max are needed for narrow boxes: with left and right both 5, the edges moved in are 6
  // and 4, and the test must cover 4 to 6. A wide box may overhang by one pixel, so a left edge of
  // -1 passes and -2 does not.
  const int32_t x1 = std::min(b.m_left + 1, b.m_right - 1), x2 = std::max(b.m_left + 1, b.m_right - 1);
  const int32_t y1 = std::min(b.m_bottom + 1, b.m_top - 1), y2 = std::max(b.m_bottom + 1, b.m_top - 1);
  const auto in_x = [this](int32_t x) { return x >= 0 && x <= m_countX - 1; };
  const auto in_y = [this](int32_t y) { return y >= 0 && y <= m_countY - 1; };
  if (!in_x(x1) || !in_x(x2) || !in_y(y1) || !in_y(y2)) {
    volume->mSetOutside(true);
    volume->mSetRawSum(0);
    volume->mSetBackgroundSum(0);
    volume->mSetPixelCount(0);
    volume->mSetMinimum(0);
    volume->mSetMaximum(0);
    volume->mSetStandardDeviation(0);
    return;
  }
  volume->mSetOutside(false);
  mClaim();
  // Gives the claim up on each way out, exceptions included, unless batch mode holds it. It is set
  // up after mClaim because a failed claim cleans up after itself.
  struct Release {
    CVolumeQuantifier* q;
    ~Release() {
      if (!q->m_batch) q->mRelease();
    }
  } release{this};
  const int32_t ring = volume->mBackgroundRingMode() ? volume->mBackgroundRingWidth() : 0;
  const VolumeSums sums = volume_sum_pixels(*m_access, m_table, m_tableLength, mask, ring);
  const double s = m_pixelScale;
  volume->mSetRawSum(s * double(sums.sum));
  volume->mSetBackgroundSum(s * double(sums.ringSum));
  volume->mSetPixelCount(sums.count);
  volume->mSetBackgroundPixelCount(sums.ringCount);
  volume->mSetMinimum(sums.count ? s * sums.smallest : 0);
  volume->mSetMaximum(sums.count ? s * sums.largest : 0);
  volume->mSetStandardDeviation(volume_standard_deviation(sums, s));
}
