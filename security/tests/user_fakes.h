// Test stand-ins for the users' sources: the groups of accounts, the
// account check and the security log.
#pragma once
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "reports/event_log.h"
#include "security/identity.h"
#include "security/logon.h"

namespace utest {

// Groups by account, local and of the name service, and the questions asked.
struct FakeGroups : GroupSource {
  std::map<std::string, std::vector<std::string>> local, named;
  std::vector<std::string> all_local, all_named;
  int member_questions = 0, list_questions = 0;
  std::vector<std::string> mGroupsOf(const std::string& account, bool local_groups) override {
    ++member_questions;
    auto& from = local_groups ? local : named;
    auto it = from.find(account);
    return it == from.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::string> mAllGroups(bool local_groups) override {
    ++list_questions;
    return local_groups ? all_local : all_named;
  }
  // The accounts with groups here are the ones the name service knows.
  bool mAccountKnown(const std::string& account) override { return local.count(account) || named.count(account); }
};

// Passwords by account; every request is noted, without its password.
struct FakeCheck : AccountCheck {
  std::map<std::string, std::string> passwords;
  std::vector<std::string> users;
  std::vector<std::string> typed;  // the passwords, to see what reached the check
  int mCheck(LoginRecord* record, const LogonRequest& request) override {
    users.push_back(request.user);
    typed.push_back(request.password ? request.password : "");
    auto it = passwords.find(request.user);
    if (it == passwords.end() || !request.password || it->second != request.password) {
      record->verified = false;
      record->failure = "authentication: wrong password";
      return LOGON_REFUSED;
    }
    record->verified = true;
    record->user_name = request.user;
    return LOGON_PASSED;
  }
};

struct LogLine {
  std::string ident;
  int priority;
  std::string message;
};
struct LogSink : EventLogSink {
  std::vector<LogLine> lines;
  void mWrite(const std::string& ident, int priority, const std::string& message) override {
    lines.push_back({ident, priority, message});
  }
};

}  // namespace utest

namespace utest {

// Set in the child that logon_pam_test.cpp runs under pam_wrapper: the
// tests that need PAM's test module run only there.
constexpr const char* kPamChildVariable = "GV_LOGON_PAM_CHILD";
// The accounts of that child's password file.
constexpr const char* kPamRightPassword = "right horse";

inline bool in_pam_child() { return std::getenv(kPamChildVariable) != nullptr; }

}  // namespace utest
