/*
 * Scores member spots as partners for unmatched master spots and picks those that fit. A table has
 * one row for each master spot with its predicted member position; rows are added first,
 * mFindCandidates fills them, and a sort puts the strongest rows and candidates in front, because
 * the choosing steps are greedy and go by that order. mExtendStep and mForcePairs then write into
 * the pair list, whereas mAddSupport and mAcceptConsistent weigh the rows against each other and
 * return pairs without touching a list. The edge comparison in ScaledEdge::mSimilarity underlies
 * these checks, and the free functions at the end supply the candidates' scores.
 */
#include "matching/engine/neighbour_extension.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <numbers>
#include <ostream>

#include "matching/engine/edge_list.h"
#include "matching/engine/engine_tuning.h"
#include "matching/engine/spot_point_set.h"

namespace {

// The stiffness of the support and consistent-acceptance comparisons.
constexpr double kExtSupportStiffness = 25;
// Room reserved for the candidates of a new row.
constexpr size_t kExtRowReserve = 16;
// A row takes a new candidate only when it beats the score at this rank.
constexpr size_t kExtOfferRank = 3;
// A skeleton row gets candidates only when its nearest matched neighbour
// lies within this fraction of the squared member frame diagonal.
constexpr double kExtNearMatchedShare = 0.04;
// Search radius: a hundredth of the matched member frame, plus this factor
// times the relative distance to the nearest matched neighbour.
constexpr double kExtRadiusShare = 0.01;
constexpr double kExtRadiusGrowth = 5;
// Neighbour edges: near below the limit, far below 400 times it.
constexpr double kExtFarLimit = 400;
// A higher stiffness makes the same relative difference between two edges cost more, so far edges
// are compared more strictly than near ones.
constexpr double kExtNearStiffness = 15;
constexpr double kExtFarStiffness = 25;
constexpr double kExtNearLevelFactor = 0.8;
constexpr double kExtFarLevelFactor = 0.6;
// Levels this far apart weaken the comparison.
constexpr int32_t kExtLevelGap = 2;
// Applied when the candidate's level is at least kExtLevelGap above the source's, but not the
// other way round.
constexpr double kExtStrongerCandidateFactor = 0.8;
// Matched neighbours must point the same way within 10 degrees.
constexpr double kExtDirectionTolerance = std::numbers::pi / 18;
// Length agreement: weights of the x and y differences and their scale.
constexpr double kExtLengthFall = 10;
// A difference in x costs three times as much as the same difference in y.
constexpr double kExtLengthWeightX = 1.5;
constexpr double kExtLengthWeightY = 0.5;
// The extension step refuses a candidate whose vector to a pair agrees less.
constexpr double kExtMinSimilarity = 0.3;
// The consistent acceptance of the local pattern matcher.
constexpr double kExtMinSupportSimilarity = 0.25;

// The vector of edge e read away from point p.
inline void ext_away(const EdgeVector* e, const GM_Point* p, double& x, double& y, const GM_Point*& other) {
  // An edge is stored once, from a to b, and may be read from either end: (3, -2) seen from b is
  // (-3, 2). Ends are told apart by address, so p has to be the end point object itself and not a
  // copy.
  if (e->a == p) {
    x = e->dx;
    y = e->dy;
    other = e->b;
  } else {
    x = -e->dx;
    y = -e->dy;
    other = e->a;
  }
}

// The direction of a vector as an angle of a line, in (-pi/2, pi/2].
inline double ext_line_direction(double x, double y) {
  // Opposite arrows lie on the same line and must give the same angle: atan2 gives -135 degrees
  // for (-1, -1), which becomes 45, and 170 degrees becomes -10.
  double a = std::atan2(y, x);
  if (a > std::numbers::pi / 2) a -= std::numbers::pi;
  if (a <= -std::numbers::pi / 2) a += std::numbers::pi;
  return a;
}

// The member point paired with the master point n in pairs; null when none.
const GM_Point* ext_partner(const GM_Point* n, const MatchPairList& pairs) {
  // pairIndex is only a shortcut. Another list may have set it, or the pair may have been popped
  // since, so it counts only if this list has n at that position; otherwise the list is searched.
  int32_t i = n->pairIndex;
  if (i >= 0 && i < pairs.mSize() && pairs[i].master == n) return pairs[i].member;
  for (const MatchPair& p : pairs.pairs)
    if (p.master == n) return p.member;
  return nullptr;
}

bool ext_has_member(const PointPairs& pairs, const GM_Point* q) {
  return std::any_of(pairs.begin(), pairs.end(), [q](const MatchPair& p) { return p.member == q; });
}

}  // namespace

double ScaledEdge::mSimilarity(const ScaledEdge& other, double k) const {
  // This equals 1 - k * |u - v|^2 / (|u|^2 + |v|^2): equal vectors give 1, perpendicular ones of
  // equal length 1 - k, opposite ones 1 - 2k. With k = 25, (10, 0) against (10, 2) gives 404 * 25
  // / 204 - 49, about 0.51. Two zero vectors count as equal, which also avoids dividing by 0.
  double sum = squaredLength + other.squaredLength;
  if (sum <= 0) return 1;
  double sx = dx + other.dx, sy = dy + other.dy;
  return (sx * sx + sy * sy) * k / sum - (2 * k - 1);
}

double ScaledEdge::mSimilarity25(const ScaledEdge& other) const { return mSimilarity(other, kExtSupportStiffness); }

CandidateRow::CandidateRow(GM_Point* src, const GM_Point_2& pred, double nearest)
    : source(src), predicted(pred), nearestMatchedSq(nearest) {
  candidates.reserve(kExtRowReserve);
}

void CandidateRow::mAddCandidate(const Candidate& c) {
  // changed is the position of the entry that was merged or appended. A spot offered again adds to
  // its score and support rather than taking a second place in the row.
  size_t changed = candidates.size();
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].point == c.point) {
      candidates[i].score += c.score;
      candidates[i].support += c.support;
      changed = i;
      break;
    }
  }
  if (changed == candidates.size()) candidates.push_back(c);
  scoreSum += c.score;
  supportSum += c.support;
  // In a row sorted by score only the changed entry can be out of place, so moving it up is
  // enough. The strict comparison leaves the earlier of equal scores in front.
  while (changed > 0 && candidates[changed].score > candidates[changed - 1].score) {
    std::swap(candidates[changed], candidates[changed - 1]);
    --changed;
  }
  // A row last ordered by support gets a full sort, since moving one entry up cannot restore the
  // score order.
  if (!sortedByScore) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    sortedByScore = 1;
  }
  sortedBySupport = 0;
}

void CandidateRow::mSortByScore() {
  // The two flags exclude each other: sorting by one key gives up the order by the other, and a
  // row already in order is not sorted again.
  if (!sortedByScore)
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  sortedByScore = 1;
  sortedBySupport = 0;
}

void CandidateRow::mSortBySupport() {
  if (!sortedBySupport)
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.support > b.support; });
  sortedBySupport = 1;
  sortedByScore = 0;
}

void CandidateRow::mTruncate(size_t keep) {
  // Drops from the end, so which candidates go depends on the order last sorted by; the sums are
  // kept equal to what remains.
  while (candidates.size() > keep) {
    scoreSum -= candidates.back().score;
    supportSum -= candidates.back().support;
    candidates.pop_back();
  }
}

void CandidateRow::mPrint(std::ostream& out) const {
  out << "Source Point: " << std::setw(4) << source->id << " has candidates : ";
  for (const Candidate& c : candidates) {
    out << "(" << std::setw(4) << c.point->id << ", " << std::setprecision(3) << std::setw(5) << c.score << ", "
        << std::setw(5) << c.support << ") ";
  }
  out << "\n";
}

void CandidateTable::mAddRowsFromSkeleton(const std::vector<PairTriangle>& skeleton, const FrameBox& memberFrame) {
  // The limit is on squared distances, so 0.04 is a fifth of the diagonal: for a diagonal of 1000
  // it is 40000, a distance of 200.
  const double limit = kExtNearMatchedShare * memberFrame.mSquaredDiagonal();
  for (const PairTriangle& row : skeleton) {
    // Only the pairs of the row's own triangle are measured. Without any, d2 stays infinite and
    // the spot gets no row.
    double d2 = HUGE_VAL;
    for (const MatchPair& p : row.pairs) {
      if (p.master) d2 = std::min(d2, gm_squared_distance(GM_Point_2{row.query->x, row.query->y}, p.master->x, p.master->y));
    }
    if (d2 < limit) rows.emplace_back(row.query, row.mapped, d2);
  }
}

void CandidateTable::mAddRowsFromLists(const std::vector<GM_Point*>& sources, const std::vector<GM_Point*>& predictions) {
  // The lists are matched by position and a surplus in the longer one is ignored. The nearest
  // distance of 0 gives these rows the smallest search radius.
  size_t n = std::min(sources.size(), predictions.size());
  for (size_t i = 0; i < n; ++i) rows.emplace_back(sources[i], GM_Point_2{predictions[i]->x, predictions[i]->y}, 0.0);
}

// The member view must be in XY order, and the pairs' scale and box are read once, before any row
// is searched.
void CandidateTable::mFindCandidates(const MatchPairList& pairs, const SpotPointSet& memberSet) {
  // Below, the search results index the view directly, which an empty one could not satisfy.
  if (memberSet.view.empty()) return;
  const GM_Point_2 scale = pairs.mScaleRatios();
  const FrameBox matched = pairs.mMemberBox();
  const double side = std::max(matched.mWidth(), matched.mHeight());
  const bool alternative = vessa_tuning().vessa_alt_similarity;
  const auto& view = memberSet.view;
  for (CandidateRow& row : rows) {
    // For a matched box of side 1000 and a nearest neighbour 100 away, reach is 0.1 and r is 10 *
    // 1.5 = 15; the cap at 1 limits r to 60. With side 0, r is 0 and no spot passes the strict
    // test on y.
    double reach = side > 0 ? std::min(std::sqrt(row.nearestMatchedSq) / side, 1.0) : 1.0;
    double r = kExtRadiusShare * side * (1 + kExtRadiusGrowth * reach);
    const double x0 = row.predicted.x, y0 = row.predicted.y;
    int32_t lo = memberSet.mFindLastBeforeX(x0 - r);
    int32_t hi = memberSet.mFindFirstAfterX(x0 + r);
    // The view is in x order, so the scan can end at the first spot beyond this one. In x the
    // window is therefore bounded by spots, in y exactly by r.
    const double xEnd = view[static_cast<size_t>(hi)]->x;
    std::vector<GM_Point*> kept;
    for (size_t i = static_cast<size_t>(lo); i < view.size(); ++i) {
      GM_Point* q = view[i];
      if (q->x > xEnd) break;
      if ((q->y > y0 - r && q->y < y0 + r) && !q->matched) kept.push_back(q);
    }
    // A row keeps the first of equal scores, and spots outside the
    // neighbourhood mesh all score 0: the nearest to the prediction must
    // come first, not the leftmost.
    std::stable_sort(kept.begin(), kept.end(), [x0, y0](const GM_Point* a, const GM_Point* b) {
      return gm_squared_distance(GM_Point_2{x0, y0}, a->x, a->y) < gm_squared_distance(GM_Point_2{x0, y0}, b->x, b->y);
    });
    for (GM_Point* q : kept) {
      // Where a spot has a representative, that one's edges and position are scored, while the
      // candidate entered is still the spot itself.
      const GM_Point& s = row.source->representative ? *row.source->representative : *row.source;
      const GM_Point& c = q->representative ? *q->representative : *q;
      double t = alternative ? matchedNeighbourSimilarity(s, c, pairs) : neighbourEdgeSimilarity(s, c, scale.x, scale.y, r);
      const auto& cs = row.candidates;
      // The row is in score order here. An empty row takes the first spot whatever its score;
      // after that a spot must beat the last of the first three. Scores 0.9, 0.7 and 0.4 let 0.5
      // in but not 0.3, and a row holding only 0.5 refuses 0.4. Rows can still grow beyond three.
      if (cs.empty() || t > cs[std::min(cs.size(), kExtOfferRank) - 1].score) row.mAddCandidate(Candidate(q, t, 0));
    }
  }
}

namespace {

void ext_sort_rows(std::vector<CandidateRow>& rows, bool bySupport) {
  // Each row must be in order before the rows are compared, because the comparison looks at the
  // front candidate only.
  for (CandidateRow& r : rows) bySupport ? r.mSortBySupport() : r.mSortByScore();
  std::stable_sort(rows.begin(), rows.end(), [bySupport](const CandidateRow& a, const CandidateRow& b) {
    // Empty rows go last and count as equal to each other, which keeps the order valid for the
    // sort and avoids reading a front that does not exist.
    if (a.candidates.empty() || b.candidates.empty()) return !a.candidates.empty() && b.candidates.empty();
    const Candidate& x = a.candidates.front();
    const Candidate& y = b.candidates.front();
    return bySupport ? x.support > y.support : x.score > y.score;
  });
}

}  // namespace

void CandidateTable::mSortByScore() { ext_sort_rows(rows, false); }
void CandidateTable::mSortBySupport() { ext_sort_rows(rows, true); }

void CandidateTable::mAddSupport() {
  for (size_t p = 0; p < rows.size(); ++p) {
    for (size_t q = 0; q < rows.size(); ++q) {
      if (p == q) continue;
      // The vector between two predictions is the expected one between their true partners. For
      // each candidate, the best partner in the other row counts, weighted by both scores:
      // similarity 1 with scores 0.8 and 0.5 adds 0.4. Starting best at 0 keeps a disagreeing row
      // from lowering the support.
      ScaledEdge w(rows[p].predicted, rows[q].predicted);
      for (Candidate& c : rows[p].candidates) {
        double best = 0;
        for (const Candidate& d : rows[q].candidates)
          best = std::max(best, w.mSimilarity25(ScaledEdge(*c.point, *d.point)) * d.score);
        c.support += best * c.score;
        rows[p].supportSum += best * c.score;
      }
    }
  }
}

PointPairs CandidateTable::mAcceptConsistent(double sx, double sy) {
  mSortBySupport();
  PointPairs accepted;
  for (const CandidateRow& row : rows) {
    for (const Candidate& c : row.candidates) {
      // The first candidate meets an empty list and is taken unconditionally, so the best
      // supported row sets the frame for the rest. At stiffness 25 a similarity of 0.25 allows
      // vectors of about equal length to differ by roughly a quarter of that length.
      bool agrees = std::all_of(accepted.begin(), accepted.end(), [&](const MatchPair& p) {
        return ScaledEdge(*p.master, *row.source, sx, sy).mSimilarity25(ScaledEdge(*p.member, *c.point)) >=
               kExtMinSupportSimilarity;
      });
      // Two rows may want the same member spot; the earlier, better supported one keeps it and the
      // later one tries its next candidate.
      if (agrees && !ext_has_member(accepted, c.point)) {
        accepted.push_back({row.source, c.point});
        break;
      }
    }
  }
  return accepted;
}

int32_t CandidateTable::mExtendStep(MatchPairList& pairs) {
  const GM_Point_2 scale = pairs.mScaleRatios();
  const VessaTuning& tuning = vessa_tuning();
  const double stiffness = tuning.vessa_similarity_stiffness;
  if (log && tuning.vessa_debug_level > 0)
    *log << " scalings      xscale = " << scale.x << "  yscale = " << scale.y << "\n";
  int32_t added = 0;
  for (const CandidateRow& row : rows) {
    for (const Candidate& c : row.candidates) {
      // An earlier row of this step may have taken the point: two master
      // spots at one place predict the same member spot, and their edge is
      // as long as its image, so the similarity test lets the second through.
      if (c.point->matched) continue;
      const MatchPair* failed = nullptr;
      // Pairs added earlier in this step are in the list too, so each new pair narrows what later
      // rows may add. The loop has ended before mAdd appends to the same vector, which would
      // otherwise invalidate the iteration.
      for (const MatchPair& p : pairs.pairs) {
        ScaledEdge u(*p.master, *row.source, scale.x, scale.y);
        ScaledEdge v(*p.member, *c.point);
        if (u.mSimilarity(v, stiffness) < kExtMinSimilarity) {
          failed = &p;
          break;
        }
      }
      if (failed) {
        if (log && tuning.vessa_debug_level > 1) {
          ScaledEdge u(*failed->master, *row.source, scale.x, scale.y);
          ScaledEdge v(*failed->member, *c.point);
          *log << "Insertion of best candidate failed : " << *row.source << " <-> " << *c.point
               << "   similarity : " << u.mSimilarity25(v) << "  neigh : " << c.score << "\n"
               << "Arrow 1:" << *failed->master << "->" << *row.source << "\n"
               << "Arrow 2:" << *failed->member << "->" << *c.point << "\n";
        }
        // One disagreeing pair rules out this candidate only; the row goes on to its next best.
        continue;
      }
      pairs.mAdd({row.source, c.point});
      ++added;
      if (log && tuning.vessa_debug_level > 1)
        *log << "New Match Pair : (" << row.source->id << "," << c.point->id << ") neigh: " << c.score
             << "  edge: " << c.support << "\n";
      // A master spot takes one partner, so the rest of the row is dropped.
      break;
    }
  }
  return added;
}

int32_t CandidateTable::mForcePairs(MatchPairList& pairs) {
  const VessaTuning& tuning = vessa_tuning();
  int32_t added = 0;
  for (const CandidateRow& row : rows) {
    if (row.candidates.empty()) continue;
    const Candidate& c = row.candidates.front();
    // Only the front candidate is considered, and its score alone decides; no comparison with the
    // existing pairs is made. The matched test is needed because an earlier row of this loop may
    // have taken the same spot.
    if (!(c.score > tuning.vessa_liberty_fraction) || c.point->matched) continue;
    pairs.mAdd({row.source, c.point});
    ++added;
    if (log && tuning.vessa_debug_level > 1)
      *log << "New Match Pair (forced): (" << row.source->id << "," << c.point->id << ") neigh: " << c.score
           << "  edge: " << c.support << "\n";
  }
  return added;
}

const CandidateRow* CandidateTable::mFindRow(int32_t id) const {
  for (const CandidateRow& r : rows)
    if (r.source->id == id) return &r;
  return nullptr;
}

bool CandidateTable::mDump(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  for (const CandidateRow& r : rows) r.mPrint(out);
  return static_cast<bool>(out);
}

double neighbourEdgeSimilarity(const GM_Point& s, const GM_Point& c, double sx, double sy, double limit) {
  // Averages, over the edges of s, how well the best edge of c matches each. Edges at s are scaled
  // to the member's size first, and both edge lists of a point are read as one set.
  double sum = 0;
  int32_t counted = 0;
  for (const std::vector<EdgeVector*>* list : {&s.edgesA, &s.edgesB}) {
    for (const EdgeVector* e : *list) {
      double ux, uy;
      const GM_Point* sn = nullptr;
      ext_away(e, &s, ux, uy, sn);
      ScaledEdge u(sx * ux, sy * uy);
      const double l = u.squaredLength;
      double k, factor;
      // The limit is compared with squared lengths: for 15, edges up to a squared length of 15 are
      // near and those up to 6000 far.
      if (l < limit) {
        k = kExtNearStiffness;
        factor = kExtNearLevelFactor;
      } else if (l < kExtFarLimit * limit) {
        k = kExtFarStiffness;
        factor = kExtFarLevelFactor;
      } else {
        // Ends this list only and relies on its edges running from short to long, so that those
        // after it are too long as well.
        break;
      }
      // An edge without a counterpart counts as 0 and not as a negative value, so it lowers the
      // average and the score stays between 0 and 1.
      double best = 0;
      for (const std::vector<EdgeVector*>* clist : {&c.edgesA, &c.edgesB}) {
        for (const EdgeVector* f : *clist) {
          double vx, vy;
          const GM_Point* cn = nullptr;
          ext_away(f, &c, vx, vy, cn);
          double value = u.mSimilarity(ScaledEdge(vx, vy), k);
          // The far ends should be spots of similar level: a near edge matching at 0.9 but two
          // levels apart counts 0.72.
          if (std::abs(sn->level - cn->level) >= kExtLevelGap) value *= factor;
          best = std::max(best, value);
        }
      }
      sum += best;
      ++counted;
    }
  }
  // Without an edge in reach there is nothing to compare, and the candidate scores 0.
  if (counted == 0) return 0;
  double score = sum / counted;
  if (c.level - s.level >= kExtLevelGap) score *= kExtStrongerCandidateFactor;
  return score;
}

double matchedNeighbourSimilarity(const GM_Point& s, const GM_Point& c, const MatchPairList& pairs) {
  double sum = 0;
  int32_t counted = 0;
  for (const std::vector<EdgeVector*>* list : {&s.edgesA, &s.edgesB}) {
    for (const EdgeVector* e : *list) {
      double ux, uy;
      const GM_Point* n = nullptr;
      ext_away(e, &s, ux, uy, n);
      // Only matched neighbours have a known place on the member side; the line from there to c is
      // compared with the edge from the neighbour to s.
      if (!n->matched) continue;
      const GM_Point* p = ext_partner(n, pairs);
      if (!p) continue;
      // Lines, not arrows: +89 and -89 degrees lie 2 degrees apart.
      double diff = std::abs(ext_line_direction(ux, uy) - ext_line_direction(c.x - p->x, c.y - p->y));
      // Line angles repeat after pi, so the smaller way round is taken; 178 degrees becomes 2.
      diff = std::min(diff, std::numbers::pi - diff);
      // A single neighbour in the wrong direction rejects the candidate, whatever the others gave.
      if (!(diff < kExtDirectionTolerance)) return 0;
      sum += edgeLengthAgreement(*e, p, c);
      ++counted;
    }
  }
  return counted ? sum / counted : 0;
}

double edgeLengthAgreement(const EdgeVector& edge, const GM_Point* p, const GM_Point& c) {
  if (!p) return 0;
  // Absolute values drop the direction, which the caller has already compared; only the extents
  // along x and y count here.
  const double f = std::abs(edge.dx), e = std::abs(edge.dy);
  const double d = std::abs(c.x - p->x), cc = std::abs(c.y - p->y);
  const double g = cc * cc + d * d + e * e + f * f;
  if (g <= 0) return 0;
  // Equal extents give 1. An edge (10, 4) against (8, 4) has g = 196 and a penalty of 10 * 1.5 * 4
  // = 60, giving about 0.69; against (10, 2) it has g = 220 and a penalty of 20, about 0.91. Large
  // differences make the result negative.
  return (g - kExtLengthFall * (kExtLengthWeightX * (f - d) * (f - d) + kExtLengthWeightY * (e - cc) * (e - cc))) / g;
}
