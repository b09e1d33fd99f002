// The Preferences dialog's "Security" tab: the switches of the regulated
// mode, which only an administrator (level 0) changes and "OK" writes to
// their file in the fixed parameter directory, and, under application
// identity 1, the Secure Mode switch over the dialog's copy of the security
// settings, which "OK" writes to "SECURITY.PRM".
#pragma once
#include <cstdint>
#include <memory>

#include "security/secure_mode.h"
#include "security/security_settings.h"
#include "shell/preferences.h"
#include "shell/prefs_pages.h"

// Control idents of the page.
enum : int32_t {
  CFR_PAGE_FRAME = 2901,
  CFR_PAGE_MODE = 2902,
  CFR_PAGE_LOGIN = 2903,
  CFR_PAGE_LOCAL_GROUPS = 2904,
  CFR_PAGE_TIMEOUT = 2905,
  CFR_PAGE_TIMEOUT_VALUE = 2906,
  CFR_PAGE_MINUTES = 2907,
  CFR_PAGE_AUTOBACKUP = 2908,
  CFR_PAGE_SECURE_MODE = 2909,
  CFR_PAGE_GROUPS_SEPARATOR = 2912,
  CFR_PAGE_SECURE_SEPARATOR = 2913,
};
// The inactivity time-out's range in minutes.
constexpr int CFR_TIMEOUT_MIN = 1;
constexpr int CFR_TIMEOUT_MAX = 120;
constexpr int CFR_TIMEOUT_TEXT_SIZE = 11;
constexpr const char* CFR_DATABASE_CONFLICT =
    "21 CFR Part 11 can not be used Vallory conflict.\nTurn off Vallory to run in 21 CFR Part 11 mode.";
constexpr const char* CFR_PAGE_SECURE_TEXT = "Enable Secure Mode (to prevent file changes)";
constexpr const char* CFR_PAGE_SECURE_GUIDE = "Disable all commands which modify image data.";

class CfrPrefsPage : public PrefsPage {
 public:
  explicit CfrPrefsPage(CSkelParamPrefs& dialog);
  ~CfrPrefsPage() override;

  void mBuild(PanelBuilder& page) override;
  void mUpdate() override;
  int mOnControl(ControlEvent& event, PlacementDesc& placement) override;
  int mOnText(ControlEvent& event, PlacementDesc& placement) override;
  bool mCheckApply() override;
  bool mStore() override;
  void mApplied() override;

  // The dialog's copy of the security settings and its password mark.
  CSecuritySettings& mEditedSecurity() { return m_security; }
  const SecureModeSession& mSession() const { return m_session; }

 private:
  // Changes of the regulated mode need an administrator; a refusal puts
  // the copy's six settings back to the running program's. True when the
  // user is one.
  bool mAdministratorOrUndo();
  void mShowTimeout();

  CSkelParamPrefs& m_dialog;
  CSecuritySettings m_security;
  SecureModeSession m_session;
  bool m_secureShown = false;
  bool m_groupsShown = false;
  char m_timeoutText[CFR_TIMEOUT_TEXT_SIZE] = {};
  // The running program's regulated-mode settings before "OK" took the
  // copy's, for the event log.
  CfrPrefs m_before{};
};

// The page of the open dialog, or null.
CfrPrefsPage* cfr_prefs_page();
// Registers the page and the start-up reading of the security settings.
void cfr_prefs_install();
