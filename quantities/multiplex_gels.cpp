/*
 * Keeps the setup of multiplex gels, in which each entry ties a gel spots id to a gel name and a
 * flag for the internal standard, and derives normalisation factors from it. Entries refer to gels
 * by id, so they can outlive the members of the experiment; an index from member number to
 * standard's member number is built from them. Edits of the entries only mark that index stale,
 * and the factor methods bring it up to date before they read it. The spot check validates the
 * setup, marks master spots gel by gel and stores the marks as analysis sets.
 */
#include "quantities/multiplex_gels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "panels/alert_panel.h"

namespace {

// Real members count from 1 and 0 is the master, so readers of the index test for less than 1
// instead of comparing with this value.
constexpr int16_t kNoMember = -1;
// The pixel-volume ratio of a spot that has none, and the ratio of a
// standard to itself.
constexpr float kNoRatio = -1.0f;
constexpr float kPerMille = 1000.0f;
// A gel spots id written as 16 hexadecimal digits, with its end.
constexpr int kIdTextBytes = 17;
// Member numbers are 16-bit: no ratio array needs more entries.
constexpr uint32_t kMpgMaxRatios = 32768;

// Used for renaming and for finding a gel by a given name. The code that groups entries into gels
// compares exactly, so "Gel1" and "gel1" are two gels there.
bool same_nocase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// The question's buttons: Yes is the first.
constexpr int kYes = 0;

}  // namespace

// The experiment, the member index and the marks are not taken over, because they belong to the
// experiment the source is tied to. Call mSetExperiment on the copy before using anything that
// looks up members.
MultiplexGelManager::MultiplexGelManager(const MultiplexGelManager& other)
    : ExperimentMultichannel(),
      m_enableNormalization(other.m_enableNormalization),
      m_enablePixelNormalization(other.m_enablePixelNormalization),
      m_modified(other.m_modified),
      m_loadFailed(other.m_loadFailed),
      m_entries(other.m_entries),
      m_averageRatios(other.m_averageRatios) {}

MultiplexGelManager::~MultiplexGelManager() = default;

std::unique_ptr<ExperimentMultichannel> MultiplexGelManager::mCopy() const {
  return std::make_unique<MultiplexGelManager>(*this);
}

// The index and the marks hold member and spot numbers of the previous experiment, so both are
// dropped. The setup's own data does not change, and m_modified is left alone.
void MultiplexGelManager::mSetExperiment(MatchSet* experiment) {
  m_experiment = experiment;
  m_indexStale = true;
  m_marks.clear();
}

// ---------------------------------------------------------------------------
// Switches and ratios.

void MultiplexGelManager::mSetNormalizationEnabled(bool on) {
  m_enableNormalization = on;
  m_modified = true;
}

void MultiplexGelManager::mSetPixelNormalizationEnabled(bool on) {
  m_enablePixelNormalization = on;
  m_modified = true;
  // This switch decides whether members of the master's own gel are in the index, so the index
  // goes stale here; the plain normalisation switch does not affect it.
  m_indexStale = true;
}

float MultiplexGelManager::mGetAverageRatio(int16_t member) const {
  if (member < 0 || std::size_t(member) >= m_averageRatios.size()) return 0;
  return m_averageRatios[std::size_t(member)];
}

// Does not grow the array: mResetAverageRatios must have sized it first, otherwise the ratio is
// dropped and m_modified is not set.
void MultiplexGelManager::mSetAverageRatio(int16_t member, float ratio) {
  if (member < 0 || std::size_t(member) >= m_averageRatios.size()) return;
  m_averageRatios[std::size_t(member)] = ratio;
  m_modified = true;
}

// Replaces all earlier ratios. The count is capped so that the last index still fits a 16-bit
// member number: 40000 gives 32768 entries, 0 to 32767.
void MultiplexGelManager::mResetAverageRatios(uint32_t count, float value) {
  m_averageRatios.assign(std::min(count, kMpgMaxRatios), value);
  m_modified = true;
}

// ---------------------------------------------------------------------------
// Entries.

int MultiplexGelManager::mFindMember(int64_t id) const {
  // An unknown id gives the entry count, not -1, so callers must compare with mEntryCount() before
  // they use the result as a position.
  for (std::size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].m_gspId == id) return int(i);
  return int(m_entries.size());
}

void MultiplexGelManager::mAssignToGel(const std::vector<int64_t>& ids, const std::string& name) {
  for (int64_t id : ids) {
    const int at = mFindMember(id);
    if (at == mEntryCount()) {
      m_entries.push_back(MultiplexMemberInfo{id, name, 0});
    } else {
      // A moved entry loses its standard flag, even when the name stays the same, because the new
      // gel may have a standard already. The gel it leaves may then have none, which
      // mAssignDefaultStandards can fill.
      m_entries[std::size_t(at)].m_gelName = name;
      m_entries[std::size_t(at)].m_pooledGel = 0;
    }
  }
  m_modified = true;
  m_indexStale = true;
}

void MultiplexGelManager::mRemoveMember(int64_t id) {
  const int at = mFindMember(id);
  if (at == mEntryCount()) return;
  m_entries.erase(m_entries.begin() + at);
  m_modified = true;
  m_indexStale = true;
}

// Goes by id, as each erase shifts the positions behind it. Unknown ids are ignored.
void MultiplexGelManager::mRemoveMembers(const std::vector<int64_t>& ids) {
  for (int64_t id : ids) mRemoveMember(id);
}

void MultiplexGelManager::mReplaceGspId(int64_t oldId, int64_t newId) {
  for (MultiplexMemberInfo& e : m_entries)
    if (e.m_gspId == oldId) {
      // Only the id changes; the gel name and the standard flag stay with the entry.
      e.m_gspId = newId;
      m_modified = true;
      m_indexStale = true;
    }
}

bool MultiplexGelManager::mIsInternalStandard(int64_t id) const {
  const int at = mFindMember(id);
  return at < mEntryCount() && m_entries[std::size_t(at)].m_pooledGel;
}

std::string MultiplexGelManager::mGetGelName(int64_t id) const {
  const int at = mFindMember(id);
  return at < mEntryCount() ? m_entries[std::size_t(at)].m_gelName : std::string();
}

// Renaming to a name already in use merges the two gels, and the merged gel could then have two
// standards. The second pass keeps the first one in entry order: if A has its standard at entry 0
// and B at entry 3, renaming A to B leaves entry 0 as the standard and clears entry 3.
void MultiplexGelManager::mRenameGel(const std::string& oldName, const std::string& newName) {
  for (MultiplexMemberInfo& e : m_entries)
    if (same_nocase(e.m_gelName, oldName) && e.m_gelName != newName) {
      e.m_gelName = newName;
      m_modified = true;
    }
  bool standard = false;
  for (MultiplexMemberInfo& e : m_entries) {
    if (!same_nocase(e.m_gelName, newName) || !e.m_pooledGel) continue;
    if (standard) {
      e.m_pooledGel = 0;
      m_modified = true;
    }
    standard = true;
  }
  m_indexStale = true;
}

// Returns a position in m_entries. The entry count stands both for an unknown id and for a gel
// without a standard. In a gel with one standard, that standard finds itself.
int MultiplexGelManager::mFindStandardOf(int64_t id) const {
  const int at = mFindMember(id);
  if (at == mEntryCount()) return at;
  const std::string& name = m_entries[std::size_t(at)].m_gelName;
  for (std::size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].m_pooledGel && m_entries[i].m_gelName == name) return int(i);
  return mEntryCount();
}

std::vector<int64_t> MultiplexGelManager::mGetGelMembers(const std::string& name) const {
  std::vector<int64_t> ids;
  for (const MultiplexMemberInfo& e : m_entries)
    if (e.m_gelName == name) ids.push_back(e.m_gspId);
  return ids;
}

// The names come in order of first appearance, and mFindGelName returns positions in this same
// list.
std::vector<std::string> MultiplexGelManager::mGetGelNames() const {
  std::vector<std::string> names;
  for (const MultiplexMemberInfo& e : m_entries)
    if (std::find(names.begin(), names.end(), e.m_gelName) == names.end()) names.push_back(e.m_gelName);
  return names;
}

// The result is a position among the gel names, not among the entries, and may no longer fit once
// entries are added, moved or removed.
int MultiplexGelManager::mFindGelName(const std::string& name) const {
  const std::vector<std::string> names = mGetGelNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (same_nocase(names[i], name)) return int(i);
  return -1;
}

// ---------------------------------------------------------------------------
// Standards.

bool MultiplexGelManager::mAssignStandards(const std::vector<int64_t>& ids, const PlacementDesc* parent) {
  auto member_name = [&](int64_t id) {
    return m_experiment ? m_experiment->mGetMemberName(m_experiment->mFindMemberByGspId(id)) : std::string();
  };
  // Both checks cover the whole list before the first flag is changed, so a refused request leaves
  // the setup as it was.
  std::string detail;
  for (int64_t id : ids)
    if (mFindMember(id) == mEntryCount()) detail += "- " + member_name(id) + "\n";
  if (!detail.empty()) {
    detail = "The following members are not assigned to a gel:\n" + detail;
    alert_show("Assignment of internal standards failed.", detail.c_str(), parent);
    return false;
  }
  // Each id has an entry by now, so the positions can be used without a test. An id given twice
  // also ends here, as it shares a gel with itself.
  for (std::size_t a = 0; a < ids.size(); ++a)
    for (std::size_t b = a + 1; b < ids.size(); ++b) {
      const std::string& ga = m_entries[std::size_t(mFindMember(ids[a]))].m_gelName;
      const std::string& gb = m_entries[std::size_t(mFindMember(ids[b]))].m_gelName;
      if (ga != gb) continue;
      detail = "- " + member_name(ids[a]) + " (" + ga + ")\n- " + member_name(ids[b]) + " (" + gb + ")";
      alert_show("Can't assign more than one internal standards per gel.", detail.c_str(), parent);
      return false;
    }
  for (int64_t id : ids) {
    // The old standard is cleared before the new one is set. The order matters when the id is
    // already its gel's standard: its flag is cleared and then set again, whereas the reverse
    // would leave the gel without one.
    const int standard = mFindStandardOf(id);
    if (standard < mEntryCount()) m_entries[std::size_t(standard)].m_pooledGel = 0;
    m_entries[std::size_t(mFindMember(id))].m_pooledGel = 1;
  }
  m_modified = true;
  m_indexStale = true;
  return true;
}

// Gives a standard only to gels that have none: the entry with preferredId if it is in that gel,
// otherwise the gel's first entry. An id that matches no entry simply means the first one is taken
// everywhere.
void MultiplexGelManager::mAssignDefaultStandards(int64_t preferredId) {
  for (const std::string& name : mGetGelNames()) {
    bool has = false;
    int first = -1, preferred = -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].m_gelName != name) continue;
      has = has || m_entries[i].m_pooledGel;
      if (first < 0) first = int(i);
      if (m_entries[i].m_gspId == preferredId) preferred = int(i);
    }
    if (has || first < 0) continue;
    m_entries[std::size_t(preferred >= 0 ? preferred : first)].m_pooledGel = 1;
    m_modified = true;
  }
  m_indexStale = true;
}

// ---------------------------------------------------------------------------
// Member index and validation.

int64_t MultiplexGelManager::mMasterSourceId() const {
  // The id of the gel the master was made from. -1 stands for no experiment, no master or a master
  // without a source, and mBuildMemberIndex treats it as no reference.
  GelSpots* master = m_experiment ? m_experiment->mGetMemberGelSpots(0) : nullptr;
  return master ? master->from_gsp_id : -1;
}

// Slot 0 gets the member number of the master's source gel, slots 1 to n that of each member's
// standard. Unless the index is full, members whose standard is the source gel get none, as the
// factor would compare that standard with itself. With members 1 and 2 on standard 2, members 3
// and 4 on standard 4 and source 2, the index is {2, -1, -1, 4, 4}; the full one is {2, 2, 2, 4,
// 4}.
void MultiplexGelManager::mBuildMemberIndex(bool full) {
  m_memberIndex.clear();
  m_indexStale = false;
  // The kind and the source id are kept with the index so that mEnsureMemberIndex can tell when
  // they no longer fit.
  m_indexFull = full || m_enablePixelNormalization;
  m_indexSource = mMasterSourceId();
  if (!m_experiment) return;
  const int n = m_experiment->mUsedMemberCount();
  m_memberIndex.assign(std::size_t(std::max(n, 0)) + 1, kNoMember);
  auto member_of = [&](int64_t id) {
    const int m = m_experiment->mFindMemberByGspId(id);
    // An entry may name a gel outside the experiment; its number is then out of 1..n and must not
    // get into the index.
    return int16_t(m >= 1 && m <= n ? m : kNoMember);
  };
  const int64_t source = m_indexSource;
  m_memberIndex[0] = source == -1 ? kNoMember : member_of(source);
  for (int i = 1; i <= n; ++i) {
    const int standard = mFindStandardOf(m_experiment->mGetMemberGspId(i));
    if (standard == mEntryCount()) continue;
    const MultiplexMemberInfo& s = m_entries[std::size_t(standard)];
    if (!m_indexFull && s.m_gspId == source) continue;
    m_memberIndex[std::size_t(i)] = member_of(s.m_gspId);
  }
}

// Besides edits of the entries, a changed member count or master source also forces a rebuild,
// since the experiment can change without telling the setup. Asking for the two kinds in turn
// rebuilds each time, unless pixel normalisation is on and makes both full.
void MultiplexGelManager::mEnsureMemberIndex(bool full) {
  const bool kind = full || m_enablePixelNormalization;
  const std::size_t wanted = m_experiment ? std::size_t(std::max(m_experiment->mUsedMemberCount(), 0)) + 1 : 0;
  if (m_indexStale || kind != m_indexFull || m_memberIndex.size() != wanted || m_indexSource != mMasterSourceId())
    mBuildMemberIndex(full);
}

// The setup is valid when message comes back empty. Entries whose gel is not a member are listed
// in notMembers, if given, and take no further part; they do not make the setup invalid by
// themselves. Without live entries the result depends only on whether normalisation is switched
// on.
bool MultiplexGelManager::mValidate(bool requireMasterStandard, std::string& message, std::vector<int64_t>* notMembers) {
  message.clear();
  if (notMembers) notMembers->clear();
  const int64_t source = mMasterSourceId();
  const int n = m_experiment ? m_experiment->mUsedMemberCount() : 0;
  std::vector<const MultiplexMemberInfo*> live;
  for (const MultiplexMemberInfo& e : m_entries) {
    const int m = m_experiment ? m_experiment->mFindMemberByGspId(e.m_gspId) : -1;
    if (m >= 1 && m <= n) live.push_back(&e);
    else if (notMembers) notMembers->push_back(e.m_gspId);
  }
  const std::string head = std::string(kMpgInvalidSetup) + "\n";
  if (m_enableNormalization && live.empty()) {
    message = head + "No gels are assigned to the Experiment Members.";
    return false;
  }
  if (live.empty()) return true;
  int standards = 0;
  bool masterStandard = false;
  std::vector<std::string> standardGels;
  for (const MultiplexMemberInfo* e : live) {
    if (!e->m_pooledGel) continue;
    ++standards;
    if (e->m_gspId == source) masterStandard = true;
    if (std::find(standardGels.begin(), standardGels.end(), e->m_gelName) == standardGels.end())
      standardGels.push_back(e->m_gelName);
  }
  // Counts gels in which the standard is the only live entry, so there is no channel to normalise.
  // Standards in A with two live entries and in B with one pass the test for two standards but
  // fail here because of B.
  int singleChannel = 0;
  for (const std::string& gel : standardGels)
    if (std::count_if(live.begin(), live.end(), [&](const MultiplexMemberInfo* e) { return e->m_gelName == gel; }) == 1)
      ++singleChannel;
  if (standards < 2) {
    message = head + "At least two internal standards are required to use\nthe spot-to-spot normalization.";
  } else if (requireMasterStandard && !masterStandard) {
    message = head + "One of the internal standards must be assigned to the Master gel.";
  } else if (singleChannel > 0) {
    message = head + "At least two Multichannel gels are required to use\nthe spot-to-spot normalization.";
  }
  return message.empty();
}

std::string MultiplexGelManager::mNotMembersText() const {
  const int n = m_experiment ? m_experiment->mUsedMemberCount() : 0;
  std::string text;
  for (const MultiplexMemberInfo& e : m_entries) {
    const int m = m_experiment ? m_experiment->mFindMemberByGspId(e.m_gspId) : -1;
    if (m >= 1 && m <= n) continue;
    char id[kIdTextBytes];
    // The cast makes a negative id print as its 64-bit pattern. 255 gives 00000000000000FF, and 16
    // digits plus the end fill the buffer exactly.
    std::snprintf(id, sizeof id, "%016llX", static_cast<unsigned long long>(e.m_gspId));
    text += "- " + e.m_gelName + " (gel " + id + ")\n";
  }
  return text;
}

bool MultiplexGelManager::mReportNotMembers(const PlacementDesc* parent) const {
  const std::string lines = mNotMembersText();
  if (lines.empty()) return false;
  const std::string detail = std::string(kMpgNotMembersHead) + "\n" + lines;
  alert_info(kMpgNotMembersTitle, detail.c_str(), parent);
  return true;
}

// ---------------------------------------------------------------------------
// Factors.

float MultiplexGelManager::mSpotToSpotFactor(int16_t member, int spot) {
  // The factor is the reference's quantity over the standard's, both for the master spot that this
  // spot is matched to. With 300 in the reference and 200 in the standard it is 1.5. Whatever is
  // missing on the way gives 1, which leaves a quantity unchanged.
  if (!m_experiment || spot < 0) return 1;
  mEnsureMemberIndex(false);
  if (member < 1 || std::size_t(member) >= m_memberIndex.size()) return 1;
  GelSpots* gs = m_experiment->mGetMemberGelSpots(member);
  if (!gs || !gs->mIsValidSpot(spot)) return 1;
  const int16_t standard = m_memberIndex[std::size_t(member)];
  const int16_t reference = m_memberIndex[0];
  if (standard < 1 || reference < 1) return 1;
  const int masterSpot = m_experiment->mMasterSpotOfMemberSpot(member, spot);
  if (masterSpot < 0) return 1;
  // A standard's spot is its own counterpart and needs no way back through the master.
  const int t = member == standard ? spot : m_experiment->mMemberSpotOfMasterSpot(standard, masterSpot);
  const int r = m_experiment->mMemberSpotOfMasterSpot(reference, masterSpot);
  if (t < 0 || r < 0) return 1;
  // Both quantities come from the same source, normalised by the experiment or directly from the
  // gel, so that the ratio compares like with like.
  auto quantity = [&](int m, int s) {
    if (m_experiment->m_norm_method != MSET_NORM_NONE) return m_experiment->mGetSpotQuantity(m, s, true);
    return m_experiment->mGetMemberGelSpots(m)->mGetSpotQuantity(s);
  };
  const float qr = quantity(reference, r), qs = quantity(standard, t);
  // A standard spot without a quantity cannot scale the others.
  if (!(qs > 0) || !(qr > 0) || !std::isfinite(qs) || !std::isfinite(qr)) return 1;
  return float(qr / qs);
}

float MultiplexGelManager::mPixelRatio(int16_t member, int spot, bool divideByAverage, bool times1000) {
  // The ratio is the spot's pixel volume over that of the standard's matching spot. Volumes 300
  // and 200 with an average of 1.2 give 1.5, divided 1.25, and 1250 with times1000. Real ratios
  // are not negative, so -1 can stand for none.
  if (!m_experiment || spot < 0) return kNoRatio;
  // The ratios of the master's own gel count too.
  mEnsureMemberIndex(true);
  if (member < 1 || std::size_t(member) >= m_memberIndex.size()) return kNoRatio;
  GelSpots* gs = m_experiment->mGetMemberGelSpots(member);
  if (!gs || !gs->mIsValidSpot(spot)) return kNoRatio;
  const int16_t standard = m_memberIndex[std::size_t(member)];
  if (standard < 1) return kNoRatio;
  // Returned before the volumes and the average are looked at, so a standard's spot has its fixed
  // ratio even without pixel volumes.
  if (member == standard) return times1000 ? kPerMille : 1.0f;
  const int masterSpot = m_experiment->mMasterSpotOfMemberSpot(member, spot);
  if (masterSpot < 0) return kNoRatio;
  const int t = m_experiment->mMemberSpotOfMasterSpot(standard, masterSpot);
  GelSpots* gt = m_experiment->mGetMemberGelSpots(standard);
  if (t < 0 || !gt || !gs->pixel_ratio || !gt->pixel_ratio) return kNoRatio;
  const double volume = gs->pixel_ratio[spot], standardVolume = gt->pixel_ratio[t];
  // No ratio to a standard without volume, nor by an average of none.
  if (!(standardVolume > 0) || !(volume >= 0) || !std::isfinite(volume) || !std::isfinite(standardVolume))
    return kNoRatio;
  double h = volume / standardVolume;
  // A member beyond the end of the averages keeps its undivided ratio, whereas a stored average of
  // 0 gives no ratio at all.
  if (divideByAverage && std::size_t(member) < m_averageRatios.size()) {
    const double average = m_averageRatios[std::size_t(member)];
    if (!(average > 0) || !std::isfinite(average)) return kNoRatio;
    h /= average;
  }
  if (times1000) h *= kPerMille;
  // Tested after narrowing, because a finite double can still be too large for a float.
  return std::isfinite(float(h)) ? float(h) : kNoRatio;
}

// ---------------------------------------------------------------------------
// The spot normalisation check.

void MultiplexGelManager::mClearMarks() { std::fill(m_marks.begin(), m_marks.end(), uint8_t(0)); }

// Marks master spots matched in the member that the standard has (present) or lacks (not present).
// Returns whether this member marked any.
bool MultiplexGelManager::mMarkSpotsForSet(int16_t standard, int16_t member, bool present) {
  if (!m_experiment) return false;
  GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  GelSpots* gs = m_experiment->mGetMemberGelSpots(member);
  if (!master || !gs || standard < 1 || !m_experiment->mGetMemberGelSpots(standard)) return false;
  // Marks are indexed by master spot. Resizing keeps those already set, so calls for several
  // members add up; clearing is left to the caller.
  m_marks.resize(std::size_t(std::max<int>(master->totspots, 0)), 0);
  bool marked = false;
  for (int i = 0; i < gs->totspots; ++i) {
    if (!gs->mIsValidSpot(i)) continue;
    // Master spot 0 is a spot like any other.
    const int mm = m_experiment->mMasterSpotOfMemberSpot(member, i);
    if (mm < 0 || mm >= master->totspots) continue;
    const bool inStandard = m_experiment->mMemberSpotOfMasterSpot(standard, mm) >= 0;
    if (inStandard != present) continue;
    m_marks[std::size_t(mm)] = 1;
    marked = true;
  }
  return marked;
}

// The gel the master was made from is passed over, as its standard is the reference itself. For
// other gels the marks are cleared once and then gathered over all channels, so a master spot
// found in two channels is still marked once.
bool MultiplexGelManager::mMarkGelSpots(const MultiplexMemberInfo& standardEntry, bool present) {
  if (!m_experiment || standardEntry.m_gspId == mMasterSourceId()) return false;
  const int standard = m_experiment->mFindMemberByGspId(standardEntry.m_gspId);
  if (standard < 1) return false;
  mClearMarks();
  bool marked = false;
  for (int64_t id : mGetGelMembers(standardEntry.m_gelName)) {
    const int member = m_experiment->mFindMemberByGspId(id);
    if (member < 1 || member == standard) continue;
    if (mMarkSpotsForSet(int16_t(standard), int16_t(member), present)) marked = true;
  }
  return marked;
}

std::vector<int32_t> MultiplexGelManager::mMarkedSpots() const {
  std::vector<int32_t> spots;
  for (std::size_t i = 0; i < m_marks.size(); ++i)
    if (m_marks[i]) spots.push_back(int32_t(i));
  return spots;
}

bool MultiplexGelManager::mCreateSetFromMarkedSpots(const std::string& name, const std::string& description,
                                                    int* spots) {
  // The marks are taken and cleared at once, so they are used up even when no set can be stored.
  // On failure *spots is 0.
  const std::vector<int32_t> marked = mMarkedSpots();
  mClearMarks();
  if (spots) *spots = 0;
  ExperimentAnalysisSets* sets = m_experiment ? m_experiment->mGetAnalysisSets() : nullptr;
  if (!sets || !m_experiment->mGetMemberGelSpots(0)) return false;
  if (sets->mStoreSpots(name, description, marked) < 0) return false;
  if (spots) *spots = int(marked.size());
  return true;
}

std::vector<MultiplexNormalizationSet> MultiplexGelManager::mCreateNormalizationSets(bool normalized) {
  std::vector<MultiplexNormalizationSet> made;
  // The entries are copied: a set stored may not change them, but the
  // loop must not depend on it.
  const std::vector<MultiplexMemberInfo> entries = m_entries;
  for (const MultiplexMemberInfo& e : entries) {
    // mMarkGelSpots leaves the marks that mCreateSetFromMarkedSpots then stores, so nothing that
    // touches them may come in between. Gels without a marked spot get no set.
    if (!e.m_pooledGel || !mMarkGelSpots(e, normalized)) continue;
    const std::string& g = e.m_gelName;
    const std::string name = (normalized ? kMpgNormalizedPrefix : kMpgUnnormalizedPrefix) + g;
    const std::string description = normalized ? "Normalized spots in mulitplex gel '" + g + "'"
                                               : "Un-normalized spots in multiplex gel '" + g + "'";
    int spots = 0;
    if (mCreateSetFromMarkedSpots(name, description, &spots)) made.push_back({name, spots});
  }
  return made;
}

// False means only that the user refused. With nothing to delete it returns true without asking,
// so the caller can go on.
bool MultiplexGelManager::mDeleteOldNormalizationSets(const PlacementDesc* parent) {
  ExperimentAnalysisSets* sets = m_experiment ? m_experiment->mGetAnalysisSets() : nullptr;
  if (!sets) return true;
  std::vector<int> old;
  std::string detail = "The following Analysis Sets will be deleted:\n";
  for (int i = 0; i < sets->mCount(); ++i) {
    const std::string name = sets->mNameOf(i);
    // rfind from position 0 tests just the start of the name. The prefix alone decides, so a set
    // the user named that way is listed too.
    if (name.rfind(kMpgUnnormalizedPrefix, 0) != 0 && name.rfind(kMpgNormalizedPrefix, 0) != 0) continue;
    old.push_back(i);
    const std::vector<int32_t>* list = sets->mSpotList(i);
    detail += "- " + name + " (" + std::to_string(list ? list->size() : 0) + " spots)\n";
  }
  if (old.empty()) return true;
  if (alert_query_yes_no("Delete old analysis sets?", detail.c_str(), kYes, parent) != kYes) return false;
  // From the last: the positions before it stay what they were.
  for (auto it = old.rbegin(); it != old.rend(); ++it) sets->mDeleteSetAt(*it);
  return true;
}

void MultiplexGelManager::mCheckSpotNormalization(const PlacementDesc* parent) {
  std::string message;
  const bool valid = mValidate(true, message);
  // Entries that take no part are named whatever the check finds.
  mReportNotMembers(parent);
  if (!valid) {
    alert_show("Unable to proceed", message.c_str(), parent);
    return;
  }
  // Here marking only answers a question: one gel with a spot its standard lacks is enough to
  // stop. The marks left behind do no harm, as mMarkGelSpots clears them before it marks again.
  bool complete = true;
  for (const MultiplexMemberInfo& e : std::vector<MultiplexMemberInfo>(m_entries))
    if (e.m_pooledGel && mMarkGelSpots(e, false)) {
      complete = false;
      break;
    }
  const int answer =
      complete
          ? alert_query_yes_no("All spots are normalized.",
                               "Do you want to create Analysis Sets of the normalized spots?", kYes, parent)
          : alert_query_yes_no(
                "Not all spots can be normalized.",
                "There could be missing spots in the internal standards images\nor missing matches between spots "
                "from the internal standards images.\nYou can add the missing spots and matches with the 'Spot "
                "Review Tool'\nby using the automatically created Analysis Sets.\n\nDo you want to create Analysis "
                "Sets of the normalized and\nunnormalized spots?",
                kYes, parent);
  if (answer != kYes) return;
  // Must come before the new sets are made: they carry the same prefixes and would be listed for
  // deletion as well.
  if (!mDeleteOldNormalizationSets(parent)) return;
  std::vector<MultiplexNormalizationSet> made = mCreateNormalizationSets(false);
  for (MultiplexNormalizationSet& s : mCreateNormalizationSets(true)) made.push_back(std::move(s));
  if (made.empty()) {
    alert_show("No analysis sets created", "", parent);
    return;
  }
  std::string detail;
  for (const MultiplexNormalizationSet& s : made) detail += "- " + s.name + " (" + std::to_string(s.spots) + " spots)\n";
  alert_show("The following Analysis Set were created", detail.c_str(), parent);
}

// ---------------------------------------------------------------------------

MultiplexGelManager* multiplex_manager_of(MatchSet* experiment) {
  // Null without an experiment, without a multichannel setup, or when the setup is of another
  // kind, so callers must test the result.
  return experiment ? dynamic_cast<MultiplexGelManager*>(experiment->m_multichannel.get()) : nullptr;
}

// A name that consists of the extension alone is refused, and upper and lower case count as
// different.
bool multiplex_is_gel_file(const std::string& name) {
  const std::size_t n = std::char_traits<char>::length(kMpgExtension);
  return name.size() > n && name.compare(name.size() - n, n, kMpgExtension) == 0;
}

std::unique_ptr<ExperimentMultichannel> MultiplexGelServices::mNewSetup(MatchSet* experiment) {
  auto setup = std::make_unique<MultiplexGelManager>();
  // Ties the setup to the experiment but does not store it there; the caller owns it until it is
  // put into m_multichannel, where multiplex_manager_of looks.
  setup->mSetExperiment(experiment);
  return setup;
}
