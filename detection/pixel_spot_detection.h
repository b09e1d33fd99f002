// Spot detection on a plain 16-bit image (row 0 first in memory): the
// smooth background and the streaks are taken off, candidates come from the
// caller or from the local maxima of the smoothed image, every candidate is
// fitted as a two-dimensional Gaussian with its neighbours' Gaussians taken
// off, the residual is searched once more for spots hidden beside stronger
// ones, and fits too weak for the noise or fallen onto another spot are
// dropped. Positions are in pixels, the centre of pixel i at i + 0.5; heights
// are in the image's values above the local background.
#pragma once
#include <cstdint>
#include <vector>

#include "detection/spot_fit.h"

struct PixelDetectionSettings {
  double accept_snr = 5.5;         // matched-filter signal to noise a spot must reach
  double candidate_snr = 4.0;      // smoothed peak over its noise to be tried at all
  double smoothing = 1.5;          // 1/e width of the candidate filter, pixels
  int background_cell = 64;        // cell of the background estimate, pixels
  int streak_block = 256;          // length over which a streak is taken as constant
  bool remove_streaks = true;
  // The image's own maxima join the caller's candidates where none lies
  // within candidate_merge pixels.
  bool add_own_candidates = true;
  double candidate_merge = 2.0;
  int residual_passes = 1;
  double max_shift = 6.0;          // a fit may move this far from its candidate
  double min_separation = 1.25;    // closest two spots may be, in mean widths
  double min_spot_sigma = 0.8;     // narrowest width of a spot, pixels
  double max_elongation = 4.0;     // longest width over the shortest
  double border = 3.0;             // a spot's centre lies this far inside the image
  SpotFitLimits fit;
};

struct PixelDetectionStats {
  double noise = 0;       // standard deviation of the background noise
  double shot_gain = 0;   // added variance per image value above the background
  int candidates = 0;
  int residual_candidates = 0;
  int fits = 0;
  long iterations = 0;
};

// A candidate position, pixels; sigma 0 means "estimate it here".
struct SpotCandidate {
  double x = 0, y = 0;
  double sx = 0, sy = 0;
};

// What the detection knows of one spot it kept.
struct PixelSpotResult {
  GaussianSpot spot;
  int source = -1;       // index of the candidate it grew from; -1 found in the residual
  double snr = 0;        // matched-filter signal to noise
  double overlap = 0;    // share of the signal under the spot that is its neighbours', 0..1
  double fit_rms = 0;    // residual per pixel of its last fit
  double shift_x = 0, shift_y = 0;  // centre moved from the candidate, pixels
};

class PixelSpotDetector {
 public:
  explicit PixelSpotDetector(const PixelDetectionSettings& settings = {});

  // Takes the image: background and streaks removed, noise measured.
  void mPrepare(const uint16_t* pixels, int width, int height);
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

 private:
  struct Fitted {
    GaussianSpot spot;
    double cx = 0, cy = 0;  // candidate the fit started from
    bool alive = false;
    int source = -1;
    double rms = 0;
  };
  void mEstimateBackground(std::vector<float>& f);
  void mRemoveStreaks();
  void mSmooth(const float* src, std::vector<float>& dst);
  int mKernelRadius() const;
  std::vector<SpotCandidate> mMaxima(const std::vector<float>& smoothed, const float* noiseBase);
  GaussianSpot mFirstGuess(const std::vector<float>& smoothed, const SpotCandidate& c) const;
  bool mFitOne(Fitted& f, bool inModel);
  bool mAcceptable(const Fitted& f) const;
  void mEstimateShotGain();
  void mDropDuplicates();
  double mLocalVariance(double x, double y, const Fitted* self) const;

  PixelDetectionSettings m_settings;
  PixelDetectionStats m_stats;
  int m_width = 0, m_height = 0;
  std::vector<float> m_image;   // prepared image
  std::vector<float> m_model;   // sum of the live fits' Gaussians
  std::vector<float> m_smooth;  // smoothed prepared image
  std::vector<float> m_smooth2, m_ring;
  std::vector<float> m_background;  // the smooth background taken off
  double m_backgroundMedian = 0;
  std::vector<Fitted> m_fits;
  std::vector<SpotCandidate> m_ownCandidates;
  std::vector<int> m_refitAfterMerge;  // fits whose partner was merged away
  SpotFitBuffers m_buffers;
  double m_filterGain = 1;  // noise of the smoothed image per unit noise
  std::vector<double> m_sqResid;  // residual rms^2 and mean model of strong fits
  std::vector<double> m_meanModel;
};

// The whole detection of one image with the detector's own candidates.
std::vector<GaussianSpot> detect_spots_in_pixels(const uint16_t* pixels, int width, int height,
                                                 const PixelDetectionSettings& settings = {},
                                                 PixelDetectionStats* stats = nullptr);
