#include "window/commands/command_trace.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/small_memory.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/windows/window_group.h"

namespace {

bool g_tracing = true;
bool g_first_use = true;
FILE* g_file = nullptr;
int g_count = 0;

std::string trace_path() {
  std::string dir = app_shell().mConfigString("tmp path");
  if (dir.empty()) dir = ".";
  return path_join(dir, "audit.lrs");
}

void write_note(const char* when, const CommandRecord* r) {
  char note[FUN_NAME_SIZE + 64];
  const char* text = fun_menu_text(r->code);
  if (text)
    std::snprintf(note, sizeof note, "%s %s (%d)", when, text, r->code);
  else
    std::snprintf(note, sizeof note, "%s unknown (%d)", when, r->code);
  sm_dump_summary(g_file, note);
}

void write_before(const CommandRecord* r) {
  ++g_count;
  const char* text = fun_menu_text(r->code);
  if (text) {
    std::fprintf(g_file, "\n>>Command #%d: %s\n", g_count, text);
  } else {
    char unknown[32];
    std::snprintf(unknown, sizeof unknown, "unknown code %d", r->code);
    std::fprintf(g_file, "\nCommand #%d: %s\n", g_count, unknown);
  }
  write_note("Before", r);
}

}  // namespace

void fun_trace_before(const CommandRecord* r) {
  if (!r || !g_tracing) return;
  std::string path = trace_path();
  if (g_first_use) {
    g_tracing = gvr_config_flag("command audit");
    if (!g_tracing) return;
    // The first command of a run replaces the earlier trace: its lines go
    // into a temporary that takes the trace's place once they are on disk,
    // so a failed write leaves the earlier trace whole (and the next command
    // tries again, rather than adding to the earlier run's trace). The file
    // is then kept open for appending, as the trace of a crash is the one
    // wanted.
    file_replace_state state;
    g_file = file_replace_open(&state, path.c_str());
    if (!g_file) return;
    write_before(r);
    g_file = nullptr;
    if (file_replace_commit(&state) != 0) {
      --g_count;
      return;
    }
    g_first_use = false;
    g_file = std::fopen(path.c_str(), "a");
    return;
  }
  if (!g_file) g_file = std::fopen(path.c_str(), "a");
  if (!g_file) return;
  write_before(r);
  std::fflush(g_file);
}

void fun_trace_after(const CommandRecord* r) {
  if (!r || !g_tracing || !g_file) return;
  write_note("After", r);
  std::fclose(g_file);
  g_file = nullptr;
}

void fun_trace_reset() {
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
  g_tracing = true;
  g_first_use = true;
  g_count = 0;
}
