// The account check of the regulated mode: a user name and password proved
// through PAM (service "gelvara": authentication, then the account's own
// rules, so expired and locked accounts are refused), and the record a
// logon prompt fills.
//
// Without privileges the program cannot become another user: a logon proves
// the account and makes it the program's current user (audit entries and
// rights follow it), nothing more.
#pragma once
#include <cstddef>
#include <string>

class EventLogSink;

// The PAM service the program authenticates as (its file in pam.d).
constexpr const char* LOGON_PAM_SERVICE = "gelvara";
// The longest password taken, in bytes.
constexpr std::size_t LOGON_MAX_PASSWORD = 512;
// The longest user name and domain typed, in bytes.
constexpr std::size_t LOGON_MAX_NAME = 256;

// How a failed logon of a name that is no account is recorded.
constexpr const char* LOGON_UNKNOWN_ACCOUNT = "(unknown account)";

// What an account check answers.
enum : int { LOGON_PASSED = 0, LOGON_REFUSED = 1, LOGON_UNREACHABLE = -2 };

// A password in a buffer of its own, wiped when it goes and whenever the
// holder is done with it; never copied into a string.
class PasswordBuffer {
 public:
  PasswordBuffer();
  ~PasswordBuffer();
  PasswordBuffer(const PasswordBuffer&) = delete;
  PasswordBuffer& operator=(const PasswordBuffer&) = delete;

  char* data() { return m_text; }
  const char* c_str() const { return m_text; }
  // The buffer's size, the terminating zero included.
  static constexpr int size() { return int(LOGON_MAX_PASSWORD + 1); }
  void wipe();

 private:
  char m_text[LOGON_MAX_PASSWORD + 1];
};

struct LogonRequest {
  std::string domain;
  std::string user;
  const char* password = nullptr;
  // Asked for by a switch of users; the program cannot honour it and only
  // records the new current user.
  bool impersonate = false;
};

// The outcome of one prompt; the caller makes it empty and reads it after.
struct LoginRecord {
  bool verified = false;      // the account and password were proved
  std::string user_name;      // the account proved
  std::string full_name;      // its full name
  std::string domain;         // the domain typed
  std::string failure;        // why the last check refused (no secret in it)

  int mLogon(const std::string& domain, const std::string& user, const char* password, bool impersonate);
};

// Proves the password of the account through PAM. On LOGON_PASSED the
// record is marked verified with the account's name; on a refusal its
// failure text says which step refused and why.
int cfr_logon_account(LoginRecord* record, const LogonRequest& request);

// The account check that LoginRecord::mLogon uses; tests put a fake in its
// place.
class AccountCheck {
 public:
  virtual ~AccountCheck() = default;
  virtual int mCheck(LoginRecord* record, const LogonRequest& request) { return cfr_logon_account(record, request); }
};
// Null returns to PAM; the caller keeps ownership.
void logon_set_account_check(AccountCheck* check);

// A failed logon for the records: the security log (syslog, facility
// LOG_AUTHPRIV) with the user name and the reason, and, while records are
// kept, the event log with the prompt's failure text, the domain and the
// user name. Never the password, nor a name typed that is no account (the
// caller passes an empty user for those, which the records show as
// LOGON_UNKNOWN_ACCOUNT).
void logon_report_failure(const char* failure_text, const std::string& domain, const std::string& user,
                          const std::string& reason);
// The security log's sink (null: syslog); the caller keeps ownership.
void logon_set_auth_log(EventLogSink* sink);
// Back to PAM and syslog.
void logon_reset();
