// The security settings of the Secure Mode: its password and its switch,
// kept in the section "USER_SECURITY_SETTINGS" of "SECURITY.PRM" in the
// fixed parameter directory. Secure Mode belongs to the application
// identities 1 and 2 only: under the others the file is neither read nor
// written and the mode never turns on.
//
// The password is only ever compared with what a user types, so it is kept
// (in memory and in the file) as a yescrypt hash made by crypt(3), "$y$...",
// with a fresh random salt. Older files hold it with its letters rotated by
// 13 places; such a value is read, hashed at once, and so written in the
// hashed form at the next apply.
#pragma once
#include <string>

#include "foundation/settings.h"
#include "security/password_hash/password_hash.h"

constexpr const char* SECURITY_SETTINGS_FILE = "SECURITY.PRM";
constexpr const char* SECURITY_SETTINGS_SECTION = "USER_SECURITY_SETTINGS";
constexpr const char* SECURITY_PASSWORD_KEY = "SECURITY_PASSWORD";
constexpr const char* SECURITY_MODE_KEY = "GMP_GLP_MODE";
// The marker of the hashed form.
constexpr const char* SECURITY_HASH_MARKER = PASSWORD_HASH_MARKER;
// The longest password taken; every character of it counts.
constexpr int SECURE_PASSWORD_MAX = 128;
// The application identities that have a Secure Mode.
constexpr int SECURE_MODE_APP_DEFAULT = 1;
constexpr int SECURE_MODE_APP_DATABASE = 2;

class CSecuritySettings : public CSettings {
 public:
  CSecuritySettings() = default;
  CSecuritySettings(const CSecuritySettings&) = default;
  CSecuritySettings& operator=(const CSecuritySettings&) = default;
  ~CSecuritySettings() override;

  // A legacy password is turned into the hashed form here; a missing mode
  // key keeps the mode as it is. Throws CTLException when a legacy password
  // cannot be hashed.
  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;

  bool mPasswordIsSet() const { return !m_password.empty(); }
  // Hashes the new password (1 to SECURE_PASSWORD_MAX characters, not all
  // blank); false, with nothing changed, for any other text or when the
  // hash cannot be made.
  bool mSetPassword(const char* password);
  // Whether the typed text is the whole password.
  bool mMatches(const char* typed) const;
  bool mGetMode() const { return m_mode; }
  void mSetMode(bool on) { m_mode = on; }
  // The stored form ("" while none is set).
  const std::string& mStoredPassword() const { return m_password; }
  bool operator==(const CSecuritySettings& other) const {
    return m_password == other.m_password && m_mode == other.m_mode;
  }

 private:
  std::string m_password;
  bool m_mode = false;
};

// A yescrypt hash of the password with a fresh salt at the library's default
// cost; "" when it cannot be made.
std::string security_hash_password(const char* password);
// Whether the typed text hashes to the stored value (a "$y$" hash).
bool security_hash_matches(const std::string& stored, const char* typed);
// The legacy form's rotation: every ASCII letter moved 13 places within its
// case; it is its own inverse.
std::string security_rotate13(const std::string& text);
// Whether a text is empty or white space only.
bool security_password_blank(const char* text);

// The file in the fixed parameter directory ("" while that is unknown), and
// the section's name.
std::string security_settings_path();
std::string security_settings_key();

// The live settings (no password, mode off until read).
CSecuritySettings& security_settings();
// Whether the application identity has a Secure Mode (1 or 2).
bool secure_mode_offered_to(int application);
// The application identity the security settings go by: the product
// identity's unless one was set (other product variants and tests).
int security_settings_application();
void security_settings_set_application(int application);  // 0: the product's

// Start-up, after the parameter files: under the identities 1 and 2 the
// file's section is read into the live settings. 0, or -1 after the file's
// error was reported as an error in the parameter files is.
int security_settings_read_at_startup();
// Applying the preferences: under the identities 1 and 2 the live settings
// are written when they differ from the file's. Throws CTLException when
// the file cannot be read or written.
void security_settings_store();
// The Secure Mode bit of the global mode word from the live settings and
// the identity, then the main window's title.
void security_settings_set_mode_flag();

// Back to no password, mode off, the product's identity.
void security_settings_reset();
