// Keeping the windows alive during long work: polls of the event loop, the
// waits built on them, a unique identifier, counted byte blocks, the
// application's shutdown and the window layer's developer commands.
#pragma once
#include <cstdint>

#include "window/commands/command_table.h"

// -2 once the application is quitting, else the result of the last event
// step (-1 when no event was waiting). value is readable through
// skel_poll_value while the poll runs.
int skel_poll_events(int count, int value);
int skel_poll_value();
// Back to a new run in the same process: no poll value, no remembered quit.
void skel_poll_reset();
void skel_wait_seconds(int seconds, bool keep_alive);
void skel_usleep(long microseconds);
uint64_t skel_unique_id();

struct FunBlob {
  int32_t length;
  uint8_t* block;
};
void fun_copy_blob(FunBlob* holder, const FunByteBlock* source);

void skel_shutdown();

// The filter text of the file dialogs: for each row its description (at
// most 127 characters), a null, its patterns ("*<extension>" of each pair,
// joined by ";"; "*.*" when the first pair has item type 0), a null; one more
// null ends the text. Allocated in the small memory area; null for no table.
struct DlgFilterPair {
  int32_t type, subtype;
};
struct DlgFilterRow {
  const char* description;
  const DlgFilterPair* pairs;
  int32_t count;
};
char* dlg_filter_text(const DlgFilterRow* rows, int count, size_t* length = nullptr);

// The developer commands: 117 and 143 write the function-table listings in
// the "tmp path" directory; 127 asks the command's window to close; 134
// closes the top-level window of the current window.
int skel_cmd_unknown_codes(CommandRecord* record);
int skel_cmd_function_table(CommandRecord* record);
int skel_cmd_close_window(CommandRecord* record);
int skel_cmd_close_top_level(CommandRecord* record);
// 128: the graphics self test: a round trip through Base64, the "VGI Test"
// window of test shapes and fonts (a close request deletes it), and 200
// windows made and deleted under a progress indicator.
int skel_cmd_graphics_test(CommandRecord* record);
// The font numbers of the self test's sample lines, four to a line.
extern const int kVgiTestFonts[12];
