/*
 * Takes snapshots of program windows from two sources: the live window groups, walked by
 * gvrwin_list_new, and the document registry, which gvrwin_every_window adds to the groups'
 * members. A list owns its vector of pointers but not the windows, so freeing it closes nothing.
 * Sorting reorders only the pointers inside the list; the groups and the registry keep their own
 * order.
 */
#include "window/windows/window_list.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "foundation/text_utils.h"
#include "window/services/workset_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

WindowListPtr wlist_of(std::vector<Gvrwin*> windows) {
  // With nothrow, a failed allocation of the list object gives a null pointer, which is why
  // gvrwin_every_window tests the result before reading it.
  return WindowListPtr(new (std::nothrow) WindowList(std::move(windows)));
}

}  // namespace

Gvrwin* WindowList::mAt(int index) const {
  return index >= 0 && index < mCount() ? windows_[static_cast<size_t>(index)] : nullptr;
}

void WindowList::mSortByItemName() {
  // Each name is asked once, not at every comparison.
  std::vector<std::pair<std::string, Gvrwin*>> keyed;
  keyed.reserve(windows_.size());
  for (Gvrwin* w : windows_) {
    const Wsitem* item = w ? w->mGetSlot(SLOT_CURRENT)->item : nullptr;
    keyed.emplace_back(item ? workset_services().mItemName(item) : std::string(), w);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return str_icmp(a.first.c_str(), b.first.c_str()) < 0;
  });
  // Each window got one key, null windows too, so the sorted pairs fill the vector exactly.
  for (size_t i = 0; i < keyed.size(); ++i) windows_[i] = keyed[i].second;
}

void gvrwin_list_free(WindowList* list) { delete list; }

WindowListPtr gvrwin_list_new(bool documents_only) {
  std::vector<Gvrwin*> windows;
  for (const WindowGroup* g : gfx_window_groups()) {
    if (!g || g->destroyed) continue;
    if (documents_only) {
      if (g->owner && g->owner->mType() == WT_DOCUMENT) windows.push_back(g->owner);
      continue;
    }
    for (int i = 0; i < g->mCount(); ++i)
      if (Gvrwin* m = g->mMember(i)) windows.push_back(m);
  }
  return wlist_of(std::move(windows));
}

WindowListPtr gvrwin_list_all() { return gvrwin_list_new(false); }

std::vector<Gvrwin*> gvrwin_every_window() {
  std::vector<Gvrwin*> all;
  if (WindowListPtr members = gvrwin_list_all()) all = members->mWindows();
  // Should a registered window also be a group member, the search keeps it from being listed
  // twice.
  for (Gvrwin* w : gfx_window_list(false))
    if (w && std::find(all.begin(), all.end(), w) == all.end()) all.push_back(w);
  return all;
}

WindowListPtr Gvrwin::mChildWindowList() const {
  std::vector<Gvrwin*> below;
  gfx_collect_descendants(&below, win);
  // Native windows of other owners have no program window to list.
  std::erase(below, nullptr);
  return wlist_of(std::move(below));
}
