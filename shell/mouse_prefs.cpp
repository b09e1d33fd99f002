/*
 * Runs the panel that edits mouse-button assignments and the commands that load them. Data moves
 * through three stores: the configuration image from mouse_config(), the four working groups, and
 * the rows that take clicks. Loading goes from file to configuration to groups to rows, while
 * saving copies the groups back into the configuration and writes that. The panel draws its own
 * copies of the configuration's labels, so a change shows after mFillLabels and then
 * mRedrawLabels. One panel is open at a time, held in g_mouseprefs, and it deletes itself when it
 * is done or when the button count changes.
 */
#include "shell/mouse_prefs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/drives_backups.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "platform/dialogs.h"
#include "shell/config_files.h"
#include "shell/file_select_panels.h"
#include "shell/install_paths.h"
#include "shell/questions.h"
#include "shell/text_inputs.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"

namespace {

constexpr int kMousePrefsTwo = 2, kMousePrefsThree = 3;
constexpr int32_t kGroupRadio = 8000;
constexpr int32_t kCountRadio = 8050;
constexpr int32_t kLabelWidth = 8001;
constexpr int32_t kActionSize = 8081;
constexpr const char* kNotValidName = "'%s' is not a valid configuration name.";

// Null while no panel is open. mouse_prefs_open sets the pointer and the panel's destructor clears
// it, so the functions that follow the panel test it first.
struct MousePrefsState {
  CMousePrefsPanel* open = nullptr;
};
MousePrefsState g_mouseprefs;

void mouseprefs_alert(int kind, const char* message, const char* detail = nullptr) {
  app_commands().mAlert(kind, message, detail, nullptr);
}

// The configuration entry shown at a row of a group for the button count.
const MouseConfigEntry& mouseprefs_entry(const MouseConfig& config, int buttons, int group, int row) {
  // A count other than 3 reads the two-button part. Group and row are not checked here, so callers
  // keep them within 0 to 3 and 0 to 2.
  return buttons == kMousePrefsThree ? config.part3[group][row] : config.part2[group][row];
}

std::string mouseprefs_extension() {
  char ext[16];
  mouse_config_extension(ext, sizeof ext, APP_ID_GVR);
  return ext;
}

// The name of a configuration file without its extension.
std::string mouseprefs_stem(const std::string& file_name) {
  std::string ext = mouseprefs_extension();
  // The strict size test keeps a file named just ".qmc" from ending up with an empty stem. For
  // "left.qmc" (8 characters, extension 4) the comparison starts at 4 and "left" is returned. Case
  // matters, so "left.QMC" comes back whole.
  if (file_name.size() > ext.size() && file_name.compare(file_name.size() - ext.size(), ext.size(), ext) == 0)
    return file_name.substr(0, file_name.size() - ext.size());
  return file_name;
}

// The listing is made only for its count, and the names are freed before returning.
int mouseprefs_count_files(const std::string& dir, const char* extension) {
  int count = 0;
  char** names = dir_list_ext(dir.c_str(), extension, &count);
  str_array_free(names, nullptr, count);
  return count;
}

// The common open dialog over one folder of configuration files; the path
// chosen, or empty.
std::string mouseprefs_pick(const char* title, const std::string& dir, const char* extension) {
  plat::OpenFileRequest request;
  request.title = title;
  request.filters = {{"Mouse Configurations", std::string("*") + extension}};
  request.initialDirectory = dir;
  request.mustExist = true;
  plat::DialogAnswer a = plat::dialogs().openFiles(request);
  if (!a.ok || a.names.empty()) return {};
  // When the answer has no directory the name is taken relative to the folder the dialog was
  // opened on. Only the first chosen name counts.
  return path_join(a.directory.empty() ? dir : a.directory, a.names.front());
}

}  // namespace

// ---- the panel ----

CMousePrefsPanel::CMousePrefsPanel(int buttons) : m_buttons(buttons), m_prefs(user_preferences()) {
  // The preferences may hold no name (null), which becomes an empty one. The labels are still
  // empty here; mouse_prefs_open fills them.
  str_ncopy(m_name, m_prefs.mouse.mouse_config ? m_prefs.mouse.mouse_config : "", sizeof m_name);
}

// Clearing the pointer here covers every way the panel is destroyed. mSetButtonCount relies on it:
// with the old pointer left, mouse_prefs_open would try to raise a deleted panel.
CMousePrefsPanel::~CMousePrefsPanel() {
  if (g_mouseprefs.open == this) g_mouseprefs.open = nullptr;
}

// The label texts are taken from m_labels as the controls are created, so mFillLabels has to run
// earlier. The layout follows m_buttons, which stays fixed for the panel's life.
void CMousePrefsPanel::mBuildControls() {
  PanelBuilder root(this);
  for (int g = 0; g < MOUSE_GROUPS; ++g) {
    char title[16];
    std::snprintf(title, sizeof title, "Group %d", g + 1);
    PanelBuilder frame =
        root.mAddTitledFrame(mouse_prefs_ident(g, MOUSE_PREFS_GROUP_FRAME), ROW_NEW, nullptr, TITLED_FRAME_PAGE);
    // Offset 0 is the group's radio button: group 0 gets 8010 and its left label 8015, group 3
    // gets 8040 to 8049, just below the button-count frame at 8050.
    frame.mAddRadioButton(mouse_prefs_ident(g, 0), ROW_NEW, title, kGroupRadio, kGroupRadio);
    frame.mAddValueLabel(mouse_prefs_ident(g, MOUSE_PREFS_GROUP_LEFT), ROW_SAME, mLabel(g, MOUSE_RED).c_str(),
                         kLabelWidth);
    // With two buttons the middle label is never created, so code that looks it up must accept
    // finding nothing.
    if (m_buttons == kMousePrefsThree)
      frame.mAddValueLabel(mouse_prefs_ident(g, MOUSE_PREFS_GROUP_MIDDLE), ROW_SAME,
                           mLabel(g, MOUSE_GREEN).c_str(), kLabelWidth);
    frame.mAddValueLabel(mouse_prefs_ident(g, MOUSE_PREFS_GROUP_RIGHT), ROW_SAME, mLabel(g, MOUSE_BLUE).c_str(),
                         kLabelWidth);
  }
  PanelBuilder count = root.mAddTitledFrame(MOUSE_PREFS_BUTTONS_FRAME, ROW_NEW, nullptr, TITLED_FRAME_PAGE);
  count.mAddLabel(MOUSE_PREFS_BUTTONS_LABEL, ROW_NEW, "Number of Mouse Btns");
  count.mAddRadioButton(MOUSE_PREFS_THREE_BUTTONS, ROW_NEW, "3 Btns", kCountRadio, kCountRadio);
  count.mAddRadioButton(MOUSE_PREFS_TWO_BUTTONS, ROW_SAME, "2 Btns", kCountRadio, kCountRadio);
  PanelBuilder name = root.mAddTitledFrame(MOUSE_PREFS_NAME_FRAME, ROW_NEW, nullptr, TITLED_FRAME_PAGE);
  name.mAddLabel(MOUSE_PREFS_NAME_LABEL, ROW_NEW, "Mouse Configuration File Name");
  name.mAddTextInput(MOUSE_PREFS_NAME, ROW_NEW, m_name, MOUSE_CONFIG_NAME_SIZE, 32);
  shell_input_show(this, MOUSE_PREFS_NAME, m_name);
  PanelBuilder actions = root.mAddFrame(MOUSE_PREFS_ACTIONS, ROW_NEW);
  actions.mAddButton(MOUSE_PREFS_LOAD, ROW_SAME, "Load", kActionSize);
  actions.mAddButton(MOUSE_PREFS_SAVE, ROW_SAME, "Save", kActionSize);
  actions.mAddButton(MOUSE_PREFS_RESET, ROW_SAME, "Reset", kActionSize);
  actions.mAddButton(MOUSE_PREFS_DELETE, ROW_SAME, "Delete", kActionSize);
  actions.mAddButton(MOUSE_PREFS_DONE, ROW_SAME, "Done", kActionSize);
  mSetCancelControl(MOUSE_PREFS_DONE);
  pnl* p = mGetRecord();
  // Marks the button count and the current group, so the panel opens with the choices in force.
  panel_set_element_on(p, m_buttons == kMousePrefsThree ? MOUSE_PREFS_THREE_BUTTONS : MOUSE_PREFS_TWO_BUTTONS, true,
                       false, true);
  panel_set_element_on(p, mouse_prefs_ident(mouse_current_group(), 0), true, false, true);
}

// Changes the stored texts only; mRedrawLabels brings them to the screen. An entry without a
// positive code or without a label becomes an empty text, which also wipes what was there before.
void CMousePrefsPanel::mFillLabels(const MouseConfig& config) {
  for (int g = 0; g < MOUSE_GROUPS; ++g)
    for (int r = 0; r < MOUSE_ROWS; ++r) {
      const MouseConfigEntry& e = mouseprefs_entry(config, m_buttons, g, r);
      std::string label = e.code > 0 && e.label ? e.label : "";
      // The size of 33 counts a terminator, so a label of 40 characters is cut to 32.
      if (label.size() > MOUSE_PREFS_LABEL_SIZE - 1) label.resize(MOUSE_PREFS_LABEL_SIZE - 1);
      // Same index as in mLabel: group 2, row 1 lands at 2 * 3 + 1 = 7.
      m_labels[g * MOUSE_ROWS + r] = label;
    }
}

void CMousePrefsPanel::mRedrawLabels() {
  pnl* p = mGetRecord();
  // Row order and ident order differ (left is offset 5, middle 4, right 6), so the pairs are
  // spelled out instead of computed.
  const struct {
    int row;
    int32_t which;
  } cells[] = {{MOUSE_RED, MOUSE_PREFS_GROUP_LEFT}, {MOUSE_GREEN, MOUSE_PREFS_GROUP_MIDDLE},
               {MOUSE_BLUE, MOUSE_PREFS_GROUP_RIGHT}};
  for (int g = 0; g < MOUSE_GROUPS; ++g)
    for (const auto& c : cells)
      if (pel* e = panel_find_pel(p, mouse_prefs_ident(g, c.which))) {
        e->mSetText(mLabel(g, c.row).c_str());
        panel_redraw_element(p, mouse_prefs_ident(g, c.which));
      }
}

// Moves the radio mark only; giving the group's entries to the rows is the work of
// mouse_recall_group.
void CMousePrefsPanel::mShowGroup(int group) {
  panel_set_element_on(mGetRecord(), mouse_prefs_ident(group, 0), true, true, true);
}

// PANEL_STOP is returned exactly where the panel has deleted itself. After such a path no member
// may be touched, which is why the results of mSetButtonCount are returned at once.
int CMousePrefsPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  for (int g = 0; g < MOUSE_GROUPS; ++g)
    if (event.ident == mouse_prefs_ident(g, 0)) {
      mouse_recall_group(g);
      return PANEL_GO_ON;
    }
  switch (event.ident) {
    case MOUSE_PREFS_THREE_BUTTONS: return mSetButtonCount(kMousePrefsThree);
    case MOUSE_PREFS_TWO_BUTTONS: return mSetButtonCount(kMousePrefsTwo);
    case MOUSE_PREFS_LOAD: mLoad(placement); break;
    case MOUSE_PREFS_SAVE: mSave(); break;
    case MOUSE_PREFS_DELETE: mDelete(placement); break;
    case MOUSE_PREFS_RESET: mReset(); break;
    case MOUSE_PREFS_DONE: delete this; return PANEL_STOP;
    default: break;
  }
  return PANEL_GO_ON;
}

// Acts when Return or a commit ends the input. A valid name goes into the preferences, a blank one
// is dropped silently, and another invalid one raises an alert. The typed text stays in m_name in
// each case, so mSave checks it again. No file is read here.
int CMousePrefsPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != MOUSE_PREFS_NAME || (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT))
    return PANEL_GO_ON;
  shell_input_take(this, MOUSE_PREFS_NAME, m_name, sizeof m_name);
  if (mouse_config_name_valid(m_name)) {
    m_prefs.mSetMouseConfig(m_name);
  } else if (!str_blank(m_name)) {
    // A name has at most 64 characters and the message adds 37, so with the terminator 102 of the
    // 129 bytes are used.
    char text[MOUSE_CONFIG_NAME_SIZE + 64];
    std::snprintf(text, sizeof text, kNotValidName, m_name);
    mouseprefs_alert(ALERT_ALERT, text);
  }
  return PANEL_GO_ON;
}

// The new count is written to the preferences first, and only when that succeeds are the groups
// refilled and the panel replaced by one with the other layout.
int CMousePrefsPanel::mSetButtonCount(int count) {
  if (count == m_buttons) return PANEL_GO_ON;
  UserPreferences& prefs = user_preferences();
  int8_t before = prefs.mouse.mouse_buttons;
  prefs.mouse.mouse_buttons = static_cast<int8_t>(count);
  if (prefs_write_config_files(prefs, true) < 0) {
    // The write failed: the old count is put back, and the radio mark returns to the count this
    // panel was built for.
    prefs.mouse.mouse_buttons = before;
    panel_set_element_on(mGetRecord(), m_buttons == kMousePrefsThree ? MOUSE_PREFS_THREE_BUTTONS : MOUSE_PREFS_TWO_BUTTONS,
                         true, true, true);
    return PANEL_GO_ON;
  }
  // Must come after the count has changed, since the count selects the part that is read, and
  // before mouse_prefs_open, which copies the groups back into that part. Otherwise the old
  // count's groups would overwrite the new count's assignments.
  mouse_config_to_groups(mouse_config());
  // The other count has a panel of its own.
  delete this;
  // Only free functions are called from here on, because this object no longer exists.
  mouse_prefs_open(nullptr);
  mouse_reapply_group();
  return PANEL_STOP;
}

void CMousePrefsPanel::mLoad(PlacementDesc& placement) {
  std::string ext = mouseprefs_extension();
  std::string name = mouse_config_choose(ext.c_str(), &placement);
  // Covers both a cancelled choice and a failed read; the name, labels, groups and rows then stay
  // as they were.
  if (name.empty()) return;
  str_ncopy(m_name, name.c_str(), sizeof m_name);
  shell_input_show(this, MOUSE_PREFS_NAME, m_name);
  m_prefs.mSetMouseConfig(m_name);
  mFillLabels(mouse_config());
  mRedrawLabels();
  // The groups must be filled before the current one is reapplied, or the rows would get the
  // assignments from before the load.
  mouse_config_to_groups(mouse_config());
  mouse_reapply_group();
}

void CMousePrefsPanel::mSave() {
  if (!mouse_config_name_valid(m_name)) {
    char text[MOUSE_CONFIG_NAME_SIZE + 64];
    std::snprintf(text, sizeof text, kNotValidName, m_name);
    mouseprefs_alert(ALERT_ALERT, text);
    return;
  }
  std::string file = std::string(m_name) + mouseprefs_extension();
  // The target is in the user directory even when the configuration was loaded from the standard
  // one: "left" becomes "left.qmc" there.
  std::string path = path_join(install_paths().user_prm_dir, file);
  // Collects the working groups before writing, since they may have changed after the last load.
  // This precedes the question below, so answering no keeps the file but not the earlier in-memory
  // image.
  mouse_groups_to_config(&mouse_config());
  str_ncopy(mouse_config().name, m_name, sizeof mouse_config().name);
  if (file_exists(path.c_str())) {
    char question[MOUSE_CONFIG_NAME_SIZE + 96];
    std::snprintf(question, sizeof question, "'%s' already exists.\nDo you want to replace it?", file.c_str());
    if (!shell_ask_yes_no(question, nullptr)) return;
    if (mouse_config_write(path.c_str()) == 0) m_prefs.mSetMouseConfig(m_name);
    return;
  }
  if (mouse_config_write(path.c_str()) == 0) mouseprefs_alert(ALERT_INFO, "Mouse Configuration saved.");
}

void CMousePrefsPanel::mDelete(PlacementDesc&) {
  std::string ext = mouseprefs_extension();
  const std::string& dir = install_paths().user_prm_dir;
  // Only the user directory is offered for deletion, and the count avoids opening a dialog with
  // nothing to choose.
  if (mouseprefs_count_files(dir, ext.c_str()) == 0) {
    mouseprefs_alert(ALERT_INFO, "No files were found.");
    return;
  }
  std::string path = mouseprefs_pick("Select File", dir, ext.c_str());
  if (path.empty() || !file_exists(path.c_str())) return;
  if (!shell_ask_yes_no("Confirm delete file", path.c_str())) return;
  if (file_delete_regular(path.c_str()) != FILE_OK) {
    mouseprefs_alert(ALERT_ERROR, "Unable to delete file", path.c_str());
    return;
  }
  // Only the name field is emptied; the configuration, groups and rows in memory keep their
  // assignments.
  m_name[0] = '\0';
  shell_input_show(this, MOUSE_PREFS_NAME, m_name);
}

// Empties both parts of the configuration and carries that through labels, groups and rows in the
// same order as mLoad. No configuration file is written or deleted.
void CMousePrefsPanel::mReset() {
  mouse_config_clear();
  m_name[0] = '\0';
  shell_input_show(this, MOUSE_PREFS_NAME, m_name);
  mFillLabels(mouse_config());
  mRedrawLabels();
  mouse_config_to_groups(mouse_config());
  mouse_reapply_group();
}

// ---- entry points ----

int mouse_prefs_open(CommandRecord*) {
  if (g_mouseprefs.open) {
    g_mouseprefs.open->mRaiseWindow();
    return 0;
  }
  UserPreferences& prefs = user_preferences();
  int buttons = prefs.mouse.mouse_buttons;
  // The panel has layouts for 2 and 3 buttons only, so a count of 1, for example, becomes 2. The
  // groups are refilled only when the preferences could be written.
  if (buttons != kMousePrefsTwo && buttons != kMousePrefsThree) {
    mouseprefs_alert(ALERT_INFO, "Number of mouse buttons being set to 2.");
    prefs.mouse.mouse_buttons = kMousePrefsTwo;
    buttons = kMousePrefsTwo;
    if (prefs_write_config_files(prefs, true) == 0) {
      mouse_config_to_groups(mouse_config());
      mouse_reapply_group();
    }
  }
  // Takes the working groups into the configuration, so the labels show the assignments in use
  // rather than those of the last file read.
  mouse_groups_to_config(&mouse_config());
  auto* panel = new CMousePrefsPanel(buttons);
  g_mouseprefs.open = panel;
  panel->mFillLabels(mouse_config());
  panel->mSetTitle("Mouse Preferences");
  panel->mShowDefault();
  return 0;
}

CMousePrefsPanel* mouse_prefs_panel() { return g_mouseprefs.open; }

void mouse_prefs_show_group(int group) {
  if (g_mouseprefs.open) g_mouseprefs.open->mShowGroup(group);
}

// Does nothing with the panel closed or the group outside 0 to 3. Otherwise the group's entries go
// into the configuration part for the panel's own button count, and the labels are refilled from
// there.
void mouse_prefs_group_stored(int group) {
  CMousePrefsPanel* panel = g_mouseprefs.open;
  if (!panel || group < 0 || group >= MOUSE_GROUPS) return;
  MouseConfig& config = mouse_config();
  bool three = panel->mButtons() == kMousePrefsThree;
  for (int r = 0; r < MOUSE_ROWS; ++r) {
    const MouseRow& entry = mouse_group_entry(group, r);
    if (entry.label.empty() || str_blank(entry.label.c_str())) continue;
    // The two-button layout has no middle label, and the middle entry of its part is left alone.
    if (!three && r == MOUSE_GREEN) continue;
    MouseConfigEntry& to = three ? config.part3[group][r] : config.part2[group][r];
    to.code = entry.code;
    prefs_set_string(&to.label, entry.label.c_str());
  }
  panel->mFillLabels(config);
  panel->mShowGroup(group);
  panel->mRedrawLabels();
}

bool mouse_config_name_valid(const char* name) {
  // 64 characters are accepted and 65 refused, as the buffers of 65 bytes also hold the
  // terminator.
  if (!name || str_blank(name) || std::strlen(name) >= MOUSE_CONFIG_NAME_SIZE) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and being
  // refused as control characters. Refusing separators keeps the path built in mSave inside the
  // user directory.
  for (const char* c = name; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || std::strchr("/\\:*?\"<>|", *c)) return false;
  return true;
}

std::string mouse_prefs_choose_file(const char* extension, const PlacementDesc* placement) {
  const InstallPaths& paths = install_paths();
  // Directories and headings pair up by position, so both lists must keep the same order.
  return file_select_from_directories({paths.fixed_prm_dir, paths.user_prm_dir}, extension, "Mouse Configuration",
                                      {"Standard:", "User-defined:"}, placement);
}

std::string mouse_config_choose(const char* extension, const PlacementDesc* placement) {
  std::string path = mouse_prefs_choose_file(extension, placement);
  // An empty result stands for a cancelled choice as well as a failed read; mouse_config_read has
  // then shown its own alert.
  if (path.empty() || mouse_config_read(path.c_str()) != 0) return {};
  std::string dir, file;
  path_split_std(path, dir, file);
  std::string name = mouseprefs_stem(file);
  str_ncopy(mouse_config().name, name.c_str(), sizeof mouse_config().name);
  return name;
}

// Clearing and selecting group 0 come before the choice, so a cancelled choice leaves an empty
// configuration and group 0 current, while the group entries and rows are untouched.
int mouse_configure_command(CommandRecord*) {
  mouse_config_clear();
  mouse_set_current_group(0);
  std::string ext = mouseprefs_extension();
  std::string name = mouse_config_choose(ext.c_str(), nullptr);
  if (name.empty()) return 0;
  mouse_config_to_groups(mouse_config());
  // Follows the copy into the groups, because recalling assigns whatever the group holds at that
  // moment.
  mouse_recall_group(0);
  user_preferences().mSetMouseConfig(name.c_str());
  return 0;
}

// Also registers the deassign command, whose handler belongs to the mouse rows and works without
// the panel.
void mouse_prefs_register_commands() {
  skel_add_command_handler({CMD_CONFIGURE_MOUSE, &mouse_configure_command, CFR_EVERYBODY});
  skel_add_command_handler({CMD_MOUSE_PREFERENCES, &mouse_prefs_open, CFR_EVERYBODY});
  skel_add_command_handler({CMD_DEASSIGN_MOUSE, &mouse_deassign_command, CFR_EVERYBODY});
}
