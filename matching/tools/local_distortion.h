// The local distortion between two matched gels, seen from their pairs:
// around any master position, a straight-line (affine) map fitted to the
// nearest pairs predicts where that position lies on the member. Pairs
// that disagree with their neighbours show up as a large residual: a pair
// whose member spot is a neighbour of the true partner is off by about one
// spot spacing, while true pairs follow the smooth warp to within their
// position noise.
#pragma once
#include <cstdint>
#include <vector>

// One pair: a master position, the member position it is matched to, and
// the caller's id of the pair.
struct DistortionAnchor {
  double x = 0, y = 0;
  double u = 0, v = 0;
  int32_t id = -1;
};

class LocalDistortion {
 public:
  // The pairs each prediction is fitted to.
  static constexpr int kNeighbours = 10;
  // The fewest pairs an affine fit takes; with fewer the mean shift.
  static constexpr int kFewestForFit = 4;

  void mBuild(std::vector<DistortionAnchor> anchors);
  int32_t mCount() const { return static_cast<int32_t>(m_anchors.size()); }
  // The member position of a master position from the nearest pairs, the
  // pair with id `skip` left out (-1: none); false without pairs. reach,
  // when asked for, gets the distance of the farthest pair the fit used.
  bool mPredict(double x, double y, int32_t skip, double* u, double* v, double* reach = nullptr) const;
  // The ids of the nearest pairs (at most n), nearest first, `skip` left out.
  void mNearest(double x, double y, int32_t skip, int n, std::vector<int32_t>* indices) const;

  const std::vector<DistortionAnchor>& mAnchors() const { return m_anchors; }

 private:
  int32_t mCellOf(double x, double y, int32_t* cx, int32_t* cy) const;

  std::vector<DistortionAnchor> m_anchors;
  // A uniform grid over the master positions: cell c holds the anchors
  // m_order[m_start[c] .. m_start[c + 1]).
  double m_x0 = 0, m_y0 = 0, m_cell = 1;
  int32_t m_nx = 0, m_ny = 0;
  std::vector<int32_t> m_start;
  std::vector<int32_t> m_order;
};

// The median distance from each point to its nearest other point (0 for
// fewer than two points): the spot spacing of a gel.
double distortion_median_spacing(const std::vector<double>& xs, const std::vector<double>& ys);

// The rounds and limits of distortion_check.
struct DistortionCheck {
  // A pair is kept while its residual stays within this many standard
  // deviations of the position scatter, judged robustly from the residuals
  // of all pairs ...
  double sigmas = 5;
  // ... but never below or above these shares of the spot spacing ...
  double floorShare = 0.1;
  double capShare = 0.5;
  // Where pairs are sparse, the fit reaches farther and extrapolates over a
  // curved warp: the limit grows with the square of the reach of the pairs
  // a prediction comes from (as a share of the median reach), but to no
  // more than this share of the reach, as a wrong pair there is off by
  // about the wider spacing.
  double reachShare = 0.15;
  int rounds = 3;
};

// Which candidate pairs agree with the local distortion of all the pairs
// (the fixed ones and the candidates kept so far): residual against the
// prediction from the nearest other pairs within the limit. Pairs found
// off are dropped round by round, so that a wrong pair no longer bends its
// neighbours' predictions. keep[i] answers for candidates[i].
std::vector<bool> distortion_check(const std::vector<DistortionAnchor>& fixed,
                                   const std::vector<DistortionAnchor>& candidates, double spacing,
                                   const DistortionCheck& limits = DistortionCheck());
