// The registry of open document windows, the creation of document windows
// with their cascaded placement, and the questions other layers ask about
// windows (active document, current image group, which document a tool
// window belongs to).
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/coordinates.h"
#include "window/windows/panel_event.h"

class Gvrwin;
class WindowGroup;

Gvrwin* gvrwin_new(const char* title, Gvrwin* reference, uint32_t open_flags, int extra);
Gvrwin* gvrwin_new_document(const char* title, Gvrwin* reference);

void gfx_register_window(Gvrwin* w);
int gfx_unregister_window(Gvrwin* w);
// The registered windows in registry order (only those with a non-empty
// client area when asked); empty when there are none.
std::vector<Gvrwin*> gfx_window_list(bool only_with_extent);
bool gfx_close_window(Gvrwin* w, bool only_when_empty);
void gfx_close_all_windows();
// Closes the windows and forgets the list callback.
void gfx_registry_reset();
int gfx_registered_count();

// The next cascade offsets (20, 60 after the registry empties).
void gfx_cascade_offsets(int* x, int* y);

// Called after a window is registered or closed (the shell's window list).
using gfx_window_list_callback = void (*)();
void gfx_set_window_list_callback(gfx_window_list_callback cb);

int gvrwin_document_draw_handler(PanelEvent* e, HandlerEntry* entry);
bool gvrwin_group_is_empty(const Gvrwin* w);
Gvrwin* gvrwin_document_window(const Gvrwin* w, uint32_t* type_flags = nullptr);
struct GvrScrollInfo {
  int minimum, position, maximum, page, visible;
};
int gvrwin_scrollbar_info(const Gvrwin* w, GvrScrollInfo* out);
int gvrwin_set_scrollbars(Gvrwin* w, int bar, int minimum, int position, int maximum, int page);
int gfx_is_ancestor(const Gvrwin* a, const Gvrwin* b);
Gvrwin* gfx_active_document_window();
WindowGroup* gfx_current_image_group();
Gvrwin* gfx_current_image_window();

// The default event handler at the bottom of every document window (the
// window command handler registers it at start-up).
extern handler_callback g_default_event_handler;
