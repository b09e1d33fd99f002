/*
 * Holds the one live copy of the password hash and mode switch, fills it from the file at start-up
 * and writes it back only when the two differ. Reading and storing both check the application
 * identity, then the path, then whether the file is writable, and read a temporary copy when it is
 * not. A legacy password becomes a hash in memory as it is read, so the next store finds a
 * difference and writes the hash. Neither reading nor storing touches the global mode bit:
 * security_settings_set_mode_flag must follow a change before the program acts on it.
 */
#include "security/security_settings.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "security/password_hash/password_hash.h"
#include "shell/install_paths.h"
#include "shell/main_header.h"
#include "shell/product_identity.h"
#include "window/commands/app_flags.h"
#include "window/startup/module_state.h"

namespace {

struct SecuritySettingsState {
  CSecuritySettings live;
  // 0 means that no identity was set, and the product's own is used.
  int application = 0;
};
SecuritySettingsState g_security;

// A copy of a file that this account may read but not write, which the
// settings sections (opened for update) cannot load in place; removed with
// the object.
class ReadableCopy {
 public:
  explicit ReadableCopy(const std::string& path) {
    std::string bytes;
    if (!file_read_bytes(path.c_str(), &bytes)) throw CTLException("Unable to read '" + path + "'.");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gelvara-security-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer rather than the
    // string's constant text.
    std::unique_ptr<char[]> name(new char[pattern.size() + 1]);
    std::memcpy(name.get(), pattern.c_str(), pattern.size() + 1);
    int fd = ::mkstemp(name.get());
    if (fd < 0) throw CTLException("Unable to read '" + path + "'.");
    m_path = name.get();
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The close comes first in the expression, so the descriptor is released even after a short
    // write.
    ok = ::close(fd) == 0 && ok;
    if (!ok) throw CTLException("Unable to read '" + path + "'.");
  }
  ~ReadableCopy() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  // Two objects with one path would remove the same file twice, the first while the other still
  // needs it.
  ReadableCopy(const ReadableCopy&) = delete;
  ReadableCopy& operator=(const ReadableCopy&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// A text shorter than the marker, the empty one included, compares unequal and counts as not
// hashed.
bool is_hashed(const std::string& stored) {
  return stored.compare(0, std::strlen(SECURITY_HASH_MARKER), SECURITY_HASH_MARKER) == 0;
}

// The stored values of a section as the live settings would write them.
bool section_holds(const CSettingsSection& section, const CSecuritySettings& settings) {
  std::string stored;
  section.mGetString(SECURITY_PASSWORD_KEY, stored);
  // A missing mode key reads as the mode it finds, so it holds either.
  const bool has_mode = section.mValues().count(SECURITY_MODE_KEY) != 0;
  // Without a mode key the file counts as holding "off": a live mode that is on then differs and
  // gets written. A legacy password never equals its hash, so it differs too.
  return stored == settings.mStoredPassword() &&
         (!has_mode ? !settings.mGetMode() : section.mGetBool(SECURITY_MODE_KEY, false) == settings.mGetMode());
}

}  // namespace

// ---- the stored form ----

std::string security_rotate13(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // For example 'a' (0) becomes 'n' (13), and 'n' becomes (13 + 13) % 26 = 0, 'a' again. Digits
    // and other characters stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + 13) % 26);
  }
  return out;
}

// Null counts as blank, which lets mSetPassword test this first and then call strlen.
bool security_password_blank(const char* text) {
  if (!text) return true;
  for (const char* p = text; *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  return true;
}

std::string security_hash_password(const char* password) { return password_hash_make(password); }

// The length is tested first, so an overlong text is refused without the cost of a hash.
bool security_hash_matches(const std::string& stored, const char* typed) {
  if (!typed || std::strlen(typed) > static_cast<size_t>(SECURE_PASSWORD_MAX)) return false;
  return password_hash_check(stored, typed);
}

// ---- the settings ----

CSecuritySettings::~CSecuritySettings() = default;

void CSecuritySettings::mRead(const CSettingsSection& section) {
  std::string stored;
  section.mGetString(SECURITY_PASSWORD_KEY, stored);
  if (stored.empty() || is_hashed(stored)) {
    m_password = stored;
  } else {
    // A stored "Uryyb" gives "Hello" here, and only its hash is kept.
    std::string plain = security_rotate13(stored);
    std::string hashed = security_hash_password(plain.c_str());
    // Wiped before the result is tested, so the throw below leaves no plain text in this buffer.
    OPENSSL_cleanse(plain.data(), plain.size());
    // Thrown before either member is assigned, so the password and the mode keep their former
    // values.
    if (hashed.empty()) throw CTLException("The Secure Mode password of '" + security_settings_path() +
                                           "' cannot be converted.");
    m_password = hashed;
  }
  m_mode = section.mGetBool(SECURITY_MODE_KEY, m_mode);
}

// Fills the section only; the file changes when the caller saves the section.
void CSecuritySettings::mWrite(CSettingsSection& section) const {
  section.mSetString(SECURITY_PASSWORD_KEY, m_password);
  section.mSetInt(SECURITY_MODE_KEY, m_mode ? 1 : 0);
}

bool CSecuritySettings::mSetPassword(const char* password) {
  // 128 characters are accepted, 129 are refused.
  if (security_password_blank(password) || std::strlen(password) > static_cast<size_t>(SECURE_PASSWORD_MAX))
    return false;
  std::string hashed = security_hash_password(password);
  if (hashed.empty()) return false;
  m_password = hashed;
  return true;
}

bool CSecuritySettings::mMatches(const char* typed) const { return security_hash_matches(m_password, typed); }

// ---- the file and the live settings ----

std::string security_settings_path() {
  // An unknown directory gives an empty path, which start-up takes as nothing to read but storing
  // reports as an error.
  const std::string& dir = install_paths().fixed_prm_dir;
  return dir.empty() ? std::string() : path_join(dir, SECURITY_SETTINGS_FILE);
}

std::string security_settings_key() { return SECURITY_SETTINGS_SECTION; }

CSecuritySettings& security_settings() { return g_security.live; }

bool secure_mode_offered_to(int application) {
  return application == SECURE_MODE_APP_DEFAULT || application == SECURE_MODE_APP_DATABASE;
}

int security_settings_application() {
  return g_security.application ? g_security.application : app_identity().application;
}

void security_settings_set_application(int application) { g_security.application = application; }

int security_settings_read_at_startup() {
  if (!secure_mode_offered_to(security_settings_application())) return 0;
  const std::string path = security_settings_path();
  if (path.empty()) return 0;
  try {
    // A file that is not there yet holds nothing; an account that may
    // read it but not write it reads a copy.
    if (!file_exists(path.c_str())) return 0;
    // Declared outside the condition so that the temporary file lasts until the section has been
    // loaded from it.
    std::unique_ptr<ReadableCopy> copy;
    if (::access(path.c_str(), W_OK) != 0) copy = std::make_unique<ReadableCopy>(path);
    CSettingsSection section(security_settings_key(), copy ? copy->path() : path);
    if (section.mLoad()) g_security.live.mRead(section);
  } catch (const CTLException& e) {
    error_box_printf("Error reading file: <%s>\n%s\n", path.c_str(), e.text());
    return -1;
  }
  return 0;
}

void security_settings_store() {
  if (!secure_mode_offered_to(security_settings_application())) return;
  const std::string path = security_settings_path();
  if (path.empty()) throw CTLException("The fixed parameter directory is not known.");
  // Nothing changed, nothing written: an account that may not write the
  // fixed directory can still apply its preferences.
  if (file_exists(path.c_str())) {
    std::unique_ptr<ReadableCopy> copy;
    // The comparison only reads, so a copy serves here as well; the real path is opened for
    // writing only after a difference is found.
    if (::access(path.c_str(), W_OK) != 0) copy = std::make_unique<ReadableCopy>(path);
    CSettingsSection current(security_settings_key(), copy ? copy->path() : path);
    current.mLoad();
    if (section_holds(current, g_security.live)) return;
  } else if (g_security.live == CSecuritySettings()) {
    // Default settings without a file need none, so no file is created for them.
    return;
  }
  CSettingsSection section(security_settings_key(), path);
  // Loaded again from the real path, since the section compared above may have come from the copy.
  section.mLoad();
  g_security.live.mWrite(section);
  section.mSave();
}

void security_settings_set_mode_flag() {
  // Both conditions are needed: a mode that was read as on under identity 1 must not stay in force
  // after the identity is set to 3.
  if (g_security.live.mGetMode() && secure_mode_offered_to(security_settings_application()))
    app_flags_set(APP_SECURE_MODE);
  else
    app_flags_clear(APP_SECURE_MODE);
  header_update_title();
}

void security_settings_reset() { reset_module_state(g_security); }
