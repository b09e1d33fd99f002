// The workset item of an open experiment (kind 2): it owns the experiment
// and is the parent of the items of its member gels. It opens the
// experiment (the file, the data directory, the members and the companion
// documents), saves it (changed members, the experiment file, then the
// companions), saves it under a new name or as a new version, converts an
// experiment of the old descriptor directories, and removes the local copy
// of a laboratory-database mirror. Also the hooks of kind 2 in the item
// type table.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "workset/items/file_item.h"

class GelSpots;
class MatchSet;
struct PlacementDesc;
class WsGspFileItem;

// Experiment subtypes.
enum : int16_t { MSET_SUB_GELS = 1, MSET_SUB_HIGHER_LEVEL = 2 };
// Open modes: 0 quiet; any other opens the experiment for the user.
enum : int32_t { MSET_OPEN_QUIET = 0, MSET_OPEN_INTERACTIVE = 1, MSET_OPEN_CHILD = 2 };

// The save-all test and the member change test of a save.
constexpr uint32_t kMsetMemberChanges = 0xf7300;
// Mark saved clears these item flags (the member change test and READONLY's
// neighbour NO_COLL_CHK, 0x400).
constexpr uint32_t kMsetSavedClears = 0xf7700;
// Change marks whose presence means the experiment has changes (0x02, 0x04,
// 0x10, 0x20, 0x80).
constexpr uint16_t kMsetChangeMarks = 0xb6;
// The category of the audit entries of saving.
constexpr int kMsetSaveAuditCategory = 201;
// The format version an experiment is saved in.
constexpr float kMsetSavedVersion = 4.0f;
// The header length of an experiment's stable file.
constexpr int kMsetHeaderRecords = 50;

// The fixed texts of the save roads.
inline constexpr const char* kMsetSaveDisabledCfr = "Save disabled for CFR guests.";
inline constexpr const char* kMsetLocked = "This Experiment is locked.";
inline constexpr const char* kMsetUnableToSave = "Unable to save.";
inline constexpr const char* kMsetUnableToSaveVersion = "Unable to save new version.";

// Pairs (old gel spots id, new gel spots id) of members whose files moved.
using MsetIdRemap = std::vector<std::pair<int64_t, int64_t>>;

// The extensions of the companion documents in the data directory (after
// the experiment item's name), which a save writes anew.
inline constexpr const char* kMsetCompanionExtensions[] = {".gasd", ".san", ".gsqc", ".gsdb", ".gmpg", ".glog"};

// A file a save writes: where, about how many bytes the new file takes, and
// how many of the old file's a save in place keeps in its journal meanwhile.
struct MsetSaveTarget {
  std::string path;
  uint64_t new_bytes = 0;
  uint64_t kept_bytes = 0;
};
// Whether every folder the targets lie in may be written and every file
// system holds them; otherwise the lines that name the folder (ending in
// "The Experiment has not been saved.") go into stream.
bool mset_check_save_targets(const std::vector<MsetSaveTarget>& targets, std::string& stream);
// Settles what a save of the experiment file at path that did not end left
// behind: its transaction is rolled back or forward, temporaries of older
// saves go and their journals are applied. Throws CTLWorksetException when
// another program is saving the experiment or the settling fails.
void mset_finish_interrupted_save(const std::string& path);

class WsMsetFileItem : public WsFileItem {
 public:
  WsMsetFileItem(Wsitem* parent, const std::string& name, const std::string& path);
  // The item takes the experiment and becomes its item.
  WsMsetFileItem(std::unique_ptr<MatchSet> experiment, Wsitem* parent, const std::string& name,
                 const std::string& path);
  // An item of an experiment file (or an old descriptor directory).
  WsMsetFileItem(int16_t subtype, const std::string& directory, const std::string& file_name);
  // A new, untitled experiment.
  WsMsetFileItem(std::unique_ptr<MatchSet> experiment, int16_t subtype, const std::string& name, int channel,
                 int version, int exposure);
  ~WsMsetFileItem() override;

  // ---- the item interface ----
  void mSetName(const std::string& name) override;
  uint64_t mGetImageId() const override;
  void mSetImageId(uint64_t id) override;
  void mRenameGel(bool save, bool audit) override;
  std::string mGetDescription() const override;
  bool mHasDescription() const override;
  void mSetDescription(const std::string& text) override;
  void mSetItemKey(int member_index) override;
  MatchSet* mGetMatchSet() const override { return m_experiment.get(); }
  void mSetMatchSet(MatchSet* set) override;
  void mLoadData() override;
  void mShowInWindow(Gvrwin* window, int mode, int claim_kind) override;
  uint64_t mGetUniqueId(bool force, bool mark_changed) override;
  bool mMayOverwrite(const char* path) override;
  // Removes the local copy of a laboratory-database mirror.
  void mDeleteFile() override;
  // A downloaded experiment holds its lock on the server while it is open:
  // the lock goes back first, then the local copy goes unless documents
  // below it are still checked out to the user.
  void mReleaseMirror() override;
  // Whether an item below this one is checked out.
  bool mHasCheckedOutBelow() const;
  void mRedraw() override;
  // The checks before a save (the item's save).
  void mSave() override;
  // The save itself.
  void mSaveToFile() override;
  void mSaveAs(const char* title) override;
  void mSaveAsFile(const char* title) override;
  void mSaveAsNewVersion(bool audit) override;
  void mReadIntoMemory() override;
  bool mHasChanges(uint32_t mask) const override;
  void mMarkChanged(bool pass_up) override;
  void mCheckInAll() override {}
  void mSaveToDatabase() override {}
  void mOpenForWriting(const char* header_text, int record_count, int mode) override;
  // Marks the experiment saved.
  void mAfterWrite() override;
  // Opening: reads the experiment (the item's open-data operation).
  void mOpenFromStorage() override;
  // The items the experiment window shows (display) or all of the members.
  void mCollectFiles(WsItemList& list, bool recursive, int display) override;
  // The experiment window's paging and sub-window dialog.
  void mExperimentViewHook(Gvrwin* document) override { mShowNextMembers(document); }
  void mUpdateWindowTools() override { mConfigureSubwindows(); }

  // ---- opening ----
  int mOpenData();
  int mLoad();
  void mOpenMembers(bool oldFormat);
  void mSetOpenMode(int32_t mode) { m_openMode = mode; }
  int32_t mOpenMode() const { return m_openMode; }

  // ---- the experiment window ----
  void mShowNextMembers(Gvrwin* window);
  void mConfigureSubwindows();

  // ---- saving ----
  void mPreSaveCheck();
  void mSaveUnderNewName(const char* title, const PlacementDesc* placement);
  void mRenameDataDirectory();
  void mConvertOldFormat();
  void mMoveMemberIntoDataDirectory(Wsitem* item);
  void mAdoptMemberFiles(MsetIdRemap* remap);
  // The members' files copied into the experiment's own data folder under
  // new ids, the members marked private and the experiment saved; a failed
  // save leaves the members shared.
  void mMakeMembersPrivate();
  void mRenewMasterSpotsId();
  void mRemapCutTables(const MsetIdRemap& remap);
  // The files a save of the experiment with these changed members writes.
  std::vector<MsetSaveTarget> mSaveTargets(const std::vector<Wsitem*>& members) const;

 private:
  MatchSet& mNeedExperiment() const;
  WsGspFileItem* mMasterSpotsItem() const;

  std::unique_ptr<MatchSet> m_experiment;
  int32_t m_openMode = MSET_OPEN_INTERACTIVE;
  // Set as the item goes: documents below it were checked out.
  bool m_checkedOutBelow = false;
};

// ---- the item type table's hooks of kind 2 ----
Wsitem* mset_new_callback(int16_t subtype, const char* name, int16_t channel, int16_t version, int16_t exposure);
Wsitem* mset_open_callback(int16_t subtype, const char* directory, const char* file_name);
// Creates, loads and answers the item (not yet placed in the tree); when
// loading fails the item is deleted and the failure passed on.
WsMsetFileItem* mset_open_item(int16_t subtype, const char* directory, const char* file_name, int32_t openMode);
DetectResult mset_probe_callback(const char* directory, const char* file_name);
void mset_install_item_hooks();

// Level below 2: no higher-level experiment is open; 2 or more: no
// experiment at all.
bool mset_none_open(int level);

// The lines of the save checks: "Member: 'name'" or "Member 3:'name'".
void mset_lines_add_member(std::string& lines, const MatchSet& set, int member, bool numbered);
void mset_lines_add_member_of_spots(std::string& lines, const MatchSet& set, const GelSpots* spots);
