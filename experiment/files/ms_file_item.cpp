// The experiment item: its place in the item interface, the hooks of kind 2
// in the item type table, and the removal of a mirror's local copy.
#include "experiment/files/ms_file_item.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/experiment_services.h"
#include "experiment/files/match_set_window.h"
#include "experiment/files/mset_file_paths.h"
#include "experiment/files/old_descriptor.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_io.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_types.h"
#include "workset/scans/scan_item.h"
#include "workset/services/database_services.h"

namespace {

constexpr const char* kItemTag = "WsMsetFileItem";
// The id an old descriptor directory answers with: any non-zero one.
constexpr uint64_t kDescriptorExperimentId = 1;
constexpr const char* kDataFolderRefused =
    "Permission denied on folder.\nYou do not have permission to write the Data folder\n"
    "associated with the existing Experiment.";

// Gives the id that follows the header prefix, wherever in the message the prefix stands, and 0
// for "no id": a null message, no prefix, no digits after it or a number too big for 64 bits.
// Parsing stops at the first character that is not a digit, so a prefix followed by "123 abc"
// gives 123.
int64_t header_id(const char* message) {
  if (!message) return 0;
  const char* found = std::strstr(message, kMsioHeaderPrefix);
  if (!found) return 0;
  // strtoll reports overflow through errno and leaves errno alone on success, so a value left by
  // an earlier call would turn a good id into 0.
  errno = 0;
  const long long id = std::strtoll(found + std::strlen(kMsioHeaderPrefix), nullptr, 10);
  return errno ? 0 : int64_t(id);
}

// The descriptor level of the old experiment directory whose descriptor
// file this is, or -1. The Open dialog goes into folders: a user opens an
// old experiment there by its descriptor.
int descriptor_file_level(const std::string& directory, const std::string& name) {
  // Both callers go on only with a level above 0, so the -1 for another file name and a level of 0
  // are refused alike.
  if (name != kMsetDescriptorName && name != kMsetDescriptorOldName) return -1;
  return mset_descriptor_level(directory);
}

// Level 1 gives the gels subtype, every other level the higher one. Callers test for a level above
// 0 first, as this does not.
DetectResult descriptor_experiment(int level) {
  DetectResult r;
  r.type = WS_KIND_EXPERIMENT;
  r.image_id = kDescriptorExperimentId;
  r.subtype = int16_t(level == 1 ? MSET_SUB_GELS : MSET_SUB_HIGHER_LEVEL);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and teardown

WsMsetFileItem::WsMsetFileItem(Wsitem* parent, const std::string& name, const std::string& path)
    : WsFileItem(WS_KIND_EXPERIMENT, MSET_SUB_GELS, name, 1, 1, 1, 0u) {
  mSetDirectory(path);
  mBuildFileName(false);
  if (parent) mAttachTo(parent, false);
}

WsMsetFileItem::WsMsetFileItem(std::unique_ptr<MatchSet> experiment, Wsitem* parent, const std::string& name,
                               const std::string& path)
    : WsMsetFileItem(parent, name, path) {
  // The item owns the experiment, and the experiment points back through a plain pointer. Whoever
  // replaces or drops the experiment has to keep the two in step, as mSetMatchSet and the
  // destructor do.
  m_experiment = std::move(experiment);
  if (m_experiment) m_experiment->m_item = this;
}

// Leaves the item without an experiment. Until one is set, mGetImageId answers 0 and
// mNeedExperiment throws.
WsMsetFileItem::WsMsetFileItem(int16_t subtype, const std::string& directory, const std::string& file_name)
    : WsFileItem(WS_KIND_EXPERIMENT, subtype, directory, file_name, 0u) {}

WsMsetFileItem::WsMsetFileItem(std::unique_ptr<MatchSet> experiment, int16_t subtype, const std::string& name,
                               int channel, int version, int exposure)
    : WsFileItem(WS_KIND_EXPERIMENT, subtype, name, channel, version, exposure, WS_CREATE_NEW) {
  m_experiment = std::move(experiment);
  if (m_experiment) m_experiment->m_item = this;
}

WsMsetFileItem::~WsMsetFileItem() {
  // The claimants hear of it and the members' items go while the
  // experiment still stands; the mirror's local copy goes before the
  // experiment that knows its data directory (whether documents below are
  // checked out is seen before they go).
  m_checkedOutBelow = mHasCheckedOutBelow();
  mBeginDestruction();
  mSettleMirror();
  if (m_experiment) {
    // The bound is inclusive: with a member count of 3 the indices 0, 1, 2 and 3 are visited, and
    // gaps are skipped.
    for (int n = 0; n <= m_experiment->m_memberCount; ++n)
      if (MatchSetMember* m = m_experiment->mGetMember(n)) {
        // The members hold plain pointers to items and data that may have gone with the teardown
        // above. They are cleared before the experiment is destroyed, so that its own teardown
        // cannot follow them.
        m->m_scanItem = nullptr;
        m->m_gimItem = nullptr;
        m->m_gspItem = nullptr;
        m->m_childItem = nullptr;
        m->m_scan = nullptr;
        m->m_gim = nullptr;
        m->m_gsp = nullptr;
        m->m_childMset = nullptr;
      }
    // Cut before the reset, so that the experiment's destructor finds no way back into a
    // half-destroyed item.
    m_experiment->m_item = nullptr;
    m_experiment.reset();
  }
}

// For operations that have no sensible answer without an experiment, such as writing a header or
// making an id. The plain getters test m_experiment themselves and answer 0 or an empty text
// instead.
MatchSet& WsMsetFileItem::mNeedExperiment() const {
  if (!m_experiment) throw CTLException(kItemTag);
  return *m_experiment;
}

// Null when there is no experiment, no master, or a master without a spots item, so callers have
// one test to make.
WsGspFileItem* WsMsetFileItem::mMasterSpotsItem() const {
  return m_experiment && m_experiment->m_master ? m_experiment->m_master->m_gspItem : nullptr;
}

// ---------------------------------------------------------------------------
// Identity and texts

void WsMsetFileItem::mSetName(const std::string& name) {
  // The master's spots item takes the same name, but only in memory: writing it to file is left to
  // mRenameGel with save set.
  WsFileItem::mSetName(name);
  if (WsGspFileItem* master = mMasterSpotsItem()) master->mSetName(name);
}

// Every search of the workset by id asks every item, so an item whose
// experiment is not there (yet) answers none rather than failing them all.
uint64_t WsMsetFileItem::mGetImageId() const { return m_experiment ? uint64_t(m_experiment->m_msetId) : 0; }

void WsMsetFileItem::mSetImageId(uint64_t id) {
  if (m_experiment) m_experiment->m_msetId = int64_t(id);
}

void WsMsetFileItem::mRenameGel(bool save, bool) {
  WsGspFileItem* master = mMasterSpotsItem();
  if (!master) return;
  master->mSetName(mName());
  if (save) master->mSaveToFile();
}

std::string WsMsetFileItem::mGetDescription() const { return m_experiment ? m_experiment->m_description : std::string(); }

bool WsMsetFileItem::mHasDescription() const { return m_experiment && !m_experiment->m_description.empty(); }

void WsMsetFileItem::mSetDescription(const std::string& text) {
  if (m_experiment) m_experiment->mSetDescription(text);
}

void WsMsetFileItem::mSetItemKey(int member_index) {
  // The given index is this item's own key. The items of the members below get their own position
  // n, not this index.
  Wsitem::mSetItemKey(member_index);
  if (!m_experiment) return;
  for (int n = 0; n <= m_experiment->m_memberCount; ++n) {
    MatchSetMember* m = m_experiment->mGetMember(n);
    if (!m) continue;
    // A member that is itself an experiment is keyed through its child item alone; its scan, gel
    // image and spots items are passed over.
    if (m->m_childItem) {
      m->m_childItem->mSetItemKey(n);
      continue;
    }
    for (Wsitem* item : {static_cast<Wsitem*>(m->m_scanItem), static_cast<Wsitem*>(m->m_gimItem),
                         static_cast<Wsitem*>(m->m_gspItem)})
      if (item) item->mSetItemKey(n);
  }
}

void WsMsetFileItem::mSetMatchSet(MatchSet* set) {
  // Needed for more than speed: resetting a unique_ptr to the pointer it already holds would
  // delete the experiment and leave the item with a dangling one.
  if (set == m_experiment.get()) return;
  if (m_experiment) m_experiment->m_item = nullptr;
  // Takes ownership of the set and destroys the previous one. Null is allowed and leaves the item
  // without an experiment.
  m_experiment.reset(set);
  if (set) set->m_item = this;
}

uint64_t WsMsetFileItem::mGetUniqueId(bool force, bool mark_changed) {
  return uint64_t(mNeedExperiment().mGetId(force, mark_changed));
}

// ---------------------------------------------------------------------------
// Data, windows and state

void WsMsetFileItem::mLoadData() {
  experiment_matching_tools_services().mCopySharedMatchSettings();
  // The sample database's image entries find the members' items, which
  // the file knows only by their ids.
  if (m_experiment && m_experiment->m_sampleDatabase) m_experiment->m_sampleDatabase->mNoteExperimentItem(this);
}

void WsMsetFileItem::mShowInWindow(Gvrwin* window, int mode, int claim_kind) {
  if (m_experiment && m_experiment->mShowWindow(window, claim_kind)) return;
  // An experiment that cannot lay out its window shows as any item does.
  Wsitem::mShowInWindow(window, mode, claim_kind);
}

void WsMsetFileItem::mRedraw() {
  if (m_experiment) m_experiment->mRedrawMemberSubwindows();
  Wsitem::mRedraw();
}

void WsMsetFileItem::mShowNextMembers(Gvrwin* window) {
  if (m_experiment) mset_show_next_members(m_experiment.get(), window);
  else Wsitem::mExperimentViewHook(window);
}

void WsMsetFileItem::mConfigureSubwindows() {
  if (m_experiment) mset_configure_subwindows(m_experiment.get());
  else Wsitem::mUpdateWindowTools();
}

void WsMsetFileItem::mCollectFiles(WsItemList& list, bool recursive, int display) {
  // The experiment may be null here and is handed on as it is.
  mset_collect_files(m_experiment.get(), list, recursive, display != 0);
}

bool WsMsetFileItem::mHasChanges(uint32_t mask) const {
  if (mIsHiddenImage()) return false;
  // The experiment keeps its own change marks, which the base class does not look at, so they are
  // carried over into the item's flag when someone asks. That is why a const method writes
  // m_flags. Read-only, signed or unmodifiable items do not get the flag here, yet the base class
  // still gives the answer.
  if (m_experiment && !mIsReadOnly(false) && !mIsSigned(false) && mIsModifiable() &&
      ((m_experiment->m_flags & kMsetChangeMarks) || m_experiment->mHasUnsavedCompanions()))
    const_cast<WsMsetFileItem*>(this)->m_flags |= WS_MOD_DATA;
  return WsFileItem::mHasChanges(mask);
}

void WsMsetFileItem::mMarkChanged(bool pass_up) {
  // Both flags are set, the item's for the base class and the experiment's for its own
  // bookkeeping.
  m_flags |= WS_MOD_DATA;
  if (m_experiment) m_experiment->m_flags |= MSET_CHANGED;
  Wsitem::mMarkChanged(pass_up);
}

void WsMsetFileItem::mOpenForWriting(const char* header_text, int record_count, int mode) {
  MatchSet& set = mNeedExperiment();
  // Without a given text the header is built from the experiment's id. The string is a local that
  // must outlive the call below, which receives only its characters.
  const std::string header = header_text ? std::string(header_text) : mset_header_text(set.m_msetId);
  WsFileItem::mOpenForWriting(header.c_str(), record_count > 0 ? record_count : kMsetHeaderRecords, mode);
}

void WsMsetFileItem::mAfterWrite() {
  // The two masks work in opposite ways: an experiment flag is cleared by a save unless
  // MSET_KEPT_BY_SAVE lists it, while an item flag survives unless kMsetSavedClears lists it. Mind
  // this when adding a flag to either.
  if (m_experiment) m_experiment->m_flags &= uint16_t(MSET_KEPT_BY_SAVE);
  m_flags &= ~kMsetSavedClears;
  Wsitem::mAfterWrite();
}

bool WsMsetFileItem::mMayOverwrite(const char* path) {
  if (path && *path) {
    std::string dir, name;
    path_split_std(path, dir, name);
    const std::string data = path_join(dir, mset_data_dir_name(name));
    // Only a data directory that already exists can refuse the overwrite; without one the base
    // class decides alone.
    if (file_is_directory(data.c_str()) && !mset_path_writable(data)) {
      app_commands().mAlert(ALERT_ERROR, kDataFolderRefused, data.c_str(), nullptr);
      return false;
    }
  }
  return WsFileItem::mMayOverwrite(path);
}

void WsMsetFileItem::mReleaseMirror() {
  // The lock is given back only for a checked-out item with a database reference and no check-in
  // requested.
  if ((m_flags & WS_CHECKED_OUT) && !(m_flags & WS_CHK_IN_REQ) && !mGetDbRef1().empty()) {
    try {
      ws_database_services().mUnlockItem(this);
      m_flags &= ~WS_CHECKED_OUT;
    } catch (const CTLException& e) {
      // Still locked on the server: the local copy stays with the lock.
      app_commands().mAlert(ALERT_ERROR, "Unable to unlock the experiment on the server.", e.text(), nullptr);
      return;
    }
  }
  // Documents checked out to the user keep their copies (they may hold the
  // user's work, and the next download takes them up again): the data
  // directory they live in stays.
  if (m_checkedOutBelow || mHasCheckedOutBelow()) return;
  WsFileItem::mReleaseMirror();
}

// Walks the tree below with an explicit stack and stops at the first hit. The item's own flag is
// not tested, only those of its descendants.
bool WsMsetFileItem::mHasCheckedOutBelow() const {
  std::vector<const Wsitem*> open{this};
  while (!open.empty()) {
    const Wsitem* i = open.back();
    open.pop_back();
    for (int c = 0; c < i->mChildCount(); ++c)
      if (const Wsitem* child = i->mChildAt(c)) {
        if (child->mGetFlagWord() & WS_CHECKED_OUT) return true;
        open.push_back(child);
      }
  }
  return false;
}

void WsMsetFileItem::mDeleteFile() {
  // When either of these two tests fails nothing at all is removed, the experiment file included.
  if (!m_experiment || !(m_experiment->m_flags & MSET_INTERACTIVE)) return;
  if (!(m_flags & WS_IS_MIRROR) || (m_flags & WS_CHECKED_OUT)) return;
  // Only the data directory named after the item, beside it, is the
  // mirror's own: a blank path or any other folder holds files of others.
  const std::string data = m_experiment->m_dataDirectory;
  const std::string own = path_join(mGetDirectory(), mset_data_dir_name(mGetFileName()));
  if (!data.empty() && data == own && file_is_directory(data.c_str())) {
    std::error_code ec;
    // The names are gathered first and deleted afterwards, since removing entries during a
    // directory walk leaves it unspecified what the iterator still returns. Subdirectories are not
    // gathered, except through symbolic links.
    std::vector<std::string> files;
    for (std::filesystem::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (it->is_regular_file(kind) || it->is_symlink(kind)) files.push_back(it->path().string());
    }
    for (const std::string& f : files)
      if (file_delete_regular(f.c_str()) != 0) throw CTLException(errno_text(errno));
    // A directory that still holds something, such as a subdirectory, is kept without an error;
    // only a failing removal of an empty one throws.
    if (std::filesystem::is_empty(data, ec) && !std::filesystem::remove(data, ec) && ec)
      throw CTLException(ec.message().c_str());
  }
  WsFileItem::mDeleteFile();
}

void WsMsetFileItem::mReadIntoMemory() { Wsitem::mReadIntoMemory(); }

// ---------------------------------------------------------------------------
// The item type table

Wsitem* mset_new_callback(int16_t subtype, const char* name, int16_t channel, int16_t version, int16_t exposure) {
  // The item starts with a fresh experiment, whereas mset_open_item constructs it with none. A
  // subtype of 0 or below becomes the gels subtype, and the caller receives the raw pointer.
  return new WsMsetFileItem(std::make_unique<MatchSet>(true), subtype > 0 ? subtype : int16_t(MSET_SUB_GELS),
                            name ? name : "", channel, version, exposure);
}

WsMsetFileItem* mset_open_item(int16_t subtype, const char* directory, const char* file_name, int32_t openMode) {
  auto item = std::make_unique<WsMsetFileItem>(subtype > 0 ? subtype : int16_t(MSET_SUB_GELS), directory ? directory : "",
                                               file_name ? file_name : "");
  // Storage state and open mode are set before mOpenData so that they are in place while it runs.
  // If it throws, the unique_ptr frees the item; ownership passes to the caller only at the
  // release.
  item->mSetDbState(WS_STORE_FILE);
  item->mSetStorageKind(WS_STORE_FILE);
  item->mSetOpenMode(openMode);
  item->mOpenData();
  return item.release();
}

Wsitem* mset_open_callback(int16_t subtype, const char* directory, const char* file_name) {
  const std::string folder = directory ? directory : "";
  if (descriptor_file_level(folder, file_name ? file_name : "") > 0) {
    // The experiment is the directory the descriptor describes.
    std::string parent, name;
    // For a descriptor in "/data/exp1" the parent is "/data" and the name "exp1", so the folder
    // itself is opened as the experiment.
    path_split_std(folder, parent, name);
    return mset_open_item(subtype, parent.c_str(), name.c_str(), MSET_OPEN_INTERACTIVE);
  }
  return mset_open_item(subtype, directory, file_name, MSET_OPEN_INTERACTIVE);
}

DetectResult mset_probe_callback(const char* directory, const char* file_name) {
  DetectResult r;
  const std::string path = path_join(std::string(directory ? directory : ""), std::string(file_name ? file_name : ""));
  // A path of nothing but blanks and tabs is answered as not recognised before the disk is
  // touched.
  if (path.find_first_not_of(" \t") == std::string::npos) return r;
  if (file_is_directory(path.c_str())) {
    const int level = mset_descriptor_level(path);
    return level > 0 ? descriptor_experiment(level) : r;
  }
  // Asked before the file is opened, and with the same test as mset_open_callback, so that a
  // descriptor recognised here is also opened as its directory.
  if (const int level = descriptor_file_level(directory ? directory : "", file_name ? file_name : ""); level > 0)
    return descriptor_experiment(level);
  try {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    const int64_t id = header_id(h->mMessage());
    if (id != 0) {
      r.type = WS_KIND_EXPERIMENT;
      // The subtype comes from the file name's extension, as only the id is taken from the header.
      const bool higher = ws_type_extension_matches(WS_KIND_EXPERIMENT, MSET_SUB_HIGHER_LEVEL, file_name);
      r.subtype = int16_t(higher ? MSET_SUB_HIGHER_LEVEL : MSET_SUB_GELS);
      r.image_id = uint64_t(id);
      sf_file_summary(&r, *h);
    }
    h->mClose();
  } catch (...) {
    // A file that cannot be opened or read counts as not recognised. A new result is returned
    // because the failure may come after r was partly filled.
    return DetectResult{};
  }
  return r;
}

void mset_install_item_hooks() {
  ws_type_set_new_hook(WS_KIND_EXPERIMENT, &mset_new_callback);
  ws_type_set_open_hook(WS_KIND_EXPERIMENT, &mset_open_callback);
  ws_type_set_identify_hook(WS_KIND_EXPERIMENT, &mset_probe_callback);
}

bool mset_none_open(int level) {
  // Level 1 counts only the higher-level experiments, level 2 and above passes 0 as the subtype.
  return ws_root_item()->mCountByType(WS_KIND_EXPERIMENT, level < 2 ? MSET_SUB_HIGHER_LEVEL : 0) == 0;
}

void mset_lines_add_member(std::string& lines, const MatchSet& set, int member, bool numbered) {
  const std::string name = set.mGetMemberName(member);
  // Member 3 named A gives "Member 3:'A'", without a blank after the colon; the form without
  // number gives "Member: 'A'".
  if (numbered) lines += "Member " + std::to_string(member) + ":'" + name + "'\n";
  else lines += "Member: '" + name + "'\n";
}

void mset_lines_add_member_of_spots(std::string& lines, const MatchSet& set, const GelSpots* spots) {
  const int member = set.mFindMemberBySpots(spots);
  // Index 0 is a valid member. A negative index means the spots belong to none, and the text stays
  // as it was.
  if (member >= 0) mset_lines_add_member(lines, set, member, false);
}
