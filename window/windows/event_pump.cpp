#include "window/windows/event_pump.h"
#include "window/windows/gvrwin.h"

#include <cstring>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/small_memory.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "window/graphics/fonts.h"
#include "window/commands/key_table.h"
#include "window/commands/keysyms.h"
#include "window/graphics/cursors.h"
#include "window/services/shell_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_types.h"

namespace {

// The event pump's state: the nesting of window procedures, the quit state,
// the buttons pressed and whether the mouse is captured.
struct PumpState {
  int depth = 0;
  int quit = 0;
  uint32_t pressed = 0;
  bool captured = false;
};
PumpState g_pump;

constexpr const char kFileOpen[] = "[FileOpen(\"";
constexpr size_t kMaxFileName = 1027;

gfxwin* record_of(plat::Window* native) {
  return native ? static_cast<gfxwin*>(plat::userData(native)) : nullptr;
}

WinEvent* queue_for(uint32_t type, gfxwin* w) {
  WinEvent* e = gfx_event_alloc();
  e->type = type;
  e->window = e->target = w;
  return e;
}

int direct(gfxwin* w, WinEvent& e, int code) {
  e.window = e.target = w;
  return w->callback ? w->callback(code, w, &e) : 0;
}

bool is_navigation_key(int vkey) {
  using namespace plat::vk;
  switch (vkey) {
    case Back: case Tab: case Return: case Escape: case Prior: case Next: case End: case Home:
    case Left: case Up: case Right: case Down: case Insert: case Delete: case Help:
      return true;
  }
  return vkey >= F1 && vkey < F1 + 24;
}

// Whether a key down goes to the key handler: the navigation and function
// keys, any other only while Control is held (at the message and still now);
// without it the key's character comes as a character.
bool key_down_handled(int vkey) {
  return is_navigation_key(vkey) || (plat::keyDown(plat::vk::Control) && plat::asyncKeyDown(plat::vk::Control));
}

long key_down(gfxwin* f, int vkey) {
  if (key_down_handled(vkey)) gfx_key_down(vkey, f);
  return 0;
}

// Whether the key table binds this key with the modifiers held now.
bool key_bound(int vkey) {
  uint32_t state = gfx_key_state();
  int32_t keysym = keysym_from_virtual_key(vkey, state);
  return keysym > 0 &&
         keysym_lookup(keysym, int32_t(state & (KEY_SHIFT | KEY_CONTROL | KEY_ALT))) != nullptr;
}

// Alt with a key that types a character, in a window of the main window:
// unless the key table binds it, it is the menu bar's when a menu has it
// for its mnemonic, and the system character that follows opens the menu.
// Any other key with Alt is the key handler's.
bool mnemonic_key(gfxwin* w, int vkey) {
  gfxwin* main = gfx_main_window();
  if (!main || !main->handle || gfx_top_level(w) != main) return false;
  plat::Menu* bar = plat::windowMenu(main->handle);
  uint8_t ch = plat::keyCharacter(vkey, false, false);
  return bar && ch > ' ' && bar->mnemonicItem(ch) >= 0 && !key_bound(vkey);
}

// Whether the window with the focus takes a key itself, before the menu's
// accelerators. A key of the key table is an image window's: it runs its
// command there, at the pointer, as a key (the accelerator for the same
// command would only arm the mouse with it). A panel keeps its help keys
// (F1 over a button explains it) and its focus and caret keys.
bool window_takes_key(const plat::Msg& m) {
  if (m.id != plat::MsgId::KeyDown && m.id != plat::MsgId::SysKeyDown) return false;
  gfxwin* f = gfx_focus_window() ? gfx_focus_window() : record_of(m.window);
  Gvrwin* w = gvrwin_of(f);
  if (!w) return false;
  if (w->mTypeFlags() & (WTF_IMAGE | WTF_IMAGE_DOC)) {
    // Only what the window procedure passes to the key handler: a Control
    // key whose Control is up again by now stays the accelerator's.
    bool handled = m.id == plat::MsgId::SysKeyDown ? m.vkey != plat::vk::Menu : key_down_handled(m.vkey);
    return handled && key_bound(m.vkey);
  }
  const RouterHooks& hooks = skel_router_hooks();
  if (!hooks.panel_takes_key) return false;
  uint32_t state = gfx_key_state();
  int32_t keysym = keysym_from_virtual_key(m.vkey, state);
  return keysym > 0 && hooks.panel_takes_key(w, uint32_t(keysym), state);
}

struct Depth {
  Depth() { ++g_pump.depth; }
  ~Depth() { --g_pump.depth; }
};

}  // namespace

int gfx_wnd_proc_depth() { return g_pump.depth; }
int gfx_quit_state() { return g_pump.quit; }
void gfx_set_quit_state(int state) { g_pump.quit = state; }
void skel_quit() { g_pump.quit = -2; }
void gfx_event_pump_reset() { reset_module_state(g_pump); }

uint32_t gfx_key_state() {
  uint32_t s = 0;
  if (plat::keyDown(plat::vk::Shift)) s |= GFX_SHIFT;
  if (plat::keyDown(plat::vk::Control)) s |= GFX_CONTROL;
  if (plat::keyDown(plat::vk::Menu)) s |= GFX_ALT;
  return s;
}

void gfx_key_down(int vkey, gfxwin* w) {
  if (!w) return;
  if (vkey == 'S' && plat::keyDown(plat::vk::Menu)) {
    // Alt+S closes the active window (the focus window's top-level window
    // when the main window is the active one).
    if (plat::Window* active = plat::activeWindow()) gfx_post_close(active, false);
    return;
  }
  uint32_t state = gfx_key_state();
  int32_t keysym = keysym_from_virtual_key(vkey, state);
  if (keysym <= 0) return;
  WinEvent* e = queue_for(eWE_KeyPress, w);
  e->keysym = keysym;
  e->character = (keysym >= 32 && keysym <= 126) ? uint8_t(keysym) : 0;
  e->state = state;
  e->x = w->pointer_x;
  e->y = w->pointer_y;
}

void gfx_mouse_event(int message, gfxwin* w, uint32_t key_flags, int x, int y) {
  const gfx_mouse_row* row = gfx_mouse_table_row(message);
  if (!row || !w) return;
  if (row->flags & GFX_MOUSE_CAPTURE) {
    gfxwin* top = gfx_top_level(w);
    if (top != gfx_main_window() && !(w->open_flags & GFX_OPEN_NO_CLICK_ACTIVATE)) {
      gfx_activate_window(w, true);
      if (top && top->handle) plat::setWindowPos(top->handle, plat::ZPlace::Top, nullptr, 0, 0, 0, 0,
                                                 plat::swp::NoMove | plat::swp::NoSize);
    }
    if (w->handle) plat::setCapture(w->handle);
    g_pump.captured = true;
  } else if (row->flags & GFX_MOUSE_RELEASE) {
    plat::releaseCapture();
    g_pump.captured = false;
  }
  if (row->type == eWE_ButtonPress) g_pump.pressed |= row->mask;
  if (row->type == eWE_ButtonRelease) g_pump.pressed &= ~row->mask;
  gfx_note_buttons(g_pump.pressed, g_pump.captured);
  WinEvent* e = queue_for(row->type, w);
  e->button = row->button;
  e->x = x;
  e->y = w->height - y - 1;
  e->state = gfx_key_flags_state(key_flags) & (g_pump.pressed | GFX_SHIFT | GFX_CONTROL);
  if (row->flags & GFX_MOUSE_DOUBLE) e->state |= GFX_DOUBLE_CLICK;
}

char* gfx_dde_execute_open(const char* text) {
  if (!text || strncasecmp(text, kFileOpen, sizeof kFileOpen - 1) != 0) return nullptr;
  const char* name = text + sizeof kFileOpen - 1;
  const char* end = std::strchr(name, '"');
  if (!end || end == name || size_t(end - name) > kMaxFileName) return nullptr;
  std::string copy(name, end);
  char* out = nullptr;
  return sm_strdup_std(&out, copy, "gfx_dde_execute_open");
}

bool gfx_dde_execute(const char* text) {
  gfxwin* main = gfx_main_window();
  char* name = gfx_dde_execute_open(text);
  if (name && main && main->callback) {
    WinEvent e{};
    e.type = eWE_OpenFile;
    e.file_name = name;
    direct(main, e, int(eWE_OpenFile));
  }
  sm_free(name, "gfx_dde_execute");
  return true;
}

bool gfx_dde_initiate(const char* application, const char* topic) {
  if (!application || !topic) return false;
  dbg_printf_logging("App(%1d) = %s\n", int(std::strlen(application)), application);
  dbg_printf_logging("Topic(%1d) = %s\n", int(std::strlen(topic)), topic);
  return strcasecmp(application, app_shell().mProductTitle().c_str()) == 0 &&
         strcasecmp(topic, "System") == 0;
}

long gfx_wnd_proc(plat::Window* native, plat::Msg& m) {
  using plat::MsgId;
  Depth depth;
  gfxwin* w = record_of(native);
  if (!w) return plat::defaultProc(native, m);
  gfxwin* f = gfx_focus_window() ? gfx_focus_window() : w;
  switch (m.id) {
    case MsgId::Destroy:
      return 0;
    case MsgId::Close:
      queue_for(eWE_Close, w);
      return 0;
    case MsgId::QueryEndSession: {
      if (w != gfx_main_window()) return plat::defaultProc(native, m);
      WinEvent e{};
      e.type = eWE_Close;
      direct(w, e, int(eWE_Close));
      return g_pump.quit != 0 ? 1 : 0;
    }
    case MsgId::SetCursor:
      if (m.hit != plat::HitPart::Client) return plat::defaultProc(native, m);
      if (gfx_restore_cursor()) return 1;
      // Without a callback nothing chooses a cursor: the window's own shows.
      if (!w->callback) return plat::defaultProc(native, m);
      {
        WinEvent e{};
        e.type = eWE_SetCursor;
        plat::Point p = plat::input::pointer();
        e.x = p.x;
        e.y = w->height - p.y - 1;
        direct(w, e, int(eWE_SetCursor));
      }
      return 1;
    case MsgId::KeyDown:
      return key_down(f, m.vkey);
    case MsgId::Char: {
      uint32_t state = gfx_key_state();
      if (state == GFX_CONTROL) return 0;
      int32_t keysym = keysym_from_char(m.ch, state);
      if (keysym > 0) {
        WinEvent* e = queue_for(eWE_KeyPress, f);
        e->keysym = keysym;
        e->character = m.ch;
        e->state = state;
        e->x = f->pointer_x;
        e->y = f->pointer_y;
      }
      return 0;
    }
    case MsgId::SysKeyDown:
      if (m.vkey == plat::vk::Menu) {
        gfxwin* main = gfx_main_window();
        if (!main || w == main || (w->open_flags & GFX_OPEN_POPUP_KINDS)) return plat::defaultProc(native, m);
        if (main->handle) {
          plat::setFocus(main->handle);
          plat::post(main->handle, m);
        }
        return 0;
      }
      if (!mnemonic_key(w, m.vkey)) gfx_key_down(m.vkey, f);
      return 0;
    case MsgId::SysChar:
      // A key that was not a mnemonic went to the key handler.
      if (!mnemonic_key(w, m.vkey)) return 0;
      return gfx_window_proc(native, m);
    case MsgId::Command: {
      WinEvent* e = queue_for(eWE_Command, f);
      e->notify_code = uint16_t(m.notifyCode);
      e->command_id = uint16_t(m.commandId);
      e->control = m.control ? 1u : 0u;
      return 0;
    }
    case MsgId::Timer:
      plat::killTimer(native, m.timerId);
      if (w->owner || w == gfx_main_window()) {
        WinEvent* e = queue_for(eWE_Timer, w);
        e->timer_id = m.timerId;
      }
      return 0;
    case MsgId::HScroll:
    case MsgId::VScroll: {
      WinEvent e{};
      e.type = m.id == MsgId::HScroll ? eWE_HScroll : eWE_VScroll;
      e.scroll_code = uint16_t(m.scrollCode);
      e.scroll_position = uint16_t(m.scrollPos);
      return direct(w, e, int(e.type));
    }
    case MsgId::MouseMove:
      if (!(w->state & GFX_STATE_POINTER_INSIDE)) {
        w->state |= GFX_STATE_POINTER_INSIDE;
        WinEvent* e = queue_for(eWE_Enter, w);
        e->x = m.pt.x;
        e->y = w->height - m.pt.y - 1;
        plat::trackMouseLeave(native);
      }
      gfx_mouse_event(int(m.id), w, m.keyFlags, m.pt.x, m.pt.y);
      return 0;
    case MsgId::LButtonDown: case MsgId::LButtonUp: case MsgId::LButtonDblClk:
    case MsgId::MButtonDown: case MsgId::MButtonUp: case MsgId::MButtonDblClk:
    case MsgId::RButtonDown: case MsgId::RButtonUp: case MsgId::RButtonDblClk:
      gfx_mouse_event(int(m.id), w, m.keyFlags, m.pt.x, m.pt.y);
      return 0;
    case MsgId::MouseWheel: {
      WinEvent* e = queue_for(eWE_Wheel, w);
      int hs = plat::screenSize().height;
      e->x = m.screenPt.x - w->screen_box.first.x;
      e->y = hs - m.screenPt.y - w->screen_box.first.y - 1;
      e->wheel_delta = int16_t(m.wheelDelta);
      e->state = gfx_key_flags_state(m.keyFlags);
      return 0;
    }
    case MsgId::MouseLeave:
      if (w->state & GFX_STATE_POINTER_INSIDE) {
        // The leave message carries no position; the pointer's own is where
        // it went, so the window does not record it as still inside.
        WinEvent* e = queue_for(eWE_Leave, w);
        plat::Point at = plat::input::pointer();
        e->x = at.x - w->screen_box.first.x;
        e->y = plat::screenSize().height - at.y - w->screen_box.first.y - 1;
        w->state &= ~GFX_STATE_POINTER_INSIDE;
      }
      return 0;
    case MsgId::OpenRequest:
      // A later start hands its command line over as the shell would:
      // only the main window answers.
      if (w != gfx_main_window()) return plat::defaultProc(native, m);
      gfx_dde_execute(m.text.c_str());
      return 0;
    default:
      // Geometry, painting, focus, stacking and the frame are the native
      // windows' own.
      return gfx_window_proc(native, m);
  }
}

namespace {
bool listens(const gfxwin* w) { return w->owner || w->callback; }
}  // namespace

uint32_t gfx_next_event(bool poll, WinEvent* out) {
  gfx_install_event_ring();
  int passes = 0;
  for (;;) {
    while (gfx_event_take(out)) {
      // A window takes events while something listens to it: a program
      // window around it, or a callback of its own.
      if (out->type && out->window && out->target && listens(out->window) && listens(out->target))
        return out->type;
    }
    if (poll && passes > 1) break;
    plat::Msg m;
    if (!plat::peekMessage(m, false)) {
      // Idle: close the documents whose items went away, show the windows
      // made since, and hand over a pending focus.
      gvrwin_run_queued_closes();
      gfx_show_deferred();
      if (gfxwin* p = gfx_pending_focus()) {
        gfx_set_pending_focus(nullptr);
        if (p->handle) plat::setFocus(p->handle);
      }
      if (poll) break;
      if (gfx_event_count() > 0) {
        ++passes;
        continue;
      }
    }
    if (!plat::getMessage(m)) {
      g_pump.quit = -2;
      break;
    }
    // The menu bar's accelerators take their keys before the window sees
    // them, but for the keys the window takes itself.
    if (!m.window || window_takes_key(m) || !plat::translateAccel(m.window, m)) {
      plat::translate(m);
      plat::dispatch(m);
    }
    ++passes;
  }
  std::memset(out, 0, sizeof *out);
  return 0;
}

int gfx_wait_event(gfxwin* w, WinEvent* out, int flags, gfxwin** out_window) {
  if (g_pump.quit == -2) return -2;
  while (g_pump.quit != -2) {
    std::memset(out, 0, sizeof *out);
    uint32_t type = gfx_next_event(flags & GFX_WAIT_POLL, out);
    if (type == 0) return g_pump.quit == -2 ? -2 : -1;
    if (w && (out->window == w || (flags & GFX_WAIT_ANY))) {
      if (out_window) *out_window = out->window;
      return int(type);
    }
    if (!w && (flags & GFX_WAIT_ANY)) {
      if (out_window) *out_window = out->window;
      return int(type);
    }
    if (out->window->callback) out->window->callback(int(type), out->window, out);
  }
  return -2;
}
