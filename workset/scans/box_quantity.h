// The amount of material inside a rectangle of a scan or a gel image: the
// integrated and mean quantity, the mean raw value and the area, computed
// on the pixel blocks (a scan's through its quantity table); and the
// background value of a gel image from its histogram.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"

class ScanImage;

struct BoxQuantity {
  // The pixel rectangle, inclusive (input; clipped to the image by the box
  // operations).
  int32_t first_column = 0, first_row = 0, last_column = 0, last_row = 0;
  // The rectangle in millimetres.
  float left = 0, bottom = 0, right = 0, top = 0;
  std::string unit_name;
  double area = 0;  // square millimetres
  double integrated_qty = 0;
  double mean_table_value = 0;
  double total_table_value = 0;
  double mean_qty = 0;
  double raw_sum = 0;  // scans only
  int32_t pixel_count = 0;
};

// What the box operations need of a gel image: its claimed pixel block, its
// layout and size, its density scale and unit, and its real-to-pixel
// mapping. The gel image provides it.
class GimBoxSource {
 public:
  virtual ~GimBoxSource() = default;
  // The block while claimed (false when it cannot be had); the release
  // undoes one claim.
  virtual bool mClaimPixels() = 0;
  virtual void mReleasePixels() = 0;
  virtual const void* mPixels() const = 0;
  virtual int mColumns() const = 0;
  virtual int mRows() const = 0;
  virtual int mBytesPerPixel() const = 0;  // 1 or 2
  virtual int mDataFormat() const = 0;     // SCN_FMT_...
  virtual float mWidthMm() const = 0;
  virtual float mHeightMm() const = 0;
  // Pixel values per density unit (a value not above 0 counts as 1).
  virtual double mValuesPerDensityUnit() const = 0;
  virtual std::string mUnitText() const = 0;
  // A real location (tenths of a millimetre) to its pixel; false outside.
  virtual bool mRealToPixel(float x, float y, int* column, int* row) const = 0;
};

// The caller holds a pixel claim; the quantity table is claimed inside.
void scn_box_quantity(BoxQuantity* box, ScanImage* scan);
// The caller holds a pixel claim; the raw sum is not filled.
void gim_box_quantity(BoxQuantity* box, const GimBoxSource* gel);
// Claims and releases what they read; 0 for an unreadable source, a
// layout other than the standard one (with a diagnostic) or an empty box.
double scn_mean_qty_in_box(ScanImage* scan, const Imgbox& box);
double scn_qty_at(ScanImage* scan, const Imgloc& location);
int gim_mean_pixel_in_box(GimBoxSource* gel, const Imgbox& box);
int gim_mean_pixel_in_real_box(GimBoxSource* gel, float x0, float y0, float x1, float y1);
// The background value (ImageHistogram's mode 2) of the whole image; -1
// for no gel image or pixels that cannot be had.
int gim_background(GimBoxSource* gel);
