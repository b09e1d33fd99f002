#include "detection/spot_polarity.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "detection/value_selection.h"
#include "foundation/large_page_buffer.h"
#include "imaging/region_statistics.h"

namespace {

constexpr int kSpBin = 2;             // pixels binned along each axis
constexpr int kSpRing = 8;            // ring radius, binned pixels
constexpr int kSpRingPoints = 16;
constexpr int kSpStep = 4;            // every fourth binned pixel along each axis
constexpr long kSpEnoughPixels = 64;  // far pixels enough to decide on the sparse grid
constexpr double kSpFarSds = 6.0;     // far from the ring, in noise units of the binned image
constexpr double kSpDominance = 3.0;  // one side must count this many times the other's extrema
constexpr uint32_t kSpTop16 = 65535;
// Binning halves white noise; the rounding of integer data is noise too.
constexpr double kSpLeastBinnedNoise = 0.3;

}  // namespace

SpotPolarityDecision decide_spot_polarity(const uint16_t* pixels, int width, int height, double noise_sd) {
  SpotPolarityDecision d;
  if (!pixels || width < 2 * kSpBin || height < 2 * kSpBin) return d;
  const int bw = width / kSpBin, bh = height / kSpBin;
  // Every value is written before it is read.
  LargePageBuffer<float> b;
  b.resize_for_writing(std::size_t(bw) * std::size_t(bh));
  for (int y = 0; y < bh; ++y) {
    const uint16_t* r0 = pixels + std::size_t(y * kSpBin) * std::size_t(width);
    const uint16_t* r1 = r0 + width;
    float* out = &b[std::size_t(y) * std::size_t(bw)];
    for (int x = 0; x < bw; ++x)
      out[x] = 0.25f * (float(r0[2 * x]) + float(r0[2 * x + 1]) + float(r1[2 * x]) + float(r1[2 * x + 1]));
  }
  // Two rings: the inner one at kSpRing, the outer at twice that.
  std::ptrdiff_t inner[kSpRingPoints], outer[kSpRingPoints];
  for (int k = 0; k < kSpRingPoints; ++k) {
    const double a = 6.283185307179586 * k / kSpRingPoints;
    inner[k] = std::lround(kSpRing * std::sin(a)) * bw + std::lround(kSpRing * std::cos(a));
    outer[k] = std::lround(2 * kSpRing * std::sin(a)) * bw + std::lround(2 * kSpRing * std::cos(a));
  }
  const double far = kSpFarSds * std::max(0.5 * noise_sd, kSpLeastBinnedNoise);
  float around[kSpRingPoints];
  auto median = [&](const float* at, const std::ptrdiff_t* ring) {
    for (int k = 0; k < kSpRingPoints; ++k) around[k] = at[ring[k]];
    return double(select_kth_value(around, std::size_t(kSpRingPoints), std::size_t(kSpRingPoints / 2)));
  };
  const int margin = 2 * kSpRing;
  // The rings of four pixels along a row are ranked at once.
  static_assert(kSpRingPoints == 16);
  constexpr int kLanes = 4;
  float runs[2][kSpRingPoints][kLanes];
  float medians[2][kLanes];
  auto count = [&](int step) {
    d.light_pixels = d.dark_pixels = 0;
    d.light_excess = d.dark_excess = 0;
    for (int y = margin; y < bh - margin; y += step) {
      const float* row = &b[std::size_t(y) * std::size_t(bw)];
      // A ring's level is the pixel's plus R^2 / 4 times the background's
      // curvature: (4 inner - outer) / 3 cancels it, so that the flanks
      // of a background hump (curved the other way from its top, and wider)
      // count for neither side.
      auto tally = [&](int x, double inner_median, double outer_median) {
        const double level = (4 * inner_median - outer_median) / 3;
        const double r = double(row[x]) - level;
        if (r > far) {
          ++d.light_pixels;
          d.light_excess += r - far;
        } else if (r < -far) {
          ++d.dark_pixels;
          d.dark_excess += -r - far;
        }
      };
      int x = margin;
      for (; x + (kLanes - 1) * step < bw - margin; x += kLanes * step) {
        for (int lane = 0; lane < kLanes; ++lane) {
          const float* at = row + x + lane * step;
          for (int k = 0; k < kSpRingPoints; ++k) {
            runs[0][k][lane] = at[inner[k]];
            runs[1][k][lane] = at[outer[k]];
          }
        }
        select_kth_of_16_in_lanes(runs[0], kSpRingPoints / 2, medians[0]);
        select_kth_of_16_in_lanes(runs[1], kSpRingPoints / 2, medians[1]);
        for (int lane = 0; lane < kLanes; ++lane) tally(x + lane * step, medians[0][lane], medians[1][lane]);
      }
      for (; x < bw - margin; x += step) tally(x, median(row + x, inner), median(row + x, outer));
    }
  };
  // A sparse grid is enough on a gel of many spots; a gel of a few small
  // ones is looked at pixel by pixel.
  count(kSpStep);

  if (d.light_pixels + d.dark_pixels < kSpEnoughPixels) count(1);
  if (d.dark_pixels > 0 && d.dark_excess > kSpDominance * d.light_excess) {
    d.dark = d.from_tails = true;
  } else if (d.light_pixels > 0 && d.light_excess > kSpDominance * d.dark_excess) {
    d.from_tails = true;
  } else {
    d.dark = region_statistics_s(pixels, width, height, kSpTop16);
  }
  return d;
}
