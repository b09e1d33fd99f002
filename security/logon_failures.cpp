/*
 * Counts failed logons per account in a text file in the user's state directory and turns a count
 * into a waiting time. No count stays in memory: each query reads the whole file, and each change
 * rewrites it. Callers pass a typed name through logon_failure_account first, so that names of no
 * account share the empty key and are not written to disk.
 */
#include "security/logon_failures.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "foundation/exchange_log.h"
#include "foundation/file_utils.h"
#include "security/identity.h"

namespace {

// The longest count kept: far past the longest wait, small enough that no
// shift overflows.
constexpr int kMostCounted = 1000;

// One line an account: its count, a tab, its name (empty: unknown names).
using Counts = std::map<std::string, int>;

// A missing file gives no counts, and malformed lines are skipped. "5\troot" yields 5 for root;
// "2\t" yields 2 for the empty key. If a name repeats, its last line wins.
Counts read_counts() {
  Counts counts;
  std::string bytes;
  if (!file_read_bytes(logon_failures_path().c_str(), &bytes)) return counts;
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    int count = 0;
    if (std::sscanf(line.substr(0, tab).c_str(), "%d", &count) != 1 || count <= 0) continue;
    counts[line.substr(tab + 1)] = std::min(count, kMostCounted);
  }
  return counts;
}

// Goes through a replacement file, so a failed write is aborted and the earlier counts stay in
// place.
void write_counts(const Counts& counts) {
  const std::string path = logon_failures_path();
  const std::string folder = user_state_directory();
  if (!file_is_directory(folder.c_str()) && dir_create_path(folder.c_str(), true) != 0) return;
  file_replace_state replace;
  FILE* out = file_replace_open(&replace, path.c_str());
  if (!out) return;
  bool written = true;
  for (const auto& [account, count] : counts)
    written = written && std::fprintf(out, "%d\t%s\n", count, account.c_str()) >= 0;
  if (!written) {
    file_replace_abort(&replace);
    return;
  }
  file_replace_commit(&replace);
}

}  // namespace

std::string logon_failures_path() { return path_join(user_state_directory(), LOGON_FAILURES_FILE); }

std::string logon_failure_account(const std::string& typed) { return account_known(typed) ? typed : std::string(); }

int logon_failures(const std::string& account) {
  const Counts counts = read_counts();
  const auto it = counts.find(account);
  return it == counts.end() ? 0 : it->second;
}

// At LOGON_FREE_FAILURES the wait is LOGON_FIRST_DELAY_MS, and two failures later it is four times
// that. Doubling stops once the limit is reached, and the final min cuts any overshoot.
uint32_t logon_delay_ms(int failures) {
  if (failures < LOGON_FREE_FAILURES) return 0;
  uint64_t delay = LOGON_FIRST_DELAY_MS;
  for (int n = LOGON_FREE_FAILURES; n < failures && delay < LOGON_MOST_DELAY_MS; ++n) delay *= 2;
  return uint32_t(std::min<uint64_t>(delay, LOGON_MOST_DELAY_MS));
}

void logon_note_failure(const std::string& account) {
  Counts counts = read_counts();
  // A new account starts at 0 here, so its first failure is stored as 1.
  int& count = counts[account];
  count = std::min(count + 1, kMostCounted);
  write_counts(counts);
}

void logon_note_success(const std::string& account) {
  Counts counts = read_counts();
  // Without a stored count there is nothing to change, and the file is not rewritten.
  if (counts.erase(account) == 0) return;
  write_counts(counts);
}
