// Where a position of one gel lies on another gel of the same experiment,
// from the existing matches of the two: the matched pairs go to a private
// point-pattern engine, which interpolates a position from the pairs around
// it. The mapper never changes the match list.
//
// Landmarks and automatic matches of every kind take part; manual matches
// do not. What the mapper loaded is loaded again only after the caller says
// that it changed (mSetSpots, mSetMatchList).
#pragma once
#include <memory>

#include "foundation/coordinates.h"

class GelSpots;
class SpotMatchList;
class VessaMatcher;

class MatchPositionMapper {
 public:
  // A mapper of the pair (a, b) over their list (index a spot of A, partner
  // a spot of B); it has an engine only when the list is the one of these
  // two gels.
  MatchPositionMapper(GelSpots* a, GelSpots* b, SpotMatchList* list);
  // No gels and no list yet, and always an engine.
  MatchPositionMapper();
  MatchPositionMapper(const MatchPositionMapper&) = delete;
  MatchPositionMapper& operator=(const MatchPositionMapper&) = delete;
  ~MatchPositionMapper();

  // Side 0 is A, 1 is B; null is ignored. The pairs stay loaded.
  void mSetSpots(int side, GelSpots* spots);
  // Null is ignored; the pairs are loaded again at the next mapping.
  void mSetMatchList(SpotMatchList* list);

  // The position on B of (x, y) on A, and back. False, with nothing written,
  // when there is no engine, no gel or list, or fewer than 4 matched pairs:
  // no position is known then.
  bool mMapAToB(float x, float y, float* bx, float* by);
  bool mMapBToA(float x, float y, float* ax, float* ay);

  // The pairs the engine holds after loading (0 without engine).
  int mPairCount();
  bool mHasEngine() const { return m_engine != nullptr; }

  GelSpots* m_spotsA = nullptr;
  GelSpots* m_spotsB = nullptr;
  SpotMatchList* m_list = nullptr;

 private:
  bool mLoad();
  bool mMap(bool toB, float x, float y, float* outX, float* outY);

  std::unique_ptr<VessaMatcher> m_engine;
  bool m_aLoaded = false;
  bool m_bLoaded = false;
  bool m_pairsLoaded = false;
};

class MatchSet;

// The offset that carries a position of gel a to the corresponding position
// of gel b of the experiment, through the master: a member's position goes
// to the master through its master list, then out to the other gel through
// that one's. A gel without a master list (a warped companion) already lies
// in the master's geometry and maps as the master does. (0, 0) when either
// gel is missing, they are the same, or a position is not known.
Crdloc mset_position_offset(const MatchSet* experiment, GelSpots* a, GelSpots* b, const Crdloc& point);
