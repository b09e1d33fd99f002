// The program's entry and exit: the screen size, one running instance, the
// graphics layer, the main window with its menus, the start-up commands, the
// event loop and the shutdown in a fixed order.
#pragma once
#include <string>
#include <vector>

struct FunctionTableEntry;

// Fixes the screen size from LRS_SCREEN_SIZE ("<width>x<height>", blanks
// allowed around either number) or the display. Returns 0.
int gfx_screen_size();
int gfx_screen_width();
int gfx_screen_height();
// True when the screen is at least 900 x 600 pixels; otherwise shows the alert
// and fails. A start on a smaller screen gives up its instance lock and
// shows the alert before it makes its main window.
bool skel_screen_size_ok();
bool skel_check_screen_size();

// 0 after a normal run and shutdown; -1 when start-up stopped early (a second
// instance handed its files over, the memory managers or the parameter files
// failed, or the window system could not start).
int skel_main(const std::vector<std::string>& files);

// The process's exit status after skel_main: 0 after a run or a hand-over
// to the running instance, SKEL_EXIT_REFUSED when the program could not
// start (the screen too small, a failed logon, the memory managers, the
// parameter files or the window system).
constexpr int SKEL_EXIT_REFUSED = 1;
int skel_exit_status();

// Ends the process at once with the code (the memory managers' fatal
// callbacks); the debug log is flushed first.
[[noreturn]] void skel_exit(int code);

// The program's lower-case short name and the institution name (the
// preference "inst name", else the default), kept from start-up on.
const char* skel_short_name();
const char* skel_institution_name();

// The program's command table: a row for every command of the menus, with
// the handlers built so far; the others refuse with a message naming them.
void skel_register_function_table();
// True when the row is that refusal: a command not part of this build, which
// its menu item shows greyed.
bool skel_command_not_built(const FunctionTableEntry* row);

// Opening a file named on the command line or by a later start: the shell
// registers the opener of its file types; without one the name is logged.
using skel_open_file_fn = void (*)(const char* path, bool at_startup);
void skel_set_file_opener(skel_open_file_fn opener);
// The opener of a batch: the files asked for together (the command line, or
// the files a later start hands over at once), opened as one, so that their
// failures are reported together. Once set it takes every file, readable or
// not, in place of the single-file opener and the layer's own alert.
using skel_open_batch_fn = void (*)(const std::vector<std::string>& paths, bool at_startup);
void skel_set_batch_opener(skel_open_batch_fn opener);
// A file that cannot be opened (missing, a folder, not readable, an empty
// name) is not handed to the opener: an alert names it, one alert for
// every such file of the call.
void skel_open_file(const char* path, bool at_startup);
void skel_open_files(const std::vector<std::string>& paths, bool at_startup);
// Every file asked for since the start, opened or not (tests and the about
// box).
const std::vector<std::string>& skel_files_asked();
// Back to the state before a run: no screen size, function table, opener or
// files asked for (the command table must no longer hold the layer's).
void skel_startup_reset();
// A name from a later start's command line as the running instance must
// see it: the running one has its own working directory.
std::string skel_handover_path(const std::string& name);

// The lock directory of the single-instance check (tests); empty: the
// user's runtime directory.
void skel_set_instance_directory(const std::string& directory);
