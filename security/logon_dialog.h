// The logon prompt: a user name, a password (shown as stars) and, where
// asked for, a domain, under a message; Done, Cancel and, where asked for,
// a button that leaves the program.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"
#include "security/logon.h"

// Control idents.
enum : int32_t {
  LOGON_ID_MESSAGE = 101,        // the message's first line, with the icon
  LOGON_ID_FIELDS = 102,
  LOGON_ID_NAME_LABEL = 103,
  LOGON_ID_NAME = 104,
  LOGON_ID_PASSWORD_LABEL = 105,
  LOGON_ID_PASSWORD = 106,
  LOGON_ID_DOMAIN_LABEL = 107,
  LOGON_ID_DOMAIN = 108,
  LOGON_ID_BUTTONS = 109,
  LOGON_ID_CANCEL = 110,
  LOGON_ID_DONE = 111,
  LOGON_ID_EXIT = 112,
  LOGON_ID_MORE_MESSAGE = 120,   // the message's further lines, one each
};
// The dialog's results.
enum : int { LOGON_DIALOG_DONE = 0, LOGON_DIALOG_CANCELLED = -1 };
constexpr const char* LOGON_DEFAULT_MESSAGE = "Enter Name and Password";

struct LogonDialogSetup {
  std::string user_name;
  std::string title;
  std::string message;  // LOGON_DEFAULT_MESSAGE when empty
  bool name_editable = true;
  bool show_domain = false;
  std::string domain;
  bool show_exit = false;
};

class CNewUserDialog : public CPanel {
 public:
  explicit CNewUserDialog(const LogonDialogSetup& setup);
  ~CNewUserDialog() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  int mResult() const { return m_result; }
  const char* mUserName() const { return m_name; }
  const char* mDomain() const { return m_domain; }
  const char* mPassword() const { return m_password.c_str(); }
  // Wipes the typed password (the caller is done with it).
  void mWipePassword() { m_password.wipe(); }

 private:
  int mFinish(int result);

  LogonDialogSetup m_setup;
  char m_name[LOGON_MAX_NAME + 1] = {};
  char m_domain[LOGON_MAX_NAME + 1] = {};
  PasswordBuffer m_password;
  int m_result = LOGON_DIALOG_CANCELLED;
};
