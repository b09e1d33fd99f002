/*
 * Gives one interface to three kinds of picture: a scan, a gel image, and gel spots whose picture
 * is rendered when it is first claimed. A constructor sets one of m_scan, m_gim and m_spots, and
 * the methods branch on which it is. Pixel access runs between mClaimBuffer and mReleaseBuffer,
 * which count claims so that the destructor can return those left open. Counts, size and spacing
 * are cached here and have to follow the scan when it is resized. A scan without an item belongs
 * to this object.
 */
#include "workset/scans/image_access.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/name_tables.h"
#include "foundation/unit_kinds.h"
#include "workset/gel_images/gel_image.h"
#include "workset/scans/image_histogram.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_text.h"
#include "workset/services/gel_spots_services.h"
#include "workset/services/scan_services.h"
#include "workset/items/wsitem.h"

namespace {

// The scale mPixelScale falls back on for gel spots without a positive height_to_density; with it
// a pixel value of 255 reads as 2.0.
constexpr double kDefaultGaussScale = 2.0 / 255.0;
constexpr int kUserIdChars = 20;
constexpr int kScannerChars = 40;

// The value a gel image's display range and its stored display state are
// reckoned against: the density of its saturated pixels (the scan's top
// through the quantity table, which the state made with the gel image is
// a fraction of), or a larger value its pixels reach; the full 16-bit
// range for a header that gives none.
uint32_t gel_image_range_top(const GelImage& g) {
  const int top = std::max({int(g.h.pix_at_max_OD), int(g.h.sat_den), int(g.h.max_pix)});
  return top > 0 ? uint32_t(top) : kAccessGelImageTop;
}

}  // namespace

// Borrows the item's data. Setting m_item is what keeps the destructor from deleting the scan, so
// each branch sets it once the data is known to exist.
ImageAccess::ImageAccess(Wsitem* item) {
  if (!item) throw CTLException("Null item");
  const int type = item->mType();
  if (type == WS_KIND_SCAN) {
    m_scan = item->mGetScanImage();
    if (!m_scan) throw CTLException("Null item detail.");
    m_item = item;
    m_sixteenBit = m_scan->h.bytes_per_pix >= 2 ? 1 : 0;
    // Scans store units in one code set, gel images and gel spots in another; both are converted
    // to a single unit kind here, and the two must not be mixed.
    m_unitKind = unit_from_code9(scn_qty_units(m_scan));
    m_counts = CImageSize(m_scan->h.nxpix, m_scan->h.nypix);
    // The header sizes are in millimetres and m_sizeCm is in centimetres: 150 mm becomes 15 cm.
    m_sizeCm = CRealSize(float(m_scan->h.img_size_x * 0.1), float(m_scan->h.img_size_y * 0.1));
    mTakeScanGeometry();
    // A date that parses is written back in the form scn_date_text gives; one that does not parse
    // yields 0 and leaves the header text as it was.
    m_created = tm_parse(scn_get_text(m_scan->h.creation_date, kScnDateChars).c_str(), 0);
    m_lastUse = tm_parse(scn_get_text(m_scan->h.last_use_date, kScnDateChars).c_str(), 0);
    if (m_created)
      scn_put_text(m_scan->h.creation_date, kScnDateChars, scn_date_text(m_created).c_str());
    if (m_lastUse)
      scn_put_text(m_scan->h.last_use_date, kScnDateChars, scn_date_text(m_lastUse).c_str());
  } else if (type == WS_KIND_GAUSSIAN) {
    m_spots = item->mGetGelSpots();
    if (!m_spots) throw CTLException("Null item detail.");
    m_item = item;
    m_sixteenBit = 1;
    WsGaussianImage image;
    ws_gel_spots_services().mGaussianImage(m_spots, &image);
    if (image.has_gel_record) {
      m_unitKind = unit_from_code12(image.unit_code);
      m_unitsText = image.units_text.substr(0, 16);
    } else {
      // Without a gel record there is no unit to read, so the values count as plain counts.
      m_unitKind = UNIT_COUNTS;
    }
    m_spacingX = image.pixel_x;
    m_spacingY = image.pixel_y;
    uint32_t nx = uint32_t(std::max(image.nxpix, 0)), ny = uint32_t(std::max(image.nypix, 0));
    // A missing count is worked out from the size in millimetres and the spacing in tenths of a
    // millimetre: 100 mm at a spacing of 2 gives 100 * 10 / 2 = 500 pixels, with any fraction
    // dropped. Without a spacing the count stays 0.
    if (nx == 0 && m_spacingX > 0) nx = uint32_t(image.img_size_x * 10 / m_spacingX);
    if (ny == 0 && m_spacingY > 0) ny = uint32_t(image.img_size_y * 10 / m_spacingY);
    m_counts = CImageSize(nx, ny);
    m_sizeCm = CRealSize(float(image.img_size_x * 0.1), float(image.img_size_y * 0.1));
  } else if (type == WS_KIND_FILTERED) {
    GelImage* image = item->mGetGelImage();
    if (!image) throw CTLException("Null item detail.");
    m_item = item;
    mTakeGelImage(image);
  } else {
    throw CTLException("Unsupported item type.");
  }
}

// The image may have no item. It stays the caller's either way, since the destructor deletes scans
// only.
ImageAccess::ImageAccess(GelImage* image) {
  if (!image) throw CTLException("Null item detail.");
  m_item = image->item;
  mTakeGelImage(image);
}

void ImageAccess::mTakeGelImage(GelImage* g) {
  m_gim = g;
  m_sixteenBit = 1;
  // Gel images name their unit in the 0..11 code set of gel images and gel
  // spots, where the user's own text stands behind code 9 (the user kind).
  m_unitKind = unit_from_code12(g->h.cal.units);
  // The length is bounded by the field, so a text that fills it without a terminator is still read
  // correctly.
  m_unitsText.assign(g->h.cal.units_text, strnlen(g->h.cal.units_text, kGimCalNameChars));
  // A negative count is taken as 0, and a count of 0 gives a spacing of 0 below instead of a
  // division by zero. Otherwise 200 mm over 1000 columns gives a step of 2.0.
  const uint32_t nx = uint32_t(std::max(g->h.nxpix, 0)), ny = uint32_t(std::max(g->h.nypix, 0));
  m_counts = CImageSize(nx, ny);
  m_sizeCm = CRealSize(float(g->h.img_size_x * 0.1), float(g->h.img_size_y * 0.1));
  // The gel image's own frame: pixel centres half a step from the origin,
  // steps of the size over the count (tenths of a millimetre).
  m_spacingX = nx ? float(g->h.img_size_x * 10.0 / nx) : 0;
  m_spacingY = ny ? float(g->h.img_size_y * 10.0 / ny) : 0;
}

// Makes a new blank scan that this object owns: m_item stays null, so the destructor deletes the
// scan unless mReleaseOwnScan hands it to an item first.
ImageAccess::ImageAccess(int sixteen_bit, int unit_kind, const CImageSize& counts,
                         const CRealSize& size_cm) {
  m_sixteenBit = sixteen_bit;
  m_unitKind = unit_kind;
  m_counts = counts;
  m_sizeCm = size_cm;
  // The counts are unsigned, so a negative number passed in shows up as a huge one; the cast turns
  // it back and catches it together with 0.
  if (int32_t(counts.m_width) <= 0) throw CTLException("npix.x <= 0");
  if (int32_t(counts.m_height) <= 0) throw CTLException("npix.y <= 0");
  if (sixteen_bit != 0 && sixteen_bit != 1) throw CTLMemoryException("Alloc scn header");
  // The size arrives in centimetres and the scan takes millimetres.
  m_scan = scn_new(int(counts.m_width), int(counts.m_height), sixteen_bit ? 2 : 1,
                   size_cm.m_width * 10, size_cm.m_height * 10);
  if (!m_scan) throw CTLMemoryException("Alloc scn header");
  m_scan->h.qinf.scanner_units = int16_t(unit_to_code9(unit_kind));
  mSetQtyUnits(unit_kind);
  mSetValue(unit_full_scale(unit_kind));
  if (m_scan->mAllocPixels() != 0) {
    // The destructor does not run for an object whose constructor throws, so the scan has to be
    // deleted here.
    scn_delete(m_scan);
    m_scan = nullptr;
    throw CTLMemoryException("Scan image data.");
  }
  // The pixels are released as changed, so the object starts with no claim open and callers claim
  // them as they would for an existing image.
  m_scan->mReleasePixels(true, true);
  m_bufferClaims = 0;
  // Stays set until the claims next fall to zero, so a first claim still open in the destructor is
  // released as changed even if it was made for reading.
  m_written = true;
  mSetCreationDate(tm_now());
  mTakeScanGeometry();
}

// Returns the open table and pixel claims before the scan can be deleted, because both releases
// need it alive.
ImageAccess::~ImageAccess() {
  while (m_qtyClaims > 0) {
    if (m_scan) scn_release_qty_table(m_scan);
    --m_qtyClaims;
  }
  while (m_bufferClaims > 0) {
    try {
      // Passing m_written keeps the changes of a write claim that was left open, for example when
      // an exception skipped its release.
      mReleaseBuffer(m_written);
    } catch (...) {
      // A release that throws has not lowered the count, so the loop would never end without this;
      // nothing may escape from a destructor either.
      m_bufferClaims = 0;
    }
  }
  mFreeOwnBuffer();
  if (!m_item && m_scan) scn_delete(m_scan);
}

// The spacing is read from the scan and not computed here, so this has to be called again after
// anything that resizes the scan.
void ImageAccess::mTakeScanGeometry() {
  m_spacingX = m_scan->pixel_width;
  m_spacingY = m_scan->pixel_height;
}

void ImageAccess::mFreeOwnBuffer() {
  if (m_ownBuffer) qvm_free(m_ownBuffer);
  // The null pointer tells mClaimBuffer to render the picture again.
  m_ownBuffer = nullptr;
}

// Hands the scan over to an item. From then on the destructor leaves it alone, though this object
// can go on using it. Passing null keeps the ownership here.
ScanImage* ImageAccess::mReleaseOwnScan(Wsitem* item) {
  m_item = item;
  return m_scan;
}

// ---------------------------------------------------------------------------
// Claims

int ImageAccess::mClaimBuffer(int mode) {
  // Failure is reported by throwing, so the return value is always 0. Each claim that succeeds
  // needs one mReleaseBuffer, and claims may be nested.
  if (m_scan) {
    if (m_scan->mClaimPixels(mode == ACCESS_WRITE) != 0)
      throw CTLMemoryException("Unable to claim image buffer");
  } else if (m_gim) {
    // A write works on a private copy, never on a read-only view of the file.
    if (m_gim->mClaimPixels(mode == ACCESS_WRITE) != 0)
      throw CTLMemoryException("Unable to claim image buffer");
    // The claim itself succeeded but gave no block. It is not yet counted in m_bufferClaims, so it
    // must be returned here or it would stay open.
    if (!m_gim->pixels) {
      m_gim->mReleasePixels(false, false);
      throw CTLMemoryException("Unable to claim image buffer");
    }
  } else if (m_spots) {
    // The first claim renders the picture and nested claims share it. Writes to this buffer last
    // only until the final release frees it; the next claim renders afresh from the spots.
    if (!m_ownBuffer) {
      // The conversion to size_t comes first, so that the product is not cut to 32 bits where
      // size_t is wider. An empty picture still asks for 2 bytes, so that null can only mean
      // failure.
      const std::size_t bytes = std::size_t(m_counts.m_width) * m_counts.m_height * 2;
      m_ownBuffer = static_cast<uint16_t*>(qvm_alloc("CImage", "m_synim_buf", bytes ? bytes : 2));
      if (!m_ownBuffer) throw CTLMemoryException("Unable to claim image buffer");
      ws_gel_spots_services().mRenderImage(m_spots, m_ownBuffer, int(m_counts.m_width), int(m_counts.m_height));
    }
  } else {
    throw CTLMemoryException("Unable to claim image buffer");
  }
  // Counted only after every failure path is past, so the count matches the claims really held.
  ++m_bufferClaims;
  if (mode == ACCESS_WRITE) m_written = true;
  return 0;
}

// Undoes one claim. If the underlying release fails this throws before the count drops, so the
// claim still counts as open and the destructor tries it again.
int ImageAccess::mReleaseBuffer(bool changed) {
  if (m_scan) {
    if (m_scan->mReleasePixels(changed, true) != 0)
      throw CTLMemoryException("Unable to release image buffer");
  } else if (m_gim) {
    // A release beyond this object's own claims is ignored, so it cannot return a claim that
    // another user of the gel image holds.
    if (m_bufferClaims > 0 && m_gim->mReleasePixels(changed, true) != 0)
      throw CTLMemoryException("Unable to release image buffer");
  } else if (m_spots && m_bufferClaims <= 1) {
    // The rendered buffer is shared by all nested claims, so only the last release may free it.
    mFreeOwnBuffer();
  }
  m_bufferClaims = std::max(m_bufferClaims - 1, 0);
  // The written mark covers a whole run of nested claims, and the next run starts without it.
  if (m_bufferClaims == 0) m_written = false;
  return 0;
}

// Gives null, with no claim counted, for a picture that is not a scan, so callers have to allow
// for null. For a scan, failure throws instead.
const uint16_t* ImageAccess::mClaimQtyTable() {
  if (!m_scan) return nullptr;
  uint16_t* table = scn_claim_qty_table(m_scan);
  if (!table) throw CTLMemoryException("Unable to claim qty table");
  ++m_qtyClaims;
  return table;
}

// Returns how many table claims are still open. A call without an open claim changes nothing.
int ImageAccess::mReleaseQtyTable() {
  if (m_scan && m_qtyClaims > 0) {
    scn_release_qty_table(m_scan);
    --m_qtyClaims;
  }
  return m_qtyClaims;
}

int ImageAccess::mQtyTableLength() const { return m_scan ? m_scan->qty_table_len : 0; }

// ---------------------------------------------------------------------------
// Pixels and geometry

void* ImageAccess::mPixels() const {
  // A gel image's block may be loaded for some other user, so it is shown only while this object
  // holds a claim. The rendered buffer of gel spots exists only while claimed.
  if (m_scan) return m_scan->mPixels();
  if (m_gim) return m_bufferClaims > 0 ? m_gim->pixels : nullptr;
  return m_ownBuffer;
}

void* ImageAccess::mRow(int row) const {
  uint8_t* p = static_cast<uint8_t*>(mPixels());
  if (!p || row < 0 || uint32_t(row) >= m_counts.m_height) return nullptr;
  // Rows follow each other without padding: in a 16-bit image 1000 pixels wide, row 3 starts at
  // byte 3 * 1000 * 2 = 6000.
  return p + std::size_t(row) * m_counts.m_width * (m_sixteenBit ? 2 : 1);
}

// Makes no claim of its own. A point outside the image or a missing block gives 0, which cannot be
// told from a pixel of value 0.
uint16_t ImageAccess::mPixelAtPoint(const CImagePoint& point) const {
  if (!mContainsPoint(point)) return 0;
  const void* row = mRow(point.m_y);
  if (!row) return 0;
  return m_sixteenBit ? static_cast<const uint16_t*>(row)[point.m_x] : static_cast<const uint8_t*>(row)[point.m_x];
}

namespace {
// The neighbours in the order a tie is settled.
constexpr int kPeakStepCount = 8;
// The two arrays are read as pairs: entry 0 is the step (1, 0), entry 1 is (1, 1) and entry 3 is
// (-1, 1).
constexpr int kPeakStepX[kPeakStepCount] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kPeakStepY[kPeakStepCount] = {0, 1, 1, 1, 0, -1, -1, -1};
// Rows and columns at each edge a climb must not reach.
constexpr int kPeakEdgeMargin = 2;
// The share of the peak the pixels of its plateau hold at least.
constexpr double kPeakPlateauShare = 0.99;
}  // namespace

// Climbs from the given pixel to its brightest neighbour until none is brighter, then moves to the
// middle of the flat top. Every step goes to a strictly higher value, so the climb cannot circle.
// On false the caller's pixel is unchanged.
bool ImageAccess::mFindLocalPeak(CImagePoint* pixel, int reach) {
  const int width = int(m_counts.m_width), height = int(m_counts.m_height);
  const auto inside = [&](const CImagePoint& p) {
    return p.m_x >= kPeakEdgeMargin && p.m_y >= kPeakEdgeMargin && p.m_x < width - kPeakEdgeMargin &&
           p.m_y < height - kPeakEdgeMargin;
  };
  const CImagePoint start = *pixel;
  if (!inside(start)) return false;
  // One claim spans the whole search and is released on each return. Without it mPixelAtPoint
  // could read zeros.
  ImageReadClaim claim(this);
  CImagePoint at = start;
  for (;;) {
    const uint16_t here = mPixelAtPoint(at);
    int best = -1;
    uint16_t bestValue = here;
    for (int k = 0; k < kPeakStepCount; ++k) {
      const uint16_t v = mPixelAtPoint(CImagePoint(at.m_x + kPeakStepX[k], at.m_y + kPeakStepY[k]));
      // Only a strictly larger value wins, so among equal neighbours the first in step order is
      // kept, and a level neighbourhood ends the climb.
      if (v > bestValue) {
        bestValue = v;
        best = k;
      }
    }
    if (best < 0) break;
    at = CImagePoint(at.m_x + kPeakStepX[best], at.m_y + kPeakStepY[best]);
    // The limit itself is already too far: with a reach of 5 and a start at column 100, column 104
    // is accepted and 105 fails.
    if (std::abs(at.m_x - start.m_x) >= reach || std::abs(at.m_y - start.m_y) >= reach || !inside(at)) return false;
  }
  // With a peak of 1000, pixels of 990 and more belong to the plateau.
  const double floor = kPeakPlateauShare * mPixelAtPoint(at);
  // The middle of the run through a pixel along one direction.
  const auto middle = [&](CImagePoint p, int dx, int dy) {
    // Both ends move outwards while the pixels hold the plateau: a run over columns 48..53 gives
    // (48 + 53) / 2 = 50. Only the image bounds limit the run, not the reach or the edge margin.
    // The run along the row is centred first, then the one along the column found.
    CImagePoint low = p, high = p;
    while (mContainsPoint(CImagePoint(low.m_x - dx, low.m_y - dy)) &&
           mPixelAtPoint(CImagePoint(low.m_x - dx, low.m_y - dy)) >= floor)
      low = CImagePoint(low.m_x - dx, low.m_y - dy);
    while (mContainsPoint(CImagePoint(high.m_x + dx, high.m_y + dy)) &&
           mPixelAtPoint(CImagePoint(high.m_x + dx, high.m_y + dy)) >= floor)
      high = CImagePoint(high.m_x + dx, high.m_y + dy);
    return CImagePoint((low.m_x + high.m_x) / 2, (low.m_y + high.m_y) / 2);
  };
  *pixel = middle(middle(at, 1, 0), 0, 1);
  return true;
}

// The centre of pixel (0, 0), half a step in from the image corner; all the conversions below
// start from it.
CRealPoint ImageAccess::mOrigin() const { return CRealPoint(m_spacingX / 2, m_spacingY / 2); }

int ImageAccess::mRealToPixel(float x, float y, int* column, int* row) const {
  const CRealPoint o = mOrigin();
  int c = 0, r = 0;
  // The range runs from the first pixel centre to the last: 100 columns at a spacing of 2 have
  // centres from 1 to 199.
  int a = bin_index(x, o.m_x, o.m_x + (double(m_counts.m_width) - 1) * m_spacingX, m_spacingX,
                    int(m_counts.m_width), &c);
  int b = bin_index(y, o.m_y, o.m_y + (double(m_counts.m_height) - 1) * m_spacingY, m_spacingY,
                    int(m_counts.m_height), &r);
  *column = c;
  *row = r;
  // One axis out of range is enough for -1. The column and row have been written by then, so
  // callers must test the result before using them.
  return a < 0 || b < 0 ? -1 : 0;
}

// For callers that cannot go on with a point outside the image: it throws where mRealToPixel
// returns -1.
CImagePoint ImageAccess::mRealToPixelChecked(const CRealPoint& p) const {
  CImagePoint out;
  if (mRealToPixel(p.m_x, p.m_y, &out.m_x, &out.m_y) < 0) throw CTLException("HA");
  return out;
}

// Gives the pixel's centre: at a spacing of 2, column 3 lies at 1 + 3 * 2 = 7. The indices are not
// checked, so one outside the image gives a location outside it.
void ImageAccess::mPixelToReal(int column, int row, float* x, float* y) const {
  const CRealPoint o = mOrigin();
  *x = float(o.m_x + double(column) * m_spacingX);
  *y = float(o.m_y + double(row) * m_spacingY);
}

CRealPoint ImageAccess::mMapPoint(const CImagePoint& p) const {
  CRealPoint r;
  mPixelToReal(p.m_x, p.m_y, &r.m_x, &r.m_y);
  return r;
}

// Keeps the fraction and checks no bounds: at a spacing of 2, x = 8 gives (8 - 1) / 2 = 3.5. A
// spacing of 0 gives 0 instead of a division by zero.
CRealPoint ImageAccess::mRealToPixelF(const CRealPoint& p) const {
  const CRealPoint o = mOrigin();
  return CRealPoint(m_spacingX ? (p.m_x - o.m_x) / m_spacingX : 0,
                    m_spacingY ? (p.m_y - o.m_y) / m_spacingY : 0);
}

CRealPoint ImageAccess::mPixelToRealF(const CRealPoint& p) const {
  const CRealPoint o = mOrigin();
  return CRealPoint(o.m_x + p.m_x * m_spacingX, o.m_y + p.m_y * m_spacingY);
}

// Throws when either corner lies outside the image. The rectangle is built in the order top, left,
// right, bottom, and no corner is swapped.
CImageRect ImageAccess::mRealRectToPixelRect(const CRealRect& r) const {
  CImagePoint a = mRealToPixelChecked(CRealPoint(r.m_left, r.m_bottom));
  CImagePoint b = mRealToPixelChecked(CRealPoint(r.m_right, r.m_top));
  return CImageRect(b.m_y, a.m_x, b.m_x, a.m_y);
}

namespace {

// Makes top the larger y and right the larger x, whichever way round the corners were given.
CRealRect normalised(const CRealPoint& a, const CRealPoint& b) {
  return CRealRect(std::max(a.m_y, b.m_y), std::min(a.m_x, b.m_x), std::max(a.m_x, b.m_x),
                   std::min(a.m_y, b.m_y));
}

}  // namespace

// The result joins pixel centres, not outer edges: columns 3..5 at a spacing of 2 give 7 to 11.
CRealRect ImageAccess::mPixelRectToRealRect(const CImageRect& r) const {
  return normalised(mMapPoint(CImagePoint(r.m_left, r.m_bottom)),
                    mMapPoint(CImagePoint(r.m_right, r.m_top)));
}

CRealRect ImageAccess::mPixelRectToRealRectF(const CImageRect& r) const {
  return normalised(mPixelToRealF(CRealPoint(float(r.m_left), float(r.m_bottom))),
                    mPixelToRealF(CRealPoint(float(r.m_right), float(r.m_top))));
}

void ImageAccess::mSetPixelCounts(const CImageSize& counts) {
  if (!m_scan) return;
  scn_set_pixel_counts(m_scan, int(counts.m_width), int(counts.m_height));
  // mRow takes its row length from m_counts, so the cached counts have to change together with the
  // scan's.
  m_counts = counts;
  mTakeScanGeometry();
}

void ImageAccess::mSetImageSize(float width_mm, float height_mm) {
  if (!m_scan) return;
  scn_set_image_size(m_scan, width_mm, height_mm);
  // Must follow scn_set_image_size, since it copies the spacing the scan holds afterwards.
  mTakeScanGeometry();
  m_sizeCm = CRealSize(float(width_mm * 0.1), float(height_mm * 0.1));
}

// ---------------------------------------------------------------------------
// Quantities

double ImageAccess::mPixelScale() {
  if (m_scan) {
    // Claiming and releasing the table once is enough to have the factor set; the table itself is
    // not needed here.
    if (!m_scan->qty_table && !m_scan->qty_desc) {
      // The factor comes with the table.
      if (scn_claim_qty_table(m_scan)) scn_release_qty_table(m_scan);
    }
    return m_scan->qty_factor;
  }
  if (m_gim) return gim_density_per_value(m_gim);
  if (m_spots) {
    WsGaussianImage image;
    ws_gel_spots_services().mGaussianImage(m_spots, &image);
    // The stored value is pixel values per density, so the scale is its inverse: 127.5 gives about
    // 0.00784.
    return image.height_to_density > 0 ? 1.0 / image.height_to_density : kDefaultGaussScale;
  }
  return 1;
}

int ImageAccess::mMaxPixel() {
  if (m_scan) return scn_max_pixel(m_scan);
  if (m_gim) return gim_find_max_pixel(m_gim, false);
  return m_spots ? int(ws_gel_spots_services().mSynimMaxDen(m_spots)) : 0;
}

int ImageAccess::mMinPixel() { return m_scan ? scn_min_pixel(m_scan) : 0; }

uint32_t ImageAccess::mPixelRangeTop() const {
  if (m_scan) return uint32_t(scn_max_pixel_value(m_scan));
  if (m_gim) return gel_image_range_top(*m_gim);
  if (m_spots) {
    WsGelSpotsServices& s = ws_gel_spots_services();
    return uint32_t(std::max({s.mPixelAtMaxQuantity(m_spots), s.mDataCeiling(m_spots),
                              int(s.mSynimMaxDen(m_spots)), 0}));
  }
  return 0;
}

double ImageAccess::mMaxQty() {
  if (m_scan) return scn_max_qty(m_scan);
  // The quantity of the top of a gel image's 16-bit values, so that
  // quantities over the range scale as the values do.
  if (m_gim) return kAccessGelImageTop * gim_density_per_value(m_gim);
  return m_spots ? ws_gel_spots_services().mMaxQuantity(m_spots) : 0;
}

double ImageAccess::mMaxDataQty() {
  if (m_scan) return scn_max_data_qty(m_scan);
  if (m_gim) return gim_max_od(m_gim);
  return m_spots ? ws_gel_spots_services().mSynimMaxDen(m_spots) : 0;
}

double ImageAccess::mQtyRange() {
  if (m_scan) return m_scan->h.qinf.qty_range;
  return m_spots ? ws_gel_spots_services().mMaxQuantity(m_spots) : 0;
}

// Gel spots hold a single maximum quantity, which mSetValue and mSetMaxQty write as well, while a
// scan has a separate setter for each. A gel image ignores all three.
void ImageAccess::mSetQtyRange(double value) {
  if (m_scan) scn_set_qty_range(m_scan, value);
  else if (m_spots) ws_gel_spots_services().mSetMaxQuantity(m_spots, value);
}

double ImageAccess::mScannerMaxQty() {
  if (m_scan) return scn_scanner_max_qty(m_scan);
  return m_spots ? ws_gel_spots_services().mMaxQuantity(m_spots) : 0;
}

void ImageAccess::mSetValue(double value) {
  if (m_scan) scn_set_scanner_max_qty(m_scan, value);
  else if (m_spots) ws_gel_spots_services().mSetMaxQuantity(m_spots, value);
}

double ImageAccess::mSetMaxQty(double value) {
  if (m_scan) return scn_set_max_qty(m_scan, value);
  // Read before the new value is stored, because the caller gets the previous maximum back.
  double old = m_spots ? ws_gel_spots_services().mMaxQuantity(m_spots) : 0;
  if (m_spots) ws_gel_spots_services().mSetMaxQuantity(m_spots, value);
  return old;
}

void ImageAccess::mSetScannerMaxPixel(int value) {
  if (m_scan) scn_set_scanner_max_pixel(m_scan, value);
  else if (m_spots) ws_gel_spots_services().mSetPixelAtMaxQuantity(m_spots, value);
}

int ImageAccess::mScannerUnits() const {
  if (m_scan) return unit_from_code9(m_scan->h.qinf.scanner_units);
  if (m_spots) {
    WsGaussianImage image;
    ws_gel_spots_services().mGaussianImage(m_spots, &image);
    return image.has_gel_record ? unit_from_code12(image.unit_code) : UNIT_OD;
  }
  return 0;
}

void ImageAccess::mSetScannerUnits(int kind) {
  if (m_scan) scn_set_scanner_units(m_scan, unit_to_code9(kind));
}

void ImageAccess::mSetQtyUnits(int kind) {
  if (!m_scan) return;
  // The table was built for the old units, so it is dropped and the next claim has to make a new
  // one. The quantity record and the formula must carry the same unit code.
  scn_free_qty_table(m_scan);
  m_scan->h.qinf.qty_units = m_scan->h.formula.units = int16_t(unit_to_code9(kind));
  m_scan->mMarkHeaderChanged();
}

int ImageAccess::mScannerBias() const { return m_scan ? m_scan->h.qinf.scanner_bias : 0; }

void ImageAccess::mSetScannerBias(double value) {
  if (m_scan) scn_set_scanner_bias(m_scan, int(value));
}

bool ImageAccess::mIsCalibrated() const {
  if (m_scan) return scn_is_calibrated(m_scan);
  if (!m_spots) return false;
  WsGelSpotsServices& s = ws_gel_spots_services();
  // Gel spots count as calibrated when the top quantity differs from the pixel value it belongs
  // to, that is, when quantities are not simply pixel values.
  return s.mMaxQuantity(m_spots) != s.mPixelAtMaxQuantity(m_spots);
}

bool ImageAccess::mSpotsLighter() const { return m_scan && m_scan->h.qinf.blackIsZero; }
void ImageAccess::mSetSpotsLighter(bool flag) {
  if (m_scan) scn_set_black_is_zero(m_scan, flag ? 1 : 0);
}

// Also sets the creation and last-use dates to the present time; the header is marked changed
// after both edits.
void ImageAccess::mSetImageType(int code) {
  if (!m_scan) return;
  m_scan->h.params.imaging_mode = int16_t(code);
  mSetCreationDate(tm_now());
  m_scan->mMarkHeaderChanged();
}

// A stored ceiling of 0 means that none was set, and the scan's largest possible pixel value is
// used.
int ImageAccess::mDataCeiling() const {
  if (m_scan)
    return m_scan->h.data_ceiling ? m_scan->h.data_ceiling : scn_max_pixel_value(m_scan);
  // A gel image stores no ceiling: its values may run to the top of 16 bits.
  if (m_gim) return int(kAccessGelImageTop);
  return m_spots ? ws_gel_spots_services().mDataCeiling(m_spots) : 0;
}
// A scan keeps 16 bits of the value, so it has to lie in 0..65535: 65536 would be stored as 0 and
// read back as no ceiling.
void ImageAccess::mSetDataCeiling(int value) {
  if (m_scan) m_scan->h.data_ceiling = uint16_t(value);
  else if (m_spots) ws_gel_spots_services().mSetDataCeiling(m_spots, value);
}
int ImageAccess::mDataFloor() const { return m_scan ? m_scan->h.data_floor : 0; }
void ImageAccess::mSetDataFloor(int value) {
  if (m_scan) m_scan->h.data_floor = uint16_t(value);
}

double ImageAccess::mUnitScale() const { return unit_scale(unit_to_code12(m_unitKind)); }

int ImageAccess::mCalStepCount() const { return m_scan ? m_scan->h.qinf.calstep_count : 0; }
void ImageAccess::mSetCalStepCount(int value) {
  // Limited to the size of the step arrays, so a loop up to the stored count stays inside them.
  if (m_scan) m_scan->h.qinf.calstep_count = uint16_t(std::clamp(value, 0, kScnCalSteps));
}
int ImageAccess::mCalStepRaw(int i) const {
  return m_scan && i >= 0 && i < kScnCalSteps ? m_scan->h.qinf.calstep_raw[i] : 0;
}
// An index outside the step arrays is ignored here and reads as 0 in the getters.
void ImageAccess::mSetCalStepRaw(int i, int value) {
  if (m_scan && i >= 0 && i < kScnCalSteps) m_scan->h.qinf.calstep_raw[i] = uint16_t(value);
}
double ImageAccess::mCalStepQty(int i) const {
  return m_scan && i >= 0 && i < kScnCalSteps ? m_scan->h.qinf.calstep_qty[i] : 0;
}
void ImageAccess::mSetCalStepQty(int i, double value) {
  if (m_scan && i >= 0 && i < kScnCalSteps) m_scan->h.qinf.calstep_qty[i] = float(value);
}
double ImageAccess::mCalStepQtyOffset() const {
  return m_scan ? m_scan->h.qinf.calstep_qty_offset : 0;
}
void ImageAccess::mSetCalStepQtyOffset(double value) {
  if (m_scan) m_scan->h.qinf.calstep_qty_offset = float(value);
}

std::string ImageAccess::mGetUnitsName(bool long_name) const {
  // An empty text counts as blank too. The cast is needed because isspace is undefined for
  // negative char values.
  const bool blank = std::all_of(m_unitsText.begin(), m_unitsText.end(),
                                 [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
  // The user's own text counts only for the user unit kind; if it is blank, the table name is used
  // instead.
  if (m_unitKind == UNIT_USER && !blank) return m_unitsText;
  return unit_kind_name(m_unitKind, long_name ? UNIT_TEXT_LONG : 0);
}

char* ImageAccess::mGetUnitsName(char* target, int size, int form) const {
  if (!target || size <= 0) return target;
  const std::string text = mGetUnitsName(form == UNIT_TEXT_LONG);
  // One byte is kept for the terminator, so a longer name is cut: a size of 4 turns "counts" into
  // "cou".
  const size_t n = std::min(text.size(), size_t(size - 1));
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
  return target;
}

// ---------------------------------------------------------------------------
// Names, dates and texts

std::string ImageAccess::mScannerName() const {
  return m_scan ? scn_get_text(m_scan->h.scanner, kScnScannerChars) : "unknown";
}
void ImageAccess::mSetScannerName(const char* text) {
  if (!m_scan) return;
  scn_put_text(m_scan->h.scanner, kScannerChars, text);
  m_scan->mMarkHeaderChanged();
}
std::string ImageAccess::mUserId() const {
  return m_scan ? scn_get_text(m_scan->h.user_id, kScnUserChars) : "unknown";
}
void ImageAccess::mSetUserId(const char* text) {
  if (!m_scan) return;
  scn_put_text(m_scan->h.user_id, kUserIdChars, text);
  m_scan->mMarkHeaderChanged();
}
std::string ImageAccess::mAppName() const {
  // The application name is a pointer that can be null, unlike the fixed text fields around it.
  return m_scan && m_scan->h.params.app_name ? m_scan->h.params.app_name : "unknown";
}
std::string ImageAccess::mLightModeName() const {
  return m_scan ? scn_light_mode_name(m_scan->h.light_mode) : "unknown";
}
int ImageAccess::mSizeMode() const { return m_scan ? m_scan->h.size_mode : 0; }
void ImageAccess::mSetSizeMode(int mode) {
  if (m_scan) scn_set_size_mode(m_scan, mode);
}
std::string ImageAccess::mDescription() const {
  if (m_scan) return m_scan->mDescription();
  if (m_gim) return m_gim->mGetDescription();
  return m_spots ? ws_gel_spots_services().mDescription(m_spots) : "";
}
void ImageAccess::mSetDescription(const char* text) {
  if (m_scan) m_scan->mSetDescription(text);
  else if (m_gim) m_gim->mSetDescription(text);
  else if (m_spots) ws_gel_spots_services().mSetDescription(m_spots, text);
}
void ImageAccess::mAddHistory(const char* text) {
  if (m_scan) scn_add_history_line(m_scan, text);
}
void ImageAccess::mSetCreationDate(uint32_t time) {
  // A newly dated image was also last used at that moment, so both dates are set, here and in a
  // scan's header.
  m_created = m_lastUse = time;
  if (!m_scan) return;
  const std::string text = scn_date_text(time);
  scn_put_text(m_scan->h.creation_date, kScnDateChars, text.c_str());
  scn_put_text(m_scan->h.last_use_date, kScnDateChars, text.c_str());
}
void ImageAccess::mSetLastUseDate(uint32_t time) {
  m_lastUse = time;
  if (m_scan) scn_put_text(m_scan->h.last_use_date, kScnDateChars, scn_date_text(time).c_str());
}
uint64_t ImageAccess::mImageId() const {
  if (m_scan) return uint64_t(m_scan->h.m_scnId);
  if (m_gim) return uint64_t(m_gim->h.m_gimId);
  if (!m_spots) return 0;
  WsGaussianImage image;
  ws_gel_spots_services().mGaussianImage(m_spots, &image);
  return image.id;
}

// ---------------------------------------------------------------------------

void ImageAccess::mMarkHeaderChanged() {
  // Gel spots have one changed mark for header and data alike, so this and mMarkDataChanged do the
  // same for them.
  if (m_scan) m_scan->mMarkHeaderChanged();
  else if (m_gim) m_gim->mMarkHeaderChanged();
  else if (m_spots) ws_gel_spots_services().mSetChanged(m_spots);
}

void ImageAccess::mMarkDataChanged() {
  if (m_scan) m_scan->mMarkDataChanged();
  else if (m_gim) m_gim->mMarkPixelsChanged();
  else if (m_spots) ws_gel_spots_services().mSetChanged(m_spots);
}

void ImageAccess::mImageChanged(bool with_histogram) {
  // An item takes over the whole update, and with_histogram then has no effect; it matters only
  // for a scan without an item.
  if (m_item) m_item->mImageChanged();
  else if (m_gim) gim_find_max_pixel(m_gim, true);
  else if (m_scan) scn_compute_statistics(m_scan, with_histogram);
}

int ImageAccess::mInvert() {
  mClaimBuffer(ACCESS_WRITE);
  int r = ws_imaging_services().mInvert(mPixels(), m_sixteenBit ? 2 : 1, int(m_counts.m_width),
                                        int(m_counts.m_height), mPixelRangeTop());
  // The service returns 0 on success, and only then are the pixels released as changed. If it
  // throws, the claim stays counted and the destructor returns it.
  mReleaseBuffer(r == 0);
  return r;
}

bool ImageAccess::mRegionStatistics() {
  mClaimBuffer(ACCESS_READ);
  bool r = ws_imaging_services().mRegionStatistics(mPixels(), m_sixteenBit ? 2 : 1,
                                                   int(m_counts.m_width), int(m_counts.m_height),
                                                   mPixelRangeTop());
  mReleaseBuffer(false);
  return r;
}

// Works from the histogram alone, so no pixel claim is needed.
int ImageAccess::mAutoRange(ImgState* state, ImageHistogram& histogram) {
  return ws_imaging_services().mAutoRange(state, histogram, mPixelRangeTop());
}

// If the claim throws, this object never exists and no release follows. The access object must
// outlive it.
ImageReadClaim::ImageReadClaim(ImageAccess* access) : m_access(access) { m_access->mClaimBuffer(ACCESS_READ); }

ImageReadClaim::~ImageReadClaim() {
  try {
    m_access->mReleaseBuffer(false);
  } catch (const CTLException&) {
    // Only read: nothing is lost.
  }
}
