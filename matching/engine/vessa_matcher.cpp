/*
 * Runs the matching of two spot sets and keeps the result for the caller. Loading turns the
 * caller's spots into engine points whose ids are list positions, and the caller's own ids are
 * translated on the way in and out. A run seeds pairs from local patterns and then extends them in
 * cycles; warp repair is a separate call. Pairs and retained engines point into the sets, so
 * loading either side drops them. Several settings live in the record behind vessa_tuning(),
 * outside this object. The logged runs retain their engine so that its cells, skeleton and
 * candidates can be read afterwards.
 */
#include "matching/engine/vessa_matcher.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "matching/engine/engine_tuning.h"

namespace {

// The debug level of the matching test tool.
constexpr int32_t kVmInspectionDebug = 3;
// Window modes for overlap on and off.
constexpr int32_t kVmOverlapMode = kVessaWindowWhole;
constexpr int32_t kVmNoOverlapMode = kVessaWindowProportional;
// Preciseness d = 100 - s gives stiffness 35 - trunc(d / 4), length
// tolerance 1.1 + 0.003 d and slope tolerance 0.1 + 0.002 d.
constexpr int32_t kVmStiffnessTop = 35;
constexpr double kVmStiffnessFall = 0.25;
constexpr double kVmLengthBase = 1.1;
constexpr double kVmLengthGrowth = 0.003;
constexpr double kVmSlopeBase = 0.1;
constexpr double kVmSlopeGrowth = 0.002;
constexpr double kVmPercent = 0.01;
// Mapping needs this many pairs.
constexpr int32_t kVmMinMapPairs = 4;
// Extension runs need this many pairs.
constexpr int32_t kVmMinExtendPairs = 2;
// Each extension cycle reports a third of the remaining progress.
constexpr double kVmCycleShare = 1.0 / 3.0;
constexpr double kVmDone = 1.0;

constexpr const char* kVmLogFile = "vessa.txt";

}  // namespace

VessaMatcher::VessaMatcher() { resultPairs.mSetMarkMatched(); }

VessaMatcher::VessaMatcher(VessaInspection) : VessaMatcher() {
  vessa_tuning().vessa_debug_level = kVmInspectionDebug;
}

// The retained engines were given pointers to the sets, so they are released while those still
// exist.
VessaMatcher::~VessaMatcher() {
  retainedGlobal.reset();
  retainedExtender.reset();
  resultPairs.mClear();
}

void VessaMatcher::mSetMatchOverlap(bool on) {
  params.overlap = on;
  vessa_tuning().vessa_window_mode = on ? kVmOverlapMode : kVmNoOverlapMode;
}

// A value out of range is ignored. With s = 80, d is 20, which gives stiffness 35 - 5 = 30, length
// tolerance 1.16 and slope tolerance 0.14.
void VessaMatcher::mSetPreciseness(int32_t s) {
  if (s < 0 || s > kVessaPercentMax) return;
  params.preciseness = s;
  const int32_t d = kVessaPercentMax - s;
  VessaTuning& t = vessa_tuning();
  t.vessa_similarity_stiffness = kVmStiffnessTop - static_cast<int32_t>(d * kVmStiffnessFall);
  t.vessa_length_tolerance = d * kVmLengthGrowth + kVmLengthBase;
  t.vessa_slope_tolerance = d * kVmSlopeGrowth + kVmSlopeBase;
}

void VessaMatcher::mSetExtendLibertyFactor(int32_t f) {
  if (f < 0 || f > kVessaPercentMax) return;
  params.liberty = f;
  vessa_tuning().vessa_liberty_fraction = f * kVmPercent;
}

void VessaMatcher::sSetRestrictedExtension(bool on) { vessa_tuning().vessa_forced_pairs = on; }

void VessaMatcher::recreateResultMeshes() {
  const int32_t capacity = std::min(masterCount, memberCount);
  if (capacity > 0) resultPairs.mCreateMeshes(master.runningBox, member.runningBox, capacity);
}

// Replaces one side and drops whatever refers to the old points, the fixed pairs included. Fixed
// pairs must therefore be added after both sides are loaded.
void VessaMatcher::loadSide(bool masterSide, const std::vector<VessaSpotPoint>& spots) {
  fixedPairs.mClear();
  resultPairs.mClear();
  // The retained engines point into the points about to go.
  retainedGlobal.reset();
  retainedExtender.reset();
  SpotPointSet& set = masterSide ? master : member;
  std::vector<int32_t>& ids = masterSide ? masterIds : memberIds;
  int32_t& count = masterSide ? masterCount : memberCount;
  std::vector<SpotXYH> points;
  points.reserve(spots.size());
  ids.clear();
  for (const VessaSpotPoint& s : spots) {
    // ids and points grow in step, so ids[i] is the caller's id of the point with id i. indexOf
    // and callerId rest on this.
    ids.push_back(s.id);
    points.push_back({s.x, s.y, s.height});
  }
  count = static_cast<int32_t>(ids.size());
  set.mLoad(points);
  if (count == 0) return;
  resultPairs.mClear();
  const int32_t other = masterSide ? memberCount : masterCount;
  // While the other side is empty, this side's count alone sets the capacity: 500 masters give
  // 500, and loading 300 members next brings it to 300.
  const int32_t capacity = other > 0 ? std::min(masterCount, memberCount) : count;
  if (capacity > 0) resultPairs.mCreateMeshes(master.runningBox, member.runningBox, capacity);
}

void VessaMatcher::mSetMasterSpots(const std::vector<VessaSpotPoint>& spots) { loadSide(true, spots); }
void VessaMatcher::mSetMemberSpots(const std::vector<VessaSpotPoint>& spots) { loadSide(false, spots); }

// Finds the first spot with this id, so a later spot with a repeated id cannot be addressed
// through it.
int32_t VessaMatcher::indexOf(bool masterSide, int32_t id) const {
  const std::vector<int32_t>& ids = masterSide ? masterIds : memberIds;
  auto it = std::find(ids.begin(), ids.end(), id);
  return it == ids.end() ? -1 : static_cast<int32_t>(it - ids.begin());
}

// A negative id is no list position and is passed through unchanged. A null point or an id past
// the list gives -1.
int32_t VessaMatcher::callerId(bool masterSide, const GM_Point* p) const {
  if (!p) return -1;
  if (p->id < 0) return p->id;
  const std::vector<int32_t>& ids = masterSide ? masterIds : memberIds;
  return static_cast<size_t>(p->id) < ids.size() ? ids[static_cast<size_t>(p->id)] : -1;
}

void VessaMatcher::mAddFixedPair(int32_t masterId, int32_t memberId) {
  const int32_t a = indexOf(true, masterId), b = indexOf(false, memberId);
  // Ids that were not loaded give no pair.
  if (a < 0 || b < 0) return;
  fixedPairs.mAdd({&master.points[static_cast<size_t>(a)], &member.points[static_cast<size_t>(b)]});
}

void VessaMatcher::mResetMatches() {
  resultPairs.mClear();
  recreateResultMeshes();
}

// Returns the pair count in either case, so an unknown id shows as an unchanged count.
int32_t VessaMatcher::mAddMatchPair(int32_t masterId, int32_t memberId) {
  const int32_t a = indexOf(true, masterId), b = indexOf(false, memberId);
  if (a >= 0 && b >= 0) {
    resultPairs.mAdd({&master.points[static_cast<size_t>(a)], &member.points[static_cast<size_t>(b)]});
    if (resultPairs.masterMesh) resultPairs.mInsertPending(master.points);
  }
  return resultPairs.mSize();
}

void VessaMatcher::mTruncateMatches(int32_t n) {
  if (resultPairs.mSize() < n) return;
  while (resultPairs.mSize() > n) resultPairs.mPopBack();
  resultPairs.masterInserted = -1;
  if (resultPairs.masterMesh) resultPairs.mInsertPending(master.points);
}

int32_t VessaMatcher::mGetMatchMasterId(int32_t i) const {
  return i >= 0 && i < resultPairs.mSize() ? callerId(true, resultPairs[i].master) : -1;
}

int32_t VessaMatcher::mGetMatchMemberId(int32_t i) const {
  return i >= 0 && i < resultPairs.mSize() ? callerId(false, resultPairs[i].member) : -1;
}

void VessaMatcher::buildAtlas(GlobalPatternMatcher& matcher, VessaProgress progress) {
  matcher.mLocalMatching(progress);
  matcher.mConsistency();
  // Pairs from an earlier run or added by hand are discarded only here, just before mFirstMatch
  // fills the list anew.
  if (resultPairs.mSize() >= 1) {
    resultPairs.mClear();
    recreateResultMeshes();
  }
  matcher.mFirstMatch(resultPairs);
}

int32_t VessaMatcher::mRunPrimary(VessaProgress progress) {
  GlobalPatternMatcher matcher(&master, &member, &fixedPairs, &params);
  matcher.mGeneratePatterns();
  // Without any cell pattern the run stops before buildAtlas, so the earlier pairs and
  // progressStart stay as they were.
  if (matcher.cells.empty()) return 0;
  buildAtlas(matcher, progress);
  params.progressStart = kVessaExtensionProgress;
  return resultPairs.mSize();
}

// Repeats the extension until a cycle adds no pair. If extensionRetry is set, it then switches to
// the alternative similarity and continues until that adds none either. The switch stays on after
// the return and is reset by the next run that has enough pairs. Returns the number of pairs
// gained.
int32_t VessaMatcher::mRunExtension(VessaProgress progress) {
  if (resultPairs.mSize() < kVmMinExtendPairs) return 0;
  const int32_t start = resultPairs.mSize();
  float f = params.progressStart;
  VessaTuning& t = vessa_tuning();
  t.vessa_alt_similarity = false;
  for (;;) {
    const int32_t before = resultPairs.mSize();
    {
      MatchExtender extender(&master, &member);
      extender.mRun(resultPairs);
    }
    if (progress) {
      // From 0.4 the reports go to 0.6 and then to about 0.733, closing in on 1; mRun reports the
      // final 1 itself.
      f = static_cast<float>(f + (1 - f) * kVmCycleShare);
      progress(f);
    }
    if (resultPairs.mSize() > before) continue;
    if (params.extensionRetry && !t.vessa_alt_similarity) {
      t.vessa_alt_similarity = true;
      continue;
    }
    break;
  }
  return resultPairs.mSize() - start;
}

// Has warp_repair judge and correct the result, and returns the change in pair count. An
// inconsistent result is dropped entirely, which gives minus the former count. A return of 0 can
// mean no change or an exchange of equally many pairs; warpJudgement holds the verdict.
int32_t VessaMatcher::mRunWarpRepair() {
  warpJudgement = WarpJudgement();
  const int32_t before = resultPairs.mSize();
  if (before == 0) return 0;
  auto positions = [](const SpotPointSet& set) {
    std::vector<WarpPoint> out;
    out.reserve(set.points.size());
    for (const GM_Point& p : set.points) out.push_back({p.x, p.y});
    return out;
  };
  // A result pair counts as fixed when its master occurs in a fixed pair, whichever member it is
  // paired with now.
  std::vector<bool> fixedMaster(master.points.size(), false);
  for (const MatchPair& f : fixedPairs.pairs)
    if (f.master && f.master->id >= 0) fixedMaster[static_cast<size_t>(f.master->id)] = true;
  std::vector<WarpPair> pairs;
  std::vector<bool> fixed;
  for (const MatchPair& p : resultPairs.pairs) {
    // Point ids are positions in the points vectors, so pairs can be passed as plain indices and
    // turned back into pointers below.
    pairs.push_back({p.master->id, p.member->id});
    fixed.push_back(fixedMaster[static_cast<size_t>(p.master->id)]);
  }
  const WarpRepairResult repaired = warp_repair(positions(master), positions(member), pairs, fixed);
  warpJudgement = repaired.judgement;
  if (warpJudgement.judged && !warpJudgement.consistent) {
    mResetMatches();
    return -before;
  }
  if (repaired.pairs == pairs) return 0;
  mResetMatches();
  for (const WarpPair& p : repaired.pairs)
    resultPairs.mAdd({&master.points[static_cast<size_t>(p.first)], &member.points[static_cast<size_t>(p.second)]});
  if (resultPairs.masterMesh) resultPairs.mInsertPending(master.points);
  return resultPairs.mSize() - before;
}

// With both lists empty it returns without a progress call. Warp repair is not part of the run, so
// a caller who wants it calls mRunWarpRepair afterwards.
void VessaMatcher::mRun(VessaProgress progress) {
  if (masterCount == 0 && memberCount == 0) return;
  mRunPrimary(progress);
  mRunExtension(progress);
  if (progress) progress(kVmDone);
}

// Interpolates the position from pairs that PairTriangle picks for the query point. Too few pairs
// or a missing mesh give 0, 0, which a real mapping could also yield, so check the pair count
// first.
std::pair<float, float> VessaMatcher::mMapToMember(float x, float y) {
  if (resultPairs.mSize() < kVmMinMapPairs || !resultPairs.masterMesh) return {0.f, 0.f};
  GM_Point query(x, y, 0, 0);
  // Pairs still pending go into the mesh first, so that the search for the triangle works on the
  // current list.
  resultPairs.mInsertPending(master.points);
  resultPairs.mSetFrameBox(master.runningBox);
  resultPairs.mComputeFramePoints();
  PairTriangle triangle(&query);
  triangle.mFindPairs(resultPairs);
  triangle.mInterpolate();
  return {static_cast<float>(triangle.mapped.x), static_cast<float>(triangle.mapped.y)};
}

// Takes the same steps as mMapToMember with the member points inserted. The reverse switch has to
// be on before the first pair list call that depends on it.
std::pair<float, float> VessaMatcher::mMapToMaster(float x, float y) {
  if (resultPairs.mSize() < kVmMinMapPairs || !resultPairs.memberMesh) return {0.f, 0.f};
  // The pair list works on its member side until the mapping is over, also
  // when it throws.
  struct Reverse {
    Reverse() { vessa_tuning().vessa_map_reverse = true; }
    ~Reverse() { vessa_tuning().vessa_map_reverse = false; }
  } reverse;
  GM_Point query(x, y, 0, 0);
  resultPairs.mInsertPending(member.points);
  resultPairs.mSetFrameBox(master.runningBox);
  resultPairs.mComputeFramePoints();
  PairTriangle triangle(&query);
  triangle.mFindPairs(resultPairs);
  triangle.mInterpolate();
  return {static_cast<float>(triangle.mapped.x), static_cast<float>(triangle.mapped.y)};
}

void VessaMatcher::mRunPrimaryLogged() {
  retainedGlobal.reset();
  std::ofstream log(vessa_debug_path(kVmLogFile), std::ios::trunc);
  retainedGlobal = std::make_unique<GlobalPatternMatcher>(&master, &member, &fixedPairs, &params, &log);
  retainedGlobal->mGeneratePatterns();
  if (!retainedGlobal->cells.empty()) buildAtlas(*retainedGlobal, nullptr);
  // The stream ends with this function while the engine lives on, so the engine must not keep the
  // pointer.
  retainedGlobal->log = nullptr;
}

// Makes a single extension pass, without the cycles of mRunExtension. It truncates the same log
// file as mRunPrimaryLogged, so read that log before calling this.
void VessaMatcher::mRunExtensionLogged() {
  retainedExtender.reset();
  std::ofstream log(vessa_debug_path(kVmLogFile), std::ios::trunc);
  retainedExtender = std::make_unique<MatchExtender>(&master, &member, &log);
  retainedExtender->mRun(resultPairs);
  retainedExtender->log = nullptr;
  // The candidate table holds its own pointer to the stream, which has to be cleared as well.
  retainedExtender->candidates.log = nullptr;
}

// Gives 0 until mRunPrimaryLogged has run, and again after a new load. mGetCellMatchingCount
// relies on this as its null check.
int32_t VessaMatcher::mGetCellPatternCount() const {
  return retainedGlobal ? static_cast<int32_t>(retainedGlobal->cells.size()) : 0;
}

int32_t VessaMatcher::mGetCellMatchingCount(int32_t cell) const {
  if (cell < 0 || cell >= mGetCellPatternCount()) return 0;
  return static_cast<int32_t>(retainedGlobal->cells[static_cast<size_t>(cell)]->matchings.size());
}

// Pattern points without a member are skipped, so the list can be shorter than that of
// mGetCellPatternMasterIds and need not line up with it.
std::vector<int32_t> VessaMatcher::mGetCellMatchingMemberIds(int32_t cell, int32_t matching) const {
  std::vector<int32_t> out;
  if (matching < 0 || matching >= mGetCellMatchingCount(cell)) return out;
  const CellPattern& c = *retainedGlobal->cells[static_cast<size_t>(cell)];
  const LocalMatching& m = c.matchings[static_cast<size_t>(matching)];
  for (size_t j = 0; j < c.pattern.points.size() && j < m.memberIndex.size(); ++j)
    if (m.memberIndex[j] >= 0 && static_cast<size_t>(m.memberIndex[j]) < memberIds.size())
      out.push_back(memberIds[static_cast<size_t>(m.memberIndex[j])]);
  return out;
}

std::vector<int32_t> VessaMatcher::mGetCellPatternMasterIds(int32_t cell) const {
  std::vector<int32_t> out;
  if (cell < 0 || cell >= mGetCellPatternCount()) return out;
  for (const GM_Point* p : retainedGlobal->cells[static_cast<size_t>(cell)]->pattern.points) out.push_back(callerId(true, p));
  return out;
}

FrameBox VessaMatcher::mGetCellBox(int32_t cell) const {
  if (!retainedGlobal || cell < 0 || cell >= static_cast<int32_t>(retainedGlobal->cellBoxes.size())) return {};
  return retainedGlobal->cellBoxes[static_cast<size_t>(cell)];
}

// The rank is the position in the view's present order, which is by height after loading. Returns
// the engine's index first, then the caller's id.
std::pair<int32_t, int32_t> VessaMatcher::mGetMasterRanked(int32_t i) const {
  if (i < 0 || i >= mGetMasterPointCount()) return {-1, -1};
  const GM_Point* p = master.view[static_cast<size_t>(i)];
  return {p->id, callerId(true, p)};
}

std::pair<int32_t, int32_t> VessaMatcher::mGetMemberRanked(int32_t i) const {
  if (i < 0 || i >= mGetMemberPointCount()) return {-1, -1};
  const GM_Point* p = member.view[static_cast<size_t>(i)];
  return {p->id, callerId(false, p)};
}

std::pair<int32_t, int32_t> VessaMatcher::mGetMasterRankedLevel(int32_t i) const {
  if (i < 0 || i >= mGetMasterPointCount()) return {-1, -1};
  const GM_Point* p = master.view[static_cast<size_t>(i)];
  return {callerId(true, p), p->level};
}

std::pair<int32_t, int32_t> VessaMatcher::mGetMemberRankedLevel(int32_t i) const {
  if (i < 0 || i >= mGetMemberPointCount()) return {-1, -1};
  const GM_Point* p = member.view[static_cast<size_t>(i)];
  return {callerId(false, p), p->level};
}

GM_Point_2 VessaMatcher::mGetMasterEnclosingVertex(int32_t id) const {
  const GM_Point* p = master.mesh ? master.mesh->mSuperVertex(id) : nullptr;
  return p ? GM_Point_2{p->x, p->y} : GM_Point_2{};
}

GM_Point_2 VessaMatcher::mGetMemberEnclosingVertex(int32_t id) const {
  const GM_Point* p = member.mesh ? member.mesh->mSuperVertex(id) : nullptr;
  return p ? GM_Point_2{p->x, p->y} : GM_Point_2{};
}

int32_t VessaMatcher::mGetSkeletonCount() const { return retainedExtender ? retainedExtender->mSkeletonCount() : 0; }

// A row out of range gives 0, which may also be a real id, so keep row below mGetSkeletonCount().
int32_t VessaMatcher::mGetSkeletonMasterId(int32_t row) const {
  if (row < 0 || row >= mGetSkeletonCount()) return 0;
  return callerId(true, retainedExtender->skeleton[static_cast<size_t>(row)].query);
}

// Rows are found by engine index, so the caller's id is translated first. On false, ids is left
// unwritten.
bool VessaMatcher::mGetSkeletonMasterTriangle(int32_t masterId, int32_t ids[3]) const {
  const int32_t index = indexOf(true, masterId);
  if (index < 0 || !retainedExtender) return false;
  const PairTriangle* row = retainedExtender->mFindSkeletonRow(index);
  if (!row) return false;
  for (int k = 0; k < 3; ++k) ids[k] = callerId(true, row->pairs[k].master);
  return true;
}

bool VessaMatcher::mGetSkeletonMemberTriangle(int32_t masterId, int32_t ids[3], GM_Point_2* predicted) const {
  const int32_t index = indexOf(true, masterId);
  if (index < 0 || !retainedExtender) return false;
  const PairTriangle* row = retainedExtender->mFindSkeletonRow(index);
  if (!row) return false;
  for (int k = 0; k < 3; ++k) ids[k] = callerId(false, row->pairs[k].member);
  if (predicted) *predicted = row->mapped;
  return true;
}

// Appends to the three vectors without clearing them. If they start out empty, entry i of each
// belongs to the same candidate.
bool VessaMatcher::mGetCandidates(int32_t masterId, std::vector<int32_t>& ids, std::vector<double>& scores,
                                  std::vector<double>& supports) const {
  const int32_t index = indexOf(true, masterId);
  if (index < 0 || !retainedExtender) return false;
  const CandidateRow* row = retainedExtender->candidates.mFindRow(index);
  if (!row) return false;
  for (const Candidate& c : row->candidates) {
    ids.push_back(callerId(false, c.point));
    scores.push_back(c.score);
    supports.push_back(c.support);
  }
  return true;
}
