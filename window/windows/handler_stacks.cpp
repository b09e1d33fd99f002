// The three handler vectors of a program window and the walks through them.
// Handlers may push, pop or remove entries of the vector being walked: the
// walks go by position and re-read the vector after every call.
// Members of Gvrwin and the gvrwin_ handler functions, declared in
// window/windows/gvrwin.h.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "window/graphics/vgc.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"

// Keeps the event, draw and post-draw handlers of a window as vectors of owned entries, newest at
// the back, and calls them. Adding, finding, marking and removing go through a few shared helpers
// that the members apply to their own vector. Events travel from the newest entry to the oldest
// until a return value stops them; drawing runs from the oldest to the newest, with the post-draw
// entries after it. A nonzero kept value halts the clearing walks that are asked to honour it. The
// mark below takes the index of a draw entry that returned HANDLER_POP_GO_ON, and is -1 until one
// does.
int g_image_layer_mark = -1;

namespace {

// The scan starts at the front, so of several matches the oldest is returned. A null callback
// gives null without a search.
HandlerEntry* find(const std::vector<HandlerEntry*>& v, handler_callback cb, const void* owner) {
  if (!cb) return nullptr;
  for (HandlerEntry* e : v)
    if (e->mMatches(cb, owner)) return e;
  return nullptr;
}

// Marks just the first match; without a match nothing changes. Passing zero lifts an earlier mark
// again.
void keep(const std::vector<HandlerEntry*>& v, handler_callback cb, const void* owner, int32_t value) {
  for (HandlerEntry* e : v)
    if (e->mMatches(cb, owner)) {
      e->kept = value;
      return;
    }
}

}  // namespace

// The vector owns the new entry, and pop and remove delete it, so the returned pointer is good
// only until then. position is the index at the time of adding: the third entry gets 2.
HandlerEntry* Gvrwin::add(std::vector<HandlerEntry*>& v, handler_callback cb, void* owner,
                          int32_t user) {
  auto* e = new HandlerEntry(cb, owner, user);
  e->position = int32_t(v.size());
  v.push_back(e);
  return e;
}

// Runs while the entry is still listed and alive, so the handler can read its own data one last
// time. pop sends this notice; remove takes an entry out without it.
void Gvrwin::mSendRemoval(HandlerEntry* entry) {
  if (!entry || !entry->callback) return;
  PanelEvent e;
  std::memset(&e, 0, sizeof e);
  e.type = PE_REMOVED;
  e.window = this;
  e.gc = gc;
  entry->callback(&e, entry);
}

bool Gvrwin::pop(std::vector<HandlerEntry*>& v) {
  if (v.empty()) return false;
  HandlerEntry* top = v.back();
  mSendRemoval(top);
  // The removal notice may itself have taken entries out.
  auto it = std::find(v.begin(), v.end(), top);
  // If the handler removed its own entry, remove has already deleted it. The old pointer is
  // therefore compared but not read until it is found in the vector again.
  if (it != v.end()) {
    v.erase(it);
    // Listed twice, the entry would be called and deleted again after this.
    assert(std::find(v.begin(), v.end(), top) == v.end());
    delete top;
  }
  return true;
}

bool Gvrwin::remove(std::vector<HandlerEntry*>& v, handler_callback cb, const void* owner) {
  for (auto it = v.begin(); it != v.end(); ++it)
    if ((*it)->mMatches(cb, owner)) {
      HandlerEntry* gone = *it;
      // The erase invalidates the iterator, which is why the pointer is saved first and the loop
      // is left by the return.
      v.erase(it);
      assert(std::find(v.begin(), v.end(), gone) == v.end());
      delete gone;
      return true;
    }
  return false;
}

HandlerEntry* Gvrwin::mPushEventHandler(handler_callback cb, void* owner, int32_t user) {
  return add(event_, cb, owner, user);
}
HandlerEntry* Gvrwin::mFindEventHandler(handler_callback cb, const void* owner) {
  return find(event_, cb, owner);
}
void Gvrwin::mKeepEventHandler(handler_callback cb, const void* owner, int32_t value) {
  keep(event_, cb, owner, value);
}
bool Gvrwin::mPopEventHandler() { return pop(event_); }
bool Gvrwin::mRemoveEventHandler(handler_callback cb, const void* owner) {
  return remove(event_, cb, owner);
}
// Works from the newest end, so entries below a kept one survive even when they carry no mark
// themselves.
void Gvrwin::mClearEventHandlers(bool stop_at_kept) {
  while (!event_.empty() && !(stop_at_kept && event_.back()->kept)) pop(event_);
}

HandlerEntry* Gvrwin::mAddDrawHandler(handler_callback cb, void* owner, int32_t user) {
  return add(draw_, cb, owner, user);
}
HandlerEntry* Gvrwin::mFindDrawHandler(handler_callback cb, const void* owner) {
  return find(draw_, cb, owner);
}
void Gvrwin::mKeepDrawHandler(handler_callback cb, const void* owner, int32_t value) {
  keep(draw_, cb, owner, value);
}
bool Gvrwin::mPopDrawHandler() { return pop(draw_); }
bool Gvrwin::mRemoveDrawHandler(handler_callback cb, const void* owner) {
  return remove(draw_, cb, owner);
}

// Mode 0 empties the vector, mode 1 stops at a kept entry, and mode 2 does that and also spares
// the last one left. With three unmarked entries, mode 2 leaves the one at index 0.
void Gvrwin::mClearDrawHandlers(int mode) {
  while (!draw_.empty()) {
    if (mode >= 1 && draw_.back()->kept) break;
    if (mode == 2 && draw_.size() == 1) break;
    pop(draw_);
  }
}

// Pops down to the newest match, kept entries included. A null callback empties the vector.
void Gvrwin::mRemoveDrawHandlersFrom(handler_callback cb, bool including) {
  if (!cb) {
    mClearDrawHandlers(0);
    return;
  }
  // Without this check an unlisted callback would empty the whole vector in the loop below.
  if (!find(draw_, cb, nullptr)) return;
  while (!draw_.empty() && !draw_.back()->mMatches(cb, nullptr)) pop(draw_);
  // The removal notices may have taken the match out too, so the vector can be empty here.
  if (including && !draw_.empty()) pop(draw_);
}

// Returns 1 when the request was carried out and 0 when a kept entry blocked it. A handler that is
// already listed is not added again: the entries above it are popped, and keep_n plays no part.
int Gvrwin::mSetDrawHandler(handler_callback cb, void* owner, int32_t user, int keep_n,
                            bool no_redraw) {
  int count = int(draw_.size());
  keep_n = std::clamp(keep_n, 0, count);
  if (cb) {
    auto it = std::find_if(draw_.begin(), draw_.end(),
                           [&](HandlerEntry* e) { return e->mMatches(cb, owner); });
    if (it != draw_.end()) {
      HandlerEntry* first = *it;
      bool removed = false;
      while (!draw_.empty() && draw_.back() != first) {
        pop(draw_);
        removed = true;
      }
      if (removed) mRedrawHandlers();
      return 1;
    }
  }
  // With a callback keep_n entries stay below the new one, without one keep_n + 1 stay. From five
  // entries and keep_n 2, a callback pops three and lands at index 2; a null callback pops two.
  size_t limit = size_t(keep_n) + (cb ? 0 : 1);
  bool removed = false;
  while (draw_.size() > limit) {
    // The entries above the kept one are already gone at this point, but the new handler is not
    // added.
    if (draw_.back()->kept) {
      if (removed && !no_redraw) mRedrawHandlers();
      return 0;
    }
    pop(draw_);
    removed = true;
  }
  // Runs before the new handler is added, so this redraw reaches just the survivors.
  if (removed && !no_redraw) mRedrawHandlers();
  if (cb) add(draw_, cb, owner, user);
  return 1;
}

void Gvrwin::mRedrawHandlers() {
  PanelEvent e;
  skel_make_event(&e, this, nullptr, nullptr, PE_EXPOSE);
  for (size_t i = 0; i < draw_.size(); ++i) draw_[i]->mCall(&e);
}

HandlerEntry* Gvrwin::mAddPostDrawHandler(handler_callback cb, void* owner, int32_t user) {
  return add(post_draw_, cb, owner, user);
}
HandlerEntry* Gvrwin::mFindPostDrawHandler(handler_callback cb, const void* owner) {
  return find(post_draw_, cb, owner);
}
bool Gvrwin::mRemovePostDrawHandler(handler_callback cb, const void* owner) {
  return remove(post_draw_, cb, owner);
}
void Gvrwin::mClearPostDrawHandlers(bool stop_at_kept) {
  while (!post_draw_.empty() && !(stop_at_kept && post_draw_.back()->kept)) pop(post_draw_);
}

void Gvrwin::mClearAllHandlers(bool keep_kept) {
  mClearDrawHandlers(keep_kept ? 1 : 0);
  mClearEventHandlers(keep_kept);
  mClearPostDrawHandlers(keep_kept);
}

int Gvrwin::mDispatchToHandlers(PanelEvent* e) {
  // The min brings the position back into range when a handler shrank the vector. At i = 4 with
  // two entries left, the next position is min(3, 1) = 1. Entries pushed meanwhile lie above i and
  // do not see this event.
  for (int i = int(event_.size()) - 1; i >= 0; i = std::min(i - 1, int(event_.size()) - 1)) {
    int r = event_[size_t(i)]->mCall(e);
    if (r == HANDLER_GO_ON) continue;
    if (r == HANDLER_POP_GO_ON) {
      mPopEventHandler();
      continue;
    }
    if (r == HANDLER_POP_STOP) mPopEventHandler();
    break;
  }
  return 0;
}

// With a selector, entries before its first match have bit 1, the match has 2 and those after it
// 4. A mask of 6 thus runs the selected handler and what follows it, and runs no draw handler if
// the selector is not listed. Without a selector each entry has bit 1.
int Gvrwin::mDispatchDraw(PanelEvent* e, handler_callback selector, int mask) {
  text_line = 0;
  bool matched = false;
  for (size_t i = 0; i < draw_.size(); ++i) {
    HandlerEntry* entry = draw_[i];
    int bit;
    if (!selector || !matched) {
      bit = 1;
      if (selector && entry->callback == selector) {
        bit = 2;
        matched = true;
      }
    } else {
      bit = 4;
    }
    if (!(mask & bit)) continue;
    int r = entry->mCall(e);
    // Ends the whole drawing, so the post-draw handlers are skipped as well.
    if (r == HANDLER_RETURN) return HANDLER_RETURN;
    // Unlike in event dispatch, this result pops nothing here.
    if (r == HANDLER_POP_GO_ON) g_image_layer_mark = int(i);
  }
  // The mask does not apply to these handlers, and their results are ignored.
  for (size_t i = 0; i < post_draw_.size(); ++i) post_draw_[i]->mCall(e);
  return 0;
}

// The gvrwin_ functions accept a null window: adding and finding then give null, removing and
// popping give false.
HandlerEntry* gvrwin_push_event_handler(Gvrwin* w, handler_callback cb, void* owner, int32_t user) {
  return w ? w->mPushEventHandler(cb, owner, user) : nullptr;
}
HandlerEntry* gvrwin_find_event_handler(Gvrwin* w, handler_callback cb, const void* owner) {
  return w ? w->mFindEventHandler(cb, owner) : nullptr;
}
bool gvrwin_remove_event_handler(Gvrwin* w, handler_callback cb, const void* owner) {
  return w && w->mRemoveEventHandler(cb, owner);
}
bool gvrwin_pop_event_handler(Gvrwin* w) { return w && w->mPopEventHandler(); }
HandlerEntry* gvrwin_add_draw_handler(Gvrwin* w, handler_callback cb, void* owner, int32_t user) {
  return w ? w->mAddDrawHandler(cb, owner, user) : nullptr;
}
HandlerEntry* gvrwin_find_draw_handler(Gvrwin* w, handler_callback cb, const void* owner) {
  return w ? w->mFindDrawHandler(cb, owner) : nullptr;
}
bool gvrwin_pop_draw_handler(Gvrwin* w) { return w && w->mPopDrawHandler(); }
bool gvrwin_remove_draw_handler(Gvrwin* w, handler_callback cb, const void* owner) {
  return w && w->mRemoveDrawHandler(cb, owner);
}
void gvrwin_remove_draw_handlers_from(Gvrwin* w, handler_callback cb, bool including) {
  if (w) w->mRemoveDrawHandlersFrom(cb, including);
}
HandlerEntry* gvrwin_add_post_draw_handler(Gvrwin* w, handler_callback cb, void* owner,
                                           int32_t user) {
  return w ? w->mAddPostDrawHandler(cb, owner, user) : nullptr;
}
HandlerEntry* gvrwin_find_post_draw_handler(Gvrwin* w, handler_callback cb, const void* owner) {
  return w ? w->mFindPostDrawHandler(cb, owner) : nullptr;
}
void gvrwin_set_dragging(Gvrwin* w, bool on) {
  if (!w) return;
  if (on)
    w->flags |= GVR_DRAGGING;
  else
    w->flags &= ~GVR_DRAGGING;
}
