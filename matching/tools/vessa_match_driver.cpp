/*
 * Pairs the spots of a master gel with those of member gels on one engine and writes the pairs
 * into the spot match list. A member passes through loading, settings, the primary run, a
 * distortion check, a repair, storing and then an extension stage. The engine's pair list is
 * ordered: the first m_primaryPairCount entries are primary pairs, later ones extension pairs, and
 * two validity flags tell whether each part may be reused. Progress and cancelling go through one
 * module-wide state, and a cancel travels as an exception up to the guarded run. The extension
 * stage does nothing unless a primary result is valid.
 */
#include "matching/tools/vessa_match_driver.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "matching/engine/member_orientation.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/matching_command_services.h"
#include "matching/neighbour_matcher.h"
#include "matching/spot_match_list.h"
#include "matching/tools/local_distortion.h"
#include "matching/tools/member_warper.h"
#include "matching/tools/vessa_spot_points.h"
#include "panels/progress_panel.h"
#include "window/services/command_services.h"

namespace {

// The name comes from the progress state, so a VmdMemberScope must be open for the panel to name a
// gel.
constexpr const char* kVmdMatchingGel = "Matching gel %s";
constexpr const char* kVmdExtendingGel = "Extending match of gel %s";
constexpr const char* kVmdMatchAll = "Match All Gels";
constexpr const char* kVmdUpdateAll = "Update Matching For All Gels";
constexpr const char* kVmdCancel = "Cancel";
constexpr const char* kVmdNoMemory = "Not enough memory.";
constexpr const char* kVmdNoMemoryDetail = "Please close other appliations.";
// Ends in a line break because the member's image name is appended to it.
constexpr const char* kVmdUnableToWarp = "Unable to warp member\n";
constexpr const char* kVmdUnwarpedDetail = "Using unwarped data for matching";
constexpr const char* kVmdNotMatched = "Gel %s was not matched.";
constexpr const char* kVmdMasterName = "the master";
// Both landmark texts take exactly one number, so the same call can format either.
constexpr const char* kVmdOneLandmark =
    "%d landmark was converted into manual match,\nbecause it isn't consistent with the distortion model.";
constexpr const char* kVmdLandmarks =
    "%d landmarks were converted into manual matches,\nbecause they are not consistent with the distortion model.";
// The classic extension: three calls of the neighbour-list matcher, each
// with its own passes and change threshold.
constexpr int kVmdClassicCalls = 3;
constexpr int kVmdDefaultArgument = -1;
// Mapping needs this many engine pairs.
constexpr int32_t kVmdMinMapPairs = 4;
// Gels with fewer valid spots than this are not matched.
constexpr int kVmdMinValidSpots = 2;

// The progress of the one matching that runs: the engine reports through a
// plain function, so the panel it moves is the module's.
struct VmdProgress {
  // The panel of the current gel pair, when it shows one.
  CProgressIndicator* pair = nullptr;
  // The panel of a run over all members, and the share of its gauge the
  // current member fills.
  CProgressIndicator* all = nullptr;
  // Both are fractions of the whole gauge. For member 2 of 4 they are 0.25 and 0.25.
  float allFrom = 0;
  float allShare = 0;
  // A Cancel press seen during the current member.
  bool cancelled = false;
  // The window the progress and the alerts of the current member centre on,
  // and the member's name.
  Gvrwin* window = nullptr;
  std::string name;

  void reset() { *this = VmdProgress(); }
};

// One instance serves the whole process and is used without a lock, so two matchings must not run
// at the same time.
VmdProgress& vmd_progress() {
  static VmdProgress state;
  return state;
}

// The pair panel takes the fraction as it is; the panel over all members gets it scaled into the
// member's share. Halfway through member 2 of 4 that is 0.25 + 0.25 * 0.5 = 0.375.
void vmd_report(double fraction) {
  VmdProgress& s = vmd_progress();
  bool stop = false;
  if (s.pair) stop = s.pair->mSetFraction(static_cast<float>(fraction));
  else if (s.all) stop = s.all->mSetFraction(s.allFrom + s.allShare * static_cast<float>(fraction));
  if (stop) {
    s.cancelled = true;
    // The callback returns nothing, so the exception is what carries the cancel out through the
    // engine to vmd_guarded.
    throw CTLCanceledException();
  }
}

// The engine's callback while some panel shows, else none.
VessaProgress vmd_callback() {
  const VmdProgress& s = vmd_progress();
  // The condition reads as (pair or all). Without a panel there is no button to press, so the
  // engine runs without a callback.
  return s.pair || s.all ? &vmd_report : nullptr;
}

// The caller owns the open panel and has to close it; both panel classes do that in their
// destructors.
std::unique_ptr<CProgressIndicator> vmd_panel(const std::string& text, const PlacementDesc* placement) {
  auto panel = std::make_unique<CProgressIndicator>(true);
  panel->mSetText(text.c_str());
  panel->mAddButton(kVmdCancel);
  panel->mOpen(placement, false);
  return panel;
}

// The panel of one gel pair, shown for its lifetime (a current one goes).
class VmdPairPanel {
 public:
  // When not shown, panel_ stays empty and the destructor then leaves the shared state alone.
  VmdPairPanel(bool show, const char* format) {
    VmdProgress& s = vmd_progress();
    if (!show) return;
    // Cleared before the new panel is built, so a failure on the way leaves no pointer to an
    // earlier one.
    s.pair = nullptr;
    char text[512];
    std::snprintf(text, sizeof text, format, s.name.c_str());
    PlacementDesc placement{};
    placement.mCentreOn(s.window);
    panel_ = vmd_panel(text, &placement);
    s.pair = panel_.get();
  }
  VmdPairPanel(const VmdPairPanel&) = delete;
  VmdPairPanel& operator=(const VmdPairPanel&) = delete;
  ~VmdPairPanel() {
    if (!panel_) return;
    // The shared pointer goes first, so no progress report can reach a panel that is closing.
    vmd_progress().pair = nullptr;
    panel_->mClose();
  }

 private:
  std::unique_ptr<CProgressIndicator> panel_;
};

// The member a run is about, for the panels and alerts, until it ends.
class VmdMemberScope {
 public:
  // The old window and name are saved before the body overwrites them. Scopes therefore nest:
  // mRunForMember opens one, mMatchMember another inside it, and the inner one's end restores the
  // outer values.
  VmdMemberScope(MatchSet* experiment, int member) : saved_window_(vmd_progress().window), saved_name_(vmd_progress().name) {
    VmdProgress& s = vmd_progress();
    s.window = experiment->mGetMemberSubwindow(member);
    Wsitem* item = experiment->mGetMemberGspItem(member);
    s.name = item ? item->mDisplayName() : experiment->mGetMemberName(member);
  }
  VmdMemberScope(const VmdMemberScope&) = delete;
  VmdMemberScope& operator=(const VmdMemberScope&) = delete;
  ~VmdMemberScope() {
    vmd_progress().window = saved_window_;
    vmd_progress().name = saved_name_;
  }

 private:
  Gvrwin* saved_window_;
  std::string saved_name_;
};

// The run over all members: its panel and the share of each member.
class VmdAllPanel {
 public:
  VmdAllPanel(bool show, const char* text, MatchSet* experiment) {
    // Cleared even when no panel is shown, or a cancel from an earlier run would stop this one
    // after its first member.
    vmd_progress().cancelled = false;
    if (!show) return;
    panel_ = vmd_panel(text, &experiment->m_alertPlacement);
    vmd_progress().all = panel_.get();
  }
  VmdAllPanel(const VmdAllPanel&) = delete;
  VmdAllPanel& operator=(const VmdAllPanel&) = delete;
  ~VmdAllPanel() {
    if (!panel_) return;
    vmd_progress().all = nullptr;
    panel_->mClose();
  }
  // Members count from 1, so member m fills the gauge from (m-1)/count to m/count.
  void member(int m, int count) {
    VmdProgress& s = vmd_progress();
    s.allFrom = count > 0 ? float(m - 1) / float(count) : 0;
    s.allShare = count > 0 ? 1.0f / float(count) : 0;
  }
  // After member m of count; true when the run is to stop.
  bool done(int m, int count) {
    // vmd_guarded swallows the cancel exception, so this flag is how the loop over the members
    // learns of it.
    if (vmd_progress().cancelled) return true;
    if (panel_ && panel_->mSetCount(m, count)) return true;
    return false;
  }

 private:
  std::unique_ptr<CProgressIndicator> panel_;
};

void vmd_error_alert(const char* text, const char* detail) {
  app_commands().mAlert(ALERT_ERROR, text, detail, vmd_progress().window);
}

// What a failure inside matching shows: memory exhaustion as such, any
// other failure by its own text; a cancel nothing.
// How a guarded run ended.
enum class VmdRun { kDone, kFailed, kCancelled };

// Turns exceptions into a result, so callers need no handlers of their own. std::bad_alloc must be
// caught before std::exception, its base, to get the memory text. A body that merely returns early
// counts as done, and an exception of none of the listed kinds passes through.
template <typename Body>
VmdRun vmd_guarded(Body&& body) {
  try {
    body();
    return VmdRun::kDone;
  } catch (const CTLCanceledException&) {
    // Set here as well as in vmd_report, so a cancel thrown anywhere in the body also ends a run
    // over all members.
    vmd_progress().cancelled = true;
    return VmdRun::kCancelled;
  } catch (const CTLMemoryException&) {
    vmd_error_alert(kVmdNoMemory, kVmdNoMemoryDetail);
  } catch (const std::bad_alloc&) {
    vmd_error_alert(kVmdNoMemory, kVmdNoMemoryDetail);
  } catch (const CTLException& e) {
    // An exception with an empty text is shown as a memory failure with its detail; one with its
    // own text gets no detail.
    vmd_error_alert(*e.text() ? e.text() : kVmdNoMemory, *e.text() ? nullptr : kVmdNoMemoryDetail);
  } catch (const std::exception& e) {
    vmd_error_alert(e.what(), nullptr);
  }
  return VmdRun::kFailed;
}

// The kind of a match is looked up by master spot, so the member spot is first followed back to
// its partner. A negative partner means unmatched, hence not fixed.
bool vmd_is_fixed_partner(const SpotMatchList& list, int memberSpot) {
  const int a = list.mGetReverseMatch(memberSpot);
  return a >= 0 && list.mIsManualOrLandmark(a);
}

// The range test comes before the lookup, so callers may pass the negative result of mGetMatch for
// an unmatched spot straight in. A missing gel gives false.
bool vmd_valid(const GelSpots* gel, int spot) {
  return gel && spot >= 0 && spot < gel->totspots && gel->mIsValidSpot(spot);
}

}  // namespace

VessaMatchDriver::VessaMatchDriver() : m_engine(std::make_unique<VessaMatcher>()) {}

VessaMatchDriver::~VessaMatchDriver() {
  m_engine.reset();
  m_warpedSpots.clear();
}

// With both loaded pointers null, the next mSetGelPair loads both sides afresh, and no earlier
// pairs are taken for valid.
void VessaMatchDriver::mForgetEngine() {
  m_loadedMaster = m_loadedMember = nullptr;
  m_primaryValid = m_extensionValid = false;
}

// A run broken off by a cancel or an error leaves the engine's pairs in an unknown state, so they
// are disowned before the exception goes on. The primary, extension and repair runs all go through
// here.
void VessaMatchDriver::mEngineRun(const std::function<void()>& run) {
  try {
    run();
  } catch (...) {
    mForgetEngine();
    throw;
  }
}

// The id is the spot's index in the gel, not its place in the result, so engine pairs index the
// gel's arrays directly. With spots 0, 1, 2 and spot 1 invalid, the two points carry ids 0 and 2.
// A null gel gives no points.
std::vector<VessaSpotPoint> vessa_valid_spot_points(const GelSpots* spots) {
  std::vector<VessaSpotPoint> points;
  if (!spots) return points;
  points.reserve(std::size_t(std::max<int>(spots->totspots, 0)));
  for (int i = 0; i < spots->totspots; ++i) {
    if (!(spots->set[i] & kVessaValidBit)) continue;
    VessaSpotPoint p;
    p.x = spots->xcrd[i];
    p.y = spots->ycrd[i];
    p.height = spots->hgt[i];
    p.number = spots->qual ? spots->qual[i] : int16_t(0);
    p.id = i;
    points.push_back(p);
  }
  return points;
}

void VessaMatchDriver::mLoadSide(bool masterSide, GelSpots* spots) {
  const std::vector<VessaSpotPoint> points = vessa_valid_spot_points(spots);
  // A failed load leaves the side unknown.
  (masterSide ? m_loadedMaster : m_loadedMember) = nullptr;
  if (masterSide) m_engine->mSetMasterSpots(points);
  else m_engine->mSetMemberSpots(points);
  (masterSide ? m_loadedMaster : m_loadedMember) = spots;
  // The median spacing of the master's spots is the length scale handed to the distortion checks.
  // It depends on the master alone, so loading a member leaves it.
  if (masterSide) {
    std::vector<double> xs, ys;
    for (const VessaSpotPoint& p : points) xs.push_back(p.x), ys.push_back(p.y);
    m_masterSpacing = distortion_median_spacing(xs, ys);
  }
  // Pairs found with the earlier coordinates say nothing about the new ones.
  m_primaryValid = m_extensionValid = false;
}

namespace {

// The id is the caller's own handle: an engine pair index, a master spot, or -1 for none. The
// indices are not tested here, so callers check them with vmd_valid first.
DistortionAnchor vmd_anchor(const GelSpots* master, const GelSpots* member, int a, int b, int32_t id) {
  return {master->xcrd[a], master->ycrd[a], member->xcrd[b], member->ycrd[b], id};
}

}  // namespace

// Tests the engine's pairs from index from on against those before it and the user's fixed
// matches, and returns how many were dropped. With 10 pairs and from = 6, pairs 0 to 5 are anchors
// and 6 to 9 candidates. If pair 7 fails, the engine is refilled with 9 pairs in the old order, so
// the first 6 are still the primary ones.
int32_t VessaMatchDriver::mCheckEnginePairs(GelSpots* master, GelSpots* member, SpotMatchList* list, int32_t from) {
  const int32_t count = m_engine->mGetMatchCount();
  if (count <= from) return 0;
  std::vector<std::pair<int32_t, int32_t>> pairs(static_cast<size_t>(count));
  std::vector<DistortionAnchor> fixed, candidates;
  // Maps an engine pair to its candidate. It stays -1 for anchors and for pairs with an invalid
  // spot, which are not judged and therefore kept.
  std::vector<int32_t> candidateOf(static_cast<size_t>(count), -1);
  for (int32_t k = 0; k < count; ++k) {
    const int a = m_engine->mGetMatchMasterId(k), b = m_engine->mGetMatchMemberId(k);
    pairs[static_cast<size_t>(k)] = {a, b};
    if (!vmd_valid(master, a) || !vmd_valid(member, b)) continue;
    if (k < from || list->mIsManualOrLandmark(a)) {
      fixed.push_back(vmd_anchor(master, member, a, b, k));
    } else {
      candidateOf[static_cast<size_t>(k)] = static_cast<int32_t>(candidates.size());
      candidates.push_back(vmd_anchor(master, member, a, b, k));
    }
  }
  // Manual and landmark matches anchor the check even where the engine did not find them. They
  // have no engine pair, hence the id -1.
  for (int i = 0; i < master->totspots; ++i) {
    const int j = list->mGetMatch(i);
    if (list->mIsManualOrLandmark(i) && vmd_valid(master, i) && vmd_valid(member, j))
      fixed.push_back(vmd_anchor(master, member, i, j, -1));
  }
  const std::vector<bool> keep = distortion_check(fixed, candidates, m_masterSpacing);
  int32_t dropped = 0;
  for (bool k : keep) dropped += !k;
  if (dropped == 0) return 0;
  // The engine's list is emptied and refilled from the copy in pairs, because ids read after the
  // reset would be gone.
  m_engine->mResetMatches();
  for (int32_t k = 0; k < count; ++k) {
    const int32_t c = candidateOf[static_cast<size_t>(k)];
    if (c >= 0 && !keep[static_cast<size_t>(c)]) continue;
    m_engine->mAddMatchPair(pairs[static_cast<size_t>(k)].first, pairs[static_cast<size_t>(k)].second);
  }
  return dropped;
}

// If nothing was dropped the pairs stand as they are. Otherwise, with 40 pairs of which 5 are
// dropped, kept is 35; if the extension brings the list to 42, the second check judges just pairs
// 35 to 41.
void VessaMatchDriver::mCheckPrimaryPairs(GelSpots* master, GelSpots* member, SpotMatchList* list) {
  if (mCheckEnginePairs(master, member, list, 0) == 0) return;
  // The spots of the pairs dropped are open again: the engine's plain
  // extension takes them up from the pairs that agree, and what it adds is
  // checked in turn.
  const int32_t kept = m_engine->mGetMatchCount();
  mEngineRun([&] { m_engine->mRunExtension(nullptr); });
  mCheckEnginePairs(master, member, list, kept);
}

// The counterpart of mCheckEnginePairs for pairs that stand in the list but not in the engine, as
// the classic extension makes them. Manual, landmark and primary-kind matches are anchors; matches
// of other kinds are on trial and cleared when they fail.
int32_t VessaMatchDriver::mCheckListPairs(GelSpots* master, GelSpots* member, SpotMatchList* list) {
  std::vector<DistortionAnchor> fixed, candidates;
  for (int i = 0; i < master->totspots; ++i) {
    const int j = list->mGetMatch(i);
    if (!vmd_valid(master, i) || !vmd_valid(member, j)) continue;
    const int kind = list->mGetKind(i);
    if (kind == SPOT_MATCH_MANUAL || kind == SPOT_MATCH_LANDMARK || kind == kVessaMatchKind)
      fixed.push_back(vmd_anchor(master, member, i, j, i));
    else
      candidates.push_back(vmd_anchor(master, member, i, j, i));
  }
  const std::vector<bool> keep = distortion_check(fixed, candidates, m_masterSpacing);
  int32_t dropped = 0;
  for (size_t c = 0; c < candidates.size(); ++c)
    if (!keep[c]) {
      // The anchor's id is the master spot here, which is what the list clears by.
      list->mClearMatch(candidates[c].id);
      ++dropped;
    }
  return dropped;
}

// Makes the engine ready for one pair of gels. With seed, the list's present matches become the
// engine's primary pairs, so an extension can start from them without a primary run.
void VessaMatchDriver::mSetGelPair(GelSpots* master, GelSpots* member, SpotMatchList* list, bool seed) {
  m_masterSpots = master;
  m_memberSpots = member;
  m_matchList = list;
  // The list is addressed by master spot and, in reverse, by member spot, so it needs the larger
  // count: 300 and 260 spots give 300.
  list->mResize(std::max<int>(master->totspots, member->totspots));
  // A side is known by its address, so running one master against many members loads the master
  // once.
  if (master != m_loadedMaster) mLoadSide(true, master);
  if (member != m_loadedMember) mLoadSide(false, member);
  // Rebuilt on each call, since the landmarks may differ though both gels are still loaded. Manual
  // matches are not given to the engine as fixed pairs.
  m_engine->mClearFixedPairs();
  for (int i = 0; i < master->totspots; ++i)
    if (list->mIsLandmark(i) && list->mGetMatch(i) >= 0) m_engine->mAddFixedPair(i, list->mGetMatch(i));
  m_primaryValid = m_extensionValid = false;
  if (!seed) return;
  m_engine->mResetMatches();
  for (int i = 0; i < master->totspots; ++i) {
    const int j = list->mGetMatch(i);
    // Manual matches are not seeded, so the engine does not extend from them; they still serve as
    // anchors in the check.
    if (!vmd_valid(master, i) || !vmd_valid(member, j) || list->mGetKind(i) == SPOT_MATCH_MANUAL) continue;
    m_engine->mAddMatchPair(i, j);
  }
  m_primaryPairCount = m_engine->mGetMatchCount();
  m_primaryValid = true;
  m_extensionValid = false;
}

// Stage 0 prepares the primary run, any other stage the extension. The driver's own settings win
// when m_ownSettings is set; otherwise the set named by the list is used, or the default set when
// the name is empty.
void VessaMatchDriver::mApplySettings(int stage, SpotMatchList* list) {
  VessaMatchSettings named;
  const VessaMatchSettings* s = &m_settings;
  if (!m_ownSettings) {
    const char* name = list ? list->mGetMatchSettingsName() : "";
    // An unreadable set leaves the defaults in force.
    named.mLoadByName(*name ? name : vessa_default_settings_name());
    s = &named;
  }
  VessaMatchParams& engine = m_engine->params;
  if (stage == 0) {
    // Compared before the setters below overwrite the engine's values; afterwards a change could
    // no longer be seen.
    const bool changed = s->m_overlap != engine.overlap || s->m_preciseness != engine.preciseness;
    // The engine's tuning is process-wide: another engine may have run since,
    // so the values are set again even when this engine holds them.
    m_engine->mSetMatchOverlap(s->m_overlap);
    m_engine->mSetPreciseness(s->m_preciseness);
    // This switch is static, so a restricted extension run earlier would otherwise still be in
    // force for the primary run.
    VessaMatcher::sSetRestrictedExtension(false);
    if (changed) {
      m_primaryValid = false;
      m_primaryPairCount = 0;
      m_extensionValid = false;
    }
  } else {
    m_extensionMethod = s->m_extendMethod;
    if (m_extensionMethod == VESSA_EXTEND_RESTRICTED) {
      // Extension pairs found under another liberty factor are stale; with the same factor they
      // can be reused.
      if (s->m_libertyFactor != engine.liberty) m_extensionValid = false;
      m_engine->mSetExtendLibertyFactor(s->m_libertyFactor);
      VessaMatcher::sSetRestrictedExtension(true);
    }
  }
  m_engine->mSetExtensionRetry(s->m_extensionRetry);
}

void VessaMatchDriver::mMatchGelPair(GelSpots* master, GelSpots* member, SpotMatchList* list, bool progress) {
  if (!master || !member || !list) return;
  if (master->mCountValidSpots() < kVmdMinValidSpots || member->mCountValidSpots() < kVmdMinValidSpots) {
    // The list is left as it is, and the cleared flag makes a following mRunExtensionStage return
    // at once.
    m_primaryPairCount = 0;
    m_primaryValid = false;
    return;
  }
  m_noWarpReason.clear();
  mSetGelPair(master, member, list, false);
  mApplySettings(0, list);
  {
    VmdPairPanel panel(progress, kVmdMatchingGel);
    mEngineRun([&] { m_engine->mRun(vmd_callback()); });
  }
  mCheckPrimaryPairs(master, member, list);
  // What the check kept gives the local warp under which the spots still
  // open are paired; pairs that follow no warp are all dropped.
  mEngineRun([&] { m_engine->mRunWarpRepair(); });
  if (m_engine->mGetMatchCount() == 0) mExplainNoWarp(master, member);
  // Counted after the check and the repair, since both can change the engine's pairs. mStoreResult
  // needs the number to choose the scores.
  m_primaryPairCount = m_engine->mGetMatchCount();
  mStoreResult(list, master, member);
  // Set last, so an exception on the way leaves no primary result marked valid.
  m_primaryValid = true;
}

void VessaMatchDriver::mExplainNoWarp(GelSpots* master, GelSpots* member) {
  std::string why = vessa_unmatched_reason(*m_engine, vessa_valid_spot_points(master), vessa_valid_spot_points(member),
                                           kVmdMasterName, vmd_progress().name);
  // Too few spots or no pattern at all leave the member quietly unmatched.
  if (why.rfind(kVessaNoWarp, 0) == 0) m_noWarpReason = std::move(why);
}

// Replaces the list's automatic matches with the engine's pairs and keeps the user's. With 50
// pairs and a primary count of 40, pairs 0 to 39 get the primary score and 40 to 49 the extension
// score.
void VessaMatchDriver::mStoreResult(SpotMatchList* list, GelSpots* /*master*/, GelSpots* /*member*/) {
  // The engine's pairs are taken first: from here on nothing allocates, so
  // the list is changed whole or not at all.
  const int32_t count = m_engine->mGetMatchCount();
  std::vector<std::pair<int32_t, int32_t>> pairs(std::size_t(std::max(count, 0)));
  for (int32_t k = 0; k < count; ++k) pairs[std::size_t(k)] = {m_engine->mGetMatchMasterId(k), m_engine->mGetMatchMemberId(k)};
  // Old automatic matches go first, so pairs the engine no longer holds do not linger.
  for (int j = 0; j < list->mGetCount(); ++j)
    if (list->mHasReverseMatch(j) && !vmd_is_fixed_partner(*list, j)) list->mClearReverseMatch(j);
  for (int32_t k = 0; k < count; ++k) {
    const auto [a, b] = pairs[std::size_t(k)];
    if (!list->mInRange(a) || !list->mInRange(b)) continue;
    // Both ends must be free of manual and landmark matches, or storing the pair would displace
    // one of them.
    if (!list->mIsManualOrLandmark(a) && !vmd_is_fixed_partner(*list, b)) {
      list->mSetMatch(a, b, kVessaMatchKind, k < m_primaryPairCount ? kVessaPrimaryScore : kVessaExtensionScore);
      continue;
    }
    // The engine found the same pair as the fixed match, so there is nothing to change.
    if (list->mGetReverseMatch(b) == a) continue;
    // The engine contradicts a fixed match: a landmark it disagrees with
    // stays as a manual match; manual matches stay as they are.
    if (list->mIsLandmark(a)) {
      list->mSetMatch(a, list->mGetMatch(a), SPOT_MATCH_MANUAL, kSpotMatchScoreFixed);
      ++m_convertedLandmarks;
    }
    // The member spot may belong to another landmark. With landmark 3-7 and engine pair 5-7, 3-7
    // becomes a manual match and the engine's pair is not stored.
    const int holder = list->mGetReverseMatch(b);
    if (holder >= 0 && list->mIsLandmark(holder)) {
      list->mSetMatch(holder, b, SPOT_MATCH_MANUAL, kSpotMatchScoreFixed);
      ++m_convertedLandmarks;
    }
  }
}

int32_t VessaMatchDriver::mCountValidPairs(GelSpots* master, GelSpots* member, SpotMatchList* list) const {
  int32_t n = 0;
  for (int i = 0; i < master->totspots; ++i)
    if (master->mIsValidSpot(i) && vmd_valid(member, list->mGetMatch(i))) ++n;
  return n;
}

// Pairs from an earlier extension are cut off first, so the new one grows from the primary pairs
// alone.
void VessaMatchDriver::mExtend(GelSpots* /*member*/, bool progress) {
  if (m_engine->mGetMatchCount() != m_primaryPairCount) {
    m_engine->mTruncateMatches(m_primaryPairCount);
    m_extensionValid = false;
  }
  VmdPairPanel panel(progress, kVmdExtendingGel);
  if (progress) m_engine->mSetProgressStart(0);
  mEngineRun([&] { m_engine->mRunExtension(vmd_callback()); });
}

void VessaMatchDriver::mRunExtensionStage(GelSpots* master, GelSpots* member, SpotMatchList* list, bool progress) {
  if (!m_primaryValid || !master || !member || !list) return;
  mApplySettings(1, list);
  switch (m_extensionMethod) {
    case VESSA_EXTEND_DISABLED:
      if (m_engine->mGetMatchCount() != m_primaryPairCount) {
        m_engine->mTruncateMatches(m_primaryPairCount);
        m_extensionValid = false;
      }
      // Stored again after the cut, so extension matches from an earlier method leave the list.
      mStoreResult(list, master, member);
      m_extensionPairCount = -1;
      break;
    case VESSA_EXTEND_RESTRICTED:
      // A still valid extension is not run again; its pairs are in the engine and are just stored.
      if (!m_extensionValid) {
        mExtend(member, progress);
        mCheckEnginePairs(master, member, list, m_primaryPairCount);
        mEngineRun([&] { m_engine->mRunWarpRepair(); });
      }
      mStoreResult(list, master, member);
      m_extensionPairCount = mCountValidPairs(master, member, list) - m_primaryPairCount;
      break;
    case VESSA_EXTEND_CLASSIC: {
      // This matcher writes into the list and not into the engine, so its result is checked by
      // mCheckListPairs and needs no storing.
      NeighbourMatcher classic;
      for (int k = 0; k < kVmdClassicCalls; ++k)
        classic.mMatchGelPair(master, member, list, kVmdDefaultArgument, kVmdDefaultArgument, kVessaValidBit,
                              kVessaExtensionScore);
      classic.mReleaseScratch();
      mCheckListPairs(master, member, list);
      m_extensionPairCount = mCountValidPairs(master, member, list) - m_primaryPairCount;
      break;
    }
    default:
      // No extension of that number exists.
      m_extensionPairCount = -1;
      break;
  }
  m_extensionValid = true;
}

// Gives the spots to match with: the gel's own, or a warped copy when warping is on. The master,
// gel 0, is the reference and is never warped. The result belongs to the experiment or to the
// cache, not to the caller.
GelSpots* VessaMatchDriver::mSpotsForMatching(MatchSet* experiment, int gel, bool quiet) {
  GelSpots* own = experiment->mGetGelSpots(gel);
  if (!m_warpBeforeMatching || gel == 0) return own;
  // Slots are indexed by gel number with slot 0 for the master, so 5 members need 6. Growing the
  // vector moves the owners but not the items, so spots handed out earlier stay valid.
  const std::size_t wanted = std::size_t(std::max(experiment->mUsedMemberCount(), gel)) + 1;
  if (m_warpedSpots.size() < wanted) m_warpedSpots.resize(wanted);
  std::unique_ptr<Wsitem>& cached = m_warpedSpots[std::size_t(gel)];
  if (!cached) {
    MemberWarper warper(experiment);
    PlacementDesc placement{};
    placement.mCentreOn(experiment->mGetMemberSubwindow(gel));
    cached.reset(warper.mWarpForMatching(gel, &placement, nullptr));
  }
  if (GelSpots* warped = cached ? cached->mGetGelSpots() : nullptr) return warped;
  // A failed warp is not kept, so the next call tries again.
  cached.reset();
  if (!quiet) {
    const std::string text = kVmdUnableToWarp + experiment->mGetMemberImageName(gel);
    app_commands().mAlert(ALERT_ALERT, text.c_str(), kVmdUnwarpedDetail, experiment->mGetMemberSubwindow(gel));
  }
  return own;
}

// Matches gel second against gel first, then extends. Failures are caught and shown here, so the
// outcome is left in m_lastRunDone for mMatchMemberSafe to read.
void VessaMatchDriver::mMatchMember(MatchSet* experiment, int first, int second, bool progress, bool quiet) {
  if (!experiment) return;
  VmdMemberScope scope(experiment, second);
  m_lastRunDone = false;
  m_lastRunDone = vmd_guarded([&] {
    GelSpots* a = experiment->mGetGelSpots(first);
    GelSpots* b = experiment->mGetGelSpots(second);
    if (!a || !b || a == b) return;
    SpotMatchList* list = experiment->mGetMatchList(first, second, true);
    if (!list) return;
    a = mSpotsForMatching(experiment, first, quiet);
    b = mSpotsForMatching(experiment, second, quiet);
    mMatchGelPair(a, b, list, progress);
    if (!quiet && !m_noWarpReason.empty()) {
      char text[512];
      std::snprintf(text, sizeof text, kVmdNotMatched, vmd_progress().name.c_str());
      app_commands().mAlert(ALERT_ALERT, text, m_noWarpReason.c_str(), vmd_progress().window);
    }
    mRunExtensionStage(a, b, list, progress);
    experiment->mSetChanged(true, false);
  }) == VmdRun::kDone;
}

// Wraps a run with the checks common to matching and updating. Member 0 is the master and is
// refused. The result is false for a copied member and when the run throws.
bool VessaMatchDriver::mRunForMember(MatchSet* experiment, int member, const std::function<bool()>& run) {
  if (!experiment || member < 1 || member > experiment->mUsedMemberCount()) return false;
  VmdMemberScope scope(experiment, member);
  bool done = false;
  vmd_guarded([&] {
    GelSpots* spots = experiment->mGetGelSpots(member);
    // A copy of the master is matched spot for spot by the experiment.
    if (spots && match_command_services().mMatchCopiedMember(experiment, spots)) {
      experiment->mRedrawMemberSubwindow(member);
      return;
    }
    done = run();
    experiment->mRedrawMemberSubwindow(member);
  });
  return done;
}

void VessaMatchDriver::mMatchMemberSafe(MatchSet* experiment, int member, bool progress, bool quiet) {
  const bool matched = mRunForMember(experiment, member, [&] {
    mMatchMember(experiment, 0, member, progress, quiet);
    return m_lastRunDone;
  });
  // A failed or cancelled run leaves the member as it was.
  if (matched)
    if (MatchSetMember* m = experiment->mGetMember(member)) m->m_matchingMethod = kVessaMatchingMethod;
}

// The panel closes before the landmark alert is shown. The demoted landmarks of all members are
// reported in one alert, also after a cancel.
void VessaMatchDriver::mRunForAllMembers(MatchSet* experiment, bool progress, const char* title,
                                         const std::function<void(int)>& each) {
  if (!experiment) return;
  const int count = experiment->mUsedMemberCount();
  {
    VmdAllPanel all(progress, title, experiment);
    for (int m = 1; m <= count; ++m) {
      all.member(m, count);
      each(m);
      if (all.done(m, count)) break;
    }
  }
  mConvertInconsistentLandmarks();
}

// No panel per pair is asked for, so the engine's reports move the panel over all members instead.
void VessaMatchDriver::mMatchAllGels(MatchSet* experiment, bool progress) {
  mRunForAllMembers(experiment, progress, kVmdMatchAll, [&](int m) { mMatchMemberSafe(experiment, m, false, false); });
}

// Grows the member's present matching instead of finding it anew: the list seeds the engine, and
// the extension adds to it. It works on the gels' own spots, not on warped ones.
void VessaMatchDriver::mUpdateMember(MatchSet* experiment, int member) {
  GelSpots* a = experiment->mGetGelSpots(0);
  GelSpots* b = experiment->mGetGelSpots(member);
  if (!a || !b || a == b) return;
  SpotMatchList* list = experiment->mGetMatchList(0, member, false);
  if (!list) return;
  if (a->mCountValidSpots() < kVmdMinValidSpots || b->mCountValidSpots() < kVmdMinValidSpots) {
    m_extensionPairCount = 0;
    return;
  }
  mSetGelPair(a, b, list, true);
  mApplySettings(0, list);
  mEngineRun([&] { m_engine->mRunExtension(vmd_callback()); });
  // Starting at 0 puts the seeded automatic pairs on trial too, so old matches that no longer fit
  // are dropped.
  mCheckEnginePairs(a, b, list, 0);
  const int32_t pairs = m_engine->mGetMatchCount();
  // Too few pairs to stand for the member's matching: its list stays.
  if (pairs <= kVessaFewestStoredPairs) return;
  // The seeded and the added pairs together now count as primary. Setting the flag again is needed
  // because mApplySettings clears it when the settings changed.
  m_primaryPairCount = pairs;
  m_primaryValid = true;
  mStoreResult(list, a, b);
  mRunExtensionStage(a, b, list, false);
  experiment->mSetChanged(true, false);
}

void VessaMatchDriver::mUpdateMemberSafe(MatchSet* experiment, int member) {
  mRunForMember(experiment, member, [&] {
    mUpdateMember(experiment, member);
    return true;
  });
}

void VessaMatchDriver::mUpdateAllGels(MatchSet* experiment, bool progress) {
  // Updates demote landmarks as matching does; the user hears of it here too.
  mRunForAllMembers(experiment, progress, kVmdUpdateAll, [&](int m) { mUpdateMemberSafe(experiment, m); });
}

// Matches two spot sets outside any experiment. The returned manager owns the list; it is null
// when a set or the list is missing, or when the run failed or was cancelled.
std::unique_ptr<SpotMatchListManager> VessaMatchDriver::mMatchSpotSets(GelSpots* a, GelSpots* b) {
  std::unique_ptr<SpotMatchListManager> manager;
  if (!a || !b) return manager;
  const bool done = vmd_guarded([&] {
    manager = std::make_unique<SpotMatchListManager>(kVessaPrivateReserve);
    SpotMatchList* list = manager->mGetList(a->m_gspId, b->m_gspId, SPOT_MATCH_LIST_CREATE);
    if (!list) {
      manager.reset();
      return;
    }
    mMatchGelPair(a, b, list, false);
    mRunExtensionStage(a, b, list, false);
  }) == VmdRun::kDone;
  // A list that may be half filled is not handed out.
  if (!done) manager.reset();
  return manager;
}

// The landmarks were already converted in mStoreResult; this tells the user how many and starts
// the count afresh. With none there is no alert.
void VessaMatchDriver::mConvertInconsistentLandmarks() {
  if (m_convertedLandmarks > 0) {
    char text[256];
    std::snprintf(text, sizeof text, m_convertedLandmarks == 1 ? kVmdOneLandmark : kVmdLandmarks, m_convertedLandmarks);
    app_commands().mAlert(ALERT_ALERT, text, nullptr, nullptr);
  }
  m_convertedLandmarks = 0;
}

// Maps a master position with the engine's present pairs, so it speaks for the gels matched last.
// Below four pairs it returns false and leaves the outputs untouched; either output may be null.
bool VessaMatchDriver::mMapMasterToMember(float x, float y, float* memberX, float* memberY) {
  if (m_engine->mGetMatchCount() < kVmdMinMapPairs) return false;
  const auto [u, v] = m_engine->mMapToMember(x, y);
  if (memberX) *memberX = u;
  if (memberY) *memberY = v;
  return true;
}
