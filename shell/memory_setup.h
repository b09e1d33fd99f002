// The program's two memory managers as the shell sets them up: the small
// memory area and the large-block manager with its scratch file in the
// temporary folder, their warnings turned into messages, their failures
// into reports ("sbm.log", "qvm.log" in the temporary folder) and an end of
// the program with a failure status; the nearly-full warning; and the
// developer commands that dump and stress them.
#pragma once
#include <cstddef>
#include <string>

struct CommandRecord;

// The small area's first size, growth step and reserve.
constexpr std::size_t MEMMON_SMALL_INITIAL = 3000000;
constexpr std::size_t MEMMON_SMALL_GROWTH = 500000;
constexpr std::size_t MEMMON_SMALL_RESERVE = 10 * MEMMON_SMALL_INITIAL;
// The large-block size a failed set-up leaves for the next start.
constexpr std::size_t MEMMON_LARGE_FALLBACK = 104857600;
// The exit status after a fatal failure of either manager.
constexpr int MEMMON_EXIT_FAILURE = 4;

// Null, or the error text.
const char* memmon_setup_small(std::size_t initial_size, std::size_t growth_step);
// The scratch file goes into directory (null: the preference "tmp path").
const char* memmon_setup_large(std::size_t size, const char* directory = nullptr);
// 0 while the area is not set up or can still grow, -1 when it cannot.
int memmon_small_can_grow();
// Registers the nearly-full warning after every command.
void memmon_install_warning();

// The managers' callbacks.
void memmon_large_message(const char* text, const char* name, const char* auxname);
void memmon_large_warning(const char* text, const char* name, const char* auxname);
void memmon_large_status(const char* text, const char* name, const char* auxname);
[[noreturn]] void memmon_large_failure(const char* text, const char* name, const char* auxname);
void memmon_small_failure(const char* text);
int memmon_nearly_full(CommandRecord* record, void* user);

// Developer commands.
int memmon_dump_status(CommandRecord* record);
int memmon_dump_small(CommandRecord* record);
// Asks for the small area's breakpoint tag (up to 30 characters).
int memmon_set_breakpoint(CommandRecord* record);
int memmon_clear_breakpoint(CommandRecord* record);
// The breakpoint tag set ("" for none).
const std::string& memmon_breakpoint();
int memmon_exhaust_small(CommandRecord* record);
// Registers the commands above with the window layer.
void memmon_register_commands();

// The report files in the temporary folder.
std::string memmon_report_path(const char* name);
// Back to a fresh run: no warning shown, dump counter at 0.
void memmon_reset();
