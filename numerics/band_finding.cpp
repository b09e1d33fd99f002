/*
 * Cuts a line of 16-bit samples into bands and measures each one. The line is copied and, if asked
 * for, smoothed; the sliding slopes of that working copy drive a five-state scan that yields start
 * and end pairs. Peaks are then read from the raw line, steepest positions and shape extents from
 * the working one. Band, shape and Gaussian records lie in parallel arrays, so the filters run
 * last and move all three together. The caller owns the result and releases it with
 * free_found_bands.
 */
#include "numerics/band_finding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "numerics/band_fits.h"
#include "numerics/fourier_smoothing.h"
#include "numerics/line_fits.h"

namespace {

const char kTag[] = "find_bands_by_slope";

// What the scan carries from state to state.
struct ScanState {
  int start = 0;
  int end = 0;
  int max = -1;  // running maximum of the working profile; -1 restarted
  int maxPos = 0;
  // The strict comparison keeps the first of equal samples, and a maximum of -1 lets even a sample
  // of 0 register.
  void see(const uint16_t* p, int i) {
    if (p[i] > max) {
      max = p[i];
      maxPos = i;
    }
  }
};

class Scanner {
 public:
  // Without a drop margin the slope threshold itself serves as the margin m_e.
  Scanner(const float* s, const uint16_t* p, int count, const BandThresholds& t,
          uint16_t (*pairs)[2], int capacity)
      : m_s(s), m_p(p), m_count(count), m_t(t), m_e(t.drop_margin != 0.0f ? t.drop_margin : t.slope),
        m_pairs(pairs), m_capacity(capacity) {}

  // Returns the number of pairs written. The position i is passed by reference, so each state
  // resumes exactly where the one before it stopped, while m_b carries the open band across.
  int run() {
    int state = 1, i = 0;
    // Every state either advances or hands over to one that must advance
    // at the same position; the bound only guards against a scan that
    // does neither.
    for (long turns = 0; state != 0 && turns < 8L * m_count + 8; ++turns) {
      switch (state) {
        case 1: state = search(i); break;
        case 2: state = rise(i); break;
        case 3: state = top(i); break;
        case 4: state = fall(i); break;
        case 5: state = valley(i); break;
      }
    }
    return m_found;
  }

 private:
  // The working slope: the slope one position back, except at a state's
  // first position.
  float w(int i, int first) const { return i == first ? m_s[i] : m_s[i - 1]; }

  // The end is exclusive here. The width test comes first because it also keeps end - 1 from
  // falling before the start and the division from meeting 0, given the minimum width of 4 from
  // band_thresholds. With a slope threshold of 10 and a width of 8, the maximum must stand at
  // least 16 above the lower of the two ends.
  bool accept(const ScanState& b) const {
    const int width = b.end - b.start;
    if (width < m_t.min_width || b.max < m_t.min_height) return false;
    const int low = std::min(m_p[b.start], m_p[b.end - 1]);
    return static_cast<float>(b.max - low) / width >= 0.2f * m_t.slope;
  }

  // Stores the band with an inclusive end if it passes and there is room; otherwise it is dropped
  // silently. The maximum restarts either way.
  void close(ScanState& b) {
    if (m_found < m_capacity && accept(b)) {
      m_pairs[m_found][0] = static_cast<uint16_t>(b.start);
      m_pairs[m_found][1] = static_cast<uint16_t>(b.end - 1);
      ++m_found;
    }
    b.max = -1;
  }

  // Looks for the start of a band without moving past it. The averages over one, two and three
  // slopes must each reach the threshold, so with t = 10 the slopes 12, 9, 10 pass (12, 21, 31
  // against 10, 20, 30). A fall needs one and a half times that steepness and opens a band whose
  // rise was not seen. The last two positions cannot open one.
  int search(int& i) {
    const float t = m_t.slope;
    for (; i < m_count; ++i) {
      m_b.start = i;
      m_b.max = -1;
      if (i + 2 >= m_count) continue;
      const float s0 = m_s[i], s1 = m_s[i] + m_s[i + 1], s2 = s1 + m_s[i + 2];
      if (s0 >= t && s1 >= 2 * t && s2 >= 3 * t) return 2;
      if (s0 <= -1.5f * t && s1 <= -3 * t && s2 <= -4.5f * t) return 4;
    }
    return 0;
  }

  // Follows the rise until the line falls steeply (state 4) or the slope slackens clearly (state
  // 3). A line that ends while still rising leaves no band.
  int rise(int& i) {
    const int first = i;
    m_b.start = i;
    m_b.max = m_p[i];
    m_b.maxPos = i;
    const float t = m_t.slope, r = m_t.ratio;
    float peak = w(i, first);
    for (; i < m_count; ++i) {
      const float x = w(i, first);
      m_b.see(m_p, i);
      peak = std::max(peak, x);
      if (x <= -t) return 4;
      // Slackening must pass both the margin and the ratio, for this slope and for the average
      // taken with the next one. With t = 10, ratio 2 and margin 7.07, a peak slope of 30 needs a
      // slope of 15 or less. A ratio of 0 fails r >= 1 and so switches state 3 off.
      const float d = peak - m_e;
      if (x < d && x * r <= peak && i + 1 < m_count && x + m_s[i + 1] < 2 * d &&
          r * (x + m_s[i + 1]) <= 2 * peak && r >= 1)
        return 3;
    }
    return 0;
  }

  // Waits on the shoulder after a rise. If the slope climbs again by t above its lowest value
  // here, a second band is starting.
  int top(int& i) {
    const int first = i;
    const float t = m_t.slope;
    float low = w(i, first);
    for (; i < m_count; ++i) {
      const float x = w(i, first);
      m_b.see(m_p, i);
      low = std::min(low, x);
      if (t + low <= x && i + 1 < m_count && t + low <= (m_s[i] + m_s[i + 1]) / 2) {
        // The old band must be closed before the return, since rise overwrites m_b. Its stored end
        // is i - 1 and the new one starts at i, so the two don't overlap.
        m_b.end = i;
        close(m_b);
        return 2;
      }
      if (x <= -t) return 4;
    }
    return 0;
  }

  // Follows the fall until it flattens to a quarter of the threshold (state 1) or merely eases
  // (state 5). Unlike rise and top, it closes the open band when the line runs out.
  int fall(int& i) {
    const int first = i;
    const float t = m_t.slope, r = m_t.ratio;
    float low = w(i, first);
    int lastSteep = i;
    for (; i < m_count; ++i) {
      const float x = w(i, first);
      m_b.see(m_p, i);
      low = std::min(low, x);
      // Past the first position x is the slope at i - 1, so this exclusive end makes the stored
      // end the last steep position itself.
      if (x <= -t) lastSteep = i;
      if (x >= -t / 4) {
        m_b.end = lastSteep;
        close(m_b);
        return 1;
      }
      // The mirror of the test in rise: with t = 10, ratio 2 and margin 7.07, a steepest slope of
      // -30 has eased once the slope is -15 or higher.
      const float d = m_e + low;
      if (x > d && x * r >= low && i + 1 < m_count && x + m_s[i + 1] > 2 * d &&
          2 * low <= r * (x + m_s[i + 1]) && r >= 1) {
        m_b.end = lastSteep;
        return 5;
      }
    }
    m_b.end = lastSteep;
    close(m_b);
    return 0;
  }

  // After a fall levels off: either a second fall begins (the valley
  // separates two bands) or the line flattens (one band).
  int valley(int& i) {
    const int first = i;
    const float t = m_t.slope;
    // The copy is the possible second band: it starts at the first one's exclusive end and takes
    // its maximum only from the samples seen from here on.
    ScanState copy = m_b;
    copy.start = m_b.end;
    copy.max = -1;
    float best = w(i, first);
    int bestPos = i;
    for (; i < m_count; ++i) {
      const float x = w(i, first);
      copy.see(m_p, i);
      if (x > best) {
        best = x;
        bestPos = i;
      }
      if (x <= -t) copy.end = i;
      // The slope has dropped by t below the best one seen in the valley, so a second fall begins.
      // The first band is closed with the end that fall gave it, and m_b becomes the second band
      // only after that.
      if (x <= best - t && i + 1 < m_count && m_s[i] + m_s[i + 1] <= 2 * (best - t)) {
        close(m_b);
        copy.end = bestPos;
        m_b = copy;
        return 4;
      }
      if (x >= -t / 4) {
        close_flattened(copy);
        return 1;
      }
    }
    close_flattened(copy);
    return 0;
  }

  // The line flattened after the fall: one band up to the copy's last
  // steep position, with the band's own start and maximum.
  void close_flattened(ScanState& copy) {
    copy.start = m_b.start;
    copy.max = m_b.max;
    copy.maxPos = m_b.maxPos;
    m_b = copy;
    close(m_b);
  }

  const float* m_s;
  const uint16_t* m_p;
  int m_count;
  BandThresholds m_t;
  float m_e;
  uint16_t (*m_pairs)[2];
  int m_capacity;
  int m_found = 0;
  ScanState m_b;
};

struct SideStats {
  double mean, deviation, slope;
};

// Mean, population deviation and least-squares slope per sample of the nine samples beginning at
// from, all of which must exist. Rounding could make the variance of a level stretch slightly
// negative, hence the clamp before the root.
SideStats side_stats(const uint16_t* p, int from) {
  constexpr int kSide = 9;
  double sum = 0, sumSq = 0, sx = 0, sxx = 0, sxv = 0;
  for (int k = 0; k < kSide; ++k) {
    const double v = p[from + k];
    sum += v;
    sumSq += v * v;
    sx += k;
    sxx += k * k;
    sxv += k * v;
  }
  const double mean = sum / kSide;
  const double variance = std::max(0.0, sumSq / kSide - mean * mean);
  const double slope = (sxv - sx * sum / kSide) / (sxx - sx * sx / kSide);
  return {mean, std::sqrt(variance), slope};
}

// Compares the nine samples at pos - 11 to pos - 3 with those at pos + 1 to pos + 9, leaving the
// step itself out. Positions within ten samples of either end fail, which keeps both windows
// inside the line. The step must also dwarf the drift beside it: a side slope of 200 per sample
// calls for a difference of at least 3600.
bool clean_step(const uint16_t* p, int count, int pos) {
  if (pos <= 10 || count - 1 - pos <= 10) return false;
  const SideStats left = side_stats(p, pos - 11);
  const SideStats right = side_stats(p, pos + 1);
  const double diff = std::fabs(left.mean - right.mean);
  if (diff >= 2048 && diff >= 18 * std::fabs(right.slope) && diff >= 18 * std::fabs(left.slope) &&
      diff >= left.deviation + right.deviation && left.deviation <= 3840 && right.deviation <= 3840) {
    log_printf("\nDiff = %6.0f,  sdev_a = %6.0f,  sdev_b = %6.0f\n", diff, right.deviation, left.deviation);
    log_printf("slope_a = %5.1f, slope_b = %5.1f, SideSize = %1d\n", std::fabs(right.slope),
               std::fabs(left.slope), 9);
    return true;
  }
  return false;
}

// Keeps the records whose index is listed, in that order; the shape and
// Gaussian records follow their bands.
void keep_records(FoundBands* fb, const std::vector<int>& keep, const char* tag) {
  const int n = static_cast<int>(keep.size());
  auto reorder = [&](auto* records) {
    if (!records || n == 0) return;
    using Record = std::remove_pointer_t<decltype(records)>;
    // The list may be in any order, so records are picked from a full copy; moving them in place
    // could overwrite one still needed.
    auto* copy = static_cast<Record*>(sm_alloc(sizeof(Record) * static_cast<std::size_t>(fb->count), tag));
    std::memcpy(copy, records, sizeof(Record) * fb->count);
    for (int k = 0; k < n; ++k) records[k] = copy[keep[static_cast<std::size_t>(k)]];
    sm_free(copy, tag);
  };
  reorder(fb->bands);
  reorder(fb->shapes);
  reorder(fb->gaussians);
  // The count changes last because each reorder copies by the old one. With an empty list the
  // records stay as they are and only the count drops to 0.
  fb->count = static_cast<uint16_t>(n);
}

void flat_filter(FoundBands* fb, const uint16_t* p, int count) {
  std::vector<int> keep;
  for (int b = 0; b < fb->count; ++b)
    if (clean_step(p, count, fb->bands[b].max_slope) && clean_step(p, count, fb->bands[b].min_slope))
      keep.push_back(b);
  keep_records(fb, keep, "flat_filter");
}

// Drops a band when the next peak along the line is higher in the raw data and nearer than two and
// a half times the smallest peak spacing. With a spacing of 9 the limit is 22, so the next peak
// must be at most 21 away. The last band always stays, and two peaks at one position make the
// limit 0, so nothing is dropped.
void remove_shadows(FoundBands* fb, const uint16_t* raw) {
  if (fb->count < 3) return;
  std::vector<int> order(fb->count);
  for (int b = 0; b < fb->count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return fb->bands[x].peak < fb->bands[y].peak; });
  int gap = 65536;
  for (std::size_t k = 1; k < order.size(); ++k)
    gap = std::min(gap, fb->bands[order[k]].peak - fb->bands[order[k - 1]].peak);
  std::vector<int> keep;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 1 < order.size()) {
      const FoundBand& here = fb->bands[order[k]];
      const FoundBand& next = fb->bands[order[k + 1]];
      if (next.peak - here.peak < gap * 5 / 2 && raw[next.peak] > raw[here.peak]) continue;
    }
    keep.push_back(order[k]);
  }
  keep_records(fb, keep, "remove_shadows");
}

// Leaves the survivors ordered from strongest to weakest, not by position. A count that is not
// positive, or that covers all bands, changes nothing, not even the order.
void keep_strongest(FoundBands* fb, const uint16_t* raw, int n) {
  if (n <= 0 || n >= fb->count) return;
  std::vector<int> order(fb->count);
  for (int b = 0; b < fb->count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return raw[fb->bands[x].peak] > raw[fb->bands[y].peak]; });
  order.resize(static_cast<std::size_t>(n));
  keep_records(fb, order, kTag);
}

}  // namespace

// Turns the user's parameters into sample counts. With a ratio base of 4 the ratio is 1.5 and the
// drop margin half the slope; a base of 0 or less sets both to 0, which turns off the scan's
// shoulder and valley states. The sensitivity divides and must not be 0.
BandThresholds band_thresholds(const BandFindParams& params, const BandFindOptions& options) {
  BandThresholds t;
  // An image without a scale counts in units of 1/127.5.
  const float unit = options.unit > 0.0f ? options.unit : 1.0f / 127.5f;
  t.window = params.window;
  t.slope = options.scale * 10.0f / params.sensitivity;
  t.slope *= (options.flags & BAND_SCALE_BY_RANGE) ? (options.range / unit + 1.0f) / 256.0f : 256.0f;
  const float b = params.ratio_base;
  t.ratio = b > 0.0f ? 2.0f / b + 1.0f : 0.0f;
  t.min_width = 4;
  t.min_height = std::max(0, static_cast<int>(std::lround(params.min_height / unit)));
  t.drop_margin = b > 0.0f ? t.slope / std::sqrt(b) : 0.0f;
  return t;
}

int band_scan(const float* s, const uint16_t* p, int count, const BandThresholds& t,
              uint16_t (*pairs)[2], int capacity) {
  // Written as a negation so that a slope threshold that is not a number is refused too.
  if (!s || !p || count <= 0 || !(t.slope > 0.0f)) return 0;
  return Scanner(s, p, count, t, pairs, capacity).run();
}

// Returns an offset from start, not a position. A broad top, with more than two samples above 95 %
// of the maximum, gives its midpoint: first 12 and last 15 make 14. Otherwise the first largest
// sample is used if it lies strictly inside the part above 67 %, and failing that the centre of
// mass of the samples above 38 %. A stretch of zeros gives 0.
int band_centre(const uint16_t* raw, int start, int end) {
  int v = 0;
  for (int k = start; k <= end; ++k) v = std::max<int>(v, raw[k]);
  const long high = std::lround(0.95 * v), mid = std::lround(0.67 * v), low = std::lround(0.38 * v);
  int highCount = 0, highFirst = -1, highLast = -1, midCount = 0, midFirst = -1, midLast = -1;
  int largest = -1;
  for (int k = start; k <= end; ++k) {
    if (raw[k] == v && largest < 0) largest = k;
    if (raw[k] > high) {
      ++highCount;
      if (highFirst < 0) highFirst = k;
      highLast = k;
    }
    if (raw[k] > mid) {
      ++midCount;
      if (midFirst < 0) midFirst = k;
      midLast = k;
    }
  }
  if (highCount > 2) return (highFirst + highLast + 1) / 2 - start;
  if (midCount > 2 && largest > midFirst && largest < midLast) return largest - start;
  double sum = 0, moment = 0;
  for (int k = start; k <= end; ++k) {
    if (raw[k] <= low) continue;
    sum += raw[k];
    moment += static_cast<double>(k - start) * raw[k];
  }
  return sum > 0 ? static_cast<int>(moment / sum + 0.5) : 0;
}

// Skips arrays that are null, so a partly built result can be released as well. The null it
// returns lets a caller clear its pointer in the same statement.
FoundBands* free_found_bands(FoundBands* fb) {
  if (!fb) return nullptr;
  if (fb->bands) sm_free(fb->bands, kTag);
  if (fb->shapes) sm_free(fb->shapes, kTag);
  if (fb->gaussians) sm_free(fb->gaussians, kTag);
  sm_free(fb, kTag);
  return nullptr;
}

namespace {

FoundBands* find_bands(const uint16_t* raw, int count, const BandFindParams& params,
                       const BandFindOptions& options) {
  std::vector<uint16_t> working(static_cast<std::size_t>(count));
  if (count > 0) std::memcpy(working.data(), raw, sizeof(uint16_t) * static_cast<std::size_t>(count));
  if (params.smoothing > 0 && count > 0)
    fourier_smooth_s(working.data(), raw, count, params.smoothing);
  const uint16_t* p = working.data();

  BandThresholds t = band_thresholds(params, options);
  if (params.relative && count > 0) {
    const int m = *std::max_element(raw, raw + count);
    const float unit = options.unit > 0.0f ? options.unit : 1.0f / 127.5f;
    const long full = std::lround(options.range / unit);
    // Here the minimum height is a percentage of the line's highest sample: 5 with a maximum of
    // 20000 gives 1000.
    t.min_height = static_cast<int>(std::lround(params.min_height * m * 0.01));
    // Faint lines get lower slope thresholds, but never below 0.33 of the normal ones: 20000 of
    // 65535 is 0.31 and is raised to 0.33.
    const float factor = full > 0 ? std::max(static_cast<float>(m) / full, 0.33f) : 1.0f;
    t.slope *= factor;
    t.drop_margin *= factor;
  }

  std::vector<float> slopes(static_cast<std::size_t>(count), 0.0f);
  std::vector<uint16_t> pairData(2 * static_cast<std::size_t>(count) + 2);
  auto* pairs = reinterpret_cast<uint16_t(*)[2]>(pairData.data());
  int found = 0;
  // If the slopes cannot be computed, found stays 0 and the caller gets an empty result, not null.
  if (count > 0 && sliding_slope_s(slopes.data(), p, count, t.window) == 0)
    found = band_scan(slopes.data(), p, count, t, pairs, count);

  // Owned here until it is complete: any later failure frees it.
  std::unique_ptr<FoundBands, decltype(&free_found_bands)> owner(
      static_cast<FoundBands*>(sm_calloc(1, sizeof(FoundBands), kTag)), &free_found_bands);
  FoundBands* fb = owner.get();
  const std::size_t capacity = static_cast<std::size_t>(std::max(found, 1));
  fb->count = static_cast<uint16_t>(found);
  fb->capacity = static_cast<uint16_t>(capacity);
  fb->bands = static_cast<FoundBand*>(sm_calloc(capacity, sizeof(FoundBand), kTag));
  if (options.flags & (BAND_SHAPES | BAND_GAUSSIANS))
    fb->shapes = static_cast<BandShape*>(sm_calloc(capacity, sizeof(BandShape), kTag));
  if (options.flags & BAND_GAUSSIANS)
    fb->gaussians = static_cast<BandGaussian*>(sm_calloc(capacity, sizeof(BandGaussian), kTag));

  for (int b = 0; b < found; ++b) {
    FoundBand& band = fb->bands[b];
    const int start = pairs[b][0], end = pairs[b][1];
    band.start = static_cast<uint16_t>(start);
    band.end = static_cast<uint16_t>(end);
    int top = raw[start], topSum = 0, topCount = 0;
    int maxSlope = start, minSlope = start;
    for (int k = start; k <= end; ++k) {
      top = std::max<int>(top, raw[k]);
      if (slopes[k] > slopes[maxSlope]) maxSlope = k;
      if (slopes[k] < slopes[minSlope]) minSlope = k;
    }
    for (int k = start; k <= end; ++k)
      if (raw[k] == top) {
        topSum += k;
        ++topCount;
      }
    // Averages the positions of all samples that share the maximum, so 40, 41 and 44 give 42,
    // which need not be one of them.
    band.peak = static_cast<uint16_t>(std::lround(static_cast<double>(topSum) / topCount));
    band.max_slope = static_cast<uint16_t>(maxSlope);
    band.min_slope = static_cast<uint16_t>(minSlope);

    if (!fb->shapes) continue;
    BandShape& shape = fb->shapes[b];
    const int centre = start + band_centre(raw, start, end);
    const int height = p[centre];
    const long edge = std::lround(0.6 * height);
    // The extent is the distance to the first sample below 60 % of the centre's height; if none is
    // that low, it reaches the band's edge.
    int left = centre - start;
    for (int k = centre; k >= start; --k)
      if (p[k] < edge) {
        left = centre - k;
        break;
      }
    int right = end - centre;
    for (int k = centre; k <= end; ++k)
      if (p[k] < edge) {
        right = k - centre;
        break;
      }
    shape.centre = static_cast<uint16_t>(centre);
    shape.left_half = static_cast<uint16_t>(centre - start);
    shape.right_half = static_cast<uint16_t>(end - centre);
    shape.left_extent = static_cast<uint16_t>(left);
    shape.right_extent = static_cast<uint16_t>(right);
    shape.height = static_cast<uint16_t>(height);
  }

  // The fits come before the filters, so that keep_records can move them along with their bands.
  // Keeping the strongest comes last, so its count applies to the bands the other filters left.
  if (fb->gaussians) gaussfit_found_bands(fb, p, count, options.saturation);
  if (options.flags & BAND_FLAT_FILTER) flat_filter(fb, p, count);
  if (params.remove_shadows) remove_shadows(fb, raw);
  if (params.keep_strongest) keep_strongest(fb, raw, params.keep_count);
  return owner.release();
}

}  // namespace

// Null means bad arguments or lack of memory; a line without bands, even one of length 0, gives a
// result with count 0.
FoundBands* find_bands_by_slope(const uint16_t* raw, int count, const BandFindParams& params,
                                const BandFindOptions& options) {
  // Band records hold 16-bit positions.
  if ((!raw && count > 0) || count < 0 || count > 65535) return nullptr;
  // A line that cannot be searched for want of memory has no result; the
  // caller goes on without its bands.
  try {
    return find_bands(raw, count, params, options);
  } catch (const CTLMemoryException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
