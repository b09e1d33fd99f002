#include "window/windows/program_window.h"

#include "platform/window.h"
#include "window/graphics/color_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/services/shell_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/services/shell_services.h"
#include "window/graphics/vgc.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_events.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {
// The program window, its header strip and the client size later windows
// take.
struct ProgramWindowState {
  Gvrwin* program = nullptr;
  Gvrwin* header = nullptr;
  Imgres client{0, 0};
};
ProgramWindowState g_program_window;


// A window's drawing grid takes its window's size, and the whole window is
// drawn again.
void fit_grid(Gvrwin* w) {
  if (!w || !w->win) return;
  if (w->gc) vgi_set_pixel_size(w->gc, w->win->width, w->win->height);
  if (w->win->handle) plat::invalidate(w->win->handle);
}

// After the program window changes size (the user enlarges or maximises
// it): its draw handlers and the header's cover their whole windows, and
// the header strip stays across its top at the new width.
int fit_program_window(PanelEvent* e, HandlerEntry*) {
  Gvrwin* program = g_program_window.program;
  Gvrwin* header = g_program_window.header;
  if (!e || e->type != PE_RESIZE || !program || !program->win) return HANDLER_GO_ON;
  fit_grid(program);
  if (header && header->win) {
    app_shell().mLayOutHeader(program, header);
    fit_grid(header);
  }
  return HANDLER_GO_ON;
}

}  // namespace

Imgbox skel_main_window_box(int ws, int hs) {
  return {{0, hs - 29}, {ws >= 730 ? ws - 10 : 720, hs}};
}

int skel_create_main_window(const Imgres* size) {
  plat::Size s = plat::screenSize();
  Imgbox in{};
  gfx_frame_insets(&in, GFX_OPEN_FRAME_WITH_MENU);
  g_program_window.client = {s.width - in.first.x - in.last.x, s.height - in.first.y - in.last.y};
  if (size && size->x) g_program_window.client.x = size->x;
  if (size && size->y) g_program_window.client.y = size->y;
  uint32_t flags = GFX_OPEN_RGB_CONTEXT | GFX_OPEN_NOT_ACTIVATED | GFX_OPEN_MENU | GFX_OPEN_SIZABLE |
                   GFX_OPEN_DIALOG1;  // 0x5001201
  if (gvr_config_flag("maximized")) flags |= GFX_OPEN_MAXIMISED;
  Imgbox box = skel_main_window_box(s.width, s.height);
  g_program_window.program = new Gvrwin(app_shell().mProductTitle().c_str(), &box, flags, WT_PROGRAM);
  gfx_set_main_window(g_program_window.program->win);
  int w = g_program_window.program->win->width, h = g_program_window.program->win->height;
  Imgbox strip{{0, h - SKEL_HEADER_HEIGHT}, {w - 1, h - 1}};
  g_program_window.header = new Gvrwin(g_program_window.program, strip, GFX_OPEN_RGB_CONTEXT | GFX_OPEN_NOT_ACTIVATED | GFX_OPEN_CHILD,
                        WT_HEADER);
  app_shell().mSetUpHeader(g_program_window.header);
  // A post-draw handler, so that it stays whatever draws the window.
  g_program_window.program->mAddPostDrawHandler(fit_program_window, nullptr, 0);
  return 0;
}

Gvrwin* skel_program_window() { return g_program_window.program; }
Gvrwin* skel_header_window() { return g_program_window.header; }
Imgres skel_default_client_size() { return g_program_window.client; }
void skel_program_window_reset() { reset_module_state(g_program_window); }

void skel_close_windows() {
  gfx_close_all_windows();
  gfx_close_all_groups();
  skel_modal_window(nullptr, false, false);
  delete g_program_window.header;
  g_program_window.header = nullptr;
  if (g_program_window.program) gfx_set_main_window(nullptr);
  delete g_program_window.program;
  g_program_window.program = nullptr;
  gfx_destroy_window(gfx_root_window());
  app_shell().mFreeHeaderTable();
  gfx_free_fonts();
  gfx_free_cursors();
  gfx_free_palette();
  dsp_free_shared_dc();
  dsp_free_pattern();
}
