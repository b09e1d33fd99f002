#include "security/security_prefs_page.h"

#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_element_state.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"

namespace {

constexpr int kSeparatorMargin = 4;

struct CfrPageState {
  CfrPrefsPage* open = nullptr;
};
CfrPageState g_cfr_page;

std::unique_ptr<PrefsPage> make_cfr_page(CSkelParamPrefs& dialog) { return std::make_unique<CfrPrefsPage>(dialog); }

}  // namespace

CfrPrefsPage::CfrPrefsPage(CSkelParamPrefs& dialog) : m_dialog(dialog), m_security(security_settings()) {
  g_cfr_page.open = this;
}

CfrPrefsPage::~CfrPrefsPage() {
  if (g_cfr_page.open == this) g_cfr_page.open = nullptr;
}

void CfrPrefsPage::mBuild(PanelBuilder& page) {
  m_secureShown = security_settings_application() == SECURE_MODE_APP_DEFAULT;
  if (m_secureShown) {
    page.mAddHorizontalSeparator(CFR_PAGE_SECURE_SEPARATOR, ROW_NEW, 0, kSeparatorMargin);
    pel* box = page.mAddCheckBox(CFR_PAGE_SECURE_MODE, ROW_NEW, CFR_PAGE_SECURE_TEXT, 0);
    box->mSetMessage(CFR_PAGE_SECURE_GUIDE);
  }
}

void CfrPrefsPage::mUpdate() {
  // A refused change shows the copy's mode again.
  if (m_secureShown)
    panel_set_element_on(m_dialog.mGetRecord(), CFR_PAGE_SECURE_MODE, m_security.mGetMode(), true, false);
}

int CfrPrefsPage::mOnControl(ControlEvent& event, PlacementDesc&) {
  if (event.ident == CFR_PAGE_SECURE_MODE && m_secureShown)
    secure_mode_switch(m_session, m_security, m_dialog.mIsChecked(CFR_PAGE_SECURE_MODE));
  return PANEL_GO_ON;
}

// The live settings take the copy only once the file holds it.
bool CfrPrefsPage::mStore() {
  CSecuritySettings before = security_settings();
  security_settings() = m_security;
  try {
    security_settings_store();
  } catch (const CTLException& e) {
    security_settings() = before;
    app_commands().mAlert(ALERT_ERROR, e.text(), nullptr, nullptr);
    return false;
  }
  return true;
}

void CfrPrefsPage::mApplied() { security_settings_set_mode_flag(); }

CfrPrefsPage* cfr_prefs_page() { return g_cfr_page.open; }

void cfr_prefs_install() {
  prefs_add_page_maker({PREFS_PAGE_SECURITY, PREFS_RANGE_SECURITY, &make_cfr_page});
  prefs_add_settings_reader(&security_settings_read_at_startup);
}
