// The experiment pages that name an experiment, choose its member gels (or
// component experiments), group the gels into replicate groups and
// multichannel gels, and assign samples. The new-experiment wizard, the
// higher-level wizard and the edit panel host them; each page works on its
// owner's ExperimentConfiguration, moving values between its controls and
// the configuration when it is entered and left. The pages with a list of
// gels build it from ExperimentSelectComp and add the buttons around it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "experiment/creation/experiment_wizard.h"

class CMultiSelectList;
class ExperimentSelectComp;
class SampleDatabase;
struct MemberListColumns;

// A page owns its first ident up to this one more (the name page up to
// EXP_NAME_IDENT_RANGE more); its members list starts at EXP_PAGE_LIST.
constexpr int32_t EXP_PAGE_IDENT_RANGE = 1999;
constexpr int32_t EXP_NAME_IDENT_RANGE = 15;
constexpr int32_t EXP_PAGE_LIST = 1000;

// Offsets of the name page's controls.
constexpr int32_t EXP_NAME_INTRO = 1;
constexpr int32_t EXP_NAME_NAME_LABEL = 3;
constexpr int32_t EXP_NAME_NAME = 4;
constexpr int32_t EXP_NAME_AUTO = 5;
constexpr int32_t EXP_NAME_DESCRIPTION_LABEL = 6;
constexpr int32_t EXP_NAME_DESCRIPTION = 7;
constexpr int32_t EXP_NAME_LOCATION_LABEL = 9;
constexpr int32_t EXP_NAME_LOCATION = 10;
constexpr int32_t EXP_NAME_BROWSE = 11;
constexpr int32_t EXP_NAME_PRIVATE_COPIES = 12;
constexpr int32_t EXP_NAME_VIEW_LOG = 13;
constexpr int32_t EXP_NAME_AUTOSTART = 14;
// Sizes of the name page's texts, terminator included.
constexpr int kExpNameTextSize = 67;
constexpr int kExpDescriptionTextSize = 256;
constexpr int kExpLocationTextSize = 256;

// Offsets of the member page's controls.
constexpr int32_t EXP_MEMBER_HEADING = 2;
constexpr int32_t EXP_MEMBER_LIST_FRAME = 4;
constexpr int32_t EXP_MEMBER_ADD = 7;
constexpr int32_t EXP_MEMBER_REMOVE = 8;
constexpr int32_t EXP_MEMBER_EDIT_SIZE = 9;
constexpr int32_t EXP_MEMBER_REDETECT = 10;
constexpr int32_t EXP_MEMBER_MASTER = 11;
constexpr int32_t EXP_MEMBER_COUNT_LABEL = 14;
constexpr int32_t EXP_MEMBER_COUNT = 15;
constexpr int32_t EXP_MEMBER_DRAG_HINT = 16;
// Five digits hold any member count, with the terminator.
constexpr int kExpMemberCountTextSize = 6;

// Offsets of the group page's controls.
constexpr int32_t EXP_GROUP_HEADING = 2;
constexpr int32_t EXP_GROUP_LIST_FRAME = 5;
constexpr int32_t EXP_GROUP_MULTICHANNEL = 6;
constexpr int32_t EXP_GROUP_GROUP = 8;
constexpr int32_t EXP_GROUP_UNGROUP = 9;
constexpr int32_t EXP_GROUP_EDIT = 10;
constexpr int32_t EXP_GROUP_AUTO_ASSIGN = 11;

// Offsets of the multichannel page's controls.
constexpr int32_t EXP_MULTIPLEX_HEADING = 2;
constexpr int32_t EXP_MULTIPLEX_LIST_FRAME = 4;
constexpr int32_t EXP_MULTIPLEX_GROUP = 6;
constexpr int32_t EXP_MULTIPLEX_UNGROUP = 7;
constexpr int32_t EXP_MULTIPLEX_EDIT = 8;
constexpr int32_t EXP_MULTIPLEX_STANDARD = 9;
constexpr int32_t EXP_MULTIPLEX_AUTO_ASSIGN = 10;

// Offsets of the samples page's controls.
constexpr int32_t EXP_SAMPLES_HEADING = 2;
constexpr int32_t EXP_SAMPLES_LIST_FRAME = 4;
constexpr int32_t EXP_SAMPLES_ASSIGN = 6;
constexpr int32_t EXP_SAMPLES_DEASSIGN = 7;
constexpr int32_t EXP_SAMPLES_AUTO_ASSIGN = 8;
constexpr int32_t EXP_SAMPLES_EDIT = 9;

// Offsets of the attributes page's controls; its sample list starts at
// EXP_PAGE_LIST.
constexpr int32_t EXP_ATTRIBUTE_LIST_FRAME = 3;
constexpr int32_t EXP_ATTRIBUTE_GROUP = 5;
constexpr int32_t EXP_ATTRIBUTE_UNGROUP = 6;
constexpr int32_t EXP_ATTRIBUTE_LABEL = 10;
constexpr int32_t EXP_ATTRIBUTE_NAME = 11;
constexpr int32_t EXP_ATTRIBUTE_PICK = 12;
constexpr int32_t EXP_ATTRIBUTE_ADD = 13;
constexpr int32_t EXP_ATTRIBUTE_EDIT = 14;
// The attribute's name as the page shows it, terminator included.
constexpr int kExpAttributeNameSize = 31;

// Names the experiment and says where it is saved; in the edit panel it
// shows both and lets the description change.
class ExperimentCompName : public ExperimentComp {
 public:
  ExperimentCompName(CPanel* panel, int32_t firstIdent, bool membersPrivate, bool higherLevel);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  void mOnEnter() override;
  void mOnLeave() override;
  int mUpdate() override;
  int mNextPage(int current, void* data) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  const char* mNameText() const { return m_name; }
  const char* mDescriptionText() const { return m_description; }
  const char* mLocationText() const { return m_location; }

 private:
  // The checks of Next; true when the wizard may go on.
  bool mCheckNameAndLocation(const PlacementDesc& placement);

  bool m_membersPrivate;
  bool m_higherLevel;
  char m_name[kExpNameTextSize] = {};
  char m_description[kExpDescriptionTextSize] = {};
  char m_location[kExpLocationTextSize] = {};
};

// The base of the pages built around a members list: the list is made with
// the controls, refreshed on entry, and sees every click first.
class ExperimentListPage : public ExperimentComp {
 public:
  ExperimentListPage(CPanel* panel, int32_t firstIdent);
  ~ExperimentListPage() override;

  ExperimentSelectComp* mGetList() const { return m_list.get(); }
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  // A click on a row of the list comes as the press and release of a drag
  // (the rows can be dragged into a new order), after which the panel does
  // not update its components: the page's buttons follow the selection here.
  int mOnDragEvent(ControlEvent& event, PlacementDesc& placement) override;

 protected:
  // Makes the list with the page's columns into the frame at the offset.
  void mBuildList(PanelBuilder& builder, int32_t frameOffset, const MemberListColumns& columns);
  // The list's master from the configuration, then its rows afresh.
  void mEnterList();
  void mLeaveList();
  // The page's own buttons; a double click the list took.
  virtual void mOnButton(int32_t offset, const PlacementDesc& placement) = 0;
  virtual void mOnListDoubleClick(const PlacementDesc& /*placement*/) {}
  void mEnable(int32_t offset, bool on);
  bool mHasSelection() const;

  std::unique_ptr<ExperimentSelectComp> m_list;
};

// Chooses the member gels (or, higher level, the component experiments).
class ExperimentCompMember : public ExperimentListPage {
 public:
  ExperimentCompMember(CPanel* panel, int32_t firstIdent, bool higherLevel);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  void mOnEnter() override;
  void mOnLeave() override;
  int mUpdate() override;
  int mNextPage(int current, void* data) override;

  bool mMembersReordered() const;
  bool mAddDialogShown() const { return m_addDialogShown; }

 private:
  void mOnButton(int32_t offset, const PlacementDesc& placement) override;
  // Members of an edited experiment with shared members are copied into its
  // data folder before the list changes them; false when the user declines.
  bool mConfirmPrivateCopies(const char* detail, const PlacementDesc& placement);

  bool m_higherLevel;
  bool m_addDialogShown = false;
  char m_countText[kExpMemberCountTextSize] = {};
};

// Groups the gels into replicate groups and says whether the experiment is
// a multichannel one.
class ExperimentCompGroup : public ExperimentListPage {
 public:
  ExperimentCompGroup(CPanel* panel, int32_t firstIdent);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  void mOnEnter() override;
  void mOnLeave() override;
  int mUpdate() override;
  int mNextPage(int current, void* data) override;

  bool mGroupsChanged() const;
  bool mMembersReordered() const;
  bool mIsMultichannel() const { return m_multichannel; }

 private:
  void mOnButton(int32_t offset, const PlacementDesc& placement) override;
  void mOnListDoubleClick(const PlacementDesc& placement) override;

  bool m_multichannel = false;
};

// Groups the gels scanned from one multichannel gel and marks their
// internal standards.
class ExperimentCompMultiplex : public ExperimentListPage {
 public:
  ExperimentCompMultiplex(CPanel* panel, int32_t firstIdent);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  void mOnEnter() override;
  void mOnLeave() override;
  int mUpdate() override;
  int mNextPage(int current, void* data) override;

  bool mMultichannelChanged() const;

 private:
  void mOnButton(int32_t offset, const PlacementDesc& placement) override;
  void mOnListDoubleClick(const PlacementDesc& placement) override;
};

// Associates a sample of the sample database with each gel (edit panel).
class ExperimentCompSamples : public ExperimentListPage {
 public:
  ExperimentCompSamples(CPanel* panel, int32_t firstIdent);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  void mOnEnter() override;
  void mOnLeave() override;
  int mUpdate() override;

  bool mSamplesChanged() const;

 private:
  void mOnButton(int32_t offset, const PlacementDesc& placement) override;
  void mOnListDoubleClick(const PlacementDesc& placement) override;

  bool m_imported = false;
};

// Gives the samples of the member gels values of the sample attributes
// (edit panel): the attribute shown is picked, added or renamed, and the
// selected samples are grouped under one of its values or lose theirs. The
// edits go to the working copy's sample database.
class ExperimentCompAttribute : public ExperimentComp {
 public:
  ExperimentCompAttribute(CPanel* panel, int32_t firstIdent);
  ~ExperimentCompAttribute() override;

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  void mOnEnter() override;
  int mUpdate() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnDragEvent(ControlEvent& event, PlacementDesc& placement) override;

  bool mAttributesChanged() const { return m_changed; }
  uint64_t mCurrentAttribute() const { return m_attributeKey; }
  CMultiSelectList* mGetList() const { return m_list.get(); }

  // The page's actions; each marks the page changed when it changed the
  // database.
  void mPickAttribute();
  void mAddAttribute(const PlacementDesc& placement);
  void mEditAttribute(const PlacementDesc& placement);
  void mGroupSelected(const PlacementDesc& placement);
  void mUngroupSelected();

 private:
  SampleDatabase* mDatabase() const;
  std::vector<uint64_t> mAttributesInUse() const;
  std::vector<uint64_t> mSelectedSamples() const;
  // The list afresh: one row per distinct sample of the member gels.
  void mRebuildList();
  void mShowName();

  std::unique_ptr<CMultiSelectList> m_list;
  uint64_t m_attributeKey = 0;
  bool m_changed = false;
  char m_attributeName[kExpAttributeNameSize] = {};
};

// The page makers of the registry.
std::unique_ptr<ExperimentComp> experiment_make_name_page(CPanel* panel, int32_t firstIdent, bool higherLevel);
std::unique_ptr<ExperimentComp> experiment_make_member_page(CPanel* panel, int32_t firstIdent, bool higherLevel);
std::unique_ptr<ExperimentComp> experiment_make_group_page(CPanel* panel, int32_t firstIdent, bool higherLevel);
std::unique_ptr<ExperimentComp> experiment_make_multiplex_page(CPanel* panel, int32_t firstIdent, bool higherLevel);
// Puts the four makers into the wizard's page registry.
void experiment_gel_pages_install();
