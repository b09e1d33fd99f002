// The open road of an experiment item: the experiment file (or an old
// descriptor directory), the data directory, the items already open
// elsewhere, the members with their files, and the companion documents.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/files/member_files.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/files/mset_file_paths.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_io.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "experiment/files/mset_prompts.h"
#include "matching/spot_match_list.h"
#include "window/services/command_services.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/item_flags.h"
#include "workset/items/tree_walk.h"
#include "workset/scans/scan_image.h"

namespace {

constexpr const char* kOpenTag = "MatchSet";
constexpr const char* kCommentsFile = "comments";
constexpr const char* kTransferredText = "This Experiment has been transferred to Vallory.";
constexpr const char* kUnitsTitle = "Inconsistent units of quantification.";
constexpr const char* kUnitsDetail =
    "The members of this Experiment do not all have the same units\nof quantification.  This makes quantitative "
    "comparisons\nmeaningless.  You should remove the odd member(s).";
constexpr const char* kSharedTitle = "Shared Experiment members found.";
// Levels below this hold gels and get the gel subtype. From this level on the item gets the
// higher-level subtype.
constexpr int16_t kHigherLevel = 2;
// The smallest spot count the lists of a converted experiment are made for,
// and the reserve they get beyond it (12/10).
constexpr int kConvertedListMinimum = 1000;
// The product is taken before the division, so 1000 spots reserve 1000 * 12 / 10 = 1200 entries
// and 2500 allocated spots reserve 3000.
constexpr int kReserveNumerator = 12, kReserveDenominator = 10;
// Match codes of the old member spots: the top bit is a mark of its own.
constexpr int8_t kOldCodeMarkMask = 0x7f;
constexpr int8_t kOldCodeNone = ' ', kOldCodeManual = '*', kOldCodeLandmark = '+';
// An old match code has no quality beside it, so an automatic match gets this value and the other
// kinds get 0.
constexpr int kOldAutomaticQuality = 9999;
// The master index of an old member spot without one.
constexpr int16_t kOldNoMasterSpot = -1;

// Owns a text from the small-memory area and frees it with the tag on leaving the scope. It must
// not be copied, or the same text would be freed twice.
struct SmText {
  char* text = nullptr;
  ~SmText() {
    if (text) sm_free(text, kOpenTag);
  }
};

// The busy cursor of the experiment, ended however the road ends.
struct BusyScope {
  // Set to null by the failure path, which frees the experiment before this guard is destroyed.
  MatchSet* set;
  ~BusyScope() {
    if (set) set->mEndBusy();
  }
};

// The item's progress, ended however the road ends.
struct ProgressScope {
  WsFileItem* item;
  ~ProgressScope() { item->mEndProgress(); }
};

// The items of a kind open in the workset for a member's file.
struct MemberFile {
  // The document kind to search for. An id of 0 or less means that none is known, and the path
  // identifies the file instead.
  int32_t type;
  std::string path;
  int64_t id;
};

// Lists up to three files of a member: gel spots, filtered image and scan. An id comes from the
// loaded object where there is one, otherwise from the number stored in the member. A file without
// a path is left out even when its id is known.
std::vector<MemberFile> member_files(MatchSetMember& m) {
  std::vector<MemberFile> files;
  const int64_t gsp = m.m_gsp ? m.m_gsp->m_gspId : int64_t(m.m_gspId);
  const int64_t gim = m.m_gim ? m.m_gim->h.m_gimId : int64_t(m.m_gimId);
  const int64_t scan = m.m_scan ? m.m_scan->h.m_scnId : int64_t(m.m_scnId);
  if (std::string p = m.mGetGspPath(); !p.empty()) files.push_back({WS_KIND_GAUSSIAN, p, gsp});
  if (std::string p = m.mGetGimPath(); !p.empty()) files.push_back({WS_KIND_FILTERED, p, gim});
  if (std::string p = m.mGetScanPath(); !p.empty()) files.push_back({WS_KIND_SCAN, p, scan});
  return files;
}

// A known id decides alone, so the file is found even if it was opened from another path. Without
// an id the kind and the full path must both agree, and temporary items are passed over.
Wsitem* open_item_for(const MemberFile& f) {
  if (f.id > 0) return ws_root_item()->mFindByImageId(uint64_t(f.id), f.type, nullptr);
  return ws_find(ws_root_item(), false, [&](const Wsitem* i) {
    return i->mType() == f.type && !(i->mGetFlagWord() & WS_TEMPORARY) && i->mGetFullPath() == f.path;
  });
}

// The display names of the items open for the members' files that belong
// (or do not belong) to an experiment.
std::vector<std::string> open_member_items(MatchSet& set, bool inExperiment) {
  std::vector<std::string> names;
  // The master is number 0 and may be absent, in which case the search starts with the first
  // member.
  for (int n = set.m_master ? 0 : 1; n <= set.mUsedMemberCount(); ++n) {
    MatchSetMember* m = set.mGetMember(n);
    if (!m) continue;
    for (const MemberFile& f : member_files(*m)) {
      Wsitem* found = open_item_for(f);
      if (!found || ws_item_in_experiment(found) != inExperiment) continue;
      // Several members can share one file or display name, and the user should read it once in
      // the message.
      if (std::find(names.begin(), names.end(), found->mDisplayName()) == names.end())
        names.push_back(found->mDisplayName());
    }
  }
  return names;
}

std::string name_lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += "- " + n + "\n";
  return text;
}

std::string folder_of(const std::string& path) {
  std::string dir, name;
  path_split_std(path, dir, name);
  return dir;
}

[[noreturn]] void fail(const std::string& text, int code) { throw CTLWorksetException(text.c_str(), code); }

// Separates errors that say nothing about the contents of the file, such as a refused permission
// or lack of memory, from the rest, which are reported as a damaged experiment.
bool read_failure_is_damage(int code) {
  switch (code) {
    case SFB_ERR_FILE_NOT_FOUND:
    case SFB_ERR_PERMISSION:
    case SFB_ERR_TOO_MANY_FILES:
    case SFB_ERR_ALLOCATION_REFUSED:
    case SFB_ERR_NO_MEMORY: return false;
    default: return true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The item's open road

void WsMsetFileItem::mOpenFromStorage() { mOpenData(); }

// A file item is loaded here. For other storage kinds nothing is read and the result is the kind's
// number minus one, so kind 3 would give 2.
int WsMsetFileItem::mOpenData() {
  if (mStorageKind() == WS_STORE_FILE) return mLoad();
  return int(mStorageKind()) - 1;
}

// Builds the experiment in steps that depend on each other: description, access checks, conflicts
// with open items, members, then companions. An item without a file name or directory returns 0
// with no experiment made. On failure the half-built experiment is taken down again and the
// exception goes on to the caller.
int WsMsetFileItem::mLoad() {
  if (mGetFileName().empty() || mGetDirectory().empty()) return 0;
  const std::string path = path_join(mGetDirectory(), mGetFileName());
  m_experiment = std::make_unique<MatchSet>(m_openMode != MSET_OPEN_QUIET);
  MatchSet& set = *m_experiment;
  set.m_item = this;
  // A directory in place of a file is the old descriptor form. This choice decides below how the
  // match lists are made and which documents are read.
  const bool old = file_is_directory(path.c_str());
  set.mBeginBusy();
  BusyScope busy{&set};
  try {
    const bool interactive = set.m_flags & MSET_INTERACTIVE;
    if (old) {
      set.mReadDescriptor(path);
      set.m_membersPrivate = 1;
    } else {
      // Whatever a save that did not end left is settled first: the files
      // read are all of the last save that was committed.
      mset_finish_interrupted_save(path);
      MatchSetIO io(&set);
      try {
        io.mRead(path);
      } catch (const CTLSFileException& e) {
        // A file that is not there, may not be read or finds no room to be
        // read in is no damaged file: its own reason goes on.
        if (!read_failure_is_damage(e.code) || !file_exists(path.c_str())) throw;
        fail(mset_damaged_message(path, e.text()), WS_ERR_GENERAL);
      }
      // The file is opened a second time just to read its two marks. A transferred experiment
      // brings an alert, but opening goes on.
      SFB_HandlePtr file = sfb_open(path.c_str(), false, false);
      const bool regulated = file->mIsCFR(), transferred = file->mIsDeleted();
      file->mClose();
      if (regulated) mSetFlags(WS_CFR);
      if (transferred) app_commands().mAlert(ALERT_ALERT, kTransferredText, nullptr, set.m_alertPlacement.window);
      if (!file_is_writable(path.c_str()) || !mset_path_writable(path)) mSetFlags(WS_READONLY);

      const std::string data = path_join(mGetDirectory(), mset_data_dir_name(mGetFileName()));
      if (!file_is_directory(data.c_str())) fail("\nMatchset Data directory does not exist!\n\n'" + data + "'\n", WS_ERR_GENERAL);
      set.m_dataDirectory = data;
      // Write access to the data directory and the master matters only when the experiment can be
      // saved. One that is already read-only opens without these tests.
      if (!(mGetFlagWord() & WS_READONLY)) {
        if (!mset_path_writable(data)) fail("Experiment Data directory is read-only!\n", WS_ERR_GENERAL);
        if (set.m_master && !set.m_master->mGetGspPath().empty()) {
          const std::string master = mset_data_file_path(data, set.m_master->mGetGspPath());
          // The master is looked for under its name in the data directory, and a file that is not
          // there is no reason to refuse.
          if (file_exists(master.c_str()) && (!file_is_writable(master.c_str()) || !mset_path_writable(master)))
            fail("Experiment Master is read-only!\n", WS_ERR_GENERAL);
        }
      }
      // Members whose files all lie in the data directory are treated as private, even if the file
      // read did not say so.
      if (!set.m_membersPrivate && set.mMembersInDataDir()) set.m_membersPrivate = 1;
    }
    if (interactive && !mset_none_open(set.m_treelevel < kHigherLevel ? 1 : 2))
      fail("No other matchsets may be open when a \nhigher-level Experiment is open.\n", WS_ERR_CANCELLED);
    {
      // The name is kept across the change of subtype and put back if that change altered it,
      // because the file on disk still has the old name.
      const std::string file = mGetFileName();
      mSetSubtype(set.m_treelevel < kHigherLevel ? MSET_SUB_GELS : MSET_SUB_HIGHER_LEVEL);
      if (mGetFileName() != file) mSetFileName(file);
    }
    if (old) {
      mSetFlags(WS_DATA_FMT);
      // A converted experiment gets a new id and is marked changed. Its own directory serves as
      // data directory, which the companion loaders below rely on.
      set.mGetId(true, true);
      set.m_dataDirectory = path;
    }
    // Both checks must run before the members are opened. Afterwards the search of the workset
    // would also find the items this open made itself.
    set.mCheckClosedItems();
    set.mCheckOpenItems();
    mOpenMembers(old);
    set.mCheckUnits(interactive);
    set.mCheckNormalization();
    if (interactive) mSetItemKey(-1);
    // The master's gel spots are the condition for all companions in this block. Without them the
    // experiment opens with its members alone.
    if (set.mGetGelSpots(0)) {
      // Old gels carry their matches in the spots themselves, so lists are built from those. Newer
      // experiments just have room reserved.
      if (old) set.mRebuildMatchLists();
      else set.mReserveMatchLists(0);
      set.mLoadGroups();
      set.mResetAnalysisSets();
      set.mLoadAnnotations();
      set.mLoadSampleDatabase();
      experiment_companion_storage().mLoadQuanConfigs(set);
      set.mLoadMultiplexGels();
      set.mLoadLog();
    }
    if (old) {
      set.mLoadComments();
      mSetFlags(WS_DATA_FMT);
      set.m_dataDirectory = path;
    }
    // Runs after the old comments were read, so both forms are covered. A description "Liver" with
    // comments "Batch 2" becomes two lines, "Liver" and "Batch 2", and the comments are emptied so
    // that the text is not kept twice.
    if (set.m_desc_ver < kMsetSavedVersion && !set.m_comments.empty()) {
      if (!set.m_description.empty()) set.m_description += "\n";
      set.m_description += set.m_comments;
      set.m_comments.clear();
      mMarkLightChange();
    }
    set.mApplyMemberColours();
  } catch (...) {
    // The guard outlives this handler and would call into a freed experiment, so it is disarmed
    // and the busy state is ended by hand while the experiment still exists.
    busy.set = nullptr;
    set.mEndBusy();
    // The members' items go with the experiment that held them.
    mDeleteChildren();
    set.m_item = nullptr;
    m_experiment.reset();
    throw;
  }
  return 0;
}

// Loads the files of the master and members in number order and notes which of them the user chose
// to remove or skip. Those are settled after the loop, because dropping one at once would shift
// the numbers still to come.
void WsMsetFileItem::mOpenMembers(bool old) {
  MatchSet& set = mNeedExperiment();
  const bool interactive = set.m_flags & MSET_INTERACTIVE;
  mBeginProgress("Opening", 0);
  ProgressScope progress{this};
  const int first = set.m_master ? 0 : 1;
  mSetProgressTotal(set.mUsedMemberCount() + (set.m_master ? 1 : 0));
  std::vector<int> remove, skip;
  int step = 0;
  for (int n = first; n <= set.mUsedMemberCount(); ++n) {
    MatchSetMember* m = set.mGetMember(n);
    if (!m) continue;
    mProgressText("Member %s", m->m_name.c_str());
    mProgressStep(++step);
    const int r = set.mLoadMember(n, interactive, true);
    if (r == MSET_LOCATE_REMOVE) {
      remove.push_back(n);
    } else if (r == MSET_LOCATE_SKIP) {
      skip.push_back(n);
    } else if (m->m_gspItem && m->m_gsp) {
      m->mSetNameFromItem(m->m_gspItem);
      m->m_spotCount = m->m_gsp->totspots;
      // The master of a converted experiment gets an id of its own, and the old one is kept as its
      // source. The assignment must come first, since the next call replaces the id.
      if (n == 0 && old) {
        m->m_gsp->from_gsp_id = m->m_gsp->m_gspId;
        m->m_gsp->mNewGspId(true, true);
      }
    }
  }
  set.mDropMembers(remove, skip);
}

// ---------------------------------------------------------------------------
// Settling the members

void MatchSet::mDropMembers(const std::vector<int>& remove, const std::vector<int>& skip) {
  std::vector<int> skipped = skip;
  for (int r : remove) {
    mRemoveMember(r, false, true);
    for (int& s : skipped)
      if (s > r) --s;
  }
  if (!remove.empty()) {
    mRenumberMembers();
    mSetChanged(true, false);
  }
  // Skipped members move to the end so that the used ones stay numbered without gaps. Going from
  // the highest number down keeps the lower positions valid: with A B C D E and 2 and 4 skipped,
  // the order becomes A C E D B.
  for (auto it = skipped.rbegin(); it != skipped.rend(); ++it) {
    const int index = *it - 1;
    // Number 0 is the master, which is not in m_members and cannot be moved.
    if (index < 0 || index >= int(m_members.size())) continue;
    std::unique_ptr<MatchSetMember> member = std::move(m_members[std::size_t(index)]);
    m_members.erase(m_members.begin() + index);
    m_members.push_back(std::move(member));
  }
  if (!skipped.empty()) {
    m_skippedMembers = int16_t(skipped.size());
    mRenumberMembers();
    mDiscardSubwinConfig();
    mMembersChanged();
  }
}

// Refuses to open while a member's file is open in the workset outside an experiment. The user has
// to close the listed items first.
void MatchSet::mCheckClosedItems() {
  const std::vector<std::string> names = open_member_items(*this, false);
  if (names.empty()) return;
  const std::string text = std::string("The Experiment cannot be opened until the following ") +
                           (names.size() == 1 ? "item is closed:" : "items are closed:") + "\n" + name_lines(names);
  fail(text, WS_ERR_CANCELLED);
}

// Member files already open inside another experiment can be shared, but then this one becomes
// read-only. Answering No cancels the open.
void MatchSet::mCheckOpenItems() {
  const std::vector<std::string> names = open_member_items(*this, true);
  if (names.empty()) return;
  const std::string detail = std::string("The following ") + (names.size() == 1 ? "item is " : "items are ") +
                             "already open:\n" + name_lines(names) + "Do you want to open this Experiment read-only?";
  if (!mset_prompts().mAskYesNo(kSharedTitle, detail.c_str(), &m_alertPlacement)) throw CTLCanceledException();
  if (m_item) m_item->mSetFlags(WS_READONLY);
}

// The units are brought up to date in either mode, while the warning needs an interactive
// experiment.
void MatchSet::mCheckUnits(bool interactive) {
  if (mUpdateQuanUnits() != 0 && interactive)
    app_commands().mAlert(ALERT_INFO, kUnitsTitle, kUnitsDetail, m_alertPlacement.window);
}

bool MatchSet::mMembersInDataDir() {
  if (m_dataDirectory.empty()) return false;
  for (int n = 0; n <= m_memberCount; ++n) {
    MatchSetMember* m = mGetMember(n);
    if (!m) continue;
    // Folders are compared as text, so another spelling of the same directory counts as a
    // different one. Empty paths do not count against the result.
    for (const std::string& p : {m->mGetGspPath(), m->mGetGimPath(), m->mGetScanPath()})
      if (!p.empty() && folder_of(p) != m_dataDirectory) return false;
  }
  return true;
}

// Turns the matches stored in old member spots into match lists against the master. The lists are
// sized first, by the largest spot allocation among the gels, so that the indices of each gel can
// find room.
void MatchSet::mRebuildMatchLists() {
  int n = kConvertedListMinimum;
  for (int g = 0; g <= mUsedMemberCount(); ++g)
    if (GelSpots* gs = mGetGelSpots(g)) n = std::max(n, int(gs->allocspots));
  const uint32_t reserve = uint32_t(n * kReserveNumerator / kReserveDenominator);
  if (m_matchLists) m_matchLists->mResizeAll(reserve);
  else m_matchLists = std::make_unique<SpotMatchListManager>(reserve);
  GelSpots* master = mGetGelSpots(0);
  const int masterSpots = master ? master->totspots : 0;
  for (int g = 1; g <= mUsedMemberCount(); ++g) {
    GelSpots* gs = mGetGelSpots(g);
    // A gel without old match arrays has nothing to convert and keeps its matching method as it
    // is.
    if (!gs || !gs->match_link || !gs->match_code) continue;
    SpotMatchList* list = mGetOrCreateMasterMatchList(gs, SPOT_MATCH_LIST_CREATE);
    if (!list) continue;
    bool matched = false;
    for (int j = 0; j < gs->totspots; ++j) {
      const int i = gs->match_link[j];
      if (i == kOldNoMasterSpot) continue;
      // An index the master does not hold would name another spot's
      // entry, or none: old files that were edited by hand carry them.
      if (i < 0 || i >= masterSpots || i >= list->mGetCount() || j >= list->mGetCount()) continue;
      // The mark bit is cleared in the gel spots themselves, not just in a copy, before the code
      // is compared.
      gs->match_code[j] = int8_t(gs->match_code[j] & kOldCodeMarkMask);
      const int8_t code = gs->match_code[j];
      int kind = SPOT_MATCH_AUTOMATIC, quality = kOldAutomaticQuality;
      // A blank code is entered as no match and does not make the gel count as matched. An
      // asterisk and a plus sign become manual and landmark matches, and other codes become
      // automatic ones.
      if (code == kOldCodeNone) kind = SPOT_MATCH_NONE, quality = 0;
      else if (code == kOldCodeManual) kind = SPOT_MATCH_MANUAL, quality = 0;
      else if (code == kOldCodeLandmark) kind = SPOT_MATCH_LANDMARK, quality = 0;
      list->mSetMatch(i, j, kind, quality);
      if (code != kOldCodeNone) matched = true;
    }
    mSetMatchingMethodOfSpots(gs, matched ? MEMBER_MATCHED_CLASSIC : MEMBER_NOT_MATCHED);
  }
}

void MatchSet::mLoadComments() {
  // A missing comments file gives no text, which becomes an empty comment and not an error.
  SmText text{file_read_text(path_join(m_dataDirectory, kCommentsFile).c_str())};
  m_comments = text.text ? text.text : "";
}

// Drops the sets in memory and loads them anew, so unsaved changes to them are lost. Returns 1
// when no sets object could be made, otherwise the result of the load.
int MatchSet::mResetAnalysisSets() {
  m_analysisSets.reset();
  ExperimentAnalysisSets* sets = mGetAnalysisSets();
  return sets ? sets->mLoad() : 1;
}

// Loads members that have no items yet and returns their numbers. A member that fails is reported
// and the next one is tried, while a cancel by the user ends the whole run.
std::vector<int> MatchSet::mLoadMembers(const PlacementDesc* placement) {
  std::vector<int> loaded;
  for (int n = 1; n <= mUsedMemberCount(); ++n) {
    MatchSetMember* m = mGetMember(n);
    if (!m || m->mHasItems()) continue;
    try {
      if (mLoadMember(n, false, true) == MSET_LOCATE_FOUND && m->mHasItems()) loaded.push_back(n);
    } catch (const CTLCanceledException&) {
      throw;
    } catch (const CTLException& e) {
      app_commands().mAlert(ALERT_ALERT, "Unable to load member", e.text(), placement ? placement->window : nullptr);
    }
  }
  // Units and normalisation depend on the set of loaded gels, so they are worked out again when at
  // least one was added.
  if (!loaded.empty()) {
    mUpdateQuanUnits();
    mCheckNormalization();
  }
  return loaded;
}

// Removes documents below the experiment's item that belong to no member, and returns their names
// without repeats.
std::vector<std::string> MatchSet::mRemoveForeignItems() {
  std::vector<std::string> removed;
  if (!m_item) return removed;
  // The image entries of the removed items, taken from their samples once
  // the items are gone.
  std::vector<int64_t> images;
  // The tree is walked anew after each removal, because deleting an item and its empty groups
  // changes what the walk stands on. The loop ends when a walk finds no foreign document.
  for (;;) {
    Wsitem* foreign = nullptr;
    ws_walk(m_item, false, [&](Wsitem* i) {
      const int32_t t = i->mType();
      // Gel and version items are mere levels of the tree, so the walk goes on into them. Below
      // other items it does not descend.
      if (t == WS_KIND_GEL || t == WS_KIND_VERSION) return WsWalk::Continue;
      const bool document = t == WS_KIND_EXPERIMENT || t == WS_KIND_SCAN || t == WS_KIND_FILTERED || t == WS_KIND_GAUSSIAN;
      if (document && mFindMemberByItem(i) < 0) {
        foreign = i;
        return WsWalk::Stop;
      }
      return WsWalk::Prune;
    });
    if (!foreign) break;
    const std::string name = foreign->mName();
    if (std::find(removed.begin(), removed.end(), name) == removed.end()) removed.push_back(name);
    // The entries are looked up through the item, so this has to happen before the item is
    // deleted.
    if (m_sampleDatabase)
      for (int64_t id : m_sampleDatabase->mImageEntriesOf(foreign))
        if (std::find(images.begin(), images.end(), id) == images.end()) images.push_back(id);
    ws_delete_item(foreign);
    ws_remove_empty_groups(m_item);
  }
  if (m_sampleDatabase && !images.empty()) m_sampleDatabase->mDetachImageEntries(images);
  return removed;
}
