/*
 * Connects the two memory managers to the user interface. The set-up calls hand the managers
 * callbacks, which turn their texts into messages, a busy cursor or alerts, and on failure write a
 * report and end the program. A hook after commands warns when the small area can no longer grow.
 * The developer commands read the same statistics and dumps, and share with the hook one static
 * state, which memmon_reset puts back.
 */
#include "shell/memory_setup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"
#include "platform/stdio_file.h"
#include "platform/debug_output.h"
#include "shell/install_paths.h"
#include "shell/memory_monitors.h"
#include "shell/questions.h"
#include "shell/preferences.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/startup/module_state.h"
#include "window/startup/startup.h"

namespace {

// The run's monitor state: whether the nearly-full warning was shown, the
// number of the next small-area dump and the breakpoint tag.
struct MemmonState {
  bool warned = false;
  int dump_counter = 0;
  std::string breakpoint;
};
MemmonState g_memmon;

constexpr int32_t kCmdDumpQvm = 109;
constexpr int32_t kCmdSetBreakpoint = 110;
constexpr int32_t kCmdClearBreakpoint = 111;
// 30 characters and the terminating null.
constexpr int kBreakpointSize = 31;
constexpr int32_t kCmdDumpSmall = 112;
constexpr int32_t kCmdExhaustSmall = 141;
constexpr std::size_t kStatsSize = 8096;
// Even and odd rounds make 2048 blocks each, so the total is at most 2048 * 8000 + 2048 * 2000 =
// 20,480,000 bytes.
constexpr int kExhaustBlocks = 4096;
constexpr std::size_t kExhaustEven = 8000, kExhaustOdd = 2000;

constexpr const char* kSmallError = "Error initializing the small memory allocator.";

std::string tmp_folder() {
  const char* tmp = user_preferences().paths.tmp_path;
  return tmp && !str_blank(tmp) ? tmp : "";
}

void warn_out_of_memory(const char* text) { skel_out_of_memory(text ? text : ""); }

// The buffer starts zeroed, so the result is an empty string if nothing is written to it.
std::string stats_text() {
  std::vector<char> buffer(kStatsSize, '\0');
  qvm_stats_text(buffer.data(), buffer.size());
  return buffer.data();
}

}  // namespace

std::string memmon_report_path(const char* name) { return path_join(tmp_folder(), name); }

const char* memmon_setup_small(std::size_t initial_size, std::size_t growth_step) {
  // The third argument, the reserve, follows the size passed in: 3,000,000 gives 30,000,000. It
  // equals MEMMON_SMALL_RESERVE only for the standard first size.
  if (sm_setup(initial_size, growth_step, initial_size * 10, &warn_out_of_memory, &memmon_small_failure) != 0)
    return kSmallError;
  return nullptr;
}

const char* memmon_setup_large(std::size_t size, const char* directory) {
  // The string from tmp_folder lives until the end of this statement, so its pointer is valid only
  // during the call. An empty directory is passed on as it is; only null selects the preference.
  return qvm_setup(size, directory ? directory : tmp_folder().c_str(), &memmon_large_message, &memmon_large_warning,
                   &memmon_large_failure, &memmon_large_status);
}

// An area not yet set up counts as able to grow, so the answer is -1 only after the set-up.
int memmon_small_can_grow() { return !sm_is_setup() || sm_can_grow() ? 0 : -1; }

void memmon_install_warning() { fun_add_hook(&memmon_nearly_full, nullptr, FUN_HOOK_AFTER, "memmon_nearly_full"); }

void memmon_large_message(const char* text, const char*, const char*) {
  if (!text || !*text) return;
  skel_msg(text);
}

void memmon_large_warning(const char* text, const char*, const char*) {
  if (!text || !*text) return;
  skel_out_of_memory(text);
}

// A text pushes a message and a busy cursor; a null or empty text pops both. Calls must therefore
// come in pairs, or the message and cursor stacks get out of step. "Reading" with names "a" and
// "b" shows "Reading(a,b)", with only the second "Reading(b)".
void memmon_large_status(const char* text, const char* name, const char* auxname) {
  if (!text || !*text) {
    skel_pop_msg();
    vgi_pop_cursor();
    return;
  }
  std::string line = text;
  bool has_name = name && *name, has_aux = auxname && *auxname;
  if (has_name || has_aux) {
    line += "(";
    if (has_name) line += name;
    if (has_name && has_aux) line += ",";
    if (has_aux) line += auxname;
    line += ")";
  }
  skel_push_msg(line.c_str(), MSG_INFO);
  vgi_busy_cursor();
}

// Runs in a fixed order: alert and log first, so the cause is known even if the report cannot be
// written, then the report, the shutdown and the exit. It must not return, as its declaration
// promises.
void memmon_large_failure(const char* text, const char* name, const char* auxname) {
  std::string detail = std::string(text ? text : "") + " (" + (name ? name : "") + "," + (auxname ? auxname : "") + ")";
  // A long product name is cut to fit the 128 bytes.
  char message[128];
  std::snprintf(message, sizeof message, "%s cannot continue.\n", prefs_short_name().c_str());
  app_commands().mAlert(ALERT_ERROR, message, detail.c_str(), nullptr);
  dbg_printf_logging("%s", message);
  dbg_printf_logging("%s\n", detail.c_str());
  std::string path = memmon_report_path("qvm.log");
  bool written = false;
  if (plat::StdioFile f = plat::openStdio(path, "w")) {
    std::fprintf(f.get(), "\nFailure report for Large Memory Manager\n\n%s\n", text ? text : "");
    // Statistics and dump read the manager's own data, so they must come before qvm_shutdown.
    std::fputs(stats_text().c_str(), f.get());
    qvm_dump(f.get(), nullptr, nullptr);
    // The file counts as written only when closing succeeds too, since buffered output may fail as
    // late as that; otherwise the path is not announced.
    written = plat::closeStdio(f);
  }
  if (written) {
    app_commands().mAlert(ALERT_INFO, "qvm.log written to", path.c_str(), nullptr);
    dbg_printf_logging("qvm.log written to %s\n", path.c_str());
  }
  qvm_shutdown();
  // The data are lost: the end must not look like a normal one.
  skel_exit(MEMMON_EXIT_FAILURE);
}

// The report is on disk before the box appears, provided the file could be opened; if not, the box
// and the exit still follow.
void memmon_small_failure(const char* text) {
  dbg_printf_logging("%s\n", text ? text : "");
  std::string path = memmon_report_path("sbm.log");
  if (plat::StdioFile f = plat::openStdio(path, "w")) {
    std::fprintf(f.get(), "\nFailure report for Small Memory Manager\n\n%s\n", text ? text : "");
    sm_dump(f.get());
  }
  plat::errorBox(app_commands().mProductName(), text ? text : "");
  skel_exit(MEMMON_EXIT_FAILURE);
}

// Warns once per run: after the first warning the flag stays set until memmon_reset.
int memmon_nearly_full(CommandRecord*, void*) {
  if (g_memmon.warned || !sm_is_setup() || sm_can_grow()) return 0;
  // Set before the alert, so that a call arriving while the alert is up does not open a second
  // one.
  g_memmon.warned = true;
  app_commands().mAlert(ALERT_ALERT, "Memory is nearly full!", "Please save all files and restart the program.",
                        nullptr);
  return 0;
}

// The statistics are taken once, so alert and file show the same figures. The files have the names
// of the failure reports and replace earlier ones; a file that cannot be opened is skipped.
int memmon_dump_status(CommandRecord*) {
  std::string stats = stats_text();
  app_commands().mAlert(ALERT_INFO, stats.c_str(), nullptr, nullptr);
  if (plat::StdioFile f = plat::openStdio(memmon_report_path("qvm.log"), "w")) {
    std::fprintf(f.get(), "\nStatus report for Large Memory Manager\n\n%s\n\n", stats.c_str());
    qvm_dump(f.get(), nullptr, nullptr);
  }
  if (plat::StdioFile f = plat::openStdio(memmon_report_path("sbm.log"), "w")) {
    std::fputs("\nStatus report for Small Memory Manager\n\n\n\n", f.get());
    sm_dump(f.get());
  }
  return 0;
}

// The counter gives smdump.000, smdump.001 and so on; three digits are a minimum, so 1000 gives
// smdump.1000. After a reset the numbering starts again and overwrites older dumps.
int memmon_dump_small(CommandRecord*) {
  char name[32];
  std::snprintf(name, sizeof name, "smdump.%03d", g_memmon.dump_counter++);
  std::string path = memmon_report_path(name);
  if (plat::StdioFile f = plat::openStdio(path, "w")) sm_dump(f.get());
  skel_msg(path.c_str());
  return 0;
}

int memmon_set_breakpoint(CommandRecord*) {
  char text[kBreakpointSize] = {};
  // Cancelling leaves an earlier tag in place.
  if (!shell_ask_text("Set SmallMem breakpoint.", text, sizeof text)) {
    skel_error_msg("Breakpoint cancelled.");
    return 0;
  }
  g_memmon.breakpoint = text;
  skel_msgf("Breakpoint set for %s.", text);
  return 0;
}

const std::string& memmon_breakpoint() { return g_memmon.breakpoint; }

int memmon_clear_breakpoint(CommandRecord*) {
  // The message reads the tag, so it must come before the clearing.
  skel_msgf("Breakpoint [%s] cleared.", g_memmon.breakpoint.c_str());
  g_memmon.breakpoint.clear();
  return 0;
}

// Allocates blocks of alternating size until one fails or the limit is reached, then frees them
// and reports the count and sum. The small monitor, if open, follows each step.
int memmon_exhaust_small(CommandRecord* record) {
  std::vector<void*> blocks;
  std::size_t total = 0;
  for (int i = 0; i < kExhaustBlocks; ++i) {
    std::size_t size = i % 2 == 0 ? kExhaustEven : kExhaustOdd;
    try {
      blocks.push_back(sm_alloc(size, "memmon_exhaust_small"));
    } catch (...) {
      // A failed allocation arrives as an exception and ends the loop normally; its size is not
      // added to the total.
      break;
    }
    total += size;
    memmon_redraw_small_monitor();
  }
  // Dumped while the blocks are still held, so the file shows the filled area.
  memmon_dump_small(record);
  for (void* b : blocks) sm_free(b, "memmon_exhaust_small");
  char detail[96];
  std::snprintf(detail, sizeof detail, "%d allocations, total size = %s", static_cast<int>(blocks.size()),
                fmt_byte_size(static_cast<uint32_t>(total)));
  app_commands().mAlert(ALERT_INFO, "Smallmem capacity", detail, nullptr);
  return 0;
}

// Includes the monitors' two commands, so callers need no separate call for them.
void memmon_register_commands() {
  skel_add_command_handler({kCmdDumpQvm, &memmon_dump_status, CFR_EVERYBODY});
  skel_add_command_handler({kCmdSetBreakpoint, &memmon_set_breakpoint, CFR_EVERYBODY});
  skel_add_command_handler({kCmdClearBreakpoint, &memmon_clear_breakpoint, CFR_EVERYBODY});
  skel_add_command_handler({kCmdDumpSmall, &memmon_dump_small, CFR_EVERYBODY});
  skel_add_command_handler({kCmdExhaustSmall, &memmon_exhaust_small, CFR_EVERYBODY});
  memmon_register_monitor_commands();
}

void memmon_reset() { reset_module_state(g_memmon); }
