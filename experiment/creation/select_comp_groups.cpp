// The members list's replicate groups, multichannel gels and samples: the
// buttons of the group, multichannel and sample pages. Each operation
// changes the list's experiment at once, refills the list and sets the
// change mark the edit panel records.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "experiment/creation/experiment_select_comp.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "experiment/model/member_selection.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "quantities/multiplex_gels.h"
#include "quantities/sample_database.h"

namespace {

constexpr const char* kNameLabel = "Name";
constexpr const char* kOkButton = "OK";
constexpr const char* kInvalidInput = "Invalid input";
constexpr const char* kEnterGroup = "Enter Name of Group";
constexpr const char* kEditGroup = "Edit Group";
constexpr const char* kEnterGel = "Enter Name of Gel";
constexpr const char* kEditGel = "Edit Gel";
constexpr const char* kNoGroupGuess = "Unable to auto assign replicate group names";
constexpr const char* kNoGelGuess = "Unable to auto assign multiplex gels";
constexpr const char* kNoSampleAssign = "Unable to assign sample.";
constexpr const char* kNoSampleGuess = "Unable to auto assign samples.";
// Shown as the alert's second text by mCheckPrimaryItems, under the sentence that says which
// operation could not be done.
constexpr const char* kDetectFirst = "Newly added members need to be detected first.";

// Entry lengths of the name dialogs.
constexpr int kGroupEntryChars = 30;
// The length is passed to the dialog's entry as its limit; the gel pages use it both for a new
// name and for a rename.
constexpr int kGelEntryChars = 24;
// The entry's key in its dialog.
constexpr int kNameEntryKey = 1;
// The dialog's OK button is its first.
constexpr int kOkIndex = 0;
// A guessed name is a prefix at least this long.
constexpr size_t kMinGuessPrefix = 2;
// The date a guessed sample is made with: date and time.
constexpr unsigned kSampleDateFlags = 513;

// Leading bytes two names share.
size_t shared_prefix(const std::string& a, const std::string& b) { return str_common_prefix_length(a, b); }

// The name dialog: false when cancelled or left empty (after saying so).
bool ask_name(const char* message, int length, const std::string& initial, const std::vector<std::string>& choices,
              const PlacementDesc* placement, std::string& name) {
  return experiment_ask_text(message, kNameLabel, length, initial, choices, placement, name);
}

// strnlen stops at the end of the array, so a name that fills the whole field without a
// terminating zero is still read within its bounds.
std::string group_name(const MatchSetGroup& g) { return std::string(g.m_name, strnlen(g.m_name, sizeof g.m_name)); }

void set_group_name(MatchSetGroup& g, const std::string& name) {
  // Clearing the whole field first removes the tail of a longer former name and leaves the
  // terminating zero in place. At most sizeof m_name - 1 bytes are copied, so a longer name is cut
  // and not refused.
  std::memset(g.m_name, 0, sizeof g.m_name);
  std::memcpy(g.m_name, name.data(), std::min(name.size(), sizeof g.m_name - 1));
}

// The first j characters of the name without the blanks that end them.
std::string trimmed_prefix(const std::string& name, size_t j) {
  // substr clamps j to the length of the name, and the loop below stops on an empty string, so a
  // prefix made of blanks comes back empty.
  std::string prefix = name.substr(0, j);
  while (!prefix.empty() && char_is_white(prefix.back())) prefix.pop_back();
  return prefix;
}

// The guess by shared prefixes over the names of the members that have no
// group (or gel) yet: each such member i whose name shares at least two
// leading characters with another's names a group by the longest shared
// prefix (trailing blanks dropped), and every member without a group whose
// name begins with that prefix joins it. `join(prefix, members)` makes the
// assignment; `free[k]` says whether member k is still without one.
template <typename Join>
int guess_by_prefixes(const std::vector<std::string>& names, std::vector<bool>& free, Join join) {
  // Counts members, not groups: two groups of three give 6. The callers add it to their own count
  // of members that joined an existing group or gel.
  int assigned = 0;
  const size_t n = names.size();
  // The order of the names decides the result. With "Gel 1a", "Gel 1b", "Gel 2" the first shares 5
  // characters with the second, so "Gel 1" takes two members and "Gel 2" is left alone. With "Gel
  // 2" first, the longest share is "Gel ", trimmed to "Gel", and all three join.
  for (size_t i = 0; i < n; ++i) {
    // Members taken by an earlier pass of this loop, or grouped before the call, neither start a
    // group nor lengthen a prefix.
    if (!free[i]) continue;
    size_t j = 0;
    for (size_t k = 0; k < n; ++k)
      if (k != i && free[k]) j = std::max(j, shared_prefix(names[k], names[i]));
    // Nothing in common with another free member, or no other free member left: this one stays
    // without a group.
    if (j == 0) continue;
    const std::string prefix = trimmed_prefix(names[i], j);
    // The length is taken again after trimming, because the test below compares against the
    // trimmed prefix: "Ctrl 1" and "Ctrl 2" share 5 characters, but the prefix is "Ctrl" and j
    // becomes 4. Keeping 5 would let no member match.
    j = prefix.size();
    // The minimum applies to the trimmed length, so "A 1" and "A 2", which share two characters,
    // give the one-letter prefix "A" and are passed over.
    if (j < kMinGuessPrefix) continue;
    std::vector<size_t> joining;
    for (size_t k = 0; k < n; ++k)
      if (free[k] && shared_prefix(names[k], prefix) >= j) joining.push_back(k);
    // The marks are cleared before join runs, so the members count as taken by the time the outer
    // loop reaches them. Member i is among them, since its own name begins with the prefix.
    for (size_t k : joining) free[k] = false;
    join(prefix, joining);
    assigned += int(joining.size());
  }
  return assigned;
}

}  // namespace

bool experiment_ask_text(const char* message, const char* label, int length, const std::string& initial,
                         const std::vector<std::string>& choices, const PlacementDesc* placement, std::string& text) {
  // Runs the dialog to its end and reads the entry afterwards. On cancel the caller's text is left
  // as it was; on an empty entry it is set to empty and the result is false too, so callers must
  // use the text only after true.
  CAlertPanel dialog(message, ALERT_ICON_QUERY, placement);
  dialog.mAddEntry(kNameEntryKey, label, initial.c_str(), length, 0, choices);
  dialog.mAddButton(kOkButton, ALERT_ICON_DONE, kOkIndex, true);
  dialog.mShowCancel(true);
  if (dialog.mRun() != kOkIndex) return false;
  const char* entered = dialog.mGetEntryText(kNameEntryKey);
  // A null text from the entry is treated like an empty one and ends in the alert below.
  text = entered ? entered : "";
  if (text.empty()) {
    alert_show(kInvalidInput, "", placement);
    return false;
  }
  return true;
}

// Open member selection lists show the new groups and gels.
void ExperimentSelectComp::mRefreshSelections() const { MatchSetMemberSelection::sRefreshAll(); }

// ---------------------------------------------------------------------------
// Replicate groups.

void ExperimentSelectComp::mGroupSelected(const PlacementDesc* placement) {
  // Puts the selected members into the group of the entered name, which is an existing group when
  // the name is found and a new one otherwise. Existing names are offered as choices. Cancelling
  // the dialog changes nothing.
  if (!m_list || !m_experiment) return;
  std::vector<std::string> choices;
  for (const MatchSetGroup& g : m_experiment->m_replicateGroups) choices.push_back(group_name(g));
  std::string name;
  if (!ask_name(kEnterGroup, kGroupEntryChars, "", choices, placement, name)) return;
  MatchSetGroup* group = m_experiment->mFindGroupByName(name.c_str());
  if (!group) {
    // mAddGroup reports failure by an exception. It is caught before any member has been touched,
    // so the alert leaves the members' groups unchanged.
    try {
      group = m_experiment->mAddGroup();
    } catch (const CTLException& e) {
      alert_show(e.text(), nullptr, placement);
      return;
    }
  }
  // The name is written for a found group as well, so the spelling the user typed replaces the
  // stored one.
  set_group_name(*group, name);
  group->m_changed = 1;
  m_experiment->m_flags |= MSET_GROUPS_CHANGED;
  // The id is kept by value, so the loop below does not depend on the group pointer while
  // mRemoveGroup works on the groups.
  const int16_t id = group->m_id;
  for (int m : mGetSelectedMembers()) {
    MatchSetMember* member = m_experiment->mGetMember(m);
    if (!member) continue;
    // The former group must be read before the member is moved, and removal tried after it. With
    // two members moving out of group 3, the first attempt is refused because the second still
    // uses it, and the second attempt removes it.
    const int former = member->mGetReplGroup();
    m_experiment->mSetMemberReplGroup(m, id);
    // Refused while some member still uses it.
    if (former > 0 && former != id) m_experiment->mRemoveGroup(former);
  }
  mRefreshSelections();
  mFillList();
  m_changes.groups_changed = true;
}

void ExperimentSelectComp::mUngroupSelected(const PlacementDesc* /*placement*/) {
  if (!m_list || !m_experiment) return;
  // Each selected member is set to -1, which stands for no group, and its former group is then
  // offered for removal. A group that keeps unselected members therefore stays, while one that
  // loses its last member goes.
  for (int m : mGetSelectedMembers()) {
    MatchSetMember* member = m_experiment->mGetMember(m);
    if (!member) continue;
    const int former = member->mGetReplGroup();
    m_experiment->mSetMemberReplGroup(m, -1);
    if (former > 0) m_experiment->mRemoveGroup(former);
  }
  mRefreshSelections();
  mFillList();
  m_changes.groups_changed = true;
}

void ExperimentSelectComp::mEditGroupName(const PlacementDesc* placement) {
  // The test for one selected member also protects front() on the next line, which must not be
  // called on an empty selection.
  if (mCountSelected() != 1) return;
  const int m = mGetSelectedMembers().front();
  MatchSetMember* member = m_experiment->mGetMember(m);
  if (!member || !member->mHasReplGroup()) return;
  const int oldId = member->mGetReplGroup();
  // The old name is copied, so the comparison below still has it after the dialog has run.
  const std::string oldName = m_experiment->mGetGroupName(oldId);
  std::string name;
  if (!ask_name(kEditGroup, kGroupEntryChars, oldName, {}, placement, name)) return;
  // A name that differs from the old one in case alone counts as unchanged, so nothing is written
  // and no change mark is set.
  if (str_icmp(name.c_str(), oldName.c_str()) == 0) return;
  MatchSetGroup* other = m_experiment->mFindGroupByName(name.c_str());
  // Entering the name of another group merges the two: when group 3 is given the name of group 5,
  // the members of 3 move to 5 and 3 is removed. If the search finds no group, or this one, the
  // group is renamed in place.
  if (other && other->m_id != oldId) {
    const int16_t into = other->m_id;
    for (int n = 1; n <= m_experiment->m_memberCount; ++n)
      if (m_experiment->mGetMember(n) && m_experiment->mGetMember(n)->mGetReplGroup() == oldId)
        m_experiment->mSetMemberReplGroup(n, into);
    // This has to follow the loop, since a group that members still use is not removed.
    m_experiment->mRemoveGroup(oldId);
  } else {
    for (MatchSetGroup& g : m_experiment->m_replicateGroups)
      if (g.m_id == oldId) {
        set_group_name(g, name);
        g.m_changed = 1;
      }
    m_experiment->m_flags |= MSET_GROUPS_CHANGED;
  }
  mRefreshSelections();
  mFillList();
  m_changes.groups_changed = true;
}

void ExperimentSelectComp::mAutoAssignGroups(const PlacementDesc* placement) {
  if (!m_experiment) return;
  const int used = m_experiment->mUsedMemberCount();
  // The three vectors run in parallel: names[k], numbers[k] and free[k] belong to one member.
  // Empty member slots are skipped, so k cannot stand for the member number: if member 2 is
  // missing, index 1 belongs to member 3 and numbers[1] is 3.
  std::vector<std::string> names;
  std::vector<int> numbers;
  std::vector<bool> free;
  for (int m = 1; m <= used; ++m) {
    const MatchSetMember* member = m_experiment->mGetMember(m);
    if (!member) continue;
    names.push_back(member->m_name);
    numbers.push_back(m);
    free.push_back(!member->mHasReplGroup());
  }
  // Assignment takes two passes: existing groups take the members that fit them, then
  // guess_by_prefixes forms groups from those left over. Members that already had a group are not
  // moved by either pass.
  int assigned = 0;
  // Members whose name begins with the whole name of a group join it.
  if (m_experiment->mHasGroups(false)) {
    std::vector<const MatchSetGroup*> groups;
    for (const MatchSetGroup& g : m_experiment->m_replicateGroups) groups.push_back(&g);
    // Pointers are sorted, so the experiment's own list keeps its order. The lower id has first
    // claim: with "Gel" as group 1 and "Gel 1" as group 2, a free member "Gel 1a" joins group 1,
    // although the second name fits it more closely.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const MatchSetGroup* a, const MatchSetGroup* b) { return a->m_id < b->m_id; });
    for (const MatchSetGroup* g : groups) {
      const std::string gname = group_name(*g);
      // A group without a name would take every member.
      if (gname.empty()) continue;
      for (size_t k = 0; k < names.size(); ++k) {
        // The shared length must equal the group name's full length: "Ctrl" takes "Ctrl 7", but
        // "Ctrl A" does not, as only 5 of its 6 characters match.
        if (!free[k] || shared_prefix(gname, names[k]) != gname.size()) continue;
        m_experiment->mSetMemberReplGroup(numbers[k], g->m_id);
        free[k] = false;
        ++assigned;
      }
    }
  }
  try {
    assigned += guess_by_prefixes(names, free, [&](const std::string& prefix, const std::vector<size_t>& joining) {
    // A group that already has this name is used again, so the guess does not make a second one
    // beside it. The indexes in `joining` are turned back into member numbers through `numbers`.
    MatchSetGroup* group = m_experiment->mFindGroupByName(prefix.c_str());
    if (!group) {
      group = m_experiment->mAddGroup();
      set_group_name(*group, prefix);
    }
    group->m_changed = 1;
    m_experiment->m_flags |= MSET_GROUPS_CHANGED;
    for (size_t k : joining) m_experiment->mSetMemberReplGroup(numbers[k], group->m_id);
    });
  } catch (const CTLException& e) {
    // No more group ids: what was assigned so far stays.
    alert_show(e.text(), nullptr, placement);
  }
  if (assigned == 0) {
    alert_show(kNoGroupGuess, nullptr, placement);
    return;
  }
  mRefreshSelections();
  mFillList();
  m_changes.groups_changed = true;
}

// ---------------------------------------------------------------------------
// Multichannel gels.

int64_t ExperimentSelectComp::mMasterImageId() const { return m_master >= 1 ? mGetMemberImageId(m_master) : 0; }

void ExperimentSelectComp::mMakeMultichannelGel(const PlacementDesc* placement) {
  // The list must be present because the selection is read from it and cleared afterwards.
  // mMultiplex(true) is used here without a null test, unlike the calls with false, whose result
  // is checked.
  if (!m_list || !m_experiment) return;
  MultiplexGelManager* gels = mMultiplex(true);
  std::string name;
  if (!ask_name(kEnterGel, kGelEntryChars, "", gels->mGetGelNames(), placement, name)) return;
  // The image ids are read from the selection before mClearSelection below empties it. Gels are
  // kept by image id and not by member number.
  gels->mAssignToGel(mGetSelectedImageIds(), name);
  // The master is cleared together with the standards being assigned for image id 0, the value
  // mMasterImageId also gives when there is no master.
  m_master = kMemberMasterCleared;
  gels->mAssignDefaultStandards(0);
  m_list->mClearSelection();
  mRefreshSelections();
  mFillList();
  m_changes.multichannel_changed = true;
}

void ExperimentSelectComp::mUngroupMultichannel(const PlacementDesc* /*placement*/) {
  MultiplexGelManager* gels = mMultiplex(false);
  if (!m_list || !gels) return;
  // The selection is read here and cleared only after the removal. The default standards are then
  // assigned anew, with the current master's image as the argument.
  gels->mRemoveMembers(mGetSelectedImageIds());
  gels->mAssignDefaultStandards(mMasterImageId());
  m_list->mClearSelection();
  mRefreshSelections();
  mFillList();
  m_changes.multichannel_changed = true;
}

void ExperimentSelectComp::mEditGelName(const PlacementDesc* placement) {
  MultiplexGelManager* gels = mMultiplex(false);
  // As in mEditGroupName, exactly one selected member is required, which also makes front() valid
  // below.
  if (!gels || mCountSelected() != 1) return;
  const std::string oldName = gels->mGetGelName(mGetSelectedImageIds().front());
  // An empty name means there is no gel to rename for this member, so the dialog is not opened.
  if (oldName.empty()) return;
  std::string name;
  if (!ask_name(kEditGel, kGelEntryChars, oldName, {}, placement, name)) return;
  if (str_icmp(name.c_str(), oldName.c_str()) == 0) return;
  gels->mRenameGel(oldName, name);
  mRefreshSelections();
  mFillList();
  m_changes.multichannel_changed = true;
}

void ExperimentSelectComp::mSetInternalStandards(const PlacementDesc* placement) {
  MultiplexGelManager* gels = mMultiplex(false);
  if (!m_list || !gels) return;
  // The selection is kept when the assignment returns false, so the user can correct it and try
  // again.
  if (gels->mAssignStandards(mGetSelectedImageIds(), placement)) {
    m_list->mClearSelection();
    mFillList();
  }
  m_changes.multichannel_changed = true;
}

void ExperimentSelectComp::mAutoAssignMultichannel(const PlacementDesc* placement) {
  if (!m_experiment) return;
  // Works like mAutoAssignGroups, with image ids in place of member numbers: existing gels take
  // matching members first, then shared prefixes name further gels.
  MultiplexGelManager* gels = mMultiplex(true);
  std::vector<std::string> names;
  std::vector<int64_t> ids;
  std::vector<bool> free;
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) {
    const MatchSetMember* member = m_experiment->mGetMember(m);
    if (!member) continue;
    names.push_back(member->m_name);
    ids.push_back(mGetMemberImageId(m));
    // mFindMember gives an index; one at or past mEntryCount means the image has no entry, so the
    // member counts as free.
    free.push_back(gels->mFindMember(ids.back()) >= gels->mEntryCount());
  }
  int assigned = 0;
  // Members join an existing gel whose whole name begins theirs.
  for (const std::string& gel : gels->mGetGelNames()) {
    if (gel.empty()) continue;
    for (size_t k = 0; k < names.size(); ++k) {
      // The whole gel name must begin the member's name. Gels are tried in the order mGetGelNames
      // returns them, and the first that fits takes the member.
      if (!free[k] || shared_prefix(gel, names[k]) != gel.size()) continue;
      gels->mAssignToGel({ids[k]}, gel);
      free[k] = false;
      ++assigned;
    }
  }
  assigned += guess_by_prefixes(names, free, [&](const std::string& prefix, const std::vector<size_t>& joining) {
    std::vector<int64_t> joined;
    for (size_t k : joining) joined.push_back(ids[k]);
    gels->mAssignToGel(joined, prefix);
  });
  if (assigned == 0) {
    alert_show(kNoGelGuess, nullptr, placement);
    return;
  }
  gels->mAssignDefaultStandards(mMasterImageId());
  mRefreshSelections();
  mFillList();
  m_changes.multichannel_changed = true;
}

// ---------------------------------------------------------------------------
// Samples.

AnalysisImage* ExperimentSelectComp::mGetOrCreateImage(int member) {
  // Gives the image record of the member's primary item, made on demand so that a sample can be
  // attached to it. Null means there is no experiment, no sample database or no primary item;
  // callers skip such members.
  SampleDatabase* samples = mSamples();
  Wsitem* item = m_experiment ? m_experiment->mGetMemberPrimaryItem(member) : nullptr;
  if (!samples || !item) return nullptr;
  if (AnalysisImage* image = samples->mGetImageOfItem(item)) return image;
  return samples->mCreateImageForItem(item, true);
}

bool ExperimentSelectComp::mCheckPrimaryItems(const char* message, const PlacementDesc* placement) const {
  // Looks at all used members, not just the selected ones, and stops at the first without a
  // primary item, so one alert is shown however many are missing. An empty slot within the used
  // range fails the check as well.
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) {
    if (m_experiment->mGetMember(m) && m_experiment->mGetMemberPrimaryItem(m)) continue;
    alert_show(message, kDetectFirst, placement);
    return false;
  }
  return true;
}

void ExperimentSelectComp::mLinkIntoMemberClasses(AnalysisSample& sample) const {
  SampleDatabase* samples = mSamples();
  // The classes are found through the items of all members, so the sample is matched to classes
  // this experiment's gels belong to and to no others.
  std::vector<Wsitem*> items;
  for (int m = 1; m <= m_experiment->m_memberCount; ++m)
    if (Wsitem* item = m_experiment->mGetMemberPrimaryItem(m)) items.push_back(item);
  std::vector<AnalysisClass*> classes;
  samples->mGetClassesHoldingItems(classes, items);
  // A class holds the samples that have its attribute values.
  for (AnalysisClass* c : classes) {
    // A class without an attribute list gives the sample nothing to copy, and a class that already
    // contains the sample needs no change, so the database is not marked modified for either.
    if (!c || !c->m_attrValPairList || c->mContainsSample(sample)) continue;
    for (SampleAttrValuePair* pair : *c->m_attrValPairList)
      if (pair) {
        // For each attribute value of the class, the sample gets the reference to the attribute
        // and then the value, which makes it match the class.
        sample.mAddReference(pair->m_attrId);
        sample.mSetValue(pair->m_attrId, pair->m_valueId);
      }
    samples->mSetModified();
  }
}

void ExperimentSelectComp::mAssignSample(const PlacementDesc* placement) {
  SampleDatabase* samples = mSamples();
  if (!m_list || !samples) return;
  // The check comes before the sample dialog, so the user is not asked to choose a sample that
  // could not be assigned.
  if (!mCheckPrimaryItems(kNoSampleAssign, placement)) return;
  if (!m_sampleDialogs) return;
  AnalysisSample* chosen = m_sampleDialogs->mChooseOrCreate(*samples, placement);
  if (!chosen) return;
  for (int m : mGetSelectedMembers()) {
    AnalysisImage* image = mGetOrCreateImage(m);
    if (!image) continue;
    // The reference to the former sample is taken away before the new one is added, so the image
    // does not keep both. If the chosen sample is the former one, it is removed and added again.
    if (AnalysisSample* former = samples->mGetSampleOfImage(image->m_ID))
      samples->mRemoveSampleReference(image->m_ID, former->m_ID);
    samples->mAddSampleReference(image->m_ID, chosen->m_ID);
    mLinkIntoMemberClasses(*chosen);
  }
  m_changes.samples_changed = true;
  mFillList();
}

void ExperimentSelectComp::mDeassignSample(const PlacementDesc* /*placement*/) {
  SampleDatabase* samples = mSamples();
  if (!m_list || !samples) return;
  for (int m : mGetSelectedMembers()) {
    Wsitem* item = m_experiment->mGetMemberPrimaryItem(m);
    // The image is looked up but not created as in mGetOrCreateImage: an item without an image has
    // no sample to take away. The change mark is set per removal, so a selection without samples
    // leaves it alone.
    AnalysisImage* image = item ? samples->mGetImageOfItem(item) : nullptr;
    AnalysisSample* sample = image ? samples->mGetSampleOfImage(image->m_ID) : nullptr;
    if (!sample) continue;
    samples->mRemoveSampleReference(image->m_ID, sample->m_ID);
    m_changes.samples_changed = true;
  }
  mFillList();
}

void ExperimentSelectComp::mEditSample(const PlacementDesc* placement) {
  SampleDatabase* samples = mSamples();
  const std::vector<int> selected = mGetSelectedMembers();
  if (!samples || !m_sampleDialogs || selected.empty()) return;
  // With several members selected, the sample of the first one is edited. The change mark and the
  // refill depend on the dialog's true result.
  AnalysisSample* sample = mGetMemberSample(selected.front());
  if (!sample || !m_sampleDialogs->mEdit(*samples, *sample, placement)) return;
  m_changes.samples_changed = true;
  mFillList();
}

void ExperimentSelectComp::mAutoAssignSamples(const PlacementDesc* placement) {
  SampleDatabase* samples = mSamples();
  if (!samples || !m_experiment) return;
  if (!mCheckPrimaryItems(kNoSampleGuess, placement)) return;
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) {
    // Members that already have a sample keep it; this fills gaps and replaces nothing.
    if (!m_experiment->mGetMember(m) || mGetMemberSample(m)) continue;
    const std::string name = m_experiment->mGetMemberImageName(m);
    AnalysisSample* sample = nullptr;
    // A sample is reused when its name equals the member's image name exactly, unlike the prefix
    // matching for groups and gels. Entries with id 0 are passed over, and the first match wins.
    // If none fits, a sample of that name is created with the current date.
    for (AnalysisSample* s : *samples->m_sampleList)
      if (s && s->m_ID != 0 && s->mGetName() == name) {
        sample = s;
        break;
      }
    if (!sample) {
      sample = samples->mCreateSample(name);
      sample->mSetDate(tm_format_now(kSampleDateFlags));
    }
    AnalysisImage* image = mGetOrCreateImage(m);
    if (!image) continue;
    samples->mAddSampleReference(image->m_ID, sample->m_ID);
    mLinkIntoMemberClasses(*sample);
    m_changes.samples_changed = true;
  }
  mFillList();
}
