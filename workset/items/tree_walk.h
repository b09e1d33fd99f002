// Depth-first walks over an item's subtree in child order. Callbacks run
// during a walk may add, remove or delete items, so every step reads the
// child vector's bounds again and skips empty slots.
#pragma once
#include "workset/items/wsitem.h"

enum class WsWalk { Continue, Prune, Stop };

namespace ws_detail {

template <class F>
bool walk_children(Wsitem* item, F& f);

template <class F>
bool walk_item(Wsitem* item, F& f) {
  WsWalk r = f(item);
  if (r == WsWalk::Stop) return false;
  if (r == WsWalk::Prune) return true;
  return walk_children(item, f);
}

template <class F>
bool walk_children(Wsitem* item, F& f) {
  for (int i = 0; i < item->mChildCount(); ++i) {
    Wsitem* c = item->mChildAt(i);
    if (c && !walk_item(c, f)) return false;
  }
  return true;
}

}  // namespace ws_detail

// f(Wsitem*) answers Continue, Prune (skip the item's subtree) or Stop.
template <class F>
void ws_walk(Wsitem* start, bool include_self, F&& f) {
  if (!start) return;
  if (include_self) ws_detail::walk_item(start, f);
  else ws_detail::walk_children(start, f);
}

// The first item for which pred holds; null when none.
template <class P>
Wsitem* ws_find(const Wsitem* start, bool include_self, P&& pred) {
  Wsitem* found = nullptr;
  ws_walk(const_cast<Wsitem*>(start), include_self, [&](Wsitem* i) {
    if (!pred(static_cast<const Wsitem*>(i))) return WsWalk::Continue;
    found = i;
    return WsWalk::Stop;
  });
  return found;
}
