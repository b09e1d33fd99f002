// Counts of an image's pixel values, one bin per value or, with a value map,
// per range of values, and the questions the display and analysis tools ask
// of them: clip values for the automatic contrast, the background value, the
// most frequent value below the mean, whether the image looks inverted.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"

class ImageAccess;
class ScanImage;
class Wsitem;
struct vgc;

// ImageHistogram::mValue modes.
enum : int { HISTOGRAM_PEAK_BELOW_MEAN = 0, HISTOGRAM_MEAN_BELOW_MEAN = 1, HISTOGRAM_BACKGROUND = 2 };
// ImageHistogram::mValueOfBin modes: 0 and 1 the bin's last value, 2 its middle.
enum : int { HISTOGRAM_BIN_LAST = 0, HISTOGRAM_BIN_MIDDLE = 2 };

class ImageHistogram {
 public:
  // Over an item: owns an access object and watches the item.
  ImageHistogram(Wsitem* item, int bins);
  explicit ImageHistogram(ImageAccess* access);
  explicit ImageHistogram(ScanImage* scan);
  // Counts without a source, filled through the add operations.
  explicit ImageHistogram(int bins);
  ~ImageHistogram();
  ImageHistogram(const ImageHistogram&) = delete;
  ImageHistogram& operator=(const ImageHistogram&) = delete;

  void mInit(int bins);
  void mSetValueRange(int range);
  void mClear();
  void mSetBackgroundFraction(double value) { m_backgroundFraction = value; }
  void mSetLowClipFraction(double value) { m_lowClip = value; }
  void mSetHighClipFraction(double value) { m_highClip = value; }
  void mSetLogarithmic(bool on) { m_logarithmic = on; }

  // Counts a box of the source image (inclusive corners).
  void mCompute(const Imgbox& box);
  void mComputeAll();
  uint64_t mAddPixels8(const uint8_t* values, int n);
  uint64_t mAddPixels16(const uint16_t* values, int n);
  uint32_t mAddBox8(const uint8_t* pixels, int row_length, const Imgbox& box);
  uint32_t mAddBox16(const uint16_t* pixels, int row_length, const Imgbox& box);
  static Imgbox mClipBox(const Imgbox& box, int width, int height);

  int mValue(int mode);
  int mLowClipValue(double fraction);
  int mHighClipValue(double fraction);
  int mMeanBin() const;
  uint32_t mMaxCount() const;
  int mValueOfBin(int bin, int mode) const;
  double mQuantityOfValue(int bin);
  bool mMoreAboveMean();

  void mDraw(vgc* g, const Imgbox& rect, double low, double high);
  void mDrawRange(vgc* g, const Imgbox& rect) { mDraw(g, rect, 0, 1); }
  void mDrawWhole(vgc* g);

  int mBins() const { return int(m_counts.size()); }
  uint32_t mCount(int bin) const { return m_counts[std::size_t(bin)]; }
  uint64_t mTotal() const;
  int mMean() const { return m_mean; }
  bool mComputed() const { return m_computed; }
  bool mHasSource() const { return m_access || m_scan; }
  int mBinOfValue(uint32_t value) const;

 private:
  static void mItemEvent(int event, Wsitem* item, void* owner);
  void mEnsureComputed();
  void mSetMean(uint64_t sum, uint64_t count);
  template <class T>
  uint32_t mAddBox(const T* pixels, int row_length, const Imgbox& box);
  template <class T>
  uint64_t mAddValues(const T* values, int n);

  Wsitem* m_item = nullptr;
  std::unique_ptr<ImageAccess> m_ownedAccess;
  ImageAccess* m_access = nullptr;
  ScanImage* m_scan = nullptr;
  std::vector<uint32_t> m_counts;
  int m_mean = 0;
  std::vector<int32_t> m_map;
  int m_range = 0;
  bool m_computed = false;
  bool m_logarithmic = false;
  double m_backgroundFraction = 0.05;
  double m_lowClip = 0.01;
  double m_highClip = 0.01;
  // Added values and their sum since the counts were last cleared.
  uint64_t m_added = 0, m_addedSum = 0;
};
