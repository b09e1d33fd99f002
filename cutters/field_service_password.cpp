/*
 * Checks typed text against a password hash from the settings file and replaces that hash, either
 * by a direct call or after two equal entries on a descriptor. The hash is read again for each
 * check, so a new password counts from the next one.
 */
#include "cutters/field_service_password.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "cutters/cutter_settings.h"
#include "foundation/exceptions.h"
#include "foundation/settings.h"
#include "platform/secret_store.h"
#include "security/password_hash/password_hash.h"

namespace {

// A line longer than this is read on but no longer kept.
constexpr std::size_t kLineKeepMax = 256;

// Switches a terminal's echo off for its lifetime; nothing for another
// kind of descriptor.
class EchoOff {
 public:
  explicit EchoOff(int fd) : m_fd(fd) {
    // On these returns m_active stays false and the destructor leaves the descriptor alone.
    if (!::isatty(fd) || ::tcgetattr(fd, &m_saved) != 0) return;
    termios quiet = m_saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // The newline is still echoed, so the next prompt starts on its own line.
    quiet.c_lflag |= tcflag_t(ECHONL);
    m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (m_active) ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int m_fd;
  termios m_saved{};
  bool m_active = false;
};

void say(int out, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    // A write may take only part of the text; the loop goes on from there and gives up on an
    // error.
    const ssize_t n = ::write(out, text, left);
    if (n <= 0) return;
    text += n;
    left -= std::size_t(n);
  }
}

// One line without its end; false at the end of the input before any
// character.
bool read_line(int in, std::string& line) {
  line.clear();
  bool any = false;
  char c = 0;
  // Reading single bytes takes nothing beyond the newline, so the second entry is still there for
  // the next call.
  while (::read(in, &c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    // The limit lies well above the 15 characters allowed, so a cut line is still refused as too
    // long.
    if (c != '\r' && line.size() < kLineKeepMax) line.push_back(c);
  }
  c = 0;
  return any;
}

}  // namespace

std::string field_service_password_hash() {
  CSettingsSection section(kFieldServiceSection, cutter_settings_file_path());
  std::string stored;
  if (section.mLoad()) section.mGetString(kFieldServicePasswordKey, stored);
  if (stored.rfind(PASSWORD_HASH_MARKER, 0) != 0) return kDeliveredFieldServiceHash;
  return stored;
}

bool field_service_password_matches(const char* typed) {
  if (!typed || std::strlen(typed) > std::size_t(kFieldServicePasswordMax)) return false;
  return password_hash_check(field_service_password_hash(), typed);
}

bool field_service_password_store(const char* password, std::string* failure) {
  const std::size_t length = password ? std::strlen(password) : 0;
  // The length counts bytes, so a character encoded in two bytes counts twice.
  if (length == 0 || length > std::size_t(kFieldServicePasswordMax)) {
    if (failure) *failure = kFieldServiceLengthText;
    return false;
  }
  const std::string hash = password_hash_make(password);
  if (hash.empty()) {
    if (failure) *failure = kFieldServiceHashFailedText;
    return false;
  }
  try {
    CSettingsSection section(kFieldServiceSection, cutter_settings_file_path());
    section.mLoad();
    section.mSetString(kFieldServicePasswordKey, hash);
    section.mSave();
  } catch (const CTLException& e) {
    if (failure) *failure = e.text();
    return false;
  }
  return true;
}

int field_service_password_set_from_terminal(int in, int out) {
  std::string first, second, failure;
  bool read = false;
  {
    // The block ends this object's life, which restores the echo before the result is printed.
    EchoOff quiet(in);
    say(out, kFieldServicePrompt);
    read = read_line(in, first);
    if (read) {
      say(out, kFieldServiceRepeatPrompt);
      read = read_line(in, second);
    }
  }
  bool stored = false;
  // Two empty lines are equal and get as far as the length check in the store function.
  if (!read || first != second) failure = kFieldServiceMismatchText;
  else stored = field_service_password_store(first.c_str(), &failure);
  plat::wipeSecret(first);
  plat::wipeSecret(second);
  say(out, stored ? kFieldServiceChangedText : failure.c_str());
  say(out, "\n");
  return stored ? 0 : 1;
}
