/*
 * Keeps the one-line message display, with its saved messages, its numbered alert texts and its
 * progress reports. Plain, error and progress messages pass through show(), which hands the text
 * to a registered callback, to the module's own copy, or to both. Nothing is shown until the line
 * has been made available and has a window. Numbered messages take another way: a table is
 * registered and sorted first, then a code is looked up in it and raised as an alert. All of this
 * shares the single state g_line.
 */
#include "window/commands/message_line.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/window_group.h"

namespace {

// The text is a heap copy owned by the entry until a pop hands it over or the reset frees it; it
// is null when nothing was shown.
struct Saved {
  char* text;
  int kind;
};

using ProgressClock = long (*)();

// The message line's state: whether a line exists, the text shown and its
// kind, the shell's display callback, the pushed messages, the registered
// message codes and the progress stopwatch.
struct MessageLineState {
  bool available = false;
  // Owned here, made by copy() and released with free; null when the line is empty.
  char* text = nullptr;
  int kind = MSG_CLEARED;
  skel_msg_callback callback = nullptr;
  void* user = nullptr;
  // Matters only while a callback is set; without one the own text is always kept.
  bool keep_own = false;
  Saved stack[MSG_STACK_SIZE];
  int depth = 0;
  // Borrowed from the caller of skel_register_msgs and searched in place, so it has to outlive the
  // lookups.
  MessageCode* codes = nullptr;
  int code_count = 0;
  long watch_s = 0;
  long watch_ms = 0;
  long elapsed_ms = 0;
  ProgressClock clock = nullptr;
};
MessageLineState g_line;

// Null stays null, which is how an empty line is stored; a failed allocation throws.
char* copy(const char* text) {
  if (!text) return nullptr;
  char* c = ::strdup(text);
  if (!c) throw std::bad_alloc();
  return c;
}

void set_own(const char* text, int kind) {
  std::free(g_line.text);
  g_line.text = copy(text);
  g_line.kind = kind;
  // The redraw comes last so that skel_msg_text and skel_msg_kind already give the new values.
  app_commands().mRedrawMessageLine();
}

// 1 shown, 0 nowhere to show it, -1 no line.
int show(const char* text, int kind) {
  if (!g_line.available) return -1;
  // Without a window the callback is not called either.
  if (!app_commands().mMessageLineWindow()) return 0;
  if (g_line.callback) {
    g_line.callback(g_line.user, text, kind);
    // When the callback displays alone, the stored text and kind stay as they were, so
    // skel_msg_text does not give this message.
    if (!g_line.keep_own) return 1;
  }
  set_own(text, kind);
  return 1;
}

bool beep_on_warning() { return gvr_config_flag("beep on warning"); }

void warn(const char* text) {
  app_commands().mBeep();
  dbg_printf("%s\n", text ? text : "");
  // Callers show the text first, so it is already up during this pause.
  app_commands().mWaitSeconds(1);
}

}  // namespace

void skel_msg_set_available(bool on) { g_line.available = on; }
bool skel_msg_available() { return g_line.available; }
// The pointer holds only until the next change of the line, which frees the text.
const char* skel_msg_text() { return g_line.text; }
int skel_msg_kind() { return g_line.kind; }

// A missing window still counts as success; only an unavailable line gives -1. A fatal message
// that was shown always warns, an error only when the preference asks for it.
int skel_show_msg(const char* text, int kind) {
  int r = show(text, kind);
  if (r < 0) return -1;
  if (r > 0 && ((kind == MSG_ERROR && beep_on_warning()) || kind == MSG_FATAL)) warn(text);
  return 0;
}

void skel_msg(const char* text) { show(text, MSG_INFO); }

void skel_msgf(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Text beyond 255 characters is cut.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  show(text, MSG_INFO);
}

// The text is not treated as a format, so percent signs in it are shown as they are.
void skel_error_msg(const char* text) {
  if (show(text, MSG_ERROR) > 0 && beep_on_warning()) warn(text);
}

void skel_error_msgf(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  skel_error_msg(text);
}

// A callback receives null text with MSG_CLEARED and must be ready for it.
void skel_clear_msg() { show(nullptr, MSG_CLEARED); }

// With a full stack the present message is not saved, but the new one is still shown.
int skel_push_msg(const char* text, int kind) {
  if (g_line.depth < MSG_STACK_SIZE) {
    // The entry needs a copy of its own because set_own frees g_line.text when the new message
    // goes up.
    g_line.stack[g_line.depth++] = {copy(g_line.text), g_line.kind};
  }
  return skel_show_msg(text, kind);
}

void skel_pop_msg() {
  std::free(g_line.text);
  g_line.text = nullptr;
  g_line.kind = MSG_CLEARED;
  if (g_line.depth > 0) {
    Saved s = g_line.stack[--g_line.depth];
    // Ownership moves from the entry to the line, so nothing is copied or freed here. With an
    // empty stack the line simply stays cleared.
    g_line.text = s.text;
    g_line.kind = s.kind;
  }
  app_commands().mRedrawMessageLine();
}

void skel_msg_set_callback(skel_msg_callback callback, void* user, bool keep_own_display) {
  g_line.callback = callback;
  g_line.user = user;
  g_line.keep_own = keep_own_display;
  // Once the callback displays alone, the last own text would otherwise stay on the line.
  if (!keep_own_display) set_own(nullptr, MSG_CLEARED);
}

void skel_msg_reset() {
  // The texts are freed before the reset because g_line holds the pointers needed to free them.
  std::free(g_line.text);
  while (g_line.depth > 0) std::free(g_line.stack[--g_line.depth].text);
  reset_module_state(g_line);
}

int msg_alert_kind(int row_kind) {
  switch (row_kind) {
    case 0: return ALERT_MESSAGE;
    case 1: return ALERT_INFO;
    case 2: return ALERT_ALERT;
    case 3: return ALERT_ERROR;
    // Any kind outside 0 to 3, negative ones included, is raised as fatal.
    default: return ALERT_FATAL;
  }
}

// Returns the highest code, or 0 for an empty table. The codes 5, 3, 5 are sorted to 3, 5, 5, the
// duplicate is reported at position 2, and the result is 5.
int skel_register_msgs(MessageCode* table, int count) {
  g_line.codes = table;
  g_line.code_count = table ? count : 0;
  if (g_line.code_count <= 0) return 0;
  std::stable_sort(g_line.codes, g_line.codes + g_line.code_count,
                   [](const MessageCode& a, const MessageCode& b) { return a.code < b.code; });
  // Sorting puts equal codes side by side, so comparing neighbours is enough. Duplicates are
  // reported but stay in the table.
  for (int i = 1; i < g_line.code_count; ++i)
    if (g_line.codes[i].code == g_line.codes[i - 1].code) {
      char text[128];
      std::snprintf(text, sizeof text, "Duplicate message code:  %1d, position = %1d.",
                    g_line.codes[i].code, i);
      app_commands().mAlert(ALERT_ERROR, text, nullptr, nullptr);
      dbg_printf("%s\n", text);
    }
  return g_line.codes[g_line.code_count - 1].code;
}

const MessageCode* lookup_msg(int code) {
  // An empty table gives hi = -1, so the loop is skipped and the code is reported as unknown.
  int lo = 0, hi = g_line.code_count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (g_line.codes[mid].code == code) return &g_line.codes[mid];
    if (g_line.codes[mid].code < code)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  char text[64];
  std::snprintf(text, sizeof text, "lookup_msg():  Unknown code %1d.", code);
  // The alert is raised here, so a caller only has to stop on null.
  app_commands().mAlert(ALERT_ERROR, text, nullptr, nullptr);
  return nullptr;
}

void skel_alert_msg(const char* detail, int code, ...) {
  const MessageCode* row = lookup_msg(code);
  if (!row) return;
  char text[1024];
  va_list args;
  va_start(args, code);
  // The arguments must fit the format of the registered row; a row without a format gives an empty
  // text.
  std::vsnprintf(text, sizeof text, row->format ? row->format : "", args);
  va_end(args);
  // Limits the alert text to 511 characters, though the buffer is larger.
  text[511] = '\0';
  app_commands().mAlert(msg_alert_kind(row->kind), text, detail, nullptr);
}

void skel_alert_text(const char* text) { app_commands().mAlert(ALERT_ERROR, text, nullptr, nullptr); }

void skel_out_of_memory(const char* name) {
  char text[256];
  std::snprintf(text, sizeof text, "Out of memory in '%s'", name ? name : "");
  // Logged first, because showing the message may itself need memory for a copy.
  dbg_printf("%s\n", text);
  if (g_line.available) skel_show_msg(text, MSG_FATAL);
}

// The share done is n * x. With n = 1, x = 0.25 and a = 200 the line says 25%, and the result is 2
// * 200 * 0.25 = 100, the scaled position of the next step.
int skel_progress_msg(const char* name, int n, float x, int a) {
  float c = static_cast<float>(n) * x;
  int percent = static_cast<int>(std::lround(c * 100.0f));
  char text[256];
  // A call with n = 0 starts a new measurement, and this branch also keeps the division by c below
  // away from zero.
  if (n <= 0 || x <= 0 || a <= 0) {
    g_line.elapsed_ms = 0;
    std::snprintf(text, sizeof text, "%s is %d%% complete.", name, percent);
  } else {
    g_line.elapsed_ms += g_line.clock ? g_line.clock() : tm_stopwatch_ms(&g_line.watch_s, &g_line.watch_ms);
    // Assumes the rest runs at the pace so far: 60 seconds spent on 25% gives 0.75 * 60 / 0.25 =
    // 180 seconds, shown as "3 minutes".
    long s = std::lround((1.0 - c) * static_cast<double>(g_line.elapsed_ms) * 0.001 / c);
    long hours = 0, minutes = 0;
    if (s > 1) {
      // 3725 seconds become 1 hour, 2 minutes and 5 seconds.
      hours = s / 3600;
      if (hours) s %= 3600;
      minutes = s / 60;
      if (minutes) s %= 60;
    } else {
      // An estimate of one second or less, even at 100%, is shown as "1 second".
      s = 1;
    }
    int len = std::snprintf(text, sizeof text, "%s is %d%% complete.  Done in", name, percent);
    auto part = [&](long value, const char* unit) {
      // Zero parts are left out. The length test is needed because snprintf returns the length it
      // wanted, which can exceed the buffer.
      if (value && len < static_cast<int>(sizeof text))
        len += std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), " %ld %s%s",
                             value, unit, value == 1 ? "" : "s");
    };
    part(hours, "hour");
    part(minutes, "minute");
    part(s, "second");
    if (len < static_cast<int>(sizeof text) - 1) std::strcat(text, ".");
  }
  skel_msg(text);
  // Each call adds only the time since the previous one to elapsed_ms, so the stopwatch starts
  // afresh here.
  tm_stopwatch_start(&g_line.watch_s, &g_line.watch_ms);
  return static_cast<int>(static_cast<float>(n + 1) * static_cast<float>(a) * x);
}

// The function must return the milliseconds since its last call, not a running total, because the
// results are summed. Null brings back the built-in stopwatch.
void skel_progress_set_clock(long (*elapsed_ms)()) { g_line.clock = elapsed_ms; }

int skel_progress_msg_poll(const char* name, int n, float x, int a) {
  int next = skel_progress_msg(name, n, x, a);
  app_commands().mPollEvents(10);
  return next;
}
