// The message line of short notices (shown by the shell's mouse-button
// window), the table of coded messages other subsystems register, and the
// texts long operations show while they run.
#pragma once
#include <cstdint>

enum : int { MSG_CLEARED = 0, MSG_INFO = 1, MSG_ERROR = 2, MSG_FATAL = 3 };

constexpr int MSG_STACK_SIZE = 20;

using skel_msg_callback = void (*)(void* user, const char* text, int kind);

// The line exists once the shell's window is up.
void skel_msg_set_available(bool on);
bool skel_msg_available();
// The text and kind the line holds now (null for none).
const char* skel_msg_text();
int skel_msg_kind();

int skel_show_msg(const char* text, int kind);
void skel_msg(const char* text);
void skel_msgf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void skel_error_msg(const char* text);
void skel_error_msgf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void skel_clear_msg();
int skel_push_msg(const char* text, int kind);
void skel_pop_msg();
void skel_msg_set_callback(skel_msg_callback callback, void* user, bool keep_own_display);
// Back to a fresh start: no text, no stack, no callback, no message codes,
// not available, the progress timed by the system clock.
void skel_msg_reset();

struct MessageCode {
  int16_t code;
  const char* format;
  const char* key;
  int8_t kind;  // 0 message, 1 information, 2 alert, 3 and 4 error
};

int skel_register_msgs(MessageCode* table, int count);
const MessageCode* lookup_msg(int code);
// The alert kind of a row kind.
int msg_alert_kind(int row_kind);
void skel_alert_msg(const char* detail, int code, ...);
void skel_alert_text(const char* text);
void skel_out_of_memory(const char* name);

// name is n x fraction per step done; returns the count at which to report
// next. The _poll form also lets waiting events through.
int skel_progress_msg(const char* name, int step, float fraction, int count);
int skel_progress_msg_poll(const char* name, int step, float fraction, int count);
// For tests: the milliseconds since the previous progress text come from
// this function instead of the stopwatch (null: the stopwatch).
void skel_progress_set_clock(long (*elapsed_ms)());
