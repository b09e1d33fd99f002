/*
 * Builds information records and hands them to the current sink, which is the system log unless
 * another one is set. logExportSummary collects the lines of an export record, passing inserted
 * values through eventlog_escape, and ends in eventlog_report, which converts the text and writes
 * it. The sink pointer is shared by the whole process and is not owned here.
 */
#include "reports/event_log.h"

#include <syslog.h>

#include <cstdio>

#include "foundation/text_encoding.h"
#include "reports/output_streams.h"
#include "window/commands/app_flags.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "workset/items/wsitem.h"

namespace {

class SystemLog : public EventLogSink {
 public:
  void mWrite(const std::string& ident, int priority, const std::string& message) override {
    // openlog may keep the pointer instead of copying the text, so ident has to live until the
    // entry is written. Opening and closing around each entry lets every record carry its own
    // source.
    openlog(ident.c_str(), LOG_PID, LOG_USER);
    // The text is data, never a format.
    syslog(priority, "%s", message.c_str());
    closelog();
  }
};

struct EventLogState {
  EventLogSink* sink = nullptr;
};
EventLogState g_event_log;

EventLogSink& sink() {
  static SystemLog system_log;
  return g_event_log.sink ? *g_event_log.sink : system_log;
}

}  // namespace

void eventlog_set_sink(EventLogSink* s) { g_event_log.sink = s; }

void eventlog_report(const char* text, const char* source) {
  std::string ident = source && *source ? source : app_commands().mProductName();
  std::string message = "\n";
  if (text) message += text;
  sink().mWrite(cp1252_to_utf8(ident), LOG_USER | LOG_INFO, cp1252_to_utf8(message));
}

bool eventlog_recording() { return app_flags_test(APP_CFR_MODE | APP_DEVELOPER); }

std::string eventlog_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // The byte is read as unsigned, so Windows-1252 letters from 0x80 up pass unchanged. A line
    // feed becomes the four characters \x0a.
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

void logExportSummary(Wsitem* item, const OutputStream* stream, const std::string& line1, const std::string& line2,
                      const std::string& line3) {
  if (!eventlog_recording()) return;
  std::string text;
  if (!stream) {
    text += "Unknown Export Type\n";
  } else if (stream->kind == STREAM_CLIPBOARD) {
    // A printer stream matches none of the three branches and gets no destination line.
    text += "Data Copied To Clipboard\n";
  } else if (stream->kind != STREAM_PRINTER) {
    text += "Data Exported To File\n";
    if (!stream->path.empty()) text += "Path To Export File: " + eventlog_escape(stream->path) + "\n";
  }
  if (item) text += "Associated Item: " + eventlog_escape(item->mDisplayName()) + "\n";
  for (const std::string* line : {&line1, &line2, &line3})
    if (!line->empty()) text += eventlog_escape(*line) + "\n";
  eventlog_report(text.c_str(), "");
}
