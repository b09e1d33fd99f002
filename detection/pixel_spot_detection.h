// Spot detection on a plain 8- or 16-bit image held in 16-bit words (row 0
// first in memory): the image's noise is measured from the image itself
// (image_noise.h), never below the rounding of the values' own step (an
// 8-bit gel image's 257, smoothed or not), the spots' polarity decided from
// it unless given (dark spots are turned over so that every spot is a
// peak), the smooth background and the streaks are taken off, candidates
// come from the caller or from the local maxima of the smoothed image, every
// candidate is
// fitted as a two-dimensional Gaussian with its neighbours' Gaussians taken
// off, the residual is searched once more for spots hidden beside stronger
// ones, touching spots are fitted again together and split where the
// residual shows a spot the fit missed (spot_deblending.cpp), and fits that
// are not significant against the noise or fallen onto another spot are
// dropped. Positions are in pixels, the centre of pixel i at i + 0.5; heights
// are in the image's values above the local background (below it for dark
// spots).
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "detection/image_noise.h"
#include "foundation/large_page_buffer.h"
#include "detection/spot_fit.h"
#include "detection/spot_polarity.h"
#include "numerics/gaussian_sum_fit.h"

// A float plane of an image's size (foundation/large_page_buffer.h).
using PlaneBuffer = LargePageBuffer<float>;

struct PixelDetectionSettings {
  SpotPolarity polarity = SpotPolarity::automatic;
  // Significance: the matched-filter signal to noise h sqrt(pi sx sy / 2) / sd
  // a spot must reach (set on background and noise alone, where fits with
  // free centres and widths reach about 6 once in a million pixels), and
  // the height it must reach in noise units (what rises less is a
  // background's or a streak's remnant as often as a spot).
  double accept_snr = 6.5;
  double min_height_sds = 1.5;
  double candidate_snr = 4.0;      // smoothed peak over its noise to be tried at all
  double residual_snr = 4.5;       // the same in the residual of the fits
  int noise_cell = 128;            // cell of the noise map, pixels
  double smoothing = 1.5;          // 1/e width of the candidate filter, pixels
  int background_cell = 64;        // cell of the background estimate, pixels (wide spots: larger)
  int streak_block = 256;          // length over which a streak is taken as constant (the same)
  bool remove_streaks = true;
  // The image's own maxima join the caller's candidates where none lies
  // within candidate_merge pixels.
  bool add_own_candidates = true;
  double candidate_merge = 2.0;
  int residual_passes = 1;
  double max_shift = 6.0;          // a fit may move this far from its candidate
  double min_separation = 0.6;     // closest two spots may be, in mean widths
  double min_spot_sigma = 0.8;     // narrowest width of a spot, pixels
  double max_elongation = 4.0;     // longest width over the shortest
  double border = 3.0;             // a spot's centre lies this far inside the image, and a mean width
  // Deblending: spots closer than link (s_i + s_j) (mean 1/e widths) are
  // fitted together, at most max_joint at once; a split is kept when it
  // lowers the fit's information criterion (chi-square + 5 ln n for each
  // added spot) by split_margin more.
  bool deblend = true;
  double link = 1.5;
  int max_joint = 8;
  double split_margin = 10.0;
  // A residual peak proposes a spot only where it holds this share of
  // the model under it (a spot's own profile that is not quite Gaussian
  // leaves a few per cent), and never within this many widths of a
  // spot's centre.
  double propose_share = 0.1;
  double propose_away = 0.35;
  SpotFitLimits fit;
  // The image's values are a rank filter's (a median's) of the data, on
  // the data's own lattice (NoiseQuantisation::ranked): said by whoever ran
  // the filter, as an image of an average looks the same.
  bool ranked_values = false;
};

struct PixelDetectionStats {
  double noise = 0;       // typical standard deviation of the background noise
  NoiseQuantisation quantisation;  // the data's value step
  double noise_scale = 1; // the candidate filter's noise over what white noise would give
  double correlation_x = 0, correlation_y = 0;  // NoiseCorrelation
  bool dark_spots = false;
  bool polarity_from_image = false;
  double shot_gain = 0;   // added variance per image value above the background
  double model_error = 0; // the model's misfit, a share of the model's value
  int candidates = 0;
  int residual_candidates = 0;
  int fits = 0;
  long iterations = 0;
  int clusters = 0;       // groups of touching spots fitted together
  int splits = 0;         // spots the deblending added
  int merges = 0;         // spots it found to be one
};

// A candidate position, pixels; sigma 0 means "estimate it here".
struct SpotCandidate {
  double x = 0, y = 0;
  double sx = 0, sy = 0;
};

// What the detection knows of one spot it kept.
struct PixelSpotResult {
  GaussianSpot spot;
  int source = -1;       // index of the candidate it grew from; -1 found in the residual, -2 by a split
  double snr = 0;        // matched-filter signal to noise
  double overlap = 0;    // share of the signal under the spot that is its neighbours', 0..1
  double fit_rms = 0;    // residual per pixel of its last fit
  double shift_x = 0, shift_y = 0;  // centre moved from the candidate, pixels
};

// Values kept from one command to the next: on a mapping of their own,
// large pages where the system has them (an image's copy on 4 kB heap
// pages takes thousands of faults), never the pool's, which they may
// outlive. Assigning as many values again reuses the mapping.
template <class T>
class KeptValues {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  void assign(const T* from, std::size_t n) {
    if (!m_bytes || m_size != n) {
      m_bytes.reset();
      m_size = 0;
      m_bytes = std::make_unique<LargePageBytes>(n * sizeof(T));
      m_size = n;
    }
    if (n > 0) std::memcpy(m_bytes->data(), from, n * sizeof(T));
  }
  const T* data() const { return m_bytes ? reinterpret_cast<const T*>(m_bytes->data()) : nullptr; }
  std::size_t size() const { return m_size; }

 private:
  std::unique_ptr<LargePageBytes> m_bytes;
  std::size_t m_size = 0;
};

// The levels a preparation took off its image: the background's cells and
// the streaks' blocks (the columns' by block of rows, the rows' by block of
// columns, row after row). Taken off the same pixels again they give the
// same prepared image, value for value, without reading any of them.
struct PixelStreakLevels {
  std::vector<float> vertical, horizontal;
};
struct PixelPreparedLevels {
  std::vector<float> background;
  PixelStreakLevels streaks;
  // The background's cells and the streaks' blocks are the settings' times
  // this (wide spots take larger ones).
  double scale = 1;
};

// What a detector's mPrepare made of an image: enough to prepare another
// detector of the same settings for the same pixels without measuring them
// again (the measures and the background are a good part of a detection),
// in a few kilobytes rather than a copy of the prepared image.
struct PixelPreparedImage {
  int width = 0, height = 0;
  PixelDetectionStats stats;
  NoiseMap noise;
  NoiseCorrelation correlation;
  double pixel_factor = 1, rounding_sd = 0, raw_level = 0;
  PixelPreparedLevels levels;
};

class PixelSpotDetector {
 public:
  explicit PixelSpotDetector(const PixelDetectionSettings& settings = {});

  // Takes the image: noise measured, polarity decided (dark spots turned
  // over), background and streaks removed.
  void mPrepare(const uint16_t* pixels, int width, int height);
  // The prepared state kept, and a detector of the same settings prepared
  // from it and the same pixels as mPrepare would have prepared it.
  void mSavePrepared(PixelPreparedImage& out) const;
  void mPrepareFrom(const PixelPreparedImage& prepared, const uint16_t* pixels);
  const PixelDetectionSettings& mSettings() const { return m_settings; }
  // The local maxima of the smoothed, prepared image.
  const std::vector<SpotCandidate>& mFindCandidates();
  // Fits the candidates, searches the residual, drops what does not hold.
  std::vector<GaussianSpot> mFitCandidates(const std::vector<SpotCandidate>& candidates);

  // The kept spots of the last mFitCandidates with what the fits found.
  std::vector<PixelSpotResult> mResults() const;

  // One spot fitted again on its own pixels with every other spot of the
  // model taken off (in_model: the model holds the spot's current
  // Gaussian); the model follows the fit. False when the fit failed (the
  // spot and the model are then as they were).
  bool mRefitSpot(GaussianSpot& spot, bool in_model);
  // Puts a spot into the model, or takes it out (sign -1).
  void mAddToModel(const GaussianSpot& spot, double sign);

  const PixelDetectionStats& mStats() const { return m_stats; }
  // The prepared image (background and streaks removed).
  SpotFitPlane mPlane() { return {m_image.data(), m_width, m_height}; }
  const NoiseMap& mNoise() const { return m_noise; }

 private:
  struct Fitted {
    GaussianSpot spot;
    double cx = 0, cy = 0;  // candidate the fit started from
    bool alive = false;
    int source = -1;
    double rms = 0;
    int pixels = 0;  // of its last fit's window
    // The widest the fit may grow (a few times its first guess): a fit
    // that keeps growing is taking in its neighbours or the background.
    double widest = 0;
  };
  Fitted mNewFit(const GaussianSpot& first_guess, double cx, double cy, int source) const;
  struct Window {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    int nx() const { return x1 - x0 + 1; }
    int ny() const { return y1 - y0 + 1; }
  };
  // The image as float values (turned over for dark spots), less the
  // background and the streaks: measured into m_levels, or, `measured`,
  // the levels m_levels holds.
  void mTakeOffLevels(const uint16_t* pixels, bool measured);
  // Each measures its levels from f (or takes those given: `measured`),
  // keeps them where asked, and takes them off f and the image.
  void mEstimateBackground(float* f, double fraction, bool lowered, std::vector<float>* cells = nullptr,
                           bool measured = false);
  void mMeasureBackground(const float* f, double fraction, bool lowered, int gx, int gy, int cell,
                          std::vector<float>& med);
  void mTakeOffBackground(float* f, bool both, int gx, int gy, int cell, const std::vector<float>& med);
  void mRemoveStreaks(float* measure, double fraction, float offset, double least_sds, int step,
                      PixelStreakLevels* kept = nullptr, bool measured = false);
  void mCorrectFromResidual();
  // How much larger than the settings' the background's cells and the
  // streaks' blocks must be for the spots the image's candidates show, and
  // the sizes taken.
  double mLevelScaleForSpots();
  int mBackgroundCell() const;
  // The widest a fit may grow to (wide spots: wider than the settings').
  double mWidestFit() const;
  int mStreakBlock() const;
  void mSmooth(const float* src, PlaneBuffer& dst);
  int mKernelRadius() const;
  std::vector<SpotCandidate> mMaxima(const PlaneBuffer& smoothed, const float* model, double snr);
  GaussianSpot mFirstGuess(const PlaneBuffer& smoothed, const SpotCandidate& c) const;
  bool mFitOne(Fitted& f, bool inModel);
  // blend: a fit whose width, elongation or shift shows it holds more
  // than one spot passes, for the deblending to split.
  bool mAcceptable(const Fitted& f, bool blend = false) const;
  // Whether widths reached the widest a fit may grow to (`widest`, 0: the
  // settings' widest).
  bool mAtWidest(double sx, double sy, double widest) const;
  // The chi-square of a fit's last window above what the noise and the
  // model's misfit give it.
  double mMisfitExcess(const Fitted& f) const;
  void mEstimateShotGain();
  void mMeasureShotGain();
  void mMeasureModelError();
  void mDropDuplicates();
  // Each kept spot's volume measured on the image: its Gaussian's and its
  // share of the residual near it (its height is scaled to hold it).
  void mMeasureVolumes();
  // Whether a first candidate still rises above the spots fitted so far.
  bool mStandsOut(const Fitted& f);
  // The shot gain as far as the strong fits so far tell it.
  double mShotGainSoFar();
  double mLocalVariance(double x, double y, const Fitted* self) const;
  // The pixel noise of a noise map value: corrected for the correlation, and
  // never below m_roundingSd.
  double mPixelNoise(double measured) const;
  double mNoiseAt(double x, double y) const;
  // How much of the rounding's steps the noise leaves (1: all, plain steps;
  // 0: none), and the height a spot must reach above them.
  double mRoundingShare() const;
  double mRoundingFloor() const;
  // Whether levels are read between the data's value steps; a level (the
  // `fraction` percentile of v, reordered), and the noise that sets a low
  // percentile's distance below it.
  bool mLevelsOnLattice() const;
  float mLevel(std::vector<float>& v, double fraction) const;
  double mLevelNoise(double noise) const;
  void mSetCorrelation(const NoiseCorrelation& c);
  double mSnr(const Fitted& f) const;
  // Deblending (spot_deblending.cpp).
  void mDeblend();
  void mFitGroup(const std::vector<int>& members);
  Window mGroupWindow(const std::vector<GaussianSpot>& spots) const;
  void mLoadWindow(const Window& w, const std::vector<int>& members);
  double mWindowChisq(const std::vector<GaussianComponent>& c, double offset);
  // Fits every spot of the group again together.
  void mRefitWhole(std::vector<GaussianComponent>& comps, double* offset);
  // The joint fits' limits in the current window.
  GaussianSumLimits mSumLimits() const;
  // Fits a trial (a split or a merge of the group's spots): the spots near
  // the focus (those that touch it and share its light) move, the others
  // stay; the trial's chi-square.
  double mFitTrial(std::vector<GaussianComponent>& trial, double* offset, const GaussianComponent& focus);
  bool mTrySplit(std::vector<int>& members, std::vector<GaussianComponent>& comps, double& offset,
                 double& chisq);
  bool mTryMerge(std::vector<int>& members, std::vector<GaussianComponent>& comps, double& offset,
                 double& chisq);

  PixelDetectionSettings m_settings;
  PixelDetectionStats m_stats;
  int m_width = 0, m_height = 0;
  PlaneBuffer m_image;   // prepared image
  PlaneBuffer m_model;   // sum of the live fits' Gaussians
  PlaneBuffer m_smooth;  // smoothed prepared image
  std::vector<float> m_ring;
  NoiseMap m_noise;
  NoiseCorrelation m_correlation;
  double m_pixelFactor = 1;  // the pixel noise over the map's (correlated noise)
  double m_roundingSd = 0;   // the least pixel noise: the rounding's, in data whose noise is a
                             // step or two the image's typical (mPixelNoise, mSetCorrelation)
  double m_rawLevel = 0;     // the image's median value as read
  PixelPreparedLevels m_levels;  // what the preparation took off
  std::vector<Fitted> m_fits;
  std::vector<SpotCandidate> m_ownCandidates;
  bool m_candidatesFresh = false;  // m_smooth and m_ownCandidates are the prepared image's
  std::vector<int> m_refitAfterMerge;  // fits whose partner was merged away
  SpotFitBuffers m_buffers;
  double m_filterGain = 1;  // noise of the smoothed image per unit noise
  std::vector<double> m_sqResid;  // residual rms^2 and mean model of strong fits
  std::vector<double> m_meanModel;
  std::size_t m_gainFrom = 0;  // strong fits the gain so far was read from
  double m_gainSoFar = 0;
  std::vector<float> m_kernel;  // the candidate filter, one axis
  // The window of the group being deblended: its data (image less the
  // model of the spots outside the group), the inverse variances of its
  // pixels and the solver's storage.
  Window m_window;
  std::vector<double> m_windowData, m_windowWeights, m_windowModel, m_windowRest, m_windowMisfit;
  GaussianSumWork m_sumWork;
};

// The whole detection of one image with the detector's own candidates.
std::vector<GaussianSpot> detect_spots_in_pixels(const uint16_t* pixels, int width, int height,
                                                 const PixelDetectionSettings& settings = {},
                                                 PixelDetectionStats* stats = nullptr);
