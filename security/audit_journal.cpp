#include "security/audit_journal.h"

#include <systemd/sd-journal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "foundation/file_utils.h"
#include "foundation/text_encoding.h"
#include "reports/event_log.h"
#include "security/audit_seal.h"

namespace {

constexpr const char* kEntriesText = " entries";
constexpr const char* kHeadText = ", chain head ";
constexpr std::size_t kHeadDigits = 64;
// The journal field of the message, and the facility the event log writes
// at (LOG_USER), which narrows the search.
constexpr const char* kMessageField = "MESSAGE";
constexpr const char* kUserFacilityMatch = "SYSLOG_FACILITY=1";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool parse_head(const std::string& text, AuditDigest* head) {
  if (text.size() < kHeadDigits) return false;
  for (std::size_t i = 0; i < head->size(); ++i) {
    const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*head)[i] = uint8_t(high * 16 + low);
  }
  // Digits beyond the digest would make it another one.
  return text.size() == kHeadDigits || hex_digit(text[kHeadDigits]) < 0;
}

std::string absolute(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path made = std::filesystem::absolute(path, ignored);
  return (made.empty() ? std::filesystem::path(path) : made).lexically_normal().string();
}

struct JournalCloser {
  void operator()(sd_journal* j) const { sd_journal_close(j); }
};

}  // namespace

std::string audit_noted_document(const std::string& path) {
  return cp1252_to_utf8(eventlog_escape(utf8_to_text(absolute(path))));
}

std::string audit_seal_note(const std::string& document, uint32_t entries, const AuditDigest& head) {
  return kAuditSealNote + eventlog_escape(utf8_to_text(absolute(document))) + ", " + std::to_string(entries) +
         kEntriesText + kHeadText + audit_hex(head);
}

bool audit_parse_seal_note(const std::string& message, AuditLoggedHead* out) {
  const std::size_t at = message.find(kAuditSealNote);
  if (at == std::string::npos) return false;
  const std::string rest = message.substr(at + std::strlen(kAuditSealNote));
  const std::size_t head_at = rest.rfind(kHeadText);
  if (head_at == std::string::npos) return false;
  AuditLoggedHead h;
  if (!parse_head(rest.substr(head_at + std::strlen(kHeadText)), &h.head)) return false;
  const std::string before = rest.substr(0, head_at);
  const std::size_t comma = before.rfind(", ");
  if (comma == std::string::npos || comma == 0) return false;
  const std::string count = before.substr(comma + 2);
  unsigned long entries = 0;
  char tail[16] = {0};
  if (std::sscanf(count.c_str(), "%lu%15s", &entries, tail) != 2 || std::string(" ") + tail != kEntriesText ||
      entries > UINT32_MAX)
    return false;
  h.entries = uint32_t(entries);
  h.document = before.substr(0, comma);
  *out = h;
  return true;
}

std::vector<AuditLoggedHead> audit_heads_from_text(const std::string& text) {
  std::vector<AuditLoggedHead> heads;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    AuditLoggedHead h;
    if (audit_parse_seal_note(line, &h)) heads.push_back(h);
  }
  return heads;
}

bool audit_heads_from_journald(const std::string& directory, std::vector<AuditLoggedHead>* heads, std::string* why) {
  sd_journal* opened = nullptr;
  const int r = directory.empty() ? sd_journal_open(&opened, SD_JOURNAL_LOCAL_ONLY)
                                  : sd_journal_open_directory(&opened, directory.c_str(), 0);
  if (r < 0) {
    *why = "the journal cannot be opened: " + std::string(std::strerror(-r));
    return false;
  }
  std::unique_ptr<sd_journal, JournalCloser> journal(opened);
  uint64_t bytes = 0;
  if (sd_journal_get_usage(journal.get(), &bytes) < 0 || bytes == 0) {
    *why = directory.empty() ? "the machine keeps no journal" : "no journal files in " + directory;
    return false;
  }
  sd_journal_add_match(journal.get(), kUserFacilityMatch, 0);
  const std::size_t field = std::strlen(kMessageField) + 1;
  SD_JOURNAL_FOREACH(journal.get()) {
    const void* data = nullptr;
    std::size_t length = 0;
    if (sd_journal_get_data(journal.get(), kMessageField, &data, &length) < 0 || length < field) continue;
    AuditLoggedHead h;
    if (audit_parse_seal_note(std::string(static_cast<const char*>(data) + field, length - field), &h))
      heads->push_back(h);
  }
  return true;
}

bool audit_heads_from_source(const std::string& source, std::vector<AuditLoggedHead>* heads, std::string* why) {
  if (source.empty() || file_is_directory(source.c_str())) return audit_heads_from_journald(source, heads, why);
  std::string text;
  if (!file_read_bytes(source.c_str(), &text)) {
    *why = source + " cannot be read: " + std::strerror(errno);
    return false;
  }
  *heads = audit_heads_from_text(text);
  return true;
}

const AuditLoggedHead* audit_last_head_for(const std::string& path, const std::vector<AuditLoggedHead>& heads) {
  const std::string document = audit_noted_document(path);
  const AuditLoggedHead* last = nullptr;
  for (const AuditLoggedHead& h : heads)
    if (h.document == document) last = &h;
  return last;
}

AuditJournalVerdict audit_check_heads(const std::string& path, const std::vector<AuditDigest>& chain,
                                      const std::vector<AuditLoggedHead>& heads) {
  AuditJournalVerdict v;
  if (chain.empty()) return v;
  const AuditLoggedHead* last = audit_last_head_for(path, heads);
  std::set<AuditDigest> logged;
  for (const AuditLoggedHead& h : heads) logged.insert(h.head);
  if (last && (last->entries == 0 || last->entries > chain.size() || chain[last->entries - 1] != last->head)) {
    v.trusted = false;
    v.first_bad = 1;
    v.reason = "the chain head last logged for it (" + std::to_string(last->entries) +
               " entries) is not in its chain: the trail was rewritten";
    return v;
  }
  // A copy saved elsewhere vouches for the entries it had too.
  std::size_t vouched = chain.size();
  while (vouched > 0 && !logged.count(chain[vouched - 1])) --vouched;
  if (vouched == chain.size()) return v;
  v.trusted = false;
  v.first_bad = uint32_t(vouched + 1);
  v.reason = vouched == 0 ? "its chain head was never logged: the seal was made outside the program"
                          : "its chain head was never logged: the log vouches for its first " +
                                std::to_string(vouched) + " entries only";
  return v;
}
