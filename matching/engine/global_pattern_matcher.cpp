/*
 * Pairs master points with member points by matching small patterns cell by cell and then joining
 * the cell results that agree. The steps build on each other through cells: mGeneratePatterns
 * fills it, mLocalMatching runs a local matcher for each cell inside a search window, mConsistency
 * rates those matchings against nearby cells, and mFirstMatch walks outward from the best rated
 * cell and collects the pairs. mFirstMatch reads the grid that mConsistency builds, so it has to
 * run after it. The scoring grid size goes through the process-wide tuning record, so two runs
 * must not overlap.
 */
#include "matching/engine/global_pattern_matcher.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/local_pattern_matcher.h"

namespace {

// Smaller point counts below these bounds get grids of 1, 2, 3 and 4 cells a side.
constexpr int32_t kGpmGridBounds[] = {20, 50, 100, 200};
// The proportional window keeps this share of the pattern's distance to the
// frame border.
constexpr double kGpmWindowShare = 0.75;
// Scoring grid cells per whole frame spanned by the window.
constexpr int32_t kGpmGridCellsPerFrame = 40;
// Progress of the local matching: where it starts and its step per cell.
constexpr double kGpmProgressStart = 0.1;
constexpr double kGpmProgressStep = 0.03;
// Cells within this many grid steps are compared.
constexpr int32_t kGpmNeighbourReach = 2;
// The score offset of a compared matching.
constexpr double kGpmScoreOffset = 4;
// A cell joins the atlas above this consistency, unless it agrees less than
// the conflict bound with an accepted cell.
constexpr double kGpmMinCellConsistency = 0.1;
constexpr double kGpmConflict = 0.01;
// A box transform takes a scale only from boxes no thinner than this ratio.
constexpr double kGpmBoxRatioLimit = 10000;

}  // namespace

// Turns the pairs into one member id per pattern point, finding the point by its address. Points
// without a pair keep the initial value of memberIndex. mFirstMatch later uses these ids as
// indexes into the member set's points, so an id must equal the point's position there.
void CellPattern::mAddMatching(const PatternTransform& transform, const PointPairs& pairs, double score) {
  LocalMatching m;
  m.transform = transform;
  m.pattern = &pattern;
  for (const MatchPair& p : pairs) {
    for (size_t j = 0; j < pattern.points.size() && j < m.memberIndex.size(); ++j) {
      if (pattern.points[j] == p.master) {
        m.memberIndex[j] = p.member->id;
        break;
      }
    }
  }
  m.score = score;
  m.consistency = 0;
  matchings.push_back(m);
}

void CellPattern::mSortByScore() {
  std::stable_sort(matchings.begin(), matchings.end(),
                   [](const LocalMatching& a, const LocalMatching& b) { return a.score > b.score; });
}

void CellPattern::mSortByConsistency() {
  std::stable_sort(matchings.begin(), matchings.end(),
                   [](const LocalMatching& a, const LocalMatching& b) { return a.consistency > b.consistency; });
}

// Looks at the last entry only, so the list must be in descending score order, as mSortByScore
// leaves it. A negative n counts as 0 and empties the list.
void CellPattern::mTrim(int32_t n, double s) {
  const size_t keep = static_cast<size_t>(std::max(n, 0));
  while (!matchings.empty() && (matchings.size() > keep || matchings.back().score < s)) matchings.pop_back();
}

// Takes the scale from the bounding boxes of the two sides and maps centre to centre. An axis
// keeps scale 1 when the master box has no extent or the ratio is over the limit: widths 10 and 12
// give 1.2, while 0.001 and 20 give 1.
PatternTransform fitBoxTransform(const PointPairs& pairs) {
  FrameBox s, t;
  for (const MatchPair& p : pairs) {
    s.mExtend(p.master->x, p.master->y);
    t.mExtend(p.member->x, p.member->y);
  }
  PatternTransform r;
  r.xscale = t.mWidth() <= kGpmBoxRatioLimit * s.mWidth() && s.mWidth() > 0 ? t.mWidth() / s.mWidth() : 1;
  r.yscale = s.mHeight() * kGpmBoxRatioLimit >= t.mHeight() && s.mHeight() > 0 ? t.mHeight() / s.mHeight() : 1;
  r.source = {(s.xmin + s.xmax) / 2, (s.ymin + s.ymax) / 2};
  r.target = {(t.xmin + t.xmax) / 2, (t.ymin + t.ymax) / 2};
  r.weight = 0;
  return r;
}

// Returns 1 plus the number of bounds that m has reached: 19 points give 1, 20 give 2, and 200 or
// more give 5.
int32_t GlobalPatternMatcher::mGridSizeFor(int32_t m) {
  int32_t size = 1;
  for (int32_t bound : kGpmGridBounds) {
    if (m < bound) return size;
    ++size;
  }
  return size;
}

GlobalPatternMatcher::GlobalPatternMatcher(SpotPointSet* masterSet, SpotPointSet* memberSet, MatchPairList* fixed,
                                           VessaMatchParams* p, std::ostream* logStream)
    : master(masterSet), member(memberSet), fixedPairs(fixed), params(p), log(logStream) {
  const double mw = master->frame.mWidth(), mh = master->frame.mHeight();
  xframescale = mw > 0 ? member->frame.mWidth() / mw : 1;
  yframescale = mh > 0 ? member->frame.mHeight() / mh : 1;
  gridSize = mGridSizeFor(std::min(master->count, member->count));
  xLines = master->mGridLinesX(gridSize);
  yLines = master->mGridLinesY(gridSize);
  VessaTuning& t = vessa_tuning();
  // This writes the process-wide record, so creating a matcher switches the setting off for the
  // whole engine, whatever a caller chose before.
  t.vessa_alt_similarity = false;
  if (log && t.vessa_debug_level > 0)
    *log << "installing global match\nrelframes computed: xframescale = " << xframescale
         << "  yframescale = " << yframescale << "\ngrid_size: " << gridSize << "\n\n";
}

GlobalPatternMatcher::~GlobalPatternMatcher() = default;

void GlobalPatternMatcher::mGeneratePatterns() {
  std::vector<GM_Point*> anchors;
  if (fixedPairs)
    for (const MatchPair& p : fixedPairs->pairs) anchors.push_back(p.master);
  const VessaTuning& t = vessa_tuning();
  for (int32_t i = 0; i < gridSize; ++i) {
    for (int32_t j = 0; j < gridSize; ++j) {
      FrameBox box(xLines[static_cast<size_t>(i)], yLines[static_cast<size_t>(j)], xLines[static_cast<size_t>(i) + 1],
                   yLines[static_cast<size_t>(j) + 1]);
      // Boxes are kept for all cells, in the order i * gridSize + j, but patterns only for cells
      // with enough points, so an index into cellBoxes does not fit cells.
      cellBoxes.push_back(box);
      PointPattern pattern;
      pattern.mCollect(*master, box, anchors);
      if (pattern.count > kGpmMinPatternPoints) {
        cells.push_back(std::make_unique<CellPattern>(i, j, pattern));
        if (log && t.vessa_debug_level > 1)
          *log << " pattern of cell  ( " << i << " , " << j << " )  with " << pattern.count << " spots generated \n";
      }
    }
  }
}

// In the proportional mode, moves each side of the member frame inwards by 0.75 of the scaled
// distance between the pattern box and the master border. With master x from 0 to 100, member x
// from 0 to 200 and a pattern from 40 to 60, the window runs from 0.75 * 2 * 40 = 60 to 200 - 60 =
// 140, wider than the plain image 80 to 120.
FrameBox GlobalPatternMatcher::mSearchWindow(const CellPattern& cell) const {
  const FrameBox& n = member->frame;
  if (vessa_tuning().vessa_window_mode == kVessaWindowWhole) return n;
  const FrameBox& p = cell.pattern.box;
  const FrameBox& m = master->frame;
  const double f = kGpmWindowShare;
  return FrameBox(n.xmin + f * xframescale * (p.xmin - m.xmin), n.ymin + f * yframescale * (p.ymin - m.ymin),
                  n.xmax - f * xframescale * (m.xmax - p.xmax), n.ymax - f * yframescale * (m.ymax - p.ymax));
}

void GlobalPatternMatcher::mLocalMatching(VessaProgress progress) {
  master->mClearMatched();
  member->mClearMatched();
  VessaTuning& t = vessa_tuning();
  MatchPairList noPairs;
  LocalPatternMatcher local(fixedPairs ? *fixedPairs : noPairs, member, 1.0, 1.0, &scratch, log);
  local.mAllocateGrids(*member);
  double f = kGpmProgressStart;
  for (auto& cell : cells) {
    const FrameBox w = mSearchWindow(*cell);
    const FrameBox& pb = cell->pattern.box;
    if (log && t.vessa_debug_level > 1)
      *log << " local matching " << cell->cellX << " , " << cell->cellY << " on pattern with " << cell->pattern.count
           << " spots:\nboundig box : ( " << pb.xmin << " , " << pb.xmax << " ) x ( " << pb.ymin << " , " << pb.ymax
           << " ) \n";
    PointList candidates = member->mPointsInBox(w);
    local.mPrepareCell(cell->pattern, candidates);
    const double fw = member->frame.mWidth(), fh = member->frame.mHeight();
    const double rx = fw > 0 ? w.mWidth() / fw : 0;
    const double ry = fh > 0 ? w.mHeight() / fh : 0;
    // The ratio is rounded down, so a window narrower than the frame gets the base count and one
    // as wide as the frame gets 40 more: 30 or 70 with the default base. A count outside 10 to 70
    // is ignored and the value set before stays.
    vessa_set_grid_cells(t.vessa_scoring_grid_base + kGpmGridCellsPerFrame * static_cast<int32_t>(std::floor(rx)),
                         t.vessa_scoring_grid_base + kGpmGridCellsPerFrame * static_cast<int32_t>(std::floor(ry)));
    if (log && t.vessa_debug_level > 0) {
      if (rx > 1) *log << " conflict with x-size of scoring grid \n";
      if (ry > 1) *log << " conflict with y-size of scoring grid \n";
    }
    local.mVote(1);
    local.mMatchCell(*cell, candidates);
    f += kGpmProgressStep;
    if (progress) progress(f);
    if (log && t.vessa_debug_level > 0) *log << " done  \n";
  }
}

// The grid holds plain pointers into cells, and null where a cell got no pattern, so it has to be
// rebuilt whenever cells changes. Clearing first removes pointers from an earlier build.
void GlobalPatternMatcher::mBuildGrid() {
  for (auto& column : grid)
    for (CellPattern*& c : column) c = nullptr;
  for (auto& cell : cells)
    if (cell->cellX >= 0 && cell->cellX < gridSize && cell->cellY >= 0 && cell->cellY < gridSize)
      grid[cell->cellX][cell->cellY] = cell.get();
}

void GlobalPatternMatcher::mSortCells() {
  for (auto& cell : cells) {
    cell->mSortByConsistency();
    if (!cell->matchings.empty()) cell->consistency = cell->matchings.front().consistency;
  }
}

// Adds to each matching, for each cell in reach, the contribution of the one matching there that
// supports it best. Only scores are read from the other side, not the sums being built, so cells
// already rated do not influence later ones. The sums start at the 0 set by mAddMatching, and a
// second run would add to them.
void GlobalPatternMatcher::mConsistency() {
  const VessaTuning& t = vessa_tuning();
  if (log && t.vessa_debug_level > 0) *log << " starting computation of  consistency -  \n";
  mBuildGrid();
  for (int32_t x = 0; x < gridSize; ++x) {
    for (int32_t y = 0; y < gridSize; ++y) {
      CellPattern* a = grid[x][y];
      if (!a || a->matchings.empty()) continue;
      for (int32_t bx = std::max(0, x - kGpmNeighbourReach); bx <= std::min(x + kGpmNeighbourReach, gridSize - 1); ++bx) {
        for (int32_t by = std::max(0, y - kGpmNeighbourReach); by <= std::min(y + kGpmNeighbourReach, gridSize - 1);
             ++by) {
          CellPattern* b = grid[bx][by];
          if (!b || b->matchings.empty()) continue;
          if (log && t.vessa_debug_level > 1)
            *log << " compairing cell (" << x << " , " << y << ")  --  (" << bx << " , " << by << ")  :\n";
          for (LocalMatching& ma : a->matchings) {
            double bestProduct = 0, bestAgreement = 0, bestScore = 0;
            for (const LocalMatching& mb : b->matchings) {
              const double agreement = ma.mConsistency(mb);
              // The offset lets a matching of score 0 still count. Score 6 with agreement 0.5
              // gives 5 and beats score 2 with agreement 0.7, which gives 4.2.
              const double product = (mb.score + kGpmScoreOffset) * agreement;
              if (product > bestProduct) {
                bestProduct = product;
                bestAgreement = agreement;
                bestScore = mb.score;
              }
            }
            if (bestAgreement > 0) ma.consistency += (bestScore + kGpmScoreOffset) * bestAgreement;
          }
        }
      }
    }
  }
  if (log && t.vessa_debug_level > 0) {
    mSortCells();
    *log << " consistencies:\n";
    for (auto& cell : cells) *log << "   cell (" << cell->cellX << "," << cell->cellY << " ) : " << cell->consistency << "\n";
  }
}

// Lists the grid cells by growing step distance from the start, one diamond ring at a time in four
// sides. Each side stops short of its last corner, which opens the next side, so no cell comes
// twice. The start values of s skip the part of a side that lies before the grid, and the breaks
// cut off the part after it. On a 3 x 3 grid from (0,0), two rings give (0,0), (1,0), (0,1),
// (2,0), (1,1), (0,2).
std::vector<std::pair<int32_t, int32_t>> GlobalPatternMatcher::mBfsPath(int32_t sx, int32_t sy, int32_t rings) const {
  const int32_t n = gridSize, top = gridSize - 1;
  std::vector<std::pair<int32_t, int32_t>> path{{sx, sy}};
  for (int32_t r = 1; r <= rings; ++r) {
    // Towards (sx + r, sy) from (sx, sy - r).
    for (int32_t s = std::max(0, r - sy); s < r; ++s) {
      if (sx + s >= n) break;
      path.emplace_back(sx + s, sy - r + s);
    }
    // Towards (sx, sy + r) from (sx + r, sy).
    for (int32_t s = std::max(0, sx + r - top); s < r; ++s) {
      if (sy + s >= n) break;
      path.emplace_back(sx + r - s, sy + s);
    }
    // Towards (sx - r, sy) from (sx, sy + r).
    for (int32_t s = std::max(0, sy + r - top); s < r; ++s) {
      if (sx - s < 0) break;
      path.emplace_back(sx - s, sy + r - s);
    }
    // Towards (sx, sy - r) from (sx - r, sy).
    for (int32_t s = std::max(0, r - sx); s < r; ++s) {
      if (sy - s < 0) break;
      path.emplace_back(sx - r + s, sy - s);
    }
  }
  if (log && vessa_tuning().vessa_debug_level > 0) {
    *log << " bfs - path: ";
    for (const auto& [x, y] : path) *log << " (" << x << "," << y << ") -";
    *log << "\n";
  }
  return path;
}

void GlobalPatternMatcher::mFirstMatch(MatchPairList& result) {
  const VessaTuning& t = vessa_tuning();
  const bool logging = log && t.vessa_debug_level > 0;
  if (logging) *log << " computing firstmatch  - \n";
  mSortCells();
  if (cells.empty()) return;
  CellPattern* start = cells.front().get();
  double best = 0;
  for (auto& cell : cells) {
    // The strict comparison lets the earlier cell win a tie, and the first cell stays when no
    // consistency is above 0.
    if (cell->consistency > best) {
      best = cell->consistency;
      start = cell.get();
    }
  }
  if (logging)
    *log << " maxconsitsency: " << start->consistency << " in cell  ( " << start->cellX << " , " << start->cellY
         << " )  \n";
  struct Accepted {
    int32_t x, y;
    PointPattern pattern;
    LocalMatching matching;
  };
  std::vector<Accepted> accepted;
  for (const auto& [x, y] : mBfsPath(start->cellX, start->cellY, 2 * gridSize)) {
    CellPattern* cell = grid[x][y];
    if (!cell || cell->matchings.empty() || !(cell->consistency > kGpmMinCellConsistency)) continue;
    const LocalMatching& bestMatching = cell->matchings.front();
    bool conflict = false;
    for (const Accepted& a : accepted) {
      // The walk is greedy: a cell is tested against those accepted before it and never displaces
      // them. The loop goes on after a conflict so that the log names each one.
      if (bestMatching.mConsistency(a.matching) < kGpmConflict) {
        conflict = true;
        if (logging) *log << " conflict between cell (" << x << "," << y << ") and cell (" << a.x << "," << a.y << ")\n";
      }
    }
    if (conflict) continue;
    accepted.push_back({x, y, cell->pattern, bestMatching});
    if (logging)
      *log << " map of cell (" << x << " , " << y << ") with consistency " << cell->consistency << " added to final atlas\n";
  }
  if (logging) *log << "  final atlas collects " << accepted.size() << " local matchings \n";
  // Pairs are taken in order of acceptance, so where two cells claim the same point, the one
  // reached first on the path wins.
  for (const Accepted& a : accepted) {
    for (size_t j = 0; j < a.pattern.points.size() && j < a.matching.memberIndex.size(); ++j) {
      if (log && t.vessa_debug_level > 2) *log << " checking new pair ";
      const int32_t k = a.matching.memberIndex[j];
      if (k < 0) continue;
      GM_Point* source = a.pattern.points[j];
      GM_Point* target = &member->points[static_cast<size_t>(k)];
      const bool sourceTaken =
          std::any_of(result.pairs.begin(), result.pairs.end(), [&](const MatchPair& p) { return p.master == source; });
      const bool targetTaken =
          !sourceTaken &&
          std::any_of(result.pairs.begin(), result.pairs.end(), [&](const MatchPair& p) { return p.member == target; });
      if (sourceTaken) {
        if (log && t.vessa_debug_level > 2) *log << " rejected (source point already matched) \n";
      } else if (targetTaken) {
        if (log && t.vessa_debug_level > 2) *log << " rejected (target point already matched)\n";
      } else {
        result.mAdd({source, target});
        if (log && t.vessa_debug_level > 2) *log << " accepted\n";
      }
    }
  }
  // Fixed pairs come last and only fill in master points that are still unpaired; an atlas pair
  // for the same master id takes precedence.
  if (fixedPairs) {
    for (const MatchPair& fp : fixedPairs->pairs) {
      const bool paired = std::any_of(result.pairs.begin(), result.pairs.end(),
                                      [&](const MatchPair& p) { return p.master->id == fp.master->id; });
      // The result list refuses one whose member point an atlas pair holds.
      if (!paired) result.mAdd(fp);
    }
  }
}
