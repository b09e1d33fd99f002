/*
 * Shows the Security tab and carries its changes from the controls to the files. The controls
 * change only copies, the dialog's edited preferences and the page's own security settings, and
 * the boxes are drawn from those copies. On applying, mCheckApply asks about a restart, mStore
 * checks the rights again and writes the files, and mApplied sets the mode flag and logs the
 * changes. mStore must come before mApplied, because it keeps the earlier settings that the log
 * compares with.
 */
#include "security/security_prefs_page.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "security/current_user.h"
#include "security/identity.h"
#include "security/regulated_settings.h"
#include "shell/preferences.h"
#include "shell/text_inputs.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"

namespace {

constexpr int kSeparatorMargin = 4;
constexpr int kTimeoutVisible = 10;

struct CfrPageState {
  // The page last constructed, null once it is destroyed; not owned.
  CfrPrefsPage* open = nullptr;
};
CfrPageState g_cfr_page;

std::unique_ptr<PrefsPage> make_cfr_page(CSkelParamPrefs& dialog) { return std::make_unique<CfrPrefsPage>(dialog); }

// A whole number of minutes in range, blanks around it allowed.
bool parse_minutes(const char* text, int* minutes) {
  if (!text || str_blank(text)) return false;
  // Cleared first, because strtol reports an overflow through errno and never resets it.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // Anything left after the trailing blanks refuses the text: "15 " gives 15, while "15x" and
  // "1.5" fail. The caller's number is untouched on failure.
  if (errno != 0 || !end || *end || v < CFR_TIMEOUT_MIN || v > CFR_TIMEOUT_MAX) return false;
  *minutes = static_cast<int>(v);
  return true;
}

}  // namespace

CfrPrefsPage::CfrPrefsPage(CSkelParamPrefs& dialog) : m_dialog(dialog), m_security(security_settings()) {
  g_cfr_page.open = this;
  std::snprintf(m_timeoutText, sizeof m_timeoutText, "%d", int(m_dialog.mEdited().cfr.timeout_value));
}

CfrPrefsPage::~CfrPrefsPage() {
  // A newer page may have registered itself meanwhile; its entry is left alone.
  if (g_cfr_page.open == this) g_cfr_page.open = nullptr;
}

void CfrPrefsPage::mBuild(PanelBuilder& page) {
  PanelBuilder frame = page.mAddFrame(CFR_PAGE_FRAME, ROW_NEW);
  frame.mAddCheckBox(CFR_PAGE_MODE, ROW_NEW, "Enable 21 CFR Part 11 mode", 0);
  frame.mAddCheckBox(CFR_PAGE_TIMEOUT, ROW_NEW, "Program times out if inactive ", 0);
  frame.mAddLabel(CFR_PAGE_MINUTES, ROW_SAME, "minutes: ");
  frame.mAddTextInput(CFR_PAGE_TIMEOUT_VALUE, ROW_SAME, m_timeoutText, CFR_TIMEOUT_TEXT_SIZE, kTimeoutVisible);
  shell_input_show(&m_dialog, CFR_PAGE_TIMEOUT_VALUE, m_timeoutText);
  frame.mAddCheckBox(CFR_PAGE_LOGIN, ROW_NEW, "Require login on startup", 0);
  frame.mAddCheckBox(CFR_PAGE_AUTOBACKUP, ROW_NEW, "Automatically create backup for new images.", 0);
  // A local account has no domain groups to choose instead.
  m_groupsShown = !user_is_local_account(security_current_user().account);
  if (m_groupsShown) {
    frame.mAddHorizontalSeparator(CFR_PAGE_GROUPS_SEPARATOR, ROW_NEW, 0, kSeparatorMargin);
    frame.mAddCheckBox(CFR_PAGE_LOCAL_GROUPS, ROW_NEW, "Use local groups instead of domain groups", 0);
  }
  // The flag is kept so that later steps do not touch a box that was never built.
  m_secureShown = security_settings_application() == SECURE_MODE_APP_DEFAULT;
  if (m_secureShown) {
    frame.mAddHorizontalSeparator(CFR_PAGE_SECURE_SEPARATOR, ROW_NEW, 0, kSeparatorMargin);
    pel* box = frame.mAddCheckBox(CFR_PAGE_SECURE_MODE, ROW_NEW, CFR_PAGE_SECURE_TEXT, 0);
    box->mSetMessage(CFR_PAGE_SECURE_GUIDE);
  }
}

// Draws the boxes from the copies, so a change that was refused or undone disappears here. The
// minutes are open only when both the mode and the time-out are on; the mode box itself is not
// disabled, or the mode could not be turned on again.
void CfrPrefsPage::mUpdate() {
  pnl* p = m_dialog.mGetRecord();
  const CfrPrefs& cfr = m_dialog.mEdited().cfr;
  panel_set_element_on(p, CFR_PAGE_MODE, cfr.cfr_mode != 0, true, false);
  panel_set_element_on(p, CFR_PAGE_LOGIN, cfr.login_required != 0, true, false);
  panel_set_element_on(p, CFR_PAGE_TIMEOUT, cfr.timeout_required != 0, true, false);
  panel_set_element_on(p, CFR_PAGE_AUTOBACKUP, cfr.autobackup_required != 0, true, false);
  if (m_groupsShown) panel_set_element_on(p, CFR_PAGE_LOCAL_GROUPS, cfr.use_local_groups != 0, true, false);
  const bool on = cfr.cfr_mode != 0;
  for (int32_t id : {CFR_PAGE_LOGIN, CFR_PAGE_TIMEOUT, CFR_PAGE_AUTOBACKUP}) m_dialog.mEnableControl(id, on);
  for (int32_t id : {CFR_PAGE_TIMEOUT_VALUE, CFR_PAGE_MINUTES})
    m_dialog.mEnableControl(id, on && cfr.timeout_required != 0);
  // A refused change shows the copy's mode again.
  if (m_secureShown) panel_set_element_on(p, CFR_PAGE_SECURE_MODE, m_security.mGetMode(), true, false);
}

void CfrPrefsPage::mShowTimeout() {
  std::snprintf(m_timeoutText, sizeof m_timeoutText, "%d", int(m_dialog.mEdited().cfr.timeout_value));
  shell_input_show(&m_dialog, CFR_PAGE_TIMEOUT_VALUE, m_timeoutText);
}

// Puts back all the regulated settings of the copy, not just the last one, when the user lacks the
// rights, so edits made earlier in this opening go too. The minutes are shown again here because
// mUpdate does not fill that field.
bool CfrPrefsPage::mAdministratorOrUndo() {
  if (cfr_user_has_level(LRS_ADMINISTRATOR, m_dialog.mEdited().cfr.use_local_groups != 0)) return true;
  app_commands().mAlert(ALERT_ERROR, CFR_ADMIN_REQUIRED, nullptr, nullptr);
  m_dialog.mEdited().cfr = user_preferences().cfr;
  mShowTimeout();
  return false;
}

int CfrPrefsPage::mOnControl(ControlEvent& event, PlacementDesc&) {
  CfrPrefs& cfr = m_dialog.mEdited().cfr;
  switch (event.ident) {
    case CFR_PAGE_SECURE_MODE:
      // Asks for no administrator: the Secure Mode password guards this box, and a refusal leaves
      // the copy's mode as it was.
      if (m_secureShown) secure_mode_switch(m_session, m_security, m_dialog.mIsChecked(CFR_PAGE_SECURE_MODE));
      return PANEL_GO_ON;
    case CFR_PAGE_MODE:
    case CFR_PAGE_LOGIN:
    case CFR_PAGE_LOCAL_GROUPS:
    case CFR_PAGE_TIMEOUT:
    case CFR_PAGE_AUTOBACKUP: break;
    default: return PANEL_GO_ON;
  }
  // Only turning the mode on is refused while the database server is enabled; the copy is not
  // touched.
  if (event.ident == CFR_PAGE_MODE && m_dialog.mIsChecked(CFR_PAGE_MODE) &&
      user_preferences().mIsDbServerEnabled()) {
    app_commands().mAlert(ALERT_ERROR, CFR_DATABASE_CONFLICT, nullptr, nullptr);
    return PANEL_GO_ON;
  }
  // The rights are checked before the boxes are read: going on after a refusal would put the
  // change back into the copy just restored.
  if (!mAdministratorOrUndo()) return PANEL_GO_ON;
  cfr.cfr_mode = m_dialog.mIsChecked(CFR_PAGE_MODE);
  cfr.login_required = m_dialog.mIsChecked(CFR_PAGE_LOGIN);
  // Without the box on the page the copy keeps its value.
  if (m_groupsShown) cfr.use_local_groups = m_dialog.mIsChecked(CFR_PAGE_LOCAL_GROUPS);
  cfr.timeout_required = m_dialog.mIsChecked(CFR_PAGE_TIMEOUT);
  cfr.autobackup_required = m_dialog.mIsChecked(CFR_PAGE_AUTOBACKUP);
  return PANEL_GO_ON;
}

int CfrPrefsPage::mOnText(ControlEvent& event, PlacementDesc& placement) {
  if (event.ident != CFR_PAGE_TIMEOUT_VALUE) return PANEL_GO_ON;
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  shell_input_take(&m_dialog, CFR_PAGE_TIMEOUT_VALUE, m_timeoutText, CFR_TIMEOUT_TEXT_SIZE);
  int minutes = 0;
  if (!parse_minutes(m_timeoutText, &minutes)) {
    m_dialog.mWarnRange("1", "120", &placement);
    mShowTimeout();
    return PANEL_GO_ON;
  }
  // An unchanged number needs no rights, so merely leaving the field does not bring up the
  // refusal.
  if (minutes != m_dialog.mEdited().cfr.timeout_value && mAdministratorOrUndo())
    m_dialog.mEdited().cfr.timeout_value = minutes;
  // Shows the number that holds now, in plain form: " 15 " becomes "15", and a refused one gives
  // way to the old.
  mShowTimeout();
  return PANEL_GO_ON;
}

// Turning the regulated mode or its groups on or off takes effect at the
// next start.
bool CfrPrefsPage::mCheckApply() {
  const CfrPrefs& now = user_preferences().cfr;
  const CfrPrefs& edited = m_dialog.mEdited().cfr;
  if (edited.cfr_mode == now.cfr_mode && edited.use_local_groups == now.use_local_groups) return true;
  if (!prefs_restart_prompt(&m_dialog)) return false;
  m_dialog.mSetExitAfterApply();
  return true;
}

// The live settings take the copies only once their files hold them.
bool CfrPrefsPage::mStore() {
  CfrPrefs& edited = m_dialog.mEdited().cfr;
  if (cfr_settings_changed(user_preferences().cfr, edited)) {
    // The rights may have changed since the boxes were clicked, so they are asked for again.
    if (!mAdministratorOrUndo()) return false;
    const std::string path = regulated_settings_path();
    if (!regulated_settings_writable()) {
      char text[1024];
      std::snprintf(text, sizeof text, CFR_FILE_KEPT_BY_OTHERS, path.c_str());
      app_commands().mAlert(ALERT_ERROR, text, CFR_FILE_KEPT_DETAIL, nullptr);
      // With the copy back at the live values, the next apply finds no difference and does not
      // stop here again.
      edited = user_preferences().cfr;
      mShowTimeout();
      return false;
    }
    if (!regulated_settings_write(m_dialog.mEdited())) {
      const std::string text = "Unable to open " + path + " for writing.";
      app_commands().mAlert(ALERT_ERROR, text.c_str(), nullptr, nullptr);
      return false;
    }
  }
  // The store call takes no argument, so the live settings must hold the copy first; the old ones
  // are kept to be put back when it throws.
  CSecuritySettings before = security_settings();
  security_settings() = m_security;
  try {
    security_settings_store();
  } catch (const CTLException& e) {
    security_settings() = before;
    app_commands().mAlert(ALERT_ERROR, e.text(), nullptr, nullptr);
    return false;
  }
  // Taken while the live preferences still hold the old values, for the log in mApplied.
  m_before = user_preferences().cfr;
  return true;
}

void CfrPrefsPage::mApplied() {
  security_settings_set_mode_flag();
  cfr_log_mode_changes(m_before, user_preferences().cfr);
}

CfrPrefsPage* cfr_prefs_page() { return g_cfr_page.open; }

// Only registers the page maker and the two readers; nothing is built or read here.
void cfr_prefs_install() {
  prefs_add_page_maker({PREFS_PAGE_SECURITY, PREFS_RANGE_SECURITY, &make_cfr_page});
  prefs_add_settings_reader(&security_settings_read_at_startup);
  prefs_add_settings_reader(&regulated_settings_read_at_startup);
}
