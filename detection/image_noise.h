// The noise of a gel image, measured from the image itself: never from its
// range or bit depth, so that 8-bit, 12-bit and 16-bit forms of one gel and
// faint gels are judged alike.
//
// The measure is the median absolute value of the image's second
// differences, the 3 x 3 kernel [1 -2 1; -2 4 -2; 1 -2 1], whose response to
// white noise of s.d. sigma has s.d. 6 sigma: smooth backgrounds give it
// nothing and spots curve too slowly, or cover too few pixels, to move its
// median. Integer data put their responses on integers; the median is then
// taken inside its value's bin, so that quantised data (an 8-bit gel whose
// noise is below one level) still measure between the levels.
//
// Shot noise makes the noise follow the image's level, so it is measured in
// cells: each cell's value, then the lower of it and the median of its 3 x 3
// neighbourhood (a cell full of a bright spot's own noise reads high),
// bilinear between cell centres.
//
// Values may lie on a coarser lattice than one value (an 8-bit scan's gel
// image in 16-bit words, smoothed or not): most second differences are then
// 0 and the median reads far less than the data's rounding.
// NoiseQuantisation reads the lattice from the values that occur (never
// from the file's depth), and with the noise's sharing gives the least noise
// such data hold.
#pragma once
#include <cstdint>
#include <vector>

class NoiseMap {
 public:
  // Cells of `cell` pixels a side. An image smaller than 3 x 3 pixels has
  // no second differences: the noise is then 0.
  void mMeasure(const uint16_t* pixels, int width, int height, int cell);
  // The noise's s.d. at a pixel position (pixel i's centre at i + 0.5).
  double mAt(double x, double y) const;
  // The median of the cells: the image's typical noise.
  double mTypical() const { return m_typical; }
  // The lowest and highest value of the map.
  double mLowest() const { return m_lowest; }
  double mHighest() const { return m_highest; }
  // Multiplies every value (the noise of a smoothed image is measured to
  // be higher than white noise would give: the noise is correlated).
  void mScale(double factor);
  int mCellsX() const { return m_cx; }
  int mCellsY() const { return m_cy; }
  int mCellSize() const { return m_cell; }
  double mCell(int cx, int cy) const { return m_values[std::size_t(cy) * std::size_t(m_cx) + std::size_t(cx)]; }

 private:
  int m_width = 0, m_height = 0, m_cell = 1, m_cx = 0, m_cy = 0;
  std::vector<double> m_values;
  double m_typical = 0, m_lowest = 0, m_highest = 0;
};

// How far the noise of neighbouring pixels is shared (a scanner's optics
// blur it a little): along each axis the s.d. c of a Gaussian blur of white
// noise whose correlation exp(-d^2 / 4c^2) explains the ratio of the
// second differences' spread at lags 1 and 2 (equal for white noise; lag 1
// reads lower where neighbours share their noise). 0: white. Spots and
// backgrounds raise lag 2's spread more than lag 1's, so a ratio close to 1
// counts as white.
//
// An image smoothed by a square filter (a mean, a median) shares its noise
// in a way no Gaussian blur describes: a 3 x 3 mean's correlations are 2/3
// and 1/3 at lags 1 and 2, and none beyond. Its correlations are then
// measured lag by lag (`lags`), from second differences at lags 1 up to where
// their spread stops growing (the lags the noise is no longer shared over),
// which is where they give the pixel noise itself.
constexpr int kNoiseCorrelationLags = 10;

struct NoiseCorrelation {
  double cx = 0, cy = 0;
  double ratio_x = 1, ratio_y = 1;  // the measured variance ratios, lag 1 over lag 2
  // Measured correlations at lags 0 .. kNoiseCorrelationLags - 1 along x
  // and y, in place of the blur's, when `lags` is set.
  bool lags = false;
  double rho_x[kNoiseCorrelationLags] = {}, rho_y[kNoiseCorrelationLags] = {};
  double pixel_sd = 0;  // the pixels' noise where the lags stop growing

  // The pixel noise over what NoiseMap's lag-1 differences measure.
  double mPixelFactor() const;
  // The pixels a pixel's noise is shared with, itself included: the sum of
  // the correlations over every lag (a 3 x 3 mean's 9; 1 for white noise).
  double mSharedPixels() const;
  // The noise of a matched filter of 1/e widths (sx, sy) (a spot's
  // Gaussian) over what white noise of the same pixel s.d. gives it.
  double mFilterFactor(double sx, double sy) const;
};
// `white_ratio`: ratios above it count as white. The image's raw pixels hold
// spots that lean the ratio low; a residual with its spots taken off does
// not, and may be judged more closely.
NoiseCorrelation measure_noise_correlation(const uint16_t* pixels, int width, int height, double white_ratio);
NoiseCorrelation measure_noise_correlation(const float* values, int width, int height, double white_ratio);
// The correlations lag by lag (NoiseCorrelation::lags), for an image whose
// noise measure_noise_correlation found shared; cx and cy are kept from it.
// Where the spreads never stop growing (spots packed closer than the lags
// reach) `shared` comes back as it was. Values on a lattice of `lattice`
// (NoiseQuantisation::step) take their spreads' medians inside the
// lattice's bins: where most differences are 0 (flat stretches a step
// apart) the spreads still measure between the steps.
NoiseCorrelation measure_noise_correlation_by_lags(const uint16_t* pixels, int width, int height,
                                                   const NoiseCorrelation& shared, double lattice = 1);
NoiseCorrelation measure_noise_correlation_by_lags(const float* values, int width, int height,
                                                   const NoiseCorrelation& shared, double lattice = 1);

// The noise of the whole image at once (one cell).
double image_noise_sd(const uint16_t* pixels, int width, int height);

// How the data are quantised, from the image itself: `step`, the spacing
// of the lattice the values lie on, 1 for data that take every value. An
// 8-bit scan's gel image lies on steps of 257, a 3 x 3 mean of it on steps
// of 257 / 9; a background taken off afterwards shifts the lattice slowly,
// so the step is read from the differences of neighbouring pixels: once the
// background's own small changes (the lowest differences) are set aside,
// they gather on the step's multiples with a gap below the first.
//
// Rounding to a step is white noise of step / sqrt(12). An average of n
// values lies on a lattice n times finer than theirs and holds at least
// 1 / sqrt(n) of their rounding; the n values it shares its noise over are
// what the correlation says (NoiseCorrelation::mSharedPixels), so data
// whose noise is shared over n pixels hold at least sqrt(n) step / sqrt(12)
// of noise, and their rounding contours (a step of the data before the
// average) rise n steps. Where every value occurs (step 1) the average's own
// rounding to one value hides the lattice before it: the least noise is
// then one value's rounding. The contours are still taken to rise n steps:
// noise shared over n pixels moves the image by the n pixels' noise at once
// (a median's flat stretches, whose values are its inputs', step by what
// the noise of the n pixels it chose among leaves).
//
// A rank filter (a median) shares the noise without averaging: each value
// is one of the data's, on their own lattice (`ranked`). Its rounding is
// one step's, and its contours rise one step, whatever the sharing. Where
// the data's noise is under a step, most of its second differences are 0:
// the noise map then reads under mPlateauNoise, whose median response lies
// in the lattice's bin of 0.
struct NoiseQuantisation {
  double step = 1;
  bool ranked = false;
  // The least noise (s.d.) and the height of the rounding contours of data
  // whose noise is shared over `shared` pixels.
  double mRoundingSd(double shared) const;
  double mContourRise(double shared) const;
  // The noise NoiseMap reads when half its responses lie under half a step.
  double mPlateauNoise() const;
};
NoiseQuantisation measure_noise_quantisation(const uint16_t* pixels, int width, int height);

// The median of absolute values (non-negative, any order, reordered), taken
// inside the bin of its value when every value is an integer.
double noise_interpolated_median(std::vector<float>& values);
