/*
 * Answers where a position of one gel lies on another by feeding both gels' valid spots and their
 * matched pairs to an engine. Each mapping or count first passes through mLoad, which refreshes
 * just the parts whose flags the setters have cleared. The free function at the end chains two
 * temporary mappers, from gel a into the master and from there out to gel b.
 */
#include "matching/tools/match_position_mapper.h"

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/spot_match_list.h"
#include "matching/tools/vessa_spot_points.h"

namespace {

// The engine interpolates from a triangle of pairs and the frame: with
// fewer pairs it knows no position.
constexpr int kMpmMinPairs = 4;

bool mpm_valid(const GelSpots* gel, int spot) {
  return spot >= 0 && spot < gel->totspots && gel->mIsValidSpot(spot);
}

}  // namespace

// A list that belongs to other gels leaves the mapper without an engine for good: mLoad then fails
// at its first test, and the setters do not create one.
MatchPositionMapper::MatchPositionMapper(GelSpots* a, GelSpots* b, SpotMatchList* list)
    : m_spotsA(a), m_spotsB(b), m_list(list) {
  if (a && b && list && list->m_gspIdA == a->m_gspId && list->m_gspIdB == b->m_gspId)
    m_engine = std::make_unique<VessaMatcher>();
}

MatchPositionMapper::MatchPositionMapper() : m_engine(std::make_unique<VessaMatcher>()) {}

MatchPositionMapper::~MatchPositionMapper() = default;

// Handing in the gel that is already set still clears its flag, so this is also the way to have
// changed coordinates read again.
void MatchPositionMapper::mSetSpots(int side, GelSpots* spots) {
  if (!spots) return;
  if (side == 0) {
    m_spotsA = spots;
    m_aLoaded = false;
  } else {
    m_spotsB = spots;
    m_bLoaded = false;
  }
}

void MatchPositionMapper::mSetMatchList(SpotMatchList* list) {
  if (!list) return;
  m_list = list;
  m_pairsLoaded = false;
}

bool MatchPositionMapper::mLoad() {
  if (!m_engine || !m_spotsA || !m_spotsB || !m_list) return false;
  // Loading a side empties the engine's pairs, so they follow any reload.
  if (!m_aLoaded) {
    m_pairsLoaded = false;
    m_engine->mSetMasterSpots(vessa_valid_spot_points(m_spotsA));
    m_aLoaded = true;
  }
  if (!m_bLoaded) {
    m_pairsLoaded = false;
    m_engine->mSetMemberSpots(vessa_valid_spot_points(m_spotsB));
    m_bLoaded = true;
  }
  if (!m_pairsLoaded) {
    m_engine->mResetMatches();
    for (int i = 0; i < m_spotsA->totspots; ++i) {
      // Row i of the list is a spot of A; a partner outside B's range, such as -1, or no longer
      // valid is passed over.
      if (!m_spotsA->mIsValidSpot(i) || m_list->mGetKind(i) == SPOT_MATCH_MANUAL) continue;
      const int j = m_list->mGetMatch(i);
      if (mpm_valid(m_spotsB, j)) m_engine->mAddMatchPair(i, j);
    }
    m_pairsLoaded = true;
  }
  return true;
}

int MatchPositionMapper::mPairCount() { return mLoad() ? m_engine->mGetMatchCount() : 0; }

bool MatchPositionMapper::mMap(bool toB, float x, float y, float* outX, float* outY) {
  if (!mLoad() || m_engine->mGetMatchCount() < kMpmMinPairs) return false;
  const auto [u, v] = toB ? m_engine->mMapToMember(x, y) : m_engine->mMapToMaster(x, y);
  if (outX) *outX = u;
  if (outY) *outY = v;
  return true;
}

bool MatchPositionMapper::mMapAToB(float x, float y, float* bx, float* by) { return mMap(true, x, y, bx, by); }
bool MatchPositionMapper::mMapBToA(float x, float y, float* ax, float* ay) { return mMap(false, x, y, ax, ay); }

namespace {

// A position of a gel in the master's geometry and back; false when the
// position is not known.
bool mpm_to_master(const MatchSet* experiment, GelSpots* master, GelSpots* gel, bool toMaster, Crdloc* point) {
  // The mapper below has the master as side A, so B to A leads into the master's geometry and A to
  // B out of it.
  if (gel == master) return true;
  SpotMatchList* list = experiment->mGetMasterMatchListForSpots(gel);
  if (!list) return true;
  MatchPositionMapper mapper(master, gel, list);
  float x = 0, y = 0;
  const bool known = toMaster ? mapper.mMapBToA(point->x, point->y, &x, &y) : mapper.mMapAToB(point->x, point->y, &x, &y);
  if (!known) return false;
  *point = {x, y};
  return true;
}

}  // namespace

Crdloc mset_position_offset(const MatchSet* experiment, GelSpots* a, GelSpots* b, const Crdloc& point) {
  if (!experiment || !a || !b || a == b) return {0, 0};
  GelSpots* master = experiment->mGetGelSpots(0);
  if (!master) return {0, 0};
  Crdloc p = point;
  // p is rewritten in place: with point (10, 20), master position (12, 25) and position (15, 24)
  // on b, the offset is (5, 4).
  if (!mpm_to_master(experiment, master, a, true, &p) || !mpm_to_master(experiment, master, b, false, &p))
    return {0, 0};
  return {p.x - point.x, p.y - point.y};
}
