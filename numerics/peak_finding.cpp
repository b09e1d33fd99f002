// Peak search and Gaussian refinement of a profile.
// Declared in numerics/profile.h.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "numerics/levenberg_marquardt.h"
#include "numerics/profile.h"

namespace {

const char kFindText[] = "FindPeaks() in CProfile";
const char kFitText[] = "FitGaussians() in CProfile";

// A place where the smoothed slope turns downwards. The index is 0-based into m_values and becomes
// a profile index only when m_first is added on output.
struct Candidate {
  int index;
  double height;
  double width;
  double score;
};

}  // namespace

// Peaks are sought where the slope of a smoothed copy turns from rising or flat to falling, then
// screened by score against the strongest. A profile with no such place returns normally with
// found at 0 and null outputs, whereas candidates that all fail the screening raise kPeaks. On
// success the caller owns three parallel profiles indexed from 1.
void CProfile::FindPeaks(CProfile** positions, CProfile** heights, CProfile** widths,
                         unsigned char* found, double thresholdPercent, double maxWidth) const {
  *positions = *heights = *widths = nullptr;
  *found = 0;
  // The results stay in these owners until nothing more can throw, so a failed allocation frees
  // the finished ones and the caller's pointers remain null.
  std::unique_ptr<CProfile> pos, hgt, wid;
  try {
    if (m_count < 3) throw CError(CError::kPeaks, kFindText);
    const int n = m_count;
    // The weights sum to 6 and are not divided out, because only the sign of the slope is used
    // below.
    CProfile mask(0, 2);
    mask[0] = 1.0;
    mask[1] = 4.0;
    mask[2] = 1.0;
    const CProfile smooth = mConvolve(mask);
    std::vector<double> d(static_cast<std::size_t>(n), 0.0);
    for (int i = 1; i <= n - 2; ++i) d[i] = (smooth.m_values[i + 1] - smooth.m_values[i - 1]) / 2.0;

    std::vector<Candidate> candidates;
    // Stopping at n - 3 keeps d[i + 1] among the computed slopes, so a profile of 3 samples yields
    // no candidate.
    for (int i = 1; i <= n - 3; ++i) {
      if (!(d[i] >= 0.0 && d[i + 1] < 0.0)) continue;
      int right = 1;
      for (int j = i + 2; j <= n - 3 && d[j] < 0.0; ++j) ++right;
      int left = 1;
      for (int j = i - 2; j >= 2 && d[j] > 0.0; --j) ++left;
      // The height is the raw sample; the smoothed one carries the factor 6 of the mask.
      const double h = m_values[i];
      // The longer flank sets the width: runs of 4 and 6 give 6 / 3 = 2, and a height of 100 then
      // scores 3 * 2 * 100 = 600. Capping the width first lowers the score of a broad hump as
      // well.
      double w = std::max(left, right) / 3.0;
      if (w > maxWidth) w = maxWidth;
      candidates.push_back({i, h, w, 3.0 * w * h});
    }
    if (candidates.empty()) return;
    *found = 1;

    // Starting from 0 means that, with a positive maxWidth, a profile whose candidates all have
    // negative heights selects nothing and ends in the error below.
    double maxScore = 0.0;
    for (const Candidate& c : candidates)
      if (c.score > maxScore) maxScore = c.score;
    // Divide first: maxScore * 100 * 0.01 can round above maxScore and then
    // not even the strongest peak would pass a 100 per cent threshold.
    const double threshold = maxScore * (thresholdPercent / 100.0);
    std::vector<const Candidate*> selected;
    for (const Candidate& c : candidates)
      if (c.score >= threshold && c.height != 0.0 && c.width != 0.0) selected.push_back(&c);
    if (selected.empty()) throw CError(CError::kPeaks, kFindText);

    const int k = static_cast<int>(selected.size());
    pos = std::make_unique<CProfile>(1, k);
    hgt = std::make_unique<CProfile>(1, k);
    wid = std::make_unique<CProfile>(1, k);
    for (int j = 0; j < k; ++j) {
      pos->m_values[j] = selected[static_cast<std::size_t>(j)]->index + m_first;
      hgt->m_values[j] = selected[static_cast<std::size_t>(j)]->height;
      wid->m_values[j] = selected[static_cast<std::size_t>(j)]->width;
    }
  } catch (...) {
    *found = 0;
    throw CError(CError::kPeaks, kFindText);
  }
  *positions = pos.release();
  *heights = hgt.release();
  *widths = wid.release();
}

namespace {

void name_failed(CProfile* positions, CProfile* heights, CProfile* widths) {
  if (positions) positions->SetName("failed refinement, returning trial Positions");
  if (heights) heights->SetName("failed refinement, returning trial Heights");
  if (widths) widths->SetName("failed refinement, returning trial Widths");
}

// Swallows a failed copy so that the caller's own kPeaks error is still the one raised. The copy
// constructor drops the name, which name_failed then supplies.
CProfile* copy_or_null(const CProfile* p) {
  try {
    return p ? new CProfile(*p) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// Refines the trial peaks by a least-squares fit of all of them at once. The outputs are also set
// when kPeaks is thrown, then holding copies of the trial values, so a caller that catches it
// still has to delete them. A kMemory error leaves them null.
void CProfile::FitGaussians(const CProfile* trialPositions, int fitPositions,
                            const CProfile* trialHeights, int fitHeights,
                            const CProfile* trialWidths, int fitWidths, CProfile** positions,
                            CProfile** heights, CProfile** widths, double tolerance) const {
  *positions = *heights = *widths = nullptr;
  const int n = m_count;
  const bool shapesAgree = trialPositions && trialHeights && trialWidths &&
                           trialPositions->m_count == trialHeights->m_count &&
                           trialPositions->m_count == trialWidths->m_count;
  // Writing the test as a negation also rejects a tolerance that is not a number, with which no
  // change would ever count as small.
  if (!shapesAgree || n < 5 || !(tolerance > 0.0)) {
    *positions = copy_or_null(trialPositions);
    *heights = copy_or_null(trialHeights);
    *widths = copy_or_null(trialWidths);
    name_failed(*positions, *heights, *widths);
    throw CError(CError::kPeaks, kFitText);
  }
  const int peaks = trialPositions->m_count;
  const int ma = 3 * peaks;

  // The fit arrays are used from index 1, hence the extra element in each; element 0 stays unused.
  std::vector<double> x, y, sig, a;
  std::vector<int> fit;
  std::unique_ptr<LmMatrix> covar, alpha;
  try {
    x.resize(static_cast<std::size_t>(n + 1));
    y.resize(static_cast<std::size_t>(n + 1));
    sig.resize(static_cast<std::size_t>(n + 1));
    a.resize(static_cast<std::size_t>(ma + 1));
    covar = std::make_unique<LmMatrix>(ma);
    alpha = std::make_unique<LmMatrix>(ma);
  } catch (const std::bad_alloc&) {
    throw CError(CError::kMemory, kFitText);
  }
  try {
    fit.resize(static_cast<std::size_t>(ma + 1));
  } catch (const std::bad_alloc&) {
    throw CError(CError::kMemory, "FitGaussians or FItLogistc() in CProfile");
  }
  for (int i = 1; i <= n; ++i) {
    // Abscissas are profile indices, the same units as the trial positions, and the equal sigmas
    // give every sample the same weight.
    x[i] = m_first + i - 1;
    y[i] = m_values[i - 1];
    sig[i] = 1.0;
  }
  // Each peak takes three consecutive parameters in the order height, position, width, so the
  // second peak sits in a[4], a[5] and a[6]. Only a flag of exactly 1 marks a parameter for
  // fitting.
  for (int k = 1; k <= peaks; ++k) {
    a[3 * k - 2] = trialHeights->m_values[k - 1];
    a[3 * k - 1] = trialPositions->m_values[k - 1];
    a[3 * k] = trialWidths->m_values[k - 1];
    fit[3 * k - 2] = fitHeights == 1;
    fit[3 * k - 1] = fitPositions == 1;
    fit[3 * k] = fitWidths == 1;
  }

  std::unique_ptr<CProfile> outH, outW, outP;
  // These copies keep the trial values until both rounds have succeeded, so the failure path can
  // hand them out without allocating anything.
  try {
    outH = std::make_unique<CProfile>(*trialHeights);
    outH->SetName("refined heights");
    outW = std::make_unique<CProfile>(*trialWidths);
    outW->SetName("refined widths");
    outP = std::make_unique<CProfile>(*trialPositions);
    outP->SetName("refined positions");
  } catch (...) {
    throw CError(CError::kMemory, kFitText);
  }

  try {
    double chisq = 0.0;
    // The second round restarts from the parameters the first one reached, with lambda back at its
    // starting value of -1.
    for (int round = 0; round < 2; ++round) {
      double lambda = -1.0;
      lm_step(x.data(), y.data(), sig.data(), n, a.data(), fit.data(), ma, covar->rows(),
              alpha->rows(), &chisq, gauss_sum_model, &lambda);
      // A refused step hands back the chi-square it started from, which
      // would count as no change at all: an overshoot far from the minimum
      // would end the fit. What a step tells is how far the chi-square it
      // tried lies from the one it started from.
      int smallChanges = 0;
      // The count is not reset by a larger change, so the two small changes that end the loop need
      // not follow each other.
      for (int steps = 0; smallChanges < 2; ++steps) {
        if (steps >= kMaxFitSteps) throw CError(CError::kPeaks, kFitText);
        const double before = chisq;
        lm_step(x.data(), y.data(), sig.data(), n, a.data(), fit.data(), ma, covar->rows(),
                alpha->rows(), &chisq, gauss_sum_model, &lambda);
        // A chi-square that is not a number (a zero width) never settles.
        if (!std::isfinite(chisq)) throw CError(CError::kPeaks, kFitText);
        if (std::fabs(lm_trial_chisq() - before) < tolerance) ++smallChanges;
      }
      // A lambda of 0 makes the closing call of the round, after the iterations have settled.
      lambda = 0.0;
      lm_step(x.data(), y.data(), sig.data(), n, a.data(), fit.data(), ma, covar->rows(),
              alpha->rows(), &chisq, gauss_sum_model, &lambda);
    }
    for (int k = 1; k <= peaks; ++k) {
      outH->m_values[k - 1] = a[3 * k - 2];
      outP->m_values[k - 1] = a[3 * k - 1];
      // The fitted width may come out negative, so its magnitude is reported.
      outW->m_values[k - 1] = std::fabs(a[3 * k]);
    }
  } catch (...) {
    // The closing call may not have been reached, and the fit keeps state outside the arguments
    // passed here, so it is ended explicitly.
    lm_abandon();
    name_failed(outP.get(), outH.get(), outW.get());
    *positions = outP.release();
    *heights = outH.release();
    *widths = outW.release();
    throw CError(CError::kPeaks, kFitText);
  }
  *positions = outP.release();
  *heights = outH.release();
  *widths = outW.release();
}
