/*
 * Builds the logon prompt and carries its input back to the caller. The constructor copies the
 * preset name and domain into fixed buffers, which the text inputs then edit in place, so the
 * getters read what was typed without a transfer step. Done, Cancel, Exit and a close request all
 * end in mFinish, which stores the result. The password must be read before mWipePassword or the
 * destructor clears it.
 */
#include "security/logon_dialog.h"

#include <cstdio>
#include <sstream>

#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/text_fields.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"

namespace {

// The buttons share one width, the labels another.
constexpr int32_t kButtonWidths = 1;
constexpr int32_t kLabelWidths = 2;
// Characters the inputs show; longer texts scroll.
constexpr int kVisibleChars = 20;
// The Exit button's text, with the product's name.
constexpr const char* kExitFormat = "Exit %s";

// snprintf cuts and still terminates: a name of 300 bytes leaves 256 and the zero in m_name.
void copy_cut(char* out, std::size_t size, const std::string& text) {
  std::snprintf(out, size, "%s", text.c_str());
}

// The toolkit copies a secret text as it is; a password must not reach the
// clipboard, where every program may read it.
int keep_password_off_clipboard(pnl* p, PanelEvent* e, void*) {
  // The focus may be null, so it is tested before its ident is read.
  const bool on_password = p->focus && p->focus->ident == LOGON_ID_PASSWORD;
  return on_password && (e->mIsCopyKey() || e->mIsCutKey()) ? 1 : 0;
}

}  // namespace

CNewUserDialog::CNewUserDialog(const LogonDialogSetup& setup) : m_setup(setup) {
  // Changes the dialog's own copy; the caller's setup stays as it was.
  if (m_setup.message.empty()) m_setup.message = LOGON_DEFAULT_MESSAGE;
  copy_cut(m_name, sizeof m_name, m_setup.user_name);
  copy_cut(m_domain, sizeof m_domain, m_setup.domain);
}

CNewUserDialog::~CNewUserDialog() {
  // The inputs edit these buffers in place; nothing typed outlives them.
  m_password.wipe();
  mReleaseResources();
}

void CNewUserDialog::mBuildControls() {
  PanelBuilder root(this);
  std::istringstream lines(m_setup.message);
  std::string line;
  // The first line is taken apart from the loop because it carries the icon. A message "A\nB\nC"
  // gives A the ident 101, B 120 and C 121.
  std::getline(lines, line);
  root.mAddLabel(LOGON_ID_MESSAGE, ROW_NEW, line.c_str(), ALERT_ICON_QUERY);
  for (int32_t ident = LOGON_ID_MORE_MESSAGE; std::getline(lines, line); ++ident)
    root.mAddLabel(ident, ROW_NEW, line.c_str());

  PanelBuilder fields = root.mAddFrame(LOGON_ID_FIELDS, ROW_NEW);
  fields.mAddLabel(LOGON_ID_NAME_LABEL, ROW_NEW, "User Name:")->width_group = kLabelWidths;
  fields.mAddTextInput(LOGON_ID_NAME, ROW_SAME, m_name, int(sizeof m_name), kVisibleChars);
  fields.mAddLabel(LOGON_ID_PASSWORD_LABEL, ROW_NEW, "Password:")->width_group = kLabelWidths;
  pel* password = fields.mAddTextInput(LOGON_ID_PASSWORD, ROW_SAME, m_password.data(), PasswordBuffer::size(),
                                       kVisibleChars);
  // Or-ed in, so the state bits the builder has set remain.
  password->state |= PEL_SECRET;
  if (m_setup.show_domain) {
    fields.mAddLabel(LOGON_ID_DOMAIN_LABEL, ROW_NEW, "Domain:")->width_group = kLabelWidths;
    fields.mAddTextInput(LOGON_ID_DOMAIN, ROW_SAME, m_domain, int(sizeof m_domain), kVisibleChars);
  }

  PanelBuilder buttons = root.mAddFrame(LOGON_ID_BUTTONS, ROW_NEW);
  buttons.mAddDoneButton(LOGON_ID_DONE, ROW_NEW, kButtonWidths, 0);
  buttons.mAddCancelButton(LOGON_ID_CANCEL, ROW_SAME, kButtonWidths, 0);
  // The label is formatted into a local array and cut at 127 bytes if the product name is long.
  if (m_setup.show_exit) {
    char text[128];
    std::snprintf(text, sizeof text, kExitFormat, app_commands().mProductName());
    buttons.mAddButton(LOGON_ID_EXIT, ROW_SAME, text, kButtonWidths);
  }
  mSetTitle(m_setup.title.c_str());
}

void CNewUserDialog::mAfterBuild() {
  mSetDefaultControl(LOGON_ID_DONE);
  mSetCancelControl(LOGON_ID_CANCEL);
  mSetKeyFilter(&keep_password_off_clipboard, nullptr);
  mEnableControl(LOGON_ID_NAME, m_setup.name_editable);
  // The domain input exists only under the condition used in mBuildControls, so the same test
  // guards it here. One flag locks both the name and the domain.
  if (m_setup.show_domain) mEnableControl(LOGON_ID_DOMAIN, m_setup.name_editable);
}

// With a preset name only the password is left to type, so the focus starts there.
void CNewUserDialog::mAfterOpen() {
  mSetFocus(m_name[0] ? LOGON_ID_PASSWORD : LOGON_ID_NAME, TEXTFIELD_FOCUS_SELECT_ALL);
}

// The result is stored first, so mResult holds it whichever way the panel ends. A modal run is
// ended through the return code; otherwise the panel closes itself.
int CNewUserDialog::mFinish(int result) {
  m_result = result;
  mSetModalResult(result);
  if (mRunningModally()) return PANEL_END_MODAL;
  mClose();
  return PANEL_STOP;
}

int CNewUserDialog::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case LOGON_ID_CANCEL: return mFinish(LOGON_DIALOG_CANCELLED);
    case LOGON_ID_DONE: return mFinish(LOGON_DIALOG_DONE);
    case LOGON_ID_EXIT:
      // The exit command is issued first, then the prompt ends as cancelled, so the caller does
      // not take the fields as a submitted logon.
      fun_exec_cmd(CMD_EXIT, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
      return mFinish(LOGON_DIALOG_CANCELLED);
    default: return PANEL_GO_ON;
  }
}

int CNewUserDialog::mOnCloseRequest(ControlEvent&, PlacementDesc&) { return mFinish(LOGON_DIALOG_CANCELLED); }
