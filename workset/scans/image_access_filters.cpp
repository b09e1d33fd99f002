// The image filters, background subtraction and whole-image means of an
// access object. The filters belong to the image processing, which the
// workset reaches through its registered services; the means it sums
// itself.
#include <cmath>
#include <cstdint>

#include "workset/scans/image_access.h"
#include "workset/services/scan_services.h"

namespace {

// What the image processing answers when it is not there, or when an
// image's pixels are drawn from its spots.
constexpr int kFilterUnavailable = -1;

// A write claim held for the length of one operation, released as changed
// only when the operation said so.
class WriteClaim {
 public:
  explicit WriteClaim(ImageAccess* access) : m_access(access) { m_access->mClaimBuffer(ACCESS_WRITE); }
  ~WriteClaim() {
    if (!m_released) {
      try {
        m_access->mReleaseBuffer(false);
      } catch (...) {
        // The pixels were left as they were; the claim count is what
        // matters, and the access object's destructor balances it.
      }
    }
  }
  WriteClaim(const WriteClaim&) = delete;
  WriteClaim& operator=(const WriteClaim&) = delete;
  void mRelease(bool changed) {
    m_released = true;
    m_access->mReleaseBuffer(changed);
  }

 private:
  ImageAccess* m_access;
  bool m_released = false;
};

// Sums over every pixel of the claimed image: f(value) for each.
template <class F>
double sum_pixels(const ImageAccess& access, F f) {
  const CImageSize n = access.mPixelCounts();
  double sum = 0;
  for (uint32_t y = 0; y < n.m_height; ++y) {
    const void* row = access.mRow(int(y));
    if (!row) continue;
    for (uint32_t x = 0; x < n.m_width; ++x) {
      const uint32_t v = access.mIsSixteenBit() ? static_cast<const uint16_t*>(row)[x]
                                                : static_cast<const uint8_t*>(row)[x];
      sum += f(v);
    }
  }
  return sum;
}

// Runs an operation of the image processing on the pixels inside a write
// claim; they count as changed only when it succeeded.
template <class Operation>
int in_place(ImageAccess* access, Operation operation) {
  WriteClaim claim(access);
  const int r = operation();
  claim.mRelease(r == 0);
  if (r == 0) access->mImageChanged(true);
  return r;
}

double pixel_count(const ImageAccess& access) {
  const CImageSize n = access.mPixelCounts();
  return double(n.m_width) * double(n.m_height);
}

}  // namespace

int ImageAccess::mApplyFilter(int type, double parameter, const char* progress_text) {
  if (!m_scan && !m_gim) return kFilterUnavailable;
  return in_place(this, [&] {
    return ws_imaging_services().mApplyFilter(mPixels(), m_sixteenBit ? 2 : 1, int(m_counts.m_width),
                                              int(m_counts.m_height), mPixelRangeTop(), type,
                                              parameter, progress_text);
  });
}

int ImageAccess::mSubtractBackground(int method, int radius, const char* progress_text) {
  if (!m_scan && !m_gim) return kFilterUnavailable;
  return in_place(this, [&] {
    return ws_imaging_services().mSubtractBackground(mPixels(), m_sixteenBit ? 2 : 1,
                                                     int(m_counts.m_width), int(m_counts.m_height),
                                                     mPixelRangeTop(), method, radius, progress_text);
  });
}

double ImageAccess::mImageMean() {
  const double n = pixel_count(*this);
  if (n <= 0) return 0;
  ImageReadClaim claim(this);
  return sum_pixels(*this, [](uint32_t v) { return double(v); }) / n;
}

int ImageAccess::mImageMeanDeviation() {
  const double n = pixel_count(*this);
  if (n <= 0) return 0;
  const double mean = mImageMean();
  ImageReadClaim claim(this);
  const double sum = sum_pixels(*this, [mean](uint32_t v) { return std::fabs(double(v) - mean); });
  return int(std::lround(sum / n));
}
