// The login of the identification web service: a panel that asks for the
// service's own user name and password when the service refused them, and
// the login file "ambrvauth" of the user's parameter directory that keeps
// the name and, when asked to, the password for the next time.
//
// The file has three lines: the user name in Base64; the password, empty
// when it is not to be kept, else protected for this user of this computer
// ("$gvp1$" and the Base64 of an AES-256-GCM sealing under a key of the
// user's own, kept readable by the user alone in the user's settings
// folder); "y" when the password is not kept, "n" when it is. Older files
// hold the password in plain Base64: it is read, and sealed when the file
// is next written.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"

constexpr const char* AMBROVA_LOGIN_FILE = "ambrvauth";
constexpr const char* AMBROVA_LOGIN_KEY_FILE = "ambrvauth.key";
constexpr const char* AMBROVA_SEALED_MARKER = "$gvp1$";
constexpr const char* AMBROVA_DEFAULT_USER = "username";
constexpr int AMBROVA_LOGIN_MAX = 39;
constexpr int AMBROVA_LOGIN_LINE_MAX = 255;

enum : int32_t {
  AMBROVA_LOGIN_FRAME = 101, AMBROVA_LOGIN_USER_LABEL = 102, AMBROVA_LOGIN_USER = 103,
  AMBROVA_LOGIN_PASSWORD_LABEL = 104, AMBROVA_LOGIN_PASSWORD = 105, AMBROVA_LOGIN_SAVE = 106,
  AMBROVA_LOGIN_DONE = 110, AMBROVA_LOGIN_CANCEL = 111,
};
// The results of a run.
enum : int { AMBROVA_LOGIN_OK = 0, AMBROVA_LOGIN_CANCELLED = -2 };

// The password sealed for this user ("" when it cannot be), and opened
// again (false for a value sealed under another key or damaged).
std::string ambrova_seal_password(const std::string& password);
bool ambrova_open_password(const std::string& sealed, std::string* password);

class CAmbrovaLoginPanel : public CPanel {
 public:
  CAmbrovaLoginPanel();
  ~CAmbrovaLoginPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // Missing or unreadable: "username", no password, the password not kept.
  void mReadLoginFile();
  // Nothing is written, and nothing said, when the file cannot be made.
  void mWriteLoginFile();

  const char* mUserName() const { return m_user; }
  const char* mPassword() const { return m_password; }
  bool mSavePassword() const { return !m_dontSave; }
  int mResult() const { return m_result; }

 private:
  int mFinish(int result);

  char m_user[AMBROVA_LOGIN_MAX + 1] = {};
  char m_password[AMBROVA_LOGIN_MAX + 1] = {};
  bool m_dontSave = true;
  int m_result = AMBROVA_LOGIN_CANCELLED;
};

// The login file's path ("" without a user parameter directory).
std::string ambrova_login_path();
