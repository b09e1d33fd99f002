// The list of member gels that the experiment pages show (gel selection,
// replicate groups, multichannel gels, samples; the new-experiment wizards
// and the edit panel). Each page owns one, made on the experiment of the
// configuration it edits, so every change made through the list changes
// that experiment at once. The list shows one row per member with the
// columns the page asks for, keeps the user's choice of master, reorders
// members by dragging or by sorting on a column, removes members and marks
// them for re-detection, groups them into replicate groups, multichannel
// gels and samples, adds members from files or from the open scans, and
// records what changed so that the edit panel knows what its Apply has to
// record.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_component.h"

class AnalysisImage;
class AnalysisSample;
class CMultiSelectList;
class GelSpots;
class MatchSet;
class MultiplexGelManager;
class PanelBuilder;
class SampleDatabase;
class Wsitem;

// Offsets of the component's controls from its first ident; the list takes
// the idents from MEMBER_LIST_LIST on.
enum : int32_t {
  MEMBER_LIST_OUTER_FRAME = 2,
  MEMBER_LIST_LIST_FRAME = 3,
  MEMBER_LIST_LIST = 4,
  // The component owns its first ident up to this one more.
  MEMBER_LIST_IDENT_RANGE = 999,
};

// Row icons with the state-icon option.
enum : int {
  MEMBER_ICON_PLAIN = 303,    // blank, so that the names line up
  MEMBER_ICON_MASTER = 443,
  MEMBER_ICON_SKIPPED = 448,
};

// The master choice: none yet, or none since multichannel gels were formed.
constexpr int16_t kMemberNoMaster = -1;
constexpr int16_t kMemberMasterCleared = 0;
// The rows most pages show.
constexpr int kMemberListDefaultRows = 12;
// The attribute word the pages want of the open scans they add.
constexpr int32_t kMemberListWantedAttribute = 1;
// Spot counts: -1 until the member is detected.
constexpr int32_t kMemberUndetected = -1;

// Widths in characters of the name column and of the others.
constexpr int kMemberNameColumnWide = 50;
constexpr int kMemberNameColumnNarrow = 40;
constexpr int kMemberSizeColumn = 20;
constexpr int kMemberParameterColumn = 30;
constexpr int kMemberCountColumn = 20;
constexpr int kMemberGroupColumn = 30;
constexpr int kMemberGelColumn = 20;
constexpr int kMemberStandardColumn = 10;
constexpr int kMemberSampleColumn = 30;
// How much of a name a row keeps: a skipped member, a detected one
// (followed by its spot count), any other.
constexpr int kMemberNameSkippedChars = 40;
constexpr int kMemberNameDetectedChars = 36;
constexpr int kMemberNamePlainChars = 50;

// The colour tags of replicate groups and multichannel gels, taken in turn.
inline constexpr std::array<int, 7> kMemberGroupColourTags = {231, 228, 230, 229, 232, 227, 233};
// The colour tag of group id (or gel index) n.
int member_group_colour(int n);

// Which columns a page shows (the name column always) and whether rows
// carry state icons. Set before the first build.
struct MemberListColumns {
  bool state_icons = false;
  bool size = false;
  bool parameter = false;
  bool count = false;
  bool group = false;
  bool multichannel = false;  // "Multich. Gel" and "Int. Std."; rows take their gel's colour
  bool sample = false;
};

// What the list changed in the experiment since it was made.
struct MemberListChanges {
  bool members_reordered = false;
  bool multichannel_changed = false;
  bool groups_changed = false;
  bool samples_changed = false;
};

// The "to all" answers of one add: they stand for every later file of it.
struct MemberAddAnswers {
  bool reuse_yes = false;
  bool reuse_no = false;
  bool size_accepted = false;
  bool size_refused = false;
  bool cutter_accepted = false;
  bool cutter_refused = false;

  void mReset() { *this = MemberAddAnswers{}; }
  // The four size answers (an add of the open scans keeps the reuse ones).
  void mResetSizeAnswers() {
    size_accepted = size_refused = cutter_accepted = cutter_refused = false;
  }
};

// The sample database's details dialog, which the list runs to pick or make
// the sample of an assignment and to edit one.
class MemberSampleDialogs {
 public:
  virtual ~MemberSampleDialogs() = default;
  // The sample picked among the database's samples or newly made in the
  // dialog (its details applied); null when cancelled.
  virtual AnalysisSample* mChooseOrCreate(SampleDatabase& database, const PlacementDesc* placement) = 0;
  // True when the user applied the details shown.
  virtual bool mEdit(SampleDatabase& database, AnalysisSample& sample, const PlacementDesc* placement) = 0;
};

// The one-entry dialog the lists and pages ask for a name or a value with
// (OK and Cancel, the choices offered beside the entry): false when
// cancelled, or left empty after saying so ("Invalid input").
bool experiment_ask_text(const char* message, const char* label, int length, const std::string& initial,
                         const std::vector<std::string>& choices, const PlacementDesc* placement, std::string& text);

class ExperimentSelectComp : public CPanelComponent {
 public:
  ExperimentSelectComp(CPanel* panel, int32_t first_ident, MatchSet* experiment, int visible_rows,
                       int32_t wanted_attribute);
  ~ExperimentSelectComp() override;

  // ---- building ----
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  void mCreateList();
  // Rebuilds the rows from the experiment, keeping the scroll position,
  // selection and column widths of a list filled before.
  void mFillList();

  // ---- queries of the pages ----
  int mCountSelected() const;
  bool mWasDoubleClick() const;
  bool mHasUngroupedMembers() const;
  bool mSelectionHasGroupedMember() const;
  AnalysisSample* mGetMemberSample(int member) const;
  bool mSelectedMemberHasSample() const;
  bool mSelectionHasSample() const;
  bool mHasMembersWithoutSample() const;
  bool mSelectionHasMultichannelGel() const;
  bool mHasMembersWithoutGel() const;
  bool mSelectionEligibleForSizeEdit() const;
  // The gel's id in the multichannel set-up: its gel spots id, else its
  // scan id; 0 for no member.
  int64_t mGetMemberImageId(int member) const;
  std::vector<int64_t> mGetSelectedImageIds() const;
  // Member numbers of the selected rows, in row order.
  std::vector<int> mGetSelectedMembers() const;

  // ---- commands of the pages ----
  void mRemoveSelected(const PlacementDesc* placement);
  void mRedetectSelected(const PlacementDesc* placement);
  void mSetMasterFromSelection(const PlacementDesc* placement);
  // Gives the experiment's members the order of the rows.
  void mApplyListOrder(const PlacementDesc* placement);

  // ---- replicate groups, multichannel gels, samples ----
  void mGroupSelected(const PlacementDesc* placement);
  void mUngroupSelected(const PlacementDesc* placement);
  void mEditGroupName(const PlacementDesc* placement);
  void mAutoAssignGroups(const PlacementDesc* placement);
  void mMakeMultichannelGel(const PlacementDesc* placement);
  void mUngroupMultichannel(const PlacementDesc* placement);
  void mEditGelName(const PlacementDesc* placement);
  void mSetInternalStandards(const PlacementDesc* placement);
  void mAutoAssignMultichannel(const PlacementDesc* placement);
  void mAssignSample(const PlacementDesc* placement);
  void mDeassignSample(const PlacementDesc* placement);
  void mEditSample(const PlacementDesc* placement);
  void mAutoAssignSamples(const PlacementDesc* placement);
  // The image entry of the member's primary item, made when missing; null
  // without sample database or primary item.
  AnalysisImage* mGetOrCreateImage(int member);
  // Without dialogs, assigning and editing samples do nothing.
  void mSetSampleDialogs(MemberSampleDialogs* dialogs) { m_sampleDialogs = dialogs; }

  // ---- adding members and gel sizes ----
  void mAddFiles(const PlacementDesc* placement);
  void mAddFile(const std::string& directory, const std::string& file_name, const PlacementDesc* placement,
                bool several_files);
  void mAddScanFile(const std::string& directory, const std::string& file_name, const PlacementDesc* placement,
                    bool several_files);
  void mAddImageFile(const std::string& directory, const std::string& file_name, const PlacementDesc* placement,
                     bool several_files);
  void mAddExperimentFile(const std::string& directory, const std::string& file_name,
                          const PlacementDesc* placement);
  // True when the item may be added; false with the reason in message.
  bool mCheckDuplicate(Wsitem* item, std::string& message, int64_t experiment_id) const;
  // True when the item may be added. Throws CTLCanceledException after
  // deleting the item when the user cancels the add.
  bool mCheckGelSize(Wsitem* item, const PlacementDesc* placement, bool several_files);
  void mCheckQuantUnits(GelSpots* spots, const PlacementDesc* placement);
  // True when a member was added.
  bool mAddOpenScans(const PlacementDesc* placement);
  void mEditSizeOfSelected(const PlacementDesc* placement);

  // ---- component events ----
  bool mOwnsControl(int32_t ident) const override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnDragEvent(ControlEvent& event, PlacementDesc& placement) override;
  // A drag of the list's size handle: the rows shown follow the pointer.
  int mOnSizeDrag(ControlEvent& event, PlacementDesc& placement);

  // ---- state ----
  MatchSet* mGetExperiment() const { return m_experiment; }
  CMultiSelectList* mGetList() const { return m_list.get(); }
  bool mIsFilled() const { return m_filled; }
  int16_t mGetMaster() const { return m_master; }
  void mSetMaster(int16_t member) { m_master = member; }
  int32_t mGetWantedAttribute() const { return m_wantedAttribute; }
  int mGetVisibleRows() const { return m_visibleRows; }
  int mGetSortColumn() const { return m_sortColumn; }
  bool mGetSortAscending() const { return m_sortAscending; }
  const std::string& mGetDatabaseSource() const { return m_databaseSource; }

  // Set by the pages before the first build.
  MemberListColumns m_columns;
  // Read by the pages and the edit panel.
  MemberListChanges m_changes;
  MemberAddAnswers m_answers;

 private:
  bool mIsHigherLevel() const;
  bool mIsMemberInUse(int member) const;
  std::string mRowText(int member) const;
  int mRowColour(int member) const;
  // The multichannel set-up of the experiment, made when asked and missing.
  MultiplexGelManager* mMultiplex(bool create) const;
  SampleDatabase* mSamples() const;
  int64_t mMasterImageId() const;
  void mRefreshSelections() const;
  // Links the sample into the classes that hold a sample of a member gel.
  void mLinkIntoMemberClasses(AnalysisSample& sample) const;
  // Every member in use has a primary item; otherwise says so with the
  // message given.
  bool mCheckPrimaryItems(const char* message, const PlacementDesc* placement) const;
  // Applies the rows' order after a sort by a column title.
  void mSortByColumn(int column, const PlacementDesc* placement);

  MatchSet* m_experiment;
  int32_t m_wantedAttribute;
  int m_visibleRows;
  int16_t m_master = kMemberNoMaster;
  std::unique_ptr<CMultiSelectList> m_list;
  bool m_filled = false;
  int m_sortColumn = -1;
  bool m_sortAscending = true;
  std::string m_databaseSource;
  MemberSampleDialogs* m_sampleDialogs = nullptr;
};
