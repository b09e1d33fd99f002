// Failed logons counted by account across prompts, the time-out logon and
// starts of the program: kept in the user's state folder, so that a new
// prompt or a restart gives no fresh tries. After LOGON_FREE_FAILURES in a
// row every further try of that account waits, twice as long each time up
// to LOGON_MOST_DELAY_MS; a proved password clears the account's count.
//
// The file is the user's own: it slows a guesser at the program's prompt
// down, it is no lock (that is PAM's, pam_faillock).
#pragma once
#include <cstdint>
#include <string>

// Failures in a row that cost no wait.
constexpr int LOGON_FREE_FAILURES = 3;
// The wait before the try after them, and the longest wait.
constexpr uint32_t LOGON_FIRST_DELAY_MS = 1000;
constexpr uint32_t LOGON_MOST_DELAY_MS = 32000;
// The file, in the user's state folder.
constexpr const char* LOGON_FAILURES_FILE = "logon-failures";

// The name failures are counted and logged under: the account typed when
// the name service knows it, else the empty name, which stands for every
// unknown one (a name that is no account may be a password typed into the
// wrong field, and is never written anywhere).
std::string logon_failure_account(const std::string& typed);
// Failures in a row of that account (a name from logon_failure_account).
int logon_failures(const std::string& account);
// The wait before a try after that many failures in a row.
uint32_t logon_delay_ms(int failures);
void logon_note_failure(const std::string& account);
void logon_note_success(const std::string& account);
// The file's path.
std::string logon_failures_path();
