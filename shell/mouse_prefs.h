// The Mouse Preferences panel over the four working groups of mouse-button
// assignments and the configuration files that keep them, and the Configure
// Mouse command that loads a configuration.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"

struct CommandRecord;

// Command codes.
enum : int32_t { CMD_CONFIGURE_MOUSE = 106, CMD_MOUSE_PREFERENCES = 316 };

// Idents of the panel. In group g (1 to 4) the group button is 80g0, the
// left button's command 80g5, the right one's 80g6 and, for three buttons,
// the middle one's 80g4; 80g9 is the group's frame.
enum : int32_t {
  MOUSE_PREFS_GROUP_BASE = 8000,
  MOUSE_PREFS_GROUP_STEP = 10,
  MOUSE_PREFS_GROUP_MIDDLE = 4,
  MOUSE_PREFS_GROUP_LEFT = 5,
  MOUSE_PREFS_GROUP_RIGHT = 6,
  MOUSE_PREFS_GROUP_FRAME = 9,
  MOUSE_PREFS_BUTTONS_FRAME = 8050,
  MOUSE_PREFS_THREE_BUTTONS = 8051,
  MOUSE_PREFS_TWO_BUTTONS = 8052,
  MOUSE_PREFS_BUTTONS_LABEL = 8053,
  MOUSE_PREFS_NAME_FRAME = 8060,
  MOUSE_PREFS_NAME = 8061,
  MOUSE_PREFS_NAME_LABEL = 8062,
  MOUSE_PREFS_ACTIONS = 8080,
  MOUSE_PREFS_LOAD = 8090,
  MOUSE_PREFS_DONE = 8091,
  MOUSE_PREFS_SAVE = 8093,
  MOUSE_PREFS_DELETE = 8095,
  MOUSE_PREFS_RESET = 8099,
};
constexpr int MOUSE_PREFS_LABEL_SIZE = 33;
constexpr int MOUSE_PREFS_LABELS = MOUSE_GROUPS * MOUSE_ROWS;

// The ident of an element of group 0 to 3.
constexpr int32_t mouse_prefs_ident(int group, int32_t which) {
  return MOUSE_PREFS_GROUP_BASE + (group + 1) * MOUSE_PREFS_GROUP_STEP + which;
}

class CMousePrefsPanel : public CPanel {
 public:
  explicit CMousePrefsPanel(int buttons);
  ~CMousePrefsPanel() override;

  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Labels of every group entry from the configuration.
  void mFillLabels(const MouseConfig& config);
  void mRedrawLabels();
  void mShowGroup(int group);
  int mButtons() const { return m_buttons; }
  const std::string& mLabel(int group, int row) const { return m_labels[group * MOUSE_ROWS + row]; }
  UserPreferences& mPrefs() { return m_prefs; }
  char* mNameText() { return m_name; }

 private:
  int mSetButtonCount(int count);
  void mLoad(PlacementDesc& placement);
  void mSave();
  void mDelete(PlacementDesc& placement);
  void mReset();

  int m_buttons;
  UserPreferences m_prefs;
  std::string m_labels[MOUSE_PREFS_LABELS];
  char m_name[MOUSE_CONFIG_NAME_SIZE] = {};
};

// Command 316 "Mouse...": opens the panel (raises the open one); 0.
int mouse_prefs_open(CommandRecord* record);
CMousePrefsPanel* mouse_prefs_panel();
// The open panel follows the groups: the current group's button on, and a
// stored group's labels from its entries.
void mouse_prefs_show_group(int group);
void mouse_prefs_group_stored(int group);

// Whether a configuration's name can be a file name of its own.
bool mouse_config_name_valid(const char* name);
// A configuration file chosen among the standard (fixed parameter
// directory) and the user-defined ones: its path, or empty when cancelled.
std::string mouse_prefs_choose_file(const char* extension, const PlacementDesc* placement);
// The same, with the chosen file read at once; its name without the
// extension, or empty.
std::string mouse_config_choose(const char* extension, const PlacementDesc* placement);
// Command 106 "Configure Mouse".
int mouse_configure_command(CommandRecord* record);
// Registers both commands.
void mouse_prefs_register_commands();
