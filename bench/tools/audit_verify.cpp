// gv_audit_verify FILE...: whether the audit trail of each document is
// sealed, not sealed (an older file) or broken, with the first bad entry.
// Exits 1 when a seal is broken, 2 when a file or its trail cannot be read.
#include <cstdio>
#include <string>

#include "security/audit_seal.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return AUDIT_VERIFY_UNREADABLE;
  }
  int worst = AUDIT_VERIFY_OK;
  for (int i = 1; i < argc; ++i) {
    std::string report;
    int status = audit_verify_file(argv[i], &report);
    std::fputs(report.c_str(), stdout);
    // A broken seal outranks an unreadable file in the exit status.
    if (status == AUDIT_VERIFY_BROKEN || worst == AUDIT_VERIFY_OK) worst = status == AUDIT_VERIFY_OK ? worst : status;
  }
  return worst;
}
