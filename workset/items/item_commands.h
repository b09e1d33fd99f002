// The commands that put items into document windows: Assign with its
// "Assign to Window" dialog, Auto-assign, Configure Sub-Windows, Interchange
// Images and Interchange All Images, the File-menu entries that are not
// there yet; and the alternate image of a gel shown in a window.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class CMultiSelectList;
class Gvrwin;
class Wsitem;
struct CommandRecord;

// The command codes.
enum : int32_t {
  WS_CMD_OPEN = 7502,
  WS_CMD_RENAME_MOVE = 7551,
  WS_CMD_CHANGE_VERSION = 7552,
  WS_CMD_ASSIGN = 7570,
  WS_CMD_AUTO_ASSIGN = 7571,
  WS_CMD_CONFIGURE_SUBWINDOWS = 7572,
  WS_CMD_INTERCHANGE = 7573,
  WS_CMD_INTERCHANGE_ALL = 7574,
  WS_CMD_NEW_WINDOW = 7585,
};

// The "Assign to Window" dialog: the children of an item that hold images,
// one row each; choosing one shows it in the target window, choosing a gel,
// version or experiment node lists its children in a dialog of its own.
class AssignDialog : public CPanel {
 public:
  // The rows' idents and the list's place.
  static constexpr int32_t kFrameIdent = 101;
  static constexpr int32_t kNoImagesIdent = 102;
  static constexpr int32_t kListIdent = 1000;
  // The colour tags of rows already shown in a window and of the others.
  static constexpr int kAssignedColour = 207;
  static constexpr int kFreeColour = 201;

  struct Row {
    Wsitem* item;
    std::string name, type, description, key;
    bool assigned;
  };

  AssignDialog(Wsitem* item, Gvrwin* target);
  ~AssignDialog() override;
  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  const std::vector<Row>& mRows() const { return m_rows; }
  CMultiSelectList* mList() const { return m_list.get(); }
  // The text of a row as the list shows it.
  static std::string sRowText(const Row& row);

 protected:
  // A nested dialog for a node row (tests replace the modal run).
  virtual void mRunNested(Wsitem* node);

 private:
  int mEndDialog();

  Wsitem* m_item;
  Gvrwin* m_target;
  std::unique_ptr<CMultiSelectList> m_list;
  std::vector<Row> m_rows;
};

// The other image of the gel shown in the window's current slot; null (with
// "There is no %s image available." when report is set) when there is none.
Wsitem* ws_find_alternate_image(Gvrwin* window, bool report, uint32_t skip_flags);
// Switches the slot to it, keeping the view's scale and centre.
void ws_show_alternate_image(Gvrwin* window, bool report, uint32_t skip_flags);

int ws_assign_command(CommandRecord* record);
int ws_auto_assign_command(CommandRecord* record);
int ws_configure_subwindows_command(CommandRecord* record);
// The sub-window configuration of a later subsystem (the experiment
// windows' own panel): given the command's document item, true when it took
// the command. Null (the default) leaves the command to the workset.
using ws_subwindow_configurator = bool (*)(Wsitem* item);
void ws_set_subwindow_configurator(ws_subwindow_configurator configurator);
int ws_interchange_command(CommandRecord* record);
int ws_not_implemented_command(CommandRecord* record);
// Adds the handlers of the codes above.
void ws_install_item_commands();
