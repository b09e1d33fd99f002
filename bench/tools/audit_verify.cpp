// gv_audit_verify [--journal[=SOURCE]] FILE...: whether the audit trail of
// each document is sealed, not sealed (an older file) or broken, with the
// first bad entry. With --journal the chain heads that regulated saves
// noted in the system log are read back (the machine's journal; with
// SOURCE a directory of journal files, or a text file of log lines such as
// a syslog file), and a sealed regulated document whose head no save
// logged is broken too. Exits 1 when a seal is broken, 2 when a file, its
// trail or the journal cannot be read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "security/audit_journal.h"
#include "security/audit_seal.h"

namespace {
// The smallest pool of the large memory manager, where the trail's heap
// lives; its paging files go to the temporary folder.
constexpr std::size_t kAuditVerifyPool = 104857600;
constexpr const char* kJournalOption = "--journal";
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool journal = false;
  std::string source;
  const std::size_t option = std::strlen(kJournalOption);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.compare(0, option, kJournalOption) == 0 && (arg.size() == option || arg[option] == '=')) {
      journal = true;
      source = arg.size() > option ? arg.substr(option + 1) : std::string();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [--journal[=SOURCE]] FILE...\n", argv[0]);
    return AUDIT_VERIFY_UNREADABLE;
  }
  std::vector<AuditLoggedHead> heads;
  if (journal) {
    std::string why;
    if (!audit_heads_from_source(source, &heads, &why)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
      return AUDIT_VERIFY_UNREADABLE;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  if (const char* why = qvm_setup(kAuditVerifyPool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], why);
    return AUDIT_VERIFY_UNREADABLE;
  }
  int worst = AUDIT_VERIFY_OK;
  for (const std::string& file : files) {
    std::string report;
    int status = audit_verify_file(file, &report, journal ? &heads : nullptr);
    std::fputs(report.c_str(), stdout);
    // A broken seal outranks an unreadable file in the exit status.
    if (status == AUDIT_VERIFY_BROKEN || (status != AUDIT_VERIFY_OK && worst == AUDIT_VERIFY_OK)) worst = status;
  }
  qvm_shutdown();
  return worst;
}
