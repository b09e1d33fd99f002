/*
 * Adds up the pixels of a rectangle and turns the sums into quantities, through a quantity table
 * for scans and a density scale for gel images. Both paths clip the rectangle and fill its
 * geometry in box_prepare, then share one summing loop. The two box functions expect the pixels to
 * be claimed already, while the mean and background functions claim and release them themselves. A
 * rectangle that is empty after clipping leaves its quantities at zero.
 */
#include "workset/scans/box_quantity.h"

#include <algorithm>
#include <cmath>

#include "foundation/debug_log.h"
#include "workset/scans/image_histogram.h"
#include "workset/scans/scan_header.h"
#include "workset/scans/scan_image.h"

namespace {

struct BoxLayout {
  int columns, rows;
  float width_mm, height_mm;
};

// Clips the rectangle to the image and fills its millimetre corners, its
// area and its pixel count; false for an empty rectangle.
bool box_prepare(BoxQuantity* b, const BoxLayout& l) {
  // Clipping can turn a box inside out, which marks it as empty: with 100 columns, -5..120 becomes
  // 0..99, but 150..160 becomes 150..99.
  b->first_column = std::max(b->first_column, 0);
  b->first_row = std::max(b->first_row, 0);
  b->last_column = std::min(b->last_column, l.columns - 1);
  b->last_row = std::min(b->last_row, l.rows - 1);
  const float pw = l.columns > 0 ? l.width_mm / float(l.columns) : 0.f;
  const float ph = l.rows > 0 ? l.height_mm / float(l.rows) : 0.f;
  b->left = float(b->first_column) * pw;
  b->bottom = float(b->first_row) * ph;
  // The last column and row are inclusive, so the far edges lie one pixel further: at 0.5 mm a
  // pixel, columns 10..19 span 5.0 to 10.0 mm.
  b->right = float(b->last_column + 1) * pw;
  b->top = float(b->last_row + 1) * ph;
  b->area = double(b->top - b->bottom) * double(b->right - b->left);
  // Cleared before the emptiness test, so that a reused struct keeps no results from an earlier
  // box.
  b->integrated_qty = b->mean_table_value = b->total_table_value = b->mean_qty = b->raw_sum = 0;
  // Both spans must be non-empty: two empty ones would give a positive count.
  const bool empty = b->last_column < b->first_column || b->last_row < b->first_row;
  b->pixel_count = empty ? 0 : (b->last_column - b->first_column + 1) * (b->last_row - b->first_row + 1);
  return !empty;
}

// Σ table[v] and Σ v over the rectangle; a null table sums the values.
template <class T>
void box_sums(const T* pixels, int row_length, const BoxQuantity& b, const uint16_t* table,
              int table_len, double* table_sum, double* raw_sum) {
  uint64_t ts = 0, rs = 0;
  for (int y = b.first_row; y <= b.last_row; ++y) {
    const T* row = pixels + std::size_t(y) * std::size_t(row_length);
    for (int x = b.first_column; x <= b.last_column; ++x) {
      const unsigned v = row[x];
      rs += v;
      // A value past the table's end takes the last entry. The table needs at least one entry,
      // because a length of 0 would wrap to a huge limit.
      if (table) ts += table[std::min<unsigned>(v, unsigned(table_len - 1))];
    }
  }
  *table_sum = double(table ? ts : rs);
  *raw_sum = double(rs);
}

void box_sums_of(const void* pixels, int bytes, int row_length, const BoxQuantity& b,
                 const uint16_t* table, int table_len, double* table_sum, double* raw_sum) {
  if (bytes == 2)
    box_sums(static_cast<const uint16_t*>(pixels), row_length, b, table, table_len, table_sum, raw_sum);
  else
    box_sums(static_cast<const uint8_t*>(pixels), row_length, b, table, table_len, table_sum, raw_sum);
}

double box_density_unit(const GimBoxSource* gel) {
  const double u = gel->mValuesPerDensityUnit();
  return u > 0 ? u : 1.0;
}

bool box_standard_layout(int data_fmt) {
  if (data_fmt == SCN_FMT_STANDARD) return true;
  dbg_printf("Unsupported data format <%d>\n", data_fmt);
  return false;
}

}  // namespace

void scn_box_quantity(BoxQuantity* b, ScanImage* scan) {
  if (!b || !scan) return;
  const ScnHeader& h = scan->h;
  b->unit_name = scan->mQtyUnitName(false);
  if (!box_prepare(b, {h.nxpix, h.nypix, h.img_size_x, h.img_size_y})) return;
  const void* pixels = scan->mPixels();
  uint16_t* table = scn_claim_qty_table(scan);
  if (!pixels || !table) {
    // The table claim has to be given back even when the pixels are missing.
    if (table) scn_release_qty_table(scan);
    return;
  }
  double sum = 0, raw = 0;
  box_sums_of(pixels, h.bytes_per_pix, h.nxpix, *b, table, scan->qty_table_len, &sum, &raw);
  scn_release_qty_table(scan);
  const double pw = double(h.img_size_x) / h.nxpix, ph = double(h.img_size_y) / h.nypix;
  b->total_table_value = sum;
  b->raw_sum = raw;
  // Table sum times pixel area times factor: 50 pixels of table value 200, each 0.5 by 0.5 mm,
  // with factor 0.01 give 10000 * 0.25 * 0.01 = 25, which is the mean quantity 2 times the area
  // 12.5.
  b->integrated_qty = sum * pw * ph * scan->qty_factor;
  b->mean_table_value = sum / b->pixel_count;
  b->mean_qty = b->mean_table_value * scan->qty_factor;
}

void gim_box_quantity(BoxQuantity* b, const GimBoxSource* gel) {
  if (!b || !gel) return;
  b->unit_name = gel->mUnitText();
  const int nx = gel->mColumns(), ny = gel->mRows();
  // box_prepare runs first, so the geometry and the pixel count are filled even when there are no
  // pixels.
  if (!box_prepare(b, {nx, ny, gel->mWidthMm(), gel->mHeightMm()}) || !gel->mPixels()) return;
  double sum = 0, raw = 0;
  box_sums_of(gel->mPixels(), gel->mBytesPerPixel(), nx, *b, nullptr, 0, &sum, &raw);
  const double unit = box_density_unit(gel);
  const double pw = double(gel->mWidthMm()) / nx, ph = double(gel->mHeightMm()) / ny;
  b->total_table_value = sum;
  b->integrated_qty = sum * pw * ph / unit;
  b->mean_table_value = sum / b->pixel_count;
  b->mean_qty = b->mean_table_value / unit;
}

double scn_mean_qty_in_box(ScanImage* scan, const Imgbox& box) {
  if (!scan || !box_standard_layout(scan->h.data_fmt)) return 0;
  if (scan->mClaimPixels(false) != 0) return 0;
  BoxQuantity b;
  b.first_column = box.first.x;
  b.first_row = box.first.y;
  b.last_column = box.last.x;
  b.last_row = box.last.y;
  scn_box_quantity(&b, scan);
  scan->mReleasePixels(false, false);
  return b.mean_qty;
}

// Both corners are the same pixel and the box is inclusive, so the mean covers exactly one pixel.
double scn_qty_at(ScanImage* scan, const Imgloc& location) {
  return scn_mean_qty_in_box(scan, Imgbox{location, location});
}

int gim_mean_pixel_in_box(GimBoxSource* gel, const Imgbox& box) {
  if (!gel || !box_standard_layout(gel->mDataFormat())) return 0;
  if (!gel->mClaimPixels()) return 0;
  BoxQuantity b;
  b.first_column = box.first.x;
  b.first_row = box.first.y;
  b.last_column = box.last.x;
  b.last_row = box.last.y;
  gim_box_quantity(&b, gel);
  gel->mReleasePixels();
  // The mean is of raw pixel values, not densities, and halves round away from zero: 2.5 gives 3.
  return b.pixel_count > 0 ? int(std::lround(b.mean_table_value)) : 0;
}

// Both corners must map to a pixel; one outside gives 0, not a clipped box. The corners are not
// sorted, so a first corner that maps beyond the last makes the box empty.
int gim_mean_pixel_in_real_box(GimBoxSource* gel, float x0, float y0, float x1, float y1) {
  if (!gel) return 0;
  Imgbox box{};
  if (!gel->mRealToPixel(x0, y0, &box.first.x, &box.first.y) ||
      !gel->mRealToPixel(x1, y1, &box.last.x, &box.last.y))
    return 0;
  return gim_mean_pixel_in_box(gel, box);
}

int gim_background(GimBoxSource* gel) {
  if (!gel || !gel->mClaimPixels()) return -1;
  if (!gel->mPixels()) {
    gel->mReleasePixels();
    return -1;
  }
  const int bytes = gel->mBytesPerPixel();
  // One bin for each possible pixel value of the given width.
  ImageHistogram histogram(bytes == 2 ? 65536 : 256);
  const int nx = gel->mColumns(), ny = gel->mRows();
  for (int y = 0; y < ny; ++y) {
    const std::size_t at = std::size_t(y) * std::size_t(nx);
    if (bytes == 2) histogram.mAddPixels16(static_cast<const uint16_t*>(gel->mPixels()) + at, nx);
    else histogram.mAddPixels8(static_cast<const uint8_t*>(gel->mPixels()) + at, nx);
  }
  const int value = histogram.mValue(HISTOGRAM_BACKGROUND);
  gel->mReleasePixels();
  return value;
}
