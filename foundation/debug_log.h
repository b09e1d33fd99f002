// The diagnostic printer of the plain-function layers. dbg_printf always
// reaches the debugger output; the debug log "debuglog" in the home directory
// is written only while logging is switched on (it starts switched off; the
// environment variable GELVARA_DEBUG_LOG=1 switches it on, =flush also flushes
// after every write).
#pragma once
#include <cstdarg>
#include <cstdio>

// The allocation tag that fills diagnostics starting with "%s(): ".
extern const char* const dbg_default_tag;

void log_set_logging(bool on);
void log_set_flush(bool on);
bool log_logging();

FILE* log_open();
FILE* log_file();
void log_flush();
void log_close();
void log_puts(const char* text);
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dbg_vprintf(const char* format, va_list args);
void dbg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dbg_printf_logging(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error_box_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_win32_error(int code);

// The path of the log, as log_open builds it (for tests and the about box).
const char* log_path();
// Forgets the open state so that a test can open the log again.
void log_reset_for_tests();
