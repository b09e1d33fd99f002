#include "security/logon.h"

#include <security/pam_appl.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/debug_log.h"
#include "reports/event_log.h"
#include "security/identity.h"

namespace {

// Failed logons go to the security log at this level.
constexpr int kAuthLogPriority = LOG_AUTHPRIV | LOG_NOTICE;
constexpr const char* kAuthLogIdent = "gelvara";

class SystemAuthLog : public EventLogSink {
 public:
  void mWrite(const std::string& ident, int priority, const std::string& message) override {
    openlog(ident.c_str(), LOG_PID, LOG_AUTHPRIV);
    // The text is data, never a format.
    syslog(priority, "%s", message.c_str());
    closelog();
  }
};

struct LogonState {
  EventLogSink* auth_log = nullptr;
  AccountCheck* check = nullptr;
};
LogonState g_logon;

AccountCheck& account_check() {
  static AccountCheck pam;
  return g_logon.check ? *g_logon.check : pam;
}

EventLogSink& auth_log() {
  static SystemAuthLog system;
  return g_logon.auth_log ? *g_logon.auth_log : system;
}

// What the conversation answers: the account's name to a prompt that
// echoes, the password to one that does not.
struct Conversation {
  const char* user;
  const char* password;
};

void free_responses(pam_response* responses, int count) {
  for (int i = 0; i < count; ++i)
    if (char* r = responses[i].resp) {
      explicit_bzero(r, std::strlen(r));
      std::free(r);
    }
  std::free(responses);
}

int converse(int count, const pam_message** messages, pam_response** out, void* data) {
  if (count <= 0 || !messages || !out || !data) return PAM_CONV_ERR;
  const Conversation& c = *static_cast<const Conversation*>(data);
  auto* responses = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
  if (!responses) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const pam_message* m = messages[i];
    const char* answer = nullptr;
    switch (m->msg_style) {
      case PAM_PROMPT_ECHO_OFF: answer = c.password; break;
      case PAM_PROMPT_ECHO_ON: answer = c.user; break;
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        // The modules' own words, kept for the debug log (they hold no secret).
        if (m->msg) dbg_printf_logging("logon: %s\n", m->msg);
        continue;
      default: free_responses(responses, count); return PAM_CONV_ERR;
    }
    responses[i].resp = ::strdup(answer ? answer : "");
    if (!responses[i].resp) {
      free_responses(responses, count);
      return PAM_BUF_ERR;
    }
  }
  *out = responses;
  return PAM_SUCCESS;
}

// One PAM transaction, ended whatever happens; pam_end wipes the items it
// kept (the password among them).
struct PamTransaction {
  pam_handle_t* handle = nullptr;
  int status = PAM_SUCCESS;
  ~PamTransaction() {
    if (handle) pam_end(handle, status);
  }
};

int refuse(LoginRecord* record, const std::string& why) {
  if (record) record->failure = why;
  return LOGON_REFUSED;
}

}  // namespace

PasswordBuffer::PasswordBuffer() { wipe(); }
PasswordBuffer::~PasswordBuffer() { wipe(); }
void PasswordBuffer::wipe() { explicit_bzero(m_text, sizeof m_text); }

int cfr_logon_account(LoginRecord* record, const LogonRequest& request) {
  if (record) {
    record->verified = false;
    record->failure.clear();
  }
  if (request.user.empty()) return refuse(record, "no user name");
  if (request.user.size() > LOGON_MAX_NAME) return refuse(record, "user name too long");
  if (!request.password) return refuse(record, "no password");
  if (std::strlen(request.password) > LOGON_MAX_PASSWORD) return refuse(record, "password too long");

  Conversation conversation{request.user.c_str(), request.password};
  const pam_conv conv{&converse, &conversation};
  PamTransaction pam;
  pam.status = pam_start(LOGON_PAM_SERVICE, request.user.c_str(), &conv, &pam.handle);
  if (pam.status != PAM_SUCCESS) {
    // Without a handle there is no message of PAM's to ask for.
    std::string why = "PAM could not start";
    if (pam.handle) why += std::string(": ") + pam_strerror(pam.handle, pam.status);
    return refuse(record, why);
  }
  pam.status = pam_authenticate(pam.handle, PAM_DISALLOW_NULL_AUTHTOK);
  if (pam.status != PAM_SUCCESS)
    return refuse(record, std::string("authentication: ") + pam_strerror(pam.handle, pam.status));
  // An expired password counts as a refusal too: the program cannot offer
  // to change it.
  pam.status = pam_acct_mgmt(pam.handle, PAM_DISALLOW_NULL_AUTHTOK);
  if (pam.status != PAM_SUCCESS)
    return refuse(record, std::string("account: ") + pam_strerror(pam.handle, pam.status));

  // A module may have mapped the name the user typed to the account's own.
  std::string account = request.user;
  const void* item = nullptr;
  if (pam_get_item(pam.handle, PAM_USER, &item) == PAM_SUCCESS && item && *static_cast<const char*>(item))
    account = static_cast<const char*>(item);
  if (record) {
    record->verified = true;
    record->user_name = account;
  }
  return LOGON_PASSED;
}

int LoginRecord::mLogon(const std::string& domain_typed, const std::string& user, const char* password,
                        bool impersonate) {
  LogonRequest request{domain_typed, user, password, impersonate};
  int result = account_check().mCheck(this, request);
  if (result == LOGON_PASSED) {
    domain = domain_typed;
    full_name = account_full_name(user_name);
  }
  return result;
}

void logon_report_failure(const char* failure_text, const std::string& domain, const std::string& user,
                          const std::string& reason) {
  // The name is one the name service knows or none: what was typed into
  // the name field may be a password.
  const std::string who = user.empty() ? std::string(LOGON_UNKNOWN_ACCOUNT) : eventlog_escape(user);
  auth_log().mWrite(kAuthLogIdent, kAuthLogPriority,
                    "logon failure for user " + who + ": " + eventlog_escape(reason));
  if (!eventlog_recording()) return;
  const std::string text = std::string(failure_text ? failure_text : "") + "\ndomain: " + eventlog_escape(domain) +
                           " username: " + who + "\n";
  eventlog_report(text.c_str(), "");
}

void logon_set_auth_log(EventLogSink* sink) { g_logon.auth_log = sink; }
void logon_set_account_check(AccountCheck* check) { g_logon.check = check; }
void logon_reset() { g_logon = LogonState{}; }
