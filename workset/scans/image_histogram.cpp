/*
 * Counts the pixel values of an image into bins and derives clip values, background, quantities
 * and a bar drawing from the counts. The pixels come from an access object (owned or borrowed),
 * directly from a scan, or from a caller who adds them by hand. A value is its own bin number
 * unless a value range has built a map that spreads the values over the bins. The clip and value
 * queries count the whole image on first use, while the totals, mMeanBin, mMoreAboveMean and mDraw
 * take the counts as they stand. m_mean holds a pixel value, not a bin, and goes through
 * mBinOfValue before it is compared with bins.
 */
#include "workset/scans/image_histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/exceptions.h"
#include "window/graphics/color_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_text.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kTag = "HA";
constexpr int kBackgroundTag = 217;
constexpr int kBarTag = 201;
constexpr uint32_t kCountTop = std::numeric_limits<uint32_t>::max();

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t round_even(double x) { return int64_t(std::nearbyint(x)); }

// Tests before adding, since a + b would wrap to a small number; a full bin stays at its top
// value.
uint32_t saturating_add(uint32_t a, uint32_t b) { return a > kCountTop - b ? kCountTop : a + b; }

// Holds the busy cursor while pixels are counted.
struct BusyCursor {
  BusyCursor() { vgi_busy_cursor(); }
  ~BusyCursor() { gfx_pop_cursor(); }
};

}  // namespace

ImageHistogram::ImageHistogram(int bins) {
  if (bins <= 0) throw CTLException(kTag);
  mInit(bins);
}

// The bins are set up before the value range, because mInit clears the map and mSetValueRange
// needs the bin count. The item is watched so that the owned access object can be dropped before
// the item's data goes.
ImageHistogram::ImageHistogram(Wsitem* item, int bins) {
  if (!item || bins <= 0) throw CTLException(kTag);
  m_ownedAccess = std::make_unique<ImageAccess>(item);
  m_access = m_ownedAccess.get();
  mInit(bins);
  mSetValueRange(int(m_access->mPixelRangeTop()) + 1);
  m_item = item;
  item->mAddClaim(&ImageHistogram::mItemEvent, this, WS_CLAIM_WATCH, "ImageHistogram");
}

// The access object is borrowed and must outlive the counting. There is one bin for each possible
// value, so no map is needed: a range top of 65535 gives 65536 bins.
ImageHistogram::ImageHistogram(ImageAccess* access) {
  if (!access) throw CTLException(kTag);
  m_access = access;
  mInit(int(access->mPixelRangeTop()) + 1);
}

ImageHistogram::ImageHistogram(ScanImage* scan) {
  if (!scan) throw CTLException(kTag);
  m_scan = scan;
  mInit(scn_max_pixel_value(scan) + 1);
}

// The claim carries this object's address, so it must not outlast the object. After the item's
// destruction m_item is null and the claim is already released.
ImageHistogram::~ImageHistogram() {
  if (m_item) m_item->mReleaseClaim(&ImageHistogram::mItemEvent, this);
}

// Only the destruction of the watched item matters here. Counts already made stay readable
// afterwards, but the pixels can no longer be reached through the item.
void ImageHistogram::mItemEvent(int event, Wsitem* item, void* owner) {
  auto* self = static_cast<ImageHistogram*>(owner);
  if (event != WS_EVENT_DESTROYED || item != self->m_item) return;
  // The item goes: its access object goes with it, before the item's data.
  self->m_item->mReleaseClaim(&ImageHistogram::mItemEvent, self);
  self->m_item = nullptr;
  self->m_ownedAccess.reset();
  self->m_access = nullptr;
}

// Resets counts, map and settings but leaves the source pointers alone, so a constructor may set
// its source before or after the call.
void ImageHistogram::mInit(int bins) {
  m_counts.assign(std::size_t(std::max(bins, 1)), 0);
  m_mean = 0;
  m_map.clear();
  m_range = 0;
  m_computed = false;
  m_logarithmic = false;
  m_backgroundFraction = 0.05;
  m_lowClip = m_highClip = 0.01;
  m_added = m_addedSum = 0;
}

// Builds the table from pixel value to bin, with the first value in the first bin and the last in
// the last. For 65536 values in 256 bins the step is 255/65535, or 1/257: values 0..128 fall in
// bin 0 and 129..385 in bin 1. A range equal to the bin count needs no table. Counts already made
// are not moved, so the range is set before counting.
void ImageHistogram::mSetValueRange(int range) {
  m_map.clear();
  m_range = 0;
  const int bins = mBins();
  if (range <= 0 || range == bins) return;
  m_range = range;
  m_map.resize(std::size_t(range));
  // A range of one value maps it to the first bin.
  const double step = range > 1 ? double(bins - 1) / double(range - 1) : 0;
  for (int v = 0; v < range; ++v)
    m_map[std::size_t(v)] = int32_t(std::clamp<int64_t>(round_even(v * step), 0, bins - 1));
}

// Marking the empty histogram as computed keeps mEnsureComputed from replacing values the caller
// adds afterwards with a count of the whole image. m_mean stays as it was, since adding values
// does not update it.
void ImageHistogram::mClear() {
  std::fill(m_counts.begin(), m_counts.end(), 0u);
  m_added = m_addedSum = 0;
  m_computed = true;
}

// Gives -1 for a value beyond the range, which the callers must test before indexing.
int ImageHistogram::mBinOfValue(uint32_t value) const {
  if (!m_map.empty()) return value < uint32_t(m_range) ? m_map[value] : -1;
  return value < uint32_t(mBins()) ? int(value) : -1;
}

// A value without a bin still enters the sum and the number added, so the mean covers it although
// mTotal does not.
template <class T>
uint64_t ImageHistogram::mAddValues(const T* values, int n) {
  uint64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t v = values[i];
    sum += v;
    const int bin = mBinOfValue(v);
    if (bin >= 0) m_counts[std::size_t(bin)] = saturating_add(m_counts[std::size_t(bin)], 1);
  }
  if (n > 0) {
    m_added += uint64_t(n);
    m_addedSum += sum;
  }
  return sum;
}

uint64_t ImageHistogram::mAddPixels8(const uint8_t* values, int n) {
  return values ? mAddValues(values, n) : 0;
}
uint64_t ImageHistogram::mAddPixels16(const uint16_t* values, int n) {
  return values ? mAddValues(values, n) : 0;
}

// Both corners belong to the box, and row_length is in pixels, not bytes. The far corner is not
// compared with the image size here; mCompute clips the box beforehand. The result is the mean of
// this box alone, while m_added and m_addedSum run on over several boxes.
template <class T>
uint32_t ImageHistogram::mAddBox(const T* pixels, int row_length, const Imgbox& b) {
  if (!pixels || b.first.x > b.last.x || b.first.y > b.last.y || b.first.x < 0 || b.first.y < 0)
    return 0;
  uint64_t sum = 0, count = 0;
  const int n = b.last.x - b.first.x + 1;
  for (int y = b.first.y; y <= b.last.y; ++y) {
    sum += mAddValues(pixels + std::size_t(y) * std::size_t(row_length) + b.first.x, n);
    count += uint64_t(n);
  }
  return scn_round_mean(sum, count);
}

uint32_t ImageHistogram::mAddBox8(const uint8_t* pixels, int row_length, const Imgbox& box) {
  return mAddBox(pixels, row_length, box);
}
uint32_t ImageHistogram::mAddBox16(const uint16_t* pixels, int row_length, const Imgbox& box) {
  return mAddBox(pixels, row_length, box);
}

// Each corner is clamped by itself, so a box wholly outside shrinks onto the nearest edge instead
// of becoming empty: in a width of 100, columns 120..150 become 99..99.
Imgbox ImageHistogram::mClipBox(const Imgbox& box, int width, int height) {
  Imgbox b = box;
  b.first.x = std::clamp(b.first.x, 0, std::max(width - 1, 0));
  b.last.x = std::clamp(b.last.x, 0, std::max(width - 1, 0));
  b.first.y = std::clamp(b.first.y, 0, std::max(height - 1, 0));
  b.last.y = std::clamp(b.last.y, 0, std::max(height - 1, 0));
  return b;
}

void ImageHistogram::mSetMean(uint64_t sum, uint64_t count) {
  m_mean = int(scn_round_mean(sum, count));
}

// Replaces earlier counts, including those added by hand. The access object is preferred to the
// scan, and the claim on the pixels lasts only for the counting.
void ImageHistogram::mCompute(const Imgbox& box) {
  std::fill(m_counts.begin(), m_counts.end(), 0u);
  m_added = m_addedSum = 0;
  m_mean = 0;
  int width = 0, height = 0;
  bool sixteen = false;
  if (m_access) {
    width = int(m_access->mPixelCounts().m_width);
    height = int(m_access->mPixelCounts().m_height);
    sixteen = m_access->mIsSixteenBit();
  } else if (m_scan) {
    width = m_scan->h.nxpix;
    height = m_scan->h.nypix;
    sixteen = m_scan->h.bytes_per_pix == 2;
  }
  if (width > 0 && height > 0) {
    const Imgbox b = mClipBox(box, width, height);
    BusyCursor busy;
    const void* pixels = nullptr;
    if (m_access) {
      m_access->mClaimBuffer(ACCESS_READ);
      pixels = m_access->mPixels();
    } else if (m_scan->mClaimPixels(false) == 0) {
      pixels = m_scan->mPixels();
    }
    if (pixels) {
      if (sixteen) mAddBox16(static_cast<const uint16_t*>(pixels), width, b);
      else mAddBox8(static_cast<const uint8_t*>(pixels), width, b);
      mSetMean(m_addedSum, m_added);
      if (m_access) m_access->mReleaseBuffer(false);
      else m_scan->mReleasePixels(false, false);
    }
  }
  // Set even when there was nothing to count, so that later queries do not try again each time.
  m_computed = true;
}

// An image without pixels gives a far corner of -1, which does no harm because mCompute checks the
// size before using the box.
void ImageHistogram::mComputeAll() {
  int width = 0, height = 0;
  if (m_access) {
    width = int(m_access->mPixelCounts().m_width);
    height = int(m_access->mPixelCounts().m_height);
  } else if (m_scan) {
    width = m_scan->h.nxpix;
    height = m_scan->h.nypix;
  }
  mCompute(Imgbox{{0, 0}, {width - 1, height - 1}});
}

void ImageHistogram::mEnsureComputed() {
  if (!m_computed && mHasSource()) mComputeAll();
}

// The sum is 64-bit because 32-bit counts together can exceed 32 bits.
uint64_t ImageHistogram::mTotal() const {
  uint64_t total = 0;
  for (uint32_t c : m_counts) total += c;
  return total;
}

// The inverse of the map, found by searching it. With 65536 values in 256 bins, bin 1 holds
// 129..385, so its middle is 257 and its last value 385. With more bins than values some bins hold
// none and get an interpolated value: for 16 values in 256 bins, bin 20 gives 20 * 15 / 255,
// rounded to 1.
int ImageHistogram::mValueOfBin(int bin, int mode) const {
  if (m_map.empty()) return bin;
  int first = -1, last = -1;
  for (int v = 0; v < m_range; ++v)
    if (m_map[std::size_t(v)] == bin) {
      if (first < 0) first = v;
      last = v;
    }
  if (first < 0) {
    // Where the bin would lie among the values.
    const int bins = mBins();
    return bins > 1 ? int(round_even(double(bin) * (m_range - 1) / double(bins - 1))) : 0;
  }
  return mode == HISTOGRAM_BIN_MIDDLE ? (first + last) / 2 : last;
}

// Climbs from the lowest bin until the given share of the counted pixels is reached; a fraction of
// zero or less means m_lowClip. With 10000 pixels and 0.01 it stops at the bin where the running
// sum reaches 100.
int ImageHistogram::mLowClipValue(double fraction) {
  mEnsureComputed();
  const uint64_t target =
      uint64_t(round_even(double(mTotal()) * (fraction > 0 ? fraction : m_lowClip)));
  uint64_t sum = 0;
  for (int i = 0; i < mBins(); ++i) {
    sum += m_counts[std::size_t(i)];
    if (sum >= target) return mValueOfBin(i, HISTOGRAM_BIN_LAST);
  }
  return 0;
}

// The same from the top bin downwards. A share that rounds to 0 pixels, such as 0.01 of 40, is met
// at once, so the top bin answers even when it is empty.
int ImageHistogram::mHighClipValue(double fraction) {
  mEnsureComputed();
  const uint64_t target =
      uint64_t(round_even(double(mTotal()) * (fraction > 0 ? fraction : m_highClip)));
  uint64_t sum = 0;
  for (int i = mBins() - 1; i >= 0; --i) {
    sum += m_counts[std::size_t(i)];
    if (sum >= target) return mValueOfBin(i, HISTOGRAM_BIN_LAST);
  }
  return 0;
}

int ImageHistogram::mMeanBin() const {
  uint64_t weighted = 0, total = 0;
  for (int i = 0; i < mBins(); ++i) {
    weighted += uint64_t(i) * m_counts[std::size_t(i)];
    total += m_counts[std::size_t(i)];
  }
  return int(scn_round_mean(weighted, total));
}

uint32_t ImageHistogram::mMaxCount() const {
  return m_counts.empty() ? 0 : *std::max_element(m_counts.begin(), m_counts.end());
}

// The peak and mean modes answer with a bin number, the background mode with a pixel value; the
// two agree when there is no map. A mean beyond the range counts as the last bin.
int ImageHistogram::mValue(int mode) {
  mEnsureComputed();
  int mean_bin = mBinOfValue(uint32_t(std::max(m_mean, 0)));
  if (mean_bin < 0) mean_bin = mBins() - 1;
  switch (mode) {
    case HISTOGRAM_PEAK_BELOW_MEAN: {
      int best = 0;
      // The strict comparison keeps the lowest bin on a tie.
      for (int i = 1; i <= mean_bin; ++i)
        if (m_counts[std::size_t(i)] > m_counts[std::size_t(best)]) best = i;
      return best;
    }
    case HISTOGRAM_MEAN_BELOW_MEAN: {
      uint64_t weighted = 0, total = 0;
      for (int i = 0; i <= mean_bin; ++i) {
        weighted += uint64_t(i) * m_counts[std::size_t(i)];
        total += m_counts[std::size_t(i)];
      }
      return total ? int(scn_round_mean(weighted, total)) : m_mean;
    }
    // Takes the last bin before the running sum exceeds the background share. With 1000 pixels and
    // 0.05 the target is 50: counts of 30, 20 and 40 give sums of 30, 50 and 90, so bin 2 exceeds
    // it and bin 1 answers.
    case HISTOGRAM_BACKGROUND: {
      const uint64_t target = uint64_t(round_even(double(mTotal()) * m_backgroundFraction));
      uint64_t sum = 0;
      for (int i = 0; i < mBins(); ++i) {
        sum += m_counts[std::size_t(i)];
        if (sum > target) return mValueOfBin(std::max(i - 1, 0), HISTOGRAM_BIN_LAST);
      }
      return 0;
    }
    default: return 0;
  }
}

// The argument is a bin, represented by its last pixel value. Values outside the quantity table
// take the table's top entry value before scaling. Without a table an access object scales the
// pixel value linearly, while a bare scan gives 0.
double ImageHistogram::mQuantityOfValue(int bin) {
  const int value = mValueOfBin(bin, HISTOGRAM_BIN_LAST);
  if (m_access) {
    const uint16_t* table = m_access->mClaimQtyTable();
    double q;
    if (table) {
      const int n = m_access->mQtyTableLength();
      q = (value >= 0 && value < n ? table[value] : double(kScnTableTop)) * m_access->mPixelScale();
      m_access->mReleaseQtyTable();
    } else {
      q = value * m_access->mPixelScale();
    }
    return q;
  }
  if (m_scan) {
    uint16_t* table = scn_claim_qty_table(m_scan);
    if (!table) return 0;
    const double q = (value >= 0 && value < m_scan->qty_table_len ? table[value]
                                                                   : double(kScnTableTop)) *
                     m_scan->qty_factor;
    scn_release_qty_table(m_scan);
    return q;
  }
  return 0;
}

// The mean's own bin is added to both sides and so cancels out; only the pixels strictly above and
// below it decide. Before any counting bin 0 stands in for the mean.
bool ImageHistogram::mMoreAboveMean() {
  int mean_bin = m_computed ? mBinOfValue(uint32_t(std::max(m_mean, 0))) : 0;
  if (mean_bin < 0) mean_bin = mBins() - 1;
  uint64_t above = 0, below = 0;
  for (int i = 0; i < mBins(); ++i) {
    if (i >= mean_bin) above += m_counts[std::size_t(i)];
    if (i <= mean_bin) below += m_counts[std::size_t(i)];
  }
  return above > below;
}

// Shows the bins between the fractions a and b of the bin range, 0 being the first bin and 1 the
// last. It does not start a count itself: until one is made only the background appears.
void ImageHistogram::mDraw(vgc* g, const Imgbox& r, double a, double b) {
  if (!g) return;
  vgi_set_color(g, kBackgroundTag);
  vgi_fill_rect_r(g, r);
  const int bins = mBins();
  if (!m_computed || bins == 0) return;
  const int x0 = r.first.x, x1 = r.last.x, y0 = r.first.y, y1 = r.last.y;
  if (x1 < x0) return;
  const int i0 = int(std::clamp<int64_t>(round_even(a * (bins - 1)), 0, bins - 1));
  const int i1 = int(std::clamp<int64_t>(round_even(b * (bins - 1)), i0, bins - 1));
  const int columns = x1 - x0 + 1;
  std::vector<double> value(std::size_t(columns), 0);
  // With more bins than columns each column sums a run of bins, and the next starts where it
  // ended, so no bin is lost or counted twice. For 256 bins in 100 columns the step is 2.55: the
  // first column takes bins 0..2 and the second 3..4. The last column is stretched to include i1.
  if (i1 - i0 + 1 > columns) {
    const double f = double(i1 - i0) / columns;
    for (int x = x0; x <= x1; ++x) {
      int from = i0 + int(round_even((x - x0) * f));
      int to = x == x1 ? i1 + 1 : i0 + int(round_even((x - x0 + 1) * f));
      if (to <= from) to = from + 1;
      uint64_t sum = 0;
      for (int i = from; i < to && i < bins; ++i) sum += m_counts[std::size_t(i)];
      value[std::size_t(x - x0)] = double(sum);
    }
  } else {
    // With enough columns for the bins, a bin may repeat over neighbouring columns, and the first
    // and last columns show i0 and i1.
    for (int x = x0; x <= x1; ++x) {
      // One column shows the first bin alone.
      const int i = x1 > x0 ? i0 + int(round_even(double(x - x0) * (i1 - i0) / (x1 - x0))) : i0;
      value[std::size_t(x - x0)] = m_counts[std::size_t(std::min(i, bins - 1))];
    }
  }
  double largest = *std::max_element(value.begin(), value.end());
  // The added 1 keeps a single pixel visible, as log10(1) would be 0. With a largest column of 999
  // the scale is 3, and a column of 9 gets a third of the full height.
  if (m_logarithmic) largest = std::log10(largest + 1);
  vgi_set_color(g, kBarTag);
  if (largest > 0) {
    for (int x = x0; x <= x1; ++x) {
      double v = value[std::size_t(x - x0)];
      if (v <= 0) continue;
      if (m_logarithmic) v = std::log10(v + 1);
      // Scaled so that the largest column ends exactly at the far edge of the box.
      const int height = int(round_even(v * (y1 - y0) / largest));
      vgi_line(g, x, y0, x, y0 + height);
    }
  }
  if (m_logarithmic) {
    vgi_set_font(g, 0, 0, 0);
    const int w = vgi_text_width(g, "log");
    const int h = vgi_text_height(g, "log");
    vgi_text(g, x1 - w, y1 - h, "log");
  }
}

void ImageHistogram::mDrawWhole(vgc* g) {
  if (g) mDraw(g, g->drawable_box, 0, 1);
}
