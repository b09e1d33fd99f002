#include "window/commands/command_trace.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/small_memory.h"
#include "platform/stdio_file.h"
#include "window/commands/command_table.h"
#include "window/commands/replaced_file.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/windows/window_group.h"

namespace {

// The trace of this run: whether it is written, whether the first command
// is still to replace the earlier run's trace, the file kept open between a
// command's lines, and the commands counted.
struct TraceState {
  bool tracing = true;
  bool first_use = true;
  plat::StdioFile file;
  int count = 0;
};
TraceState g_trace;

std::string trace_path() { return skel_config_path("tmp path", "audit.lrs"); }

void write_note(std::FILE* f, const char* when, const CommandRecord* r) {
  char note[FUN_NAME_SIZE + 64];
  const char* text = fun_menu_text(r->code);
  if (text)
    std::snprintf(note, sizeof note, "%s %s (%d)", when, text, r->code);
  else
    std::snprintf(note, sizeof note, "%s unknown (%d)", when, r->code);
  sm_dump_summary(f, note);
}

void write_before(std::FILE* f, const CommandRecord* r) {
  ++g_trace.count;
  const char* text = fun_menu_text(r->code);
  if (text) {
    std::fprintf(f, "\n>>Command #%d: %s\n", g_trace.count, text);
  } else {
    char unknown[32];
    std::snprintf(unknown, sizeof unknown, "unknown code %d", r->code);
    std::fprintf(f, "\nCommand #%d: %s\n", g_trace.count, unknown);
  }
  write_note(f, "Before", r);
}

}  // namespace

void fun_trace_before(const CommandRecord* r) {
  if (!r || !g_trace.tracing) return;
  std::string path = trace_path();
  if (g_trace.first_use) {
    g_trace.tracing = gvr_config_flag("command audit");
    if (!g_trace.tracing) return;
    // The first command of a run replaces the earlier trace: its lines go
    // into a temporary that takes the trace's place once they are on disk,
    // so a failed write leaves the earlier trace whole (and the next command
    // tries again, rather than adding to the earlier run's trace). The file
    // is then kept open for appending, as the trace of a crash is the one
    // wanted.
    ReplacedFile first(path);
    if (!first) return;
    write_before(first.get(), r);
    if (first.commit() != 0) {
      --g_trace.count;
      return;
    }
    g_trace.first_use = false;
    g_trace.file = plat::openStdio(path, "a");
    return;
  }
  if (!g_trace.file) g_trace.file = plat::openStdio(path, "a");
  if (!g_trace.file) return;
  write_before(g_trace.file.get(), r);
  std::fflush(g_trace.file.get());
}

void fun_trace_after(const CommandRecord* r) {
  if (!r || !g_trace.tracing || !g_trace.file) return;
  write_note(g_trace.file.get(), "After", r);
  g_trace.file.reset();
}

void fun_trace_reset() { g_trace = TraceState{}; }
