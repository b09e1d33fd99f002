// The event log is the system log (syslog): one information entry a record,
// filed under the source name as the log's identity (the product name when
// none is given), facility LOG_USER. Records of prints, exports, failed
// logins and changes of the regulated-mode settings are written only while
// the regulated or the verbose mode is on.
#pragma once
#include <string>

class Wsitem;
struct OutputStream;

// Where entries go; the system log unless a test sink is set.
class EventLogSink {
 public:
  virtual ~EventLogSink() = default;
  // ident: the source; priority: facility and level as syslog takes them;
  // message: the entry's text (UTF-8).
  virtual void mWrite(const std::string& ident, int priority, const std::string& message) = 0;
};
// Null returns to the system log; the caller keeps ownership.
void eventlog_set_sink(EventLogSink* sink);

// One information entry: a line feed, then the text (the record's lines,
// each ended by a line feed). Texts are Windows-1252 and go out as UTF-8.
void eventlog_report(const char* text, const char* source);
// Whether records are kept: the regulated mode or the verbose mode is on.
bool eventlog_recording();
// A value inserted into a record (a title, a name, a path) with its control
// characters written as \xHH, so that it cannot end the line it stands on.
std::string eventlog_escape(const std::string& text);

// The record of an export: where it went, the item, the extra lines that
// are not empty.
void logExportSummary(Wsitem* item, const OutputStream* stream, const std::string& line1, const std::string& line2,
                      const std::string& line3);
