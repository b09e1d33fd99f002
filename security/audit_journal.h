// The chain heads that regulated saves note in the system log, and reading
// them back: a document whose seal was made outside the program (its trail
// edited, its seal block recomputed) has a head that no save ever logged.
//
// The note: "Audit trail sealed: file <document>, <n> entries, chain head
// <64 hex digits>", the document's path as the program's text with its
// control characters escaped, written UTF-8 by the event log.
//
// What the check proves depends on who may write the log: journald keeps
// every note with the sender it saw, a syslog file keeps text anyone can
// send with logger(1). Against a user who can write or rewrite the system
// log the journal proves nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "security/audit_trail.h"

inline constexpr const char* kAuditSealNote = "Audit trail sealed: file ";

struct AuditLoggedHead {
  std::string document;  // as the note has it (UTF-8)
  uint32_t entries = 0;
  AuditDigest head{};
};

// The note of a save (a program text).
std::string audit_seal_note(const std::string& document, uint32_t entries, const AuditDigest& head);
// The document as a note names it, from its path on the file system.
std::string audit_noted_document(const std::string& path);
// The note in a message of the log (anywhere in it, after what a syslog
// line puts before the message); false when it holds none.
bool audit_parse_seal_note(const std::string& message, AuditLoggedHead* head);
// The notes of a text of log lines: a syslog file (rsyslog writes the
// message's leading line feed as "#012"), or what journalctl prints.
std::vector<AuditLoggedHead> audit_heads_from_text(const std::string& text);
// The notes journald holds: the machine's journal (directory empty), or the
// journal files of a directory. False, with why, when there is no journal
// to read.
bool audit_heads_from_journald(const std::string& directory, std::vector<AuditLoggedHead>* heads, std::string* why);
// The notes of a source as gv_audit_verify names it: empty, the machine's
// journal; a directory, its journal files; any other path, a text of log
// lines.
bool audit_heads_from_source(const std::string& source, std::vector<AuditLoggedHead>* heads, std::string* why);

// The last head the log holds for the document at path (as a save names
// it, audit_noted_document), or null.
const AuditLoggedHead* audit_last_head_for(const std::string& path, const std::vector<AuditLoggedHead>& heads);

// What the log says against a sealed regulated document with that chain
// (h_1 .. h_n): none when its head was logged and the last head logged for
// it is in its chain. first_bad (1-based): the first entry the log does not
// vouch for.
struct AuditJournalVerdict {
  bool trusted = true;
  uint32_t first_bad = 0;
  std::string reason;
};
AuditJournalVerdict audit_check_heads(const std::string& path, const std::vector<AuditDigest>& chain,
                                      const std::vector<AuditLoggedHead>& heads);
