/*
 * Sends diagnostics to a log file in the home directory, to the platform's debug output or to a
 * message box. The functions share one LogState, reached through state(), which takes in the
 * environment setting on first use. The file is opened lazily: a write asks log_file for the
 * stream, and log_file turns to log_open when none is open. dbg_vprintf formats a message for that
 * file if there is one, and for the debug output in either case.
 */
#include "foundation/debug_log.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/date_time.h"
#include "platform/debug_output.h"
#include "platform/system_error.h"

const char* const dbg_default_tag = "HA";

namespace {

struct LogState {
  bool logging = false;
  bool flush = false;
  char path[132] = {};
  FILE* file = nullptr;
  // Set when even /dev/null could not be opened; log_open then returns null until
  // log_reset_for_tests clears it.
  bool openFailed = false;
  bool envRead = false;
};

LogState& state() {
  static LogState s;
  if (!s.envRead) {
    s.envRead = true;
    // The variable is read once, so later calls of the setters override it. Unset, empty or 0
    // leaves logging off; flush turns on both switches.
    if (const char* v = std::getenv("GELVARA_DEBUG_LOG")) {
      s.logging = std::strcmp(v, "0") != 0 && *v;
      s.flush = std::strcmp(v, "flush") == 0;
    }
  }
  return s;
}

void buildPath(LogState& s) {
  const char* home = std::getenv("HOME");
  if (!home) home = "/tmp";
  // A home whose path does not fit the log path gives no log at all rather
  // than a log in a truncated (and so wrong) directory.
  int n = std::snprintf(s.path, sizeof s.path, "%s/%s", home, "debuglog");
  // The 132 bytes also hold "/debuglog" and the terminator, so a home of up to 122 characters
  // fits.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof s.path) s.path[0] = '\0';
}

}  // namespace

void log_set_logging(bool on) { state().logging = on; }
void log_set_flush(bool on) { state().flush = on; }
bool log_logging() { return state().logging; }

FILE* log_open() {
  LogState& s = state();
  if (!s.logging || s.openFailed) return nullptr;
  if (s.file) return s.file;
  buildPath(s);
  if (s.path[0]) s.file = std::fopen(s.path, "w");
  if (s.file) {
    std::fprintf(s.file, "Log opened at %s\n", tm_format_now(TM_DATE_LONG));
    if (s.flush) std::fflush(s.file);
    return s.file;
  }
  // Later writes are discarded rather than retried on every line.
  s.file = std::fopen("/dev/null", "w");
  if (!s.file) s.openFailed = true;
  return s.file;
}

FILE* log_file() {
  LogState& s = state();
  // An open stream is returned even with logging off, which log_open would refuse.
  return s.file ? s.file : log_open();
}

void log_flush() {
  if (state().file) std::fflush(state().file);
}

// The next write with logging on opens the file again in mode "w", which starts it empty.
void log_close() {
  LogState& s = state();
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

void log_puts(const char* text) {
  LogState& s = state();
  if (!s.logging || !text) return;
  FILE* f = log_file();
  if (!f) return;
  std::fputs(text, f);
  if (s.flush) std::fflush(f);
}

void log_printf(const char* format, ...) {
  LogState& s = state();
  if (!s.logging) return;
  FILE* f = log_file();
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  if (s.flush) std::fflush(f);
}

void dbg_vprintf(const char* format, va_list args) {
  LogState& s = state();
  va_list copy;
  // vfprintf uses up args, so the second formatting needs its own copy.
  va_copy(copy, args);
  // A log that is open keeps receiving diagnostics even after the switch is
  // turned off; log_file opens a new one only while logging is on.
  if (FILE* f = log_file()) {
    std::vfprintf(f, format, args);
    if (s.flush) std::fflush(f);
  }
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, format, copy);
  va_end(copy);
  plat::debugOutput(buf);
}

void dbg_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  dbg_vprintf(format, args);
  va_end(args);
}

void dbg_printf_logging(const char* format, ...) {
  if (!state().logging) return;
  va_list args;
  va_start(args, format);
  dbg_vprintf(format, args);
  va_end(args);
}

void error_box_printf(const char* format, ...) {
  static char buf[1028];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  plat::errorBox("The Larimont Vizezi", buf);
}

void log_win32_error(int code) {
  int c = code ? code : plat::lastError();
  std::string t = plat::errorText(c);
  if (t.empty()) {
    dbg_printf("Format message failed.  Error: %d\n", c);
    return;
  }
  if (t.size() > 127) t.resize(127);
  dbg_printf("%s\n", t.c_str());
}

// The pointer leads into the shared state; the text is empty when the home path does not fit.
const char* log_path() {
  buildPath(state());
  return state().path;
}

void log_reset_for_tests() {
  LogState& s = state();
  log_close();
  s.openFailed = false;
}
