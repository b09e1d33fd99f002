/*
 * Takes window events in bounded batches and holds small helpers for waiting, blob copies,
 * shutdown and a few commands. skel_poll_events draws on skel_next_event and latches a quit, which
 * skel_wait_seconds sees as -2 and ends early. Two file-level values carry the state: the latch,
 * which stays until skel_poll_reset, and the poll value, which skel_poll_value returns while a
 * batch runs.
 */
#include "window/event_polling.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/small_memory.h"
#include "platform/backend.h"
#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "window/command_services.h"
#include "window/event_pump.h"
#include "window/event_routing.h"
#include "window/gfxwin.h"
#include "window/gvrwin.h"
#include "window/message_line.h"
#include "window/native_windows.h"
#include "window/program_window.h"
#include "window/shell_services.h"
#include "window/skmenu/skmenu.h"

namespace {

int g_poll_value = 0;
bool g_quitting = false;

// With no configured directory the bare name is returned, so the file lands in the working
// directory.
std::string tmp_path_file(const char* name) {
  std::string dir = app_shell().mConfigString("tmp path");
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

// Writes one line per function-table code chosen by with_menu; the alert
// names the file either way.
int write_code_listing(const char* name, bool with_menu, const char* done) {
  std::string path = tmp_path_file(name);
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    app_commands().mAlert(ALERT_MESSAGE, "Can't write file.", path.c_str(), nullptr);
    return -1;
  }
  for (int32_t code = 0; code < 0x100000; ++code) {
    if (fun_table_index(code) < 0) continue;
    const char* label = skmenu_item_text(static_cast<uint32_t>(code), nullptr);
    if (with_menu && label) std::fprintf(f, "Menu Text:%s\tFun Code:\t%d\n", label, code);
    if (!with_menu && !label) std::fprintf(f, "%d\n", code);
  }
  // Buffered text may reach the disk only at fclose, so its result decides whether the listing
  // counts as written.
  bool ok = std::fclose(f) == 0;
  app_commands().mAlert(ALERT_MESSAGE, ok ? done : "Can't write file.", path.c_str(), nullptr);
  return ok ? 0 : -1;
}

}  // namespace

int skel_poll_events(int count, int value) {
  if (g_quitting || gfx_quit_state() == -2) {
    g_quitting = true;
    return -2;
  }
  // The value is put back after the batch, so a batch started from inside an event handler leaves
  // the outer one's value as it was.
  int saved = g_poll_value;
  g_poll_value = value;
  int result = -1;
  for (int i = 0; i < count; ++i) {
    PanelEvent e{};
    result = skel_next_event(nullptr, &e, 1);
    if (result == -2) g_quitting = true;
    // Both codes end the batch early: with count 10 and a -1 from the third call, -1 is returned
    // after two events. A count of 0 or less also gives -1.
    if (result == -1 || result == -2) break;
  }
  g_poll_value = saved;
  return result;
}

int skel_poll_value() { return g_poll_value; }
// Clears only the latch; while gfx_quit_state() is still -2 the next poll sets it again.
void skel_poll_reset() { g_quitting = false; }

void skel_wait_seconds(int seconds, bool keep_alive) {
  if (seconds <= 0) return;
  uint64_t until = plat::backend().now() + static_cast<uint64_t>(seconds) * 1000;
  if (!keep_alive) {
    plat::sleepFor(static_cast<uint32_t>(seconds) * 1000);
    return;
  }
  // The clock is the backend's, so that a virtual clock passes too.
  while (plat::backend().now() < until) {
    if (skel_poll_events(10, 0) == -2) return;
    plat::sleepFor(10);
  }
}

void skel_usleep(long microseconds) {
  // Only whole milliseconds are slept: 2500 gives 2 ms, and anything under 1000 returns at once.
  if (microseconds >= 1000) plat::sleepFor(static_cast<uint32_t>(microseconds / 1000));
}

// The milliseconds sit above 15 random bits, so two ids from the same millisecond differ only by
// chance.
uint64_t skel_unique_id() {
  return (tm_now_ms() << 15) | (static_cast<uint64_t>(std::rand()) & 0x7FFF);
}

// Gives the holder its own copy of the bytes, reusing its block through sm_realloc. A null or
// empty source frees the block, so length is 0 whenever block is null.
void fun_copy_blob(FunBlob* holder, const FunByteBlock* source) {
  if (!holder) return;
  if (source && source->count > 0 && source->bytes) {
    holder->block = static_cast<uint8_t*>(
        sm_realloc(holder->block, static_cast<size_t>(source->count), dbg_default_tag));
    std::memcpy(holder->block, source->bytes, static_cast<size_t>(source->count));
    holder->length = source->count;
    return;
  }
  if (holder->block) sm_free(holder->block, dbg_default_tag);
  holder->block = nullptr;
  holder->length = 0;
}

void skel_shutdown() {
  fun_free_hooks();
  skel_clear_msg();
  skel_close_windows();
}

int skel_cmd_unknown_codes(CommandRecord*) {
  return write_code_listing("funtbl.unk", false, "Unknowns printed.");
}

int skel_cmd_function_table(CommandRecord*) {
  return write_code_listing("funtbl.txt", true, "Fun table printed.");
}

int skel_cmd_close_window(CommandRecord* r) {
  if (!r || !r->window) return -1;
  skel_send_event(r->window, nullptr, nullptr, 28, nullptr, 7);
  return 0;
}

int skel_cmd_close_top_level(CommandRecord* r) {
  Gvrwin* w = skel_active_window();
  if (!w && r) w = r->window;
  if (!w || !w->win || !w->win->handle) return -1;
  plat::Msg m;
  m.id = plat::MsgId::Close;
  plat::post(plat::topLevelWindow(w->win->handle), m);
  return 0;
}
