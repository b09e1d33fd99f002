// The choosers that point at a place on the laboratory server inside a
// panel: a project (a field with a pick button), an experiment of that
// project (a field with a pick button, or a sortable list of the project's
// experiments), and the sample/gel pairs of an experiment with the image
// each gel has on the server. Each asks the server through an adapter made
// for the one request and deleted afterwards, also on failure.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_component.h"
#include "workset/services/database_records.h"

class CMultiSelectList;
class CPanel;
class PanelBuilder;

// The text fields of the project and experiment choosers.
constexpr int kServerChoiceChars = 260;
constexpr int kServerChoiceShownChars = 50;
// Rows a list of a chooser may give idents to: more would reach the idents
// of the next component, so a list shows at most this many.
constexpr int kServerListRowIdents = 2000;

// Offsets of the choosers' controls from their first ident.
enum : int32_t {
  SERVER_CHOICE_FRAME = 0,
  SERVER_CHOICE_LABEL = 1,
  SERVER_CHOICE_FIELD = 2,
  SERVER_CHOICE_PICK = 3,
  SERVER_EXPERIMENT_LIST_FRAME = 4,
  SERVER_EXPERIMENT_LIST = 5,
  SERVER_PAIR_LIST_FRAME = 2,
  SERVER_PAIR_LIST = 3,
};

class CSelectProjectComponent : public CPanelComponent, public virtual DatabaseAdapterTypes {
 public:
  CSelectProjectComponent(CPanel* panel, int32_t first_ident, int32_t label_width_group);
  ~CSelectProjectComponent() override;
  DBNamePk mGetSelection() const { return m_selection; }
  // Shown at the next update.
  void mSetSelection(const DBNamePk& project) { m_selection = project; }
  const char* mDisplayText() const { return m_display.data(); }

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  // The pick button asks the server; the event goes on to the panel.
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

 private:
  int32_t m_labelWidthGroup;
  DBNamePk m_selection;
  std::array<char, kServerChoiceChars + 1> m_display{};
};

class CSelectExperimentComponent : public CPanelComponent, public virtual DatabaseAdapterTypes {
 public:
  // A label only for a width group above 0.
  CSelectExperimentComponent(CPanel* panel, int32_t first_ident, int32_t label_width_group, bool list_mode);
  ~CSelectExperimentComponent() override;
  DBNamePk mGetSelection() const { return m_selection; }
  // List mode fills the list; field mode takes the project's first
  // experiment (a project without any keeps the selection).
  void mSetProject(const std::string& project);
  void mSetSelection(const DBNamePk& experiment);
  void mClear();
  void mEnablePick(bool on);
  bool mHasCurrentRow() const;
  // The project's experiments in the order of the reply, at most
  // kServerListRowIdents of them (with an alert when there are as many).
  void mFillList();
  CMultiSelectList* mGetList() const { return m_list.get(); }
  const std::string& mProjectKey() const { return m_projectKey; }
  const char* mDisplayText() const { return m_display.data(); }

  bool mOwnsControl(int32_t ident) const override;
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

 private:
  void mSortBy(int column);

  int32_t m_labelWidthGroup;
  bool m_listMode;
  int m_sortColumn = -1;
  bool m_sortAscending = true;
  DBNamePk m_selection;
  std::string m_projectKey;
  std::unique_ptr<CMultiSelectList> m_list;
  std::array<char, kServerChoiceChars + 1> m_display{};
};

// One row of the pair chooser; row is -1 until the list shows the entry.
struct DBSampleGelEntry {
  DBNamePk sample, gel, image;
  std::string image_document_key;
  int row = -1;
};

class CSelectSampleGelPairComponent : public CPanelComponent, public virtual DatabaseAdapterTypes {
 public:
  // A label only for a width group other than 0.
  CSelectSampleGelPairComponent(CPanel* panel, int32_t first_ident, int32_t label_width_group, int visible_rows);
  ~CSelectSampleGelPairComponent() override;

  // Reads the experiment from the server ("Unable to get experiment info."
  // when it cannot; the entries stay).
  void mLoadExperiment(const std::string& experiment);
  // From a record already read; the list follows once the panel is open.
  void mSetExperiment(const DBExperiment& experiment);
  // A pair whose sample or gel the record lacks shows its pk as the name.
  void mLoadEntries(const DBExperiment& experiment);
  // At most kServerListRowIdents rows (an alert when there are more
  // pairs); the entries past them keep row -1.
  void mFillList();
  void mClearList();
  void mEnable(bool on);
  const DBSampleGelEntry* mFindEntryOfRow(int row) const;
  std::string mGetSelectedSampleKey() const;
  std::string mGetSelectedGelKey() const;
  std::string mGetSelectedImageDocumentKey() const;
  bool mAllHaveImages() const;
  // Entries without an image take an open scan of their sample and gel.
  void mMatchOpenImages();
  const std::vector<DBSampleGelEntry>& mEntries() const { return m_entries; }
  CMultiSelectList* mGetList() const { return m_list.get(); }

  bool mOwnsControl(int32_t ident) const override;
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mUpdate() override;

 private:
  const DBSampleGelEntry* mSelectedEntry() const;
  void mRefreshFrame();

  int32_t m_labelWidthGroup;
  int m_visibleRows;
  std::unique_ptr<CMultiSelectList> m_list;
  std::vector<DBSampleGelEntry> m_entries;
};
