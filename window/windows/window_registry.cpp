/*
 * Keeps the registry of document windows and carries each one from creation to close. gvrwin_new
 * picks a place, registers the window, gives it a tile group and handlers, and only then tells the
 * tool service and the list callback; closing takes it out of the registry before deleting it. The
 * document draw handler paints the background, refreshes the title and fits the group to a new
 * size. The lookups at the end start from the window entries and fall back step by step until they
 * find a tile or group to call current.
 */
#include "window/windows/window_registry.h"

#include <algorithm>

#include "foundation/debug_log.h"
#include "platform/window.h"
#include "window/graphics/vgc.h"
#include "window/services/viewing_services.h"
#include "window/services/workset_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"

handler_callback g_default_event_handler = nullptr;

namespace {

// The document windows of the run (a null entry is a free slot), where the
// next cascaded window goes, and the callback told of every change.
struct RegistryState {
  std::vector<Gvrwin*> registry;  // null: a free slot
  int cascade_x = 20;
  int cascade_y = 60;
  gfx_window_list_callback list_callback = nullptr;
};
RegistryState g_windows;

void notify_list() {
  if (g_windows.list_callback) g_windows.list_callback();
}

Gvrwin* main_gvrwin() { return gvrwin_of(gfx_main_window()); }

}  // namespace

void gfx_set_window_list_callback(gfx_window_list_callback cb) { g_windows.list_callback = cb; }
void gfx_cascade_offsets(int* x, int* y) {
  *x = g_windows.cascade_x;
  *y = g_windows.cascade_y;
}

void gfx_register_window(Gvrwin* w) {
  if (!w) return;
  // The first free slot is reused before the vector grows, so registry order is not always the
  // order of opening: with A, a free slot and C, a new window lands between A and C.
  for (auto& slot : g_windows.registry)
    if (!slot) {
      slot = w;
      return;
    }
  if (g_windows.registry.size() == g_windows.registry.capacity()) g_windows.registry.reserve(g_windows.registry.size() + 10);
  g_windows.registry.push_back(w);
}

int gfx_unregister_window(Gvrwin* w) {
  int walked = 0;
  bool others = false;
  // The walk goes on past the match because it must also learn whether another window is left; the
  // cascade starts over only when none is. The result is the number of slots walked, free ones
  // included, not the number of windows.
  for (auto& slot : g_windows.registry) {
    ++walked;
    if (slot == w) slot = nullptr;
    else if (slot) others = true;
  }
  if (!others) {
    g_windows.cascade_x = 20;
    g_windows.cascade_y = 60;
  }
  return walked;
}

int gfx_registered_count() {
  return int(std::count_if(g_windows.registry.begin(), g_windows.registry.end(), [](Gvrwin* w) { return w; }));
}

std::vector<Gvrwin*> gfx_window_list(bool only_with_extent) {
  std::vector<Gvrwin*> out;
  for (Gvrwin* w : g_windows.registry) {
    if (!w) continue;
    // One non-zero dimension is enough to be listed; a window is left out when it has no native
    // window or when both its width and height are zero.
    if (only_with_extent && !(w->win && (w->win->width || w->win->height))) continue;
    out.push_back(w);
  }
  return out;
}

Gvrwin* gvrwin_new(const char* title, Gvrwin* reference, uint32_t open_flags, int extra) {
  Imgbox box;
  if (reference && reference->win && (reference->mType() & 2)) {
    box = reference->win->screen_box;
  } else {
    Imgbox a = gfx_allowed_area();
    int aw = a.last.x - a.first.x + 1, ah = a.last.y - a.first.y + 1;
    int width = aw / 2 + 100, height = ah / 2 + 100;
    // Each offset wraps on its own once the window would come within 32 of the far edge. With an
    // area 1000 high the window is 600 high, so the offset runs 60, 80 and so on to 360, and 380
    // goes back to 60 because 380 + 600 + 32 reaches 1000.
    if (g_windows.cascade_y + height + 32 >= ah) g_windows.cascade_y = 60;
    if (g_windows.cascade_x + width + 32 >= aw) g_windows.cascade_x = 20;
    int x0 = a.first.x + g_windows.cascade_x;
    // Y grows upwards, so the offset is taken down from the top of the area: with a height of 1000
    // from 0, a window of 600 and an offset of 60, the window covers 340 to 939 and leaves 60 rows
    // above it.
    int y0 = a.first.y + ah - g_windows.cascade_y - height;
    box = {{x0, y0}, {x0 + width - 1, y0 + height - 1}};
    g_windows.cascade_x += 20;
    g_windows.cascade_y += 20;
  }
  auto* w = new Gvrwin(title ? title : "", &box, open_flags, WT_DOCUMENT);
  gfx_register_window(w);
  Imgbox client{{0, 0}, {w->win->width - 1, w->win->height - 1}};
  w->mTileGroup(client, 1, 1, true, uint32_t(extra), WT_TILE);
  w->mSetDrawHandler(gvrwin_document_draw_handler, nullptr, 0, 0, true);
  w->mKeepDrawHandler(gvrwin_document_draw_handler, nullptr, 1);
  if (g_default_event_handler) {
    w->mPushEventHandler(g_default_event_handler, nullptr, 0);
    w->mKeepEventHandler(g_default_event_handler, nullptr, 1);
  }
  // Both notices come last, when the window is already registered and has its group and handlers,
  // so whoever is told can find and use it.
  document_tool_services().mDocumentOpened(w);
  notify_list();
  return w;
}

Gvrwin* gvrwin_new_document(const char* title, Gvrwin* reference) {
  return gvrwin_new(title, reference, 0x0B01, 0);
}

bool gfx_close_window(Gvrwin* w, bool only_when_empty) {
  if (!w) return false;
  w->mClearDrawHandlers(0);
  w->mClearEventHandlers(false);
  w->mClearPostDrawHandlers(false);
  if (!w->group || (only_when_empty && !gvrwin_group_is_empty(w))) return false;
  // The slot is freed before the delete and the callback runs after it, so a callback that reads
  // the registry never meets the deleted window.
  gfx_unregister_window(w);
  w->mDropGroup();
  delete w;
  notify_list();
  return true;
}

void gfx_close_all_windows() {
  // The loop walks a copy because the list callback runs inside it; a window registered from there
  // could reallocate the registry and invalidate an iterator over it.
  std::vector<Gvrwin*> all = g_windows.registry;
  for (Gvrwin* w : all) {
    if (!w) continue;
    w->mClearDrawHandlers(0);
    w->mClearEventHandlers(false);
    w->mClearPostDrawHandlers(false);
    if (w->group) {
      gfx_unregister_window(w);
      w->mDropGroup();
      delete w;
      notify_list();
    }
  }
  g_windows.registry.clear();
  g_windows.registry.shrink_to_fit();
  // Needed here as well, since gfx_unregister_window resets the cascade only when no other window
  // is left in the registry.
  g_windows.cascade_x = 20;
  g_windows.cascade_y = 60;
}

void gfx_registry_reset() {
  // Must come before the reset: closing needs the registry's pointers, and the callback still
  // hears of each close.
  gfx_close_all_windows();
  reset_module_state(g_windows);
}

int gvrwin_document_draw_handler(PanelEvent* e, HandlerEntry*) {
  Gvrwin* w = e ? e->window : nullptr;
  if (!w || !e->gc || !w->win) return -1;
  // Events numbered 10 or lower get the same 0 as handled ones, without any work; -1 is kept for a
  // missing event, window, drawing context or native window.
  if (e->type <= 10) return 0;
  switch (e->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      if (!e->no_fill && !(w->mTypeFlags() & WTF_TILE)) {
        vgi_set_color(e->gc, TAG_MSG_BG);
        vgi_fill_rect_r(e->gc, e->region);
      }
      // The title is rebuilt at each redraw, so a changed item title shows at the next repaint
      // without a separate notice.
      w->mUpdateTitle();
      break;
    case PE_RESIZE: {
      WindowGroup* g = w->group;
      Gvrwin* m = g ? g->mSelectedMember(true) : nullptr;
      if (m && m->win) {
        // The tool strip takes the top of the client area and moves with
        // it; the content keeps the rest.
        const Imgbox area = w->mLayoutToolStrip({{0, 0}, {e->width - 1, e->height - 1}});
        const int width = area.last.x - area.first.x + 1, height = area.last.y - area.first.y + 1;
        gvrwin_reset_view(m);
        // The base follows the document's client area and the members are
        // placed in it, each in its cell.
        if (g->base) {
          g->mResizeBase(width, height);
        } else {
          // A group without a base has nothing to lay its members out in, so the selected member
          // itself takes the whole remaining area.
          m->mSetSize(width, height, true);
        }
      }
      break;
    }
  }
  return 0;
}

bool Gvrwin::mUpdateTitle() {
  WindowGroup* g = mType() == WT_DOCUMENT ? group : nullptr;
  if (!g) return false;
  // The document's own item (an experiment, or the top item of the gel its
  // tiles show), not that of the tile in front: the title says whether the
  // document has changes to save.
  Wsitem* item = current_slot >= 0 && current_slot < 4 ? slots[current_slot].item : nullptr;
  if (!item) return false;
  // An item that is not an experiment retitles the window only when the group has at least two
  // members; with a single tile the title stays as it was and the result is false.
  if (workset_services().mItemType(item) != WS_ITEM_EXPERIMENT && g->mCount() <= 1) return false;
  gfx_set_title(win, workset_services().mItemTitle(item).c_str());
  return true;
}

// Tries three relations in turn. A tile answers with its group's owner if that has WTF_OWN_FRAME;
// a document with a group answers with itself; a window directly on a document's tool base answers
// with that document, two parents up. A tile that fails the first test still gets the last one.
// Controls nested deeper yield null, and the flags are then set to 0.
Gvrwin* Gvrwin::mGetDocumentWindow(uint32_t* type_flags) const {
  Gvrwin* doc = nullptr;
  if (mType() == WT_TILE && group && group->owner &&
      (group->owner->mTypeFlags() & WTF_OWN_FRAME)) {
    doc = group->owner;
  } else if (mType() == WT_DOCUMENT && group) {
    doc = const_cast<Gvrwin*>(this);
  } else if (Gvrwin* p = mParent()) {
    Gvrwin* pp = p->mParent();
    if (p->mType() == WT_DOC_TOOL_BASE && pp && pp->mType() == WT_DOCUMENT) doc = pp;
  }
  if (type_flags) *type_flags = doc ? doc->mTypeFlags() : 0;
  return doc;
}

Gvrwin* gvrwin_document_window(const Gvrwin* w, uint32_t* type_flags) {
  if (!w) {
    if (type_flags) *type_flags = 0;
    return nullptr;
  }
  return w->mGetDocumentWindow(type_flags);
}

bool gvrwin_group_is_empty(const Gvrwin* w) {
  WindowGroup* g = w ? w->mGetGroup() : nullptr;
  // No window or no group counts as empty, so a caller closing only empty windows is not held back
  // by it.
  if (!g) return true;
  for (int i = 0; i < g->mCount(); ++i)
    if (g->mMember(i)->mHasItem() || g->mMember(i)->slots[0].item) return false;
  return true;
}

// The output is zeroed before any check, so it must not be null, and after a failure the caller
// reads zeros. Success is 1 here, while gvrwin_set_scrollbars reports failure as -1.
int gvrwin_scrollbar_info(const Gvrwin* w, GvrScrollInfo* out) {
  *out = {};
  if (!w || !(w->mTypeFlags() & WTF_SCROLLBARS)) {
    dbg_printf("%s(): Window does not use scrollbars.\n", "gvrwin_scrollbar_info");
    return 0;
  }
  if (!w->win || !w->win->handle) return 0;
  plat::ScrollInfo v = plat::scrollInfo(w->win->handle, plat::ScrollBar::Vertical);
  *out = {v.min, v.pos, v.max, v.page, gfx_scrollbars_shown(w->win) ? 1 : 0};
  return 1;
}

int gvrwin_set_scrollbars(Gvrwin* w, int bar, int minimum, int position, int maximum, int page) {
  if (!w || !(w->mTypeFlags() & WTF_SCROLLBARS)) {
    dbg_printf("%s(): Window does not use scrollbars.\n", "gvrwin_set_scrollbars");
    return -1;
  }
  return gfx_set_scrollbar(w->win, bar, minimum, position, maximum, page);
}

int gfx_is_ancestor(const Gvrwin* a, const Gvrwin* b) {
  if (!a || !b) return -1;
  if (a == b) return 0;
  // Turns the 1 or 0 of gfx_is_descendant into 0 for yes and -1 for no. Both native windows are
  // tested first because gfx_is_descendant takes a null ancestor to mean the root window.
  return a->win && b->win && gfx_is_descendant(a->win, b->win) ? 0 : -1;
}

namespace {

// The group of a document window's tiles: its own, or its matrix's.
WindowGroup* document_group(Gvrwin* doc) {
  if (WindowGroup* g = doc->mGetGroup()) return g;
  gfxwin* top = doc->win;
  for (int i = 0; top && i < top->child_count; ++i) {
    Gvrwin* c = gvrwin_of(top->children[i]);
    if (c && c->mType() == WT_MATRIX_BASE && c->group) return c->group;
  }
  return nullptr;
}

}  // namespace

Gvrwin* gfx_active_document_window() {
  for (gfx_entry* e = gfx_first_entry(); e; e = e->next) {
    // The window remembered for an entry goes before its top window; an entry where neither leads
    // to an image or a selected tile is passed over for the next one.
    Gvrwin* w = gvrwin_of(e->remembered ? e->remembered : e->top);
    if (w && (w->mTypeFlags() & (WTF_IMAGE | WTF_IMAGE_DOC))) return w;
    // A document window activated as a whole (opened, raised, its frame
    // clicked), or one whose focus went to a control inside it (its tool
    // strip), has no tile focused: the user looks at its current tile all
    // the same.
    Gvrwin* top = gvrwin_of(e->top);
    WindowGroup* g = top && top->mType() == WT_DOCUMENT ? document_group(top) : nullptr;
    if (Gvrwin* tile = g ? g->mSelectedMember(true) : nullptr) return tile;
  }
  return main_gvrwin();
}

WindowGroup* gfx_current_image_group() {
  Gvrwin* doc = gfx_active_document_window();
  if (doc && doc->mGetGroup()) {
    // From a tile this leads to the owning document and its group; a window with a group but no
    // document falls back to its own group.
    if (Gvrwin* d = doc->mGetDocumentWindow()) return d->group;
    return doc->mGetGroup();
  }
  if (gfx_entry* first = gfx_first_entry()) {
    gfxwin* top = first->top;
    for (int i = 0; top && i < top->child_count; ++i) {
      Gvrwin* c = gvrwin_of(top->children[i]);
      if (c && c->mType() == WT_MATRIX_BASE && c->group) return c->group;
    }
  }
  // Last resort, when neither the active window nor a matrix base under the first entry has a
  // group: the first live group, or null when there are none.
  const auto& groups = gfx_window_groups();
  return groups.empty() ? nullptr : groups.front();
}

Gvrwin* gfx_current_image_window() {
  WindowGroup* g = gfx_current_image_group();
  return g ? g->mSelectedMember(true) : nullptr;
}
