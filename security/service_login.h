// The login of the identification web service: a panel that asks for the
// service's own user name and password when the service refused them, and
// the login file "ambrvauth" of the user's parameter directory that keeps
// the name and, when asked to, the password for the next time.
//
// The file (readable by the user alone) has three lines: the user name in
// Base64; "$secret-service$" when the password is kept in the desktop's
// Secret Service under that name, empty when it is not kept; "y" when the
// password is not kept, "n" when it is. No password is ever written to
// the file: without a Secret Service "Save password" is disabled. Older
// files hold the password in plain Base64: it is read, and left out when
// the file is next written.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"
#include "platform/secret_store.h"

constexpr const char* AMBROVA_LOGIN_FILE = "ambrvauth";
constexpr const char* AMBROVA_KEPT_MARKER = "$secret-service$";
// The kind of secret in the Secret Service, and its attributes.
constexpr const char* AMBROVA_SECRET_SCHEMA = "org.gelvara.IdentificationServiceLogin";
constexpr const char* AMBROVA_SECRET_LABEL = "Gelvara identification service login";
constexpr const char* AMBROVA_SECRET_SERVICE = "service";
constexpr const char* AMBROVA_SECRET_USER = "user";
constexpr const char* AMBROVA_SECRET_SERVICE_NAME = "identification";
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

// The keeper of the password (the Secret Service until one is set). Null
// returns to the Secret Service; the caller keeps ownership of another.
plat::SecretKeeper& ambrova_password_keeper();
void ambrova_set_password_keeper(plat::SecretKeeper* keeper);
// The keeper's attributes of a user's password.
plat::SecretAttributes ambrova_secret_attributes(const std::string& user);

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
  // The password goes to the keeper when it is to be kept, else any kept
  // one is forgotten.
  void mWriteLoginFile();

  const char* mUserName() const { return m_user; }
  const char* mPassword() const { return m_password; }
  // Whether Done keeps the password: asked for, and a keeper answers.
  bool mSavePassword() const { return !m_dontSave && m_keeperAnswers; }
  bool mCanSavePassword() const { return m_keeperAnswers; }
  int mResult() const { return m_result; }

 private:
  int mFinish(int result);

  char m_user[AMBROVA_LOGIN_MAX + 1] = {};
  char m_password[AMBROVA_LOGIN_MAX + 1] = {};
  bool m_dontSave = true;
  bool m_keeperAnswers = false;
  // The name the file held, whose kept password a new name replaces.
  std::string m_fileUser;
  int m_result = AMBROVA_LOGIN_CANCELLED;
};

// The login file's path ("" without a user parameter directory).
std::string ambrova_login_path();
