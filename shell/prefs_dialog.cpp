/*
 * Runs the Preferences dialog, which edits a private copy of the running preferences.
 * prefs_open_dialog creates one dialog at a time on the heap, and the dialog deletes itself when
 * it closes. Events are routed by ident to the tabs, the path rows, the cutter page or an added
 * page, and these change the copy or the edited cutter values. On OK, mApply first asks and
 * checks, then copies folder files and writes the configuration, and last assigns the copy to the
 * running record. The cutter settings live outside that record and are loaded and stored
 * separately.
 */
#include "shell/prefs_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/drives_backups.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/text_encoding.h"
#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "window/graphics/fonts.h"
#include "shell/config_files.h"
#include "shell/help_engine.h"
#include "shell/install_paths.h"
#include "shell/main_header.h"
#include "shell/prefs_option_pages.h"
#include "shell/prefs_pages.h"
#include "shell/prefs_view_pages.h"
#include "shell/questions.h"
#include "shell/text_inputs.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/commands/sequence_files.h"
#include "window/dialogs/file_dialogs.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"

namespace {

// The tab buttons of the dialog form one radio group, their pages one slot.
constexpr int32_t kTabGroup = 1000;
constexpr int32_t kPageSlot = 1001;
constexpr int32_t kCutterRadioGroup = 2802;
constexpr int32_t kPathButtonSize = 2100;
constexpr int32_t kPathLabelWidth = 2109;
// The path labels take the face of the dialog's buttons and tabs, not the
// serif face of plain labels.
constexpr int kPathLabelFont = BUTTON_FONT;

constexpr const char* kMouseModeWarning =
    "You have selected Multiple Mouse Assignment Mode.\nBe advised that this will fundamentally change\n"
    "the way the user interface behaves.";

struct PrefsdlgTab {
  int32_t tab, page;
  const char* title;
};
constexpr PrefsdlgTab kPrefsdlgTabs[] = {
    {PREFS_TAB_MISC, PREFS_PAGE_MISC, "Misc"},
    {PREFS_TAB_PATHS, PREFS_PAGE_PATHS, "Paths"},
    {PREFS_TAB_AMBROVA, PREFS_PAGE_AMBROVA, "Ambrova"},
    {PREFS_TAB_DISPLAY, PREFS_PAGE_DISPLAY, "Display"},
    {PREFS_TAB_TOOLBARS, PREFS_PAGE_TOOLBARS, "Toolbars"},
    {PREFS_TAB_APPLICATION, PREFS_PAGE_APPLICATION, "Application"},
    {PREFS_TAB_CUTTER, PREFS_PAGE_CUTTER, "Spot Cutter"},
    {PREFS_TAB_SECURITY, PREFS_PAGE_SECURITY, "Security"},
};

// Both ends belong to the range: with first 10 and last 20, idents 10 and 20 match and 21 does
// not.
bool prefsdlg_in(const PrefsIdentRange& r, int32_t ident) { return ident > r.first - 1 && ident < r.last + 1; }

void prefsdlg_copy_text(char* buffer, int length, const char* text) {
  // Text longer than the buffer is cut to length - 1 bytes and still terminated; null shows as an
  // empty text.
  std::snprintf(buffer, static_cast<size_t>(length), "%s", text ? text : "");
}

// The path inputs show folders as texts of the program; the folders
// themselves are the file system's bytes, and the two turn into each other
// without loss.
void prefsdlg_show_path(char* buffer, int length, const char* path) {
  prefsdlg_copy_text(buffer, length, utf8_to_text(path ? path : "").c_str());
}
std::string prefsdlg_typed_path(const char* buffer) { return text_to_utf8(buffer ? buffer : ""); }

// Null and an empty string count as the same, so a folder that was never set does not look changed
// beside an empty input.
bool prefsdlg_same(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

struct PrefsDialogState {
  // Does not own the dialog. prefs_open_dialog sets it and the destructor clears it, so it is null
  // whenever no dialog opened by the command exists.
  CSkelParamPrefs* open = nullptr;
};
PrefsDialogState g_prefsdlg;

}  // namespace

// ---- construction ----

CSkelParamPrefs::CSkelParamPrefs() : m_edited(user_preferences()) {
  mLoadCutterSettings();
  // The value read is kept beside the edited one, so that mApply can write just what has changed.
  // If the node id cannot be read, both copies keep their initial value and count as unchanged.
  m_savedSequence = m_sequence = seq_read_mset_number();
  char node[SEQ_NODE_ID_LENGTH + 2] = {};
  if (seq_read_node_id(node, sizeof node) == 0) m_savedNodeId = m_nodeId = node;
  prefsdlg_show_path(m_logPath, PREFS_PATH_SIZE, m_edited.paths.log_path);
  prefsdlg_show_path(m_tmpPath, PREFS_PATH_SIZE, m_edited.paths.tmp_path);
  prefsdlg_show_path(m_msetPath, PREFS_PATH_SIZE, m_edited.paths.mset_path);
  prefsdlg_show_path(m_imagePath, PREFS_PATH_SIZE, m_edited.paths.image_path);
  prefsdlg_show_path(m_localPath, PREFS_PATH_SIZE, m_edited.paths.local_path);
  std::snprintf(m_memoryText, sizeof m_memoryText, "%d", m_edited.app.qvm_bytes);
  // A row holds the address of the string field, not the string, because prefs_set_string replaces
  // the string. The addresses point into this dialog, so the rows are valid only as long as it
  // lives, and a bitwise or member copy of it would share them.
  m_pathRows = {
      {PREFS_LOG_TEXT, PREFS_LOG_DEFAULT, PREFS_LOG_BROWSE, m_logPath, &m_edited.paths.log_path, PREFS_DEFAULT_LOG,
       "log"},
      {PREFS_TMP_TEXT, PREFS_TMP_DEFAULT, PREFS_TMP_BROWSE, m_tmpPath, &m_edited.paths.tmp_path, PREFS_DEFAULT_TMP,
       "tmp"},
  };
  // The makers come last, so a page finds the edited copy and the path buffers filled when it is
  // made. A maker may return null, and its page is then left out for this dialog.
  for (const PrefsPageMaker& m : prefs_page_makers())
    if (std::unique_ptr<PrefsPage> content = m.make(*this))
      m_addedPages.push_back({m.page, m.range, std::move(content)});
}

CSkelParamPrefs::~CSkelParamPrefs() {
  if (g_prefsdlg.open == this) g_prefsdlg.open = nullptr;
}

void CSkelParamPrefs::mLoadCutterSettings() {
  ShellCutterSettings& s = prefs_cutter_settings();
  // The result is not needed: when nothing is stored, the fields of the settings object are taken
  // as they stand. Saved and edited values start equal, and their later difference decides about
  // the restart question and the storing.
  s.mLoad();
  m_savedCutterModel = m_editedCutterModel = s.mModel;
  m_savedAdvancedMode = m_editedAdvancedMode = s.mAdvancedUserMode;
}

// ---- building ----

void CSkelParamPrefs::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder strip = root.mAddFrame(PREFS_TAB_STRIP, ROW_NEW);
  for (const PrefsdlgTab& t : kPrefsdlgTabs) {
    pel* b = strip.mAddGroupToggle(t.tab, ROW_SAME, t.title, kTabGroup, t.tab);
    // The page has not been built yet, so the tab names it by ident; the links are resolved at the
    // end, when all pages exist.
    b->link_target = t.page;
  }
  PanelBuilder pages = root.mAddFrame(PREFS_PAGES, ROW_NEW);
  std::vector<PanelBuilder> built;
  int width = 0, height = 0;
  for (const PrefsdlgTab& t : kPrefsdlgTabs) {
    PanelBuilder page = pages.mAddPageFrame(t.page, ROW_SAME, kPageSlot);
    if (t.page == PREFS_PAGE_PATHS) mBuildPathsPage(page);
    if (t.page == PREFS_PAGE_CUTTER) mBuildCutterPage(page);
    // Added content goes into the frame of the tab it names. Several makers can share a tab, and
    // they can extend the built-in Paths and Spot Cutter pages too; the order of registration is
    // the order of building.
    for (AddedPage& added : m_addedPages)
      if (added.page == t.page) added.content->mBuild(page);
    int w = 0, h = 0;
    // Measured after all content is in, or the page would count as too small. Width and height are
    // maximised separately: pages of 300 x 200 and 250 x 260 give 300 x 260 for both.
    page.mMeasure(&w, &h);
    width = std::max(width, w);
    height = std::max(height, h);
    built.push_back(page);
  }
  // Every page takes the room of the largest, so that the dialog keeps its
  // size whichever tab is shown.
  for (PanelBuilder& page : built) {
    page.mElement()->min_width = width;
    page.mElement()->min_height = height;
  }
  PanelBuilder buttons = root.mAddFrame(PREFS_BUTTON_ROW, ROW_NEW);
  buttons.mAddButton(PREFS_OK, ROW_SAME, "OK", PREFS_BUTTON_ROW, 0, PREFS_OK_ICON);
  buttons.mAddCancelButton(PREFS_CANCEL, ROW_SAME, PREFS_BUTTON_ROW, 0);
  buttons.mAddHelpButton(PREFS_HELP, ROW_SAME, PREFS_BUTTON_ROW, 0);
  mSetDefaultControl(PREFS_OK);
  mSetCancelControl(PREFS_CANCEL);
  // The tab buttons show their own page only; the first tab is the one shown.
  panel_resolve_links(mGetRecord());
  panel_init_radio_groups(mGetRecord());
}

void CSkelParamPrefs::mBuildPathRow(PanelBuilder& frame, int32_t row_ident, int32_t label_ident, const char* label,
                                    int font, int32_t text_ident, char* buffer, int length, int32_t browse_ident,
                                    int32_t default_ident) {
  PanelBuilder row = frame.mAddFrame(row_ident, ROW_NEW);
  pel* l = row.mAddLabel(label_ident, ROW_SAME, label, 0, font);
  l->width_group = kPathLabelWidth;
  row.mAddTextInput(text_ident, ROW_SAME, buffer, length, PREFS_PATH_VISIBLE);
  // Comes after the input is added, because the input is addressed by its ident.
  shell_input_show(this, text_ident, buffer);
  row.mAddButton(default_ident, ROW_SAME, "Default", kPathButtonSize);
  row.mAddButton(browse_ident, ROW_SAME, "Browse...", kPathButtonSize);
}

void CSkelParamPrefs::mBuildPathsPage(PanelBuilder& page) {
  mBuildPathRow(page, PREFS_LOG_ROW, PREFS_LOG_LABEL, "Log", kPathLabelFont, PREFS_LOG_TEXT, m_logPath,
                PREFS_PATH_SIZE, PREFS_LOG_BROWSE, PREFS_LOG_DEFAULT);
  mBuildPathRow(page, PREFS_TMP_ROW, PREFS_TMP_LABEL, "Temporary", kPathLabelFont, PREFS_TMP_TEXT, m_tmpPath,
                PREFS_PATH_SIZE, PREFS_TMP_BROWSE, PREFS_TMP_DEFAULT);
}

void CSkelParamPrefs::mBuildCutterPage(PanelBuilder& page) {
  PanelBuilder group = page.mAddFrame(PREFS_CUTTER_GROUP, ROW_NEW);
  mBuildCutterChoices(group);
  page.mAddCheckBox(PREFS_CUTTER_ADVANCED, ROW_NEW, "Analysis Set Excision Tool advanced user mode", 0);
  page.mAddButton(PREFS_CUTTER_SETUP, ROW_NEW, "Setup spot cutter...", 0);
}

void CSkelParamPrefs::mBuildCutterChoices(PanelBuilder& group) {
  // A further model needs a button here and a case in both mOnCutterButton, which turns the button
  // into a model, and mUpdateCutterPage, which turns the model back into a button.
  group.mAddRadioButton(PREFS_CUTTER_NONE, ROW_NEW, "(Not set)", kCutterRadioGroup, 0);
  group.mAddRadioButton(PREFS_CUTTER_STRENIX, ROW_NEW, "Strenix Spot Cutter", kCutterRadioGroup, 0);
  group.mAddRadioButton(PREFS_CUTTER_KARVOSTA_PLUS, ROW_NEW, "Karvosta Plus Spot Cutter (30cm)", kCutterRadioGroup,
                        0);
  group.mAddRadioButton(PREFS_CUTTER_KARVOSTA, ROW_NEW, "Karvosta Spot Cutter (25cm)", kCutterRadioGroup, 0);
}

// ---- refresh and routing ----

void CSkelParamPrefs::mUpdateControls() {
  mUpdatePathsPage();
  mUpdateCutterPage();
  for (AddedPage& added : m_addedPages) added.content->mUpdate();
}

CSkelParamPrefs::AddedPage* CSkelParamPrefs::mAddedPageOf(int32_t ident) {
  // The first matching page wins, so the ranges of added pages must not overlap. The event
  // handlers test the built-in ranges before calling this, so an added page gets no event for an
  // ident inside those.
  for (AddedPage& added : m_addedPages)
    if (prefsdlg_in(added.range, ident)) return &added;
  return nullptr;
}

// The text inputs show their buffers as typed; the handlers put any text the
// dialog chooses into the buffers itself, so there is nothing to copy here.
void CSkelParamPrefs::mUpdatePathsPage() {}

int CSkelParamPrefs::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  int32_t id = event.ident;
  for (const PrefsdlgTab& t : kPrefsdlgTabs)
    if (id == t.tab) {
      // A click reaches here without the tab's group having followed: the
      // tab is chosen, and with it its page.
      panel_set_element_on(mGetRecord(), t.tab, true, true, true);
      // The page was laid out while it was collapsed.
      mRefreshControl(t.page, false);
      return PANEL_GO_ON;
    }
  if (prefsdlg_in(PREFS_RANGE_PATHS, id)) return mOnPathButton(event, placement);
  if (prefsdlg_in(PREFS_RANGE_CUTTER, id)) return mOnCutterButton(event);
  if (AddedPage* added = mAddedPageOf(id)) {
    // The page is updated right after its handler so that its controls show what the handler
    // changed. The handler must therefore not delete the dialog, which owns the page.
    int result = added->content->mOnControl(event, placement);
    added->content->mUpdate();
    return result;
  }
  switch (id) {
    case PREFS_OK:
      // A path typed and not yet left counts as the user sees it: a click
      // on OK takes no focus from the input.
      for (const PathRow& r : m_pathRows) mTakeTypedPath(r);
      // A refused or failed apply keeps the dialog and the edited copy, so the user can correct
      // the values and press OK again.
      if (!mApply()) return PANEL_GO_ON;
      // No member may be touched after this. The branches that delete the dialog return
      // PANEL_STOP, and those that leave it open return PANEL_GO_ON.
      delete this;
      return PANEL_STOP;
    // The edited copy goes with the dialog, and the running preferences have not been changed, so
    // nothing has to be put back.
    case PREFS_CANCEL: delete this; return PANEL_STOP;
    case PREFS_HELP:
      if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(PREFS_HELP_TOPIC);
      return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

int CSkelParamPrefs::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  if (prefsdlg_in(PREFS_RANGE_PATHS, event.ident)) return mOnPathText(event);
  if (AddedPage* added = mAddedPageOf(event.ident)) {
    int result = added->content->mOnText(event, placement);
    added->content->mUpdate();
    return result;
  }
  return PANEL_GO_ON;
}

// ---- paths ----

const CSkelParamPrefs::PathRow* CSkelParamPrefs::mPathRow(int32_t ident) {
  // Any of the three idents of a row finds it. The callers then tell input and buttons apart:
  // mOnPathText accepts just the input, mOnPathButton just the two buttons.
  for (const PathRow& r : m_pathRows)
    if (r.text == ident || r.default_button == ident || r.browse_button == ident) return &r;
  return nullptr;
}

void CSkelParamPrefs::mTakePathText(const PathRow& row) {
  // The field changes only for a folder that exists or has just been created. After a refusal
  // mCheckPath has already put the previous folder back into the buffer.
  if (mCheckPath(row.buffer, PREFS_PATH_SIZE, *row.field))
    prefs_set_string(row.field, prefsdlg_typed_path(row.buffer).c_str());
  for (const PathRow& r : m_pathRows) shell_input_show(this, r.text, r.buffer);
}

int CSkelParamPrefs::mOnPathText(ControlEvent& event) {
  // Only a finished text counts, not each key typed.
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  const PathRow* row = mPathRow(event.ident);
  if (!row || row->text != event.ident) return PANEL_GO_ON;
  mTakeTypedPath(*row);
  return PANEL_GO_ON;
}

void CSkelParamPrefs::mTakeTypedPath(const PathRow& row) {
  // Fetches the input's current text into the buffer first; the comparison below would otherwise
  // see the text last shown.
  shell_input_take(this, row.text, row.buffer, PREFS_PATH_SIZE);
  // The buffer holds program text and the field file-system bytes, so the buffer is converted
  // before comparing. An unchanged text returns here, before the default flag is cleared, so
  // merely leaving an input does not turn a default folder into a chosen one.
  if (prefsdlg_same(prefsdlg_typed_path(row.buffer).c_str(), *row.field)) return;
  m_edited.paths.default_pathflag &= ~row.bit;
  mTakePathText(row);
}

int CSkelParamPrefs::mOnPathButton(ControlEvent& event, PlacementDesc& placement) {
  const PathRow* row = mPathRow(event.ident);
  if (!row || row->text == event.ident) return PANEL_GO_ON;
  if (event.ident == row->default_button) {
    // The bit marks the folder as the default one, next to the path itself. With a shared folder
    // "/srv/gel" the log row gets "/srv/gel/log"; browsing to a folder clears the bit again.
    m_edited.paths.default_pathflag |= row->bit;
    std::string path = path_join(install_paths().shared_folder, row->sub_folder);
    prefsdlg_show_path(row->buffer, PREFS_PATH_SIZE, path.c_str());
  } else {
    // Giving up the folder selection leaves buffer, field and flag as they were.
    if (!prefs_choose_directory(row->buffer, PREFS_PATH_SIZE, &placement, true)) return PANEL_GO_ON;
    m_edited.paths.default_pathflag &= ~row->bit;
  }
  mTakePathText(*row);
  return PANEL_GO_ON;
}

// Paths keep the system's separator here, so the text is taken as typed.
bool CSkelParamPrefs::mCheckPath(char* buffer, int length, const char* previous) {
  const std::string path = prefsdlg_typed_path(buffer);
  // The order matters: a blank text is refused without a question, an existing folder is accepted
  // without one, and only a missing folder leads to the offer to create it.
  if (!str_blank(buffer) && (file_is_directory(path.c_str()) || mAskCreatePath(path.c_str()))) return true;
  // The caller's buffer is overwritten with the previous folder, or emptied if there was none, so
  // the refused text does not stay on show.
  prefsdlg_show_path(buffer, length, previous && !str_blank(previous) ? previous : "");
  return false;
}

bool CSkelParamPrefs::mAskCreatePath(const char* path) {
  // The wording adds 36 characters to the path, so the 64 spare bytes hold it with the terminator;
  // the failure text below adds 20 and has 32 spare.
  char question[PREFS_PATH_SIZE + 64];
  const std::string shown = utf8_to_text(path);
  std::snprintf(question, sizeof question, "Path '%s' does not exist, create path?", shown.c_str());
  if (!shell_ask_yes_no(question, nullptr)) return false;
  // Zero means created. Answering No above ends quietly, while a failed creation is reported; both
  // return false, and mCheckPath then restores the previous folder.
  if (dir_create_path(path, false) == 0) return true;
  char detail[PREFS_PATH_SIZE + 32];
  std::snprintf(detail, sizeof detail, "Cannot make path '%s'.", shown.c_str());
  app_commands().mAlert(ALERT_ERROR, "Operation failed", detail, nullptr);
  return false;
}

bool prefs_choose_directory(char* buffer, int length, const PlacementDesc* placement, bool start_at_buffer) {
  const std::string start = prefsdlg_typed_path(buffer);
  // The returned list belongs to this function and is freed on every return. A null list or an
  // empty directory counts as no choice, and the buffer is left untouched.
  std::unique_ptr<OpenRequestList> chosen(
      skel_select_directory("Select Folder", placement, start_at_buffer ? start.c_str() : nullptr));
  if (!chosen || chosen->directory.empty()) return false;
  prefsdlg_show_path(buffer, length, chosen->directory.c_str());
  return true;
}

// ---- spot cutter ----

void CSkelParamPrefs::mUpdateCutterPage() {
  int32_t on = 0;
  switch (m_editedCutterModel) {
    case CUTTER_NONE: on = PREFS_CUTTER_NONE; break;
    case CUTTER_KARVOSTA_25: on = PREFS_CUTTER_KARVOSTA; break;
    case CUTTER_KARVOSTA_PLUS_30: on = PREFS_CUTTER_KARVOSTA_PLUS; break;
    // Models 3, 4 and 5 share the Strenix button. A stored 4 stays 4 while the user leaves the
    // choice alone, but a click on the button sets 3, which then counts as a change.
    case CUTTER_STRENIX:
    case CUTTER_STRENIX + 1:
    case CUTTER_STRENIX + 2: on = PREFS_CUTTER_STRENIX; break;
    default: break;
  }
  for (int32_t id : {PREFS_CUTTER_NONE, PREFS_CUTTER_STRENIX, PREFS_CUTTER_KARVOSTA_PLUS, PREFS_CUTTER_KARVOSTA})
    if (id != on) panel_set_element_on(mGetRecord(), id, false, true, false);
  // For a model without a button, on is still 0: all four buttons have been switched off and none
  // is switched on.
  if (on) panel_set_element_on(mGetRecord(), on, true, true, false);
  panel_set_element_on(mGetRecord(), PREFS_CUTTER_ADVANCED, m_editedAdvancedMode, true, false);
  mEnableControl(PREFS_CUTTER_SETUP, m_editedCutterModel != CUTTER_NONE);
}

int CSkelParamPrefs::mOnCutterButton(ControlEvent& event) {
  switch (event.ident) {
    case PREFS_CUTTER_NONE: m_editedCutterModel = CUTTER_NONE; break;
    case PREFS_CUTTER_STRENIX: m_editedCutterModel = CUTTER_STRENIX; break;
    case PREFS_CUTTER_KARVOSTA: m_editedCutterModel = CUTTER_KARVOSTA_25; break;
    case PREFS_CUTTER_KARVOSTA_PLUS: m_editedCutterModel = CUTTER_KARVOSTA_PLUS_30; break;
    case PREFS_CUTTER_ADVANCED: m_editedAdvancedMode = mIsChecked(PREFS_CUTTER_ADVANCED); break;
    case PREFS_CUTTER_SETUP:
      // Setup starts only if the preferences are unedited and a cutter is not being chosen for the
      // first time. Saved model 1 and edited 3 passes; saved 0 and edited 3 gets the alert
      // instead, because that change needs the restart question asked by mApply.
      if (m_edited.mEquals(user_preferences()) &&
          (m_editedCutterModel == CUTTER_NONE || m_savedCutterModel != CUTTER_NONE)) {
        // The choice is stored before the setup command is queued, as this dialog closes without
        // going through mApply.
        mStoreCutterSettings();
        fun_queue_cmd(CMD_SPOT_CUTTER_SETUP, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
        delete this;
        return PANEL_STOP;
      }
      app_commands().mAlert(ALERT_ALERT, PREFS_APPLY_FIRST_TEXT, nullptr, nullptr);
      break;
    default: break;
  }
  return PANEL_GO_ON;
}

bool CSkelParamPrefs::mStoreCutterSettings() {
  ShellCutterSettings& s = prefs_cutter_settings();
  s.mModel = m_editedCutterModel;
  s.mAdvancedUserMode = m_editedAdvancedMode;
  if (!s.mSave()) app_commands().mAlert(ALERT_ERROR, PREFS_CUTTER_SAVE_FAILED_TEXT, s.mFailure.c_str(), nullptr);
  // Tells whether the settings differ from those loaded, not whether the save worked; a failed
  // save shows only in the alert above.
  return m_editedCutterModel != m_savedCutterModel || m_editedAdvancedMode != m_savedAdvancedMode;
}

// The cutter settings themselves are stored by the apply once the
// preference files are written, with everything else.
bool CSkelParamPrefs::mCheckCutterChange() {
  bool was_set = m_savedCutterModel != CUTTER_NONE;
  bool is_set = m_editedCutterModel != CUTTER_NONE;
  // Only going from no cutter to some cutter, or back, needs a restart. Changing model 1 to 3
  // passes without a question and is simply stored.
  if (was_set != is_set) {
    if (!prefs_restart_prompt(this)) return false;
    m_exitAfterApply = true;
  }
  return true;
}

// ---- apply ----

bool CSkelParamPrefs::mCheckMiscChange() {
  const UserPreferences& now = user_preferences();
  // These three settings take a restart. They are compared with the running record, which still
  // has the old values because mApply assigns the copy near its end.
  bool restart = m_edited.app.qvm_bytes != now.app.qvm_bytes ||
                 m_edited.app.enable_db_server[APP_ID_GVR] != now.app.enable_db_server[APP_ID_GVR] ||
                 m_edited.mouse.mouse_cnfg_mode != now.mouse.mouse_cnfg_mode;
  if (!restart) return true;
  if (!prefs_restart_prompt(this)) return false;
  m_exitAfterApply = true;
  // Shown after the restart is accepted, and only when the mode is being switched on; switching it
  // off brings no warning.
  if (m_edited.mouse.mouse_cnfg_mode && !now.mouse.mouse_cnfg_mode)
    app_commands().mAlert(ALERT_INFO, kMouseModeWarning, nullptr, nullptr);
  return true;
}

// Files are copied, so the old folders keep theirs. A copy that fails is logged and does not stop
// the apply: the result is true in all cases.
bool CSkelParamPrefs::mMoveFolderFiles() {
  const UserPreferences& now = user_preferences();
  struct Move {
    const char* edited;
    const char* current;
  };
  const Move moves[] = {{m_edited.paths.log_path, now.paths.log_path},
                        {m_edited.paths.local_path, now.paths.local_path},
                        {m_edited.paths.tmp_path, now.paths.tmp_path}};
  for (const Move& m : moves) {
    // A folder that is unset on either side, or unchanged, has nothing to copy.
    if (!m.edited || !m.current || prefsdlg_same(m.edited, m.current)) continue;
    std::vector<std::string> same = prefs_colliding_files(m.edited, m.current);
    // Without files of the same name there is no question, and the copy runs with replace off,
    // which still brings over all files the new folder lacks.
    bool replace = false;
    if (!same.empty()) {
      char question[2 * PREFS_PATH_SIZE + 128];
      std::snprintf(question, sizeof question,
                    "'%s' already holds %d file(s) of the same name as '%s' (such as '%s').\n"
                    "Replace them with the files of '%s'?",
                    m.edited, static_cast<int>(same.size()), m.current, same.front().c_str(), m.current);
      replace = shell_ask_yes_no(question, "No keeps the files of the new folder as they are.");
    }
    prefs_copy_folder_files(m.edited, m.current, replace);
  }
  return true;
}

std::vector<std::string> prefs_colliding_files(const std::string& new_folder, const std::string& old_folder) {
  std::vector<std::string> out;
  int count = 0;
  char** names = dir_list(old_folder.c_str(), nullptr, &count, 2, "*");
  // Names come from the old folder and are looked up in the new one: with a.log and b.log in the
  // old and b.log in the new, the result is b.log alone.
  for (int i = 0; i < count; ++i)
    if (file_exists(path_join(new_folder, names[i]).c_str())) out.emplace_back(names[i]);
  str_array_free(names, nullptr, count);
  return out;
}

int prefs_copy_folder_files(const std::string& new_folder, const std::string& old_folder, bool replace) {
  int count = 0, failed = 0;
  char** names = dir_list(old_folder.c_str(), nullptr, &count, 2, "*");
  // The running program's own scratch file goes with the run; a copy would
  // be left behind for good.
  std::string scratch = os_path(qvm_scratch_path());
  for (int i = 0; i < count; ++i) {
    std::string from = path_join(old_folder, names[i]);
    std::string to = path_join(new_folder, names[i]);
    // Both paths go through os_path so that they are compared in the same form. An empty scratch
    // path matches nothing and leaves all files to be copied.
    if (!scratch.empty() && os_path(from.c_str()) == scratch) continue;
    // A file kept this way is not a failure and is not counted in the result.
    if (!replace && file_exists(to.c_str())) continue;
    if (file_copy_over(to.c_str(), from.c_str(), replace ? 1 : 0) == FILE_OK) {
      log_printf("Copied %s\n", from.c_str());
    } else {
      log_printf("Cannot copy %s to %s: %s\n", from.c_str(), to.c_str(), errno_text(errno_code()));
      // One failure does not end the loop; the remaining files are still tried, and the caller
      // gets the number that failed.
      ++failed;
    }
  }
  str_array_free(names, nullptr, count);
  return failed;
}

// The files are written from the edited copy first: the running program
// takes the new values only once they are stored, so a failed write leaves
// both the program and the files as they were and the dialog open.
bool CSkelParamPrefs::mApply() {
  // The questions and page checks come before the first copy or write, so a No at this stage
  // leaves disk and running program alone. The order of the checks is also the order in which the
  // user sees their questions.
  if (!mCheckMiscChange()) return false;
  for (AddedPage& added : m_addedPages)
    if (!added.content->mCheckApply()) return false;
  if (!mCheckCutterChange()) return false;
  if (!mMoveFolderFiles()) return false;
  if (m_nodeId != m_savedNodeId) seq_write_node_id(m_nodeId.c_str());
  // A negative number is not written, even if it differs from the one read.
  if (m_sequence != m_savedSequence && m_sequence >= 0) seq_write_mset_number(m_sequence);
  const UserPreferences& now = user_preferences();
  // Has to be worked out before the copy is assigned below, since afterwards both records would be
  // equal. A change to any of the six switches, such as cfr_mode from 0 to 1, makes mStore run
  // with quiet off.
  bool regulated_changed = m_edited.cfr.cfr_mode != now.cfr.cfr_mode ||
                           m_edited.cfr.login_required != now.cfr.login_required ||
                           m_edited.cfr.use_local_groups != now.cfr.use_local_groups ||
                           m_edited.cfr.timeout_required != now.cfr.timeout_required ||
                           m_edited.cfr.timeout_value != now.cfr.timeout_value ||
                           m_edited.cfr.autobackup_required != now.cfr.autobackup_required;
  if (mStore(!regulated_changed) < 0) return false;
  for (AddedPage& added : m_addedPages)
    if (!added.content->mStore()) return false;
  // Stored only after the configuration files and the added pages have succeeded, and skipped if
  // neither value changed.
  if (m_editedCutterModel != m_savedCutterModel || m_editedAdvancedMode != m_savedAdvancedMode)
    mStoreCutterSettings();
  // From here on user_preferences() gives the new values. The mode flags, the pages' mApplied, the
  // menus and the redraw follow, so whatever they read from the record is current; the comparisons
  // with old values must stay above.
  user_preferences().mAssign(m_edited);
  app_update_mode_flags();
  for (AddedPage& added : m_addedPages) added.content->mApplied();
  app_commands().mRefreshMenuStates();
  // The main window may have no Gvrwin, and then there is nothing to redraw.
  if (Gvrwin* main = gvrwin_of(gfx_main_window())) skel_redraw_all(main);
  // The exit is queued last, when all storing and refreshing is done, and the caller can still
  // delete the dialog in the normal way.
  if (m_exitAfterApply) fun_queue_cmd(CMD_EXIT, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  return true;
}

// Reduces the writer's result to -1 for a negative value and 0 for anything else, which is all
// that mApply tests.
int CSkelParamPrefs::mStore(bool quiet) { return prefs_write_config_files(m_edited, quiet) < 0 ? -1 : 0; }

// The limits arrive as ready text, so the caller decides their format: "1" and "100" give "between
// 1 and 100." A null limit is left blank, and the placement is not used.
void CSkelParamPrefs::mWarnRange(const char* low, const char* high, PlacementDesc*) {
  char text[128];
  std::snprintf(text, sizeof text, "Please enter a numeric value\nbetween %s and %s.", low ? low : "",
                high ? high : "");
  app_commands().mAlert(ALERT_ALERT, text, nullptr, nullptr);
}

bool prefs_restart_prompt(CSkelParamPrefs* dialog) {
  // The acceptance is kept in the dialog, so several changes that need a restart lead to one
  // question. A No is not remembered and the next OK asks again; without a dialog the question
  // comes at each call.
  if (dialog && dialog->mRestartAccepted()) return true;
  if (!shell_ask_yes_no(PREFS_RESTART_TEXT, PREFS_RESTART_DETAIL)) return false;
  if (dialog) dialog->mSetRestartAccepted();
  return true;
}

// ---- the command ----

int prefs_open_dialog(CommandRecord*) {
  // A second command while the dialog is open raises it, so its pending edits are kept and no
  // second copy of the preferences is edited beside it.
  if (g_prefsdlg.open) {
    g_prefsdlg.open->mRaiseWindow();
    return 0;
  }
  auto* dialog = new CSkelParamPrefs;
  // Registered before the dialog is shown, so prefs_open_dialog_panel already finds it while the
  // controls are being built. Nothing here deletes it: closing does.
  g_prefsdlg.open = dialog;
  dialog->mSetTitle("Preferences");
  dialog->mEnterModalState();
  dialog->mShowDefault();
  return 0;
}

CSkelParamPrefs* prefs_open_dialog_panel() { return g_prefsdlg.open; }

void prefs_dialog_register_commands() {
  skel_add_command_handler({CMD_PREFERENCES, &prefs_open_dialog, CFR_EVERYBODY});
  // The pages must be added before a dialog is opened, because its constructor goes through the
  // page makers once and a later one would not appear in it.
  prefs_add_shell_pages();
  prefs_add_view_pages();
}
