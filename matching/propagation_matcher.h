// The propagation matcher: grows the matches between gels A and B outward
// from matches already trusted. Around a matched pair (s, t) it predicts
// each unmatched spot o of gel A in gel B by the pair's own offset,
// o + (t - s), matches it to the nearest suitable spot there, and uses
// every new pair as a seed in turn. Its matches are of the propagated kind.
//
// Two forms:
// - generations from the landmarks of a gel pair (or of every ordered pair
//   of an experiment's gels), on integer coordinates; a match's rank is its
//   generation (1 for spots found from the landmarks, 2 for spots found
//   from those ...), and a generation never replaces a match of its own
//   rank or a stronger one;
// - from one pair the user has just matched, on the coordinates
//   themselves, drawing the new match symbols in the two image windows.
//
// Both run from explicit work lists rather than by recursion: a chain of
// generations or of seeds is as long as the gel is wide in spots, which
// would exhaust the stack on gels of thousands.
//
// The generation form's integer coordinates (truncated toward zero,
// 16-bit) and its own x order of them lie in named blocks of the large
// memory manager, "prop0crds" for gel A and "prop1crds" for gel B, freed by
// name when a pair (or a row of pairs) is done.
#pragma once
#include <cstdint>
#include <memory>

class GelSpots;
class Gvrwin;
class MatchSet;
class SpotMatchList;

class PropagationMatcher {
 public:
  // At most this many pairs per generation, and per seed in the one-pair form.
  static constexpr int kMaxPairs = 2000;
  // The candidates of gel A lie in a window this far on either side of the
  // seed (the window is twice as wide), in x and y.
  static constexpr int kWindowHalf = 60;
  static constexpr int kWindowWidth = 2 * kWindowHalf;
  // Generations: gel-B spots within this many units of the prediction.
  static constexpr int kSearchHalf = 4;
  // One-pair form: the nearest-spot box around the prediction, the least
  // ratio of the two spots' quantities, and the rank of its matches.
  static constexpr float kPairBoxX = 7, kPairBoxY = 5;
  static constexpr double kQuantityRatio = 0.2;
  static constexpr int kPairScore = 3;
  // The colour tag of the match symbols the one-pair form draws.
  static constexpr int kSymbolTag = 223;

  // The blocks' names: one name per gel, a second name per column.
  static constexpr const char* kBlockA = "prop0crds";
  static constexpr const char* kBlockB = "prop1crds";

  struct Pair {
    int16_t a, b;  // the gel-A spot, its gel-B partner
  };

  // A gel loaded for the generation form.
  struct LoadedGel {
    GelSpots* gel = nullptr;
    int count = 0;
    const uint32_t* set = nullptr;
    int16_t* x = nullptr;
    int16_t* y = nullptr;
    int16_t* order = nullptr;  // spot numbers in ascending integer x
    int fstx = 0, lasx = 0;    // the x frame rounded to the nearest integer
    // The first position in x order whose x is at least v.
    int mPositionOf(int v) const;
  };

  // The experiment whose gels and pair lists the pair forms use (may be
  // null for callers that hand in their list).
  explicit PropagationMatcher(MatchSet* experiment);
  PropagationMatcher(const PropagationMatcher&) = delete;
  PropagationMatcher& operator=(const PropagationMatcher&) = delete;
  ~PropagationMatcher();

  // Make the gel's integer coordinates and x order; false (and nothing
  // loaded) when the gel lacks its columns or the blocks cannot be had,
  // which the large memory manager reports.
  bool mLoadGelA(GelSpots* gel);
  bool mLoadGelB(GelSpots* gel);
  void mFreeCoordinates();

  // The new generation becomes the landmark pairs of gel A (kind landmark,
  // with a partner, gel-A spot valid), in spot order, at most kMaxPairs;
  // their number.
  int mCollectLandmarkSeeds(GelSpots* a, SpotMatchList* list);
  // The nearest valid, not manually unmatched spot of the loaded gel B to
  // the integer point, within kSearchHalf (x below x + kSearchHalf), or -1.
  int mNearestInB(int x, int y) const;
  // Propagates generation after generation from the new generation until
  // one finds nothing; the generation number ends where it started. The
  // number of matches made.
  int mPropagateGeneration(SpotMatchList* list);

  // Generations from the landmarks of the pair, on the experiment's list of
  // the pair (made when missing). Nothing (0) when a gel is missing or A is
  // B. The number of matches made.
  int mPropagatePair(GelSpots* a, GelSpots* b);
  // The same on a list the caller hands in.
  int mPropagatePair(GelSpots* a, GelSpots* b, SpotMatchList* list);
  // Every ordered pair of the experiment's gels (the master first, then
  // the members), gel A's coordinates made once per row; gels whose spots
  // are not loaded are passed over. The number of matches made.
  int mPropagateAllPairs();

  // From the pair (s, t) the user has just matched: matches around it and
  // around every pair found, drawing the symbols of new matches that lie in
  // view of the gels' windows (either may be null). Answers counted plus
  // the number of matches made.
  int mPropagateFrom(SpotMatchList* list, GelSpots* a, int s, GelSpots* b, int t, Gvrwin* windowA,
                     Gvrwin* windowB, int counted = 0);

  MatchSet* m_experiment = nullptr;
  LoadedGel m_a, m_b;
  int m_generation = 0;
  std::unique_ptr<Pair[]> m_new, m_previous;
  int m_newCount = 0, m_previousCount = 0;
  // The matches made by the one-pair form over the matcher's life.
  int m_pairMatches = 0;

 private:
  bool mLoad(LoadedGel& into, GelSpots* gel, const char* block, const char* xName, const char* yName);
  void mFree(LoadedGel& gel, const char* block);
  // One seed of a generation: its new pairs join the new generation.
  int mPropagateSeed(SpotMatchList* list, const Pair& seed);
  int mPropagateLoadedPair(SpotMatchList* list);
};
