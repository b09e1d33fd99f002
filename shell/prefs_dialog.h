// The Preferences dialog: one tab per group of settings over copies of the
// user preferences and the spot-cutter settings. "OK" checks the edits,
// asks for a restart where a change needs one, writes the preference files
// and only then hands the copies to the running program; "Cancel" drops
// them. The Paths and Spot Cutter tabs are this dialog's own; the other tabs
// belong to the subsystems that own their settings and stay empty frames
// until those fill them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "shell/preferences.h"

struct CommandRecord;
class PanelBuilder;
class PrefsPage;

// Command codes.
enum : int32_t {
  CMD_PREFERENCES = 307,
  CMD_SPOT_CUTTER_SETUP = 6760,
};
// The help topic of the dialog.
constexpr int PREFS_HELP_TOPIC = 50310;

// Idents of the dialog: tab buttons and their pages, the button row.
enum : int32_t {
  PREFS_TAB_MISC = 1000, PREFS_PAGE_MISC = 1001,
  PREFS_TAB_PATHS = 1002, PREFS_PAGE_PATHS = 1003,
  PREFS_TAB_AMBROVA = 1004, PREFS_PAGE_AMBROVA = 1005,
  PREFS_TAB_DISPLAY = 1006, PREFS_PAGE_DISPLAY = 1007,
  PREFS_TAB_TOOLBARS = 1008, PREFS_PAGE_TOOLBARS = 1009,
  PREFS_TAB_APPLICATION = 1010, PREFS_PAGE_APPLICATION = 1011,
  PREFS_TAB_CUTTER = 1012, PREFS_PAGE_CUTTER = 1013,
  PREFS_TAB_SECURITY = 1014, PREFS_PAGE_SECURITY = 1015,
  PREFS_BUTTON_ROW = 1016, PREFS_OK = 1017, PREFS_CANCEL = 1018, PREFS_HELP = 1021,
  // The frames that hold the tab buttons and the pages.
  PREFS_TAB_STRIP = 1030, PREFS_PAGES = 1031,
};
// The OK button's icon.
constexpr int PREFS_OK_ICON = 311;

// Paths tab.
enum : int32_t {
  PREFS_LOG_ROW = 2101, PREFS_LOG_LABEL = 2102, PREFS_LOG_TEXT = 2103, PREFS_LOG_DEFAULT = 2104,
  PREFS_LOG_BROWSE = 2105,
  PREFS_TMP_ROW = 2111, PREFS_TMP_LABEL = 2112, PREFS_TMP_TEXT = 2113, PREFS_TMP_DEFAULT = 2114,
  PREFS_TMP_BROWSE = 2115,
};
// Spot Cutter tab.
enum : int32_t {
  PREFS_CUTTER_GROUP = 2802, PREFS_CUTTER_NONE = 2803, PREFS_CUTTER_STRENIX = 2804,
  PREFS_CUTTER_KARVOSTA = 2805, PREFS_CUTTER_KARVOSTA_PLUS = 2806, PREFS_CUTTER_ADVANCED = 2807,
  PREFS_CUTTER_SETUP = 2808,
};

// The event ranges of the tabs (each strictly inside its bounds).
struct PrefsIdentRange {
  int32_t first, last;
};
constexpr PrefsIdentRange PREFS_RANGE_MISC{2001, 2099};
constexpr PrefsIdentRange PREFS_RANGE_PATHS{2101, 2199};
constexpr PrefsIdentRange PREFS_RANGE_AMBROVA{2201, 2299};
constexpr PrefsIdentRange PREFS_RANGE_DISPLAY{2301, 2399};
constexpr PrefsIdentRange PREFS_RANGE_TOOLBARS{2401, 2499};
constexpr PrefsIdentRange PREFS_RANGE_LANES{2601, 2699};
constexpr PrefsIdentRange PREFS_RANGE_NAMING{2701, 2799};
constexpr PrefsIdentRange PREFS_RANGE_CUTTER{2801, 2899};
constexpr PrefsIdentRange PREFS_RANGE_SECURITY{2901, 2999};

constexpr int PREFS_PATH_SIZE = 261;
constexpr int PREFS_PATH_VISIBLE = 60;
constexpr int PREFS_MEMORY_TEXT_SIZE = 16;

constexpr const char* PREFS_RESTART_TEXT = "You must restart this application \nfor this change to take affect.\n";
constexpr const char* PREFS_RESTART_DETAIL = "Would you like to Save and Exit now?";
constexpr const char* PREFS_APPLY_FIRST_TEXT = "Please apply preferences before setting up spot cutter.";
// A cutter settings save that failed; the detail names the file.
constexpr const char* PREFS_CUTTER_SAVE_FAILED_TEXT = "Unable to save the spot cutter settings.";

class CSkelParamPrefs : public CPanel {
 public:
  CSkelParamPrefs();
  ~CSkelParamPrefs() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mLoadCutterSettings();
  void mBuildPathRow(PanelBuilder& frame, int32_t row_ident, int32_t label_ident, const char* label, int font,
                     int32_t text_ident, char* buffer, int length, int32_t browse_ident, int32_t default_ident);
  void mBuildPathsPage(PanelBuilder& page);
  void mUpdatePathsPage();
  int mOnPathText(ControlEvent& event);
  int mOnPathButton(ControlEvent& event, PlacementDesc& placement);
  bool mCheckPath(char* buffer, int length, const char* previous);
  bool mAskCreatePath(const char* path);

  void mBuildCutterPage(PanelBuilder& page);
  void mBuildCutterChoices(PanelBuilder& group);
  void mUpdateCutterPage();
  int mOnCutterButton(ControlEvent& event);
  bool mCheckCutterChange();
  bool mStoreCutterSettings();

  bool mApply();
  int mStore(bool quiet);
  // False when the user declined to replace files of the same name and the
  // apply should stop; copying itself never stops it.
  bool mMoveFolderFiles();
  void mWarnRange(const char* low, const char* high, PlacementDesc* placement);

  // The dialog's state, for its tests and the tabs of other subsystems.
  UserPreferences& mEdited() { return m_edited; }
  int mEditedCutterModel() const { return m_editedCutterModel; }
  bool mEditedAdvancedMode() const { return m_editedAdvancedMode; }
  bool mRestartAccepted() const { return m_restartAccepted; }
  void mSetRestartAccepted() { m_restartAccepted = true; }
  bool mExitAfterApply() const { return m_exitAfterApply; }
  void mSetExitAfterApply() { m_exitAfterApply = true; }
  char* mLogText() { return m_logPath; }
  // The experiment naming as edited (the node identifier, "" when none;
  // the sequence number, -1 when unknown), stored by "OK".
  std::string& mNodeId() { return m_nodeId; }
  int& mSequence() { return m_sequence; }
  char* mTmpText() { return m_tmpPath; }

 private:
  // A path row: its text buffer, the edited field, its default bit and sub-folder.
  struct PathRow {
    int32_t text, default_button, browse_button;
    char* buffer;
    char** field;
    int32_t bit;
    const char* sub_folder;
  };
  const PathRow* mPathRow(int32_t ident);
  // Stores a path row's text when it passes the check.
  void mTakePathText(const PathRow& row);
  // The input's text into the row's buffer and, when it changed, checked
  // and taken.
  void mTakeTypedPath(const PathRow& row);
  bool mCheckMiscChange();

  UserPreferences m_edited;
  int m_savedCutterModel = CUTTER_NONE;
  bool m_savedAdvancedMode = false;
  int m_editedCutterModel = CUTTER_NONE;
  bool m_editedAdvancedMode = false;
  // The experiment sequence number and node identifier as read when the
  // dialog opened (-1 / empty when they could not be read) and as edited.
  int m_savedSequence = -1;
  int m_sequence = -1;
  std::string m_savedNodeId;
  std::string m_nodeId;
  bool m_restartAccepted = false;
  bool m_exitAfterApply = false;
  char m_logPath[PREFS_PATH_SIZE] = {};
  char m_tmpPath[PREFS_PATH_SIZE] = {};
  char m_msetPath[PREFS_PATH_SIZE] = {};
  char m_imagePath[PREFS_PATH_SIZE] = {};
  char m_localPath[PREFS_PATH_SIZE] = {};
  char m_memoryText[PREFS_MEMORY_TEXT_SIZE] = {};
  std::vector<PathRow> m_pathRows;
  // The pages other subsystems add (prefs_pages.h), made for this opening.
  struct AddedPage {
    int32_t page;
    PrefsIdentRange range;
    std::unique_ptr<PrefsPage> content;
  };
  std::vector<AddedPage> m_addedPages;
  AddedPage* mAddedPageOf(int32_t ident);
};

// Command 307: opens the dialog (raises the open one); 0.
int prefs_open_dialog(CommandRecord* record);
// The open dialog, or null.
CSkelParamPrefs* prefs_open_dialog_panel();
// Asks for a save and exit unless the user already agreed during this dialog.
bool prefs_restart_prompt(CSkelParamPrefs* dialog);
// The folder chooser of the Browse buttons, opened at the buffer's text; the
// choice replaces it. False when cancelled.
bool prefs_choose_directory(char* buffer, int length, const PlacementDesc* placement, bool start_at_buffer);
// The regular files of old_folder that new_folder also holds (by name).
std::vector<std::string> prefs_colliding_files(const std::string& new_folder, const std::string& old_folder);
// Copies every regular file of old_folder into new_folder ("Copied %s\n" to
// the debug log for each); a file that new_folder holds already is replaced
// only with replace. The number of files that could not be copied.
int prefs_copy_folder_files(const std::string& new_folder, const std::string& old_folder, bool replace);
// Registers command 307.
void prefs_dialog_register_commands();
