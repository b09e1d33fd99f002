/*
 * Sorts the spots of a group of gels into sets that the pairwise matches call the same spot, and
 * puts the connected spots whose matches contradict each other into conflicts. Setup fixes the
 * gels and sizes the tables, matching fills one match list per pair of gels, and the update walks
 * those lists from each valid spot not yet placed. Each listed set or conflict points back to its
 * list, which keeps an index by gel and spot current as spots come and go. Merging and master
 * matching then write further matches. Match lists are plain pointers got from the experiment, so
 * they are looked up again before a step walks them. Estimated positions need the mappers, so
 * these must be prepared before the update.
 */
#include "matching/tools/group_consensus.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_formats.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "matching/tools/match_position_mapper.h"
#include "matching/tools/vessa_match_driver.h"
#include "matching/tools/vessa_match_settings.h"
#include "panels/progress_panel.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kGcNotEnoughSpots = "Not enough spots in member ";
constexpr const char* kGcMatchingGroup = "Matching gels in group\n'";
constexpr const char* kGcUpdating = "Updating Group Consensus";
constexpr const char* kGcCancel = "Cancel";
constexpr const char* kGcSettingsUnreadable = "Error reading settings file.";
// The shares of the build's gauge: the sets, the consensus spots'
// positions, the conflicts' positions.
constexpr float kGcSetsShare = 0.7f;
// The three stretches follow each other, so the gauge only moves forward: the sets fill 0 to 0.7,
// the spot positions run from 0.75 to just under 0.98, and the conflict positions from 0.98 to
// just under 1.
constexpr float kGcSpotPositionsFrom = 0.75f;
constexpr float kGcSpotPositionsShare = 0.23f;
constexpr float kGcConflictPositionsFrom = 0.98f;
constexpr float kGcConflictPositionsShare = 0.02f;
// The automatic match that merges and master matches make.
constexpr char kGcAutomaticSymbol = '?';
// What the seeds of the pair matching take from fixed master matches.
constexpr int16_t kGcSeedScore = 0;
// Markers: the cross (world units), the circle (pixels), their colours,
// and the label's symbol format.
constexpr float kGcMarkerHalfSize = 6.5f;
// Multiplied by the world size of a pixel when drawn, so the circle keeps its size on screen at
// every zoom, while the cross grows and shrinks with the gel.
constexpr float kGcCircleRadiusPixels = 6.5f;
constexpr int kGcNoMasterColour = 221;
constexpr int kGcMasterColour = 224;
constexpr int kGcCircleColour = 224;
constexpr int32_t kGcLabelSymbol = GSP_SYMBOL_SQUARE;
constexpr int32_t kGcLabelStyle = GSP_STYLE_THICK;
constexpr int32_t kGcLabelColour = GSP_COLOR_YELLOW;

// A null gel, a spot of -1 and a gel without set words all give false, so the result of a match
// lookup can be passed in unchecked.
bool gc_valid(const GelSpots* gs, int spot) {
  return gs && spot >= 0 && spot < gs->totspots && gs->set && (gs->set[spot] & kConsensusValidBit);
}

// A spot of the gel's columns (any set word).
bool gc_in_spots(const GelSpots* gs, int spot) { return gs && spot >= 0 && spot < gs->totspots; }

// Adds only the closing quote; the text passed in must end with the opening one, as
// kGcMatchingGroup does.
std::string gc_quoted(const std::string& text, const std::string& name) { return text + name + "'"; }

// The partner of spot s of gel k in gel m through their pair list.
int gc_partner(const GroupConsensus& group, int k, int s, int m) {
  // Each pair has one list, with the lower gel on its forward side. From gel 2 to gel 0 the list
  // (0, 2) is therefore read in reverse. Without a list the answer is -1, the same as for an
  // unmatched spot.
  if (m < k) {
    SpotMatchList* list = group.mPairList(m, k);
    return list ? list->mGetReverseMatch(s) : -1;
  }
  SpotMatchList* list = group.mPairList(k, m);
  return list ? list->mGetMatch(s) : -1;
}

// The progress of a step with its gauge, closed on every road out.
class GcProgress {
 public:
  GcProgress(const std::string& text, const PlacementDesc* placement, bool cancel) : m_panel(true) {
    m_panel.mSetText(text.c_str());
    if (cancel) m_panel.mAddButton(kGcCancel);
    m_panel.mOpen(placement, false);
    m_panel.mSetFraction(0);
  }
  // Runs during unwinding too, so the exception mMatchGroup throws on Cancel still takes the panel
  // down.
  ~GcProgress() { m_panel.mClose(); }
  GcProgress(const GcProgress&) = delete;
  GcProgress& operator=(const GcProgress&) = delete;
  // True once Cancel was pressed.
  bool mAt(float fraction) { return m_panel.mSetFraction(fraction); }

 private:
  CProgressIndicator m_panel;
};

// The gel spots a window shows: its own, or those of its item's gel spots.
GelSpots* gc_spots_of_window(Gvrwin* window) {
  Wsitem* item = window ? gvrwin_slot_item(window) : nullptr;
  if (!item) return nullptr;
  if (item->mType() == WS_KIND_GAUSSIAN) return item->mGetGelSpots();
  Wsitem* related = item->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
  return related ? related->mGetGelSpots() : nullptr;
}

}  // namespace

// ===========================================================================
// ConsensusSpot

ConsensusSpot::ConsensusSpot(GroupConsensus* group, unsigned count)
    : m_group(group), m_count(count), m_spots(count, -1), m_positions(count) {}

int ConsensusSpot::mGetSpot(int i) const { return i >= 0 && unsigned(i) < m_count ? m_spots[std::size_t(i)] : 0; }

bool ConsensusSpot::mHoldsSpot(int i, int spot) const {
  return i >= 0 && unsigned(i) < m_count && m_spots[std::size_t(i)] == spot;
}

// The running count is kept by mSetSpot and mReset; with recount the spots themselves are counted,
// whatever that count says.
int ConsensusSpot::mGetPresence(bool recount) const {
  if (!recount) return m_presence;
  return int(std::count_if(m_spots.begin(), m_spots.end(), [](int s) { return s != -1; }));
}

// With keep, only filling an empty place or emptying a filled one has an effect, and the presence
// follows. Without it the spot is overwritten and the presence left alone, which is right only for
// replacing one spot by another. With 7 held, setting 9 does nothing under keep and gives 9
// without it, the presence being the same both times.
void ConsensusSpot::mSetSpot(int i, int spot, bool keep) {
  if (i < 0 || unsigned(i) >= m_count) return;
  int& at = m_spots[std::size_t(i)];
  const int old = at;
  if (keep) {
    if (old == -1 && spot != -1) {
      at = spot;
      ++m_presence;
    } else if (old != -1 && spot == -1) {
      at = -1;
      --m_presence;
    } else {
      return;
    }
  } else {
    at = spot;
  }
  // A set that is not listed yet has no index to keep; mAppend enters its spots later.
  if (m_list && old != at) m_list->mIndex(this, i, old, at);
}

// Each spot is taken out of the list's index one by one, so that another set can claim it. Stored
// positions are not cleared; mUpdate reuses its working set only before any positions were worked
// out.
void ConsensusSpot::mReset() {
  for (unsigned i = 0; i < m_count; ++i) {
    const int old = m_spots[i];
    m_spots[i] = -1;
    if (m_list && old != -1) m_list->mIndex(this, int(i), old, -1);
  }
  m_presence = 0;
  if (m_list) m_list->mChanged();
}

bool ConsensusSpot::mIsMemberSpotValid(int i) const {
  const int s = i >= 0 && unsigned(i) < m_count ? m_spots[std::size_t(i)] : -1;
  return s != -1 && gc_valid(m_group->mGel(i), s);
}

// Reads the saturation bit alone, so an invalid spot can count as saturated; mGetMemberQuantity
// asks for validity first.
bool ConsensusSpot::mIsMemberSpotSaturated(int i) const {
  const int s = i >= 0 && unsigned(i) < m_count ? m_spots[std::size_t(i)] : -1;
  const GelSpots* gs = s != -1 ? m_group->mGel(i) : nullptr;
  return gc_in_spots(gs, s) && gs->set && (gs->set[s] & kConsensusSaturatedBit);
}

bool ConsensusSpot::mHasValidSpot() const {
  for (unsigned i = 0; i < m_count; ++i)
    if (mIsMemberSpotValid(int(i))) return true;
  return false;
}

// Gives -1 where the set has no spot in the gel, 1 for a valid but saturated spot, the
// experiment's quantity for other valid spots, and the gel's detection minimum (0 without a gel)
// for a spot that is held but not valid.
float ConsensusSpot::mGetMemberQuantity(int i) const {
  const int s = i >= 0 && unsigned(i) < m_count ? m_spots[std::size_t(i)] : -1;
  const GelSpots* gs = s != -1 ? m_group->mGel(i) : nullptr;
  if (!gs) return -1;
  if (mIsMemberSpotValid(i)) {
    if (mIsMemberSpotSaturated(i)) return 1;
    return m_group->mExperiment()->mGetSpotQuantity(m_group->mMember(i), s, false);
  }
  return gs->gel ? gs->gel->min_detect_spot : 0.0f;
}

// Walks the pair lists depth first from spot j of gel i and fails as soon as one gel is reached at
// two different spots. Say 0:5 matches 1:8 and 2:4, but 1:8 matches 2:3: gel 2 already holds 4
// when 3 turns up, so the result is false. The set must be empty at the start. After a failure the
// spots gathered so far remain, and the caller has to reset or drop the set.
bool ConsensusSpot::mBuild(int i, int j) {
  mSetSpot(i, j, true);
  std::vector<std::pair<int, int>> stack{{i, j}};
  const int n = int(m_count);
  while (!stack.empty()) {
    // Copied out rather than bound by reference, because pop_back destroys the element.
    const auto [k, s] = stack.back();
    stack.pop_back();
    for (int m = 0; m < n; ++m) {
      if (m == k) continue;
      const int x = gc_partner(*m_group, k, s, m);
      // Missing and invalid partners are passed over, so they neither join the set nor make it
      // fail. ConsensusConflict::mBuild does follow invalid ones.
      if (!gc_valid(m_group->mGel(m), x)) continue;
      const int held = m_spots[std::size_t(m)];
      if (held == -1) {
        mSetSpot(m, x, true);
        stack.push_back({m, x});
      } else if (held != x) {
        return false;
      }
    }
  }
  // The spots must agree on their master spot, where they have one.
  int master = -1;
  // Agreement between the pairs is not enough: master spots 12, none, 12 pass, while 12, none, 15
  // fail. The lists are read directly here, so a master spot counts even when it is not valid,
  // unlike in mMasterPartner.
  for (int m = 0; m < n; ++m) {
    const int s = m_spots[std::size_t(m)];
    SpotMatchList* list = s != -1 ? m_group->mMasterList(m) : nullptr;
    const int a = list ? list->mGetReverseMatch(s) : -1;
    if (a == -1) continue;
    if (master != -1 && a != master) return false;
    master = a;
  }
  return true;
}

// Gives the one valid master spot the set's spots share. The gels that contribute none go to out,
// including those where the set has no spot at all. The result is -1 in two cases that out tells
// apart: no spot has a master partner (every gel is listed), or the partners differ (out is
// empty).
int ConsensusSpot::mFindMasterSpot(std::vector<int>* out) const {
  if (out) out->clear();
  int result = -1;
  for (unsigned m = 0; m < m_count; ++m) {
    const int s = m_spots[m];
    const int a = s != -1 ? m_group->mMasterPartner(int(m), s) : -1;
    if (a == -1) {
      if (out) out->push_back(int(m));
    } else if (result == -1) {
      result = a;
    } else if (a != result) {
      if (out) out->clear();
      return -1;
    }
  }
  return result;
}

// Gives the set's shared master spot to those of its spots that lack one. Nothing is done when the
// set has no master spot or its spots disagree on it.
int ConsensusSpot::mMatchToMaster() {
  std::vector<int> lacking;
  const int master = mFindMasterSpot(&lacking);
  if (master == -1) return 0;
  int made = 0;
  for (int p : lacking) {
    const int s = m_spots[std::size_t(p)];
    SpotMatchList* list = s != -1 ? m_group->mMasterList(p) : nullptr;
    // A gel where the set has no spot is skipped, and so is one whose match for this master spot
    // is already a valid spot: that match stands and is not overwritten.
    if (!list || gc_valid(m_group->mGel(p), list->mGetMatch(master))) continue;
    list->mSetMatchBySymbol(master, s, kGcAutomaticSymbol);
    ++made;
  }
  return made;
}

// The mean is over the gels where the set has a spot, not over the whole group: quantities 2 and 4
// in a group of three gels give 3. A set without spots gets 0.
void ConsensusSpot::mComputeMeanQuantity() {
  // Summed as real numbers: normalised quantities (parts per million,
  // percentages) are mostly below 1, and raw volumes run into billions.
  double sum = 0;
  int count = 0;
  for (unsigned m = 0; m < m_count; ++m) {
    if (m_spots[m] == -1) continue;
    sum += m_group->mExperiment()->mGetSpotQuantity(m_group->mMember(int(m)), m_spots[m], false);
    ++count;
  }
  m_meanQuantity = count ? sum / count : 0;
}

// Estimates where the set would lie in a gel that lacks it: its other spots are mapped into gel k
// and averaged, so (10, 20) and (14, 22) give (12, 21). The result is stored and returned by later
// calls without a new calculation. When nothing maps, nothing is stored and the next call tries
// again. For a gel that has its spot the answer is an unset position.
ConsensusPosition ConsensusSpot::mEstimatePosition(int k) {
  if (k < 0 || unsigned(k) >= m_count || m_spots[std::size_t(k)] != -1) return {};
  ConsensusPosition& stored = m_positions[std::size_t(k)];
  if (stored.x != -1 && stored.y != -1) return stored;
  double sx = 0, sy = 0;
  int found = 0;
  for (unsigned i = 0; i < m_count; ++i) {
    const int s = m_spots[i];
    const GelSpots* gs = s != -1 ? m_group->mGel(int(i)) : nullptr;
    if (!gc_in_spots(gs, s) || int(i) == k) continue;
    float x = 0, y = 0;
    bool mapped = false;
    // Mappers exist only for a lower gel paired with a higher one, so a spot from a lower gel maps
    // A to B and one from a higher gel maps B to A.
    if (int(i) < k) {
      if (MatchPositionMapper* map = m_group->mGetMapper(int(i), k)) mapped = map->mMapAToB(gs->xcrd[s], gs->ycrd[s], &x, &y);
    } else if (MatchPositionMapper* map = m_group->mGetMapper(k, int(i))) {
      mapped = map->mMapBToA(gs->xcrd[s], gs->ycrd[s], &x, &y);
    }
    if (!mapped) continue;
    sx += x;
    sy += y;
    ++found;
  }
  if (found == 0) return {};
  // This writes through the reference into m_positions, which is what keeps the estimate for
  // mGetPosition and the next call.
  stored = {float(sx / found), float(sy / found)};
  return stored;
}

void ConsensusSpot::mUpdatePositions() {
  for (unsigned k = 0; k < m_count; ++k) {
    const int s = m_spots[k];
    if (s == -1) {
      // Called for what it stores; the returned position is not needed here.
      mEstimatePosition(int(k));
      continue;
    }
    const GelSpots* gs = m_group->mGel(int(k));
    m_positions[k] = gc_in_spots(gs, s) ? ConsensusPosition{gs->xcrd[s], gs->ycrd[s]} : ConsensusPosition{0, 0};
  }
}

ConsensusPosition ConsensusSpot::mGetPosition(int k) const {
  return k >= 0 && unsigned(k) < m_count ? m_positions[std::size_t(k)] : ConsensusPosition{};
}

// Fills the gels whose spot is missing or no longer valid with the spot that the shared master
// spot is matched to there. Valid spots are never replaced. Without a shared master spot nothing
// changes.
bool ConsensusSpot::mRefreshFromMaster() {
  const int master = mFindMasterSpot(nullptr);
  if (master == -1) return false;
  bool changed = false;
  for (unsigned i = 0; i < m_count; ++i) {
    const int held = m_spots[i];
    GelSpots* gs = m_group->mGel(int(i));
    if (held != -1 && gc_valid(gs, held)) continue;
    SpotMatchList* list = m_group->mMasterList(int(i));
    const int s = list ? list->mGetMatch(master) : -1;
    if (!gc_valid(gs, s) || s == held) continue;
    // A spot another set holds stays with it.
    ConsensusSpot* other = m_list ? m_list->mFind(int(i), s) : nullptr;
    if (other && other != this) continue;
    // A missing spot adds to the presence; a spot that went invalid is
    // replaced in place.
    mSetSpot(int(i), s, held == -1);
    // Replaces the estimate, or the coordinates of the former spot, since mGetPosition only
    // returns what is stored.
    m_positions[i] = {gs->xcrd[s], gs->ycrd[s]};
    changed = true;
  }
  return changed;
}

// Tells the window's role from the gel spots it shows. On the master the markers go on the master
// partners. On a group gel a marker goes on the set's own spot, or a circle on the estimated
// place. Windows showing other gels are left alone.
void ConsensusSpot::mDraw(vgc* g, Gvrwin* window) {
  GelSpots* gs = gc_spots_of_window(window);
  if (!g || !gs) return;
  if (gs == m_group->mMasterSpots()) {
    bool any = false;
    for (unsigned i = 0; i < m_count; ++i) {
      const int s = m_spots[i];
      const int a = s != -1 ? m_group->mMasterPartner(int(i), s) : -1;
      if (a == -1) continue;
      m_group->mDrawSpotMarker(g, gs, a);
      any = true;
    }
    if (any) return;
    // Where the first spot that maps into the master falls there.
    for (unsigned i = 0; i < m_count; ++i) {
      const int s = m_spots[i];
      GelSpots* member = s != -1 ? m_group->mGel(int(i)) : nullptr;
      if (!gc_in_spots(member, s)) continue;
      // The master is side A and the member side B, so the B to A mapping gives a point on the
      // master. The mapper serves this one drawing and is not kept.
      MatchPositionMapper map(gs, member, m_group->mMasterList(int(i)));
      float x = 0, y = 0;
      if (!map.mMapBToA(member->xcrd[s], member->ycrd[s], &x, &y) || x < 0 || y < 0) continue;
      m_group->mDrawCircle(g, x, y);
      return;
    }
    return;
  }
  const int k = m_group->mMemberIndexOf(gs);
  if (k < 0) return;
  if (m_spots[std::size_t(k)] != -1) {
    m_group->mDrawSpotMarker(g, gs, m_spots[std::size_t(k)]);
    return;
  }
  const ConsensusPosition p = mEstimatePosition(k);
  if (p.mIsSet()) m_group->mDrawCircle(g, p.x, p.y);
}

// Prefers the first valid spot; when none is valid, the first spot held is used, so a set whose
// spots all went invalid can still be brought into view.
void ConsensusSpot::mCentreOn(const Crdscale& scale) {
  int first = -1;
  for (unsigned i = 0; i < m_count; ++i) {
    if (m_spots[i] == -1) continue;
    if (first == -1) first = int(i);
    if (mIsMemberSpotValid(int(i))) {
      m_group->mCentreOnSpot(m_group->mGel(int(i)), m_spots[i], scale);
      return;
    }
  }
  if (first != -1) m_group->mCentreOnSpot(m_group->mGel(first), m_spots[std::size_t(first)], scale);
}

// ===========================================================================
// ConsensusConflict

ConsensusConflict::ConsensusConflict(GroupConsensus* group, unsigned count)
    : m_group(group), m_count(count), m_spots(count), m_positions(count) {}

// Does not check the gel index, so callers must pass one inside the group.
void ConsensusConflict::mAdd(int i, int spot) {
  m_spots[std::size_t(i)].push_back(spot);
  if (m_list) m_list->mIndex(this, i, spot, true);
}

// The same walk as ConsensusSpot::mBuild, but it runs to the end and keeps every spot reached,
// valid or not, several per gel if need be. With 0:5 matched to 1:8 and 2:4, and 1:8 matched to
// 2:3, gel 2 ends up with 4 and 3.
void ConsensusConflict::mBuild(int i, int j) {
  if (i < 0 || unsigned(i) >= m_count) return;
  const int n = int(m_count);
  // What the walk reached, by gel and spot.
  std::unordered_set<int64_t> seen;
  // Unique because m is below n: with three gels, spot 4 of gel 2 gives 14 and spot 4 of gel 1
  // gives 13. The product is taken in 64 bits, so large spot numbers do not overflow.
  auto key = [n](int m, int s) { return int64_t(s) * n + m; };
  mAdd(i, j);
  seen.insert(key(i, j));
  std::vector<std::pair<int, int>> stack{{i, j}};
  while (!stack.empty()) {
    const auto [k, s] = stack.back();
    stack.pop_back();
    for (int m = 0; m < n; ++m) {
      if (m == k) continue;
      const int x = gc_partner(*m_group, k, s, m);
      // A spot already reached is not pushed again, which is what ends the walk when matches run
      // in a circle. The test for -1 comes first so that no key is made from it.
      if (x == -1 || !seen.insert(key(m, x)).second) continue;
      mAdd(m, x);
      stack.push_back({m, x});
    }
  }
}

bool ConsensusConflict::mHolds(int i, int spot) const {
  if (i < 0 || unsigned(i) >= m_count) return false;
  const std::vector<int>& v = m_spots[std::size_t(i)];
  return std::find(v.begin(), v.end(), spot) != v.end();
}

// The entry is overwritten with -1 and not erased, so code that goes through the spots of a gel
// has to skip -1.
void ConsensusConflict::mRemoveSpot(int i, int spot) {
  if (i < 0 || unsigned(i) >= m_count || spot == -1) return;
  for (int& s : m_spots[std::size_t(i)])
    if (s == spot) {
      // Must come before the call to mIndex, which clears the entry only when the conflict no
      // longer holds the spot.
      s = -1;
      if (m_list) m_list->mIndex(this, i, spot, false);
    }
}

bool ConsensusConflict::mHasValidSpot() const {
  for (unsigned i = 0; i < m_count; ++i)
    for (int s : m_spots[i])
      if (gc_valid(m_group->mGel(int(i)), s)) return true;
  return false;
}

// The static empty vector gives an index outside the group something to refer to, since the result
// is a reference.
const std::vector<int>& ConsensusConflict::mSpotsAt(int i) const {
  static const std::vector<int> none;
  return i >= 0 && unsigned(i) < m_count ? m_spots[std::size_t(i)] : none;
}

// Works in two passes: first each gel with spots gets their mean position, then the gels without
// spots are estimated from those means.
void ConsensusConflict::mUpdatePositions() {
  for (unsigned k = 0; k < m_count; ++k) {
    const std::vector<int>& v = m_spots[k];
    if (v.empty()) {
      m_positions[k] = {};
      continue;
    }
    const GelSpots* gs = m_group->mGel(int(k));
    double sx = 0, sy = 0;
    for (int s : v) {
      if (!gc_in_spots(gs, s)) continue;
      sx += gs->xcrd[s];
      sy += gs->ycrd[s];
    }
    m_positions[k] = {float(sx / double(v.size())), float(sy / double(v.size()))};
  }
  std::vector<ConsensusPosition> means = m_positions;
  for (unsigned k = 0; k < m_count; ++k) {
    // Only gels with spots are used as sources, so one estimate never feeds another. A gel into
    // which nothing maps keeps the unset position from the first pass.
    if (!m_spots[k].empty()) continue;
    double sx = 0, sy = 0;
    int found = 0;
    for (unsigned i = 0; i < m_count; ++i) {
      if (i == k || m_spots[i].empty()) continue;
      float x = 0, y = 0;
      bool mapped = false;
      if (i < k) {
        if (MatchPositionMapper* map = m_group->mGetMapper(int(i), int(k)))
          mapped = map->mMapAToB(means[i].x, means[i].y, &x, &y);
      } else if (MatchPositionMapper* map = m_group->mGetMapper(int(k), int(i))) {
        mapped = map->mMapBToA(means[i].x, means[i].y, &x, &y);
      }
      if (!mapped) continue;
      sx += x;
      sy += y;
      ++found;
    }
    if (found) m_positions[k] = {float(sx / found), float(sy / found)};
  }
}

ConsensusPosition ConsensusConflict::mGetPosition(int i) const {
  return i >= 0 && unsigned(i) < m_count ? m_positions[std::size_t(i)] : ConsensusPosition{};
}

// Follows ConsensusSpot::mDraw, with several spots per gel. On a master without any partner for
// the conflict, each member gel adds at most one circle, at the first of its spots that maps.
void ConsensusConflict::mDraw(vgc* g, Gvrwin* window) {
  GelSpots* gs = gc_spots_of_window(window);
  if (!g || !gs) return;
  if (gs == m_group->mMasterSpots()) {
    bool any = false;
    for (unsigned i = 0; i < m_count; ++i)
      for (int s : m_spots[i]) {
        const int a = s != -1 ? m_group->mMasterPartner(int(i), s) : -1;
        if (a == -1) continue;
        m_group->mDrawSpotMarker(g, gs, a);
        any = true;
      }
    if (any) return;
    // One mapper serves all members: side 0 stays the master, while side 1 and the match list are
    // exchanged for each gel.
    MatchPositionMapper map;
    map.mSetSpots(0, gs);
    for (unsigned i = 0; i < m_count; ++i) {
      GelSpots* member = m_group->mGel(int(i));
      SpotMatchList* list = m_group->mMasterList(int(i));
      if (!member || !list) continue;
      map.mSetSpots(1, member);
      map.mSetMatchList(list);
      for (int s : m_spots[i]) {
        if (!gc_in_spots(member, s)) continue;
        float x = 0, y = 0;
        if (!map.mMapBToA(member->xcrd[s], member->ycrd[s], &x, &y) || x < 0 || y < 0) continue;
        m_group->mDrawCircle(g, x, y);
        // Leaves only the loop over this gel's spots; the next gel still draws its own circle.
        break;
      }
    }
    return;
  }
  const int k = m_group->mMemberIndexOf(gs);
  if (k < 0) return;
  bool any = false;
  for (int s : m_spots[std::size_t(k)])
    if (s != -1) {
      m_group->mDrawSpotMarker(g, gs, s);
      any = true;
    }
  // Uses the position that mUpdatePositions stored and makes no estimate here, so before that call
  // there may be nothing to draw.
  if (!any && m_positions[std::size_t(k)].mIsSet())
    m_group->mDrawCircle(g, m_positions[std::size_t(k)].x, m_positions[std::size_t(k)].y);
}

// Only a valid spot is used; with none, the view stays where it is.
void ConsensusConflict::mCentreOn(const Crdscale& scale) {
  for (unsigned i = 0; i < m_count; ++i)
    for (int s : m_spots[i])
      if (gc_valid(m_group->mGel(int(i)), s)) {
        m_group->mCentreOnSpot(m_group->mGel(int(i)), s, scale);
        return;
      }
}

// ===========================================================================
// ConsensusSpotList

ConsensusSpotList::ConsensusSpotList(GroupConsensus* group, unsigned count)
    : m_group(group), m_count(count), m_histogram(count, 0), m_bySpot(count) {}

ConsensusSpotList::~ConsensusSpotList() {
  // Cuts the sets loose first, so none of them can reach back into an index that is being
  // destroyed.
  for (auto& s : m_spots) s->m_list = nullptr;
}

// Keeps the table from gel and spot to set. An old entry is cleared only when it belongs to this
// set, so dropping a spot never removes another set's claim. The gel index must be inside the
// group, as it is not checked here.
void ConsensusSpotList::mIndex(ConsensusSpot* set, int i, int old, int now) {
  std::vector<ConsensusSpot*>& at = m_bySpot[std::size_t(i)];
  if (old >= 0 && std::size_t(old) < at.size() && at[std::size_t(old)] == set) at[std::size_t(old)] = nullptr;
  if (now >= 0) {
    // The row grows as needed: spot 40 in a row of 10 entries makes it 41 long, with the new
    // places empty.
    if (std::size_t(now) >= at.size()) at.resize(std::size_t(now) + 1, nullptr);
    // The first set listed keeps a spot two sets hold.
    if (!at[std::size_t(now)]) at[std::size_t(now)] = set;
  }
  m_presenceDirty = true;
}

// Takes the set over and enters the spots it gathered while unlisted. A set made for another
// number of gels is not listed, and is destroyed with the argument.
void ConsensusSpotList::mAppend(std::unique_ptr<ConsensusSpot> spot) {
  if (!spot || spot->m_count != m_count) return;
  ConsensusSpot* s = spot.get();
  m_spots.push_back(std::move(spot));
  s->m_list = this;
  for (unsigned i = 0; i < m_count; ++i)
    if (s->m_spots[i] != -1) mIndex(s, int(i), -1, s->m_spots[i]);
  m_presenceDirty = true;
}

ConsensusSpot* ConsensusSpotList::mAt(int k) const {
  return k >= 0 && k < mSize() ? m_spots[std::size_t(k)].get() : nullptr;
}

// A spot beyond the end of the row was never entered, so it gives null like an empty place.
ConsensusSpot* ConsensusSpotList::mFind(int i, int spot) const {
  if (i < 0 || unsigned(i) >= m_count || spot < 0) return nullptr;
  const std::vector<ConsensusSpot*>& at = m_bySpot[std::size_t(i)];
  return std::size_t(spot) < at.size() ? at[std::size_t(spot)] : nullptr;
}

// Joins two sets that have no gel in common; if both have a spot in the same gel, or one is empty,
// the result is null. The sets passed in are not changed, so emptying them is up to the caller.
std::unique_ptr<ConsensusSpot> ConsensusSpotList::mMerge(ConsensusSpot* a, ConsensusSpot* b) {
  if (!a || !b || a->m_count != b->m_count || a->m_count != m_count) return nullptr;
  int j = -1, k = -1;
  for (unsigned p = 0; p < m_count; ++p) {
    const bool inA = a->m_spots[p] != -1, inB = b->m_spots[p] != -1;
    if (inA && inB) return nullptr;
    if (inA && j == -1) j = int(p);
    if (inB && k == -1) k = int(p);
  }
  if (j == -1 || k == -1) return nullptr;
  const int sa = a->m_spots[std::size_t(j)], sb = b->m_spots[std::size_t(k)];
  // The match is written before the build, because it is the link by which the walk from a's spot
  // reaches b's. The lower gel's spot goes on the forward side.
  if (SpotMatchList* list = j < k ? m_group->mPairList(j, k) : m_group->mPairList(k, j)) {
    if (j < k) list->mSetMatchBySymbol(sa, sb, kGcAutomaticSymbol);
    else list->mSetMatchBySymbol(sb, sa, kGcAutomaticSymbol);
  }
  auto merged = std::make_unique<ConsensusSpot>(m_group, m_count);
  if (!merged->mBuild(j, sa)) return nullptr;
  return merged;
}

// Joins sets that the master ties together. For each set with a shared master spot, the gels that
// do not contribute to it are asked which spot that master spot is matched to, and the set holding
// that spot is the candidate. New sets wait in a list of their own, so they are joined further
// only by another pass. Returns how many were made.
int ConsensusSpotList::mMergePass() {
  std::vector<std::unique_ptr<ConsensusSpot>> merged;
  std::vector<int> lacking;
  for (std::size_t n = 0; n < m_spots.size(); ++n) {
    ConsensusSpot* s = m_spots[n].get();
    const int master = s->mFindMasterSpot(&lacking);
    if (master == -1) continue;
    ConsensusSpot* b = nullptr;
    for (int p : lacking) {
      SpotMatchList* list = m_group->mMasterList(p);
      const int y = list ? list->mGetMatch(master) : -1;
      if (y == -1) continue;
      b = mFind(p, y);
      // A candidate with a master spot of its own ends the search. Otherwise b is left at what the
      // last lookup gave, which may be null.
      if (b && b->mFindMasterSpot(nullptr) != -1) break;
    }
    if (!b || b == s) continue;
    std::unique_ptr<ConsensusSpot> joined = mMerge(s, b);
    if (!joined) continue;
    // Both are emptied before the joined set is listed, because mIndex does not overwrite an
    // occupied place. An emptied set has no master spot, so the rest of the loop passes over it
    // and finds it under no spot.
    s->mReset();
    b->mReset();
    merged.push_back(std::move(joined));
  }
  // The emptied sets go; the merged ones are listed after the rest.
  std::vector<std::unique_ptr<ConsensusSpot>> kept;
  kept.reserve(m_spots.size());
  for (auto& s : m_spots) {
    if (s->mGetPresence(true) > 0) {
      kept.push_back(std::move(s));
    } else {
      s->m_list = nullptr;
    }
  }
  m_spots = std::move(kept);
  const int count = int(merged.size());
  for (auto& s : merged) mAppend(std::move(s));
  m_presenceDirty = true;
  return count;
}

int ConsensusSpotList::mMatchToMaster() {
  int made = 0;
  for (auto& s : m_spots) made += s->mMatchToMaster();
  return made;
}

// Compares the stored means, so mComputeMeanQuantity has to run first, as mSortConsensusSpots
// does. Sets with equal means keep their order, and a direction other than the two leaves the list
// as it is.
void ConsensusSpotList::mSort(int direction) {
  if (direction == kConsensusLargestFirst)
    std::stable_sort(m_spots.begin(), m_spots.end(),
                     [](const auto& a, const auto& b) { return a->m_meanQuantity > b->m_meanQuantity; });
  else if (direction == kConsensusSmallestFirst)
    std::stable_sort(m_spots.begin(), m_spots.end(),
                     [](const auto& a, const auto& b) { return a->m_meanQuantity < b->m_meanQuantity; });
  // The groups by presence follow the list's order, so they have to be built again after a sort.
  m_presenceDirty = true;
}

// Gives the k-th set, in list order, that has c + 1 spots: c = 2 asks for sets present in three
// gels. The groups are built on demand and hold plain pointers, so each change to the list or to a
// listed set's presence must mark them dirty.
ConsensusSpot* ConsensusSpotList::mByPresence(int k, int c) const {
  if (m_presenceDirty) {
    m_byPresence.assign(m_count + 1, {});
    for (const auto& s : m_spots) {
      const int p = s->m_presence;
      if (p >= 0 && unsigned(p) <= m_count) m_byPresence[std::size_t(p)].push_back(s.get());
    }
    m_presenceDirty = false;
  }
  const int p = c + 1;
  if (p < 0 || unsigned(p) > m_count || k < 0) return nullptr;
  const std::vector<ConsensusSpot*>& v = m_byPresence[std::size_t(p)];
  return std::size_t(k) < v.size() ? v[std::size_t(k)] : nullptr;
}

// The counterpart of mByPresence: counts the sets before this one with the same presence. With
// presences 3, 2, 3 the last set has index 1. A set of another list gives -1.
int ConsensusSpotList::mIndexAmongPresence(const ConsensusSpot* spot) const {
  if (!spot || spot->m_list != this) return -1;
  int index = 0;
  for (const auto& s : m_spots) {
    if (s.get() == spot) return index;
    index += s->m_presence == spot->m_presence;
  }
  return -1;
}

// ===========================================================================
// ConsensusConflictList

ConsensusConflictList::ConsensusConflictList(unsigned count) : m_count(count), m_bySpot(count) {}

ConsensusConflictList::~ConsensusConflictList() {
  for (auto& c : m_conflicts) c->m_list = nullptr;
}

// The first conflict entered for a spot keeps it. A removal takes effect only when the conflict
// has no further entry of that spot, since a conflict can hold several spots in one gel. Spots of
// -1 are ignored.
void ConsensusConflictList::mIndex(ConsensusConflict* conflict, int i, int spot, bool add) {
  if (i < 0 || unsigned(i) >= m_count || spot < 0) return;
  std::vector<ConsensusConflict*>& at = m_bySpot[std::size_t(i)];
  if (add) {
    if (std::size_t(spot) >= at.size()) at.resize(std::size_t(spot) + 1, nullptr);
    if (!at[std::size_t(spot)]) at[std::size_t(spot)] = conflict;
  } else if (std::size_t(spot) < at.size() && at[std::size_t(spot)] == conflict && !conflict->mHolds(i, spot)) {
    at[std::size_t(spot)] = nullptr;
  }
}

// Spots gathered before the conflict was listed were not indexed by mAdd, so they are entered
// here.
void ConsensusConflictList::mAppend(std::unique_ptr<ConsensusConflict> conflict) {
  if (!conflict || conflict->m_count != m_count) return;
  ConsensusConflict* c = conflict.get();
  m_conflicts.push_back(std::move(conflict));
  c->m_list = this;
  for (unsigned i = 0; i < m_count; ++i)
    for (int s : c->m_spots[i]) mIndex(c, int(i), s, true);
}

ConsensusConflict* ConsensusConflictList::mAt(int k) const {
  return k >= 0 && k < mSize() ? m_conflicts[std::size_t(k)].get() : nullptr;
}

// A gel index outside the group gives the first conflict, or null when there is none. A caller who
// wants nothing in that case must check the index first, as mFindBySpot does.
ConsensusConflict* ConsensusConflictList::mFind(int i, int spot) const {
  if (i < 0 || unsigned(i) >= m_count) return mAt(0);
  if (spot < 0) return nullptr;
  const std::vector<ConsensusConflict*>& at = m_bySpot[std::size_t(i)];
  return std::size_t(spot) < at.size() ? at[std::size_t(spot)] : nullptr;
}

int ConsensusConflictList::mIndexOf(const ConsensusConflict* conflict) const {
  for (std::size_t k = 0; k < m_conflicts.size(); ++k)
    if (m_conflicts[k].get() == conflict) return int(k);
  return -1;
}

// ===========================================================================
// GroupConsensus

GroupConsensus::GroupConsensus() = default;

GroupConsensus::~GroupConsensus() { mClear(); }

// Null outside the group, which gc_valid and gc_in_spots both accept.
GelSpots* GroupConsensus::mGel(int i) const {
  return i >= 0 && i < mGelCount() ? m_spots[std::size_t(i)] : nullptr;
}

int GroupConsensus::mMember(int i) const { return i >= 0 && i < mGelCount() ? m_members[std::size_t(i)] : -1; }

// The master is member 0 of the experiment, which is why the group's own members start at 1.
GelSpots* GroupConsensus::mMasterSpots() const { return m_experiment ? m_experiment->mGetGelSpots(0) : nullptr; }

// The table is n by n with only the part above the diagonal filled, so i must be below j. With
// three gels the pair (0, 2) is at 2 and (1, 2) at 5. The size test gives null while the table
// does not fit the present number of gels.
SpotMatchList* GroupConsensus::mPairList(int i, int j) const {
  const int n = mGelCount();
  if (i < 0 || j <= i || j >= n || m_pairLists.size() != std::size_t(n) * std::size_t(n)) return nullptr;
  return m_pairLists[std::size_t(i) * std::size_t(n) + std::size_t(j)];
}

SpotMatchList* GroupConsensus::mMasterList(int i) const {
  return i >= 0 && std::size_t(i) < m_masterLists.size() ? m_masterLists[std::size_t(i)] : nullptr;
}

// Checks both ends: the spot must lie in the gel before the list is asked, and the master spot
// found must be valid. Otherwise the result is -1.
int GroupConsensus::mMasterPartner(int i, int s) const {
  SpotMatchList* list = mMasterList(i);
  const int a = list && gc_in_spots(mGel(i), s) ? list->mGetReverseMatch(s) : -1;
  return gc_valid(mMasterSpots(), a) ? a : -1;
}

// Rebuilds both tables from the experiment. It has to run after lists were created and before code
// that reads the tables, or the pointers kept here may be out of date. Pairs without a list stay
// null.
void GroupConsensus::mRefreshLists() {
  const int n = mGelCount();
  m_pairLists.assign(std::size_t(n) * std::size_t(n), nullptr);
  m_masterLists.assign(std::size_t(n), nullptr);
  if (!m_experiment) return;
  for (int i = 0; i < n; ++i) {
    m_masterLists[std::size_t(i)] = m_experiment->mGetMasterMatchList(mMember(i));
    for (int j = i + 1; j < n; ++j)
      m_pairLists[std::size_t(i) * std::size_t(n) + std::size_t(j)] = m_experiment->mGetMatchList(mGel(i), mGel(j));
  }
}

// Checks every member in local vectors first and stores them only when all have passed. As the old
// group is cleared at the start, an exception leaves a group without gels, never a partly filled
// one.
void GroupConsensus::mSetup(MatchSet* experiment, const std::vector<int>& members, const std::string& name) {
  mClear();
  if (!experiment) throw CTLException(dbg_default_tag);
  std::vector<uint16_t> numbers;
  std::vector<GelSpots*> spots;
  for (int m : members) {
    // Member 0, the master, and negative numbers are refused here in the same way as a gel whose
    // spots are not loaded.
    GelSpots* gs = m >= 1 ? experiment->mGetGelSpots(m) : nullptr;
    // Without its spots a member has no pair lists to join.
    if (!gs) throw CTLException(gc_quoted("The spots are not loaded of member '", experiment->mGetMemberName(m)));
    if (gs->mCountValidSpots() < kConsensusFewestValidSpots)
      throw CTLException(kGcNotEnoughSpots + experiment->mGetMemberName(m));
    numbers.push_back(uint16_t(m));
    spots.push_back(gs);
  }
  if (int(spots.size()) < kConsensusFewestGels)
    throw CTLException(name.empty() ? std::string("A group consensus needs at least two gels.")
                                    : gc_quoted("A group consensus needs at least two gels: group '", name));
  m_experiment = experiment;
  m_members = std::move(numbers);
  m_spots = std::move(spots);
  m_name = name;
  m_showLabels = true;
  const unsigned n = unsigned(m_spots.size());
  m_consensusSpots = std::make_unique<ConsensusSpotList>(this, n);
  m_conflicts = std::make_unique<ConsensusConflictList>(n);
  m_mappers.clear();
  // The places stay empty until mPrepareMappers, and mGetMapper gives null until then.
  m_mappers.resize(std::size_t(n) * n);
  mRefreshLists();
}

// Matches every pair of gels with one settings set: the one named in the first member's master
// list, or the default when that name is empty or its set no longer exists. False means that
// nothing was matched; Cancel is reported by CTLCanceledException instead.
bool GroupConsensus::mMatchGroup(const PlacementDesc* placement, bool cancellable) {
  const int n = mGelCount();
  if (!m_experiment || n < kConsensusFewestGels) return false;
  SpotMatchList* first = m_experiment->mGetMasterMatchList(mMember(0));
  std::string name = first ? first->mGetMatchSettingsName() : "";
  if (!name.empty() && !vessa_settings_exist(name)) name.clear();
  if (name.empty()) name = vessa_default_settings_name();
  VessaMatchDriver driver;
  driver.m_ownSettings = true;
  // The default set is the built-in values where no file holds it.
  if (!driver.m_settings.mLoadByName(name) && !(vessa_is_default_settings_name(name) && !vessa_settings_exist(name))) {
    const std::string path = vessa_settings_path(name);
    app_commands().mAlert(ALERT_ALERT, kGcSettingsUnreadable, path.c_str(), nullptr);
    return false;
  }
  GcProgress progress(gc_quoted(kGcMatchingGroup, m_name), placement, cancellable);
  // Each pair counts once: four gels make 6 pairs.
  const int pairs = n * (n - 1) / 2;
  int done = 0;
  for (int i = 0; i < n; ++i) {
    GelSpots* a = mGel(i);
    SpotMatchList* toI = m_experiment->mGetMasterMatchList(mMember(i));
    for (int j = i + 1; j < n; ++j) {
      GelSpots* b = mGel(j);
      SpotMatchList* list = m_experiment->mGetMatchList(a, b);
      if (list) {
        // An existing list is emptied and used again, so old matches do not mix with the new ones.
        for (int x = 0; x < a->totspots; ++x) list->mClearMatch(x);
      } else {
        list = m_experiment->mGetMatchListEx(a, b, SPOT_MATCH_LIST_CREATE);
        if (!list) continue;
      }
      // The fixed matches both gels have to the master are fixed between them.
      SpotMatchList* toJ = m_experiment->mGetMasterMatchList(mMember(j));
      // Carries fixed matches over by way of the master: spot x of one gel and y of the other are
      // tied when both belong to master spot m. Two landmarks give a landmark, two manual matches
      // or one of each give a manual match, and a pair with an automatic match in it gives
      // nothing. This comes before the matching, which is to start from these seeds.
      if (toI && toJ) {
        for (int x = 0; x < a->totspots; ++x) {
          const int m = toI->mGetReverseMatch(x);
          const int y = m != -1 ? toJ->mGetMatch(m) : -1;
          if (y == -1) continue;
          if (toI->mIsLandmark(m) && toJ->mIsLandmark(m))
            list->mSetMatch(x, y, SPOT_MATCH_LANDMARK, kGcSeedScore);
          else if (toI->mIsManualOrLandmark(m) && toJ->mIsManualOrLandmark(m))
            list->mSetMatch(x, y, SPOT_MATCH_MANUAL, kGcSeedScore);
        }
      }
      driver.mMatchMember(m_experiment, mMember(i), mMember(j), false, true);
      list->mSetMatchSettingsName(name.c_str());
      ++done;
      if (progress.mAt(float(done) / float(pairs))) {
        // Pairs finished before Cancel keep their matches, and lists may have been created for
        // them, so the tables are brought up to date before leaving.
        mRefreshLists();
        throw CTLCanceledException();
      }
    }
  }
  mRefreshLists();
  return true;
}

// Makes one mapper for each pair of gels, to be called after matching and before mUpdate. It stops
// at the first pair without a list; the remaining places stay null, and estimates use the mappers
// there are.
void GroupConsensus::mPrepareMappers() {
  const int n = mGelCount();
  // Cleared first because resize alone would keep the mappers built on the earlier matches.
  m_mappers.clear();
  m_mappers.resize(std::size_t(n) * std::size_t(n));
  mRefreshLists();
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      SpotMatchList* list = mPairList(i, j);
      if (!list) return;
      m_mappers[std::size_t(i) * std::size_t(n) + std::size_t(j)] =
          std::make_unique<MatchPositionMapper>(mGel(i), mGel(j), list);
    }
}

MatchPositionMapper* GroupConsensus::mGetMapper(int i, int j) const {
  const int n = mGelCount();
  if (i < 0 || j <= i || j >= n || m_mappers.size() != std::size_t(n) * std::size_t(n)) return nullptr;
  return m_mappers[std::size_t(i) * std::size_t(n) + std::size_t(j)].get();
}

// Rebuilds all sets and conflicts from the pair lists, so any pointer to an earlier set or
// conflict is invalid afterwards. Positions are worked out in a second stage, once the sets are
// complete.
void GroupConsensus::mUpdate(const PlacementDesc* placement) {
  const int n = mGelCount();
  if (!m_experiment || n < kConsensusFewestGels) return;
  mRefreshLists();
  if (!m_consensusSpots || m_consensusSpots->mSize() > 0)
    m_consensusSpots = std::make_unique<ConsensusSpotList>(this, unsigned(n));
  if (!m_conflicts || m_conflicts->mSize() > 0) m_conflicts = std::make_unique<ConsensusConflictList>(unsigned(n));
  auto working = std::make_unique<ConsensusSpot>(this, unsigned(n));
  GcProgress progress(m_name.empty() ? std::string(kGcUpdating) : gc_quoted(std::string(kGcUpdating) + "\n'", m_name),
                      placement, false);
  for (int i = 0; i < n; ++i) {
    GelSpots* gs = mGel(i);
    for (int j = 0; j < gs->totspots; ++j) {
      // A spot that an earlier walk already reached is skipped, so a set is built once, from its
      // lowest gel that has a valid spot.
      if (!gc_valid(gs, j) || m_conflicts->mContains(i, j) || m_consensusSpots->mContains(i, j)) continue;
      if (working->mBuild(i, j)) {
        m_consensusSpots->mAppend(std::move(working));
        // The list now owns the finished set, so the next walk needs a new one.
        working = std::make_unique<ConsensusSpot>(this, unsigned(n));
      } else {
        // The first walk stopped at the contradiction, so the conflict starts again from the same
        // spot to collect everything connected to it.
        auto conflict = std::make_unique<ConsensusConflict>(this, unsigned(n));
        conflict->mBuild(i, j);
        m_conflicts->mAppend(std::move(conflict));
        // Emptied for the next spot, as mBuild has to start from an empty set.
        working->mReset();
      }
    }
    // There are at least two gels here, so the divisor is never 0. Three gels move the gauge to 0,
    // 0.35 and 0.7.
    progress.mAt(float(i) / float(n - 1) * kGcSetsShare);
  }
  working.reset();
  const int spots = m_consensusSpots->mSize();
  for (int k = 0; k < spots; ++k) {
    m_consensusSpots->mAt(k)->mUpdatePositions();
    if (k % kConsensusSpotGaugeEvery == 0)
      progress.mAt(kGcSpotPositionsFrom + kGcSpotPositionsShare * float(k) / float(spots));
  }
  const int conflicts = m_conflicts->mSize();
  for (int k = 0; k < conflicts; ++k) {
    m_conflicts->mAt(k)->mUpdatePositions();
    if (k % kConsensusConflictGaugeEvery == 0)
      progress.mAt(kGcConflictPositionsFrom + kGcConflictPositionsShare * float(k) / float(conflicts));
  }
}

int GroupConsensus::mMergePass() {
  if (!m_consensusSpots) return 0;
  mRefreshLists();
  return m_consensusSpots->mMergePass();
}

int GroupConsensus::mMatchToMaster() {
  if (!m_consensusSpots) return 0;
  mRefreshLists();
  const int made = m_consensusSpots->mMatchToMaster();
  // The experiment counts as changed only when a match was really written.
  if (made > 0 && m_experiment) m_experiment->mSetChanged(true, false);
  return made;
}

void GroupConsensus::mSortConsensusSpots(int direction) {
  if (!m_consensusSpots) return;
  // The means are taken afresh before each sort, so quantities that changed since the last one are
  // respected.
  for (int k = 0; k < m_consensusSpots->mSize(); ++k) m_consensusSpots->mAt(k)->mComputeMeanQuantity();
  m_consensusSpots->mSort(direction);
}

// Place p - 1 counts the sets present in p gels: presences 3, 2, 3 in a group of three give 0, 1,
// 2. Sets without spots are left out, and the counts start from 0 so that the method can be
// repeated.
void GroupConsensus::mBuildHistogram() {
  if (!m_consensusSpots) return;
  std::vector<int>& h = m_consensusSpots->mHistogram();
  std::fill(h.begin(), h.end(), 0);
  for (int k = 0; k < m_consensusSpots->mSize(); ++k) {
    const int p = m_consensusSpots->mAt(k)->mGetPresence(true);
    if (p >= 1 && std::size_t(p) <= h.size()) ++h[std::size_t(p - 1)];
  }
}

// The sets and conflicts go first, while the gels and tables they refer to are still there. The
// experiment pointer and the label setting are kept.
void GroupConsensus::mClear() {
  m_consensusSpots.reset();
  m_conflicts.reset();
  m_mappers.clear();
  m_pairLists.clear();
  m_masterLists.clear();
  m_name.clear();
  m_spots.clear();
  m_members.clear();
}

// Asks the experiment itself and not the stored table, so it needs no mRefreshLists. A pair counts
// as matched when its list exists, even if the list holds no matches.
bool GroupConsensus::mAllPairsMatched() {
  const int n = mGelCount();
  if (!m_experiment) return false;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (!m_experiment->mGetMatchList(mGel(i), mGel(j))) return false;
  return true;
}

std::string GroupConsensus::mMatchSettingsDescription() {
  if (mGelCount() < kConsensusFewestGels || !mAllPairsMatched()) return {};
  // The first pair speaks for the group, as mMatchGroup writes the same settings name into each
  // list it matches.
  SpotMatchList* list = m_experiment->mGetMatchList(mGel(0), mGel(1));
  return list ? list->mGetMatchSettingsName() : "";
}

bool GroupConsensus::mHasResults() {
  return (m_consensusSpots && m_consensusSpots->mSize() > 0) || (m_conflicts && m_conflicts->mSize() > 0);
}

// Gels are compared by address, and a null pointer is never found.
int GroupConsensus::mMemberIndexOf(const GelSpots* spots) const {
  for (int i = 0; i < mGelCount(); ++i)
    if (spots && m_spots[std::size_t(i)] == spots) return i;
  return -1;
}

ConsensusConflict* GroupConsensus::mGetConflict(int k) const { return m_conflicts ? m_conflicts->mAt(k) : nullptr; }

ConsensusSpot* GroupConsensus::mGetConsensusSpot(int k) const {
  return m_consensusSpots ? m_consensusSpots->mAt(k) : nullptr;
}

ConsensusSpot* GroupConsensus::mFindConsensusSpot(int i, int spot) const {
  return m_consensusSpots ? m_consensusSpots->mFind(i, spot) : nullptr;
}

ConsensusConflict* GroupConsensus::mFindConflict(int i, int spot) const {
  return m_conflicts ? m_conflicts->mFind(i, spot) : nullptr;
}

ConsensusSpot* GroupConsensus::mGetConsensusSpotByCount(int k, int c) const {
  return m_consensusSpots ? m_consensusSpots->mByPresence(k, c) : nullptr;
}

int GroupConsensus::mIndexOfConsensusSpot(const ConsensusSpot* spot) const {
  return m_consensusSpots ? m_consensusSpots->mIndexAmongPresence(spot) : -1;
}

int GroupConsensus::mIndexOfConflict(const ConsensusConflict* conflict) const {
  return m_conflicts ? m_conflicts->mIndexOf(conflict) : -1;
}

// For k inside the group this is the number of sets present in k + 1 gels, as of the last
// mBuildHistogram. Any other k gives the number of conflicts, so a table can show them as one more
// row.
int GroupConsensus::mCountWithPresence(int k) const {
  if (k >= 0 && k < mGelCount()) return m_consensusSpots ? m_consensusSpots->mHistogram()[std::size_t(k)] : 0;
  return mGetConflictCount();
}

int GroupConsensus::mGetConsensusSpotCount() const { return m_consensusSpots ? m_consensusSpots->mSize() : 0; }

int GroupConsensus::mGetConflictCount() const { return m_conflicts ? m_conflicts->mSize() : 0; }

// A master spot is its own answer. Other gels are looked up among all members of the experiment,
// not just those of this group.
int GroupConsensus::mMasterSpotOf(const GelSpots* spots, int spot) const {
  if (spot == -1 || !m_experiment) return -1;
  if (spots && spots == mMasterSpots()) return spot;
  const int member = m_experiment->mFindMemberBySpots(spots);
  return member >= 1 ? m_experiment->mMasterSpotOfMemberSpot(member, spot) : -1;
}

// Goes through the gels in order and takes the first valid match of the master spot that lies in a
// set or a conflict. At most one of the two results is set, and either pointer may be null when
// the caller does not need it.
bool GroupConsensus::mFindByMasterSpot(int masterSpot, ConsensusSpot** spot, ConsensusConflict** conflict) const {
  if (spot) *spot = nullptr;
  if (conflict) *conflict = nullptr;
  if (!m_experiment || masterSpot < 0) return false;
  for (int i = 0; i < mGelCount(); ++i) {
    SpotMatchList* list = m_experiment->mGetMasterMatchList(mMember(i));
    if (!list) continue;
    const int s = list->mGetMatch(masterSpot);
    if (!gc_valid(mGel(i), s)) continue;
    if (ConsensusSpot* found = mFindConsensusSpot(i, s)) {
      if (spot) *spot = found;
      return true;
    }
    if (ConsensusConflict* found = mFindConflict(i, s)) {
      if (conflict) *conflict = found;
      return true;
    }
  }
  return false;
}

bool GroupConsensus::mFindBySpot(const GelSpots* spots, int index, ConsensusSpot** spot,
                                 ConsensusConflict** conflict) const {
  if (spot) *spot = nullptr;
  if (conflict) *conflict = nullptr;
  if (!spots || !m_experiment) return false;
  if (spots == mMasterSpots()) return mFindByMasterSpot(index, spot, conflict);
  const int i = mMemberIndexOf(spots);
  if (i < 0) return false;
  if (ConsensusSpot* found = mFindConsensusSpot(i, index)) {
    if (spot) *spot = found;
    return true;
  }
  if (ConsensusConflict* found = index >= 0 ? mFindConflict(i, index) : nullptr) {
    if (conflict) *conflict = found;
    return true;
  }
  // A spot that is in no set or conflict itself, such as an invalid one, can still lead to one:
  // its master spot may be matched to a listed spot in another gel.
  SpotMatchList* list = m_experiment->mGetMasterMatchList(mMember(i));
  const int a = list ? list->mGetReverseMatch(index) : -1;
  return a != -1 && mFindByMasterSpot(a, spot, conflict);
}

// Without a window or its graphics nothing happens. The centre is set before the redraw, and the
// other views of the group are then brought into line with this window.
void GroupConsensus::mCentreOnSpot(GelSpots* spots, int spot, const Crdscale& scale) {
  if (!spots || !spots->item) return;
  Gvrwin* window = spots->item->mFindWindow(true);
  if (!window || !window->gc) return;
  const CRealPoint at = spots->mGetSpotPosition(spot);
  vgi_set_scale_center(window->gc, scale, {at.m_x, at.m_y}, 0);
  skel_redraw_all(window);
  panel_sync_group_view(window, 0, 0, 0);
}

void GroupConsensus::mDrawCircle(vgc* g, float x, float y) {
  if (!g) return;
  const vgc_color before = vgi_set_color(g, kGcCircleColour);
  // The radius is converted from pixels to world units: at 0.5 units per pixel, 6.5 pixels become
  // 3.25. The former colour is put back so that the caller's drawing is not affected.
  vgi_world_circle(g, x, y, kGcCircleRadiusPixels * view_pixel_size(g).x);
  vgi_restore_color(g, before);
}

// A spot that is not valid gets a plain circle without a label. A valid one gets a cross whose
// colour tells whether it has a master spot, and a label when labels are on.
void GroupConsensus::mDrawSpotMarker(vgc* g, GelSpots* spots, int spot) {
  if (!g || !gc_in_spots(spots, spot)) return;
  const float x = spots->xcrd[spot], y = spots->ycrd[spot];
  if (!gc_valid(spots, spot)) {
    mDrawCircle(g, x, y);
    return;
  }
  const bool matched = mMasterSpotOf(spots, spot) != -1;
  const vgc_color before = vgi_set_color(g, matched ? kGcMasterColour : kGcNoMasterColour);
  vgi_world_line(g, x - kGcMarkerHalfSize, y - kGcMarkerHalfSize, x + kGcMarkerHalfSize, y + kGcMarkerHalfSize);
  vgi_world_line(g, x - kGcMarkerHalfSize, y + kGcMarkerHalfSize, x + kGcMarkerHalfSize, y - kGcMarkerHalfSize);
  vgi_restore_color(g, before);
  if (m_showLabels) mDrawSspLabel(g, spots, spot);
}

// The text comes from the master spot but is drawn at the member's spot, so matched spots carry
// the same label in every gel. Without a master spot no label is drawn.
void GroupConsensus::mDrawSspLabel(vgc* g, GelSpots* spots, int spot) {
  GelSpots* master = mMasterSpots();
  const int a = mMasterSpotOf(spots, spot);
  if (!g || !master || !gc_in_spots(master, a) || !master->sspnum) return;
  CGspSymbolFormat symbol;
  symbol.m_symbol = kGcLabelSymbol;
  symbol.m_style = kGcLabelStyle;
  symbol.m_color = kGcLabelColour;
  const std::string text = master->mGetSspText(a);
  gsp_draw_spot_text(g, spots, spot, symbol, CGspTextFormat(), text.c_str());
}

// ===========================================================================

std::unique_ptr<GroupConsensus> group_consensus_for_members(MatchSet* experiment, const std::vector<int>& members,
                                                            const std::string& name) {
  // A group that mSetup refuses is reported in an alert and given back as null, so callers must
  // test the result. Only CTLException is handled here; other exceptions pass through.
  auto consensus = std::make_unique<GroupConsensus>();
  try {
    consensus->mSetup(experiment, members, name);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, e.text(), nullptr, nullptr);
    return nullptr;
  }
  return consensus;
}
