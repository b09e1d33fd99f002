/*
 * Builds, tracks, stacks and destroys the native windows and turns platform messages into
 * callbacks on their gfxwin records. gfx_build_window lists a record under its parent, creates the
 * platform window and queues it for gfx_show_deferred; gfx_destroy_window undoes this. In between,
 * gfx_window_proc finds the record through the window's user data and passes move, paint, focus,
 * stacking and size messages on. The records hold inclusive boxes with y counted upward, the
 * platform uses rectangles with y counted downward, and two helpers convert between them. Focus,
 * entries, queued events and pending restacking are shared in g_native.
 */
#include "window/windows/native_windows.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/small_memory.h"
#include "platform/menu.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "window/graphics/color_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/device_record.h"
#include "window/startup/module_state.h"
#include "window/windows/event_pump.h"
#include "window/windows/window_events.h"

namespace {

const char* const kWinTag = "HA";
const char* const kDefaultTitle = "The Larimont Vizezi";

// One restacking step the system asked for.
struct StackRecord {
  plat::Window* window;
  // Read only when place is none of Top, Topmost and Bottom.
  plat::Window* insert_after;
  int place;
};

// The native windows of the run: the root, the main window, the focus and
// the active dialog, the callback entries, the application's active state,
// the windows waiting to be shown and those alive, the one-item "File" menus
// made with their windows, the queued window events and their hook, the work
// and allowed areas, and the restacking in progress.
struct NativeWindowsState {
  gfxwin* root = nullptr;
  gfxwin* main = nullptr;
  gfxwin* focus = nullptr;
  gfxwin* active_dialog = nullptr;
  // Head of a doubly linked list, the most recently raised top-level window first.
  gfx_entry* entries = nullptr;
  bool app_active = false;
  bool caption_drawn_once = false;
  // A window destroyed before it was shown leaves a null slot here.
  std::vector<gfxwin*> deferred_show;
  // Windows built and not yet destroyed, without the root. Membership is what makes a user data
  // pointer count as a gfxwin.
  std::unordered_set<const gfxwin*> live;
  // The one-item "File" menus made with their windows.
  std::unordered_map<const gfxwin*, std::unique_ptr<plat::Menu>> file_menus;
  // Filled only while no queue hook is set.
  std::deque<WinEvent> events;
  gfx_queue_hook queue_hook = nullptr;
  Imgbox work_area{};
  // The part of the work area that dialogs may use beside the main window.
  Imgbox allowed_area{};
  bool areas_read = false;
  std::vector<StackRecord> stack_records;
  // Set while this code moves windows itself, so that the position messages this causes are not
  // recorded as new requests.
  bool restacking = false;
  // True from the posting of an App message until it is handled, so one message serves several
  // requests.
  bool restack_pending = false;
};
NativeWindowsState g_native;

int screenHeight() { return plat::screenSize().height; }

bool isDialogKind(const gfxwin* w) { return w->open_flags & (GFX_OPEN_DIALOG1 | GFX_OPEN_DIALOG2); }

Imgbox offsetBox(const Imgbox& b, int dx, int dy) {
  return {{b.first.x + dx, b.first.y + dy}, {b.last.x + dx, b.last.y + dy}};
}

// Both corners belong to a box, hence the + 1: x from 10 to 19 is a width of 10. An empty box has
// last one below first.
void sizesFromBoxes(gfxwin* w) {
  w->width = w->box.last.x - w->box.first.x + 1;
  w->height = w->box.last.y - w->box.first.y + 1;
  w->outer_width = w->outer_box.last.x - w->outer_box.first.x + 1;
  w->outer_height = w->outer_box.last.y - w->outer_box.first.y + 1;
}

// Reading also sets the allowed area back to the whole work area, so gfx_update_allowed_area has
// to follow when there is a main window.
void readAreas() {
  if (g_native.areas_read) return;
  g_native.work_area = gfx_box_from_rect(plat::workArea(), screenHeight());
  g_native.allowed_area = g_native.work_area;
  g_native.areas_read = true;
}

// Every descendant's screen boxes follow its parent's client origin.
void recomputeDescendants(gfxwin* w) {
  for (int i = 0; i < w->child_count; ++i) {
    gfxwin* c = w->children[i];
    if (!c) continue;
    c->screen_box = offsetBox(c->box, w->screen_box.first.x, w->screen_box.first.y);
    c->outer_screen_box = offsetBox(c->outer_box, w->screen_box.first.x, w->screen_box.first.y);
    c->state |= GFX_STATE_ANCESTOR_MOVED;
    recomputeDescendants(c);
  }
}

// Gives 0 for a window without a callback. With a null box the event's box stays zeroed.
int callback(gfxwin* w, uint32_t type, const Imgbox* box) {
  if (!w->callback) return 0;
  WinEvent e{};
  e.type = type;
  e.window = e.target = w;
  if (box) e.box = *box;
  return w->callback(int(type), w, &e);
}

// Tells the window first, then its children in slot order, each with a box in its own coordinates.
// GFX_STOP from one window ends the whole walk, not just its branch, and the callers then return
// without touching the window again.
int sendMoved(gfxwin* w) {
  Imgbox own{{0, 0}, {w->width - 1, w->height - 1}};
  if (callback(w, eWE_Moved, &own) == GFX_STOP) return GFX_STOP;
  for (int i = 0; i < w->child_count; ++i)
    if (w->children[i] && sendMoved(w->children[i]) == GFX_STOP) return GFX_STOP;
  return 0;
}

bool mainMinimised() { return g_native.main && g_native.main->handle && plat::isMinimized(g_native.main->handle); }

gfx_entry* findEntry(gfxwin* top) {
  for (gfx_entry* e = g_native.entries; e; e = e->next)
    if (e->top == top) return e;
  return nullptr;
}

// Moves the head on when e is the first entry, and clears e's own links so that it can be pushed
// again.
void unlink(gfx_entry* e) {
  if (e->previous) e->previous->next = e->next;
  if (e->next) e->next->previous = e->previous;
  if (g_native.entries == e) g_native.entries = e->next;
  e->next = e->previous = nullptr;
}

// The entry must not be in the list already, since its old links are overwritten.
void pushFront(gfx_entry* e) {
  e->previous = nullptr;
  e->next = g_native.entries;
  if (g_native.entries) g_native.entries->previous = e;
  g_native.entries = e;
}

void paletteChanged(plat::Palette* palette) {
  // A std::function gives the lambda a name by which it can call itself. The walk covers the
  // descendants of the window it is given, so the root itself gets no palette and no callback.
  std::function<void(gfxwin*)> walk = [&](gfxwin* w) {
    for (int i = 0; i < w->child_count; ++i) {
      gfxwin* c = w->children[i];
      if (!c) continue;
      if (c->dc) c->dc->setPalette(palette);
      if (c->handle) plat::invalidate(c->handle);
      ++c->palette_generation;
      if (c->callback) {
        WinEvent e{};
        e.type = eWE_PaletteChanged;
        e.window = e.target = c;
        c->callback(8, c, &e);
      }
      walk(c);
    }
  };
  if (g_native.root) walk(g_native.root);
}

}  // namespace

// ---- queued events ----

void gfx_set_queue_hook(gfx_queue_hook hook) { g_native.queue_hook = hook; }

void gfx_queue_event(uint32_t type, gfxwin* window) {
  WinEvent e{};
  e.type = type;
  e.window = e.target = window;
  // An event given to the hook is not stored as well, so gfx_take_event does not return it.
  if (g_native.queue_hook)
    g_native.queue_hook(e);
  else
    g_native.events.push_back(e);
}

bool gfx_take_event(WinEvent* out) {
  if (g_native.events.empty()) return false;
  *out = g_native.events.front();
  g_native.events.pop_front();
  return true;
}

void gfx_clear_events() { g_native.events.clear(); }

// ---- geometry helpers ----

Imgbox gfx_box_from_rect(const plat::Rect& r, int height) {
  // Flips y and makes the exclusive right and bottom edges inclusive. At height 100, left 10, top
  // 20, right 30, bottom 50 becomes (10, 50) to (29, 79).
  return {{r.left, height - r.bottom}, {r.right - 1, height - r.top - 1}};
}

plat::Rect gfx_rect_from_box(const Imgbox& b, int height) {
  // The inverse: at height 100 the box (10, 50) to (29, 79) gives left 10, top 20, right 30,
  // bottom 50 again.
  return {b.first.x, height - b.last.y - 1, b.last.x + 1, height - b.first.y};
}

// ---- styles ----

void gfx_window_style(gfx_style* out, uint32_t f) {
  using namespace plat::style;
  // Zeroing comes first because the branches set only what differs. Child and plain windows keep
  // layer 0, the lowest, from here. In the chain below the first matching kind wins, so
  // GFX_OPEN_CHILD overrides the other kinds.
  std::memset(out, 0, sizeof *out);
  out->file_menu = (f & GFX_OPEN_MENU) != 0;
  if (f & GFX_OPEN_CHILD) {
    out->style = Child | ClipChildren;
  } else if (f & GFX_OPEN_ACTIVE_CAPTION) {
    out->style = ClipChildren | Caption | SysMenu;
    out->ex_style = plat::exstyle::ToolWindow;
    out->tool = 1;
    // A sizable window gets the system's border whatever GFX_OPEN_OWN_FRAME says; the own frame is
    // for fixed sizes.
    if (f & GFX_OPEN_SIZABLE)
      out->style |= ThickFrame | MinimizeBox | MaximizeBox;
    else
      out->own_frame = (f & GFX_OPEN_OWN_FRAME) != 0;
    // LEVEL2 wins over the others, and LEVEL4 counts only without LEVEL3. With both LEVEL3 and
    // LEVEL4, or with none of them, the layer is 3.
    out->layer = (f & GFX_OPEN_LEVEL2)                                   ? 2
                 : ((f & GFX_OPEN_LEVEL4) && !(f & GFX_OPEN_LEVEL3)) ? 4
                                                                      : 3;
  } else if (f & (GFX_OPEN_DIALOG1 | GFX_OPEN_DIALOG2)) {
    out->style = ClipChildren | Caption | SysMenu;
    if (f & GFX_OPEN_SIZABLE)
      out->style |= ThickFrame | MinimizeBox | MaximizeBox;
    else
      out->own_frame = (f & GFX_OPEN_OWN_FRAME) != 0;
    out->layer = 2;
  } else if (f & GFX_OPEN_POPUP_CAPTION) {
    out->style = Popup | ClipChildren | Caption;
    out->layer = 4;
  } else if (f & GFX_OPEN_OWNED_BY_DIALOG) {
    out->style = Popup | ClipChildren | Caption | SysMenu;
    out->layer = 4;
  } else if (f & GFX_OPEN_POPUP) {
    out->style = Popup | ClipChildren;
    out->layer = 5;
  } else if (f & GFX_OPEN_POPUP_TOP) {
    out->style = Popup | ClipChildren;
    out->layer = 6;
  } else {
    out->style = ClipChildren;
  }
  if (f & GFX_OPEN_SCROLLBARS) out->style |= HScroll | VScroll;
}

bool gfx_frame_insets(Imgbox* insets, uint32_t open_flags) {
  gfx_style s;
  gfx_window_style(&s, open_flags);
  // The insets are stored like a box with y upward: first holds left and bottom, last holds right
  // and top. The result is false for a window without a frame.
  plat::Insets in = plat::frameInsets(s.style, s.ex_style, s.file_menu);
  *insets = {{in.left, in.bottom}, {in.right, in.top}};
  return in.left || in.top || in.right || in.bottom;
}

// ---- windows ----

gfxwin* gfx_root_window() { return g_native.root; }
gfxwin* gfx_main_window() { return g_native.main; }
void gfx_set_main_window(gfxwin* window) {
  g_native.main = window;
  gfx_update_allowed_area();
}
gfxwin* gfx_focus_window() { return g_native.focus; }
gfxwin* gfx_active_dialog() { return g_native.active_dialog; }

// Climbs until the parent is the root. The root is its own parent, so the test against w itself
// ends the climb there; null gives null.
gfxwin* gfx_top_level(gfxwin* w) {
  while (w && w->parent && w->parent != w && w->parent != g_native.root) w = w->parent;
  return w;
}

gfxwin* gfx_from_native(plat::Window* handle) {
  if (!handle || !plat::isWindow(handle)) return nullptr;
  // Only windows of this layer carry a gfxwin as their data.
  auto* w = static_cast<gfxwin*>(plat::userData(handle));
  // Looks the address up without reading through it, so a stale pointer or foreign data gives
  // null.
  return g_native.live.count(w) ? w : nullptr;
}

// The box is the wanted client area in the parent's coordinates; the frame is added around it.
// Null parent and null box together build the root, while a null parent with a box means a
// top-level window, for which the root is built on demand. Returns null for a parent without a box
// or when the platform makes no window.
gfxwin* gfx_build_window(gfxwin* parent, const Imgbox* box, uint32_t open_flags,
                         const char* title, const char* name) {
  readAreas();
  bool isRoot = !parent && !box;
  if (!isRoot && !box) return nullptr;
  if (!isRoot && !parent) parent = g_native.root ? g_native.root : gfx_build_window(nullptr, nullptr, 0, nullptr, "rootwin");
  if (!isRoot && !parent) return nullptr;
  const char* text = title ? title : kDefaultTitle;
  auto* w = static_cast<gfxwin*>(sm_calloc(1, sizeof(gfxwin), kWinTag));
  std::snprintf(w->name, sizeof w->name, "%s", name ? name : "");
  Imgbox insets{};
  if (!isRoot) {
    gfx_window_style(&w->style, open_flags);
    gfx_frame_insets(&insets, open_flags);
  }
  Imgbox b = box ? *box : Imgbox{};
  plat::Size screen = plat::screenSize();
  // Makes an empty box at the middle of the screen. On 800 by 600 it runs from (400, 300) to (399,
  // 299), which gives width and height 0.
  if (open_flags & GFX_OPEN_CENTRE_EMPTY)
    b = {{screen.width / 2, screen.height / 2}, {screen.width / 2 - 1, screen.height / 2 - 1}};
  w->open_flags = open_flags;
  w->state = 1;
  w->cursor = -1;
  // The root stands for the desktop. Being its own parent ends the upward walks, and it returns
  // before the steps that would list it as a child or as live.
  if (isRoot) {
    w->parent = w;
    w->box = w->outer_box = {{0, 0}, {screen.width - 1, screen.height - 1}};
    w->screen_box = w->outer_screen_box = w->box;
    w->handle = plat::desktopWindow();
    sizesFromBoxes(w);
    g_native.root = w;
    return w;
  }
  w->parent = parent;
  w->box = b;
  w->screen_box = offsetBox(b, parent->screen_box.first.x, parent->screen_box.first.y);
  // The frame grows outward from the client box. With insets of 4 left, right and bottom and 23 on
  // top, (100, 100) to (199, 149) gets the frame (96, 96) to (203, 172).
  w->outer_box = {{b.first.x - insets.first.x, b.first.y - insets.first.y},
                  {b.last.x + insets.last.x, b.last.y + insets.last.y}};
  bool normal = w->outer_box.first.x <= w->outer_box.last.x &&
                w->outer_box.first.y <= w->outer_box.last.y;
  // Only top-level frames are fitted into an area; an inverted box is left as it is. Fitting
  // changes the frame but not the client box, which is read back from the platform once the window
  // exists.
  if (parent == g_native.root && normal) {
    bool dialog = isDialogKind(w) && g_native.main;
    box_fit_into_box(&w->outer_box, dialog ? g_native.allowed_area : g_native.work_area);
  }
  w->outer_screen_box =
      offsetBox(w->outer_box, parent->screen_box.first.x, parent->screen_box.first.y);
  sizesFromBoxes(w);
  // The first empty slot, else a new one (the array grows by two).
  int slot = -1;
  for (int i = 0; i < parent->child_count && slot < 0; ++i)
    if (!parent->children[i]) slot = i;
  if (slot < 0) {
    if (parent->child_count == parent->child_capacity) {
      int cap = parent->child_capacity + 2;
      parent->children = static_cast<gfxwin**>(
          sm_realloc(parent->children, sizeof(gfxwin*) * cap, kWinTag));
      parent->child_capacity = uint16_t(cap);
    }
    slot = parent->child_count++;
  }
  assert(slot < parent->child_capacity);
  parent->children[slot] = w;

  // A top-level window opened for a dialog is owned by the active one, others by the main window
  // if there is one. Ownership matters later: gfx_destroy_window takes owned windows down with
  // their owner.
  plat::Window* owner = nullptr;
  if (parent == g_native.root) {
    if (g_native.active_dialog && (open_flags & GFX_OPEN_OWNED_BY_DIALOG))
      owner = g_native.active_dialog->handle;
    else if (g_native.main)
      owner = g_native.main->handle;
  } else {
    owner = parent->handle;
  }
  if (!owner && !(w->style.style & (plat::style::Caption | plat::style::ThickFrame)) && g_native.main)
    owner = g_native.main->handle;

  plat::WindowSpec ws;
  ws.className = (open_flags & GFX_OPEN_TRANSIENT) ? "Transient" : "Normal";
  ws.title = text;
  ws.style = w->style.style;
  ws.exStyle = w->style.ex_style;
  // Platform y runs down from the top of the parent, so the flip needs the parent's client height,
  // or the screen height directly under the root.
  int parentHeight = parent == g_native.root ? screen.height : parent->height;
  ws.outer = {w->outer_box.first.x, parentHeight - w->outer_box.last.y - 1,
                w->outer_box.last.x + 1, parentHeight - w->outer_box.first.y};
  ws.parent = parent == g_native.root ? nullptr : parent->handle;
  ws.owner = owner;
  // Every window gets the event procedure, so that a window built here
  // without a program window around it still receives its input.
  ws.proc = gfx_wnd_proc;
  std::unique_ptr<plat::Menu> menu;
  if (w->style.file_menu) {
    menu = std::make_unique<plat::Menu>(true);
    menu->append(0, "File");
    ws.menu = menu.get();
  }
  w->handle = plat::createWindow(ws);
  // The record was listed before the window existed, so the slot must be emptied before the record
  // is freed. The empty slot is reused by a later child.
  if (!w->handle) {
    parent->children[slot] = nullptr;
    sm_free(w, kWinTag);
    return nullptr;
  }
  // Until the user data is set and the record is in the live set, gfx_from_native gives null and
  // gfx_window_proc leaves the window's messages to the default procedure.
  plat::setUserData(w->handle, w);
  g_native.live.insert(w);
  // The state takes the menu over so that it lives as long as the window using it. Moving a
  // unique_ptr does not move the menu, so the address in the window's data stays valid.
  if (menu) g_native.file_menus[w] = std::move(menu);
  // The platform may place or size the frame differently from what was asked. The real frame then
  // replaces the computed one, in screen and in parent coordinates.
  Imgbox real = gfx_box_from_rect(plat::windowRect(w->handle), screen.height);
  if (!box_equal(real, w->outer_screen_box)) {
    char a[64], e[64];
    dbg_printf_logging("gfx_build_window: wbs = %s but expected %s\n", box_text(a, sizeof a, &real),
                       box_text(e, sizeof e, &w->outer_screen_box));
    w->outer_screen_box = real;
    w->outer_box = offsetBox(real, -parent->screen_box.first.x, -parent->screen_box.first.y);
  }
  w->screen_box = gfx_box_from_rect(plat::clientScreenRect(w->handle), screen.height);
  w->box = offsetBox(w->screen_box, -parent->screen_box.first.x, -parent->screen_box.first.y);
  sizesFromBoxes(w);
  w->dc = &plat::windowDC(w->handle);
  if (gfx_palette()) w->dc->setPalette(gfx_palette());
  gfx_set_palette_changed_hook(paletteChanged);
  // The window stays unshown until gfx_show_deferred, so the caller can finish setting it up
  // first.
  g_native.deferred_show.push_back(w);
  if (isDialogKind(w) && g_native.main && w != g_native.main && !g_native.caption_drawn_once) g_native.caption_drawn_once = true;
  return w;
}

void gfx_show_deferred() {
  std::vector<gfxwin*> show;
  // Swapping the list out lets a window be built during the showing: it waits for the next call
  // instead of growing the vector being walked.
  show.swap(g_native.deferred_show);
  for (gfxwin* w : show) {
    if (!w || !w->handle) continue;
    plat::showWindow(w->handle, (w->open_flags & GFX_OPEN_MAXIMISED) ? plat::ShowCmd::Maximize
                                                                      : plat::ShowCmd::Show);
  }
}

// Clears what the shared state still holds about the window. It must run while the parent link is
// intact, because the entry is found by climbing to the top-level window. Events and waiting slots
// are blanked rather than erased, so the others keep their places.
void gfx_forget_window(gfxwin* w) {
  gfx_purge_window_events(w);
  for (WinEvent& e : g_native.events)
    if (e.window == w || e.target == w) e = WinEvent{};
  for (gfxwin*& s : g_native.deferred_show)
    if (s == w) s = nullptr;
  if (g_native.focus == w) g_native.focus = nullptr;
  if (g_native.active_dialog == w) g_native.active_dialog = nullptr;
  gfx_remove_window_entry(w);
}

void gfx_destroy_window(gfxwin* w) {
  if (!w) return;
  // A record destroyed twice would be freed twice.
  assert(w == g_native.root || g_native.live.count(w));
  // Destroying a child empties its slot but leaves child_count alone, so walking by index stays
  // valid.
  for (int i = 0; i < w->child_count; ++i) {
    if (!w->children[i]) continue;
    dbg_printf("gfxwin 0x%1lx destroyed with parent.\n", (unsigned long)(uintptr_t)w->children[i]);
    gfx_destroy_window(w->children[i]);
  }
  // The platform takes the top-level windows this one owns down with it:
  // their records go first, so nothing keeps pointing at a dead window.
  if (w->handle && w != g_native.root) {
    // Collected first because each destruction erases from the live set, which would upset a walk
    // over it. The second loop asks the set again, since destroying one owned window can take
    // another with it.
    std::vector<gfxwin*> owned;
    for (const gfxwin* o : g_native.live)
      if (o != w && o->handle && plat::ownerWindow(o->handle) == w->handle) owned.push_back(const_cast<gfxwin*>(o));
    for (gfxwin* o : owned)
      if (g_native.live.count(o)) gfx_destroy_window(o);
  }
  gfx_forget_window(w);
  if (w->parent && w->parent != w) {
    [[maybe_unused]] bool listed = false;
    for (int i = 0; i < w->parent->child_count; ++i)
      if (w->parent->children[i] == w) {
        w->parent->children[i] = nullptr;
        listed = true;
      }
    // Every child is in its parent's list, which the parent's destruction walks.
    assert(listed);
  }
  if (w == g_native.main) g_native.main = nullptr;
  plat::Window* h = w->handle;
  w->dc = nullptr;
  // The root carries the desktop as its handle, which must not be destroyed.
  if (h && h != plat::desktopWindow() && plat::isWindow(h)) {
    // Messages sent during the destruction now find no record and go to the default procedure.
    plat::setUserData(h, nullptr);
    plat::destroyWindow(h);
  }
  if (w == g_native.root) g_native.root = nullptr;
  g_native.live.erase(w);
  // The menu goes after the platform window that used it.
  g_native.file_menus.erase(w);
  sm_free(w->children, kWinTag);
  sm_free(w, kWinTag);
}

gfx_callback gfx_set_window_callback(gfxwin* w, gfx_callback cb, Gvrwin* owner) {
  gfx_callback old = w->callback;
  // The outgoing callback gets a last call with a null event while it is still installed, so it
  // must not read the event. Setting the same callback again skips this call.
  if (old && old != cb) old(-3, w, nullptr);
  w->callback = cb;
  w->owner = owner;
  return old;
}

// ---- top-level order and focus ----

gfx_entry* gfx_first_entry() { return g_native.entries; }

// Queues the loss before the gain and records the new holder. The platform's own focus is not
// touched here, and a null window or the present holder changes nothing.
void gfx_focus_change(gfxwin* w) {
  if (!w || w == g_native.focus) return;
  if (g_native.focus) gfx_queue_event(eWE_FocusOut, g_native.focus);
  gfx_queue_event(eWE_FocusIn, w);
  g_native.focus = w;
}

// The caller makes sure that top has no entry yet, as gfx_activate_window does with findEntry.
// Without a w the focus goes to top itself.
gfx_entry* gfx_event_window_list(gfxwin* top, gfxwin* w) {
  auto* e = static_cast<gfx_entry*>(sm_calloc(1, sizeof(gfx_entry), kWinTag));
  e->top = top;
  e->remembered = w;
  pushFront(e);
  gfx_focus_change(w ? w : top);
  return e;
}

// Reorders the entry list and moves the focus; the stacking of the platform windows is a separate
// matter.
void gfx_raise_window(gfx_entry* e) {
  if (!e) return;
  unlink(e);
  pushFront(e);
  gfx_focus_change(e->remembered ? e->remembered : e->top);
}

gfx_entry* gfx_activate_window(gfxwin* w, bool force) {
  gfxwin* top = gfx_top_level(w);
  if (!top) return nullptr;
  gfx_entry* e = findEntry(top);
  if (!e) return gfx_event_window_list(top, w);
  // remembered is the window that gets the focus when its top-level window is raised. Activating
  // the top-level window itself keeps a remembered child unless force is set. Under the main
  // window an update stores the main window, not the child.
  if (!e->remembered || w != top || force) e->remembered = top == g_native.main ? g_native.main : w;
  gfx_raise_window(e);
  return e;
}

void gfx_focus_event(plat::MsgId message, gfxwin* w) {
  if (message != plat::MsgId::SetFocus || !w) return;
  // These windows do not take the focus from another one. If nothing has it yet, it goes to the
  // main window.
  if (w == g_native.main || (w->open_flags & GFX_OPEN_NO_CLICK_ACTIVATE)) {
    if (!g_native.focus && g_native.main) gfx_activate_window(g_native.main, false);
    return;
  }
  if (w != g_native.focus) gfx_activate_window(w, false);
}

void gfx_remove_window_entry(gfxwin* w) {
  gfxwin* top = gfx_top_level(w);
  gfx_entry* e = findEntry(top);
  if (!e) return;
  // An inner window that goes away hands its place to the top-level window. The entry itself is
  // freed only along with its top-level window.
  if (e->remembered == w) e->remembered = top;
  if (w != top) return;
  bool wasFirst = e == g_native.entries;
  unlink(e);
  sm_free(e, kWinTag);
  // After the unlinking, the head is the top-level window raised before this one, so the platform
  // focus goes back to it.
  if (wasFirst && g_native.entries) {
    gfxwin* next = g_native.entries->remembered ? g_native.entries->remembered : g_native.entries->top;
    if (next && next->handle) plat::setFocus(next->handle);
  }
}

// ---- geometry ----

// The frame as the system has it now; descendants follow when it moved.
static void updateOuter(plat::Window* handle, gfxwin* w) {
  Imgbox outer = gfx_box_from_rect(plat::windowRect(handle), screenHeight());
  if (box_equal(outer, w->outer_screen_box)) return;
  w->outer_screen_box = outer;
  w->outer_box = offsetBox(outer, -w->parent->screen_box.first.x, -w->parent->screen_box.first.y);
  sizesFromBoxes(w);
  recomputeDescendants(w);
}

// Reads the geometry from the platform instead of the message. A second message for the same move
// finds equal boxes and returns, unless a configure bit is waiting in the state.
void gfx_move_size(plat::Window* handle, gfxwin* w) {
  if (!w || !handle) return;
  int hs = screenHeight();
  gfxwin* parent = w->parent;
  updateOuter(handle, w);
  Imgbox client = gfx_box_from_rect(plat::clientScreenRect(handle), hs);
  bool pending = w->state & (GFX_STATE_CONFIGURE1 | GFX_STATE_CONFIGURE2);
  if (box_equal(client, w->screen_box) && !pending) return;
  int oldW = w->width, oldH = w->height;
  w->screen_box = client;
  w->box = offsetBox(client, -parent->screen_box.first.x, -parent->screen_box.first.y);
  sizesFromBoxes(w);
  bool sized = oldW != w->width || oldH != w->height;
  w->state &= ~(GFX_STATE_CONFIGURE1 | GFX_STATE_CONFIGURE2);
  recomputeDescendants(w);
  // While the main window is minimised the boxes are still brought up to date, but no window is
  // told.
  if (!mainMinimised()) {
    // Configure is for a changed or pending size; a plain move sends only eWE_Moved. Configure
    // goes first, so the window knows its size when the move arrives.
    if (sized || pending) {
      Imgbox own{{0, 0}, {w->width - 1, w->height - 1}};
      if (callback(w, eWE_Configure, &own) == GFX_STOP) return;
    }
    if (sendMoved(w) == GFX_STOP) return;
  }
  // The allowed area is measured from the main window's frame, so it has to follow when that
  // changes.
  if (w == g_native.main && !mainMinimised()) gfx_update_allowed_area();
}

int gfx_paint(plat::Window* handle, gfxwin* w, const plat::Msg& paint) {
  int hs = screenHeight();
  updateOuter(handle, w);
  Imgbox client = gfx_box_from_rect(plat::clientScreenRect(handle), hs);
  // A paint can arrive before the move or size message. Catching up here means the window is
  // configured to its real size before it is asked to draw.
  if ((w->state & GFX_STATE_CONFIGURE1) || !box_equal(client, w->screen_box)) {
    bool pending = w->state & (GFX_STATE_CONFIGURE1 | GFX_STATE_CONFIGURE2);
    int oldW = w->width, oldH = w->height;
    w->screen_box = client;
    w->box = offsetBox(client, -w->parent->screen_box.first.x, -w->parent->screen_box.first.y);
    sizesFromBoxes(w);
    w->state &= ~(GFX_STATE_CONFIGURE1 | GFX_STATE_CONFIGURE2);
    if (oldW != w->width || oldH != w->height || pending) {
      Imgbox own{{0, 0}, {w->width - 1, w->height - 1}};
      // Leaves before beginPaint, so no paint is left open.
      if (callback(w, eWE_Configure, &own) == GFX_STOP) return GFX_STOP;
    }
  }
  plat::beginPaint(handle, paint);
  // The flip uses the client height, which puts the damaged box into the window's own coordinates.
  Imgbox damaged = gfx_box_from_rect(paint.paintBox, w->height);
  int result = callback(w, eWE_Expose, &damaged);
  plat::endPaint(handle);
  return result;
}

// ---- stacking ----

// The platform raises a window it activates without asking first, so an
// activation is followed by a restacking that puts the layers right again.
static void scheduleRestack(gfxwin* w) {
  if (g_native.restack_pending || g_native.restacking || !g_native.main || !w || w->parent != g_native.root) return;
  g_native.restack_pending = true;
  plat::Msg m;
  m.id = plat::MsgId::App;
  // Posted rather than called, so that the restacking runs from a later message and not in the
  // middle of the activation.
  plat::post(w->handle, m);
}

void gfx_window_pos_changing(plat::WindowPos* pos, gfxwin* w) {
  if (!pos || !w || g_native.restacking || !g_native.main || w->parent != g_native.root) return;
  if (pos->flags & plat::swp::NoZOrder) return;
  g_native.stack_records.push_back({w->handle, pos->insertAfter, pos->zPlace});
  // The request has been recorded, so it is struck from the message and the platform leaves the
  // order alone. The posted App message later applies the collected requests together.
  pos->flags |= plat::swp::NoZOrder;
  if (!g_native.restack_pending) {
    g_native.restack_pending = true;
    plat::Msg m;
    m.id = plat::MsgId::App;
    plat::post(w->handle, m);
  }
}

void gfx_restack_windows() {
  // Cleared before the work starts, so that a later request can post a new message.
  g_native.restack_pending = false;
  // While this is set, the setWindowPos calls below pass gfx_window_pos_changing untouched.
  // Otherwise they would be recorded and stripped like requests from outside.
  g_native.restacking = true;
  struct Row {
    plat::Window* handle;
    // The neighbour above as the platform had it; a different one at the end shows that the row
    // was displaced.
    plat::Window* above;
    gfxwin* win;
    bool moved;
  };
  std::vector<Row> rows;
  for (plat::Window* h : plat::topLevelWindows()) {
    gfxwin* g = gfx_from_native(h);
    rows.push_back({h, rows.empty() ? nullptr : rows.back().handle, g, false});
    // Rows are listed from the top down, and windows below the main one are not taken in. A
    // request for one of those is logged and skipped further on.
    if (g && g == g_native.main) break;
  }
  auto indexOf = [&](plat::Window* h) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].handle == h) return int(i);
    return -1;
  };
  bool changed = !g_native.stack_records.empty();
  for (const StackRecord& r : g_native.stack_records) {
    int i = indexOf(r.window);
    if (i < 0) {
      dbg_printf_logging("Error finding the window for a stacking message.\n");
      continue;
    }
    Row row = rows[i];
    row.moved = true;
    rows.erase(rows.begin() + i);
    if (r.place == int(plat::ZPlace::Top) || r.place == int(plat::ZPlace::Topmost)) {
      rows.insert(rows.begin(), row);
    } else if (r.place == int(plat::ZPlace::Bottom)) {
      rows.push_back(row);
    } else {
      // Looked up after the row was taken out, so the index fits the shortened list. With A, B, C
      // and C wanted after A, j is 0 and the result is A, C, B. An unknown neighbour puts the row
      // on top.
      int j = indexOf(r.insert_after);
      rows.insert(j < 0 ? rows.begin() : rows.begin() + j + 1, row);
    }
  }
  g_native.stack_records.clear();
  // Higher layers stay above lower ones, whatever order was asked for.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].win) continue;
      // Passes over windows without a record: they have no layer and keep their rows.
      size_t j = i + 1;
      while (j < rows.size() && !rows[j].win) ++j;
      if (j >= rows.size()) break;
      // The strict comparison leaves equal layers in their order and lets the loop come to an end.
      // Layers 2, 5, 4 become 5, 2, 4 and then 5, 4, 2 in one pass.
      if (rows[i].win->style.layer < rows[j].win->style.layer) {
        std::swap(rows[i], rows[j]);
        rows[i].moved = rows[j].moved = true;
        swapped = changed = true;
      }
    }
  }
  if (changed) {
    for (size_t i = 0; i < rows.size(); ++i) {
      plat::Window* above = i ? rows[i - 1].handle : nullptr;
      // Other programs' windows are not moved, and own windows are left alone when they were not
      // moved and still have the same neighbour above.
      if (!rows[i].win || !(rows[i].moved || rows[i].above != above)) continue;
      if (!plat::isWindow(rows[i].handle)) {
        dbg_printf_logging("SetWindowPos failed for %1d: %s\n", int(i), "no such window");
        break;
      }
      // Goes from the top down, so the row above is in its place before the next one is put under
      // it. Position, size and activation stay as they are.
      plat::setWindowPos(rows[i].handle, above ? plat::ZPlace::After : plat::ZPlace::Top, above,
                         0, 0, 0, 0,
                         plat::swp::NoMove | plat::swp::NoSize | plat::swp::NoActivate);
    }
  }
  g_native.restacking = false;
}

// ---- areas and sizes ----

Imgbox gfx_work_area() {
  readAreas();
  return g_native.work_area;
}

Imgbox gfx_allowed_area() {
  readAreas();
  return g_native.allowed_area;
}

void gfx_update_allowed_area() {
  readAreas();
  if (!g_native.main) {
    g_native.allowed_area = g_native.work_area;
    return;
  }
  const Imgbox& W = g_native.work_area;
  const Imgbox& M = g_native.main->outer_screen_box;
  // f is the top edge of the space below the main window. Under a low window it ends 2 below the
  // frame's bottom edge; with a maximised window or a frame higher than 130 it reaches into the
  // client area, to 39 below its top.
  int f = ((g_native.main->open_flags & GFX_OPEN_MAXIMISED) || g_native.main->outer_height > 130)
              ? g_native.main->screen_box.last.y - 39
              : M.first.y - 2;
  // Takes the larger space, above or below. With a work area of y 0 to 999 and a low main frame at
  // 800 to 899, f is 798 against 99 above, so 0 to 798 is allowed. A frame at 100 to 199 gives 98
  // against 799, so 200 to 999 is allowed.
  if (f - W.first.y < W.last.y - M.last.y - 1)
    g_native.allowed_area = {{W.first.x, M.last.y + 1}, {W.last.x, W.last.y}};
  else
    g_native.allowed_area = {{W.first.x, W.first.y}, {W.last.x, f}};
}

void gfx_min_max_info(gfxwin* w, plat::MinMaxInfo* info) {
  if (!w || !info) return;
  if (w == g_native.main) {
    // The height is that of the frame parts plus 30 for the client area: a frame adding 27 gives
    // 57.
    info->minTrackSize = {600, w->outer_height - w->height + 30};
    return;
  }
  if (!isDialogKind(w)) return;
  if (w->open_flags & GFX_OPEN_DIALOG2) info->minTrackSize = {w->min_width, w->min_height};
  const Imgbox& a = g_native.allowed_area;
  plat::Size size{a.last.x - a.first.x + 1, a.last.y - a.first.y + 1};
  // The position is the top left corner with y downward: on a screen 1000 high, an area ending at
  // y 798 starts at 1000 - 798 - 1 = 201.
  info->maxPosition = {a.first.x, screenHeight() - a.last.y - 1};
  info->maxSize = size;
  info->maxTrackSize = size;
}

// ---- "Back" and the dialogs above the main window ----

bool gfx_sys_command(int command, gfxwin* w) {
  // False passes the command on to the default procedure. Back counts as handled even when there
  // is nothing to move.
  if (command != GFX_SYS_BACK) return false;
  if (!w || w == g_native.main || !g_native.main) return true;
  // Just above the main window: below the window that is above it now.
  std::vector<plat::Window*> order = plat::topLevelWindows();
  plat::Window* above = nullptr;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == g_native.main->handle) {
      above = i ? order[i - 1] : nullptr;
      break;
    }
  // Saved and restored rather than simply cleared, so a call made during a restacking does not end
  // that state early.
  bool was = g_native.restacking;
  g_native.restacking = true;
  // If the window already lies just above the main one, above is the window itself, and it cannot
  // be put after itself.
  if (above != w->handle)
    plat::setWindowPos(w->handle, above ? plat::ZPlace::After : plat::ZPlace::Top, above, 0, 0, 0,
                       0, plat::swp::NoMove | plat::swp::NoSize | plat::swp::NoActivate);
  g_native.restacking = was;
  gfx_activate_dialog_above_main(w);
  return true;
}

void gfx_activate_dialog_above_main(gfxwin* sent_back) {
  if (!g_native.main) return;
  std::vector<plat::Window*> order = plat::topLevelWindows();
  int mainAt = -1;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == g_native.main->handle) mainAt = int(i);
  gfxwin* topmost = nullptr;
  // Climbs from the main window through the unbroken run of dialogs and keeps the last one
  // reached. From the top, with D1, a foreign window, D2, D3 and the main window, and D3 sent
  // back, the focus goes to D2. If the main window is not found, the loop does not run.
  for (int i = mainAt - 1; i >= 0; --i) {
    gfxwin* g = gfx_from_native(order[i]);
    if (!g || !isDialogKind(g)) break;
    if (g != sent_back) topmost = g;
  }
  if (topmost) plat::setFocus(topmost->handle);
}

// A square of the caption's height, placed one such height plus 3 from the right edge. At outer
// width 300 and caption height 20 it runs from (257, 3) to (277, 23).
void gfx_frame_button_box(Imgbox* out, const gfxwin* w) {
  int c = w->style.tool ? plat::metric::SmallCaptionHeight : plat::metric::CaptionHeight;
  *out = {{w->outer_width - 2 * c - 3, 3}, {w->outer_width - c - 3, c + 3}};
}

// ---- caption states ----

bool gfx_caption_active(const gfxwin* w) {
  if (!w || !w->handle || !(w->open_flags & (GFX_OPEN_DIALOG1 | GFX_OPEN_DIALOG2 | GFX_OPEN_ACTIVE_CAPTION)))
    return false;
  if (!g_native.app_active || !plat::isEnabled(w->handle)) return false;
  // Several windows can pass at once, so more than one caption may show as active.
  return w == g_native.main || w == g_native.active_dialog || (w->open_flags & GFX_OPEN_ACTIVE_CAPTION);
}

void gfx_app_activate(bool active) { g_native.app_active = active; }

bool gfx_nc_activate(bool active, gfxwin* w) {
  // A deactivation does not clear the active dialog; it stays until another dialog is activated or
  // this one is destroyed.
  if (active && isDialogKind(w) && w != g_native.main) g_native.active_dialog = w;
  // A deactivation keeps the caption of the windows that show as active.
  if (!active) return gfx_caption_active(w);
  return true;
}

// ---- small services ----

void gfx_post_close(plat::Window* handle, bool to_top_level) {
  if (!handle) return;
  plat::Window* target = to_top_level ? plat::topLevelWindow(handle) : handle;
  // A close aimed at the main window goes to the top-level window holding the focus, whatever
  // to_top_level says.
  if (g_native.main && handle == g_native.main->handle && g_native.focus)
    target = gfx_top_level(g_native.focus)->handle;
  plat::Msg m;
  m.id = plat::MsgId::Close;
  plat::post(target, m);
}

// Adds each client origin on the way up, so each ancestor gets the pointer in its own coordinates.
// (5, 5) in a child at (10, 20) is (15, 25) in its parent.
void gfx_record_pointer(gfxwin* w, int x, int y, int state) {
  while (w) {
    w->pointer_x = x;
    w->pointer_y = y;
    w->pointer_state = state;
    x += w->box.first.x;
    y += w->box.first.y;
    // The root is its own parent, so without this test the climb would not end.
    if (w->parent == w || !w->parent) break;
    w = w->parent;
  }
}

uint32_t gfx_key_flags_state(uint32_t k) {
  uint32_t s = 0;
  if (k & plat::keyflag::Shift) s |= GFX_SHIFT;
  if (k & plat::keyflag::Control) s |= GFX_CONTROL;
  if (k & plat::keyflag::LButton) s |= GFX_BUTTON1;
  if (k & plat::keyflag::MButton) s |= GFX_BUTTON2;
  if (k & plat::keyflag::RButton) s |= GFX_BUTTON3;
  return s;
}

char* gfx_last_error_text(char* buffer, int size) {
  if (buffer && size > 0) std::snprintf(buffer, size_t(size), "%s", std::strerror(errno));
  return buffer;
}

void gfx_sys_colors_changed() {
  // Clearing the flag makes readAreas ask the platform again. The main window's share is then
  // taken off anew.
  g_native.areas_read = false;
  readAreas();
  gfx_update_allowed_area();
}

void gfx_shutdown() {
  gfx_free_cursors();
  g_native.stack_records.clear();
  g_native.restack_pending = false;
  while (g_native.entries) {
    gfx_entry* e = g_native.entries;
    // Unlinking moves the head to the next entry, which is what ends the loop.
    unlink(e);
    sm_free(e, kWinTag);
  }
  g_native.events.clear();
  g_native.deferred_show.clear();
  dsp_free_shared_dc();
  dsp_free_pattern();
  g_native.focus = g_native.active_dialog = nullptr;
}

void gfx_native_windows_reset() {
  // Must come before the state is reset, because the entries are reachable only through it and
  // could not be freed afterwards.
  gfx_shutdown();
  reset_module_state(g_native);
}

void vgi_invalidate(vgc* g, const Imgbox& box) {
  if (!g || !g->window || !g->window->handle || !g->device) return;
  plat::Rect r = dsp_device_rect(g->device, box);
  plat::invalidate(g->window->handle, &r);
}

// ---- the window procedure ----

long gfx_window_proc(plat::Window* handle, plat::Msg& msg) {
  gfxwin* w = gfx_from_native(handle);
  // Also covers windows still being created or already being destroyed, which have no record to
  // work on.
  if (!w) return plat::defaultProc(handle, msg);
  switch (msg.id) {
    case plat::MsgId::Move:
    // Both messages share one path, since gfx_move_size works out for itself whether the size
    // changed.
    case plat::MsgId::Size:
      gfx_move_size(handle, w);
      return 0;
    case plat::MsgId::Paint:
      return gfx_paint(handle, w, msg);
    case plat::MsgId::SetFocus:
      gfx_focus_event(msg.id, w);
      return 0;
    // Nothing to do: gfx_focus_change queues the FocusOut event when another window gets the
    // focus.
    case plat::MsgId::KillFocus:
      return 0;
    case plat::MsgId::SetCursor:
      // A pushed cursor (busy, for one) stays over every window.
      if (msg.hit == plat::HitPart::Client && gfx_restore_cursor()) return 1;
      break;
    case plat::MsgId::WindowPosChanging:
      gfx_window_pos_changing(msg.pos, w);
      return 0;
    case plat::MsgId::App:
      gfx_restack_windows();
      return 0;
    case plat::MsgId::GetMinMaxInfo:
      gfx_min_max_info(w, msg.minMax);
      return 0;
    case plat::MsgId::SysCommand:
      if (gfx_sys_command(msg.sysCommand, w)) return 0;
      break;
    case plat::MsgId::ActivateApp:
      // Leaves by break, so the default procedure still sees the message after the state is noted;
      // the same holds for the two activation cases below.
      g_native.app_active = msg.active;
      break;
    case plat::MsgId::Activate:
      if (msg.active) scheduleRestack(w);
      break;
    case plat::MsgId::NcActivate:
      if (msg.active && isDialogKind(w) && w != g_native.main) g_native.active_dialog = w;
      break;
    default:
      break;
  }
  return plat::defaultProc(handle, msg);
}
