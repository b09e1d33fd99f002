// Neighbourhood filters of 8-bit and 16-bit pixel blocks, in place: the
// smoothing filters (median, weighted mean, power mean, contra-harmonic
// mean, adaptive) over squares of 3x3 to 9x9 pixels, and speckle removal.
//
// Every filter reads the original pixels and writes the block only once
// the whole result is ready, so an operation that is stopped or fails
// leaves the block as it was. Beyond the image's edges a square reads the
// image mirrored about its edge, the edge pixel repeated (d c b a | a b c d
// | d c b a), so a border pixel is filtered over as many values as any
// other. Results are rounded to the nearest value and kept within 0 and the
// block's range top.
#pragma once
#include <cstdint>
#include <functional>

// Results of the pixel operations.
enum : int {
  PIXOP_OK = 0,
  PIXOP_BAD_ARGUMENT = -1,  // a null block, a bad size, kernel, exponent, threshold or radius
  PIXOP_TOO_SMALL = -2,     // the image has fewer rows or columns than the kernel
  PIXOP_NO_MEMORY = -3,
  PIXOP_CANCELLED = -4,     // the progress callback asked to stop
};
// The explanation of a result, for the detail of an alert.
const char* pixop_error_text(int result);

// Told now and then how much of the work is done (done of total); true
// asks the operation to stop. May be empty.
using PixelProgress = std::function<bool(int64_t done, int64_t total)>;

// Rows of `width` values (bytes per pixel 1 or 2) and the largest value the
// image may hold.
struct PixelBlock {
  void* pixels = nullptr;
  int bytes = 2;
  int width = 0;
  int height = 0;
  uint32_t top = 65535;
};

// The exponent of the power mean (mean of v^p, to the power 1/p: 1 the
// arithmetic mean, 0 the geometric mean, -1 the harmonic mean) and the
// order Q of the contra-harmonic mean (sum v^(Q+1) / sum v^Q: positive
// orders take out dark outliers, negative ones light outliers) when the
// caller names none, and the range either may take.
constexpr double kPowerMeanExponent = 1.0;
constexpr double kContraHarmonicOrder = 1.5;
constexpr double kFilterExponentLimit = 10.0;

// Smooths the block with a filter (IMAGE_FILTER_MEDIAN to
// IMAGE_FILTER_ADAPTIVE) over the square of a kernel size (1 to 4, for 3x3
// to 9x9). `exponent` is the power mean's exponent or the contra-harmonic
// order, ignored by the other filters.
//
// Weighted mean: binomial weights (1 2 1 for 3x3, 1 4 6 4 1 for 5x5, ...
// in each direction). Adaptive: the local noise-reduction filter
// v' = m + (1 - n / s2) (v - m) with m and s2 the square's mean and
// variance and n the noise, the mean of s2 over the image; where s2 < n the
// pixel becomes m.
int smooth_pixels(const PixelBlock& block, int filter, int kernel, double exponent,
                  const PixelProgress& progress);

// Speckle removal: a pixel standing out from the median m of its 3x3
// square towards the spots' side by more than `threshold` times m (in
// values measured from the background's side) is a speckle and takes the
// value m. Speckles up to 2x2 pixels go; spots, which are wider, stay.
// `spots_high`: the spots are the image's higher values.
int remove_speckles(const PixelBlock& block, double threshold, bool spots_high,
                    const PixelProgress& progress);

// The filter types of ImageAccess::mApplyFilter (imaging/filter_commands.h)
// with their one parameter: the kernel size of a smoothing filter (with the
// default exponents), the speckle threshold, the streak radius.
int apply_image_filter(const PixelBlock& block, int type, double parameter, bool spots_high,
                       const PixelProgress& progress);

// Whether the spots of the block are its higher values: false when the
// image looks inverted (its background bright) by the inversion test of
// imaging/region_statistics.h.
bool pixels_spots_high(const PixelBlock& block);
