// The arithmetic of one volume: the pixels of an image inside a volume's
// mask (through the image's quantity table, when it has one), the ring of
// background pixels around it, and the exact sums they are reduced from.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/coordinates.h"

class CMask;
class CVolumeOverlay;
class ImageAccess;
class Wsitem;

// Sums of squares of 16-bit values over up to 2^32 pixels, and the products
// of the variance, need more than 64 bits.
__extension__ using VolumeWideSum = unsigned __int128;

// The exact sums of one volume's pixels, before the pixel scale.
struct VolumeSums {
  uint64_t sum = 0;
  VolumeWideSum squares = 0;
  uint32_t count = 0;
  uint16_t smallest = 0;
  uint16_t largest = 0;
  uint64_t ringSum = 0;
  uint32_t ringCount = 0;
};

// The standard deviation (over n, not n - 1) of the values the sums hold,
// times the scale: scale x sqrt(n Σv² - (Σv)²) / n, the difference taken in
// whole numbers so that no digit is lost; 0 without pixels.
double volume_standard_deviation(const VolumeSums& sums, double scale);

// Adds up the pixels of the scan box (the mask's box grown by the ring width
// and clipped to the image) of a claimed image: inside the mask, and in its
// ring of the width. A value beyond the table counts as the table's top.
VolumeSums volume_sum_pixels(const ImageAccess& image, const uint16_t* table, int table_length, const CMask& mask,
                             int32_t ring_width);

class CVolumeQuantifier {
 public:
  // Throws CTLException for a null item.
  explicit CVolumeQuantifier(Wsitem* item);
  ~CVolumeQuantifier();
  CVolumeQuantifier(const CVolumeQuantifier&) = delete;
  CVolumeQuantifier& operator=(const CVolumeQuantifier&) = delete;

  // A new access object of the item: its pixel counts, pixels per mm and,
  // when still empty, the unit names.
  void mUpdateImage();
  // Computes and stores the statistics of the volume over the mask. A mask
  // whose box, one pixel in on every side, leaves the image marks the
  // volume outside and zeroes its statistics. Errors of the claims pass
  // on, after the buffer was released.
  void mMeasure(CVolumeOverlay* volume, const CMask& mask);
  // True keeps the buffer and the table claimed between measurements;
  // false releases them.
  void mSetBatch(bool batch);

  std::string mLongUnitName() const { return m_longUnits; }
  std::string mShortUnitName() const { return m_shortUnits; }
  float mPixelsPerMmX() const { return m_pixelsPerMmX; }
  float mPixelsPerMmY() const { return m_pixelsPerMmY; }
  double mPixelScale() const { return m_pixelScale; }
  bool mIsClaimed() const { return m_claimed; }

 private:
  void mClaim();
  void mRelease();
  void mFillUnitNames();

  Wsitem* m_item;
  std::unique_ptr<ImageAccess> m_access;
  bool m_claimed = false;
  bool m_batch = false;
  const uint16_t* m_table = nullptr;
  int m_tableLength = 0;
  double m_pixelScale = 1.0;
  int32_t m_countX = 0;
  int32_t m_countY = 0;
  float m_pixelsPerMmX = 0;
  float m_pixelsPerMmY = 0;
  std::string m_longUnits;
  std::string m_shortUnits;
};
