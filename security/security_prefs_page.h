// The Preferences dialog's "Security" tab: the switches of the regulated
// mode and, under application identity 1, the Secure Mode switch over the
// dialog's copy of the security settings, which "OK" writes to
// "SECURITY.PRM".
#pragma once
#include <cstdint>
#include <memory>

#include "security/secure_mode.h"
#include "security/security_settings.h"
#include "shell/prefs_pages.h"

// Control idents of the page.
enum : int32_t {
  CFR_PAGE_SECURE_MODE = 2909,
  CFR_PAGE_SECURE_SEPARATOR = 2913,
};
constexpr const char* CFR_PAGE_SECURE_TEXT = "Enable Secure Mode (to prevent file changes)";
constexpr const char* CFR_PAGE_SECURE_GUIDE = "Disable all commands which modify image data.";

class CfrPrefsPage : public PrefsPage {
 public:
  explicit CfrPrefsPage(CSkelParamPrefs& dialog);
  ~CfrPrefsPage() override;

  void mBuild(PanelBuilder& page) override;
  void mUpdate() override;
  int mOnControl(ControlEvent& event, PlacementDesc& placement) override;
  bool mStore() override;
  void mApplied() override;

  // The dialog's copy of the security settings and its password mark.
  CSecuritySettings& mEditedSecurity() { return m_security; }
  const SecureModeSession& mSession() const { return m_session; }

 private:
  CSkelParamPrefs& m_dialog;
  CSecuritySettings m_security;
  SecureModeSession m_session;
  bool m_secureShown = false;
};

// The page of the open dialog, or null.
CfrPrefsPage* cfr_prefs_page();
// Registers the page and the start-up reading of the security settings.
void cfr_prefs_install();
