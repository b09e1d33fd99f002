// An experiment: one master gel, the member gels matched against it, the
// spot match lists between them, the replicate groups, the normalisation and
// quantity settings, the saved layout of the experiment window and the
// companion documents of its data directory.
//
// Gels are numbered 0 (the master) and 1..n (members in list order). Members
// that were not loaded when the experiment was opened (the skipped members)
// stand at the end of the list: loops over the gels in use run to
// m_memberCount - m_skippedMembers. The experiment owns its master, members,
// managers, texts, layout and tool codes; never its item or window.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "experiment/experiment_services.h"
#include "experiment/member_gel.h"
#include "foundation/coordinates.h"
#include "foundation/image_state.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

class CPanel;
class ReportTable;
class Gvrwin;
class MatchSetLog;
class WindowGroup;
class GelImage;
class ScanImage;
class WsItemList;
struct GspGelRecord;
struct MatchSetLogPlace;
class SpotMatchList;
class SpotMatchListManager;
struct CommandRecord;

// ---- the flags word ----
enum : uint16_t {
  MSET_INTERACTIVE = 0x01,      // opened for the user
  MSET_NEW_FILE = 0x02,         // the next save writes everything
  MSET_CHANGED = 0x20,
  MSET_LAYOUT_CHANGED = 0x40,   // displayed category or attribute, window layout, member paths
  MSET_GROUPS_CHANGED = 0x80,   // replicate groups
  // A save keeps these bits (0x01, 0x08, 0x40).
  MSET_KEPT_BY_SAVE = 0x01 | 0x08 | 0x40,
  // Any of these (0x02, 0x04, 0x10, 0x20, 0x80) is an unsaved change.
  MSET_UNSAVED_BITS = 0x02 | 0x04 | 0x10 | 0x20 | 0x80,
};

// Tree levels: 1 an experiment of gels, 2 or more one of experiments.
constexpr int16_t kMsetGelTreeLevel = 1;
// The format version this system writes.
constexpr float kMsetFormatVersion = 4.0f;
// The fold change the erratic-response search offers first.
constexpr float kMsetDefaultErraticFold = 3.0f;
// The spot attribute shown after construction.
constexpr int32_t kMsetDefaultSpotAttribute = 1;
// The spot list reserve of a new match list manager.
constexpr uint32_t kMsetMatchListReserve = 10;

// Sizes of the fixed texts (with their terminator).
constexpr int kMsetUnitsTextSize = 17;
constexpr int kMsetAnalysisSetNameSize = 261;
constexpr int kMsetMatchedToNameSize = 67;
constexpr int kMsetGroupNameSize = 32;
// A group name holds at most this many characters.
constexpr int kMsetGroupNameChars = 30;

// Quantity unit code of a unit given as text.
constexpr int32_t kMsetUserQuantityUnits = 9;

// Set-word bits of master spots used by the spot queries.
constexpr uint32_t kMsetSpotValidBit = 0x400;
constexpr uint32_t kMsetAnalysisSetBit = 0x100000;
constexpr uint32_t kMsetAnnotatedBit = 0x80000;
constexpr uint32_t kMsetExcisedBit = 0x40000000;

// Modes of mListMasterSpots.
enum : int {
  MSET_LIST_ALL = 0,
  MSET_LIST_MATCHED_ANY = 1,
  MSET_LIST_MATCHED_ALL = 2,
  MSET_LIST_SETS_OR_ANNOTATED = 3,
};

// Colour tags of members that no configuration colours.
constexpr int kMsetDefaultBackgroundTag = 202;
constexpr int kMsetDefaultTextTag = 201;

// One replicate group (ids are positive).
struct MatchSetGroup {
  int16_t m_id = 0;
  char m_name[kMsetGroupNameSize] = {};
  uint16_t m_changed = 0;
};

// One recorded sub-window of the experiment window.
struct SubwinConfig {
  int32_t m_wn = 0;
  int16_t m_midx = 0;
  int32_t m_itemType = 0;
  Savemap m_savemap{};
  ImgState m_imgstate{};

  void mSetDefault();
};

// The registered editor of the experiment: its claims on the experiment
// item do not count as a lock.
struct MatchSetLockOwner {
  ws_claim_callback m_notify = nullptr;
  void* m_owner = nullptr;
  intptr_t m_word1 = 0;
  intptr_t m_word2 = 0;
};

// Master spots chosen by mListMasterSpots.
struct MatchSetSpotList {
  GelSpots* m_spots = nullptr;
  std::vector<int32_t> m_indices;
};

struct MatchSetLogDeleter {
  void operator()(MatchSetLog* log) const;
};

// The experiment's stored fields (the experiment file's root record).
struct MatchSetFields {
  int64_t m_msetId = 0;
  std::string m_description;
  std::string m_comments;
  int16_t m_treelevel = kMsetGelTreeLevel;
  int16_t m_memberCount = 0;
  uint8_t m_membersPrivate = 0;
  std::unique_ptr<MatchSetMaster> m_master;
  std::vector<std::unique_ptr<MatchSetMember>> m_members;
  // Null until a layout was recorded.
  std::unique_ptr<std::vector<SubwinConfig>> m_subwinSave;
  int32_t m_save_nrows = 0;
  int32_t m_save_ncols = 0;
  int32_t m_selectedSpotAttribute = kMsetDefaultSpotAttribute;
  std::string m_selectedCategory;
  // Function codes of the switched-on toggle tools of the experiment window.
  std::vector<uint32_t> m_selectedDocTools;
  float m_desc_ver = kMsetFormatVersion;
  float m_err_fold = 0;
  std::string m_report_title;
  std::string m_researcher;
  std::string m_institution;
  int32_t m_norm_basis = 0;
  int32_t m_norm_method = 0;
  float m_norm_scale = 1.0f;
  int16_t m_norm_units = 0;
  char m_norm_units_text[kMsetUnitsTextSize] = {};
  char m_norm_anlset_name[kMsetAnalysisSetNameSize] = {};
  int32_t m_quan_units = 0;
  char m_quan_units_text[kMsetUnitsTextSize] = {};
  char m_matched_to_name[kMsetMatchedToNameSize] = {};
  std::string m_matched_to_path;
};

class MatchSet : public MatchSetFields {
 public:
  // Creates the match list manager, an empty sample database and an empty
  // log; a failure of any of them is rethrown.
  explicit MatchSet(bool interactive);
  MatchSet(const MatchSet&) = delete;
  ~MatchSet();
  MatchSet& operator=(const MatchSet& other);

  // ---- identity, state and texts ----
  int64_t mGetId(bool renew, bool markChanged);
  std::string mGetIdText() const;
  void mSetChanged(bool on, bool notify);
  bool mMarkLayoutChanged(bool flag);
  void mSetDescription(const std::string& text);
  void mSetReportTitle(const std::string& text);
  void mSetResearcher(const std::string& text);
  void mSetInstitution(const std::string& text);
  void mSetSelectedCategory(const std::string& text);
  void mSetSelectedSpotAttribute(int32_t code);
  std::string mGetDescription() const { return m_description; }
  bool mHasDescription() const { return !m_description.empty(); }
  MatchSet* mGetTopLevel();
  void mBeginBusy();
  void mEndBusy();
  bool mIsSavedAsFile() const;
  bool mHasStorageKind(uint32_t kind) const;
  bool mHasUnsavedChanges() const;

  // ---- members ----
  // Members in use: the member count less the skipped members.
  int mUsedMemberCount() const { return m_memberCount - m_skippedMembers; }
  // Gel n (0 the master), or null.
  MatchSetMember* mGetMember(int number) const;
  GelSpots* mGetGelSpots(int number) const;
  // Appends a member (numbered after the last) and returns it.
  MatchSetMember* mAppendMember(std::unique_ptr<MatchSetMember> member);
  // Renumbers the members: pairs (old number, new number) for every member.
  // Unless the new numbers are a permutation of 1..n nothing changes and
  // false is returned.
  bool mReorderMembers(const std::vector<std::pair<int, int>>& pairs);
  // Tells the companions that hold gels of members (the analysis sets'
  // operands) that the members changed.
  void mMembersChanged();
  // Gives a gel whose gel spots id another gel of the experiment holds a
  // new id (its match lists are then its own); returns the number renewed.
  int mRenewSharedGelIds();
  // The same for one member whose gel spots were just linked: true when its
  // id was renewed.
  bool mRenewGelIdOf(MatchSetMember* member);
  // Renews the member's id when one of the gels before number `before` holds it.
  bool mRenewGelIdBefore(MatchSetMember* member, int before);
  // A gel's gel spots id changed from oldId (which no other gel keeps) to
  // newId: the analysis sets' operands, the sample database's image entry
  // and the multichannel setup's entry follow it. The match lists are the
  // caller's.
  void mGelIdChanged(int64_t oldId, int64_t newId, Wsitem* gelSpotsItem);
  SpotMatchListManager* mGetMatchLists() const { return m_matchLists.get(); }
  // The list of the ordered pair (gel a, gel b), or null.
  SpotMatchList* mGetMatchList(int a, int b, bool create) const;
  int mMemberSpotOfMasterSpot(int member, int masterSpot) const;

  // ---- companion documents ----
  ExperimentAnnotationStore* mGetAnnotationStore();
  bool mHasAnnotations(bool withContents) const;
  bool mHasAnnotationFor(int64_t spotKey) const;
  int mLoadAnnotations();
  bool mDeleteAllAnnotations(const char* detail, const PlacementDesc& placement);
  // Made on first use; null when it cannot be made.
  ExperimentAnalysisSets* mGetAnalysisSets();
  // The master spots whose flag word shares a bit with mask kept as an
  // analysis set, its name and description asked of the user with the given
  // ones proposed (experiment_spot_set_services); null when none is kept.
  AnalysisSet* mSaveSpotsAsAnalysisSet(uint32_t mask, const PlacementDesc* placement, const std::string& name,
                                       const std::string& description);
  bool mHasSampleDatabase() const { return m_sampleDatabase != nullptr; }
  void mSetSampleDatabase(std::unique_ptr<ExperimentSampleDatabase> database);
  bool mHasSampleClasses();
  bool mHasUnsavedCompanions() const;
  bool mLogChanged() const;
  // The multichannel setup: loaded into a fresh setup when the experiment
  // opens (0; a failure is reported by the setup, which then stays empty),
  // saved among the companions (0, or the code of a reported failure),
  // replaced by a copy of another experiment's or the wizard's.
  int mLoadMultiplexGels();
  int mSaveMultiplexGels();
  void mCopyMultiplexGels(const ExperimentMultichannel& setup);
  // A setup that assigns at least one gel.
  bool mIsMultiplex() const { return m_multichannel && m_multichannel->mEntryCount() > 0; }
  bool mMultiplexModified() const { return m_multichannel && m_multichannel->mChanged(); }

  // ---- spot and sample queries ----
  void mMarkMasterSpots(uint32_t bits);
  std::unique_ptr<MatchSetSpotList> mListMasterSpots(uint32_t mask, int mode);
  // The master spots with any of the bits; type MSET_LIST_MATCHED_ANY keeps
  // those matched to a valid spot in at least one member. Null without a
  // master, or when a member lacks its gel spots or its list.
  std::unique_ptr<MatchSetSpotList> mCollectMasterSpots(uint32_t bits, int type) { return mListMasterSpots(bits, type); }
  bool mMasterSpotHasAnnotation(int masterSpot) const;
  std::string mGetMemberSampleIdText(int member) const;
  std::vector<int64_t> mListSampleIds() const;
  std::vector<int64_t> mListAttributeIds(bool unused) const;
  void mGetSampleAttributeValues(std::vector<std::pair<std::string, std::string>>& list,
                                 const std::string& sample) const;
  std::unique_ptr<ReportTable> mMakeClassReport() const;
  std::string mGetMatchSettingsName() const;
  std::string mGetDefaultDetectionName() const;
  std::string mGetMemberDetectionName(int member) const;
  void mSetMasterSourceId(int64_t id);
  // The background and text colour tags of member m (1..n).
  void mMemberColourTags(int member, int* background, int* text) const;
  void mApplyMemberColours();
  // Whether a member in use was found with excised spots since the last check.
  bool mHasExcisedSpots();
  // The spot-cut tables of the analysis sets (through the excision planner's
  // services): whether a set has its table file, whether some set with
  // excised spots has one, those sets' names, and a set's table taking new
  // gel ids (pairs of old and new id).
  bool mHasCutTableFile(const std::string& setName);
  bool mHasCutTables();
  std::vector<std::string> mGetExcisedSetNames();
  void mRemapCutTableGelIds(const std::string& setName, const std::vector<std::pair<int64_t, int64_t>>& remap);
  void mSetLockOwner(const MatchSetLockOwner& owner) { m_lockOwner = owner; }

  // ---- run-time state ----
  std::list<MatchSetGroup> m_replicateGroups;
  std::string m_auxText;
  Wsitem* m_item = nullptr;
  std::string m_dataDirectory;
  PlacementDesc m_alertPlacement{};
  Gvrwin* m_displayWindow = nullptr;
  std::string m_lastSearchFolder;
  int16_t m_skippedMembers = 0;
  // Server documents of the experiment that no member opened: (name, key),
  // each name once.
  std::vector<std::pair<std::string, std::string>> m_missingMemberDocuments;
  void mAddUniqueMemberName(const std::string& name, const std::string& pk);
  uint16_t m_flags = 0;
  std::unique_ptr<SpotMatchListManager> m_matchLists;
  std::unique_ptr<ExperimentAnnotationStore> m_annotStore;
  std::unique_ptr<ExperimentAnalysisSets> m_analysisSets;
  std::unique_ptr<ExperimentQuantityConfigs> m_quanConfigs;
  std::unique_ptr<ExperimentMultichannel> m_multichannel;
  // Goes with m_quan_units; not stored in the file.
  float m_quanRange = 0;
  uint32_t m_excisionCheckTime = 0;
  uint8_t m_excisedSpotsSeen = 0;
  uint8_t m_busy = 0;
  MatchSetLockOwner m_lockOwner;
  std::unique_ptr<ExperimentSampleDatabase> m_sampleDatabase;
  std::unique_ptr<MatchSetLog, MatchSetLogDeleter> m_log;

  // ---- lookups, groups and quantities; data directory and companions; log ----

  // Lookups, groups and quantities.
  MatchSetMember* mFindMember(int number) const;
  MatchSetMember* mFindMemberObjByGspId(int64_t id) const;
  int mFindMemberByGspId(int64_t id) const;
  int mFindMemberByItem(const Wsitem* item) const;
  int mFindMemberBySpots(const GelSpots* spots) const;
  bool mIsMemberItem(const Wsitem* item) const;
  bool mMemberHasDataId(int number, uint64_t id) const;
  static bool mIsMasterSpots(const GelSpots* spots);
  Wsitem* mGetMemberPrimaryItem(int number) const;
  ScanImage* mGetMemberScanImage(int number) const;
  uint64_t mGetMemberScanId(int number) const;
  Wsitem* mGetMemberScanItem(int number) const;
  GelImage* mGetMemberGelImage(int number) const;
  Wsitem* mGetMemberGimItem(int number) const;
  GelSpots* mGetMemberGelSpots(int number) const;
  int64_t mGetMemberGspId(int number) const;
  Wsitem* mGetMemberGspItem(int number) const;
  GspGelRecord* mGetMemberGelRecord(int number) const;
  MatchSet* mGetChildMatchSet(int number);
  int mGetMemberSpotCount(int number) const;
  // Kinds: 0 all items, 1 the gel spots item, 2 the primary item.
  void mCollectMemberItems(WsItemList& list, bool membersOnly, int kind) const;
  bool mIsOnFirstChildPath(const MatchSet* other) const;
  MatchSetMember* mAddMember(int position);
  void mRemoveMember(int number, bool renumber, bool dropLists);
  void mRenumberMembers();
  void mTakeMemberCheckpoints();
  void mRestoreMemberCheckpoints();
  void mDiscardMemberCheckpoints();
  void mUpdateSpotCounts();
  void mPlaceMasterInDataDirectory();
  std::string mGetMemberName(int number) const;
  std::string mGetMemberImageName(int number) const;
  std::string mGetMemberSpotsName(int number) const;
  std::string mGetMemberDbDocumentName(int number) const;
  std::string mGetMemberDbDocumentText(int number) const;
  std::string mGetMemberLabel(int number) const;
  std::vector<std::string> mListMemberLabels(bool includeMaster, bool displayNames) const;
  int mPickMember(const char* message, const PlacementDesc* placement) const;
  // The member number chosen beside a control, -1 when cancelled.
  int mChooseMember(CPanel* panel, int32_t ident, bool includeMaster, bool displayNames) const;

  const char* mGetNormMethodName() const;
  std::string mGetNormUnitsName(int code) const;
  std::string mGetNormUnitsText() const { return mGetNormUnitsName(m_norm_units); }
  int mGetNormUnits(int mask) const { return mask ? (m_norm_units & mask) : m_norm_units; }
  void mSetNormUnits(int code, bool compensate);
  float mGetNormScale() const;
  int mSetQuanUnits(int code);
  std::string mGetQuanUnitsText() const;
  float mGetMemberNormDenom(int number) const;
  void mSetMemberNormDenom(int number, float value);
  NormalizationCurve* mGetMemberNormCurve(int number) const;
  void mSetMemberNormCurve(int number, std::unique_ptr<NormalizationCurve> curve);
  float mGetPipettingFactor(int number) const;
  // The factor a compensated quantity is shown with: the member's pipetting
  // factor (1.0 without compensation, or for a member without a factor).
  float mGetCompensationFactor(int number) const;
  int mUpdateQuanUnits();
  float mGetSpotQuantity(int number, int spot, bool withoutMultichannel) const;
  float mGetMemberDetectionLimit(int number) const;
  bool mCheckPipettingFactors(const PlacementDesc* placement) const;
  bool mValidateNormalization(const PlacementDesc* placement) const;
  bool mCheckNormalization();

  int mGetMemberReplGroup(int number) const;
  bool mMemberHasReplGroup(int number) const;
  void mSetMemberReplGroup(int number, int16_t id);
  bool mIsMemberInGroup(int number, int group) const;
  int mCountMembersInGroup(int group) const;
  int mCountUsedGroups(bool descend) const;
  bool mHasGroups(bool descend) const { return mCountUsedGroups(descend) != 0; }
  MatchSetGroup* mAddGroup();
  bool mRemoveGroup(int id);
  MatchSetGroup* mFindGroupByName(const char* name);
  bool mGroupsChanged() const;
  std::string mGetGroupName(int id) const;
  std::string mGetMemberGroupName(int number) const;
  std::vector<int16_t> mGetGroupIds() const;
  // The group chosen beside a control; null when cancelled or when no group
  // holds members (after saying so).
  MatchSetGroup* mChooseGroup(CPanel* panel, int32_t ident);

  // Data directory and companions.
  void mSetDataDirFromItem();
  char* mDataFilePath(char* buffer, std::size_t size, const std::string& path) const;
  std::string mGetDataFilePath() const;
  int mSaveGroups();
  int mLoadGroups();
  void mSaveSubDocuments(bool force);
  int mLoadSampleDatabase();
  int mSaveSampleDatabase();

  // The log.
  void mLogAppend(const char* text, int level);
  void mLogWarning(const char* text);
  void mLogStamp();
  int mLoadLog();
  int mSaveLog();
  bool mHasLogText() const;
  MatchSetLogPlace mLogPlace() const;
  bool mCheckLocked(const PlacementDesc* placement) const;
  int mFindMasterSourceMember() const;

  // ---- opening, saving and the member files (files/) ----
  // Save checks: the reasons go into the text, false stops the save.
  bool mCheckWritable(std::string& stream) const;
  bool mCheckMembersConverted(std::string& stream) const;
  // Asks before an old experiment is converted; refusing cancels.
  void mConfirmConversion();
  // The user's files of the old data directory into the new one.
  void mCopyOldDataDirectory(const std::string& oldDirectory);
  // Opening.
  void mDropMembers(const std::vector<int>& remove, const std::vector<int>& skip);
  void mCheckClosedItems();
  void mCheckOpenItems();
  void mCheckUnits(bool interactive);
  bool mMembersInDataDir();
  void mRebuildMatchLists();
  void mReadDescriptor(const std::string& directory);
  void mLoadComments();
  // A new set companion that reads its file; its load's result (1: failed).
  int mResetAnalysisSets();
  std::vector<int> mLoadMembers(const PlacementDesc* placement);
  std::vector<std::string> mRemoveForeignItems();
  // Member files; the loads answer a locate result (MSET_LOCATE_...).
  int mLoadMember(int number, bool interactive, bool locate);
  void mOpenChildExperiment(int number);
  int mOpenMemberSpots(int number, bool interactive, bool locate);
  int mOpenMemberSpotsItem(int number, bool interactive, bool locate);
  void mOpenMemberGelImage(int number, bool optional);
  void mOpenMemberScan(int number, bool optional);
  bool mOpenMemberGelImageItem(int number, bool quiet);
  bool mOpenMemberScanItem(int number, bool quiet);
  int mLocateChildExperiment(int number);
  bool mLocateMemberGelImage(int number);
  bool mLocateMemberScan(int number);
  int mLocateMemberSpots(int number, bool interactive);
  int mLocateMemberSpotsById(int number);
  // A gel spots file of the experiment's own that cannot be read (path,
  // and why): it is set aside and named in one message; another copy of
  // it found by its id stands in. MSET_LOCATE_FOUND with the member's path
  // changed, or MSET_LOCATE_SKIP; a damaged master throws.
  int mSettleDamagedSpots(int number, const std::string& path, const std::string& reason);
  void mCheckMemberNames(const MatchSetMember* member) const;
  void mReleaseMember(int number);

  // ---- the experiment window (files/match_set_window*.cpp) ----
  // The experiment's document window: the one cached while it still shows
  // the experiment, else the window that shows the item; with create and
  // none, a new document window titled with the item's name. Alerts of the
  // experiment are then centred on it.
  Gvrwin* mGetDisplayWindow(bool create);
  // The first sub-window that shows gel n's loaded gel spots (0 the
  // master), or null.
  Gvrwin* mGetMemberSubwindow(int number) const;
  void mRedrawMemberSubwindow(int number);
  void mRedrawMemberSubwindows();
  // Lays out the experiment window (the display window when null): the
  // recorded layout when one may be put back, else every gel in the grid
  // its number gives. Returns the first sub-window, null without a window.
  Gvrwin* mShowWindow(Gvrwin* window, int claimMode);
  // Retiles the group rows x columns; sub-window i shows items[i] under a
  // claim of the mode, the others are emptied.
  void mArrangeSubwindows(WindowGroup* group, int rows, int columns, const std::vector<Wsitem*>& items,
                          int claimMode);
  // The layout is one recorded state: a tool that rearranges the window
  // records it when it starts unless one is recorded already, and putting
  // it back deletes it.
  void mSaveSubwinConfig();
  bool mRestoreSubwinConfig(Gvrwin* window);
  void mDiscardSubwinConfig();
  // Before the experiment file is written: records or discards the layout.
  void mUpdateSubwinConfig();
  // The recorded layout was made for the file only: the window has moved on
  // since, and the next save or tool start records the window anew.
  bool m_subwinRecordedForFile = false;
  // The window's tool strip, the toggles of m_selectedDocTools switched on.
  void mInstallWindowTools(Gvrwin* window, bool activate);
  // Keeps the codes of the toggles that are on in m_selectedDocTools.
  void mRecordWindowTools();
  // Every sub-window centred on a master spot (exact: at the fixed scale);
  // 0, or -1 when the master is not shown or the spot is none of its.
  int mCenterImages(int masterSpot, bool exact);
  // "Show Match" at a master spot in the master's sub-window; the command's
  // result, -1 when the master is not shown or the spot is none of its.
  int mShowMatchOfMasterSpot(int masterSpot);

  // ---- matching operations (model/match_set_matching.cpp) ----
  // Lists and correspondence. A gel's id is that of its loaded gel spots,
  // else the stored one; 0 without master.
  int64_t mGetMasterGspId() const;
  // The list (master, member), never created; null when missing.
  SpotMatchList* mGetMasterMatchList(int member) const;
  SpotMatchList* mGetMasterMatchListForSpots(const GelSpots* spots) const;
  // Flags: SPOT_MATCH_LIST_CREATE (1) makes a missing list; null for spots
  // of no member.
  SpotMatchList* mGetOrCreateMasterMatchList(GelSpots* spots, int flags);
  SpotMatchList* mGetMatchList(const GelSpots* a, const GelSpots* b) const;
  SpotMatchList* mGetMatchListEx(const GelSpots* a, const GelSpots* b, int flags);
  void mReserveMatchLists(int minimum);
  // Removes the temporary member-to-member lists of crossed landmarks.
  void mDropCrossLists();
  // Removes every list of the member's gel; the member (null when none).
  MatchSetMember* mDropMemberMatchLists(int member);
  // The valid partner of a spot in the other gel, or -1 (see also
  // mMemberSpotOfMasterSpot above; both take the member number first).
  int mMasterSpotOfMemberSpot(int member, int memberSpot) const;
  // The master spot carried up to the ancestor experiment; -1 when a step
  // fails.
  int mMapMasterSpotToAncestor(int masterSpot, const MatchSet* ancestor) const;
  bool mHasMatches(int member) const;
  int mCountMatchedSpots(int member) const;
  // Landmarks of a member whose partner is valid; for the member the master
  // was made from, every valid pair.
  int mCountLandmarks(int member) const;
  int mCountLandmarksOfSpots(const GelSpots* spots) const;
  bool mAllMembersMatched() const;

  // Unmatching; each marks the experiment changed when a list changed.
  // Members without gel spots are passed over.
  bool mUnmatchMasterSpot(int masterSpot, bool redraw);
  bool mUnmatchMemberSpot(int member, int memberSpot, bool redraw);
  bool mUnmatchSpotOfGel(GelSpots* spots, int memberSpot, bool redraw);
  // Every match of the gel that is neither manual nor landmark.
  void mClearAutomaticMatches(GelSpots* spots);
  // Every match of the gel, and its spots' "manually unmatched" marks.
  void mClearAllMatches(GelSpots* spots);

  // Copied members and methods.
  // Whether the master was made from the member's gel spots (no change).
  bool mIsCopiedMember(int member) const;
  // Matches spot i to spot i while the two gels' first positions agree;
  // false unless the master was made from the member's spots.
  bool mMatchCopiedMember(int member);
  bool mMatchCopiedSpots(GelSpots* spots);
  void mSetMatchingMethodOfSpots(GelSpots* spots, int method);
  void mSetDefaultMatchingMethod(int method);

  // Matching. cross_mtl: -1 when a member that is not a copy has fewer
  // landmarks than the minimum, else 0.
  int cross_mtl(int minimumLandmarks);
  bool matchGel(GelSpots* spots, bool update, bool quiet);
  void mMatchAllGels(bool update, int method, bool quiet);

  // Offsets between gels: what to add to a position of gel A to reach the
  // same place in gel B.
  CRealPoint mLocalOffset(const GelSpots* a, const GelSpots* b, const CRealPoint& point) const;
  CRealPoint mOffsetToMaster(const GelSpots* spots, bool noAncestors, const CRealPoint& point,
                             const CRealPoint& start) const;

  // Master management.
  std::string mGetMasterSourceName() const;
  int mGetMasterSourceSpotCount() const;
  // The new master gel spots item, made from a member's; throws
  // CTLException for a member without gel spots.
  Wsitem* mMakeMaster(int member);
  Wsitem* mMakeMasterFromMember(int member);
  void mDropMaster();
  // The number of master spots updated (0 when the source was renumbered).
  int mUpdateMasterSpots(GelSpots* master, GelSpots* member);
  // Throws CTLException when the source's pending fit is refused.
  void mUpdateMaster();
  bool mUpdateMasterFromSpots(GelSpots* spots);
  bool mChangeMaster(int member);
  // Candidates by member number (null: every member in use); the chosen
  // member or -1.
  int mAutoSelectMaster(const std::vector<int>* candidates);

  // ---- spot numbers and calibration (numbering/) ----
  // Numbers the master gel spots `target` made from the gel spots `source`.
  // A higher-level experiment keeps the source's grid and the numbers that
  // came with the spots; otherwise every spot is numbered afresh on a grid
  // of its own, and spots left without a number are counted in an alert.
  // The count of those spots.
  int mAssignSsps(GelSpots* target, GelSpots* source);
};

// Reads an experiment file without an item.
std::unique_ptr<MatchSet> mset_load_file(const char* path, bool interactive);
// The experiment a command addressed to a window works on, or null.
MatchSet* mset_from_window_context(CommandRecord* context, bool lowest);
// Writes the next default experiment name into the buffer.
void mset_next_sequence_name(char* buffer, std::size_t size);
