/*
 * Shows memory statistics in up to two text windows. A static record for each window holds its
 * title, its size and the function that makes its text; the record's address goes to the draw
 * handler, the event handler and the command hook, so one set of functions serves both. The
 * record's window pointer is the open or closed state: opening sets it, and the window's end
 * clears it together with the hook.
 */
#include "shell/memory_monitors.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "window/commands/command_table.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/graphics/fonts.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"
#include "window/services/viewing_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/panel_event.h"

namespace {

// These values index the monitors array, so they must keep the order of its initializers.
enum MemmonsKind { kMemmonsQvm = 0, kMemmonsSmall = 1 };

// Handlers and hook hold the address of this record, so it must not move while its window is open.
struct MemmonsMonitor {
  Gvrwin* window = nullptr;
  const char* title;
  int columns, lines;
  std::vector<std::string> (*text)();
};

struct MemmonsState {
  MemmonsMonitor monitors[2] = {{nullptr, "QVM Monitor", MEMMON_QVM_COLUMNS, MEMMON_QVM_LINES, &memmon_qvm_lines},
                         {nullptr, "Smallmem Monitor", MEMMON_SMALL_COLUMNS, MEMMON_SMALL_LINES, &memmon_small_lines}};
};
MemmonsState g_monitors;

// The text is fetched afresh at each draw. With a height of 100 and lines of 16, y runs 84, 68,
// 52, 36, 20, 4; the next, -12, ends the loop, so lines that do not fit are dropped.
void memmons_draw(MemmonsMonitor& m, vgc* g) {
  if (!g || !m.window || !m.window->win) return;
  int height = m.window->win->height;
  vgi_clear(g, MEMMON_BACKGROUND_TAG);
  vgi_select_font(g, MEMMON_FONT, 0);
  vgi_set_color(g, MEMMON_TEXT_TAG);
  int line_h = 0, char_w = 0;
  vgi_char_size(g, &line_h, &char_w);
  // With a line height of 0, y would never fall and the lines would be drawn over one another.
  if (line_h <= 0) return;
  // From the top down (y counts upwards), one character in.
  int y = height - line_h;
  for (const std::string& line : m.text()) {
    if (y < 0) break;
    vgi_text(g, char_w, y, line.c_str());
    y -= line_h;
  }
}

int memmons_draw_handler(PanelEvent* e, HandlerEntry* entry) {
  auto* m = static_cast<MemmonsMonitor*>(entry->owner);
  if (e->type == PE_REDRAW || e->type == PE_EXPOSE || e->type == PE_RESIZE) {
    vgc* g = e->gc ? e->gc : (e->window ? e->window->gc : nullptr);
    if (e->type == PE_RESIZE && g) vgi_reset_view(g);
    memmons_draw(*m, g);
  }
  return HANDLER_GO_ON;
}

int memmons_command_hook(CommandRecord*, void* user) {
  auto* m = static_cast<MemmonsMonitor*>(user);
  if (m->window) skel_redraw_all(m->window);
  return 0;
}

// The window's end, whoever ends it: the hook goes and the monitor is
// forgotten.
void memmons_forget(MemmonsMonitor& m) {
  fun_remove_hook(&memmons_command_hook, &m);
  m.window = nullptr;
}

// A close request deletes the window here; a window ended elsewhere arrives as PE_REMOVED and only
// needs forgetting.
int memmons_event_handler(PanelEvent* e, HandlerEntry* entry) {
  auto* m = static_cast<MemmonsMonitor*>(entry->owner);
  if (e->type == PE_REMOVED) {
    if (m->window == e->window) memmons_forget(*m);
    return HANDLER_GO_ON;
  }
  if (e->type != PE_CLOSE || !e->window) return HANDLER_GO_ON;
  Gvrwin* w = e->window;
  // Forgotten before the delete, so that a PE_REMOVED sent during it no longer matches the record
  // and no hook is left to redraw a dead window.
  memmons_forget(*m);
  delete w;
  return HANDLER_STOP;
}

void memmons_open(MemmonsMonitor& m) {
  if (m.window) {
    gvrwin_raise(m.window);
    return;
  }
  gfxwin* root = gfx_root_window();
  int screen_w = root ? root->width : 1024, screen_h = root ? root->height : 768;
  // The size is provisional: the font can only be measured once the window has its graphics
  // context.
  Imgbox box{{0, 0}, {99, 99}};
  auto* w = new Gvrwin(m.title, &box, 0x1, 4);
  int line_h = 0, char_w = 0;
  if (w->gc) {
    vgi_select_font(w->gc, MEMMON_FONT, 0);
    vgi_char_size(w->gc, &line_h, &char_w);
  }
  int width = std::max(char_w, 1) * m.columns, height = std::max(line_h, 1) * m.lines;
  int x = (screen_w - width) / 2, y = (screen_h - height) / 2;
  // Both corners are inclusive: on a screen 1024 wide, 70 columns of 8 give width 560, x from 232
  // to 791.
  w->mSetScreenRect(Imgbox{{x, y}, {x + width - 1, y + height - 1}});
  // Must be set before the redraw below, since memmons_draw does nothing while it is null.
  m.window = w;
  w->mAddDrawHandler(&memmons_draw_handler, &m, 0);
  w->mPushEventHandler(&memmons_event_handler, &m, 0);
  fun_add_hook(&memmons_command_hook, &m, FUN_HOOK_BEFORE | FUN_HOOK_AFTER, m.title);
  skel_redraw_all(w);
}

}  // namespace

// Splits at newlines: blank lines inside the text stay, a final newline adds no extra line.
std::vector<std::string> memmon_qvm_lines() {
  std::vector<char> buffer(MEMMON_QVM_TEXT_SIZE, '\0');
  qvm_stats_text(buffer.data(), buffer.size());
  std::vector<std::string> lines;
  std::istringstream in(buffer.data());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> memmon_small_lines() {
  uint32_t v[6] = {};
  sm_stats(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  // The labels must follow the order of the sm_stats arguments. A line takes at most 16 + 1 + 11 =
  // 28 characters, within the monitor's 30 columns.
  const char* labels[6] = {"total free", "total in use", "free count", "in use count", "max free", "max in use"};
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%-16s %d", labels[i], static_cast<int>(v[i]));
    lines.push_back(line);
  }
  return lines;
}

int memmon_open_qvm_monitor(CommandRecord*) {
  memmons_open(g_monitors.monitors[kMemmonsQvm]);
  return 0;
}

int memmon_open_small_monitor(CommandRecord*) {
  memmons_open(g_monitors.monitors[kMemmonsSmall]);
  return 0;
}

Gvrwin* memmon_qvm_monitor() { return g_monitors.monitors[kMemmonsQvm].window; }
Gvrwin* memmon_small_monitor() { return g_monitors.monitors[kMemmonsSmall].window; }

void memmon_redraw_small_monitor() {
  if (Gvrwin* w = memmon_small_monitor()) skel_redraw_all(w);
}

void memmon_register_monitor_commands() {
  skel_add_command_handler({CMD_MONITOR_QVM, &memmon_open_qvm_monitor, CFR_EVERYBODY});
  skel_add_command_handler({CMD_MONITOR_SMALLMEM, &memmon_open_small_monitor, CFR_EVERYBODY});
}
