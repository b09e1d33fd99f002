// "Configure Graphs...": the experiment's graph configurations in a list,
// with Add, Edit, Delete and Apply (the chosen one becomes active). Rows
// can be dragged into another order. Modeless; it deletes itself when it
// closes.
#pragma once
#include <cstdint>
#include <memory>

#include "panels/panel_base.h"

class CMultiSelectList;
class MatchSet;
class SpotQuanConfig;
class SpotQuanConfigManager;
class SpotQuanConfigPanel;
struct CommandRecord;

enum : int32_t {
  SQCM_LIST_FRAME = 101,
  SQCM_BUTTON_FRAME = 102,
  SQCM_ADD = 103,
  SQCM_EDIT = 104,
  SQCM_DELETE = 105,
  SQCM_APPLY = 106,
  SQCM_HELP = 109,
  SQCM_LIST_FIRST = 200,
};

constexpr int32_t kConfigureGraphsCommand = 6039;
constexpr int kSqcmListRows = 10;
constexpr int kSqcmListWidth = 40;
constexpr int kSqcmHelpTopic = 64050;

inline constexpr const char* kSqcmConfirmDelete = "Confirm delete configuration?";
inline constexpr const char* kSqcmInvalidSelection = "The selected configuration is invalid.  Please pick another.";

// The list operations that keep the active index on the configuration it
// named: deleting one before it lowers the index by one, deleting the
// active one makes the first active; moving carries the index along. Both
// mark the manager changed and do nothing for an index outside the list.
void quan_config_delete_at(SpotQuanConfigManager& manager, uint32_t index);
void quan_config_move(SpotQuanConfigManager& manager, uint32_t from, uint32_t to);
// Whether an averaged configuration still has what it averages over.
bool quan_config_usable(MatchSet& experiment, const SpotQuanConfig& config);

class SpotQuanConfigManagerPanel : public CPanel {
 public:
  // Throws CTLException when the experiment has no workset item or no
  // configurations can be made.
  explicit SpotQuanConfigManagerPanel(MatchSet* experiment);
  ~SpotQuanConfigManagerPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnDragEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The buttons' work. Add and Edit run the editor modally.
  void mAdd(const PlacementDesc* placement);
  void mEdit(const PlacementDesc* placement);
  void mDelete(const PlacementDesc* placement);
  // True when the selected configuration became active (the panel is then
  // to close).
  bool mApply(const PlacementDesc* placement);
  // The list's rows in their present order become the manager's order.
  void mTakeListOrder();

  MatchSet* mExperiment() const { return m_experiment; }
  // Looked up each time: reading the file again replaces the manager.
  SpotQuanConfigManager* mManager() const;
  CMultiSelectList* mList() const { return m_list.get(); }
  int mSelected() const { return m_selected; }
  void mSetSelected(int index) { m_selected = index; }
  // The editor while it runs (tests script it), else null.
  SpotQuanConfigPanel* mRunningEditor() const { return m_editor; }
  static SpotQuanConfigManagerPanel* mOpenPanel(const MatchSet* experiment);

 private:
  void mFillList();
  bool mRunEditor(SpotQuanConfigPanel& editor, const PlacementDesc* placement);

  MatchSet* m_experiment;
  std::unique_ptr<CMultiSelectList> m_list;
  int m_selected = 0;
  SpotQuanConfigPanel* m_editor = nullptr;
};

// "Configure Graphs...": the panel on the experiment in front (raised when
// it is open already).
int cmd_configure_graphs(CommandRecord* record);
void quan_graph_config_install();
// Forgets the open panels (a fresh start).
void quan_graph_config_reset();
