// gv_audit_verify FILE...: whether the audit trail of each document is
// sealed, not sealed (an older file) or broken, with the first bad entry.
// Exits 1 when a seal is broken, 2 when a file or its trail cannot be read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/large_memory.h"
#include "security/audit_seal.h"

namespace {
// The smallest pool of the large memory manager, where the trail's heap
// lives; its paging files go to the temporary folder.
constexpr std::size_t kAuditVerifyPool = 104857600;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return AUDIT_VERIFY_UNREADABLE;
  }
  const char* tmp = std::getenv("TMPDIR");
  if (const char* why = qvm_setup(kAuditVerifyPool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], why);
    return AUDIT_VERIFY_UNREADABLE;
  }
  int worst = AUDIT_VERIFY_OK;
  for (int i = 1; i < argc; ++i) {
    std::string report;
    int status = audit_verify_file(argv[i], &report);
    std::fputs(report.c_str(), stdout);
    // A broken seal outranks an unreadable file in the exit status.
    if (status == AUDIT_VERIFY_BROKEN || (status != AUDIT_VERIFY_OK && worst == AUDIT_VERIFY_OK)) worst = status;
  }
  qvm_shutdown();
  return worst;
}
