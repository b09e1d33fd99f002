#include "shell/mouse_bar.h"

#include <algorithm>
#include <memory>

#include "shell/mouse_buttons.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/services/viewing_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/program_window.h"
#include "window/windows/window_types.h"

namespace {

struct MouseBarState {
  bool installed = false;
  mouse_bar_callback click = nullptr;
  mouse_bar_callback second = nullptr;
  vgc* gc = nullptr;
  int width = 0, height = 0;
  MouseBarLayout layout;
  int running_row = -1;
  std::unique_ptr<Gvrwin> window;
};
MouseBarState g_bar;

constexpr int kCellGap = 7;
constexpr int kBevelLines = 1;
constexpr int kCellInset = 3;

// The row of a running command is drawn as running until its handler ends.
int mbar_pre_command(CommandRecord* record, void*) {
  if (record) mouse_highlight_command(record->code, true);
  return mouse_config_event_handler(record);
}

int mbar_post_command(CommandRecord* record, void*) {
  if (record) mouse_highlight_command(record->code, false);
  return 0;
}

bool mbar_shown() { return g_bar.installed; }

void mbar_redraw_message() {
  if (g_bar.gc) mouse_bar_draw_message(g_bar.gc);
}

// A post-draw handler of the program window, so that it stays whatever
// draws that window. After the program window moves or changes size the bar
// stays along its bottom edge at the new width. The bar's window is a child
// of the program window: it goes while the program window is being deleted,
// before that window's native window, so that no one draws into a context
// whose window is gone; the message line goes with it.
int mbar_follow_program_window(PanelEvent* e, HandlerEntry*) {
  if (e && (e->type == PE_RESIZE || e->type == PE_MOVED)) mouse_bar_fit_to_program_window();
  if (e && e->type == PE_REMOVED) {
    g_bar.window.reset();
    g_bar.gc = nullptr;
    skel_msg_set_available(false);
  }
  return HANDLER_GO_ON;
}

// A bar's window deleted by someone else (its removal walks the window's
// handler stacks) is forgotten with its graphics context, so that the
// message line draws nowhere afterwards.
void mbar_forget_window(Gvrwin* w) {
  if (g_bar.window && g_bar.window.get() == w) {
    static_cast<void>(g_bar.window.release());
    g_bar.gc = nullptr;
  }
}

int bar_rows_in_use() { return app_flags_test(APP_MOUSE_CONFIG) ? mouse_button_count() : 1; }

}  // namespace

void mouse_bar_install(mouse_bar_callback click, mouse_bar_callback second) {
  g_bar.click = click;
  g_bar.second = second;
  // The shutdown frees every command hook: a later start installs them
  // again, and never twice.
  fun_remove_hook(&mbar_pre_command, nullptr);
  fun_remove_hook(&mbar_post_command, nullptr);
  fun_add_hook(&mbar_pre_command, nullptr, FUN_HOOK_BEFORE, "mouse bar");
  fun_add_hook(&mbar_post_command, nullptr, FUN_HOOK_AFTER, "mouse bar");
  g_bar.installed = true;
  message_bar_hooks() = {&mbar_shown, &mbar_redraw_message};
  // Image windows show the cursor of the command their clicks run.
  if (!skel_router_hooks().mouse_cursor) skel_router_hooks().mouse_cursor = &mouse_window_cursor;
  if (g_bar.gc) {
    mouse_bar_layout(g_bar.gc);
    mouse_bar_draw(g_bar.gc);
  }
}

void mouse_bar_set_gc(vgc* g, int width, int height) {
  g_bar.gc = g;
  g_bar.width = width;
  g_bar.height = height;
  if (g) mouse_bar_layout(g);
}

int mouse_config_event_handler(CommandRecord* record) {
  // Commands the user started (keys arrive as menu commands); a command the
  // program runs keeps the line it may have just written.
  if (record && (record->origin == FUN_ORIGIN_MENU || record->origin == FUN_ORIGIN_MOUSE)) skel_clear_msg();
  return 0;
}

void mouse_bar_layout(vgc*) {
  MouseBarLayout l;
  l.width = g_bar.width;
  l.height = g_bar.height;
  bool multiple = app_flags_test(APP_MOUSE_CONFIG);
  l.cells = bar_rows_in_use();
  int n = l.cells;
  int cells_width = static_cast<int>(l.width * (0.2 * n + 0.1));
  int cell = (cells_width - (n - 1) * kCellGap) / n;
  // In the multiple mode the last cell ends at the bar's right edge.
  int start = multiple ? l.width - (n * cell + (n - 1) * kCellGap) : 0;
  // The cells' order left to right: row 0, then the middle row, then the
  // right button's row.
  int order[3] = {0, 0, 0};
  if (n == 2) order[1] = 2;
  if (n == 3) order[1] = 1, order[2] = 2;
  for (int i = 0; i < n; ++i) {
    int x0 = start + i * (cell + kCellGap);
    int row = order[i];
    l.row_box[row] = {{x0, 0}, {x0 + cell - 1, l.height - 1}};
    l.row_used[row] = true;
    l.font[row] = n;
  }
  if (multiple)
    l.message = {{0, 0}, {std::max(0, start - kCellGap - 1), l.height - 1}};
  else
    l.message = {{std::min(l.width - 1, cells_width + kCellGap), 0}, {l.width - 1, l.height - 1}};
  g_bar.layout = l;
}

const MouseBarLayout& mouse_bar_current_layout() { return g_bar.layout; }

void mouse_bar_draw_bevel(int start, const Imgbox& box, vgc* g, int lines) {
  for (int i = 0; i < lines; ++i) {
    int x0 = box.first.x + start + i, y0 = box.first.y + start + i;
    int x1 = box.last.x - start - i, y1 = box.last.y - start - i;
    vgi_set_color(g, MOUSE_BAR_TAG_LIGHT);
    vgi_line(g, x0, y1, x1, y1);
    vgi_line(g, x0, y0, x0, y1);
    vgi_set_color(g, MOUSE_BAR_TAG_DARK);
    vgi_line(g, x0, y0, x1, y0);
    vgi_line(g, x1, y0, x1, y1);
  }
}

void mouse_bar_draw_message(vgc* g) {
  const Imgbox& b = g_bar.layout.message;
  int kind = skel_msg_kind();
  int tag = kind < 0 || kind >= MSG_FATAL ? MOUSE_BAR_TAG_FATAL
            : kind == MSG_ERROR          ? MOUSE_BAR_TAG_ERROR
                                         : MOUSE_BAR_TAG_BACKGROUND;
  vgi_set_color(g, tag);
  vgi_fill_rect(g, b.first.x, b.first.y, b.last.x, b.last.y);
  const char* text = skel_msg_text();
  if (!text || !*text) return;
  vgi_select_font(g, MOUSE_BAR_MESSAGE_FONT, 0);
  vgi_set_color(g, TAG_FIXED_BLACK);
  int h = vgi_text_height(g, text);
  vgi_text_clipped(g, b.first.x + kCellInset, (b.first.y + b.last.y - h) / 2 + 1, b.last.x - kCellInset, text, 0);
}

void mouse_bar_draw_row(vgc* g, int row, bool highlighted) {
  if (!g || row < 0 || row >= MOUSE_ROWS || !g_bar.layout.row_used[row]) return;
  const Imgbox& b = g_bar.layout.row_box[row];
  vgi_set_color(g, highlighted ? MOUSE_BAR_TAG_RUNNING : MOUSE_BAR_TAG_BACKGROUND);
  vgi_fill_rect(g, b.first.x, b.first.y, b.last.x, b.last.y);
  mouse_bar_draw_bevel(0, b, g, kBevelLines);
  const MouseRow& r = mouse_row(row);
  // An empty row shows nothing but its sunken, blank cell.
  if (r.code <= 0 || r.label.empty()) return;
  vgi_select_font(g, g_bar.layout.font[row], 0);
  vgi_set_color(g, TAG_FIXED_BLACK);
  int h = vgi_text_height(g, r.label.c_str());
  vgi_text_clipped(g, b.first.x + kCellInset, (b.first.y + b.last.y - h) / 2 + 1, b.last.x - kCellInset,
                   r.label.c_str(), 0);
}

void mouse_bar_draw(vgc* g) {
  if (!g) return;
  vgi_set_color(g, MOUSE_BAR_TAG_BACKGROUND);
  vgi_fill_rect(g, 0, 0, g_bar.width - 1, g_bar.height - 1);
  mouse_bar_draw_bevel(0, {{0, 0}, {g_bar.width - 1, g_bar.height - 1}}, g, kBevelLines);
  mouse_bar_draw_message(g);
  for (int row = 0; row < MOUSE_ROWS; ++row) mouse_bar_draw_row(g, row, row == g_bar.running_row);
}

void mouse_bar_redraw_row(int row) {
  if (g_bar.gc) mouse_bar_draw_row(g_bar.gc, row, row == g_bar.running_row);
}

void mouse_highlight_command(int32_t code, bool on) {
  int row = code > 0 ? mouse_find_command_row(code) : -1;
  if (row < 0) return;
  if (on) g_bar.running_row = row;
  else if (g_bar.running_row == row) g_bar.running_row = -1;
  mouse_bar_redraw_row(row);
}

int mouse_bar_running_row() { return g_bar.running_row; }

void mouse_bar_click() {
  if (g_bar.click) g_bar.click();
  else mouse_clear_all_rows();
}

Gvrwin* mouse_bar_open_window(Gvrwin* parent, int height) {
  if (!parent || !parent->win || height <= 0) return nullptr;
  int width = parent->win->width;
  auto w = std::make_unique<Gvrwin>(parent, Imgbox{{0, 0}, {width - 1, height - 1}}, 0, WT_CHILD);
  if (!w->win) return nullptr;
  w->mAddDrawHandler(&mouse_bar_draw_handler, nullptr, 0);
  w->mPushEventHandler(&mouse_bar_event_handler, nullptr, 0);
  g_bar.window = std::move(w);
  mouse_bar_set_gc(g_bar.window->gc, width, height);
  mouse_bar_draw(g_bar.gc);
  return g_bar.window.get();
}

Gvrwin* mouse_bar_window() { return g_bar.window.get(); }

void mouse_bar_fit_to_program_window() {
  Gvrwin* program = skel_program_window();
  Gvrwin* bar = g_bar.window.get();
  if (!program || !program->win || !bar || !bar->win) return;
  // Children are placed on the screen, y up: the bar is the client area's
  // lowest rows.
  const Imgbox& client = program->win->screen_box;
  // A program window that a window manager's frame pushed past the
  // screen's lower edge keeps its bar on the screen: the bar stands on the
  // lowest row of the client area that the screen shows.
  int bottom = std::max(client.first.y, 0);
  int height = std::min(int(bar->win->height), client.last.y - bottom + 1);
  if (height <= 0) return;
  Imgbox want{{client.first.x, bottom}, {client.last.x, bottom + height - 1}};
  const Imgbox& now = bar->win->screen_box;
  if (now.first.x == want.first.x && now.first.y == want.first.y && now.last.x == want.last.x &&
      now.last.y == want.last.y)
    return;
  bar->mSetScreenRect(want);
}

bool mouse_window_setup(mouse_bar_callback click, mouse_bar_callback second) {
  Gvrwin* program = skel_program_window();
  if (!program || !program->win) return false;
  if (!g_bar.window && !mouse_bar_open_window(program, MOUSE_BAR_HEIGHT)) return false;
  mouse_bar_fit_to_program_window();
  program->mRemovePostDrawHandler(&mbar_follow_program_window, nullptr);
  program->mAddPostDrawHandler(&mbar_follow_program_window, nullptr, 0);
  mouse_bar_install(click, second);
  // From here on the texts of the message line reach the screen.
  skel_msg_set_available(true);
  return true;
}

int mouse_bar_draw_handler(PanelEvent* e, HandlerEntry*) {
  // The window's removal walks its draw handlers.
  if (e && e->type == PE_REMOVED) mbar_forget_window(e->window);
  if (!e || (e->type != PE_REDRAW && e->type != PE_EXPOSE && e->type != PE_RESIZE)) return HANDLER_GO_ON;
  Gvrwin* w = e->window;
  vgc* g = e->gc ? e->gc : w ? w->gc : nullptr;
  if (!g) return HANDLER_GO_ON;
  if (e->type == PE_RESIZE && w && w->win) {
    vgi_reset_view(g);
    mouse_bar_set_gc(g, w->win->width, w->win->height);
  }
  mouse_bar_draw(g);
  return HANDLER_GO_ON;
}

int mouse_bar_event_handler(PanelEvent* e, HandlerEntry*) {
  if (!e) return HANDLER_GO_ON;
  if (e->type == PE_REMOVED) {
    mbar_forget_window(e->window);
    return HANDLER_GO_ON;
  }
  if (e->type != PE_BUTTON_RELEASE && e->type != PE_KEY_PRESS) return HANDLER_GO_ON;
  // A loop waiting for one particular window keeps its input.
  if (skel_current_modal_window()) return HANDLER_GO_ON;
  mouse_bar_click();
  return HANDLER_STOP;
}

void mouse_bar_reset() {
  if (message_bar_hooks().shown == &mbar_shown) message_bar_hooks() = {};
  if (g_bar.installed) {
    fun_remove_hook(&mbar_pre_command, nullptr);
    fun_remove_hook(&mbar_post_command, nullptr);
  }
  if (skel_router_hooks().mouse_cursor == &mouse_window_cursor) skel_router_hooks().mouse_cursor = nullptr;
  reset_module_state(g_bar);
}
