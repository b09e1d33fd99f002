/*
 * Lets long work keep the windows alive by taking event steps from within its own loop, and builds
 * a timed wait on those polls. A poll that meets the quit result records it in shared state, and
 * later polls return -2 at once until the state is reset. Beside the polling stand small helpers
 * for pauses, identifiers, byte blocks and file-dialog filters, the ordered release of the window
 * layer at exit, and developer commands that list function codes, close windows or exercise the
 * graphics calls.
 */
#include "window/windows/event_polling.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/small_memory.h"
#include "foundation/string_utils.h"
#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/stdio_file.h"
#include "platform/window.h"
#include "window/commands/message_line.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_display.h"
#include "window/printing/printing.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"
#include "window/services/viewing_services.h"
#include "window/skmenu/menu_panels.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/module_state.h"
#include "window/windows/event_pump.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/program_window.h"

namespace {

// The polls' state: the value of the poll running and whether the program
// is quitting.
struct PollState {
  int poll_value = 0;
  // Stays set once a poll has seen -2, even if the pump's own quit state is changed afterwards;
  // skel_poll_reset clears it.
  bool quitting = false;
};
PollState g_poll;

// A directory "/tmp" and the name "funtbl.txt" give "/tmp/funtbl.txt". With no directory
// configured the name stands alone, relative to the current directory.
std::string tmp_path_file(const char* name) {
  std::string dir = app_shell().mConfigString("tmp path");
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

// Writes one line per function-table code chosen by with_menu; the alert
// names the file either way.
int write_code_listing(const char* name, bool with_menu, const char* done) {
  std::string path = tmp_path_file(name);
  plat::StdioFile f = plat::openStdio(path, "w");
  if (!f) {
    app_commands().mAlert(ALERT_MESSAGE, "Can't write file.", path.c_str(), nullptr);
    return -1;
  }
  // Walks the number range rather than the table, so the lines come out in ascending order of
  // code.
  for (int32_t code = 0; code < 0x100000; ++code) {
    if (fun_table_index(code) < 0) continue;
    const char* label = skmenu_item_text(static_cast<uint32_t>(code), nullptr);
    // A code with a menu label goes to one listing and a code without to the other, so the two
    // never overlap.
    if (with_menu && label) std::fprintf(f.get(), "Menu Text:%s\tFun Code:\t%d\n", label, code);
    if (!with_menu && !label) std::fprintf(f.get(), "%d\n", code);
  }
  // Output is buffered, so a full disk may show only at the close; its result decides which
  // message appears.
  bool ok = plat::closeStdio(f);
  app_commands().mAlert(ALERT_MESSAGE, ok ? done : "Can't write file.", path.c_str(), nullptr);
  return ok ? 0 : -1;
}

}  // namespace

int skel_poll_events(int count, int value) {
  if (g_poll.quitting || gfx_quit_state() == -2) {
    g_poll.quitting = true;
    return -2;
  }
  // A handler run by a step may poll again with a value of its own. If the outer poll has 5 and
  // the inner one 7, skel_poll_value gives 5 again once the inner poll returns.
  int saved = g_poll.poll_value;
  g_poll.poll_value = value;
  int result = -1;
  // The result is that of the last step, not a count: with a count of 10 and three events waiting,
  // the fourth step finds none and the poll returns -1. A count of 0 or less takes no step and
  // also returns -1.
  for (int i = 0; i < count; ++i) {
    PanelEvent e{};
    result = skel_next_event(nullptr, &e, 1);
    if (result == -2) g_poll.quitting = true;
    if (result == -1 || result == -2) break;
  }
  g_poll.poll_value = saved;
  return result;
}

int skel_poll_value() { return g_poll.poll_value; }
void skel_poll_reset() { reset_module_state(g_poll); }

void skel_wait_seconds(int seconds, bool keep_alive) {
  if (seconds <= 0) return;
  uint64_t until = plat::tickCount() + static_cast<uint64_t>(seconds) * 1000;
  // Without keep_alive the thread sleeps through the whole time and no events are handled.
  if (!keep_alive) {
    plat::sleepFor(static_cast<uint32_t>(seconds) * 1000);
    return;
  }
  // The clock is the backend's, so that a virtual clock passes too.
  while (plat::tickCount() < until) {
    // At most ten steps a round, so a steady stream of events cannot put off the look at the
    // clock. Quitting ends the wait early.
    if (skel_poll_events(10, 0) == -2) return;
    plat::sleepFor(10);
  }
}

// Only whole milliseconds count in the longer branch: 2500 sleeps for 2 ms, while 400 goes to
// pauseFor as it is. Zero or less returns at once.
void skel_usleep(long microseconds) {
  constexpr long kUsPerMs = 1000;
  // A shorter one still gives the processor away on a real clock: a loop
  // that polls a device with it does not spin.
  if (microseconds >= kUsPerMs)
    plat::sleepFor(static_cast<uint32_t>(microseconds / kUsPerMs));
  else if (microseconds > 0)
    plat::pauseFor(static_cast<uint32_t>(microseconds));
}

uint64_t skel_unique_id() {
  // The time fills the upper bits and a random number the lower 15: millisecond 1000 with random
  // part 5 gives 1000 * 32768 + 5 = 32768005. Within one millisecond only the random part tells
  // two identifiers apart.
  return (tm_now_ms() << 15) | (static_cast<uint64_t>(std::rand()) & 0x7FFF);
}

// The holder must start with a null block or one from the small memory area, since it is resized
// in place or freed here. The source bytes must not lie in the holder's own block, which the
// resize may move. An empty or null source clears the holder.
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
  StartupServices& others = app_startup();
  others.mCloseGuides();
  skmenu_close_all_panels();
  others.mCloseAllPanels();
  others.mReleaseHelpEngine();
  others.mFreeSmoothingBuffers();
  others.mFreePreferenceBuffer();
  vgi_free_gamma_table();
  vgi_free_mask_cache();
  dsp_free_dib_palette();
  fun_free_hooks();
  others.mFreeWorksetImageCache();
  skel_clear_msg();
  skel_close_windows();
  others.mFreeStrings();
}

int skel_cmd_unknown_codes(CommandRecord*) {
  return write_code_listing("funtbl.unk", false, "Unknowns printed.");
}

int skel_cmd_function_table(CommandRecord*) {
  return write_code_listing("funtbl.txt", true, "Fun table printed.");
}

// Only asks: nothing here deletes the window, so it may still exist on return.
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
  // Posted rather than handled on the spot, so the command returns before the close is acted on.
  plat::post(plat::topLevelWindow(w->win->handle), m);
  return 0;
}

namespace {

constexpr size_t kPatternRoom = 1024;

// Appends bytes to the growing filter text.
void filter_append(char** buffer, size_t* capacity, size_t* used, const char* bytes, size_t n) {
  if (*used + n > *capacity) {
    // Growing by half again plus 512 keeps reallocations rare: a first piece of 5 bytes makes a
    // buffer of 517.
    size_t grown = *capacity + *capacity / 2 + n + 512;
    *buffer = static_cast<char*>(sm_realloc(*buffer, grown, "dlg_filter_text"));
    *capacity = grown;
  }
  std::memcpy(*buffer + *used, bytes, n);
  *used += n;
}

}  // namespace

// One row "Text" without pairs takes 5 bytes for the description, 4 for "*.*" and 1 for the end,
// so length is 10. The caller owns the text and frees it with sm_free.
char* dlg_filter_text(const DlgFilterRow* rows, int count, size_t* length) {
  if (!rows) return nullptr;
  char* buffer = nullptr;
  size_t capacity = 0, used = 0;
  for (int i = 0; i < count; ++i) {
    const DlgFilterRow& row = rows[i];
    std::string description = row.description ? row.description : "";
    if (description.size() > 127) description.resize(127);
    filter_append(&buffer, &capacity, &used, description.c_str(), description.size() + 1);
    std::string patterns;
    if (row.count <= 0 || !row.pairs || row.pairs[0].type == 0) {
      patterns = "*.*";
    } else {
      for (int j = 0; j < row.count && row.pairs; ++j) {
        const char* ext = app_commands().mFileExtension(row.pairs[j].type, row.pairs[j].subtype);
        std::string next = std::string(patterns.empty() ? "" : ";") + "*" + (ext ? ext : "");
        // Patterns are dropped whole, never cut. With 1015 characters so far a 6-character
        // addition just fits, as 1015 + 6 + 3 is 1024; one character more ends the row's list.
        if (patterns.size() + next.size() + 3 > kPatternRoom) break;
        patterns += next;
      }
    }
    filter_append(&buffer, &capacity, &used, patterns.c_str(), patterns.size() + 1);
  }
  filter_append(&buffer, &capacity, &used, "", 1);
  if (length) *length = used;
  return buffer;
}

const int kVgiTestFonts[12] = {1, 2, 5, 8, 9, 10, 12, 20, 21, 25, 27, 30};

namespace {

constexpr int kFixedWhite = 202, kFixedBlack = 201, kFixedRed = 205, kFixedGreen = 206,
              kFixedBlue = 207;

// Short lines at the four corners of a cell, two at each.
void draw_brackets(vgc* g, int x0, int y0, int x1, int y1) {
  const int n = 3;
  vgi_line(g, x0 - 2, y0 - 2, x0 - 2 + n, y0 - 2);
  vgi_line(g, x0 - 2, y0 - 2, x0 - 2, y0 - 2 + n);
  vgi_line(g, x1 + 2, y0 - 2, x1 + 2 - n, y0 - 2);
  vgi_line(g, x1 + 2, y0 - 2, x1 + 2, y0 - 2 + n);
  vgi_line(g, x0 - 2, y1 + 2, x0 - 2 + n, y1 + 2);
  vgi_line(g, x0 - 2, y1 + 2, x0 - 2, y1 + 2 - n);
  vgi_line(g, x1 + 2, y1 + 2, x1 + 2 - n, y1 + 2);
  vgi_line(g, x1 + 2, y1 + 2, x1 + 2, y1 + 2 - n);
}

void draw_vgi_test(vgc* g) {
  int w = g->window ? g->window->width : g->pixel_width;
  int h = g->window ? g->window->height : g->pixel_height;
  vgi_set_color(g, kFixedWhite);
  vgi_fill_rect(g, 0, 0, w, h);
  int baseline = 36, size = 1, last = baseline;
  // Baselines run from 36 to 276 in steps of 30, giving nine rows with cells of size 1 to 9. The
  // sample text then starts at 276 + 20 = 296.
  for (; baseline <= 305; baseline += 30, ++size) {
    last = baseline;
    const int cells[4] = {16, 66, 116, 166};
    for (int c = 0; c < 4; ++c) {
      int x0 = cells[c], y0 = baseline, x1 = x0 + size, y1 = y0 + size;
      vgi_set_color(g, kFixedRed);
      draw_brackets(g, x0, y0, x1, y1);
      vgi_set_color(g, kFixedGreen);
      // Halving size 1 would give radius 0, so the smallest circle is held at 1.
      int r = std::max(1, size / 2);
      switch (c) {
        case 0: vgi_rect(g, x0, y0, x1, y1); break;
        case 1: vgi_fill_rect(g, x0, y0, x1, y1); break;
        case 2: vgi_circle(g, x0 + r, y0 + r, r); break;
        default: vgi_fill_circle(g, x0 + r, y0 + r, r); break;
      }
    }
  }
  static const char kSample[] = "AaBbGgHhIiJj";
  int y = last + 20;
  for (int line = 0; line < 3; ++line, y += 30) {
    for (int i = 0; kSample[i]; ++i) {
      vgi_select_font(g, kVgiTestFonts[line * 4 + i % 4], 0);
      char ch[2] = {kSample[i], 0};
      int x = 16 + 40 * i;
      int cell_h = 0, cell_w = 0;
      vgi_char_size(g, &cell_h, &cell_w);
      vgi_set_color(g, kFixedBlue);
      vgi_rect(g, x, y, x + cell_w, y + cell_h);
      vgi_set_color(g, kFixedBlack);
      vgi_text(g, x, y, ch);
    }
  }
}

int vgi_test_draw(PanelEvent* e, HandlerEntry*) {
  vgc* g = e->gc ? e->gc : (e->window ? e->window->gc : nullptr);
  if (!g) return HANDLER_GO_ON;
  // The view is reset before the drawing below, which a resize also triggers, so the shapes are
  // drawn in the new view.
  if (e->type == PE_RESIZE) vgi_reset_view(g);
  if (e->type == PE_REDRAW || e->type == PE_EXPOSE || e->type == PE_RESIZE) draw_vgi_test(g);
  return HANDLER_GO_ON;
}

int vgi_test_events(PanelEvent* e, HandlerEntry*) {
  if (e->type != PE_CLOSE || !e->window) return HANDLER_GO_ON;
  delete e->window;
  // The window is gone by now, so the event must not travel on to another handler.
  return HANDLER_STOP;
}

}  // namespace

int skel_cmd_graphics_test(CommandRecord*) {
  CommandServices& services = app_commands();
  const char* samples[] = {"a", "abcd",
                           "The quick brown fox jumps over the lazy dog, twice: 0123456789 - done!"};
  for (const char* text : samples) {
    std::string encoded;
    base64_encode(&encoded, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
    unsigned char* decoded = nullptr;
    std::size_t length = 0;
    base64_decode(encoded, &decoded, &length);
    if (!decoded || std::memcmp(decoded, text, std::min(length, std::strlen(text))) != 0)
      services.mAlert(ALERT_ALERT, "encode/decode mismatch.", nullptr, nullptr);
    delete[] decoded;
  }

  Imgbox box{{50, 50}, {450, 450}};
  // Not deleted here: the window outlives the command, and vgi_test_events deletes it on PE_CLOSE.
  Gvrwin* test = new Gvrwin("VGI Test", &box, 1, 4);
  test->mAddDrawHandler(vgi_test_draw, nullptr, 0);
  test->mPushEventHandler(vgi_test_events, nullptr, 0);
  skel_redraw_all(test);

  services.mProgressOpen("Window creation test");
  // Each window is deleted before the next is made, so this tests repeated creation and release,
  // not many windows at once.
  for (int i = 0; i < 200; ++i) {
    services.mProgressCount(i, 200);
    char title[32];
    std::snprintf(title, sizeof title, "vgi test %d", i);
    Imgbox small{{200, 200}, {300, 300}};
    Gvrwin* w = new Gvrwin(title, &small, 8, 5);
    dbg_printf("vgi test %d  vgc %08x\n", i,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(w->gc)));
    delete w;
  }
  services.mProgressClose();
  return 0;
}
