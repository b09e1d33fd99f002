/*
 * Connects handler objects to a window's callback lists. An object is the owner pointer of a draw
 * entry and, unless it only draws, of an event entry; two dispatch functions turn panel events
 * into its virtual calls. Installing hands the object over: it is found again by its pair of owner
 * and ident, and deleted on removal or when PE_REMOVED arrives. An object may also watch a workset
 * item, and notice 1 from that item removes it from its window.
 */
#include "window/windows/event_handler.h"

#include <cstring>

#include "foundation/small_memory.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/services/workset_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"

CSkelEventHandler::CSkelEventHandler(CDocumentWindowToolManager* o, int id)
    : owner(o), ident(id) {}

CSkelEventHandler::CSkelEventHandler(CDocumentWindowToolManager* o, int id, const char* n)
    : owner(o), ident(id) {
  if (n) sm_strdup(&name, n, "CSkelEventHandler");
}

CSkelEventHandler::~CSkelEventHandler() {
  mStopWatching();
  sm_free(name, "CSkelEventHandler");
}

void CSkelEventHandler::mStopWatching() {
  // watched_in is set when mInstallEventHandler registers the watch, so an item that was chosen
  // but never installed is simply forgotten, without an mUnwatch.
  if (watched_item && watched_in)
    workset_services().mUnwatch(watched_item, CSkelEventHandler_item_changed, this);
  watched_item = nullptr;
  watched_in = nullptr;
}

int CCrosshairsEventHandler::draw(Gvrwin*, vgc* g, const Imgbox& rect, int) {
  if (!g) return 0;
  int cx = (rect.first.x + rect.last.x) / 2, cy = (rect.first.y + rect.last.y) / 2;
  vgi_set_color(g, TAG_FIXED_BLACK);
  vgi_line(g, rect.first.x, cy, rect.last.x + 1, cy);
  vgi_line(g, cx, rect.first.y, cx, rect.last.y + 1);
  return 0;
}

// Only notes the item. The watch itself is registered by mInstallEventHandler, so the item must be
// set before the object is installed.
void CCrosshairsEventHandler::mWatchItem(Wsitem* item) {
  if (watched_item && watched_in) mStopWatching();
  watched_item = item;
}

namespace {

CSkelEventHandler* object_of(const HandlerEntry* e) {
  return e ? static_cast<CSkelEventHandler*>(e->owner) : nullptr;
}

bool is_object_entry(const HandlerEntry* e) {
  return e->callback == CSkelEventHandler_dispatch_draw ||
         e->callback == CSkelEventHandler_dispatch_event;
}

// Two owners meet here: the entry's owner is the handler object, while the object's own owner is
// half of the search key. A null key owner is valid and matches objects made without one.
bool names(const HandlerEntry* e, const void* owner, int ident) {
  const CSkelEventHandler* o = object_of(e);
  return o && o->owner == owner && o->ident == ident;
}

}  // namespace

int CSkelEventHandler_dispatch_event(PanelEvent* e, HandlerEntry* entry) {
  CSkelEventHandler* o = object_of(entry);
  if (!o) return 0;
  Imgloc p{e->x, e->y};
  switch (e->type) {
    case PE_MOTION: return o->motion(e->window, e->gc, p);
    case PE_BUTTON_PRESS: return o->button(e->window, e->gc, p, e->button, true);
    case PE_BUTTON_RELEASE: return o->button(e->window, e->gc, p, e->button, false);
    case PE_ENTER: return o->crossing(e->window, e->gc, true);
    case PE_LEAVE: return o->crossing(e->window, e->gc, false);
  }
  return HANDLER_GO_ON;
}

// The enabled flag holds back painting only; resize and removal still reach a disabled object.
int CSkelEventHandler_dispatch_draw(PanelEvent* e, HandlerEntry* entry) {
  CSkelEventHandler* o = object_of(entry);
  if (!o) return 0;
  switch (e->type) {
    case PE_REDRAW: if (o->enabled) o->draw(e->window, e->gc, e->region, 1); break;
    case PE_EXPOSE: if (o->enabled) o->draw(e->window, e->gc, e->region, 0); break;
    case PE_REDRAW_OVERLAY: if (o->enabled) o->draw(e->window, e->gc, e->region, 2); break;
    case PE_RESIZE: o->resize(e->window, e->gc, e->width, e->height); break;
    case PE_REMOVED: {
      Gvrwin* w = e->window;
      // The object is told first, while it is still whole. Its event entry must go before the
      // delete, or a later pointer event would be dispatched to freed memory.
      o->detach(w ? w->detach_flag : 0);
      if (w) w->mRemoveEventHandler(CSkelEventHandler_dispatch_event, o);
      delete o;
      // The entry outlives its object for the rest of its removal.
      entry->owner = nullptr;
      break;
    }
  }
  return 0;
}

void CSkelEventHandler_item_changed(int notice, Wsitem*, void* object) {
  auto* o = static_cast<CSkelEventHandler*>(object);
  if (notice != 1 || !o || !o->watched_in) return;
  Gvrwin* w = o->watched_in;
  // This ends in deleting o, whose destructor also takes back the watch, so nothing may touch the
  // object after this call.
  w->mRemoveHandlerObject(o->owner, o->ident);
}

void Gvrwin::mInstallEventHandler(CSkelEventHandler* object, bool draw_only, void** owner_out,
                                  int* ident_out) {
  if (!object) return;
  if (CSkelEventHandler* old = mFindEventHandlerObject(object->owner, object->ident)) {
    // The object already installed under the key wins and is enabled again; the new one is
    // deleted. A caller must therefore not use its pointer after installing, but find the object
    // by the key returned.
    if (old != object) delete object;
    old->enabled = 1;
    if (owner_out) *owner_out = old->owner;
    if (ident_out) *ident_out = old->ident;
    return;
  }
  mAddDrawHandler(CSkelEventHandler_dispatch_draw, object, 0);
  if (object->watched_item) {
    object->watched_in = this;
    workset_services().mWatch(object->watched_item, CSkelEventHandler_item_changed, object);
  }
  skel_expose_all(this);
  if (!draw_only) mPushEventHandler(CSkelEventHandler_dispatch_event, object, 0);
  if (owner_out) *owner_out = object->owner;
  if (ident_out) *ident_out = object->ident;
}

CSkelEventHandler* Gvrwin::mFindEventHandlerObject(const void* owner, int ident) {
  for (HandlerEntry* e : mDrawHandlers())
    if (e->callback == CSkelEventHandler_dispatch_draw && names(e, owner, ident)) return object_of(e);
  return nullptr;
}

void Gvrwin::mRemoveEventHandlerObject(const void* owner, int ident) {
  for (HandlerEntry* e : mEventHandlers())
    if (e->callback == CSkelEventHandler_dispatch_event && names(e, owner, ident)) {
      mRemoveEventHandler(CSkelEventHandler_dispatch_event, e->owner);
      return;
    }
}

void Gvrwin::mRemoveDrawHandlerObject(const void* owner, int ident) {
  for (HandlerEntry* e : mDrawHandlers())
    if (e->callback == CSkelEventHandler_dispatch_draw && names(e, owner, ident)) {
      CSkelEventHandler* o = object_of(e);
      mRemoveDrawHandler(CSkelEventHandler_dispatch_draw, o);
      delete o;
      return;
    }
}

void Gvrwin::mRemoveHandlerObject(const void* owner, int ident) {
  CSkelEventHandler* o = mFindEventHandlerObject(owner, ident);
  if (!o) {
    mRemoveEventHandlerObject(owner, ident);
    return;
  }
  // Draw entry first, then the event entry, then the object itself.
  mRemoveDrawHandler(CSkelEventHandler_dispatch_draw, o);
  mRemoveEventHandler(CSkelEventHandler_dispatch_event, o);
  delete o;
}

// The key splits the draw entries by their place in the list. With objects A, B, C and the key of
// B, modes 0 and 1 call A, 2 calls B and C, 3 calls C, 4 calls A and C, 5 calls B, and 6 calls all
// three. If no object has the key, modes 0 and 1 call all and 2 and 3 none.
void Gvrwin::mRedrawHandlerObjects(int mode, const void* owner, int ident, const Imgbox* rect) {
  if (!gc) return;
  PanelEvent e;
  skel_make_event(&e, this, nullptr, rect, PE_EXPOSE);
  bool seen = false;
  std::vector<HandlerEntry*> entries = mDrawHandlers();
  for (HandlerEntry* entry : entries) {
    // Plain callbacks are passed over, as are entries whose object was deleted on PE_REMOVED and
    // whose owner is therefore null.
    if (!is_object_entry(entry) || !entry->owner) continue;
    bool match = names(entry, owner, ident);
    if (match) seen = true;
    bool call = false;
    switch (mode) {
      case 0: case 1: call = !seen; break;
      case 2: call = seen; break;
      case 3: call = seen && !match; break;
      case 4: call = !match; break;
      case 5: call = match; break;
      case 6: call = true; break;
    }
    if (call) entry->mCall(&e);
  }
}
