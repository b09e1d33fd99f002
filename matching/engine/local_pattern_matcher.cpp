/*
 * Finds how one cell's pattern maps into a selection of member points, in two stages. First, pairs
 * of master and member edges with similar angles vote for a scale level and a landing place of the
 * pattern's centre, and the refined peaks of those votes become candidate transforms, thinned by
 * the fixed pairs and merged. Then each transform kept predicts where the pattern's points fall,
 * and nearby member points with a similar neighbourhood become pairs. The grids must be allocated
 * before the first cell, and preparing a cell resets the votes and transforms that the later steps
 * share.
 */
#include "matching/engine/local_pattern_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/global_pattern_matcher.h"

namespace {

// The half turn as the angle bins count it, and the shift of an angle into 0..it.
constexpr double kLpmHalfTurn = 3.142;
constexpr double kLpmAngleShift = 1.571;
// Spans below this keep the previous cell sizes.
constexpr double kLpmTinySpan = 1e-5;
// Edge-pair weight: level penalty per squared level difference (times the
// level weight), the angle fall, and the floor of a weight.
constexpr double kLpmLevelPenalty = 0.04;
constexpr double kLpmAngleFall = 0.3;
constexpr double kLpmLevelWeightBase = 4;
constexpr double kLpmMinPairWeight = 0.4;
// A peak must exceed this multiple of the mean vote of a grid cell.
constexpr double kLpmPeakThreshold = 2.5;
// Smoothing of the neighbours of a peak, and the share of the adjacent levels.
constexpr double kLpmSide = 0.8;
constexpr double kLpmDiagonal = 0.64;
constexpr double kLpmAdjacentLevel = 0.7;
// Refinement: the least mass of a column, of a grid and of the peak.
constexpr double kLpmColumnMass = 1.5;
constexpr double kLpmGridMass = 5;
constexpr double kLpmPeakMass = 0.5;
// Ratios of the pre-scale are taken only for patterns not this much thinner.
constexpr double kLpmRatioLimit = 10000;
// Fixed pairs: the reach of a landmark and the tolerance of a transformation.
constexpr double kLpmLandmarkReach = 0.1;
constexpr double kLpmPatternTolerance = 0.07;
constexpr double kLpmLandmarkSlack = 0.04;
// Merging: transformations this alike are one.
constexpr double kLpmMergeAgreement = 0.9;
// Pairs for a transformation: the search box growth, the near and close radii
// (squared, as shares), the least similarity and the candidates kept.
constexpr double kLpmSearchGrowth = 0.3;
constexpr double kLpmNearShare = 0.04;
constexpr double kLpmCloseShare = 0.1;
constexpr double kLpmMinSimilarity = 0.3;
constexpr size_t kLpmCandidatesKept = 5;
// A cell keeps its best matching only with at least the trim score.
constexpr double kLpmTrimScore = 2.9;

}  // namespace

// The slack shrinks as the level weight grows: weights 0 and 1 give 3, weight 2 gives 2, and
// larger weights give 1. A negative weight also gives the tightest slack.
int32_t vessa_level_slack_for(int32_t w) {
  if (w < 0) return 1;
  if (w <= 1) return 3;
  if (w == 2) return 2;
  return 1;
}

// Clears the full 70 x 70 array, not just the cells in use; all-zero bytes are 0.0 for IEEE
// doubles.
void ScoringGrid::mZero() { std::memset(values, 0, sizeof(values)); }

void ScoringGrid::mFrame(const FrameBox& box) {
  frame = box;
  const VessaTuning& t = vessa_tuning();
  if (box.mWidth() >= kLpmTinySpan && box.mHeight() >= kLpmTinySpan) {
    // One less than the cell count, the same divisor that mVotePass uses, so that a cell index
    // turns back into a member position. A width of 98 with 50 cells gives 2 per cell.
    cellWidth = box.mWidth() / (t.vessa_grid_cells_x - 1);
    cellHeight = box.mHeight() / (t.vessa_grid_cells_y - 1);
  }
}

// With 32 bins, angle 0.5 gives 2.071 * 32 / 3.142 = 21.09, so bin 21. Angles slightly beyond
// either end are clamped into the first or last bin, and the negated test also sends a NaN to bin
// 0 before the cast.
int32_t EdgeAngleIndex::mBinOf(double angle) const {
  double b = std::floor((angle + kLpmAngleShift) * binCount / kLpmHalfTurn);
  if (!(b >= 0)) return 0;
  if (b >= binCount - 1) return binCount - 1;
  return static_cast<int32_t>(b);
}

void EdgeAngleIndex::mBuild(const EdgeList& edges) {
  for (GM_Edgevector& bin : bins) bin.clear();
  // Rounding up keeps a bin no wider than the slope tolerance: 0.1 gives 31.42, hence 32 bins.
  binCount = static_cast<int32_t>(std::ceil(kLpmHalfTurn / vessa_tuning().vessa_slope_tolerance));
  if (binCount < 1) binCount = 1;
  if (static_cast<int32_t>(bins.size()) < binCount) bins.resize(static_cast<size_t>(binCount));
  // Storing an edge in three bins lets the voting look up a single bin per master edge and still
  // meet edges just across a bin border. The first and last bins are neighbours because an edge's
  // direction repeats after a half turn.
  for (EdgeVector* e : edges.edges) {
    int32_t b = mBinOf(e->angle);
    int32_t lower = b == 0 ? binCount - 1 : b - 1;
    int32_t upper = b >= binCount - 1 ? 0 : b + 1;
    bins[static_cast<size_t>(lower)].push_back(e);
    // With one or two bins the neighbours coincide; these tests keep an edge from entering the
    // same bin twice and voting twice.
    if (b != lower) bins[static_cast<size_t>(b)].push_back(e);
    if (upper != lower && upper != b) bins[static_cast<size_t>(upper)].push_back(e);
  }
  for (int32_t i = 0; i < binCount; ++i) {
    GM_Edgevector& bin = bins[static_cast<size_t>(i)];
    std::stable_sort(bin.begin(), bin.end(),
                     [](const EdgeVector* a, const EdgeVector* b) { return a->squaredLength < b->squaredLength; });
  }
}

// Binary search that relies on the bin being sorted by length. For an empty bin this gives 0 and
// mUpperIndex gives -1, so the caller's loop from first to last does not run.
int32_t EdgeAngleIndex::mLowerIndex(const GM_Edgevector& bin, double x) {
  const int32_t n = static_cast<int32_t>(bin.size());
  if (n == 0 || bin[0]->length >= x) return 0;
  int32_t lo = 0, hi = n - 1;
  while (lo + 1 < hi) {
    int32_t mid = (lo + hi) / 2;
    if (bin[static_cast<size_t>(mid)]->length < x)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

int32_t EdgeAngleIndex::mUpperIndex(const GM_Edgevector& bin, double y) {
  const int32_t n = static_cast<int32_t>(bin.size());
  if (n == 0) return -1;
  if (bin.back()->length <= y) return n - 1;
  int32_t lo = 0, hi = n - 1;
  while (lo + 1 < hi) {
    int32_t mid = (lo + hi) / 2;
    if (y < bin[static_cast<size_t>(mid)]->length)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

// Multiplies a level factor by an angle factor. With level weight 2, one endpoint a level apart
// and an angle difference of half the tolerance, the weight is (1 - 0.08) * (1 - 0.3) = 0.644. The
// floor of 0.4 applies just to pairs within the tolerance; others keep 0, which mAddVote discards.
double EdgeVector::mPairWeight(const EdgeVector& e, const EdgeVector& f) {
  const VessaTuning& t = vessa_tuning();
  const double tau = t.vessa_slope_tolerance;
  const double lambda = t.vessa_level_weight;
  auto weight = [&](const GM_Point* ea, const GM_Point* eb, double delta) {
    double da = ea->level - f.a->level, db = eb->level - f.b->level;
    double w = (1 - kLpmLevelPenalty * lambda * (da * da + db * db)) *
               (1 - kLpmAngleFall * (kLpmLevelWeightBase - lambda) / tau * delta);
    return std::max(w, kLpmMinPairWeight);
  };
  double w = 0;
  const double delta = std::abs(e.angle - f.angle);
  if (delta < tau) w = weight(e.a, e.b, delta);
  // Edges pointing the same way across +-pi/2 have their endpoints crossed.
  const double crossed = kLpmHalfTurn - delta;
  // Angles of 1.55 and -1.55 differ by 3.1 but are 0.042 apart across the wrap, so endpoint b of e
  // is compared with endpoint a of f and the other way round.
  if (crossed < tau) w = weight(e.b, e.a, crossed);
  return w;
}

double EdgeVector::mLengthRatio(const EdgeVector& e, const EdgeVector& f) { return f.length / e.length; }

// Keeps its own copy of the fixed pair list, so later changes to the caller's list are not seen
// here. The member set, scratch owner and log are held as plain pointers and must outlive the
// matcher.
LocalPatternMatcher::LocalPatternMatcher(const MatchPairList& fixed, SpotPointSet* member, double sx, double sy,
                                         PointOwner* scratch, std::ostream* logStream)
    : levelsPerSide(vessa_tuning().vessa_scale_levels),
      fixedPairs(fixed),
      memberSet(member),
      preScaleX(sx),
      preScaleY(sy),
      scratchPoints(scratch),
      log(logStream) {}

LocalPatternMatcher::~LocalPatternMatcher() = default;

void LocalPatternMatcher::mAllocateGrids(SpotPointSet& member) {
  grids.clear();
  // The middle grid, index levelsPerSide, stands for a length ratio of 1, with as many levels
  // below it as above.
  for (int32_t i = 0; i < 2 * levelsPerSide + 1; ++i) {
    grids.push_back(std::make_unique<ScoringGrid>());
    // Framing by the member's whole box gives cell sizes to fall back on, since a later selection
    // with a tiny span leaves the sizes as they are.
    grids.back()->mFrame(member.runningBox);
  }
}

// Stores pointers to the pattern and the selection, so both must stay alive until the cell is
// matched. Without a member set or its edges the angle bins end up empty and no votes are cast.
void LocalPatternMatcher::mPrepareCell(PointPattern& pattern, PointList& selection) {
  masterPattern = &pattern;
  memberSelection = &selection;
  const int32_t weakest = pattern.mMinLevel();
  memberEdges.edges.clear();
  if (memberSet && memberSet->edges) memberEdges.mFilterFrom(*memberSet->edges, selection.box, weakest - 2);
  angleIndex.mBuild(memberEdges);
  for (auto& g : grids) {
    g->mZero();
    g->mFrame(selection.box);
  }
  voteCount = 0;
  voteTotal = 0;
  transforms.clear();
}

void LocalPatternMatcher::mVote(int32_t passes) {
  double factor = 1;
  // The grids start afresh in each pass, while the transforms gather across passes through mMerge.
  // The factor stretches just the x pre-scale.
  for (int32_t i = 0; i < passes; ++i) {
    mVotePass(factor);
    factor *= vessa_tuning().vessa_pass_scale_step;
  }
}

// Splits a vote between the two scale levels around the length ratio, the first being the one
// nearer to 1. With step 1.2, three levels per side and ratio 1.05, d stops at 1.2, so grid 3 gets
// (1.2 - 1.05) / 0.2 = 0.75 of the weight and grid 4 gets 0.25.
void LocalPatternMatcher::mAddVote(double gx, double gy, double lengthRatio, double weight) {
  // Written as a negated test so that a NaN weight is dropped along with zero.
  if (!(weight > 0)) return;
  const VessaTuning& t = vessa_tuning();
  const int32_t b = levelsPerSide;
  const double q = t.vessa_scale_step;
  const double L = lengthRatio;
  int32_t lowGrid = -1, highGrid = -1;
  double lowShare = 0;
  if (L >= 1) {
    double d = 1;
    int32_t i = 0;
    while (L >= d) {
      if (i >= b) break;
      ++i;
      d *= q;
    }
    // Fails when the ratio lies at or beyond the outermost level; lowGrid then stays -1 and no
    // cell is touched.
    if (d > L) {
      double g = (d - L) / (q - 1);
      lowGrid = b + i - 1;
      highGrid = b + i;
      lowShare = g;
    }
  } else {
    double d = 1;
    int32_t i = 0;
    while (L <= d) {
      if (i >= b) break;
      ++i;
      d /= q;
    }
    if (d < L) {
      double e = (L - d) / (q - 1);
      lowGrid = b - i + 1;
      highGrid = b - i;
      lowShare = e;
    }
  }
  // Tested before the casts to int, because a position far outside the window or a NaN could not
  // be converted.
  const bool inside = gx >= 0 && gx < t.vessa_grid_cells_x - 1 && gy >= 0 && gy < t.vessa_grid_cells_y - 1;
  if (lowGrid >= 0 && inside) {
    const int32_t x = static_cast<int32_t>(gx), y = static_cast<int32_t>(gy);
    grids[static_cast<size_t>(lowGrid)]->values[x][y] += lowShare * weight;
    grids[static_cast<size_t>(highGrid)]->values[x][y] += (1 - lowShare) * weight;
  }
  // Votes that hit no cell are counted as well, so they raise the mean that the peak threshold is
  // built on.
  ++voteCount;
  voteTotal += weight;
}

// Runs one full round: map the pattern with the pre-scale, vote with its edges, then turn the
// peaks into transforms and merge them into the cell's list.
void LocalPatternMatcher::mVotePass(double s) {
  const VessaTuning& t = vessa_tuning();
  for (auto& g : grids) g->mZero();
  PatternTransform pre;
  pre.source = masterPattern->centre;
  // Placing the pattern's centre at the origin makes the translation voted for below equal to the
  // centre's position in the member frame.
  pre.target = {0, 0};
  pre.xscale = s * preScaleX;
  pre.yscale = preScaleY;
  pre.weight = 1;
  scratchPoints->clear();
  PointPattern mapped;
  masterPattern->mTransformed(pre, *scratchPoints, mapped);
  const EdgeList& masterEdges = mapped.mBuildEdges();
  mappedBox = mapped.box;

  // The length window reaches one step beyond the outermost level in both directions.
  const double w = std::pow(t.vessa_scale_step, levelsPerSide + 1);
  const FrameBox& box = memberSelection->box;
  const double kx = (t.vessa_grid_cells_x - 1) / box.mWidth();
  const double ky = (t.vessa_grid_cells_y - 1) / box.mHeight();
  for (const EdgeVector* e : masterEdges.edges) {
    // A zero length would divide by zero in the length ratio.
    if (angleIndex.binCount <= 0 || !(e->length > 0)) continue;
    const GM_Edgevector& bin = angleIndex.bins[static_cast<size_t>(angleIndex.mBinOf(e->angle))];
    const int32_t first = EdgeAngleIndex::mLowerIndex(bin, e->length / w);
    const int32_t last = EdgeAngleIndex::mUpperIndex(bin, e->length * w);
    for (int32_t i = first; i <= last; ++i) {
      const EdgeVector* f = bin[static_cast<size_t>(i)];
      const double L = EdgeVector::mLengthRatio(*e, *f);
      // Scaling the master edge by L and laying its midpoint on the member edge's fixes the
      // translation: midpoints (10, 0) and (120, 50) with L = 2 put the pattern's centre at (100,
      // 50).
      const double tx = f->midX - L * e->midX, ty = f->midY - L * e->midY;
      const double gx = std::floor((tx - box.xmin) * kx), gy = std::floor((ty - box.ymin) * ky);
      mAddVote(gx, gy, L, EdgeVector::mPairWeight(*e, *f));
    }
  }
  std::vector<PatternTransform> found = mPeaksToTransforms(kPeaksPerPass);
  if (log && t.vessa_debug_level >= 1) *log << "number of transformations : " << found.size() << "\n";
  mPruneByFixedPairs(found);
  mMerge(found);
}

// A peak must exceed the threshold and be no lower than its 26 neighbours in position and scale.
// Ties pass, so a plateau may yield several peaks, which mMerge can join later when their
// transforms are close.
std::vector<GridPeak> LocalPatternMatcher::mFindPeaks(double threshold) const {
  const VessaTuning& t = vessa_tuning();
  const int32_t nx = t.vessa_grid_cells_x, ny = t.vessa_grid_cells_y;
  std::vector<GridPeak> peaks;
  auto blockMax = [](const ScoringGrid& g, int32_t x, int32_t y) {
    double m = g.values[x - 1][y - 1];
    for (int32_t i = -1; i <= 1; ++i)
      for (int32_t j = -1; j <= 1; ++j) m = std::max(m, g.values[x + i][y + j]);
    return m;
  };
  // The outermost levels and the border cells are left out because the block test, the score and
  // the refinement read one step beyond the peak in all three directions.
  for (int32_t k = 1; k + 1 < static_cast<int32_t>(grids.size()); ++k) {
    const ScoringGrid& g = *grids[static_cast<size_t>(k)];
    for (int32_t x = 1; x <= nx - 2; ++x) {
      for (int32_t y = 1; y <= ny - 2; ++y) {
        const double v = g.values[x][y];
        if (!(v > threshold) || v < blockMax(g, x, y)) continue;
        if (v < blockMax(*grids[static_cast<size_t>(k - 1)], x, y) ||
            v < blockMax(*grids[static_cast<size_t>(k + 1)], x, y))
          continue;
        peaks.push_back({x, y, k});
      }
    }
  }
  return peaks;
}

// Ranks a peak by its surroundings as well as its own cell, since votes for one true transform
// spread over adjacent cells and levels. A cell of 10 with 5 at the same place in one adjacent
// level, and nothing else around, scores 10 + 0.7 * 5 = 13.5.
double LocalPatternMatcher::mPeakScore(const GridPeak& p) const {
  auto smoothed = [&](int32_t j) {
    const auto& v = grids[static_cast<size_t>(j)]->values;
    const int32_t x = p.x, y = p.y;
    return v[x][y] + kLpmSide * (v[x - 1][y] + v[x + 1][y] + v[x][y - 1] + v[x][y + 1]) +
           kLpmDiagonal * (v[x - 1][y - 1] + v[x + 1][y - 1] + v[x - 1][y + 1] + v[x + 1][y + 1]);
  };
  return smoothed(p.level) + kLpmAdjacentLevel * (smoothed(p.level - 1) + smoothed(p.level + 1));
}

// Moves the peak to a weighted centre of mass of its 3 x 3 x 3 neighbourhood, giving a position
// finer than a grid cell.
RefinedPeak LocalPatternMatcher::mRefinePeak(const GridPeak& p) const {
  const int32_t x = p.x, y = p.y, k = p.level;
  struct GridMass {
    double M, X, Y;
  };
  auto gridMass = [&](int32_t j) {
    const auto& v = grids[static_cast<size_t>(j)]->values;
    auto m = [&](int32_t c) { return kLpmSide * (v[x - 1][c] + v[x + 1][c]) + v[x][c]; };
    auto cx = [&](int32_t c) {
      double mc = m(c);
      // With little mass the quotient would be dominated by a few stray votes, so the cell's own x
      // is used; the grid mass test below does the same for both axes.
      return mc > kLpmColumnMass ? x + kLpmSide * (v[x + 1][c] - v[x - 1][c]) / mc : static_cast<double>(x);
    };
    GridMass r;
    const double m0 = m(y), mUp = m(y + 1), mDown = m(y - 1);
    r.M = kLpmSide * (mDown + mUp) + m0;
    if (r.M > kLpmGridMass) {
      r.X = (kLpmSide * (mUp * cx(y + 1) + mDown * cx(y - 1)) + m0 * cx(y)) / r.M;
      // With row masses of 4 above, 10 in the middle and 2 below, M is 14.8 and Y moves up by 0.8
      // * 2 / 14.8, about 0.11 of a cell.
      r.Y = y + kLpmSide * (mUp - mDown) / r.M;
    } else {
      r.X = x;
      r.Y = y;
    }
    return r;
  };
  const GridMass lo = gridMass(k - 1), mid = gridMass(k), hi = gridMass(k + 1);
  RefinedPeak r;
  r.mass = kLpmSide * (lo.M + hi.M) + mid.M;
  if (r.mass > kLpmPeakMass) {
    r.x = (kLpmSide * (hi.M * hi.X + lo.M * lo.X) + mid.M * mid.X) / r.mass;
    r.y = (kLpmSide * (hi.M * hi.Y + lo.M * lo.Y) + mid.M * mid.Y) / r.mass;
    // Position is interpolated but the scale level is not; it stays the peak's whole level.
    r.level = k;
  }
  return r;
}

std::vector<PatternTransform> LocalPatternMatcher::mPeaksToTransforms(int32_t n) {
  const VessaTuning& t = vessa_tuning();
  const double cells = static_cast<double>(grids.size()) * t.vessa_grid_cells_x * t.vessa_grid_cells_y;
  // The mean runs over all cells of all levels: 7 grids of 50 x 50 with a total vote of 7000
  // average 0.4, so a peak must exceed 1.
  const double threshold = kLpmPeakThreshold * voteTotal / cells;
  std::vector<ScoredPeak> scored;
  for (const GridPeak& p : mFindPeaks(threshold)) scored.push_back({p.x, p.y, p.level, mPeakScore({p.x, p.y, p.level})});
  std::stable_sort(scored.begin(), scored.end(), [](const ScoredPeak& a, const ScoredPeak& b) { return a.score > b.score; });
  if (static_cast<int32_t>(scored.size()) > n) scored.resize(static_cast<size_t>(n));

  const FrameBox& pbox = masterPattern->box;
  // Recovers the pre-scale from the mapped box, pass factor included, so that the transform
  // applies to the unscaled pattern. A pattern of zero width fails the test and takes 1 instead of
  // dividing by zero.
  const double rx = pbox.mWidth() * kLpmRatioLimit > mappedBox.mWidth() ? mappedBox.mWidth() / pbox.mWidth() : 1;
  const double ry = pbox.mHeight() * kLpmRatioLimit > mappedBox.mHeight() ? mappedBox.mHeight() / pbox.mHeight() : 1;
  // Any grid would do, because mPrepareCell gives them all the same frame.
  const ScoringGrid& g = *grids.front();
  std::vector<PatternTransform> out;
  for (const ScoredPeak& s : scored) {
    RefinedPeak r = mRefinePeak({s.x, s.y, s.level});
    PatternTransform tr;
    tr.source = masterPattern->centre;
    tr.target = {g.frame.xmin + g.cellWidth * r.x, g.frame.ymin + g.cellHeight * r.y};
    // The inverse of the level choice in mAddVote: with step 1.2 and three levels per side, level
    // 5 means 1.2 squared, or 1.44.
    const double scale = std::pow(t.vessa_scale_step, r.level - levelsPerSide);
    tr.xscale = scale * rx;
    tr.yscale = scale * ry;
    tr.weight = r.mass;
    out.push_back(tr);
  }
  return out;
}

// Drops transforms that contradict a fixed pair. A pair has a say when its member point lies
// within a tenth of the member diagonal from the predicted centre. Needs a member set once there
// are fixed pairs.
void LocalPatternMatcher::mPruneByFixedPairs(std::vector<PatternTransform>& found) const {
  if (fixedPairs.pairs.empty()) return;
  const double reach = kLpmLandmarkReach * std::sqrt(memberSet->runningBox.mSquaredDiagonal());
  const FrameBox& pbox = masterPattern->box;
  const double tol = kLpmPatternTolerance * (pbox.mWidth() + pbox.mHeight());
  for (const MatchPair& fp : fixedPairs.pairs) {
    for (size_t i = 0; i < found.size();) {
      const PatternTransform& tr = found[i];
      const GM_Point_2 n{fp.member->x, fp.member->y};
      const double toCentre = gm_squared_distance(n, tr.target);
      if (std::sqrt(toCentre) <= reach) {
        GM_Point_2 p = tr.mMap(fp.master->x, fp.master->y);
        // The allowed error grows with the distance from the centre, where a small scale error
        // shifts points further. For a 100 x 100 pattern tol is 14, so a landmark 50 away may miss
        // by the root of 0.04 * 2500 + 196, about 17.2.
        if (gm_squared_distance(p, n) > kLpmLandmarkSlack * toCentre + tol * tol) {
          found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
          // The index stays put because erasing moves the next transform into this slot.
          continue;
        }
      }
      ++i;
    }
  }
}

// Adds the new transforms to the cell's list, where near-equal ones share a single entry that
// keeps the heavier of the two. The list is then sorted by weight, so the cap cuts the lightest.
void LocalPatternMatcher::mMerge(const std::vector<PatternTransform>& found) {
  const FrameBox& pbox = masterPattern->box;
  const double tol = kLpmPatternTolerance * (pbox.mWidth() + pbox.mHeight());
  for (const PatternTransform& n : found) {
    bool taken = false;
    for (PatternTransform& e : transforms) {
      if (std::abs(e.target.x - n.target.x) < tol && std::abs(e.target.y - n.target.y) < tol &&
          e.mScaleAgreement(n) > kLpmMergeAgreement) {
        if (n.weight > e.weight) e = n;
        taken = true;
        break;
      }
    }
    if (taken) continue;
    transforms.push_back(n);
    if (log && vessa_tuning().vessa_debug_level >= 2)
      *log << "Transformation : " << n.xscale << "," << n.yscale << "   weight:" << n.weight << "  centers ("
           << n.source.x << "," << n.source.y << ") -> (" << n.target.x << "," << n.target.y << ")\n";
  }
  std::stable_sort(transforms.begin(), transforms.end(),
                   [](const PatternTransform& a, const PatternTransform& b) { return a.weight > b.weight; });
  if (transforms.size() > kTransformsPerCell) transforms.resize(kTransformsPerCell);
}

// Rates member points against the predicted place of each pattern point, keeps a short list of
// candidates per row, and lets the table choose a consistent set. Reuses the scratch points, so
// the pattern mapped by an earlier call must no longer be in use.
PointPairs LocalPatternMatcher::mPairsForTransform(const PatternTransform& t, int32_t minLevel) {
  scratchPoints->clear();
  PointPattern mapped;
  masterPattern->mTransformed(t, *scratchPoints, mapped);
  CandidateTable table(log);
  table.mAddRowsFromLists(masterPattern->points, mapped.points);

  const FrameBox search = mapped.box.mEnlarged(kLpmSearchGrowth);
  // Both limits are squared distances: with a search diagonal of 100, near2 is 400 (radius 20) and
  // close2 is 40 (radius about 6.3).
  const double near2 = kLpmNearShare * search.mSquaredDiagonal();
  const double close2 = kLpmCloseShare * near2;
  std::vector<GM_Point*> members;
  for (GM_Point* q : memberSelection->points)
    if (search.mContains(*q)) members.push_back(q);
  std::stable_sort(members.begin(), members.end(), [](const GM_Point* a, const GM_Point* b) { return a->height > b->height; });
  const bool trace = log && vessa_tuning().vessa_debug_level >= 2;
  for (GM_Point* q : members) {
    // Ends the whole scan, not just this point, and so relies on the level not rising as the
    // height falls.
    if (q->level <= minLevel) break;
    for (CandidateRow& r : table.rows) {
      const double j = gm_squared_distance(r.predicted, q->x, q->y);
      if (!(j < near2)) continue;
      const double s = neighbourEdgeSimilarity(*r.source, *q, t.xscale, t.yscale, close2);
      if (trace && q->id == r.source->id)
        *log << "  pair(" << r.source->id << "," << q->id << "):" << s << " (" << t.xscale << "," << t.yscale << ")  \n";
      if (s > kLpmMinSimilarity) {
        // The similarity counts in full up to the close radius and then fades without a jump: at
        // twice close2 it is multiplied by 0.75, and near the outer limit by about 0.55.
        const double score = j <= close2 ? s : s * (close2 / j + 1) / 2;
        r.mAddCandidate(Candidate(q, score, 0));
        r.mTruncate(kLpmCandidatesKept);
      }
    }
  }
  // Support is added once all rows have their candidates, and before the table makes its choice.
  table.mAddSupport();
  return table.mAcceptConsistent(t.xscale, t.yscale);
}

// Expects mAllocateGrids to have run. Transforms that gather fewer than four pairs leave no
// matching, so a cell can end up with none.
void LocalPatternMatcher::mMatchCell(CellPattern& cell, PointList& selection) {
  VessaTuning& t = vessa_tuning();
  mPrepareCell(cell.pattern, selection);
  mVote(1);
  // Written into the shared tuning, so the value remains in force after this cell.
  t.vessa_level_slack = vessa_level_slack_for(t.vessa_level_weight);
  // The extra 1 offsets the inclusive test in mPairsForTransform: with a weakest pattern level of
  // 6 and slack 2 the limit is 3, and member points from level 4 upward take part.
  const int32_t minLevel = cell.pattern.mMinLevel() - t.vessa_level_slack - 1;
  for (const PatternTransform& tr : transforms) {
    PointPairs pairs = mPairsForTransform(tr, minLevel);
    if (pairs.size() < kLpmMinPairs) continue;
    if (log && t.vessa_debug_level >= 1)
      *log << "Transformation : " << tr.xscale << "," << tr.yscale << "   weight:" << tr.weight << "  centers ("
           << tr.source.x << "," << tr.source.y << ") -> (" << tr.target.x << "," << tr.target.y << ") generates "
           << pairs.size() << " matchings -> multimap (" << cell.cellX << "," << cell.cellY << ")\n";
    // The voted transform serves to find the pairs; the one stored is fitted anew to the pairs
    // themselves, and their number is the score.
    cell.mAddMatching(fitBoxTransform(pairs), pairs, static_cast<double>(pairs.size()));
  }
  // The sort has to come first, because mTrim drops matchings from the end.
  cell.mSortByScore();
  cell.mTrim(1, kLpmTrimScore);
}
