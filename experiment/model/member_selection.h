// The member selection component of tool panels: the user picks single gels
// of an experiment, its replicate groups or its sample classes from a list
// of rows with their member counts, and the panel reads the picks back and
// checks them against the fewest members its tool needs. Every live
// component is listed, so that all of them can be rebuilt when the
// experiment's groups or classes change.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "experiment/experiment_services.h"
#include "panels/panel_component.h"
#include "viewing/subwindow_experiment.h"

class CMultiSelectList;
class MatchSet;
class PanelBuilder;

// What the rows are.
enum : int32_t {
  MSEL_TYPE_GELS = SUBWIN_SELECT_GELS,
  MSEL_TYPE_GROUPS = SUBWIN_SELECT_GROUPS,
  MSEL_TYPE_CLASSES = SUBWIN_SELECT_CLASSES,
};

// Control idents, as offsets from the component's first ident.
enum : int32_t {
  MSEL_OUTER_FRAME = 2,
  MSEL_TYPE_FRAME = 3,
  MSEL_GELS_RADIO = 4,
  MSEL_GROUPS_RADIO = 5,
  MSEL_CLASSES_RADIO = 6,
  MSEL_TABLE_FRAME = 10,
  MSEL_LIST_FRAME = 11,
  MSEL_BUTTON_ROW = 12,
  MSEL_SELECT_ALL = 13,
  MSEL_CLEAR_ALL = 14,
  MSEL_LIST = 500,
  MSEL_LAST = 501,
};

// The list: visible rows, and the widths of the name and count columns.
constexpr int kMselVisibleRows = 6;
constexpr int kMselNameChars = 30;
constexpr int kMselCountChars = 8;

class MatchSetMemberSelection : public CPanelComponent {
 public:
  // The requested type is taken when the experiment has rows of it (group
  // ids, classes); otherwise the component lists gels.
  MatchSetMemberSelection(CPanel* panel, int32_t first_ident, MatchSet* experiment, int32_t requested_type);
  ~MatchSetMemberSelection() override;

  int32_t mGetSelectionType() const { return m_selectionType; }
  // Reads the group ids and the sample classes of the experiment again.
  void mReload();
  // Makes a new list of the current type (the old one goes), and shows it
  // when the panel's controls are built.
  void mBuildList();

  // The 1-based row numbers of the selected rows (in Gels mode the member
  // numbers).
  std::vector<int16_t> mSelectedMembers() const;
  // The group ids of the selected rows; empty unless the rows are groups.
  std::vector<int16_t> mSelectedGroups() const;
  // The classes of the selected rows; empty unless the rows are classes.
  std::vector<const ExperimentSampleClass*> mSelectedClasses() const;
  // The sum of the member counts of the selected rows (1 for each gel).
  int mSelectedCount() const;
  // False, after an alert at the placement, when nothing is selected or
  // the selection holds fewer than `minimum` gels (a group or class with
  // fewer members).
  bool mValidate(int minimum, const PlacementDesc* placement) const;

  // Reloads and rebuilds every live component; one that listed classes
  // that are all gone lists gels.
  static void sRefreshAll();
  static const std::vector<MatchSetMemberSelection*>& sLiveComponents();

  void mSetSelectAll(bool on) { m_selectAll = on; }
  // The list of the current rows; null before the first build.
  CMultiSelectList* mList() const { return m_list.get(); }
  const std::vector<int16_t>& mGroupIds() const { return m_groupIds; }
  const std::vector<ExperimentSampleClass>& mClasses() const { return m_classes; }

  // Component operations.
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnOpened() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  // Switches the rows to a type and rebuilds the list, as the radio
  // buttons do.
  void mSetSelectionType(int32_t type);

 private:
  // The name of a row, for the validation's list.
  std::string mRowName(int row) const;
  bool mBuilt() const;

  MatchSet* m_experiment;
  std::vector<int16_t> m_groupIds;
  std::vector<ExperimentSampleClass> m_classes;
  bool m_selectAll = false;
  int32_t m_selectionType = MSEL_TYPE_GELS;
  std::unique_ptr<CMultiSelectList> m_list;
};
