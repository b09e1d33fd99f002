// The one way to the pixels of an image and to their quantities: an access
// object over a scan item, a gel image or a Gaussian spot image (or a new
// scan of its own), which claims and releases the pixel buffer and the quantity table
// and keeps the counts so that its destruction always balances them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/coordinates.h"

class CTransform;
class GelImage;
class Gvrwin;
class GelSpots;
class ImageHistogram;
class ScanImage;
class Wsitem;
struct ImgState;
struct qvb;

// ImageAccess::mClaimBuffer modes.
enum : int { ACCESS_READ = 0, ACCESS_WRITE = 1 };
// The top of a gel image's value range when its header gives none: its
// pixels are 16-bit densities (0..65535) whatever the depth of the scan
// they came from.
constexpr uint32_t kAccessGelImageTop = 65535;

class ImageAccess {
 public:
  explicit ImageAccess(Wsitem* item);
  // The pixels of a gel image in place (with or without an item): reads
  // and writes reach the gel image itself.
  explicit ImageAccess(GelImage* image);
  // A new scan (owned by the object until a scan item takes it over).
  ImageAccess(int sixteen_bit, int unit_kind, const CImageSize& counts, const CRealSize& size_cm);
  ~ImageAccess();
  ImageAccess(const ImageAccess&) = delete;
  ImageAccess& operator=(const ImageAccess&) = delete;

  // Claims.
  int mClaimBuffer(int mode);
  int mReleaseBuffer(bool changed);
  bool mIsBufferClaimed() const { return m_bufferClaims > 0; }
  const uint16_t* mClaimQtyTable();
  int mReleaseQtyTable();
  int mQtyTableLength() const;

  // Pixels, while claimed.
  void* mPixels() const;
  void* mRow(int row) const;
  // The value of the pixel at an image point (8-bit data as it is), while
  // claimed; 0 outside the image or without pixels, so callers that must
  // tell the border apart test mContainsPoint first.
  uint16_t mPixelAtPoint(const CImagePoint& point) const;
  // From the pixel, climbs to the highest of the eight neighbours (east,
  // north-east, north, north-west, west, south-west, south, south-east,
  // north being the next row up; the first on a tie) while that is higher.
  // Fails, leaving the pixel, when a step takes it reach pixels from the
  // start either way or into the two outermost rows or columns. Otherwise
  // the pixel becomes the middle of the run of pixels at least 0.99 of the
  // peak along the peak's row, then the middle of such a run along the
  // column through there. Claims the pixels for reading itself.
  bool mFindLocalPeak(CImagePoint* pixel, int reach);
  bool mContainsPoint(const CImagePoint& point) const {
    return point.m_x >= 0 && point.m_y >= 0 && uint32_t(point.m_x) < m_counts.m_width &&
           uint32_t(point.m_y) < m_counts.m_height;
  }

  // Geometry.
  CRealPoint mOrigin() const;
  int mRealToPixel(float x, float y, int* column, int* row) const;
  CImagePoint mRealToPixelChecked(const CRealPoint& point) const;
  void mPixelToReal(int column, int row, float* x, float* y) const;
  CRealPoint mMapPoint(const CImagePoint& point) const;
  CRealPoint mRealToPixelF(const CRealPoint& point) const;
  CRealPoint mPixelToRealF(const CRealPoint& point) const;
  CImageRect mRealRectToPixelRect(const CRealRect& rect) const;
  CRealRect mPixelRectToRealRect(const CImageRect& rect) const;
  CRealRect mPixelRectToRealRectF(const CImageRect& rect) const;
  void mSetPixelCounts(const CImageSize& counts);
  void mSetImageSize(float width_mm, float height_mm);

  // Quantities and value range.
  double mPixelScale();
  int mMaxPixel();
  int mMinPixel();
  uint32_t mPixelRangeTop() const;
  double mMaxQty();
  double mMaxDataQty();
  double mQtyRange();
  void mSetQtyRange(double value);
  double mScannerMaxQty();
  void mSetValue(double value);
  double mSetMaxQty(double value);
  void mSetScannerMaxPixel(int value);
  int mScannerUnits() const;
  void mSetScannerUnits(int kind);
  void mSetQtyUnits(int kind);
  int mScannerBias() const;
  void mSetScannerBias(double value);
  bool mIsCalibrated() const;
  bool mSpotsLighter() const;
  void mSetSpotsLighter(bool flag);
  // The scan's image type (its imaging mode); the scan is dated now.
  void mSetImageType(int code);
  int mDataCeiling() const;
  void mSetDataCeiling(int value);
  int mDataFloor() const;
  void mSetDataFloor(int value);
  double mUnitScale() const;
  int mCalStepCount() const;
  void mSetCalStepCount(int value);
  int mCalStepRaw(int index) const;
  void mSetCalStepRaw(int index, int value);
  double mCalStepQty(int index) const;
  void mSetCalStepQty(int index, double value);
  double mCalStepQtyOffset() const;
  void mSetCalStepQtyOffset(double value);
  // The user's own text for a user-defined unit that has one (not blank),
  // else the kind's long (form 1) or short text.
  std::string mGetUnitsName(bool long_name) const;
  // The same copied into target: at most size - 1 characters and the
  // terminating zero; returns target.
  char* mGetUnitsName(char* target, int size, int form) const;

  // Names, dates and texts.
  std::string mScannerName() const;
  void mSetScannerName(const char* text);
  std::string mUserId() const;
  void mSetUserId(const char* text);
  std::string mAppName() const;
  std::string mLightModeName() const;
  int mSizeMode() const;
  void mSetSizeMode(int mode);
  std::string mDescription() const;
  void mSetDescription(const char* text);
  void mAddHistory(const char* text);
  void mSetCreationDate(uint32_t time);
  void mSetLastUseDate(uint32_t time);
  uint64_t mImageId() const;

  // Change notices.
  void mMarkHeaderChanged();
  void mMarkDataChanged();
  void mImageChanged(bool with_histogram);

  // Image processing through its registered services.
  int mInvert();
  bool mRegionStatistics();
  int mAutoRange(ImgState* state, ImageHistogram& histogram);
  // In place, inside a claim for writing, with progress under the text
  // (image_access_filters.cpp): an image filter of a type with its
  // parameter (imaging/filter_commands.h), and the background subtraction
  // of a method and radius. 0, or a negative code of the image processing
  // (imaging/image_filters.h) with the pixels as they were; -1 for an image
  // drawn from its spots, whose pixels are not its own.
  int mApplyFilter(int type, double parameter, const char* progress_text);
  int mSubtractBackground(int method, int radius, const char* progress_text);
  // The mean pixel value of the whole image, and the mean absolute
  // difference of the pixels from it rounded to a whole value; 0 for an
  // image without pixels.
  double mImageMean();
  int mImageMeanDeviation();

  // Display, export and new scans (image_export.cpp).
  // The source's display state (in the scan header); null without a scan.
  ImgState* mImgState();
  void mSetImgState(const ImgState& state);
  // Sets the range of a state from the histogram of the box (null: the
  // whole image).
  int mAutoRange(ImgState* state, const Imgbox* box);
  // A default state, auto-ranged over the whole image, stored into the
  // source.
  void mResetImgState();
  // Whether the state shows the image's high values dark: a scan shows its
  // own appearance (the spots-lighter flag says whether value 0 was black)
  // unless the state's INVERTED option turns it over; gel images and
  // Gaussian images hold densities, which show dark.
  bool mShowsNegative(const ImgState& state) const;
  // A display transform of the source for an output kind, its table built;
  // null without a source. Windows, printers and bitmaps show the image as
  // mShowsNegative says; the grey and colour buffers keep the levels in the
  // order of the values, and what is made of them says its own polarity (a
  // TIFF file by its photometric interpretation).
  std::unique_ptr<CTransform> mMakeTransform(const ImgState& state, int kind);
  // A 24-bit colour transform of the source showing its grey levels in one
  // channel (1..3), with the channel option bits; null without a source or
  // without the image processing.
  std::unique_ptr<CTransform> mMakeRgbTransform(const ImgState& state, int channel, int option);
  // A new access object holding a new scan with a copy of this image.
  std::unique_ptr<ImageAccess> mDuplicate();
  std::string mDefaultScanName() const;
  // The scan item of this object's new scan (see image_export.cpp).
  Wsitem* mMakeItem(const Wsitem* item, bool show);
  void mNewScanInfo();
  // Saves an item to the default storage kind, asking where a name is
  // needed; failures are shown at the placement. 0, or -1 on failure or
  // cancel.
  int mSaveItem(Wsitem* item, Gvrwin* placement, bool auto_backup);
  void mSaveAsJpeg(const char* path, int quality);
  void mSaveAsTiff(const char* path, double dpi, int bits, bool current_view);

  // The new scan handed to an item, which now owns it.
  ScanImage* mReleaseOwnScan(Wsitem* item);

  Wsitem* mItem() const { return m_item; }
  ScanImage* mScan() const { return m_scan; }
  GelSpots* mGelSpots() const { return m_spots; }
  GelImage* mGelImage() const { return m_gim; }
  bool mIsSixteenBit() const { return m_sixteenBit != 0; }
  int mUnitKind() const { return m_unitKind; }
  CImageSize mPixelCounts() const { return m_counts; }
  CRealSize mImageSizeCm() const { return m_sizeCm; }
  float mPixelWidth() const { return m_spacingX; }
  float mPixelHeight() const { return m_spacingY; }
  bool mWritten() const { return m_written; }
  uint32_t mCreationTime() const { return m_created; }
  uint32_t mLastUseTime() const { return m_lastUse; }

 private:
  void mTakeScanGeometry();
  void mTakeGelImage(GelImage* image);
  void mFreeOwnBuffer();
  // mMakeTransform before the polarity is applied.
  std::unique_ptr<CTransform> mMakeValueOrderTransform(const ImgState& state, int kind);
  void mAfterScanSetter();

  Wsitem* m_item = nullptr;
  ScanImage* m_scan = nullptr;
  GelSpots* m_spots = nullptr;
  GelImage* m_gim = nullptr;
  int m_sixteenBit = 0;
  int m_unitKind = 0;
  CImageSize m_counts;
  CRealSize m_sizeCm;
  float m_spacingX = 0, m_spacingY = 0;
  int m_bufferClaims = 0;
  bool m_written = false;
  int m_qtyClaims = 0;
  uint16_t* m_ownBuffer = nullptr;
  uint32_t m_created = 0;
  uint32_t m_lastUse = 0;
  std::string m_unitsText;
};

// A read claim of an access object's pixels for as long as it lives. The
// pixels were only read, so a release that fails loses nothing and is not
// reported.
class ImageReadClaim {
 public:
  explicit ImageReadClaim(ImageAccess* access);
  ~ImageReadClaim();
  ImageReadClaim(const ImageReadClaim&) = delete;
  ImageReadClaim& operator=(const ImageReadClaim&) = delete;

 private:
  ImageAccess* m_access;
};
